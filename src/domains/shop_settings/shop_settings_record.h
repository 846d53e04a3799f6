#pragma once
// The shop's own settings record ("shop", one record per shop) and the field
// readers it shares with the custom-code records: wire record -> typed row,
// the record left out (and counted by the page loop) when one field breaks
// its rule.
//
// Lengths are UTF-8 bytes, except where a reader also checks its column's
// character bound: a title of up to 1,020 bytes may still hold more than the
// column's 255 characters, an icon of up to 16,384 bytes more than 2,048.
// Such a record is refused here, so it is counted like any other bad record
// instead of failing the page's write.
//
// JSON columns are stored as compact canonical JSON (json::write_canonical):
// members in byte order, numbers with their received text.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sync/record_pages.h"
#include "sync/wire_fields.h"

namespace qv::shop_settings {

using sync::FieldResult;
using sync::OptionalText;
using sync::ParsedPage;

inline constexpr std::uint64_t kShopSettingsRecordCap = 2'097'152;
inline constexpr std::size_t kShopNameMaxBytes = 128;
inline constexpr std::size_t kShopTitleMaxBytes = 1'020;
inline constexpr std::size_t kShopTitleMaxChars = 255;
inline constexpr std::size_t kShopIconMaxChars = 2'048;
inline constexpr std::size_t kShopDescriptionMaxBytes = 16'384;
inline constexpr std::size_t kShopInfoMaxBytes = 65'536;
inline constexpr std::size_t kShopThemeMaxBytes = 262'144;
inline constexpr std::size_t kShopOptionsMaxBytes = 262'144;
inline constexpr std::size_t kShopCurrenciesMaxBytes = 8'192;
inline constexpr std::size_t kShopCountriesMaxBytes = 16'384;
// Nesting of a stored document, the outermost object counting as the first
// level.
inline constexpr int kShopJsonNestingBudget = 10;

// One "shop" record as its projection row holds it.
struct ShopSettingsRow {
  std::string id;       // decimal id text, equal to the run's shop
  std::string shop_id;  // a copy of `id`
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> language;
  std::optional<std::string> home;
  std::optional<std::string> domain;
  std::optional<std::string> icon_url;
  bool is_active = false;
  bool is_official = false;
  std::optional<std::string> license;
  std::optional<std::string> business_model;
  std::optional<std::string> restriction;
  std::optional<std::string> support_mode;
  std::optional<double> capacity_kb;
  std::optional<std::string> expire_at;
  std::optional<std::string> info_json;
  std::optional<std::string> options_json;
  std::optional<std::string> theme_json;
  std::optional<std::string> currencies_json;
  std::optional<std::string> countries_json;
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;

  bool operator==(const ShopSettingsRow&) const = default;
};

// ---- Field readers

// The record's compact JSON is at most 2 MiB (ResponseTooLarge past it).
FieldResult<void> check_shop_settings_record_size(const json::Value& record);

// A text of 1..128 bytes: one leading "+" skipped, digits only, a value of
// 1..2^64-1, answered in decimal ("+0042" gives "42"); a number with such an
// integer value gives its text. Anything else fails.
FieldResult<std::string> read_shop_record_id(const json::Object& object, std::string_view key);

// Single line, 1..`max_bytes`; absent, null and "" fail.
FieldResult<std::string> read_required_shop_text(const json::Object& object, std::string_view key,
                                                 std::size_t max_bytes);
// Single line, at most `max_bytes`; absent, null and "" are none.
OptionalText read_optional_shop_text(const json::Object& object, std::string_view key, std::size_t max_bytes);
// The same with TAB, LF and CR allowed.
OptionalText read_optional_shop_multiline_text(const json::Object& object, std::string_view key,
                                               std::size_t max_bytes);

// Absent or null: none; a boolean, or a number reading as 0 or 1.
FieldResult<std::optional<bool>> read_shop_flag(const json::Object& object, std::string_view key);

// read_optional_shop_text (64 bytes), then one of `allowed` exactly.
OptionalText read_shop_enum_text(const json::Object& object, std::string_view key,
                                 std::span<const std::string_view> allowed);

// "capacity": absent or null: none; a number, or a text of at most 32 bytes
// in decimal floating-point syntax, that reads as a finite double >= 0
// (-0 included).
FieldResult<std::optional<double>> read_shop_capacity(const json::Object& object);

// Nested values: numbers finite, texts without multi-line control
// characters, containers of at most 512 entries within the nesting budget,
// object keys of at most 64 bytes on one line.
FieldResult<void> validate_shop_json_value(const json::Value& value, int budget);

// The compact JSON of `value`, ResponseTooLarge when longer than `max_bytes`.
FieldResult<std::string> write_bounded_json(const json::Value& value, std::size_t max_bytes);

// Absent, null, {} or []: none; another array, a text, a number or a flag
// fails; a non-empty object is validated and written within `max_bytes`.
OptionalText read_shop_json_document(const json::Value* value, std::size_t max_bytes);
// The platform's [{code, value}] options as one object keyed by code, a
// later code replacing an earlier one and null values dropped; none when
// nothing remains.
OptionalText read_shop_options(const json::Value* value);
// Absent, null or []: none; one text of 1..128 bytes, or an array of at most
// 512 single-line texts of 1..128 bytes, as a JSON array.
OptionalText read_shop_code_list(const json::Value* value, std::size_t max_bytes);

// ---- The record

// The whole "shop" record checked in field order; the first failure decides
// the code (InvalidResponse or ResponseTooLarge) and the record is left out.
// `scope_shop_id` is the run's shop, which the record's id must equal byte
// for byte.
FieldResult<ShopSettingsRow> normalize_shop_settings_record(const json::Value& record,
                                                            std::string_view scope_shop_id);

// normalize_shop_settings_record over a "shop" page.
FieldResult<ParsedPage<ShopSettingsRow>> parse_shop_settings_page(std::span<const json::Value> records,
                                                                  std::string_view shop_id);

}  // namespace qv::shop_settings
