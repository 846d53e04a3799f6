/*
 * Checks the page client in two layers. The pure steps (building URLs, parsing the base, recording
 * holds, reading error bodies and envelopes) run over tables of inputs and expected results. Whole
 * fetches then go over HTTPS to a fake platform that serves the suite and is reset and loaded anew
 * before each test. A test queues scripted answers first, fetches, and compares the result with
 * the fake's request log, the recorded waits and the rate limit hold. Hooks usually replace clock,
 * random source and waits; the tests that time a cancelled fetch use real ones.
 */
#include "sync/page_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/fake_platform.h"
#include "support/json_reading.h"
#include "core/http.h"
#include "core/json.h"
#include "core/time.h"

namespace qv::sync {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// A text that does not parse is logged and gives a default instant, so the caller goes on without
// dereferencing an empty result.
time::Instant at(std::string_view rfc3339) {
  const auto instant = time::parse_rfc3339(rfc3339);
  EXPECT_TRUE(instant) << rfc3339;
  return instant.value_or(time::Instant{});
}

// A position is one of three alternatives: an offset, the start of a keyset listing or a cursor
// within one. An update time can go with the first two; a cursor travels alone.
PagePosition offset_at(std::uint64_t offset, std::optional<std::string> updated_at = std::nullopt) {
  return PagePosition{PagePosition::Offset{offset, std::move(updated_at)}};
}
PagePosition keyset_start(std::optional<std::string> updated_at = std::nullopt) {
  return PagePosition{PagePosition::KeysetStart{std::move(updated_at)}};
}
PagePosition keyset_cursor(std::string cursor) {
  return PagePosition{PagePosition::KeysetCursor{std::move(cursor)}};
}

// The catalog entries the tests page through.
constexpr SyncPageResource kProducts{"products", "products", true, false, false};
// The three flags say, in order, whether deleted records are asked for, whether paging follows
// keyset cursors, and whether the resource is a full snapshot, which drops the updated-since
// filter.
constexpr SyncPageResource kItems{"items", "items", false, true, false};
// Differs from kItems in the snapshot flag alone, so a different query can come only from that
// flag.
constexpr SyncPageResource kItemsSnapshot{"items", "items", false, true, true};
constexpr SyncPageResource kShop{"shop", "shop", false, false, true};

// ---------------------------------------------------------------------------
// Pure steps

TEST(SyncPageUrl, BuildsTheRouteAndItsQueryInOrder) {
  // The base ends in a slash, yet the expected URLs have a single one before "shops".
  const ApiBase base = *ApiBase::parse("https://api.example.test/");
  struct Case {
    std::string_view shop;
    std::string_view resource;
    PagePosition position;
    bool include_deleted;
    std::string_view expected;
  };
  // The order is fixed: limit, then offset or cursor, then updated_at, then include_deleted. The
  // query and the path escape differently. A blank becomes + in the query but %20 in a path
  // segment, and the query also escapes the tilde as %7E.
  const Case cases[] = {
      {"42", "products", offset_at(200), true,
       "https://api.example.test/shops/42/database/products/sync?limit=100&offset=200&include_deleted=1"},
      {"42", "products", offset_at(0, "2024-01-01T00:00:00.000Z"), false,
       "https://api.example.test/shops/42/database/products/sync?limit=100&offset=0"
       "&updated_at=2024-01-01T00%3A00%3A00.000Z"},
      {"42", "items", keyset_start(), false, "https://api.example.test/shops/42/database/items/sync?limit=100"},
      {"42", "items", keyset_start("2024-01-01 10:00"), true,
       "https://api.example.test/shops/42/database/items/sync?limit=100&updated_at=2024-01-01+10%3A00"
       "&include_deleted=1"},
      {"42", "items", keyset_cursor("a+/=~Z"), false,
       "https://api.example.test/shops/42/database/items/sync?limit=100&cursor=a%2B%2F%3D%7EZ"},
      // Segments are escaped, and dot segments cannot climb out of the route.
      {"4 2/x", "..", offset_at(1), false,
       "https://api.example.test/shops/4%202%2Fx/database/%2E%2E/sync?limit=100&offset=1"},
  };
  for (const Case& c : cases) {
    const auto url = build_sync_page_url(base, c.shop, c.resource, c.position, c.include_deleted);
    ASSERT_TRUE(url) << c.expected;
    EXPECT_EQ(*url, c.expected);
  }
}

TEST(SyncPageUrl, RefusesBadCursorsAndAnUnusableBase) {
  const ApiBase base = *ApiBase::parse("https://api.example.test");
  // The limit of 2048 counts the cursor before escaping. Each tilde grows to three characters in
  // the URL, so this cursor takes 6144 there and is still accepted.
  EXPECT_TRUE(build_sync_page_url(base, "42", "items", keyset_cursor(std::string(2048, '~')), false));
  // A cursor must consist of visible ASCII, so a blank, a tab, DEL and a two-byte UTF-8 letter are
  // refused, as is one byte over the limit.
  for (const std::string& cursor : {std::string(2049, 'a'), std::string(), std::string("a b"),
                                    std::string("a\x7f"), std::string("\xc3\xa9"), std::string("a\tb")}) {
    EXPECT_EQ(build_sync_page_url(base, "42", "items", keyset_cursor(cursor), false).error(),
              SyncErrorCode::InvalidRequest)
        << cursor;
  }
  // A default-constructed base has no usable origin. That is reported as a configuration problem,
  // not as a bad request.
  EXPECT_EQ(build_sync_page_url(ApiBase(), "42", "items", keyset_start(), false).error(),
            SyncErrorCode::Configuration);
  // The cursor is checked before the base.
  EXPECT_EQ(build_sync_page_url(ApiBase(), "42", "items", keyset_cursor(""), false).error(),
            SyncErrorCode::InvalidRequest);
}

TEST(SyncApiBase, AcceptsOnlyAnHttpsOriginWithoutPath) {
  // Scheme and host are lowered and the trailing slash goes, while a port is kept. An IPv6 host
  // stays in its brackets.
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"https://api.example.test", "https://api.example.test"},
      {"https://api.example.test/", "https://api.example.test"},
      {"HTTPS://API.Example.test:8443/", "https://api.example.test:8443"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443"},
      {"https://[::1]:4443/", "https://[::1]:4443"},
  };
  for (const auto& [text, origin] : accepted) {
    const auto base = ApiBase::parse(text);
    ASSERT_TRUE(base) << text;
    EXPECT_EQ(base->origin(), origin);
  }
  // Anything beyond scheme, host, port and one slash is refused, even a bare question mark with
  // nothing after it. The host must not be missing, an announced port must not be empty, and 70000
  // is above the highest port, 65535.
  for (const std::string_view text :
       {"http://api.example.test/", "https://user@api.example.test/", "https://user:pw@api.example.test/",
        "https://api.example.test/v1", "https://api.example.test/?", "https://api.example.test/?a=1",
        "https://api.example.test/#top", "https://", "https://:443/", "https://api.example.test:/",
        "https://api.example.test:70000/", "https://api example.test/", "api.example.test", ""}) {
    EXPECT_FALSE(ApiBase::parse(text)) << text;
  }
}

TEST(SyncRateLimitHold, StoresTheCanonicalRetryTime) {
  RateLimitHolds holds;
  time::Instant now = at("2025-03-01T12:00:00Z");
  // Nanoseconds that are no whole milliseconds, so the expected texts show that a hold keeps three
  // digits.
  now.nanos = 123'456'789;
  const ScopeKey scope{"7", "42"};

  // 12:00:00.123456789 plus 61 s is 12:01:01.123456789, and its text ends at the milliseconds.
  record_rate_limit_hold(holds, "7", "42", seconds(61), now);
  EXPECT_EQ(holds.take(scope), "2025-03-01T12:01:01.123Z");

  record_rate_limit_hold(holds, "7", "42", seconds(61), now);
  // .123 plus 900 ms carries into the next second and gives 12:00:01.023. The shorter hold wins
  // because it came last, so holds are not merged to the longest.
  record_rate_limit_hold(holds, "7", "42", milliseconds(900), now);  // the newer hold replaces
  EXPECT_EQ(holds.take(scope), "2025-03-01T12:00:01.023Z");

  // 100,000 s is more than the 86,400 s of a day, so the retry time lands exactly one day after
  // now.
  record_rate_limit_hold(holds, "7", "42", seconds(100'000), now);  // capped at a day
  EXPECT_EQ(holds.take(scope), "2025-03-02T12:00:00.123Z");

  // From here on the store takes nothing in and gives nothing out. Recording must still return
  // normally.
  holds.mark_unusable();
  record_rate_limit_hold(holds, "7", "42", seconds(5), now);  // dropped, not thrown
  EXPECT_EQ(holds.take(scope), std::nullopt);
}

TEST(SyncServerErrorBody, RefusesErrorBodiesByTheirCode) {
  using C = SyncErrorCode;
  struct Case {
    std::string_view body;
    std::optional<SyncErrorCode> expected;  // none: ok
  };
  // Only the JSON value true marks an error body; the text "true" and the number 1 do not. A
  // numeric code must be written exactly 1 or 201, so 1.0 and 1e0 do not count. A code given as
  // text may have a plus sign or leading zeros within three characters: "001" and "+01" pass,
  // "0001" and "+201" do not. Whatever is not recognised becomes InvalidResponse.
  const Case cases[] = {
      {R"([])", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"error":false,"code":1})", std::nullopt},
      {R"({"error":"true","code":1})", std::nullopt},
      {R"({"error":1,"code":1})", std::nullopt},
      {R"({"error":true})", C::InvalidResponse},
      {R"({"error":true,"code":1})", C::Forbidden},
      {R"({"error":true,"code":201})", C::Forbidden},
      {R"({"error":true,"code":1.0})", C::InvalidResponse},
      {R"({"error":true,"code":1e0})", C::InvalidResponse},
      {R"({"error":true,"code":-1})", C::InvalidResponse},
      {R"({"error":true,"code":2})", C::InvalidResponse},
      {R"({"error":true,"code":"1"})", C::Forbidden},
      {R"({"error":true,"code":"01"})", C::Forbidden},
      {R"({"error":true,"code":"001"})", C::Forbidden},
      {R"({"error":true,"code":"+1"})", C::Forbidden},
      {R"({"error":true,"code":"+01"})", C::Forbidden},
      {R"({"error":true,"code":"201"})", C::Forbidden},
      {R"({"error":true,"code":"0001"})", C::InvalidResponse},
      {R"({"error":true,"code":"+201"})", C::InvalidResponse},
      {R"({"error":true,"code":"+"})", C::InvalidResponse},
      {R"({"error":true,"code":" 1"})", C::InvalidResponse},
      {R"({"error":true,"code":"1a"})", C::InvalidResponse},
      {R"({"error":true,"code":""})", C::InvalidResponse},
      {R"({"error":true,"code":null})", C::InvalidResponse},
      {R"({"error":true,"code":[1]})", C::InvalidResponse},
  };
  for (const Case& c : cases) {
    const auto result = parse_server_error_body(test::parsed(c.body));
    // The two outcomes are checked apart because error() may be called only on a result that holds
    // no value. The fatal assertion makes sure of that.
    if (c.expected) {
      ASSERT_FALSE(result) << c.body;
      EXPECT_EQ(result.error(), *c.expected) << c.body;
    } else {
      EXPECT_TRUE(result) << c.body;
    }
  }
}

// Ids run from 0 to count - 1, so a count of 2 gives [{"id":0},{"id":1}]. The std::string in the
// middle is needed because two literals cannot be added.
std::string records_json(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i == 0 ? "" : ",") + std::string("{\"id\":") + std::to_string(i) + "}";
  return out + "]";
}

// Opens depth arrays inside each other and closes them again: nested(2) is [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SyncPageEnvelope, ChecksTotalsRecordsAndContinuations) {
  struct Case {
    // Points to the catalog entry, whose name and paging flag decide which members of the body are
    // read.
    const SyncPageResource* resource;
    std::string body;
    bool ok;
  };
  // A total is a plain integer from 0 to 10,000,000; the row with 18446744073709551616 is 2 to the
  // power of 64, one more than a 64-bit counter holds. A page has at most 100 records. Blanks may
  // follow the document, other text may not. For keyset resources both members must be there and
  // agree: has_more true needs a usable cursor, has_more false needs null. The shop row passes
  // with a text as total because that member is not read for a single-object resource.
  const Case cases[] = {
      {&kProducts, R"({"products":[],"total":0})", true},
      {&kProducts, R"({"products":[],"total":10000000})", true},
      {&kProducts, R"({"products":[],"total":10000001})", false},
      {&kProducts, R"({"products":[],"total":18446744073709551616})", false},
      {&kProducts, R"({"products":[],"total":"5"})", false},
      {&kProducts, R"({"products":[],"total":5.0})", false},
      {&kProducts, R"({"products":[],"total":-1})", false},
      {&kProducts, R"({"products":[]})", false},
      {&kProducts, R"({"total":1})", false},
      {&kProducts, R"({"products":{},"total":1})", false},
      {&kProducts, R"({"products":)" + records_json(100) + R"(,"total":100})", true},
      {&kProducts, R"({"products":)" + records_json(101) + R"(,"total":101})", false},
      {&kProducts, R"([])", false},
      {&kProducts, R"({"products":[],"total":0} )", true},
      {&kProducts, R"({"products":[],"total":0} x)", false},
      {&kProducts, R"({"products":[],"total":0)", false},
      // The envelope and the records array take two of the 128 levels.
      {&kProducts, R"({"products":[)" + nested(126) + R"(],"total":1})", true},
      // A deeper record no longer fails the page (see the next test); a
      // deep value outside an array of the envelope still does.
      {&kProducts, R"({"products":[],"total":1,"x":{"a":)" + nested(127) + "}}", false},
      {&kProducts, R"({"error":false,"products":[],"total":0})", true},
      {&kProducts, R"({"error":true,"products":[],"total":0})", false},
      // Offset-paged resources never read the keyset members.
      {&kProducts, R"({"products":[],"total":0,"has_more":"x"})", true},
      {&kItems, R"({"items":[],"total":0,"has_more":false,"next_cursor":null})", true},
      {&kItems, R"({"items":[],"total":0,"has_more":true,"next_cursor":"c-1"})", true},
      {&kItems, R"({"items":[],"total":0,"has_more":true,"next_cursor":null})", false},
      {&kItems, R"({"items":[],"total":0,"has_more":false,"next_cursor":"c-1"})", false},
      {&kItems, R"({"items":[],"total":0,"has_more":false})", false},
      {&kItems, R"({"items":[],"total":0,"next_cursor":null})", false},
      {&kItems, R"({"items":[],"total":0,"has_more":"true","next_cursor":"c"})", false},
      {&kItems, R"({"items":[],"total":0,"has_more":true,"next_cursor":"c 1"})", false},
      {&kItems, R"({"items":[],"total":0,"has_more":true,"next_cursor":""})", false},
      {&kItems, R"({"items":[],"total":0,"has_more":true,"next_cursor":")" + std::string(2049, 'c') + R"("})",
       false},
      {&kShop, R"({"shop":{"id":42},"total":"not read"})", true},
      {&kShop, R"({"shop":[{"id":42}],"total":1})", false},
      {&kShop, R"({"total":1})", false},
  };
  // The failure message is cut to 200 characters, because some bodies hold a hundred records or
  // long runs of brackets.
  for (const Case& c : cases) {
    const auto page = read_sync_page(c.body, *c.resource);
    EXPECT_EQ(page.has_value(), c.ok) << c.body.substr(0, 200);
    if (!c.ok && page.error() != SyncErrorCode::InvalidResponse) ADD_FAILURE() << c.body.substr(0, 200);
  }
}

TEST(SyncPageEnvelope, ARecordNestedTooDeepIsLeftOutAndCountedWhileTheRestOfThePageLands) {
  // 100,000 levels would exhaust the stack of a reader that recursed once per level, so skipping
  // such a record has to work without that.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    std::string body;
    std::vector<std::string> records;  // canonical text per record
    std::uint64_t too_deep = 0;
  };
  // The first row's last record has brackets and an escaped quote inside a string, which must not
  // count as nesting. In the last two rows nested(127) reaches level 129 with the envelope and the
  // array, one too many, while nested(126) ends at 128 and is kept.
  const std::vector<Case> cases = {
      {R"({"products":[{"id":1},)" + deep + R"(,{"id":"[{\"]"}],"total":3})",
       {R"({"id":1})", R"({"id":"[{\"]"})"}, 1},
      {R"({"products":[ {"a":)" + deep + R"(} ],"total":1})", {}, 1},
      {R"({"total":3,"products":[{"id":1},)" + nested(127) + " , " + deep + "]}", {R"({"id":1})"}, 2},
      {R"({"total":2,"products":[)" + nested(127) + "," + nested(126) + "]}", {nested(126)}, 1},
  };
  for (const Case& c : cases) {
    const auto page = read_sync_page(c.body, kProducts);
    ASSERT_TRUE(page) << c.body.substr(0, 80);
    std::vector<std::string> got;
    for (const json::Value& record : page->records) got.push_back(json::write_canonical(record));
    EXPECT_EQ(got, c.records) << c.body.substr(0, 80);
    EXPECT_EQ(page->too_deep_records, c.too_deep) << c.body.substr(0, 80);
    // The byte count covers the whole body, including the records that were left out.
    EXPECT_EQ(page->downloaded_bytes, c.body.size());
  }
  // Too deep outside an array of the envelope, or too deep and broken: the
  // page fails as a whole.
  for (const std::string& body : {R"({"products":[],"total":0,"x":{"a":)" + deep + "}}",
                                  R"({"products":[)" + deep + R"(,],"total":1})",
                                  R"({"products":[)" + deep.substr(1) + R"(],"total":1})"}) {
    // The second body has an empty element after the deep record. The third lacks one opening
    // bracket, so its 99,999 openings meet 100,000 closings. Leaving a record out must not hide
    // such broken syntax.
    const auto page = read_sync_page(body, kProducts);
    ASSERT_FALSE(page) << body.substr(0, 80);
    EXPECT_EQ(page.error(), SyncErrorCode::InvalidResponse) << body.substr(0, 80);
  }
}

TEST(SyncPageEnvelope, KeepsRecordsInWireOrderWithTheirNumbers) {
  // The total of 7 is larger than the two records on purpose: it describes the listing, not the
  // page.
  const std::string body = R"({"items":[{"id":12345678901234567890,"p":1.50},{"id":2}],"total":7,)"
                           R"("has_more":true,"next_cursor":"next~1"})";
  const auto page = read_sync_page(body, kItems);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->records.size(), 2u);
  // The id is above the largest signed 64-bit integer and has more digits than a double can hold,
  // and 1.50 ends in a zero. Both come back unchanged only if numbers are kept as their text.
  EXPECT_EQ(json::write_canonical(page->records[0]), R"({"id":12345678901234567890,"p":1.50})");
  EXPECT_EQ(json::write_canonical(page->records[1]), R"({"id":2})");
  EXPECT_EQ(page->total, 7u);
  EXPECT_EQ(page->downloaded_bytes, body.size());
  ASSERT_TRUE(page->keyset);
  EXPECT_TRUE(page->keyset->has_more);
  EXPECT_EQ(page->keyset->next_cursor, "next~1");

  const auto shop = read_sync_page(R"({"shop":{"id":42}})", kShop);
  ASSERT_TRUE(shop);
  // A single-object resource sends no total here. The object becomes the one record and the total
  // is set to 1, so the caller can treat it like any other page.
  EXPECT_EQ(shop->total, 1u);
  ASSERT_EQ(shop->records.size(), 1u);
  EXPECT_EQ(json::write_canonical(shop->records[0]), R"({"id":42})");
  EXPECT_FALSE(shop->keyset);

  // The error check is part of reading a page: the answer is Forbidden, although the products
  // member is missing too.
  EXPECT_EQ(read_sync_page(R"({"error":true,"code":201})", kProducts).error(), SyncErrorCode::Forbidden);
}

// ---------------------------------------------------------------------------
// Against the fake platform

constexpr std::string_view kAccount = "7";
constexpr std::string_view kShopId = "42";
// Both tokens are registered with the shop in load_shop, so the fake accepts the old one as well
// as the renewed one. A 401 for them has to be scripted.
constexpr std::string_view kToken = "at-sync";
constexpr std::string_view kRenewedToken = "at-renewed";

// Waits and clock readings of one client, recorded instead of spent.
struct Recorder {
  // Guards the list of waits. The callback is not covered by it and must be set before the fetch
  // starts.
  std::mutex mutex;
  std::vector<nanoseconds> sleeps;  // guarded by mutex
  std::function<void()> on_sleep;   // runs inside each recorded wait

  // Returns a copy made under the lock, so a test can compare it while the client lives on.
  std::vector<nanoseconds> taken() {
    std::lock_guard lock(mutex);
    return sleeps;
  }
};

class SyncPageClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef QV_TEST_BUILD
    // A failed start is kept as text instead of being reported here. Each test then fails in SetUp
    // with that reason.
    auto started = test::FakePlatform::start();
    if (started) {
      server_ = std::move(*started);
    } else {
      start_error_ = started.error();
    }
#endif
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#else
    // Without a server no further step can work, so this has to be fatal.
    ASSERT_NE(server_, nullptr) << start_error_;
    http::ClientOptions options;
    // The server's certificate is signed by its own authority, which the control client must be
    // told to accept.
    options.ca_file = server_->ca_file();
    auto control = http::Client::create(options);
    ASSERT_TRUE(control);
    control_ = std::make_unique<http::Client>(std::move(*control));
    // Resetting comes before loading. It removes the scripts and the request log that an earlier
    // test left, so request counts start at zero.
    control_call(http::Method::Post, "/__test/sync/reset", "");
    load_shop();
#endif
  }

  static time::Instant now() { return at("2025-03-01T12:00:00Z"); }
  static constexpr std::uint64_t kRandom = 0xFFFF;  // 65535: 24 ms, 405 ms, 470 ms

  // A client whose waits are recorded and skipped, at a fixed time.
  SyncClient recorded_client(http::ClientOptions options = sync_client_options()) {
    // With these hooks the client runs at a fixed time and without real delays, so the exact waits
    // and retry times can be compared.
    PageClientHooks hooks;
    hooks.now = [] { return now(); };
    hooks.random = [] { return kRandom; };
    // Captures the shared pointer by value, so the hook keeps the recorder alive without depending
    // on the fixture.
    hooks.sleep = [recorder = recorder_](nanoseconds delay, std::stop_token stop) {
      {
        std::lock_guard lock(recorder->mutex);
        recorder->sleeps.push_back(delay);
      }
      // Runs after the lock is released, so a callback may read taken() without blocking itself.
      if (recorder->on_sleep) recorder->on_sleep();
      // True means the wait ran to its end; false tells the client that a stop cut it short.
      return !stop.stop_requested();
    };
    return client_at(server_->origin() + "/", std::move(options), std::move(hooks));
  }

  // A client with the real clock, waits and random source.
  SyncClient real_client() { return client_at(server_->origin(), sync_client_options(), {}); }

  SyncClient client_at(const std::string& base, [[maybe_unused]] http::ClientOptions options,
                       PageClientHooks hooks) {
#ifdef QV_TEST_BUILD
    // The caller's options are kept, and only the authority file is added. Without it the TLS
    // handshake with the fake would fail.
    options.ca_file = server_->ca_file();
#endif
    // The client records its rate limit holds in holds_, where the tests read them after a fetch.
    auto client = SyncClient::create(base, holds_, std::move(options), std::move(hooks));
    EXPECT_TRUE(client);
    return std::move(*client);
  }

  // Talks to the fake's control routes, which do not appear in its request log. A failed exchange
  // is logged and gives an empty value.
  json::Value control_call(http::Method method, std::string_view path, std::string body) {
    http::Request request;
    request.method = method;
    request.url = server_->url(path);
    request.body = std::move(body);
    if (!request.body.empty()) request.headers.add("Content-Type", "application/json");
    auto response = control_->send(request);
    EXPECT_TRUE(response);
    if (!response) return {};
    EXPECT_EQ(response->status, 200) << path;
    return test::parsed(response->body);
  }

  // The shop's manifest entries and records: 3 products (one deleted), 150
  // keyset-paged items and the shop record.
  void load_shop() {
    std::string items;
    // Ids 0 to 149 with a page size of 100 make one full page and one of 50.
    for (int i = 0; i < 150; ++i) items += (i == 0 ? "" : ",") + std::string("{\"id\":") + std::to_string(i) +
                                  ",\"updated_at\":\"2024-06-01T00:00:00Z\"}";
    // Four manifest entries, one of them the manifest itself. Product 2 is the deleted one, and
    // the three products have update times a month apart, so a filter can cut between them.
    control_call(http::Method::Post, "/__test/sync/data",
                 R"({"shop":"42","tokens":["at-sync","at-renewed"],
                     "resources":[{"name":"resources"},{"name":"shop","sync_mode":"full-snapshot"},
                                  {"name":"products","supports_deleted":true},
                                  {"name":"items","pagination":"keyset-v1"}],
                     "records":{"shop":[{"id":42,"name":"Test shop"}],
                                "products":[{"id":1,"updated_at":"2024-01-01T00:00:00Z"},
                                            {"id":2,"updated_at":"2024-02-01T00:00:00Z","deleted_at":"2024-02-02T00:00:00Z"},
                                            {"id":3,"updated_at":"2024-03-01T00:00:00Z"}],
                                "items":[)" +
                     items + "]}}");
  }

  // Queues `times` copies of one scripted answer (a JSON object's members).
  void script(std::string_view members, int times = 1) {
    // The members are joined into the object as they are, so a caller must escape quotes inside a
    // body. Answers are used up in the order they were queued; after that the fake answers from
    // the loaded data.
    control_call(http::Method::Post, "/__test/sync/next-reply",
                 "{" + std::string(members) + ",\"times\":" + std::to_string(times) + "}");
  }

  // A log without a list gives no requests rather than a crash.
  std::vector<json::Value> requests() {
    const json::Value log = control_call(http::Method::Get, "/__test/sync/requests", "");
    const json::Value* list = log.find("requests");
    return list != nullptr && list->is_array() ? list->as_array() : std::vector<json::Value>{};
  }
  std::vector<std::string> queries() {
    std::vector<std::string> out;
    for (const json::Value& request : requests()) out.push_back(test::text_at(request, {"query"}));
    return out;
  }

  // The default flag is a fresh one that nobody sets, so such a fetch cannot be cancelled.
  std::expected<SyncPage, SyncErrorCode> fetch(const SyncClient& client, const SyncPageResource& resource,
                                               const PagePosition& position, const RunCancelFlag& cancel = {}) {
    return fetch_sync_page(cancel.token(), client, kToken, kAccount, kShopId, resource, position);
  }

  // Static because the suite's setup has no fixture object. The members below it are new for each
  // test.
  static std::unique_ptr<test::FakePlatform> server_;
  static std::string start_error_;
  std::unique_ptr<http::Client> control_;
  RateLimitHolds holds_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

std::unique_ptr<test::FakePlatform> SyncPageClientTest::server_;
std::string SyncPageClientTest::start_error_;

TEST_F(SyncPageClientTest, PagesByOffsetWithTheFiltersTheResourceAllows) {
  const SyncClient client = recorded_client();
  // The filter of 15 January leaves out product 1 of 1 January and keeps products 2 and 3.
  const auto page = fetch(client, kProducts, offset_at(0, "2024-01-15T00:00:00.000Z"));
  ASSERT_TRUE(page) << fmt::format("{}", page.error());
  ASSERT_EQ(page->records.size(), 2u);  // the deleted one included, the old one filtered
  EXPECT_EQ(test::text_at(page->records[0], {"id"}), "2");
  // The total counts what the filter leaves, not the three products the shop has.
  EXPECT_EQ(page->total, 2u);
  EXPECT_FALSE(page->keyset);
  EXPECT_GT(page->downloaded_bytes, 0u);

  // "shop" never sends updated_at, and a resource without deleted records
  // never asks for them.
  const auto shop = fetch(client, kShop, offset_at(0, "2024-01-15T00:00:00.000Z"));
  ASSERT_TRUE(shop);
  EXPECT_EQ(test::text_at(shop->records.at(0), {"name"}), "Test shop");

  const auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(test::text_at(log[0], {"resource"}), "products");
  // The colons of the time are escaped, and include_deleted comes from the resource's flag, since
  // the position does not mention it.
  EXPECT_EQ(test::text_at(log[0], {"query"}),
            "limit=100&offset=0&updated_at=2024-01-15T00%3A00%3A00.000Z&include_deleted=1");
  EXPECT_EQ(test::text_at(log[0], {"authorization"}), "Bearer at-sync");
  EXPECT_EQ(test::text_at(log[0], {"accept"}), "application/json");
  EXPECT_EQ(test::text_at(log[0], {"method"}), "GET");
  EXPECT_EQ(test::text_at(log[1], {"query"}), "limit=100&offset=0");
  // A fetch that succeeds at once must not wait at all.
  EXPECT_TRUE(recorder_->taken().empty());
}

TEST_F(SyncPageClientTest, FollowsKeysetCursorsToTheLastPage) {
  const SyncClient client = recorded_client();
  const auto first = fetch(client, kItems, keyset_start("2024-01-01T00:00:00.000Z"));
  ASSERT_TRUE(first);
  // The page holds 100 of the 150 items, so has_more must be true and a cursor must be there. The
  // cursor is then dereferenced, so that check is fatal.
  EXPECT_EQ(first->records.size(), 100u);
  EXPECT_EQ(first->total, 150u);
  ASSERT_TRUE(first->keyset && first->keyset->has_more && first->keyset->next_cursor);

  const auto second = fetch(client, kItems, keyset_cursor(*first->keyset->next_cursor));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->records.size(), 50u);
  // Ids start at 0, so the first record of the second page is 100: nothing was skipped or sent
  // twice.
  EXPECT_EQ(test::text_at(second->records[0], {"id"}), "100");
  ASSERT_TRUE(second->keyset);
  EXPECT_FALSE(second->keyset->has_more);
  EXPECT_FALSE(second->keyset->next_cursor);

  // A snapshot's first page drops the updated-since filter.
  ASSERT_TRUE(fetch(client, kItemsSnapshot, keyset_start("2024-01-01T00:00:00.000Z")));
  const auto sent = queries();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "limit=100&updated_at=2024-01-01T00%3A00%3A00.000Z");
  // The updated-since filter is not repeated, since the cursor stands for the listing it came
  // from. The cursor is compared unescaped, which works as long as the fake's cursors need no
  // escaping.
  EXPECT_EQ(sent[1], "limit=100&cursor=" + *first->keyset->next_cursor);
  EXPECT_EQ(sent[2], "limit=100");
}

TEST_F(SyncPageClientTest, RefusesPositionsThatDoNotFitThePagingWithoutARequest) {
  const SyncClient client = recorded_client();
  // Offsets do not fit a keyset resource and cursors do not fit an offset one. Together with
  // malformed cursors they are refused on the client's side, which the empty request log proves.
  EXPECT_EQ(fetch(client, kItems, offset_at(0)).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(fetch(client, kProducts, keyset_start()).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(fetch(client, kProducts, keyset_cursor("c")).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(fetch(client, kItems, keyset_cursor(std::string(2049, 'c'))).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(fetch(client, kItems, keyset_cursor("has space")).error(), SyncErrorCode::InvalidRequest);
  EXPECT_TRUE(requests().empty());
}

TEST_F(SyncPageClientTest, RetriesServerErrorsUpToTheFourthAttempt) {
  const SyncClient client = recorded_client();
  // Three failures use up the attempts 0, 1 and 2, and the fourth request gets the loaded
  // products.
  script(R"("resource":"products","status":503,"body":"busy")", 3);
  const auto page = fetch(client, kProducts, offset_at(0));
  ASSERT_TRUE(page) << fmt::format("{}", page.error());
  EXPECT_EQ(page->records.size(), 3u);
  EXPECT_EQ(requests().size(), 4u);
  // The random backoff after attempts 0, 1 and 2: 65535 mod 251, 501, 1001.
  EXPECT_EQ(recorder_->taken(), (std::vector<nanoseconds>{milliseconds(24), milliseconds(405), milliseconds(470)}));

  // Four failures leave no attempt. The counts add up over both fetches: 4 + 4 requests, but 3 + 3
  // waits, because nothing is waited for after the last attempt.
  script(R"("resource":"products","status":503,"body":"busy")", 4);
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::Server);
  EXPECT_EQ(requests().size(), 8u);
  EXPECT_EQ(recorder_->taken().size(), 6u);
}

TEST_F(SyncPageClientTest, MapsEachStatusToItsCodeAndRetryRule) {
  struct Case {
    int status;
    SyncErrorCode code;
    std::size_t requests;
  };
  // 408, 429 and the 5xx codes are tried four times; the others end after one request. The 302
  // brings a Location, and the single request shows that the redirect is not followed.
  const Case cases[] = {
      {401, SyncErrorCode::Unauthorized, 1}, {403, SyncErrorCode::Forbidden, 1},
      {404, SyncErrorCode::Server, 1},       {400, SyncErrorCode::Server, 1},
      {302, SyncErrorCode::Server, 1},       {408, SyncErrorCode::Timeout, 4},
      {429, SyncErrorCode::RateLimited, 4},  {500, SyncErrorCode::Server, 4},
      {599, SyncErrorCode::Server, 4},
  };
  const SyncClient client = recorded_client();
  for (const Case& c : cases) {
    // A status that is not retried uses only one of the four queued answers. Without the reset,
    // the other three would answer the next case.
    control_call(http::Method::Post, "/__test/sync/reset", "");
    load_shop();
    script(R"("status":)" + std::to_string(c.status) + R"(,"headers":[["Location","/elsewhere"]],"body":"{}")", 4);
    const auto page = fetch(client, kProducts, offset_at(0));
    ASSERT_FALSE(page) << c.status;
    EXPECT_EQ(page.error(), c.code) << c.status;
    EXPECT_EQ(requests().size(), c.requests) << c.status;
  }
  EXPECT_EQ(holds_.take(ScopeKey{"7", "42"}), std::nullopt);  // a 429 without Retry-After holds nothing
}

TEST_F(SyncPageClientTest, LongRateLimitsEndTheFetchAndLeaveAHold) {
  const SyncClient client = recorded_client();
  // 61 s is just over the longest rate limit a fetch waits out. It ends after one request without
  // a wait, and the hold is the fixed clock plus 61 s, 12:01:01.
  script(R"("status":429,"headers":[["Retry-After","61"]],"body":"{}")");
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::RateLimited);
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_TRUE(recorder_->taken().empty());
  EXPECT_EQ(holds_.take(ScopeKey{"7", "42"}), "2025-03-01T12:01:01.000Z");
}

TEST_F(SyncPageClientTest, ShortRateLimitsAreWaitedOutAndTheLastOneIsHeld) {
  const SyncClient client = recorded_client();
  // 60 s is the longest limit that is still waited out. The retry succeeds, so no hold is left
  // behind.
  script(R"("status":429,"headers":[["Retry-After","60"]],"body":"{}")");
  ASSERT_TRUE(fetch(client, kProducts, offset_at(0)));
  EXPECT_EQ(recorder_->taken(), std::vector<nanoseconds>{seconds(60)});
  EXPECT_EQ(holds_.take(ScopeKey{"7", "42"}), std::nullopt);

  // The four answers cause three waits of 1 s. The fourth cannot be waited for within this fetch,
  // so its second becomes the hold. With the two requests from before, the log reaches 6.
  script(R"("status":429,"headers":[["Retry-After","1"]],"body":"{}")", 4);
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::RateLimited);
  EXPECT_EQ(requests().size(), 6u);
  EXPECT_EQ(recorder_->taken(), (std::vector<nanoseconds>{seconds(60), seconds(1), seconds(1), seconds(1)}));
  EXPECT_EQ(holds_.take(ScopeKey{"7", "42"}), "2025-03-01T12:00:01.000Z");
}

TEST_F(SyncPageClientTest, RetryAfterDatesAndCapsSetTheWait) {
  const SyncClient client = recorded_client();
  // The fixed clock reads 2025-03-01T12:00:00Z, a Saturday.
  script(R"("status":503,"headers":[["Retry-After","Sat, 01 Mar 2025 12:00:30 GMT"]],"body":"")");
  // 13:00:45 at +0100 is 12:00:45 UTC, 45 s after the fixed clock, so the zone offset has to be
  // applied.
  script(R"("status":408,"headers":[["Retry-After","Sat, 01 Mar 2025 13:00:45 +0100"]],"body":"")");
  script(R"("status":503,"headers":[["Retry-After","Sat, 01 Mar 2025 11:59:59 GMT"]],"body":"")");
  ASSERT_TRUE(fetch(client, kProducts, offset_at(0)));
  // A date in the past falls back to the random backoff of attempt 2.
  EXPECT_EQ(recorder_->taken(), (std::vector<nanoseconds>{seconds(30), seconds(45), milliseconds(470)}));

  // A 503 has no 60 s limit like the 429. Its 100,000 s are cut to one day and then waited out.
  script(R"("status":503,"headers":[["Retry-After","100000"]],"body":"")");
  ASSERT_TRUE(fetch(client, kProducts, offset_at(0)));
  EXPECT_EQ(recorder_->taken().back(), seconds(86'400));
}

TEST_F(SyncPageClientTest, CapsTheBodyAtSixteenMebibytes) {
  const SyncClient client = recorded_client();
  // The backslashes stay in the raw string, so the quotes arrive escaped inside the script's own
  // JSON.
  const std::string page = R"({\"products\":[],\"total\":0})";
  // 16,777,216 bytes is 16 times 1024 times 1024, the largest body that is still taken.
  script(R"("body":")" + page + R"(","pad_to":16777216)");
  const auto exact = fetch(client, kProducts, offset_at(0));
  ASSERT_TRUE(exact) << fmt::format("{}", exact.error());
  EXPECT_EQ(exact->downloaded_bytes, kMaxSyncPageBytes);

  script(R"("body":")" + page + R"(","pad_to":16777217)");  // refused by its declared length
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::ResponseTooLarge);
  script(R"("body":")" + page + R"(","pad_to":16777217,"chunked":true)");  // refused while it streams
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::ResponseTooLarge);
  // One request for each of the three bodies: asking again would bring the same size, so a body
  // that is too large is not retried.
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_TRUE(recorder_->taken().empty());
}

TEST_F(SyncPageClientTest, TransportFailuresAreRetriedAsNetworkOrTimeout) {
  // Nothing listens on port 1.
  const SyncClient unreachable = client_at("https://127.0.0.1:1", sync_client_options(), [&] {
    // The wait returns at once, so the retries against the closed port take no real time.
    PageClientHooks hooks;
    hooks.sleep = [](nanoseconds, std::stop_token) { return true; };
    return hooks;
  }());
  EXPECT_EQ(fetch(unreachable, kProducts, offset_at(0)).error(), SyncErrorCode::Network);

  // Short enough to end each slow answer, long enough for a loaded machine
  // to deliver the request first.
  http::ClientOptions quick = sync_client_options();
  // The fake answers after 3 s, so each attempt runs into this limit of 1 s. All four time out,
  // with three recorded waits between them.
  quick.total_timeout = milliseconds(1000);
  const SyncClient client = recorded_client(quick);
  script(R"("status":200,"body":"{}","delay_seconds":3)", 4);
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::Timeout);
  EXPECT_EQ(requests().size(), 4u);
  EXPECT_EQ(recorder_->taken().size(), 3u);

  // A body cut off is retried like a lost connection.
  script(R"("body":"{\"products\":[],","declare_length":100)");
  // The body ends before its declared 100 bytes. The second attempt gets the loaded products,
  // which brings the log from 4 to 6.
  ASSERT_TRUE(fetch(client, kProducts, offset_at(0)));
  EXPECT_EQ(requests().size(), 6u);
}

TEST_F(SyncPageClientTest, ErrorBodiesInSuccessfulAnswersFailThePage) {
  const SyncClient client = recorded_client();
  // The HTTP status is a success here, so the refusal has to come from the body alone.
  script(R"("json":{"error":true,"code":201})");
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::Forbidden);
  script(R"("json":{"error":true,"code":"1"})");
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::Forbidden);
  script(R"("json":{"error":true,"message":"no"})");
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::InvalidResponse);
  script(R"("body":"<html>")");
  EXPECT_EQ(fetch(client, kProducts, offset_at(0)).error(), SyncErrorCode::InvalidResponse);
  EXPECT_EQ(requests().size(), 4u);  // none of them is retried
}

TEST_F(SyncPageClientTest, CancellationEndsASlowAnswerWithinASecond) {
  // The recording client would skip its waits; how fast a cancel works can be measured only with
  // the real ones.
  const SyncClient client = real_client();
  // The delay of 30 s is far longer than the allowed second, so ending in time cannot be the
  // answer arriving by itself.
  script(R"("delay_seconds":30,"json":{"products":[],"total":0})");
  RunCancelFlag cancel;
  using Clock = std::chrono::steady_clock;
  // Holds the clock's tick count, since it is written by the other thread.
  std::atomic<Clock::rep> cancelled_at{0};
  // Cancels once the fake holds the request, so what is cut short is the
  // slow answer (on a loaded machine the request itself may take a while).
  std::jthread canceller([this, cancel, &cancelled_at]() mutable {
    // The limit keeps the thread from polling forever if no request arrives. The flag is then set
    // anyway, and the fetch still ends.
    const auto deadline = Clock::now() + seconds(10);
    while (requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(20));
    // Taken before the flag is set, so the measured span includes the whole cancellation.
    cancelled_at = Clock::now().time_since_epoch().count();
    cancel.set();
  });
  const auto page = fetch(client, kProducts, offset_at(0), cancel);
  const auto ended = Clock::now();
  // Joining first makes sure the time of the cancel was written before it is compared. The end of
  // the fetch is read before the join, so the join does not count.
  canceller.join();
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), SyncErrorCode::Cancelled);
  EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelled_at.load())), seconds(1));
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(SyncPageClientTest, CancellationEndsALongRetryWaitWithinASecond) {
  const SyncClient client = real_client();
  script(R"("status":503,"headers":[["Retry-After","60"]],"body":"")");
  RunCancelFlag cancel;
  std::chrono::steady_clock::time_point cancelled_at{};
  // Cancelled once the 503 was answered and the client waits out its
  // Retry-After: on a busy machine the request itself may take a while.
  std::jthread canceller([this, cancel, &cancelled_at]() mutable {
    // The copied flag shares its state with the one the fetch watches. The time limit only ends
    // the polling if the request never comes.
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (requests().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    // The log shows the request before the client has read the answer. These 200 ms give it time
    // to enter the 60 s wait that is to be interrupted.
    std::this_thread::sleep_for(milliseconds(200));
    cancelled_at = std::chrono::steady_clock::now();
    cancel.set();
  });
  const auto page = fetch(client, kProducts, offset_at(0), cancel);
  const auto ended = std::chrono::steady_clock::now();
  // The time point is a plain variable written by the other thread, so it may be read only after
  // this join.
  canceller.join();
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), SyncErrorCode::Cancelled);
  EXPECT_LT(ended - cancelled_at, seconds(1));
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(SyncPageClientTest, ASetFlagSendsNothingAndDiscardsALatePage) {
  const SyncClient client = recorded_client();
  RunCancelFlag cancel;
  cancel.set();
  // A flag set beforehand is noticed before the first request is sent.
  EXPECT_EQ(fetch(client, kProducts, offset_at(0), cancel).error(), SyncErrorCode::Cancelled);
  EXPECT_TRUE(requests().empty());

  // The flag is set during the retry wait, whose end the recorder lets
  // through: whatever the next attempt brings is discarded.
  RunCancelFlag during;
  // The callback holds its own copy of the flag, which shares its state with the one passed to the
  // fetch.
  recorder_->on_sleep = [during]() mutable { during.set(); };
  script(R"("status":503,"body":"")");
  EXPECT_EQ(fetch(client, kProducts, offset_at(0), during).error(), SyncErrorCode::Cancelled);
}

// ---------------------------------------------------------------------------
// Token renewal

auth::AccountAccess access_of(std::string_view account, std::string_view token, std::uint64_t generation) {
  auth::AccountAccess access;
  access.account_id = std::string(account);
  access.access_token = auth::SecretText(token);
  access.generation = generation;
  return access;
}

TEST_F(SyncPageClientTest, A401RenewsTheTokenOnceAndRefetchesTheSamePosition) {
  const SyncClient client = recorded_client();
  // Passed by reference and updated by the fetch. It remembers across calls that the resource has
  // already used its one renewal.
  ResourceAccess access{access_of(kAccount, kToken, 7)};
  int renewals = 0;
  // Receives the access the platform refused, so the checks confirm that the old token and
  // generation are handed over before the new ones come back.
  const AccessRenewal renew = [&](const auth::AccountAccess& refused, std::stop_token) {
    ++renewals;
    EXPECT_EQ(refused.generation, 7u);
    EXPECT_EQ(refused.access_token.view(), kToken);
    return std::expected<auth::AccountAccess, auth::AuthErrorCode>(access_of(kAccount, kRenewedToken, 8));
  };
  const RunCancelFlag cancel;

  script(R"("status":401,"json":{"error":true})");
  const auto page =
      fetch_sync_page_renewing(cancel.token(), client, access, kAccount, kShopId, kProducts,
                               offset_at(2), renew);
  ASSERT_TRUE(page) << fmt::format("{}", page.error());
  EXPECT_EQ(renewals, 1);
  EXPECT_TRUE(access.token_renewed);
  EXPECT_EQ(access.access.access_token.view(), kRenewedToken);
  const auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  // Both requests carry offset 2: the renewal repeats the refused page and does not move on.
  EXPECT_EQ(test::text_at(log[0], {"query"}), "limit=100&offset=2&include_deleted=1");
  EXPECT_EQ(test::text_at(log[1], {"query"}), "limit=100&offset=2&include_deleted=1");
  EXPECT_EQ(test::text_at(log[1], {"authorization"}), "Bearer at-renewed");

  // A later 401 of the same resource is final.
  script(R"("status":401,"json":{"error":true})");
  // The same access object is used again, so token_renewed is already true and the 401 is passed
  // on without asking for another token.
  EXPECT_EQ(fetch_sync_page_renewing(cancel.token(), client, access, kAccount, kShopId, kProducts,
                                     offset_at(3), renew)
                .error(),
            SyncErrorCode::Unauthorized);
  EXPECT_EQ(renewals, 1);

  // So is a 401 right after the renewal.
  ResourceAccess fresh{access_of(kAccount, kToken, 7)};
  // The first 401 triggers the renewal and the second meets the renewed token. It must end the
  // fetch rather than start a loop.
  script(R"("status":401,"json":{"error":true})", 2);
  EXPECT_EQ(fetch_sync_page_renewing(cancel.token(), client, fresh, kAccount, kShopId, kProducts,
                                     offset_at(0), renew)
                .error(),
            SyncErrorCode::Unauthorized);
  EXPECT_EQ(renewals, 2);
  // Two requests for the first page, one for the refused later page and two for the fresh access
  // make five.
  EXPECT_EQ(requests().size(), 5u);
}

TEST_F(SyncPageClientTest, AFailedOrForeignRenewalEndsTheResource) {
  const SyncClient client = recorded_client();
  const RunCancelFlag cancel;
  struct Case {
    std::expected<auth::AccountAccess, auth::AuthErrorCode> answer;
    SyncErrorCode code;
  };
  // An access for account 8 must not be used for a sync of account 7, even though the renewal
  // itself worked. The other rows show how sign-in errors map to sync codes; one without a
  // counterpart becomes Internal.
  const Case cases[] = {
      {access_of("8", kRenewedToken, 8), SyncErrorCode::AuthenticationChanged},
      {std::unexpected(auth::AuthErrorCode::Network), SyncErrorCode::Network},
      {std::unexpected(auth::AuthErrorCode::VerificationRequired), SyncErrorCode::Forbidden},
      {std::unexpected(auth::AuthErrorCode::TwoFactorRequired), SyncErrorCode::Internal},
  };
  for (const Case& c : cases) {
    ResourceAccess access{access_of(kAccount, kToken, 7)};
    script(R"("status":401,"json":{"error":true})");
    const AccessRenewal renew = [&](const auth::AccountAccess&, std::stop_token) { return c.answer; };
    const auto page =
        fetch_sync_page_renewing(cancel.token(), client, access, kAccount, kShopId, kProducts,
                               offset_at(0), renew);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), c.code);
    // After a failure the caller's access is as it was before: the old token, and the renewal not
    // marked as used.
    EXPECT_FALSE(access.token_renewed);
    EXPECT_EQ(access.access.access_token.view(), kToken);
  }
  EXPECT_EQ(requests().size(), 4u);  // no second fetch after a refused renewal
}

TEST_F(SyncPageClientTest, CancellationEndsARenewalWait) {
  const SyncClient client = recorded_client();
  RunCancelFlag cancel;
  ResourceAccess access{access_of(kAccount, kToken, 7)};
  // The lambda is not mutable, so its captured flag is const and has to be copied before it can be
  // set. The copy shares the state.
  const AccessRenewal renew = [cancel](const auth::AccountAccess&, std::stop_token stop)
      -> std::expected<auth::AccountAccess, auth::AuthErrorCode> {
    RunCancelFlag flag = cancel;
    flag.set();
    // Sign-in honours the stop token; so does this stand-in.
    while (!stop.stop_requested()) std::this_thread::sleep_for(milliseconds(5));
    return std::unexpected(auth::AuthErrorCode::Cancelled);
  };
  script(R"("status":401,"json":{"error":true})");
  const auto started = std::chrono::steady_clock::now();
  const auto page =
      fetch_sync_page_renewing(cancel.token(), client, access, kAccount, kShopId, kProducts,
                               offset_at(0), renew);
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(1));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), SyncErrorCode::Cancelled);
  // After a cancelled renewal the page is not asked for again.
  EXPECT_EQ(requests().size(), 1u);
}

// ---------------------------------------------------------------------------
// The manifest

TEST_F(SyncPageClientTest, FetchesTheManifestDocument) {
  const SyncClient client = recorded_client();
  // The manifest is read like a first page of the resource "resources", with the same limit and
  // offset, but the whole document is handed back.
  const auto manifest = fetch_manifest_document(client, kToken, kAccount, kShopId);
  ASSERT_TRUE(manifest) << fmt::format("{}", manifest.error());
  // Matches the four entries loaded for the shop.
  EXPECT_EQ(test::text_at(*manifest, {"total"}), "4");
  ASSERT_NE(manifest->find("resources"), nullptr);
  EXPECT_EQ(manifest->find("resources")->as_array().size(), 4u);
  const auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(test::text_at(log[0], {"resource"}), "resources");
  EXPECT_EQ(test::text_at(log[0], {"query"}), "limit=100&offset=0");

  // The manifest goes through the same error body rules as a page, so the text "+1" counts as code
  // 1.
  script(R"("resource":"resources","json":{"error":true,"code":"+1"})");
  EXPECT_EQ(fetch_manifest_document(client, kToken, kAccount, kShopId).error(), SyncErrorCode::Forbidden);
  script(R"("resource":"resources","body":"{\"resources\":[]} trailing")");
  EXPECT_EQ(fetch_manifest_document(client, kToken, kAccount, kShopId).error(), SyncErrorCode::InvalidResponse);
  // This token is not among the two registered for the shop, so the fake itself answers 401
  // without a script.
  EXPECT_EQ(fetch_manifest_document(client, "unknown-token", kAccount, kShopId).error(),
            SyncErrorCode::Unauthorized);
}

}  // namespace
}  // namespace qv::sync
