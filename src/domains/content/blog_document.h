#pragma once
// A blog article rebuilt from the local mirror: the article (resource
// "blogs") joined with the shop-blog wrapper that owns it (resource
// "shop-blogs", the record of the article's `parent_id`). Both come from
// the sealed canonical copies, not from the projection tables, so what the
// merchant edits is exactly what the platform sent.
//
// The answer always carries a document state; only failures of the
// machinery around the records (sign-in, identifiers, storage, the shop's
// lock) are errors. The page's command is
//   local_blog_document {"expectedAccountId", "shopId", "articleId"}
// answering {accountId, shopId, articleId, state, document, missingFields}.
//
// The same read serves the API client's checks before blog writes
// (blog_guards.h). Every read releases the shop's lock and the operation
// slot before it returns: the API client takes the same shop's lock for its
// local write after the check, and a lock still held by the check would make
// that write wait on itself.
//
// Threads: blocking; call from a command or operation task.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/content/document_opener.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"

namespace qv::content {

// What the blog reads run with. `location` is asked for on every read: the
// shell resolves the account folders when a command runs.
struct BlogServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
};

// Byte caps of the article's members.
inline constexpr std::size_t kBlogTextCap = 8192;
inline constexpr std::size_t kBlogBodyCap = 4194304;
inline constexpr std::size_t kBlogImageCap = 16384;
inline constexpr std::size_t kBlogJsonCap = 1048576;
// Counters above this would lose digits in the page's numbers.
inline constexpr std::uint64_t kBlogCounterLimit = 9007199254740992ULL;

// The members of an article that passed its checks.
struct BlogArticle {
  std::string article_id;
  std::string wrapper_id;
  std::string shop_id;
  std::string author_id;
  std::optional<std::string> title, body, slug, page_title, description, image, language, schedule_at;
  bool published = false;
  bool is_private = false;
  std::optional<std::string> faqs_json, structures_json;
  std::optional<std::string> created_at, updated_at;
  std::optional<std::uint64_t> views, likes, comments, new_comments;
};

// The article's members, or the codes of every member that failed
// ("article.<member>"), sorted and without repeats. With `article_id`
// given, the stored id must equal it.
std::expected<BlogArticle, std::vector<std::string>> project_blog_article(
    const json::Value& value, std::string_view shop_id, std::optional<std::string_view> article_id);

struct BlogDocumentAnswer {
  std::string account_id;
  std::string shop_id;
  std::string article_id;  // empty when the reader was given none
  DocumentState state = DocumentState::Missing;
  // Set only when the state is Ready.
  std::optional<BlogArticle> article;
  std::optional<std::string> category_id;
  std::optional<std::string> cluster_id;
  std::optional<std::string> wrapper_updated_at;
  std::vector<std::string> missing_fields;
};

// The read itself, in one snapshot of `db`: the shop must be the account's
// (ShopNotAvailable) and neither "blogs" nor "shop-blogs" forbidden
// (Forbidden); then the article and its wrapper. `key` null: the account
// has no payload key, so every record is unopened. Database on any failed
// statement. The caller has checked the session and the identifiers and
// holds the slot and the shop's lock.
std::expected<BlogDocumentAnswer, sync::SyncErrorCode> read_blog_document_in(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id);

// The whole read: the session (checked before the lock, once lock and slot
// are held, and after the reads), the identifiers (InvalidShopId for the
// shop, InvalidRequest for the article), the operation slot and the shop's
// lock taken shared, the account's key and database, the read. Everything
// held is released before it returns.
std::expected<BlogDocumentAnswer, sync::SyncErrorCode> read_blog_document(
    const BlogServices& services, std::string_view expected_account_id, std::string_view shop_id,
    std::optional<std::string_view> article_id, std::stop_token stop = {});

// The answer's JSON text.
std::string write_blog_document(const BlogDocumentAnswer& answer);

// local_blog_document: the answer's text, or the code the page receives.
std::expected<std::string, sync::SyncErrorCode> local_blog_document(const BlogServices& services,
                                                                    const sync::LocalBlogDocumentRequest& request,
                                                                    std::stop_token stop = {});

}  // namespace qv::content
