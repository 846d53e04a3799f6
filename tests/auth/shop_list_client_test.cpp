// The shop list client: shop samples reduced to SafeShop, the stored form
// and its reader, page records, and the paged load against the fake
// platform (paging and totals, duplicates, reply failures, retries after a
// broken-off body, the body cap and the sign-in trace).

#include "auth/shop_list_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/json_reading.h"
#include "auth/auth_trace.h"
#include "core/json.h"
#include "sign_in_server.h"

namespace qv::auth {
namespace {

using test::NextReply;
using test::parsed;

// Nothing back means the sample as a whole was refused. One unusable optional field shows up as an
// empty member of a shop that is still returned.
std::optional<SafeShop> from_sample(std::string_view text) { return safe_shop_from_sample(parsed(text)); }

// ---- Samples ---------------------------------------------------------------------

TEST(SafeShopSampleTest, IdIsATextOrAPositiveWholeNumber) {
  // Used twice below: alone it is an id of exactly the largest size and passes, with one more "a"
  // it is a byte too long and fails.
  const std::string longest(kMaxShopIdBytes, 'a');
  const struct {
    // Raw JSON that is spliced into the sample as it stands, so the quotes belong to the case: 17
    // is a number, "abc" with its quotes a text. The largest unsigned 64-bit number still passes
    // and comes back as its decimal digits; one more than that is refused, as are 1.5 and 1e3.
    std::string id_json;
    // The id as the shop holds it, or nothing where the sample has to be refused, because a shop
    // cannot exist without an id.
    std::optional<std::string> id;
  } cases[] = {
      {R"("abc")", "abc"},
      {R"(" padded ")", " padded "},
      {R"("0")", "0"},
      {"17", "17"},
      {"18446744073709551615", "18446744073709551615"},
      {"\"" + longest + "\"", longest},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {R"("")", std::nullopt},
      {"\"" + longest + "a\"", std::nullopt},
      {R"("a\u0001")", std::nullopt},
      {R"("a\u0085")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id_json);
    const auto shop = from_sample(R"({"name":"N","id":)" + c.id_json + "}");
    // Has to stop the test on a mismatch: below, c.id is read without a check and only holds a
    // value because both sides agree here.
    ASSERT_EQ(shop.has_value(), c.id.has_value());
    if (shop) {
      EXPECT_EQ(shop->id, *c.id);
    }
  }
  EXPECT_FALSE(from_sample(R"({"name":"N"})"));
  EXPECT_FALSE(from_sample(R"([{"id":1,"name":"N"}])")) << "a sample that is not an object";
  EXPECT_FALSE(from_sample(R"("1")"));
}

// A usable text in either member fills the other. An empty text, a value of another type or a text
// with a control character counts as not given, so "A\nB" with the title "T" gives "T" for both.
// With neither usable, the sample is refused.
TEST(SafeShopSampleTest, NameAndTitleStandInForEachOther) {
  const struct {
    const char* sample;
    // Also tells whether the sample is accepted at all. Name and title are given or missing
    // together in each row, so checking the name for presence covers the title too.
    std::optional<std::string> name;
    std::optional<std::string> title;
  } cases[] = {
      {R"({"id":1,"name":"A","title":"B"})", "A", "B"},
      {R"({"id":1,"title":"Shop"})", "Shop", "Shop"},
      {R"({"id":1,"name":"A"})", "A", "A"},
      {R"({"id":1,"name":"","title":"T"})", "T", "T"},
      {R"({"id":1,"name":"A","title":7})", "A", "A"},
      {R"({"id":1,"name":"A\nB","title":"T"})", "T", "T"},
      {R"({"id":1})", std::nullopt, std::nullopt},
      {R"({"id":1,"name":"","title":null})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    const auto shop = from_sample(c.sample);
    ASSERT_EQ(shop.has_value(), c.name.has_value());
    if (!shop) continue;
    EXPECT_EQ(shop->name, *c.name);
    EXPECT_EQ(shop->title, *c.title);
  }
}

TEST(SafeShopSampleTest, OptionalTextsAreBoundedAndScreened) {
  // Fills the domain to exactly the limit; with the "x" put after it in the sample, the same run
  // takes the icon one byte over. A text that fails is dropped on its own, it is not cut short,
  // and the shop is still returned.
  const std::string longest(kMaxShopTextBytes, 'd');
  const auto shop = from_sample(R"({"id":1,"name":"N","domain":")" + longest +
                                R"(","icon":")" + longest + R"(x","language":"fa\u0000"})");
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->domain, longest);
  EXPECT_EQ(shop->icon, std::nullopt) << "longer than 2048 bytes";
  EXPECT_EQ(shop->language, std::nullopt) << "holds a control character";

  // Only a JSON true or false sets a flag. The text "true" and the number 1 are not converted, so
  // "not known" stays apart from "no".
  const struct {
    const char* flags;
    std::optional<bool> active;
    std::optional<bool> official;
  } flags[] = {
      {R"("active":true,"official":false)", true, false},
      {R"("active":"true","official":1)", std::nullopt, std::nullopt},
      {R"("active":null)", std::nullopt, std::nullopt},
  };
  for (const auto& c : flags) {
    SCOPED_TRACE(c.flags);
    const auto flagged = from_sample(std::string(R"({"id":1,"name":"N",)") + c.flags + "}");
    ASSERT_TRUE(flagged);
    EXPECT_EQ(flagged->active, c.active);
    EXPECT_EQ(flagged->official, c.official);
  }

  // A model is kept only if it equals one of the five names byte for byte: a capital letter or a
  // trailing space is enough to lose it.
  const struct {
    const char* model;
    std::optional<std::string> kept;
  } models[] = {
      {R"("normal")", "normal"},   {R"("wholesaler")", "wholesaler"},
      {R"("marketplace")", "marketplace"}, {R"("franchise")", "franchise"},
      {R"("dropshipping")", "dropshipping"}, {R"("Normal")", std::nullopt},
      {R"("normal ")", std::nullopt}, {"3", std::nullopt},
  };
  for (const auto& c : models) {
    SCOPED_TRACE(c.model);
    const auto modelled = from_sample(std::string(R"({"id":1,"name":"N","model":)") + c.model + "}");
    ASSERT_TRUE(modelled) << "an unknown model never fails the sample";
    EXPECT_EQ(modelled->model, c.kept);
  }
}

// The shop's own currency is used if it is a text that is not empty; otherwise the first entry of
// lastdata.finances is asked. That list may also be an object with the key "0". Entries after the
// first play no part, so "A" before "B" gives "A".
TEST(SafeShopSampleTest, CurrencyFallsBackToTheLatestFinanceFigures) {
  const std::string long_currency(kMaxShopTextBytes + 1, 'E');
  const struct {
    std::string members;
    // The two sources treat an empty text differently: in the shop's own member it leads on to the
    // finances, in the finances it is the answer and comes back as an empty text, not as nothing.
    std::optional<std::string> currency;
  } cases[] = {
      {R"("currency":"EUR","lastdata":{"finances":[{"currency":"USD"}]})", "EUR"},
      {R"("currency":"","lastdata":{"finances":[{"currency":"USD"}]})", "USD"},
      {R"("currency":5,"lastdata":{"finances":[{"currency":"USD"}]})", "USD"},
      {R"("lastdata":{"finances":[{"currency":""}]})", ""},
      {R"("lastdata":{"finances":{"0":{"currency":"IRR"}}})", "IRR"},
      {R"("lastdata":{"finances":[{"currency":"A"},{"currency":"B"}]})", "A"},
      {R"("lastdata":{"finances":[]})", std::nullopt},
      {R"("lastdata":{"finances":[{"currency":7}]})", std::nullopt},
      {R"("lastdata":[{"finances":[{"currency":"USD"}]}])", std::nullopt},
      // A platform text like any other: bounded and screened.
      {R"("lastdata":{"finances":[{"currency":"US\u001bD"}]})", std::nullopt},
      {R"("lastdata":{"finances":[{"currency":")" + long_currency + R"("}]})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    // Left without its closing brace so that the members of the case can follow; the brace is
    // added at the call.
    std::string sample = R"({"id":1,"name":"N")";
    // The comma belongs to the added members. Written for the empty case as well, it would leave a
    // trailing comma, which is not valid JSON.
    if (!c.members.empty()) sample += "," + c.members;
    const auto shop = from_sample(sample + "}");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->currency, c.currency);
  }
}

// ---- Stored form -------------------------------------------------------------------

TEST(SafeShopStoredFormTest, WritesEveryKeyInOrderAndReadsItBack) {
  // Filled by position, so the values have to follow the order in which SafeShop declares its
  // members. A member inserted in the middle would shift all values after it.
  SafeShop full{"9", "Name", "Title", "shop.example", "https://i.example/x.png", "en", "EUR", true, false,
                "franchise"};
  // Compared as one whole text, so the order of the keys is part of the stored form and a
  // reordering fails here even if the reader would still accept it.
  EXPECT_EQ(serialize_safe_shop(full),
            R"({"id":"9","name":"Name","title":"Title","domain":"shop.example",)"
            R"("icon":"https://i.example/x.png","language":"en","currency":"EUR","active":true,)"
            R"("official":false,"model":"franchise"})");
  // Has only the three required texts. The seven optional members are written as null and not left
  // out, so each stored shop has the same ten keys.
  SafeShop bare{"9", "N", "T", {}, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(serialize_safe_shop(bare),
            R"({"id":"9","name":"N","title":"T","domain":null,"icon":null,"language":null,)"
            R"("currency":null,"active":null,"official":null,"model":null})");
  // Reading has to give back an equal shop, which also shows that a stored null becomes an unset
  // member again and not an empty text or false.
  for (const SafeShop& shop : {full, bare}) EXPECT_EQ(read_safe_shop(serialize_safe_shop(shop)), shop);

  json::Writer writer;
  writer.begin_object();
  // Writes the key together with the array, so it needs an object that is already open. No shops
  // give an empty array, not null and not a missing key.
  write_shops_field(writer, std::vector<SafeShop>{});
  writer.end_object();
  EXPECT_EQ(writer.text(), R"({"shops":[]})");
}

// The reader follows other rules than the reduction of samples. It takes an empty name, a model it
// does not know, unknown keys and missing optional keys, but a member of the wrong type fails the
// whole text instead of being dropped. A number as id, fine in a sample, is refused here, and so
// are a repeated key and text after the object.
TEST(SafeShopStoredFormTest, ReaderRefusesWhatItCannotTrust) {
  const struct {
    const char* text;
    bool readable;
  } cases[] = {
      {R"( {"id":"1","name":"N","title":"T"} )", true},
      {R"({"id":"1","name":"N","title":"T","extra":[1]})", true},
      {R"({"id":"1","name":"","title":"","model":"anything"})", true},
      {"{}", false},
      {R"({"id":1,"name":"N","title":"T"})", false},
      {R"({"id":"1","name":"N"})", false},
      {R"({"id":"1","name":"N","title":"T","active":"yes"})", false},
      {R"({"id":"1","name":"N","title":"T","domain":3})", false},
      {R"({"id":"1","id":"2","name":"N","title":"T"})", false},
      {R"({"id":"1","name":"N","title":"T"} x)", false},
      {R"(["1","N","T"])", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_safe_shop(c.text).has_value(), c.readable);
  }
}

// ---- Page records ------------------------------------------------------------------

TEST(ShopsPageTest, ReadsTheObjectAndTheTwoElementArray) {
  const struct {
    const char* body;
    bool readable;
    // Counts raw samples. Reading a page does not look into them: 1 and {} count as two here,
    // though neither could become a shop.
    std::size_t samples;
    // A missing total and a null total are both read as "not given". A total that is negative, a
    // fraction, a text or above the unsigned 64-bit range fails the whole page instead.
    std::optional<std::uint64_t> total;
  } cases[] = {
      {R"({"shops":[1,{}],"total":45})", true, 2, 45},
      {R"({"shops":[],"total":null,"more":1})", true, 0, std::nullopt},
      {R"({"shops":[]})", true, 0, std::nullopt},
      {R"({"shops":[],"total":18446744073709551615})", true, 0, 18446744073709551615u},
      {R"([[{}],7])", true, 1, 7},
      {R"([[],null])", true, 0, std::nullopt},
      {R"({"total":3})", false, 0, std::nullopt},
      {R"({"shops":{}})", false, 0, std::nullopt},
      {R"({"shops":[],"total":-1})", false, 0, std::nullopt},
      {R"({"shops":[],"total":1.5})", false, 0, std::nullopt},
      {R"({"shops":[],"total":"3"})", false, 0, std::nullopt},
      {R"({"shops":[],"total":18446744073709551616})", false, 0, std::nullopt},
      {R"([[]])", false, 0, std::nullopt},
      {R"([[],1,2])", false, 0, std::nullopt},
      {R"("shops")", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto page = read_shops_page(parsed(c.body));
    ASSERT_EQ(page.has_value(), c.readable);
    // The members below exist only on a page that was read; for the refused bodies the check above
    // is the whole test.
    if (!page) continue;
    EXPECT_EQ(page->shops.size(), c.samples);
    EXPECT_EQ(page->total, c.total);
  }
}

// A match needs an object with "message" as its only member, holding an array of exactly one text,
// the known one. Each body below breaks one of these conditions, so a page or another error that
// merely contains the text is not taken for the challenge.
TEST(ShopsPageTest, RecognisesOnlyTheExactTwoFactorChallenge) {
  EXPECT_TRUE(is_two_factor_challenge(parsed(R"({"message":["google2fa.error_messages.unknown"]})")));
  for (const char* body : {R"({"message":["google2fa.error_messages.unknown"],"shops":[]})",
                           R"({"message":["google2fa.error_messages.unknown","x"]})",
                           R"({"message":"google2fa.error_messages.unknown"})",
                           R"({"message":["other"]})", R"(["google2fa.error_messages.unknown"])"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(is_two_factor_challenge(parsed(body)));
  }
}

// ---- The load against the fake platform ----------------------------------------------

constexpr std::string_view kToken = "at-shop-list";

// Runs load_shop_list against the fake server. set_shops decides what the server lists, script
// puts a single prepared reply in front of that for the next request to its route, and queries and
// counter tell what was asked. Scripted replies are used up in order, after which the listed shops
// are served again.
class ShopListLoadTest : public test::SignInServerTest {
 protected:
  void SetUp() override {
    SignInServerTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function. Without this
    // check the next line would go on to use a server that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    // Also registers kToken, so tests that only script their replies start from a known list: no
    // shops, and a total that follows the count.
    set_shops(0, R"("count")");
  }

  // `count` shops with ids "s1".. and names "Shop 1"..; `total` as JSON.
  void set_shops(int count, std::string total, std::string extra = "") const {
    json::Writer w;
    w.begin_object().key("shops").begin_array();
    for (int i = 1; i <= count; ++i) {
      w.begin_object().member("id", "s" + std::to_string(i)).member("name", "Shop " + std::to_string(i));
      w.end_object();
    }
    // Goes in unquoted, as JSON: 5 is a number and null a null, while the text "count" has to
    // bring its own quotes and makes the server answer with the number of shops.
    w.end_array().key("total").raw(total);
    // The tokens the server accepts. A load with a token that is not listed here ends as
    // NotAuthenticated.
    w.key("tokens").begin_array().string(kToken).end_array().end_object();
    std::string body = w.take();
    // The last byte is the closing brace, so the insertion lands just before it and the extra
    // members join the outer object. They are given without a leading comma.
    if (!extra.empty()) body.insert(body.size() - 1, "," + extra);
    ASSERT_EQ(control(http::Method::Post, "/__test/shops", std::move(body)).status, 200);
  }

  // The query strings of the shop requests, in the order they arrived. Tests compare the whole
  // list, so they rely on it holding just the requests made since their last set_shops.
  std::vector<std::string> queries() const {
    const auto answer = json::parse(control(http::Method::Get, "/__test/shops/requests", "").body);
    std::vector<std::string> out;
    // An answer that does not parse gives an empty list, which then fails the comparison, as each
    // test here expects at least one request.
    if (!answer) return out;
    for (const json::Value& query : answer->find("queries")->as_array()) {
      out.emplace_back(query.as_string());
    }
    return out;
  }

  std::expected<ShopList, AuthErrorCode> load(std::uint16_t max_pages, std::string_view token = kToken,
                                              std::stop_token stop = {}) const {
    return load_shop_list(client(), config(), token, max_pages, std::move(stop));
  }

  // Keeps the order of the list, so a comparison checks the order of the shops as well as which
  // ones were kept.
  static std::vector<std::string> ids(const ShopList& list) {
    std::vector<std::string> out;
    for (const SafeShop& shop : list.shops) out.push_back(shop.id);
    return out;
  }

  // The limit stays at 20 whatever the server's page size is. Only the offset moves, by the number
  // of samples received so far: a page with one sample is followed by offset 1, not 20.
  static std::string query_at(std::uint64_t offset) {
    return "offset=" + std::to_string(offset) + "&limit=20&sample=false";
  }
};

// A load ends when the samples received reach the total, when a page comes back empty, or when
// max_pages is used up. With 30 shops and no total, the pages bring 20 and 10, and a third request
// at offset 30 finds the empty page that shows the end.
TEST_F(ShopListLoadTest, PagesFollowTheOffsetsUntilTheTotalOrThePageMaximum) {
  const struct {
    const char* name;
    int shops;
    const char* total;
    std::uint16_t max_pages;
    std::vector<std::uint64_t> offsets;
    std::size_t loaded;
    // The total the server gave, even if it is smaller than what was loaded. Without one it is the
    // number of samples received.
    std::uint64_t answered_total;
    // True if the total or an empty page ended the load, false if the page maximum did.
    bool reached_end;
    // Needs the end to be reached and at least as many shops as the total, so 20 shops against a
    // total of 5 still count as complete.
    bool complete;
  } cases[] = {
      {"three pages reach the total", 45, R"("count")", 3, {0, 20, 40}, 45, 45, true, true},
      {"the page maximum stops early", 45, R"("count")", 1, {0}, 20, 45, false, false},
      {"an empty first page", 0, R"("count")", 5, {0}, 0, 0, true, true},
      {"an empty first page without a total", 0, "null", 5, {0}, 0, 0, true, true},
      {"no total: until an empty page", 30, "null", 9, {0, 20, 30}, 30, 30, true, true},
      // Every shop seen is loaded and the count equals the answered total,
      // yet later pages were never asked for.
      {"no total: the page maximum stops early", 45, "null", 2, {0, 20}, 40, 40, false, false},
      {"a smaller total than shops", 30, "5", 9, {0}, 20, 5, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_shops(c.shops, c.total);
    const auto list = load(c.max_pages);
    ASSERT_TRUE(list) << auth_error_member_name(list.error());
    std::vector<std::string> expected_queries;
    for (const std::uint64_t offset : c.offsets) expected_queries.push_back(query_at(offset));
    // Comparing the whole list also shows that no further page was asked for after the end.
    EXPECT_EQ(queries(), expected_queries);
    EXPECT_EQ(list->shops.size(), c.loaded);
    EXPECT_EQ(list->total, c.answered_total);
    EXPECT_EQ(list->reached_end, c.reached_end);
    EXPECT_EQ(list->complete(), c.complete);
    if (!list->shops.empty()) {
      // The server sends just an id and a name, so the title is filled from the name and the other
      // members stay unset.
      EXPECT_EQ(list->shops.front(), (SafeShop{"s1", "Shop 1", "Shop 1", {}, {}, {}, {}, {}, {}, {}}));
    }
  }
}

TEST_F(ShopListLoadTest, ARepeatedIdKeepsTheFirstShopButCountsEverySample) {
  // Pages of two: the shop "a" comes back on the second page under a new name.
  const std::string shops =
      R"("shops":[{"id":"a","name":"First"},{"id":"b","name":"B"},{"id":"a","name":"Again"},{"id":"c","name":"C"}],)"
      R"("page_size":2,"tokens":[")" + std::string(kToken) + R"("])";
  for (const char* total : {"null", "4"}) {
    SCOPED_TRACE(total);
    // Posted directly because set_shops numbers its ids and so cannot produce a repeated one.
    ASSERT_EQ(control(http::Method::Post, "/__test/shops",
                      "{" + shops + R"(,"total":)" + total + "}")
                  .status,
              200);
    // Ten pages are more than the load can need: two with the total of 4, and three without it, as
    // the last has to come back empty. The page maximum therefore plays no part in the result.
    const auto list = load(10);
    ASSERT_TRUE(list);
    EXPECT_EQ(ids(*list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list->shops[0].name, "First");
    EXPECT_EQ(list->total, 4u) << "duplicates are counted in the total";
    EXPECT_TRUE(list->reached_end);
    // Without a total the empty page shows the end; with one, three shops
    // are fewer than the four reported.
    EXPECT_EQ(list->complete(), std::string_view(total) == "null");
  }
}

TEST_F(ShopListLoadTest, TheArrayFormOfAPageIsReadToo) {
  // The extra member makes the server answer with the two-element array in place of the object.
  set_shops(3, R"("count")", R"("form":"array")");
  const auto list = load(5);
  ASSERT_TRUE(list);
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_TRUE(list->complete());
}

TEST_F(ShopListLoadTest, RepliesMapToTheirFailuresWithoutARetry) {
  const std::string challenge = R"({"message":["google2fa.error_messages.unknown"]})";
  const struct {
    const char* name;
    NextReply reply;
    AuthErrorCode code;
    // What the trace records for the request. It can differ from the error code: the challenge has
    // a note of its own, and a page that reads well is noted as "ok" even if one of its samples
    // fails the load afterwards.
    const char* note;
  } cases[] = {
      {"401", {.status = 401, .body = "{}"}, AuthErrorCode::NotAuthenticated, "NotAuthenticated"},
      {"403", {.status = 403, .body = "{}"}, AuthErrorCode::VerificationRequired, "VerificationRequired"},
      {"429", {.status = 429, .body = "{}"}, AuthErrorCode::RateLimited, "RateLimited"},
      {"500", {.status = 500, .body = "{}"}, AuthErrorCode::Server, "Server"},
      {"a redirect is not followed",
       {.status = 302, .body = "", .headers = {{"Location", "/shops/me?offset=0"}}},
       AuthErrorCode::Server, "Server"},
      {"the two-factor challenge", {.body = challenge}, AuthErrorCode::TwoFactorRequired, "challenge"},
      {"the challenge with another member",
       {.body = R"({"message":["google2fa.error_messages.unknown"],"x":1})"}, AuthErrorCode::InvalidResponse,
       "InvalidResponse"},
      {"not JSON", {.body = "<html>shops</html>", .content_type = "text/html"},
       AuthErrorCode::InvalidResponse, "InvalidResponse"},
      {"a repeated key", {.body = R"({"shops":[],"shops":[]})"}, AuthErrorCode::InvalidResponse,
       "InvalidResponse"},
      {"a repeated key written with an escape", {.body = R"({"shops":[],"sh\u006fps":[]})"},
       AuthErrorCode::InvalidResponse, "InvalidResponse"},
      {"a repeated total after the samples",
       {.body = R"({"shops":[{"id":"a","name":"A","name":"B"}],"total":1,"total":2})"},
       AuthErrorCode::InvalidResponse, "InvalidResponse"},
      {"too deep", {.body = std::string(129, '[') + std::string(129, ']')}, AuthErrorCode::InvalidResponse,
       "InvalidResponse"},
      {"no shops member", {.body = R"({"total":2})"}, AuthErrorCode::InvalidResponse, "InvalidResponse"},
      // The page itself reads, so the trace says so; the sample then fails.
      {"a sample without an id", {.body = R"({"shops":[{"id":"a","name":"A"},{"name":"B"}]})"},
       AuthErrorCode::InvalidResponse, "ok"},
      {"a sample with id 0", {.body = R"({"shops":[{"id":0,"name":"A"}]})"}, AuthErrorCode::InvalidResponse,
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextReply reply = c.reply;
    // Set on a copy because the cases are const; the rows leave the route out.
    reply.route = "/shops/me";
    // The counter runs on through all cases, so only the difference tells how many requests this
    // load made.
    const int before = counter("/shops/me");
    script(reply);
    const auto list = load(3);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), c.code);
    // One request rules out a retry, and for the redirect also that it was followed, since its
    // target is this same route.
    EXPECT_EQ(counter("/shops/me"), before + 1);
    // The load makes one request, so its entry is the newest. It carries the fingerprint of the
    // token, not the token itself.
    const AuthTraceEntry entry = sign_in_trace().snapshot().back();
    EXPECT_EQ(entry.request, "GET /shops/me");
    EXPECT_EQ(entry.token, token_fingerprint(kToken));
    EXPECT_EQ(entry.http_status, c.reply.status);
    EXPECT_EQ(entry.note, c.note);
  }
}

TEST_F(ShopListLoadTest, ARepeatedKeyInsideASampleDoesNotFailThePage) {
  // Repeats at every depth below the page, and a string that looks like a
  // second "shops" member; the page's own keys are each given once.
  script({.route = "/shops/me",
          .body = R"({"shops":[{"id":"a","name":"Old","name":"A","lastdata":{"x":1,"x":2}},)"
                  R"({"id":"b","name":"B","tags":[{"k":1,"k":2}]}],)"
                  R"("note":"\",\"shops\":[],\"x\":\"","meta":{"total":9,"total":9},"total":2})"});
  const auto list = load(3);
  ASSERT_TRUE(list) << auth_error_member_name(list.error());
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list->shops[0].name, "A") << "the last value of a repeated key wins";
  // Comes from the page's own member. The 9 inside "meta" lies deeper and must not be taken for
  // it.
  EXPECT_EQ(list->total, 2u);
  EXPECT_TRUE(list->complete());
}

// The first scripted page has one sample and a total of 45, so the load goes on at offset 1 and
// meets the 500. The shop already received is not handed out: the result holds either a list or an
// error.
TEST_F(ShopListLoadTest, AFailureOnALaterPageDiscardsTheWholeLoad) {
  set_shops(45, R"("count")");
  script({.route = "/shops/me", .body = R"({"shops":[{"id":"x","name":"X"}],"total":45})"});
  script({.route = "/shops/me", .status = 500, .body = "{}"});
  const auto list = load(3);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), AuthErrorCode::Server);
  EXPECT_EQ(queries(), (std::vector<std::string>{query_at(0), query_at(1)}));
}

TEST_F(ShopListLoadTest, ABrokenOffBodyIsAskedForAgainUpToThreeTimes) {
  set_shops(2, R"("count")");
  // Announces 500 bytes but sends only the ten of the body, so the client sees the connection end
  // in the middle of an answer.
  const NextReply broken{.route = "/shops/me", .body = R"({"shops":[)", .declare_length = 500};

  // Two broken replies leave the third and last try to the server's normal answer, which brings
  // both shops.
  script(broken);
  script(broken);
  auto list = load(3);
  ASSERT_TRUE(list) << auth_error_member_name(list.error());
  EXPECT_EQ(list->shops.size(), 2u);
  EXPECT_EQ(queries(), std::vector<std::string>(3, query_at(0))) << "the same request each time";

  // Starts a new record of requests, so that the count below covers only the second load.
  set_shops(2, R"("count")");
  // Uses up all three tries. A fourth would get the normal answer and succeed, so the failure
  // shows that the load gives up after the third.
  for (int i = 0; i < 3; ++i) script(broken);
  list = load(3);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), AuthErrorCode::Network);
  EXPECT_EQ(queries().size(), 3u);
  EXPECT_EQ(sign_in_trace().snapshot().back().note, "Network");
}

TEST_F(ShopListLoadTest, TheBodyCapIsFourMebibytes) {
  const std::string body = R"({"shops":[{"id":"1","name":"A"}],"total":1})";
  // A declared length can be checked before the body is read. A chunked body announces no total
  // length, so there the cap has to hold while the bytes come in.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "streamed" : "declared");
    // Padded to exactly the cap, which still has to pass; the second script adds a single byte and
    // has to fail.
    script({.route = "/shops/me", .body = body, .pad_to = kMaxShopListBodyBytes, .chunked = chunked});
    const auto at_cap = load(1);
    ASSERT_TRUE(at_cap) << auth_error_member_name(at_cap.error());
    EXPECT_EQ(at_cap->shops.size(), 1u);

    script({.route = "/shops/me", .body = body, .pad_to = kMaxShopListBodyBytes + 1, .chunked = chunked});
    const int before = counter("/shops/me");
    const auto past_cap = load(1);
    ASSERT_FALSE(past_cap);
    EXPECT_EQ(past_cap.error(), AuthErrorCode::InvalidResponse);
    EXPECT_EQ(counter("/shops/me"), before + 1) << "an oversized body is not asked for again";
  }
}

TEST_F(ShopListLoadTest, UnknownTokensUnusableOriginsAndStopsEndTheLoad) {
  auto list = load(1, "at-unknown");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), AuthErrorCode::NotAuthenticated);

  std::stop_source stop;
  // Requested before the load starts, so the result does not depend on timing.
  stop.request_stop();
  list = load(1, kToken, stop.get_token());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), AuthErrorCode::Cancelled);

  auth::AuthConfig broken = config();
  broken.api_origin = "not a url";
  const int before = counter("/shops/me");
  list = load_shop_list(client(), broken, kToken, 1);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), AuthErrorCode::Configuration);
  // The origin is found unusable before anything is sent, so the server sees no request at all.
  EXPECT_EQ(counter("/shops/me"), before);
}

TEST_F(ShopListLoadTest, TheTraceKeepsNeitherTheTokenNorTheAnswer) {
  set_shops(1, R"("count")");
  // A text as total makes the page unreadable only after the whole answer has arrived. A trace
  // that quoted the answer to explain the failure would then contain this text.
  script({.route = "/shops/me", .body = R"({"shops":[],"total":"secret-answer-text"})"});
  ASSERT_FALSE(load(1));
  const std::string trace = auth_trace_json();
  EXPECT_EQ(trace.find(kToken), std::string::npos);
  EXPECT_EQ(trace.find("secret-answer-text"), std::string::npos);
  // Shows that there is an entry for this token, so the two searches above did not come up empty
  // merely because nothing was recorded.
  EXPECT_NE(trace.find(token_fingerprint(kToken)), std::string::npos);
}

}  // namespace
}  // namespace qv::auth
