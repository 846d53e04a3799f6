/*
 * Turns one remote JSON record into a typed row for the projection tables, or into an error code.
 * normalize_content_record picks the kind from the resource name, checks the record's size, the
 * shop id and the outer shape, and then runs the normalizer of that kind. The normalizers read
 * members through capped readers and stop at the first bad one; for pages and articles, the
 * deletion and visibility members are read early because they decide which others are looked at.
 * Each normalizer ends by hashing the serialized row, so a field filled after that point would be
 * missing from the hash. The functions share no state beyond constants.
 */
#include "domains/content/content_records.h"

#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace qv::content {
namespace {

using sync::FieldResult;

// Returns only the error part, so it converts to the result type of whichever reader or normalizer
// returns it.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
// Kept apart from invalid(): the record may be well formed and still exceed a limit.
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

constexpr std::size_t kNameMax = 256;
constexpr std::size_t kColorMax = 64;
constexpr std::size_t kText8k = 8'192;
constexpr std::size_t kText64k = 65'536;
constexpr std::size_t kCategoryMax = 1'024;
constexpr std::size_t kSlugMax = 2'048;
constexpr std::size_t kLanguageMax = 64;
constexpr std::size_t kParentTypeMax = 128;
constexpr std::size_t kDirectionMax = 64;
// Limits a count sent as a string, with a leading plus sign included in the length.
constexpr std::size_t kCountTextMax = 32;
// 33,554,432 is 32 times 1,048,576, so 32 MiB. read_json_nested_text compares such a cap with the
// canonical text it wrote, so spacing in the incoming JSON does not count.
constexpr std::size_t kContentMax = 33'554'432;
constexpr std::size_t kHtmlMax = 33'554'432;
constexpr std::size_t kCssMax = 16'777'216;
constexpr std::size_t kBodyMax = 20'971'520;
constexpr std::size_t kEmbeddedIdsMax = 1'048'576;
constexpr std::size_t kJson8MiB = 8'388'608;

// Nesting depth of `value` (a scalar is 0, `[]` is 1), counted without
// recursion; stops early once past `limit`.
std::size_t nesting_depth(const json::Value& value, std::size_t limit) {
  // `depth` is the number of arrays and objects around the value, not counting the value itself;
  // that one is added when the frame is taken off the stack.
  struct Frame {
    const json::Value* value;
    std::size_t depth;
  };
  // An explicit stack keeps hostile or merely deep nesting from using up the call stack. For
  // {"a":[1,[2]]} the object gives 1, the outer array 2 and the inner array 3, so the answer is 3.
  std::vector<Frame> stack{{&value, 0}};
  std::size_t deepest = 0;
  while (!stack.empty()) {
    const Frame frame = stack.back();
    stack.pop_back();
    if (frame.value->is_array()) {
      const std::size_t depth = frame.depth + 1;
      deepest = std::max(deepest, depth);
      // The answer is then just some depth above the limit and not the full one, which is enough
      // for a caller that only compares it with the limit.
      if (deepest > limit) return deepest;
      for (const json::Value& child : frame.value->as_array()) {
        // Scalars add no depth, so they are not pushed; a long array of numbers leaves the stack
        // empty.
        if (child.is_array() || child.is_object()) stack.push_back({&child, depth});
      }
    } else if (frame.value->is_object()) {
      const std::size_t depth = frame.depth + 1;
      deepest = std::max(deepest, depth);
      if (deepest > limit) return deepest;
      for (const auto& member : frame.value->as_object()) {
        if (member.second.is_array() || member.second.is_object()) stack.push_back({&member.second, depth});
      }
    }
  }
  return deepest;
}

// Which groups of a record's members are read: the rest stay empty and
// their members are never looked at, so an invalid value there is no error.
struct PageGroups {
  // `live` means not deleted. `is_public` is set only together with `live`, so the public group
  // never applies to a deleted page.
  bool live = false;
  bool is_public = false;
};

void write_opt(json::Writer& w, std::string_view name, const OptText& value) { w.optional_member(name, value); }

// Takes the text by value and moves it on, because a serialized page or article can be many MiB.
// The 32 digest bytes become 64 lowercase hex characters.
ContentResult<std::string> hash_of(std::string text) {
  QV_TRY(const crypto::Sha256Digest digest, sync::sha256_of_string(std::move(text)));
  return sync::hex_lower_32(digest);
}

ContentResult<PageProjectionRow> normalize_page(const json::Object& record, std::string_view shop_id) {
  PageProjectionRow row;
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  // Read ahead of the other members together with "published", since the two decide which groups
  // below are read at all.
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  QV_TRY(const std::optional<bool> published, sync::read_json_optional_bool(record, "published"));
  // A missing flag is refused and not taken as false, because visibility must come from the record
  // itself.
  if (!published) return invalid();
  row.is_published = *published;
  PageGroups groups;
  groups.live = !row.deleted_at.has_value();
  // A deleted page that still says published keeps is_published true but gets content_available
  // false, and neither its name nor its content is read.
  groups.is_public = groups.live && row.is_published;
  row.content_available = groups.is_public;

  // The owner and the color stand outside the groups: they are read for deleted pages too, and a
  // bad value fails the record in each state.
  QV_TRY(row.user_id, sync::read_json_required_positive_id(record, "user_id"));
  QV_TRY(row.color, sync::read_json_optional_text(record, "color", kColorMax));
  // An unpublished page must still have a name, a direction and a title, because these are the
  // metadata a list shows without the body.
  if (groups.live) {
    QV_TRY(row.name, sync::read_json_required_text(record, "name", kNameMax));
    QV_TRY(row.image_reference, sync::json_bounded_text(sync::wire_member(record, "image")));
    QV_TRY(row.description, sync::read_json_optional_multiline(record, "description", kText8k));
    QV_TRY(row.direction, read_content_direction(record));
    QV_TRY(row.title, read_json_required_multiline(record, "title", kText8k));
  }
  // The content is required here, while the other members of the group may be absent. For a page
  // that is not public they stay empty, so no body text reaches the row.
  if (groups.is_public) {
    QV_TRY(row.content_json, read_page_content(record));
    QV_TRY(row.html, sync::read_json_optional_multiline(record, "html", kHtmlMax));
    QV_TRY(row.css_json, read_json_nested_text(record, "css", kCssMax));
    QV_TRY(row.background, sync::read_json_optional_multiline(record, "background", kText64k));
    // The final false refuses an object: the member must be an array, null or absent.
    QV_TRY(row.embedded_page_ids_json, read_json_nested_text(record, "embedded_page_ids", kEmbeddedIdsMax, false));
    QV_TRY(row.seo_json, read_json_nested_text(record, "seo", kJson8MiB));
  }
  // The reads go back and forth between the groups and the common members. With several bad
  // members in one record, this order decides which error is answered, so moving a line can change
  // the code a caller sees.
  QV_TRY(row.visits, read_json_optional_count(record, "visits"));
  if (groups.is_public) {
    QV_TRY(row.mobile_json, read_json_nested_text(record, "mobile", kJson8MiB));
    QV_TRY(row.tablet_json, read_json_nested_text(record, "tablet", kJson8MiB));
    QV_TRY(row.desktop_json, read_json_nested_text(record, "desktop", kJson8MiB));
  }
  QV_TRY(row.cluster_id, sync::read_json_optional_positive_id(record, "cluster_id"));
  if (groups.is_public) {
    QV_TRY(row.public_attributes_json, read_json_nested_text(record, "public_attributes", kJson8MiB));
  }
  QV_TRY(row.audit_at, sync::read_json_optional_timestamp(record, "audit_at"));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  // The writer compares this time with the stored row to decide whether the record replaces it, so
  // it is read for each record whatever its state.
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  // Must stay the last assignment. payload_hash itself is not part of the serialized text, so the
  // hash depends only on the other fields.
  QV_TRY(row.payload_hash, hash_of(serialize_page_projection(row)));
  return row;
}

// Has no groups: a deleted category is read in full and must still carry its category text.
ContentResult<BlogCategoryProjectionRow> normalize_blog_category(const json::Object& record,
                                                                 std::string_view shop_id) {
  BlogCategoryProjectionRow row;
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.category, sync::read_json_required_text(record, "category", kCategoryMax));
  QV_TRY(row.description, sync::read_json_optional_multiline(record, "description", kText8k));
  QV_TRY(const std::optional<bool> star, sync::read_json_optional_bool(record, "star"));
  // Unlike the published flag of pages and articles, a missing star simply means not featured.
  row.is_featured = star.value_or(false);
  QV_TRY(row.visits, read_json_optional_count(record, "visits"));
  // The remote member is called "articles" but is read as a number, not as a list.
  QV_TRY(row.article_count, read_json_optional_count(record, "articles"));
  QV_TRY(row.icon_reference, sync::json_bounded_text(sync::wire_member(record, "icon")));
  QV_TRY(row.public_attributes_json, read_json_nested_text(record, "public_attributes", kJson8MiB));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  QV_TRY(row.payload_hash, hash_of(serialize_blog_category_projection(row)));
  return row;
}

// Carries no deletion time, owner or visibility flag, so each member is read for each record, and
// the title may be absent.
ContentResult<ShopBlogProjectionRow> normalize_shop_blog(const json::Object& record, std::string_view shop_id) {
  ShopBlogProjectionRow row;
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.category_id, sync::read_json_optional_positive_id(record, "category_id"));
  QV_TRY(row.cluster_id, sync::read_json_optional_positive_id(record, "cluster_id"));
  QV_TRY(row.title, sync::read_json_optional_multiline(record, "title", kText8k));
  QV_TRY(row.image_reference, sync::json_bounded_text(sync::wire_member(record, "image")));
  QV_TRY(row.public_attributes_json, read_json_nested_text(record, "public_attributes", kJson8MiB));
  QV_TRY(row.audit_at, sync::read_json_optional_timestamp(record, "audit_at"));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  QV_TRY(row.payload_hash, hash_of(serialize_shop_blog_projection(row)));
  return row;
}

ContentResult<BlogArticleProjectionRow> normalize_blog_article(const json::Object& record,
                                                               std::string_view shop_id) {
  BlogArticleProjectionRow row;
  QV_TRY(row.id, sync::read_json_required_positive_id(record, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(record, shop_id));
  QV_TRY(row.parent_type, sync::read_json_required_text(record, "parent_type", kParentTypeMax));
  // The comparison is exact, so an article under another kind of parent, or with other letter
  // case, fails as InvalidResponse and is not skipped.
  if (row.parent_type != "shop-blog") return invalid();
  QV_TRY(const std::optional<bool> published, sync::read_json_optional_bool(record, "published"));
  QV_TRY(const std::optional<bool> is_private, sync::read_json_optional_bool(record, "private"));
  // Both flags must be present, since a missing "private" read as false could expose an article as
  // public.
  if (!published || !is_private) return invalid();
  row.is_published = *published;
  row.is_private = *is_private;
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(record, "deleted_at"));
  // All three conditions must hold: a published article marked private has is_public false, so its
  // title and body are not read and the row lists it without them.
  const bool is_public = !row.deleted_at && row.is_published && !row.is_private;
  row.content_available = is_public;

  QV_TRY(row.user_id, sync::read_json_required_positive_id(record, "user_id"));
  QV_TRY(row.parent_id, sync::read_json_required_positive_id(record, "parent_id"));
  // For a public article the title, body and description are required, while the slug, page title
  // and image may be missing. This differs from pages, where an unpublished record still gives its
  // title.
  if (is_public) {
    QV_TRY(row.slug, sync::read_json_optional_text(record, "slug", kSlugMax));
    QV_TRY(row.title, read_json_required_multiline(record, "title", kText8k));
    QV_TRY(row.body, read_json_required_multiline(record, "body", kBodyMax));
    QV_TRY(row.page_title, sync::read_json_optional_multiline(record, "page_title", kText8k));
    QV_TRY(row.description, read_json_required_multiline(record, "description", kText64k));
    QV_TRY(row.image_reference, sync::json_bounded_text(sync::wire_member(record, "image")));
  }
  // The counters and the language are read for each article, hidden or not, so a malformed counter
  // fails even a deleted one.
  QV_TRY(row.power, read_json_optional_count(record, "power"));
  QV_TRY(row.like_count, read_json_optional_count(record, "like"));
  QV_TRY(row.comments_count, read_json_optional_count(record, "comments_count"));
  QV_TRY(row.new_comments_count, read_json_optional_count(record, "new_comments_count"));
  QV_TRY(row.views, read_json_optional_count(record, "views"));
  QV_TRY(row.language, sync::read_json_optional_text(record, "lang", kLanguageMax));
  if (is_public) {
    // As with the embedded page ids of a page, the false allows only an array.
    QV_TRY(row.faqs_json, read_json_nested_text(record, "faqs", kJson8MiB, false));
    QV_TRY(row.structures_json, read_json_nested_text(record, "structures", kJson8MiB));
    // Belongs to the public group, so a hidden article has no scheduled time in its row even if
    // the record sent one.
    QV_TRY(row.scheduled_at, sync::read_json_optional_timestamp(record, "schedule_at"));
  }
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(record, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(record));
  QV_TRY(row.payload_hash, hash_of(serialize_blog_article_projection(row)));
  return row;
}

}  // namespace

// The lambda names its return type so that a reference to the row's own string comes back and not
// a copy. The reference lasts only as long as the row.
const std::string& content_row_id(const ContentProjectionRow& row) {
  return std::visit([](const auto& r) -> const std::string& { return r.id; }, row);
}

const std::string& content_row_updated_at(const ContentProjectionRow& row) {
  return std::visit([](const auto& r) -> const std::string& { return r.remote_updated_at; }, row);
}

// Writes the record into a counter and not into a string, so measuring a large record builds no
// second copy of it. A write that fails without overflowing the counter means the value itself
// cannot be written, hence InvalidResponse.
ContentResult<void> check_content_record_size(const json::Value& record) {
  sync::RecordLimitCounter counter(kContentRecordMaxBytes);
  if (auto written = sync::write_json_capped(record, counter); !written) {
    return counter.overflowed() ? too_large() : invalid();
  }
  return {};
}

ContentResult<ContentProjectionRow> normalize_content_record(std::string_view resource, const json::Value& record,
                                                             std::string_view expected_shop_id) {
  enum class Kind { Page, Category, ShopBlog, Article };
  Kind kind;
  // An unknown resource is the caller's mistake and answers InvalidRequest before the record is
  // looked at; faults in the record come later with their own codes.
  if (resource == kPagesResource) kind = Kind::Page;
  else if (resource == kBlogCategoriesResource) kind = Kind::Category;
  else if (resource == kShopBlogsResource) kind = Kind::ShopBlog;
  else if (resource == kBlogArticlesResource) kind = Kind::Article;
  else return std::unexpected(SyncErrorCode::InvalidRequest);

  // Runs before any member is read, so the normalizers only work on records within the total
  // limit. The caps on single members apply on top of it.
  QV_TRY_VOID(check_content_record_size(record));
  // Checks the caller's own shop id first, because the normalizers compare the record's shop with
  // it.
  QV_TRY_VOID(sync::check_positive_id_text(expected_shop_id));
  if (!record.is_object()) return invalid();
  const json::Object& object = record.as_object();
  switch (kind) {
    case Kind::Page: {
      QV_TRY(PageProjectionRow row, normalize_page(object, expected_shop_id));
      return ContentProjectionRow{std::move(row)};
    }
    case Kind::Category: {
      QV_TRY(BlogCategoryProjectionRow row, normalize_blog_category(object, expected_shop_id));
      return ContentProjectionRow{std::move(row)};
    }
    case Kind::ShopBlog: {
      QV_TRY(ShopBlogProjectionRow row, normalize_shop_blog(object, expected_shop_id));
      return ContentProjectionRow{std::move(row)};
    }
    case Kind::Article: {
      QV_TRY(BlogArticleProjectionRow row, normalize_blog_article(object, expected_shop_id));
      return ContentProjectionRow{std::move(row)};
    }
  }
  // Each enumerator returns inside the switch, so this only gives the function an answer on the
  // path after it.
  return std::unexpected(SyncErrorCode::Internal);
}

// ---- Readers -------------------------------------------------------------------

ContentResult<std::string> read_json_required_multiline(const json::Object& object, std::string_view name,
                                                        std::size_t cap) {
  // The optional reader answers nothing for a member without a value; here that becomes an error,
  // while its own errors, such as a broken cap, pass through unchanged.
  QV_TRY(OptText text, sync::read_json_optional_multiline(object, name, cap));
  if (!text) return invalid();
  return std::move(*text);
}

ContentResult<std::string> read_content_direction(const json::Object& object) {
  QV_TRY(std::string text, sync::read_json_required_text(object, "direction", kDirectionMax));
  // Case matters: "rtl" passes, "RTL" does not.
  if (text != "rtl" && text != "ltr" && text != "auto") return invalid();
  return text;
}

ContentResult<OptText> read_json_nested_text(const json::Object& object, std::string_view name, std::size_t cap,
                                             bool object_ok) {
  const json::Value* value = sync::wire_member(object, name);
  // An absent member and an explicit null both give an empty result, so callers that need the
  // value must test for it, as read_page_content does.
  if (value == nullptr || value->is_null()) return OptText{};
  // Scalars are refused even where an object is allowed, so a non-empty result is always the text
  // of an array or an object.
  if (!(value->is_array() || (object_ok && value->is_object()))) return invalid();
  // Deeper than SQLite's JSON parser goes, the stored text would fail the
  // table's json_valid check and with it every later run of the page.
  if (nesting_depth(*value, kNestedJsonMaxDepth) > kNestedJsonMaxDepth) return invalid();
  // The value is written anew in canonical form, so what is stored and hashed does not depend on
  // how the remote side spaced its JSON.
  std::string text = json::write_canonical(*value);
  if (text.size() > cap) return too_large();
  return OptText{std::move(text)};
}

// Turns an absent or null content into an error, so a public page never gets a row without
// content.
ContentResult<std::string> read_page_content(const json::Object& object) {
  QV_TRY(OptText text, read_json_nested_text(object, "content", kContentMax));
  if (!text) return invalid();
  return std::move(*text);
}

// Accepts a JSON number or a string of digits and answers 0 for absent or null. The string "+42"
// gives 42 and "007" gives 7; -1, 1.5 and 1e3 are refused, because each holds a character that is
// not a digit.
ContentResult<std::int64_t> read_json_optional_count(const json::Object& object, std::string_view name) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr || value->is_null()) return 0;
  std::string_view digits;
  if (value->is_number()) {
    digits = value->number_text();
  } else if (value->is_string()) {
    digits = value->as_string();
    // The length is checked before the sign is removed, so the plus sign uses up one of the
    // allowed characters.
    if (digits.empty() || digits.size() > kCountTextMax) return invalid();
    if (digits.front() == '+') digits.remove_prefix(1);
  } else {
    return invalid();
  }
  // Catches the string "+", which is not empty above but has no digits left once its sign is gone.
  if (digits.empty()) return invalid();
  std::uint64_t result = 0;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum never passes kMax, 9,223,372,036,854,775,807. At
    // 922,337,203,685,477,580 a next digit 7 gives exactly kMax and is accepted; for 8 the bound
    // drops to 922,337,203,685,477,579 and the value is refused.
    if (result > (kMax - digit) / 10) return invalid();
    result = result * 10 + digit;
  }
  return static_cast<std::int64_t>(result);
}

// ---- Hash texts ------------------------------------------------------------------

std::string serialize_page_projection(const PageProjectionRow& row) {
  // The text exists to be hashed, so member names, their order and the way absent values are
  // written all shape the result. Changing one gives unchanged pages a new hash.
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("user_id", row.user_id);
  w.member("is_published", row.is_published);
  w.member("content_available", row.content_available);
  write_opt(w, "name", row.name);
  write_opt(w, "color", row.color);
  write_opt(w, "image_reference", row.image_reference);
  write_opt(w, "description", row.description);
  write_opt(w, "direction", row.direction);
  write_opt(w, "title", row.title);
  // The columns ending in _json already hold JSON text and are written as strings, not as nested
  // objects, so the stored characters themselves are hashed.
  write_opt(w, "content_json", row.content_json);
  write_opt(w, "html", row.html);
  write_opt(w, "css_json", row.css_json);
  write_opt(w, "background", row.background);
  write_opt(w, "embedded_page_ids_json", row.embedded_page_ids_json);
  write_opt(w, "seo_json", row.seo_json);
  w.member("visits", row.visits);
  write_opt(w, "mobile_json", row.mobile_json);
  write_opt(w, "tablet_json", row.tablet_json);
  write_opt(w, "desktop_json", row.desktop_json);
  write_opt(w, "cluster_id", row.cluster_id);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "audit_at", row.audit_at);
  write_opt(w, "remote_created_at", row.remote_created_at);
  // Part of the hashed text, so a record whose update time alone has moved gets a new hash.
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

std::string serialize_blog_category_projection(const BlogCategoryProjectionRow& row) {
  // A new field of the row must be added here as well, or a change in it would leave the hash as
  // it was.
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("category", row.category);
  write_opt(w, "description", row.description);
  w.member("is_featured", row.is_featured);
  w.member("visits", row.visits);
  w.member("article_count", row.article_count);
  write_opt(w, "icon_reference", row.icon_reference);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

std::string serialize_shop_blog_projection(const ShopBlogProjectionRow& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  write_opt(w, "category_id", row.category_id);
  write_opt(w, "cluster_id", row.cluster_id);
  write_opt(w, "title", row.title);
  write_opt(w, "image_reference", row.image_reference);
  write_opt(w, "public_attributes_json", row.public_attributes_json);
  write_opt(w, "audit_at", row.audit_at);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  w.end_object();
  return w.take();
}

// Hidden articles write their skipped members as absent, while the flags and content_available are
// always written, so publishing or hiding an article changes the hash.
std::string serialize_blog_article_projection(const BlogArticleProjectionRow& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shop_id", row.shop_id);
  w.member("user_id", row.user_id);
  w.member("parent_id", row.parent_id);
  w.member("parent_type", row.parent_type);
  w.member("is_published", row.is_published);
  w.member("is_private", row.is_private);
  w.member("content_available", row.content_available);
  write_opt(w, "slug", row.slug);
  write_opt(w, "title", row.title);
  write_opt(w, "body", row.body);
  write_opt(w, "page_title", row.page_title);
  write_opt(w, "description", row.description);
  write_opt(w, "image_reference", row.image_reference);
  w.member("power", row.power);
  w.member("like_count", row.like_count);
  w.member("comments_count", row.comments_count);
  w.member("new_comments_count", row.new_comments_count);
  w.member("views", row.views);
  write_opt(w, "language", row.language);
  write_opt(w, "faqs_json", row.faqs_json);
  write_opt(w, "structures_json", row.structures_json);
  write_opt(w, "scheduled_at", row.scheduled_at);
  write_opt(w, "remote_created_at", row.remote_created_at);
  w.member("remote_updated_at", row.remote_updated_at);
  write_opt(w, "deleted_at", row.deleted_at);
  w.end_object();
  return w.take();
}

}  // namespace qv::content
