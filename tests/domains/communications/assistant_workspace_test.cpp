// The assistant workspace read over rows written straight into the three
// projection tables: the answer of each section member by member, the
// request checks, the retention window (against SQLite's own datetime()
// comparison at every boundary), the prunes' use of the same window, the
// search's lower-casing (against Python's str.lower()), the rows it refuses,
// and the query plans of the request log.

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "domains/communications/assistant_workspace.h"
#include "domains/content/sealed_mirror_fixture.h"
#include "storage/migrations.h"
#include "storage/sync_preferences.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"

namespace qv::communications {
namespace {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Columns = std::vector<std::pair<std::string, SqlValue>>;

// 2024-06-01T12:00:00.500Z: the clock every read is measured from.
constexpr time::Instant kNow{1717243200, 500'000'000};

// The prefix tells an error from an answer in one string: a JSON answer starts with a brace, so
// tests can branch on starts_with("error:").
std::string code_of(SyncErrorCode code) { return "error:" + std::string(sync::sync_error_code_name(code)); }

// Holds one linked account and shop, a preferences row and a fixed clock. Tests write rows through
// connection(), log() and stat(), then compare what read() or ids() gives back. The row helpers
// all go through insert(), which runs with the table checks off.
class AssistantWorkspaceTest : public qv::test::SealedMirrorTest {
 protected:
  // Account 4242 and shop 77 are repeated literally in the expected JSON below, so changing them
  // here breaks those texts.
  AssistantWorkspaceTest() : SealedMirrorTest("assistant-workspace-test", "4242", "77") {}

  void SetUp() override {
    SealedMirrorTest::SetUp();
    // The read needs this row: RetentionPreferenceDecidesWhichLogsShow deletes it and gets a
    // Database error even for connections.
    qv::test::run_sql(db(), "INSERT INTO sync_preferences (account_id, shop_id) VALUES (?1, ?2)", account_, shop_);
    // With -1 no window applies, so tests that are not about retention see their log rows whatever
    // their age.
    set_retention(-1);
  }

  // The update has no WHERE because the fixture stores a single preferences row. The checks are
  // off around it so that a value the read refuses, such as 48, can be stored whatever the table
  // allows.
  void set_retention(std::int64_t hours) {
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = ON");
    qv::test::run_sql(db(), "UPDATE sync_preferences SET mcp_log_retention_hours = ?1", hours);
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = OFF");
  }

  // One row of `table`: `columns` over `defaults`, checks off so a test can
  // store what the writers refuse.
  void insert(std::string_view table, const Columns& defaults, const Columns& columns) {
    // Account and shop come from the fixture and are added without a lookup, so callers leave them
    // out of `columns` and `defaults`.
    Columns all{{"account_id", account_}, {"shop_id", shop_}};
    for (const auto& c : columns) all.push_back(c);
    // A default is used only if `columns` does not name the same column. A column given as nullptr
    // counts as given, so it stores NULL instead of the default: log("72", {{"status_code",
    // nullptr}}) relies on this.
    for (const auto& d : defaults) {
      bool given = false;
      for (const auto& c : columns) given = given || c.first == d.first;
      if (!given) all.push_back(d);
    }
    // Column names are joined into the SQL while values are bound. The placeholders grow in step
    // with the names, so position i of `all` is parameter i + 1.
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    std::string params;
    for (std::size_t i = 0; i < all.size(); ++i) {
      sql += (i ? ", " : "") + all[i].first;
      params += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + params + ")";
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = ON");
    {
      auto stmt = db().prepare(sql);
      ASSERT_TRUE(stmt) << sql;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        // The visit picks the bind overload for NULL, integer or text from the variant's current
        // type, which keeps the stored column type the one the test wrote.
        std::visit([&](const auto& v) { stmt->bind(index, v); }, all[i].second);
      }
      // A failed insert is reported with EXPECT, which does not leave the function, so the checks
      // are still switched back on below.
      auto done = stmt->run();
      EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
    }
    qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = OFF");
  }

  // The defaults make a row the read accepts: scopes_json stays NULL, and that goes only with a
  // scope_count of 0. A test that sets one of the two usually has to set the other.
  void connection(std::string_view id, const Columns& columns = {}) {
    insert("mcp_connection_projections",
           {{"id", std::string(id)},
            {"connection_status", std::string("active")},
            {"is_verified", std::int64_t{0}},
            {"scope_count", std::int64_t{0}},
            {"payload_hash", std::string(64, 'a')},
            {"remote_updated_at", std::string("2024-05-01T00:00:00.000Z")},
            {"last_synced_at", std::string("2024-06-01 00:00:00")}},
           columns);
  }

  // By default a log row is two hours older than kNow and expires a month later, so it shows under
  // every retention tested except 0. Its creation time is also the same as other default rows',
  // which leaves the id to decide the order.
  void log(std::string_view id, const Columns& columns = {}) {
    insert("mcp_request_log_projections",
           {{"id", std::string(id)},
            {"is_success", std::int64_t{1}},
            {"payload_hash", std::string(64, 'b')},
            {"remote_created_at", std::string("2024-06-01T10:00:00.000Z")},
            {"remote_updated_at", std::string("2024-06-01T10:00:00.000Z")},
            {"retention_expires_at", std::string("2024-07-01T00:00:00.000Z")},
            {"last_synced_at", std::string("2024-06-01 11:00:00")}},
           columns);
  }

  // The default counts agree with each other: 8 + 2 = 10 and 6 + 4 = 10. The read refuses a row
  // whose success and error counts exceed the total, so a test that overrides one count must look
  // at the others.
  void stat(std::string_view id, const Columns& columns = {}) {
    insert("mcp_request_daily_stat_projections",
           {{"id", std::string(id)},
            {"stat_date", std::string("2024-05-31")},
            {"total_count", std::int64_t{10}},
            {"success_count", std::int64_t{8}},
            {"error_count", std::int64_t{2}},
            {"read_count", std::int64_t{6}},
            {"write_count", std::int64_t{4}},
            {"payload_hash", std::string(64, 'c')},
            {"remote_updated_at", std::string("2024-06-01T00:00:00.000Z")},
            {"last_synced_at", std::string("2024-06-01 01:00:00")}},
           columns);
  }

  // The clock is fixed to kNow, so window edges do not move with the time of the run. The location
  // is looked up when the lambda is called, not when the services are built.
  AiMcpServices services() {
    return {*auth_, shared_, [this] { return location_; }, [] { return kNow; }};
  }

  // Filter, limit and offset stay at the request's own defaults; the expected answers show these
  // as limit 100 and offset 0.
  sync::LocalAiMcpRequest request(std::string_view section) {
    sync::LocalAiMcpRequest r;
    r.expected_account_id = account_;
    r.shop_id = shop_;
    r.section = std::string(section);
    return r;
  }

  // Success and failure become one string, so a single EXPECT_EQ covers both and prints the error
  // name when a read fails unexpectedly.
  std::string read(const sync::LocalAiMcpRequest& r) {
    auto answer = local_ai_mcp_workspace(services(), r);
    return answer ? *answer : code_of(answer.error());
  }

  // "id,id,... of total (unopened)".
  std::string ids(const sync::LocalAiMcpRequest& r) {
    const std::string answer = read(r);
    // An error has no items to walk, so it is handed on before the text is parsed as JSON.
    if (answer.starts_with("error:")) return answer;
    const json::Value value = qv::test::parsed(answer);
    std::string out;
    for (const json::Value& item : value.find("items")->as_array()) {
      out += (out.empty() ? "" : ",") + qv::test::text_at(item, {"id"});
    }
    // An empty page leaves `out` empty and gives " of 0 (0)" with its leading blank, which is why
    // expected texts for no rows start with one.
    return out + " of " + qv::test::text_at(value, {"total"}) + " (" + qv::test::text_at(value, {"unopened"}) + ")";
  }
};

// ---- Answers ---------------------------------------------------------------

TEST_F(AssistantWorkspaceTest, ConnectionsAnswerEveryMemberInOrder) {
  // The scopes are stored with a blank after the comma and expected without it, so the read has to
  // parse the list and write it again rather than copy the column.
  connection("12", {{"agent_slug", std::string("claude")},
                    {"agent_name", std::string("Ärzte-Bot")},
                    {"auth_method", std::string("oauth")},
                    {"is_verified", std::int64_t{1}},
                    {"scopes_json", std::string(R"(["orders:read", "products:write"])")},
                    {"scope_count", std::int64_t{2}},
                    {"approved_at", std::string("2024-04-01T00:00:00.000Z")},
                    {"last_used_at", std::string("2024-05-30T08:00:00.000Z")},
                    {"remote_created_at", std::string("2024-03-01T00:00:00.000Z")}});
  // Leaves the optional columns out: they must answer null, while scopeCount still answers the
  // text "0".
  connection("9");
  // The checkpoint's resource name ties it to the section. Without such a row lastSuccessAt is
  // null, as the activity answer in the next test shows.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at)"
                    " VALUES (?1, ?2, 'mcp-connections', '2024-06-01T11:59:00.000Z')",
                    account_, shop_);
  // Compared as one whole text, so member order and types are fixed too: total and scopeCount are
  // JSON strings, limit and offset are numbers.
  EXPECT_EQ(read(request("connections")),
            R"({"accountId":"4242","shopId":"77","section":"connections","total":"2","limit":100,"offset":0,)"
            R"("unopened":"0","lastSuccessAt":"2024-06-01T11:59:00.000Z","retentionHours":-1,"items":[)"
            R"({"kind":"connections","id":"12","agentSlug":"claude","agentName":"Ärzte-Bot","authMethod":"oauth",)"
            R"("status":"active","isVerified":true,"scopes":["orders:read","products:write"],"scopeCount":"2",)"
            R"("mfaVerifiedAt":null,"approvedAt":"2024-04-01T00:00:00.000Z","tokenExpiresAt":null,)"
            R"("lastRequestAt":null,"lastUsedAt":"2024-05-30T08:00:00.000Z","expiresAt":null,"revokedAt":null,)"
            R"("createdAt":"2024-03-01T00:00:00.000Z","updatedAt":"2024-05-01T00:00:00.000Z",)"
            R"("lastSyncedAt":"2024-06-01 00:00:00"},)"
            R"({"kind":"connections","id":"9","agentSlug":null,"agentName":null,"authMethod":null,)"
            R"("status":"active","isVerified":false,"scopes":null,"scopeCount":"0","mfaVerifiedAt":null,)"
            R"("approvedAt":null,"tokenExpiresAt":null,"lastRequestAt":null,"lastUsedAt":null,"expiresAt":null,)"
            R"("revokedAt":null,"createdAt":null,"updatedAt":"2024-05-01T00:00:00.000Z",)"
            R"("lastSyncedAt":"2024-06-01 00:00:00"}]})");
}

TEST_F(AssistantWorkspaceTest, ActivityAndDailyStatsAnswerEveryMemberInOrder) {
  // A 24-hour window opens at 12:00 on 2024-05-31, so both rows below, made at 10:00 and 09:00 on
  // 2024-06-01, stay visible while retentionHours shows a value other than -1.
  set_retention(24);
  // The two integers answer differently: status_code comes back as the number 200, duration_ms as
  // the string "42".
  log("501", {{"connection_id", std::string("12")},
              {"agent_slug", std::string("claude")},
              {"agent_name", std::string("Bot")},
              {"auth_method", std::string("oauth")},
              {"mcp_method", std::string("tools/call")},
              {"tool_name", std::string("list_orders")},
              {"operation", std::string("read")},
              {"risk", std::string("low")},
              {"status_code", std::int64_t{200}},
              {"duration_ms", std::int64_t{42}}});
  // Made an hour before row 501, so it must be listed second. is_success 0 has to answer false,
  // and the columns left out null.
  log("502", {{"is_success", std::int64_t{0}}, {"remote_created_at", std::string("2024-06-01T09:00:00.000Z")}});
  EXPECT_EQ(read(request("activity")),
            R"({"accountId":"4242","shopId":"77","section":"activity","total":"2","limit":100,"offset":0,)"
            R"("unopened":"0","lastSuccessAt":null,"retentionHours":24,"items":[)"
            R"({"kind":"activity","id":"501","connectionId":"12","agentSlug":"claude","agentName":"Bot",)"
            R"("authMethod":"oauth","mcpMethod":"tools/call","toolName":"list_orders","operation":"read",)"
            R"("risk":"low","statusCode":200,"success":true,"durationMs":"42",)"
            R"("createdAt":"2024-06-01T10:00:00.000Z","updatedAt":"2024-06-01T10:00:00.000Z",)"
            R"("lastSyncedAt":"2024-06-01 11:00:00"},)"
            R"({"kind":"activity","id":"502","connectionId":null,"agentSlug":null,"agentName":null,)"
            R"("authMethod":null,"mcpMethod":null,"toolName":null,"operation":null,"risk":null,)"
            R"("statusCode":null,"success":false,"durationMs":null,"createdAt":"2024-06-01T09:00:00.000Z",)"
            R"("updatedAt":"2024-06-01T10:00:00.000Z","lastSyncedAt":"2024-06-01 11:00:00"}]})");

  stat("31", {{"connection_id", std::string("12")}, {"agent_slug", std::string("claude")}});
  // stat_date is answered under the shorter name "date", and the five counts are strings.
  EXPECT_EQ(read(request("daily-stats")),
            R"({"accountId":"4242","shopId":"77","section":"daily-stats","total":"1","limit":100,"offset":0,)"
            R"("unopened":"0","lastSuccessAt":null,"retentionHours":24,"items":[)"
            R"({"kind":"daily-stats","id":"31","connectionId":"12","agentSlug":"claude","date":"2024-05-31",)"
            R"("totalCount":"10","successCount":"8","errorCount":"2","readCount":"6","writeCount":"4",)"
            R"("updatedAt":"2024-06-01T00:00:00.000Z","lastSyncedAt":"2024-06-01 01:00:00"}]})");
}

// Pages nearer the end are read from the other end: every page, at every
// offset and size, holds the rows of the whole list at its place, in its
// order, ties of the sort key broken by id, with left-out rows counted where
// they fall.
TEST_F(AssistantWorkspaceTest, EveryPageIsItsSliceOfTheWholeList) {
  // Takes a time as "HH:MM" and fills in the day, seconds and milliseconds, so rows given the same
  // text tie exactly on the sort key.
  const auto at = [](std::string_view time) {
    return Columns{{"remote_created_at", "2024-06-01T" + std::string(time) + ":00.000Z"}};
  };
  // Rows 1 and 2 tie at 10:00, and 3 and 6 at 11:00. The expected order puts the higher id first
  // in each tie, also when the page is read from the far end.
  log("1", at("10:00"));
  log("2", at("10:00"));
  log("3", at("11:00"));
  log("4", at("09:00"));
  // The newest row is one the read refuses. It still holds place 0, so limit 2 at offset 0 answers
  // "6 of 7 (1)" and not "6,3".
  Columns refused = at("12:00");
  refused.emplace_back("status_code", std::int64_t{99});
  log("5", refused);
  log("6", at("11:00"));
  log("7", at("08:00"));
  // Written out of date order, with two ties. Row 13 is refused for its negative total and sits in
  // the middle of the expected list, so a refused row is also met away from the edge.
  stat("11", {{"stat_date", std::string("2024-05-30")}});
  stat("12", {{"stat_date", std::string("2024-05-31")}});
  stat("13", {{"stat_date", std::string("2024-05-30")}, {"total_count", std::int64_t{-1}}});
  stat("14", {{"stat_date", std::string("2024-05-29")}});
  stat("15", {{"stat_date", std::string("2024-05-31")}});
  const struct {
    std::string section;
    std::vector<std::string> order;
    std::string refused;
  } lists[] = {
      {"activity", {"5", "6", "3", "2", "1", "4", "7"}, "5"},
      {"daily-stats", {"15", "12", "13", "11", "14"}, "13"},
  };
  for (const auto& list : lists) {
    const auto total = static_cast<std::uint32_t>(list.order.size());
    // Limits and offsets run one past the list, so oversized pages, the page starting exactly at
    // the end and one starting beyond it are covered. Seven log rows give 8 limits times 9
    // offsets, 72 pages.
    for (std::uint32_t limit = 1; limit <= total + 1; ++limit) {
      for (std::uint32_t offset = 0; offset <= total + 1; ++offset) {
        SCOPED_TRACE(list.section + " limit " + std::to_string(limit) + " offset " + std::to_string(offset));
        std::string expected;
        int unopened = 0;
        // The expected page is cut from the full order by position. Activity with limit 3 and
        // offset 0 covers 5, 6 and 3, and gives "6,3 of 7 (1)"; an offset at or past the total
        // runs the loop zero times.
        for (std::uint32_t i = offset; i < std::min(total, offset + limit); ++i) {
          // A refused row uses up its place on the page: it is counted as unopened and no later
          // row moves up to replace it.
          if (list.order[i] == list.refused) {
            ++unopened;
            continue;
          }
          expected += (expected.empty() ? "" : ",") + list.order[i];
        }
        sync::LocalAiMcpRequest r = request(list.section);
        r.limit = limit;
        r.offset = offset;
        // The total covers the whole list, refused row included, while the count in brackets
        // covers this page alone.
        EXPECT_EQ(ids(r), expected + " of " + std::to_string(total) + " (" + std::to_string(unopened) + ")");
      }
    }
  }
}

// ---- Request checks --------------------------------------------------------

TEST_F(AssistantWorkspaceTest, RequestChecks) {
  connection("1");
  const std::string invalid = code_of(SyncErrorCode::InvalidRequest);
  struct Case {
    std::string name;
    // Each change is applied to a fresh valid connections request, so the outcome depends on that
    // change alone.
    std::function<void(sync::LocalAiMcpRequest&)> change;
    std::string want;  // "ok" or the error
  };
  // Limits are tried on both sides of the edge. The search limit is in bytes: 254 letters and a
  // two-byte é make 256 and pass. "all" is accepted for connections, where "error" and "success"
  // are not, and dates are checked for connections although that section does not filter by them.
  const Case cases[] = {
      {"section Activity", [](auto& r) { r.section = "Activity"; }, invalid},
      {"section daily_stats", [](auto& r) { r.section = "daily_stats"; }, invalid},
      {"error with connections", [](auto& r) { r.result_filter = "error"; }, invalid},
      {"success with daily-stats", [](auto& r) { r.section = "daily-stats"; r.result_filter = "success"; }, invalid},
      {"all with connections", [](auto& r) { r.result_filter = "all"; }, "ok"},
      {"unknown filter", [](auto& r) { r.section = "activity"; r.result_filter = "ALL"; }, invalid},
      {"limit 0", [](auto& r) { r.limit = 0; }, invalid},
      {"limit 201", [](auto& r) { r.limit = 201; }, invalid},
      {"limit 200", [](auto& r) { r.limit = 200; }, "ok"},
      {"offset 1000001", [](auto& r) { r.offset = 1'000'001; }, invalid},
      {"offset 1000000", [](auto& r) { r.offset = 1'000'000; }, "ok"},
      {"date 2024-02-30", [](auto& r) { r.date_from = "2024-02-30"; }, invalid},
      {"date 2024-2-05", [](auto& r) { r.date_from = "2024-2-05"; }, invalid},
      {"date with a time", [](auto& r) { r.date_to = "2024-02-05T00:00"; }, invalid},
      {"dates reversed", [](auto& r) { r.date_from = "2024-03-02"; r.date_to = "2024-03-01"; }, invalid},
      {"dates equal", [](auto& r) { r.date_from = "2024-03-01"; r.date_to = "2024-03-01"; }, "ok"},
      {"connection 0", [](auto& r) { r.connection_id = "0"; }, invalid},
      {"connection 012", [](auto& r) { r.connection_id = "012"; }, invalid},
      {"connection 2^64", [](auto& r) { r.connection_id = "18446744073709551616"; }, invalid},
      {"connection 2^64-1", [](auto& r) { r.connection_id = "18446744073709551615"; }, "ok"},
      {"search 256 bytes", [](auto& r) { r.search = std::string(254, 'a') + "\u00e9"; }, "ok"},
      {"search 257 bytes", [](auto& r) { r.search = std::string(257, 'a'); }, invalid},
      {"search with a tab", [](auto& r) { r.search = "a\tb"; }, invalid},
      {"search with U+0085", [](auto& r) { r.search = "a\xc2\x85"; }, invalid},
      {"expected account with a blank", [](auto& r) { r.expected_account_id = "4242 "; }, invalid},
      {"shop with a blank", [](auto& r) { r.shop_id = " 77"; }, invalid},
  };
  for (const Case& c : cases) {
    sync::LocalAiMcpRequest r = request("connections");
    c.change(r);
    const std::string answer = read(r);
    // Any answer that is not an error counts as "ok"; what the page holds is left to other tests.
    EXPECT_EQ(answer.starts_with("error:") ? answer : "ok", c.want) << c.name;
  }
}

TEST_F(AssistantWorkspaceTest, ShopAndAccountGuards) {
  // A shop id the shop check takes but that is not numeric.
  qv::test::link_account_shop(db(), account_, "shop_1");
  // "shop_1" is linked to the account, so the refusal comes from the numeric rule and not from the
  // link check.
  sync::LocalAiMcpRequest r = request("connections");
  r.shop_id = "shop_1";
  EXPECT_EQ(read(r), code_of(SyncErrorCode::InvalidRequest));
  // Well formed and numeric, but not linked to this account, hence a different error from the case
  // above.
  r.shop_id = "88";
  EXPECT_EQ(read(r), code_of(SyncErrorCode::ShopNotAvailable));
  // A blank inside the id is InvalidShopId, whereas the leading blank of " 77" in RequestChecks is
  // InvalidRequest; the two are kept apart.
  r.shop_id = "a b";
  EXPECT_EQ(read(r), code_of(SyncErrorCode::InvalidShopId));

  // A forbidden sync is recorded per resource. It closes the activity section only, and
  // connections still answers its empty list.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                    " VALUES (?1, ?2, 'mcp-request-logs', 'sync_forbidden')",
                    account_, shop_);
  EXPECT_EQ(read(request("activity")), code_of(SyncErrorCode::Forbidden));
  EXPECT_EQ(ids(request("connections")), " of 0 (0)");
}

TEST_F(AssistantWorkspaceTest, LastSuccessTextIsCheckedWhenStored) {
  // The stored text is a proper 24-character time followed by 46 zeros, 70 characters in all. The
  // read has to refuse it rather than pass it on as lastSuccessAt.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at)"
                    " VALUES (?1, ?2, 'mcp-request-daily-stats', ?3)",
                    account_, shop_, "2024-06-01T00:00:00.000Z" + std::string(46, '0'));
  EXPECT_EQ(read(request("daily-stats")), code_of(SyncErrorCode::Database));
  // Each section reads its own checkpoint, so a bad text under daily stats must not spoil
  // connections.
  EXPECT_NE(read(request("connections")), code_of(SyncErrorCode::Database));
}

// ---- Retention and the window ------------------------------------------------

TEST_F(AssistantWorkspaceTest, RetentionPreferenceDecidesWhichLogsShow) {
  // One row for each side section, so the loop can show that they answer the same under every
  // retention.
  connection("1");
  stat("2");
  log("10");                                                                     // 2 h old
  log("11", {{"remote_created_at", std::string("2024-05-30T12:00:00.000Z")}});   // 48 h old
  log("12", {{"remote_created_at", std::string("2024-05-01T12:00:00.000Z")}});   // 31 days old
  log("13", {{"retention_expires_at", std::string("2024-06-01T11:00:00.000Z")}});  // expired
  // With -1 even the expired row 13 shows, ahead of row 10 because both were made at 10:00 and the
  // higher id wins. 720 hours are 30 days, so row 12, 31 days old, stays out while row 11, two
  // days old, is in from 168 hours on.
  const struct {
    std::int64_t hours;
    std::string want;
  } cases[] = {
      {-1, "13,10,11,12 of 4 (0)"},
      {0, " of 0 (0)"},
      {24, "10 of 1 (0)"},
      {168, "10,11 of 2 (0)"},
      {720, "10,11 of 2 (0)"},
  };
  for (const auto& c : cases) {
    set_retention(c.hours);
    EXPECT_EQ(ids(request("activity")), c.want) << c.hours;
    // The other sections do not depend on it.
    EXPECT_EQ(ids(request("connections")), "1 of 1 (0)") << c.hours;
    EXPECT_EQ(ids(request("daily-stats")), "2 of 1 (0)") << c.hours;
  }
  // 48 is not a retention the read knows. It fails in all three sections, including the two whose
  // rows do not depend on the value.
  set_retention(48);
  for (std::string_view section : {"connections", "activity", "daily-stats"}) {
    EXPECT_EQ(read(request(section)), code_of(SyncErrorCode::Database)) << section;
  }
  qv::test::run_sql(db(), "DELETE FROM sync_preferences");
  EXPECT_EQ(read(request("connections")), code_of(SyncErrorCode::Database));
}

// The text window selects exactly what SQLite's datetime() comparison with
// the clock selects, for the read and for the prune, at every boundary.
TEST_F(AssistantWorkspaceTest, WindowMatchesTheDatetimeFormAtEveryBoundary) {
  // datetime() drops the fraction, so with the clock at 12:00:00.500 an expiry counts as later
  // only from 12:00:01.000. Two of these six texts pass, the last two.
  const std::vector<std::string> around_now = {
      "2024-06-01T11:59:59.999Z", "2024-06-01T12:00:00.000Z", "2024-06-01T12:00:00.500Z",
      "2024-06-01T12:00:00.999Z", "2024-06-01T12:00:01.000Z", "2024-06-01T12:00:01.001Z",
  };
  for (const std::int64_t hours : {24, 168, 720}) {
    const auto window_start = time::format_utc_millis(*time::add_seconds({kNow.seconds, 0}, -hours * 3600));
    const time::Instant start{kNow.seconds - hours * 3600, 0};
    std::vector<std::string> created;
    // Offsets in milliseconds around the window's first second. The four negative ones fall in an
    // earlier second and are out; 0, 1, 999 and 1000 are in.
    for (const std::int64_t delta_ms : {-1001, -1000, -999, -1, 0, 1, 999, 1000}) {
      const std::int64_t ms = start.seconds * 1000 + delta_ms;
      // Splits milliseconds into whole seconds, rounded down, and nanoseconds: one millisecond
      // before the start becomes the previous second with 999,000,000 ns.
      const time::Instant at{ms >= 0 ? ms / 1000 : (ms - 999) / 1000,
                             static_cast<std::uint32_t>(((ms % 1000) + 1000) % 1000) * 1'000'000};
      created.push_back(*time::format_utc_millis(at));
    }
    ASSERT_TRUE(window_start);
    // The previous round's prune leaves its kept rows behind; without this they would be counted
    // again and collide with the ids, which restart at 101.
    qv::test::run_sql(db(), "DELETE FROM mcp_request_log_projections");
    int id = 100;
    for (const std::string& c : created) {
      // Every creation time is paired with every expiry, 8 times 6, so 48 rows cover each mix of
      // the two conditions.
      for (const std::string& e : around_now) {
        log(std::to_string(++id), {{"remote_created_at", c}, {"retention_expires_at", e}});
      }
    }
    // SQLite's own form, with the clock bound instead of 'now'.
    const std::string now_text = "2024-06-01 12:00:00.500";
    const std::string modifier = "-" + std::to_string(hours) + " hours";
    // The reference count comes from SQLite's own date functions on the same rows. Four creation
    // times and two expiries pass, so 8 rows should be shown.
    const auto expected_shown = qv::test::int_at(
        db(),
        "SELECT COUNT(*) FROM mcp_request_log_projections WHERE datetime(retention_expires_at) > datetime(?1)"
        " AND datetime(remote_created_at) >= datetime(?1, ?2)",
        now_text, modifier);
    // Keeps the comparison from passing on an empty result on both sides.
    ASSERT_GT(expected_shown, 0);
    set_retention(hours);
    sync::LocalAiMcpRequest r = request("activity");
    r.limit = 200;
    const json::Value answer = qv::test::parsed(read(r));
    EXPECT_EQ(qv::test::text_at(answer, {"total"}), std::to_string(expected_shown)) << hours;

    // The rows SQLite would delete are the rows the prune deletes.
    qv::test::exec_ok(db(), "CREATE TEMP TABLE IF NOT EXISTS expected_kept (id TEXT)");
    // The temporary table lives as long as the connection, so it is emptied for each retention.
    qv::test::exec_ok(db(), "DELETE FROM expected_kept");
    // Keeps the rows that are neither expired nor too old. This has to be taken before the prune,
    // which deletes from the same table.
    qv::test::run_sql(db(),
                      "INSERT INTO expected_kept SELECT id FROM mcp_request_log_projections"
                      " WHERE NOT (datetime(retention_expires_at) <= datetime(?1)"
                      " OR datetime(remote_created_at) < datetime(?1, ?2))",
                      now_text, modifier);
    auto pruned = storage::prune_mcp_request_logs(db(), account_, shop_, hours, kNow);
    ASSERT_TRUE(pruned);
    // 48 rows less the 8 shown makes 40 deleted: the prune removes exactly what the read hides.
    EXPECT_EQ(static_cast<std::int64_t>(*pruned), static_cast<std::int64_t>(created.size() * around_now.size()) -
                                                      expected_shown)
        << hours;
    // With the deleted count already right, finding no survivor outside the expected set means the
    // two sets are equal.
    EXPECT_EQ(qv::test::scalar(db(),
                               "SELECT COUNT(*) FROM mcp_request_log_projections"
                               " WHERE id NOT IN (SELECT id FROM expected_kept)"),
              0)
        << hours;
  }
}

// The total of a window or of the whole log adds kept hourly counts; it is
// the count of the rows themselves for creation times in any form, rows
// past their expiry, and after rows are moved to another hour or removed.
TEST_F(AssistantWorkspaceTest, LogTotalsFromHourlyCountsAreCountsOfTheRows) {
  // The window compares times as text, so odd forms land where their characters sort. Against a
  // start of 2024-05-31T12:00:00.000Z, "2024-05-31T13" and "not a time" are in, while
  // "2024-05-31T12", a prefix of the start, and the form with a blank for the T are out. That
  // makes 6 rows for 24 hours.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"2024-06-01T11:59:59.999Z", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T12:00:00.000Z", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T12:00:00.000Z", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T11:59:59.999Z", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T12:30:00+02:00", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31 12:30:00", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T13", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T12", "2024-07-01T00:00:00.000Z"},
      {"2024", "2024-07-01T00:00:00.000Z"},
      {"not a time", "2024-07-01T00:00:00.000Z"},
      {"2024-05-31T18:00:00.000Z", "2024-06-01T12:00:00.000Z"},  // expired
      {"2024-05-31T12:00:00.000Z", "2024-06-01T12:00:00.999Z"},  // expired
      {"2024-05-20T12:00:00.000Z", "2024-06-01T11:00:00.000Z"},  // expired
      {"2024-05-02T12:00:00.000Z", "2024-07-01T00:00:00.000Z"},
      {"2024-05-02T11:59:59.999Z", "2024-07-01T00:00:00.000Z"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    log(std::to_string(200 + i),
        {{"remote_created_at", rows[i].first}, {"retention_expires_at", rows[i].second}});
  }
  // Run after each kind of change, so the kept hourly counts are tested after inserts, updates and
  // deletes and not just when first filled.
  const auto check = [&](std::string_view when) {
    for (const std::int64_t hours : {-1, 24, 168, 720}) {
      SCOPED_TRACE(std::string(when) + " " + std::to_string(hours));
      set_retention(hours);
      // For -1 the total is the plain number of rows, expired ones included, as no window applies.
      std::int64_t counted = qv::test::scalar(db(), "SELECT COUNT(*) FROM mcp_request_log_projections");
      if (hours != -1) {
        const auto window = storage::mcp_log_window(kNow, hours);
        ASSERT_TRUE(window);
        // Counts the rows directly with the window's own text bounds, giving a reference that does
        // not use the hourly counts.
        counted = qv::test::int_at(db(),
                                   "SELECT COUNT(*) FROM mcp_request_log_projections"
                                   " WHERE retention_expires_at >= ?1 AND remote_created_at >= ?2",
                                   window->expires_from, window->created_from);
      }
      // Rows with a creation time in another form are counted, not opened.
      const std::string answer = ids(request("activity"));
      // Cuts out the number between " of " and " (": "203 of 6 (5)" would give "6". The ids in
      // front do not matter here.
      const std::size_t of = answer.find(" of ") + 4;
      EXPECT_EQ(answer.substr(of, answer.find(" (") - of), std::to_string(counted)) << answer;
    }
  };
  check("written");
  // Rows 201 and 206 leave the 24-hour window for an earlier hour; 203 then moves the other way,
  // into it. The total goes from 6 to 5, which needs both the old and the new hour's count
  // adjusted.
  qv::test::run_sql(db(), "UPDATE mcp_request_log_projections SET remote_created_at = '2024-05-31T11:00:00.000Z'"
                          " WHERE id IN ('201', '206')");
  qv::test::run_sql(db(), "UPDATE mcp_request_log_projections SET remote_created_at = '2024-05-31T12:10:00.000Z'"
                          " WHERE id = '203'");
  check("moved");
  // Takes out two live rows and the expired 210. For 24 hours 203, 204 and 209 remain.
  qv::test::run_sql(db(), "DELETE FROM mcp_request_log_projections WHERE id IN ('200', '202', '210')");
  check("removed");
  // An hour that has lost its last row must lose its count row as well, and no count may fall
  // below zero.
  EXPECT_EQ(qv::test::scalar(db(), "SELECT COUNT(*) FROM mcp_request_log_hours WHERE log_rows <= 0"), 0);
}

TEST_F(AssistantWorkspaceTest, DatesSelectWholeDaysAndConnectionsIgnoreThem) {
  connection("1");
  // Rows 20 and 21 are one millisecond apart across midnight, so a day bound that is off by the
  // smallest step shows up.
  log("20", {{"remote_created_at", std::string("2024-05-31T23:59:59.999Z")}});
  log("21", {{"remote_created_at", std::string("2024-06-01T00:00:00.000Z")}});
  log("22", {{"remote_created_at", std::string("2024-06-01T11:59:59.999Z")}});
  stat("30", {{"stat_date", std::string("2024-05-31")}});
  stat("31", {{"stat_date", std::string("2024-06-01")}});
  // A null pointer leaves that side of the range unset, which tests open-ended ranges.
  const auto with_dates = [this](std::string_view section, const char* from, const char* to) {
    sync::LocalAiMcpRequest r = request(section);
    if (from) r.date_from = from;
    if (to) r.date_to = to;
    return ids(r);
  };
  // Equal dates select one full day, from its first millisecond to its last, not an empty range.
  EXPECT_EQ(with_dates("activity", "2024-06-01", "2024-06-01"), "22,21 of 2 (0)");
  EXPECT_EQ(with_dates("activity", "2024-05-31", "2024-05-31"), "20 of 1 (0)");
  EXPECT_EQ(with_dates("activity", nullptr, "2024-05-31"), "20 of 1 (0)");
  // The day after 9999-12-31 has no four-digit year, yet the upper bound must still let everything
  // later than the first date through.
  EXPECT_EQ(with_dates("activity", "2024-05-31", "9999-12-31"), "22,21,20 of 3 (0)");
  EXPECT_EQ(with_dates("daily-stats", "2024-06-01", nullptr), "31 of 1 (0)");
  EXPECT_EQ(with_dates("daily-stats", nullptr, "2024-05-31"), "30 of 1 (0)");
  // No row is that old; the connection is listed all the same because this section takes no notice
  // of dates.
  EXPECT_EQ(with_dates("connections", "2020-01-01", "2020-01-01"), "1 of 1 (0)");
}

TEST_F(AssistantWorkspaceTest, FiltersByConnectionAndResult) {
  connection("5");
  connection("6");
  // The three rows share one creation time, so the expected order is by descending id.
  log("40", {{"connection_id", std::string("5")}, {"is_success", std::int64_t{0}}});
  log("41", {{"connection_id", std::string("5")}});
  log("42", {{"connection_id", std::string("6")}, {"is_success", std::int64_t{0}}});
  sync::LocalAiMcpRequest r = request("activity");
  r.connection_id = "5";
  EXPECT_EQ(ids(r), "41,40 of 2 (0)");
  // Added to the connection filter still set on the request: only row 40 meets both conditions.
  r.result_filter = "error";
  EXPECT_EQ(ids(r), "40 of 1 (0)");
  r.connection_id.reset();
  EXPECT_EQ(ids(r), "42,40 of 2 (0)");
  r.result_filter = "success";
  EXPECT_EQ(ids(r), "41 of 1 (0)");
  sync::LocalAiMcpRequest c = request("connections");
  // In the connections section the same field selects the connection by its own id.
  c.connection_id = "6";
  EXPECT_EQ(ids(c), "6 of 1 (0)");
}

// ---- Search ------------------------------------------------------------------

std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // The cast to unsigned char matters for bytes from 0x80 up, which could be negative as char
    // and index outside the digits. The byte 0xc3 becomes "c3".
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// Python's `text.strip().lower()` as UTF-8, or none without python3.
std::optional<std::string> python_lower(std::string_view text) {
  // The text travels as hex, so the shell sees only digits and letters whatever quotes or blanks
  // it holds, and Python's output is written as raw bytes without a line end.
  const std::string command = "python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('" + hex(text) +
                              "').decode('utf-8').strip().lower().encode('utf-8'))\"";
  // The deleter closes the pipe if the function is left early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  // release() hands the pipe over so it is not closed a second time by the pointer. A non-zero
  // exit status, such as the shell's when python3 is not found, gives no answer instead of an
  // empty one.
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

TEST(UnicodeTrimLower, MatchesPythonsLower) {
  const std::vector<std::string> texts = {
      "  Tool ",           "\u0130stanbul",     "ΟΔΟΣ ΟΔΟΣ",       "Σ",        "ΑΣ.",
      "Stra\u1E9Ee",        "\u01C5ungla",       "\u13A0\u13A1\u13F5", "ÄRZTE",    "\u3000Mixed Case\u00A0",
      "\u2003 ǲ \u2029",    "Ǆ",                 "ΣΑΣ Σ",           "",          "\u0049\u0307",
  };
  for (const std::string& text : texts) {
    const std::optional<std::string> expected = python_lower(text);
    // Without Python there is nothing to compare with, so the test is skipped instead of failing.
    if (!expected) GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(unicode_trim_lower(text), *expected) << hex(text);
  }
}

TEST_F(AssistantWorkspaceTest, SearchLowersBothSidesWithTheUnicodeMapping) {
  connection("1", {{"agent_name", std::string("Ärzte-Bot")}});
  connection("2", {{"agent_slug", std::string("ΟΔΟΣ-agent")}});
  connection("3", {{"auth_method", std::string("OAUTH")}});
  log("50", {{"tool_name", std::string("my-tool-x")}});
  log("51", {{"mcp_method", std::string("tools/call")}});
  log("52", {{"risk", std::string("HIGH")}});
  stat("60", {{"agent_slug", std::string("Straße")}});
  // Passes the text unchanged; trimming and lowering are left to the read, which is what the "
  // Tool " and all-blank cases check.
  const auto search = [this](std::string_view section, std::string text) {
    sync::LocalAiMcpRequest r = request(section);
    r.search = std::move(text);
    return ids(r);
  };
  // Both sides must be lowered beyond ASCII: the stored Ä and the searched Ä have to meet as ä. A
  // lowering limited to ASCII would miss one of this pair of searches.
  EXPECT_EQ(search("connections", "ärzte"), "1 of 1 (0)");
  EXPECT_EQ(search("connections", "ÄRZTE"), "1 of 1 (0)");
  EXPECT_EQ(search("connections", "οδος"), "2 of 1 (0)");
  EXPECT_EQ(search("connections", "oauth"), "3 of 1 (0)");
  // Finds all three because the status is among the searched columns of a connection.
  EXPECT_EQ(search("connections", "active"), "3,2,1 of 3 (0)");
  // Trimmed and lowered to "tool", it matches inside my-tool-x and also inside the method name
  // tools/call.
  EXPECT_EQ(search("activity", "  Tool "), "51,50 of 2 (0)");
  // Blanks alone trim to nothing, and the search then leaves no row out.
  EXPECT_EQ(search("activity", "   "), "52,51,50 of 3 (0)");
  EXPECT_EQ(search("activity", "high"), "52 of 1 (0)");
  EXPECT_EQ(search("daily-stats", "STRASSE"), " of 0 (0)");  // ß stays ß when lowered
  // The capital ẞ lowers to ß, so this meets the stored Straße, unlike the spelling with SS.
  EXPECT_EQ(search("daily-stats", "STRAẞE"), "60 of 1 (0)");
}

// The request log's search texts. Texts where the stored folding and the
// mapping could part: capitals outside ASCII, ß and ẞ, the Turkish dotted
// capital, combining marks, final sigma, title-case digraphs, control
// characters, ill-formed UTF-8 and a NUL, next to plain ASCII and empty
// columns.
struct SearchedColumns {
  // An unset member is stored as NULL and "" as an empty text; the two must end up with the same
  // search text.
  std::optional<std::string> agent_name, agent_slug, tool_name, mcp_method, operation, risk;
  // 99 leaves the row out of the answer, which cannot carry ill-formed UTF-8.
  std::int64_t status_code = 200;
};

// A row's place decides its id, 100 plus the index, and the tests below use both: places 5, 6 and
// 7 are taken as plain, and searches() names ids. New texts therefore belong at the end, with the
// counts in searches() adjusted.
const std::vector<SearchedColumns>& tricky_search_texts() {
  static const std::vector<SearchedColumns> texts = {
      {"ÄRZTE-Bot", "aerzte-bot", "list_orders", "tools/call", "read", "low"},
      {"Straße", "STRAẞE", std::nullopt, std::nullopt, "WRITE", "HIGH"},
      {"\u0130stanbul", "IZMIR", "get_order", std::nullopt, std::nullopt, std::nullopt},
      {"I\u0307 E\u0301cole", "\u0301", "tools", "tools/list", std::nullopt, std::nullopt},
      {"ΟΔΟΣ ΣΑΣ", "ǅ-Agent", "Ǆ", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", "", "", ""},
      {"Tool-X Agent", "tool-x", "UPDATE_STOCK", "tools/call", "write", "medium"},
      {"tab\tBot", "DEL\x7f" "Bot", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::string("lone \xC3" "A lead"), std::string("\x80" "B"), std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, 99},
      {std::string("nul\0Bot", 7), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  return texts;
}

// Six columns joined by single blanks, NULL read as empty. Absent columns still leave their
// blanks: row 102, without its last three, folds to a text ending in three blanks.
constexpr std::string_view kSearchedExpression =
    "COALESCE(agent_name, '') || ' ' || COALESCE(agent_slug, '') || ' ' || COALESCE(tool_name, '') || ' ' ||"
    " COALESCE(mcp_method, '') || ' ' || COALESCE(operation, '') || ' ' || COALESCE(risk, '')";

// Binds NULL explicitly for an unset text, so that NULL and "" stay different in the table.
void bind_optional(storage::Statement& stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    stmt.bind(index, std::string_view(*text));
  } else {
    stmt.bind(index, storage::Null{});
  }
}

// Log `id` of account "1", shop "2", made `minute` minutes after 10:00 on
// 2024-06-01, with `columns` as its searched texts.
void insert_searched_log(storage::Database& db, int id, const SearchedColumns& columns) {
  // Some of the texts hold control characters or broken UTF-8, and one row has a status code the
  // read refuses, so the table checks are off for the insert.
  qv::test::exec_ok(db, "PRAGMA ignore_check_constraints = ON");
  auto stmt = db.prepare(
      "INSERT INTO mcp_request_log_projections (account_id, shop_id, id, agent_name, agent_slug, tool_name,"
      " mcp_method, operation, risk, is_success, payload_hash, remote_created_at, remote_updated_at,"
      " retention_expires_at, last_synced_at, status_code)"
      " VALUES ('1', '2', ?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9, ?9, '2024-07-01T00:00:00.000Z',"
      " '2024-06-01 11:00:00', ?10)");
  ASSERT_TRUE(stmt);
  stmt->bind(1, std::string_view(std::to_string(100 + id)));
  bind_optional(*stmt, 2, columns.agent_name);
  bind_optional(*stmt, 3, columns.agent_slug);
  bind_optional(*stmt, 4, columns.tool_name);
  bind_optional(*stmt, 5, columns.mcp_method);
  bind_optional(*stmt, 6, columns.operation);
  bind_optional(*stmt, 7, columns.risk);
  const std::string hash(64, 'b');
  stmt->bind(8, std::string_view(hash));
  // The minute is padded to two digits, so 7 gives 10:07 and text order follows time order. A
  // later index is a newer row, which is why searches list the highest id first.
  const std::string created = "2024-06-01T10:" + std::string(id < 10 ? "0" : "") + std::to_string(id) + ":00.000Z";
  stmt->bind(9, std::string_view(created));
  stmt->bind(10, columns.status_code);
  ASSERT_TRUE(stmt->run());
  qv::test::exec_ok(db, "PRAGMA ignore_check_constraints = OFF");
}

// Per log row: its stored folding (or "<null>") and the folding of its text
// computed for the row, both as hex.
std::vector<std::pair<std::string, std::string>> stored_and_row_foldings(storage::Database& db) {
  // The query below calls this SQL function, which must be registered on the connection before
  // prepare, or the statement does not compile.
  EXPECT_TRUE(ensure_unicode_lower_function(db));
  // A left join keeps log rows whose text has no entry, and a missing folding shows up as NULL.
  // The ids all have three digits, so ordering them as text matches the order of insertion.
  auto stmt = db.prepare(
      "SELECT t.folded, qv_unicode_lower(" + std::string(kSearchedExpression) +
      ") FROM mcp_request_log_projections AS l LEFT JOIN mcp_request_log_search_texts AS t"
      " ON t.text_id = l.search_text_id ORDER BY l.id");
  EXPECT_TRUE(stmt);
  std::vector<std::pair<std::string, std::string>> out;
  while (stmt && stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    const auto row = stmt->row();
    // "<null>" stays distinct from an empty folding, whose hex is "". Hex also keeps control
    // characters and broken UTF-8 readable in a failure message.
    out.emplace_back(row.type(0) == storage::ColumnType::Null ? "<null>" : hex(row.text(0)), hex(row.text(1)));
  }
  return out;
}

// Applies the leading migrations up to and including `last_version`, which relies on the list
// being in ascending order; the largest integer applies all of them. Account 1 and shop 2 are then
// linked with unlimited retention.
storage::Database migrated_through(std::int64_t last_version) {
  storage::Database db = qv::test::fresh_db();
  const auto all = storage::account_migrations();
  std::size_t count = 0;
  while (count < all.size() && all[count].version <= last_version) ++count;
  EXPECT_TRUE(storage::run_migrations(db, all.first(count)));
  qv::test::link_account_shop(db, "1", "2");
  qv::test::run_sql(db, "INSERT INTO sync_preferences (account_id, shop_id, mcp_log_retention_hours)"
                        " VALUES ('1', '2', -1)");
  return db;
}

TEST(RequestLogSearchTexts, StoredFoldingEqualsTheFoldingOfTheRowsText) {
  storage::Database db = migrated_through(std::numeric_limits<std::int64_t>::max());
  const auto& texts = tricky_search_texts();
  // The inserts do not go through any folding code of the application, so what is folded after
  // this was done in the database itself.
  for (std::size_t i = 0; i < texts.size(); ++i) insert_searched_log(db, static_cast<int>(i), texts[i]);

  // Written straight in SQL: printable ASCII is folded at once, everything
  // else waits for the mapping, and nothing stored disagrees with it.
  auto foldings = stored_and_row_foldings(db);
  ASSERT_EQ(foldings.size(), texts.size());
  for (std::size_t i = 0; i < foldings.size(); ++i) {
    SCOPED_TRACE(i);
    // Places 5 and 6 are all NULL and all empty, 7 is printable ASCII. Place 8 is ASCII as well,
    // but its tab and DEL are not printable, so it has to wait.
    const bool plain = i == 5 || i == 6 || i == 7;
    if (plain) {
      EXPECT_EQ(foldings[i].first, foldings[i].second);
    } else {
      EXPECT_EQ(foldings[i].first, "<null>");
    }
  }

  // Fills in the foldings still missing; after it each stored text must equal the one computed for
  // its row, broken UTF-8 and NUL included.
  ASSERT_TRUE(fold_request_log_search_texts(db, "1", "2"));
  foldings = stored_and_row_foldings(db);
  for (std::size_t i = 0; i < foldings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(foldings[i].first, foldings[i].second);
  }
  // The mapping itself, so the comparison above is not of a text with itself.
  EXPECT_EQ(*qv::test::text_at(db, "SELECT t.folded FROM mcp_request_log_projections AS l"
                                   " JOIN mcp_request_log_search_texts AS t ON t.text_id = l.search_text_id"
                                   " WHERE l.id = '102'"),
            "i\u0307stanbul izmir get_order   ");

  // A changed text gets its own entry; the old one keeps its folding.
  qv::test::run_sql(db, "UPDATE mcp_request_log_projections SET agent_name = 'NEU Ärzte' WHERE id = '107'");
  // Folds to the same text as before, since only the case changes, yet gets an entry of its own.
  // The 11 rows began with 10 entries, as the NULL and the empty row share one; the two updates
  // add two and drop none, so 12 are expected.
  qv::test::run_sql(db, "UPDATE mcp_request_log_projections SET risk = 'LOW' WHERE id = '100'");
  ASSERT_TRUE(fold_request_log_search_texts(db, "1", "2"));
  foldings = stored_and_row_foldings(db);
  for (std::size_t i = 0; i < foldings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(foldings[i].first, foldings[i].second);
  }
  // NULL and empty columns give the same text.
  EXPECT_EQ(qv::test::scalar(db, "SELECT COUNT(*) FROM mcp_request_log_search_texts"),
            static_cast<std::int64_t>(texts.size()) + 1);
}

// The searches the tests below ask, each with the ids it finds.
const std::vector<std::pair<std::string, std::string>>& searches() {
  // Matches are on the folded text: "istanbul" finds nothing because the dotted capital lowers to
  // i plus a combining dot, which stands between the i and the s. "bot" is in rows 100, 108 and
  // 110, but 108 and 110 cannot be answered, hence "100 of 3 (2)".
  static const std::vector<std::pair<std::string, std::string>> cases = {
      {"ärzte", "100 of 1 (0)"},
      {"  ÄRZTE ", "100 of 1 (0)"},
      {"straße", "101 of 1 (0)"},
      {"STRAẞE", "101 of 1 (0)"},
      {"strasse", " of 0 (0)"},
      {"i\u0307stanbul", "102 of 1 (0)"},
      {"\u0130STANBUL", "102 of 1 (0)"},
      {"istanbul", " of 0 (0)"},
      {"e\u0301cole", "103 of 1 (0)"},
      {"οδος σας", "104 of 1 (0)"},
      {"ǆ", "104 of 1 (0)"},
      {"tool-x", "107 of 1 (0)"},
      {"tools/call", "107,100 of 2 (0)"},
      // The rows with a control character, ill-formed UTF-8 or a NUL in
      // their texts are found and counted but left out.
      {"   ", "107,106,105,104,103,102,101,100 of 11 (3)"},
      {"lone", " of 1 (1)"},
      {"bot", "100 of 3 (2)"},
  };
  return cases;
}

// "ids of total (unopened)" of an activity search.
std::string searched_ids(storage::Database& db, const std::string& search) {
  // Calls the inner read with the database, account, shop and section given outright, so no
  // fixture or services are needed.
  sync::LocalAiMcpRequest r;
  r.expected_account_id = "1";
  r.shop_id = "2";
  r.section = "activity";
  r.search = search;
  auto answer = read_ai_mcp_workspace(db, r, "1", "2", AiMcpSection::Activity, kNow);
  if (!answer) return code_of(answer.error());
  const json::Value value = qv::test::parsed(*answer);
  std::string out;
  for (const json::Value& item : value.find("items")->as_array()) {
    out += (out.empty() ? "" : ",") + qv::test::text_at(item, {"id"});
  }
  return out + " of " + qv::test::text_at(value, {"total"}) + " (" + qv::test::text_at(value, {"unopened"}) + ")";
}

// A database that had its log before the search texts existed answers every
// search as a new one, before its texts outside ASCII are folded and after.
TEST(RequestLogSearchTexts, MigratedDatabaseAnswersAsANewOne) {
  // Stops at version 72, where the log has no search texts yet. The rows go in at that point, so
  // the later migrations have to build the texts for rows already stored.
  storage::Database migrated = migrated_through(72);
  storage::Database fresh = migrated_through(std::numeric_limits<std::int64_t>::max());
  const auto& texts = tricky_search_texts();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    insert_searched_log(migrated, static_cast<int>(i), texts[i]);
    insert_searched_log(fresh, static_cast<int>(i), texts[i]);
  }
  ASSERT_TRUE(storage::run_migrations(migrated, storage::account_migrations()));
  // Only the new database is folded here. The migrated one enters the first pass with its texts
  // outside printable ASCII still waiting.
  ASSERT_TRUE(fold_request_log_search_texts(fresh, "1", "2"));
  // The unfolded pass has to come first, since folding is not undone. It shows that a search also
  // finds rows whose folding is not stored yet.
  for (const bool folded : {false, true}) {
    if (folded) ASSERT_TRUE(fold_request_log_search_texts(migrated, "1", "2"));
    for (const auto& [search, found] : searches()) {
      SCOPED_TRACE(hex(search) + (folded ? " folded" : ""));
      // The new database is held to the written-out results, so the two cannot agree on a wrong
      // answer unnoticed.
      EXPECT_EQ(searched_ids(fresh, search), found);
      sync::LocalAiMcpRequest r;
      r.expected_account_id = "1";
      r.shop_id = "2";
      r.section = "activity";
      r.search = search;
      // Compares the complete results, so row contents and order count as well as ids and totals.
      EXPECT_EQ(read_ai_mcp_workspace(migrated, r, "1", "2", AiMcpSection::Activity, kNow),
                read_ai_mcp_workspace(fresh, r, "1", "2", AiMcpSection::Activity, kNow));
    }
  }
}

// ---- Rows that fail their checks -------------------------------------------

TEST_F(AssistantWorkspaceTest, RowsFailingTheirChecksAreLeftOutAndCounted) {
  // Three scopes stored against a count of 2: the count must match the list.
  connection("1", {{"scopes_json", std::string(R"(["a","b","c"])")}, {"scope_count", std::int64_t{2}}});
  // Here the count is right, but one scope is an empty text.
  connection("2", {{"scopes_json", std::string(R"(["a",""])")}, {"scope_count", std::int64_t{2}}});
  connection("3", {{"scope_count", std::int64_t{1}}});  // NULL scopes need a count of 0
  // The array itself is fine; the text left after its end makes the column invalid.
  connection("4", {{"scopes_json", std::string(R"(["a"] x)")}, {"scope_count", std::int64_t{1}}});
  connection("05");                                      // not a numeric id
  connection("6", {{"last_used_at", std::string("yesterday")}});
  connection("7", {{"connection_status", std::string("")}});
  connection("8", {{"scopes_json", std::string(R"(["a"])")}, {"scope_count", std::int64_t{1}}});
  // The total still counts all eight rows, and the seven refused ones are reported, so a reader
  // can tell rows are withheld.
  EXPECT_EQ(ids(request("connections")), "8 of 8 (7)");

  log("70", {{"status_code", std::int64_t{99}}});
  log("71", {{"is_success", std::int64_t{2}}});
  // A missing status code is accepted, in contrast to 99 in row 70, so this is the one log row
  // that is answered.
  log("72", {{"status_code", nullptr}});
  log("73", {{"duration_ms", std::int64_t{-1}}});
  log("74", {{"connection_id", std::string("abc")}});
  log("75", {{"tool_name", std::string("a\nb")}});
  EXPECT_EQ(ids(request("activity")), "72 of 6 (5)");

  // 5 + 6 = 11 is more than the total of 10, so the row is refused; row 83 below has 5 + 5 = 10
  // and passes.
  stat("80", {{"success_count", std::int64_t{5}}, {"error_count", std::int64_t{6}}, {"total_count", std::int64_t{10}}});
  // The largest 64-bit integer plus 1 does not fit, so a check that simply added the two counts
  // would overflow.
  stat("81", {{"read_count", std::int64_t{9'223'372'036'854'775'807}}, {"write_count", std::int64_t{1}}});
  stat("82", {{"stat_date", std::string("2024-02-30")}});
  stat("83", {{"success_count", std::int64_t{5}}, {"error_count", std::int64_t{5}}, {"total_count", std::int64_t{10}}});
  EXPECT_EQ(ids(request("daily-stats")), "83 of 4 (3)");
}

// ---- Query plans -----------------------------------------------------------

std::string plan_of(storage::Database& db, std::string_view sql, const std::vector<AiMcpBound>& bounds,
                    bool paged) {
  // Only the plan is asked for, so the statement itself is not run, not even the DELETE passed in
  // by the prune check.
  auto stmt = db.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return "";
  int index = 0;
  // Parameters are numbered in the order of the bounds, so that order must be the one the SQL
  // expects.
  for (const AiMcpBound& bound : bounds) {
    if (const auto* text = std::get_if<std::string>(&bound)) {
      stmt->bind(++index, std::string_view(*text));
    } else {
      stmt->bind_int64(++index, std::get<std::int64_t>(bound));
    }
  }
  // Page statements take a limit and an offset after their bounds; count statements do not.
  if (paged) {
    stmt->bind_int64(++index, 100);
    stmt->bind_int64(++index, 0);
  }
  std::string plan;
  for (;;) {
    auto step = stmt->step();
    if (!step || *step == storage::StepResult::Done) break;
    // Column 3 of SQLite's plan rows holds the readable step, such as a SEARCH or SCAN of a table.
    plan += std::string(stmt->row().text(3)) + "\n";
  }
  return plan;
}

TEST_F(AssistantWorkspaceTest, NoPageCountOrPruneScansOrSortsTheLog) {
  // The statements of the search case call the lowering function, and even explaining them fails
  // if it is not registered.
  ASSERT_TRUE(ensure_unicode_lower_function(db()));
  const AiMcpPage page{AiMcpSection::Activity, 100, 0};
  const struct {
    std::string name;
    std::function<void(sync::LocalAiMcpRequest&)> change;
  } cases[] = {
      {"unfiltered", [](auto&) {}},
      {"errors", [](auto& r) { r.result_filter = "error"; }},
      {"one connection", [](auto& r) { r.connection_id = "12"; }},
      {"one day", [](auto& r) { r.date_from = "2024-05-30"; r.date_to = "2024-05-30"; }},
      {"search", [](auto& r) { r.search = "tool"; }},
  };
  for (const std::int64_t hours : {-1, 24, 720}) {
    for (const auto& c : cases) {
      sync::LocalAiMcpRequest r = request("activity");
      c.change(r);
      const AiMcpQuery query = build_ai_mcp_query(page, r, account_, shop_, hours, kNow);
      // The count has its own list of bounds, while both page directions share the other, so each
      // statement is paired with a flag that picks the right list.
      for (const auto& [sql, paged] : {std::pair{query.count_sql, false}, std::pair{query.page_sql, true},
                                       std::pair{query.reverse_page_sql, true}}) {
        const std::string plan = plan_of(db(), sql, paged ? query.bounds : query.count_bounds, paged);
        // SQLite writes SCAN when it walks a whole table or index, and TEMP B-TREE when it has to
        // sort. Either would make the cost grow with the full log instead of the part asked for.
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << c.name << " " << hours << "\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << c.name << " " << hours << "\n" << plan;
      }
    }
  }
  // The DELETE is written out here and not taken from prune_mcp_request_logs, so a change to the
  // condition there has to be repeated here.
  const std::string prune = plan_of(
      db(),
      "DELETE FROM mcp_request_log_projections WHERE account_id = ?1 AND shop_id = ?2"
      " AND (retention_expires_at < ?3 OR remote_created_at < ?4)",
      {account_, shop_, std::string("2024-06-01T12:00:01.000Z"), std::string("2024-05-31T12:00:00.000Z")}, false);
  EXPECT_EQ(prune.find("SCAN"), std::string::npos) << prune;
}

// ---- Carried-over rows -------------------------------------------------------

// Rows carried over from the first request log hold SQLite's own date-time
// form; the window migration rewrites them canonically, as datetime() reads
// them, and leaves canonical and unreadable texts alone.
TEST(McpRequestLogWindowMigration, RewritesCarriedOverTimesCanonically) {
  storage::Database db = qv::test::fresh_db();
  const auto all = storage::account_migrations();
  std::size_t before = 0;
  while (before < all.size() && all[before].version < 67) ++before;
  // Makes sure there is a migration from version 67 on left to run; otherwise the rows would be
  // compared without having been rewritten.
  ASSERT_LT(before, all.size());
  ASSERT_TRUE(storage::run_migrations(db, all.first(before)));
  qv::test::link_account_shop(db, "1", "2");
  // The rows carry an empty hash and an unreadable time, so they are stored with the checks off.
  qv::test::exec_ok(db, "PRAGMA ignore_check_constraints = ON");
  qv::test::exec_ok(db,
                    "INSERT INTO mcp_request_log_projections (account_id, shop_id, id, is_success, payload_hash,"
                    " remote_created_at, remote_updated_at, retention_expires_at) VALUES"
                    " ('1', '2', 'a', 0, '', '2024-03-05 10:00:00', '2024-03-05T12:00:00+02:00', '2024-03-06 10:00:00'),"
                    " ('1', '2', 'b', 0, '', '2024-03-05T10:00:00.123Z', 'not a time', '2024-03-05 10:00:00.9996')");
  // Gets the full list, of which the first `before` are already applied; the rows written in
  // between are what the remaining ones have to convert.
  ASSERT_TRUE(storage::run_migrations(db, all));
  const auto row = [&](std::string_view id) {
    return *qv::test::text_at(db,
                              "SELECT remote_created_at || '|' || remote_updated_at || '|' || retention_expires_at"
                              " FROM mcp_request_log_projections WHERE id = ?1",
                              id);
  };
  // 12:00 at +02:00 is 10:00 UTC, and the texts without a fraction gain ".000".
  EXPECT_EQ(row("a"), "2024-03-05T10:00:00.000Z|2024-03-05T10:00:00.000Z|2024-03-06T10:00:00.000Z");
  // .9996 seconds rounds to a full 1000 milliseconds, so the expiry carries over into the next
  // second. The canonical time and the unreadable one come through unchanged.
  EXPECT_EQ(row("b"), "2024-03-05T10:00:00.123Z|not a time|2024-03-05T10:00:01.000Z");
}

}  // namespace
}  // namespace qv::communications
