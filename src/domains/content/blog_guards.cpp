/*
 * Adapts the blog document and tag readers to the sync::BlogGuards interface that the API client
 * asks before its blog writes. Each method opens a task scope, runs one full read with the
 * services kept here and reduces the answer to what the caller needs. Errors of the read pass
 * through unchanged.
 */
#include "domains/content/blog_guards.h"

#include <utility>

#include "core/expected.h"

namespace qv::content {
namespace {

using sync::SyncErrorCode;

class ContentBlogGuards final : public sync::BlogGuards {
 public:
  explicit ContentBlogGuards(BlogServices services) : services_(std::move(services)) {}

  std::expected<sync::BlogArticleDocument, SyncErrorCode> read_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override {
    // Declared before the read, so the scope is open for as long as the read takes and releases
    // its locks.
    sync::ScopeLocks::TaskScope task;
    QV_TRY(const BlogDocumentAnswer answer, content::read_blog_document(services_, account_id, shop_id, article_id));
    sync::BlogArticleDocument out;
    out.state = std::string(document_state_name(answer.state));
    if (answer.state == DocumentState::Ready && answer.article) {
      out.faqs_json = answer.article->faqs_json;
      // The tags record names the shop blog that owns the article.
      out.tags_reference = answer.article->wrapper_id;
    } else {
      // No article members came out, so there is nothing a tags document
      // could be matched with.
      out.reduced = true;
    }
    return out;
  }

  std::expected<void, SyncErrorCode> require_ready_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override {
    sync::ScopeLocks::TaskScope task;
    QV_TRY(const BlogDocumentAnswer answer, content::read_blog_document(services_, account_id, shop_id, article_id));
    // Being ready is asked only of a named article. With none given the read leaves the state at
    // Missing, which is expected and passes.
    if (article_id && answer.state != DocumentState::Ready) return std::unexpected(SyncErrorCode::InvalidRequest);
    return {};
  }

  std::expected<sync::BlogTagsDocument, SyncErrorCode> read_blog_tags(std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::string_view article_id) override {
    sync::ScopeLocks::TaskScope task;
    return read_blog_tags_for_api(services_, account_id, shop_id, article_id);
  }

  std::expected<void, SyncErrorCode> require_blog_upload_ready(std::string_view account_id, std::string_view shop_id,
                                                             std::stop_token stop) override {
    sync::ScopeLocks::TaskScope task;
    // An upload names no article: the shop's blog records must be readable
    // for the account (signed in, shop linked, nothing forbidden).
    QV_TRY_VOID(content::read_blog_document(services_, account_id, shop_id, std::nullopt, std::move(stop)));
    // The state is not looked at, because without an article it is Missing; getting here means
    // that the session and the access checks held.
    return {};
  }

 private:
  // Holds references to the auth service and the shared sync state, so both must outlive the
  // guards.
  BlogServices services_;
};

}  // namespace

std::shared_ptr<sync::BlogGuards> make_blog_guards(BlogServices services) {
  return std::make_shared<ContentBlogGuards>(std::move(services));
}

void install_blog_guards(sync::ApiGuardRegistry& registry, BlogServices services) {
  registry.install(make_blog_guards(std::move(services)));
}

}  // namespace qv::content
