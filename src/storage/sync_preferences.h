#pragma once
// The sync preferences of one account's shop (one `sync_preferences` row):
// how often the shop is synchronized in the background, whether it is
// synchronized at start-up and on reconnect, whether the buyer identity is
// mirrored, and how long assistant request logs are kept. Also the routines
// around that row: its change counter, the choice of the shop the background
// scheduler synchronizes next, the pruning of assistant request logs, and
// the store side of a preference change.
//
// Threads: every routine runs on the thread that owns the store or
// connection (see sqlite.h). The validation and the serializer are pure and
// callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"
#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

struct SyncPreferences {
  std::string account_id;  // the caller's texts, not re-read
  std::string shop_id;
  // Minutes between scheduled runs; 0 means no scheduled runs.
  std::int64_t interval_minutes = 0;
  bool sync_on_launch = false;
  bool sync_on_reconnect = false;
  // -1 keeps assistant request logs without limit, 0 keeps none.
  std::int64_t mcp_log_retention_hours = 0;
  bool sensitive_mirror_enabled = false;  // the buyer identity mirror
  std::optional<std::string> next_run_at;
  std::string updated_at;

  bool operator==(const SyncPreferences&) const = default;
};

// Reads the scope's row in one deferred read transaction. The values are
// taken as stored (the table holds them to their sets); a flag is true when
// not 0. ShopNotAvailable when the account is not linked to the shop;
// Database for a missing row, a database failure or a value of the wrong
// storage class. No default is ever made up.
std::expected<SyncPreferences, SyncErrorCode> load_sync_preferences(AccountStore& store,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id);

// {"accountId", "shopId", "intervalMinutes", "syncOnLaunch",
// "syncOnReconnect", "mcpLogRetentionHours", "sensitiveMirrorEnabled",
// "nextRunAt", "updatedAt"} in that order, compact; nextRunAt is null when
// no run is planned.
std::string serialize_sync_preferences(const SyncPreferences& preferences);

// Raises the scope's revision by one and stamps its update time, on the
// caller's connection so the bump commits or rolls back with the caller's
// change. A scope without a row succeeds without effect.
std::expected<void, SyncErrorCode> bump_sync_revision(Database& db, std::string_view account_id,
                                                      std::string_view shop_id);

// The shop of the account that the background scheduler synchronizes next,
// or none. Only a shop whose link carries a selection time qualifies, so
// background runs concern the shop the merchant works on. At launch a shop
// qualifies when it syncs on launch, whatever its schedule; otherwise when
// its planned time has come, or when it has an interval but no planned time
// yet. Of the qualifying shops the most recently selected one is returned.
// A planned time that is not a date-time never makes a shop due.
// Database for a database failure or a shop id that is not text.
std::expected<std::optional<std::string>, SyncErrorCode> due_shop_for_scheduled_sync(
    AccountStore& store, std::string_view account_id, bool launch);

// The request-log window of a retention of 24, 168 or 720 hours at `now`,
// cut to the second T: a log is inside iff its retention_expires_at >=
// `expires_from` (T+1s) and its remote_created_at >= `created_from` (T-N
// hours), both "YYYY-MM-DDTHH:MM:SS.000Z". Request-log times are stored in
// that canonical form, so comparing texts selects the rows that
// "datetime(retention_expires_at) > datetime('now') AND
// datetime(remote_created_at) >= datetime('now', '-N hours')" select, but an
// index can serve it. None for any other retention.
struct McpLogWindow {
  std::string expires_from;
  std::string created_from;
};
std::optional<McpLogWindow> mcp_log_window(time::Instant now, std::int64_t retention_hours);

// Applies a retention setting to the scope's mirrored assistant request
// logs and answers the number of rows deleted: -1 deletes nothing, 0 deletes
// all, 24, 168 and 720 delete the logs outside mcp_log_window at `now`
// (past their own expiry or created longer ago than that many hours). Any
// other value is InvalidRequest with nothing deleted. Runs on the caller's
// connection, inside the caller's transaction when there is one. The daily
// statistics are never touched.
std::expected<std::uint64_t, SyncErrorCode> prune_mcp_request_logs(Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::int64_t retention_hours,
                                                                   time::Instant now = time::now());

// The values a preference change asks for.
struct SyncPreferencesUpdate {
  std::int64_t interval_minutes = 0;
  bool sync_on_launch = false;
  bool sync_on_reconnect = false;
  std::int64_t mcp_log_retention_hours = 0;
  bool sensitive_mirror_enabled = false;
};

// InvalidRequest unless the interval is one of 0, 10, 30, 60, 1440 and the
// retention one of -1, 0, 24, 168, 720.
std::expected<void, SyncErrorCode> validate_sync_preferences_update(
    const SyncPreferencesUpdate& update) noexcept;

// Saves a preference change in one transaction and answers the row read
// back. The next scheduled run counts from now (none for interval 0), the
// revision goes up by one, and the assistant request logs are pruned with
// the new retention. Turning the buyer identity mirror on resets the
// positions of the "customers" and "baskets" checkpoints, so their next run
// starts from the first page and fills the identity in; their projection
// rows and success times stay.
// InvalidRequest for values outside their sets (nothing written);
// ShopNotAvailable when the account is not linked to the shop; Database for
// a missing row or any database failure. Every failure rolls back.
std::expected<SyncPreferences, SyncErrorCode> save_sync_preferences(
    AccountStore& store, std::string_view account_id, std::string_view shop_id,
    const SyncPreferencesUpdate& update);

// Empties the sealed buyer identity of the scope's customers and orders, in
// one transaction. Called while the mirror is off, so a change that turned
// it off leaves no sealed identity behind. ShopNotAvailable when the
// account is not linked to the shop; Database for any database failure.
std::expected<void, SyncErrorCode> clear_buyer_identity_mirror(AccountStore& store,
                                                               std::string_view account_id,
                                                               std::string_view shop_id);

}  // namespace qv::storage
