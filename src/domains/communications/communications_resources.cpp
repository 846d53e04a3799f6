#include "domains/communications/communications_resources.h"

#include <array>

#include "core/crypto.h"
#include "core/expected.h"
#include "domains/communications/channel_records.h"
#include "domains/communications/communications_fields.h"
#include "domains/communications/connection_records.h"

namespace qv::communications {
namespace {

using T = ColumnType;
using K = CommunicationsResourceKind;

constexpr std::array<ColumnSpec, 15> kEmailCampaignColumns{{
    {"in_queue", T::Flag},
    {"approval_status", T::OptText},
    {"is_sent", T::Flag},
    {"schedule_at", T::OptText},
    {"sends", T::Count},
    {"delivers", T::Count},
    {"views", T::Count},
    {"clicks", T::Count},
    {"buys", T::Count},
    {"amount_buy_decimal", T::OptText},
    {"currency", T::OptText},
    {"cluster_id", T::OptText},
    {"has_content", T::Flag},
    {"has_filter", T::Flag},
    {"has_error", T::Flag},
}};

constexpr std::array<ColumnSpec, 8> kMailTemplateColumns{{
    {"code", T::Text},
    {"is_enabled", T::Flag},
    {"has_category", T::Flag},
    {"header_image_reference", T::OptText},
    {"footer_image_reference", T::OptText},
    {"show_header_logo", T::Flag},
    {"has_message", T::Flag},
    {"has_error", T::Flag},
}};

constexpr std::array<ColumnSpec, 7> kMailServiceColumns{{
    {"is_enabled", T::Flag},
    {"driver", T::OptText},
    {"port", T::OptInteger},
    {"encryption_mode", T::OptText},
    {"error_count", T::Count},
    {"has_contact_config", T::Flag},
    {"has_error", T::Flag},
}};

constexpr std::array<ColumnSpec, 7> kSmsTemplateColumns{{
    {"code", T::Text},
    {"language", T::OptText},
    {"is_enabled", T::Flag},
    {"template_mode", T::Text},
    {"error_count", T::Count},
    {"has_message", T::Flag},
    {"has_error", T::Flag},
}};

constexpr std::array<ColumnSpec, 6> kSmsServiceColumns{{
    {"is_enabled", T::Flag},
    {"driver", T::OptText},
    {"service_option", T::OptText},
    {"network", T::OptText},
    {"error_count", T::Count},
    {"has_error", T::Flag},
}};

constexpr std::array<ColumnSpec, 3> kNotificationChannelColumns{{
    {"owner_user_id", T::Text},
    {"channel", T::Text},
    {"is_enabled", T::Flag},
}};

constexpr std::array<ColumnSpec, 7> kNotificationRepositoryColumns{{
    {"owner_type", T::Text},
    {"owner_id", T::Text},
    {"notification_type", T::Text},
    {"occurrence_count", T::Count},
    {"is_read", T::Flag},
    {"read_at", T::OptText},
    {"has_message", T::Flag},
}};

constexpr std::array<ColumnSpec, 4> kBotColumns{{
    {"driver", T::Text},
    {"is_enabled", T::Flag},
    {"call_count", T::Count},
    {"has_private_config", T::Flag},
}};

constexpr std::array<ColumnSpec, 2> kTemplateMessageColumns{{
    {"has_title", T::Flag},
    {"has_body", T::Flag},
}};

constexpr std::array<ColumnSpec, 11> kShopConnectColumns{{
    {"connect_id", T::Text},
    {"is_enabled", T::Flag},
    {"auto_confirm", T::Flag},
    {"is_test", T::Flag},
    {"overwrite_products", T::Flag},
    {"is_syncing", T::Flag},
    {"is_dispatched", T::Flag},
    {"shipping_enabled", T::Flag},
    {"sync_at", T::OptText},
    {"expires_at", T::OptText},
    {"has_settings", T::Flag},
}};

constexpr std::array<ColumnSpec, 8> kShopConnectOrderColumns{{
    {"connect_id", T::Text},
    {"basket_id", T::Text},
    {"sync_at", T::OptText},
    {"confirmed_at", T::OptText},
    {"canceled_at", T::OptText},
    {"fulfilled_at", T::OptText},
    {"price_decimal", T::OptText},
    {"currency", T::OptText},
}};

constexpr std::array<ColumnSpec, 7> kConnectLogColumns{{
    {"provider_id", T::OptText},
    {"connect_id", T::Text},
    {"is_webhook", T::Flag},
    {"event_type", T::Text},
    {"http_method", T::Text},
    {"is_success", T::Flag},
    {"duration_ms", T::Count},
}};

constexpr std::array<ColumnSpec, 15> kMcpConnectionColumns{{
    {"agent_slug", T::OptText},
    {"agent_name", T::OptText},
    {"agent_icon_reference", T::OptText},
    {"auth_method", T::OptText},
    {"connection_status", T::Text},
    {"is_verified", T::Flag},
    {"scopes_json", T::OptText},
    {"scope_count", T::Count},
    {"mfa_verified_at", T::OptText},
    {"approved_at", T::OptText},
    {"token_expires_at", T::OptText},
    {"last_request_at", T::OptText},
    {"last_used_at", T::OptText},
    {"expires_at", T::OptText},
    {"revoked_at", T::OptText},
}};

constexpr std::array<ColumnSpec, 11> kMcpRequestLogColumns{{
    {"connection_id", T::OptText},
    {"agent_slug", T::OptText},
    {"agent_name", T::OptText},
    {"auth_method", T::OptText},
    {"mcp_method", T::OptText},
    {"tool_name", T::OptText},
    {"operation", T::OptText},
    {"risk", T::OptText},
    {"status_code", T::OptInteger},
    {"is_success", T::Flag},
    {"duration_ms", T::OptInteger},
}};

constexpr std::array<ColumnSpec, 8> kMcpDailyStatColumns{{
    {"connection_id", T::OptText},
    {"agent_slug", T::OptText},
    {"stat_date", T::Text},
    {"total_count", T::Count},
    {"success_count", T::Count},
    {"error_count", T::Count},
    {"read_count", T::Count},
    {"write_count", T::Count},
}};

constexpr std::optional<std::uint32_t> kNoRetention{};
constexpr std::optional<std::uint32_t> kLogRetention{kDefaultLogRetentionDays};

constexpr std::array<CommunicationsResource, kCommunicationsResourceCount> kResources{{
    {K::EmailCampaigns, "email-campaigns", "email_campaign_projections", "email-campaign", kNoRetention,
     LifetimeColumn::DeletedAt, true, kEmailCampaignColumns},
    {K::MailTemplates, "mail-templates", "mail_template_projections", "mail-template", kNoRetention,
     LifetimeColumn::None, true, kMailTemplateColumns},
    {K::MailService, "mail-service", "mail_service_projections", "mail-service", kNoRetention, LifetimeColumn::None,
     true, kMailServiceColumns},
    {K::SmsTemplates, "sms-templates", "sms_template_projections", "sms-template", kNoRetention,
     LifetimeColumn::None, true, kSmsTemplateColumns},
    {K::SmsService, "sms-service", "sms_service_projections", "sms-service", kNoRetention, LifetimeColumn::None, true,
     kSmsServiceColumns},
    {K::NotificationChannels, "notification-channels", "notification_channel_projections", "", kNoRetention,
     LifetimeColumn::None, false, kNotificationChannelColumns},
    {K::NotificationRepository, "notification-repository", "notification_repository_projections",
     "notification-repository", kNoRetention, LifetimeColumn::None, true, kNotificationRepositoryColumns},
    {K::Bots, "bots", "bot_projections", "bot", kNoRetention, LifetimeColumn::None, true, kBotColumns},
    {K::TemplateMessages, "template-messages", "template_message_projections", "template-message", kNoRetention,
     LifetimeColumn::None, true, kTemplateMessageColumns},
    {K::ShopConnects, "shop-connects", "shop_connect_projections", "shop-connect", kNoRetention,
     LifetimeColumn::None, true, kShopConnectColumns},
    {K::ShopConnectOrders, "shop-connect-orders", "shop_connect_order_projections", "", kNoRetention,
     LifetimeColumn::DeletedAt, false, kShopConnectOrderColumns},
    {K::ConnectLogs, "connect-logs", "connect_log_projections", "", kLogRetention,
     LifetimeColumn::RetentionExpiresAt, false, kConnectLogColumns},
    {K::McpConnections, "mcp-connections", "mcp_connection_projections", "", kNoRetention, LifetimeColumn::None,
     false, kMcpConnectionColumns},
    {K::McpRequestLogs, "mcp-request-logs", "mcp_request_log_projections", "", kLogRetention,
     LifetimeColumn::RetentionExpiresAt, false, kMcpRequestLogColumns},
    {K::McpRequestDailyStats, "mcp-request-daily-stats", "mcp_request_daily_stat_projections", "", kNoRetention,
     LifetimeColumn::None, false, kMcpDailyStatColumns},
}};

}  // namespace

// ---- Resource table --------------------------------------------------------------

std::string_view CommunicationsResource::lifetime_column_name() const noexcept {
  switch (lifetime) {
    case LifetimeColumn::DeletedAt: return "deleted_at";
    case LifetimeColumn::RetentionExpiresAt: return "retention_expires_at";
    case LifetimeColumn::None: break;
  }
  return {};
}

std::span<const CommunicationsResource> communications_resources() noexcept { return kResources; }

const CommunicationsResource* find_communications_resource(std::string_view name) noexcept {
  for (const CommunicationsResource& resource : kResources) {
    if (resource.name == name) return &resource;
  }
  return nullptr;
}

const CommunicationsResource& communications_resource(CommunicationsResourceKind kind) noexcept {
  return kResources[static_cast<std::size_t>(kind)];
}

std::optional<std::size_t> column_index(const CommunicationsResource& resource, std::string_view column) noexcept {
  for (std::size_t i = 0; i < resource.columns.size(); ++i) {
    if (resource.columns[i].name == column) return i;
  }
  return std::nullopt;
}

// ---- Sensitive payload -----------------------------------------------------------

CommunicationsSensitivePayload::CommunicationsSensitivePayload(const CommunicationsSensitivePayload& other) {
  // Reserved first so the copy is written once and never regrown.
  bytes_.reserve(other.bytes_.size());
  bytes_.append(other.bytes_);
}

CommunicationsSensitivePayload::CommunicationsSensitivePayload(CommunicationsSensitivePayload&& other) noexcept
    : bytes_(std::move(other.bytes_)) {
  other.clear();
}

CommunicationsSensitivePayload& CommunicationsSensitivePayload::operator=(
    const CommunicationsSensitivePayload& other) {
  if (this != &other) {
    clear();
    bytes_.reserve(other.bytes_.size());
    bytes_.append(other.bytes_);
  }
  return *this;
}

CommunicationsSensitivePayload& CommunicationsSensitivePayload::operator=(
    CommunicationsSensitivePayload&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_.swap(other.bytes_);
    other.clear();
  }
  return *this;
}

void CommunicationsSensitivePayload::clear() noexcept { crypto::wipe_allocation(bytes_); }

// ---- Record ----------------------------------------------------------------------

const ColumnValue* CommunicationsRecord::value(std::string_view column) const noexcept {
  const auto index = column_index(resource(), column);
  if (!index || *index >= values.size()) return nullptr;
  return &values[*index];
}

std::optional<crypto::ByteView> comms_record_optional_text(const CommunicationsRecord& record) noexcept {
  if (!record.sensitive || !record.resource().has_sensitive_part()) return std::nullopt;
  return record.sensitive->bytes();
}

// ---- Dispatch --------------------------------------------------------------------

CommsResult<CommunicationsRecord> normalize_communications_record(std::string_view resource,
                                                                  const json::Value& record,
                                                                  std::string_view scope_shop_id,
                                                                  std::optional<std::uint32_t> retention_days) {
  const CommunicationsResource* entry = find_communications_resource(resource);
  if (entry == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY(const json::Object* object, check_record_size_and_scope(record, scope_shop_id));
  switch (entry->kind) {
    case K::EmailCampaigns:
    case K::MailTemplates:
    case K::MailService:
    case K::SmsTemplates:
    case K::SmsService:
    case K::NotificationChannels:
    case K::NotificationRepository:
    case K::Bots:
    case K::TemplateMessages: return normalize_channel_record(entry->kind, *object, scope_shop_id);
    case K::ShopConnects:
    case K::ShopConnectOrders:
    case K::ConnectLogs:
    case K::McpConnections:
    case K::McpRequestLogs:
    case K::McpRequestDailyStats:
      return normalize_connection_record(entry->kind, *object, scope_shop_id,
                                         retention_days ? retention_days : entry->default_retention_days);
  }
  return std::unexpected(SyncErrorCode::Internal);
}

}  // namespace qv::communications
