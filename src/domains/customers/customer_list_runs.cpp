#include "domains/customers/customer_list_runs.h"

namespace qv::customers {
namespace {

// The keys of the list in list order (storage::ListRunsShape). The bounds
// on the activity key alone are what let the activity index seek and stop;
// the terms on the id only sort out customers that share the bound's key.
#define QV_ACTIVITY "COALESCE(last_purchase_at, last_login_at, remote_created_at)"
#define QV_KEYS                                                                   \
  "SELECT COALESCE(" QV_ACTIVITY ", ''), id FROM customer_projections"            \
  " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
#define QV_ORDER " ORDER BY " QV_ACTIVITY " DESC, id"
#define QV_UNKEYED " AND " QV_ACTIVITY " IS NULL AND id >= ?3"
#define QV_KEYED_FROM " AND " QV_ACTIVITY " <= ?3 AND (" QV_ACTIVITY " < ?3 OR id >= ?4)"
#define QV_KEYED_UNTIL(key, id) \
  " AND " QV_ACTIVITY " >= " key " AND (" QV_ACTIVITY " > " key " OR id < " id ")"

constexpr storage::ListRunsShape kCustomerRuns{
    kCustomerListName,
    // Among the customers without a key the id alone orders the list; the
    // key's own term in the order would make SQLite sort them.
    QV_KEYS QV_UNKEYED " ORDER BY id",
    QV_KEYS QV_UNKEYED " AND id < ?4 ORDER BY id",
    QV_KEYS QV_KEYED_FROM QV_ORDER,
    QV_KEYS QV_KEYED_FROM QV_KEYED_UNTIL("?5", "?6") QV_ORDER,
    // The keyed part first; in each part its first run ('', ''), then the
    // others as the list orders their keys.
    "SELECT keyed, sort_key, id, live_count FROM list_runs"
    " WHERE account_id = ?1 AND shop_id = ?2 AND list = ?3"
    " ORDER BY keyed DESC, id <> '', sort_key COLLATE BINARY DESC, id",
    QV_KEYS " AND " QV_ACTIVITY " IS NOT NULL" QV_ORDER,
    QV_KEYS QV_KEYED_UNTIL("?3", "?4") QV_ORDER,
};

#undef QV_KEYED_UNTIL
#undef QV_KEYED_FROM
#undef QV_UNKEYED
#undef QV_ORDER
#undef QV_KEYS
#undef QV_ACTIVITY

}  // namespace

const storage::ListRunsShape& customer_list_runs() noexcept { return kCustomerRuns; }

std::expected<void, sync::SyncErrorCode> rebalance_customer_list_runs(storage::Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id) {
  return storage::rebalance_list_runs(db, kCustomerRuns, account_id, shop_id);
}

}  // namespace qv::customers
