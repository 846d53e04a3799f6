/*
 * Builds the JSON answer for a single article of a product. Access and argument checks come first;
 * then one deferred transaction covers both the resource's sync state and the article row, so the
 * two cannot disagree. The outer object is always written with the ids as asked for, and its
 * article member is either the row's members or null. An error at any point returns before the
 * text is taken, so no partial JSON gets out.
 */
#include "domains/catalog/product_article_read.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/expected.h"
#include "core/json.h"
#include "domains/catalog/product_workspace_read.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"

namespace qv::catalog {
namespace {

using storage::Row;
using sync::SyncErrorCode;

constexpr std::string_view kArticleResource = "product-articles";
constexpr std::size_t kMaxArticleIdBytes = 128;

// The select list is a contract with write_article_detail, which reads columns 0 to 16 by number.
// The two CASE columns turn documents into 0 or 1: a faqs_json of '[]' has length 0 and gives 0,
// one with a single entry gives 1. The structures test compares exact text, so only the three
// listed spellings count as empty. Matching on product_id as well as id keeps an article from
// being read through another product.
constexpr std::string_view kArticleSql =
    "SELECT id, product_id, is_published, is_private, content_available, slug, title, body,"
    " page_title, description, image_reference, language,"
    " CASE WHEN faqs_json IS NULL OR json_array_length(faqs_json) = 0 THEN 0 ELSE 1 END,"
    " CASE WHEN structures_json IS NULL OR structures_json IN ('{}', '[]', 'null')"
    " THEN 0 ELSE 1 END,"
    " scheduled_at, remote_updated_at, last_synced_at"
    " FROM product_article_projections"
    " WHERE account_id = ? AND shop_id = ? AND product_id = ? AND id = ?"
    " AND deleted_at IS NULL LIMIT 1";

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// The article's members from the current row, read by position. The body
// may be megabytes: it is copied once, straight into the answer.
std::expected<void, SyncErrorCode> write_article_detail(json::Writer& w, const Row& row) {
  // These are views into the statement's current row, so they must be written out before the
  // statement is stepped again. Reading all columns before writing means a column of the wrong
  // type fails before the article object is opened.
  QV_TRY(const std::string_view id, storage::row_text_view(row, 0));
  QV_TRY(const std::string_view product_id, storage::row_text_view(row, 1));
  QV_TRY(const bool is_published, storage::row_flag(row, 2));
  QV_TRY(const bool is_private, storage::row_flag(row, 3));
  QV_TRY(const bool content_available, storage::row_flag(row, 4));
  std::array<std::optional<std::string_view>, 7> texts;  // slug .. language
  for (int i = 0; i < 7; ++i) {
    // Slot i holds column 5 + i: slug is slot 0 from column 5, body slot 2 from column 7, language
    // slot 6 from column 11.
    QV_TRY(texts[static_cast<std::size_t>(i)], storage::row_optional_text_view(row, 5 + i));
  }
  QV_TRY(const bool has_faqs, storage::row_flag(row, 12));
  QV_TRY(const bool has_structured_data, storage::row_flag(row, 13));
  QV_TRY(const std::optional<std::string_view> scheduled_at,
         storage::row_optional_text_view(row, 14));
  QV_TRY(const std::string_view remote_updated_at, storage::row_text_view(row, 15));
  QV_TRY(const std::string_view last_synced_at, storage::row_text_view(row, 16));

  w.begin_object();
  w.member("id", id);
  w.member("productId", product_id);
  w.member("isPublished", is_published);
  w.member("isPrivate", is_private);
  w.member("contentAvailable", content_available);
  w.optional_member("slug", texts[0]);
  w.optional_member("title", texts[1]);
  w.optional_member("body", texts[2]);
  w.optional_member("pageTitle", texts[3]);
  w.optional_member("description", texts[4]);
  w.optional_member("imageReference", texts[5]);
  w.optional_member("language", texts[6]);
  w.member("hasFaqs", has_faqs);
  w.member("hasStructuredData", has_structured_data);
  w.optional_member("scheduledAt", scheduled_at);
  w.member("remoteUpdatedAt", remote_updated_at);
  w.member("lastSyncedAt", last_synced_at);
  w.end_object();
  return {};
}

}  // namespace

std::expected<std::string, SyncErrorCode> read_local_product_article(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view product_id, std::string_view article_id) {
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  const std::array<std::string_view, 1> resources{kArticleResource};
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id, resources));
  QV_TRY_VOID(validate_request_texts(account_id, shop_id, product_id));
  QV_TRY_VOID(validate_request_text(article_id, kMaxArticleIdBytes));

  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return database_error();
  QV_TRY(const ResourceSectionState state,
         read_resource_section_state(db, account_id, shop_id, kArticleResource));

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("productId", product_id);
  w.member("articleId", article_id);
  w.key("article");
  // The key is already written, so each path from here must write exactly one value. An unready
  // resource gives null without looking for the row, even if an older copy is stored.
  if (state.state != SectionState::Ready) {
    w.null();
  } else {
    auto stmt = db.prepare_cached(kArticleSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, product_id, article_id);
    auto step = stmt->step();
    if (!step) return database_error();
    // An unknown id, another product's article and a deleted one all end here and look the same to
    // the caller.
    if (*step == storage::StepResult::Done) {
      w.null();
    } else {
      QV_TRY_VOID(write_article_detail(w, stmt->row()));
    }
  }
  w.end_object();
  // The statement went out of scope with its block, so none is open on the article row when the
  // transaction commits.
  if (!tx->commit()) return database_error();
  return w.take();
}

std::string product_article_statement() { return std::string(kArticleSql); }

}  // namespace qv::catalog
