// The runs that let a deep page of the landing pages or the blog articles
// start near its offset: after any mix of writes (upserts, tombstones,
// revivals, purges, cascades) every run holds exactly the live rows from its
// key up to the next run's, the runs add up to the live count, and every
// page read through them is the page a walk from the top gives. A count
// gone wrong only costs the shortcut, and the migration cuts the rows a
// database already holds.

#include "domains/content/content_list_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "domains/content/content_projections.h"
#include "domains/content/content_reads.h"
#include "storage/migrations.h"
#include "support/scoped_store.h"

namespace qv::content {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOtherShop = "78";

// What differs between the two lists.
struct ListCase {
  ContentKind kind;
  std::string_view table;
  std::string_view column;      // the list text
  std::string_view clear_text;  // an UPDATE's assignments that take a live row's text away
  // Inserts the numbers of the test's `n` as rows of shop 77 (see
  // TheMigrationCutsTheRowsAlreadyStored).
  std::string_view seed_rows;
};

constexpr ListCase kPages{
    ContentKind::Pages, "page_projections", "name", "name = NULL",
    "INSERT INTO page_projections (account_id, shop_id, id, user_id, is_published,"
    "   content_available, name, payload_hash, remote_updated_at, deleted_at)"
    " SELECT '4242', '77', i, '1', 0, 0, text, printf('%064d', 0), '2024-05-01T00:00:00.000Z',"
    "   deleted_at FROM n"};
constexpr ListCase kArticles{
    ContentKind::Blogs, "blog_article_projections", "title",
    "title = NULL, body = NULL, description = NULL, content_available = 0",
    "INSERT INTO blog_article_projections (account_id, shop_id, id, user_id, parent_id,"
    "   parent_type, is_published, is_private, content_available, title, body, description,"
    "   payload_hash, remote_updated_at, deleted_at)"
    " SELECT '4242', '77', i, '1', '9', 'shop-blog', text IS NOT NULL, 0, text IS NOT NULL, text,"
    "   CASE WHEN text IS NOT NULL THEN 'body' END, CASE WHEN text IS NOT NULL THEN 'summary' END,"
    "   printf('%064d', 0), '2024-05-01T00:00:00.000Z', deleted_at FROM n"};

void PrintTo(const ListCase& list, std::ostream* out) { *out << list.table; }

std::string timestamp(int clock) {
  return "2024-05-01T" + std::to_string(10 + clock / 3600 % 14) + ":" +
         std::to_string(10 + clock / 60 % 50) + ":" + std::to_string(10 + clock % 50) + ".000Z";
}

// A row of the list's kind. No text is a page without a name or an article
// without a title (a draft); a deleted row keeps no text, as the
// normalizer leaves it.
ContentProjectionRow content_row(ContentKind kind, std::string_view shop, int id,
                                 std::optional<std::string> text, bool deleted, int clock) {
  const std::string at = timestamp(clock);
  if (deleted) text.reset();
  if (kind == ContentKind::Pages) {
    PageProjectionRow p;
    p.id = std::to_string(id);
    p.shop_id = std::string(shop);
    p.user_id = "1";
    p.name = text;
    p.payload_hash = std::string(64, 'a');
    p.remote_updated_at = at;
    if (deleted) p.deleted_at = at;
    return p;
  }
  BlogArticleProjectionRow a;
  a.id = std::to_string(id);
  a.shop_id = std::string(shop);
  a.user_id = "1";
  a.parent_id = "9";
  a.parent_type = "shop-blog";
  if (text) {
    a.is_published = true;
    a.content_available = true;
    a.title = text;
    a.body = "<p>body</p>";
    a.description = "summary";
  }
  a.payload_hash = std::string(64, 'a');
  a.remote_updated_at = at;
  if (deleted) a.deleted_at = at;
  return a;
}

// Texts from a small stock in mixed case, so many rows tie on the text
// without regard to case and the id decides; one row in six has none.
std::optional<std::string> list_text(int seed) {
  static constexpr std::string_view kWords[] = {"apple", "Apple", "APPLE", "banana", "Cherry",
                                                "cherry", "", "zebra", "Ünïcode", "b", "_x"};
  if (seed % 6 == 5) return std::nullopt;
  return std::string(kWords[static_cast<std::size_t>(seed) % std::size(kWords)]) +
         (seed % 3 == 0 ? "" : " " + std::to_string(seed % 7));
}

class ContentListRunsTest : public ::testing::TestWithParam<ListCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    store_.link_shop(kAccount, kOtherShop);
  }

  storage::Database& db() { return store_.db(); }
  const ListCase& list() const { return GetParam(); }
  std::string sql(std::string_view text) const {
    std::string out(text);
    for (auto [from, to] : {std::pair{std::string_view{"$table"}, list().table},
                            std::pair{std::string_view{"$column"}, list().column}}) {
      for (std::size_t at; (at = out.find(from)) != std::string::npos;) {
        out.replace(at, from.size(), to);
      }
    }
    return out;
  }

  // One page of rows through the sync's projection writer.
  void write_page(std::string_view shop, const std::vector<ContentProjectionRow>& rows) {
    auto tx = storage::Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(write_content_projections(db(), kAccount, shop, rows));
    ASSERT_TRUE(tx->commit());
  }
  ContentProjectionRow row(std::string_view shop, int id, std::optional<std::string> text,
                           bool deleted) {
    return content_row(list().kind, shop, id, std::move(text), deleted, ++clock_);
  }

  // The page as the read answers it, and as a walk from the top gives it.
  std::vector<std::string> page(std::string_view shop, std::uint32_t limit, std::uint32_t offset) {
    auto answer = read_local_content(db(), kAccount, shop, list().kind, {limit, offset});
    EXPECT_TRUE(answer);
    std::vector<std::string> ids;
    if (!answer) return ids;
    auto v = json::parse(*answer);
    EXPECT_TRUE(v) << *answer;
    if (!v) return ids;
    EXPECT_EQ(v->find("total")->number_text(), std::to_string(live(shop)));
    for (const json::Value& item : v->find("items")->as_array()) {
      ids.emplace_back(item.find("id")->as_string());
    }
    return ids;
  }
  std::vector<std::string> walked(std::string_view shop, std::uint32_t limit,
                                  std::uint32_t offset) {
    auto stmt = db().prepare(
        sql("SELECT id FROM $table WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
            " ORDER BY $column COLLATE NOCASE, id LIMIT ? OFFSET ?"));
    EXPECT_TRUE(stmt);
    std::vector<std::string> ids;
    if (!stmt) return ids;
    stmt->bind_all(kAccount, shop, static_cast<std::int64_t>(limit),
                   static_cast<std::int64_t>(offset));
    while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      ids.emplace_back(stmt->row().text(0));
    }
    return ids;
  }

  std::int64_t live(std::string_view shop) {
    return store_.count(
        sql("SELECT COUNT(*) FROM $table WHERE account_id = ? AND shop_id = ?"
            " AND deleted_at IS NULL"),
        kAccount, shop);
  }
  std::int64_t kept_live_count(std::string_view shop) {
    return store_.count(
        "SELECT COALESCE((SELECT live_count FROM list_live_counts"
        " WHERE account_id = ? AND shop_id = ? AND list = ?), 0)",
        kAccount, shop, content_kind_name(list().kind));
  }

  // Checks that every run's count is the number of live rows from its key
  // up to the next run's (a row's key: whether it has the text, the text
  // without regard to case, the id); answers the counts in list order.
  std::vector<std::int64_t> checked_runs(std::string_view shop) {
    auto stmt = db().prepare(sql(
        "SELECT r.live_count, (SELECT COUNT(*) FROM $table AS p"
        "  WHERE p.account_id = r.account_id AND p.shop_id = r.shop_id AND p.deleted_at IS NULL"
        "  AND (p.$column IS NOT NULL, COALESCE(p.$column, '') COLLATE NOCASE, p.id)"
        "      >= (r.keyed, r.sort_key, r.id)"
        "  AND NOT EXISTS (SELECT 1 FROM list_runs AS n"
        "    WHERE n.account_id = r.account_id AND n.shop_id = r.shop_id AND n.list = r.list"
        "    AND (n.keyed, n.sort_key, n.id) > (r.keyed, r.sort_key, r.id)"
        "    AND (p.$column IS NOT NULL, COALESCE(p.$column, '') COLLATE NOCASE, p.id)"
        "        >= (n.keyed, n.sort_key, n.id)))"
        " FROM list_runs AS r WHERE r.account_id = ? AND r.shop_id = ? AND r.list = ?"
        " ORDER BY r.keyed, r.sort_key, r.id"));
    EXPECT_TRUE(stmt);
    std::vector<std::int64_t> counts;
    if (!stmt) return counts;
    stmt->bind_all(kAccount, shop, content_kind_name(list().kind));
    while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      EXPECT_EQ(stmt->row().integer(0), stmt->row().integer(1)) << "run " << counts.size();
      counts.push_back(stmt->row().integer(0));
    }
    return counts;
  }

  // Overwrites the shop's run counts, in list order.
  void set_run_counts(std::string_view shop, const std::vector<std::int64_t>& counts) {
    auto stmt = db().prepare(
        "SELECT keyed, sort_key, id FROM list_runs WHERE account_id = ? AND shop_id = ? AND list = ?"
        " ORDER BY keyed, sort_key, id");
    ASSERT_TRUE(stmt);
    stmt->bind_all(kAccount, shop, content_kind_name(list().kind));
    std::vector<std::tuple<std::int64_t, std::string, std::string>> runs;
    while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      runs.emplace_back(stmt->row().integer(0), stmt->row().text(1), stmt->row().text(2));
    }
    ASSERT_EQ(runs.size(), counts.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const auto& [keyed, sort_key, id] = runs[i];
      store_.run("UPDATE list_runs SET live_count = ? WHERE account_id = ? AND shop_id = ? AND list = ?"
                 " AND keyed = ? AND sort_key = ? AND id = ?",
                 counts[i], kAccount, shop, content_kind_name(list().kind), keyed, sort_key, id);
    }
  }

  // The offsets around every run boundary, and around the ends.
  std::vector<std::uint32_t> offsets_around_boundaries(const std::vector<std::int64_t>& runs) {
    std::vector<std::int64_t> at{0, 1};
    std::int64_t sum = 0;
    for (std::int64_t count : runs) {
      sum += count;
      for (std::int64_t d : {-201, -1, 0, 1}) at.push_back(sum + d);
    }
    at.push_back(sum + 5);
    std::vector<std::uint32_t> offsets;
    for (std::int64_t offset : at) {
      if (offset >= 0) offsets.push_back(static_cast<std::uint32_t>(offset));
    }
    std::ranges::sort(offsets);
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
  }

  void expect_pages_match_the_walk(std::string_view shop, const std::vector<std::int64_t>& runs) {
    for (std::uint32_t offset : offsets_around_boundaries(runs)) {
      for (std::uint32_t limit : {1u, 50u, 200u}) {
        EXPECT_EQ(page(shop, limit, offset), walked(shop, limit, offset))
            << "limit " << limit << " offset " << offset;
      }
    }
  }

  test::ScopedStore store_;
  int clock_ = 0;
};

TEST_P(ContentListRunsTest, PagesMatchAWalkFromTheTopThroughEveryKindOfWrite) {
  std::mt19937 rng(5);
  // 6,000 rows in pages of 100, so runs are split as they fill.
  for (int first = 1; first <= 6000; first += 100) {
    std::vector<ContentProjectionRow> rows;
    for (int id = first; id < first + 100; ++id) {
      rows.push_back(row(kShop, id, list_text(static_cast<int>(rng() % 1000)), rng() % 20 == 0));
    }
    write_page(kShop, rows);
  }
  // The other shop's rows never count in this shop's runs, and leave with
  // the shop.
  write_page(kOtherShop, {row(kOtherShop, 1, "apple", false), row(kOtherShop, 2, std::nullopt, false)});
  EXPECT_EQ(page(kOtherShop, 20, 0), (std::vector<std::string>{"2", "1"}));

  // Retexts, tombstones and revivals through the writer; purges and text
  // changes straight in SQL, as other writers change rows.
  for (int round = 0; round < 30; ++round) {
    std::vector<ContentProjectionRow> rows;
    for (int i = 0; i < 100; ++i) {
      const int id = 1 + static_cast<int>(rng() % 6500);
      rows.push_back(row(kShop, id, list_text(static_cast<int>(rng() % 1000)), rng() % 4 == 0));
    }
    write_page(kShop, rows);
    if (round % 5 == 0) {
      store_.run(sql("DELETE FROM $table WHERE shop_id = ? AND CAST(id AS INTEGER) % 97 = ?"),
                 kShop, round);
    }
    if (round % 7 == 0) {
      store_.run(sql("UPDATE $table SET " + std::string(list().clear_text) +
                     " WHERE shop_id = ? AND deleted_at IS NULL AND CAST(id AS INTEGER) % 89 = ?"),
                 kShop, round);
    }
  }
  store_.unlink_shop(kAccount, kOtherShop);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_runs WHERE shop_id = ?", kOtherShop), 0);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_live_counts WHERE shop_id = ?", kOtherShop), 0);

  const std::vector<std::int64_t> runs = checked_runs(kShop);
  ASSERT_GT(runs.size(), 3u);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_runs WHERE shop_id = ? AND id = ''", kShop), 2)
      << "one first run for the rows without the text, one for the rows with it";
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    sum += runs[i];
    EXPECT_LE(runs[i], 2 * storage::kListRunLength) << "run " << i;
  }
  EXPECT_EQ(sum, live(kShop));
  EXPECT_EQ(kept_live_count(kShop), live(kShop));
  expect_pages_match_the_walk(kShop, runs);
}

// Rows without the text sort first and may fill several runs; a page that
// starts among them runs on into the rows with the text.
TEST_P(ContentListRunsTest, APageRunsFromTheRowsWithoutTheTextIntoTheRest) {
  std::vector<ContentProjectionRow> rows;
  for (int id = 1; id <= 2600; ++id) {
    rows.push_back(row(kShop, id, id % 5 == 0 ? list_text(id % 5 + 1) : std::nullopt, false));
  }
  write_page(kShop, rows);
  const std::vector<std::int64_t> runs = checked_runs(kShop);
  // 2,080 rows without the text (two runs), 520 with it (one).
  ASSERT_EQ(runs.size(), 3u);
  expect_pages_match_the_walk(kShop, runs);
}

TEST_P(ContentListRunsTest, CountsThatDoNotAddUpOnlyCostTheShortcut) {
  std::vector<ContentProjectionRow> rows;
  for (int id = 1; id <= 4500; ++id) rows.push_back(row(kShop, id, list_text(id), false));
  write_page(kShop, rows);
  ASSERT_GT(checked_runs(kShop).size(), 3u);

  // A count gone wrong, whichever way, in either part of the list: the
  // pages are still the walked ones. The last change keeps the sum but
  // names a run of rows without the text that holds none.
  store_.exec("CREATE TEMP TABLE right_runs AS SELECT * FROM list_runs");
  for (std::string_view change :
       {"live_count + 7 WHERE id <> ''", "live_count - 300 WHERE id <> ''", "-1 WHERE id <> ''",
        "live_count + 5000 WHERE keyed = 0 AND id = ''",
        "CASE WHEN keyed = 0 THEN live_count + 1000 ELSE live_count - 1000 END WHERE id = ''"}) {
    store_.exec("DELETE FROM list_runs; INSERT INTO list_runs SELECT * FROM right_runs");
    store_.run("UPDATE list_runs SET live_count = " + std::string(change) + " AND shop_id = ?",
               kShop);
    for (std::uint32_t offset : {0u, 700u, 1200u, 2400u, 4499u}) {
      EXPECT_EQ(page(kShop, 50, offset), walked(kShop, 50, offset)) << change << " " << offset;
    }
  }
  // The next page the writer stores splits from the rows, which mends the
  // counts of the runs it splits.
  store_.run("DELETE FROM list_runs WHERE shop_id = ? AND id <> ''", kShop);
  store_.run("UPDATE list_runs SET live_count = 5000 WHERE shop_id = ?", kShop);
  write_page(kShop, {row(kShop, 9999, "zz", false)});
  std::int64_t sum = 0;
  for (std::int64_t count : checked_runs(kShop)) sum += count;
  EXPECT_EQ(sum, live(kShop));
}

// Counts that still add up to the live count but put rows in the wrong
// run: a row counted in its neighbour, a whole stretch moved across a
// boundary, one across the boundary of the two parts, and one that names a
// run past the rows it holds. Every page is still the walked one.
TEST_P(ContentListRunsTest, CountsThatAddUpButAreWrongStillGiveTheWalkedPages) {
  std::vector<ContentProjectionRow> rows;
  for (int id = 1; id <= 4500; ++id) rows.push_back(row(kShop, id, list_text(id), false));
  write_page(kShop, rows);
  // 750 rows without the text, then 3,750 with it: runs of 750 | 1000,
  // 1000, 1750.
  const std::vector<std::int64_t> right = checked_runs(kShop);
  ASSERT_EQ(right, (std::vector<std::int64_t>{750, 1000, 1000, 1750}));
  struct Case {
    std::string_view what;
    std::vector<std::int64_t> counts;
  };
  const Case cases[] = {
      {"a row of the last run counted in the one before", {750, 1000, 1001, 1749}},
      {"a thousand rows moved into the run before", {750, 1000, 2000, 750}},
      {"the last run claims rows it does not hold", {750, 1000, 500, 2250}},
      {"a row of the second part counted in the first", {751, 999, 1000, 1750}},
  };
  for (const Case& c : cases) {
    set_run_counts(kShop, c.counts);
    for (std::uint32_t offset : offsets_around_boundaries(right)) {
      EXPECT_EQ(page(kShop, 50, offset), walked(kShop, 50, offset)) << c.what << ", offset " << offset;
    }
  }
}

TEST_P(ContentListRunsTest, TheMigrationCutsTheRowsAlreadyStored) {
  test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  auto old = storage::Database::open(folder.path() / "old.db", storage::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(old && old->enable_foreign_keys());
  const auto all = storage::account_migrations();
  std::size_t before = 0;
  while (before < all.size() && all[before].version < 61) ++before;
  ASSERT_LT(before, all.size());
  ASSERT_TRUE(storage::run_migrations(*old, all.first(before)));
  test::exec_ok(*old,
                "INSERT INTO accounts (id) VALUES ('4242'); INSERT INTO shops (id) VALUES ('77');"
                " INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77');");
  // 2,345 rows: one in ten deleted, one in seven without the text, the
  // rest 'a', 'A' (which tie) or 'b'.
  test::exec_ok(*old,
                "WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM m WHERE i < 2345),"
                " n(i, text, deleted_at) AS (SELECT i,"
                "   CASE WHEN i % 7 = 0 OR i % 10 = 0 THEN NULL"
                "        ELSE CASE i % 3 WHEN 0 THEN 'a' WHEN 1 THEN 'A' ELSE 'b' END END,"
                "   CASE WHEN i % 10 = 0 THEN '2024-05-01T00:00:00.000Z' END FROM m) " +
                    std::string(list().seed_rows));
  ASSERT_TRUE(storage::run_migrations(*old, all));

  auto stmt = old->prepare(
      "SELECT keyed, sort_key, id, live_count FROM list_runs WHERE account_id = '4242'"
      " AND shop_id = '77' AND list = ? ORDER BY keyed, sort_key, id");
  ASSERT_TRUE(stmt);
  stmt->bind_all(content_kind_name(list().kind));
  std::vector<std::string> runs;
  while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    runs.push_back(std::to_string(stmt->row().integer(0)) + "/" + std::string(stmt->row().text(1)) +
                   "/" + std::string(stmt->row().text(2)) + "/" +
                   std::to_string(stmt->row().integer(3)));
  }
  // 2,111 live rows: 302 without the text (every seventh id, less the
  // deleted ones), then 1,809 with it, cut at the thousandth.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], "0///302");
  EXPECT_EQ(runs[1], "1///1000");
  EXPECT_EQ(runs[2].substr(runs[2].rfind('/')), "/809");
  EXPECT_EQ(test::int_at(*old,
                   "SELECT live_count FROM list_live_counts WHERE account_id = '4242'"
                   " AND shop_id = '77' AND list = ?",
                   content_kind_name(list().kind)),
            2111);
}

INSTANTIATE_TEST_SUITE_P(Lists, ContentListRunsTest, ::testing::Values(kPages, kArticles),
                         [](const auto& info) {
                           return info.param.kind == ContentKind::Pages ? "Pages" : "BlogArticles";
                         });

}  // namespace
}  // namespace qv::content
