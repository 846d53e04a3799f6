#include "api/blog_records.h"

#include <set>
#include <utility>

#include "api/operation_rules.h"
#include "api/param_validators.h"
#include "core/text.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::api {
namespace {

constexpr auto kBadAnswer = ApiErrorCode::InvalidResponse;
constexpr auto kBadRequest = ApiErrorCode::InvalidRequest;

using AnswerRecord = std::expected<json::Value, ApiErrorCode>;

std::optional<std::string> positive_id(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// 1 to 18 ASCII digits, no leading zero, given as a JSON number or string.
std::optional<std::string> record_id(const json::Value* value) {
  if (value == nullptr || !(value->is_number() || value->is_string())) return std::nullopt;
  const std::string_view text = value->is_number() ? value->number_text() : value->as_string();
  if (text.size() > 18 || !text::all_ascii_digits(text) || text.front() == '0') return std::nullopt;
  return std::string(text);
}

bool is_true(const json::Value* value) { return value != nullptr && value->is_bool() && value->as_bool(); }

json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

// The member must be present: null reads as none; a string of at most
// `max_bytes` without control characters as itself; anything else fails.
std::expected<std::optional<std::string>, ApiErrorCode> plain_text(const json::Object& object,
                                                                   std::string_view name, std::size_t max_bytes) {
  const json::Value* v = object.find(name);
  if (v == nullptr) return std::unexpected(kBadAnswer);
  if (v->is_null()) return std::nullopt;
  if (!v->is_string() || v->as_string().size() > max_bytes || text::has_control(v->as_string())) {
    return std::unexpected(kBadAnswer);
  }
  return std::string(v->as_string());
}

// ---------------------------------------------------------------- article projection

constexpr std::size_t kBlogTextCap = 8192;
constexpr std::size_t kBlogBodyCap = 4194304;
constexpr std::size_t kBlogImageCap = 16384;
constexpr std::size_t kBlogJsonCap = 1048576;
constexpr std::uint64_t kMaxCounter = (std::uint64_t{1} << 53) - 1;

// Absent fails; null is none; a string within the cap is kept as stored.
std::optional<json::Value> blog_text_field(const json::Object& article, std::string_view name, std::size_t cap) {
  const json::Value* v = article.find(name);
  if (v == nullptr) return std::nullopt;
  if (v->is_null()) return json::Value();
  if (!v->is_string() || v->as_string().size() > cap) return std::nullopt;
  return *v;
}

// Absent fails; null is none; anything else becomes its compact JSON text.
std::optional<json::Value> blog_json_field(const json::Object& article, std::string_view name) {
  const json::Value* v = article.find(name);
  if (v == nullptr) return std::nullopt;
  if (v->is_null()) return json::Value();
  std::string text = json::write_canonical(*v);
  if (text.size() > kBlogJsonCap) return std::nullopt;
  return json::Value(std::move(text));
}

// Never fails: a string of at most 8192 bytes, else null.
json::Value blog_time_text(const json::Object& article, std::string_view name) {
  const json::Value* v = article.find(name);
  if (v == nullptr || !v->is_string() || v->as_string().size() > kBlogTextCap) return json::Value();
  return *v;
}

// Never fails: a plain unsigned integer below 2^53, else null.
json::Value blog_counter(const json::Object& article, std::string_view name) {
  const json::Value* v = article.find(name);
  if (v == nullptr || !v->is_number() || !text::all_ascii_digits(v->number_text())) return json::Value();
  // Seventeen digits already exceed 2^53, and sixteen cannot overflow.
  const std::string_view digits = v->number_text();
  if (digits.size() > 16) return json::Value();
  std::uint64_t n = 0;
  for (const char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n <= kMaxCounter ? json::Value(n) : json::Value();
}

// The article members of a platform article record, or none when the record
// is not this shop's article `article_id` or a required member is unusable.
std::optional<json::Object> project_blog_article(const json::Value& value, std::string_view shop_id,
                                                 std::optional<std::string_view> article_id) {
  if (!value.is_object()) return std::nullopt;
  const json::Object& article = value.as_object();
  const auto id = positive_id(article.find("id"));
  const auto shop = positive_id(article.find("shop_id"));
  const auto user = positive_id(article.find("user_id"));
  const auto parent = positive_id(article.find("parent_id"));
  if (!id || !shop || !user || !parent || *shop != shop_id || (article_id && *id != *article_id)) {
    return std::nullopt;
  }
  const json::Value* parent_type = article.find("parent_type");
  if (parent_type == nullptr || !parent_type->is_string() || parent_type->as_string() != "shop-blog") {
    return std::nullopt;
  }

  json::Object out;
  out.set("articleId", json::Value(*id));
  out.set("wrapperId", json::Value(*parent));
  out.set("shopId", json::Value(shop_id));
  out.set("authorId", json::Value(*user));
  struct TextMember {
    std::string_view source;
    std::string_view key;
    std::size_t cap;
  };
  static constexpr TextMember kTexts[] = {
      {"title", "title", kBlogTextCap},          {"body", "body", kBlogBodyCap},
      {"slug", "slug", kBlogTextCap},            {"page_title", "pageTitle", kBlogTextCap},
      {"description", "description", kBlogTextCap}, {"image", "imageReference", kBlogImageCap},
      {"lang", "language", kBlogTextCap},        {"schedule_at", "scheduleAt", kBlogTextCap},
  };
  for (const TextMember& member : kTexts) {
    auto text = blog_text_field(article, member.source, member.cap);
    if (!text) return std::nullopt;
    out.set(json::Text(member.key), std::move(*text));
  }
  const json::Value* published = article.find("published");
  const json::Value* is_private = article.find("private");
  if (published == nullptr || !published->is_bool() || is_private == nullptr || !is_private->is_bool()) {
    return std::nullopt;
  }
  out.set("isPublished", *published);
  out.set("isPrivate", *is_private);
  auto faqs = blog_json_field(article, "faqs");
  auto structures = blog_json_field(article, "structures");
  if (!faqs || !structures) return std::nullopt;
  out.set("faqsJson", std::move(*faqs));
  out.set("structuresJson", std::move(*structures));
  out.set("createdAt", blog_time_text(article, "created_at"));
  out.set("updatedAt", blog_time_text(article, "updated_at"));
  out.set("views", blog_counter(article, "views"));
  out.set("likeCount", blog_counter(article, "like"));
  out.set("commentsCount", blog_counter(article, "comments_count"));
  out.set("newCommentsCount", blog_counter(article, "new_comments_count"));
  return out;
}

// ---------------------------------------------------------------- request helpers

// The document an embedded JSON text holds; null stays null.
std::expected<json::Value, ApiErrorCode> parse_embedded_json(const json::Value& value, bool faq_list) {
  if (const CheckAnswer refusal = check_json_text_field(value, faq_list)) return std::unexpected(*refusal);
  if (value.is_null()) return json::Value();
  auto parsed = json::parse(value.as_string());
  if (!parsed) return std::unexpected(kBadRequest);  // unreachable: the check parsed it
  return std::move(*parsed);
}

std::optional<std::string> positive_id_param(const sync::TextMap& params, std::string_view key) {
  const auto it = params.find(key);
  if (it == params.end() || !storage::parse_positive_id(it->second)) return std::nullopt;
  return it->second;
}

// ---------------------------------------------------------------- author users

struct AuthorUser {
  std::string id;
  json::Value record;
};

std::expected<AuthorUser, ApiErrorCode> read_author_user(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(kBadAnswer);
  const json::Object& user = value.as_object();
  auto id = positive_id(user.find("id"));
  const json::Value* verified = user.find("verified");
  if (!id || verified == nullptr || !verified->is_bool()) return std::unexpected(kBadAnswer);

  const json::Value* profile = user.find("profile");
  if (profile == nullptr) return std::unexpected(kBadAnswer);
  std::optional<std::string> profile_name;
  if (!profile->is_null()) {
    if (!profile->is_object()) return std::unexpected(kBadAnswer);
    const auto profile_id = positive_id(profile->find("id"));
    const auto profile_user = positive_id(profile->find("user_id"));
    if (!profile_id || !profile_user || *profile_user != *id) return std::unexpected(kBadAnswer);
    auto name = plain_text(profile->as_object(), "name", 8192);
    if (!name) return std::unexpected(name.error());
    profile_name = std::move(*name);
  }
  auto name = plain_text(user, "name", 8192);
  if (!name) return std::unexpected(name.error());
  auto email = plain_text(user, "email", 1024);
  if (!email) return std::unexpected(email.error());

  json::Object record;
  record.set("id", json::Value(*id));
  record.set("name", text_or_null(*name));
  record.set("email", text_or_null(*email));
  record.set("isVerified", json::Value(verified->as_bool()));
  record.set("profileName", text_or_null(profile_name));
  return AuthorUser{std::move(*id), json::Value(std::move(record))};
}

}  // namespace

bool is_blog_article_write(std::string_view op) noexcept {
  return op == "shop.blog.create" || op == "shop.blog.update";
}

RecordAnswer<BlogTagsReplaceRequest> blog_tags_replace_request(std::string_view op, const sync::TextMap& params,
                                                               const json::Object* body) {
  if (op != "shop.blog.tags.replace") return std::nullopt;
  // A missing body fails like an empty one: "tags" is required.
  const json::Object empty;
  const json::Object& members = body == nullptr ? empty : *body;
  if (const CheckAnswer refusal = check_blog_tags_body(op, members)) return std::unexpected(*refusal);
  auto shop = positive_id_param(params, "shop_id");
  auto article = positive_id_param(params, "article_id");
  if (params.size() != 2 || !shop || !article) return std::unexpected(kBadRequest);
  const json::Value* tags = members.find("tags");
  if (tags == nullptr || !tags->is_array()) return std::unexpected(kBadRequest);
  BlogTagsReplaceRequest request{std::move(*shop), std::move(*article), {}};
  request.tags.reserve(tags->as_array().size());
  for (const json::Value& tag : tags->as_array()) request.tags.emplace_back(tag.as_string());
  return request;
}

std::expected<json::Object, ApiErrorCode> map_blog_article_body(json::Object body) {
  const json::Value* faqs_text = body.find("faqs_json");
  const json::Value* structures_text = body.find("structures_json");
  if (faqs_text == nullptr || structures_text == nullptr) return std::unexpected(kBadRequest);
  auto faqs = parse_embedded_json(*faqs_text, true);
  if (!faqs) return std::unexpected(faqs.error());
  auto structures = parse_embedded_json(*structures_text, false);
  if (!structures) return std::unexpected(structures.error());
  body.erase("faqs_json");
  body.erase("structures_json");
  body.set("faqs", std::move(*faqs));
  body.set("structures", std::move(*structures));
  return body;
}

AnswerRecord normalize_blog_article_answer(const json::Value& answer, std::string_view shop_id,
                                           std::optional<std::string_view> article_id) {
  const json::Value* article = answer.find("article");
  if (article == nullptr) return std::unexpected(kBadAnswer);
  auto projected = project_blog_article(*article, shop_id, article_id);
  if (!projected) return std::unexpected(kBadAnswer);
  const auto id = positive_id(answer.find("id"));
  const json::Value* projected_id = projected->find("articleId");
  if (!id || projected_id == nullptr || *id != projected_id->as_string()) return std::unexpected(kBadAnswer);
  // A write that answers with a deleted article did not leave a live one.
  const json::Value* deleted_at = article->find("deleted_at");
  if (deleted_at != nullptr && !deleted_at->is_null()) return std::unexpected(kBadAnswer);
  return json::Value(json::Object{{"article", json::Value(std::move(*projected))}});
}

AnswerRecord normalize_blog_category_answer(const json::Value& answer, std::string_view shop_id,
                                            std::optional<std::string_view> expected_category_id) {
  const json::Value* category_value = answer.find("category");
  if (!is_true(answer.find("success")) || category_value == nullptr || !category_value->is_object()) {
    return std::unexpected(kBadAnswer);
  }
  const json::Object& category = category_value->as_object();
  const auto id = record_id(category.find("id"));
  const auto shop = record_id(category.find("shop_id"));
  if (!id || !shop || *shop != shop_id) return std::unexpected(kBadAnswer);
  if (expected_category_id && *id != *expected_category_id) return std::unexpected(kBadAnswer);

  const json::Value* name = category.find("category");
  const json::Value* description = category.find("description");
  const json::Value* star = category.find("star");
  if (name == nullptr || !check_bounded_text(*name, 1024, 1024, false, false)) return std::unexpected(kBadAnswer);
  if (description == nullptr || !check_bounded_text(*description, 8192, 8192, true, true)) {
    return std::unexpected(kBadAnswer);
  }
  if (star == nullptr || !star->is_bool()) return std::unexpected(kBadAnswer);

  json::Object record;
  record.set("id", json::Value(*id));
  record.set("shop_id", json::Value(*shop));
  record.set("category", *name);
  record.set("description", *description);
  record.set("star", *star);
  struct Optional {
    std::string_view name;
    std::size_t max;
  };
  for (const Optional member : {Optional{"icon", 16384}, Optional{"created_at", 64}, Optional{"updated_at", 64}}) {
    const json::Value* v = category.find(member.name);
    if (v == nullptr) continue;
    if (!check_bounded_text(*v, member.max, member.max, false, true)) return std::unexpected(kBadAnswer);
    record.set(json::Text(member.name), *v);
  }
  return json::Value(json::Object{{"success", json::Value(true)}, {"category", json::Value(std::move(record))}});
}

AnswerRecord normalize_blog_tags_answer(const json::Value& answer, const BlogTagsReplaceRequest& request) {
  const json::Value* tags = answer.find("tags");
  if (tags == nullptr || !tags->is_array() || tags->as_array().size() != request.tags.size()) {
    return std::unexpected(kBadAnswer);
  }
  json::Array submitted;
  submitted.reserve(request.tags.size());
  for (std::size_t i = 0; i < request.tags.size(); ++i) {
    const json::Value& tag = tags->as_array()[i];
    if (!tag.is_string() || tag.as_string() != request.tags[i]) return std::unexpected(kBadAnswer);
    submitted.emplace_back(request.tags[i]);
  }
  return json::Value(json::Object{{"articleId", json::Value(request.article_id)},
                                  {"submittedTags", json::Value(std::move(submitted))}});
}

AnswerRecord normalize_blog_author_answer(const json::Value& answer, const BlogAuthorRequest& request) {
  const json::Value* article_value = answer.find("article");
  if (!is_true(answer.find("success")) || article_value == nullptr || !article_value->is_object()) {
    return std::unexpected(kBadAnswer);
  }
  const json::Object& article = article_value->as_object();
  auto article_id = positive_id(article.find("id"));
  auto user_id = positive_id(article.find("user_id"));
  const json::Value* user = article.find("user");
  if (!article_id || !user_id || user == nullptr) return std::unexpected(kBadAnswer);
  auto author = read_author_user(*user);
  if (!author) return std::unexpected(author.error());
  if (!request.article_id || !request.user_id || *request.article_id != *article_id ||
      *request.user_id != *user_id || author->id != *user_id) {
    return std::unexpected(kBadAnswer);
  }
  auto updated_at = plain_text(article, "updated_at", 128);
  if (!updated_at) return std::unexpected(updated_at.error());
  return json::Value(json::Object{{"articleId", json::Value(std::move(*article_id))},
                                  {"authorId", json::Value(std::move(*user_id))},
                                  {"updatedAt", text_or_null(*updated_at)},
                                  {"author", std::move(author->record)}});
}

AnswerRecord normalize_eligible_authors(const json::Value& answer, std::uint64_t limit) {
  const json::Value* users = answer.find("users");
  if (limit < 1 || limit > 30 || users == nullptr || !users->is_array() || users->as_array().size() > limit) {
    return std::unexpected(kBadAnswer);
  }
  json::Array records;
  std::set<std::string, std::less<>> seen;
  for (const json::Value& user : users->as_array()) {
    auto author = read_author_user(user);
    if (!author) return std::unexpected(author.error());
    if (!seen.insert(author->id).second) return std::unexpected(kBadAnswer);
    records.push_back(std::move(author->record));
  }
  return json::Value(json::Object{{"users", json::Value(std::move(records))}});
}

AnswerRecord normalize_blog_author_user(const json::Value& user) {
  auto author = read_author_user(user);
  if (!author) return std::unexpected(author.error());
  return std::move(author->record);
}

bool has_foreign_path_char(std::string_view text) noexcept {
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return true;
  }
  return false;
}

}  // namespace qv::api
