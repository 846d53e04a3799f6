#pragma once
// One article comment with the article and product it was written under, as
// the platform's comment detail carries them, and the JSON forms the page
// and the inbox caches share: the comment record, the comment detail record,
// the contact record and the comment's "user" member.
//
// Optional texts are always written, as a string or null, so readers find
// every member.
//
// Pure functions; callable from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "contract/sync_error.h"
#include "records/inbox_sanitizers.h"

namespace qv::sync {

struct ArticleContext {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> image;
  std::optional<std::string> parent_id;  // a positive id
  std::optional<std::string> parent_type;
  std::optional<std::string> slug;

  bool operator==(const ArticleContext&) const = default;
};

struct ProductContext {
  std::string id;
  std::string shop_id;
  std::optional<std::string> title;
  std::optional<std::string> title_en;
  std::optional<std::string> icon;
  std::optional<std::string> slug;
  std::optional<std::string> type;

  bool operator==(const ProductContext&) const = default;
};

struct ArticleCommentDetail {
  ArticleComment comment;
  std::optional<ArticleContext> article;
  std::optional<ProductContext> product;
  bool context_complete = false;

  bool operator==(const ArticleCommentDetail&) const = default;
};

// The comment through sanitize_article_comment (its code on failure), then
// its optional "article" and "product" members. The article's id must be the
// comment's article id; a product needs the shop `shop_id` and an article
// whose parent is that product. Any breach of the context: InvalidResponse.
// `context_complete` is handed through unchanged.
std::expected<ArticleCommentDetail, SyncErrorCode> map_article_comment(const json::Value& comment,
                                                                       std::string_view shop_id,
                                                                       bool context_complete);

// The value of a comment's "user" member: null, or {"id", "name", "email",
// "phone", "verified"} in this order.
void write_comment_user(json::Writer& w, const std::optional<CommentUser>& user);

// Appends the member "user" to JSON text being written by hand: a separating
// comma first unless it is the object's first member, then the key and the
// value of write_comment_user.
void serialize_comment_user_field(std::string& out, const std::optional<CommentUser>& user,
                                  bool first_member);

// {"id", "articleId", "userId", "user", "body", "reply", "reviewed",
// "likes", "createdAt", "updatedAt", "deletedAt"}.
void write_comment_record(json::Writer& w, const ArticleComment& comment);

// The comment record's members, then "article", "product" (null when
// absent) and "contextComplete".
void write_comment_detail_record(json::Writer& w, const ArticleCommentDetail& detail);

// {"id", "shopId", "userId", "officerId", "mentionId", "name", "email",
// "phone", "url", "category", "waiting", "closed", "rate", "closedAt",
// "notifyAt", "createdAt", "updatedAt", "messageCount",
// "lastMessagePreview", "lastMessageAt"}; the messages themselves are left
// out.
void write_contact_record(json::Writer& w, const CustomerContact& contact);
// The same members into an object the caller opened and closes, so a
// record that carries more (its messages) writes them after these.
void write_contact_members(json::Writer& w, const CustomerContact& contact);

}  // namespace qv::sync
