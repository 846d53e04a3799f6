#include "records/article_comment.h"

#include <utility>

#include "core/json.h"

namespace qv::sync {

namespace {

constexpr std::size_t kTitleBytes = 8192;
constexpr std::size_t kImageBytes = 16384;
constexpr std::size_t kTypeBytes = 128;
constexpr std::size_t kSlugBytes = 4096;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

bool is_absent(const json::Value* member) { return member == nullptr || member->is_null(); }

// Every context breach is one code, so the readers only say yes or no.
bool take_text(const json::Object& o, std::string_view name, std::size_t cap,
               std::optional<std::string>& field) {
  auto read = inbox_optional_json_text(o.find(name), cap);
  if (!read) return false;
  field = std::move(*read);
  return true;
}

std::expected<std::optional<ArticleContext>, SyncErrorCode> read_article(
    const json::Object& comment, std::string_view article_id) {
  const json::Value* member = comment.find("article");
  if (is_absent(member)) return std::optional<ArticleContext>();
  if (!member->is_object()) return invalid();
  const json::Object& a = member->as_object();
  ArticleContext out;
  auto id = inbox_json_id_text(a.find("id"));
  if (!id || *id != article_id) return invalid();
  out.id = std::move(*id);
  auto parent_id = inbox_optional_json_id(a.find("parent_id"));
  if (!parent_id) return invalid();
  out.parent_id = std::move(*parent_id);
  if (!take_text(a, "title", kTitleBytes, out.title) ||
      !take_text(a, "image", kImageBytes, out.image) ||
      !take_text(a, "parent_type", kTypeBytes, out.parent_type) ||
      !take_text(a, "slug", kSlugBytes, out.slug)) {
    return invalid();
  }
  return std::optional<ArticleContext>(std::move(out));
}

std::expected<std::optional<ProductContext>, SyncErrorCode> read_product(
    const json::Object& comment, std::string_view shop_id,
    const std::optional<ArticleContext>& article) {
  const json::Value* member = comment.find("product");
  if (is_absent(member)) return std::optional<ProductContext>();
  if (!member->is_object()) return invalid();
  const json::Object& p = member->as_object();
  ProductContext out;
  auto id = inbox_json_id_text(p.find("id"));
  auto product_shop = inbox_json_id_text(p.find("shop_id"));
  if (!id || !product_shop || *product_shop != shop_id) return invalid();
  // A product only makes sense as the parent of the commented article.
  if (!article || article->parent_type != "product" || article->parent_id != *id) return invalid();
  out.id = std::move(*id);
  out.shop_id = std::move(*product_shop);
  if (!take_text(p, "title", kTitleBytes, out.title) ||
      !take_text(p, "title_en", kTitleBytes, out.title_en) ||
      !take_text(p, "icon", kImageBytes, out.icon) ||
      !take_text(p, "slug", kSlugBytes, out.slug) ||
      !take_text(p, "type", kTypeBytes, out.type)) {
    return invalid();
  }
  return std::optional<ProductContext>(std::move(out));
}

void write_comment_members(json::Writer& w, const ArticleComment& c) {
  w.member("id", c.id);
  w.member("articleId", c.article_id);
  w.optional_member("userId", c.user_id);
  w.key("user");
  write_comment_user(w, c.user);
  w.member("body", c.body);
  w.optional_member("reply", c.reply);
  w.member("reviewed", c.reviewed);
  w.key("likes").unsigned_integer(c.likes);
  w.optional_member("createdAt", c.created_at);
  w.optional_member("updatedAt", c.updated_at);
  w.optional_member("deletedAt", c.deleted_at);
}

}  // namespace

std::expected<ArticleCommentDetail, SyncErrorCode> map_article_comment(const json::Value& comment,
                                                                       std::string_view shop_id,
                                                                       bool context_complete) {
  auto sanitized = sanitize_article_comment(comment);
  if (!sanitized) return std::unexpected(sanitized.error());
  // The sanitizer accepts objects only, so `comment` is one here.
  const json::Object& o = comment.as_object();
  auto article = read_article(o, sanitized->article_id);
  if (!article) return std::unexpected(article.error());
  auto product = read_product(o, shop_id, *article);
  if (!product) return std::unexpected(product.error());
  return ArticleCommentDetail{std::move(*sanitized), std::move(*article), std::move(*product),
                              context_complete};
}

void write_comment_user(json::Writer& w, const std::optional<CommentUser>& user) {
  if (!user) {
    w.null();
    return;
  }
  w.begin_object();
  w.member("id", user->id);
  w.optional_member("name", user->name);
  w.optional_member("email", user->email);
  w.optional_member("phone", user->phone);
  w.key("verified");
  if (user->verified) {
    w.boolean(*user->verified);
  } else {
    w.null();
  }
  w.end_object();
}

void serialize_comment_user_field(std::string& out, const std::optional<CommentUser>& user,
                                  bool first_member) {
  if (!first_member) out += ',';
  json::write_string_literal("user", out);
  out += ':';
  json::Writer w;
  write_comment_user(w, user);
  out += w.text();
}

void write_comment_record(json::Writer& w, const ArticleComment& comment) {
  w.begin_object();
  write_comment_members(w, comment);
  w.end_object();
}

void write_comment_detail_record(json::Writer& w, const ArticleCommentDetail& detail) {
  w.begin_object();
  write_comment_members(w, detail.comment);
  w.key("article");
  if (const auto& a = detail.article) {
    w.begin_object();
    w.member("id", a->id);
    w.optional_member("title", a->title);
    w.optional_member("image", a->image);
    w.optional_member("parentId", a->parent_id);
    w.optional_member("parentType", a->parent_type);
    w.optional_member("slug", a->slug);
    w.end_object();
  } else {
    w.null();
  }
  w.key("product");
  if (const auto& p = detail.product) {
    w.begin_object();
    w.member("id", p->id);
    w.member("shopId", p->shop_id);
    w.optional_member("title", p->title);
    w.optional_member("titleEn", p->title_en);
    w.optional_member("icon", p->icon);
    w.optional_member("slug", p->slug);
    w.optional_member("type", p->type);
    w.end_object();
  } else {
    w.null();
  }
  w.member("contextComplete", detail.context_complete);
  w.end_object();
}

void write_contact_record(json::Writer& w, const CustomerContact& c) {
  w.begin_object();
  write_contact_members(w, c);
  w.end_object();
}

void write_contact_members(json::Writer& w, const CustomerContact& c) {
  w.member("id", c.id);
  w.member("shopId", c.shop_id);
  w.optional_member("userId", c.user_id);
  w.optional_member("officerId", c.officer_id);
  w.optional_member("mentionId", c.mention_id);
  w.optional_member("name", c.name);
  w.optional_member("email", c.email);
  w.optional_member("phone", c.phone);
  w.optional_member("url", c.url);
  w.optional_member("category", c.category);
  w.member("waiting", c.waiting);
  w.member("closed", c.closed);
  w.key("rate").unsigned_integer(c.rate);
  w.optional_member("closedAt", c.closed_at);
  w.optional_member("notifyAt", c.notify_at);
  w.optional_member("createdAt", c.created_at);
  w.optional_member("updatedAt", c.updated_at);
  w.key("messageCount").unsigned_integer(c.message_count);
  w.optional_member("lastMessagePreview", c.last_message_preview);
  w.optional_member("lastMessageAt", c.last_message_at);
}

}  // namespace qv::sync
