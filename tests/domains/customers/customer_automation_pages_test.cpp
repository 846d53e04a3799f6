// The customer-automation page steps over a migrated account database: the
// parser's counts and details, sealing under each mirror switch (and the
// sealed parts opened again under their own contexts), newer-or-equal
// replays with tombstones, the webhook's kept origin and sealed part, and
// the writer's refusals.

#include "domains/customers/customer_automation_pages.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "support/record_page_checks.h"
#include "support/signed_in_account.h"
#include "support/sync_run_fixture.h"

namespace qv::customers {
namespace {

using test::edited;
using test::int_at;
using test::kAccount;
using test::kShop;
using test::run_sql;
using test::text_at;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

const std::string kCustomer =
    R"({"id":42,"shop_id":"1001","user_id":7,"source":"customer","name":"Ada Lovelace","email":"ada@example.com",)"
    R"("phone":"+44 20 7946 0018","subscribed":true,"chips":3,"access":true,"banned":false,)"
    R"("notes":"Secret note","address":{"city":"London"},"updated_at":"2024-05-01T10:00:00Z"})";
const std::string kReview =
    R"({"id":61,"shop_id":"1001","source":"google","body":"Lovely","reviewer_email":"jo@example.com",)"
    R"("is_approved":true,"updated_at":"2024-05-01T10:00:00Z"})";
const std::string kShopLog =
    R"({"id":9,"shop_id":"1001","trigger":"ADMIN","type":"LOG","code":1,"name":"order.update","message":"Hi",)"
    R"("created_at":"2024-05-01T00:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
const std::string kWebhook =
    R"({"id":81,"shop_id":"1001","user_id":5,"type":"Inventory","fails":0,"updated_at":"2024-05-01T10:00:00Z"})";

// Which sensitive mirrors the shop has on.
struct Mirror {
  bool buyer_identity = true;
  bool other = true;
};

std::string at(std::string_view time) { return "2024-05-0" + std::string(time) + "T10:00:00Z"; }

class CustomerPagesTest : public test::SyncRunFixture {
 protected:
  void SetUp() override {
    SyncRunFixture::SetUp();
    keyring_ = test::memory_payload_keyring("qv-test-namespace", credentials_);
    ASSERT_TRUE(keyring_);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  sync::PageContext context(const sync::WireResource& resource, Mirror mirror) {
    sync::PageContext c;
    c.run_id = "run-1";
    c.account_id = kAccount;
    c.shop_id = kShop;
    c.resource = &resource;
    c.keyring = keyring_.get();
    c.key = &*key_;
    if (mirror.buyer_identity) c.sealing.buyer_identity_key = &*key_;
    if (mirror.other) c.sealing.other_sensitive_key = &*key_;
    return c;
  }

  static sync::WireResource resource(std::string_view name) {
    sync::WireResource r;
    r.name = std::string(name);
    r.response_key = r.name;
    return r;
  }

  // Parses, seals and writes one page as the page loop does; the changed
  // count. `edit` may change the typed rows between parse and seal.
  template <class Edit>
  std::expected<std::uint64_t, sync::SyncErrorCode> apply(std::string_view name, const std::vector<json::Value>& records,
                                                           Mirror mirror, Edit&& edit) {
    const sync::WireResource r = resource(name);
    const sync::PageParseContext parse_context{.resource = r.name, .shop_id = kShop};
    auto page = parse_customer_automation_page(records, parse_context);
    EXPECT_TRUE(page);
    if (!page) return std::unexpected(page.error());
    edit(*page->rows_as<CustomerAutomationRecord>());
    const sync::PageContext c = context(r, mirror);
    EXPECT_TRUE(seal_customer_automation_page(c, *page, warnings_));
    return write_customer_automation_page(db(), c, *page, warnings_);
  }
  std::expected<std::uint64_t, sync::SyncErrorCode> apply(std::string_view name, const std::vector<json::Value>& records,
                                                           Mirror mirror = {}) {
    return apply(name, records, mirror, [](std::vector<CustomerAutomationRecord>&) {});
  }

  std::string column(std::string_view table, std::string_view expr, std::string_view id) {
    // `table` and `expr` are fixed texts from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(expr) + " FROM " + std::string(table) +
                       " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3",
                   kAccount, kShop, id)
        .value_or("<no row>");
  }

  // The plaintext of a sealed column, opened under its own context.
  std::string opened(std::string_view table, std::string_view column_name, std::string_view scope,
                     std::string_view id) {
    auto stmt = db().prepare("SELECT " + std::string(column_name) + " FROM " + std::string(table) +
                             " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3");
    if (!stmt) return "<no statement>";
    auto step = stmt->bind_all(kAccount, kShop, id).step();
    if (!step || *step != storage::StepResult::Row) return "<no row>";
    if (stmt->row().type(0) == storage::ColumnType::Null) return "<null>";
    const storage::Bytes envelope(stmt->row().blob(0).begin(), stmt->row().blob(0).end());
    const storage::SealContext sealed_for{std::string(kAccount), std::string(kShop), std::string(scope),
                                          std::string(id), storage::kPayloadKeyVersion};
    auto plaintext = storage::open_sealed_payload(*keyring_, *key_, sealed_for, envelope);
    return plaintext ? std::string(plaintext->text()) : "<does not open>";
  }

  sync::RejectionCounts warnings_;
  std::shared_ptr<test::MemoryCredentialState> credentials_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
};

TEST_F(CustomerPagesTest, ParserLeavesRefusedRecordsOutAndCountsTheDroppedBirthday) {
  const sync::PageParseContext customers{.resource = "customers", .shop_id = kShop};
  const std::vector<json::Value> records = {
      edited(kCustomer, {}),
      edited(kCustomer, {{"id", json::Value(43)}, {"level", json::Value("gold")}}),
      edited(kCustomer, {{"id", json::Value(44)}, {"birthday", json::Value("1990-05-17")}}),
      edited(kCustomer, {{"id", json::Value(45)}, {"meta", json::Value(json::Array{json::Value(std::string(2'097'152, 'm'))})}}),
  };
  auto page = parse_customer_automation_page(records, customers);
  ASSERT_TRUE(page);
  EXPECT_EQ(test::counts_text(page->rejections), "sync_invalid_server_response=1;sync_response_too_large=1;");
  // The customer without its plain-date birthday is stored, and counted apart.
  EXPECT_EQ(test::counts_text(page->kept_warnings), "sync_invalid_server_response=1;");
  ASSERT_EQ(page->rows_as<CustomerAutomationRecord>()->size(), 2u);
  EXPECT_EQ(page->markers, (std::vector<std::pair<std::string, std::string>>{
                               {"42", "2024-05-01T10:00:00.000Z"}, {"44", "2024-05-01T10:00:00.000Z"}}));

  sync::ProjectionRejections details;
  const sync::PageParseContext webhooks{.resource = "webhooks", .shop_id = kShop, .projection_rejections = &details};
  auto hooks = parse_customer_automation_page(
      std::vector<json::Value>{edited(kWebhook, {}), edited(kWebhook, {{"user_id", std::nullopt}}),
                               edited(kWebhook, {{"id", json::Value(82)}, {"user_id", std::nullopt}})},
      webhooks);
  ASSERT_TRUE(hooks);
  EXPECT_EQ(test::counts_text(hooks->rejections), "sync_invalid_server_response=2;");
  const sync::ProjectionRejectionKey missing_owner{sync::ProjectionField::UserId, sync::ProjectionValueType::Missing,
                                                   sync::ProjectionReason::InvalidIdentifier};
  EXPECT_EQ(details, (sync::ProjectionRejections{{missing_owner, 2}}));

  const sync::PageParseContext other{.resource = "orders", .shop_id = kShop};
  EXPECT_EQ(parse_customer_automation_page(records, other).error(), sync::SyncErrorCode::InvalidRequest);
}

TEST_F(CustomerPagesTest, EachMirrorSwitchGovernsItsOwnSealedPair) {
  struct SwitchCase {
    Mirror mirror;
    std::string general;   // secure_payload IS NULL
    std::string identity;  // buyer_identity_secure_payload IS NULL
  };
  const SwitchCase cases[] = {
      {{true, true}, "0", "0"}, {{true, false}, "1", "0"}, {{false, true}, "0", "1"}, {{false, false}, "1", "1"}};
  int n = 0;
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(n);
    const std::string id = std::to_string(100 + n++);
    ASSERT_EQ(apply("customers", {edited(kCustomer, {{"id", json::Value(id)}})}, c.mirror).value_or(99), 1u);
    EXPECT_EQ(column("customer_projections", "secure_payload IS NULL", id), c.general);
    EXPECT_EQ(column("customer_projections", "secure_key_version IS NULL", id), c.general);
    EXPECT_EQ(column("customer_projections", "buyer_identity_secure_payload IS NULL", id), c.identity);
    EXPECT_EQ(column("customer_projections", "buyer_identity_secure_key_version IS NULL", id), c.identity);
  }
  EXPECT_TRUE(warnings_.empty()) << "a part whose mirror is off counts nothing";

  EXPECT_EQ(opened("customer_projections", "buyer_identity_secure_payload", "customer-buyer-identity", "100"),
            R"({"email":"ada@example.com","name":"Ada Lovelace","phone":"+44 20 7946 0018","user_id":"7"})");
  EXPECT_EQ(opened("customer_projections", "secure_payload", "customers", "100"),
            R"({"address":{"city":"London"},"notes":"Secret note"})");
  EXPECT_EQ(opened("customer_projections", "buyer_identity_secure_payload", "customers", "100"), "<does not open>");
  EXPECT_EQ(column("customer_projections", "name_masked || '|' || email_masked || '|' || phone_masked", "100"),
            "A… L…|a•••@•••|••••18");

  ASSERT_EQ(apply("reviews", {edited(kReview, {})}).value_or(99), 1u);
  EXPECT_EQ(opened("review_projections", "secure_payload", "reviews", "61"),
            R"({"body":"Lovely","reviewer_email":"jo@example.com"})");
  ASSERT_EQ(apply("shop-loggings", {edited(kShopLog, {})}).value_or(99), 1u);
  EXPECT_EQ(opened("shop_logging_projections", "secure_payload", "shop-loggings", "9"), R"({"message":"Hi"})");
  EXPECT_EQ(column("shop_logging_projections", "retention_expires_at", "9"), "2024-05-31T00:00:00.000Z");
  ASSERT_EQ(apply("webhooks", {edited(kWebhook, {})}).value_or(99), 1u);
  EXPECT_EQ(opened("webhook_projections", "secure_payload", "webhooks", "81"), R"({"user_id":"5"})");
}

TEST_F(CustomerPagesTest, SealingStepWipesPlaintextsAndCountsAFailedSeal) {
  const sync::WireResource r = resource("customers");
  auto page = parse_customer_automation_page(std::vector<json::Value>{edited(kCustomer, {})},
                                             sync::PageParseContext{.resource = r.name, .shop_id = kShop});
  ASSERT_TRUE(page);
  // A key made for another account cannot seal for this one.
  auto other = storage::create_payload_key(*keyring_, "acct-2");
  ASSERT_TRUE(other);
  sync::PageContext c = context(r, {});
  c.sealing.other_sensitive_key = &*other;
  ASSERT_TRUE(seal_customer_automation_page(c, *page, warnings_));
  EXPECT_EQ(test::counts_text(warnings_), "sync_sensitive_payload_rejected=1;");
  const auto& customer = std::get<CustomerRecord>(page->rows_as<CustomerAutomationRecord>()->front());
  EXPECT_FALSE(customer.sensitive.plaintext || customer.buyer_identity.plaintext);
  EXPECT_FALSE(customer.sensitive.envelope);
  EXPECT_TRUE(customer.buyer_identity.envelope);

  ASSERT_EQ(write_customer_automation_page(db(), c, *page, warnings_).value_or(99), 1u);
  EXPECT_EQ(column("customer_projections", "secure_payload IS NULL", "42"), "1");
  EXPECT_EQ(column("customer_projections", "buyer_identity_secure_payload IS NOT NULL", "42"), "1");
}

TEST_F(CustomerPagesTest, ReplaysWinWhenNotOlderAndTombstonesDropPrivateColumns) {
  const auto version = [&](std::string_view day, Changes changes = {}) {
    changes.emplace_back("updated_at", json::Value(at(day)));
    return std::vector<json::Value>{edited(kCustomer, changes)};
  };
  ASSERT_EQ(apply("customers", version("2", {{"chips", json::Value(5)}})).value_or(99), 1u);
  run_sql(db(), "UPDATE customer_projections SET last_synced_at = '2000-01-01 00:00:00'");
  const std::string first_hash = column("customer_projections", "payload_hash", "42");

  EXPECT_EQ(apply("customers", version("1", {{"chips", json::Value(1)}})).value_or(99), 0u) << "older";
  EXPECT_EQ(column("customer_projections", "chips || '|' || last_synced_at", "42"), "5|2000-01-01 00:00:00");

  EXPECT_EQ(apply("customers", version("2", {{"chips", json::Value(6)}})).value_or(99), 1u) << "equal";
  EXPECT_EQ(column("customer_projections", "chips", "42"), "6");
  EXPECT_NE(column("customer_projections", "last_synced_at", "42"), "2000-01-01 00:00:00");
  EXPECT_NE(column("customer_projections", "payload_hash", "42"), first_hash);

  EXPECT_EQ(apply("customers", version("3", {{"deleted_at", json::Value(at("3"))}})).value_or(99), 1u);
  EXPECT_EQ(column("customer_projections",
                   "COALESCE(name_masked, email_masked, phone_masked, public_attributes_json, secure_payload,"
                   " buyer_identity_secure_payload, 'none') || '|' || deleted_at",
                   "42"),
            "none|2024-05-03T10:00:00.000Z");
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM customer_projections"), 1);

  // The same rule for the other tables.
  ASSERT_EQ(apply("reviews", {edited(kReview, {{"updated_at", json::Value(at("2"))}})}).value_or(99), 1u);
  EXPECT_EQ(apply("reviews", {edited(kReview, {{"updated_at", json::Value(at("1"))}, {"body", std::nullopt}})})
                .value_or(99),
            0u);
  EXPECT_EQ(column("review_projections", "has_body", "61"), "1");
  ASSERT_EQ(apply("reviews", {edited(kReview, {{"updated_at", json::Value(at("3"))}, {"deleted_at", json::Value(at("3"))}})})
                .value_or(99),
            1u);
  EXPECT_EQ(column("review_projections", "has_body || '|' || COALESCE(secure_payload, 'null')", "61"), "0|null");

  ASSERT_EQ(apply("shop-loggings", {edited(kShopLog, {{"updated_at", json::Value(at("2"))}})}).value_or(99), 1u);
  EXPECT_EQ(apply("shop-loggings", {edited(kShopLog, {{"updated_at", json::Value(at("1"))}, {"code", json::Value(8)}})})
                .value_or(99),
            0u);
  EXPECT_EQ(apply("shop-loggings", {edited(kShopLog, {{"updated_at", json::Value(at("2"))}, {"code", json::Value(8)}})})
                .value_or(99),
            1u);
  EXPECT_EQ(column("shop_logging_projections", "code", "9"), "8");

  // Two copies in one page: the later one wins only when not older.
  ASSERT_EQ(apply("customers",
                  {edited(kCustomer, {{"id", json::Value(50)}, {"chips", json::Value(1)}, {"updated_at", json::Value(at("5"))}}),
                   edited(kCustomer, {{"id", json::Value(50)}, {"chips", json::Value(2)}, {"updated_at", json::Value(at("4"))}})})
                .value_or(99),
            1u);
  EXPECT_EQ(column("customer_projections", "chips", "50"), "1");
}

TEST_F(CustomerPagesTest, AWebhookWithoutUrlKeepsItsOriginAndSealedPart) {
  // The origin is set on the row directly so that these rules do not
  // depend on the URL parser.
  const auto with_origin = [](std::vector<CustomerAutomationRecord>& rows) {
    std::get<WebhookRecord>(rows.front()).row.endpoint_origin = "https://hooks.example.com";
  };
  const auto none = [](std::vector<CustomerAutomationRecord>&) {};
  const auto version = [](std::string_view day, std::string_view type) {
    return std::vector<json::Value>{
        edited(kWebhook, {{"updated_at", json::Value(at(day))}, {"type", json::Value(type)}})};
  };

  // First seen without a URL: no origin until one arrives.
  ASSERT_EQ(apply("webhooks", version("1", "Inventory"), {}, none).value_or(99), 1u);
  EXPECT_EQ(column("webhook_projections", "COALESCE(endpoint_origin, 'null')", "81"), "null");

  ASSERT_EQ(apply("webhooks", version("2", "Inventory"), {}, with_origin).value_or(99), 1u);
  const std::string sealed = column("webhook_projections", "hex(secure_payload)", "81");
  EXPECT_EQ(column("webhook_projections", "endpoint_origin", "81"), "https://hooks.example.com");

  // Newer, without a URL, mirror on: origin and sealed part stay, the rest
  // changes.
  ASSERT_EQ(apply("webhooks", version("3", "Leave"), {}, none).value_or(99), 1u);
  EXPECT_EQ(column("webhook_projections", "endpoint_origin || '|' || webhook_type", "81"),
            "https://hooks.example.com|Leave");
  EXPECT_EQ(column("webhook_projections", "hex(secure_payload)", "81"), sealed);

  // Newer, without a URL, mirror off: the origin stays, the sealed pair goes.
  ASSERT_EQ(apply("webhooks", version("4", "Register"), {true, false}, none).value_or(99), 1u);
  EXPECT_EQ(column("webhook_projections",
                   "endpoint_origin || '|' || webhook_type || '|' || (secure_payload IS NULL) || (secure_key_version IS NULL)",
                   "81"),
            "https://hooks.example.com|Register|11");

  // With nothing stored, a copy without a URL fills the empty sealed pair.
  ASSERT_EQ(apply("webhooks", version("5", "Register"), {}, none).value_or(99), 1u);
  EXPECT_EQ(opened("webhook_projections", "secure_payload", "webhooks", "81"), R"({"user_id":"5"})");

  // A copy with a URL replaces both.
  ASSERT_EQ(apply("webhooks", version("6", "Register"), {}, [](std::vector<CustomerAutomationRecord>& rows) {
              std::get<WebhookRecord>(rows.front()).row.endpoint_origin = "http://other.example:8080";
            }).value_or(99),
            1u);
  EXPECT_EQ(column("webhook_projections", "endpoint_origin", "81"), "http://other.example:8080");
  EXPECT_NE(column("webhook_projections", "hex(secure_payload)", "81"), sealed);

  // Older changes nothing.
  EXPECT_EQ(apply("webhooks", version("1", "Leave"), {}, with_origin).value_or(99), 0u);
  EXPECT_EQ(column("webhook_projections", "webhook_type", "81"), "Register");
}

TEST_F(CustomerPagesTest, WriterRefusesRowsOutsideItsPage) {
  const sync::WireResource customers = resource("customers");
  const sync::PageParseContext parse_context{.resource = "customers", .shop_id = kShop};
  auto page = parse_customer_automation_page(std::vector<json::Value>{edited(kCustomer, {})}, parse_context);
  ASSERT_TRUE(page);
  sync::PageContext c = context(customers, {});
  ASSERT_TRUE(seal_customer_automation_page(c, *page, warnings_));

  const sync::WireResource reviews = resource("reviews");
  sync::PageContext wrong_kind = context(reviews, {});
  EXPECT_EQ(write_customer_automation_page(db(), wrong_kind, *page, warnings_).error(),
            sync::SyncErrorCode::InvalidRequest);
  const sync::WireResource orders = resource("orders");
  EXPECT_EQ(write_customer_automation_page(db(), context(orders, {}), *page, warnings_).error(),
            sync::SyncErrorCode::InvalidRequest);
  sync::PageContext other_shop = c;
  other_shop.shop_id = test::kOtherShop;
  EXPECT_EQ(write_customer_automation_page(db(), other_shop, *page, warnings_).error(),
            sync::SyncErrorCode::InvalidRequest);
  sync::PageContext no_account = c;
  no_account.account_id = "";
  EXPECT_EQ(write_customer_automation_page(db(), no_account, *page, warnings_).error(),
            sync::SyncErrorCode::InvalidRequest);

  auto& customer = std::get<CustomerRecord>(page->rows_as<CustomerAutomationRecord>()->front());
  ASSERT_TRUE(customer.buyer_identity.envelope);
  customer.buyer_identity.envelope->resize(5'000);
  EXPECT_EQ(write_customer_automation_page(db(), c, *page, warnings_).error(), sync::SyncErrorCode::InvalidRequest);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM customer_projections"), 0);
}

TEST(CustomersDomain, RegistersTheFourResourcesWithEveryStep) {
  sync::DomainRegistry registry;
  ASSERT_TRUE(register_customer_automation_pages(registry));
  for (std::string_view name : {"customers", "reviews", "shop-loggings", "webhooks"}) {
    const sync::ResourceHandlers* found = registry.find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_TRUE(found->parse && found->seal && found->project) << name;
  }
  EXPECT_EQ(registry.find("incentives"), nullptr);
}

}  // namespace
}  // namespace qv::customers
