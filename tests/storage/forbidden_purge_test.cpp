// Purging a resource the platform refused: what goes, what stays, which
// caches close, how checkpoints are reset, and that a failure inside the
// closing transaction leaves nothing half done.

#include "storage/forbidden_purge.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/database_helpers.h"
#include "support/scoped_store.h"
#include "storage/feature_cache.h"

namespace qv::storage {
namespace {

using test::ScopedStore;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";
// The same shop id under another account, and another shop of the account:
// a purge must touch neither.
constexpr std::string_view kOtherAccount = "acct-2";
constexpr std::string_view kOtherShop = "43";

struct Scope {
  std::string_view account;
  std::string_view shop;
};
constexpr std::array<Scope, 3> kScopes{Scope{kAccount, kShop}, Scope{kOtherAccount, kShop},
                                       Scope{kAccount, kOtherShop}};

// Every table a purge may empty, besides the raw records and the mirror.
constexpr std::array<std::string_view, 80> kPurgeableTables{
    "page_element_projections", "popup_projections", "product_article_projections",
    "article_image_projections", "product_badge_projections", "valuation_projections",
    "product_extra_pricing_projections", "variant_asset_projections", "product_include_projections",
    "product_cross_sell_projections", "map_tag_projections", "virtual_item_projections",
    "subscription_price_projections", "product_content_projections", "menu_projections",
    "box_projections", "product_image_projections", "product_video_projections",
    "product_rating_projections", "tax_profile_projections", "vat_override_projections",
    "bill_projections", "basket_item_return_projections", "lottery_order_projections",
    "shop_profile_projections", "shop_preference_projections", "faq_projections",
    "email_campaign_projections", "mail_template_projections", "mail_service_projections",
    "sms_template_projections", "sms_service_projections", "notification_channel_projections",
    "notification_repository_projections", "bot_projections", "template_message_projections",
    "shop_connect_projections", "shop_connect_order_projections", "connect_log_projections",
    "mcp_connection_projections", "mcp_request_log_projections",
    "mcp_request_daily_stat_projections", "discount_code_projections", "coupon_projections",
    "offer_projections", "cashback_projections", "lottery_projections",
    "gift_card_type_projections", "campaign_projections", "customer_projections",
    "review_projections", "shop_logging_projections", "webhook_projections",
    "warehouse_projections", "logistic_profile_projections", "transportation_projections",
    "transportation_order_projections", "property_set_projections", "shop_settings_projections",
    "custom_code_projections", "blog_category_projections", "shop_blog_projections",
    "blog_article_projections", "page_projections", "category_projections", "vendor_projections",
    "product_data_projections", "product_variant_projections", "product_projections",
    "shop_data_projections", "order_item_projections", "order_projections_v2",
    "order_detail_snapshots",
    // Cache rows that a purge deletes (their state rows are only denied).
    "settings_assets_cache", "customer_inbox_records", "customer_comment_details",
    // Cache state rows: closed, never deleted.
    "staff_management_cache", "settings_assets_access", "review_sources_cache",
    "customer_inbox_state"};

// Resources whose raw records are kept in `raw_records`.
constexpr std::array<std::string_view, 7> kRawResources{
    "categories",   "vendors", "products",    "product-variants",
    "product-data", "baskets", "basket-items"};

// One row in every purgeable table, raw records of the catalog and order
// resources, and a mirrored record and a checkpoint with cursors for each of
// `resources`, in `scope`.
void seed_scope(ScopedStore& store, Scope scope, const std::vector<std::string_view>& resources) {
  store.link_shop(scope.account, scope.shop);
  // Product media rows point at a product; inbox records at their state row.
  store.seed_row("product_projections", scope.account, scope.shop, "p1");
  store.seed_row("customer_inbox_state", scope.account, scope.shop, "comments");
  for (const auto table : kPurgeableTables) {
    if (table == "product_projections" || table == "customer_inbox_state") continue;
    if (table == "customer_inbox_records") {
      store.seed_row(table, scope.account, scope.shop, "7", {{"kind", "comments"}});
    } else if (table == "settings_assets_access" || table == "settings_assets_cache") {
      store.seed_row(table, scope.account, scope.shop, "k", {{"kind", "fonts"}});
    } else {
      store.seed_row(table, scope.account, scope.shop, "r1", {{"product_id", "p1"}});
    }
  }
  for (const auto raw : kRawResources) {
    store.run(
        "INSERT INTO raw_records (account_id, shop_id, resource, remote_id, payload_json) "
        "VALUES (?, ?, ?, '1', '{}')",
        scope.account, scope.shop, raw);
  }
  for (const auto resource : resources) {
    store.run(
        "INSERT INTO canonical_sync_records (account_id, shop_id, resource, "
        "record_key, identity_kind, payload_envelope, payload_key_version, seen_run_id) "
        "VALUES (?, ?, ?, ?, 'remote-id', zeroblob(64), 1, 'run-1')",
        scope.account, scope.shop, resource, std::string(64, 'a'));
    store.run(
        "INSERT INTO sync_checkpoints (account_id, shop_id, resource, "
        "checkpoint_cursor, resume_cursor, watermark, last_success_at, generation) "
        "VALUES (?, ?, ?, 'c', 'r', 'w', '2024-01-01 00:00:00', 3)",
        scope.account, scope.shop, resource);
  }
}

std::expected<void, SyncErrorCode> purge_in_transaction(Database& db, std::string_view account,
                                                        std::string_view shop,
                                                        std::string_view resource) {
  auto tx = Transaction::begin(db);
  EXPECT_TRUE(tx);
  auto result = purge_forbidden_resource(db, account, shop, resource);
  if (result) {
    EXPECT_TRUE(tx->commit());
  }
  return result;
}

struct PurgeCase {
  std::string_view resource;
  // Tables of kPurgeableTables emptied for the scope.
  std::vector<std::string_view> emptied;
  // Resources whose raw records go.
  std::vector<std::string_view> raw;
  // Resources whose checkpoints are reset by the purge itself.
  std::vector<std::string_view> reset;
};

std::vector<PurgeCase> purge_cases() {
  std::vector<PurgeCase> cases{
      {"page-elements", {"page_element_projections"}, {}, {"page-elements"}},
      {"popups", {"popup_projections"}, {}, {"popups"}},
      {"product-articles", {"product_article_projections"}, {}, {"product-articles"}},
      {"article-images", {"article_image_projections"}, {}, {"article-images"}},
      {"product-badges", {"product_badge_projections"}, {}, {"product-badges"}},
      {"valuations", {"valuation_projections"}, {}, {"valuations"}},
      {"product-extra-pricings",
       {"product_extra_pricing_projections"},
       {},
       {"product-extra-pricings"}},
      {"variant-assets", {"variant_asset_projections"}, {}, {"variant-assets"}},
      {"product-includes", {"product_include_projections"}, {}, {"product-includes"}},
      {"product-cross-sells", {"product_cross_sell_projections"}, {}, {"product-cross-sells"}},
      {"map-tags", {"map_tag_projections"}, {}, {"map-tags"}},
      {"virtual-items", {"virtual_item_projections"}, {}, {"virtual-items"}},
      {"subscription-prices", {"subscription_price_projections"}, {}, {"subscription-prices"}},
      {"product-contents", {"product_content_projections"}, {}, {"product-contents"}},
      {"menus", {"menu_projections"}, {}, {"menus"}},
      {"boxes", {"box_projections"}, {}, {"boxes"}},
      {"product-images", {"product_image_projections"}, {}, {"product-images"}},
      {"product-videos", {"product_video_projections"}, {}, {"product-videos"}},
      {"product-ratings", {"product_rating_projections"}, {}, {"product-ratings"}},
      {"tax-profiles", {"tax_profile_projections"}, {}, {"tax-profiles"}},
      {"vats", {"vat_override_projections"}, {}, {"vats"}},
      {"bills", {"bill_projections"}, {}, {"bills"}},
      {"basket-item-returns", {"basket_item_return_projections"}, {}, {"basket-item-returns"}},
      {"lottery-orders", {"lottery_order_projections"}, {}, {"lottery-orders"}},
      {"shop-profiles", {"shop_profile_projections"}, {}, {"shop-profiles"}},
      {"shop-preferences",
       {"shop_preference_projections", "settings_assets_cache"},
       {},
       {"shop-preferences"}},
      {"faqs", {"faq_projections"}, {}, {"faqs"}},
      {"email-campaigns", {"email_campaign_projections"}, {}, {"email-campaigns"}},
      {"mail-templates",
       {"mail_template_projections", "settings_assets_cache"},
       {},
       {"mail-templates"}},
      {"mail-service", {"mail_service_projections", "settings_assets_cache"}, {}, {"mail-service"}},
      {"sms-templates",
       {"sms_template_projections", "settings_assets_cache"},
       {},
       {"sms-templates"}},
      {"sms-service", {"sms_service_projections", "settings_assets_cache"}, {}, {"sms-service"}},
      {"notification-channels",
       {"notification_channel_projections"},
       {},
       {"notification-channels"}},
      {"notification-repository",
       {"notification_repository_projections"},
       {},
       {"notification-repository"}},
      {"bots", {"bot_projections", "settings_assets_cache"}, {}, {"bots"}},
      {"template-messages", {"template_message_projections"}, {}, {"template-messages"}},
      {"shop-connects", {"shop_connect_projections"}, {}, {"shop-connects"}},
      {"shop-connect-orders", {"shop_connect_order_projections"}, {}, {"shop-connect-orders"}},
      {"connect-logs", {"connect_log_projections"}, {}, {"connect-logs"}},
      {"mcp-connections",
       {"mcp_connection_projections", "settings_assets_cache"},
       {},
       {"mcp-connections"}},
      {"mcp-request-logs", {"mcp_request_log_projections"}, {}, {"mcp-request-logs"}},
      {"mcp-request-daily-stats",
       {"mcp_request_daily_stat_projections"},
       {},
       {"mcp-request-daily-stats"}},
      {"discount-codes", {"discount_code_projections"}, {}, {"discount-codes"}},
      {"coupons", {"coupon_projections"}, {}, {"coupons"}},
      {"offers", {"offer_projections"}, {}, {"offers"}},
      {"cashbacks", {"cashback_projections"}, {}, {"cashbacks"}},
      {"lotteries", {"lottery_projections"}, {}, {"lotteries"}},
      {"gift-card-types", {"gift_card_type_projections"}, {}, {"gift-card-types"}},
      {"campaigns", {"campaign_projections"}, {}, {"campaigns"}},
      {"customers",
       {"customer_projections", "customer_inbox_records", "customer_comment_details"},
       {},
       {"customers"}},
      {"reviews",
       {"review_projections", "customer_inbox_records", "customer_comment_details"},
       {},
       {"reviews"}},
      {"shop-loggings", {"shop_logging_projections"}, {}, {"shop-loggings"}},
      {"webhooks", {"webhook_projections"}, {}, {"webhooks"}},
      {"warehouses", {"warehouse_projections"}, {}, {"warehouses"}},
      {"logistic-profiles", {"logistic_profile_projections"}, {}, {"logistic-profiles"}},
      {"transportations", {"transportation_projections"}, {}, {"transportations"}},
      {"transportation-orders",
       {"transportation_order_projections"},
       {},
       {"transportation-orders"}},
      {"property-sets", {"property_set_projections"}, {}, {"property-sets"}},
      {"shop", {"shop_settings_projections"}, {}, {"shop"}},
      {"custom-codes", {"custom_code_projections"}, {}, {"custom-codes"}},
      {"blog-categories", {"blog_category_projections"}, {}, {"blog-categories"}},
      {"shop-blogs", {"shop_blog_projections"}, {}, {"shop-blogs"}},
      {"blogs", {"blog_article_projections"}, {}, {"blogs"}},
      {"pages", {"page_projections"}, {}, {"pages"}},
      {"categories", {"category_projections"}, {"categories"}, {"categories"}},
      {"vendors", {"vendor_projections"}, {"vendors"}, {"vendors"}},
      {"shop-data", {"shop_data_projections"}, {}, {"shop-data"}},
      {"baskets",
       {"order_item_projections", "order_projections_v2", "order_detail_snapshots"},
       {"baskets", "basket-items"},
       {"baskets", "basket-items"}},
      {"basket-items",
       {"order_item_projections", "order_projections_v2", "order_detail_snapshots"},
       {"baskets", "basket-items"},
       {"baskets", "basket-items"}},
      // Outside every family: only its mirrored records go, and the purge
      // leaves its checkpoint to the closing's reset of the group.
      {"blog-article-tags", {}, {}, {}},
  };
  // The three product resources share their tables. The product images,
  // videos and ratings are resources of their own and stay.
  for (const auto product : {"products", "product-variants", "product-data"}) {
    cases.push_back(
        {product,
         {"product_data_projections", "product_variant_projections", "product_projections"},
         {"products", "product-variants", "product-data"},
         {"products", "product-variants", "product-data"}});
  }
  return cases;
}

bool listed(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ForbiddenPurgeTest, RemovesExactlyTheResourceAndItsCompanionsOfTheScope) {
  const auto cases = purge_cases();
  std::vector<std::string_view> resources{"bystander"};
  for (const auto& c : cases) resources.push_back(c.resource);

  // Seeded once; every case starts from a copy.
  test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const auto seeded = folder.path() / "seeded.db";
  {
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    for (const auto scope : kScopes) seed_scope(store, scope, resources);
    store.save_copy(seeded);
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    ScopedStore store(seeded);
    ASSERT_TRUE(store.ok());

    ASSERT_TRUE(purge_in_transaction(store.db(), kAccount, kShop, c.resource));

    for (const auto scope : kScopes) {
      const bool target = scope.account == kAccount && scope.shop == kShop;
      for (const auto table : kPurgeableTables) {
        const bool gone = target && listed(c.emptied, table);
        EXPECT_EQ(store.scope_rows(table, scope.account, scope.shop), gone ? 0 : 1)
            << table << " in " << scope.account << "/" << scope.shop;
      }
      for (const auto raw : kRawResources) {
        const bool gone = target && listed(c.raw, raw);
        EXPECT_EQ(store.count("SELECT COUNT(*) FROM raw_records WHERE account_id = ? AND "
                              "shop_id = ? AND resource = ?",
                              scope.account, scope.shop, raw),
                  gone ? 0 : 1)
            << "raw records of " << raw << " in " << scope.account << "/" << scope.shop;
      }
      for (const auto resource : resources) {
        const bool gone = target && resource == c.resource;
        EXPECT_EQ(store.count("SELECT COUNT(*) FROM canonical_sync_records WHERE account_id = ? "
                              "AND shop_id = ? AND resource = ?",
                              scope.account, scope.shop, resource),
                  gone ? 0 : 1)
            << "mirror of " << resource << " in " << scope.account << "/" << scope.shop;
        const bool reset = target && listed(c.reset, resource);
        EXPECT_EQ(store.count("SELECT COUNT(*) FROM sync_checkpoints WHERE account_id = ? AND "
                              "shop_id = ? AND resource = ? AND error_code = 'sync_forbidden' "
                              "AND checkpoint_cursor IS NULL AND generation = 4",
                              scope.account, scope.shop, resource),
                  reset ? 1 : 0)
            << "checkpoint of " << resource << " in " << scope.account << "/" << scope.shop;
      }
    }
  }
}

TEST(ForbiddenPurgeTest, ClosesTheStaffCacheOfTheShop) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  for (const auto scope : kScopes) {
    store.link_shop(scope.account, scope.shop);
    store.run(
        "INSERT INTO staff_management_cache (account_id, shop_id, generation, "
        "last_success_generation, denied, payload_envelope, payload_key_version, "
        "refreshed_at) VALUES (?, ?, 3, 3, 0, zeroblob(64), 1, '2024-01-01T00:00:00.000Z')",
        scope.account, scope.shop);
  }
  ASSERT_TRUE(purge_in_transaction(store.db(), kAccount, kShop, "shop"));

  const char* closed =
      "SELECT COUNT(*) FROM staff_management_cache WHERE account_id = ? AND shop_id = ? AND "
      "denied = 1 AND generation = 4 AND last_success_generation = 3 AND "
      "payload_envelope IS NULL AND payload_key_version IS NULL AND refreshed_at IS NULL";
  EXPECT_EQ(store.count(closed, kAccount, kShop), 1);
  EXPECT_EQ(store.count(closed, kAccount, kOtherShop), 0);
  EXPECT_EQ(store.count(closed, kOtherAccount, kShop), 0);
}

TEST(ForbiddenPurgeTest, ClosesTheSettingsAssetsCacheForEachSettingsResource) {
  for (const auto resource : {"shop-preferences", "mail-templates", "mail-service", "sms-templates",
                              "sms-service", "bots", "mcp-connections"}) {
    SCOPED_TRACE(resource);
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    for (const auto scope : {Scope{kAccount, kShop}, Scope{kAccount, kOtherShop}}) {
      store.link_shop(scope.account, scope.shop);
      for (const auto kind : {"fonts", "verifications"}) {
        store.run(
            "INSERT INTO settings_assets_access (account_id, shop_id, kind, generation, "
            "last_success_generation, denied) VALUES (?, ?, ?, 2, 2, 0)",
            scope.account, scope.shop, kind);
      }
    }
    ASSERT_TRUE(purge_in_transaction(store.db(), kAccount, kShop, resource));
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM settings_assets_access WHERE account_id = ? AND "
                          "shop_id = ? AND denied = 1 AND generation = 3 AND "
                          "last_success_generation = 2",
                          kAccount, kShop),
              2);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM settings_assets_access WHERE shop_id = ? AND "
                          "denied = 0 AND generation = 2",
                          kOtherShop),
              2);
  }
}

TEST(ForbiddenPurgeTest, ClosesTheReviewSourcesAndBothInboxKindsWithoutComparingGenerations) {
  for (const auto resource : {"customers", "reviews"}) {
    SCOPED_TRACE(resource);
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    for (const auto scope : {Scope{kAccount, kShop}, Scope{kAccount, kOtherShop}}) {
      store.link_shop(scope.account, scope.shop);
      store.run(
          "INSERT INTO review_sources_cache (account_id, shop_id, generation, "
          "last_success_generation, denied, payload_envelope, payload_key_version, "
          "refreshed_at) VALUES (?, ?, 5, 5, 0, zeroblob(64), 1, 'then')",
          scope.account, scope.shop);
      // 'comments' was refreshed after any refusal could have been observed;
      // 'contacts' is already denied. The purge closes both regardless.
      store.run(
          "INSERT INTO customer_inbox_state (account_id, shop_id, kind, generation, "
          "last_success_generation, denied) VALUES (?, ?, 'comments', 9, 9, 0), "
          "(?, ?, 'contacts', 2, 1, 1)",
          scope.account, scope.shop, scope.account, scope.shop);
    }
    ASSERT_TRUE(purge_in_transaction(store.db(), kAccount, kShop, resource));

    EXPECT_EQ(store.count("SELECT COUNT(*) FROM review_sources_cache WHERE account_id = ? AND "
                          "shop_id = ? AND denied = 1 AND generation = 6 AND "
                          "last_success_generation = 5 AND payload_envelope IS NULL AND "
                          "payload_key_version IS NULL AND refreshed_at IS NULL",
                          kAccount, kShop),
              1);
    EXPECT_EQ(store.text("SELECT group_concat(kind || ':' || generation || ':' || denied, ' ') "
                         "FROM (SELECT * FROM customer_inbox_state WHERE account_id = ? AND "
                         "shop_id = ? ORDER BY kind)",
                         kAccount, kShop),
              "comments:10:1 contacts:3:1");
    EXPECT_EQ(store.text("SELECT group_concat(kind || ':' || generation || ':' || denied, ' ') "
                         "FROM (SELECT * FROM customer_inbox_state WHERE account_id = ? AND "
                         "shop_id = ? ORDER BY kind)",
                         kAccount, kOtherShop),
              "comments:9:0 contacts:2:1");
    EXPECT_EQ(store.count("SELECT denied FROM review_sources_cache WHERE shop_id = ?", kOtherShop),
              0);
  }
}

TEST(ForbiddenPurgeTest, AnInboxRefreshInFlightCannotWriteAfterThePurge) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  const auto claimed =
      next_customer_inbox_generation(store.db(), kAccount, kShop, InboxKind::Contacts);
  ASSERT_TRUE(claimed);

  ASSERT_TRUE(purge_in_transaction(store.db(), kAccount, kShop, "reviews"));

  const std::vector<InboxRecord> records{{"1", SealedPayload(64, 0x11)}};
  const auto written =
      commit_customer_inbox_refresh(store.db(), kAccount, kShop, InboxKind::Contacts, *claimed,
                                    records, "2024-05-01T08:09:10.123Z", 1);
  EXPECT_EQ(written, std::unexpected(SyncErrorCode::Cancelled));
  EXPECT_EQ(store.scope_rows("customer_inbox_records", kAccount, kShop), 0);
  EXPECT_EQ(store.count("SELECT denied FROM customer_inbox_state WHERE kind = 'contacts'"), 1);
}

TEST(ForbiddenPurgeTest, ResetClearsPositionAndSuccessButKeepsAttemptHistory) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  store.run(
      "INSERT INTO sync_checkpoints (account_id, shop_id, resource, protocol_version, "
      "checkpoint_cursor, resume_cursor, watermark, snapshot_at, last_remote_updated_at, "
      "last_remote_id, schema_version, generation, last_success_at, last_attempt_at, "
      "consecutive_failures, error_code, updated_at) VALUES (?, ?, 'coupons', 2, 'c', 'r', "
      "'w', 's', 'u', 'id', 7, 5, 'ok-at', 'attempt-at', 4, 'sync_timeout', 'long ago')",
      kAccount, kShop);

  const std::array<std::string_view, 2> names{"coupons", "no-such-checkpoint"};
  ASSERT_TRUE(reset_forbidden_checkpoint(store.db(), kAccount, kShop, names));

  EXPECT_EQ(store.count("SELECT COUNT(*) FROM sync_checkpoints WHERE checkpoint_cursor IS NULL "
                        "AND resume_cursor IS NULL AND watermark IS NULL AND snapshot_at IS NULL "
                        "AND last_remote_updated_at IS NULL AND last_remote_id IS NULL "
                        "AND schema_version IS NULL AND last_success_at IS NULL"),
            1);
  EXPECT_EQ(store.text("SELECT protocol_version || '|' || generation || '|' || last_attempt_at "
                       "|| '|' || consecutive_failures || '|' || error_code "
                       "FROM sync_checkpoints WHERE resource = 'coupons'"),
            "2|6|attempt-at|4|sync_forbidden");
  EXPECT_NE(store.text("SELECT updated_at FROM sync_checkpoints"), "long ago");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM sync_checkpoints"), 1);
}

TEST(ForbiddenPurgeTest, ResetTakesAGroupHeldAsStrings) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  for (const auto resource : {"blogs", "shop-blogs"}) {
    store.set_checkpoint(kAccount, kShop, resource, std::nullopt);
  }
  const std::vector<std::string> group{"blogs", "shop-blogs"};
  ASSERT_TRUE(reset_forbidden_checkpoint(store.db(), kAccount, kShop, group));
  EXPECT_EQ(
      store.count("SELECT COUNT(*) FROM sync_checkpoints WHERE error_code = 'sync_forbidden'"), 2);
}

TEST(ForbiddenPurgeTest, ResetStopsAtTheFirstInvalidName) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  for (const auto resource : {"coupons", "offers"}) {
    store.set_checkpoint(kAccount, kShop, resource, std::nullopt);
  }
  const std::array<std::string_view, 3> names{"coupons", "resources", "offers"};
  EXPECT_EQ(reset_forbidden_checkpoint(store.db(), kAccount, kShop, names),
            std::unexpected(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(store.text("SELECT error_code FROM sync_checkpoints WHERE resource = 'offers'"),
            std::nullopt);
}

TEST(ForbiddenPurgeTest, RefusedPurgesReportTheirCodeAndTheClosingRollsBack) {
  struct Case {
    std::string_view account;
    std::string_view shop;
    std::string_view resource;
  };
  // Each scope below is linked and holds mirrored records of the resource,
  // which the purge deletes before its family's check refuses the scope.
  const Case cases[] = {
      {kAccount, "Shop_A", "menus"},      // extended catalog: shop id not a positive integer
      {kAccount, "0", "product-images"},  // ... nor zero
      {" acct", kShop, "faqs"},           // commerce profile: blank at an end
      {kAccount, "42 ", "coupons"},       // incentives: blank at an end
      {kAccount, "", "bots"},             // communications: empty shop id
      {kAccount, "", "customers"},        // customer automation: empty shop id
      {"", kShop, "webhooks"},            // ... and empty account id
      {kAccount, kShop, "Products"},      // not a resource name
      {kAccount, kShop, "resources"},     // the manifest's own entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.account) + "/" + std::string(c.shop) + "/" +
                 std::string(c.resource));
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    store.exec("PRAGMA foreign_keys = OFF");  // lets the odd scopes hold rows
    store.run(
        "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key, "
        "identity_kind, payload_envelope, payload_key_version, seen_run_id) "
        "VALUES (?, ?, ?, ?, 'remote-id', zeroblob(64), 1, 'run-1')",
        c.account, c.shop, c.resource, std::string(64, 'b'));

    auto tx = Transaction::begin(store.db());
    ASSERT_TRUE(tx);
    EXPECT_EQ(purge_forbidden_resource(store.db(), c.account, c.shop, c.resource),
              std::unexpected(SyncErrorCode::InvalidRequest));
    ASSERT_TRUE(tx->rollback());
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM canonical_sync_records"), 1);
  }
}

TEST(ForbiddenPurgeTest, AFailingStatementIsADatabaseError) {
  Database db = test::memory_db();  // no schema at all
  EXPECT_EQ(purge_forbidden_resource(db, kAccount, kShop, "coupons"),
            std::unexpected(SyncErrorCode::Database));
  const std::array<std::string_view, 1> names{"coupons"};
  EXPECT_EQ(reset_forbidden_checkpoint(db, kAccount, kShop, names),
            std::unexpected(SyncErrorCode::Database));
}

TEST(ForbiddenPurgeTest, DeleteHelpersAcceptOnlyTheirOwnTables) {
  ScopedStore store;
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  store.seed_row("page_projections", kAccount, kShop, "1");
  store.seed_row("warehouse_projections", kAccount, kShop, "1");

  for (const auto table :
       {"coupon_projections", "page_projections; DROP TABLE accounts", "PAGE_PROJECTIONS", ""}) {
    EXPECT_EQ(delete_content_projections(store.db(), table, kAccount, kShop),
              std::unexpected(SyncErrorCode::Internal))
        << table;
  }
  for (const auto resource : {"pages", "warehouse", "coupons", ""}) {
    EXPECT_EQ(delete_logistics_projections(store.db(), resource, kAccount, kShop),
              std::unexpected(SyncErrorCode::InvalidRequest))
        << resource;
  }
  EXPECT_EQ(store.scope_rows("page_projections", kAccount, kShop), 1);
  EXPECT_EQ(store.scope_rows("warehouse_projections", kAccount, kShop), 1);

  EXPECT_TRUE(delete_content_projections(store.db(), "page_projections", kAccount, kShop));
  EXPECT_TRUE(delete_logistics_projections(store.db(), "warehouses", kAccount, kShop));
  EXPECT_EQ(store.scope_rows("page_projections", kAccount, kShop), 0);
  EXPECT_EQ(store.scope_rows("warehouse_projections", kAccount, kShop), 0);
}

TEST(ForbiddenPurgeTest, ExtendedCatalogTableNamesOnlyThatFamily) {
  EXPECT_EQ(extended_catalog_projection_table("menus"), "menu_projections");
  EXPECT_EQ(extended_catalog_projection_table("product-ratings"), "product_rating_projections");
  for (const auto resource : {"pages", "products", "menu", ""}) {
    EXPECT_EQ(extended_catalog_projection_table(resource), std::nullopt) << resource;
  }
}

TEST(StoreScopeTest, ChecksLengthsBlanksAndZeroBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string account;
    std::string shop;
    bool ok;
  };
  const Case cases[] = {
      {"acct-1", "shop-a", true},
      {std::string(512, 'a'), std::string(128, 's'), true},
      {std::string(513, 'a'), "s", false},
      {"a", std::string(129, 's'), false},
      {"", "s", false},
      {"a", "", false},
      {" a", "s", false},
      {"a", "s\t", false},
      {"a", "s\u00a0", false},  // no-break space is white space too
      {"a\0b"s, "s", false},
      {"a", "s\0"s, false},
      {"a b", "s-1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_store_scope(c.account, c.shop).has_value(), c.ok)
        << "[" << c.account << "] [" << c.shop << "]";
  }
  EXPECT_EQ(check_store_scope("", "s"), std::unexpected(SyncErrorCode::InvalidRequest));
}

TEST(StoreScopeTest, ShopFormNeedsAPositiveIntegerEqualToTheExpectedShop) {
  using namespace std::string_literals;
  struct Case {
    std::string account;
    std::string shop;
    std::string expected;
    bool ok;
  };
  const Case cases[] = {
      {"acct", "42", "42", true},
      {"acct", "+42", "+42", true},
      {"acct", "+42", "42", false},  // byte for byte
      {"acct", "42", "43", false},
      {"acct", "18446744073709551615", "18446744073709551615", true},
      {"acct", "18446744073709551616", "18446744073709551616", false},
      {"acct", "0", "0", false},
      {"acct", "000", "000", false},
      {"acct", "007", "007", true},
      {"acct", "+", "+", false},
      {"acct", "-1", "-1", false},
      {"acct", "4 2", "4 2", false},
      {"acct", "", "", false},
      {"acct", std::string(127, '0') + "1", std::string(127, '0') + "1", true},
      {"acct", std::string(128, '0') + "1", std::string(128, '0') + "1", false},
      {"", "42", "42", false},
      {std::string(512, 'a'), "42", "42", true},
      {std::string(513, 'a'), "42", "42", false},
      {"acct ", "42", "42", false},
      {"ac\x01t", "42", "42", false},
      {"ac\u0085t", "42", "42", false},  // C1 control
      {"a\0c"s, "42", "42", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_store_scope_shop(c.account, c.shop, c.expected).has_value(), c.ok)
        << "[" << c.account << "] [" << c.shop << "] [" << c.expected << "]";
  }
}

}  // namespace
}  // namespace qv::storage
