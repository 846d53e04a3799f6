// The content lists: one page of one kind of a shop's content, answered
// from projection rows seeded directly, through the command as the page
// calls it.

#include "domains/content/content_reads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/content/content_commands.h"
#include "sealed_mirror_fixture.h"
#include "support/json_reading.h"

namespace qv::content {
namespace {

// Projection rows are written with plain SQL into the sealed mirror database that the fixture
// opens, then read back as JSON text. Most checks go through the fixture's list helper, which
// builds a request, calls the local_content command and folds success or refusal into one string;
// ids then reduces an answer to its row order. Two tests go below the command: one calls
// read_local_content to set its own byte budget, the other asks SQLite for the plans of the count
// and page statements. The fixture's set-up must have created the list indexes before those plans
// are read.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "content-reads-test-namespace";
// Fills payload_hash in the rows seeded here. The expected items have no hash member, so this text
// does not reach an answer.
constexpr std::string_view kHash = "0000000000000000000000000000000000000000000000000000000000000000";

// The list orders the schema has no index for yet; the migration that adds
// them belongs with the content tables.
constexpr std::string_view kListIndexes =
    "CREATE INDEX IF NOT EXISTS idx_page_projections_live_name ON page_projections"
    " (account_id, shop_id, name COLLATE NOCASE, id) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_page_element_projections_live_title ON page_element_projections"
    " (account_id, shop_id, title COLLATE NOCASE, id) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_popup_projections_live_title ON popup_projections"
    " (account_id, shop_id, title COLLATE NOCASE, id) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_menu_projections_live_type ON menu_projections"
    " (account_id, shop_id, menu_type COLLATE NOCASE, id) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_blog_article_projections_live_title ON blog_article_projections"
    " (account_id, shop_id, title COLLATE NOCASE, id) WHERE deleted_at IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_shop_profile_projections_type ON shop_profile_projections"
    " (account_id, shop_id, profile_type COLLATE NOCASE, id);";

// Gives the tests an open mirror bound to kAccount and kShop, together with helpers to seed pages,
// call the command and shorten its answers.
class ContentReadsTest : public test::SealedMirrorTest {
 protected:
  // The account and shop given to the base are the ones the seeded rows carry and the ones list
  // asks for by default, so a test has to name another account or shop to be refused for it.
  ContentReadsTest() : SealedMirrorTest(kNamespace, kAccount, kShop, /*payload_key=*/false) {}

  void SetUp() override {
    SealedMirrorTest::SetUp();
    // A fatal assertion inside the base set-up only leaves that function, not this one. Without
    // this check the index statements would still run, on a database that may not have been
    // opened.
    if (HasFatalFailure()) return;
    // The schema has to exist first, since the statements name its tables. IF NOT EXISTS lets them
    // pass over an index whose name is already there.
    test::exec_ok(db(), kListIndexes);
  }

  // A live unpublished page (or a tombstone) with a name; its last sync
  // fixed so answers compare whole.
  void page(std::string_view id, std::optional<std::string_view> name,
            std::optional<std::string_view> deleted_at = std::nullopt) {
    // A tombstone is stored with a NULL name even when the caller passes one: page("5", "gone",
    // time) writes no "gone". Both timestamps are literals because the expected items quote them.
    test::run_sql(db(),
                  "INSERT INTO page_projections (account_id, shop_id, id, user_id, is_published,"
                  " content_available, name, visits, payload_hash, remote_updated_at, deleted_at,"
                  " last_synced_at) VALUES (?1, ?2, ?3, '1', 0, 0, ?4, 0, ?5, '2024-05-01T00:00:00.000Z',"
                  " ?6, '2024-05-02 00:00:00')",
                  kAccount, kShop, id, deleted_at ? std::optional<std::string_view>() : name, kHash,
                  deleted_at);
  }

  // Built afresh for each call from what the base fixture holds, so it must not be called before
  // set-up has run.
  ContentCommandServices services() { return {*auth_, shared_, location_, *keyring_}; }

  // An omitted limit or offset stays empty in the request, which leaves the default to the
  // command; that is how the paging test can see a limit of 100.
  std::string list(std::string_view kind, std::optional<std::uint32_t> limit = std::nullopt,
                   std::optional<std::uint32_t> offset = std::nullopt,
                   std::string_view account = kAccount, std::string_view shop = kShop) {
    sync::LocalContentPageRequest request;
    request.expected_account_id = std::string(account);
    request.shop_id = std::string(shop);
    request.kind = std::string(kind);
    request.limit = limit;
    request.offset = offset;
    auto answer = local_content(services(), request);
    // A refusal becomes text such as "error:sync_invalid_shop", so one string comparison covers
    // both outcomes and a failed check prints the code it got.
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The ids of a list answer, in order.
  std::string ids(std::string_view answer) {
    const json::Value value = test::parsed(answer);
    std::string out;
    const json::Value* items = value.find("items");
    // An answer without an items array yields its own first 60 characters, so the failed
    // comparison shows what came back. An empty items array yields an empty string instead.
    if (items == nullptr || !items->is_array()) return std::string(answer.substr(0, 60));
    for (const json::Value& item : items->as_array()) {
      out += (out.empty() ? "" : ",") + test::text_at(item, {"id"});
    }
    return out;
  }
};

// Every kind's item, with its members in order, null for absent texts,
// flags as booleans and counts not above zero as 0.
TEST_F(ContentReadsTest, EachKindAnswersItsItemsMembersInOrder) {
  // One row per kind is seeded in this test, which is why the total is 1 in each answer below.
  page("1", "Home");
  // Times such as 'U' and 'S' are not valid dates; they come back unchanged, which shows that
  // reading does not parse or rewrite them. The two comment counters of the article are not
  // inserted, yet its item is expected to show them as 0.
  test::exec_ok(db(),
                "INSERT INTO page_element_projections (account_id, shop_id, id, title, section_text,"
                " tags_json, is_published, payload_hash, remote_updated_at, last_synced_at) VALUES"
                " ('4242', '77', '3', 'Hero', 'text', '[\"a\",1]', 1, '" + std::string(kHash) +
                "', '2024-05-01T00:00:00.000Z', 'S');"
                "INSERT INTO popup_projections (account_id, shop_id, id, title, is_published,"
                " visit_count, position_code, delay_seconds, is_repeatable, payload_hash,"
                " remote_updated_at, last_synced_at) VALUES ('4242', '77', '4', NULL, 1, 0, 'tl', 7,"
                " 1, '" + std::string(kHash) + "', 'U', 'S');"
                "INSERT INTO menu_projections (account_id, shop_id, id, menu_type, is_enabled,"
                " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '5', 'main',"
                " 0, '" + std::string(kHash) + "', 'U', 'S');"
                "INSERT INTO blog_article_projections (account_id, shop_id, id, user_id, parent_id,"
                " parent_type, is_published, is_private, content_available, views, like_count,"
                " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '6', '1',"
                " '60', 'shop-blog', 1, 1, 0, 3, 0, '" + std::string(kHash) + "', 'U', 'S');"
                "INSERT INTO blog_category_projections (account_id, shop_id, id, category,"
                " is_featured, visits, article_count, icon_reference, payload_hash,"
                " remote_updated_at, last_synced_at) VALUES ('4242', '77', '7', 'News', 1, 2, 0,"
                " 'i.png', '" + std::string(kHash) + "', 'U', 'S');"
                "INSERT INTO shop_profile_projections (account_id, shop_id, id, profile_type, body,"
                " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '8',"
                " 'terms', 'Be nice', '" + std::string(kHash) + "', 'U', 'S');");
  struct Case {
    std::string_view kind;
    std::string_view item;
  };
  // The member order in these strings is part of the check, since whole answers are compared as
  // text. Stored tags stay a JSON string in the item, with their quotes escaped, and are not
  // unfolded into an array. The article's parent_type is seeded but is not among its members.
  const std::vector<Case> cases{
      {"pages",
       R"({"kind":"pages","id":"1","name":"Home","title":null,"description":null,"isPublished":false,)"
       R"("contentAvailable":false,"imageReference":null,"color":null,"direction":null,"visits":0,)"
       R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00"})"},
      {"page-elements",
       R"({"kind":"page-elements","id":"3","title":"Hero","imageReference":null,"sectionText":"text",)"
       R"("tagsJson":"[\"a\",1]","isPublished":true,"remoteUpdatedAt":"2024-05-01T00:00:00.000Z",)"
       R"("lastSyncedAt":"S"})"},
      {"popups",
       R"({"kind":"popups","id":"4","title":null,"isPublished":true,"imageReference":null,)"
       R"("visitCount":0,"positionCode":"tl","delaySeconds":7,"isRepeatable":true,)"
       R"("remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"menus",
       R"({"kind":"menus","id":"5","menuType":"main","isEnabled":false,"remoteUpdatedAt":"U",)"
       R"("lastSyncedAt":"S"})"},
      {"blogs",
       R"({"kind":"blogs","id":"6","parentId":"60","title":null,"slug":null,"description":null,)"
       R"("isPublished":true,"isPrivate":true,"contentAvailable":false,"imageReference":null,)"
       R"("views":3,"likeCount":0,"commentsCount":0,"newCommentsCount":0,"language":null,)"
       R"("scheduledAt":null,"remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"blog-categories",
       R"({"kind":"blog-categories","id":"7","category":"News","description":null,"isFeatured":true,)"
       R"("visits":2,"articleCount":0,"iconReference":"i.png","remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"shop-profiles",
       R"({"kind":"shop-profiles","id":"8","profileType":"terms","body":"Be nice","remoteUpdatedAt":"U",)"
       R"("lastSyncedAt":"S"})"},
  };
  for (const Case& c : cases) {
    // The explicit limit of 5 must be echoed in the envelope, while the offset left out of the
    // request is answered as 0.
    EXPECT_EQ(list(c.kind, 5),
              R"({"accountId":"4242","shopId":"77","kind":")" + std::string(c.kind) +
                  R"(","total":1,"limit":5,"offset":0,"items":[)" + std::string(c.item) + "]}");
  }
}

// Names without regard to ASCII case, then ids as text; unnamed pages
// first; tombstones neither counted nor listed.
TEST_F(ContentReadsTest, ListOrderCountAndPaging) {
  // Ids 9 and 10 have names that differ only in case, so they tie and the id decides: as text "10"
  // comes before "9", where a numeric order would swap them.
  page("9", "b");
  page("10", "B");
  page("2", "a");
  page("3", std::nullopt);
  page("4", "Ä");
  page("5", "gone", "2024-05-03T00:00:00.000Z");
  // NULL sorts first, giving 3, then 2 for "a", then the tie 10 and 9. "Ä" is outside ASCII, so
  // NOCASE does not fold it, and its bytes sort after the plain letters. Page 5 is the tombstone.
  EXPECT_EQ(ids(list("pages")), "3,2,10,9,4");
  EXPECT_EQ(test::text_at(test::parsed(list("pages")), {"total"}), "5");
  EXPECT_EQ(test::text_at(test::parsed(list("pages")), {"limit"}), "100");
  // Offset 1 skips the unnamed page 3, and the limit of 2 then takes 2 and 10, cutting between the
  // two tied names.
  EXPECT_EQ(ids(list("pages", 2, 1)), "2,10");
  // The offset equals the number of live pages, so no item is left. This is not an error, and the
  // total still counts the 5 pages.
  const std::string past = list("pages", 10, 5);
  EXPECT_EQ(ids(past), "");
  EXPECT_EQ(test::text_at(test::parsed(past), {"total"}), "5");
}

TEST_F(ContentReadsTest, RefusalsNameTheirCause) {
  page("1", "Home");
  struct Case {
    std::string_view kind;
    std::optional<std::uint32_t> limit;
    std::string_view account;
    std::string_view shop;
    std::string_view expected;
  };
  // Rows with more than one fault fix the order of the checks: a wrong account wins over a
  // malformed shop, and a malformed shop wins over an unknown kind. Kinds match exactly, so
  // "Pages" and "popup" are refused. Shop 78 is well formed but not available.
  const std::vector<Case> cases{
      {"Pages", std::nullopt, kAccount, kShop, "error:sync_invalid_request"},
      {"popup", std::nullopt, kAccount, kShop, "error:sync_invalid_request"},
      {"pages", 0, kAccount, kShop, "error:sync_invalid_request"},
      {"pages", 201, kAccount, kShop, "error:sync_invalid_request"},
      {"Pages", std::nullopt, kAccount, "bad shop", "error:sync_invalid_shop"},
      {"Pages", std::nullopt, "5151", "bad shop", "error:sync_authentication_changed"},
      {"pages", std::nullopt, kAccount, "78", "error:sync_shop_not_available"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list(c.kind, c.limit, std::nullopt, c.account, c.shop), c.expected) << c.kind;
  }
  // 200 is the largest accepted limit; 201 is refused above.
  EXPECT_EQ(ids(list("pages", 200)), "1");
  // A forbidden resource hides its own kind only.
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'blogs', 'sync_forbidden')",
                kAccount, kShop);
  // The refusal comes from the checkpoint's error_code alone, as no blog row was seeded.
  EXPECT_EQ(list("blogs"), "error:sync_forbidden");
  EXPECT_EQ(ids(list("pages")), "1");
}

// An answer that outgrows its budget is refused whole, never cut.
TEST_F(ContentReadsTest, AnswerBudgetRefusesOversizedPages) {
  // The 4096-byte body makes one row dominate the answer, so a single item is enough to reach a
  // small budget.
  test::run_sql(db(),
                "INSERT INTO shop_profile_projections (account_id, shop_id, id, profile_type, body,"
                " payload_hash, remote_updated_at) VALUES (?1, ?2, '1', 'terms', ?3, ?4, 'U')",
                kAccount, kShop, std::string(4096, 'x'), kHash);
  // 8192 bytes hold the body and its surrounding members. This first answer is then measured to
  // derive the second budget.
  auto fits = read_local_content(db(), kAccount, kShop, ContentKind::ShopProfiles, {}, 8192);
  ASSERT_TRUE(fits);
  // One byte less than the answer just received must already be refused, so the budget covers the
  // envelope as well as the items.
  auto over = read_local_content(db(), kAccount, kShop, ContentKind::ShopProfiles, {}, fits->size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), sync::SyncErrorCode::ResponseTooLarge);
}

// Every statement of the lists walks an index: none scans a projection
// table and none sorts in a temporary B-tree.
TEST_F(ContentReadsTest, ListQueriesUseTheirIndexes) {
  for (int i = 0; i < 30; ++i) page(std::to_string(i + 1), "p");
  // ANALYZE gathers statistics for the planner, so the plans are chosen with knowledge of the 30
  // seeded pages.
  test::exec_ok(db(), "ANALYZE");
  // The loop relies on ContentKind counting up from 0 without gaps and ending at ShopProfiles. A
  // kind declared after that one would not be checked until this bound is moved.
  for (int k = 0; k <= static_cast<int>(ContentKind::ShopProfiles); ++k) {
    const auto kind = static_cast<ContentKind>(k);
    for (std::string_view sql : {content_count_sql(kind), content_page_sql(kind)}) {
      // EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can stay
      // unbound.
      auto plan = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
      ASSERT_TRUE(plan) << plan.error().message << "\n" << sql;
      std::string details;
      for (;;) {
        auto step = plan->step();
        ASSERT_TRUE(step);
        if (*step == storage::StepResult::Done) break;
        // Column 3 of a plan row is the readable detail, such as "SEARCH ... USING INDEX ...".
        details += std::string(plan->row().text(3)) + "\n";
      }
      // SQLite writes SEARCH when it seeks by key and SCAN when it walks a whole table or a whole
      // index, so this also refuses a full walk of an index.
      EXPECT_EQ(details.find("SCAN"), std::string::npos) << sql << "\n" << details;
      EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << details;
    }
  }
}

}  // namespace
}  // namespace qv::content
