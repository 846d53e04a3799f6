// The order, logistics and Velmora tables of the account database: their
// column rules, the tenant cascade, and the data steps of the migrations
// that rebuild or replay them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::storage {
namespace {

using test::exec_ok;
using test::fresh_db;
using test::scalar;

// Exactly 64 lower-case hex digits, the shape payload_hash accepts. The refused cases break one
// property at a time: substr from position 2 leaves 63 digits, upper() keeps the length but
// changes the case, and 64 copies of "g" keep the length but are not hex.
constexpr std::string_view kHash =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// SQL for `count` copies of `ch` (one character, possibly several bytes).
std::string repeat(int count, std::string_view ch) {
  // hex() writes two zeros for each zero byte, and replace() turns each pair into one copy. A
  // count of 3 gives '000000', then 'ccc'. The text stays short however large the count, since
  // SQLite builds the value. `ch` is placed inside a quoted literal as it is, so it must not
  // contain a single quote.
  return "replace(hex(zeroblob(" + std::to_string(count) + ")), '00', '" + std::string(ch) +
         "')";
}
// The value has blob type and its length counts bytes, whereas repeat() gives text whose length
// counts characters. Envelope columns need this one.
std::string blob(int bytes) { return "zeroblob(" + std::to_string(bytes) + ")"; }

// The migrations up to and including `version`.
std::span<const Migration> migrations_through(std::int64_t version) {
  // Selection goes by position: everything that stands before the matching entry is taken along
  // with it. The result is a view into the migration list, not a copy.
  const auto all = account_migrations();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].version == version) return all.first(i + 1);
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an empty
  // list of migrations.
  ADD_FAILURE() << "no migration " << version;
  return {};
}

// A database at `version` with account "acct" linked to shops "shop" and
// "shop2".
Database database_at(std::int64_t version) {
  Database db = fresh_db();
  // Runs before the seed rows below, which need the tables that the migrations create.
  auto applied = run_migrations(db, migrations_through(version));
  // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only be used in a function
  // that returns void. After a failed migration the helper therefore still goes on to the inserts.
  EXPECT_TRUE(applied) << (applied ? "" : migration_fault_name(applied.error().fault)) << " at "
                       << (applied ? 0 : applied.error().version);
  // The account_shops rows come last because they join the other two. The projection tables accept
  // rows only for a linked shop, so without these links nearly every later insert would fail. The
  // second shop lets a test show that a rule or a delete stays within one shop.
  exec_ok(db,
          "INSERT INTO accounts (id) VALUES ('acct');"
          "INSERT INTO shops (id) VALUES ('shop'), ('shop2');"
          "INSERT INTO account_shops (account_id, shop_id)"
          " VALUES ('acct', 'shop'), ('acct', 'shop2');");
  return db;
}

// Takes the version from the last entry of the list, so tests built on this follow a newly added
// migration without being edited.
Database latest_database() { return database_at(account_migrations().back().version); }

// Moves an existing database forward. It passes the full list from the first migration, not just
// the new steps, and so leans on run_migrations to pass over what the database already has. The
// result is returned as well as checked, so that a test can stop with ASSERT_TRUE when the step
// fails.
bool migrate_to(Database& db, std::int64_t version) {
  auto applied = run_migrations(db, migrations_through(version));
  EXPECT_TRUE(applied) << (applied ? "" : migration_fault_name(applied.error().fault));
  return applied.has_value();
}

using Columns = std::vector<std::pair<std::string, std::string>>;

// The smallest valid row of each table, as column -> SQL expression.
Columns base_row(std::string_view table) {
  // Values are SQL expressions, not plain strings, so text carries its own single quotes. That is
  // what lets a case use NULL, a number or a function call such as zeroblob() in the same field.
  const std::string hash = "'" + std::string(kHash) + "'";
  const std::string updated = "'2024-05-01T10:00:00Z'";
  // The tenant columns start every row. A test that wants the other shop overrides shop_id and
  // keeps the rest, including the same identifiers.
  Columns row{{"account_id", "'acct'"}, {"shop_id", "'shop'"}};
  auto add = [&row](Columns more) { row.insert(row.end(), more.begin(), more.end()); };
  if (table == "order_projections_v2") {
    add({{"id", "'o1'"}});
  } else if (table == "order_item_projections") {
    // Names order 'o1' without creating it. A schema in which lines still depend on their order
    // needs that order inserted first.
    add({{"order_id", "'o1'"}, {"id", "'i1'"}});
  } else if (table == "warehouse_projections") {
    add({{"id", "'w1'"}, {"payload_hash", hash}, {"remote_updated_at", updated}});
  } else if (table == "logistic_profile_projections") {
    add({{"id", "'l1'"},
         {"profile_type", "'SHIPPING'"},
         {"payload_hash", hash},
         {"remote_updated_at", updated}});
  } else if (table == "transportation_projections") {
    add({{"id", "'t1'"},
         {"transportation_type", "'Car'"},
         {"currency", "'EUR'"},
         {"payload_hash", hash},
         {"remote_updated_at", updated}});
  } else if (table == "transportation_order_projections") {
    // Neither the basket nor the delivery method exists locally.
    add({{"id", "'to1'"},
         {"transportation_id", "'t-absent'"},
         {"basket_id", "'o-absent'"},
         {"status", "'PENDING'"},
         {"currency", "'EUR'"},
         {"payload_hash", hash},
         {"remote_updated_at", updated}});
  } else if (table == "property_set_projections") {
    add({{"id", "'p1'"}, {"title", "'Sizes'"}, {"payload_hash", hash},
         {"remote_updated_at", updated}});
  } else if (table == "order_detail_snapshots") {
    // 58 bytes is the smallest envelope the table takes; the case list shows 57 being refused.
    add({{"order_id", "'1001'"},
         {"payload_envelope", blob(58)},
         {"payload_key_version", "1"},
         {"settlement_complete", "0"}});
  } else if (table == "order_local_writes") {
    add({{"order_id", "'1001'"}});
  } else if (table == "velmora_cache_records") {
    add({{"id", "'v1'"}, {"payload_envelope", blob(58)}, {"payload_key_version", "1"},
         {"status", "'OPEN'"}});
  } else if (table == "velmora_cache_state") {
    add({{"refreshed_at", updated}, {"total", "0"}});
  } else {
    // The row returned after this failure holds only the two tenant columns. A table added to the
    // tests needs its own branch here.
    ADD_FAILURE() << "no base row for " << table;
  }
  return row;
}

// Builds the INSERT from the base row plus the overrides. For order_projections_v2 with stack set
// to "2" it gives the columns (account_id, shop_id, id, stack) and the values ('acct', 'shop',
// 'o1', 2). The text is joined without escaping, so table, column and value must already be valid
// SQL.
std::string insert_sql(std::string_view table, const Columns& overrides) {
  Columns row = base_row(table);
  for (const auto& [column, value] : overrides) {
    bool replaced = false;
    // Overrides match by column name and change the value in place, so a column of the base row is
    // not listed a second time.
    for (auto& entry : row) {
      if (entry.first == column) {
        entry.second = value;
        replaced = true;
      }
    }
    // A column missing from the base row is appended. This is how optional columns get a value;
    // left out, they take the default the schema gives them.
    if (!replaced) row.emplace_back(column, value);
  }
  std::string columns;
  std::string values;
  for (const auto& [column, value] : row) {
    // Both strings grow in step, so testing one of them is enough to place the separators in both.
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += column;
    values += value;
  }
  return "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" + values + ")";
}

// Hands the error back instead of asserting, because many tests expect a refusal and look at its
// message or kind. A statement that cannot be prepared, for example because of an unknown column,
// comes back the same way as a broken constraint.
SqlResult<void> insert(Database& db, std::string_view table, const Columns& overrides = {}) {
  auto stmt = db.prepare(insert_sql(table, overrides));
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->run();
}

// One insert and its expected outcome. `set` is laid over the base row of `table`; when it is
// empty the case checks that the base row itself is valid, which the other cases for that table
// build on.
struct ConstraintCase {
  std::string table;
  Columns set;
  bool accepted;
};

std::vector<ConstraintCase> constraint_cases() {
  // Tells character limits from byte limits. Two copies take four bytes yet pass as
  // destination_country, while the three bytes of 'DEU' are refused. Likewise 128 copies fill
  // destination_city with 256 bytes and are still accepted.
  const std::string two_byte_char = "\xC3\xA9";  // one character, two UTF-8 bytes
  // Apart from columns that belong together, a case changes a single column, so a wrong outcome
  // points at one rule. Limits are often tried on both sides, such as 192 and 193 characters for
  // amount_decimal. For public_attributes_json the two quotes count too: 2097150 letters make
  // 2097152 characters and pass, one letter more does not. When a limit in the schema changes,
  // both neighbours here must move with it.
  return {
      // Orders: lengths count characters, not bytes.
      {"order_projections_v2", {}, true},
      {"order_projections_v2", {{"amount_decimal", "''"}}, false},
      {"order_projections_v2", {{"amount_decimal", repeat(192, "9")}}, true},
      {"order_projections_v2", {{"amount_decimal", repeat(193, "9")}}, false},
      {"order_projections_v2", {{"item_count", "-1"}}, false},
      {"order_projections_v2", {{"customer_id", "''"}}, false},
      {"order_projections_v2", {{"customer_id", repeat(129, "c")}}, false},
      {"order_projections_v2", {{"stack", "2"}}, true},
      {"order_projections_v2", {{"stack", "3"}}, false},
      {"order_projections_v2", {{"stack", "-1"}}, false},
      {"order_projections_v2", {{"reject_reason", repeat(64, two_byte_char)}}, true},
      {"order_projections_v2", {{"reject_reason", repeat(65, "r")}}, false},
      {"order_projections_v2", {{"withdrawn", "2"}}, false},
      {"order_projections_v2", {{"tax_included", "2"}}, false},
      {"order_projections_v2", {{"destination_country", "'DE'"}}, true},
      {"order_projections_v2", {{"destination_country", repeat(2, two_byte_char)}}, true},
      {"order_projections_v2", {{"destination_country", "'DEU'"}}, false},
      {"order_projections_v2", {{"destination_city", repeat(128, two_byte_char)}}, true},
      {"order_projections_v2", {{"destination_city", repeat(129, "c")}}, false},
      {"order_projections_v2", {{"chat_message_count", "-1"}}, false},
      {"order_projections_v2", {{"chat_awaiting_reply", "2"}}, false},
      {"order_projections_v2", {{"payment_rail", repeat(65, "p")}}, false},
      {"order_projections_v2", {{"guest_email_masked", repeat(1024, "m")}}, true},
      {"order_projections_v2", {{"guest_email_masked", repeat(1025, "m")}}, false},
      {"order_projections_v2", {{"secure_payload", blob(58)}, {"secure_key_version", "1"}}, true},
      {"order_projections_v2",
       {{"secure_payload", blob(4194362)}, {"secure_key_version", "1"}},
       true},
      {"order_projections_v2",
       {{"secure_payload", blob(4194363)}, {"secure_key_version", "1"}},
       false},
      {"order_projections_v2", {{"secure_payload", blob(57)}, {"secure_key_version", "1"}}, false},
      {"order_projections_v2", {{"secure_payload", blob(58)}, {"secure_key_version", "0"}}, false},
      {"order_projections_v2", {{"secure_payload", blob(58)}}, false},
      {"order_projections_v2", {{"secure_key_version", "1"}}, false},
      {"order_projections_v2", {{"club_level", repeat(32, "c")}}, true},
      {"order_projections_v2", {{"club_level", repeat(33, "c")}}, false},
      {"order_projections_v2", {{"campaign_link_id", "''"}}, false},
      {"order_projections_v2", {{"discount_code_id", repeat(129, "d")}}, false},

      // Order lines: stored without their order.
      {"order_item_projections", {}, true},
      {"order_item_projections", {{"quantity_decimal", "''"}}, false},
      {"order_item_projections", {{"line_amount_decimal", repeat(193, "1")}}, false},
      {"order_item_projections", {{"offer_amount_decimal", "''"}}, false},
      {"order_item_projections", {{"vendor_cost_decimal", repeat(192, "1")}}, true},
      {"order_item_projections", {{"vendor_id", repeat(129, "v")}}, false},

      // The shared logistics columns, on warehouses.
      {"warehouse_projections", {}, true},
      {"warehouse_projections", {{"id", "''"}}, false},
      {"warehouse_projections", {{"id", repeat(128, two_byte_char)}}, true},
      {"warehouse_projections", {{"id", repeat(129, "w")}}, false},
      {"warehouse_projections", {{"title", repeat(256, two_byte_char)}}, true},
      {"warehouse_projections", {{"title", repeat(257, "t")}}, false},
      {"warehouse_projections", {{"payload_hash", "substr('" + std::string(kHash) + "', 2)"}},
       false},
      {"warehouse_projections", {{"payload_hash", "upper('" + std::string(kHash) + "')"}}, false},
      {"warehouse_projections", {{"payload_hash", repeat(64, "g")}}, false},
      {"warehouse_projections", {{"public_attributes_json", "'[1]'"}}, true},
      {"warehouse_projections", {{"public_attributes_json", "'{'"}}, false},
      {"warehouse_projections",
       {{"public_attributes_json", "'\"' || " + repeat(2097150, "a") + " || '\"'"}},
       true},
      {"warehouse_projections",
       {{"public_attributes_json", "'\"' || " + repeat(2097151, "a") + " || '\"'"}},
       false},
      {"warehouse_projections", {{"secure_payload", blob(58)}, {"secure_key_version", "2"}}, true},
      {"warehouse_projections", {{"secure_payload", blob(58)}}, false},
      {"warehouse_projections", {{"secure_key_version", "1"}}, false},
      {"warehouse_projections", {{"remote_updated_at", "NULL"}}, false},
      {"warehouse_projections", {{"remote_updated_at", repeat(65, "1")}}, false},
      {"warehouse_projections", {{"remote_created_at", "''"}}, false},
      {"warehouse_projections", {{"deleted_at", "''"}}, false},
      {"warehouse_projections", {{"deleted_at", "'2024-06-01T00:00:00Z'"}}, true},

      {"logistic_profile_projections", {}, true},
      {"logistic_profile_projections", {{"profile_type", "'RETURN_POLICY'"}}, true},
      {"logistic_profile_projections", {{"profile_type", "'shipping'"}}, false},
      {"logistic_profile_projections", {{"user_id", "''"}}, false},

      {"transportation_projections", {}, true},
      {"transportation_projections", {{"transportation_type", "'CargoSmall'"}}, true},
      {"transportation_projections", {{"transportation_type", "'Boat'"}}, false},
      {"transportation_projections", {{"eta", "'date-time'"}}, true},
      {"transportation_projections", {{"eta", "'soon'"}}, false},
      {"transportation_projections", {{"etd_hours", "-1"}}, false},
      {"transportation_projections", {{"days_json", "'[1, 2]'"}}, true},
      {"transportation_projections", {{"days_json", "'{}'"}}, false},
      {"transportation_projections", {{"days_json", "'not json'"}}, false},
      {"transportation_projections", {{"time_spans_json", "'\"x\"'"}}, false},
      {"transportation_projections", {{"currency", "'EU'"}}, false},
      {"transportation_projections", {{"currency", repeat(16, "C")}}, true},
      {"transportation_projections", {{"currency", repeat(17, "C")}}, false},
      {"transportation_projections", {{"supports_cod", "2"}}, false},
      {"transportation_projections", {{"free_shipping_limit_decimal", "''"}}, false},
      {"transportation_projections", {{"logo_reference", repeat(16385, "l")}}, false},

      {"transportation_order_projections", {}, true},
      {"transportation_order_projections", {{"status", "'RETURNED'"}}, true},
      {"transportation_order_projections", {{"status", "'SHIPPED'"}}, false},
      {"transportation_order_projections", {{"basket_id", "''"}}, false},
      {"transportation_order_projections", {{"sent_at", "''"}}, false},
      {"transportation_order_projections", {{"currency", "'EU'"}}, false},

      {"property_set_projections", {}, true},
      {"property_set_projections", {{"title", "''"}}, false},
      {"property_set_projections", {{"title", repeat(1024, two_byte_char)}}, true},
      {"property_set_projections", {{"title", repeat(1025, "t")}}, false},
      {"property_set_projections", {{"description", repeat(65537, "d")}}, false},
      {"property_set_projections", {{"variants_json", "'{\"a\": 1}'"}}, true},
      {"property_set_projections", {{"fields_json", "'[1,'"}}, false},
      {"property_set_projections", {{"translations_json", "'nope'"}}, false},
      {"property_set_projections", {{"cluster_id", "''"}}, false},

      // Detail snapshots: an amount goes with its currency, in capitals and
      // digits only; the envelope must be a blob.
      {"order_detail_snapshots", {}, true},
      {"order_detail_snapshots",
       {{"customer_wallet_paid_decimal", "'12.50'"}, {"customer_wallet_currency", "'EUR'"}},
       true},
      {"order_detail_snapshots", {{"customer_wallet_paid_decimal", "'12.50'"}}, false},
      {"order_detail_snapshots", {{"gift_card_currency", "'EUR'"}}, false},
      {"order_detail_snapshots",
       {{"customer_payment_decimal", "'1'"}, {"customer_payment_currency", "'eur'"}},
       false},
      {"order_detail_snapshots",
       {{"customer_payment_decimal", "'1'"}, {"customer_payment_currency", "'USDT2024'"}},
       true},
      {"order_detail_snapshots",
       {{"quorvane_fee_decimal", "'1'"}, {"quorvane_fee_currency", "'USDT20245'"}},
       false},
      {"order_detail_snapshots",
       {{"quorvane_fee_decimal", "'1'"}, {"quorvane_fee_currency", "'EU'"}},
       false},
      {"order_detail_snapshots",
       {{"gift_card_paid_decimal", "''"}, {"gift_card_currency", "'EUR'"}},
       false},
      {"order_detail_snapshots", {{"payload_envelope", repeat(58, "e")}}, false},
      {"order_detail_snapshots", {{"payload_envelope", blob(57)}}, false},
      {"order_detail_snapshots", {{"payload_envelope", blob(16777274)}}, true},
      {"order_detail_snapshots", {{"payload_envelope", blob(16777275)}}, false},
      {"order_detail_snapshots", {{"payload_key_version", "0"}}, false},
      {"order_detail_snapshots", {{"payload_key_version", "2147483647"}}, true},
      {"order_detail_snapshots", {{"payload_key_version", "2147483648"}}, false},
      {"order_detail_snapshots", {{"order_id", "''"}}, false},
      {"order_detail_snapshots", {{"settlement_complete", "2"}}, false},
      {"order_detail_snapshots", {{"source_updated_at", repeat(96, "1")}}, true},
      {"order_detail_snapshots", {{"source_updated_at", repeat(97, "1")}}, false},
      {"order_detail_snapshots", {{"card_country", "'DEU'"}}, false},
      {"order_detail_snapshots", {{"card_network", repeat(33, "n")}}, false},
      {"order_detail_snapshots", {{"card_blockchain", "2"}}, false},
      {"order_detail_snapshots", {{"payment_method", "''"}}, false},

      // The overlay is strict: a value of the wrong class is refused.
      {"order_local_writes", {}, true},
      {"order_local_writes", {{"delivery_state", "'SentOrder'"}}, true},
      {"order_local_writes", {{"delivery_state", "'Shipped'"}}, false},
      {"order_local_writes", {{"reject_reason", "''"}}, true},
      {"order_local_writes", {{"reject_reason", repeat(64, two_byte_char)}}, true},
      {"order_local_writes", {{"reject_reason", repeat(65, "r")}}, false},
      {"order_local_writes", {{"status", "''"}}, false},
      {"order_local_writes", {{"status", "X'00'"}}, false},
      {"order_local_writes", {{"based_on_remote_updated_at", "''"}}, false},

      {"velmora_cache_records", {}, true},
      {"velmora_cache_records", {{"status", "''"}}, false},
      {"velmora_cache_records", {{"status", repeat(33, "S")}}, false},
      {"velmora_cache_records", {{"payload_envelope", blob(57)}}, false},
      {"velmora_cache_records", {{"payload_envelope", blob(4194363)}}, false},
      {"velmora_cache_records", {{"payload_key_version", "0"}}, false},
      {"velmora_cache_records", {{"remote_updated_at", "''"}}, false},
      {"velmora_cache_state", {}, true},
      {"velmora_cache_state", {{"total", "-1"}}, false},
      {"velmora_cache_state", {{"refreshed_at", "''"}}, false},
  };
}

std::string describe(const ConstraintCase& c) {
  std::string text = c.table;
  for (const auto& [column, value] : c.set) {
    // Only the trace text is shortened, not the SQL that runs. The cut mostly matters for
    // expressions that hold the 64-digit hash.
    text += " " + column + "=" + (value.size() > 60 ? value.substr(0, 60) + "..." : value);
  }
  return text + (c.accepted ? " (accepted)" : " (refused)");
}

// Runs the whole case list against one migrated database, which avoids repeating the migrations
// for each case.
TEST(OrderLogisticsSchema, ColumnRules) {
  Database db = latest_database();
  for (const auto& c : constraint_cases()) {
    SCOPED_TRACE(describe(c));
    // Each case gets its own transaction, which is never committed and ends with the loop body.
    // The cases reuse the same identifiers, 'o1' for instance, so an accepted row that stayed
    // behind would make the next case fail on a duplicate key.
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    auto done = insert(db, c.table, c.set);
    EXPECT_EQ(done.has_value(), c.accepted) << (done ? "" : done.error().message);
    if (!done) {
      // A refusal counts only if a constraint caused it. Otherwise a misspelt column or broken SQL
      // in a case would pass for a rule that works.
      EXPECT_TRUE(done.error().is_constraint()) << done.error().message;
    }
  }
}

// Checks the pairing rule by its message on insert, then through updates that start from a sealed
// row and from an unsealed one.
TEST(OrderLogisticsSchema, SecurePairTriggersNameTheRuleOnInsertAndUpdate) {
  Database db = latest_database();
  // This row must not be stored: the updates below have no WHERE clause and are meant to act on a
  // single row.
  auto half = insert(db, "order_projections_v2", {{"secure_payload", blob(58)}});
  ASSERT_FALSE(half);
  EXPECT_NE(half.error().message.find("order secure payload and key version must be paired"),
            std::string::npos)
      << half.error().message;

  ASSERT_TRUE(insert(db, "order_projections_v2",
                     {{"secure_payload", blob(60)}, {"secure_key_version", "1"}}));
  // Dropping one half, or setting one half on an unsealed row, is refused.
  EXPECT_FALSE(db.exec("UPDATE order_projections_v2 SET secure_key_version = NULL"));
  // The same rule from the other side: here the version would be left without its payload.
  EXPECT_FALSE(db.exec("UPDATE order_projections_v2 SET secure_payload = NULL"));
  // The refused updates must leave the row as it was. The 60 bytes also tell it apart from the
  // 58-byte row refused at the start.
  EXPECT_EQ(scalar(db, "SELECT length(secure_payload) FROM order_projections_v2"), 60);
  // Both at once, and updates that leave the pair alone, pass.
  EXPECT_TRUE(db.exec("UPDATE order_projections_v2 SET status = 'paid'"));
  // Clearing both columns has to happen in one statement. Split in two, the first would leave half
  // a pair and be refused.
  EXPECT_TRUE(db.exec(
      "UPDATE order_projections_v2 SET secure_payload = NULL, secure_key_version = NULL"));
  // Both columns are NULL by now, so setting the version alone would create a half pair on a row
  // that had none.
  EXPECT_FALSE(db.exec("UPDATE order_projections_v2 SET secure_key_version = 3"));
}

// Covers which references a row may leave unresolved, which keys must be unique within a shop, and
// which tables depend on the shop link.
TEST(OrderLogisticsSchema, IndependentResourcesAndUniqueKeys) {
  Database db = latest_database();
  // Lines and shipments need no local order or delivery method...
  ASSERT_TRUE(insert(db, "order_item_projections", {{"order_id", "'o-absent'"}, {"id", "'i1'"}}));
  // The base row names 't-absent' and 'o-absent', neither of which is stored in this test.
  ASSERT_TRUE(insert(db, "transportation_order_projections"));
  // ...but a line identifier is unique within the shop, across orders.
  auto twin = insert(db, "order_item_projections", {{"order_id", "'o-other'"}, {"id", "'i1'"}});
  // The twin has a different order_id, so only a key on the line identifier within the shop can
  // refuse it.
  ASSERT_FALSE(twin);
  EXPECT_TRUE(twin.error().is_constraint());
  // The same order and line identifiers pass in the second shop, which shows that the shop is part
  // of the key.
  EXPECT_TRUE(insert(db, "order_item_projections",
                     {{"shop_id", "'shop2'"}, {"order_id", "'o-other'"}, {"id", "'i1'"}}));

  // One delivery method per vehicle type and shop.
  ASSERT_TRUE(insert(db, "transportation_projections"));
  // The id is new but the type is still 'Car' from the base row, so the clash is on the vehicle
  // type and not on the identifier.
  EXPECT_FALSE(insert(db, "transportation_projections", {{"id", "'t2'"}}));
  // The refused insert left no row, so 't2' is still free and only the type has to differ.
  EXPECT_TRUE(insert(db, "transportation_projections",
                     {{"id", "'t2'"}, {"transportation_type", "'Truck'"}}));
  // Repeats both the id 't1' and the type 'Car'; only the shop differs.
  EXPECT_TRUE(insert(db, "transportation_projections", {{"shop_id", "'shop2'"}}));

  // Every table but the overlay needs a linked shop.
  for (const std::string table :
       {"order_projections_v2", "warehouse_projections", "order_detail_snapshots",
        "velmora_cache_records", "velmora_cache_state"}) {
    SCOPED_TRACE(table);
    // The account exists and the other values are valid, so the missing link is the only thing
    // wrong with the row.
    EXPECT_FALSE(insert(db, table, {{"shop_id", "'unlinked'"}}));
  }
  // The overlay takes a row for a shop with no link at all. It fits with the unlink test, where
  // overlay rows outlive the link.
  EXPECT_TRUE(insert(db, "order_local_writes", {{"shop_id", "'unlinked'"}}));
}

TEST(OrderLogisticsSchema, UnlinkingAShopRemovesEverythingButTheLocalOverlay) {
  Database db = latest_database();
  // The list is written by hand, so a table added to the schema is covered only once it is named
  // here and has a branch in base_row().
  const std::vector<std::string> tables{
      "order_projections_v2",         "order_item_projections",
      "warehouse_projections",        "logistic_profile_projections",
      "transportation_projections",   "transportation_order_projections",
      "property_set_projections",     "order_detail_snapshots",
      "order_local_writes",           "velmora_cache_records",
      "velmora_cache_state"};
  for (const auto& table : tables) {
    // Storing the same row for both shops shows the reach of the delete: rows of 'shop' must go
    // and those of 'shop2' must stay.
    for (const char* shop : {"'shop'", "'shop2'"}) {
      ASSERT_TRUE(insert(db, table, {{"shop_id", shop}})) << table;
    }
  }
  // Only the link row is deleted, not the shop or the account, so whatever disappears does so
  // through the link.
  exec_ok(db, "DELETE FROM account_shops WHERE account_id = 'acct' AND shop_id = 'shop'");
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    // The overlay expects 1 where the others expect 0, so the test also fails if local writes
    // start to follow the link.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM " + table + " WHERE shop_id = 'shop'"),
              table == "order_local_writes" ? 1 : 0);
    // Checked for every table, since a cascade that matched on the account alone would empty the
    // second shop as well.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM " + table + " WHERE shop_id = 'shop2'"), 1);
  }
}

// Rows stored while lines and shipments still pointed at their order survive
// the rebuild unchanged, and the order no longer takes them with it.
TEST(OrderLogisticsSchema, DecouplingRebuildKeepsEveryRow) {
  // Version 17 is the last one before the rebuild in 18, so the rows are stored under the old
  // table definitions.
  Database db = database_at(17);
  // The order goes in first because its lines still refer to it here. The first line fills its
  // optional columns with mostly distinct values, so that a mix-up while copying would show, such
  // as '9.95' and '19.90' trading places. The second leaves many of them NULL and is marked
  // deleted, so the copy must keep empty values and deleted rows too.
  exec_ok(
      db,
      "INSERT INTO order_projections_v2 (account_id, shop_id, id, reference, amount_decimal,"
      " item_count, remote_updated_at, deleted_at)"
      " VALUES ('acct', 'shop', 'o1', 'R-1', '19.90', 2, '2024-01-01T00:00:00Z', NULL);"
      "INSERT INTO order_item_projections (account_id, shop_id, order_id, id, product_id,"
      " variant_id, title, quantity_decimal, unit_amount_decimal, line_amount_decimal, currency,"
      " image_url, remote_version, change_sequence, remote_updated_at, last_synced_at,"
      " deleted_at)"
      " VALUES ('acct', 'shop', 'o1', 'i1', 'p1', 'v1', 'Mug', '2', '9.95', '19.90', 'EUR',"
      " 'https://example.invalid/m.png', 'rv', 7, '2024-01-01T00:00:00Z',"
      " '2024-01-02 00:00:00', NULL),"
      " ('acct', 'shop', 'o1', 'i2', NULL, NULL, '', '1', NULL, NULL, NULL, NULL, NULL,"
      " NULL, NULL, '2024-01-02 00:00:00', '2024-01-03T00:00:00Z');");
  // Stored before the shipment, which names it as 't1'.
  ASSERT_TRUE(insert(db, "transportation_projections"));
  // Replaces the absent identifiers of the base row with rows that exist. The optional columns get
  // values so that losing one in the copy shows up, and the fixed last_synced_at would reveal a
  // rebuild that stamps rows with a new time.
  ASSERT_TRUE(insert(db, "transportation_order_projections",
                     {{"transportation_id", "'t1'"},
                      {"basket_id", "'o1'"},
                      {"vendor_id", "'ven'"},
                      {"scheduled_at", "'2024-02-01T00:00:00Z'"},
                      {"amount_decimal", "'4.5'"},
                      {"secure_payload", blob(70)},
                      {"secure_key_version", "1"},
                      {"public_attributes_json", "'{\"a\":1}'"},
                      {"last_synced_at", "'2024-01-02 00:00:00'"}}));
  // The copies are taken before the migration and live in the temp schema, out of reach of a
  // rebuild of the main tables. They last as long as this connection.
  exec_ok(db,
          "CREATE TEMP TABLE items_before AS SELECT * FROM order_item_projections;"
          "CREATE TEMP TABLE shipments_before AS SELECT * FROM transportation_order_projections;");

  ASSERT_TRUE(migrate_to(db, 18));
  // The same checks serve both tables. The main. and temp. prefixes make plain which side of the
  // comparison is read.
  for (const std::string table : {"order_item_projections", "transportation_order_projections"}) {
    SCOPED_TRACE(table);
    const std::string before =
        table == "order_item_projections" ? "temp.items_before" : "temp.shipments_before";
    // Equal counts complete the EXCEPT check below, which finds old rows that are missing or
    // changed but would not notice added ones. EXCEPT compares columns by position and treats two
    // NULLs as equal, so a changed column order can fail it as well.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM main." + table),
              scalar(db, "SELECT count(*) FROM " + before));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM (SELECT * FROM " + before +
                             " EXCEPT SELECT * FROM main." + table + ")"),
              0);
    // Only the tenant key is left.
    EXPECT_EQ(scalar(db, "SELECT count(DISTINCT id) FROM pragma_foreign_key_list('" + table +
                             "')"),
              1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_foreign_key_list('" + table +
                             "') WHERE \"table\" <> 'account_shops'"),
              0);
  }
  // SQLite drops a table's indexes together with the table, so a rebuild has to create them again.
  // All six names must be present.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN ("
                       "'idx_order_item_projections_tenant_identity',"
                       "'idx_order_item_projections_active_order',"
                       "'idx_order_item_projections_remote_updated',"
                       "'idx_transportation_order_projections_status',"
                       "'idx_transportation_order_projections_basket',"
                       "'idx_transportation_order_projections_remote_updated')"),
            6);
  // In LIKE a bare underscore matches any character. The escape makes it literal, so only names
  // that end in "_v18" count, and none may be left after the rebuild.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%\\_v18' ESCAPE '\\'"),
            0);

  // Deletes the order and the delivery method that the stored rows name. Both lines and the
  // shipment must remain.
  exec_ok(db, "DELETE FROM order_projections_v2; DELETE FROM transportation_projections;");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM order_item_projections"), 2);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM transportation_order_projections"), 1);
  // New lines are free of the order as well: this one names an order that was never stored.
  EXPECT_TRUE(db.exec(
      "INSERT INTO order_item_projections (account_id, shop_id, order_id, id)"
      " VALUES ('acct', 'shop', 'o-absent', 'i3')"));
}

// One row has a reference and one has none, so the step is tried on both. The other columns of the
// first row show that nothing else was touched.
TEST(OrderLogisticsSchema, ProcessCentreClearsTheOldReferenceOnly) {
  Database db = database_at(21);
  exec_ok(db,
          "INSERT INTO order_projections_v2 (account_id, shop_id, id, reference, status,"
          " amount_decimal, remote_updated_at)"
          " VALUES ('acct', 'shop', 'o1', 'cookie-abc', 'paid', '5', '2024-01-01T00:00:00Z'),"
          " ('acct', 'shop2', 'o2', NULL, 'open', '7', NULL);");
  ASSERT_TRUE(migrate_to(db, 22));
  // No reference may survive, whatever its value was.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM order_projections_v2 WHERE reference IS NOT NULL"),
            0);
  // The insert gave no withdrawn or customer_id, so the last two conditions check what an existing
  // row holds there after the migration: 0 and NULL.
  EXPECT_EQ(scalar(db,
                   "SELECT count(*) FROM order_projections_v2 WHERE id = 'o1' AND status = 'paid'"
                   " AND amount_decimal = '5' AND remote_updated_at = '2024-01-01T00:00:00Z'"
                   " AND withdrawn = 0 AND customer_id IS NULL"),
            1);
  // The migration may clear a column but must not drop a row.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM order_projections_v2"), 2);
}

// Stores the four possible states of the pair before the step that cleans them up. The row ids
// name the states.
TEST(OrderLogisticsSchema, PairMigrationDropsHalfSetPairsAndKeepsWholeOnes) {
  Database db = database_at(31);
  // Before the triggers nothing stopped a half-set pair.
  exec_ok(db,
          "INSERT INTO order_projections_v2 (account_id, shop_id, id, secure_payload,"
          " secure_key_version, status) VALUES"
          " ('acct', 'shop', 'payload-only', zeroblob(58), NULL, 'paid'),"
          " ('acct', 'shop', 'version-only', NULL, 1, 'paid'),"
          " ('acct', 'shop', 'whole', zeroblob(64), 2, 'paid'),"
          " ('acct', 'shop', 'none', NULL, NULL, 'paid');");
  ASSERT_TRUE(migrate_to(db, 32));
  // Both halves must be NULL in all three rows. A payload without its version is given up, not
  // completed with a guessed version, and the row that had neither stays as it was.
  EXPECT_EQ(scalar(db,
                   "SELECT count(*) FROM order_projections_v2"
                   " WHERE secure_payload IS NULL AND secure_key_version IS NULL"
                   " AND id IN ('payload-only', 'version-only', 'none')"),
            3);
  // The length 64 and version 2 occur in no other row, so a match means that this row kept its own
  // pair.
  EXPECT_EQ(scalar(db,
                   "SELECT count(*) FROM order_projections_v2 WHERE id = 'whole'"
                   " AND length(secure_payload) = 64 AND secure_key_version = 2"),
            1);
  // Dropping a pair must not drop its row: all four are still there with their status.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM order_projections_v2 WHERE status = 'paid'"), 4);
}

// `version` is the migration that triggers the replay, and `replayed` names the resources whose
// position it must clear. A resource left out of the list is expected to be untouched.
struct ReplayCase {
  std::int64_t version;
  std::vector<std::string> replayed;
};

// A replay clears the resource's stored position and nothing else; other
// resources keep theirs.
TEST(OrderLogisticsSchema, ReplaysClearOnlyThePositionOfTheirResources) {
  // The versions must ascend, because a single database moves forward through them and cannot go
  // back.
  const std::vector<ReplayCase> cases{
      {29, {"baskets"}},
      {31, {"baskets"}},
      {34, {"baskets", "basket-items"}},
      {40, {"baskets"}},
  };
  // 'warehouses' is in no replay list and so acts as the control in each round. 'basket-items' is
  // a control too, except at version 34.
  const std::vector<std::string> resources{"baskets", "basket-items", "warehouses"};
  // One database walks through the versions; the positions are set afresh
  // right before each replaying migration.
  Database db = database_at(cases.front().version - 1);
  for (const auto& c : cases) {
    SCOPED_TRACE("migration " + std::to_string(c.version));
    // Runs the migrations in between before any position is stored, so that only the one under
    // test can clear it. For 31 this step goes to 30 first. In the first round the database is
    // already at 28.
    ASSERT_TRUE(migrate_to(db, c.version - 1));
    // Removes the previous round's rows, so that the same shop and resource pairs can be inserted
    // again and the counts below cover this round only.
    exec_ok(db, "DELETE FROM sync_checkpoints");
    for (const auto& resource : resources) {
      for (const char* shop : {"shop", "shop2"}) {
        // Gives each listed column a value other than NULL, so that any clearing is visible. The
        // columns from checkpoint_cursor to last_remote_id make up the position; the others hold
        // the sync history, which a replay must leave alone.
        auto stmt = db.prepare(
            "INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor,"
            " resume_cursor, watermark, snapshot_at, last_remote_updated_at, last_remote_id,"
            " schema_version, generation, last_success_at, last_attempt_at,"
            " consecutive_failures, error_code, updated_at)"
            " VALUES ('acct', ?, ?, 'c', 'r', 'w', 's', '2024-01-01T00:00:00Z', '42', 1, 3,"
            " '2024-01-05 00:00:00', '2024-01-06 00:00:00', 2, 'sync_server_error',"
            " '2024-01-06 00:00:00')");
        ASSERT_TRUE(stmt);
        // Fills the two placeholders in order, shop and then resource.
        stmt->bind_all(shop, resource);
        ASSERT_TRUE(stmt->run());
      }
    }
    // One version further, so exactly the step under test runs against the stored positions.
    ASSERT_TRUE(migrate_to(db, c.version));
    for (const auto& resource : resources) {
      SCOPED_TRACE(resource);
      const bool replayed =
          std::find(c.replayed.begin(), c.replayed.end(), resource) != c.replayed.end();
      // Counts rows with all six position columns empty. A partly cleared row fits neither this
      // query nor the next, so a replay that misses one column, say watermark, fails the test
      // instead of passing as cleared.
      auto cleared = db.prepare(
          "SELECT count(*) FROM sync_checkpoints WHERE resource = ? AND checkpoint_cursor IS NULL"
          " AND resume_cursor IS NULL AND watermark IS NULL AND snapshot_at IS NULL"
          " AND last_remote_updated_at IS NULL AND last_remote_id IS NULL");
      auto intact = db.prepare(
          "SELECT count(*) FROM sync_checkpoints WHERE resource = ? AND checkpoint_cursor = 'c'"
          " AND resume_cursor = 'r' AND watermark = 'w' AND snapshot_at = 's'"
          " AND last_remote_updated_at = '2024-01-01T00:00:00Z' AND last_remote_id = '42'");
      // Applies to replayed and untouched resources alike. It includes updated_at, so a migration
      // that stamps the row with a new time fails here.
      auto kept = db.prepare(
          "SELECT count(*) FROM sync_checkpoints WHERE resource = ? AND schema_version = 1"
          " AND generation = 3 AND last_success_at = '2024-01-05 00:00:00'"
          " AND last_attempt_at = '2024-01-06 00:00:00' AND consecutive_failures = 2"
          " AND error_code = 'sync_server_error' AND updated_at = '2024-01-06 00:00:00'");
      // Checked before use, because the lines below reach through all three results.
      ASSERT_TRUE(cleared && intact && kept);
      cleared->bind(1, resource);
      intact->bind(1, resource);
      kept->bind(1, resource);
      // count(*) yields one row even when nothing matches, so a missing row here means an error
      // and not a count of zero.
      ASSERT_TRUE(cleared->step());
      ASSERT_TRUE(intact->step());
      ASSERT_TRUE(kept->step());
      // The 2 stands for one row in each of the two shops, so a replay that cleared only one shop
      // would give 1 and fail.
      EXPECT_EQ(cleared->row().integer(0), replayed ? 2 : 0);
      EXPECT_EQ(intact->row().integer(0), replayed ? 0 : 2);
      // No condition on `replayed`: the history must survive in both shops whether or not the
      // position was cleared.
      EXPECT_EQ(kept->row().integer(0), 2);
    }
  }
}

}  // namespace
}  // namespace qv::storage
