#pragma once
// One resource of a sync run, mirrored page by page (sync_resource).
//
// Per page, in this order: the cancel flag and the page budget are checked;
// the page is fetched (offset or keyset position; one token renewal per
// resource after a 401, through the page client); the page is accepted as a
// whole (the counting rules of accept_sync_page); every record must belong
// to the run's shop; the resource's page parser runs; the page is applied;
// its warnings are flushed; "sync://progress" is sent. Nothing of a page is
// written before the page was accepted and checked.
//
// Applying a page:
// - a resource without handlers writes its canonical records and the
//   page's progress in one transaction;
// - a resource with handlers has its page parsed into typed rows (the
//   rejected details are printed with the page's offset), writes its
//   canonical records in one transaction, runs its sealing step, then
//   writes the projection rows (when it has a writer) and the page's
//   progress in a second one.
// Every page transaction first checks that the run may still write the
// resource (storage::require_run_active), so a cancelled or superseded run
// writes nothing more. The transactions begin with BEGIN IMMEDIATE: the run
// shares the database file with command connections, and a deferred
// transaction that reads before it writes fails spuriously under WAL.
//
// At the end: the checkpoint's watermark moves to one second before the
// newest remote update time seen (only texts that read as times count, and
// only when no record was left out), and storage::finish_resource_sync
// records the pass. Mirrored records that the pass did not see are deleted
// only after a full pass whose listing reached the resource's total.
//
// Threads: sync_resource blocks; the run task calls it from one thread per
// resource, up to four at once per run. They share the run's RunStore, whose
// connection they take one at a time. Each call fetches and prepares the
// next page (checks, parse, canonical records with their sealed envelopes)
// on a second thread of its own while the calling thread writes the current
// one, so at most two pages are held. Only the calling thread writes, in
// page order; a page that fails or a cancellation drops the page prepared
// ahead unwritten.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "auth/auth_service.h"
#include "core/json.h"
#include "storage/account_store.h"
#include "storage/payload_keyring.h"
#include "contract/sync_error.h"
#include "sync/page_client.h"
#include "sync/domain_seam.h"
#include "sync/record_pages.h"
#include "session/registries.h"
#include "sync/resource_catalog.h"
#include "sync/sync_snapshot.h"
#include "sync/sync_warnings.h"

namespace qv::sync {

// A resource is read in at most this many pages per run.
inline constexpr std::uint64_t kMaxPagesPerResource = 100'000;

// The run's one connection to the account database. The run's resources
// take it one at a time; whoever holds it may begin and end transactions on
// it.
//
// The connection also keeps the shop's mirrored-record count for the
// progress events. Any turn may change mirrored rows, so `with` drops the
// count; only turns known to leave them alone (canonical records, warnings,
// the status read itself) go through `with_counts_kept`.
class RunStore {
 public:
  explicit RunStore(storage::AccountStore store) noexcept : store_(std::move(store)) {}
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;

  // Runs `fn(store)` while holding the connection; answers what `fn` does.
  template <class Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    counts_.invalidate();
    return std::forward<Fn>(fn)(store_);
  }

  // Runs `fn(store, counts)` while holding the connection; `fn` must not
  // change rows that count as mirrored records.
  template <class Fn>
  decltype(auto) with_counts_kept(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(store_, counts_);
  }

 private:
  std::mutex mutex_;
  storage::AccountStore store_;          // guarded by mutex_
  storage::LocalRecordsCache counts_;    // guarded by mutex_
};

// ---------------------------------------------------------------------------
// The listing of one resource: where the next page starts and what the
// accepted pages reported.

struct ResourceListing {
  bool keyset = false;
  std::uint64_t offset = 0;           // records listed before the next page
  std::optional<std::string> cursor;  // the next keyset page's cursor
  std::unordered_set<std::string> seen_cursors;
  std::uint64_t pages_fetched = 0;
  std::uint64_t records_seen = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t page_offset = 0;  // `offset` before the current page
};

// What accepting a page decided.
struct AcceptedPage {
  bool last = false;
};

// Accepts `page` into `listing`, or InvalidResponse (the listing is then of
// no further use). The page's records must not outnumber its total. Keyset
// resources keep the first page's total and require it on every page; a
// page with more to come must hold records, leave records unseen and name a
// cursor never used before; the last page must bring the count to the
// total. Offset resources keep the largest total; a page is the last when it
// is empty or short or the count reached the total; an empty page before the
// total is refused. The counters, the cursor and the seen cursors move on.
std::expected<AcceptedPage, SyncErrorCode> accept_sync_page(ResourceListing& listing,
                                                            const SyncPage& page);

// The position of the next page: Offset with the offset and `watermark`, or
// the next keyset cursor, or KeysetStart with `watermark`.
PagePosition next_page_position(const ResourceListing& listing,
                                const std::optional<std::string>& watermark);

// The resume cursor document stored with a page's progress (compact, members
// in byte order). Keyset: {"hasMore","pageOffset","pagination":"keyset-v1",
// "protocol","resource","reusable":false,"updatedAt"}; offset:
// {"nextOffset","protocol","resource","reusable":false,"updatedAt"}.
// `offset` is the offset after the page; `watermark` none writes null.
std::string resume_cursor_document(std::string_view resource, bool keyset, bool last,
                                   std::uint64_t offset, const std::optional<std::string>& watermark);

// ---------------------------------------------------------------------------
// Applying pages

// A page of a resource with handlers (domain_seam.h) goes through the
// steps of the seam: parse, canonical copy, seal, then one transaction with
// the projection rows and the page's progress.

// ---------------------------------------------------------------------------
// The resource routine

struct ResourceSyncInput {
  const WireResource* resource = nullptr;  // the catalog entry; required
  std::optional<std::string> starting_watermark;
  auth::AccountAccess access;  // the run's access; renewed at most once here
  std::string_view account_id;
  std::string_view shop_id;
  std::string_view run_id;
  RunStore* store = nullptr;               // required
  const SyncClient* client = nullptr;      // required
  AccessRenewal renew;                     // empty: a refused token is final
  SyncEventSink events;                    // may be empty
  const storage::PayloadKeyring* keyring = nullptr;  // required
  const storage::PayloadKey* key = nullptr;          // required
  SealingSettings sealing;
  RunCancelFlag cancel;
  // The domains' handlers by resource name; none, or none for this
  // resource: its pages are mirrored canonically only.
  const DomainRegistry* domains = nullptr;
};

// Mirrors one resource; success once storage::finish_resource_sync recorded
// the pass. Never retries a page (the renewal refetch aside). Cancelled
// when the flag is set before a fetch, during one, after a page was
// accepted, or before the end; the codes of the fetch, the checks, the
// parser, the writes and the finish otherwise.
std::expected<void, SyncErrorCode> sync_resource(const ResourceSyncInput& input);

// Time spent by every page loop of the process so far, in nanoseconds per
// stage, for measurements: fetching pages (the fetching thread), preparing
// them (checks, parse, canonical texts, keys, sealed envelopes), writing
// them (transactions and warnings) and announcing progress. Fetch and
// prepare overlap the other two.
struct PageLoopStageTimes {
  std::uint64_t fetch_ns = 0;
  std::uint64_t prepare_ns = 0;
  std::uint64_t write_ns = 0;
  std::uint64_t progress_ns = 0;
  std::uint64_t pages = 0;
};
PageLoopStageTimes page_loop_stage_times() noexcept;
void reset_page_loop_stage_times() noexcept;

}  // namespace qv::sync
