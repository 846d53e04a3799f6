// Shop logs and webhooks: the two customer-automation resources without a
// deleted form.

#include <algorithm>
#include <utility>

#include "core/expected.h"
#include "core/text.h"
#include "core/time.h"
#include "core/whatwg_url.h"
#include "domains/customers/customer_automation_records.h"

namespace qv::customers {
namespace {

using Field = sync::ProjectionField;
using Reason = sync::ProjectionReason;
using ValueType = sync::ProjectionValueType;

// Shorthand for a value that breaks the expected form. Errors of the shared readers keep their own
// code, as QV_TRY passes them on.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

constexpr std::size_t kLinkMaxBytes = 8'192;
constexpr std::size_t kActionNameMaxBytes = 64;
constexpr std::size_t kUrlMaxBytes = 16'384;
constexpr std::size_t kOriginMaxBytes = 2'048;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Builds the rejection for one failed step. The caller names the reason that fits its step, and
// the code may override it: a user id step that fails with ResponseTooLarge reports RecordBounds,
// not InvalidIdentifier. InvalidResponse and InvalidShopId keep the step's reason; other codes
// become Internal.
std::unexpected<WebhookRejection> refuse(SyncErrorCode code, Field field, ValueType type, Reason reason) {
  // The reason follows the code where the code says more than the step.
  if (code == SyncErrorCode::ResponseTooLarge) {
    reason = Reason::RecordBounds;
  } else if (code != SyncErrorCode::InvalidResponse && code != SyncErrorCode::InvalidShopId) {
    reason = Reason::Internal;
  }
  return std::unexpected(WebhookRejection{code, {field, type, reason}});
}

}  // namespace

// Returns nothing when the timestamp does not parse, or when the later time cannot be represented
// or formatted. Days are fixed spans of 86,400 seconds, so 90 days add 7,776,000 seconds.
std::optional<std::string> add_retention_days(std::string_view canonical_timestamp, std::uint32_t days) {
  const auto instant = time::parse_rfc3339(canonical_timestamp);
  if (!instant) return std::nullopt;
  // The cast comes before the multiplication. In 32 bits the product would wrap from 49,711 days
  // on.
  const auto later = time::add_seconds(*instant, static_cast<std::int64_t>(days) * kSecondsPerDay);
  if (!later) return std::nullopt;
  return time::format_utc_millis(*later);
}

// Splits a log into a plain row and a sensitive part. The message and link texts go only into the
// sensitive part, and the row keeps just two flags that say whether they were there. The first
// field that fails refuses the whole record.
AutomationResult<ShopLogRecord> normalize_shop_log_record(const json::Value& record, std::string_view expected_shop_id,
                                                          std::optional<std::uint32_t> retention_days) {
  // A manifest value out of range refuses every record before any is read.
  const std::uint32_t days = retention_days.value_or(kDefaultShopLogRetentionDays);
  // Zero is refused here and not lifted to the default below, so this check must stay ahead of the
  // maximum.
  if (days < 1 || days > kMaxShopLogRetentionDays) return invalid();
  // The default is also the lower limit: a shorter retention is accepted but the log is kept for
  // the default period. Only a longer one changes the expiry.
  const std::uint32_t period = std::max(days, kDefaultShopLogRetentionDays);

  QV_TRY_VOID(sync::check_json_within_16mib(record));
  QV_TRY_VOID(sync::check_positive_id_text(expected_shop_id));
  if (!record.is_object()) return invalid();
  const json::Object& object = record.as_object();

  ShopLogRecord out;
  ShopLoggingProjection& row = out.row;
  QV_TRY(const OptText message, sync::read_json_optional_multiline_64k(object, "message"));
  QV_TRY(const OptText link, sync::read_json_nonempty_text(object, "link", kLinkMaxBytes));
  // With neither text present the sensitive part keeps its initial state, and no empty object is
  // stored for it.
  if (message || link) {
    json::Object sensitive;
    if (message) sensitive.set("message", json::Value(*message));
    if (link) sensitive.set("link", json::Value(*link));
    QV_TRY(PlainPart part, PlainPart::canonical(json::Value(std::move(sensitive)), kSensitivePartMaxBytes));
    out.sensitive.plaintext = std::move(part);
  }

  // The retention period runs from the log's creation on the platform, not from the time it was
  // fetched, so fetching the same log again with the same retention gives the same expiry.
  QV_TRY(row.remote_created_at, sync::read_json_required_timestamp(object, "created_at"));
  auto expires = add_retention_days(row.remote_created_at, period);
  if (!expires) return invalid();
  row.retention_expires_at = std::move(*expires);

  QV_TRY(row.id, sync::read_json_required_positive_id(object, "id"));
  QV_TRY(row.shop_id, sync::require_record_shop_id(object, expected_shop_id));
  // The lists are closed: a trigger or type not named here refuses the record, so a new platform
  // value has to be added before such logs are accepted.
  QV_TRY(row.trigger_kind, read_json_required_enum_text(object, "trigger", {"SYSTEM", "ADMIN", "CUSTOMER", "EXTERNAL"}));
  QV_TRY(row.log_type, read_json_required_enum_text(object, "type", {"LOG", "WARNING", "ERROR"}));
  QV_TRY(row.officer_id, sync::read_json_optional_positive_id(object, "officer_id"));
  QV_TRY(row.customer_id, sync::read_json_optional_positive_id(object, "customer_id"));
  QV_TRY(row.product_id, sync::read_json_optional_positive_id(object, "product_id"));
  QV_TRY(row.code, sync::read_json_required_non_negative(object, "code"));
  QV_TRY(row.action_name, read_json_required_text(object, "name", kActionNameMaxBytes));
  QV_TRY(row.flagged_at, sync::read_json_optional_timestamp(object, "flagged_at"));
  QV_TRY(row.remote_updated_at, sync::read_json_required_timestamp(object, "updated_at"));
  row.has_message = message.has_value();
  row.has_link = link.has_value();
  // Must stay last, because it is computed from the filled row and a field set afterwards would be
  // missed. It sees only the row, so the message and link texts cannot enter it.
  QV_TRY(row.payload_hash, serialize_shop_log_projection(row));
  return out;
}

// Reduces a URL to scheme, host and any non-default port, so path, query and credentials do not
// reach the plain row. Only http and https with a host are accepted.
AutomationResult<std::string> webhook_endpoint_origin(const json::Value& url) {
  if (!url.is_string()) return invalid();
  const std::string_view text = url.as_string();
  // Control characters are looked for in the raw text, because a WHATWG parser silently strips
  // tabs and line breaks and the URL would then pass as a different one.
  if (text.empty() || text.size() > kUrlMaxBytes || text::has_control(text)) return invalid();
  const auto parsed = url::parse_whatwg_url(text);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->has_host) return invalid();
  std::string origin = parsed->origin();
  // The origin has its own, lower limit: a URL within 16,384 bytes is still refused when its
  // origin is longer than 2,048.
  if (origin.empty() || origin.size() > kOriginMaxBytes || text::has_control(origin)) return invalid();
  return origin;
}

// Like the shop log, but a failure also names the field, the type found there and a reason. The
// first failing step answers, so with several bad fields the order of the steps decides which one
// is reported.
std::expected<WebhookRecord, WebhookRejection> normalize_webhook_record(const json::Value& record,
                                                                        std::string_view expected_shop_id) {
  if (auto bounded = sync::check_json_within_16mib(record); !bounded) {
    return refuse(bounded.error(), Field::Record, projection_value_type(&record), Reason::RecordBounds);
  }
  if (auto shop = sync::check_positive_id_text(expected_shop_id); !shop) {
    return refuse(shop.error(), Field::ExpectedShop, ValueType::String, Reason::InvalidIdentifier);
  }
  if (!record.is_object()) {
    return refuse(SyncErrorCode::InvalidResponse, Field::Record, projection_value_type(&record), Reason::InvalidShape);
  }
  const json::Object& object = record.as_object();
  // Looks at the record as received, so a rejection can tell which type the platform sent. It is
  // evaluated only when a step fails.
  const auto type_of = [&](std::string_view name) { return projection_value_type(sync::wire_member(object, name)); };

  WebhookRecord out;
  WebhookProjection& row = out.row;
  const json::Value* url = sync::wire_member(object, "url");
  if (url != nullptr && !url->is_null()) {
    auto origin = webhook_endpoint_origin(*url);
    if (!origin) return refuse(origin.error(), Field::Url, type_of("url"), Reason::InvalidUrl);
    row.endpoint_origin = std::move(*origin);
  } else {
    // An explicit null is treated like an absent URL. Resetting the pointer keeps the null out of
    // the sensitive part below.
    url = nullptr;
  }

  auto user_id = sync::read_json_required_positive_id(object, "user_id");
  if (!user_id) return refuse(user_id.error(), Field::UserId, type_of("user_id"), Reason::InvalidIdentifier);
  // The row records only that there is an owner; the id itself goes into the sensitive part.
  row.has_owner = true;
  auto private_attributes = read_json_optional_container(object, "private_attributes", true);
  if (!private_attributes) {
    return refuse(private_attributes.error(), Field::PrivateAttributes, type_of("private_attributes"),
                  Reason::InvalidJsonShape);
  }
  auto ai_agent = read_json_optional_container(object, "ai_agent", true);
  if (!ai_agent) return refuse(ai_agent.error(), Field::AiAgent, type_of("ai_agent"), Reason::InvalidJsonShape);

  // The owner id is required, so unlike a shop log a webhook always has a sensitive part. The
  // other members are added only when present.
  json::Object sensitive;
  sensitive.set("user_id", json::Value(std::move(*user_id)));
  // The URL exactly as received: only the origin is normalized.
  if (url != nullptr) sensitive.set("url", *url);
  if (*private_attributes != nullptr) sensitive.set("private_attributes", **private_attributes);
  if (*ai_agent != nullptr) sensitive.set("ai_agent", **ai_agent);
  // The limit applies to the members together, so attributes that passed their own checks can
  // still be refused here as one object too large.
  auto part = PlainPart::canonical(json::Value(std::move(sensitive)), kSensitivePartMaxBytes);
  if (!part) return refuse(part.error(), Field::SensitivePayload, ValueType::Object, Reason::RecordBounds);
  out.sensitive.plaintext = std::move(*part);

  auto id = sync::read_json_required_positive_id(object, "id");
  if (!id) return refuse(id.error(), Field::Id, type_of("id"), Reason::InvalidIdentifier);
  row.id = std::move(*id);
  // A record that names another shop is refused, which keeps it from being stored under the
  // expected one.
  auto shop_id = sync::require_record_shop_id(object, expected_shop_id);
  if (!shop_id) return refuse(shop_id.error(), Field::ShopId, type_of("shop_id"), Reason::ScopeMismatch);
  row.shop_id = std::move(*shop_id);
  auto type = read_json_required_enum_text(object, "type",
                                           {"Inventory", "OnlineOrder", "PosOrder", "VelmoraOrder", "TavixOrder",
                                            "FulfillmentOrder", "Register", "Leave"});
  if (!type) return refuse(type.error(), Field::Type, type_of("type"), Reason::InvalidEnum);
  row.webhook_type = std::move(*type);
  auto fails = sync::read_json_required_non_negative(object, "fails");
  if (!fails) return refuse(fails.error(), Field::Fails, type_of("fails"), Reason::InvalidCount);
  row.fails = *fails;
  auto attributes = read_public_attributes_json(object);
  if (!attributes) {
    return refuse(attributes.error(), Field::PublicAttributes, type_of("public_attributes"), Reason::InvalidJsonShape);
  }
  row.public_attributes_json = std::move(*attributes);
  auto created = sync::read_json_optional_timestamp(object, "created_at");
  if (!created) return refuse(created.error(), Field::CreatedAt, type_of("created_at"), Reason::InvalidTimestamp);
  row.remote_created_at = std::move(*created);
  auto updated = sync::read_json_required_timestamp(object, "updated_at");
  if (!updated) return refuse(updated.error(), Field::UpdatedAt, type_of("updated_at"), Reason::InvalidTimestamp);
  row.remote_updated_at = std::move(*updated);
  // Needs the complete row, so new row fields must be set above this line. No single wire field is
  // to blame when it fails, hence the type Missing.
  auto hash = serialize_webhook_projection(row);
  if (!hash) return refuse(hash.error(), Field::ProjectionHash, ValueType::Missing, Reason::Internal);
  row.payload_hash = std::move(*hash);
  return out;
}

}  // namespace qv::customers
