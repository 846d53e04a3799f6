#pragma once
// One record of the platform's 'categories' resource read into a typed row of
// `category_projections`, and the category's canonical JSON, whose SHA-256 in
// lowercase hexadecimal is the row's `payload_hash` and which, with that hash,
// is what the raw record keeps.
//
// Field readers answer absent (the key is missing or holds JSON null), a
// value, or an error; every error of a field is `InvalidResponse`. Keys are
// matched exactly. A control character is a code point below 32 or from 127
// to 159.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

template <class T>
using FieldRead = std::expected<std::optional<T>, SyncErrorCode>;

// Largest count `read_json_count` accepts.
inline constexpr std::uint64_t kMaxJsonCount = 1'000'000'000;
// Largest record, written as compact JSON, that a category page may carry.
inline constexpr std::size_t kMaxCategoryRecordBytes = 1'048'576;

// A category as `category_projections` stores it (without the local times).
struct CategoryRow {
  std::string shop_id;
  std::string id;
  std::optional<std::string> vendor_id;
  std::optional<std::string> connect_id;
  std::optional<std::string> parent_id;  // none at the root
  std::optional<std::string> name;
  std::string title;  // may be empty
  std::optional<std::string> description;
  std::optional<std::string> icon_url;
  std::uint64_t sort_order = 0;
  bool is_featured = false;
  std::uint64_t product_count = 0;
  std::uint64_t child_count = 0;
  std::optional<std::string> theme;
  std::optional<std::string> page_id;
  std::optional<std::string> cluster_id;
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;
  std::optional<std::string> deleted_at;
  std::string payload_hash;  // of serialize_category(*this)

  bool operator==(const CategoryRow&) const = default;
};

// A string of at most `max_bytes` UTF-8 bytes (tested first) and at most
// `max_chars` characters, without control characters; returned unchanged,
// the empty string included. Any other kind of value is an error.
FieldRead<std::string> read_json_bounded_text(const json::Object& record, std::string_view key,
                                              std::size_t max_chars, std::size_t max_bytes);

// "title": 255 characters and 1,020 bytes; absent is an error.
std::expected<std::string, SyncErrorCode> read_category_title(const json::Object& record);

// "description": below 65,536 bytes, no character bound; tab, line feed and
// carriage return are the only control characters allowed.
FieldRead<std::string> read_category_description(const json::Object& record);

// A count of at most kMaxJsonCount: a JSON number written as plain digits,
// or a string of 1 to 16 bytes of digits with an optional leading '+'
// (leading zeros allowed, '007' is 7).
FieldRead<std::uint64_t> read_json_count(const json::Object& record, std::string_view key);

// "star": JSON true or false.
FieldRead<bool> read_category_star(const json::Object& record);

// A string of at most 64 bytes without control characters that
// parse_remote_timestamp reads; the value is the instant as
// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC (digits beyond milliseconds dropped).
FieldRead<std::string> read_json_timestamp(const json::Object& record, std::string_view key);

// "updated_at" by read_json_timestamp; absent is an error.
std::expected<std::string, SyncErrorCode> read_category_updated_at(const json::Object& record);

// The category's canonical JSON: compact, keys in a fixed order, absent
// values as null. `deleted_at` and the local times are left out, so the hash
// changes only with the platform's data.
std::string serialize_category(const CategoryRow& row);

// Reads one record of a 'categories' page for the shop `shop_id`, checking
// in this order: the record's compact size (ResponseTooLarge above
// kMaxCategoryRecordBytes), the scope's shop identifier (1 to 128 bytes
// without control characters), that the record is an object, then its
// fields; "shop_id" must name `shop_id`. Every failure but the size is
// InvalidResponse; a digest failure is Internal.
std::expected<CategoryRow, SyncErrorCode> read_category_record(const json::Value& record,
                                                               std::string_view shop_id);

}  // namespace qv::storage
