#pragma once
// One record of the platform's "products" resource turned into the row of
// `product_projections`, the detail document the product screens read
// (`payload_json`), and the compact summary document that `raw_records`
// keeps with its SHA-256 (`payload_hash`). Also the AR model reader that
// products and variants share, and the record checks both run before any
// member is read (nesting depth, then compact size).
//
// Products are lenient: only the members listed at normalize_product_record
// reject a record; any other malformed member falls back to its default.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sync/wire_fields.h"

namespace qv::catalog {

using sync::FieldResult;

// Deepest nesting of arrays and objects a record may have. Pages are parsed
// with the same bound, so only a record built some other way can go deeper;
// the writers that measure and copy records recurse once per level, so a
// deeper record is refused before any of them runs.
inline constexpr std::size_t kMaxRecordDepth = 128;

// Largest id a product may have: ids travel as JSON integers in the
// documents, which the page reads as doubles.
inline constexpr std::uint64_t kMaxProductId = 9'007'199'254'740'991;  // 2^53 - 1

// Ok when `value` nests at most `max_depth` arrays and objects (`[]` has
// depth 1); InvalidResponse otherwise. Iterative, so any depth is safe.
FieldResult<void> check_json_depth(const json::Value& value, std::size_t max_depth = kMaxRecordDepth);

// The depth check, then the compact size check of `cap` (ResponseTooLarge
// above it, equal passes).
FieldResult<void> check_record_bounds(const json::Value& record, std::uint64_t cap = sync::kRecordCap1MiB);

// The optional 3D model reference of a product or variant; at least one
// member is set (a reference without any does not exist).
struct ArModelFields {
  std::optional<std::string> src;       // 1..16,384 bytes
  std::optional<std::string> src_file;  // 1..2,048 bytes
  std::optional<std::string> name_src;  // 1..2,048 bytes
  std::optional<std::int64_t> size_src;  // 1..2^53-1
  std::optional<std::string> ios;       // 1..16,384 bytes
  std::optional<std::string> ios_file;  // 1..2,048 bytes
  std::optional<std::string> name_ios;  // 1..2,048 bytes
  std::optional<std::int64_t> size_ios;  // 1..2^53-1

  bool operator==(const ArModelFields&) const = default;
};

// The record's "ar" member (nullptr when absent). Absent, null, or an object
// whose eight members are all absent, null or "": none. Texts must be
// single-line strings within their caps, sizes a JSON integer or a string
// of 1..16 digits within 1..2^53-1; anything else, or an "ar" that is not an
// object, is InvalidResponse. Other members are ignored.
FieldResult<std::optional<ArModelFields>> normalize_ar_model_fields(const json::Value* ar);

struct ProductProjection {
  std::string id;  // canonical decimal text, 1..2^53-1
  std::optional<std::string> vendor_id;
  std::optional<std::string> sku;
  std::string title;
  std::optional<std::string> category;
  std::optional<std::string> product_type;
  std::string state;  // "draft", "archived" or "active"
  double price = 0;
  std::optional<double> compare_at_price;
  std::optional<std::string> currency;
  double stock = 0;
  std::int64_t variants = 0;  // never negative
  std::optional<std::string> image_url;
  std::optional<ArModelFields> ar;
  std::string remote_updated_at;
  std::optional<std::string> deleted_at;
  std::string payload_json;      // the detail document
  std::string raw_payload_json;  // the summary document
  std::string payload_hash;      // lowercase hex SHA-256 of raw_payload_json

  bool operator==(const ProductProjection&) const = default;
};

// ---- Field readers (each takes the member, nullptr when absent) ----------------

// A JSON integer in the signed or unsigned 64-bit range: its text; a string
// of 1..128 bytes without control characters: the string. Else none.
std::optional<std::string> read_product_id_text(const json::Value* value);

// A single-line string of 1..`cap` bytes, unchanged. Anything else: none.
std::optional<std::string> read_bounded_line_text(const json::Value* value, std::size_t cap);

// A JSON number, or a string of at most 64 bytes that is wholly a decimal
// floating-point literal (sign, digits with an optional point, exponent),
// read as a double; none unless finite.
std::optional<double> read_finite_number(const json::Value* value);

// ---- Small rules ------------------------------------------------------------------

// "active" for active/open/published, "archived" for archived/close/closed/
// rejected (ASCII case ignored, nothing trimmed), "draft" for anything else.
std::string_view product_status_from_text(std::optional<std::string_view> status);

// "in-stock" above 5, "low-stock" above 0, "out-of-stock" otherwise.
std::string_view inventory_state_for_stock(double stock);

// ---- The normalizer --------------------------------------------------------------

// Refuses a record (InvalidResponse unless said otherwise) when it nests
// deeper than kMaxRecordDepth, is larger than 1 MiB as compact JSON
// (ResponseTooLarge), is not an object, or when its "id" is not a positive
// integer up to 2^53-1 (a number, or a string of an optional "+" and
// digits), its "shop_id" text is not `shop_id`, its "vendor_id" is neither
// absent, null nor an id, its "updated_at" is not a readable time string,
// its "title" is not a single-line text of 1..8,192 bytes, its "icon" or
// "cover" is present, not null and not a single-line text of 1..16,384
// bytes, its "ar" is invalid, or its "deleted_at" is neither absent, null
// nor a readable time string. Internal when hashing fails.
//
// The back-office-only members "private_attributes" and "ai_agent" never
// reach either document: only the sealed canonical copy of the record
// keeps them.
FieldResult<ProductProjection> normalize_product_record(const json::Value& record, std::string_view shop_id);

}  // namespace qv::catalog
