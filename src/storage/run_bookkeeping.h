#pragma once
// The bookkeeping a sync run keeps while it applies pages: the guard that a
// page's transaction runs before it writes, the plain JSON copy of a record,
// the per-page counters and progress, and the one warning line that reports
// a failure of the run bookkeeping.
//
// Every routine here runs on a connection (usually inside a transaction)
// that the caller holds on the account database, and opens none of its own,
// so its writes commit or roll back with the caller's page.
//
// Threads: whichever thread owns the connection (see sqlite.h).
// log_sync_run_state_warning may be called from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

using StoreResult = std::expected<void, SyncErrorCode>;

// ---------------------------------------------------------------- warning line

// Where in the run bookkeeping a reported failure happened. The order is
// fixed; the names are what the warning line prints.
enum class RunStateStage : std::uint8_t {
  CloseBegin,
  RunScopeRead,
  CloseResources,
  CloseEvent,
  FinalizeResourcesRead,
  FinalizePhaseDecode,
  FinalizeWarningsDecode,
  FinalizeErrorDecode,
  FinalizeRetryDecode,
  FinalizeMissingResources,
  FinalizeWarningTotal,
  FinalizeRunUpdate,
  FinalizeScheduleUpdate,
  CloseCommit,
};

std::string_view run_state_stage_name(RunStateStage stage) noexcept;

// Kinds of failure of the SQL access layer, as the warning line names them.
enum class StoreFailureClass : std::uint8_t {
  Sqlite,         // the engine reported an error
  Column,         // a column index out of range or a column name not found
  Decode,         // a column value of the wrong kind for the requested type
  PoolTimeout,    // no connection could be had in time
  PoolClosed,     // the pool was closed
  WorkerCrashed,  // the connection's worker thread stopped
  Other,          // anything else the access layer reports
};

std::string_view store_failure_class_name(StoreFailureClass kind) noexcept;

// A failure of the SQL access layer. `engine_code` is the engine's result
// code as text, kept for Sqlite failures only; the engine's message is never
// kept, since it may quote stored values.
struct StoreFailure {
  StoreFailureClass kind = StoreFailureClass::Other;
  std::string engine_code;
};

// An engine failure with its extended result code.
StoreFailure engine_failure(const SqlError& error);
// A column that could not be read: Column when `index` is outside the row,
// else Decode.
StoreFailure column_failure(const Row& row, int index);

// The warning line without its line end:
// "sync warning code=sync_run_state_database_error resource=none stage=<stage>
//  class=<class> sqlite_code=<code>" (one line). Without a failure the class
// is "invariant". The code is printed only for a Sqlite failure whose code
// text is an unsigned 32-bit decimal number (digits with one optional
// leading "+"); otherwise it is "none".
std::string describe_sync_store_error(RunStateStage stage,
                                      const std::optional<StoreFailure>& failure);

// Writes describe_sync_store_error and a line feed to standard error in one
// write, so lines from several threads never interleave.
void log_sync_run_state_warning(RunStateStage stage, const std::optional<StoreFailure>& failure);

// ---------------------------------------------------------------- guards

// Ok when the run belongs to the account and shop; InvalidRequest when it
// does not. A database failure writes the warning line (stage
// "run_scope_read") and answers Database.
StoreResult sync_run_exists(Database& db, std::string_view run_id, std::string_view account_id,
                            std::string_view shop_id);

// Ok while the run may still write pages of `resource`: it exists for the
// scope, is 'running', has no cancel request, carries the scope's current
// run generation, and the resource is not in a final phase. Otherwise
// Cancelled (or the code of sync_run_exists). Must run inside the same
// transaction as the writes it guards, after BEGIN IMMEDIATE, so a cancel or
// a newer run committed before the transaction began cannot be missed.
StoreResult require_run_active(Database& db, std::string_view run_id, std::string_view account_id,
                               std::string_view shop_id, std::string_view resource);

// ---------------------------------------------------------------- page writes

// One record as `raw_records` keeps it.
struct RawRecordWrite {
  std::string account_id;
  std::string shop_id;
  std::string resource;
  std::string remote_id;
  std::optional<std::string> remote_updated_at;
  std::optional<std::string> deleted_at;  // none for a live record
  std::string payload_json;
  std::string payload_hash;
  std::string seen_run_id;
};

// Inserts the record, or replaces the stored one when the stored remote
// update time is NULL or not newer than the incoming one (text order); an
// incoming record without an update time never replaces one that has it.
// Answers the rows changed: 1 written, 0 kept.
std::expected<std::uint64_t, SyncErrorCode> upsert_raw_record(Database& db,
                                                              const RawRecordWrite& record);

// What the page step reports after applying a page.
struct PageProgress {
  std::optional<std::uint64_t> total;  // the server's record count, if any
  std::string run_id;
  std::string account_id;
  std::string shop_id;
  std::string resource;
  std::string resume_cursor;
  std::uint64_t completed = 0;  // records of the resource done in this run
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t records_changed = 0;
};

// Records an applied page: the resource's phase and counts, the run's
// counters, the checkpoint's resume cursor, the run's progress and the
// scope's revision. A count above the signed 64-bit range is
// InvalidResponse. Runs as the last step of the page's transaction; any
// failure leaves the caller to roll the page back.
StoreResult record_page_progress(Database& db, const PageProgress& page);

// Sets a running run's progress to the mean share of its resources, kept
// within 0 to 0.99 (only the run's finish sets 1). A run without resource
// rows, or a row that cannot be read, is Database.
StoreResult record_run_progress(Database& db, std::string_view run_id);

}  // namespace qv::storage
