// The sealed audience stream copy: refreshes through a stand-in platform
// call that answers scripted user and source pages, and the audience read
// with its in-memory search, sort and paging.

#include "domains/incentives/stream_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "marketing_cache_fixture.h"
#include "records/kept_records.h"
#include "session/account_cancellation.h"

namespace qv::incentives {
namespace {

using namespace test_support;

constexpr std::string_view kNamespace = "stream-cache-test-namespace";

std::string user(std::string_view id, std::string_view extra = {}) {
  std::string text = R"({"id":)" + std::string(id);
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

std::vector<std::string> users(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(user(std::to_string(first - i), R"("name":"U")"));
  return out;
}

struct Query {
  std::optional<std::string> search;
  std::optional<std::string> sort_by;
  std::optional<bool> sort_desc;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;

  sync::LocalStreamAudienceRequest request() const {
    sync::LocalStreamAudienceRequest r;
    r.expected_account_id = std::string(kAccount);
    r.shop_id = std::string(kShop);
    r.search = search;
    r.sort_by = sort_by;
    r.sort_desc = sort_desc;
    r.limit = limit;
    r.offset = offset;
    return r;
  }
};

class StreamCacheTest : public MarketingCacheTest {
 protected:
  StreamCacheTest() : MarketingCacheTest(kNamespace) {}

  std::string answer_for(const sync::ApiRequest& request) override {
    if (request.operation == "marketing.stream.sources") return sources_;
    const std::size_t page = std::stoul(request.query.at("offset")) / kStreamUserPageSize;
    if (page_for_) return page_for_(page);
    return page < pages_.size() ? pages_[page] : page_json("stream_users", {});
  }

  std::string refresh(std::string_view account = kAccount, std::string_view shop = kShop) {
    requests_.clear();
    return text_or_code(refresh_stream_cache(services(), {{std::string(account), std::string(shop)}}));
  }
  std::string refresh_with(std::vector<std::string> pages, std::string sources = page_json("streams", {})) {
    pages_ = std::move(pages);
    sources_ = std::move(sources);
    return refresh();
  }
  std::string read(const Query& query) { return text_or_code(local_stream_audience(services(), query.request())); }
  static std::string ids_of(const std::string& answer, std::string_view member = "items") {
    const json::Value value = test::parsed(answer);
    const json::Value* list = value.find(member);
    if (list == nullptr || !list->is_array()) return "<none>";
    std::string ids;
    for (const json::Value& item : list->as_array()) ids += (ids.empty() ? "" : ",") + test::text_at(item, {"id"});
    return ids;
  }

  std::string whole_copy() {
    return test::text_of(db(),
                         "SELECT ifnull((SELECT group_concat(r, ';') FROM (SELECT kind || '|' || id || '|' ||"
                         " hex(payload_envelope) || '|' || payload_key_version || '|' ||"
                         " ifnull(remote_updated_at, '-') || '|' || cached_at AS r FROM stream_cache_records"
                         " ORDER BY kind, id)), '') || '#' ||"
                         " ifnull((SELECT refreshed_at || '|' || total FROM stream_cache_state), 'never')");
  }
  std::int64_t rows_of(std::string_view kind) {
    return test::int_at(db(), "SELECT count(*) FROM stream_cache_records WHERE kind = ?1", kind);
  }
  std::int64_t stored_total() { return test::scalar(db(), "SELECT total FROM stream_cache_state"); }

  std::vector<std::string> pages_;
  std::string sources_ = page_json("streams", {});
  std::function<std::string(std::size_t)> page_for_;
};

TEST_F(StreamCacheTest, RefreshPagesTheUsersThenAsksForOneSourcePage) {
  struct Case {
    std::string name;
    int users;
    std::string total_member;
    std::size_t user_requests;
    std::int64_t rows;
    std::int64_t total;
  };
  const std::vector<Case> cases{
      {"no audience", 0, "", 1, 0, 0},
      {"exactly one page", 200, "", 2, 200, 200},
      {"25,000 users", 25000, R"("total":25000)", 100, 20000, 25000},
  };
  std::vector<std::string> channels;
  for (int i = 1; i <= 150; ++i) channels.push_back(user(std::to_string(i), R"("agent":"web")"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_for_ = [&](std::size_t page) {
      const int first = c.users - static_cast<int>(page * 200);
      return page_json("stream_users", users(first, std::clamp(first, 0, 200)), c.total_member);
    };
    sources_ = page_json("streams", channels);
    const json::Value answer = test::parsed(refresh());
    ASSERT_EQ(requests_.size(), c.user_requests + 1);
    for (std::size_t i = 0; i < c.user_requests; ++i) {
      const sync::ApiRequest& r = requests_[i];
      EXPECT_EQ(r.operation, "marketing.stream.list");
      EXPECT_EQ(r.expected_account_id, std::optional<std::string>(kAccount));
      EXPECT_EQ(r.params.at("shop_id"), kShop);
      EXPECT_EQ(r.query.at("limit"), "200");
      EXPECT_EQ(r.query.at("offset"), std::to_string(i * 200));
      EXPECT_EQ(r.query.at("sortBy"), "created_at");
      EXPECT_EQ(r.query.at("sortDesc"), "true");
    }
    const sync::ApiRequest& s = requests_.back();
    EXPECT_EQ(s.operation, "marketing.stream.sources");
    EXPECT_EQ(s.expected_account_id, std::optional<std::string>(kAccount));
    EXPECT_EQ(s.query.size(), 2u);
    EXPECT_EQ(s.query.at("limit"), "100");
    EXPECT_EQ(s.query.at("offset"), "0");
    EXPECT_EQ(rows_of("user"), c.rows);
    // What the single source page returned is stored; no second page.
    EXPECT_EQ(rows_of("source"), 150);
    EXPECT_EQ(stored_total(), c.total);
    EXPECT_EQ(test::text_at(answer, {"total"}), std::to_string(c.total));
    EXPECT_EQ(test::text_at(answer, {"refreshedAt"}).size(), 20u);
  }
}

TEST_F(StreamCacheTest, TotalCountsUsersReceivedWithOrWithoutAnId) {
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    std::int64_t rows;
    std::int64_t total;
  };
  const std::vector<Case> cases{
      {"reported below the users", {page_json("stream_users", users(5, 5), R"("total":3)")}, 5, 5},
      {"three without an id",
       {page_json("stream_users", {user("1"), user("2"), user("null"), user(R"("")"), user(R"(" ")")},
                  R"("total":3)")},
       2, 5},
      {"first usable total wins",
       {page_json("stream_users", users(400, 200), R"("total":-1)"),
        page_json("stream_users", users(200, 10), R"("total":450)")},
       210, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(refresh_with(c.pages).starts_with("error:"));
    EXPECT_EQ(rows_of("user"), c.rows);
    EXPECT_EQ(stored_total(), c.total);
  }
}

// A user and a source may share an id: each is sealed under its own record
// key, and a user seen again on a later page is kept once.
TEST_F(StreamCacheTest, KindsShareIdsAndRepeatsAreKeptOnce) {
  std::vector<std::string> second{user("201", R"("name":"again")"), user("42")};
  ASSERT_FALSE(refresh_with({page_json("stream_users", users(400, 200)), page_json("stream_users", second)},
                            page_json("streams", {user("42", R"("agent":"a")")}))
                   .starts_with("error:"));
  EXPECT_EQ(rows_of("user"), 201);
  EXPECT_EQ(rows_of("source"), 1);
  const std::string answer = read({});
  EXPECT_EQ(ids_of(answer, "sources"), "42");
  const json::Value value = test::parsed(read({.search = "again"}));
  EXPECT_EQ(test::text_at(value, {"total"}), "0");
  EXPECT_EQ(test::text_at(value, {"unopened"}), "0");
}

TEST_F(StreamCacheTest, AFailedRefreshKeepsThePreviousCopy) {
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    std::string sources;
    std::map<std::size_t, sync::ApiErrorCode> failures;
    std::string code;
  };
  const std::string full = page_json("stream_users", users(400, 200));
  const std::string empty_sources = page_json("streams", {});
  const std::vector<Case> cases{
      {"users page is no object", {"\"x\""}, empty_sources, {}, "sync_invalid_server_response"},
      {"no stream_users", {R"({"total":1})"}, empty_sources, {}, "sync_invalid_server_response"},
      {"error-shaped page 2", {full, R"({"message":"later"})"}, empty_sources, {}, "sync_invalid_server_response"},
      {"sources page without streams", {page_json("stream_users", users(2, 2))}, R"({"streams":"none"})", {},
       "sync_invalid_server_response"},
      {"403 on page 2", {full, full}, empty_sources, {{1, sync::ApiErrorCode::Forbidden}}, "sync_forbidden"},
      {"403 on the sources", {page_json("stream_users", users(2, 2))}, empty_sources,
       {{1, sync::ApiErrorCode::Forbidden}}, "sync_forbidden"},
      {"id of 129 bytes", {page_json("stream_users", {user("\"" + std::string(129, '1') + "\"")})}, empty_sources,
       {}, "sync_invalid_server_response"},
      {"updated_at of 65 bytes",
       {page_json("stream_users", {user("1", R"("updated_at":")" + std::string(65, '2') + "\"")})}, empty_sources,
       {}, "sync_response_too_large"},
      {"source is no object", {page_json("stream_users", {})}, page_json("streams", {"7"}), {},
       "sync_invalid_server_response"},
      {"total above INT64_MAX", {page_json("stream_users", users(1, 1), R"("total":18446744073709551615)")},
       empty_sources, {}, "sync_invalid_server_response"},
  };
  ASSERT_FALSE(refresh_with({page_json("stream_users", users(3, 3))}, page_json("streams", {user("9")}))
                   .starts_with("error:"));
  const std::string before = whole_copy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    failures_ = c.failures;
    EXPECT_EQ(refresh_with(c.pages, c.sources), "error:" + c.code);
    EXPECT_EQ(whole_copy(), before);
  }
  failures_.clear();

  // No key: nothing asked, no key made.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  EXPECT_EQ(refresh(), "error:sync_not_configured");
  EXPECT_TRUE(requests_.empty());
  auto key = storage::load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(key);
  EXPECT_FALSE(*key);
  ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));

  // An unlinked shop is fetched, then refused before any write.
  EXPECT_EQ(refresh(kAccount, "78"), "error:sync_shop_not_available");
  EXPECT_FALSE(requests_.empty());

  // A switch of account during the download writes nothing.
  pages_ = {page_json("stream_users", users(5, 5))};
  on_call_ = [this](std::size_t index) {
    if (index == 0) {
      ASSERT_TRUE(auth_->switch_active_account("5151"));
    }
  };
  EXPECT_EQ(refresh(), "error:sync_authentication_changed");
  for (const sync::ApiRequest& request : requests_) {
    EXPECT_EQ(request.expected_account_id, std::optional<std::string>(kAccount));
  }
  EXPECT_EQ(whole_copy(), before);
}

// ---- local_stream_audience ---------------------------------------------------

TEST_F(StreamCacheTest, AShopNeverPulledReadsEmpty) {
  EXPECT_EQ(read({}), R"({"accountId":"4242","shopId":"77","total":0,"cachedTotal":0,"limit":100,"offset":0,)"
                      R"("unopened":0,"refreshedAt":null,"sources":[],"items":[]})");
}

// The rows come newest time first, ties and rows without a time in id
// order, at most kStreamReadCap of a kind: the cap may cut a run of equal
// times, and then keeps its lowest ids.
TEST_F(StreamCacheTest, RowsComeInReadOrderUpToTheCap) {
  struct Case {
    std::string name;
    std::string time;  // of row n
  };
  const std::vector<Case> cases{
      {"the cap cuts the rows without a time", "CASE WHEN n % 7 = 0 THEN NULL ELSE '2024-01-0' || (n % 4) END"},
      {"the cap cuts a run of one time", "'2024-01-0' || (n % 3)"},
      {"every row its own time", "printf('2024-%08d', (n * 7919) % 30011)"},
  };
  const std::int64_t rows = kStreamReadCap + 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::exec_ok(db(), "DELETE FROM stream_cache_records");
    test::exec_ok(db(), "WITH RECURSIVE n(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM n WHERE n < " +
                            std::to_string(rows) +
                            ") INSERT INTO stream_cache_records (account_id, shop_id, kind, id, payload_envelope,"
                            " payload_key_version, remote_updated_at) SELECT '" + std::string(kAccount) + "', '" +
                            std::string(kShop) + "', 'user', 'u' || n, zeroblob(60), 1, " + c.time + " FROM n");
    const std::string expected =
        test::text_of(db(), "SELECT group_concat(id) FROM (SELECT id FROM stream_cache_records WHERE kind = 'user'"
                            " ORDER BY remote_updated_at DESC, id LIMIT " + std::to_string(kStreamReadCap) + ")");
    const auto read_rows = read_stream_cache_rows(db(), kAccount, kShop);
    ASSERT_TRUE(read_rows.has_value());
    std::string ids;
    for (const SealedCacheRow& row : read_rows->users) ids += (ids.empty() ? "" : ",") + row.id;
    EXPECT_EQ(read_rows->users.size(), static_cast<std::size_t>(kStreamReadCap));
    EXPECT_EQ(ids, expected);
  }
}

TEST_F(StreamCacheTest, RequestChecksInTheirOrder) {
  struct Case {
    Query request;
    std::string outcome;
  };
  const std::vector<Case> cases{
      {{.limit = 0}, "error:sync_invalid_request"},
      {{.limit = 201}, "error:sync_invalid_request"},
      {{.sort_by = "nope", .limit = 0}, "error:sync_invalid_request"},
      {{.limit = 200}, "limit 200"},
      {{.search = " " + std::string(64, 'a') + "\u3000"}, "limit 100"},
      {{.search = std::string(65, 'a')}, "error:sync_invalid_request"},
      {{.sort_by = "Name"}, "error:sync_invalid_request"},
      {{.sort_by = " name"}, "error:sync_invalid_request"},
      {{.sort_by = "updated_at"}, "limit 100"},
  };
  for (const Case& c : cases) {
    const std::string answer = read(c.request);
    if (c.outcome.starts_with("error:")) {
      EXPECT_EQ(answer, c.outcome);
    } else {
      EXPECT_EQ("limit " + test::text_at(test::parsed(answer), {"limit"}), c.outcome);
    }
  }
}

TEST_F(StreamCacheTest, UsersAndSourcesShowTheirMembers) {
  ASSERT_FALSE(
      refresh_with({page_json("stream_users",
                              {user("1", R"("uid":"u1","name":"Ann","email":"","phone":5,"agents":"[1,2]",)"
                                         R"("tags":"x","device":{"os":"y"},"data":null,"created_at":"c",)"
                                         R"("updated_at":"2024-01-02","secret":1)"),
                               user("2", R"("deleted_at":false)"), user("3", R"("agents":4)"),
                               user("4", R"("name":")" + std::string(8193, 'n') + "\"")})},
                   page_json("streams", {user("8", R"("agent":"web","access_key":"k-1","deleted_at":"x")"),
                                         user("9", R"("access_key":")" + std::string(1025, 'k') + "\"")}))
          .starts_with("error:"));
  const std::string answer = read({});
  EXPECT_NE(answer.find(R"("sources":[{"id":"8","agent":"web","access_key":"k-1","created_at":null}])"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"("items":[{"id":"1","uid":"u1","name":"Ann","email":null,"phone":"5",)"
                        R"("agents":[1,2],"tags":null,"device":{"os":"y"},"data":null,"created_at":"c",)"
                        R"("updated_at":"2024-01-02"}])"),
            std::string::npos)
      << answer;
  const json::Value value = test::parsed(answer);
  EXPECT_EQ(test::text_at(value, {"unopened"}), "3");
  EXPECT_EQ(test::text_at(value, {"cachedTotal"}), "1");

  // Another key version, then no key at all: unopened, never an error.
  ASSERT_TRUE(db().exec("UPDATE stream_cache_records SET payload_key_version = 2 WHERE id = '1'"));
  EXPECT_EQ(test::text_at(test::parsed(read({})), {"unopened"}), "4");
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  const json::Value keyless = test::parsed(read({}));
  EXPECT_EQ(test::text_at(keyless, {"unopened"}), "6");
  EXPECT_EQ(test::text_at(keyless, {"cachedTotal"}), "0");
  EXPECT_EQ(test::text_at(keyless, {"sources"}), "[]");
}

// ---- Search and sort against Python ------------------------------------------

// A copy large enough to be opened on several threads answers as one
// thread would: the users in row order (equal keys keep it), every row
// that does not open or decode counted once, deleted users left out.
TEST_F(StreamCacheTest, ALargeCopyOpensEveryRowInRowOrder) {
  constexpr int kUsers = 1500;
  std::vector<std::string> pages;
  std::vector<std::string> page;
  for (int i = 1; i <= kUsers; ++i) {
    // No created_at or updated_at: the rows come in id order, as text, and
    // every created_at key ties.
    page.push_back(user(std::to_string(i), i % 41 == 0 ? R"("name":"U","deleted_at":"2024-01-01")" : R"("name":"U")"));
    if (page.size() == kStreamUserPageSize || i == kUsers) pages.push_back(page_json("stream_users", page)), page.clear();
  }
  ASSERT_EQ(refresh_with(pages).substr(0, 1), "{");
  // Rows that no longer open: a key version the read refuses, and an
  // envelope sealed for another row.
  test::exec_ok(db(), "UPDATE stream_cache_records SET payload_key_version = 2 WHERE kind = 'user'"
                      " AND CAST(id AS INTEGER) % 37 = 0");
  test::exec_ok(db(), "UPDATE stream_cache_records SET payload_envelope = (SELECT payload_envelope FROM"
                      " stream_cache_records WHERE kind = 'user' AND id = '1') WHERE kind = 'user' AND id = '2'");
  std::vector<std::string> shown;
  int unopened = 0;
  for (int i = 1; i <= kUsers; ++i) {
    if (i % 37 == 0 || i == 2) {
      ++unopened;
    } else if (i % 41 != 0) {
      shown.push_back(std::to_string(i));
    }
  }
  std::ranges::sort(shown);  // the rows' order: ids as text
  const auto joined = [](auto first, auto last) {
    std::string out;
    for (; first != last; ++first) out += (out.empty() ? "" : ",") + *first;
    return out;
  };
  for (const bool desc : {false, true}) {
    std::vector<std::string> order = shown;
    if (desc) std::ranges::reverse(order);
    for (const std::uint32_t offset : {0u, 700u, 1290u}) {
      const std::string answer = read({std::nullopt, "created_at", desc, 200, offset});
      const json::Value value = test::parsed(answer);
      EXPECT_EQ(test::text_at(value, {"cachedTotal"}), std::to_string(shown.size()));
      EXPECT_EQ(test::text_at(value, {"total"}), std::to_string(shown.size()));
      EXPECT_EQ(test::text_at(value, {"unopened"}), std::to_string(unopened));
      const std::size_t begin = std::min<std::size_t>(offset, order.size());
      const std::size_t end = std::min<std::size_t>(begin + 200, order.size());
      EXPECT_EQ(ids_of(answer), joined(order.begin() + static_cast<std::ptrdiff_t>(begin),
                                       order.begin() + static_cast<std::ptrdiff_t>(end)))
          << (desc ? "descending" : "ascending") << " offset " << offset;
    }
  }
}

std::string hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// The page's ids as Python computes them from the users (JSON) and the
// query: the search lowered by str.lower() after str.strip(), the keys
// lowered the same way, a stable sort by UTF-8 bytes, the whole list
// reversed when descending. None without python3.
std::optional<std::string> python_page(const std::string& users_json, const std::string& query_json) {
  static constexpr std::string_view kScript = R"PY(
import json, sys
users = json.loads(bytes.fromhex(sys.argv[1]).decode())
q = json.loads(bytes.fromhex(sys.argv[2]).decode())
s = q.get("search")
if s is not None:
    s = s.strip().lower()
    if s:
        users = [u for u in users if any(u.get(m) is not None and s in u[m].lower() for m in ("uid", "name", "email", "phone"))]
def key(u):
    k = q["sortBy"]
    v = u.get(k)
    if k == "id":
        return u["id"].rjust(20).encode()
    if v is None:
        return b""
    return (v.lower() if k in ("uid", "name", "email") else v).encode()
users = sorted(users, key=key)
if q["sortDesc"]:
    users.reverse()
page = users[q["offset"]:q["offset"] + q["limit"]]
sys.stdout.write(str(len(users)) + ":" + ",".join(u["id"] for u in page))
)PY";
  const std::string command = "python3 -c '" + std::string(kScript) + "' " + hex(users_json) + " " +
                              hex(query_json);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  if (pclose(pipe.release()) != 0) return std::nullopt;
  return out;
}

TEST(StreamAudiencePageTest, SearchAndSortMatchPython) {
  // Row order is the order the copy hands over; equal keys must keep it.
  const std::vector<std::pair<std::string, std::string>> people{
      {"9", R"("name":"Bob","email":"B@X.org","created_at":"2024-01-02")"},
      {"10", R"("name":"alice","uid":"kali7","created_at":"2024-01-01")"},
      {"100", R"("name":"Ärzte Σ","phone":"+49 30","created_at":"2024-01-02")"},
      {"7", R"("name":"İpek","email":"ipek@x")"},
      {"8", R"("uid":"ALI","name":"bob")"},
      {"11", R"("name":"ΟΔΟΣ","phone":"030")"},
      {"12", R"("email":"ali@x","name":"Straße")"},
      {"ali", R"("name":"z")"},
  };
  std::vector<LocalStreamUser> list;
  std::string users_json = "[";
  for (const auto& [id, members] : people) {
    const std::string record = user("\"" + id + "\"", members);
    users_json += (users_json.size() > 1 ? "," : "") + record;
    auto parsed = parse_stream_user(test::parsed(record).as_object());
    ASSERT_TRUE(parsed && *parsed);
    list.push_back(std::move(**parsed));
  }
  users_json += "]";

  struct Case {
    std::optional<std::string> search;
    std::string sort_by;
    bool desc;
    std::uint32_t limit;
    std::uint32_t offset;
  };
  const std::vector<Case> cases{
      {std::nullopt, "id", false, 100, 0},    {std::nullopt, "id", true, 100, 0},
      {std::nullopt, "name", false, 100, 0},  {std::nullopt, "name", true, 100, 0},
      {std::nullopt, "email", false, 100, 0}, {std::nullopt, "email", true, 100, 0},
      {std::nullopt, "uid", true, 3, 2},      {std::nullopt, "phone", false, 100, 0},
      {std::nullopt, "created_at", true, 100, 0}, {std::nullopt, "updated_at", false, 100, 0},
      {" ALI ", "created_at", true, 100, 0},  {"ÄRZTE", "name", false, 100, 0},
      {"οδοσ", "id", false, 100, 0},          {"i̇pek", "name", false, 100, 0},
      {"STRASSE", "name", false, 100, 0},     {"\u3000", "name", false, 2, 0},
      {"nobody", "name", false, 100, 0},      {std::nullopt, "name", false, 100, 50},
  };
  for (const Case& c : cases) {
    sync::LocalStreamAudienceRequest request;
    request.search = c.search;
    request.sort_by = c.sort_by;
    request.sort_desc = c.desc;
    request.limit = c.limit;
    request.offset = c.offset;
    auto query = check_stream_audience_request(request);
    ASSERT_TRUE(query);
    json::Writer q;
    q.begin_object();
    q.optional_member("search", c.search);
    q.member("sortBy", c.sort_by);
    q.member("sortDesc", c.desc);
    q.member("limit", static_cast<std::int64_t>(c.limit));
    q.member("offset", static_cast<std::int64_t>(c.offset));
    q.end_object();
    const std::optional<std::string> expected = python_page(users_json, q.take());
    if (!expected) GTEST_SKIP() << "python3 is not available";
    const StreamAudiencePage page = page_stream_audience(list, *query);
    std::string got = std::to_string(page.total) + ":";
    for (std::size_t i = 0; i < page.items.size(); ++i) got += (i ? "," : "") + page.items[i].id;
    EXPECT_EQ(got, *expected) << c.search.value_or("-") << " " << c.sort_by << (c.desc ? " desc" : " asc");
  }
}

// The spot checks that need no oracle: numeric ids by value, missing keys
// first ascending and last descending with the later row first.
TEST(StreamAudiencePageTest, OrderRules) {
  const auto ids = [](std::vector<std::string> records, std::string sort_by, std::optional<bool> desc) {
    std::vector<LocalStreamUser> list;
    for (const std::string& record : records) list.push_back(**parse_stream_user(test::parsed(record).as_object()));
    sync::LocalStreamAudienceRequest request;
    request.sort_by = std::move(sort_by);
    request.sort_desc = desc;
    std::string out;
    for (const LocalStreamUser& u : page_stream_audience(list, *check_stream_audience_request(request)).items) {
      out += (out.empty() ? "" : ",") + u.id;
    }
    return out;
  };
  EXPECT_EQ(ids({user("9"), user("10"), user("100")}, "id", false), "9,10,100");
  EXPECT_EQ(ids({user("9"), user("10"), user("100")}, "id", std::nullopt), "100,10,9");
  const std::vector<std::string> mail{user("1"), user("2", R"("email":"a@x")"), user("3")};
  EXPECT_EQ(ids(mail, "email", false), "1,3,2");
  EXPECT_EQ(ids(mail, "email", true), "2,3,1");
  EXPECT_EQ(ids({user("1", R"("name":"Bob")"), user("2", R"("name":"alice")")}, "name", false), "2,1");
}


// ---- The copy the read keeps between calls ---------------------------------------

class StreamKeptTest : public StreamCacheTest {
 protected:
  void TearDown() override {
    sync::set_kept_set_cap_for_testing(0);
    sync::drop_kept_account(kAccount);
    StreamCacheTest::TearDown();
  }

  std::vector<std::string> answers() {
    std::vector<std::string> out;
    for (const char* sort : {"id", "uid", "name", "email", "phone", "created_at", "updated_at"}) {
      for (const bool desc : {false, true}) {
        out.push_back(read({.sort_by = sort, .sort_desc = desc, .limit = 7, .offset = 3}));
        out.push_back(read({.search = " ÄN ", .sort_by = sort, .sort_desc = desc}));
      }
    }
    return out;
  }
};

TEST_F(StreamKeptTest, TheKeptCopyAnswersAsTheWholeReadDoes) {
  std::vector<std::string> page;
  for (int i = 1; i <= 300; ++i) {
    const std::string n = std::to_string(i);
    page.push_back(user(n, R"("uid":"u)" + std::to_string(i % 7) + R"(","name":")" +
                               (i % 3 == 0 ? "Änne " : "Bob ") + n + R"(","phone":")" + std::to_string(i % 5) +
                               R"(","created_at":"2024-01-0)" + std::to_string(i % 4) + R"(",)" +
                               (i % 11 == 0 ? R"("deleted_at":"x",)" : "") + R"("updated_at":"2024-02-0)" +
                               std::to_string(i % 9) + "\""));
    if (page.size() == kStreamUserPageSize || i == 300) pages_.push_back(page_json("stream_users", page)), page.clear();
  }
  ASSERT_EQ(refresh_with(pages_, page_json("streams", {user("8", R"("agent":"web","access_key":"k")")})).substr(0, 1),
            "{");
  test::exec_ok(db(), "UPDATE stream_cache_records SET payload_key_version = 2 WHERE kind = 'user' AND id = '5'");
  sync::set_kept_set_cap_for_testing(1);  // nothing may be kept: every read goes the whole way
  const std::vector<std::string> whole = answers();
  EXPECT_EQ(sync::kept_sets_of(kAccount), 0U);
  sync::set_kept_set_cap_for_testing(0);
  EXPECT_EQ(answers(), whole);
  EXPECT_EQ(sync::kept_sets_of(kAccount), 1U);
}

TEST_F(StreamKeptTest, AChangedCopyIsNeverAnsweredFromTheKeptOne) {
  ASSERT_EQ(refresh_with({page_json("stream_users", {user("1", R"("name":"A")"), user("2", R"("name":"B")")})})
                .substr(0, 1),
            "{");
  EXPECT_EQ(ids_of(read({.sort_by = "id"})), "2,1");
  // A refresh between two reads.
  ASSERT_EQ(refresh_with({page_json("stream_users", {user("3", R"("name":"C")")})}).substr(0, 1), "{");
  EXPECT_EQ(ids_of(read({.sort_by = "id"})), "3");
  // A row rewritten in place: another row's envelope no longer opens.
  ASSERT_EQ(refresh_with({page_json("stream_users", {user("1", R"("name":"A")"), user("2", R"("name":"B")")})})
                .substr(0, 1),
            "{");
  EXPECT_EQ(ids_of(read({.sort_by = "id"})), "2,1");
  test::exec_ok(db(), "UPDATE stream_cache_records SET payload_envelope = (SELECT payload_envelope FROM"
                      " stream_cache_records WHERE id = '1') WHERE id = '2'");
  const std::string changed = read({.sort_by = "id"});
  EXPECT_EQ(ids_of(changed), "1");
  EXPECT_EQ(test::text_at(test::parsed(changed), {"unopened"}), "1");
  // A row removed, the copy emptied, then filled again with the same rows,
  // none of it through the refresh.
  test::exec_ok(db(), "CREATE TEMP TABLE saved AS SELECT * FROM stream_cache_records");
  test::exec_ok(db(), "DELETE FROM stream_cache_records WHERE id = '1'");
  EXPECT_EQ(test::text_at(test::parsed(read({})), {"unopened"}), "1");
  EXPECT_EQ(ids_of(read({.sort_by = "id"})), "");
  test::exec_ok(db(), "DELETE FROM stream_cache_records");
  EXPECT_EQ(test::text_at(test::parsed(read({})), {"unopened"}), "0");
  test::exec_ok(db(), "INSERT INTO stream_cache_records SELECT * FROM saved");
  EXPECT_EQ(read({.sort_by = "id"}), changed);
  // Another key: the rows sealed under the old one do not open.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
  EXPECT_EQ(test::text_at(test::parsed(read({})), {"unopened"}), "2");
}

// A copy kept under one key holds what its rows opened to, not the rows: a
// read with another key reads the rows again and answers as the whole read
// does, sources included, and then keeps what it opened under its own key.
TEST_F(StreamKeptTest, AReadWithAnotherKeyReadsTheRowsAgain) {
  ASSERT_EQ(refresh_with({page_json("stream_users", {user("1", R"("name":"A")"), user("2", R"("name":"B")"),
                                                     user("3", R"("deleted_at":"x")")})},
                         page_json("streams", {user("8", R"("agent":"web")")}))
                .substr(0, 1),
            "{");
  EXPECT_EQ(ids_of(read({.sort_by = "id"})), "2,1");
  ASSERT_EQ(sync::kept_sets_of(kAccount), 1U);
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));

  sync::set_kept_set_cap_for_testing(1);
  const std::string whole = read({.sort_by = "id"});
  sync::set_kept_set_cap_for_testing(0);
  EXPECT_EQ(test::text_at(test::parsed(whole), {"unopened"}), "4") << "users and the source, hidden one too";
  EXPECT_EQ(read({.sort_by = "id"}), whole) << "the read that finds the copy kept under the old key";
  EXPECT_EQ(read({.sort_by = "id"}), whole) << "the copy kept under the new key";
  EXPECT_EQ(sync::kept_sets_of(kAccount), 1U);
}

TEST_F(StreamKeptTest, QuiescingTheAccountDropsTheKeptCopy) {
  ASSERT_EQ(refresh_with({page_json("stream_users", {user("1", R"("name":"A")")})}).substr(0, 1), "{");
  const std::string first = read({});
  ASSERT_EQ(sync::kept_sets_of(kAccount), 1U);
  {
    const sync::AccountCancellation stopped =
        sync::cancel_account_runs(shared_, location_.folders, location_.legacy, kAccount);
    EXPECT_EQ(sync::kept_sets_of(kAccount), 0U);
  }
  EXPECT_EQ(read({}), first);
}

}  // namespace
}  // namespace qv::incentives
