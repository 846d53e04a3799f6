// The incentive projections, the affiliate and audience caches, the shop
// settings, statistics and custom codes, and the settings-asset and staff
// caches: their table rules and the migrations that rebuild or replay them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/database_helpers.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::storage {
namespace {

using test::exec_ok;
using test::migrations_through;

// Both shops hang off this one account, so a rule that keys on the account alone would show up as
// a clash between them. The strings reach SQL both as bound values and pasted between quotes, so
// they must stay free of quote characters.
constexpr std::string_view kAccount = "account-1";
constexpr std::string_view kShop = "4201";
constexpr std::string_view kOtherShop = "4202";

// A value bound as its own storage class: text, blob, integer, real or NULL.
using Value = std::variant<Null, std::int64_t, double, std::string, Bytes>;
using Columns = std::vector<std::pair<std::string, Value>>;

Value text(std::string s) { return Value(std::move(s)); }
Value integer(std::int64_t v) { return Value(v); }
// The fill byte carries no meaning: the cases that use blobs vary their length, and rows() reports
// their length alone.
Value blob(std::size_t size) { return Value(Bytes(size, 0xA5)); }
const Value kNull{Null{}};

// Joins `times` copies of the unit, so the length is unit bytes times `times`; zero gives an empty
// string. Boundary cases use it to land exactly on or one past a limit, as in "9" + repeat("0",
// 255), which is 256 characters.
std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(unit);
  return out;
}

// "é" is one character and two bytes: bounds count characters.
std::string wide(std::size_t characters) { return repeat("\xC3\xA9", characters); }
// A JSON string of exactly `characters` characters, quotes included.
std::string json_string(std::size_t characters) { return "\"" + wide(characters - 2) + "\""; }

// Sixteen characters four times make 64 lowercase hex digits. Refused variants are cut from it so
// that each breaks one rule: substr(1) leaves 63 digits, "ABCDEF" + substr(6) keeps 64 but with
// capitals, and "g" + substr(1) keeps 64 with one character outside hex.
const std::string kHash = repeat("0123456789abcdef", 4);
// It is exactly 24 bytes long, the longest text that describe() still prints in full.
const std::string kUpdated = "2024-05-01T08:30:00.123Z";

// Gives each test its own in-memory database with foreign keys enforced, the full list of account
// migrations applied, and one account linked to two shops. Tests write through insert(), which
// hands back the result for them to judge, and read through scalar(), count() and rows(). Tests
// that need an older schema derive from it and call migrate() themselves.
class IncentiveSettingsSchema : public ::testing::Test {
 protected:
  void SetUp() override { migrate(account_migrations()); }

  // Can be called again with a longer list to move the same database forward, which is how the
  // migration tests place rows between two versions. It returns void because the ASSERT macros
  // need that; a failed one leaves this function only, not the test that called it.
  void migrate(std::span<const Migration> list) {
    // An empty db_ marks the first call. Later calls must keep the open database, since an
    // in-memory one loses its rows when it is closed.
    if (!db_) {
      auto opened = Database::open_in_memory();
      ASSERT_TRUE(opened);
      db_.emplace(std::move(*opened));
      // SQLite leaves foreign keys unenforced on a new connection by default and ignores the
      // switch inside a transaction, so it is set here, before the migrations and before rows
      // exist.
      ASSERT_TRUE(db_->enable_foreign_keys());
    }
    // On the first call account_shops does not exist yet, and counting a missing table would fail
    // at prepare, so has_table() must be asked first. On a later call the links are already there,
    // and this flag stops link_shops() from inserting the same account and shops twice.
    const bool linked = has_table("account_shops") && count("account_shops") > 0;
    auto applied = run_migrations(*db_, list);
    // The message names the fault and the version it stopped at, which points to the migration to
    // look at when a long list fails.
    ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault) << " at "
                         << applied.error().version;
    if (!linked) link_shops();
  }

  // Writes the parents before the children: the account, then for each shop its own row and the
  // link that names both. insert() depends on these links, because the tables under test refuse a
  // row whose account and shop are not linked.
  void link_shops() {
    exec("INSERT INTO accounts (id) VALUES ('" + std::string(kAccount) + "')");
    for (auto shop : {kShop, kOtherShop}) {
      exec("INSERT INTO shops (id, name) VALUES ('" + std::string(shop) + "', 'shop-" +
           std::string(shop) + "')");
      exec("INSERT INTO account_shops (account_id, shop_id) VALUES ('" + std::string(kAccount) +
           "', '" + std::string(shop) + "')");
    }
  }

  void exec(const std::string& sql) { exec_ok(*db_, sql); }

  // Answers from SQLite's own catalogue, so it works before the first migration too. A failed
  // query makes scalar() return -1, which reads as "no such table" here while the failure is still
  // recorded.
  bool has_table(std::string_view name) {
    return scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '" +
                  std::string(name) + "'") == 1;
  }

  // A table name cannot be bound as a parameter, so it is pasted into the statement; pass plain
  // table names only.
  std::int64_t count(std::string_view table) {
    return scalar("SELECT count(*) FROM " + std::string(table));
  }

  // Reads the first column of the first row as an integer. Since it returns a value it cannot use
  // ASSERT macros, so it records the failure with EXPECT and returns -1, a number that count(*)
  // cannot produce.
  std::int64_t scalar(const std::string& sql) {
    auto stmt = db_->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return -1;
    auto step = stmt->step();
    EXPECT_TRUE(step && *step == StepResult::Row) << sql;
    return step && *step == StepResult::Row ? stmt->row().integer(0) : -1;
  }

  // Every row of a query, each column written with its storage class so
  // that a value that changed class compares unequal.
  std::vector<std::string> rows(const std::string& sql) {
    // The order of the result is the order of the query, so callers that compare more than one row
    // before and after a migration add an ORDER BY.
    std::vector<std::string> out;
    auto stmt = db_->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    // A step that returns an error is read as Done, so the list then holds the rows gathered up to
    // that point.
    while (stmt && stmt->step().value_or(StepResult::Done) == StepResult::Row) {
      const Row row = stmt->row();
      std::string line;
      for (int i = 0; i < row.column_count(); ++i) {
        // The prefix keeps classes apart: the integer 5 becomes "i:5|" and the text '5' becomes
        // "t:5|". A rebuild that copied a column through the wrong affinity would therefore change
        // the line even where the value looks the same.
        switch (row.type(i)) {
          case ColumnType::Null:
            line += "null";
            break;
          case ColumnType::Integer:
            line += "i:" + std::to_string(row.integer(i));
            break;
          case ColumnType::Real:
            // std::to_string prints six decimals, so 0.5 reads "r:0.500000" and differences below
            // that precision do not show.
            line += "r:" + std::to_string(row.real(i));
            break;
          case ColumnType::Text:
            line += "t:" + std::string(row.text(i));
            break;
          case ColumnType::Blob:
            // A blob is represented by its length, so an 80-byte one reads "b:80". Comparing two
            // results checks that the size survived, not the bytes.
            line += "b:" + std::to_string(row.blob(i).size());
            break;
        }
        // The bar follows each column, the last one included, so an expected line such as
        // "t:fonts|i:3|i:1|i:0|" must end with it.
        line += '|';
      }
      out.push_back(std::move(line));
    }
    return out;
  }

  // Inserts one row of `table` for the tenant (account, `shop`).
  SqlResult<void> insert(std::string_view table, const Columns& columns,
                         std::string_view shop = kShop) {
    // Names and question marks are built side by side so that they stay equal in number. For the
    // single column id the statement ends up as "(account_id, shop_id, id) VALUES (?, ?, ?)".
    // Table and column names are pasted in, while values are bound and so keep their storage
    // class.
    std::string names = "account_id, shop_id";
    std::string marks = "?, ?";
    for (const auto& [name, value] : columns) {
      names += ", " + name;
      marks += ", ?";
    }
    auto stmt = db_->prepare("INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" +
                             marks + ")");
    // A misspelled table or column fails here, at prepare, and not as a constraint. That is why
    // the tests check is_constraint() on a refusal instead of accepting any error.
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, kAccount).bind(2, shop);
    // The tenant takes parameters 1 and 2, and the index is raised before each bind, so the first
    // listed column gets 3. The loop must walk the columns in the same order as the one that built
    // the names.
    int index = 2;
    for (const auto& [name, value] : columns) {
      ++index;
      // The variant's active type picks the bind call, with integers going through bind_int64 and
      // the other alternatives through the bind overloads. A new alternative in Value needs a
      // matching overload, or this stops compiling.
      std::visit(
          [&](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::int64_t>) {
              stmt->bind_int64(index, v);
            } else {
              stmt->bind(index, v);
            }
          },
          value);
    }
    // The outcome is returned and not asserted, because many callers expect a refusal. Inside an
    // open transaction a deferred foreign key is not reported here but at commit.
    return stmt->run();
  }

  // Empty until the first migrate() call, so the helpers that dereference it must not run before
  // that.
  std::optional<Database> db_;
};

// The six flags that coupons, cashbacks and lotteries have in common, kept in one place so that
// their valid rows agree. The values mix 0 and 1, which shows that both are accepted.
Columns clubs() {
  return {{"no_club", integer(1)},   {"bronze_club", integer(0)},   {"silver_club", integer(0)},
          {"gold_club", integer(1)}, {"platinum_club", integer(0)}, {"diamond_club", integer(0)}};
}

// The two closing columns that the projections using this helper need in a valid row.
// remote_created_at and deleted_at are left out, so the plain valid rows also show that these may
// be absent.
Columns tail() { return {{"payload_hash", text(kHash)}, {"remote_updated_at", text(kUpdated)}}; }

// Concatenates the parts in order without looking for repeats, so the parts must name different
// columns. Use with() to override a column that is already present.
Columns join(std::initializer_list<Columns> parts) {
  Columns out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A row each table accepts; a case changes one column of it.
Columns valid_row(std::string_view table) {
  // Each branch names enough columns for the insert to succeed and leaves others to their
  // defaults, which the opening cases of the rules test confirm. Adding a required column to a
  // table means adding it here, or each case for that table fails, including those that expect
  // acceptance of something else.
  if (table == "discount_code_projections") {
    // percent_decimal, max_uses_decimal and used_count_decimal hold whole numbers only, while
    // limit_decimal may carry a fraction. So "0.5" is fine in the limit here but "12.5" is refused
    // as a percentage.
    return join({{{"id", text("11")},
                  {"has_redeemable_code", integer(1)},
                  {"percent_decimal", text("10")},
                  {"max_uses_decimal", text("5")},
                  {"used_count_decimal", text("0")},
                  {"limit_decimal", text("0.5")},
                  {"currency", text("EUR")},
                  {"amount_discount_decimal", text("12.75")}},
                 tail()});
  }
  if (table == "coupon_projections") {
    return join({{{"id", text("12")},
                  {"has_redeemable_code", integer(0)},
                  {"is_enabled", integer(1)},
                  {"max_uses_decimal", text("100")},
                  {"used_count_decimal", text("3")},
                  {"amount_usage_decimal", text("0")},
                  {"percent_decimal", text("15")},
                  {"limit_decimal", text("250")},
                  {"charge_decimal", text("1.5")},
                  {"currency", text("EUR")},
                  {"only_first_buy", integer(0)},
                  {"min_purchase_decimal", text("20")},
                  {"qualifies", integer(1)},
                  {"qualify_single", integer(0)}},
                 clubs(),
                 tail()});
  }
  if (table == "offer_projections") {
    // per_order_decimal is optional and left out, so a case that sets it adds a column through
    // with() instead of replacing one.
    return join({{{"id", text("13")},
                  {"is_enabled", integer(1)},
                  {"max_uses_decimal", text("0")},
                  {"used_count_decimal", text("0")},
                  {"amount_usage_decimal", text("0")},
                  {"currency", text("EUR")},
                  {"min_quantity_decimal", text("2")},
                  {"min_purchase_decimal", text("0")},
                  {"percent_decimal", text("50")}},
                 tail()});
  }
  if (table == "cashback_projections") {
    return join({{{"id", text("14")},
                  {"is_enabled", integer(0)},
                  {"total_cashback_decimal", text("1000.25")},
                  {"percent_decimal", text("5")},
                  {"limit_decimal", text("10")},
                  {"is_boosted", integer(0)},
                  {"currency", text("EUR")},
                  {"qualifies", integer(0)},
                  {"only_first_buy", integer(1)},
                  {"min_purchase_decimal", text("0")}},
                 clubs(),
                 tail()});
  }
  if (table == "lottery_projections") {
    // The empty description is deliberate data: this column takes empty text but refuses NULL,
    // whereas an empty title or color is refused.
    return join({{{"id", text("15")},
                  {"is_enabled", integer(1)},
                  {"quantity_decimal", text("10")},
                  {"win_count_decimal", text("1")},
                  {"used_count_decimal", text("4")},
                  {"title", text("Spring draw")},
                  {"description", text("")},
                  {"color", text("#ff0000")},
                  {"chance_decimal", text("20")},
                  {"free_for_first", integer(0)}},
                 clubs(),
                 {{"amount_decimal", text("0")},
                  {"currency", text("EUR")},
                  {"discount_decimal", text("0")},
                  {"discount_limit_decimal", text("0")}},
                 tail()});
  }
  if (table == "gift_card_type_projections") {
    return join({{{"id", text("16")},
                  {"color", text("blue")},
                  {"amount_decimal", text("25")},
                  {"currency", text("EUR")},
                  {"count_decimal", text("40")},
                  {"used_count_decimal", text("2")},
                  {"amount_paid_decimal", text("50")}},
                 tail()});
  }
  if (table == "campaign_projections") {
    // The page and discount code it names are not mirrored.
    return join({{{"id", text("17")},
                  {"name", text("Summer")},
                  {"is_enabled", integer(1)},
                  {"is_automatic", integer(0)},
                  {"discount_id", text("9901")},
                  {"page_id", text("9902")},
                  {"sessions_decimal", text("120")},
                  {"product_views_decimal", text("80")},
                  {"add_carts_decimal", text("9")},
                  {"buys_decimal", text("3")},
                  {"orders_decimal", text("3")},
                  {"desktop_decimal", text("70")},
                  {"mobile_decimal", text("45")},
                  {"tablet_decimal", text("5")}},
                 tail()});
  }
  if (table == "affiliate_cache_records") {
    // Both numbers sit on their lower limits: an envelope of 57 bytes and a key version of 0 are
    // refused by the cases below.
    return {
        {"id", text("21")}, {"payload_envelope", blob(58)}, {"payload_key_version", integer(1)}};
  }
  if (table == "affiliate_cache_state" || table == "stream_cache_state") {
    // There is no identifier because the shop itself is the key for the affiliate state, so a
    // second row for the same shop is refused. A total of 0 is the lowest accepted value.
    return {{"refreshed_at", text("2025-03-01T08:15:00Z")}, {"total", integer(0)}};
  }
  if (table == "stream_cache_records") {
    // The kind is part of what identifies a record, so user 7 and source 7 can exist together in
    // one shop.
    return {{"kind", text("user")},
            {"id", text("7")},
            {"payload_envelope", blob(58)},
            {"payload_key_version", integer(1)}};
  }
  if (table == "shop_settings_projections") {
    // The id is the remote identifier and is not tied to the shop_id column: the shop-link test
    // stores this same row, with id 4201, under shop 4202 as well.
    return {{"id", text(std::string(kShop))}, {"name", text("shop")},
            {"title", text("The Shop")},      {"is_active", integer(1)},
            {"is_official", integer(0)},      {"remote_updated_at", text(kUpdated)}};
  }
  if (table == "custom_code_projections") {
    return {{"id", text("31")}, {"path", text("*")}, {"remote_updated_at", text(kUpdated)}};
  }
  if (table == "shop_data_projections") {
    // The counters are left out and fall back to defaults. They do not accept NULL, as the case
    // that sets likes to NULL shows, so leaving a counter out and passing NULL are different
    // things.
    return {{"id", text("41")},
            {"remote_created_at", text("2024-05-01T00:00:00.000Z")},
            {"remote_updated_at", text(kUpdated)}};
  }
  if (table == "settings_assets_access") {
    // The last successful generation may equal the current one but not pass it. Starting from 2
    // and 1 leaves room on both sides: a case can raise it to 2 and be accepted, or to 3 and be
    // refused.
    return {{"kind", text("fonts")},
            {"generation", integer(2)},
            {"last_success_generation", integer(1)}};
  }
  if (table == "settings_assets_cache") {
    return {{"kind", text("verifications")},
            {"query_key", text(kHash)},
            {"payload_envelope", blob(58)},
            {"payload_key_version", integer(1)},
            {"fetched_at", text(kUpdated)}};
  }
  if (table == "staff_management_cache") {
    // The generation alone is enough, which makes this a row without a snapshot. Cases that add an
    // envelope must add its key version too, since either one alone is refused.
    return {{"generation", integer(1)}};
  }
  // An unknown table marks the test as failed but does not stop it; the empty column list then
  // goes on to the insert. A new table needs a branch above as well as an entry in kTables.
  ADD_FAILURE() << "no valid row for " << table;
  return {};
}

// The shop-link test walks this list, so a table that is not entered here gets no check of its
// foreign key or of its cascade. The rule cases name their tables themselves and do not read it.
constexpr std::string_view kTables[] = {
    "discount_code_projections", "coupon_projections",      "offer_projections",
    "cashback_projections",      "lottery_projections",     "gift_card_type_projections",
    "campaign_projections",      "affiliate_cache_records", "affiliate_cache_state",
    "stream_cache_records",      "stream_cache_state",      "shop_settings_projections",
    "custom_code_projections",   "shop_data_projections",   "settings_assets_access",
    "settings_assets_cache",     "staff_management_cache",
};

// One row to try: the table's valid row with `change` laid over it. An empty change tries the
// valid row as it stands.
struct Case {
  std::string_view table;
  // Columns set on top of the table's valid row (replacing or adding).
  Columns change;
  // False means refused by a constraint; another kind of error does not satisfy the case.
  bool accepted;
};

// Works on its own copy of the row, so the caller's columns stay as they were. A name already
// present has its value replaced in place and a new name is appended, which keeps a column from
// being listed twice in the INSERT. For example, percent_decimal "05" replaces the offer's "50",
// while per_order_decimal "3" is added at the end.
Columns with(Columns row, const Columns& change) {
  for (const auto& [name, value] : change) {
    auto it = std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == name; });
    if (it != row.end()) {
      it->second = value;
    } else {
      row.emplace_back(name, value);
    }
  }
  return row;
}

// Builds the label for a failing case. Text above 24 bytes is shown by its size in bytes, not
// characters, so wide(128) reads "<256 bytes of text>"; this keeps the multi-megabyte cases out of
// the log. An empty change gives an empty label.
std::string describe(const Columns& change) {
  std::string out;
  for (const auto& [name, value] : change) {
    out += name + "=";
    if (const auto* s = std::get_if<std::string>(&value)) {
      out += s->size() > 24 ? "<" + std::to_string(s->size()) + " bytes of text>" : "'" + *s + "'";
    } else if (const auto* b = std::get_if<Bytes>(&value)) {
      out += "<blob " + std::to_string(b->size()) + ">";
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      out += std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
      out += std::to_string(*d);
    } else {
      // Null is the one alternative left once the four tests above have failed.
      out += "NULL";
    }
    out += " ";
  }
  return out;
}

// Each case changes a row that is known to be accepted, so a refusal can be put down to the
// change. This rests on the opening cases, which insert each valid row untouched; if one of those
// fails, look at it before the other cases of its table.
TEST_F(IncentiveSettingsSchema, TableRulesAcceptAndRefuseEachValue) {
  // Limits come in pairs, the last accepted size and the first refused. "9" with 255 zeros and
  // "0." with 254 ones are both 256 characters and pass; one more digit makes 257 and fails.
  // wide(128) passes as an id at 256 bytes, which shows that characters are counted. Where a rule
  // involves two columns, the case sets both, so that only the intended part is wrong: the
  // 64-character text envelope for the staff cache is long enough and has its key version, leaving
  // its storage class as the reason for refusal.
  const std::vector<Case> cases = {
      // Each table's valid row on its own.
      {"discount_code_projections", {}, true},
      {"coupon_projections", {}, true},
      {"offer_projections", {}, true},
      {"cashback_projections", {}, true},
      {"lottery_projections", {}, true},
      {"gift_card_type_projections", {}, true},
      {"campaign_projections", {}, true},
      {"affiliate_cache_records", {}, true},
      {"affiliate_cache_state", {}, true},
      {"stream_cache_records", {}, true},
      {"stream_cache_state", {}, true},
      {"shop_settings_projections", {}, true},
      {"custom_code_projections", {}, true},
      {"shop_data_projections", {}, true},
      {"settings_assets_access", {}, true},
      {"settings_assets_cache", {}, true},
      {"staff_management_cache", {}, true},

      // Whole-number text.
      {"discount_code_projections", {{"percent_decimal", text("0")}}, true},
      {"discount_code_projections", {{"percent_decimal", text("12.5")}}, false},
      {"discount_code_projections", {{"percent_decimal", text("00")}}, false},
      {"discount_code_projections", {{"percent_decimal", text("05")}}, false},
      {"discount_code_projections", {{"percent_decimal", text("")}}, false},
      {"discount_code_projections", {{"percent_decimal", text("-1")}}, false},
      {"discount_code_projections", {{"percent_decimal", text(" 1")}}, false},
      {"discount_code_projections", {{"percent_decimal", text("1e3")}}, false},
      {"discount_code_projections", {{"percent_decimal", kNull}}, false},
      {"discount_code_projections", {{"max_uses_decimal", text("9" + repeat("0", 255))}}, true},
      {"discount_code_projections", {{"max_uses_decimal", text("9" + repeat("0", 256))}}, false},
      {"campaign_projections", {{"tablet_decimal", text("00")}}, false},
      {"lottery_projections", {{"chance_decimal", text("0.5")}}, false},
      {"gift_card_type_projections", {{"count_decimal", text("+4")}}, false},
      // Optional whole-number text: NULL or the same grammar.
      {"offer_projections", {{"per_order_decimal", kNull}}, true},
      {"offer_projections", {{"per_order_decimal", text("3")}}, true},
      {"offer_projections", {{"per_order_decimal", text("")}}, false},
      {"offer_projections", {{"per_order_decimal", text("03")}}, false},
      {"coupon_projections", {{"qualify_yearly_decimal", text("1.0")}}, false},
      {"gift_card_type_projections", {{"life_months_decimal", text("12")}}, true},

      // Decimal text.
      {"discount_code_projections", {{"limit_decimal", text("0")}}, true},
      {"discount_code_projections", {{"limit_decimal", text("0.5")}}, true},
      {"discount_code_projections", {{"limit_decimal", text("10.25")}}, true},
      {"discount_code_projections", {{"limit_decimal", text("100")}}, true},
      {"discount_code_projections", {{"limit_decimal", text("0.50")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("10.0")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("0.0")}}, false},
      {"discount_code_projections", {{"limit_decimal", text(".5")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("5.")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("05")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("00.5")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("1.2.3")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("1,5")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("")}}, false},
      {"discount_code_projections", {{"limit_decimal", text("0." + repeat("1", 254))}}, true},
      {"discount_code_projections", {{"limit_decimal", text("0." + repeat("1", 255))}}, false},
      {"coupon_projections", {{"charge_decimal", text("-1.5")}}, false},
      {"cashback_projections", {{"total_cashback_decimal", text("1.50")}}, false},
      {"lottery_projections", {{"discount_limit_decimal", text(".25")}}, false},
      {"gift_card_type_projections", {{"amount_paid_decimal", text("0.05")}}, true},

      // Flags, identifiers, texts counted in characters.
      {"coupon_projections", {{"is_enabled", integer(2)}}, false},
      {"cashback_projections", {{"diamond_club", integer(-1)}}, false},
      {"campaign_projections", {{"is_automatic", kNull}}, false},
      {"discount_code_projections", {{"id", text("")}}, false},
      {"discount_code_projections", {{"id", text(wide(128))}}, true},
      {"discount_code_projections", {{"id", text(repeat("7", 129))}}, false},
      {"discount_code_projections", {{"cluster_id", text("")}}, false},
      {"discount_code_projections", {{"title", text(wide(8192))}}, true},
      {"discount_code_projections", {{"title", text(repeat("a", 8193))}}, false},
      {"discount_code_projections", {{"currency", text(repeat("E", 33))}}, false},
      {"discount_code_projections", {{"starts_at", text("")}}, false},
      {"coupon_projections", {{"color", text("")}}, true},
      {"coupon_projections", {{"color", text(repeat("c", 33))}}, false},
      {"lottery_projections", {{"title", text("")}}, false},
      {"lottery_projections", {{"description", kNull}}, false},
      {"lottery_projections", {{"description", text(wide(65536))}}, true},
      {"lottery_projections", {{"description", text(repeat("d", 65537))}}, false},
      {"lottery_projections", {{"color", text("")}}, false},
      {"lottery_projections", {{"image_reference", text(repeat("i", 16385))}}, false},
      {"lottery_projections", {{"card_type_id", text(repeat("1", 129))}}, false},
      {"gift_card_type_projections", {{"color", kNull}}, false},
      {"gift_card_type_projections", {{"title", kNull}}, true},
      {"campaign_projections", {{"name", text(repeat("n", 1025))}}, false},
      {"campaign_projections", {{"page_id", text("")}}, false},

      // JSON columns: valid JSON, bounded in characters.
      {"discount_code_projections", {{"translations_json", text("{\"en\":{}}")}}, true},
      {"discount_code_projections", {{"translations_json", text("{")}}, false},
      {"coupon_projections", {{"products_json", text("[1,2]")}}, true},
      {"offer_projections", {{"buy_products_json", text("not json")}}, false},
      {"campaign_projections", {{"payment_decimal_json", text("{\"EUR\":\"12.5\"}")}}, true},
      {"campaign_projections", {{"public_attributes_json", text(json_string(2097152))}}, true},
      {"campaign_projections", {{"public_attributes_json", text(json_string(2097153))}}, false},

      // The sealed pair: both or neither.
      {"coupon_projections",
       {{"secure_payload", blob(58)}, {"secure_key_version", integer(1)}},
       true},
      {"coupon_projections", {{"secure_payload", blob(58)}}, false},
      {"coupon_projections", {{"secure_key_version", integer(1)}}, false},
      {"coupon_projections",
       {{"secure_payload", blob(57)}, {"secure_key_version", integer(1)}},
       false},
      {"coupon_projections",
       {{"secure_payload", blob(58)}, {"secure_key_version", integer(0)}},
       false},
      {"discount_code_projections",
       {{"secure_payload", blob(4194368)}, {"secure_key_version", integer(1)}},
       true},
      {"discount_code_projections",
       {{"secure_payload", blob(4194369)}, {"secure_key_version", integer(1)}},
       false},

      // Tail: payload hash and times; a tombstone is a row with deleted_at.
      {"offer_projections", {{"payload_hash", text(kHash.substr(1))}}, false},
      {"offer_projections", {{"payload_hash", text("ABCDEF" + kHash.substr(6))}}, false},
      {"offer_projections", {{"payload_hash", text("g" + kHash.substr(1))}}, false},
      {"offer_projections", {{"remote_updated_at", kNull}}, false},
      {"offer_projections", {{"remote_updated_at", text(repeat("2", 65))}}, false},
      {"offer_projections", {{"remote_created_at", text("")}}, false},
      {"offer_projections", {{"deleted_at", text(kUpdated)}}, true},
      {"offer_projections", {{"deleted_at", text("")}}, false},

      // Affiliate and audience caches.
      {"affiliate_cache_records", {{"payload_envelope", blob(4194362)}}, true},
      {"affiliate_cache_records", {{"payload_envelope", blob(4194363)}}, false},
      {"affiliate_cache_records", {{"payload_envelope", blob(57)}}, false},
      {"affiliate_cache_records", {{"payload_key_version", integer(0)}}, false},
      {"affiliate_cache_records", {{"remote_updated_at", text("")}}, false},
      {"affiliate_cache_records", {{"remote_updated_at", text("1714550400")}}, true},
      {"affiliate_cache_state", {{"total", integer(-1)}}, false},
      {"affiliate_cache_state", {{"refreshed_at", text("")}}, false},
      {"stream_cache_records", {{"kind", text("source")}}, true},
      {"stream_cache_records", {{"kind", text("User")}}, false},
      {"stream_cache_records", {{"payload_envelope", kNull}}, false},
      {"stream_cache_state", {{"total", integer(12)}}, true},
      {"stream_cache_state", {{"total", integer(-1)}}, false},

      // Shop settings: closed sets are case-sensitive.
      {"shop_settings_projections",
       {{"license", text("ENTERPRISE")},
        {"business_model", text("dropshipping")},
        {"restriction", text("RESTRICTED")},
        {"support_mode", text("24h7d")}},
       true},
      {"shop_settings_projections", {{"license", text("free")}}, false},
      {"shop_settings_projections", {{"business_model", text("Normal")}}, false},
      {"shop_settings_projections", {{"restriction", text("HIDDEN")}}, false},
      {"shop_settings_projections", {{"support_mode", text("24/7")}}, false},
      {"shop_settings_projections", {{"name", text(repeat("n", 129))}}, false},
      {"shop_settings_projections", {{"title", text("")}}, false},
      {"shop_settings_projections", {{"language", text("")}}, false},
      {"shop_settings_projections", {{"home", text(repeat("h", 33))}}, false},
      {"shop_settings_projections", {{"domain", text("")}}, true},
      {"shop_settings_projections", {{"icon_url", text(repeat("u", 2049))}}, false},
      {"shop_settings_projections", {{"capacity_kb", Value(0.0)}}, true},
      {"shop_settings_projections", {{"capacity_kb", Value(-0.5)}}, false},
      {"shop_settings_projections", {{"info_json", text("{\"city\":\"X\"}")}}, true},
      {"shop_settings_projections", {{"options_json", text("[{\"code\":")}}, false},
      {"shop_settings_projections",
       {{"currencies_json", text("[\"" + repeat("E", 8190) + "\"]")}},
       false},
      {"shop_settings_projections", {{"is_official", integer(3)}}, false},

      // Custom codes.
      {"custom_code_projections", {{"path", text("")}}, false},
      {"custom_code_projections", {{"path", text(repeat("p", 513))}}, false},
      {"custom_code_projections", {{"head", text(wide(65536))}}, true},
      {"custom_code_projections", {{"body_end", text(repeat("b", 65537))}}, false},

      // Daily statistics: counters as delivered, social figures without a
      // JSON check.
      {"shop_data_projections", {{"views", integer(-5)}, {"ds_rejects", integer(7)}}, true},
      {"shop_data_projections", {{"likes", kNull}}, false},
      {"shop_data_projections", {{"social_json", text("not json")}}, true},
      {"shop_data_projections", {{"social_json", text(repeat("s", 32769))}}, false},
      {"shop_data_projections", {{"remote_created_at", kNull}}, false},

      // Settings assets.
      {"settings_assets_access", {{"kind", text("icons")}}, false},
      {"settings_assets_access", {{"denied", integer(2)}}, false},
      {"settings_assets_access",
       {{"generation", integer(-1)}, {"last_success_generation", integer(0)}},
       false},
      {"settings_assets_access", {{"last_success_generation", integer(3)}}, false},
      {"settings_assets_access", {{"last_success_generation", integer(2)}}, true},
      {"settings_assets_cache", {{"query_key", text(kHash.substr(1))}}, false},
      {"settings_assets_cache", {{"payload_envelope", blob(2097210)}}, true},
      {"settings_assets_cache", {{"payload_envelope", blob(2097211)}}, false},
      {"settings_assets_cache", {{"payload_key_version", integer(0)}}, false},
      {"settings_assets_cache", {{"fetched_at", text("")}}, false},

      // Staff cache: a denied or never-filled row has no snapshot.
      {"staff_management_cache", {{"denied", integer(1)}}, true},
      {"staff_management_cache",
       {{"payload_envelope", blob(58)}, {"payload_key_version", integer(1)}},
       true},
      {"staff_management_cache", {{"payload_envelope", blob(58)}}, false},
      {"staff_management_cache", {{"payload_key_version", integer(1)}}, false},
      {"staff_management_cache",
       {{"payload_envelope", text(repeat("x", 64))}, {"payload_key_version", integer(1)}},
       false},
      {"staff_management_cache",
       {{"payload_envelope", blob(57)}, {"payload_key_version", integer(1)}},
       false},
      {"staff_management_cache",
       {{"payload_envelope", blob(16777274)}, {"payload_key_version", integer(1)}},
       true},
      {"staff_management_cache",
       {{"payload_envelope", blob(16777275)}, {"payload_key_version", integer(1)}},
       false},
      {"staff_management_cache", {{"last_success_generation", integer(2)}}, false},
      {"staff_management_cache", {{"denied", integer(2)}}, false},
      {"staff_management_cache", {{"refreshed_at", text("")}}, false},
  };

  for (const auto& c : cases) {
    // The cases share the same few assertions, so without this trace a failure would not say which
    // table and value it came from.
    SCOPED_TRACE(std::string(c.table) + ": " + describe(c.change));
    // Each case runs in its own transaction and is rolled back. The valid rows reuse the same
    // identifiers, so a row left behind would make the next case for that table fail on its key
    // and not on its own rule.
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx);
    auto done = insert(c.table, with(valid_row(c.table), c.change));
    if (c.accepted) {
      // A wrongly refused case is recorded and the loop goes on, so one run can list several of
      // them.
      EXPECT_TRUE(done) << done.error().message;
    } else {
      // This one has to stop the test, because the next line reads the error, and a result that
      // succeeded has none.
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().is_constraint()) << done.error().message;
    }
    ASSERT_TRUE(tx->rollback());
  }
}

// Inserts two rows for the same shop and looks at the second. Whether it is accepted when one
// column differs shows if that column belongs to the key: a settings row with another id is still
// refused, while a cached page with another kind but the same query_key is accepted.
TEST_F(IncentiveSettingsSchema, KeysDecideWhichSecondRowsAreRefused) {
  // Both changes are laid over the same valid row, so columns named in neither are equal in the
  // two rows.
  struct Pair {
    std::string_view table;
    Columns first;
    Columns second;
    bool second_accepted;
  };
  // Two empty changes mean an exact repeat, which must be refused. The two custom code pairs both
  // use id 32; the one that keeps path "*" is refused and the one with "/cart" is accepted, so it
  // is the path that decides.
  const std::vector<Pair> pairs = {
      // One settings row per shop, whatever the remote identifier says.
      {"shop_settings_projections", {}, {{"id", text("999")}}, false},
      // One snippet per path; the shop-wide one is "*".
      {"custom_code_projections", {}, {{"id", text("32")}}, false},
      {"custom_code_projections", {}, {{"id", text("32")}, {"path", text("/cart")}}, true},
      // A user and a source may share an identifier.
      {"stream_cache_records", {}, {{"kind", text("source")}}, true},
      {"stream_cache_records", {}, {}, false},
      {"settings_assets_access", {}, {{"kind", text("verifications")}}, true},
      {"settings_assets_access", {}, {}, false},
      {"settings_assets_cache", {}, {{"kind", text("fonts")}}, true},
      {"staff_management_cache", {}, {}, false},
      {"affiliate_cache_state", {}, {}, false},
      {"coupon_projections", {}, {}, false},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.table) + ": " + describe(p.second));
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx);
    // The first row must go in, or a refusal of the second would say nothing about keys.
    ASSERT_TRUE(insert(p.table, with(valid_row(p.table), p.first)));
    auto second = insert(p.table, with(valid_row(p.table), p.second));
    EXPECT_EQ(second.has_value(), p.second_accepted);
    if (!second) {
      // Checked only when there is an error to read; the expectation above has already compared
      // the outcome itself.
      EXPECT_TRUE(second.error().is_constraint()) << second.error().message;
    }
    // Clears both rows, since several pairs use the same table and start from the same valid row.
    ASSERT_TRUE(tx->rollback());
  }
}

// Fills each listed table for both shops, then removes one shop's link with a single statement.
// This checks three things together: a row needs its link, it disappears with the link, and the
// other shop's row is left alone.
TEST_F(IncentiveSettingsSchema, RowsNeedTheirShopLinkAndGoWithIt) {
  for (auto table : kTables) {
    SCOPED_TRACE(table);
    // Shop 9999 has no link row. No transaction is open, so even a deferred foreign key is checked
    // as this statement ends, and the refusal appears in its result.
    auto orphan = insert(table, valid_row(table), "9999");
    ASSERT_FALSE(orphan);
    EXPECT_TRUE(orphan.error().is_constraint()) << orphan.error().message;
    ASSERT_TRUE(insert(table, valid_row(table), kShop));
    // The same row, identifier included, goes in for the second shop too, so identifiers need to
    // be unique only within a shop.
    ASSERT_TRUE(insert(table, valid_row(table), kOtherShop));
  }
  // It runs after the tables are filled, so this one delete has to cascade into each of them. A
  // foreign key without a cascade would make the statement itself fail.
  exec("DELETE FROM account_shops WHERE shop_id = '" + std::string(kShop) + "'");
  for (auto table : kTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(scalar("SELECT count(*) FROM " + std::string(table) + " WHERE shop_id = '" +
                     std::string(kShop) + "'"),
              0);
    // One row was stored for each of the two shops, so a count of 1 means that exactly the other
    // shop's row is left.
    EXPECT_EQ(count(table), 1);
  }
}

// For tests that stop at a chosen schema version, store rows there, and then apply the next
// migration to the same database.
class IncentiveSettingsMigrations : public IncentiveSettingsSchema {
 protected:
  // Left empty on purpose, because the base version would bring the schema to its latest state
  // before a test could store older rows. No database exists until the test calls migrate().
  void SetUp() override {}
};

// Runs from version 17 to 18 and checks both sides of a table rebuild: that the stored rows come
// through unchanged, and that the new table has the right links, indexes and rules.
TEST_F(IncentiveSettingsMigrations, CampaignRebuildKeepsRowsAndDropsLinksToOtherResources) {
  migrate(migrations_through(17));
  // Each shop needs its own discount code with id 11, because the campaigns stored below name that
  // code and version 17 still enforces the link.
  for (auto shop : {kShop, kOtherShop}) {
    ASSERT_TRUE(insert("discount_code_projections", valid_row("discount_code_projections"), shop));
  }
  // Before the rebuild a campaign must name a mirrored discount code.
  {
    // The link is deferred, so its effect shows only at commit and an explicit transaction is
    // needed to tell the two moments apart. The block ends the transaction object's life before
    // the next inserts.
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx);
    // page_id is NULL so that the discount code is the only link that can fail: the valid row
    // names code 9901, and the shop has only code 11. The insert itself succeeds.
    ASSERT_TRUE(insert("campaign_projections",
                       with(valid_row("campaign_projections"), {{"page_id", kNull}})));
    EXPECT_FALSE(tx->commit());
  }
  // Fills optional columns as well, among them a JSON text, the sealed pair and the deletion time.
  // A rebuild that dropped one of these or swapped two would change the row, which NULLs could
  // hide.
  const Columns kept = with(valid_row("campaign_projections"),
                            {{"page_id", kNull},
                             {"discount_id", text("11")},
                             {"starts_at", text("2024-06-01T00:00:00.000Z")},
                             {"banner_json", text("{\"image\":\"b.png\"}")},
                             {"cluster_id", text("5")},
                             {"secure_payload", blob(80)},
                             {"secure_key_version", integer(1)},
                             {"remote_created_at", text("2024-04-01T00:00:00.000Z")},
                             {"deleted_at", text("2024-07-01T00:00:00.000Z")}});
  ASSERT_TRUE(insert("campaign_projections", kept));
  // The second row is live and belongs to the other shop, while the first is a tombstone, so a
  // copy that skipped deleted rows or handled one shop only would be noticed.
  ASSERT_TRUE(insert("campaign_projections",
                     with(kept, {{"id", text("18")}, {"deleted_at", kNull}}), kOtherShop));
  // SELECT * also ties the result to the order of the columns, so a rebuild that moves a column
  // makes the comparison fail.
  const auto before = rows("SELECT * FROM campaign_projections ORDER BY shop_id, id");
  // Two rows and not three: the campaign whose commit was refused was not kept.
  ASSERT_EQ(before.size(), 2u);

  // The shops are already linked, so this call only applies the migration and leaves the stored
  // rows to it.
  migrate(migrations_through(18));
  EXPECT_EQ(rows("SELECT * FROM campaign_projections ORDER BY shop_id, id"), before);
  // Campaign, page and discount code now come and go independently.
  exec("DELETE FROM discount_code_projections");
  // Both campaigns name code 11, which has just been deleted. They are neither removed with it nor
  // a reason to refuse the delete.
  EXPECT_EQ(count("campaign_projections"), 2);
  // Uses the valid row unchanged apart from its id, so it names code 9901 and page 9902, neither
  // of which this test stores.
  EXPECT_TRUE(insert("campaign_projections",
                     with(valid_row("campaign_projections"), {{"id", text("19")}})));
  // Reads the foreign keys from the schema itself, so a leftover link is found even if the inserts
  // above do not touch it. The column name is quoted because "table" is an SQL keyword.
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_foreign_key_list('campaign_projections')"
                   " WHERE \"table\" <> 'account_shops'"),
            0);
  // The rebuild's working table must not remain in the finished schema.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                   " AND name = 'campaign_projections_v18'"),
            0);
  // In SQLite the indexes of a table go when it is dropped, so a rebuild has to create them again.
  // Checking tbl_name as well makes sure that each one belongs to the table now in use.
  for (auto index :
       {"idx_campaign_projections_active", "idx_campaign_projections_page",
        "idx_campaign_projections_discount", "idx_campaign_projections_remote_updated"}) {
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = '" +
                     std::string(index) + "' AND tbl_name = 'campaign_projections'"),
              1)
        << index;
  }
  // The rules survive the rebuild.
  auto refused = insert(
      "campaign_projections",
      with(valid_row("campaign_projections"), {{"id", text("20")}, {"buys_decimal", text("01")}}));
  // The id 20 is new in this shop, so the key cannot be the cause; the leading zero in "01" is
  // what the whole-number rule refuses.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_constraint());
}

// Version 39 must empty the stored sync positions of two resources without deleting their rows or
// touching other resources. The test takes two snapshots at version 38, one of the columns that
// must survive in each row and one of complete rows for the other resources.
TEST_F(IncentiveSettingsMigrations, IncentiveCodeReplayClearsOnlyDiscountCodeAndCouponPositions) {
  migrate(migrations_through(38));
  // The six columns to be cleared. The same list feeds the INSERT below, where the first six
  // values after the resource must stay in this order.
  const std::string positions =
      "checkpoint_cursor, resume_cursor, watermark, snapshot_at, last_remote_updated_at, "
      "last_remote_id";
  // The columns that must survive. updated_at is among them, so a migration that stamped the rows
  // it changes would fail this test.
  const std::string kept_columns =
      "account_id, shop_id, resource, protocol_version, schema_version, generation, "
      "last_success_at, last_attempt_at, consecutive_failures, error_code, updated_at";
  // Two shops and four resources give eight rows, half of them for the two resources that are
  // cleared.
  for (auto shop : {kShop, kOtherShop}) {
    for (auto resource : {"discount-codes", "coupons", "offers", "campaigns"}) {
      // Each position gets a value, because a column that started as NULL could not show whether
      // the migration cleared it. The counters and error code differ from plain zeros and NULL for
      // the same reason: a reset would be visible.
      exec("INSERT INTO sync_checkpoints (account_id, shop_id, resource, " + positions +
           ", schema_version, generation, last_success_at, last_attempt_at,"
           " consecutive_failures, error_code, updated_at) VALUES ('" +
           std::string(kAccount) + "', '" + std::string(shop) + "', '" + resource +
           "', 'c', 'r', 'w', 's', '2024-01-01T00:00:00.000Z', '77', 1, 4,"
           " '2024-02-01 10:00:00', '2024-02-02 10:00:00', 2, 'sync_completed_with_warnings',"
           " '2024-02-03 10:00:00')");
    }
  }
  const auto kept_before =
      rows("SELECT " + kept_columns + " FROM sync_checkpoints ORDER BY 1, 2, 3");
  // Takes complete rows, positions included, which proves that offers and campaigns keep their
  // place.
  const auto others_before = rows(
      "SELECT * FROM sync_checkpoints WHERE resource NOT IN ('discount-codes', 'coupons')"
      " ORDER BY 1, 2, 3");

  migrate(migrations_through(39));
  // coalesce gives NULL only when all six positions are NULL, so a row with even one left over is
  // not counted. Two shops times two resources make the expected 4.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_checkpoints"
                   " WHERE resource IN ('discount-codes', 'coupons')"
                   " AND coalesce(checkpoint_cursor, resume_cursor, watermark, snapshot_at,"
                   " last_remote_updated_at, last_remote_id) IS NULL"),
            4);
  // Covers the cleared resources as well, so it also shows that their rows were updated in place
  // and not deleted or recreated with defaults.
  EXPECT_EQ(rows("SELECT " + kept_columns + " FROM sync_checkpoints ORDER BY 1, 2, 3"),
            kept_before);
  EXPECT_EQ(rows("SELECT * FROM sync_checkpoints"
                 " WHERE resource NOT IN ('discount-codes', 'coupons') ORDER BY 1, 2, 3"),
            others_before);
}

// Checks that version 51 gives existing access rows a last successful generation of 0, keeps what
// they held, and enforces the upper limit on them from then on.
TEST_F(IncentiveSettingsMigrations, SettingsAssetsAuthorizationStartsAtZeroAndKeepsPages) {
  migrate(migrations_through(50));
  // Written out instead of using the valid row, which names last_success_generation; that value
  // has to come from the migration here.
  exec(
      "INSERT INTO settings_assets_access (account_id, shop_id, kind, generation, denied)"
      " VALUES ('" +
      std::string(kAccount) + "', '" + std::string(kShop) + "', 'fonts', 3, 1)");
  // A cached page of the same kind as the denied access row, so that a migration which cleared
  // pages along with the authorization would be caught.
  ASSERT_TRUE(insert("settings_assets_cache",
                     with(valid_row("settings_assets_cache"), {{"kind", text("fonts")}})));
  const auto pages = rows("SELECT * FROM settings_assets_cache");

  migrate(migrations_through(51));
  // Generation 3 and the denied flag are carried over, and the new value starts at 0 rather than
  // at the current generation.
  EXPECT_EQ(rows("SELECT kind, generation, denied, last_success_generation"
                 " FROM settings_assets_access"),
            std::vector<std::string>{"t:fonts|i:3|i:1|i:0|"});
  EXPECT_EQ(rows("SELECT * FROM settings_assets_cache"), pages);
  // Calls the database directly because the fixture's exec() expects success. The stored
  // generation is 3, so 4 lies one above the limit and 3, tried last, lies exactly on it.
  auto above = db_->exec("UPDATE settings_assets_access SET last_success_generation = 4");
  ASSERT_FALSE(above);
  EXPECT_TRUE(above.error().is_constraint());
  EXPECT_TRUE(db_->exec("UPDATE settings_assets_access SET last_success_generation = 3"));
}

}  // namespace
}  // namespace qv::storage
