/*
 * Turns one JSON variant record into a typed row, then serializes that row and hashes the text.
 * Control runs straight through normalize_product_variant_record: bounds and scope first, then the
 * ids, then the other members, and the first one that fails ends the call with its error. The
 * serializer must run after the fields it writes are filled, and the hash after the serializer,
 * since each is derived from the step before. No state is kept between calls.
 */
#include "domains/catalog/variant_records.h"

#include <charconv>
#include <utility>

#include "core/expected.h"
#include "core/text.h"
#include "domains/orders/order_decimal.h"

namespace qv::catalog {
namespace {

using sync::SyncErrorCode;

constexpr std::size_t kVariantTextMaxBytes = 512;
constexpr std::size_t kPriceLabelMaxBytes = 256;
// Counts the sign as well, so a signed string has room for 15 digits. Even 16 digits fit a 64-bit
// integer, so neither the parse nor the negation in lead_hours can overflow.
constexpr std::size_t kLeadStringMaxBytes = 16;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// "lead": absent or null is no lead time; an integer (number, or a string of
// 1..16 bytes of an optional sign and digits) within -1..1,000,000.
FieldResult<std::int64_t> lead_hours(const json::Value* value) {
  // An explicit -1 passes the range check below and gives the same value, so the row does not tell
  // "absent" from "-1".
  if (value == nullptr || value->is_null()) return kNoLeadHours;
  std::optional<std::int64_t> hours;
  if (value->is_number()) {
    hours = text::parse_int64(value->number_text());
  } else if (value->is_string()) {
    std::string_view s = value->as_string();
    if (s.empty() || s.size() > kLeadStringMaxBytes) return invalid();
    const bool negative = s.front() == '-';
    if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
    // One sign has been removed by now, so "+-5" still holds a "-" and fails here.
    if (!text::all_ascii_digits(s)) return invalid();
    hours = text::parse_int64(s);
    if (hours && negative) *hours = -*hours;
  }
  // A boolean, an array or an object leaves hours empty and is refused here too. "-1" is accepted
  // and "-2" is not.
  if (!hours || *hours < kNoLeadHours || *hours > kMaxLeadHours) return invalid();
  return *hours;
}

}  // namespace

// The variant rule is the order decimal rule: one grammar for every amount.
sync::OptionalText normalize_variant_decimal(const json::Value* value) { return orders::json_unsigned_decimal(value); }

// Member names, order and number formats are all part of the hashed text: changing one of them
// changes payload_hash for rows whose values stayed the same.
std::string serialize_variant_projection(const ProductVariantProjection& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shopId", row.shop_id);
  w.member("productId", row.product_id);
  w.optional_member("parentId", row.parent_id);
  w.optional_member("sku", row.sku);
  w.optional_member("mpn", row.mpn);
  w.optional_member("gtin", row.gtin);
  w.optional_member("color", row.color);
  w.optional_member("style", row.style);
  w.optional_member("volume", row.volume);
  w.optional_member("weight", row.weight);
  w.optional_member("pack", row.pack);
  w.optional_member("variantType", row.variant_type);
  w.member("hasIndependentPricing", row.has_independent_pricing);
  w.optional_member("priceDecimal", row.price_decimal);
  w.optional_member("commissionDecimal", row.commission_decimal);
  w.optional_member("discountDecimal", row.discount_decimal);
  w.optional_member("currency", row.currency);
  w.member("quantityDecimal", row.quantity_decimal);
  w.optional_member("imageUrl", row.image_url);
  w.member("isEnabled", row.is_enabled);
  // No lead time is written as the number -1, not as null.
  w.member("leadHours", row.lead_hours);
  w.optional_member("discountStartsAt", row.discount_starts_at);
  w.optional_member("discountEndsAt", row.discount_ends_at);
  w.optional_member("priceLabel", row.price_label);
  w.optional_member("remoteCreatedAt", row.remote_created_at);
  w.member("remoteUpdatedAt", row.remote_updated_at);
  w.end_object();
  return w.take();
}

FieldResult<ProductVariantProjection> normalize_product_variant_record(const json::Value& record,
                                                                       std::string_view shop_id) {
  QV_TRY_VOID(check_record_bounds(record));
  if (shop_id.empty() || shop_id.size() > sync::kIdTextMaxBytes || text::has_control(shop_id)) return invalid();
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ProductVariantProjection row;

  QV_TRY(row.shop_id, sync::read_json_required_numeric_id(o, "shop_id"));
  // Compared after the id reader has run, so a record of another shop cannot come back as a row of
  // this one.
  if (row.shop_id != shop_id) return invalid();
  QV_TRY(row.id, sync::read_json_required_numeric_id(o, "id"));
  QV_TRY(row.product_id, sync::read_json_required_numeric_id(o, "product_id"));
  QV_TRY(row.parent_id, sync::read_json_optional_numeric_id(o, "parent_id"));

  // Each pair points into the local row, so the loop fills the fields in place. The wire name
  // "type" lands in variant_type.
  const std::pair<std::optional<std::string>*, std::string_view> texts[] = {
      {&row.sku, "sku"},       {&row.mpn, "mpn"},       {&row.gtin, "gtin"},
      {&row.color, "color"},   {&row.style, "style"},   {&row.volume, "volume"},
      {&row.weight, "weight"}, {&row.pack, "pack"},     {&row.variant_type, "type"},
  };
  for (const auto& [target, name] : texts) {
    QV_TRY(*target, sync::read_json_nonempty_text(o, name, kVariantTextMaxBytes));
  }

  QV_TRY(const auto pricing, sync::read_json_optional_bool(o, "pricing"));
  row.has_independent_pricing = pricing.value_or(false);
  QV_TRY(row.price_decimal, normalize_variant_decimal(o.find("price")));
  QV_TRY(row.commission_decimal, normalize_variant_decimal(o.find("commission")));
  QV_TRY(row.discount_decimal, normalize_variant_decimal(o.find("discount")));
  QV_TRY(row.currency, sync::read_json_currency(o));
  QV_TRY(auto quantity, normalize_variant_decimal(o.find("quantity")));
  // The one decimal that must be present. A negative amount normalizes to none, so quantity "-3"
  // rejects the record, while price "-3" only leaves the price empty.
  if (!quantity) return invalid();
  row.quantity_decimal = std::move(*quantity);
  QV_TRY(row.image_url, sync::json_bounded_text(o.find("image")));
  QV_TRY(row.ar, normalize_ar_model_fields(o.find("ar")));
  QV_TRY(const auto enabled, sync::read_json_optional_bool(o, "enable"));
  // The two flags default in opposite directions: without "enable" the variant is enabled, without
  // "pricing" it has no pricing of its own.
  row.is_enabled = enabled.value_or(true);
  QV_TRY(row.lead_hours, lead_hours(o.find("lead")));
  QV_TRY(row.discount_starts_at, sync::read_json_optional_timestamp(o, "dis_start"));
  QV_TRY(row.discount_ends_at, sync::read_json_optional_timestamp(o, "dis_end"));
  QV_TRY(row.price_label, sync::read_json_nonempty_text(o, "price_label", kPriceLabelMaxBytes));
  QV_TRY(row.remote_created_at, sync::read_json_optional_timestamp(o, "created_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_updated_at(o));
  QV_TRY(row.deleted_at, sync::read_json_optional_timestamp(o, "deleted_at"));

  row.raw_payload_json = serialize_variant_projection(row);
  QV_TRY(row.payload_hash, sync::sha256_hex(crypto::as_bytes(row.raw_payload_json)));
  return row;
}

}  // namespace qv::catalog
