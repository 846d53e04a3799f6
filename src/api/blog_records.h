#pragma once
// The shop blog's operations: the request mappings of the article writes and
// the tag replacement, and the records returned to the page in place of the
// platform's answers. An answer that fails any check here is unusable as a
// whole (InvalidResponse) even though the platform may already have applied
// the change; request checks fail with InvalidRequest before anything is
// sent.
//
// Answer records are JSON objects; their members come out in byte order of
// the keys. Ids stay text: a JSON number is taken by its wire text.
//
// Pure functions, callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_errors.h"
#include "api/operation_records.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

struct BlogTagsReplaceRequest {
  std::string shop_id;
  std::string article_id;
  std::vector<std::string> tags;  // in the order sent

  bool operator==(const BlogTagsReplaceRequest&) const = default;
};

// "shop.blog.create" and "shop.blog.update".
bool is_blog_article_write(std::string_view operation) noexcept;

// No match for every operation but "shop.blog.tags.replace". The body must
// hold exactly "tags" (at most 1000 distinct tag texts) and the params
// exactly a positive "shop_id" and "article_id". `body` is null when the page
// sent none.
RecordAnswer<BlogTagsReplaceRequest> blog_tags_replace_request(std::string_view operation,
                                                               const sync::TextMap& params,
                                                               const json::Object* body);

// The body of an article write as the platform takes it: "faqs_json" and
// "structures_json" (both required) are replaced by the documents they hold,
// as "faqs" and "structures"; null stays null. Every other member is sent
// unchanged.
std::expected<json::Object, ApiErrorCode> map_blog_article_body(json::Object body);

// {"article": the 22 article members} for the article a write returned,
// which must be this shop's live article `article_id` (for a create, which
// names no article, any article of this shop).
std::expected<json::Value, ApiErrorCode> normalize_blog_article_answer(
    const json::Value& answer, std::string_view shop_id, std::optional<std::string_view> article_id);

// {"success": true, "category": {...}}; `expected_category_id` is given for
// an update.
std::expected<json::Value, ApiErrorCode> normalize_blog_category_answer(
    const json::Value& answer, std::string_view shop_id, std::optional<std::string_view> expected_category_id);

// {"articleId", "submittedTags"}: the request echoed once the platform
// answered exactly the submitted tags, in order.
std::expected<json::Value, ApiErrorCode> normalize_blog_tags_answer(const json::Value& answer,
                                                                   const BlogTagsReplaceRequest& request);

// {"articleId", "authorId", "updatedAt", "author"}.
std::expected<json::Value, ApiErrorCode> normalize_blog_author_answer(const json::Value& answer,
                                                                     const BlogAuthorRequest& request);

// {"users": [...]} in the order received; `limit` (1..30) bounds the list.
std::expected<json::Value, ApiErrorCode> normalize_eligible_authors(const json::Value& answer,
                                                                   std::uint64_t limit);

// {"id", "name", "email", "isVerified", "profileName"}.
std::expected<json::Value, ApiErrorCode> normalize_blog_author_user(const json::Value& user);

// True when the text holds a character other than ASCII letters, digits,
// "_" and "-"; false for the empty text.
bool has_foreign_path_char(std::string_view text) noexcept;

}  // namespace qv::api
