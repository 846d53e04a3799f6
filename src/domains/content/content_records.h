#pragma once
// The content records a sync run mirrors into typed rows: pages, blog
// categories, shop blogs (the wrapper of one article) and blog articles.
//
// `normalize_content_record` turns one wire record into one row of its
// resource's table. It reads only the members the row keeps (notes,
// prompts, private attributes and assistant state are never looked at),
// withholds the document body of a draft, private or deleted page or
// article (`content_available` is the one stored decision), and hashes the
// row so an unchanged record is recognisable.
//
// Nested JSON members are kept as compact canonical text. SQLite's
// `json_valid` refuses text nested deeper than its parser allows; such a
// member is refused here, so the row cannot fail the tables' checks and
// with them the whole page on every run.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contract/sync_error.h"
#include "core/json.h"
#include "sync/wire_fields.h"

namespace qv::content {

using sync::SyncErrorCode;
template <class T>
using ContentResult = std::expected<T, SyncErrorCode>;
using OptText = std::optional<std::string>;

// Whole-record cap, measured as compact JSON.
inline constexpr std::uint64_t kContentRecordMaxBytes = 67'108'864;
// Deepest nesting a stored JSON member may have: the stricter of the
// SQLite JSON parsers we may link against (older ones allow 2000).
inline constexpr std::size_t kNestedJsonMaxDepth = 1000;

inline constexpr std::string_view kPagesResource = "pages";
inline constexpr std::string_view kBlogCategoriesResource = "blog-categories";
inline constexpr std::string_view kShopBlogsResource = "shop-blogs";
inline constexpr std::string_view kBlogArticlesResource = "blogs";

// Timestamps are "YYYY-MM-DDTHH:MM:SS.mmmZ"; ids canonical decimal text.
struct PageProjectionRow {
  std::string id;
  std::string shop_id;
  std::string user_id;
  bool is_published = false;
  bool content_available = false;
  OptText name;
  OptText color;
  OptText image_reference;
  OptText description;
  OptText direction;
  OptText title;
  OptText content_json;
  OptText html;
  OptText css_json;
  OptText background;
  OptText embedded_page_ids_json;
  OptText seo_json;
  std::int64_t visits = 0;
  OptText mobile_json;
  OptText tablet_json;
  OptText desktop_json;
  OptText cluster_id;
  OptText public_attributes_json;
  OptText audit_at;
  std::string payload_hash;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;

  bool operator==(const PageProjectionRow&) const = default;
};

struct BlogCategoryProjectionRow {
  std::string id;
  std::string shop_id;
  std::string category;
  OptText description;
  bool is_featured = false;
  std::int64_t visits = 0;
  std::int64_t article_count = 0;
  OptText icon_reference;
  OptText public_attributes_json;
  std::string payload_hash;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;

  bool operator==(const BlogCategoryProjectionRow&) const = default;
};

struct ShopBlogProjectionRow {
  std::string id;
  std::string shop_id;
  OptText category_id;
  OptText cluster_id;
  OptText title;
  OptText image_reference;
  OptText public_attributes_json;
  OptText audit_at;
  std::string payload_hash;
  OptText remote_created_at;
  std::string remote_updated_at;

  bool operator==(const ShopBlogProjectionRow&) const = default;
};

struct BlogArticleProjectionRow {
  std::string id;
  std::string shop_id;
  std::string user_id;
  std::string parent_id;
  std::string parent_type;
  bool is_published = false;
  bool is_private = false;
  bool content_available = false;
  OptText slug;
  OptText title;
  OptText body;
  OptText page_title;
  OptText description;
  OptText image_reference;
  std::int64_t power = 0;
  std::int64_t like_count = 0;
  std::int64_t comments_count = 0;
  std::int64_t new_comments_count = 0;
  std::int64_t views = 0;
  OptText language;
  OptText faqs_json;
  OptText structures_json;
  OptText scheduled_at;
  std::string payload_hash;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;

  bool operator==(const BlogArticleProjectionRow&) const = default;
};

using ContentProjectionRow =
    std::variant<PageProjectionRow, BlogCategoryProjectionRow, ShopBlogProjectionRow, BlogArticleProjectionRow>;

// The row's id and remote update time, whatever its kind.
const std::string& content_row_id(const ContentProjectionRow& row);
const std::string& content_row_updated_at(const ContentProjectionRow& row);

// InvalidRequest for a resource other than the four; InvalidShopId when
// `expected_shop_id` is no positive id; ResponseTooLarge for a record or a
// nested member over its cap; InvalidResponse for anything else refused
// (another shop's record included).
ContentResult<ContentProjectionRow> normalize_content_record(std::string_view resource, const json::Value& record,
                                                             std::string_view expected_shop_id);

// The record's compact JSON within 64 MiB: ok; over it: ResponseTooLarge.
ContentResult<void> check_content_record_size(const json::Value& record);

// The hash text of a row: its fields as one compact JSON object in column
// order (none as null), without payload_hash.
std::string serialize_page_projection(const PageProjectionRow& row);
std::string serialize_blog_category_projection(const BlogCategoryProjectionRow& row);
std::string serialize_shop_blog_projection(const ShopBlogProjectionRow& row);
std::string serialize_blog_article_projection(const BlogArticleProjectionRow& row);

// ---- Readers beside those of sync/wire_fields.h ------------------------------

// Absent or null fails; else as read_json_optional_multiline.
ContentResult<std::string> read_json_required_multiline(const json::Object& object, std::string_view name,
                                                        std::size_t cap);
// "direction": exactly "rtl", "ltr" or "auto".
ContentResult<std::string> read_content_direction(const json::Object& object);
// Absent or null: none. An array (or, with `object_ok`, an object): its
// canonical text, ResponseTooLarge past `cap` bytes; nested deeper than
// kNestedJsonMaxDepth or any other value: InvalidResponse.
ContentResult<OptText> read_json_nested_text(const json::Object& object, std::string_view name, std::size_t cap,
                                             bool object_ok = true);
// "content" as nested JSON of at most 32 MiB; absent fails.
ContentResult<std::string> read_page_content(const json::Object& object);
// Absent or null: 0. An unsigned integer number, or a string of 1..32
// characters of an optional "+" and digits; at most 2^63-1.
ContentResult<std::int64_t> read_json_optional_count(const json::Object& object, std::string_view name);

}  // namespace qv::content
