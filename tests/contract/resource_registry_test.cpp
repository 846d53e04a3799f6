// The resource registry against the rules it stands for: the projection
// tables a forbidden purge empties, which resources keep raw records, the
// groups that widen a refusal, the cascade candidates and the closing
// companions. The expectations are written out here independently of
// resources.def, so a row edited by mistake fails.

#include "contract/resource_registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>


namespace qv::sync {
namespace {

using Names = std::vector<std::string_view>;

// Takes a pointer to member, so the caller picks which text field of the rows is collected, for
// example &ResourceSpec::tables. The map holds views, not copies, so its keys and values refer to
// the same characters as the rows do.
std::map<std::string_view, std::string_view> column(std::string_view ResourceSpec::*member) {
  std::map<std::string_view, std::string_view> out;
  for (const ResourceSpec& spec : resource_specs()) {
    // A row with an empty field leaves no entry, so such a row shows up as a missing key rather
    // than as an empty value. emplace keeps the first entry when a name occurs twice; duplicate
    // rows are caught by the address check in the next test, not here.
    if (!(spec.*member).empty()) out.emplace(spec.name, spec.*member);
  }
  return out;
}

// Field values are compared as whole strings, so the order of the tables and the single spaces
// between them count as well as the names. The three product rows share one table list and so do
// the two basket rows, which means an edit to a shared list has to be repeated for each of them.
TEST(ResourceRegistry, ProjectionTablesOfEachResource) {
  // Holds 72 entries, while the family sizes in the next test add up to 73 rows. The one row
  // without a table is "blog-article-tags", which the groups name as a listed resource.
  const std::map<std::string_view, std::string_view> expected = {
      {"page-elements", "page_element_projections"}, {"popups", "popup_projections"},
      {"product-articles", "product_article_projections"}, {"article-images", "article_image_projections"},
      {"product-badges", "product_badge_projections"}, {"valuations", "valuation_projections"},
      {"product-extra-pricings", "product_extra_pricing_projections"},
      {"variant-assets", "variant_asset_projections"}, {"product-includes", "product_include_projections"},
      {"product-cross-sells", "product_cross_sell_projections"}, {"map-tags", "map_tag_projections"},
      {"virtual-items", "virtual_item_projections"}, {"subscription-prices", "subscription_price_projections"},
      {"product-contents", "product_content_projections"}, {"menus", "menu_projections"},
      {"boxes", "box_projections"}, {"product-images", "product_image_projections"},
      {"product-videos", "product_video_projections"}, {"product-ratings", "product_rating_projections"},
      {"tax-profiles", "tax_profile_projections"}, {"vats", "vat_override_projections"},
      {"bills", "bill_projections"}, {"basket-item-returns", "basket_item_return_projections"},
      {"lottery-orders", "lottery_order_projections"}, {"shop-profiles", "shop_profile_projections"},
      {"shop-preferences", "shop_preference_projections"}, {"faqs", "faq_projections"},
      {"email-campaigns", "email_campaign_projections"}, {"mail-templates", "mail_template_projections"},
      {"mail-service", "mail_service_projections"}, {"sms-templates", "sms_template_projections"},
      {"sms-service", "sms_service_projections"}, {"notification-channels", "notification_channel_projections"},
      {"notification-repository", "notification_repository_projections"}, {"bots", "bot_projections"},
      {"template-messages", "template_message_projections"}, {"shop-connects", "shop_connect_projections"},
      {"shop-connect-orders", "shop_connect_order_projections"}, {"connect-logs", "connect_log_projections"},
      {"mcp-connections", "mcp_connection_projections"}, {"mcp-request-logs", "mcp_request_log_projections"},
      {"mcp-request-daily-stats", "mcp_request_daily_stat_projections"},
      {"discount-codes", "discount_code_projections"}, {"coupons", "coupon_projections"},
      {"offers", "offer_projections"}, {"cashbacks", "cashback_projections"},
      {"lotteries", "lottery_projections"}, {"gift-card-types", "gift_card_type_projections"},
      {"campaigns", "campaign_projections"}, {"customers", "customer_projections"},
      {"reviews", "review_projections"}, {"shop-loggings", "shop_logging_projections"},
      {"webhooks", "webhook_projections"}, {"warehouses", "warehouse_projections"},
      {"logistic-profiles", "logistic_profile_projections"}, {"transportations", "transportation_projections"},
      {"transportation-orders", "transportation_order_projections"}, {"property-sets", "property_set_projections"},
      {"shop", "shop_settings_projections"}, {"custom-codes", "custom_code_projections"},
      {"blog-categories", "blog_category_projections"}, {"shop-blogs", "shop_blog_projections"},
      {"blogs", "blog_article_projections"}, {"pages", "page_projections"},
      {"categories", "category_projections"}, {"vendors", "vendor_projections"},
      {"products", "product_data_projections product_variant_projections product_projections"},
      {"product-variants", "product_data_projections product_variant_projections product_projections"},
      {"product-data", "product_data_projections product_variant_projections product_projections"},
      {"shop-data", "shop_data_projections"},
      {"baskets", "order_item_projections order_projections_v2 order_detail_snapshots"},
      {"basket-items", "order_item_projections order_projections_v2 order_detail_snapshots"},
  };
  // Comparing complete maps makes a missing, an extra and an altered row fail alike. The maps sort
  // by name, so the order of the rows in the registry does not matter here.
  EXPECT_EQ(column(&ResourceSpec::tables), expected);
}

TEST(ResourceRegistry, FamiliesDomainsAndRawRecords) {
  // operator[] starts a family at zero on its first row, so a family that has no rows is absent
  // from the map and the comparison with the expected sizes fails.
  std::map<PurgeFamily, std::size_t> family_sizes;
  std::set<std::string_view> written;
  // A superset of the written set: it takes a row with any raw value other than None. Resources
  // found only here, "vendors" and "product-data", have raw records purged although they are not
  // marked as Written.
  std::set<std::string_view> purged;
  const std::set<std::string_view> domains = {"catalog", "orders", "customers", "content",
                                              "incentives", "shop_settings", "communications"};
  // The reference matters: the lookup check below compares addresses, and a copy of the row would
  // never match.
  for (const ResourceSpec& spec : resource_specs()) {
    ++family_sizes[spec.family];
    // An empty name would pass this check, since it has no character to reject. It would still
    // fail the test, because the lookup of "" has to return null further down.
    EXPECT_EQ(spec.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string_view::npos)
        << spec.name;
    EXPECT_TRUE(domains.contains(spec.domain)) << spec.name;
    // The lookup must return this very row and not merely an equal one. If two rows had the same
    // name, one lookup result could not match both addresses, so duplicates fail here.
    EXPECT_EQ(find_resource_spec(spec.name), &spec);
    if (spec.raw == RawRecords::Written) written.insert(spec.name);
    if (spec.raw != RawRecords::None) purged.insert(spec.name);
    // Only the core family deletes more than one table or raw records.
    if (spec.family != PurgeFamily::Core) {
      // The limit is at most one table, not exactly one, because a row may have no table at all.
      EXPECT_LE(spec_names(spec.tables).size(), 1u) << spec.name;
      EXPECT_EQ(spec.raw, RawRecords::None) << spec.name;
    }
  }
  // Adding a resource means raising the count of its family here, even when the new row is
  // otherwise correct.
  const std::map<PurgeFamily, std::size_t> expected_sizes = {
      {PurgeFamily::None, 1},           {PurgeFamily::ExtendedCatalog, 19}, {PurgeFamily::CommerceProfile, 8},
      {PurgeFamily::Communications, 15}, {PurgeFamily::Incentives, 7},      {PurgeFamily::CustomerAutomation, 4},
      {PurgeFamily::Logistics, 5},      {PurgeFamily::Content, 6},         {PurgeFamily::Core, 8},
  };
  EXPECT_EQ(family_sizes, expected_sizes);
  // The inner parentheses keep the preprocessor from reading the commas inside the braces as
  // separators between macro arguments.
  EXPECT_EQ(written, (std::set<std::string_view>{"categories", "products", "product-variants", "baskets",
                                                 "basket-items"}));
  EXPECT_EQ(purged, (std::set<std::string_view>{"categories", "vendors", "products", "product-variants",
                                                "product-data", "baskets", "basket-items"}));
  // Lookup is exact: "Products" and "products " show that case is not folded and that spaces are
  // not trimmed. The empty name finds nothing either.
  for (const std::string_view other : {"resources", "domains", "Products", "products ", ""}) {
    EXPECT_EQ(find_resource_spec(other), nullptr) << other;
  }
}

TEST(ResourceRegistry, GroupsCandidatesAndCompanions) {
  // These are vectors, so the comparisons below check the order of the names too. The widening
  // group starts with "baskets", while the cascade ends with it.
  const Names baskets = {"baskets", "basket-items"};
  const Names products = {"products", "product-variants", "product-data"};
  const Names basket_cascade = {"transportation-orders", "bills", "basket-item-returns", "shop-connect-orders",
                                "basket-items", "baskets"};
  const Names product_cascade = {"product-articles", "product-extra-pricings", "product-includes",
                                 "product-cross-sells", "virtual-items", "subscription-prices",
                                 "product-contents", "product-data", "product-variants", "products"};
  // The last three names of the product cascade, in the same order. For products the companions
  // are thus narrower than the candidates, whereas for baskets both lists are equal.
  const Names product_companions = {"product-data", "product-variants", "products"};
  // One resource with the three groups expected for it. In each case below the companions are a
  // subset of the candidates. Widening need not work both ways: "blog-article-tags" widens to
  // "blogs", but "blogs" widens only to itself.
  struct Case {
    std::string_view resource;
    Names widening;
    Names candidates;
    Names companions;
  };
  const Case cases[] = {
      {"baskets", baskets, basket_cascade, basket_cascade},
      {"basket-items", baskets, basket_cascade, basket_cascade},
      {"products", products, product_cascade, product_companions},
      {"product-variants", products, product_cascade, product_companions},
      {"product-data", products, product_cascade, product_companions},
      {"blog-article-tags", {"blogs", "shop-blogs", "blog-article-tags"},
       {"blog-article-tags", "blogs", "shop-blogs"}, {"blog-article-tags", "blogs", "shop-blogs"}},
      {"blogs", {"blogs"}, {"blog-article-tags", "blogs"}, {"blogs"}},
      {"shop-blogs", {"shop-blogs"}, {"blog-article-tags", "blogs", "shop-blogs"}, {"blogs", "shop-blogs"}},
      {"pages", {"pages"}, {"campaigns", "menus", "pages"}, {"campaigns", "menus", "pages"}},
      {"lotteries", {"lotteries"}, {"lottery-orders", "lotteries"}, {"lottery-orders", "lotteries"}},
      {"tax-profiles", {"tax-profiles"}, {"vats", "tax-profiles"}, {"vats", "tax-profiles"}},
      {"shop-connects", {"shop-connects"}, {"shop-connect-orders", "shop-connects"},
       {"shop-connect-orders", "shop-connects"}},
      {"discount-codes", {"discount-codes"}, {"campaigns", "discount-codes"}, {"campaigns", "discount-codes"}},
      {"mcp-connections", {"mcp-connections"}, {"mcp-request-daily-stats", "mcp-connections"},
       {"mcp-request-daily-stats", "mcp-connections"}},
      {"transportations", {"transportations"}, {"transportation-orders", "transportations"},
       {"transportation-orders", "transportations"}},
      // Listed without groups, and not listed at all: the resource alone.
      {"campaigns", {"campaigns"}, {"campaigns"}, {"campaigns"}},
      {"unknown-thing", {"unknown-thing"}, {"unknown-thing"}, {"unknown-thing"}},
  };
  // Counts the cases whose resource is listed. Of the 17 cases only "unknown-thing" is not, which
  // gives 16.
  std::size_t grouped = 0;
  for (const Case& c : cases) {
    // The same function serves all three groups, with the member pointer selecting the field.
    // Where that field is empty, or the name is not listed, the result is the resource alone and
    // never an empty list, so a caller can always act on it.
    EXPECT_EQ(resource_group(c.resource, &ResourceSpec::widening), c.widening) << c.resource;
    EXPECT_EQ(resource_group(c.resource, &ResourceSpec::candidates), c.candidates) << c.resource;
    EXPECT_EQ(resource_group(c.resource, &ResourceSpec::companions), c.companions) << c.resource;
    if (find_resource_spec(c.resource) != nullptr) ++grouped;
  }
  // Every row with a group is one of the cases above.
  std::size_t rows_with_groups = 0;
  for (const ResourceSpec& spec : resource_specs()) {
    // One filled field is enough to count the row. A new row with a group therefore fails the
    // final count until a case is added for it above.
    if (!spec.widening.empty() || !spec.candidates.empty() || !spec.companions.empty()) ++rows_with_groups;
    // Every name in a group is a listed resource.
    for (const auto list : {spec.widening, spec.candidates, spec.companions}) {
      // An empty list yields no names, so the loop body is skipped for it.
      for (const std::string_view name : spec_names(list)) {
        EXPECT_NE(find_resource_spec(name), nullptr) << spec.name << " names " << name;
      }
    }
  }
  EXPECT_EQ(rows_with_groups, grouped - 1);  // "campaigns" has none
}

TEST(ResourceRegistry, SpecNamesSplitsOnSpaces) {
  // Empty text gives no names, not one empty name. The table limit and the group check above
  // depend on this for rows with empty fields.
  EXPECT_EQ(spec_names(""), Names{});
  EXPECT_EQ(spec_names("a"), Names{"a"});
  EXPECT_EQ(spec_names("a bc d"), (Names{"a", "bc", "d"}));
}

}  // namespace
}  // namespace qv::sync
