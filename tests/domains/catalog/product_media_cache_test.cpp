// The sealed product media copy: a refresh through a stand-in platform call
// and the read that opens it again, for an account signed in through
// in-memory credentials with its key in an in-memory key store.

#include "domains/catalog/product_media_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/catalog/freed_memory_watch.h"
#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::catalog {
namespace {

// Drives refresh_product_media_cache and local_product_media over a real account database, with
// only the platform call and the key and credential stores replaced. A refresh calls call_, checks
// the answer, seals each kept item under the account's key and replaces the product's rows and
// totals; a read opens those rows again and builds the page. The fixture therefore needs a
// signed-in account, a payload key and a linked shop, in place before the first refresh. Tests
// steer the platform by changing answer_, failure_ or call_ between refreshes, and look at
// requests_ and the tables to see what was asked and stored.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "product-media-test-namespace";

// Reports a text that does not parse and goes on with a default value, since ASSERT cannot be used
// in a function that returns one.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// An answer of product 42 whose gallery shows every ordering and skipping
// rule at once.
constexpr std::string_view kGallery = R"({
  "id": 42, "icon": "https://cdn.example.test/icon.png", "updated_at": "2024-01-01T00:00:00Z",
  "images": [
    {"id": "a", "path": "https://cdn.example.test/MEDIA-MARKER-a.jpg", "order": 2, "width": 10, "height": 20,
     "size": "300", "alt": "Front", "variant_id": 7, "created_at": "2024-01-01T00:00:00Z"},
    {"id": "c", "path": "https://cdn.example.test/c.jpg", "order": 1, "alt": "tab\there"},
    {"id": "b", "path": "https://cdn.example.test/b.jpg", "order": 1, "alt": "two\nlines"},
    {"id": "10", "path": "https://cdn.example.test/10.jpg", "order": 0},
    {"id": 9, "path": "https://cdn.example.test/9.jpg", "order": 0, "deleted_at": null},
    {"id": "gone", "path": "https://cdn.example.test/gone.jpg", "deleted_at": false},
    {"id": "nopath", "order": 3},
    {"path": "https://cdn.example.test/noid.jpg"},
    {"id": "  ", "path": "https://cdn.example.test/blank.jpg"}
  ],
  "videos": [
    {"id": "a", "path": "https://cdn.example.test/clip.mp4", "flagged": 1, "size": 99,
     "extra": {"codec": "h264", "tracks": [1, 2]}},
    {"id": "v2", "path": "https://cdn.example.test/v2.mp4", "thumbnail_path": "https://cdn.example.test/v2.jpg",
     "order": 5}
  ]
})";

// The signed-in account is a base class, so it is built before the members below and destroyed
// after them; store_ is gone before data_, the folder its files lie in.
class ProductMediaCacheTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  ProductMediaCacheTest() : SignedInAccount(kNamespace) {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
    // The keyring uses the same namespace as the base class. The key is created right after it,
    // because a refresh without a key answers sync_not_configured.
    keyring_ = test::memory_payload_keyring(kNamespace, key_state_);
    ASSERT_NE(keyring_, nullptr);
    ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
    test::link_account_shop(db(), kAccount, kShop);
    call_ = [this](sync::ApiRequest request, std::stop_token) -> std::expected<json::Value, sync::ApiErrorCode> {
      // The request is recorded before a failure is returned, so requests_ also counts the calls
      // that failed.
      requests_.push_back(request);
      if (failure_) return std::unexpected(*failure_);
      return parsed(answer_);
    };
  }
  // auth_ belongs to the base class and would otherwise outlive the members declared here.
  // TearDown runs before any destructor, so resetting it here ends it first.
  void TearDown() override { auth_.reset(); }

  // The database is opened on first use, and again after a test has reset store_. With no store
  // there is nothing a reference could name, so the process stops.
  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  // Stands in for the API client's table: every failure is a server error.
  static sync::SyncErrorCode every_failure_is_server(sync::ApiErrorCode) { return sync::SyncErrorCode::Server; }

  // Built anew for each call, so it picks up a call_ that a test has replaced. It dereferences
  // auth_ and keyring_ and so works only between SetUp and TearDown.
  ProductMediaServices services() {
    return {*auth_, shared_, location_, *keyring_, call_, &every_failure_is_server};
  }

  static std::string text_of(const MediaCommandAnswer& answer) {
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // Goes through the whole command with the fixture's account and shop; a test that needs others
  // builds its own request.
  std::string refresh(std::string_view product = "42") {
    return text_of(refresh_product_media_cache(services(), {{std::string(kAccount), std::string(kShop),
                                                             std::string(product)}}));
  }
  std::string read(std::string_view product = "42") {
    return text_of(
        local_product_media(services(), {{std::string(kAccount), std::string(kShop), std::string(product)}}));
  }

  // The product's stored rows as "kind/id/sort_order", in gallery order.
  std::vector<std::string> stored(std::string_view product = "42") {
    // The rows are read straight from the table, so this shows what was stored even where a row
    // could not be opened. Ids sort as text, which puts "10" before "9".
    std::vector<std::string> out;
    auto stmt = db().prepare(
        "SELECT kind || '/' || id || '/' || sort_order FROM product_media_cache_records"
        " WHERE product_id = ?1 ORDER BY kind, sort_order, id");
    EXPECT_TRUE(stmt);
    if (!stmt) return out;
    stmt->bind(1, product);
    while (true) {
      auto step = stmt->step();
      if (!step || *step == storage::StepResult::Done) break;
      out.emplace_back(stmt->row().text(0));
    }
    return out;
  }

  // "none" means that no state row exists, which is different from "0/0", the state after a
  // refresh that found no media.
  std::string state(std::string_view product = "42") {
    return test::text_at(db(),
                         "SELECT image_total || '/' || video_total FROM product_media_cache_state"
                         " WHERE product_id = ?1",
                         product)
        .value_or("none");
  }

  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::string answer_ = std::string(kGallery);
  // While this is set it wins over answer_, and each call fails with it.
  std::optional<sync::ApiErrorCode> failure_;
  // Grows through a whole test and is not cleared between refreshes, so its size is the number of
  // platform calls so far.
  std::vector<sync::ApiRequest> requests_;
  sync::PlatformCall call_;
};

TEST_F(ProductMediaCacheTest, RefreshThenReadGivesTheGalleryInOrder) {
  // The blanks around the product id are trimmed before use: both the answer and the request below
  // carry plain "42".
  const json::Value refreshed = parsed(refresh(" 42 "));
  // The streamed refresh() runs only if the assertion fails. On success it adds no second call,
  // which the count of one request below relies on.
  ASSERT_TRUE(refreshed.is_object()) << refresh();
  EXPECT_EQ(test::text_at(refreshed, {"productId"}), "42");
  // Nine images are sent and five kept. One is dropped for its deleted_at, where even false counts
  // as deleted, one has no path, one has no id and one has a blank id. A deleted_at of null keeps
  // image 9.
  EXPECT_EQ(test::text_at(refreshed, {"imageTotal"}), "5");
  EXPECT_EQ(test::text_at(refreshed, {"videoTotal"}), "2");
  const std::string refreshed_at = test::text_at(refreshed, {"refreshedAt"});
  // Twenty characters is the length of a UTC time in whole seconds, such as 2024-01-01T00:00:00Z.
  EXPECT_EQ(refreshed_at.size(), 20u);
  EXPECT_TRUE(refreshed_at.ends_with("Z")) << refreshed_at;

  // The call: the product's admin record, for the account checked first.
  ASSERT_EQ(requests_.size(), 1u);
  const sync::ApiRequest& call = requests_.front();
  EXPECT_EQ(call.operation, "product.admin.read");
  EXPECT_EQ(call.expected_account_id, std::optional<std::string>(kAccount));
  EXPECT_EQ(call.params, (sync::TextMap{{"product_id", "42"}, {"shop_id", "77"}}));
  EXPECT_EQ(call.query, (sync::TextMap{{"days", "1"}}));
  EXPECT_TRUE(call.body.empty());

  // Skipped items are not stored; an image and a video may share an id.
  EXPECT_EQ(stored(), (std::vector<std::string>{"image/10/0", "image/9/0", "image/b/1", "image/c/1", "image/a/2",
                                                "video/a/0", "video/v2/5"}));

  // The expected page shows how members are converted: the size "300" becomes a number, the
  // variant 7 a text and the flag 1 true. A missing number becomes 0 and a missing text null. An
  // alt with a line break is kept, while one with a tab is answered as null. Members such as extra
  // are stored but not shown.
  const std::string expected =
      R"({"accountId":"4242","shopId":"77","productId":"42","refreshedAt":")" + refreshed_at +
      R"(","unopened":0,"imageTotal":5,"videoTotal":2,"images":[)"
      R"({"id":"10","variantId":null,"path":"https://cdn.example.test/10.jpg","order":0,"size":0,"width":0,"height":0,"alt":null,"createdAt":null,"updatedAt":null},)"
      R"({"id":"9","variantId":null,"path":"https://cdn.example.test/9.jpg","order":0,"size":0,"width":0,"height":0,"alt":null,"createdAt":null,"updatedAt":null},)"
      R"({"id":"b","variantId":null,"path":"https://cdn.example.test/b.jpg","order":1,"size":0,"width":0,"height":0,"alt":"two\nlines","createdAt":null,"updatedAt":null},)"
      R"({"id":"c","variantId":null,"path":"https://cdn.example.test/c.jpg","order":1,"size":0,"width":0,"height":0,"alt":null,"createdAt":null,"updatedAt":null},)"
      R"({"id":"a","variantId":"7","path":"https://cdn.example.test/MEDIA-MARKER-a.jpg","order":2,"size":300,"width":10,"height":20,"alt":"Front","createdAt":"2024-01-01T00:00:00Z","updatedAt":null}],)"
      R"("videos":[)"
      R"({"id":"a","variantId":null,"path":"https://cdn.example.test/clip.mp4","thumbnailPath":null,"order":0,"size":99,"flagged":true,"createdAt":null,"updatedAt":null},)"
      R"({"id":"v2","variantId":null,"path":"https://cdn.example.test/v2.mp4","thumbnailPath":"https://cdn.example.test/v2.jpg","order":5,"size":0,"flagged":false,"createdAt":null,"updatedAt":null}]})";
  EXPECT_EQ(read(), expected);
}

TEST_F(ProductMediaCacheTest, TheItemIsSealedWholeAndNothingReadableReachesTheFile) {
  ASSERT_FALSE(refresh().starts_with("error:"));
  // The whole item, members nothing reads included, is what was sealed.
  {
  // The statement lives in its own block so that it is finished before store_.reset() closes the
  // database below.
  auto envelope = db().prepare(
      "SELECT payload_envelope FROM product_media_cache_records WHERE kind = 'video' AND id = 'a'");
  ASSERT_TRUE(envelope);
  ASSERT_EQ(*envelope->step(), storage::StepResult::Row);
  // An envelope opens only with the context it was sealed under. That includes the product, kind
  // and id, here "42/video/a", which ties each envelope to its row.
  const storage::SealContext context{std::string(kAccount), std::string(kShop), std::string(kProductMediaSealScope),
                                     "42/video/a", 1};
  auto key = storage::load_payload_key(*keyring_, kAccount);
  // The two checks differ: the first says that the key store could be read, the second that it
  // held a key for this account.
  ASSERT_TRUE(key && *key);
  auto opened = storage::open_sealed_payload(*keyring_, **key, context, envelope->row().blob(0));
  ASSERT_TRUE(opened);
  const std::string plaintext(reinterpret_cast<const char*>(opened->view().data()), opened->view().size());
  // Both sides are compared as parsed values, so the white space of the literal plays no part.
  EXPECT_EQ(parsed(plaintext), parsed(R"({"id": "a", "path": "https://cdn.example.test/clip.mp4", "flagged": 1,
                                          "size": 99, "extra": {"codec": "h264", "tracks": [1, 2]}})"));
  }

  // Neither the database nor its log holds an address in the clear.
  store_.reset();
  // The database is closed by now, and every regular file below the data folder is searched, so
  // side files next to the database are covered as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The marker stands in one stored path, while the host name stands in all of them, so an
    // unsealed copy of any one item would be found.
    EXPECT_EQ(bytes.find("MEDIA-MARKER"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("cdn.example.test"), std::string::npos) << entry.path();
  }
}

// The item text is written out in several steps before it is sealed, and
// parsed again when it is opened; no block that held part of it goes back
// to the allocator unwiped.
TEST_F(ProductMediaCacheTest, NoFreedBlockKeepsTheItemText) {
  // The watch relies on allocator hooks that only an AddressSanitizer build has; elsewhere the
  // test is skipped instead of passing without having looked.
  if (!test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs AddressSanitizer's allocator hooks";
  constexpr std::string_view kMarker = "MEDIA-ITEM-TEXT-MARKER-0b7d";
  // The marker comes early in the item's text, then more than its first
  // block holds. The text is written with white space, so that parsing it
  // here leaves the parser room enough for the item's compact text.
  const json::Value images = parsed(R"([ { "id" : "m1" , "path" : "/m1.jpg" , "note" : ")" + std::string(kMarker) +
                                    R"(" , "zz" : ")" + std::string(5'000, 'z') + R"(" } ])" + std::string(64, ' '));
  auto key = storage::load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(key && *key);

  std::vector<ProductMediaCacheRow> rows;
  // The count is copied out of the block, so the expectations run after the watch has ended and
  // their own allocations are not watched.
  std::size_t leaked_sealing = 0;
  {
    // The item was parsed and the key loaded before the watch starts, so only blocks freed while
    // building the rows are counted.
    const test::FreedMemoryWatch watch(kMarker);
    auto built = build_product_media_cache(*keyring_, **key, kAccount, kShop, "42", images.as_array(), {});
    if (built) rows = std::move(*built);
    leaked_sealing = watch.blocks_with_marker();
  }
  EXPECT_EQ(leaked_sealing, 0u);
  // One built row shows that the item really was sealed; a count of zero would mean nothing had
  // the build failed early.
  ASSERT_EQ(rows.size(), 1u);

  OpenedProductMedia opened;
  std::size_t leaked_opening = 0;
  {
    const test::FreedMemoryWatch watch(kMarker);
    {
      // The opener has a block of its own and is destroyed before the count is taken, so the
      // buffers it frees at its end are counted too.
      ProductMediaOpener opener(*keyring_, &**key, kAccount, kShop, "42");
      opener.open({ProductMediaKind::Image, rows[0].id, rows[0].envelope, storage::kPayloadKeyVersion}, opened);
    }
    leaked_opening = watch.blocks_with_marker();
  }
  EXPECT_EQ(leaked_opening, 0u);
  // The item did open, so the zero above comes from a full run of decrypting and parsing.
  ASSERT_EQ(opened.images.size(), 1u);
  EXPECT_EQ(opened.images[0].path, "/m1.jpg");
}

// Rows that do not open are counted, never shown, and never fail the read.
TEST_F(ProductMediaCacheTest, RowsThatDoNotOpenAreCountedAsUnopened) {
  ASSERT_FALSE(refresh().starts_with("error:"));
  // Altered bytes; a row moved to another id; one sealed under another key
  // version.
  test::run_sql(db(),
                "UPDATE product_media_cache_records SET payload_envelope ="
                " CAST(substr(payload_envelope, 1, 50) ||"
                " CASE WHEN substr(payload_envelope, 51, 1) = x'00' THEN x'01' ELSE x'00' END ||"
                " substr(payload_envelope, 52) AS BLOB)"
                " WHERE kind = 'image' AND id = 'a'");
  // The id is part of the sealing context, so the envelope of "b" no longer opens under the id
  // "moved".
  test::run_sql(db(), "UPDATE product_media_cache_records SET id = 'moved' WHERE kind = 'image' AND id = 'b'");
  test::run_sql(db(), "UPDATE product_media_cache_records SET payload_key_version = 2 WHERE kind = 'video'");
  const json::Value page = parsed(read());
  // Four rows stay closed: the altered image a, the moved image b and both videos with the changed
  // key version.
  EXPECT_EQ(test::text_at(page, {"unopened"}), "4");
  // The totals come from the state written by the last refresh and not from the rows that open, so
  // they stay 5 and 2.
  EXPECT_EQ(test::text_at(page, {"imageTotal"}), "5");
  EXPECT_EQ(test::text_at(page, {"videoTotal"}), "2");
  std::vector<std::string> shown;
  for (const json::Value& image : page.find("images")->as_array()) shown.push_back(test::text_at(image, {"id"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"10", "9", "c"}));
  EXPECT_EQ(test::text_at(page, {"videos"}), "[]");

  // Without the key every row is unopened; the totals still come from the
  // last refresh.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  const json::Value keyless = parsed(read());
  // All five images and two videos count as unopened; a missing key does not turn the read into an
  // error.
  EXPECT_EQ(test::text_at(keyless, {"unopened"}), "7");
  EXPECT_EQ(test::text_at(keyless, {"images"}), "[]");
  EXPECT_EQ(test::text_at(keyless, {"imageTotal"}), "5");
}

TEST_F(ProductMediaCacheTest, ANeverRefreshedProductReadsEmpty) {
  // With no state row the time is null and the totals are 0, so a caller can tell this from a
  // refresh that found nothing, which has a time.
  EXPECT_EQ(read("43"),
            R"({"accountId":"4242","shopId":"77","productId":"43","refreshedAt":null,"unopened":0,)"
            R"("imageTotal":0,"videoTotal":0,"images":[],"videos":[]})");
}

// Should the active account change while the platform is asked, the call
// still names the account checked first, so the client refuses it instead
// of fetching with the other account's token what would be sealed here.
TEST_F(ProductMediaCacheTest, TheCallCarriesTheAccountCheckedFirst) {
  const std::string active_during_call = "5151";
  call_ = [&](sync::ApiRequest request, std::stop_token) -> std::expected<json::Value, sync::ApiErrorCode> {
    requests_.push_back(request);
    // A request that names no account would be refused here as well, so the check of
    // expected_account_id below is what proves the name was sent.
    if (!request.expected_account_id || *request.expected_account_id != active_during_call) {
      return std::unexpected(sync::ApiErrorCode::NotAuthenticated);
    }
    return parsed(answer_);
  };
  EXPECT_TRUE(refresh().starts_with("error:"));
  // Exactly one request: the refusal is not followed by another try.
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_.front().expected_account_id, std::optional<std::string>(kAccount));
  EXPECT_EQ(state(), "none");
  EXPECT_TRUE(stored().empty());
}

// Every failure leaves the product's previous copy and state as they were.
TEST_F(ProductMediaCacheTest, AFailedRefreshKeepsThePreviousCopy) {
  // A full copy has to exist first, or the comparison at the end would only compare empty with
  // empty.
  ASSERT_FALSE(refresh().starts_with("error:"));
  const std::vector<std::string> before = stored();
  struct Case {
    std::string why;
    std::string answer;
    std::string code;
  };
  // 600 images and 401 videos make 1,001 items, though neither list is over a thousand by itself,
  // so the limit holds for both together. None of the items has a path and all would be skipped,
  // so the count is taken before skipping.
  const std::string many_images = [] {
    std::string out = R"({"id":42,"images":[)";
    for (int i = 0; i < 600; ++i) out += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i + 1) + "}";
    out += R"(],"videos":[)";
    for (int i = 0; i < 401; ++i) out += std::string(i ? "," : "") + "{}";
    return out + "]}";
  }();
  // The answer must name the product exactly: " 42" is refused here although a request may carry
  // blanks. The number 5 and the text "5" are the same image id, and that clash shows only when
  // the rows are written, so this case also proves that a half-done write is undone.
  const std::vector<Case> cases{
      {"not an object", R"([])", "sync_invalid_server_response"},
      {"another product", R"({"id":43})", "sync_invalid_server_response"},
      {"leading zero", R"({"id":"042"})", "sync_invalid_server_response"},
      {"blank before id", R"({"id":" 42"})", "sync_invalid_server_response"},
      {"no id", R"({"images":[]})", "sync_invalid_server_response"},
      {"bare string image", R"({"id":42,"images":["x"]})", "sync_invalid_server_response"},
      {"path with tab", R"({"id":42,"images":[{"id":1,"path":"a\tb"}]})", "sync_invalid_server_response"},
      {"thumbnail with C1", R"({"id":42,"videos":[{"id":1,"path":"p","thumbnail_path":"a\u0085b"}]})",
       "sync_invalid_server_response"},
      {"alt as object", R"({"id":42,"images":[{"id":1,"path":"p","alt":{}}]})", "sync_invalid_server_response"},
      {"long variant", R"({"id":42,"images":[{"id":1,"path":"p","variant_id":")" + std::string(129, 'v') + R"("}]})",
       "sync_invalid_server_response"},
      {"long time", R"({"id":42,"images":[{"id":1,"path":"p","created_at":")" + std::string(65, '1') + R"("}]})",
       "sync_response_too_large"},
      {"1001 items", many_images, "sync_response_too_large"},
      {"same image twice", R"({"id":42,"images":[{"id":5,"path":"p"},{"id":"5","path":"q"}]})",
       "sync_database_error"},
  };
  for (const Case& c : cases) {
    answer_ = c.answer;
    EXPECT_EQ(refresh(), "error:" + c.code) << c.why;
  }
  // The call fails with Forbidden, but the mapper in services() turns every failure into Server,
  // and that is the code expected.
  failure_ = sync::ApiErrorCode::Forbidden;
  EXPECT_EQ(refresh(), "error:sync_server_error") << "the mapper's code is answered";
  // Compared once after all the failures, so a change made by any one of them would still show
  // here.
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(state(), "5/2");
}

TEST_F(ProductMediaCacheTest, AnswersThatStillReplaceTheCopy) {
  ASSERT_FALSE(refresh().starts_with("error:"));
  answer_ = std::string(kGallery);
  // The first "id": 42 in the text is the product's own id, and both texts are 8 characters long.
  // Without the change the answer would be refused as another product's.
  answer_.replace(answer_.find("\"id\": 42"), 8, "\"id\": 43");
  ASSERT_FALSE(refresh("43").starts_with("error:"));
  struct Case {
    std::string why;
    std::string answer;
    std::string totals;
  };
  // A list that is missing or is not an array counts as empty and still replaces the copy: the
  // last case leaves 0/0 where media was stored before.
  const std::vector<Case> cases{
      {"id as text", R"({"id":"42","images":[{"id":1,"path":"p"}]})", "1/0"},
      {"images as object", R"({"id":42,"images":{"id":1,"path":"p"},"videos":[{"id":1,"path":"p"}]})", "0/1"},
      {"no lists", R"({"id":42})", "0/0"},
  };
  for (const Case& c : cases) {
    answer_ = c.answer;
    EXPECT_FALSE(refresh().starts_with("error:")) << c.why;
    EXPECT_EQ(state(), c.totals) << c.why;
  }
  // Another product's copy is left alone.
  EXPECT_EQ(state("43"), "5/2");
  EXPECT_EQ(stored("43").size(), 7u);
}

TEST_F(ProductMediaCacheTest, RefusalsBeforeThePlatformIsAsked) {
  struct Case {
    std::string why;
    sync::RefreshProductMediaCacheRequest request;
    std::string code;
  };
  // The fields are account, shop and product in that order, and each case spoils one of them.
  // Account 5151 is known to the sign-in but is not the active one.
  const std::vector<Case> cases{
      {"other account", {{"5151", "77", "42"}}, "sync_authentication_changed"},
      {"bad shop", {{"4242", "bad shop", "42"}}, "sync_invalid_shop"},
      {"bad product", {{"4242", "77", "042"}}, "sync_invalid_request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(refresh_product_media_cache(services(), c.request)), "error:" + c.code) << c.why;
  }
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  // The key is looked for before the platform is asked, so without one no answer is fetched that
  // could not be sealed.
  EXPECT_EQ(refresh(), "error:sync_not_configured");
  // Covers all four refusals above, since requests_ is not cleared in between.
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(test::text_of(db(), "SELECT count(*) FROM product_media_cache_records"), "0");

  // A shop the account does not hold is refused after the call, before any
  // write; the read refuses it too.
  ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
  // The key is back and the default answer is for product 42, so the shop is the only thing left
  // to refuse.
  EXPECT_EQ(text_of(refresh_product_media_cache(services(), {{"4242", "78", "42"}})), "error:sync_shop_not_available");
  EXPECT_EQ(text_of(local_product_media(services(), {{"4242", "78", "42"}})), "error:sync_shop_not_available");
  // The refused commands must have given back their operation slots. A count that cannot be read
  // becomes 99 and fails the check too.
  EXPECT_EQ(shared_.operation_slots.in_flight_count(kAccount).value_or(99), 0u);
}

// The read opens up to a thousand rows per call (bench_reads times it).
TEST_F(ProductMediaCacheTest, AThousandRowsReadBack) {
  std::string answer = R"({"id":42,"images":[)";
  // A thousand items pass here and 1,001 are refused above, which fixes the limit between them.
  // The orders repeat every 17 items, so many rows tie and are sorted by id.
  for (int i = 0; i < 1000; ++i) {
    answer += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i + 1) +
              R"(,"path":"https://cdn.example.test/products/42/media/)" + std::to_string(i) +
              R"(.jpg","order":)" + std::to_string(i % 17) +
              R"(,"size":81234,"width":1200,"height":800,"alt":"Gallery picture","created_at":"2024-02-01T10:00:00Z"})";
  }
  answer_ = answer + "]}";
  ASSERT_FALSE(refresh().starts_with("error:"));
  const std::string page = read();
  // Only the counts are checked, and the message is cut to 200 characters to keep a failure from
  // printing the whole page.
  EXPECT_TRUE(page.find(R"("unopened":0,"imageTotal":1000)") != std::string::npos) << page.substr(0, 200);
}

}  // namespace
}  // namespace qv::catalog
