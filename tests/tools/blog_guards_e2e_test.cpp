// The blog writes end to end: the built driver mirrors shop 101's content
// from the fake platform (tests/fixtures/content_records.py), then runs
// api_execute and api_upload through the guards the application installs.
// A write the local mirror does not back is refused before anything is
// sent (the fake's call log stays as it was); one it backs reaches the
// fake, which applies it to its records, and the next sync brings the
// change back into the documents the editor reads.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalog_fixture.h"
#include "core/json.h"

namespace qv::test {
namespace {

// The name goes in unescaped and serves as both name and response_key, so it must be plain text
// without quotes. The result is one object with no separator; the caller writes the comma between
// two entries.
std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

// A whole article body as the editor sends it; `article` empty for a create.
std::string article_write(std::string_view operation, std::string_view shop, std::string_view article,
                          std::string_view title) {
  // The shop and article ids travel inside the body here, while the tags and author requests below
  // carry them in params. All arguments are spliced in as they stand, so a quote in a title would
  // break the JSON.
  std::string body = R"({"shop_id":")" + std::string(shop) + "\",";
  // A create leaves the article_id member out altogether instead of sending it empty.
  if (!article.empty()) body += R"("article_id":")" + std::string(article) + "\",";
  // faqs_json and structures_json are strings that themselves hold JSON, hence the escaped quotes
  // inside the raw literal. Title, body and category are read back after the sync in the last
  // test, so a change to the fixed values here must be made there too.
  body += R"("title":")" + std::string(title) + R"(","body":"<p>Rewritten body.</p>","description":"Short",)"
          R"("page_title":"Page title","slug":"rewritten","image":"blog/new.webp","lang":"en",)"
          R"("published":true,"private":false,"schedule_at":null,"category":"302",)"
          R"("cluster_id":"9","faqs_json":"[{\"question\":\"Q?\",\"answer\":\"A.\"}]",)"
          R"("structures_json":"{\"@type\":\"Article\"}"})";
  return R"({"operation":")" + std::string(operation) + R"(","expectedAccountId":"42","body":)" + body + "}";
}

// `tags` is the JSON text of the whole array, brackets included, which lets a case send a list
// with a repeated entry such as ["news","news"].
std::string tags_write(std::string_view shop, std::string_view article, std::string_view tags) {
  return R"({"operation":"shop.blog.tags.replace","expectedAccountId":"42","params":{"shop_id":")" +
         std::string(shop) + R"(","article_id":")" + std::string(article) + R"("},"body":{"tags":)" +
         std::string(tags) + "}}";
}

std::string author_write(std::string_view article) {
  return R"({"operation":"shop.blog.author.update","expectedAccountId":"42","params":{"shop_id":"101",)"
         R"("article_id":")" +
         std::string(article) + R"("},"body":{"user_id":"77"}})";
}

// A 1x1 PNG.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// The outer "request" member is part of the text because upload() hands it to the driver
// unchanged.
std::string image_upload(std::string_view shop) {
  return R"({"request":{"operation":"shop.blog.image.upload","expectedAccountId":"42","params":{"shop_id":")" +
         std::string(shop) + R"("},"fileName":"cover.png","contentBase64":")" + std::string(kPng) + "\"}}";
}

class BlogGuardsEndToEnd : public CatalogDriverTest {
 protected:
  // The records must be loaded before the sync that mirrors them. A failed ASSERT here is fatal,
  // so the test body does not run against a half-filled mirror.
  void SetUp() override {
    CatalogDriverTest::SetUp();
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"content":true})")
                  .status,
              200);
    sign_in_and_bootstrap("articles");
    // "partial": the content fixture holds records the mirror refuses.
    ASSERT_EQ(sync_shop(next_id_++), "partial") << driver_->stderr_text();
  }

  // Sends api_upload directly and looks its answer up by the same id. A missing answer is recorded
  // with EXPECT, since ASSERT cannot be used in a function that returns a value; the caller then
  // gets an empty value.
  json::Value upload(std::string_view shop) {
    const int id = next_id_++;
    driver_->call(id, "api_upload", image_upload(shop));
    const auto answer = driver_->answer(id);
    EXPECT_TRUE(answer) << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  // Runs the read command anew on each call, for shop 101 only, and returns the text at `path` in
  // its answer.
  std::string document_field(std::string_view command_name, std::string_view article,
                             std::initializer_list<std::string_view> path) {
    const json::Value answer = command(next_id_++, command_name,
                                       R"({"expectedAccountId":"42","shopId":"101","articleId":")" +
                                           std::string(article) + "\"}");
    return text_at(answer, path);
  }

  // Taken with ++ for each command, syncs included, because answers are matched by id and a reused
  // one would be ambiguous.
  int next_id_ = 10;
};

TEST_F(BlogGuardsEndToEnd, WritesTheMirrorDoesNotBackAreRefusedBeforeAnythingIsSent) {
  const struct {
    std::string_view why;
    // Owns its text: the builders return temporaries, and a string_view of one would dangle once
    // the table is built.
    std::string request;
    std::string_view code;
  } cases[] = {
      {"article never mirrored", article_write("shop.blog.update", "101", "999", "T"), "api_invalid_request"},
      {"article without its shop blog", article_write("shop.blog.update", "101", "952", "T"),
       "api_invalid_request"},
      {"stored FAQ element with a third member", article_write("shop.blog.update", "101", "906", "T"),
       "api_invalid_request"},
      {"a shop the account does not have", article_write("shop.blog.create", "555", "", "T"), "api_forbidden"},
      {"tags before the first edit are checked too", tags_write("101", "901", R"(["news","news"])"),
       "api_invalid_request"},
      {"author of an article that is not ready", author_write("952"), "api_invalid_request"},
      {"tags naming one text twice", tags_write("101", "905", R"(["a"])"), "api_invalid_request"},
      {"tags of an article that is not ready", tags_write("101", "952", R"(["a"])"), "api_invalid_request"},
  };
  for (const auto& c : cases) {
    const json::Value answer = execute(next_id_++, c.request);
    EXPECT_EQ(text_at(answer, {"error", "code"}), c.code) << c.why << ": " << json::write_canonical(answer);
  }
  // Uploads go through a different command than the table's requests, so the refusal for a foreign
  // shop is checked separately.
  const json::Value refused_upload = upload("555");
  EXPECT_EQ(text_at(refused_upload, {"error", "code"}), "api_forbidden") << json::write_canonical(refused_upload);
  // The expected count is an absolute zero, so this also relies on the sign-in and sync in SetUp
  // leaving both routes untouched.
  EXPECT_EQ(counter("/api/call"), 0);
  EXPECT_EQ(counter("/api/upload"), 0);
}

TEST_F(BlogGuardsEndToEnd, BackedWritesReachThePlatformAndComeBackWithTheNextSync) {
  const json::Value updated = execute(next_id_++, article_write("shop.blog.update", "101", "901", "Rewritten"));
  EXPECT_EQ(text_at(updated, {"ok", "result", "article", "title"}), "Rewritten") << json::write_canonical(updated);
  EXPECT_EQ(text_at(updated, {"ok", "result", "article", "articleId"}), "901");

  const json::Value created = execute(next_id_++, article_write("shop.blog.create", "101", "", "Brand new"));
  EXPECT_EQ(text_at(created, {"ok", "result", "article", "title"}), "Brand new") << json::write_canonical(created);
  // The id of the new article is known only from this answer; it is needed to find the article
  // again after the sync.
  const std::string created_id = text_at(created, {"ok", "result", "article", "articleId"});

  const json::Value tagged = execute(next_id_++, tags_write("101", "901", R"(["alpha","news"])"));
  EXPECT_EQ(text_at(tagged, {"ok", "result", "articleId"}), "901") << json::write_canonical(tagged);

  // The author check passes; what the fake answers is not this test's.
  (void)execute(next_id_++, author_write("901"));
  // Four calls: update, create, tags and author. The author call counts whatever its answer,
  // because reaching the fake is what shows that the guard let it through.
  EXPECT_EQ(counter("/api/call"), 4);

  (void)upload("101");
  EXPECT_EQ(counter("/api/upload"), 1);

  // The result is still "partial", as in SetUp: the records the mirror refuses are still among the
  // content.
  ASSERT_EQ(sync_shop(next_id_++), "partial");
  EXPECT_EQ(document_field("local_blog_document", "901", {"ok", "state"}), "ready");
  EXPECT_EQ(document_field("local_blog_document", "901", {"ok", "document", "title"}), "Rewritten");
  EXPECT_EQ(document_field("local_blog_document", "901", {"ok", "document", "body"}), "<p>Rewritten body.</p>");
  EXPECT_EQ(document_field("local_blog_document", "901", {"ok", "document", "categoryId"}), "302");
  EXPECT_EQ(document_field("local_blog_document", created_id, {"ok", "document", "title"}), "Brand new");
  // The list reads the projection the same sync rewrote.
  const json::Value listed = command(next_id_++, "local_content",
                                     R"({"expectedAccountId":"42","shopId":"101","kind":"blogs","limit":200,"offset":0})");
  // Searching the canonical text finds a title wherever its article stands in the list. The
  // closing quote in the pattern keeps a longer title from matching.
  const std::string items = json::write_canonical(listed);
  EXPECT_NE(items.find(R"("title":"Rewritten")"), std::string::npos) << items;
  EXPECT_NE(items.find(R"("title":"Brand new")"), std::string::npos) << items;
  EXPECT_EQ(document_field("local_blog_tags", "901", {"ok", "state"}), "ready")
      << document_field("local_blog_tags", "901", {"ok"});
  const std::string tags = document_field("local_blog_tags", "901", {"ok", "tags"});
  const auto alpha = tags.find(R"("tag":"alpha")");
  const auto news = tags.find(R"("tag":"news")");
  // Both positions are tested against npos first: npos is the largest value, so a missing "news"
  // would otherwise pass as coming after "alpha".
  EXPECT_TRUE(alpha != std::string::npos && news != std::string::npos && alpha < news) << tags;
  // The write replaces the whole list, so a tag it did not name must not remain beside the two new
  // ones.
  EXPECT_EQ(tags.find("post-1"), std::string::npos) << tags;
}

}  // namespace
}  // namespace qv::test
