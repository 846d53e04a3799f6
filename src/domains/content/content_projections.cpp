/*
 * Writes a page of content rows into four SQLite tables, one upsert per row, and answers how many
 * rows the database changed. write_content_projections takes the rows in order, checks each one's
 * shop and lets std::visit pick the RowWriter overload for its type; run_counted then binds the
 * values and reads the change count. An upsert leaves a stored row alone when the incoming one is
 * older. The list runs of pages and articles are rebalanced once, after the last row. No
 * transaction is opened here, so after a failure the earlier rows are the caller's to roll back.
 */
#include "domains/content/content_projections.h"

#include <limits>

#include "core/expected.h"
#include "domains/content/content_list_runs.h"
#include "storage/statement_steps.h"

namespace qv::content {
namespace {

using WriteResult = std::expected<std::uint64_t, SyncErrorCode>;

// Compares b with the room left above a, because a + b itself could wrap. With a two below the
// maximum, b = 2 gives exactly the maximum and b = 5 is held there.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Runs a fixed statement with `args` bound in order and answers the rows it
// changed (an upsert whose guard refused the update changes none).
template <class... Args>
WriteResult run_counted(storage::Database& db, std::string_view sql, const Args&... args) {
  QV_TRY_VOID(storage::run_statement(db, sql, args...));
  // Read straight after the statement, before anything else on this connection can replace the
  // count. A negative count is refused because the cast below would turn it into a huge one.
  const std::int64_t changed = db.changes();
  if (changed < 0) return std::unexpected(SyncErrorCode::Database);
  return static_cast<std::uint64_t>(changed);
}

// The 29 placeholders are filled by position, so the column list, the VALUES list and the
// arguments in RowWriter must change together. The closing WHERE applies only on a conflict; a new
// id is inserted whatever its time. With a stored time of 20, an incoming 19 changes nothing and
// counts 0, while 20 or 21 overwrites the row and counts 1, so repeating a page rewrites its rows.
// A NULL time on either side would make the comparison NULL and skip the update.
constexpr std::string_view kPageUpsert =
    "INSERT INTO page_projections ("
    "   account_id, shop_id, id, user_id, is_published, content_available,"
    "   name, color, image_reference, description, direction, title,"
    "   content_json, html, css_json, background, embedded_page_ids_json,"
    "   seo_json, visits, mobile_json, tablet_json, desktop_json, cluster_id,"
    "   public_attributes_json, audit_at, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    "   ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   user_id = excluded.user_id, is_published = excluded.is_published,"
    "   content_available = excluded.content_available, name = excluded.name,"
    "   color = excluded.color, image_reference = excluded.image_reference,"
    "   description = excluded.description, direction = excluded.direction,"
    "   title = excluded.title, content_json = excluded.content_json, html = excluded.html,"
    "   css_json = excluded.css_json, background = excluded.background,"
    "   embedded_page_ids_json = excluded.embedded_page_ids_json, seo_json = excluded.seo_json,"
    "   visits = excluded.visits, mobile_json = excluded.mobile_json,"
    "   tablet_json = excluded.tablet_json, desktop_json = excluded.desktop_json,"
    "   cluster_id = excluded.cluster_id, public_attributes_json = excluded.public_attributes_json,"
    "   audit_at = excluded.audit_at, payload_hash = excluded.payload_hash,"
    "   remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= page_projections.remote_updated_at";

// Binds 14 values. deleted_at is taken from the incoming row like any other column, so an update
// that carries no deletion time clears a stored one and the row counts as present again.
constexpr std::string_view kBlogCategoryUpsert =
    "INSERT INTO blog_category_projections ("
    "   account_id, shop_id, id, category, description, is_featured, visits,"
    "   article_count, icon_reference, public_attributes_json, payload_hash,"
    "   remote_created_at, remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   category = excluded.category, description = excluded.description,"
    "   is_featured = excluded.is_featured, visits = excluded.visits,"
    "   article_count = excluded.article_count, icon_reference = excluded.icon_reference,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= blog_category_projections.remote_updated_at";

// Binds 12 values. Unlike the other three statements this one has no deleted_at, neither inserted
// nor updated, so a shop blog's row carries no deletion mark from here.
constexpr std::string_view kShopBlogUpsert =
    "INSERT INTO shop_blog_projections ("
    "   account_id, shop_id, id, category_id, cluster_id, title,"
    "   image_reference, public_attributes_json, audit_at, payload_hash,"
    "   remote_created_at, remote_updated_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   category_id = excluded.category_id, cluster_id = excluded.cluster_id,"
    "   title = excluded.title, image_reference = excluded.image_reference,"
    "   public_attributes_json = excluded.public_attributes_json, audit_at = excluded.audit_at,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= shop_blog_projections.remote_updated_at";

// Binds 28 values. The conflict key (account_id, shop_id, id) is absent from the SET list because
// it is equal on both sides by definition.
constexpr std::string_view kBlogArticleUpsert =
    "INSERT INTO blog_article_projections ("
    "   account_id, shop_id, id, user_id, parent_id, parent_type,"
    "   is_published, is_private, content_available, slug, title, body,"
    "   page_title, description, image_reference, power, like_count,"
    "   comments_count, new_comments_count, views, language, faqs_json,"
    "   structures_json, scheduled_at, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    "   ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   user_id = excluded.user_id, parent_id = excluded.parent_id,"
    "   parent_type = excluded.parent_type, is_published = excluded.is_published,"
    "   is_private = excluded.is_private, content_available = excluded.content_available,"
    "   slug = excluded.slug, title = excluded.title, body = excluded.body,"
    "   page_title = excluded.page_title, description = excluded.description,"
    "   image_reference = excluded.image_reference, power = excluded.power,"
    "   like_count = excluded.like_count, comments_count = excluded.comments_count,"
    "   new_comments_count = excluded.new_comments_count, views = excluded.views,"
    "   language = excluded.language, faqs_json = excluded.faqs_json,"
    "   structures_json = excluded.structures_json, scheduled_at = excluded.scheduled_at,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= blog_article_projections.remote_updated_at";

// Holds a reference and two views, so it must not outlive the call that made it. std::visit needs
// an overload for every alternative of ContentProjectionRow; a new row type without one does not
// compile.
struct RowWriter {
  storage::Database& db;
  std::string_view account_id;
  std::string_view shop_id;

  WriteResult operator()(const PageProjectionRow& r) const {
    return run_counted(db, kPageUpsert, account_id, shop_id, r.id, r.user_id, r.is_published, r.content_available,
                       r.name, r.color, r.image_reference, r.description, r.direction, r.title, r.content_json,
                       r.html, r.css_json, r.background, r.embedded_page_ids_json, r.seo_json, r.visits,
                       r.mobile_json, r.tablet_json, r.desktop_json, r.cluster_id, r.public_attributes_json,
                       r.audit_at, r.payload_hash, r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  WriteResult operator()(const BlogCategoryProjectionRow& r) const {
    return run_counted(db, kBlogCategoryUpsert, account_id, shop_id, r.id, r.category, r.description, r.is_featured,
                       r.visits, r.article_count, r.icon_reference, r.public_attributes_json, r.payload_hash,
                       r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  WriteResult operator()(const ShopBlogProjectionRow& r) const {
    return run_counted(db, kShopBlogUpsert, account_id, shop_id, r.id, r.category_id, r.cluster_id, r.title,
                       r.image_reference, r.public_attributes_json, r.audit_at, r.payload_hash, r.remote_created_at,
                       r.remote_updated_at);
  }
  WriteResult operator()(const BlogArticleProjectionRow& r) const {
    return run_counted(db, kBlogArticleUpsert, account_id, shop_id, r.id, r.user_id, r.parent_id, r.parent_type,
                       r.is_published, r.is_private, r.content_available, r.slug, r.title, r.body, r.page_title,
                       r.description, r.image_reference, r.power, r.like_count, r.comments_count,
                       r.new_comments_count, r.views, r.language, r.faqs_json, r.structures_json, r.scheduled_at,
                       r.payload_hash, r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
};

// The lambda spells out its reference return type: with a deduced one it would return a copy, and
// this function would hand back a reference to a destroyed temporary.
const std::string& row_shop_id(const ContentProjectionRow& row) {
  return std::visit([](const auto& r) -> const std::string& { return r.shop_id; }, row);
}

}  // namespace

std::expected<std::uint64_t, SyncErrorCode> write_content_projections(storage::Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id,
                                                                      std::span<const ContentProjectionRow> rows) {
  const RowWriter writer{db, account_id, shop_id};
  // Counts writes, not distinct records. If id 7 comes twice, with times 10 and then 12, both rows
  // count; with 12 first, the later 10 is refused and adds 0. An empty page answers 0 and
  // rebalances nothing.
  std::uint64_t changed = 0;
  bool wrote_pages = false;
  bool wrote_articles = false;
  for (const ContentProjectionRow& row : rows) {
    // The writers bind the shop_id argument and never the row's own, so without this check a row
    // of another shop would be filed under this one.
    if (row_shop_id(row) != shop_id) return std::unexpected(SyncErrorCode::InvalidResponse);
    QV_TRY(const std::uint64_t written, std::visit(writer, row));
    changed = saturating_add(changed, written);
    // Set by the row's type even when the upsert changed nothing, so a page of outdated rows still
    // has its runs rebalanced.
    wrote_pages = wrote_pages || std::holds_alternative<PageProjectionRow>(row);
    wrote_articles = wrote_articles || std::holds_alternative<BlogArticleProjectionRow>(row);
  }
  // The triggers counted every row into its run; a page of writes may have
  // made a run long or short.
  if (wrote_pages) {
    // Done once after the loop rather than per row, since only the runs' final lengths matter. A
    // failure here fails the whole call, although the rows are already written.
    QV_TRY_VOID(rebalance_content_list_runs(db, account_id, shop_id, ContentKind::Pages));
  }
  if (wrote_articles) {
    QV_TRY_VOID(rebalance_content_list_runs(db, account_id, shop_id, ContentKind::Blogs));
  }
  return changed;
}

}  // namespace qv::content
