/*
 * Builds at compile time the four queries that read pages and blog articles one run at a time, and
 * hands them to the run code in storage. The macros paste string literals together, so both lists
 * share the same bounds and the same order. Any other kind gets a null shape, which rebalancing
 * takes as nothing to do.
 */
#include "domains/content/content_list_runs.h"

namespace qv::content {
namespace {

// The keys of one list in list order (storage::ListRunsShape). The bounds
// on the list text alone are what let the index seek and stop; the terms on
// the id only sort out rows that share the bound's text.
#define QV_LIST_KEYS(table, column)                                            \
  "SELECT COALESCE(" column ", ''), id FROM " table                            \
  " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
// Rows whose column is NULL have no text to compare, so the id alone bounds them. SQLite sorts
// NULL first, so they open the list.
#define QV_UNKEYED(column) " AND " column " IS NULL AND id >= ?3"
// The start is inclusive: from ('Beta', 7), 'beta' with id 5 is left out, 'beta' with id 7 is
// taken, and 'Cart' with id 1 is taken on its text alone.
#define QV_KEYED_FROM(column) \
  " AND " column " COLLATE NOCASE >= ?3 AND (" column " COLLATE NOCASE > ?3 OR id >= ?4)"
// The end is exclusive, so one run's end can be the next run's start without a row being read
// twice.
#define QV_KEYED_UNTIL(column) \
  " AND " column " COLLATE NOCASE <= ?5 AND (" column " COLLATE NOCASE < ?5 OR id < ?6)"
#define QV_LIST_ORDER(column) " ORDER BY " column " COLLATE NOCASE, id"
#define QV_LIST_SHAPE(list, table, column)                                                \
  storage::ListRunsShape {                                                                \
    list, QV_LIST_KEYS(table, column) QV_UNKEYED(column) QV_LIST_ORDER(column),           \
        QV_LIST_KEYS(table, column) QV_UNKEYED(column) " AND id < ?4" QV_LIST_ORDER(column), \
        QV_LIST_KEYS(table, column) QV_KEYED_FROM(column) QV_LIST_ORDER(column),          \
        QV_LIST_KEYS(table, column) QV_KEYED_FROM(column) QV_KEYED_UNTIL(column)          \
            QV_LIST_ORDER(column)                                                         \
  }

constexpr storage::ListRunsShape kPageRuns = QV_LIST_SHAPE("pages", "page_projections", "name");
constexpr storage::ListRunsShape kBlogArticleRuns =
    QV_LIST_SHAPE("blogs", "blog_article_projections", "title");

#undef QV_LIST_SHAPE
#undef QV_LIST_ORDER
#undef QV_KEYED_UNTIL
#undef QV_KEYED_FROM
#undef QV_UNKEYED
#undef QV_LIST_KEYS

}  // namespace

const storage::ListRunsShape* content_list_runs(ContentKind kind) noexcept {
  switch (kind) {
    case ContentKind::Pages: return &kPageRuns;
    case ContentKind::Blogs: return &kBlogArticleRuns;
    default: return nullptr;
  }
}

std::expected<void, SyncErrorCode> rebalance_content_list_runs(storage::Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id,
                                                               ContentKind kind) {
  const storage::ListRunsShape* shape = content_list_runs(kind);
  if (shape == nullptr) return {};
  return storage::rebalance_list_runs(db, *shape, account_id, shop_id);
}

}  // namespace qv::content
