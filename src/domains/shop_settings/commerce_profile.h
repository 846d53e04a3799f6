#pragma once
// The commerce profile of a shop: eight sync resources (tax profiles, VAT
// overrides, bills, basket item returns, lottery orders, shop profiles,
// shop preferences, FAQs) turned, record by record, into typed projection
// rows, and the field readers every one of their members goes through.
//
// Financial values, recipient identities, customer-authored content and
// private metadata get no plain field: they travel only in the row's
// sensitive plaintext, which the sealing step seals (or drops) before the
// store writes the row. The plaintext is
//
//   "quorvane.desktop.commerce-profile-sensitive.v1", one 0x00 byte, then
//   the compact JSON of an object of the resource's sensitive members
//   (members in ascending byte order at every level, absent ones left out;
//   decimals as the JSON number or text they arrived as)
//
// at most 4,194,304 bytes in all. `payload_hash` is the lowercase hex
// SHA-256 of the compact JSON of the row's fields in the resource's fixed
// order; the sensitive members take no part in it.
//
// Reader results: a value, none (absent or null) or a code. Only three
// codes occur: InvalidRequest (a bad scope shop id from the caller),
// InvalidResponse (a bad member) and ResponseTooLarge. Lengths count UTF-8
// bytes.
//
// Pure functions; callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/crypto.h"
#include "core/json.h"
#include "sync/wire_fields.h"

namespace qv::shop_settings {

using sync::FieldResult;
using sync::OptionalText;
using sync::SyncErrorCode;

// In the order of the resource table.
enum class CommerceProfileKind : std::uint8_t {
  TaxProfiles = 0,
  Vats = 1,
  Bills = 2,
  BasketItemReturns = 3,
  LotteryOrders = 4,
  ShopProfiles = 5,
  ShopPreferences = 6,
  Faqs = 7,
};
inline constexpr std::size_t kCommerceProfileKindCount = 8;

struct CommerceProfileResource {
  CommerceProfileKind kind;
  std::string_view name;   // the manifest's resource name
  std::string_view table;  // its projection table
  bool tombstones;         // whether its table keeps `deleted_at`
};

std::span<const CommerceProfileResource, kCommerceProfileKindCount> commerce_profile_resources() noexcept;
// By exact, case-sensitive name; nullptr for any other.
const CommerceProfileResource* find_commerce_profile_resource(std::string_view name) noexcept;
const CommerceProfileResource& commerce_profile_resource(CommerceProfileKind kind) noexcept;

inline constexpr std::string_view kCommerceProfileSensitivePurpose = "quorvane.desktop.commerce-profile-sensitive.v1";
inline constexpr std::size_t kCommerceProfileSensitiveMaxBytes = 4'194'304;
// The JSON part must stay below this, so label, 0x00 and JSON fit 4 MiB.
inline constexpr std::size_t kCommerceProfileSensitiveJsonLimit = 4'194'258;
inline constexpr std::uint64_t kCommerceProfileRecordMaxBytes = 16'777'216;
inline constexpr std::uint64_t kProfileJsonMaxBytes = 2'097'152;
inline constexpr std::int64_t kFaqPriorityBound = 1'000'000'000;

// The sensitive plaintext. Its bytes are overwritten with zeros whenever
// the buffer lets them go.
class CommerceProfileSensitivePayload {
 public:
  CommerceProfileSensitivePayload() = default;
  explicit CommerceProfileSensitivePayload(std::string bytes) noexcept : bytes_(std::move(bytes)) {}
  CommerceProfileSensitivePayload(const CommerceProfileSensitivePayload& other) : bytes_(other.bytes_) {}
  CommerceProfileSensitivePayload(CommerceProfileSensitivePayload&& other) noexcept;
  CommerceProfileSensitivePayload& operator=(const CommerceProfileSensitivePayload& other);
  CommerceProfileSensitivePayload& operator=(CommerceProfileSensitivePayload&& other) noexcept;
  ~CommerceProfileSensitivePayload() { clear(); }

  std::string_view text() const noexcept { return bytes_; }
  crypto::ByteView bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
  }
  std::size_t size() const noexcept { return bytes_.size(); }
  // The JSON after the label and its 0x00 byte.
  std::string_view json() const noexcept;
  void clear() noexcept;
  bool operator==(const CommerceProfileSensitivePayload& other) const { return bytes_ == other.bytes_; }

 private:
  std::string bytes_;
};

// ---- Row fields per resource (named as their columns) ------------------------

struct TaxProfileRow {
  std::string name;
  std::optional<std::string> label;
  std::optional<std::string> icon_reference;
  bool is_enabled = false;
  bool prices_include_tax = false;
  bool taxes_shipping = false;
  bool uses_fixed_rates = false;
  bool pos_prices_include_tax = false;
  bool operator==(const TaxProfileRow&) const = default;
};

struct VatOverrideRow {
  std::string vat_id;
  std::optional<std::string> profile_id;
  std::optional<std::string> label;
  bool operator==(const VatOverrideRow&) const = default;
};

// Live only but the two flags, which a tombstone has false.
struct BillRow {
  std::optional<std::string> order_id;
  std::optional<std::string> bill_type;
  std::optional<std::string> order_type;
  std::optional<std::string> status;
  bool has_payment = false;
  bool has_issued_order = false;
  bool operator==(const BillRow&) const = default;
};

struct BasketItemReturnRow {
  std::optional<std::string> item_id;  // required on a live record
  std::optional<std::string> state;
  bool has_image = false;
  bool has_video = false;
  bool has_voice = false;
  std::optional<std::string> vendor_id;
  std::optional<std::string> vendor_order_id;
  bool operator==(const BasketItemReturnRow&) const = default;
};

struct LotteryOrderRow {
  std::string lottery_id;
  bool is_used = false;
  bool is_paid = false;
  std::optional<std::string> product_id;
  std::optional<std::string> variant_id;
  bool has_order = false;
  bool has_gift_card = false;
  bool operator==(const LotteryOrderRow&) const = default;
};

struct ShopProfileRow {
  std::string profile_type;
  std::optional<std::string> body;
  bool operator==(const ShopProfileRow&) const = default;
};

struct ShopPreferenceRow {
  bool order_enabled = false;
  bool return_enabled = false;
  bool pos_enabled = false;
  bool velmora_enabled = false;
  bool report_enabled = false;
  bool bulk_enabled = false;
  bool operator==(const ShopPreferenceRow&) const = default;
};

struct FaqRow {
  std::int64_t priority = 0;
  std::optional<std::string> tag;
  bool has_answer = false;
  bool operator==(const FaqRow&) const = default;
};

// Indexed like CommerceProfileKind.
using CommerceProfileFields = std::variant<TaxProfileRow, VatOverrideRow, BillRow, BasketItemReturnRow,
                                           LotteryOrderRow, ShopProfileRow, ShopPreferenceRow, FaqRow>;

// One normalized record. Times are "YYYY-MM-DDTHH:MM:SS.mmmZ".
struct CommerceProfileRecord {
  CommerceProfileKind kind = CommerceProfileKind::TaxProfiles;
  std::string id;
  std::string shop_id;
  CommerceProfileFields fields;
  // Compact canonical JSON; always none for FAQs and tombstones.
  std::optional<std::string> public_attributes_json;
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;
  // Set only for a tombstone of bills, basket item returns or FAQs.
  std::optional<std::string> deleted_at;
  std::string payload_hash;
  // The plaintext until sealed or dropped; none for a tombstone.
  std::optional<CommerceProfileSensitivePayload> sensitive;
  // Whether the record had a plaintext; stays set once it was sealed or
  // dropped, so the store can tell a stray envelope.
  bool has_sensitive_part = false;
  // The record carried a non-null "deleted_at", whatever its kind: the
  // canonical mirror holds it as deleted. Five kinds store such a record
  // like a live one; this keeps it from taking a unique key from a live row.
  bool deleted_in_mirror = false;

  bool operator==(const CommerceProfileRecord&) const = default;
};

// ---- Normalizer -------------------------------------------------------------------

// One wire record of `resource` for the running sync's shop. InvalidRequest
// for a resource outside the eight or a bad scope shop id; InvalidResponse
// or ResponseTooLarge for a record to be counted and skipped.
FieldResult<CommerceProfileRecord> normalize_commerce_profile_record(std::string_view resource,
                                                                     const json::Value& record,
                                                                     std::string_view scope_shop_id);

// One member of the sensitive object: absent, a text (written as a JSON
// text), or a JSON value of the record (a decimal's number or text, a
// nested document). Views: what they point at must outlive the build.
struct SensitiveMember {
  std::string_view name;
  std::variant<std::monostate, std::string_view, const json::Value*> value;
};

// Label, 0x00 and the members' compact JSON (present ones only, in
// ascending byte order of their names). ResponseTooLarge when the JSON has
// 4,194,258 bytes or more.
FieldResult<CommerceProfileSensitivePayload> build_commerce_profile_sensitive_part(
    std::span<const SensitiveMember> members);

// The row's hash over its fields in the kind's fixed order. InvalidResponse
// when the JSON cannot be written or hashed.
FieldResult<std::string> commerce_profile_payload_hash(const CommerceProfileRecord& record);

// ---- Field readers ------------------------------------------------------------------

// The gate: compact JSON within 16 MiB (else ResponseTooLarge), the scope
// shop id 1..128 bytes, trimmed, without NUL (else InvalidRequest), then an
// object (else InvalidResponse).
FieldResult<const json::Object*> check_commerce_profile_record(const json::Value& record,
                                                               std::string_view scope_shop_id);

// A text, or a number that reads as a signed or unsigned 64-bit integer
// (taken as its text); then 1..128 bytes, trimmed, no control character.
OptionalText read_profile_optional_id(const json::Object& record, std::string_view name);
FieldResult<std::string> read_profile_id(const json::Object& record, std::string_view name);
// "shop_id" by read_profile_id, equal to the scope shop id byte for byte.
FieldResult<std::string> read_profile_shop_id(const json::Object& record, std::string_view scope_shop_id);
// Required: a number (kept with its text), or a text of 1..128 bytes of
// digits, "+", "-", ".", "E" and "e" (kept as that text).
FieldResult<json::Value> read_profile_decimal(const json::Object& record, std::string_view name);
// An array or object: its canonical copy; compact form over 2 MiB:
// ResponseTooLarge.
FieldResult<std::optional<json::Value>> read_profile_json(const json::Object& record, std::string_view name);
// "public_attributes" by read_profile_json, as compact JSON text.
OptionalText read_profile_public_attributes(const json::Object& record);
// read_json_nonempty_text with the cap; none fails.
FieldResult<std::string> read_profile_line_text(const json::Object& record, std::string_view name,
                                                std::size_t cap);
// A text of at most `cap` bytes without NUL (other control characters and
// the empty text pass).
OptionalText read_profile_text(const json::Object& record, std::string_view name, std::size_t cap);
// read_profile_text with the cap 65,536; none fails.
FieldResult<std::string> read_profile_required_text(const json::Object& record, std::string_view name);
// true/false, or a number reading as the signed integer 0 or 1; absent or
// null give false.
FieldResult<bool> read_profile_flag(const json::Object& record, std::string_view name);
// A text of 1..64 bytes without control characters that parses as a
// remote timestamp, in the canonical form.
OptionalText read_profile_timestamp(const json::Object& record, std::string_view name);
FieldResult<std::string> read_profile_updated_at(const json::Object& record);
// "priority": a signed 64-bit integer (number, or text of a sign and
// digits) from -1e9 to 1e9; absent or null give 0.
FieldResult<std::int64_t> read_faq_priority(const json::Object& record);

// A copy whose objects hold their members in ascending byte order at every
// level. Never fails.
json::Value canonical_json_copy(const json::Value& value);

}  // namespace qv::shop_settings
