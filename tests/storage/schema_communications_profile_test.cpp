// Communications, assistant-connection and commerce-profile tables of the
// account database: their table rules, the tenant cascade, the carry-over of
// the first assistant request log, and the rebuild that unties these tables
// from the resources they point at.

#include <gtest/gtest.h>

#include <cstdint>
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
using test::migrate;
using test::migrations_through;
using test::scalar;
using test::texts_of;

// One account linked to two shops. The base rows belong to 's1'; 's2' gives the tests a second
// tenant, used to show that a key is scoped to a shop or that a delete stays within one. It has to
// run after a migration, since the three tables must exist, and before the other inserts, whose
// rows hang on the account_shops links.
constexpr std::string_view kTenants = R"sql(
INSERT INTO accounts (id) VALUES ('a1');
INSERT INTO shops (id) VALUES ('s1'), ('s2');
INSERT INTO account_shops (account_id, shop_id) VALUES ('a1', 's1'), ('a1', 's2');
)sql";

// SQL for a text of `n` copies of "é": n characters, 2n bytes.
std::string wide(long n) {
  // zeroblob(n) holds n zero bytes and hex() turns each into "00", so replacing each pair leaves n
  // characters. With n = 3, '000000' becomes 'ééé': 3 characters, 6 bytes. A limit that counted
  // bytes would refuse the 128-character id, which takes 256. The result is an SQL expression, not
  // a quoted literal, so a text of millions of characters is built inside SQLite and the statement
  // stays short.
  return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', 'é')";
}
// SQL for a JSON string of exactly `n` characters, quotes included.
std::string json_string(long n) { return "('\"' || " + wide(n - 2) + " || '\"')"; }
// SQL for a JSON array of one string, `n` characters in all.
std::string json_array(long n) { return "('[\"' || " + wide(n - 4) + " || '\"]')"; }
// A blob of the exact length, all zero bytes. It suits the size limits of sealed payloads, where
// the length is what is being tested.
std::string blob_of(long bytes) { return "zeroblob(" + std::to_string(bytes) + ")"; }

// ------------------------------------------------------------- row builder

using Columns = test::SqlColumns;

// Values in a column list are pasted into the statement as SQL, so text carries its own single
// quotes. The 64 lower-case letters satisfy both the length rule and the lower-case hex rule that
// the cases below break one at a time.
const std::string kHash = "'" + std::string(64, 'a') + "'";
// Creation and update time of the base rows.
const std::string kTime = "'2024-01-01T00:00:00.000Z'";
// Thirty days after kTime; the log tables use it as the end of their retention.
const std::string kLater = "'2024-01-31T00:00:00.000Z'";

// Gives each named column the SQL value 0. It serves flags and counters alike, as 0 is valid for
// both, which is why names such as "sends" or "error_count" are passed here too.
Columns flags(std::initializer_list<const char*> names) {
  Columns out;
  for (const char* name : names) out.push_back({name, "0"});
  return out;
}

// The smallest valid row of each table, for account 'a1' and shop 's1'. The
// identifiers of other resources it carries are never mirrored.
Columns base_row(std::string_view table) {
  // Collects the columns particular to one table; the ones shared by all tables are put around
  // them at the end.
  Columns own;
  if (table == "email_campaign_projections") {
    own = {{"id", "'ec1'"}};
    // The temporary list returned by flags() lives until the loop ends, so taking its elements by
    // reference is valid.
    for (auto& f : flags({"in_queue", "is_sent", "sends", "delivers", "views", "clicks", "buys",
                          "has_content", "has_filter", "has_error"})) {
      own.push_back(f);
    }
  } else if (table == "mail_template_projections") {
    own = {{"id", "'mt1'"}, {"code", "'order-paid'"}};
    for (auto& f :
         flags({"is_enabled", "has_category", "show_header_logo", "has_message", "has_error"})) {
      own.push_back(f);
    }
  } else if (table == "mail_service_projections") {
    own = {{"id", "'ms1'"}};
    for (auto& f : flags({"is_enabled", "error_count", "has_contact_config", "has_error"})) {
      own.push_back(f);
    }
  } else if (table == "sms_template_projections") {
    own = {{"id", "'st1'"}, {"code", "'otp'"}, {"template_mode", "'plain'"}};
    for (auto& f : flags({"is_enabled", "error_count", "has_message", "has_error"})) {
      own.push_back(f);
    }
  } else if (table == "sms_service_projections") {
    own = {{"id", "'ss1'"}};
    for (auto& f : flags({"is_enabled", "error_count", "has_error"})) own.push_back(f);
  } else if (table == "notification_channel_projections") {
    own = {{"id", "'nc1'"}, {"owner_user_id", "'u1'"}, {"channel", "'email'"}, {"is_enabled", "1"}};
  } else if (table == "notification_repository_projections") {
    // The owner here is the shop itself, but owner_id stays 's1' even when a test moves the row to
    // 's2' by changing shop_id alone.
    own = {{"id", "'nr1'"},
           {"owner_type", "'shop'"},
           {"owner_id", "'s1'"},
           {"notification_type", "'order'"},
           {"occurrence_count", "1"},
           {"is_read", "0"},
           {"has_message", "0"}};
  } else if (table == "bot_projections") {
    own = {{"id", "'b1'"}, {"driver", "'telegram'"}};
    for (auto& f : flags({"is_enabled", "call_count", "has_private_config"})) own.push_back(f);
  } else if (table == "template_message_projections") {
    own = {{"id", "'tm1'"}, {"has_title", "0"}, {"has_body", "0"}};
  } else if (table == "shop_connect_projections") {
    own = {{"id", "'sc1'"}, {"connect_id", "'c1'"}};
    for (auto& f : flags({"is_enabled", "auto_confirm", "is_test", "overwrite_products",
                          "is_syncing", "is_dispatched", "shipping_enabled", "has_settings"})) {
      own.push_back(f);
    }
  } else if (table == "shop_connect_order_projections") {
    // Identifiers ending in "-unmirrored" match no row in any table. That the plain base row is
    // accepted is therefore itself the proof that no key demands the target.
    own = {{"id", "'sco1'"}, {"connect_id", "'c-unmirrored'"}, {"basket_id", "'o-unmirrored'"}};
  } else if (table == "connect_log_projections") {
    // Both times are set because this table refuses a row without them; two cases below replace
    // them with NULL in turn to show it.
    own = {{"id", "'cl1'"},           {"connect_id", "'c1'"},      {"is_webhook", "0"},
           {"event_type", "'order'"}, {"http_method", "'POST'"},  {"is_success", "1"},
           {"duration_ms", "5"},      {"remote_created_at", kTime}, {"retention_expires_at", kLater}};
  } else if (table == "mcp_connection_projections") {
    // The table does not tie scope_count to scopes_json: the array holding one long string is
    // accepted while the count is still the 0 given here.
    own = {{"id", "'m1'"}, {"connection_status", "'active'"}, {"is_verified", "1"},
           {"scope_count", "0"}};
  } else if (table == "mcp_request_log_projections") {
    own = {{"id", "'rl1'"}, {"is_success", "1"}, {"remote_created_at", kTime},
           {"retention_expires_at", kLater}};
  } else if (table == "mcp_request_daily_stat_projections") {
    // connection_id is deliberately not NULL. The duplicate case needs two equal values to
    // collide, whereas two rows with a NULL connection on the same day are both accepted.
    own = {{"id", "'ds1'"}, {"connection_id", "'m-unmirrored'"}, {"stat_date", "'2024-01-01'"}};
    for (auto& f :
         flags({"total_count", "success_count", "error_count", "read_count", "write_count"})) {
      own.push_back(f);
    }
  } else if (table == "tax_profile_projections") {
    own = {{"id", "'tp1'"}, {"name", "'Standard'"}};
    for (auto& f : flags({"is_enabled", "prices_include_tax", "taxes_shipping",
                          "uses_fixed_rates", "pos_prices_include_tax"})) {
      own.push_back(f);
    }
  } else if (table == "vat_override_projections") {
    // Holds a profile id, so it is an override for one profile; setting profile_id to NULL turns
    // it into the shop-wide override of the same VAT.
    own = {{"id", "'v1'"}, {"vat_id", "'vat-9'"}, {"profile_id", "'tp-unmirrored'"}};
  } else if (table == "bill_projections") {
    own = {{"id", "'bl1'"}, {"order_id", "'o-unmirrored'"}, {"has_payment", "0"},
           {"has_issued_order", "0"}};
  } else if (table == "basket_item_return_projections") {
    own = {{"id", "'br1'"}, {"item_id", "'i-unmirrored'"}};
    for (auto& f : flags({"has_image", "has_video", "has_voice"})) own.push_back(f);
  } else if (table == "lottery_order_projections") {
    own = {{"id", "'lo1'"}, {"lottery_id", "'l-unmirrored'"}};
    for (auto& f : flags({"is_used", "is_paid", "has_order", "has_gift_card"})) own.push_back(f);
  } else if (table == "shop_profile_projections") {
    own = {{"id", "'sp1'"}, {"profile_type", "'about'"}};
  } else if (table == "shop_preference_projections") {
    own = {{"id", "'pr1'"}};
    for (auto& f : flags({"order_enabled", "return_enabled", "pos_enabled", "velmora_enabled",
                          "report_enabled", "bulk_enabled"})) {
      own.push_back(f);
    }
  } else if (table == "faq_projections") {
    own = {{"id", "'f1'"}, {"has_answer", "0"}};
  } else {
    // ADD_FAILURE records the failure but does not return. The function goes on and yields a row
    // with just the shared columns, so the INSERT that follows may fail as well; the message here
    // names the real cause.
    ADD_FAILURE() << "no base row for " << table;
  }
  // The tenant pair comes first, then the table's own columns, then the hash and update time. A
  // column added to all these tables as mandatory belongs here, not in the branches.
  Columns row{{"account_id", "'a1'"}, {"shop_id", "'s1'"}};
  row.insert(row.end(), own.begin(), own.end());
  row.push_back({"payload_hash", kHash});
  row.push_back({"remote_updated_at", kTime});
  return row;
}

// INSERT of the table's base row with `changes` applied.
std::string row(std::string_view table, const Columns& changes = {}) {
  // Each change is a column name and an SQL expression. Callers use changes both to replace a
  // value the base row has, such as id, and to supply one it lacks, such as secure_payload. To
  // blank a column they pass "NULL" rather than leaving it out.
  return test::insert_sql(table, base_row(table), changes);
}

// The tables covered by the shop-link test. Each name needs its branch in base_row(), or that test
// fails; a table given a branch but not listed here is not checked for the cascade.
constexpr std::string_view kTables[] = {
    "email_campaign_projections",         "mail_template_projections",
    "mail_service_projections",           "sms_template_projections",
    "sms_service_projections",            "notification_channel_projections",
    "notification_repository_projections", "bot_projections",
    "template_message_projections",       "shop_connect_projections",
    "shop_connect_order_projections",     "connect_log_projections",
    "mcp_connection_projections",         "mcp_request_log_projections",
    "mcp_request_daily_stat_projections", "tax_profile_projections",
    "vat_override_projections",           "bill_projections",
    "basket_item_return_projections",     "lottery_order_projections",
    "shop_profile_projections",           "shop_preference_projections",
    "faq_projections",
};

// --------------------------------------------------------------- constraints

struct Case {
  // Shown through SCOPED_TRACE when the case fails, so it should state the rule and the value
  // being tried.
  std::string name;
  std::string before;  // run first in the same transaction (may be empty)
  // The statement under test, the one whose outcome is compared with `accepted`.
  std::string sql;
  // False demands a constraint error in particular, not just any failure.
  bool accepted;
};

// The tested statement comes before the preparatory one in the parameter list, the reverse of the
// order they run in, so that the usual case can leave the latter out. Both are strings, so
// swapping them would still compile.
Case ok(std::string name, std::string sql, std::string before = "") {
  return {std::move(name), std::move(before), std::move(sql), true};
}
// The runner does not see which constraint refused the row. The statement should thus break a
// single rule and be valid otherwise, which is easiest when it changes one column of the base row.
Case no(std::string name, std::string sql, std::string before = "") {
  return {std::move(name), std::move(before), std::move(sql), false};
}

// Builds the table of rules as data. Limits come in pairs where possible, the last accepted value
// and the first refused one, for example an id of 128 and of 129 characters, so a limit moved by
// one in either direction is noticed. The cases are independent of each other, because each one's
// rows are rolled back, and may reuse the same identifiers.
std::vector<Case> constraint_cases() {
  const std::string ec = "email_campaign_projections";
  const std::string mt = "mail_template_projections";
  const std::string ms = "mail_service_projections";
  const std::string ss = "sms_service_projections";
  const std::string mc = "mcp_connection_projections";
  const std::string rl = "mcp_request_log_projections";
  const std::string ds = "mcp_request_daily_stat_projections";
  const std::string tp = "tax_profile_projections";
  const std::string vat = "vat_override_projections";
  const std::string faq = "faq_projections";
  // Duplicate cases give the second row a new id, so that the refusal comes from the other unique
  // key and not from the id. The mail template in 's2' keeps id 'mt1' and is accepted: ids are
  // unique within a shop, not across shops. NULLs differ by table: two shop-wide daily rows of one
  // day are allowed, as SQL treats NULLs in a unique key as distinct, but two shop-wide VAT
  // overrides are refused. Size limits: 4 MiB is 4,194,304, so 58 more gives 4,194,362 and 64 more
  // gives 4,194,368.
  return {
      // Shared columns. Bounds count characters, not bytes.
      ok("id of 128 two-byte characters", row(ec, {{"id", wide(128)}})),
      no("id of 129 characters", row(ec, {{"id", wide(129)}})),
      no("empty id", row(ec, {{"id", "''"}})),
      no("payload hash of 63 characters", row(ec, {{"payload_hash", "'" + std::string(63, 'a') + "'"}})),
      no("upper-case payload hash", row(ec, {{"payload_hash", "'" + std::string(64, 'A') + "'"}})),
      no("payload hash outside hex", row(ec, {{"payload_hash", "'" + std::string(63, 'a') + "g'"}})),
      no("missing remote update time", row(ec, {{"remote_updated_at", "NULL"}})),
      no("remote update time of 65 characters", row(ec, {{"remote_updated_at", wide(65)}})),
      no("empty creation time", row(ec, {{"remote_created_at", "''"}})),
      no("flag of 2", row(ec, {{"in_queue", "2"}})),
      no("negative counter", row(ec, {{"sends", "-1"}})),
      no("currency of 2 characters", row(ec, {{"currency", "'EU'"}})),
      ok("currency of 16 characters", row(ec, {{"currency", wide(16)}})),
      no("amount of 193 characters", row(ec, {{"amount_buy_decimal", wide(193)}})),
      no("empty tombstone time", row(ec, {{"deleted_at", "''"}})),

      // Sealed pairs of the communications tables: 4 MiB of plaintext.
      ok("sealed pair of 58 bytes", row(mt, {{"secure_payload", blob_of(58)}, {"secure_key_version", "1"}})),
      ok("sealed pair of 4,194,362 bytes",
         row(mt, {{"secure_payload", blob_of(4194362)}, {"secure_key_version", "1"}})),
      no("sealed payload of 57 bytes", row(mt, {{"secure_payload", blob_of(57)}, {"secure_key_version", "1"}})),
      no("sealed payload of 4,194,363 bytes",
         row(mt, {{"secure_payload", blob_of(4194363)}, {"secure_key_version", "1"}})),
      no("sealed payload without key version", row(mt, {{"secure_payload", blob_of(58)}})),
      no("key version without sealed payload", row(mt, {{"secure_key_version", "1"}})),
      no("key version 0", row(mt, {{"secure_payload", blob_of(58)}, {"secure_key_version", "0"}})),

      // Channels.
      no("second mail template with the same code", row(mt, {{"id", "'mt2'"}}), row(mt)),
      ok("mail template code reused in another shop", row(mt, {{"shop_id", "'s2'"}}), row(mt)),
      no("empty image reference", row(mt, {{"header_image_reference", "''"}})),
      ok("image reference of 16,384 characters", row(mt, {{"footer_image_reference", wide(16384)}})),
      no("image reference of 16,385 characters", row(mt, {{"footer_image_reference", wide(16385)}})),
      no("second mail service of a shop", row(ms, {{"id", "'ms2'"}}), row(ms)),
      ok("mail service of another shop", row(ms, {{"id", "'ms2'"}, {"shop_id", "'s2'"}}), row(ms)),
      no("mail port 0", row(ms, {{"port", "0"}})),
      ok("mail port 65,535", row(ms, {{"port", "65535"}})),
      no("mail port 65,536", row(ms, {{"port", "65536"}})),
      no("empty mail driver", row(ms, {{"driver", "''"}})),
      ok("empty encryption mode", row(ms, {{"encryption_mode", "''"}})),
      no("encryption mode of 65 characters", row(ms, {{"encryption_mode", wide(65)}})),
      no("second SMS service of a shop", row(ss, {{"id", "'ss2'"}}), row(ss)),
      ok("SMS templates may share code and language",
         row("sms_template_projections", {{"id", "'st2'"}, {"language", "'en'"}}),
         row("sms_template_projections", {{"language", "'en'"}})),
      no("SMS language of 17 characters", row("sms_template_projections", {{"language", wide(17)}})),
      ok("empty SMS service option", row(ss, {{"service_option", "''"}})),
      no("SMS network of 129 characters", row(ss, {{"network", wide(129)}})),
      no("second channel row for one owner and channel",
         row("notification_channel_projections", {{"id", "'nc2'"}}),
         row("notification_channel_projections")),
      ok("notification type of 191 characters",
         row("notification_repository_projections", {{"notification_type", wide(191)}})),
      no("notification type of 192 characters",
         row("notification_repository_projections", {{"notification_type", wide(192)}})),
      no("second bot with the same driver", row("bot_projections", {{"id", "'b2'"}}),
         row("bot_projections")),

      // Connections.
      no("second shop connect with the same service", row("shop_connect_projections", {{"id", "'sc2'"}}),
         row("shop_connect_projections")),
      ok("connect order whose connect and order are not mirrored", row("shop_connect_order_projections")),
      no("connect log without creation time", row("connect_log_projections", {{"remote_created_at", "NULL"}})),
      no("connect log without retention", row("connect_log_projections", {{"retention_expires_at", "NULL"}})),
      no("HTTP method of 17 characters", row("connect_log_projections", {{"http_method", wide(17)}})),

      // Assistant connections, their log and statistics.
      ok("scopes as a JSON array", row(mc, {{"scopes_json", "'[\"orders:read\"]'"}, {"scope_count", "1"}})),
      ok("empty scope array", row(mc, {{"scopes_json", "'[]'"}})),
      no("scopes as a JSON object", row(mc, {{"scopes_json", "'{\"a\":1}'"}})),
      no("scopes that are not JSON", row(mc, {{"scopes_json", "'[orders'"}})),
      ok("scopes of 65,536 characters", row(mc, {{"scopes_json", json_array(65536)}})),
      no("scopes of 65,537 characters", row(mc, {{"scopes_json", json_array(65537)}})),
      no("connection status of 25 characters", row(mc, {{"connection_status", wide(25)}})),
      no("empty connection status", row(mc, {{"connection_status", "''"}})),
      ok("empty agent slug", row(mc, {{"agent_slug", "''"}})),
      no("request status 99", row(rl, {{"status_code", "99"}})),
      ok("request status 100", row(rl, {{"status_code", "100"}})),
      ok("request status 599", row(rl, {{"status_code", "599"}})),
      no("request status 600", row(rl, {{"status_code", "600"}})),
      no("negative request duration", row(rl, {{"duration_ms", "-1"}})),
      no("tool name of 192 characters", row(rl, {{"tool_name", wide(192)}})),
      no("request log without creation time", row(rl, {{"remote_created_at", "NULL"}})),
      no("stat date of 9 characters", row(ds, {{"stat_date", "'2024-1-01'"}})),
      no("two daily rows of one connection and day", row(ds, {{"id", "'ds2'"}}), row(ds)),
      ok("daily rows of one connection on two days",
         row(ds, {{"id", "'ds2'"}, {"stat_date", "'2024-01-02'"}}), row(ds)),
      ok("shop-wide daily rows of one day",
         row(ds, {{"id", "'ds2'"}, {"connection_id", "NULL"}}), row(ds, {{"connection_id", "NULL"}})),

      // Commerce profile; its sealed pairs allow 4 MiB + 64.
      ok("tax profile sealed pair of 4,194,368 bytes",
         row(tp, {{"secure_payload", blob_of(4194368)}, {"secure_key_version", "1"}})),
      no("tax profile sealed payload of 4,194,369 bytes",
         row(tp, {{"secure_payload", blob_of(4194369)}, {"secure_key_version", "1"}})),
      no("tax profile sealed payload without key version", row(tp, {{"secure_payload", blob_of(58)}})),
      no("empty tax profile name", row(tp, {{"name", "''"}})),
      ok("tax profile name of 1,024 characters", row(tp, {{"name", wide(1024)}})),
      no("tax profile name of 1,025 characters", row(tp, {{"name", wide(1025)}})),
      ok("empty tax profile label", row(tp, {{"label", "''"}})),
      no("public attributes that are not JSON", row(tp, {{"public_attributes_json", "'{'"}})),
      ok("public attributes of 2,097,152 characters",
         row(tp, {{"public_attributes_json", json_string(2097152)}})),
      no("public attributes of 2,097,153 characters",
         row(tp, {{"public_attributes_json", json_string(2097153)}})),
      ok("VAT override whose tax profile is not mirrored", row(vat)),
      no("two shop-wide overrides of one VAT", row(vat, {{"id", "'v2'"}, {"profile_id", "NULL"}}),
         row(vat, {{"profile_id", "NULL"}})),
      no("two overrides of one VAT and profile", row(vat, {{"id", "'v2'"}}), row(vat)),
      ok("profile and shop-wide overrides of one VAT",
         row(vat, {{"id", "'v2'"}, {"profile_id", "NULL"}}), row(vat)),
      ok("bill whose order is not mirrored", row("bill_projections")),
      no("bill type of 257 characters", row("bill_projections", {{"bill_type", wide(257)}})),
      ok("return whose order line is not mirrored", row("basket_item_return_projections")),
      no("empty return vendor", row("basket_item_return_projections", {{"vendor_id", "''"}})),
      ok("lottery order whose lottery is not mirrored", row("lottery_order_projections")),
      no("lottery order without lottery", row("lottery_order_projections", {{"lottery_id", "NULL"}})),
      no("second shop profile of one type", row("shop_profile_projections", {{"id", "'sp2'"}}),
         row("shop_profile_projections")),
      ok("shop profile body of 4,194,304 characters",
         row("shop_profile_projections", {{"body", wide(4194304)}})),
      no("shop profile body of 4,194,305 characters",
         row("shop_profile_projections", {{"body", wide(4194305)}})),
      no("second preference record of a shop", row("shop_preference_projections", {{"id", "'pr2'"}}),
         row("shop_preference_projections")),
      ok("FAQ priority -1,000,000,000", row(faq, {{"priority", "-1000000000"}})),
      ok("FAQ priority 1,000,000,000", row(faq, {{"priority", "1000000000"}})),
      no("FAQ priority 1,000,000,001", row(faq, {{"priority", "1000000001"}})),
      no("FAQ priority -1,000,000,001", row(faq, {{"priority", "-1000000001"}})),
      no("FAQ tag of 1,025 characters", row(faq, {{"tag", wide(1025)}})),
      ok("FAQ tombstone", row(faq, {{"deleted_at", kTime}})),
  };
}

// Gives each TEST_F its own new database with all account migrations applied, so these tests see
// the final schema. The migration tests further down do not use it, since they must stop at
// earlier versions and add rows in between.
class CommunicationsProfileSchema : public ::testing::Test {
 protected:
  // Migrates first, because the tenant rows need their tables.
  void SetUp() override {
    migrate(db_, account_migrations());
    exec_ok(db_, kTenants);
  }

  // Initialized as the fixture object is built, so it is already open when SetUp runs.
  Database db_ = fresh_db();
};

// Runs each case in a transaction of its own and compares the outcome of its statement with what
// the case expects.
TEST_F(CommunicationsProfileSchema, TableRules) {
  for (const auto& c : constraint_cases()) {
    SCOPED_TRACE(c.name);
    // Never committed, so leaving the loop body undoes the case's rows. Without this, the next
    // case inserting 'ec1' or 'mt1' for the same shop would collide with the last.
    auto tx = Transaction::begin(db_);
    // Ends the whole test on failure: without a transaction the rows of one case would stay behind
    // and spoil the results of those after it.
    ASSERT_TRUE(tx);
    if (!c.before.empty()) exec_ok(db_, c.before);
    // The result is kept rather than passed to exec_ok, since for many cases a failure is the
    // expected outcome.
    auto done = db_.exec(c.sql);
    if (c.accepted) {
      EXPECT_TRUE(done) << done.error().message;
    } else {
      // Must come before the error is read, as a statement that succeeded has none. Being an
      // ASSERT, it also stops at the first row wrongly accepted, so later cases are not reported
      // in that run.
      ASSERT_FALSE(done);
      // A misspelt column or broken SQL would fail too, but not as a constraint error. This check
      // keeps such a mistake in a case from passing as a refusal.
      EXPECT_TRUE(done.error().is_constraint()) << done.error().message;
    }
  }  // each case rolls back
}

// Fills each table for both shops, drops one link, and expects the cascade to empty 's1' and leave
// 's2' untouched.
TEST_F(CommunicationsProfileSchema, RemovingAShopLinkRemovesItsRowsOnly) {
  for (std::string_view table : kTables) {
    exec_ok(db_, row(table));
    // Differs from the row above in shop_id alone. With equal ids and account, a cascade keyed on
    // anything less than the account and shop pair would take this row as well.
    exec_ok(db_, row(table, {{"shop_id", "'s2'"}}));
  }
  // Only the link is deleted; the shop and the account stay. The rows vanish through ON DELETE
  // CASCADE, which SQLite carries out only while foreign keys are enforced on the connection.
  exec_ok(db_, "DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = 's1'");
  for (std::string_view table : kTables) {
    SCOPED_TRACE(table);
    const std::string from = "SELECT count(*) FROM " + std::string(table);
    EXPECT_EQ(scalar(db_, from + " WHERE shop_id = 's1'"), 0);
    // The count must be exactly 1: the row was really written, and the cascade spared it.
    EXPECT_EQ(scalar(db_, from + " WHERE shop_id = 's2'"), 1);
  }
}

// ------------------------------------------------------------- migrations

// The first request log held free-form provider and outcome texts; the
// allow-listed log keeps only what can be derived without them. Tombstones
// and rows without a usable time are left behind, including a time so late
// that a day's retention cannot be added to it: that row must not fail the
// migration.
TEST(CommunicationsProfileMigrations, FirstRequestLogIsCarriedOver) {
  // Starts from an empty database instead of the fixture, because the old table can be filled only
  // while the schema is still at version 5.
  Database db = fresh_db();
  migrate(db, migrations_through(5));
  exec_ok(db, kTenants);
  // Each row is named after the trait it tests. 'OK', 'Succeeded' and 'completed' must count as
  // success whatever their case; 'failed' and a missing outcome must not. The times come with and
  // without the "T" and "Z", and the remote update time is given, NULL or empty. The tool name of
  // 256 characters exceeds the new limit of 191.
  exec_ok(db, R"sql(
INSERT INTO mcp_request_log_projections
  (account_id, shop_id, id, connection_id, tool_name, provider, outcome, duration_ms,
   occurred_at, remote_updated_at, last_synced_at, deleted_at)
VALUES
  ('a1', 's1', 'ok-upper', 'c1', 'orders.list', 'vendor', 'OK', 12,
   '2024-03-01T10:00:00Z', NULL, '2024-03-02 00:00:00', NULL),
  ('a1', 's1', 'succeeded', NULL, 'orders.get', NULL, 'Succeeded', NULL,
   '2024-03-01T10:00:00Z', '2024-03-05T00:00:00Z', '2024-03-02 00:00:00', NULL),
  ('a1', 's1', 'failed', NULL, 'orders.get', NULL, 'failed', NULL,
   '2024-03-01 10:00:00', '', '2024-03-02 00:00:00', NULL),
  ('a1', 's1', 'no-outcome', NULL, 'orders.get', NULL, NULL, NULL,
   '2024-03-01 10:00:00', NULL, '2024-03-02 00:00:00', NULL),
  ('a1', 's2', 'long-tool', NULL, replace(hex(zeroblob(256)), '00', 'é'), NULL, 'completed', 0,
   '2024-03-01 10:00:00', NULL, '2024-03-02 00:00:00', NULL),
  ('a1', 's1', 'tombstone', NULL, 'orders.get', NULL, 'ok', NULL,
   '2024-03-01 10:00:00', NULL, '2024-03-02 00:00:00', '2024-03-03 00:00:00'),
  ('a1', 's1', 'unreadable-time', NULL, 'orders.get', NULL, 'ok', NULL,
   'yesterday', NULL, '2024-03-02 00:00:00', NULL),
  ('a1', 's1', 'empty-time', NULL, 'orders.get', NULL, 'ok', NULL,
   '', NULL, '2024-03-02 00:00:00', NULL),
  ('a1', 's1', 'end-of-calendar', NULL, 'orders.get', NULL, 'ok', NULL,
   '9999-12-31 12:00:00', NULL, '2024-03-02 00:00:00', NULL);
)sql");
  // Moves the filled database forward in one call, so the old rows pass through the real migration
  // steps.
  migrate(db, migrations_through(16));

  // Folds each row into one text. In SQL, joining with NULL gives NULL, which would wipe out the
  // whole line, so nullable columns go through quote(), which turns NULL into the word NULL. The
  // tool name is shown as its length and first 11 characters, enough to see the cut to 191 without
  // printing it all.
  const auto rows = texts_of(db, R"sql(
SELECT id || '|' || account_id || '|' || shop_id || '|' || quote(connection_id) || '|' ||
       length(tool_name) || ':' || substr(tool_name, 1, 11) || '|' || is_success || '|' || quote(duration_ms) || '|' ||
       payload_hash || '|' || remote_created_at || '|' || remote_updated_at || '|' ||
       retention_expires_at || '|' || last_synced_at || '|' ||
       quote(agent_slug) || quote(agent_name) || quote(auth_method) || quote(mcp_method) ||
       quote(operation) || quote(risk) || quote(status_code)
FROM mcp_request_log_projections ORDER BY id
)sql");
  const std::string zeros(64, '0');
  // Seven times NULL, one for each of the columns from agent_slug to status_code that the query
  // joins without a separator. The old log had nothing to fill them with.
  const std::string nulls = "NULLNULLNULLNULLNULLNULLNULL";
  // Five of the nine rows, in order of id. remote_created_at keeps the old text as written, while
  // the retention end is one day later in SQLite's own form: '2024-03-01T10:00:00Z' gives
  // '2024-03-02 10:00:00'. The update time falls back to the creation time when it was NULL
  // ('ok-upper') or empty ('failed'), and is kept when present ('succeeded', 5 March). The sync
  // time is copied.
  const std::vector<std::string> expected{
      "failed|a1|s1|NULL|10:orders.get|0|NULL|" + zeros +
          "|2024-03-01 10:00:00|2024-03-01 10:00:00|2024-03-02 10:00:00|2024-03-02 00:00:00|" +
          nulls,
      "long-tool|a1|s2|NULL|191:ééééééééééé|1|0|" + zeros +
          "|2024-03-01 10:00:00|2024-03-01 10:00:00|2024-03-02 10:00:00|2024-03-02 00:00:00|" +
          nulls,
      "no-outcome|a1|s1|NULL|10:orders.get|0|NULL|" + zeros +
          "|2024-03-01 10:00:00|2024-03-01 10:00:00|2024-03-02 10:00:00|2024-03-02 00:00:00|" +
          nulls,
      "ok-upper|a1|s1|'c1'|11:orders.list|1|12|" + zeros +
          "|2024-03-01T10:00:00Z|2024-03-01T10:00:00Z|2024-03-02 10:00:00|2024-03-02 00:00:00|" +
          nulls,
      "succeeded|a1|s1|NULL|10:orders.get|1|NULL|" + zeros +
          "|2024-03-01T10:00:00Z|2024-03-05T00:00:00Z|2024-03-02 10:00:00|2024-03-02 00:00:00|" +
          nulls,
  };
  // Comparing the complete list also proves that the four unwanted rows are absent.
  EXPECT_EQ(rows, expected);
  // Neither a leftover of the rebuild nor the two indexes of the old table may remain.
  EXPECT_EQ(scalar(db,
                   "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%_v5' OR name IN "
                   "('idx_mcp_request_logs_scope_time', 'idx_mcp_request_logs_retention')"),
            0);
  // The condition on sql leaves out the indexes SQLite creates by itself for primary keys and
  // UNIQUE clauses, which have no SQL text.
  EXPECT_EQ(texts_of(db, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"
                         " AND tbl_name = 'mcp_request_log_projections' ORDER BY name"),
            (std::vector<std::string>{"idx_mcp_request_log_activity",
                                      "idx_mcp_request_log_connection",
                                      "idx_mcp_request_log_retention"}));
}

// Between the commerce profile's creation and the decoupling, a return
// points at an order line by its identifier, so the line identifier must be
// unique; without that index no return could be written at all.
TEST(CommunicationsProfileMigrations, ReturnsCanBeWrittenBeforeTheDecoupling) {
  Database db = fresh_db();
  // Version 17 is the last one before the decoupling, when the key to the order line is still in
  // place.
  migrate(db, migrations_through(17));
  exec_ok(db, kTenants);
  auto tx = Transaction::begin(db);
  ASSERT_TRUE(tx);
  // The base row's 'i-unmirrored' would break the key that exists at this version, while a NULL
  // refers to no parent and is valid. The insert still tests the index: SQLite checks that the
  // parent column is unique when it prepares the statement, whatever value is written.
  exec_ok(db, row("basket_item_return_projections", {{"item_id", "NULL"}}));
  // The commit is part of the test, because a deferred foreign key is not checked until then.
  EXPECT_TRUE(tx->commit());
}

// Column names in declaration order. The table name is joined into the SQL unescaped, here and in
// the helpers below, so pass fixed names only.
std::vector<std::string> table_columns(Database& db, std::string_view table) {
  return texts_of(db, "SELECT name FROM pragma_table_info('" + std::string(table) + "') ORDER BY cid");
}

// Every column of every row, one line per row.
std::vector<std::string> snapshot(Database& db, std::string_view table) {
  // Builds one expression from the table's current columns; for columns a and b it is quote(a) ||
  // '|' || quote(b). quote() keeps NULL apart from the text 'NULL' and writes blobs as hex, so
  // differences in type show up as well.
  std::string expr;
  for (const auto& column : table_columns(db, table)) {
    if (!expr.empty()) expr += " || '|' || ";
    expr += "quote(" + column + ")";
  }
  // Sorting by the finished line makes the result independent of the order in which a rebuild
  // copied the rows. The order of columns does matter: a rebuild that moved one would change the
  // lines.
  return texts_of(db, "SELECT " + expr + " FROM " + std::string(table) + " ORDER BY 1");
}

// Returns the name together with the full definition, so an index recreated with other columns or
// another condition counts as changed, not just a missing one. Automatic indexes are left out.
std::vector<std::string> indexes(Database& db, std::string_view table) {
  return texts_of(db, "SELECT name || ': ' || sql FROM sqlite_schema WHERE type = 'index' AND "
                      "sql IS NOT NULL AND tbl_name = '" +
                          std::string(table) + "' ORDER BY name");
}

std::vector<std::string> key_targets(Database& db, std::string_view table) {
  return texts_of(db, "SELECT DISTINCT \"table\" FROM pragma_foreign_key_list('" +
                          std::string(table) + "') ORDER BY 1");
}

// Fills the six tables at version 17, records their rows and indexes, applies version 18 and
// compares. The foreign keys are the one thing expected to differ.
TEST(CommunicationsProfileMigrations, DecouplingKeepsEveryRowAndIndex) {
  constexpr std::string_view kRebuilt[] = {
      "basket_item_return_projections", "lottery_order_projections",
      "bill_projections",               "vat_override_projections",
      "mcp_request_daily_stat_projections", "shop_connect_order_projections",
  };
  Database db = fresh_db();
  migrate(db, migrations_through(17));
  exec_ok(db, kTenants);
  // Rows whose targets are missing, as a database may hold them when keys
  // were deferred or off: the rebuild must carry them over as they are.
  exec_ok(db, "PRAGMA foreign_keys = OFF");
  for (std::string_view table : kRebuilt) {
    // Sets the optional times to fixed past values, so a rebuild that dropped them or filled them
    // in anew would show in the snapshot.
    exec_ok(db, row(table, {{"remote_created_at", "'2023-12-31T00:00:00Z'"},
                            {"last_synced_at", "'2024-01-02 03:04:05'"}}));
    // A second row, in the other shop and without those optional times, so that the values they
    // take when left out must survive too.
    exec_ok(db, row(table, {{"id", "'second'"}, {"shop_id", "'s2'"}}));
  }
  // Covers columns the base row leaves empty. The random bytes show that the blob itself is
  // copied, not merely its length, and the tombstone shows that deleted rows are carried over
  // here, unlike in the request log migration.
  exec_ok(db, row("bill_projections",
                  {{"id", "'sealed'"},
                   {"public_attributes_json", "'{\"k\":[1,2]}'"},
                   {"secure_payload", "randomblob(64)"},
                   {"secure_key_version", "3"},
                   {"deleted_at", kLater}}));
  // A shop-wide row has no connection, so it exercises the NULL side of the unique key; the 7
  // tells its counter apart from the zeros of the others.
  exec_ok(db, row("mcp_request_daily_stat_projections",
                  {{"id", "'shop-wide'"}, {"connection_id", "NULL"}, {"total_count", "7"}}));
  // Turns enforcement back on so the migration runs with keys active. SQLite does not check
  // existing rows at this point, so the orphans stay. Both switches must remain outside a
  // transaction, where SQLite ignores them.
  ASSERT_TRUE(db.enable_foreign_keys());

  // Filled in the order of kRebuilt, so position i in both belongs to table i in the comparison
  // below.
  std::vector<std::vector<std::string>> rows_before, indexes_before;
  for (std::string_view table : kRebuilt) {
    rows_before.push_back(snapshot(db, table));
    indexes_before.push_back(indexes(db, table));
    // Confirms that there are keys to remove. If a table pointed at account_shops alone from the
    // start, the check after the migration would prove nothing.
    EXPECT_GT(key_targets(db, table).size(), 1u) << table;
  }

  migrate(db, migrations_through(18));

  // Repeats the same queries after the rebuild and compares them with what was recorded for that
  // table.
  for (std::size_t i = 0; i < std::size(kRebuilt); ++i) {
    const std::string_view table = kRebuilt[i];
    SCOPED_TRACE(table);
    EXPECT_EQ(snapshot(db, table), rows_before[i]);
    EXPECT_EQ(indexes(db, table), indexes_before[i]);
    // The tenant link must be the sole key left. Losing it too would end the cascade from
    // account_shops; keeping another would still tie the rows to resources that may not be
    // mirrored.
    EXPECT_EQ(key_targets(db, table), std::vector<std::string>{"account_shops"});
  }
  // No temporary name of the rebuild may remain. In LIKE an underscore matches any character, so
  // it is escaped to stand for itself; the doubled backslashes reach SQLite as single ones.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%\\_v18' ESCAPE '\\'"),
            0);
  // The orphaned rows are still there, yet nothing is violated, because the keys they broke are
  // gone and their account and shop links exist.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

}  // namespace
}  // namespace qv::storage
