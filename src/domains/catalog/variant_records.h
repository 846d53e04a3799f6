#pragma once
// One record of the platform's "product-variants" resource turned into the
// row of `product_variant_projections` and the variant document that
// `raw_records` keeps with its SHA-256 (`payload_hash`).
//
// Variants are strict: apart from absent and null members (and "" for the
// capped texts), a malformed member rejects the whole record.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domains/catalog/product_records.h"
#include "sync/wire_fields.h"

namespace qv::catalog {

inline constexpr std::int64_t kNoLeadHours = -1;
inline constexpr std::int64_t kMaxLeadHours = 1'000'000;

struct ProductVariantProjection {
  std::string id;          // canonical id texts
  std::string shop_id;
  std::string product_id;
  std::optional<std::string> parent_id;
  std::optional<std::string> sku;
  std::optional<std::string> mpn;
  std::optional<std::string> gtin;
  std::optional<std::string> color;
  std::optional<std::string> style;
  std::optional<std::string> volume;
  std::optional<std::string> weight;
  std::optional<std::string> pack;
  std::optional<std::string> variant_type;
  bool has_independent_pricing = false;
  std::optional<std::string> price_decimal;  // canonical decimals, never negative
  std::optional<std::string> commission_decimal;
  std::optional<std::string> discount_decimal;
  std::optional<std::string> currency;  // upper case
  std::string quantity_decimal;
  std::optional<std::string> image_url;
  std::optional<ArModelFields> ar;
  bool is_enabled = true;
  std::int64_t lead_hours = kNoLeadHours;  // -1..1,000,000
  std::optional<std::string> discount_starts_at;
  std::optional<std::string> discount_ends_at;
  std::optional<std::string> price_label;
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;
  std::optional<std::string> deleted_at;
  std::string raw_payload_json;  // serialize_variant_projection of this row
  std::string payload_hash;      // lowercase hex SHA-256 of raw_payload_json

  bool operator==(const ProductVariantProjection&) const = default;
};

// Absent or null: none. A number (its text) or a string of at most 128
// bytes in decimal syntax (sign, point, exponent within -128..128, at most
// 64 digits): its canonical text ("007.50" -> "7.5", "1e3" -> "1000",
// "-0.00" -> "0"); a negative value gives none. Anything else fails.
sync::OptionalText normalize_variant_decimal(const json::Value* value);

// The variant document: one compact object with 27 members in a fixed order
// (not sorted), absent values as null. The AR model and the deletion time
// are not part of it, so they do not move the hash.
std::string serialize_variant_projection(const ProductVariantProjection& row);

// Refuses (InvalidResponse unless said otherwise) a record nested deeper
// than kMaxRecordDepth or larger than 1 MiB as compact JSON
// (ResponseTooLarge), a scope shop id that is not 1..128 bytes on one line,
// a record that is not an object, or one whose "shop_id", "id" or
// "product_id" is not a positive integer (the canonical "shop_id" must be
// `shop_id`), or any member that breaks its rule. Internal when hashing
// fails.
FieldResult<ProductVariantProjection> normalize_product_variant_record(const json::Value& record,
                                                                       std::string_view shop_id);

}  // namespace qv::catalog
