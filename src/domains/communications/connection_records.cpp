/*
 * Turns one JSON record of a connection or assistant resource into the record that the upsert
 * stores. A dispatcher picks a builder by resource kind; the builder reads the members in a fixed
 * order, puts them into columns through a RowBuilder and fills the common fields, such as the ids
 * and times, through a reference to the same record. The first member that fails its rule ends the
 * builder with that error, so the reading order decides which error a record with several bad
 * members reports. The two log builders start with the creation time because their expiry is
 * computed from it.
 */
#include "domains/communications/connection_records.h"

#include <array>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "domains/communications/communications_fields.h"
#include "domains/communications/communications_resources.h"
#include "domains/communications/communications_sensitive.h"
#include "sync/wire_fields.h"

namespace qv::communications {
namespace {

using K = CommunicationsResourceKind;
using sync::json_bounded_text;
using sync::read_json_optional_positive_id;
using sync::read_json_optional_text;
using sync::read_json_optional_timestamp;
using sync::read_json_required_positive_id;
using sync::read_json_required_timestamp;
using sync::wire_member;

// Blames the content of the record. The dispatcher's Internal answer, by contrast, means that the
// caller passed a kind that does not belong here.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// The text caps matter beyond this file: the upsert does not re-check column bounds, and a value
// outside a column's CHECK fails the statement and with it the rest of the page. Keep each cap no
// wider than its column.
constexpr std::size_t kSlugBytes = 64;
constexpr std::size_t kAgentNameBytes = 128;
constexpr std::size_t kAuthMethodBytes = 32;
constexpr std::size_t kStatusBytes = 24;
constexpr std::size_t kEventTypeBytes = 64;
constexpr std::size_t kHttpMethodBytes = 16;
constexpr std::size_t kMcpMethodBytes = 160;
constexpr std::size_t kToolNameBytes = 191;
constexpr std::size_t kOperationBytes = 32;
constexpr std::size_t kRiskBytes = 32;
constexpr std::int64_t kStatusCodeMin = 100;
constexpr std::int64_t kStatusCodeMax = 599;

// The caller's shop id goes along so that the record's own shop is judged against it. The upsert
// later refuses a record of another shop than the one it is given.
CommsResult<void> read_id_and_shop(const json::Object& o, std::string_view scope_shop_id, CommunicationsRecord& r) {
  QV_TRY(r.id, read_json_required_positive_id(o, "id"));
  QV_TRY(r.shop_id, sync::require_record_shop_id(o, scope_shop_id));
  return {};
}

// The creation time may be absent, the update time may not. The log builders do not use this
// helper, because for them `created_at` is required and already read.
CommsResult<void> read_times(const json::Object& o, CommunicationsRecord& r) {
  QV_TRY(r.remote_created_at, read_json_optional_timestamp(o, "created_at"));
  QV_TRY(r.remote_updated_at, read_json_required_timestamp(o, "updated_at"));
  return {};
}

// The two log resources: `created_at` is read first and the record's
// expiry follows from it; a record that cannot get one is refused before
// any other member is read.
CommsResult<void> read_created_and_retention(const json::Object& o, std::optional<std::uint32_t> retention_days,
                                             CommunicationsRecord& r) {
  QV_TRY(std::string created, read_json_required_timestamp(o, "created_at"));
  // The default applies only when no retention is given; an explicit 0 is passed on as 0. With 30
  // days, a record created on 1 March expires on 31 March.
  OptText expires = add_days_to_timestamp(created, retention_days.value_or(kDefaultLogRetentionDays));
  if (!expires) return invalid();
  // Moved only now, since the expiry above is computed from this text.
  r.remote_created_at = std::move(created);
  // `lifetime` has two uses: the log resources keep their expiry in it, while shop-connect-orders
  // keeps the deletion time there.
  r.lifetime = std::move(expires);
  return {};
}

// Member and column are named separately because they often differ, as with `enable` and
// `is_enabled`. The column is set only after the member has passed its check.
CommsResult<void> read_flag_into(RowBuilder& b, const json::Object& o, std::string_view member,
                                 std::string_view column) {
  QV_TRY(const bool value, read_flag(o, member));
  b.set(column, value);
  return {};
}

CommsResult<void> read_time_into(RowBuilder& b, const json::Object& o, std::string_view member,
                                 std::string_view column) {
  QV_TRY(OptText value, read_json_optional_timestamp(o, member));
  // The column is set even when the time is absent. The upsert replaces every column but the key,
  // so a time that the platform has dropped does not linger from an earlier version of the row.
  b.set(column, std::move(value));
  return {};
}

CommsResult<void> read_text_into(RowBuilder& b, const json::Object& o, std::string_view member,
                                 std::string_view column, std::size_t cap) {
  QV_TRY(OptText value, read_json_optional_text(o, member, cap));
  b.set(column, std::move(value));
  return {};
}

// Changes only the bytes a to z, whatever the locale: 'p' (112) becomes 112 - 97 + 65 = 80, 'P'.
// Bytes of multi-byte characters stay as they are and the length is unchanged, so a cap checked
// before the call still holds after it.
void ascii_upper_in_place(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// ---- shop-connects

CommsResult<CommunicationsRecord> shop_connect(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::ShopConnects);
  // `r` refers to the builder's own record, so writes through `r` and through `b.set` fill the
  // same record. Both must be done before `finish()` hands it out.
  CommunicationsRecord& r = b.record();
  // The editor's id and the settings get no column of their own; they are held back for the
  // sensitive payload built at the end. `settings` points into `o` and is null when the part is
  // absent.
  QV_TRY(const OptText user_id, read_json_optional_positive_id(o, "user_id"));
  QV_TRY(const json::Value* settings, read_optional_part(o, "settings"));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  // Required because the table has a further unique key on the connect id, by which the upsert
  // finds a connection that was created again under a new id.
  QV_TRY(std::string connect_id, read_json_required_positive_id(o, "connect_id"));
  b.set("connect_id", std::move(connect_id));
  QV_TRY_VOID(read_flag_into(b, o, "enable", "is_enabled"));
  QV_TRY_VOID(read_flag_into(b, o, "auto_confirm", "auto_confirm"));
  QV_TRY_VOID(read_flag_into(b, o, "test", "is_test"));
  QV_TRY_VOID(read_flag_into(b, o, "overwrite", "overwrite_products"));
  QV_TRY_VOID(read_flag_into(b, o, "syncing", "is_syncing"));
  QV_TRY_VOID(read_flag_into(b, o, "dispatched", "is_dispatched"));
  QV_TRY_VOID(read_flag_into(b, o, "shipping", "shipping_enabled"));
  QV_TRY_VOID(read_time_into(b, o, "sync_at", "sync_at"));
  QV_TRY_VOID(read_time_into(b, o, "expire_at", "expires_at"));
  QV_TRY_VOID(read_times(o, r));

  // The plain row tells only whether settings were sent; their content goes into the sensitive
  // payload.
  b.set("has_settings", settings != nullptr);
  // The names given here are those inside the payload, so the wire's `user_id` is found there as
  // `editor_user_id`.
  const std::array members{
      sensitive_text("editor_user_id", user_id),
      sensitive_part("settings", settings),
  };
  QV_TRY(r.sensitive, build_sensitive_payload(communications_resource(K::ShopConnects).sensitive_kind, members));
  return b.finish();
}

// ---- shop-connect-orders

CommsResult<CommunicationsRecord> shop_connect_order(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::ShopConnectOrders);
  CommunicationsRecord& r = b.record();
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(std::string connect_id, read_json_required_positive_id(o, "connect_id"));
  b.set("connect_id", std::move(connect_id));
  QV_TRY(std::string basket_id, read_json_required_positive_id(o, "basket_id"));
  b.set("basket_id", std::move(basket_id));
  QV_TRY_VOID(read_time_into(b, o, "sync_at", "sync_at"));
  QV_TRY_VOID(read_time_into(b, o, "confirm_at", "confirmed_at"));
  QV_TRY_VOID(read_time_into(b, o, "cancel_at", "canceled_at"));
  QV_TRY_VOID(read_time_into(b, o, "fulfill_at", "fulfilled_at"));
  // The price stays decimal text from the wire to the column, so no binary floating-point rounding
  // touches it.
  QV_TRY(OptText price, read_optional_decimal(o, "price"));
  b.set("price_decimal", std::move(price));
  QV_TRY(OptText currency, read_optional_currency(o, "currency"));
  b.set("currency", std::move(currency));
  QV_TRY_VOID(read_times(o, r));
  // A tombstone still needs every required member above.
  QV_TRY(r.lifetime, read_json_optional_timestamp(o, "deleted_at"));
  return b.finish();
}

// ---- connect-logs

CommsResult<CommunicationsRecord> connect_log(const json::Object& o, std::string_view shop,
                                              std::optional<std::uint32_t> retention_days) {
  RowBuilder b(K::ConnectLogs);
  CommunicationsRecord& r = b.record();
  QV_TRY_VOID(read_created_and_retention(o, retention_days, r));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(OptText provider_id, read_json_optional_positive_id(o, "provider_id"));
  b.set("provider_id", std::move(provider_id));
  QV_TRY(std::string connect_id, read_json_required_positive_id(o, "connect_id"));
  b.set("connect_id", std::move(connect_id));
  QV_TRY_VOID(read_flag_into(b, o, "webhook", "is_webhook"));
  QV_TRY(std::string type, read_required_text(o, "type", kEventTypeBytes));
  b.set("event_type", std::move(type));
  // The cap is checked first and the case folded after, so `get` and `GET` are stored as the same
  // method.
  QV_TRY(std::string method, read_required_text(o, "method", kHttpMethodBytes));
  ascii_upper_in_place(method);
  b.set("http_method", std::move(method));
  QV_TRY_VOID(read_flag_into(b, o, "success", "is_success"));
  QV_TRY(const std::int64_t duration, read_count(o, "duration"));
  // The number goes into the `_ms` column as received; nothing is converted here.
  b.set("duration_ms", duration);
  // Only the update time is left to read. Calling `read_times` instead would read `created_at` a
  // second time, under the looser rule that lets it be absent.
  QV_TRY(r.remote_updated_at, read_json_required_timestamp(o, "updated_at"));
  return b.finish();
}

// ---- mcp-connections

CommsResult<CommunicationsRecord> mcp_connection(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::McpConnections);
  CommunicationsRecord& r = b.record();
  // The list text and its count come from one read, so the two columns describe the same scopes.
  QV_TRY(ScopeList scopes, read_scope_list(o));
  b.set("scopes_json", std::move(scopes.json));
  b.set("scope_count", scopes.count);
  // The received icon text is kept nowhere but in its filtered column.
  QV_TRY(const OptText icon, json_bounded_text(wire_member(o, "agent_icon")));
  // An absent icon bypasses the filter and leaves the column empty.
  b.set("agent_icon_reference", icon ? filter_image_reference(*icon) : OptText{});
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY_VOID(read_text_into(b, o, "agent_slug", "agent_slug", kSlugBytes));
  QV_TRY_VOID(read_text_into(b, o, "agent_name", "agent_name", kAgentNameBytes));
  QV_TRY_VOID(read_text_into(b, o, "auth_method", "auth_method", kAuthMethodBytes));
  // The one required text of this resource; slug, name and auth method above may be absent.
  QV_TRY(std::string status, read_required_text(o, "status", kStatusBytes));
  b.set("connection_status", std::move(status));
  QV_TRY_VOID(read_flag_into(b, o, "verified", "is_verified"));
  // These members have the same name on the wire and in the table, so one string serves as both. A
  // time whose column is named differently needs its own call, like `sync_at` and `expire_at` in
  // the shop connection.
  for (const std::string_view member :
       {"mfa_verified_at", "approved_at", "token_expires_at", "last_request_at", "last_used_at", "expires_at",
        "revoked_at"}) {
    QV_TRY_VOID(read_time_into(b, o, member, member));
  }
  QV_TRY_VOID(read_times(o, r));
  return b.finish();
}

// ---- mcp-request-logs

CommsResult<CommunicationsRecord> mcp_request_log(const json::Object& o, std::string_view shop,
                                                  std::optional<std::uint32_t> retention_days) {
  RowBuilder b(K::McpRequestLogs);
  CommunicationsRecord& r = b.record();
  QV_TRY_VOID(read_created_and_retention(o, retention_days, r));
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  // Unlike `connect_id` in the connection logs, this id may be absent, so a request that belongs
  // to no connection is still logged.
  QV_TRY(OptText connection_id, read_json_optional_positive_id(o, "connection_id"));
  b.set("connection_id", std::move(connection_id));
  QV_TRY_VOID(read_text_into(b, o, "agent_slug", "agent_slug", kSlugBytes));
  QV_TRY_VOID(read_text_into(b, o, "agent_name", "agent_name", kAgentNameBytes));
  QV_TRY_VOID(read_text_into(b, o, "auth_method", "auth_method", kAuthMethodBytes));
  QV_TRY_VOID(read_text_into(b, o, "mcp_method", "mcp_method", kMcpMethodBytes));
  QV_TRY_VOID(read_text_into(b, o, "tool_name", "tool_name", kToolNameBytes));
  QV_TRY_VOID(read_text_into(b, o, "operation", "operation", kOperationBytes));
  QV_TRY_VOID(read_text_into(b, o, "risk", "risk", kRiskBytes));
  QV_TRY(const std::optional<std::int64_t> status,
         read_optional_bounded_integer(o, "status_code", kStatusCodeMin, kStatusCodeMax));
  b.set("status_code", status);
  QV_TRY_VOID(read_flag_into(b, o, "success", "is_success"));
  // The upper bound is the limit of the type itself, so in effect this bars negative durations.
  QV_TRY(const std::optional<std::int64_t> duration,
         read_optional_bounded_integer(o, "duration_ms", 0, std::numeric_limits<std::int64_t>::max()));
  b.set("duration_ms", duration);
  QV_TRY(r.remote_updated_at, read_json_required_timestamp(o, "updated_at"));
  return b.finish();
}

// ---- mcp-request-daily-stats

CommsResult<CommunicationsRecord> mcp_daily_stat(const json::Object& o, std::string_view shop) {
  RowBuilder b(K::McpRequestDailyStats);
  CommunicationsRecord& r = b.record();
  // Each counter name is also its column name. The counters come before the ids, so a bad counter
  // is reported ahead of a bad id or shop.
  for (const std::string_view counter : {"total_count", "success_count", "error_count", "read_count", "write_count"}) {
    QV_TRY(const std::int64_t count, read_count(o, counter));
    b.set(counter, count);
  }
  QV_TRY_VOID(read_id_and_shop(o, shop, r));
  QV_TRY(OptText connection_id, read_json_optional_positive_id(o, "connection_id"));
  b.set("connection_id", std::move(connection_id));
  QV_TRY_VOID(read_text_into(b, o, "agent_slug", "agent_slug", kSlugBytes));
  // Together with the connection, the date forms the table's further unique key: a statistic sent
  // again under a new id replaces the stored row of that connection and day, unless that row is
  // newer.
  QV_TRY(std::string date, read_stat_date(o));
  b.set("stat_date", std::move(date));
  QV_TRY_VOID(read_times(o, r));
  return b.finish();
}

}  // namespace

// Passes the retention only to the two log builders, the ones that compute an expiry. Their errors
// reach the caller unchanged.
CommsResult<CommunicationsRecord> normalize_connection_record(CommunicationsResourceKind kind,
                                                              const json::Object& record,
                                                              std::string_view scope_shop_id,
                                                              std::optional<std::uint32_t> retention_days) {
  switch (kind) {
    case K::ShopConnects: return shop_connect(record, scope_shop_id);
    case K::ShopConnectOrders: return shop_connect_order(record, scope_shop_id);
    case K::ConnectLogs: return connect_log(record, scope_shop_id, retention_days);
    case K::McpConnections: return mcp_connection(record, scope_shop_id);
    case K::McpRequestLogs: return mcp_request_log(record, scope_shop_id, retention_days);
    case K::McpRequestDailyStats: return mcp_daily_stat(record, scope_shop_id);
    // The other communications kinds end here and get the Internal answer below, whatever the
    // record holds.
    default: break;
  }
  return std::unexpected(SyncErrorCode::Internal);
}

}  // namespace qv::communications
