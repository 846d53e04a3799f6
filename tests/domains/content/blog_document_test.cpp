// A blog article rebuilt from its sealed canonical record and its shop
// blog's, for an account signed in through in-memory credentials; and the
// blog write path (the check's read, then a local write on the same shop)
// never waiting on itself behind a queued writer.

#include "domains/content/blog_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "domains/content/blog_guards.h"
#include "sealed_mirror_fixture.h"
#include "support/json_reading.h"

namespace qv::content {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "blog-document-test-namespace";

constexpr std::string_view kArticle = R"({
  "id": 42, "shop_id": "77", "user_id": 5, "parent_id": "7", "parent_type": "shop-blog",
  "title": " Hello ", "body": "<p>b</p>", "slug": "hello", "page_title": null, "description": "d",
  "image": "blog/a.webp", "lang": "en", "schedule_at": null, "published": true, "private": false,
  "faqs": [{"question": "Q", "answer": "A"}], "structures": {"b": 1.50, "a": null},
  "created_at": "2024-01-01", "updated_at": 12, "views": 9007199254740991, "like": "3",
  "comments_count": 2, "new_comments_count": -1, "deleted_at": null, "note": "not answered"})";
constexpr std::string_view kWrapper =
    R"({"id": 7, "shop_id": 77, "category_id": null, "cluster_id": "9", "updated_at": "2024-02-02"})";

class BlogDocumentTest : public test::SealedMirrorTest {
 protected:
  BlogDocumentTest() : SealedMirrorTest(kNamespace, kAccount, kShop) {}

  // Article 42 with `members` replacing or adding members of kArticle.
  void store_article(std::string_view members = {}) {
    auto value = json::parse(kArticle);
    ASSERT_TRUE(value);
    if (!members.empty()) {
      auto extra = json::parse("{" + std::string(members) + "}");
      ASSERT_TRUE(extra) << members;
      for (const auto& [name, member] : extra->as_object()) value->as_object().set(name, member);
    }
    store_record("blogs", "42", json::write_canonical(*value));
  }

  BlogServices services() {
    return {*auth_, shared_, [this] { return location_; }, keyring_};
  }

  std::string read(std::string_view article = "42", std::string_view shop = kShop) {
    auto answer = local_blog_document(services(), {{std::string(kAccount), std::string(shop), std::string(article)}});
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // State and missing fields of article 42, e.g. `incomplete ["article.body"]`.
  std::string outcome() {
    const std::string text = read();
    const auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return text;
    return test::text_at(*parsed, {"state"}) + " " + test::text_at(*parsed, {"missingFields"});
  }
};

TEST_F(BlogDocumentTest, ReadyArticleJoinsItsShopBlogMemberByMember) {
  store_article();
  store_record("shop-blogs", "7", kWrapper);
  EXPECT_EQ(read(),
            R"({"accountId":"4242","shopId":"77","articleId":"42","state":"ready","document":{)"
            R"("articleId":"42","wrapperId":"7","shopId":"77","authorId":"5","title":" Hello ",)"
            R"("body":"<p>b</p>","slug":"hello","pageTitle":null,"description":"d",)"
            R"("imageReference":"blog/a.webp","language":"en","scheduleAt":null,"isPublished":true,)"
            R"("isPrivate":false,"faqsJson":"[{\"answer\":\"A\",\"question\":\"Q\"}]",)"
            R"("structuresJson":"{\"a\":null,\"b\":1.50}","createdAt":"2024-01-01","updatedAt":null,)"
            R"("views":9007199254740991,"likeCount":null,"commentsCount":2,"newCommentsCount":null,)"
            R"("categoryId":null,"clusterId":"9","wrapperUpdatedAt":"2024-02-02"},"missingFields":[]})");
}

TEST_F(BlogDocumentTest, RecordsThatAreNoArticleAnswerAStateWithoutDocument) {
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","articleId":"42","state":"missing","document":null,)"
                    R"("missingFields":[]})");
  store_record("shop-blogs", "7", kWrapper);
  struct Case {
    std::string_view members;
    std::string_view outcome;
  };
  for (const Case& c : std::vector<Case>{
           {R"("deleted_at": "2024-05-01T00:00:00Z")", "missing []"},
           // Private and draft articles are documents like any other: the
           // editor opens them.
           {R"("private": true, "published": false)", "ready []"},
           {R"("title": null)", "ready []"},
           {R"("title": 5, "published": "true", "faqs": "\"x\"", "parent_type": "Shop-blog")",
            R"(incomplete ["article.parent_type","article.published","article.title"])"},
           {R"("shop_id": 9)", R"(incomplete ["article.shop_id"])"},
           {R"("id": "042")", R"(incomplete ["article.id"])"},
           {R"("parent_id": "8")", R"(incomplete ["wrapper.record"])"},
       }) {
    store_article(c.members);
    EXPECT_EQ(outcome(), c.outcome) << c.members;
  }
  // A string FAQ text is kept as written, quotes included.
  store_article(R"("faqs": "x")");
  EXPECT_NE(read().find(R"("faqsJson":"\"x\"")"), std::string::npos) << read();

  // Members absent rather than invalid.
  test::run_sql(db(), "DELETE FROM canonical_sync_records");
  store_record("shop-blogs", "7", kWrapper);
  store_record("blogs", "42", R"({"shop_id": 77, "user_id": 5, "parent_id": 7, "parent_type": "shop-blog"})");
  const std::string text = read();
  EXPECT_NE(text.find(R"("article.body","article.description","article.faqs","article.id",)"), std::string::npos)
      << text;

  // Tombstoned, sealed under another key version or for another shop.
  store_record("blogs", "42", kArticle, {.tombstone = 1});
  EXPECT_EQ(outcome(), "missing []");
  store_record("blogs", "42", kArticle, {.stored_version = 2});
  EXPECT_EQ(outcome(), "unopened []");
  store_record("blogs", "42", kArticle, {.sealed_for_shop = "78"});
  EXPECT_EQ(outcome(), "unopened []");
  store_article();
  store_record("shop-blogs", "7", kWrapper, {.sealed_for_shop = "78"});
  EXPECT_EQ(outcome(), "unopened []");
  store_record("shop-blogs", "7", R"({"id": 8, "shop_id": 78, "cluster_id": 0})");
  EXPECT_EQ(outcome(), R"(incomplete ["wrapper.id","wrapper.shop_id","wrapper.category_id","wrapper.cluster_id"])");
}

TEST_F(BlogDocumentTest, MachineryFailuresAreErrorsInTheirOrder) {
  store_article();
  store_record("shop-blogs", "7", kWrapper);
  EXPECT_EQ(read("42", "077"), "error:sync_invalid_shop");
  EXPECT_EQ(read("0"), "error:sync_invalid_request");
  EXPECT_EQ(read(" 42"), "error:sync_invalid_request");
  EXPECT_EQ(read("42", "78"), "error:sync_shop_not_available");
  auto other = local_blog_document(services(), {{"4243", std::string(kShop), "42"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), sync::SyncErrorCode::AuthenticationChanged);

  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'shop-blogs', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(read(), "error:sync_forbidden");
}

TEST_F(BlogDocumentTest, GuardsRefuseAnArticleThatIsNotReadyAndHoldNothingAfterwards) {
  store_article(R"("body": 1)");
  store_record("shop-blogs", "7", kWrapper);
  const auto guards = make_blog_guards(services());
  EXPECT_EQ(guards->require_ready_blog_document(kAccount, kShop, "42").error(), sync::SyncErrorCode::InvalidRequest);
  const auto reduced = guards->read_blog_document(kAccount, kShop, "42");
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->state, "incomplete");
  EXPECT_TRUE(reduced->reduced);
  store_article();
  EXPECT_TRUE(guards->require_ready_blog_document(kAccount, kShop, "42"));
  const auto ready = guards->read_blog_document(kAccount, kShop, "42");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->tags_reference, "7");
  EXPECT_EQ(ready->faqs_json, R"([{"answer":"A","question":"Q"}])");
  // Without an article only the shop is checked.
  EXPECT_TRUE(guards->require_blog_upload_ready(kAccount, kShop, {}));
  EXPECT_EQ(guards->require_blog_upload_ready(kAccount, "78", {}).error(), sync::SyncErrorCode::ShopNotAvailable);

  // Nothing is left held: an exclusive try-lock of the shop succeeds.
  auto lock = shared_.scope_locks.lock({std::string(kAccount), std::string(kShop)}, FairRwLock::Mode::Exclusive, {},
                                       std::chrono::steady_clock::now());
  EXPECT_TRUE(lock);
}

// The write path of a blog operation: the check reads the document (shop
// lock shared), then the client's local write takes the same shop's lock
// exclusively. Were the read's guard still held, the write would wait on its
// own task forever once a writer queued in between (the lock is fair). Here
// a writer is queued before the read even starts; the path must still end,
// and a watchdog fails the test instead of hanging it.
TEST_F(BlogDocumentTest, BlogWritePathNeverWaitsOnItselfBehindAQueuedWriter) {
  store_article();
  store_record("shop-blogs", "7", kWrapper);
  const sync::ScopeKey scope{std::string(kAccount), std::string(kShop)};
  auto lock = shared_.scope_locks.scope_lock(scope);
  ASSERT_TRUE(lock);
  const auto waiting_at_least = [&](std::size_t n) {
    for (int i = 0; i < 2000 && (*lock)->waiting() < n; ++i) std::this_thread::sleep_for(5ms);
    return (*lock)->waiting() >= n;
  };

  // Held by the test (outside any task) so the writer below must queue.
  auto reader = shared_.scope_locks.lock(scope, FairRwLock::Mode::Shared);
  ASSERT_TRUE(reader);
  std::stop_source stop;
  std::thread writer([&] {
    sync::ScopeLocks::TaskScope task;
    auto held = shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive, stop.get_token());
    EXPECT_TRUE(held);
  });
  ASSERT_TRUE(waiting_at_least(1));

  const auto guards = make_blog_guards(services());
  std::promise<std::string> done;
  auto finished = done.get_future();
  std::thread path([&] {
    sync::ScopeLocks::TaskScope task;
    const auto ready = guards->require_ready_blog_document(kAccount, kShop, "42");
    if (!ready) return done.set_value("check: " + std::string(sync::sync_error_code_name(ready.error())));
    auto write = sync::enter_local_command(shared_, location_, kAccount,
                                           sync::ShopLockRequest{kShop, FairRwLock::Mode::Exclusive},
                                           stop.get_token());
    done.set_value(write ? "written" : "write: " + std::string(sync::sync_error_code_name(write.error())));
  });
  // The check's read queues behind the writer; then both may go.
  ASSERT_TRUE(waiting_at_least(2));
  reader->release();

  if (finished.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the blog write path waited on itself";
    stop.request_stop();
  }
  path.join();
  writer.join();
  if (finished.valid()) EXPECT_EQ(finished.get(), "written");
}

}  // namespace
}  // namespace qv::content
