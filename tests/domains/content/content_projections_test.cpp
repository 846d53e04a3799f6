// The content page parser and projection writer over a migrated account
// database: rows land in the table of their kind, newer-or-equal copies
// win, tombstones stay, a withheld body replaces a stored one, and refused
// records are counted instead of written.

#include "domains/content/content_pages.h"
#include "domains/content/content_projections.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/record_page_checks.h"
#include "support/sync_run_fixture.h"

namespace qv::content {
namespace {

using test::edited;
using test::int_at;
using test::kAccount;
using test::kShop;
using test::run_sql;
using test::text_at;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

// Each sample record is accepted by the parser as it stands, so a test edits only the fields it is
// about. Its shop_id has to agree with kShop, since a record naming another shop is refused. Name
// and title differ here, so a mix-up of the two columns would show.
const std::string kPage =
    R"({"id":10,"shop_id":"1001","user_id":5,"published":true,"name":"About","direction":"ltr",)"
    R"("title":"About us","content":{"blocks":[]},"updated_at":"2024-05-02T00:00:00Z"})";
// Carries no featured flag; the stored row is expected to hold 0 for it.
const std::string kCategory = R"({"id":4,"shop_id":"1001","category":"News","updated_at":"2024-05-02T00:00:00Z"})";
const std::string kShopBlog = R"({"id":20,"shop_id":"1001","title":"Spring","updated_at":"2024-05-02T00:00:00Z"})";
const std::string kArticle =
    R"({"id":30,"shop_id":"1001","user_id":5,"parent_id":999,"parent_type":"shop-blog","published":true,)"
    R"("private":false,"title":"Spring","body":"Hello","description":"d","updated_at":"2024-05-02T00:00:00Z"})";

// Takes records the way a sync does, from JSON through the parser to a typed page and then through
// the writer into the tables, and reads the result back with plain SQL.
class ContentProjectionsTest : public test::SyncRunFixture {
 protected:
  // One page of `resource` through the parser; the parse must succeed.
  sync::TypedPage parse(std::string_view resource, const std::vector<json::Value>& records) {
    // The resource picks the record kind, and the shop is the one each record must name.
    const sync::PageParseContext context{.resource = resource, .shop_id = kShop};
    auto page = parse_content_page(records, context);
    EXPECT_TRUE(page);
    // After a failed parse the test goes on with an empty page, because reading the value of a
    // failed result would be undefined.
    return page ? std::move(*page) : sync::TypedPage{};
  }

  // Answers the writer's count of rows written. Callers unwrap it with value_or(99), a count no
  // test expects, so an error cannot pass for a real count such as 0.
  std::expected<std::uint64_t, SyncErrorCode> write(std::string_view resource,
                                                    const std::vector<json::Value>& records) {
    // Rejections are not looked at here: a record the parser refuses shows only as a lower count.
    const sync::TypedPage page = parse(resource, records);
    sync::PageContext context;
    context.account_id = kAccount;
    context.shop_id = kShop;
    sync::RejectionCounts warnings;
    return write_content_page(db(), context, page, warnings);
  }

  std::optional<std::string> column(std::string_view table, std::string_view expr, std::string_view id) {
    // `table` and `expr` are fixed texts from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(expr) + " FROM " + std::string(table) +
                       " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3",
                   kAccount, kShop, id);
  }
};

TEST_F(ContentProjectionsTest, EachKindLandsInItsTable) {
  EXPECT_EQ(write("pages", {edited(kPage, {})}).value_or(99), 1u);
  EXPECT_EQ(write("blog-categories", {edited(kCategory, {})}).value_or(99), 1u);
  EXPECT_EQ(write("shop-blogs", {edited(kShopBlog, {})}).value_or(99), 1u);
  // The article's shop blog (999) was never stored.
  EXPECT_EQ(write("blogs", {edited(kArticle, {})}).value_or(99), 1u);

  EXPECT_EQ(column("page_projections", "name || '|' || content_json || '|' || content_available", "10"),
            R"(About|{"blocks":[]}|1)");
  EXPECT_EQ(column("blog_category_projections", "category || '|' || is_featured", "4"), "News|0");
  // Times are stored in one form with milliseconds, so 00:00:00Z comes back as 00:00:00.000Z.
  EXPECT_EQ(column("shop_blog_projections", "title || '|' || remote_updated_at", "20"),
            "Spring|2024-05-02T00:00:00.000Z");
  EXPECT_EQ(column("blog_article_projections", "parent_id || '|' || body", "30"), "999|Hello");
  // Parsing the same record again must give the hash already stored, so the hash depends on the
  // record alone and the writer stores it unchanged.
  const auto page = parse("pages", {edited(kPage, {})});
  ASSERT_EQ(page.rows_as<ContentProjectionRow>()->size(), 1u);
  EXPECT_EQ(column("page_projections", "payload_hash", "10"),
            std::get<PageProjectionRow>(page.rows_as<ContentProjectionRow>()->front()).payload_hash);
  EXPECT_EQ(page.markers, (std::vector<std::pair<std::string, std::string>>{{"10", "2024-05-02T00:00:00.000Z"}}));
}

TEST_F(ContentProjectionsTest, NewerOrEqualCopiesWinAndOlderOnesChangeNothing) {
  // Three pages that share one time and one name, so a write takes all of them (3) or none (0).
  const auto pages_at = [&](std::string_view updated_at, std::string_view name) {
    std::vector<json::Value> records;
    for (int id : {10, 11, 12}) {
      records.push_back(
          edited(kPage, {{"id", json::Value(id)}, {"updated_at", json::Value(updated_at)}, {"name", json::Value(name)}}));
    }
    return records;
  };
  // Sets the sync time to a fixed past value, so that a later write shows even when it follows at
  // once.
  const auto age_rows = [&] { run_sql(db(), "UPDATE page_projections SET last_synced_at = '2000-01-01 00:00:00'"); };

  EXPECT_EQ(write("pages", pages_at("2024-05-02T00:00:00Z", "First")).value_or(99), 3u);
  const auto first_hash = column("page_projections", "payload_hash", "11");
  age_rows();

  // One day older than the stored copies: nothing is written, and even the sync time stays as it
  // was.
  EXPECT_EQ(write("pages", pages_at("2024-05-01T00:00:00Z", "Older")).value_or(99), 0u);
  EXPECT_EQ(column("page_projections", "name || '|' || last_synced_at", "11"), "First|2000-01-01 00:00:00");
  EXPECT_EQ(column("page_projections", "payload_hash", "11"), first_hash);

  // The same time with a new name counts as newer, so all three rows, their hashes and their sync
  // times change.
  EXPECT_EQ(write("pages", pages_at("2024-05-02T00:00:00Z", "Same time")).value_or(99), 3u);
  EXPECT_EQ(column("page_projections", "name", "11"), "Same time");
  EXPECT_NE(column("page_projections", "last_synced_at", "11"), "2000-01-01 00:00:00");
  EXPECT_NE(column("page_projections", "payload_hash", "11"), first_hash);
}

TEST_F(ContentProjectionsTest, TombstonesAndWithheldBodiesReplaceStoredRows) {
  ASSERT_TRUE(write("blogs", {edited(kArticle, {})}));
  // The edited article still carries the body "Hello" and its old time. Being private is enough
  // for the body to be dropped, and the equal time lets this copy replace the stored one.
  ASSERT_TRUE(write("blogs", {edited(kArticle, {{"private", json::Value(true)}})}));
  // In SQL, joining NULL with || gives NULL, so coalesce is needed to see the missing body and the
  // flag together.
  EXPECT_EQ(column("blog_article_projections", "coalesce(body, 'null') || '|' || content_available", "30"), "null|0");

  ASSERT_TRUE(write("blog-categories", {edited(kCategory, {})}));
  ASSERT_TRUE(write("blog-categories", {edited(kCategory, {{"deleted_at", json::Value("2024-06-01T00:00:00Z")},
                                                            {"updated_at", json::Value("2024-06-01T00:00:00Z")}})}));
  EXPECT_EQ(column("blog_category_projections", "deleted_at", "4"), "2024-06-01T00:00:00.000Z");

  ASSERT_TRUE(write("pages", {edited(kPage, {})}));
  // The tombstone record still has its name and content, yet the stored row must lose both.
  ASSERT_TRUE(write("pages", {edited(kPage, {{"deleted_at", json::Value("2024-06-01T00:00:00Z")},
                                             {"updated_at", json::Value("2024-06-01T00:00:00Z")}})}));
  EXPECT_EQ(column("page_projections", "coalesce(name, 'null') || '|' || coalesce(content_json, 'null')", "10"),
            "null|null");
  // A tombstone updates the row in place, neither removing it nor adding a second one.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM page_projections"), 1);
}

TEST_F(ContentProjectionsTest, RefusedRecordsAreCountedAndNotWritten) {
  // One good page, then three to refuse: a direction in the wrong case, another shop's id, and a
  // css text of 16,777,216 characters (16 MiB). The first two count as invalid and the last as too
  // large, which leaves one row to write.
  std::vector<json::Value> records = {
      edited(kPage, {}),
      edited(kPage, {{"id", json::Value(11)}, {"direction", json::Value("LTR")}}),
      edited(kPage, {{"id", json::Value(12)}, {"shop_id", json::Value("1002")}}),
      edited(kPage, {{"id", json::Value(13)}, {"css", json::Value(json::Array{json::Value(std::string(16'777'216, 'c'))})}}),
  };
  const sync::TypedPage page = parse("pages", records);
  EXPECT_EQ(test::counts_text(page.rejections), "sync_invalid_server_response=2;sync_response_too_large=1;");
  sync::PageContext context;
  context.account_id = kAccount;
  context.shop_id = kShop;
  sync::RejectionCounts warnings;
  EXPECT_EQ(write_content_page(db(), context, page, warnings).value_or(99), 1u);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM page_projections"), 1);

  // An unsupported resource fails the whole call instead of adding to the rejections. The same
  // records parsed under "pages" above, so the resource alone causes the error.
  const sync::PageParseContext other{.resource = "menus", .shop_id = kShop};
  EXPECT_EQ(parse_content_page(records, other).error(), SyncErrorCode::InvalidRequest);
}

TEST_F(ContentProjectionsTest, ARowOfAnotherShopIsRefusedBeforeBinding) {
  // The page is parsed for kShop, so the parser has nothing to refuse. Only the writer, given a
  // different shop in its context, can notice the mismatch.
  const sync::TypedPage page = parse("pages", {edited(kPage, {})});
  sync::PageContext context;
  context.account_id = kAccount;
  context.shop_id = test::kOtherShop;
  sync::RejectionCounts warnings;
  // The whole write fails with an error here, unlike a record refused by the parser, which is
  // counted while the rest of its page is written.
  EXPECT_EQ(write_content_page(db(), context, page, warnings).error(), SyncErrorCode::InvalidResponse);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM page_projections"), 0);
}

}  // namespace
}  // namespace qv::content
