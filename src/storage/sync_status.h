#pragma once
// The sync status of one account's shop, as the page sees it: the run in
// progress, the last finished run, the state of every resource, the latest
// journal entries and a few totals. One read gives one consistent record; the
// same JSON answers the snapshot command and is the payload of every sync
// status event, so the page has a single status shape whether it asks or is
// told.
//
// Threads: the store and connection routines run on the thread that owns
// the connection (see sqlite.h). The serializers are pure and callable from
// any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "storage/sync_status_types.h"
#include "contract/sync_error.h"

namespace qv::json {
class Writer;
}

namespace qv::storage {

using sync::SyncErrorCode;

// One row of `sync_runs`. Texts are passed through as stored; trigger and
// status are held to their vocabularies by the table, not here.
struct SyncRunSummary {
  std::string id;
  std::string trigger;
  std::string status;
  double progress = 0;
  std::uint64_t records_changed = 0;
  std::uint64_t records_deleted = 0;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> next_retry_at;
  std::optional<std::string> error_code;

  bool operator==(const SyncRunSummary&) const = default;
};

// One row of `sync_events`.
struct SyncEventRecord {
  std::string id;  // "sync-event-" and the row id in decimal
  std::string run_id;
  std::optional<std::string> resource;  // none for run-level events
  std::string level;
  std::string code;
  std::string stage;
  std::uint64_t affected_records = 0;
  std::optional<std::uint64_t> page_offset;
  std::string occurred_at;

  bool operator==(const SyncEventRecord&) const = default;
};

// Most journal entries one status carries, newest first.
inline constexpr std::size_t kSyncStatusEventLimit = 200;

struct SyncStatus {
  std::string account_id;  // the caller's texts, not re-read
  std::string shop_id;
  // The scope's change counter: a higher revision is a newer status.
  std::uint64_t revision = 0;
  // The newest run that is queued, running or waiting to retry.
  std::optional<SyncRunSummary> active_run;
  // The latest of the other runs, by completion and then creation time.
  std::optional<SyncRunSummary> last_run;
  // One per checkpoint of the scope, in byte order of the resource name.
  std::vector<SyncResourceState> resources;
  std::vector<SyncEventRecord> events;
  std::uint64_t local_records = 0;
  std::uint64_t pending_changes = 0;  // open conflicts
  std::optional<std::string> last_completed_at;
  std::optional<std::string> next_run_at;

  bool operator==(const SyncStatus&) const = default;
};

// Reads the whole status in one deferred read transaction on the store's
// connection, so every member describes the same database state while a run
// commits pages on another connection; nothing is written.
// ShopNotAvailable when the account is not linked to the shop (checked
// before anything else); Database for any database failure, a scope without
// a preferences row, or a run, resource or count value that cannot be read.
// A journal row that cannot be read is left out instead, so the list may
// hold fewer entries than the limit although older rows exist.
std::expected<SyncStatus, SyncErrorCode> load_sync_status(AccountStore& store,
                                                          std::string_view account_id,
                                                          std::string_view shop_id);

// The mirrored-record count of a scope as one connection last read it. The
// database keeps the count as rows change, so reading it is one small
// query; a writer that knows its own writes left the counted rows alone (a
// sync run between canonical pages) may still keep the count and hand it
// back to skip that query. The count is reused only while no
// other connection committed since (the database's data version), so a
// change made elsewhere is always seen. Whoever writes counted rows on the
// connection must call invalidate().
struct LocalRecordsCache {
  std::optional<std::uint64_t> count;
  std::int64_t data_version = 0;
  std::string account_id;
  std::string shop_id;

  void invalidate() noexcept { count.reset(); }
};

// load_sync_status, with the mirrored-record count taken from `cache` when
// it is still valid for this scope and connection, and stored in it when
// counted. The answer is the same as load_sync_status's.
std::expected<SyncStatus, SyncErrorCode> load_sync_status(AccountStore& store,
                                                          std::string_view account_id,
                                                          std::string_view shop_id,
                                                          LocalRecordsCache& cache);

// The run object: {"id", "trigger", "status", "progress", "recordsChanged",
// "recordsDeleted", "downloadedBytes", "startedAt", "completedAt",
// "nextRetryAt", "errorCode"} in that order. Progress is the shortest
// decimal that reads back to the same value, always with a fraction or an
// exponent (1 is "1.0"); a value that is not finite is null.
void write_sync_run(json::Writer& writer, const SyncRunSummary& run);
std::string serialize_sync_run(const SyncRunSummary& run);

// The status object, compact, members in the order of SyncStatus under
// their camelCase names; resources and events as objects with their members
// in the order of their records. Absent values are written as null: no
// member is ever left out.
void write_sync_status(json::Writer& writer, const SyncStatus& status);
std::string serialize_sync_status(const SyncStatus& status);

}  // namespace qv::storage
