// The logistics page steps over a migrated account database: rows land in
// the table of their resource, newer-or-equal copies win and older ones
// count 0, tombstones stay, the sealed part is stored as an envelope that
// opens for its row only, stray envelopes and foreign rows fail the page,
// and a delivery method deleted and created again under another id never
// fails a run, whatever order its two records arrive in.

#include "domains/logistics/logistics_pages.h"
#include "domains/logistics/logistics_projections.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "support/record_page_checks.h"
#include "support/signed_in_account.h"
#include "support/sync_run_fixture.h"

namespace qv::logistics {
namespace {

using test::kAccount;
using test::kShop;
using test::text_at;

std::string method(std::string_view id, std::string_view type, std::string_view updated_at,
                   std::string_view deleted_at = "") {
  std::string json = R"({"id":)" + std::string(id) + R"(,"shop_id":"1001","type":")" + std::string(type) +
                     R"(","enable":true,"distance":10,"max_weight":20,"max_w":100,"max_l":100,"max_h":100,)"
                     R"("eta":"none","etd":0,"days":[],"time_spans":[],"holidays":false,"currency":"EUR",)"
                     R"("const":0,"distance_cof":0,"weight_cof":0,"price_cof":0,"distance_weight_cof":0,)"
                     R"("free_shipping":false,"free_shipping_limit":0,"cod":false,"sod":false,)"
                     R"("marketplace":false,"info":{"desk":"private"},"updated_at":")" +
                     std::string(updated_at) + "\"";
  if (!deleted_at.empty()) json += R"(,"deleted_at":")" + std::string(deleted_at) + "\"";
  return json + "}";
}

std::string warehouse(std::string_view title, std::string_view updated_at, std::string_view deleted_at = "") {
  std::string json = R"({"id":7,"shop_id":"1001","title":")" + std::string(title) +
                     R"(","phone":"+1 555 0100","updated_at":")" + std::string(updated_at) + "\"";
  if (!deleted_at.empty()) json += R"(,"deleted_at":")" + std::string(deleted_at) + "\"";
  return json + "}";
}

class LogisticsProjectionsTest : public test::SyncRunFixture {
 protected:
  void SetUp() override {
    SyncRunFixture::SetUp();
    keyring_ = test::memory_payload_keyring("qv-test-namespace", credentials_);
    ASSERT_TRUE(keyring_);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  sync::PageContext context(const sync::WireResource& resource, bool with_key = true) {
    sync::PageContext c;
    c.run_id = "run-1";
    c.account_id = kAccount;
    c.shop_id = kShop;
    c.resource = &resource;
    c.keyring = keyring_.get();
    c.key = &*key_;
    if (with_key) c.sealing.other_sensitive_key = &*key_;
    return c;
  }

  static sync::WireResource resource(std::string_view name) {
    sync::WireResource r;
    r.name = std::string(name);
    r.response_key = r.name;
    return r;
  }

  // Parses, seals and writes one page as the page loop does; `with_key`:
  // the shop mirrors back-office values.
  std::expected<std::uint64_t, SyncErrorCode> apply(std::string_view name, const std::vector<std::string>& records,
                                                    bool with_key = true) {
    std::vector<json::Value> values;
    for (const std::string& text : records) values.push_back(test::parsed(text));
    const sync::WireResource r = resource(name);
    sync::PageParseContext parse_context{.resource = r.name, .shop_id = kShop};
    auto page = parse_logistics_page(values, parse_context);
    if (!page) return std::unexpected(page.error());
    EXPECT_TRUE(page->rejections.empty()) << test::counts_text(page->rejections);
    const sync::PageContext c = context(r, with_key);
    sync::RejectionCounts warnings;
    if (auto sealed = seal_logistics_page(c, *page, warnings); !sealed) return std::unexpected(sealed.error());
    return write_logistics_page(db(), c, *page, warnings);
  }

  std::string methods() {
    return text_at(db(),
                   "SELECT group_concat(id || ':' || transportation_type || ':' || COALESCE(deleted_at, 'live'), ' ')"
                   " FROM (SELECT * FROM transportation_projections ORDER BY id)")
        .value_or("<none>");
  }

  std::shared_ptr<test::MemoryCredentialState> credentials_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
};

TEST_F(LogisticsProjectionsTest, NewerOrEqualReplacesOlderCountsZeroTombstonesStay) {
  EXPECT_EQ(apply("warehouses", {warehouse("first", "2024-05-02T10:00:00Z")}), 1u);
  EXPECT_EQ(apply("warehouses", {warehouse("again", "2024-05-02T10:00:00Z")}), 1u) << "equal times apply";
  EXPECT_EQ(apply("warehouses", {warehouse("stale", "2024-05-01T10:00:00Z")}), 0u);
  const std::string row_sql =
      "SELECT title || '|' || remote_updated_at || '|' || COALESCE(deleted_at, '-') FROM warehouse_projections"
      " WHERE account_id = ?1 AND shop_id = ?2 AND id = '7'";
  EXPECT_EQ(text_at(db(), row_sql, kAccount, kShop), "again|2024-05-02T10:00:00.000Z|-");

  // A tombstone replaces the row and drops its sealed part.
  EXPECT_EQ(apply("warehouses", {warehouse("gone", "2024-05-03T10:00:00Z", "2024-05-03T09:00:00Z")}), 1u);
  EXPECT_EQ(text_at(db(), row_sql, kAccount, kShop), "gone|2024-05-03T10:00:00.000Z|2024-05-03T09:00:00.000Z");
  EXPECT_EQ(text_at(db(), "SELECT COUNT(*) FROM warehouse_projections WHERE secure_payload IS NULL"
                          " AND secure_key_version IS NULL"),
            "1");
}

TEST_F(LogisticsProjectionsTest, SealedPartOpensForItsRowOnlyAndIsDroppedWhenTheShopMirrorsNoBackOfficeValues) {
  ASSERT_EQ(apply("warehouses", {warehouse("depot", "2024-05-02T10:00:00Z")}), 1u);
  auto stmt = db().prepare("SELECT secure_payload, secure_key_version FROM warehouse_projections WHERE id = '7'");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step().value_or(storage::StepResult::Done), storage::StepResult::Row);
  const std::vector<std::uint8_t> envelope(stmt->row().blob(0).begin(), stmt->row().blob(0).end());
  EXPECT_EQ(stmt->row().integer(1), 1);
  stmt->reset();

  storage::SealContext sealed_for{std::string(kAccount), std::string(kShop), "warehouses", "7", 1};
  auto opened = storage::open_sealed_payload(*keyring_, *key_, sealed_for, envelope);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text(), R"({"phone":"+1 555 0100"})");
  sealed_for.scope = "property-sets";
  EXPECT_FALSE(storage::open_sealed_payload(*keyring_, *key_, sealed_for, envelope));

  ASSERT_EQ(apply("warehouses", {warehouse("depot", "2024-05-02T11:00:00Z")}, false), 1u);
  EXPECT_EQ(text_at(db(), "SELECT COALESCE(secure_payload, 'none') || '|' || COALESCE(secure_key_version, 'none')"
                          " FROM warehouse_projections WHERE id = '7'"),
            "none|none");
}

TEST_F(LogisticsProjectionsTest, StrayEnvelopesForeignRowsAndWrongKindsFailThePage) {
  auto record = normalize_logistics_record("warehouses", test::parsed(warehouse("x", "2024-05-02T10:00:00Z")), kShop);
  ASSERT_TRUE(record);
  // An envelope beside a record that had nothing to seal.
  LogisticsRecord stray = *record;
  stray.sensitive.reset();
  stray.has_sensitive_part = false;
  stray.envelope = storage::SealedPayload(100, 0);
  EXPECT_EQ(write_logistics_projections(db(), kAccount, kShop, "warehouses", std::vector{stray}).error(),
            SyncErrorCode::InvalidRequest);
  // An envelope that is no envelope.
  LogisticsRecord malformed = *record;
  malformed.envelope = storage::SealedPayload(100, 0);
  EXPECT_EQ(write_logistics_projections(db(), kAccount, kShop, "warehouses", std::vector{malformed}).error(),
            SyncErrorCode::InvalidRequest);
  // Another shop, another resource, an account id with white space.
  EXPECT_EQ(write_logistics_projections(db(), kAccount, test::kOtherShop, "warehouses", std::vector{*record}).error(),
            SyncErrorCode::InvalidRequest);
  EXPECT_EQ(write_logistics_projections(db(), kAccount, kShop, "property-sets", std::vector{*record}).error(),
            SyncErrorCode::InvalidRequest);
  EXPECT_EQ(write_logistics_projections(db(), " acct-1", kShop, "warehouses", std::vector{*record}).error(),
            SyncErrorCode::InvalidRequest);
  EXPECT_EQ(text_at(db(), "SELECT COUNT(*) FROM warehouse_projections"), "0");
}

TEST_F(LogisticsProjectionsTest, DeliveriesAreStoredBeforeTheirMethodAndOrder) {
  const std::string order =
      R"({"id":9,"shop_id":"1001","transportation_id":404,"basket_id":505,"status":"PENDING",)"
      R"("distance":"1","amount":"2","currency":"EUR","updated_at":"2024-05-02T10:00:00Z"})";
  EXPECT_EQ(apply("transportation-orders", {order}), 1u);
  EXPECT_EQ(text_at(db(), "SELECT transportation_id || '|' || basket_id || '|' || (secure_payload IS NULL)"
                          " FROM transportation_order_projections WHERE id = '9'"),
            "404|505|1");
}

// A method deleted and created again under another id used to fail every
// later page on the table's one-row-per-type key.
TEST_F(LogisticsProjectionsTest, RecreatedDeliveryTypeNeverFailsARunInEitherOrder) {
  ASSERT_EQ(apply("transportations", {method("1", "Car", "2024-05-01T00:00:00Z")}), 1u);
  EXPECT_EQ(methods(), "1:Car:live");

  // Second run: the old method's deletion, then its successor.
  EXPECT_EQ(apply("transportations", {method("1", "Car", "2024-05-02T00:00:00Z", "2024-05-02T00:00:00Z"),
                                      method("2", "Car", "2024-05-03T00:00:00Z")}),
            2u);
  EXPECT_EQ(methods(), "2:Car:live");
  // Served again, as a run from the start would: the tombstone stays out.
  EXPECT_EQ(apply("transportations", {method("1", "Car", "2024-05-02T00:00:00Z", "2024-05-02T00:00:00Z"),
                                      method("2", "Car", "2024-05-03T00:00:00Z")}),
            1u);
  EXPECT_EQ(methods(), "2:Car:live");
}

TEST_F(LogisticsProjectionsTest, RecreatedDeliveryTypeServedNewestFirst) {
  ASSERT_EQ(apply("transportations", {method("1", "Car", "2024-05-01T00:00:00Z")}),
            1u);
  // The successor arrives first and takes the type from the older row; the
  // stale deletion that follows finds the type held by a live method.
  EXPECT_EQ(apply("transportations", {method("2", "Car", "2024-05-03T00:00:00Z"),
                                      method("1", "Car", "2024-05-02T00:00:00Z", "2024-05-02T00:00:00Z")}),
            1u);
  EXPECT_EQ(methods(), "2:Car:live");
  // A stale live copy of the old method does not displace the newer one.
  EXPECT_EQ(apply("transportations", {method("1", "Car", "2024-05-01T12:00:00Z")}), 0u);
  EXPECT_EQ(methods(), "2:Car:live");
  // A method changing to a free type is an ordinary update.
  EXPECT_EQ(apply("transportations", {method("2", "Truck", "2024-05-04T00:00:00Z"),
                                      method("3", "Car", "2024-05-04T00:00:00Z")}),
            2u);
  EXPECT_EQ(methods(), "2:Truck:live 3:Car:live");
}

}  // namespace
}  // namespace qv::logistics
