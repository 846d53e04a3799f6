#include "storage/forbidden_purge.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/expected.h"
#include "core/text.h"
#include "storage/access_guards.h"
#include "storage/feature_cache.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::storage {
namespace {

using PurgeResult = std::expected<void, SyncErrorCode>;

struct ResourceTable {
  std::string_view resource;
  std::string_view table;
};

// ---- The fixed tables: the only source of table names in this file --------

constexpr std::array kExtendedCatalogTables{
    ResourceTable{"page-elements", "page_element_projections"},
    ResourceTable{"popups", "popup_projections"},
    ResourceTable{"product-articles", "product_article_projections"},
    ResourceTable{"article-images", "article_image_projections"},
    ResourceTable{"product-badges", "product_badge_projections"},
    ResourceTable{"valuations", "valuation_projections"},
    ResourceTable{"product-extra-pricings", "product_extra_pricing_projections"},
    ResourceTable{"variant-assets", "variant_asset_projections"},
    ResourceTable{"product-includes", "product_include_projections"},
    ResourceTable{"product-cross-sells", "product_cross_sell_projections"},
    ResourceTable{"map-tags", "map_tag_projections"},
    ResourceTable{"virtual-items", "virtual_item_projections"},
    ResourceTable{"subscription-prices", "subscription_price_projections"},
    ResourceTable{"product-contents", "product_content_projections"},
    ResourceTable{"menus", "menu_projections"},
    ResourceTable{"boxes", "box_projections"},
    ResourceTable{"product-images", "product_image_projections"},
    ResourceTable{"product-videos", "product_video_projections"},
    ResourceTable{"product-ratings", "product_rating_projections"},
};

constexpr std::array kCommerceProfileTables{
    ResourceTable{"tax-profiles", "tax_profile_projections"},
    ResourceTable{"vats", "vat_override_projections"},
    ResourceTable{"bills", "bill_projections"},
    ResourceTable{"basket-item-returns", "basket_item_return_projections"},
    ResourceTable{"lottery-orders", "lottery_order_projections"},
    ResourceTable{"shop-profiles", "shop_profile_projections"},
    ResourceTable{"shop-preferences", "shop_preference_projections"},
    ResourceTable{"faqs", "faq_projections"},
};

constexpr std::array kCommunicationsTables{
    ResourceTable{"email-campaigns", "email_campaign_projections"},
    ResourceTable{"mail-templates", "mail_template_projections"},
    ResourceTable{"mail-service", "mail_service_projections"},
    ResourceTable{"sms-templates", "sms_template_projections"},
    ResourceTable{"sms-service", "sms_service_projections"},
    ResourceTable{"notification-channels", "notification_channel_projections"},
    ResourceTable{"notification-repository", "notification_repository_projections"},
    ResourceTable{"bots", "bot_projections"},
    ResourceTable{"template-messages", "template_message_projections"},
    ResourceTable{"shop-connects", "shop_connect_projections"},
    ResourceTable{"shop-connect-orders", "shop_connect_order_projections"},
    ResourceTable{"connect-logs", "connect_log_projections"},
    ResourceTable{"mcp-connections", "mcp_connection_projections"},
    ResourceTable{"mcp-request-logs", "mcp_request_log_projections"},
    ResourceTable{"mcp-request-daily-stats", "mcp_request_daily_stat_projections"},
};

constexpr std::array kIncentiveTables{
    ResourceTable{"discount-codes", "discount_code_projections"},
    ResourceTable{"coupons", "coupon_projections"},
    ResourceTable{"offers", "offer_projections"},
    ResourceTable{"cashbacks", "cashback_projections"},
    ResourceTable{"lotteries", "lottery_projections"},
    ResourceTable{"gift-card-types", "gift_card_type_projections"},
    ResourceTable{"campaigns", "campaign_projections"},
};

constexpr std::array kCustomerAutomationTables{
    ResourceTable{"customers", "customer_projections"},
    ResourceTable{"reviews", "review_projections"},
    ResourceTable{"shop-loggings", "shop_logging_projections"},
    ResourceTable{"webhooks", "webhook_projections"},
};

constexpr std::array kLogisticsTables{
    ResourceTable{"warehouses", "warehouse_projections"},
    ResourceTable{"logistic-profiles", "logistic_profile_projections"},
    ResourceTable{"transportations", "transportation_projections"},
    ResourceTable{"transportation-orders", "transportation_order_projections"},
    ResourceTable{"property-sets", "property_set_projections"},
};

constexpr std::array kContentTables{
    ResourceTable{"shop", "shop_settings_projections"},
    ResourceTable{"custom-codes", "custom_code_projections"},
    ResourceTable{"blog-categories", "blog_category_projections"},
    ResourceTable{"shop-blogs", "shop_blog_projections"},
    ResourceTable{"blogs", "blog_article_projections"},
    ResourceTable{"pages", "page_projections"},
};

// Resources whose tables are shared: purging one purges them all, children
// before parents.
constexpr std::array<std::string_view, 3> kProductResources{"products", "product-variants",
                                                            "product-data"};
constexpr std::array<std::string_view, 3> kProductTables{
    "product_data_projections", "product_variant_projections", "product_projections"};
constexpr std::array<std::string_view, 2> kOrderResources{"baskets", "basket-items"};
constexpr std::array<std::string_view, 3> kOrderTables{
    "order_item_projections", "order_projections_v2", "order_detail_snapshots"};

template <std::size_t N>
std::optional<std::string_view> table_for(const std::array<ResourceTable, N>& tables,
                                          std::string_view resource) noexcept {
  for (const auto& entry : tables) {
    if (entry.resource == resource) return entry.table;
  }
  return std::nullopt;
}

template <class Names>
bool contains(const Names& names, std::string_view name) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// `table` always comes from the fixed tables above, so the statement texts
// form a small fixed set that the connection's statement cache may keep.
PurgeResult delete_scope_rows(Database& db, std::string_view table, std::string_view account_id,
                              std::string_view shop_id) {
  std::string sql = "DELETE FROM ";
  sql += table;
  sql += " WHERE account_id = ? AND shop_id = ?";
  return run_statement(db, sql, account_id, shop_id);
}

PurgeResult delete_raw_records(Database& db, std::string_view account_id, std::string_view shop_id,
                               std::string_view resource) {
  return run_statement(
      db, "DELETE FROM raw_records WHERE account_id = ? AND shop_id = ? AND resource = ?",
      account_id, shop_id, resource);
}

// ---- Caches ------------------------------------------------------------------

PurgeResult close_staff_cache(Database& db, std::string_view account_id, std::string_view shop_id) {
  return run_statement(db,
                       "UPDATE staff_management_cache SET denied = 1, generation = generation + 1, "
                       "payload_envelope = NULL, payload_key_version = NULL, refreshed_at = NULL "
                       "WHERE account_id = ? AND shop_id = ?",
                       account_id, shop_id);
}

PurgeResult close_settings_assets_cache(Database& db, std::string_view account_id,
                                        std::string_view shop_id) {
  QV_TRY_VOID(
      run_statement(db,
                    "UPDATE settings_assets_access SET denied = 1, generation = generation + 1 "
                    "WHERE account_id = ? AND shop_id = ?",
                    account_id, shop_id));
  return run_statement(db, "DELETE FROM settings_assets_cache WHERE account_id = ? AND shop_id = ?",
                       account_id, shop_id);
}

PurgeResult close_customer_caches(Database& db, std::string_view account_id,
                                  std::string_view shop_id) {
  constexpr std::array<std::string_view, 4> statements{
      "UPDATE review_sources_cache SET denied = 1, generation = generation + 1, "
      "payload_envelope = NULL, payload_key_version = NULL, refreshed_at = NULL "
      "WHERE account_id = ? AND shop_id = ?",
      "UPDATE customer_inbox_state SET denied = 1, generation = generation + 1 "
      "WHERE account_id = ? AND shop_id = ?",
      "DELETE FROM customer_inbox_records WHERE account_id = ? AND shop_id = ?",
      "DELETE FROM customer_comment_details WHERE account_id = ? AND shop_id = ?",
  };
  for (const auto sql : statements) {
    QV_TRY_VOID(run_statement(db, sql, account_id, shop_id));
  }
  return {};
}

// ---- Families ----------------------------------------------------------------

// Deletes the customer-automation table of `resource`; InvalidRequest for an
// empty scope or a resource outside the four.
PurgeResult purge_customer_automation_projections(Database& db, std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource) {
  if (account_id.empty() || shop_id.empty()) return std::unexpected(SyncErrorCode::InvalidRequest);
  const auto table = table_for(kCustomerAutomationTables, resource);
  if (!table) return std::unexpected(SyncErrorCode::InvalidRequest);
  return delete_scope_rows(db, *table, account_id, shop_id);
}

// Whose checkpoints a purge resets once the projections are gone.
enum class Reset : std::uint8_t {
  Nothing,   // no family: the caller's reset of the group covers the resource
  Resource,  // the purged resource
  Products,  // the three product resources, which share their tables
  Orders,    // the two order resources, likewise
};

// Deletes the rows of the resource's family, the first family that matches.
std::expected<Reset, SyncErrorCode> purge_projections(Database& db, std::string_view account_id,
                                                      std::string_view shop_id,
                                                      std::string_view resource) {
  if (const auto table = extended_catalog_projection_table(resource)) {
    QV_TRY_VOID(check_store_scope_shop(account_id, shop_id, shop_id));
    QV_TRY_VOID(delete_scope_rows(db, *table, account_id, shop_id));
    return Reset::Resource;
  }
  if (const auto table = table_for(kCommerceProfileTables, resource)) {
    QV_TRY_VOID(check_store_scope(account_id, shop_id));
    QV_TRY_VOID(delete_scope_rows(db, *table, account_id, shop_id));
    return Reset::Resource;
  }
  if (const auto table = table_for(kCommunicationsTables, resource)) {
    if (account_id.empty() || shop_id.empty()) {
      return std::unexpected(SyncErrorCode::InvalidRequest);
    }
    QV_TRY_VOID(delete_scope_rows(db, *table, account_id, shop_id));
    return Reset::Resource;
  }
  if (const auto table = table_for(kIncentiveTables, resource)) {
    QV_TRY_VOID(check_store_scope(account_id, shop_id));
    QV_TRY_VOID(delete_scope_rows(db, *table, account_id, shop_id));
    return Reset::Resource;
  }
  if (table_for(kCustomerAutomationTables, resource)) {
    QV_TRY_VOID(purge_customer_automation_projections(db, account_id, shop_id, resource));
    return Reset::Resource;
  }
  if (table_for(kLogisticsTables, resource)) {
    QV_TRY_VOID(delete_logistics_projections(db, resource, account_id, shop_id));
    return Reset::Resource;
  }
  if (const auto table = table_for(kContentTables, resource)) {
    QV_TRY_VOID(delete_content_projections(db, *table, account_id, shop_id));
    return Reset::Resource;
  }
  if (resource == "categories" || resource == "vendors") {
    const std::string_view table =
        resource == "categories" ? "category_projections" : "vendor_projections";
    QV_TRY_VOID(delete_scope_rows(db, table, account_id, shop_id));
    QV_TRY_VOID(delete_raw_records(db, account_id, shop_id, resource));
    return Reset::Resource;
  }
  if (resource == "shop-data") {
    QV_TRY_VOID(delete_scope_rows(db, "shop_data_projections", account_id, shop_id));
    return Reset::Resource;
  }
  if (contains(kProductResources, resource)) {
    for (const auto table : kProductTables) {
      QV_TRY_VOID(delete_scope_rows(db, table, account_id, shop_id));
    }
    for (const auto shared : kProductResources) {
      QV_TRY_VOID(delete_raw_records(db, account_id, shop_id, shared));
    }
    return Reset::Products;
  }
  if (contains(kOrderResources, resource)) {
    for (const auto table : kOrderTables) {
      QV_TRY_VOID(delete_scope_rows(db, table, account_id, shop_id));
    }
    for (const auto shared : kOrderResources) {
      QV_TRY_VOID(delete_raw_records(db, account_id, shop_id, shared));
    }
    return Reset::Orders;
  }
  return Reset::Nothing;
}

bool is_positive_u64_text(std::string_view text) noexcept {
  return !text.empty() && text.size() <= 128 && canonical_positive_id_text(text).has_value();
}

template <class Name>
PurgeResult reset_checkpoints(Database& db, std::string_view account_id, std::string_view shop_id,
                              std::span<const Name> resources) {
  for (const auto& name : resources) {
    const std::string_view resource(name);
    QV_TRY_VOID(validate_resource_name(resource));
    QV_TRY_VOID(
        run_statement(db,
                      "UPDATE sync_checkpoints SET checkpoint_cursor = NULL, resume_cursor = NULL, "
                      "watermark = NULL, snapshot_at = NULL, last_remote_updated_at = NULL, "
                      "last_remote_id = NULL, schema_version = NULL, last_success_at = NULL, "
                      "generation = generation + 1, error_code = ?, "
                      "updated_at = CURRENT_TIMESTAMP "
                      "WHERE account_id = ? AND shop_id = ? AND resource = ?",
                      forbidden_checkpoint_mark(), account_id, shop_id, resource));
  }
  return {};
}

}  // namespace

std::expected<void, SyncErrorCode> check_store_scope(std::string_view account_id,
                                                     std::string_view shop_id) noexcept {
  const auto ok = [](std::string_view text, std::size_t max_bytes) {
    return !text.empty() && text.size() <= max_bytes && text::trim(text).size() == text.size() &&
           text.find('\0') == std::string_view::npos;
  };
  if (!ok(account_id, 512) || !ok(shop_id, 128)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::expected<void, SyncErrorCode> check_store_scope_shop(
    std::string_view account_id, std::string_view shop_id,
    std::string_view expected_shop_id) noexcept {
  const bool account_ok = !account_id.empty() && account_id.size() <= 512 &&
                          text::trim(account_id).size() == account_id.size() &&
                          !text::has_control(account_id);
  if (!account_ok || !is_positive_u64_text(shop_id) || shop_id != expected_shop_id) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::optional<std::string_view> extended_catalog_projection_table(
    std::string_view resource) noexcept {
  return table_for(kExtendedCatalogTables, resource);
}

std::expected<void, SyncErrorCode> delete_content_projections(Database& db, std::string_view table,
                                                              std::string_view account_id,
                                                              std::string_view shop_id) {
  const auto known = std::find_if(kContentTables.begin(), kContentTables.end(),
                                  [&](const ResourceTable& entry) { return entry.table == table; });
  if (known == kContentTables.end()) return std::unexpected(SyncErrorCode::Internal);
  return delete_scope_rows(db, known->table, account_id, shop_id);
}

std::expected<void, SyncErrorCode> delete_logistics_projections(Database& db,
                                                                std::string_view resource,
                                                                std::string_view account_id,
                                                                std::string_view shop_id) {
  const auto table = table_for(kLogisticsTables, resource);
  if (!table) return std::unexpected(SyncErrorCode::InvalidRequest);
  return delete_scope_rows(db, *table, account_id, shop_id);
}

std::expected<void, SyncErrorCode> reset_forbidden_checkpoint(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string_view> resources) {
  return reset_checkpoints(db, account_id, shop_id, resources);
}

std::expected<void, SyncErrorCode> reset_forbidden_checkpoint(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> resources) {
  return reset_checkpoints(db, account_id, shop_id, resources);
}

std::expected<void, SyncErrorCode> purge_forbidden_resource(Database& db,
                                                            std::string_view account_id,
                                                            std::string_view shop_id,
                                                            std::string_view resource) {
  if (auto valid = validate_resource_name(resource); !valid) return valid;

  QV_TRY_VOID(run_statement(db,
                            "DELETE FROM canonical_sync_records "
                            "WHERE account_id = ? AND shop_id = ? AND resource = ?",
                            account_id, shop_id, resource));
  if (resource == "shop") QV_TRY_VOID(close_staff_cache(db, account_id, shop_id));
  if (contains(kSettingsAssetsResources, resource)) {
    QV_TRY_VOID(close_settings_assets_cache(db, account_id, shop_id));
  }
  if (contains(kCustomerInboxResources, resource)) {
    QV_TRY_VOID(close_customer_caches(db, account_id, shop_id));
  }

  auto purged = purge_projections(db, account_id, shop_id, resource);
  if (!purged) return std::unexpected(purged.error());
  switch (*purged) {
    case Reset::Nothing:
      return {};
    case Reset::Resource:
      return reset_forbidden_checkpoint(db, account_id, shop_id,
                                        std::span<const std::string_view>(&resource, 1));
    case Reset::Products:
      return reset_forbidden_checkpoint(db, account_id, shop_id,
                                        std::span<const std::string_view>(kProductResources));
    case Reset::Orders:
      return reset_forbidden_checkpoint(db, account_id, shop_id,
                                        std::span<const std::string_view>(kOrderResources));
  }
  return std::unexpected(SyncErrorCode::Internal);
}

}  // namespace qv::storage
