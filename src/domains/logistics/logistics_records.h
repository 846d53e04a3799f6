#pragma once
// The logistics records a sync run mirrors into typed rows: warehouses,
// logistic profiles, transportations (delivery methods), transportation
// orders (one delivery of an order) and property sets.
//
// `normalize_logistics_record` accepts a record whole or refuses it whole
// with one code. Contact, location and provider details and merchant-private
// metadata never reach a row: the members of a resource's sensitive list
// are gathered into one compact canonical JSON object, the sensitive part,
// which the page's sealing step seals and then wipes. A record that carries
// `deleted_at` (warehouses, transportations, property sets) stores no
// private data: its sensitive members are not even read.
//
// Every `_json` column and the sensitive part are canonical JSON text
// (members in byte order, numbers as received), so equal data gives equal
// text and an equal `payload_hash`. The hash covers the plain columns only:
// a change in sealed members alone leaves it unchanged.
//
// Members are read in a fixed order, sensitive members first, so of two
// faults in one record the earlier decides the code.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "contract/sync_error.h"
#include "core/crypto.h"
#include "core/json.h"
#include "storage/sealed_payload.h"

namespace qv::logistics {

using sync::SyncErrorCode;
template <class T>
using LogisticsResult = std::expected<T, SyncErrorCode>;
using OptText = std::optional<std::string>;

inline constexpr std::string_view kWarehousesResource = "warehouses";
inline constexpr std::string_view kLogisticProfilesResource = "logistic-profiles";
inline constexpr std::string_view kTransportationsResource = "transportations";
inline constexpr std::string_view kTransportationOrdersResource = "transportation-orders";
inline constexpr std::string_view kPropertySetsResource = "property-sets";

// Largest sensitive part; sealed, it is 58 bytes longer and still fits the
// `secure_payload` columns' bound.
inline constexpr std::size_t kSensitivePartMaxBytes = 4'194'304;
inline constexpr std::size_t kSecurePayloadMaxBytes = kSensitivePartMaxBytes + 58;

// The private members of one record as compact canonical JSON. The bytes
// are overwritten with zeros when the part is dropped, replaced or copied
// over, so a plaintext never outlives its use.
class SensitivePart {
 public:
  // Takes the text over; its allocation is wiped with the part.
  explicit SensitivePart(std::string text) noexcept : text_(std::move(text)) {}
  SensitivePart(const SensitivePart& other);
  SensitivePart(SensitivePart&& other) noexcept;
  SensitivePart& operator=(const SensitivePart& other);
  SensitivePart& operator=(SensitivePart&& other) noexcept;
  ~SensitivePart() { clear(); }

  std::string_view text() const noexcept { return text_; }
  crypto::ByteView bytes() const noexcept { return crypto::as_bytes(text_); }
  bool operator==(const SensitivePart& other) const noexcept { return text_ == other.text_; }
  void clear() noexcept;

 private:
  std::string text_;
};

// Timestamps are "YYYY-MM-DDTHH:MM:SS.mmmZ"; ids canonical decimal text.
struct WarehouseProjection {
  std::string id;
  std::string shop_id;
  OptText vendor_id;
  OptText title;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const WarehouseProjection&) const = default;
};

struct LogisticProfileProjection {
  std::string id;
  std::string shop_id;
  OptText user_id;
  std::string profile_type;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const LogisticProfileProjection&) const = default;
};

struct TransportationProjection {
  std::string id;
  std::string shop_id;
  std::string transportation_type;
  bool is_enabled = false;
  std::string distance_decimal;
  std::string max_weight_decimal;
  std::string max_width_decimal;
  std::string max_length_decimal;
  std::string max_height_decimal;
  std::string eta;
  std::int64_t etd_hours = 0;
  std::string days_json;
  std::string time_spans_json;
  bool includes_holidays = false;
  std::string currency;
  std::string base_cost_decimal;
  std::string distance_coefficient_decimal;
  std::string weight_coefficient_decimal;
  std::string price_coefficient_decimal;
  std::string distance_weight_coefficient_decimal;
  bool has_free_shipping = false;
  std::string free_shipping_limit_decimal;
  bool supports_cod = false;
  bool supports_sod = false;
  OptText title;
  OptText logo_reference;
  bool is_marketplace = false;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const TransportationProjection&) const = default;
};

struct TransportationOrderProjection {
  std::string id;
  std::string shop_id;
  OptText vendor_id;
  std::string transportation_id;
  OptText user_id;
  std::string basket_id;
  OptText vendor_order_id;
  std::string status;
  OptText scheduled_at;
  OptText sent_at;
  OptText delivered_at;
  OptText returned_at;
  OptText paid_at;
  std::string distance_decimal;
  OptText person_id;
  OptText service_id;
  std::string amount_decimal;
  std::string currency;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const TransportationOrderProjection&) const = default;
};

struct PropertySetProjection {
  std::string id;
  std::string shop_id;
  OptText user_id;
  std::string title;
  OptText description;
  OptText variants_json;
  OptText fields_json;
  OptText cluster_id;
  OptText translations_json;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const PropertySetProjection&) const = default;
};

using LogisticsRow = std::variant<WarehouseProjection, LogisticProfileProjection, TransportationProjection,
                                  TransportationOrderProjection, PropertySetProjection>;

// One normalized record: its row and what is to be sealed beside it.
struct LogisticsRecord {
  LogisticsRow row;
  // The plaintext, until the sealing step seals or drops it.
  std::optional<SensitivePart> sensitive;
  // Whether the record had a sensitive part; stays set once the plaintext
  // is gone, so the writer can refuse an envelope without a part.
  bool has_sensitive_part = false;
  // Set by the sealing step in place of `sensitive`.
  std::optional<storage::SealedPayload> envelope;

  bool operator==(const LogisticsRecord&) const = default;
};

// The row's id, shop id and remote update time, whatever its kind.
const std::string& logistics_row_id(const LogisticsRow& row);
const std::string& logistics_row_shop_id(const LogisticsRow& row);
const std::string& logistics_row_updated_at(const LogisticsRow& row);

// InvalidRequest for a resource other than the five (compared byte for
// byte); ResponseTooLarge for a record past 16 MiB of compact JSON, a
// structured member past its cap or a sensitive part past 4 MiB;
// InvalidShopId when `expected_shop_id` is no positive id text;
// InvalidResponse for anything else refused (another shop's record
// included).
LogisticsResult<LogisticsRecord> normalize_logistics_record(std::string_view resource, const json::Value& record,
                                                            std::string_view expected_shop_id);
LogisticsResult<LogisticsRecord> normalize_transportation_record(const json::Value& record,
                                                                 std::string_view expected_shop_id);
LogisticsResult<LogisticsRecord> normalize_transportation_order_record(const json::Value& record,
                                                                       std::string_view expected_shop_id);

// ---- Member readers ------------------------------------------------------------

enum class StructuredKind : std::uint8_t { Array, Object, Either };

// Absent or null: none. A value of `kind`: its canonical copy, or
// ResponseTooLarge when its compact text is past `cap` bytes. Any other
// value: InvalidResponse.
LogisticsResult<std::optional<json::Value>> read_json_optional_structured(const json::Object& object,
                                                                          std::string_view member, std::size_t cap,
                                                                          StructuredKind kind);
// The same rule; the compact canonical text instead of the value.
LogisticsResult<OptText> read_json_optional_structured_text(const json::Object& object, std::string_view member,
                                                            std::size_t cap, StructuredKind kind);
// A required array of at most 1 MiB as canonical text; absent or null fails.
LogisticsResult<std::string> read_json_required_array_text(const json::Object& object, std::string_view member);

// A required text of 1..64 bytes equal, byte for byte, to one of `allowed`.
LogisticsResult<std::string> read_json_required_enum_text(const json::Object& object, std::string_view member,
                                                          std::span<const std::string_view> allowed);

// "currency": 3..16 characters of ASCII letters, digits and "-", upper-cased.
LogisticsResult<std::string> read_logistics_currency(const json::Object& object);

// "etd": a number written only with digits, or a string of 1..20 characters
// of an optional "+" and digits; at most 2^63-1.
LogisticsResult<std::int64_t> read_transportation_etd_hours(const json::Object& object);

// ---- Payload hashes ----------------------------------------------------------------

// The hashed text of a row: its plain columns as one compact JSON object in
// column order (none as null), without payload_hash.
std::string serialize_warehouse_projection(const WarehouseProjection& row);
std::string serialize_logistic_profile_projection(const LogisticProfileProjection& row);
std::string serialize_transportation_projection(const TransportationProjection& row);
std::string serialize_transportation_order_projection(const TransportationOrderProjection& row);
std::string serialize_property_set_projection(const PropertySetProjection& row);

// Lowercase hex SHA-256 of the text's length (8 bytes, big-endian) followed
// by the text. Internal when the digest engine fails.
LogisticsResult<std::string> logistics_payload_hash(std::string_view hashed_text);

LogisticsResult<std::string> warehouse_projection_hash(const WarehouseProjection& row);
LogisticsResult<std::string> logistic_profile_projection_hash(const LogisticProfileProjection& row);
LogisticsResult<std::string> transportation_projection_hash(const TransportationProjection& row);
LogisticsResult<std::string> transportation_order_projection_hash(const TransportationOrderProjection& row);
LogisticsResult<std::string> property_set_projection_hash(const PropertySetProjection& row);

}  // namespace qv::logistics
