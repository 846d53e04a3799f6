// The daily shop statistics over a migrated account database: the upsert
// with its recency guard and social map, the window and page checks (the
// bounds against Python's datetime), and the range read's exact answer.

#include "domains/shop_settings/shop_data_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/json_reading.h"
#include "support/scoped_store.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";

// The answer keys, written out here rather than derived from the column
// names, in column order.
const std::vector<std::string> kCounterKeys = {
    "totalProductsVirtual", "sellProductsVirtual", "sendProductsVirtual", "viewProductsVirtual",
    "totalProductsPhysical", "sellProductsPhysical", "sendProductsPhysical", "viewProductsPhysical",
    "totalProductsFile", "sellProductsFile", "sendProductsFile", "viewProductsFile",
    "totalProductsService", "sellProductsService", "sendProductsService", "viewProductsService",
    "totalProductsSubscription", "sellProductsSubscription", "sendProductsSubscription",
    "viewProductsSubscription", "viewVelmoras", "requestVelmoras", "sellVelmoras", "tavixViews",
    "tavixNewCarts", "tavixCheckouts", "tavixPays", "tavixRejects", "views", "amp", "likes", "powers",
    "favorites", "comments", "commentsApproved", "ratings", "wishlist", "users", "usersAdd", "productsAdd",
    "productsRemove", "categoriesAdd", "categoriesRemove", "customersAdd", "customersRemove", "pagesAdd",
    "pagesRemove", "newVisitors", "returningVisitors", "pageViews", "orderPhysicalAdded",
    "orderPhysicalCheckout", "orderVirtualAdded", "orderVirtualCheckout", "orderFileAdded",
    "orderFileCheckout", "orderServiceAdded", "orderServiceCheckout", "orderSubscriptionAdded",
    "orderSubscriptionCheckout", "dsCount", "dsPayments", "dsConfirms", "dsSends", "dsDeliveries",
    "dsCancels", "dsRejects"};

// Builds a row without a social map; tests that need one set it afterwards. The default update
// time is shared, so two rows with the same id count as equally recent unless a test passes
// another time.
ShopDataRow data_row(std::string id, std::string created_at, std::string updated_at = "2024-06-01T00:00:00.000Z") {
  ShopDataRow row;
  row.shop_id = std::string(kShop);
  row.id = std::move(id);
  // Counter i holds i - 3, so each column has a different value, with negative numbers and a zero
  // among them. Two swapped columns would therefore show up in the answer.
  for (std::size_t i = 0; i < row.counters.size(); ++i) row.counters[i] = static_cast<std::int64_t>(i) - 3;
  row.created_at = std::move(created_at);
  row.updated_at = std::move(updated_at);
  return row;
}

class ShopDataStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
  }

  // Takes the rows by value, so tests can pass a braced list and the rows live until the write
  // returns.
  std::expected<std::uint64_t, SyncErrorCode> write(std::vector<ShopDataRow> rows) {
    return write_shop_data_rows(store_.db(), kAccount, kShop, rows);
  }

  // Goes through the window check first, as the read takes a checked window and not raw texts. A
  // failure at either step is recorded and yields a default value, since a function that returns a
  // value cannot use ASSERT.
  json::Value range(std::string_view from, std::string_view to, std::optional<std::uint32_t> limit = std::nullopt,
                    std::optional<std::uint32_t> offset = std::nullopt) {
    auto window = shop_data_window(from, to, limit, offset);
    EXPECT_TRUE(window);
    if (!window) return {};
    auto answer = read_local_shop_data_range(store_.db(), kAccount, kShop, *window);
    EXPECT_TRUE(answer);
    return answer ? test::parsed(*answer) : json::Value();
  }

  // Keeps the order of the answer, so one comparison covers both which rows were returned and how
  // they were sorted. The answer must have an "items" array; its absence is not handled here.
  static std::string ids(const json::Value& answer) {
    std::string out;
    for (const json::Value& item : answer.find("items")->as_array()) out += std::string(item.find("id")->as_string()) + ",";
    return out;
  }

  test::ScopedStore store_;
};

TEST_F(ShopDataStore, UpsertSocialMapAndRecency) {
  ShopDataRow row = data_row("1", "2024-05-01T00:00:00.000Z");
  // Given with "b" before "a", while the stored text is expected sorted by key.
  row.social = sync::SocialCounts{{"b", 2}, {"a", 5}};
  ShopDataRow empty = data_row("2", "2024-05-01T00:00:00.000Z");
  // An empty map is not the same as no map: row 2 stores "{}" and row 3 stores NULL.
  empty.social = sync::SocialCounts{};
  ASSERT_EQ(write({row, empty, data_row("3", "2024-05-01T00:00:00.000Z")}), 3u);
  EXPECT_EQ(store_.text("SELECT social_json FROM shop_data_projections WHERE id = '1'"), R"({"a":5,"b":2})");
  EXPECT_EQ(store_.text("SELECT social_json FROM shop_data_projections WHERE id = '2'"), "{}");
  EXPECT_EQ(store_.count("SELECT social_json IS NULL FROM shop_data_projections WHERE id = '3'"), 1);
  // The last of the 67 counters has index 66 and so holds 63. Finding it under ds_rejects shows
  // that the counters and columns still line up at the far end.
  EXPECT_EQ(store_.count("SELECT ds_rejects FROM shop_data_projections WHERE id = '1'"), 63);

  ShopDataRow older = data_row("1", "2024-05-01T00:00:00.000Z", "2024-05-31T00:00:00.000Z");
  older.counters[0] = 999;
  // One day older than the stored row, so nothing is written and the 999 never reaches the table.
  EXPECT_EQ(write({older}), 0u);
  ShopDataRow equal = data_row("1", "2024-05-01T00:00:00.000Z");
  equal.counters[0] = 777;
  EXPECT_EQ(write({equal}), 1u);
  EXPECT_EQ(store_.count("SELECT total_products_virtual FROM shop_data_projections WHERE id = '1'"), 777);
  // The equally recent row carried no social map, so the rewrite cleared the stored one: a row
  // replaces the old one completely and is not merged into it.
  EXPECT_EQ(store_.count("SELECT social_json IS NULL FROM shop_data_projections WHERE id = '1'"), 1);

  ShopDataRow other = data_row("4", "2024-05-01T00:00:00.000Z");
  // Only the row's shop differs from the scope of the call, so the refusal comes from that check.
  other.shop_id = "43";
  EXPECT_EQ(write({other}).error(), SyncErrorCode::InvalidResponse);
}

TEST(ShopDataWindowCheck, BoundsAgainstPythonDatetime) {
  // Each pair goes to both the Python script and shop_data_window, so no expected bound is written
  // by hand. For example, 2024-01-01T00:00:00-05:30 has to come out as 2024-01-01T05:30:00.000Z.
  // No text may contain "|" or a line break, as those separate the bounds and the cases.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-01-01", "2024-03-01"},
      {"2024-01-01T00:00:00+02:00", "2024-01-02T00:00:00Z"},
      {"2024-01-01 10:00:00.123456", "2024-01-01 10:00:01"},
      {"2024-01-01T00:00:00-05:30", "2024-01-01T12:00:00.5Z"},
      {"2023-01-01", "2025-01-03"},                 // exactly 732 days
      {"2023-01-01", "2025-01-03T00:00:01Z"},       // one second more
      {"2024-02-29T23:59:59.999Z", "2024-03-01"},
      {"2024-03-01", "2024-03-01"},                 // empty
      {"2024-03-02", "2024-03-01"},                 // backwards
      {"2024-01-01T10:00:00", "2024-01-02"},        // T without an offset
      {"2024-13-01", "2024-12-01"},
      {"0000-01-01T00:30:00+01:00", "0000-01-02"},  // before year 0 in UTC
  };
  // What Python's datetime makes of each pair: the two bounds in canonical
  // UTC form, or "invalid".
  const char* script = R"py(
import datetime, re, sys
UTC = datetime.timezone.utc
def bound(text):
    if re.fullmatch(r"\d{4}-\d{2}-\d{2}", text):
        return datetime.datetime.strptime(text, "%Y-%m-%d").replace(tzinfo=UTC)
    m = re.fullmatch(r"(\d{4}-\d{2}-\d{2})([T ])(\d{2}:\d{2}:\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})?", text)
    if not m or (m.group(2) == "T") != (m.group(5) is not None):
        raise ValueError(text)
    frac = (m.group(4) or ".0")[1:7].ljust(6, "0")
    value = datetime.datetime.strptime(m.group(1) + " " + m.group(3), "%Y-%m-%d %H:%M:%S")
    value = value.replace(microsecond=int(frac))
    zone = m.group(5)
    if zone is None or zone == "Z":
        return value.replace(tzinfo=UTC)
    sign = 1 if zone[0] == "+" else -1
    offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[4:6]))
    return value.replace(tzinfo=datetime.timezone(sign * offset))
def text(value):
    value = value.astimezone(UTC)
    return value.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (value.microsecond // 1000)
for line in sys.stdin.read().splitlines():
    a, b = line.split("|")
    try:
        lo, hi = bound(a), bound(b)
        if not lo < hi or hi - lo > datetime.timedelta(days=732):
            raise ValueError(line)
        print(text(lo) + "|" + text(hi))
    except (ValueError, OverflowError):
        print("invalid")
)py";
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's input.
  const std::filesystem::path input =
      std::filesystem::temp_directory_path() / ("shop-data-bounds-" + std::to_string(::getpid()));
  {
    // The enclosing block closes the stream, so everything has reached the file before the shell
    // opens it.
    std::ofstream out(input);
    for (const auto& [from, to] : cases) out << from << "|" << to << "\n";
  }
  // The script is passed inside single quotes, which keeps the shell from touching its backslashes
  // and double quotes. A single quote added anywhere in the script would end the argument early.
  const std::string command = "python3 -c '" + std::string(script) + "' < " + input.string();
  std::string expected;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appends by length, because the buffer is not terminated. The loop ends when a read returns
    // nothing, at the end of the script's output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) expected.append(buffer, n);
    // Waits for the script and checks its exit status, so a missing interpreter or a crash is
    // reported here and not only as missing lines.
    EXPECT_EQ(::pclose(pipe), 0);
  }
  // Has to come after the pipe is closed, when the script is done reading the file.
  std::filesystem::remove(input);
  std::istringstream lines(expected);
  for (const auto& [from, to] : cases) {
    std::string line;
    // The script prints one line for each input line in the same order, "invalid" included, so the
    // lines pair up with the cases. If the pipe did not open, the text is empty and the test stops
    // here at the first case.
    ASSERT_TRUE(std::getline(lines, line)) << from;
    const auto window = shop_data_window(from, to, std::nullopt, std::nullopt);
    // Compares both bounds as one text, so a mistake in either fails the case, as does accepting a
    // pair that Python refuses or the reverse.
    EXPECT_EQ(window ? window->from + "|" + window->to : std::string("invalid"), line) << from << " " << to;
    if (!window) { EXPECT_EQ(window.error(), SyncErrorCode::InvalidRequest); }
  }
}

TEST(ShopDataWindowCheck, FullPrecisionAndPageBounds) {
  // 732 days and one nanosecond is too long, though it writes like 732 days.
  EXPECT_FALSE(shop_data_window("2023-01-01T00:00:00Z", "2025-01-03T00:00:00.000000001Z", {}, {}));
  // Two bounds inside one millisecond pass and become one text.
  const auto same = shop_data_window("2024-01-01T00:00:00.0001Z", "2024-01-01T00:00:00.0009Z", {}, {});
  ASSERT_TRUE(same);
  // Both .0001 and .0009 are cut to .000, which gives equal texts. The order of the bounds is
  // therefore checked at full precision, before they are shortened to milliseconds.
  EXPECT_EQ(same->from, same->to);
  struct Case {
    std::optional<std::uint32_t> limit, offset;
    bool ok;
  };
  // The limit runs from 1 to 2,048 and the offset goes up to 2,048. Empty braces mean that the
  // caller gave no value, which is accepted, while a limit of 0 is refused.
  for (const Case& c : std::vector<Case>{{{}, {}, true},
                                         {1, 0, true},
                                         {2048, 2048, true},
                                         {0, {}, false},
                                         {2049, {}, false},
                                         {{}, 2049, false}}) {
    const auto window = shop_data_window("2024-01-01", "2024-02-01", c.limit, c.offset);
    EXPECT_EQ(window.has_value(), c.ok) << c.limit.value_or(0) << "/" << c.offset.value_or(0);
    // Without a limit, the window gets the largest one allowed.
    if (window && !c.limit) { EXPECT_EQ(window->limit, 2048u); }
  }
}

TEST_F(ShopDataStore, RangeAnswer) {
  ShopDataRow social = data_row("7", "2024-01-01T00:00:00.000Z");
  social.social = sync::SocialCounts{{"x-y_1", -4}};
  // Written out of order on purpose. Rows 9 and 10 share a time, row 11 sits exactly on the upper
  // bound, and row 5 is one millisecond before the lower one.
  ASSERT_TRUE(write({social, data_row("9", "2024-01-02T00:00:00.000Z"), data_row("10", "2024-01-02T00:00:00.000Z"),
                     data_row("11", "2024-03-01T00:00:00.000Z"), data_row("5", "2023-12-31T23:59:59.999Z")}));
  store_.exec("UPDATE shop_data_projections SET last_synced_at = '2024-06-02 00:00:00'");

  const json::Value answer = range("2024-01-01", "2024-03-01");
  EXPECT_EQ(json::write_canonical(*answer.find("from")), R"("2024-01-01T00:00:00.000Z")");
  // The total covers the rows inside the window, 7, 9 and 10, and leaves out the two at its edges.
  EXPECT_EQ(answer.find("total")->number_text(), "3");
  EXPECT_EQ(answer.find("limit")->number_text(), "2048");
  EXPECT_EQ(ids(answer), "7,10,9,");  // from included, to excluded, equal times by id text

  // Member order of the answer and of one item.
  const auto raw = read_local_shop_data_range(store_.db(), kAccount, kShop,
                                              *shop_data_window("2024-01-01", "2024-01-02", 1, 0));
  ASSERT_TRUE(raw);
  // The expected item is put together as text, because comparing parsed JSON would not notice a
  // changed member order.
  std::string item = R"({"id":"7")";
  for (std::size_t i = 0; i < kCounterKeys.size(); ++i) {
    // Follows the i - 3 rule of data_row, so each key is tied to its own column: the first is -3
    // and the last 63.
    item += ",\"" + kCounterKeys[i] + "\":" + std::to_string(static_cast<int>(i) - 3);
  }
  // The row's created_at is answered as observedAt.
  item += R"(,"social":{"x-y_1":-4},"observedAt":"2024-01-01T00:00:00.000Z",)"
          R"("remoteUpdatedAt":"2024-06-01T00:00:00.000Z","lastSyncedAt":"2024-06-02 00:00:00"})";
  EXPECT_EQ(*raw, R"({"accountId":"acct-1","shopId":"42","from":"2024-01-01T00:00:00.000Z",)"
                  R"("to":"2024-01-02T00:00:00.000Z","total":1,"limit":1,"offset":0,"items":[)" +
                      item + "]}");

  // The full order is 7, 10, 9, so skipping one row and taking one gives 10.
  EXPECT_EQ(ids(range("2024-01-01", "2024-03-01", 1, 1)), "10,");
  const json::Value past = range("2024-01-01", "2024-03-01", 5, 3);
  EXPECT_EQ(ids(past), "");
  // An offset past the last row gives no items but still the full total, so a caller can tell a
  // page beyond the end from an empty window.
  EXPECT_EQ(past.find("total")->number_text(), "3");
}

TEST_F(ShopDataStore, RangeRefusals) {
  ASSERT_TRUE(write({data_row("1", "2024-01-01T00:00:00.000Z")}));
  const auto window = *shop_data_window("2024-01-01", "2024-02-01", {}, {});
  // A stored social map that is not an object of integers is a broken store.
  for (const std::string_view bad : {R"({"a":1.5})", R"([1])", R"({"a":"1"})", "{"}) {
    // The text is passed as a parameter, so its quotes need no escaping in the SQL. The four
    // values are a fraction, an array, a number given as text and broken JSON.
    store_.run("UPDATE shop_data_projections SET social_json = ?", bad);
    EXPECT_EQ(read_local_shop_data_range(store_.db(), kAccount, kShop, window).error(), SyncErrorCode::Database)
        << bad;
  }
  // Spaces in the stored map are accepted. This also repairs the row, so that the next failure can
  // only come from the "views" column.
  store_.exec("UPDATE shop_data_projections SET social_json = ' { \"a\" : 1 } '");
  EXPECT_TRUE(read_local_shop_data_range(store_.db(), kAccount, kShop, window));
  store_.exec("UPDATE shop_data_projections SET views = 'many'");
  EXPECT_EQ(read_local_shop_data_range(store_.db(), kAccount, kShop, window).error(), SyncErrorCode::Database);
  store_.set_checkpoint(kAccount, kShop, "shop-data", "sync_forbidden");
  // The row still holds the broken "views" value, yet the answer is Forbidden and not Database:
  // the checkpoint's error takes precedence over the state of the rows.
  EXPECT_EQ(read_local_shop_data_range(store_.db(), kAccount, kShop, window).error(), SyncErrorCode::Forbidden);
  EXPECT_EQ(read_local_shop_data_range(store_.db(), kAccount, "43", window).error(), SyncErrorCode::ShopNotAvailable);
}

}  // namespace
}  // namespace qv::shop_settings
