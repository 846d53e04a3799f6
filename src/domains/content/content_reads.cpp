/*
 * Answers one page of a shop's content list as JSON text, driven by a table of fixed SQL texts
 * that is indexed by kind. read_local_content opens a snapshot, runs the guards, reads the total
 * and then has ItemsWriter step a page statement. Each row goes through write_content_item to the
 * writer function of its kind, which reads columns by position, so a SELECT list and its writer
 * must change together. Kinds with runs are paged through storage::read_list_page, which gets one
 * callback that starts at a run and one that starts at the top. A failed step drops the whole
 * answer, so a caller gets complete JSON or an error code.
 */
#include "domains/content/content_reads.h"

#include <array>
#include <span>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "domains/content/content_list_runs.h"
#include "storage/access_guards.h"
#include "storage/list_runs.h"
#include "storage/row_readers.h"

namespace qv::content {
namespace {

using storage::Database;
using storage::Row;
using storage::RowResult;

// The statements of each kind. Filters, columns and orders are fixed texts:
// nothing from the request ever reaches the SQL.
#define QV_LIVE " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
// Takes the same two parameters as QV_LIVE in the same order, so the calls that bind a count or a
// page need not know which filter a kind uses.
#define QV_ALL " WHERE account_id = ? AND shop_id = ?"
// The limit comes first and the offset second, which is the order in which from_top passes them
// after the account and the shop.
#define QV_PAGE " LIMIT ? OFFSET ?"
// The shop's row of the list, if it has one: the sum answers one row
// either way, 0 for a shop that never had a live row in the list.
#define QV_LIVE_COUNT(list)                                                     \
  "SELECT COALESCE(SUM(live_count), 0) FROM list_live_counts"                   \
  " WHERE account_id = ? AND shop_id = ? AND list = '" list "'"
// The first comparison bounds the range; the bracket then drops rows with the same text and a
// smaller id. From the key ("News", "5"), a row "news" with id "4" is left out, "news" with id "7"
// is kept, and "Offers" is kept whatever its id. The parameters are numbered because ?3 is used
// twice but bound once. A NULL column satisfies neither comparison, so rows without the text never
// show up here.
#define QV_FROM_KEY(column)                                                     \
  " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"              \
  " AND " column " COLLATE NOCASE >= ?3 AND (" column " COLLATE NOCASE > ?3 OR id >= ?4)" \
  " ORDER BY " column " COLLATE NOCASE, id LIMIT ?5 OFFSET ?6"
// The text is NULL in each row this selects, so the id alone decides the order. SQLite sorts NULL
// before text in ascending order, which is why these rows lead the list that page_sql reads from
// the top.
#define QV_UNKEYED_FROM(column)                                                 \
  " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"              \
  " AND " column " IS NULL AND id >= ?3"                                        \
  " ORDER BY " column " COLLATE NOCASE, id LIMIT ?4 OFFSET ?5"
// Shared by the three page statements of the kind, so they give the same row shape. write_page
// reads these twelve columns by position, 0 to 11; a column put in the middle shifts the number of
// each one after it.
#define QV_PAGE_COLUMNS                                                         \
  "SELECT id, name, title, description, is_published, content_available, image_reference," \
  " color, direction, visits, remote_updated_at, last_synced_at FROM page_projections"
// Seventeen columns, read by position in write_blog_article. parent_id sits at the end, at
// position 16, so the positions before it match the order of the other members.
#define QV_BLOG_COLUMNS                                                         \
  "SELECT id, title, slug, description, is_published, is_private, content_available,"    \
  " image_reference, views, like_count, comments_count, new_comments_count, language,"   \
  " scheduled_at, remote_updated_at, last_synced_at, parent_id FROM blog_article_projections"

// The kinds cut into runs (content_list_runs.h) also read a page from the
// first key of the run that holds it: `keyed_page_sql` from a key that has
// the list text (?3, ?4), `unkeyed_page_sql` from a row without it (id ?3),
// on through the rows without the text only. Their live count is the one
// the triggers keep, never a count of the index.
struct KindStatements {
  // Used three ways: content_kind_from_name compares it with the request, the forbidden check
  // takes it as the resource, and the answer repeats it as "kind". A changed name changes all
  // three.
  std::string_view name;
  // Takes the account and the shop, and must answer a single row with an integer in its first
  // column.
  std::string_view count_sql;
  // Takes the account, the shop, the limit and the offset, and lists from the top of the kind's
  // order.
  std::string_view page_sql;
  // Used only when content_list_runs answers a shape for the kind, so a kind that has runs there
  // needs both of these texts here.
  std::string_view keyed_page_sql = {};
  std::string_view unkeyed_page_sql = {};
};

// The entries stand in the order of the ContentKind enumerators: statements() turns a kind into an
// index and content_kind_from_name turns an index back into a kind. "blogs" at index 4, for
// example, is ContentKind::Blogs. Each order ends in the id, so rows with equal text keep a fixed
// place and an offset means the same row from one page to the next while the data stands still.
constexpr std::array<KindStatements, 7> kKinds{{
    {"pages", QV_LIVE_COUNT("pages"),
     QV_PAGE_COLUMNS QV_LIVE " ORDER BY name COLLATE NOCASE, id" QV_PAGE,
     QV_PAGE_COLUMNS QV_FROM_KEY("name"), QV_PAGE_COLUMNS QV_UNKEYED_FROM("name")},
    {"page-elements", "SELECT COUNT(*) FROM page_element_projections" QV_LIVE,
     "SELECT id, title, image_reference, section_text, tags_json, is_published,"
     " remote_updated_at, last_synced_at FROM page_element_projections" QV_LIVE
     " ORDER BY title COLLATE NOCASE, id" QV_PAGE},
    {"popups", "SELECT COUNT(*) FROM popup_projections" QV_LIVE,
     "SELECT id, title, is_published, image_reference, visit_count, position_code,"
     " delay_seconds, is_repeatable, remote_updated_at, last_synced_at FROM popup_projections"
     QV_LIVE " ORDER BY title COLLATE NOCASE, id" QV_PAGE},
    {"menus", "SELECT COUNT(*) FROM menu_projections" QV_LIVE,
     "SELECT id, menu_type, is_enabled, remote_updated_at, last_synced_at FROM menu_projections"
     QV_LIVE " ORDER BY menu_type COLLATE NOCASE, id" QV_PAGE},
    {"blogs", QV_LIVE_COUNT("blogs"),
     QV_BLOG_COLUMNS QV_LIVE " ORDER BY title COLLATE NOCASE, id" QV_PAGE,
     QV_BLOG_COLUMNS QV_FROM_KEY("title"), QV_BLOG_COLUMNS QV_UNKEYED_FROM("title")},
    {"blog-categories", "SELECT COUNT(*) FROM blog_category_projections" QV_LIVE,
     "SELECT id, category, description, is_featured, visits, article_count, icon_reference,"
     " remote_updated_at, last_synced_at FROM blog_category_projections" QV_LIVE
     " ORDER BY category COLLATE NOCASE, id" QV_PAGE},
    // The profile table keeps no tombstones: every row is listed.
    {"shop-profiles", "SELECT COUNT(*) FROM shop_profile_projections" QV_ALL,
     "SELECT id, profile_type, body, remote_updated_at, last_synced_at"
     " FROM shop_profile_projections" QV_ALL " ORDER BY profile_type COLLATE NOCASE, id" QV_PAGE},
}};

#undef QV_LIVE
#undef QV_ALL
#undef QV_PAGE
#undef QV_LIVE_COUNT
#undef QV_FROM_KEY
#undef QV_UNKEYED_FROM
#undef QV_PAGE_COLUMNS
#undef QV_BLOG_COLUMNS

// The index is the enumerator's number and is not checked, so the kind must be one of the seven
// declared ones. Text from outside has to come through content_kind_from_name.
const KindStatements& statements(ContentKind kind) noexcept {
  return kKinds[static_cast<std::size_t>(kind)];
}

// The columns the kinds' tables declare NOT NULL; a NULL there reads as the
// empty text rather than failing the page.
RowResult<std::string_view> text_column(const Row& row, int index) {
  // Only a NULL becomes the empty text; a column that cannot be read is still passed on as an
  // error. The result is a view that owns no bytes, so callers write it out while the row is
  // current.
  QV_TRY(const std::optional<std::string_view> value, storage::row_optional_text_view(row, index));
  return value.value_or(std::string_view{});
}

// Writes the members after "kind" of one row, reading its columns in
// statement order.
class ItemWriter {
 public:
  // Keeps references only: the writer and the row must outlive this object, and the row must still
  // be the statement's current one.
  ItemWriter(json::Writer& w, const Row& row) : w_(w), row_(row) {}

  // For members that always carry a string: a NULL is written as the empty text. As in the other
  // methods here, the column is read before the member is written, so a failed read adds nothing
  // to the JSON.
  RowResult<void> text(std::string_view name, int index) {
    QV_TRY(const std::string_view value, text_column(row_, index));
    w_.member(name, value);
    return {};
  }
  // Hands a NULL on as an absent value and not as the empty text, so a missing title stays
  // distinct from an empty one up to the JSON writer.
  RowResult<void> optional_text(std::string_view name, int index) {
    QV_TRY(const std::optional<std::string_view> value,
           storage::row_optional_text_view(row_, index));
    w_.optional_member(name, value);
    return {};
  }
  RowResult<void> flag(std::string_view name, int index) {
    QV_TRY(const bool value, storage::row_optional_flag(row_, index));
    w_.member(name, value);
    return {};
  }
  RowResult<void> count(std::string_view name, int index) {
    QV_TRY(const std::uint64_t value, storage::row_count_or_zero(row_, index));
    w_.member(name, value);
    return {};
  }

 private:
  json::Writer& w_;
  const Row& row_;
};

// Like the other row writers, stops at the first column that fails and leaves the object half
// written; that does no harm because the caller then gives up the whole answer. The result of the
// last member is the result of the function.
RowResult<void> write_page(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  QV_TRY_VOID(item.optional_text("name", 1));
  QV_TRY_VOID(item.optional_text("title", 2));
  QV_TRY_VOID(item.optional_text("description", 3));
  QV_TRY_VOID(item.flag("isPublished", 4));
  QV_TRY_VOID(item.flag("contentAvailable", 5));
  QV_TRY_VOID(item.optional_text("imageReference", 6));
  QV_TRY_VOID(item.optional_text("color", 7));
  QV_TRY_VOID(item.optional_text("direction", 8));
  QV_TRY_VOID(item.count("visits", 9));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 10));
  return item.text("lastSyncedAt", 11);
}

// The title and the section text go through text(), so a NULL there is listed as an empty string,
// while the image reference and the tags may be absent.
RowResult<void> write_page_element(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  QV_TRY_VOID(item.text("title", 1));
  QV_TRY_VOID(item.optional_text("imageReference", 2));
  QV_TRY_VOID(item.text("sectionText", 3));
  // The stored JSON text, handed on as a string: the page parses it.
  QV_TRY_VOID(item.optional_text("tagsJson", 4));
  QV_TRY_VOID(item.flag("isPublished", 5));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 6));
  return item.text("lastSyncedAt", 7);
}

// The positions follow the popup SELECT, where is_published comes before the image reference,
// unlike in the page element statement.
RowResult<void> write_popup(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  QV_TRY_VOID(item.optional_text("title", 1));
  QV_TRY_VOID(item.flag("isPublished", 2));
  QV_TRY_VOID(item.optional_text("imageReference", 3));
  QV_TRY_VOID(item.count("visitCount", 4));
  QV_TRY_VOID(item.optional_text("positionCode", 5));
  QV_TRY_VOID(item.count("delaySeconds", 6));
  QV_TRY_VOID(item.flag("isRepeatable", 7));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 8));
  return item.text("lastSyncedAt", 9);
}

RowResult<void> write_menu(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  QV_TRY_VOID(item.optional_text("menuType", 1));
  QV_TRY_VOID(item.flag("isEnabled", 2));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 3));
  return item.text("lastSyncedAt", 4);
}

// The member order of the answer and the column order of the SELECT differ here, so the numbers
// must be checked against QV_BLOG_COLUMNS and not read off the line order.
RowResult<void> write_blog_article(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  // Selected last, answered second.
  QV_TRY_VOID(item.text("parentId", 16));
  QV_TRY_VOID(item.optional_text("title", 1));
  QV_TRY_VOID(item.optional_text("slug", 2));
  QV_TRY_VOID(item.optional_text("description", 3));
  QV_TRY_VOID(item.flag("isPublished", 4));
  QV_TRY_VOID(item.flag("isPrivate", 5));
  QV_TRY_VOID(item.flag("contentAvailable", 6));
  QV_TRY_VOID(item.optional_text("imageReference", 7));
  QV_TRY_VOID(item.count("views", 8));
  QV_TRY_VOID(item.count("likeCount", 9));
  QV_TRY_VOID(item.count("commentsCount", 10));
  QV_TRY_VOID(item.count("newCommentsCount", 11));
  QV_TRY_VOID(item.optional_text("language", 12));
  QV_TRY_VOID(item.optional_text("scheduledAt", 13));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 14));
  return item.text("lastSyncedAt", 15);
}

RowResult<void> write_blog_category(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  QV_TRY_VOID(item.optional_text("category", 1));
  QV_TRY_VOID(item.optional_text("description", 2));
  QV_TRY_VOID(item.flag("isFeatured", 3));
  QV_TRY_VOID(item.count("visits", 4));
  QV_TRY_VOID(item.count("articleCount", 5));
  QV_TRY_VOID(item.optional_text("iconReference", 6));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 7));
  return item.text("lastSyncedAt", 8);
}

// The body is handed on as stored text and is not parsed here, so its length counts in full
// towards the answer budget.
RowResult<void> write_shop_profile(ItemWriter& item) {
  QV_TRY_VOID(item.text("id", 0));
  QV_TRY_VOID(item.optional_text("profileType", 1));
  QV_TRY_VOID(item.optional_text("body", 2));
  QV_TRY_VOID(item.optional_text("remoteUpdatedAt", 3));
  return item.text("lastSyncedAt", 4);
}

// One item of the list: {"kind", then the members of its variant}. A column
// that cannot be read fails the whole answer with Database.
RowResult<void> write_content_item(json::Writer& w, ContentKind kind, const Row& row) {
  w.begin_object();
  w.member("kind", content_kind_name(kind));
  ItemWriter item(w, row);
  RowResult<void> written;
  // Each enumerator has its own case and there is no default, so a new kind needs a writer here as
  // well as an entry in kKinds.
  switch (kind) {
    case ContentKind::Pages: written = write_page(item); break;
    case ContentKind::PageElements: written = write_page_element(item); break;
    case ContentKind::Popups: written = write_popup(item); break;
    case ContentKind::Menus: written = write_menu(item); break;
    case ContentKind::Blogs: written = write_blog_article(item); break;
    case ContentKind::BlogCategories: written = write_blog_category(item); break;
    case ContentKind::ShopProfiles: written = write_shop_profile(item); break;
  }
  // Whatever error the column readers gave is folded into Database, the one code this read uses
  // for storage trouble. The object stays open, since the text is never returned.
  if (!written) return std::unexpected(SyncErrorCode::Database);
  w.end_object();
  return {};
}

// Steps a page statement and writes each of its rows as an item, checking
// the answer's size per row: it never outgrows the budget by more than the
// one row just written. Answers how many rows it wrote.
struct ItemsWriter {
  Database& db;
  json::Writer& w;
  ContentKind kind;
  // Measured against the whole text in `w`, including the head of the answer and rows written by
  // an earlier call, not just the rows of one statement.
  std::size_t answer_budget;

  // The arguments are bound in the order given, so they must follow the parameter numbers of
  // `page_sql`.
  template <class... Args>
  std::expected<std::int64_t, SyncErrorCode> write(std::string_view page_sql,
                                                   const Args&... args) const {
    auto page = db.prepare_cached(page_sql);
    if (!page) return std::unexpected(SyncErrorCode::Database);
    page->bind_all(args...);
    std::int64_t written = 0;
    // The count goes up only after a row has been written and measured; the Done step leaves the
    // loop before that, so `written` equals the number of items added.
    for (;; ++written) {
      auto step = page->step();
      if (!step) return std::unexpected(SyncErrorCode::Database);
      if (*step == storage::StepResult::Done) break;
      QV_TRY_VOID(write_content_item(w, kind, page->row()));
      // With a budget of 100 bytes and 90 already written, a row of 30 brings the text to 120 and
      // the read stops here, before another row is fetched.
      if (w.text().size() > answer_budget) {
        return std::unexpected(SyncErrorCode::ResponseTooLarge);
      }
    }
    return written;
  }
};

}  // namespace

// The position of the match is the enumerator's number, so "page-elements" at index 1 gives
// ContentKind::PageElements.
std::optional<ContentKind> content_kind_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].name == name) return static_cast<ContentKind>(i);
  }
  return std::nullopt;
}

// The view points into the constant table and stays valid for the life of the program, as do the
// SQL texts answered below.
std::string_view content_kind_name(ContentKind kind) noexcept { return statements(kind).name; }

std::string_view content_count_sql(ContentKind kind) noexcept { return statements(kind).count_sql; }

std::string_view content_page_sql(ContentKind kind) noexcept { return statements(kind).page_sql; }

std::string_view content_keyed_page_sql(ContentKind kind) noexcept {
  return statements(kind).keyed_page_sql;
}

std::string_view content_unkeyed_page_sql(ContentKind kind) noexcept {
  return statements(kind).unkeyed_page_sql;
}

std::expected<ContentPageBounds, SyncErrorCode> content_page_bounds(
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) noexcept {
  ContentPageBounds bounds;
  if (limit) {
    // 1 and 200 pass, 0 and 201 do not. An absent limit skips the check and keeps the default from
    // ContentPageBounds.
    if (*limit < 1 || *limit > kMaxContentPageLimit) {
      return std::unexpected(SyncErrorCode::InvalidRequest);
    }
    bounds.limit = *limit;
  }
  bounds.offset = offset.value_or(0);
  return bounds;
}

std::expected<std::string, SyncErrorCode> read_local_content(Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             ContentKind kind,
                                                             ContentPageBounds bounds,
                                                             std::size_t answer_budget) {
  const KindStatements& sql = statements(kind);
  // The guards, the count and the page see one snapshot, so the total
  // always describes the rows listed beside it.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  // The shop is checked before the resource, so a shop that is not the account's answers
  // ShopNotAvailable whatever marks it carries. Both checks come before the count, so a refused
  // request reads no content rows.
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  const std::array<std::string_view, 1> resource{sql.name};
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id,
                                                       std::span<const std::string_view>(resource)));

  auto count = db.prepare_cached(sql.count_sql);
  if (!count) return std::unexpected(SyncErrorCode::Database);
  count->bind_all(account_id, shop_id);
  QV_TRY(const std::int64_t total,
         storage::read_one_row(*count, [](const Row& row) { return storage::row_integer(row, 0); }));
  // The total is cast to unsigned below, where a negative number would turn into a huge one and
  // let any offset pass as inside the list.
  if (total < 0) return std::unexpected(SyncErrorCode::Database);

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("kind", sql.name);
  w.member("total", static_cast<std::uint64_t>(total));
  w.member("limit", std::uint64_t{bounds.limit});
  w.member("offset", std::uint64_t{bounds.offset});
  w.key("items").begin_array();
  // Past the end there is nothing to read.
  if (bounds.offset < static_cast<std::uint64_t>(total)) {
    // Both are widened from 32 to 64 bits, so no value is lost even at the largest offset.
    const auto limit = static_cast<std::int64_t>(bounds.limit);
    const auto offset = static_cast<std::int64_t>(bounds.offset);
    const ItemsWriter items{db, w, kind, answer_budget};
    // Serves kinds without runs directly, and is also handed to read_list_page as its second
    // callback.
    const auto from_top = [&](std::int64_t count, std::int64_t skip) {
      return items.write(sql.page_sql, account_id, shop_id, count, skip);
    };
    const storage::ListRunsShape* runs = content_list_runs(kind);
    if (runs == nullptr) {
      QV_TRY_VOID(from_top(limit, offset));
    } else {
      // Reads up to `count` rows from the place `start` names, after skipping `start.skip` of
      // them, and answers how many were written.
      const auto from_run = [&](const storage::ListStart& start,
                                std::int64_t count) -> std::expected<std::int64_t, SyncErrorCode> {
        if (start.keyed) {
          return items.write(sql.keyed_page_sql, account_id, shop_id, start.sort_key, start.id,
                             count, start.skip);
        }
        // The rows without the list text come first and end where the rows
        // with it begin, at the start of the second part.
        QV_TRY(const std::int64_t written, items.write(sql.unkeyed_page_sql, account_id, shop_id,
                                                       start.id, count, start.skip));
        // A full page needs nothing more. Zero rows can mean that the skip ran past the rows
        // without text; going on from the top of the second part would then list the wrong rows,
        // so 0 is answered as it is.
        if (written == 0 || written == count) return written;
        // If 10 rows are wanted and the first part gave 4, this asks for the other 6. The skip is
        // 0 because the first part has already used it up.
        QV_TRY(const std::int64_t more,
               items.write(sql.keyed_page_sql, account_id, shop_id, std::string_view{},
                           std::string_view{}, count - written, std::int64_t{0}));
        return written + more;
      };
      QV_TRY_VOID(storage::read_list_page(db, *runs, account_id, shop_id, limit, offset, total,
                                          {from_run, from_top}));
    }
  }
  w.end_array();
  w.end_object();
  // Checked once more because the closing brackets were added after the last row, and an answer
  // without items never went through the check in ItemsWriter.
  if (w.text().size() > answer_budget) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  return w.take();
}

}  // namespace qv::content
