/*
 * Turns the raw JSON records of a page into typed rows, one reader per resource. Each reader
 * bounds the record's size, checks the caller's shop id, requires an object and then reads the
 * fields in turn, leaving at the first one that fails. The two public parsers hand their reader to
 * parse_record_page, so a reader judges one record and knows nothing of its neighbours.
 */
#include "domains/shop_settings/settings_pages.h"

#include "core/expected.h"
#include "domains/shop_settings/shop_settings_record.h"

namespace qv::shop_settings {
namespace {

using namespace sync;

constexpr std::size_t kCustomCodePathMaxBytes = 512;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// A short initializer would leave trailing counters without a name.
constexpr bool every_counter_named() {
  for (const std::string_view name : kShopDataCounterNames) {
    if (name.empty()) return false;
  }
  return true;
}
static_assert(every_counter_named());

// Slot i holds the counter named at index i, the order the store later binds and reads by. One
// unreadable counter fails the whole record, and always as InvalidResponse, whatever code the
// reader gave.
FieldResult<std::array<std::int64_t, kShopDataCounterNames.size()>> parse_shop_data_counters(
    const json::Object& record) {
  std::array<std::int64_t, kShopDataCounterNames.size()> counters{};
  for (std::size_t i = 0; i < kShopDataCounterNames.size(); ++i) {
    auto value = read_json_integer_text(record, kShopDataCounterNames[i]);
    if (!value) return invalid();
    counters[i] = *value;
  }
  return counters;
}

// ---- Per-record readers

// The canonical mirror's test of a deleted record: a "deleted_at" that is
// present and not null, whatever its value.
bool is_tombstone(const json::Object& record) {
  // So false or an empty string counts as deleted, while an explicit null does not.
  const json::Value* deleted_at = wire_member(record, "deleted_at");
  return deleted_at != nullptr && !deleted_at->is_null();
}

FieldResult<CustomCodeRow> read_custom_code(const json::Value& record, std::string_view shop_id) {
  // Three snippets of up to 64 KiB each already exceed the 128 KiB that bounds a shop-data record,
  // hence the separate, larger limit.
  QV_TRY_VOID(check_shop_settings_record_size(record));
  if (!check_short_single_line_text(shop_id)) return invalid();
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  CustomCodeRow row;
  QV_TRY(row.shop_id, read_shop_record_id(o, "shop_id"));
  // A well-formed id is not enough: a record of another shop must not end up among this shop's
  // rows.
  if (row.shop_id != shop_id) return invalid();
  QV_TRY(row.id, read_shop_record_id(o, "id"));
  QV_TRY(row.path, read_required_shop_text(o, "path", kCustomCodePathMaxBytes));
  QV_TRY(row.head, read_optional_shop_multiline_text(o, "head", kMultiline64kMaxBytes));
  QV_TRY(row.body_start, read_optional_shop_multiline_text(o, "body_start", kMultiline64kMaxBytes));
  QV_TRY(row.body_end, read_optional_shop_multiline_text(o, "body_end", kMultiline64kMaxBytes));
  QV_TRY(row.created_at, read_json_optional_timestamp(o, "created_at"));
  QV_TRY(row.updated_at, read_json_updated_at(o));
  // The mark relaxes nothing: a deleted record has already had to pass the same path and timestamp
  // reads as a live one.
  row.tombstone = is_tombstone(o);
  return row;
}

FieldResult<ShopDataRow> read_shop_data(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_json_within_128kib(record));
  // 1..128 bytes without a control character: the single-line rule.
  if (!check_short_single_line_text(shop_id)) return invalid();
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ShopDataRow row;
  QV_TRY(row.shop_id, require_record_shop_id(o, shop_id));
  QV_TRY(row.id, read_json_required_positive_id(o, "id"));
  QV_TRY(row.counters, parse_shop_data_counters(o));
  QV_TRY(row.social, read_shop_social_counts(o));
  QV_TRY(row.created_at, read_json_required_timestamp_strict(o, "created_at"));
  QV_TRY(row.updated_at, read_json_required_timestamp_strict(o, "updated_at"));
  return row;
}

}  // namespace

FieldResult<ParsedPage<CustomCodeRow>> parse_custom_codes_page(std::span<const json::Value> records,
                                                              std::string_view shop_id) {
  return parse_record_page<CustomCodeRow>(
      records, [&](const json::Value& record) { return read_custom_code(record, shop_id); });
}

FieldResult<ParsedPage<ShopDataRow>> parse_shop_data_page(std::span<const json::Value> records,
                                                          std::string_view shop_id) {
  return parse_record_page<ShopDataRow>(
      records, [&](const json::Value& record) { return read_shop_data(record, shop_id); });
}

}  // namespace qv::shop_settings
