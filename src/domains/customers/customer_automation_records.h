#pragma once
// The records of the four resources whose members are private: customers,
// reviews, shop logs and webhooks. A normalizer turns one wire record into
// one projection row that holds no name, e-mail address, phone number,
// free text, URL path or private metadata in plain form (names, e-mail
// addresses and phones only as display masks), the row's payload hash, and
// the private members as separate plaintexts that the page's sealing step
// seals (or drops, when the shop does not mirror them).
//
// A record is accepted whole or refused whole with one code. A deleted
// customer or review reads none of its private members, so a bad value
// there cannot refuse it.
//
// One leniency beyond the strict rules: a customer's `birthday` that holds
// a calendar date without a time of day is left out of the sealed part and
// reported in `birthday_dropped` (the page counts it as a warning) instead
// of refusing the customer, so one odd member does not drop a real
// customer from every list.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "domains/customers/customer_automation_fields.h"
#include "storage/sealed_payload.h"
#include "sync/sync_warnings.h"

namespace qv::customers {

inline constexpr std::string_view kCustomersResource = "customers";
inline constexpr std::string_view kReviewsResource = "reviews";
inline constexpr std::string_view kShopLoggingsResource = "shop-loggings";
inline constexpr std::string_view kWebhooksResource = "webhooks";
// The seal scope of a customer's buyer identity; readers use the same.
inline constexpr std::string_view kBuyerIdentityScope = "customer-buyer-identity";

inline constexpr std::uint32_t kDefaultShopLogRetentionDays = 30;
inline constexpr std::uint32_t kMaxShopLogRetentionDays = 36'500;

// Compared byte for byte. The numbers pick the upsert and the purge.
enum class CustomerAutomationKind : std::uint8_t { Customers = 0, Reviews = 1, ShopLoggings = 2, Webhooks = 3, Other = 4 };
CustomerAutomationKind customer_automation_resource_kind(std::string_view resource) noexcept;
// The resource name of one of the four kinds ("" for Other); also the
// scope its general sealed part is sealed under.
std::string_view customer_automation_resource_name(CustomerAutomationKind kind) noexcept;

// A sealed part on its way to the table: the plaintext until the sealing
// step ran, then the envelope (or nothing, when the part is not stored).
struct SealedPart {
  std::optional<PlainPart> plaintext;
  std::optional<storage::SealedPayload> envelope;

  bool operator==(const SealedPart&) const = default;
};

// Timestamps "YYYY-MM-DDTHH:MM:SS.mmmZ"; ids canonical decimal text.
struct CustomerProjection {
  std::string id;
  std::string shop_id;
  std::string source;
  OptText name_masked;
  OptText email_masked;
  OptText phone_masked;
  OptText country_code;
  OptText loyalty_level;
  bool is_subscribed = false;
  OptText currency;
  OptText last_login_at;
  OptText last_purchase_at;
  std::int64_t chips = 0;
  bool has_access = false;
  bool is_banned = false;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const CustomerProjection&) const = default;
};

struct ReviewProjection {
  std::string id;
  std::string shop_id;
  std::string source;
  OptText image_reference;
  std::optional<std::int64_t> rating;
  OptText sentiment;
  bool has_body = false;
  OptText reviewer_name_masked;
  OptText reviewer_email_masked;
  bool is_approved = false;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  OptText deleted_at;
  std::string payload_hash;

  bool operator==(const ReviewProjection&) const = default;
};

struct ShopLoggingProjection {
  std::string id;
  std::string shop_id;
  std::string trigger_kind;
  std::string log_type;
  OptText officer_id;
  OptText customer_id;
  OptText product_id;
  std::int64_t code = 0;
  std::string action_name;
  bool has_message = false;
  bool has_link = false;
  OptText flagged_at;
  std::string remote_created_at;
  std::string remote_updated_at;
  std::string retention_expires_at;
  std::string payload_hash;

  bool operator==(const ShopLoggingProjection&) const = default;
};

struct WebhookProjection {
  std::string id;
  std::string shop_id;
  std::string webhook_type;
  std::int64_t fails = 0;
  OptText endpoint_origin;
  bool has_owner = false;
  OptText public_attributes_json;
  OptText remote_created_at;
  std::string remote_updated_at;
  std::string payload_hash;

  bool operator==(const WebhookProjection&) const = default;
};

struct CustomerRecord {
  CustomerProjection row;
  SealedPart sensitive;       // CustomerSensitivePayload, scope "customers"
  SealedPart buyer_identity;  // SealedCustomerIdentity, scope kBuyerIdentityScope
  bool birthday_dropped = false;

  bool operator==(const CustomerRecord&) const = default;
};

struct ReviewRecord {
  ReviewProjection row;
  SealedPart sensitive;

  bool operator==(const ReviewRecord&) const = default;
};

struct ShopLogRecord {
  ShopLoggingProjection row;
  SealedPart sensitive;

  bool operator==(const ShopLogRecord&) const = default;
};

struct WebhookRecord {
  WebhookProjection row;
  SealedPart sensitive;  // always has a plaintext once normalized

  bool operator==(const WebhookRecord&) const = default;
};

using CustomerAutomationRecord = std::variant<CustomerRecord, ReviewRecord, ShopLogRecord, WebhookRecord>;

// The row's id, shop id and remote update time, whatever its kind.
const std::string& automation_row_id(const CustomerAutomationRecord& record);
const std::string& automation_row_shop_id(const CustomerAutomationRecord& record);
const std::string& automation_row_updated_at(const CustomerAutomationRecord& record);

// A refused webhook: its code and which member failed how.
struct WebhookRejection {
  SyncErrorCode code = SyncErrorCode::InvalidResponse;
  sync::ProjectionRejectionKey detail;
};

// InvalidRequest for a resource other than the four. For every record:
// ResponseTooLarge past 16 MiB as compact JSON, InvalidShopId when
// `expected_shop_id` is no positive id, InvalidResponse for a record that
// is no object; then the kind's rules. `retention_days` (the manifest's)
// matters to shop logs only: outside 1..36,500 it refuses every one.
AutomationResult<CustomerAutomationRecord> normalize_customer_automation_record(
    std::string_view resource, const json::Value& record, std::string_view expected_shop_id,
    std::optional<std::uint32_t> retention_days);

// The shop-log rules (the dispatch's kind 2), prologue included.
AutomationResult<ShopLogRecord> normalize_shop_log_record(const json::Value& record, std::string_view expected_shop_id,
                                                          std::optional<std::uint32_t> retention_days);

// The webhook rules with the diagnostic of the step that failed.
std::expected<WebhookRecord, WebhookRejection> normalize_webhook_record(const json::Value& record,
                                                                        std::string_view expected_shop_id);

// The origin of a webhook's endpoint: `url` must be a string of 1..16,384
// bytes without control characters that parses as an absolute http or
// https URL; its origin's ASCII serialization (lower-case scheme and host,
// the port only when not the scheme's default, never credentials, path,
// query or fragment), at most 2,048 bytes. Anything else fails.
AutomationResult<std::string> webhook_endpoint_origin(const json::Value& url);

// `instant` plus whole days; none outside years 0000..9999.
std::optional<std::string> add_retention_days(std::string_view canonical_timestamp, std::uint32_t days);

// "rating": absent or null none; else a count (number or digit string) of
// 1..5.
AutomationResult<std::optional<std::int64_t>> read_review_rating(const json::Object& object);

// The hash texts: a row's fields in table order as one compact JSON object
// (none as null), payload_hash left out. serialize_* give the row's hash.
std::string customer_projection_hash_text(const CustomerProjection& row);
std::string review_projection_hash_text(const ReviewProjection& row);
std::string shop_log_projection_hash_text(const ShopLoggingProjection& row);
std::string webhook_projection_hash_text(const WebhookProjection& row);
AutomationResult<std::string> serialize_customer_projection(const CustomerProjection& row);
AutomationResult<std::string> serialize_review_projection(const ReviewProjection& row);
AutomationResult<std::string> serialize_shop_log_projection(const ShopLoggingProjection& row);
AutomationResult<std::string> serialize_webhook_projection(const WebhookProjection& row);

}  // namespace qv::customers
