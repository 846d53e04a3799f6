/*
 * Holds the operation catalogue to figures and rows written out by hand. all_operations() walks
 * the catalogue's tables in order and hands pointers to their rows to the tests, which compare
 * names, tallies and complete descriptions. Other tests look rows up by name, resolve one path and
 * check the limits on body parameters. The tallies overlap, so a new operation has to be entered
 * in several places: the name lists and their count, its table's size, the method and scope
 * figures, and whichever placeholder and parameter totals it touches.
 */
#include "api/operation_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/path_resolution.h"

namespace qv::api {
namespace {

// The names are views of string literals, which last for the whole program, so sets built from
// them later stay valid without copying the text.
struct Family {
  std::string_view prefix;
  std::vector<std::string_view> names;
};

// Every operation the platform documents, by family.
const std::vector<Family>& documented_families() {
  // Built once, at the first call, and then shared by reference. Names are grouped by the part
  // before the first dot, not by catalogue table: customers includes the comment, contact and
  // profile names that live in two tables of their own, while shop.staff.invite is listed under
  // shop and staff.management.invite under staff. The order inside a list is free, since the names
  // end up in a set.
  static const std::vector<Family> families = {
    {"customers",
     {"customers.club.set", "customers.club.delete", "customers.review.update",
      "customers.faq.create", "customers.faq.update", "customers.faq.delete",
      "customers.comment.list", "customers.comment.detail", "customers.comment.reply",
      "customers.comment.review", "customers.comment.delete", "customers.comment.restore",
      "customers.contact.list", "customers.contact.reply", "customers.contact.close",
      "customers.contact.delete", "customers.profile.create", "customers.profile.update",
      "customers.profile.access", "customers.profile.ban", "customers.profile.chips"}},
    {"shop",
     {"shop.staff.online", "shop.staff.list", "shop.edit", "shop.info.edit", "shop.support_mode.edit",
      "shop.restriction.set", "shop.business_model.set", "shop.theme.set", "shop.option.gdpr",
      "shop.option.amp", "shop.option.size_unit", "shop.option.mass_unit",
      "shop.option.distance_unit", "shop.option.boost", "shop.option.login", "shop.option.types",
      "shop.option.shipping_restriction", "shop.option.shop_map", "shop.option.variants",
      "shop.option.labeling", "shop.option.checkout", "shop.gateways.read", "shop.home.set",
      "shop.domain.setup", "shop.domain.list", "shop.domain.add", "shop.domain.check",
      "shop.domain.flag", "shop.domain.delete", "shop.domain.add-client", "shop.domain.setting",
      "shop.domain.check-ssl", "shop.home.domain.set", "shop.verification.list",
      "shop.verification.delete", "shop.temporary-access", "shop.seo.preview", "shop.menu.read",
      "shop.menu.save", "shop.menu.translate", "shop.menu.generate", "shop.footer.section.set",
      "shop.social.set", "shop.social.delete", "shop.countries.set", "shop.language.add",
      "shop.language.delete", "shop.language.pack.read", "shop.language.pack.save",
      "shop.notification.list", "shop.notification.connect", "shop.notification.webhook",
      "shop.notification.test", "shop.profile.save", "shop.blog.authors.eligible",
      "shop.blog.author.update", "shop.blog.tags.replace", "shop.blog.create", "shop.blog.update",
      "shop.blog-category.create", "shop.blog-category.update", "shop.preference.set",
      "shop.email.list", "shop.email.template.read", "shop.email.template.render",
      "shop.email.template.save", "shop.email.template.test", "shop.email.service.read",
      "shop.email.service.set", "shop.email.service.reset", "shop.email.service.test",
      "shop.sms.list", "shop.sms.service.read", "shop.sms.service.set", "shop.sms.service.reset",
      "shop.sms.service.sync", "shop.sms.template.list", "shop.sms.template.create",
      "shop.sms.template.update", "shop.sms.template.delete", "shop.sms.template.reset",
      "shop.sms.template.test", "shop.sms.defaults", "shop.license.fix", "shop.license.upgrade-url",
      "shop.agency.meta", "shop.quota.read", "shop.order-last-id.read", "shop.order-last-id.set",
      "shop.layout.set", "shop.container.list", "shop.container.delete", "shop.plugin.set",
      "shop.option.refund_policy", "shop.option.checkout.form", "shop.option.login.google.read",
      "shop.option.login.google.set", "shop.font.catalogue", "shop.verification.page",
      "shop.font.list", "shop.font.delete", "shop.delete", "shop.ownership.check-time",
      "shop.ownership.check-user", "shop.ownership.transfer", "shop.staff.invite",
      "shop.staff.override", "shop.staff.delete", "shop.invite.delete", "shop.staff.leave",
      "shop.role.list", "shop.role.add", "shop.role.delete", "shop.client.list", "shop.client.create",
      "shop.client.update", "shop.client.delete"}},
    {"product",
     {"product.edit", "product.spec.save", "product.pros.add", "product.pros.edit",
      "product.pros.delete", "product.cons.add", "product.cons.edit", "product.cons.delete",
      "product.extra.save", "product.thresholds.save", "product.buyer-form.save",
      "product.outputs.virtual.save", "product.outputs.service.save", "product.ribbon.save",
      "product.subscription-price.billings", "product.subscription-price.create",
      "product.subscription-price.update", "product.subscription-price.delete",
      "product.subscription-price.restore", "product.category.edit", "product.price.edit",
      "product.variant.add", "product.variant.edit", "product.variant.delete", "product.quantity.set",
      "product.variant.quantity.set", "product.image.delete", "product.image.alt",
      "product.image.order", "product.admin.read", "product.video.delete",
      "product.attributes.public.save", "product.attributes.private.save",
      "product.attributes.ai-agent.save", "product.rating.add", "product.rating.delete",
      "product.ar.glb.delete", "product.ar.usdz.delete", "product.cross-sell.add",
      "product.cross-sell.edit", "product.cross-sell.delete"}},
    {"incentive",
     {"incentive.discount-code.list", "incentive.discount-code.create",
      "incentive.discount-code.update", "incentive.discount-code.restore",
      "incentive.discount-code.delete", "incentive.offer.list", "incentive.offer.detail",
      "incentive.offer.orders", "incentive.offer.create", "incentive.offer.update",
      "incentive.offer.restore", "incentive.offer.delete", "incentive.gift-card-type.list",
      "incentive.gift-card-type.detail", "incentive.gift-card-type.orders",
      "incentive.gift-card-type.create", "incentive.gift-card-type.update",
      "incentive.gift-card-type.delete", "incentive.gift-card.list", "incentive.gift-card.generate",
      "incentive.gift-card.update", "incentive.gift-card.delete", "incentive.coupon.list",
      "incentive.coupon.detail", "incentive.coupon.create", "incentive.coupon.update",
      "incentive.coupon.delete", "incentive.coupon.restore", "incentive.cashback.list",
      "incentive.cashback.detail", "incentive.cashback.orders", "incentive.cashback.create",
      "incentive.cashback.update", "incentive.cashback.delete", "incentive.cashback.restore",
      "incentive.lottery.list", "incentive.lottery.create", "incentive.lottery.update",
      "incentive.lottery.delete"}},
    {"marketing",
     {"marketing.campaign.detail", "marketing.campaign.create", "marketing.campaign.update",
      "marketing.campaign.delete", "marketing.affiliate.list", "marketing.affiliate.orders",
      "marketing.affiliate.create", "marketing.affiliate.update", "marketing.affiliate.delete",
      "marketing.affiliate.order-decision", "marketing.affiliate.payments",
      "marketing.affiliate.payout", "marketing.affiliate.account-lookup",
      "marketing.affiliate.domains", "marketing.campaign.link-create",
      "marketing.campaign.link-delete", "marketing.stream.list", "marketing.stream.delete",
      "marketing.stream.sources", "marketing.email.list", "marketing.email.detail",
      "marketing.email.create", "marketing.email.update", "marketing.email.delete",
      "marketing.email.send", "marketing.email.cancel", "marketing.email.review",
      "marketing.email.render", "marketing.affiliate.detail", "marketing.funnel.count",
      "marketing.customer-segments.list"}},
    {"order",
     {"order.buyer.read", "order.chat.read", "order.chat.reply", "order.payment.read",
      "order.settlement.read", "order.state.set", "order.reject.set", "order.reject.clear",
      "order.timeline.read", "order.tracking.set", "order.delivery.returned", "order.update.email",
      "order.return.state.set", "order.receiver.read", "order.receiver.set", "order.cod.confirm",
      "order.dir.confirm", "order.bills.read", "order.bill.add", "order.bill.price.set",
      "order.bill.status.set", "order.bill.delete", "order.note.add", "order.note.edit",
      "order.timeline.email.resend", "order.note.delete", "order.service.read", "order.service.set",
      "order.service.tasks.set", "order.secure-link.create", "order.vendors.read",
      "order.vendor.state.set", "order.items.read", "order.item.count-adjustment.set",
      "order.chat.delete", "order.bill.cash.confirm", "order.bills.sync", "order.payment.refund"}},
    {"page",
     {"page.create", "page.update", "page.delete", "page.files.read", "page.embed.read",
      "page.history.read", "page.history.persistent", "page.ai.section", "page.ai.generate",
      "page.element.add", "page.element.edit", "page.element.delete"}},
    {"popup",
     {"popup.create", "popup.update", "popup.delete"}},
    {"logistic",
     {"logistic.transportation.set", "logistic.transportation.pickups", "logistic.person.list",
      "logistic.person.add", "logistic.person.update", "logistic.person.reset",
      "logistic.person.delete", "logistic.service.list", "logistic.service.options",
      "logistic.service.add", "logistic.service.update", "logistic.service.reset",
      "logistic.service.delete", "logistic.order.status", "logistic.order.cod", "logistic.box.create",
      "logistic.box.update", "logistic.box.delete", "logistic.warehouse.set",
      "logistic.profile.create", "logistic.profile.read", "logistic.profile.rename",
      "logistic.profile.delete", "logistic.profile.article.set", "logistic.profile.article.delete",
      "logistic.profile.products"}},
    {"finance",
     {"finance.gateway.list", "finance.gateway.available", "finance.gateway.info",
      "finance.gateway.set", "finance.gateway.delete", "finance.gateway.auto-config",
      "finance.gateway.config", "finance.gateway.theme", "finance.gateway.transactions",
      "finance.currencies.set", "finance.exchange.set", "finance.exchange.delete",
      "finance.exchange.auto", "finance.tax.read", "finance.tax.set", "finance.tax.override.set",
      "finance.tax.override.delete", "finance.tax.profile.create", "finance.tax.profile.delete",
      "finance.tax.profile.statistic", "finance.account.add", "finance.account.remove",
      "finance.valuation.create", "finance.valuation.update", "finance.valuation.delete",
      "finance.wallets.list", "finance.wallet.transactions", "finance.wallet.fund",
      "finance.wallet.expire", "finance.accounts.read", "finance.gateway.check-payment",
      "finance.tax.providers", "finance.tax.codes", "finance.tax.candidates",
      "finance.tax.profile.auto-create", "finance.reseller.accounts", "finance.reseller.receipts",
      "finance.reseller.receipt.pay", "finance.ribbons.list"}},
    {"velmora",
     {"velmora.order.list", "velmora.order.detail", "velmora.order.create", "velmora.order.update",
      "velmora.order.progress", "velmora.order.delete", "velmora.item.price", "velmora.item.status",
      "velmora.order.state.set", "velmora.order.delivery.returned", "velmora.order.reject.set",
      "velmora.order.reject.clear", "velmora.settings.read", "velmora.settings.set"}},
    {"staff",
     {"staff.management.invite", "staff.management.override", "staff.management.remove",
      "staff.management.revoke-invite"}},
    {"reviews",
     {"reviews.sources.list", "reviews.sources.read", "reviews.sources.check",
      "reviews.sources.import"}},
  };
  return families;
}

// Flattens the tables into one list, in table order and then row order. The cast from 0 up to
// kCatalogueTableCount relies on the enumerators running from zero without gaps.
std::vector<const ApiOperation*> all_operations() {
  std::vector<const ApiOperation*> out;
  for (std::size_t t = 0; t < kCatalogueTableCount; ++t) {
    // op must stay a reference: its address is kept, and the address of a loop copy would dangle
    // after the step.
    for (const ApiOperation& op : catalogue_table(static_cast<CatalogueTable>(t))) out.push_back(&op);
  }
  return out;
}

// customers.club.set gives customers. For a name with no dot, find returns npos and substr then
// returns the whole name.
std::string_view family_of(std::string_view name) { return name.substr(0, name.find('.')); }

TEST(OperationCatalogue, HoldsExactlyTheDocumentedNamesInTheirTables) {
  std::set<std::string_view> documented;
  // The set swallows a name listed twice, so the size check that follows exposes a duplicate as
  // well as a lost entry.
  for (const Family& family : documented_families()) documented.insert(family.names.begin(), family.names.end());
  ASSERT_EQ(documented.size(), 389u);

  std::set<std::string_view> catalogued;
  // One set spans the tables, so a name repeated in two different tables is caught just like a
  // repeat within one.
  for (const ApiOperation* op : all_operations()) {
    EXPECT_TRUE(catalogued.insert(op->name).second) << "listed twice: " << op->name;
  }
  // Equality works in both directions: it fails for a catalogued name that is not in the lists and
  // for a listed name the catalogue lacks.
  EXPECT_EQ(catalogued, documented);

  // Expected size of each table with the name prefixes it may hold. The sizes add up to the total
  // above: 366 + 10 + 5 + 4 + 4 = 389. Main has no prefixes here because its rule is the reverse
  // one, tested in the loop further down.
  const std::map<CatalogueTable, std::pair<std::size_t, std::vector<std::string_view>>> tables = {
      {CatalogueTable::Main, {366, {}}},
      {CatalogueTable::CustomerInbox, {10, {"customers.comment.", "customers.contact."}}},
      {CatalogueTable::CustomerProfiles, {5, {"customers.profile."}}},
      {CatalogueTable::StaffManagement, {4, {"staff.management."}}},
      {CatalogueTable::ReviewSources, {4, {"reviews.sources."}}},
  };
  for (const auto& [table, expected] : tables) {
    const auto entries = catalogue_table(table);
    EXPECT_EQ(entries.size(), expected.first);
    for (const ApiOperation& op : entries) {
      // any_of over Main's empty prefix list would be false and fail its rows.
      if (table == CatalogueTable::Main) continue;
      EXPECT_TRUE(std::ranges::any_of(expected.second, [&](std::string_view p) { return op.name.starts_with(p); }))
          << op.name;
      // The four small tables: large ids, no response key, one fixed list.
      EXPECT_FALSE(op.response_key) << op.name;
      for (const PathSegment& s : op.path) {
        // A literal is fixed text that takes no value from the parameters, so its value_kind is
        // not compared.
        if (s.kind != SegmentKind::Literal) {
          EXPECT_EQ(s.value_kind, PathValueKind::LargeId) << op.name;
        }
      }
    }
  }
  // The reverse check: a row with one of these prefixes belongs in a small table. Together with
  // the checks above it makes the table follow from the name. The prefixes are tested at the start
  // of the name, so shop.staff.invite stays in Main, as does customers.club.set, whose prefix is
  // not listed.
  for (const ApiOperation& op : catalogue_table(CatalogueTable::Main)) {
    EXPECT_FALSE(op.name.starts_with("customers.comment.") || op.name.starts_with("customers.contact.") ||
                 op.name.starts_with("customers.profile.") || op.name.starts_with("staff.") ||
                 op.name.starts_with("reviews."))
        << op.name;
  }
}

// Members the rows carry beyond the published parameter totals: the page
// workbench saves them, and the theme save sends the shop-wide custom code
// back; the totals predate the rows being completed with what they send. The parameter figures below leave exactly these out, so
// any other change to a row's parameters still moves a total.
const std::set<std::pair<std::string_view, std::string_view>>& members_beyond_published_totals() {
  // Pairs of operation and member. There are eleven, four each for page.create and page.update and
  // three for shop.theme.set, so the catalogue declares 953 + 11 = 964 parameters in full. A pair
  // must match a declared member exactly, or the tally of exclusions falls short of the set's
  // size. Adding a pair for a parameter that is counted now means lowering the totals it was part
  // of.
  static const std::set<std::pair<std::string_view, std::string_view>> members = {
      {"page.create", "description"}, {"page.create", "color"}, {"page.create", "background"},
      {"page.create", "prompt"},      {"page.update", "description"}, {"page.update", "color"},
      {"page.update", "background"},  {"page.update", "prompt"},
      {"shop.theme.set", "head"},     {"shop.theme.set", "body_start"}, {"shop.theme.set", "body_end"},
  };
  return members;
}

// Gathers the tallies in one pass and compares them afterwards, so one changed row can fail
// several checks at once. Turning a POST into a PUT, for instance, moves both methods and
// family_methods, while giving a parameter another kind moves kinds but not params.
TEST(OperationCatalogue, MatchesThePublishedTotals) {
  // The maps rely on operator[] creating a zero count at first use. A key that is not met stays
  // absent, so the expected maps must leave out zero entries too.
  std::map<std::string, int> methods;
  std::map<std::string, std::map<std::string, int>> family_methods;
  std::map<std::string_view, int> scopes;
  // Kind and name form the key together because one name can carry two kinds: shop_id is a
  // RecordId 359 times and a LargeId 27 times.
  std::map<std::pair<PathValueKind, std::string_view>, int> placeholders;
  std::map<std::pair<PathValueKind, std::string_view>, int> optional_placeholders;
  std::map<ParamKind, int> kinds;
  int response_keys = 0, dotted_keys = 0, field_lists = 0, with_params = 0, params = 0, required = 0;
  std::size_t most_params = 0, most_segments = 0;
  int shop_paths = 0;
  std::size_t beyond_published = 0;
  for (const ApiOperation* op : all_operations()) {
    const std::string method(http_method_name(op->method));
    ++methods[method];
    ++family_methods[std::string(family_of(op->name))][method];
    ++scopes[op->scope];
    for (const PathSegment& s : op->path) {
      // Required and optional placeholders are kept apart; variant_id is found in both, 6 times
      // required and 3 times optional. Literals are not tallied.
      if (s.kind == SegmentKind::Placeholder) ++placeholders[{s.value_kind, s.text}];
      if (s.kind == SegmentKind::OptionalPlaceholder) ++optional_placeholders[{s.value_kind, s.text}];
    }
    if (op->response_key) {
      ++response_keys;
      if (op->response_key->find('.') != std::string_view::npos) ++dotted_keys;
    }
    // A missing list and an empty one differ: a row may have no list, as 389 - 246 = 143 do, but a
    // list that is present must name something.
    if (op->result_fields) {
      ++field_lists;
      EXPECT_FALSE(op->result_fields->empty()) << op->name;
    }
    std::size_t counted = 0;
    for (const BodyParamSpec& p : op->params) {
      // Skipping here, before the counters, keeps the excluded members out of counted, required
      // and kinds alike. beyond_published counts them so that a pair that matches nothing shows up
      // at the end.
      if (members_beyond_published_totals().contains({op->name, p.name})) {
        ++beyond_published;
        continue;
      }
      ++counted;
      required += p.required ? 1 : 0;
      ++kinds[p.rule.kind];
    }
    // Uses the count after exclusions, so an operation with nothing but excluded members would not
    // be added.
    if (counted > 0) ++with_params;
    params += static_cast<int>(counted);
    most_params = std::max(most_params, counted);
    most_segments = std::max(most_segments, op->path.size());
    // The length test must come first: && then stops before indexing a path that is too short.
    if (op->path.size() >= 2 && op->path[0].kind == SegmentKind::Literal && op->path[0].text == "shops" &&
        op->path[1].kind == SegmentKind::Placeholder && op->path[1].text == "shop_id") {
      ++shop_paths;
    }
    // Looks at op->params itself rather than at counted, so an excluded member could not hide a
    // body on a GET.
    EXPECT_FALSE(op->method == HttpMethod::Get && !op->params.empty()) << "GET with a body: " << op->name;
  }

  // 144 + 103 + 82 + 60 = 389, one method per operation.
  EXPECT_EQ(methods, (std::map<std::string, int>{{"POST", 144}, {"GET", 103}, {"PUT", 82}, {"DELETE", 60}}));
  // The same rows split by family, so that a gain in one cannot be offset by a loss in another.
  // Each column adds up to the figure above: DELETE, for example, is 4 + 12 + 10 + 7 + 5 + 4 + 2 +
  // 1 + 5 + 6 + 2 + 2 = 60. popup has no GET and must omit it, because an entry of zero would make
  // the maps differ.
  const std::map<std::string, std::map<std::string, int>> expected_family_methods = {
      {"customers", {{"POST", 6}, {"PUT", 8}, {"DELETE", 4}, {"GET", 3}}},
      {"shop", {{"POST", 57}, {"GET", 31}, {"PUT", 17}, {"DELETE", 12}}},
      {"product", {{"PUT", 16}, {"POST", 13}, {"DELETE", 10}, {"GET", 2}}},
      {"incentive", {{"GET", 14}, {"POST", 11}, {"PUT", 7}, {"DELETE", 7}}},
      {"marketing", {{"GET", 13}, {"POST", 10}, {"DELETE", 5}, {"PUT", 3}}},
      {"order", {{"POST", 14}, {"GET", 10}, {"PUT", 10}, {"DELETE", 4}}},
      {"page", {{"POST", 4}, {"PUT", 3}, {"GET", 3}, {"DELETE", 2}}},
      {"popup", {{"POST", 1}, {"PUT", 1}, {"DELETE", 1}}},
      {"logistic", {{"POST", 12}, {"GET", 5}, {"DELETE", 5}, {"PUT", 4}}},
      {"finance", {{"GET", 16}, {"POST", 11}, {"DELETE", 6}, {"PUT", 6}}},
      {"velmora", {{"PUT", 6}, {"GET", 3}, {"POST", 3}, {"DELETE", 2}}},
      {"staff", {{"POST", 1}, {"PUT", 1}, {"DELETE", 2}}},
      {"reviews", {{"GET", 3}, {"POST", 1}}},
  };
  EXPECT_EQ(family_methods, expected_family_methods);

  // An operation has one scope, so these counts add up to 389 again. Scopes are compared as full
  // text: a misspelt one would appear as a new key and lower the count of the right one.
  const std::map<std::string_view, int> expected_scopes = {
      {"backoffice:shop:write", 120}, {"backoffice:order:write", 40}, {"backoffice:product:write", 33},
      {"backoffice:offer:write", 26}, {"backoffice:logistic:write", 21}, {"backoffice:shop:read", 15},
      {"backoffice:customer:write", 13}, {"backoffice:order:read", 13}, {"backoffice:page:write", 13},
      {"backoffice:staff:write", 13}, {"articles", 12}, {"backoffice:giftcard:write", 9},
      {"backoffice:coupon:write", 7}, {"backoffice:ribbon:write", 7}, {"backoffice:discount-code:write", 5},
      {"backoffice:logistic:read", 5}, {"backoffice:cashback:write", 4}, {"backoffice:lottery:write", 4},
      {"backoffice:support-tickets", 4}, {"backoffice:cashback:read", 3}, {"backoffice:faq:write", 3},
      {"backoffice:finance:write", 3}, {"backoffice:reviews:read", 3}, {"backoffice:shop:add", 3},
      {"backoffice:ai:write", 2}, {"backoffice:reviews:write", 2}, {"backoffice:business-profile:write", 1},
      {"backoffice:category:write", 1}, {"backoffice:giftcard:read", 1}, {"backoffice:product:read", 1},
      {"backoffice:shop:delete", 1}, {"backoffice:staff:read", 1},
  };
  EXPECT_EQ(scopes, expected_scopes);

  using K = PathValueKind;
  // Counts uses in paths, not operations. shop_id adds up to 359 + 27 = 386, more than the 381
  // paths that open with shops/{shop_id}, so five uses lie elsewhere. The map is not const because
  // the loop below fills in the rare record ids.
  std::map<std::pair<PathValueKind, std::string_view>, int> expected_placeholders = {
      {{K::Index, "message_index"}, 1},      {{K::RecordId, "shop_id"}, 359},
      {{K::RecordId, "basket_id"}, 36},      {{K::RecordId, "product_id"}, 40},
      {{K::RecordId, "transportation_id"}, 14}, {{K::RecordId, "velmora_id"}, 10},
      {{K::RecordId, "gift_card_type_id"}, 8}, {{K::RecordId, "page_id"}, 8},
      {{K::RecordId, "profile_id"}, 8},      {{K::RecordId, "affiliate_id"}, 7},
      {{K::RecordId, "email_id"}, 7},        {{K::RecordId, "variant_id"}, 6},
      {{K::RecordId, "item_id"}, 6},         {{K::RecordId, "offer_id"}, 5},
      {{K::RecordId, "cashback_id"}, 5},     {{K::RecordId, "campaign_id"}, 5},
      {{K::RecordId, "coupon_id"}, 4},       {{K::RecordId, "bill_id"}, 4},
      {{K::RecordId, "template_id"}, 4},     {{K::RecordId, "permission_id"}, 4},
      {{K::RecordId, "discount_code_id"}, 3}, {{K::RecordId, "price_id"}, 3},
      {{K::RecordId, "timeline_id"}, 3},     {{K::RecordId, "person_id"}, 3},
      {{K::RecordId, "service_id"}, 3},      {{K::RecordId, "customer_id"}, 3},
      {{K::RecordId, "wallet_id"}, 3},       {{K::LargeId, "shop_id"}, 27},
      {{K::LargeId, "comment_id"}, 5},       {{K::LargeId, "customer_id"}, 4},
      {{K::LargeId, "contact_id"}, 3},       {{K::LargeId, "source_id"}, 3},
      {{K::LargeId, "article_id"}, 2},       {{K::LargeId, "permission_id"}, 2},
      {{K::LargeId, "invite_id"}, 1},        {{K::OrderType, "order_type"}, 4},
      {{K::ClubLevel, "level"}, 1},          {{K::GatewayCode, "gateway_code"}, 12},
      {{K::Currency, "currency"}, 1},        {{K::TaxProvider, "provider_key"}, 3},
      {{K::UniqueId, "unique_id"}, 1},       {{K::DomainName, "domain"}, 4},
      {{K::DomainRef, "domain_ref"}, 1},     {{K::DomainFlag, "flag"}, 1},
      {{K::MenuType, "menu_type"}, 3},       {{K::FooterSection, "section"}, 1},
      {{K::SocialNetwork, "network"}, 2},    {{K::NotificationChannel, "channel"}, 3},
      {{K::Language, "language"}, 4},        {{K::Code, "pack"}, 2},
      {{K::Code, "code"}, 1},                {{K::MailTemplate, "code"}, 3},
      {{K::ProfileType, "type"}, 1},         {{K::Plugin, "plugin"}, 1},
      {{K::Email, "email"}, 1},
  };
  // Record ids used only once or twice each.
  for (std::string_view name :
       {"review_id", "faq_id", "card_id", "lottery_id", "affiliate_order_id", "link_id", "stream_user_id",
        "image_id", "video_id", "cross_sell_id", "payment_id", "history_id", "element_id", "popup_id",
        "transportation_order_id", "box_id", "article_id", "rate_id", "vat_id", "valuation_id", "transaction_id",
        "domain_id", "verification_id", "category_id", "container_id", "font_id", "invite_id", "client_id"}) {
    // For these names the real count is checked to be 1 or 2 and then copied into the expectation.
    // The comparison that follows is therefore strict about name and kind but lets such a count
    // move between 1 and 2. A third use fails here, and a name that has gone is stopped by the
    // ASSERT before the iterator is dereferenced.
    const auto it = placeholders.find({K::RecordId, name});
    ASSERT_NE(it, placeholders.end()) << name;
    EXPECT_TRUE(it->second == 1 || it->second == 2) << name << " used " << it->second << " times";
    expected_placeholders[{K::RecordId, name}] = it->second;
  }
  // A placeholder not entered above fails here, including a known name under a new kind.
  EXPECT_EQ(placeholders, expected_placeholders);
  // variant_id is the one optional placeholder, used three times; the loop below names the three
  // operations.
  EXPECT_EQ(optional_placeholders,
            (std::map<std::pair<PathValueKind, std::string_view>, int>{{{K::RecordId, "variant_id"}, 3}}));
  for (std::string_view name : {"product.price.edit", "product.ar.glb.delete", "product.ar.usdz.delete"}) {
    const ApiOperation& op = find_api_operation(name)->get();
    // An optional segment sits at the end, so dropping it leaves the rest of the path as it was.
    EXPECT_EQ(op.path.back().kind, SegmentKind::OptionalPlaceholder) << name;
  }

  // Every member left out is one the catalogue really declares.
  EXPECT_EQ(beyond_published, members_beyond_published_totals().size());
  // The other 389 - 124 = 265 operations have no response key. Of those that do, eight are dotted,
  // and the map at the end of this test names them.
  EXPECT_EQ(response_keys, 124);
  EXPECT_EQ(dotted_keys, 8);
  EXPECT_EQ(field_lists, 246);
  EXPECT_EQ(with_params, 196);
  // Parameters after exclusions. The kinds below add up to the same 953, so a parameter that
  // changes its kind leaves this figure alone and shows there.
  EXPECT_EQ(params, 953);
  EXPECT_EQ(required, 382);
  EXPECT_EQ(most_params, 39u);
  EXPECT_EQ(shop_paths, 381);
  // An upper limit, unlike the exact figures around it: a path may become shorter or longer as
  // long as it stays within ten segments.
  EXPECT_LE(most_segments, 10u);

  using P = ParamKind;
  // Each counted parameter adds one to its kind. A kind that none of them uses must be left out of
  // this map, and a new one has to be entered here as well as in the total.
  const std::map<ParamKind, int> expected_kinds = {
      {P::Text, 344},           {P::Paragraph, 33},      {P::JsonText, 4},         {P::CheckoutFormCode, 1},
      {P::Number, 57},          {P::Decimal, 37},        {P::Integer, 56},         {P::Boolean, 179},
      {P::DateTime, 30},        {P::OneOf, 63},          {P::Pricing, 1},          {P::RecordId, 45},
      {P::CssColor, 6},         {P::HexColor, 2},        {P::Object, 31},          {P::ObjectList, 7},
      {P::Menu, 2},             {P::MenuTranslations, 1}, {P::ProductSpec, 1},     {P::SpecOrder, 1},
      {P::Dimensions, 1},       {P::StockThresholds, 1}, {P::BuyerFormInputs, 1},  {P::VirtualOutputs, 1},
      {P::ServiceOutputs, 1},   {P::RibbonItems, 1},     {P::OneOfList, 4},        {P::ProductTargets, 8},
      {P::IdList, 2},           {P::ServiceTasks, 2},    {P::Mentions, 1},         {P::DeliveryInfo, 1},
      {P::ReceiverInfo, 1},     {P::CheckoutValue, 1},   {P::ImageOrder, 1},       {P::PageContent, 11},
      {P::TextList, 14},
  };
  EXPECT_EQ(kinds, expected_kinds);

  // The eight rows behind dotted_keys. order.items.read and order.service.read share basket.items,
  // so a response key does not identify an operation. Each vector holds one key, and comparing it
  // with the optional also fails when the row has no key.
  const std::map<std::string_view, std::vector<std::string_view>> dotted = {
      {"shop.staff.online", {"shop.online_staffs"}}, {"order.chat.read", {"basket.chat"}},
      {"order.payment.read", {"basket.payment"}},    {"order.receiver.read", {"basket.receiver_info"}},
      {"order.items.read", {"basket.items"}},        {"order.service.read", {"basket.items"}},
      {"order.vendors.read", {"basket.vendor_orders"}}, {"finance.accounts.read", {"shop.accounts"}},
  };
  for (const auto& [name, key] : dotted) EXPECT_EQ(find_api_operation(name)->get().response_key, key[0]) << name;
}

// The rows the platform's reference gives in full, as describe_operation
// writes them.
TEST(OperationCatalogue, ReferenceRowsMatchByteForByte) {
  // Columns, split by bars: method and path, scope, body parameters, response key, result fields.
  // Braces enclose a required placeholder and square brackets an optional one, with its value
  // kind; a star follows a required parameter. customers.club.delete has none for both parameters
  // and response key, and percent in customers.club.set reads Integer 0..100, its lower and upper
  // bound. Raw literals let the quotes around scopes and keys stand unescaped. The text is
  // compared in full, so the order of parameters and fields counts too.
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"customers.club.set",
       R"(POST /shops/{shop_id: RecordId}/clubs | "backoffice:shop:write" | level* OneOf (BRONZE, SILVER, GOLD, PLATINUM, DIAMOND); description Paragraph 16384; currency Text 8; monthly Decimal; annually Decimal; percent Integer 0..100; limit Decimal; free_shipping Boolean | "club" | id, level)"},
      {"customers.club.delete",
       R"(DELETE /shops/{shop_id: RecordId}/clubs/{level: ClubLevel} | "backoffice:shop:write" | none | none | id, success)"},
      {"order.settlement.read",
       R"(GET /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId} | "backoffice:order:read" | none | "basket" | currency)"},
      {"order.payment.read",
       R"(GET /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId} | "backoffice:order:read" | none | "basket.payment" | card.brand, card.card_no, card.country, card.bank, card.blockchain, card.network, method, id, amount, currency, status, refund_amount, unique_id, payment_at, gateway.code, gateway.name, gateway.actions)"},
      {"order.buyer.read",
       R"(GET /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId} | "backoffice:order:read" | none | "basket" | id, user_id, customer_id, guest_email, buyer.id, buyer.name, buyer.email, buyer.phone, customer.id, customer.user_id, customer.name, customer.email, customer.phone)"},
      {"order.receiver.read",
       R"(GET /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId} | "backoffice:order:read" | none | "basket.receiver_info" | name, address, phone, postal, no, unit, city, state, country, message, tax_id, location.lat, location.lng)"},
      {"order.timeline.read",
       R"(GET /shops/{shop_id: RecordId}/timeline/{order_type: OrderType}/{basket_id: RecordId} | "backoffice:order:write" | none | "timelines" | id, type, created_at, updated_at, pin, by.name, data.message, data.success, data.fail, data.product, data.sku, data.from, data.to, data.delivery, data.delivery_service_id, data.return_code, data.reject_code, data.can_resend, data.resend, data.amount, data.currency, data.refunded_amount, data.payment.amount, data.payment.currency, data.payment.message, data.vendor, data.reason, data.shipping, data.connect_id)"},
      {"order.reject.set",
       R"(PUT /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId}/reject | "backoffice:order:write" | reject* OneOf (CantAcceptCOD, PaymentReturned, PaymentFraud, LocationOutOfService, UserNotResponding, ShopOwnerFault, LackOfInventory, LegalRestriction, PricingFault, SystemFault); express Boolean | none | none)"},
      {"order.chat.delete",
       R"(DELETE /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId}/chat/{message_index: Index} | "backoffice:order:write" | none | "chat" | none)"},
      {"product.price.edit",
       R"(PUT /shops/{shop_id: RecordId}/products/{product_id: RecordId}/edit/price/[variant_id: RecordId] | "backoffice:product:write" | price* Number; currency* Text 32; pricing Pricing; discount Number; commission Number; dis_start DateTime; dis_end DateTime; price_label Text 128 | none | none)"},
      {"incentive.discount-code.create",
       R"(POST /shops/{shop_id: RecordId}/discount-codes | "backoffice:discount-code:write" | code* Text 16; percent* Integer 1..100; max* Integer 1..2147483647; limit* Decimal; currency* Text 8; dis_start DateTime; dis_end DateTime; title Text 255; description Text 1024; cluster_id RecordId | "discount_code" | none)"},
      {"marketing.affiliate.account-lookup",
       R"(GET /users/suggestion/{email: Email} | "backoffice:shop:read" | none | none | id, name, email)"},
      {"shop.staff.list",
       R"(GET /shops/{shop_id: LargeId}/permissions | "backoffice:staff:write" | none | none | staff, total, staff_count)"},
      {"shop.domain.flag",
       R"(PUT /shops/{shop_id: RecordId}/domains/{domain: DomainName}/{flag: DomainFlag} | "backoffice:shop:write" | value* Boolean | none | success, error, error_msg, domain.id, domain.enable, domain.indexed, domain.primary)"},
      {"shop.blog.create",
       R"(POST /article/shop-blog/edit | "articles" | shop_id* Text 20; article_id Text 20; title* Text 128; body* Paragraph 65535; description* Paragraph 256; page_title* Text 128; slug* Text 255; image* Text 16384; lang* Text 64; published* Boolean; private* Boolean; schedule_at* Text 64; category* Text 20; cluster_id* Text 20; faqs_json* JsonText; structures_json* JsonText | none | article)"},
      {"customers.comment.list",
       R"(GET /shops/{shop_id: LargeId}/comments | "articles" | none | none | id, success)"},
      {"velmora.order.list",
       R"(GET /shops/{shop_id: RecordId}/process-center/baskets-VELMORA | "backoffice:order:read" | none | none | orders, total)"},
      {"shop.option.checkout.form",
       R"(POST /shops/{shop_id: RecordId}/options/checkout | "backoffice:offer:write" | code* CheckoutFormCode; value* ObjectList | none | none)"},
      {"shop.option.types",
       R"(POST /shops/{shop_id: RecordId}/options/types | "backoffice:offer:write" | types* OneOfList (PHYSICAL, VIRTUAL, FILE, SERVICE, POS, VELMORA, TAVIX, SUBSCRIPTION) | none | none)"},
      {"shop.option.login",
       R"(POST /shops/{shop_id: RecordId}/options/login | "backoffice:offer:write" | code* OneOf (quorvane, email, sms, google, facebook, apple); enable* Boolean | none | none)"},
      {"product.spec.save",
       R"(POST /shops/{shop_id: RecordId}/products/{product_id: RecordId}/spec | "backoffice:product:write" | spec* ProductSpec; spec_order* SpecOrder | none | none)"},
      {"order.state.set",
       R"(POST /shops/{shop_id: RecordId}/process-center/baskets/{basket_id: RecordId}/state | "backoffice:order:write" | state* OneOf (CheckQueue, OrderConfirm, PreparingOrder, SentOrder, ToCustomer); list IdList; delivery_info DeliveryInfo | none | delivery_state, changed, updated)"},
      {"popup.create",
       R"(POST /shops/{shop_id: RecordId}/popups | "backoffice:page:write" | title Text 255; published Boolean; note Text 128; direction OneOf (auto, ltr, rtl); content PageContent; transition Text 64; position Text 32; registered Text 16; purchased Text 16; sex Text 8; age Integer 0..120; levels TextList 16 items of 32; countries TextList 256 items of 2; delay Integer 0..86400; repeat Boolean; interval Integer 0..8760; hide Integer 0..86400; style PageContent; cluster_id RecordId | "popup" | id, title, published, updated_at)"},
      {"customers.profile.create",
       R"(POST /shops/{shop_id: LargeId}/customers | "backoffice:customer:write" | name* Text 255; email Text 255; phone Text 255; segments TextList 512 items of 128; currency Text 8; sex OneOf (Male, Female); birthday Text 128; level OneOf (BRONZE, SILVER, GOLD, PLATINUM, DIAMOND); address Object; billing Object | none | success, customerId, chips)"},
      {"staff.management.invite",
       R"(POST /shops/{shop_id: LargeId}/permissions | "backoffice:staff:write" | email* Text 254; level* OneOf (ADMIN, OFFICER, AUDITING, EMPLOYEE, PRODUCT, CONTENT, MARKETING, VIEWER); override Object | none | success, id, inviteId)"},
  };
  ASSERT_EQ(rows.size(), 25u);  // plus "shop.blog.update", which repeats the create row
  for (const auto& [name, row] : rows) {
    const auto op = find_api_operation(name);
    // Ends the test at a name that is not found, because op->get() needs a found operation.
    ASSERT_TRUE(op) << name;
    EXPECT_EQ(describe_operation(op->get()), row) << name;
  }
  // Index 14 is shop.blog.create, counted from zero. A row inserted above it shifts the index, and
  // this line must then follow.
  EXPECT_EQ(describe_operation(find_api_operation("shop.blog.update")->get()), rows[14].second);

  // The four smaller tables share one result list per table.
  const std::map<CatalogueTable, std::vector<std::string_view>> lists = {
      {CatalogueTable::CustomerInbox, {"id", "success"}},
      {CatalogueTable::CustomerProfiles, {"success", "customerId", "chips"}},
      {CatalogueTable::StaffManagement, {"success", "id", "inviteId"}},
  };
  for (const auto& [table, fields] : lists) {
    for (const ApiOperation& op : catalogue_table(table)) {
      ASSERT_TRUE(op.result_fields) << op.name;
      // ranges::equal compares in step, so the order of the fields must agree as well as their
      // names.
      EXPECT_TRUE(std::ranges::equal(*op.result_fields, fields)) << op.name;
    }
  }
  // Review sources have no result list at all, which is why the map above leaves them out; a row
  // of that table given a list would fail.
  for (const ApiOperation& op : catalogue_table(CatalogueTable::ReviewSources)) EXPECT_FALSE(op.result_fields);
}

TEST(OperationCatalogue, LookupIsExactAndSearchesTheTablesInOrder) {
  // These include a real name in other letter case, with a space at either end, without its last
  // part and with an added dot. They must fail, so the lookup neither trims nor folds case nor
  // matches prefixes.
  for (std::string_view wrong : {"Order.settlement.read", " order.settlement.read", "order.settlement.read ",
                                 "order.settlement", "order.settlement.read.", "", "ORDER.SETTLEMENT.READ"}) {
    const auto op = find_api_operation(wrong);
    ASSERT_FALSE(op) << '"' << wrong << '"';
    EXPECT_EQ(op.error(), ApiErrorCode::UnknownOperation);
  }
  // Three tables are sampled, Main among them. An unknown name gives an empty optional here, where
  // find_api_operation reports UnknownOperation.
  EXPECT_EQ(catalogue_table_of("customers.comment.list"), CatalogueTable::CustomerInbox);
  EXPECT_EQ(catalogue_table_of("reviews.sources.import"), CatalogueTable::ReviewSources);
  EXPECT_EQ(catalogue_table_of("order.settlement.read"), CatalogueTable::Main);
  EXPECT_EQ(catalogue_table_of("nope"), std::nullopt);

  // One endpoint, two different projections.
  const ApiOperation& settlement = find_api_operation("order.settlement.read")->get();
  // Must stay a reference, as the last line of the test compares its address; a copy would have an
  // address of its own.
  const ApiOperation& payment = find_api_operation("order.payment.read")->get();
  EXPECT_EQ(settlement.method, payment.method);
  // Segments are compared by kind, value kind and text. The method agrees too, so neither path nor
  // method tells these two operations apart, and a row has to be found by name.
  EXPECT_TRUE(std::ranges::equal(settlement.path, payment.path, [](const PathSegment& a, const PathSegment& b) {
    return a.kind == b.kind && a.value_kind == b.value_kind && a.text == b.text;
  }));
  // The difference lies in what is taken from the answer: basket with the one field currency,
  // against basket.payment with 17 fields.
  EXPECT_NE(settlement.response_key, payment.response_key);
  EXPECT_NE(settlement.result_fields->size(), payment.result_fields->size());
  // Lookups hand out references into the one table.
  EXPECT_EQ(&find_api_operation("order.payment.read")->get(), &payment);
}

TEST(OperationCatalogue, OptionalVariantIsDroppedFromThePriceEditPath) {
  const ApiOperation& op = find_api_operation("product.price.edit")->get();
  // Null stands for leaving variant_id out of the map; the other pass sets the key. Both must
  // yield the same six segments, ending in price.
  for (const char* variant : std::array<const char*, 2>{nullptr, ""}) {
    sync::TextMap params{{"shop_id", "12"}, {"product_id", "34"}};
    // Tests the pointer, not the text: assigning a null pointer to a string is undefined, so that
    // pass must skip the assignment.
    if (variant) params["variant_id"] = variant;
    const auto segments = resolve_path_segments(op.path, params);
    ASSERT_TRUE(segments);
    EXPECT_EQ(*segments, (std::vector<std::string>{"shops", "12", "products", "34", "edit", "price"}));
  }
  // With a value the segment is kept and comes last, after price.
  sync::TextMap with_variant{{"shop_id", "12"}, {"product_id", "34"}, {"variant_id", "56"}};
  EXPECT_EQ(resolve_path_segments(op.path, with_variant)->back(), "56");
  // Optional means that the id may be missing, not that it may be malformed: 07 has a leading zero
  // and is refused. Dropping it instead would yield the product's own path in place of a
  // variant's.
  with_variant["variant_id"] = "07";
  EXPECT_EQ(resolve_path_segments(op.path, with_variant).error(), ApiErrorCode::InvalidRequest);
}

TEST(OperationCatalogue, BoundsAreUsable) {
  for (const ApiOperation* op : all_operations()) {
    // Fresh for each operation, so a name may recur in other operations but not within one. Unique
    // names also matter to the totals test, where an excluded member declared twice would be
    // counted twice.
    std::set<std::string_view> names;
    for (const BodyParamSpec& p : op->params) {
      EXPECT_TRUE(names.insert(p.name).second) << op->name << " declares " << p.name << " twice";
      // What the bounds mean depends on the kind, as the reference rows show: Text 255 has a
      // single size, Integer 0..100 a range, and TextList 16 items of 32 a number of items and a
      // size for each.
      switch (p.rule.kind) {
        case ParamKind::Text:
        case ParamKind::Paragraph:
          EXPECT_GT(p.rule.first_bound, 0) << op->name << ' ' << p.name;
          break;
        case ParamKind::Integer:
          // Equal bounds are allowed and leave one legal value; a first bound above the second
          // would leave none.
          EXPECT_LE(p.rule.first_bound, p.rule.second_bound) << op->name << ' ' << p.name;
          break;
        case ParamKind::TextList:
          EXPECT_GT(p.rule.first_bound, 0) << op->name << ' ' << p.name;
          EXPECT_GT(p.rule.second_bound, 0) << op->name << ' ' << p.name;
          break;
        case ParamKind::OneOf:
        case ParamKind::OneOfList:
          // With an empty list of allowed values there would be nothing to choose from.
          EXPECT_FALSE(p.rule.allowed.empty()) << op->name << ' ' << p.name;
          break;
        // Other kinds pass without a check on their bounds, so a new kind that relies on them
        // needs a case of its own.
        default:
          break;
      }
    }
    // Covers literals and placeholders alike: an empty literal would put an empty segment into the
    // path, and an empty placeholder would have no parameter name to look up.
    for (const PathSegment& s : op->path) EXPECT_FALSE(s.text.empty()) << op->name;
  }
}

}  // namespace
}  // namespace qv::api
