// The list totals the database keeps (the order list's live and not-open
// orders, the operations lists' live rows) checked against a recount of the
// rows after every kind of write the writers and the tenant make: inserts,
// upserts that change the status or the deletion mark, deletes and
// cascades.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/database_helpers.h"
#include "support/scoped_store.h"

namespace qv::storage {
namespace {

using test::ScopedStore;

// One line per scope whose kept totals differ from its rows; empty when
// they agree.
std::vector<std::string> total_faults(Database& db) {
  return test::texts_of(
      db,
      "SELECT s.account_id || '/' || s.shop_id || ' kept ' || COALESCE(k.live, 0) || '/' ||"
      " COALESCE(k.live_not_open, 0) || ', rows ' || r.live || '/' || r.not_open"
      " FROM account_shops AS s"
      " LEFT JOIN order_list_counts AS k ON k.account_id = s.account_id AND k.shop_id = s.shop_id"
      " JOIN (SELECT a.account_id, a.shop_id,"
      "   (SELECT COUNT(*) FROM order_projections_v2 AS o WHERE o.account_id = a.account_id"
      "     AND o.shop_id = a.shop_id AND o.deleted_at IS NULL) AS live,"
      "   (SELECT COUNT(*) FROM order_projections_v2 AS o WHERE o.account_id = a.account_id"
      "     AND o.shop_id = a.shop_id AND o.deleted_at IS NULL AND COALESCE(o.status, '') <> 'open')"
      "     AS not_open"
      "   FROM account_shops AS a) AS r ON r.account_id = s.account_id AND r.shop_id = s.shop_id"
      " WHERE COALESCE(k.live, 0) <> r.live OR COALESCE(k.live_not_open, 0) <> r.not_open"
      " ORDER BY 1");
}

// An upsert as the order writer runs it: the status and the deletion mark
// of an existing order are replaced.
std::string upsert(const std::string& shop, const std::string& id, const char* status, const char* deleted_at) {
  const auto text = [](const char* v) { return v == nullptr ? std::string("NULL") : "'" + std::string(v) + "'"; };
  return "INSERT INTO order_projections_v2 (account_id, shop_id, id, status, deleted_at)"
         " VALUES ('a1', '" + shop + "', '" + id + "', " + text(status) + ", " + text(deleted_at) + ")"
         " ON CONFLICT (account_id, shop_id, id) DO UPDATE SET status = excluded.status,"
         " deleted_at = excluded.deleted_at";
}

TEST(OrderListCounts, EveryWriteKeepsTheTotalsOfItsShop) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop("a1", "11");
  store.link_shop("a1", "12");
  const char* kDeleted = "2024-05-01T00:00:00.000Z";
  const std::vector<std::string> steps = {
      upsert("11", "1", "paid", nullptr),
      upsert("11", "2", "open", nullptr),
      upsert("11", "3", nullptr, nullptr),
      upsert("11", "4", "open", kDeleted),
      upsert("12", "1", "open", nullptr),
      // Opened, closed, deleted and brought back by later pages.
      upsert("11", "1", "open", nullptr),
      upsert("11", "2", "paid", nullptr),
      upsert("11", "3", "canceled", kDeleted),
      upsert("11", "4", "paid", nullptr),
      upsert("11", "4", "paid", nullptr),
      "UPDATE order_projections_v2 SET status = 'open' WHERE shop_id = '11' AND id = '4'",
      "UPDATE order_projections_v2 SET amount_decimal = '5' WHERE shop_id = '11'",
      "DELETE FROM order_projections_v2 WHERE shop_id = '11' AND id = '2'",
      "DELETE FROM order_projections_v2 WHERE shop_id = '11' AND id = '3'",
      "DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = '12'",
  };
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    store.exec(step);
    EXPECT_EQ(total_faults(store.db()), std::vector<std::string>{});
  }
  EXPECT_EQ(store.count("SELECT live * 10 + live_not_open FROM order_list_counts"
                        " WHERE account_id = ? AND shop_id = ?",
                        "a1", "11"),
            20);
}


// The operations tables whose rows carry a deletion mark count only live
// rows; the two without one count every row.
TEST(OperationsListCounts, EveryWriteKeepsTheLiveRowsOfItsTable) {
  struct Table {
    const char* name;
    bool has_deletion_mark;
  };
  const Table tables[] = {
      {"warehouse_projections", true},          {"transportation_projections", true},
      {"transportation_order_projections", true}, {"logistic_profile_projections", true},
      {"box_projections", true},                {"bill_projections", true},
      {"valuation_projections", true},          {"basket_item_return_projections", true},
      {"tax_profile_projections", false},       {"vat_override_projections", false},
  };
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop("a1", "11");
  store.link_shop("a1", "12");
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    const std::string name = table.name;
    const auto faults = [&] {
      return test::texts_of(
          store.db(),
          "SELECT s.shop_id || ' kept ' || COALESCE(k.live, 0) || ', rows ' ||"
          " (SELECT COUNT(*) FROM " + name + " AS t WHERE t.account_id = s.account_id"
          "   AND t.shop_id = s.shop_id" + (table.has_deletion_mark ? " AND t.deleted_at IS NULL" : "") + ")"
          " FROM account_shops AS s LEFT JOIN operations_list_counts AS k"
          "   ON k.account_id = s.account_id AND k.shop_id = s.shop_id AND k.table_name = '" + name + "'"
          " WHERE COALESCE(k.live, 0) <> (SELECT COUNT(*) FROM " + name + " AS t"
          "   WHERE t.account_id = s.account_id AND t.shop_id = s.shop_id" +
          (table.has_deletion_mark ? " AND t.deleted_at IS NULL" : "") + ")");
    };
    // Each row of its own kind, for the tables that keep one row per kind.
    const auto seed = [&](const char* shop, const char* id) {
      store.seed_row(name, "a1", shop, id, {{"transportation_type", id}, {"vat_id", id}});
    };
    for (const char* id : {"1", "2", "3"}) seed("11", id);
    seed("12", "1");
    EXPECT_EQ(faults(), std::vector<std::string>{});
    if (table.has_deletion_mark) {
      store.exec("UPDATE " + name + " SET deleted_at = '2024-05-01T00:00:00.000Z' WHERE shop_id = '11' AND id = '1'");
      EXPECT_EQ(faults(), std::vector<std::string>{});
      store.exec("UPDATE " + name + " SET deleted_at = '2024-05-02T00:00:00.000Z' WHERE shop_id = '11'");
      EXPECT_EQ(faults(), std::vector<std::string>{});
      store.exec("UPDATE " + name + " SET deleted_at = NULL WHERE shop_id = '11' AND id = '2'");
      EXPECT_EQ(faults(), std::vector<std::string>{});
    }
    store.exec("DELETE FROM " + name + " WHERE shop_id = '11' AND id IN ('1', '2')");
    EXPECT_EQ(faults(), std::vector<std::string>{});
  }
  store.exec("DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = '12'");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM operations_list_counts WHERE account_id = ? AND shop_id = ?",
                        "a1", "12"),
            0);
}

}  // namespace
}  // namespace qv::storage
