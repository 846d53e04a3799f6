#pragma once
// The interrupted-run sweep. A process that ends while runs are 'queued',
// 'running' or 'waiting_retry' leaves their rows open in the account
// database. The first time this process opens an account's database for
// sync work (the scheduler's first tick for the account or its first run
// start, whichever comes first) every such run, and each of its resources
// not yet 'complete', 'failed' or 'cancelled', is closed as failed with
// "interrupted_previous_process". Runs written later by this process are
// never touched: an account is swept at most once per process, and a run
// start sweeps before it writes its run rows.
//
// Threads: fail_interrupted_runs blocks (it waits for the set's mutex and
// queries the database); call it from a task, never from the window thread.
// A SweptAccounts may be used from any thread at once.

#include <expected>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::sync {

// The error code written on the runs and resources the sweep closes.
inline constexpr std::string_view kInterruptedPreviousProcess = "interrupted_previous_process";

// The accounts whose interrupted runs this process already closed. Starts
// empty, only grows, lives in memory only. One per sync service, shared by
// the scheduler and every run start.
class SweptAccounts {
 public:
  SweptAccounts() = default;
  SweptAccounts(const SweptAccounts&) = delete;
  SweptAccounts& operator=(const SweptAccounts&) = delete;

  // Whether the account was swept in this process (diagnostics and tests).
  bool contains(std::string_view account_id) const;

 private:
  friend std::expected<void, SyncErrorCode> fail_interrupted_runs(SweptAccounts& swept,
                                                                  storage::Database& db,
                                                                  std::string_view account_id);

  // Held across a sweep's database work, so a second caller for the same
  // account waits and then finds the account swept.
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> accounts_;  // guarded by mutex_
};

// Sweeps `db`, the account's opened database, unless the account was
// swept already (success, nothing written). Both updates run in one
// transaction; any failure answers Database, leaves the rows as they were
// and the account unswept, so the next caller tries again.
std::expected<void, SyncErrorCode> fail_interrupted_runs(SweptAccounts& swept,
                                                         storage::Database& db,
                                                         std::string_view account_id);

}  // namespace qv::sync
