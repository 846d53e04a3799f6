#pragma once
// Stopping all sync work of one account before the client switches away from
// it or signs it out: new work is refused, running syncs are cancelled, the
// routine waits until the account has no run and no operation in flight, and
// then closes the account's unfinished runs in its database.
//
// Threads: blocks (it sleeps while it waits and then uses the account
// database); call it from a task thread, never from the window thread.

#include <chrono>
#include <expected>
#include <string_view>

#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// How the routine waits for the account's work to end.
struct DrainLimits {
  std::chrono::milliseconds poll_interval{25};
  std::chrono::milliseconds limit{10'000};
};

struct AccountCancellation {
  // The account's quiesce, held whether the routine succeeded or failed
  // (empty only when the account id was refused). The caller keeps it until
  // the account change has finished or failed; dropping it lets the
  // account's commands start again.
  QuiesceToken quiesce;
  // Ok, or: NotAuthenticated (invalid account id, nothing changed);
  // Internal (a registry is unusable; the account may already be quiesced
  // and its runs signalled); Timeout (work still in flight at the limit;
  // the database was not touched); the codes of deriving the paths and
  // opening the store; Database (the closing transaction failed and was
  // rolled back as a whole).
  std::expected<void, SyncErrorCode> result;
};

// For `account_id` and all of its shops: quiesces the account, sets the
// cancel flag of its running syncs and asks their tasks to stop, polls every
// `poll_interval` until neither a run nor an operation slot of the account
// is left (Timeout once `limit` has passed), closes the account's idle
// pooled connections (shared.read_connections), then in one transaction marks
// its queued, running and waiting-for-retry runs, with their unfinished
// resources, 'cancelled' with the error code 'account_quiesced' (a stored
// text of its own, not a SyncErrorCode), and closes the database. The
// shops' sync revision is not raised and no sync event is written. On
// success the account's rate-limit holds are dropped too.
AccountCancellation cancel_account_runs(SyncShared& shared,
                                        const storage::AppDataFolders& folders,
                                        const storage::LegacyNameInputs& legacy,
                                        std::string_view account_id, DrainLimits limits = {});

// One run's share of the close above, for the run's own task when it is
// stopped because its account is being left: in one transaction (after
// checking the run belongs to the shop: InvalidRequest), its unfinished
// resources and the run itself, while still queued, running or waiting to
// retry, become 'cancelled' with 'account_quiesced', exactly as the
// account-wide close would leave them, and the shop's revision goes up so
// the run's closing event is newer than its last progress. Database on a
// failed statement (rolled back). Runs on the thread that owns `db`.
std::expected<void, SyncErrorCode> close_quiesced_run(storage::Database& db, std::string_view run_id,
                                                      std::string_view account_id,
                                                      std::string_view shop_id);

}  // namespace qv::sync
