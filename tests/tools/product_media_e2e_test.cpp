// A product's media end to end: the built driver signs in against the fake
// platform, mirrors shop 101's catalog, pulls one product's images and
// videos through the fake's admin route, and reads the sealed copy back.
// The platform's refusals reach the page as the sync codes of the cache
// commands, and none of them touches the copy already stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "catalog_fixture.h"
#include "storage/account_paths.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Checks the media cache of one product from the outside: it mirrors the catalog, reads the empty
// cache, refreshes it, reads it again, and then makes refreshes fail. The read after the refusals
// must list the same images as the one before them. The driver is finished before its database
// files are searched, and the manifest text built here has to be loaded before sign-in and sync.
std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

class ProductMediaEndToEnd : public CatalogDriverTest {
 protected:
  // Returns void because the ASSERT macros need it. A failed one leaves this helper only; the test
  // body carries on with its next statement.
  void mirror_catalog() {
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"catalog":true})")
                  .status,
              200);
    sign_in_and_bootstrap();
    const json::Value started = command(3, "start_sync", R"({"accountId":"42","shopId":"101"})");
    const std::string run_id = text_at(started, {"ok", "activeRun", "id"});
    ASSERT_NE(run_id, "<absent>") << json::write_canonical(started);
    // Waits for the end event of this very run. Completed and failed both end the wait, so passing
    // here says the run is over, not how it went.
    const auto ended = driver_->wait_for(
        [&](const json::Value& line) {
          const std::string event = text_at(line, {"event"});
          return (event == "sync://completed" || event == "sync://failed") &&
                 text_at(line, {"payload", "lastRun", "id"}) == run_id;
        },
        120s);
    ASSERT_TRUE(ended) << driver_->stderr_text();
  }

  // Keeps the page's own order, which the callers compare. An error answer or a missing list gives
  // an empty vector, so a comparison with expected ids fails cleanly instead of dereferencing
  // null.
  std::vector<std::string> ids_of(const json::Value& page, std::string_view list) {
    std::vector<std::string> out;
    const json::Value* items = page.find("ok") ? page.find("ok")->find(list) : nullptr;
    if (items == nullptr || !items->is_array()) return out;
    for (const json::Value& item : items->as_array()) out.push_back(text_at(item, {"id"}));
    return out;
  }
};

TEST_F(ProductMediaEndToEnd, RefreshPullsTheGalleryAndTheReadOpensIt) {
  mirror_catalog();
  constexpr std::string_view kRequest = R"({"expectedAccountId":"42","shopId":"101","productId":"1001"})";

  const json::Value before = command(10, "local_product_media", kRequest);
  // Before any refresh the read succeeds with a null time, so a product never fetched is told
  // apart from an error.
  EXPECT_EQ(text_at(before, {"ok", "refreshedAt"}), "null") << json::write_canonical(before);

  const json::Value refreshed = command(11, "refresh_product_media_cache", kRequest);
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  EXPECT_EQ(text_at(refreshed, {"ok", "imageTotal"}), "3");
  EXPECT_EQ(text_at(refreshed, {"ok", "videoTotal"}), "1");

  // The call went to the product's admin route with days=1.
  const auto calls = json::parse(control("/__test/calls").body);
  ASSERT_TRUE(calls);
  // Without this flag the loop would pass when no call matched the path at all.
  bool asked = false;
  for (const json::Value& call : calls->find("requests")->as_array()) {
    if (text_at(call, {"path"}) == "/shops/101/products/1001/admin") {
      asked = true;
      EXPECT_EQ(text_at(call, {"method"}), "GET");
      EXPECT_EQ(text_at(call, {"query"}), "days=1");
    }
  }
  EXPECT_TRUE(asked) << json::write_canonical(*calls);

  const json::Value page = command(12, "local_product_media", kRequest);
  ASSERT_NE(page.find("ok"), nullptr) << json::write_canonical(page);
  // The read must report the time stored by the refresh, not one of its own.
  EXPECT_EQ(text_at(page, {"ok", "refreshedAt"}), text_at(refreshed, {"ok", "refreshedAt"}));
  EXPECT_EQ(text_at(page, {"ok", "unopened"}), "0");
  // Order first, then the id as text; the deleted and path-less items are gone.
  EXPECT_EQ(ids_of(page, "images"), (std::vector<std::string>{"1001-a", "1001-b", "3005"}));
  // The id 3005 also appears among the images, so the two kinds must be kept apart even when their
  // ids are equal.
  EXPECT_EQ(ids_of(page, "videos"), (std::vector<std::string>{"3005"}));
  // Index 1 is "1001-b", by the order checked above.
  const json::Value& side = page.find("ok")->find("images")->as_array()[1];
  EXPECT_EQ(text_at(side, {"alt"}), "null");  // held a tab
  EXPECT_EQ(text_at(side, {"size"}), "5120");
  EXPECT_EQ(text_at(side, {"variantId"}), "70001");
  const json::Value& clip = page.find("ok")->find("videos")->as_array()[0];
  EXPECT_EQ(text_at(clip, {"thumbnailPath"}), "https://cdn.example.test/products/1001/media/clip.jpg");
  EXPECT_EQ(text_at(clip, {"flagged"}), "false");

  // Refusals of the platform, as the page receives them; the copy stays.
  struct Case {
    int status;
    std::string code;
  };
  const std::vector<Case> cases{{403, "sync_forbidden"}, {404, "sync_invalid_server_response"},
                                {500, "sync_server_error"}};
  // Each command gets a fresh id: 20 to 22 for the three refusals, 23 for the unknown product and
  // 24 for the last read.
  int id = 20;
  for (const Case& c : cases) {
    // Sets the reply for the refresh that follows, so it is repeated for each case. The body is
    // JSON inside a JSON string; once unescaped it reads {"error":true,"message":"no"}.
    ASSERT_EQ(control("/__test/next-reply", R"({"route":"/api/call","status":)" + std::to_string(c.status) +
                                                R"(,"body":"{\"error\":true,\"message\":\"no\"}"})")
                  .status,
              200);
    const json::Value refused = command(id++, "refresh_product_media_cache", kRequest);
    EXPECT_EQ(text_at(refused, {"error", "code"}), c.code) << c.status << " " << json::write_canonical(refused);
  }
  // No reply is prepared here, so the fake answers for itself; an unknown product must give the
  // same code as the prepared 404.
  const json::Value unknown = command(id++, "refresh_product_media_cache",
                                      R"({"expectedAccountId":"42","shopId":"101","productId":"999999"})");
  EXPECT_EQ(text_at(unknown, {"error", "code"}), "sync_invalid_server_response");
  const json::Value after = command(id++, "local_product_media", kRequest);
  EXPECT_EQ(ids_of(after, "images"), ids_of(page, "images"));
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // No media address reaches the database files in the clear.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
    // A prefix match, unlike an exact one, also takes in files SQLite keeps beside the database
    // under the same name, such as the write-ahead log.
    if (!entry.is_regular_file() || !entry.path().filename().string().starts_with(storage::kAccountDatabaseFileName)) {
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The fragment searched for is part of the thumbnail address the read returned above, so that
    // address is known to have been stored and its absence here means something.
    EXPECT_EQ(bytes.find("/products/1001/media/"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace qv::test
