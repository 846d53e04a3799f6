// The order list end to end: the built driver signs in against the fake
// platform, mirrors shop 101's orders and customers (the hand-made sets of
// tests/fixtures/order_records.py and customer_records.py), answers
// local_orders from the mirror, and after an order operation through
// api_execute shows the merchant's change before any sync brings it back.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "catalog_fixture.h"
#include "core/json.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

json::Value order_expectations() {
  const std::string command =
      "cd " + kFixtures.string() + " && " + fake_platform_detail::python() + " order_records.py expect";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed && parsed->is_object());
  return parsed ? std::move(*parsed) : json::Value();
}

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

class OrderListEndToEnd : public CatalogDriverTest {
 protected:
  // The page's orders by id: "id:status/fulfillmentStatus" joined by spaces,
  // then " of <total>".
  std::string orders(int id, bool include_open) {
    const json::Value page = command(
        id, "local_orders",
        std::string(R"({"expectedAccountId":"42","shopId":"101","limit":200,"includeOpen":)") +
            (include_open ? "true" : "false") + "}");
    const json::Value* items = page.find("ok") ? page.find("ok")->find("items") : nullptr;
    if (items == nullptr || !items->is_array()) {
      ADD_FAILURE() << json::write_canonical(page);
      return "";
    }
    std::string out;
    for (const json::Value& item : items->as_array()) {
      out += text_at(item, {"id"}) + ":" + text_at(item, {"status"}) + "/" +
             text_at(item, {"fulfillmentStatus"}) + " ";
    }
    return out + "of " + text_at(page, {"ok", "total"});
  }
};

TEST_F(OrderListEndToEnd, SyncedOrdersAreListedAndAnOrderChangeShowsAtOnce) {
  const json::Value expected = order_expectations();
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"orders":true,"customers":true})")
                .status,
            200);
  sign_in_and_bootstrap("backoffice:order:write");
  EXPECT_NE(sync_shop(3), "<none>");

  const std::string all = orders(4, true);
  EXPECT_TRUE(all.ends_with("of " + text_at(expected, {"tables", "order_projections_v2", "live"}))) << all;
  // The full order: status payed and delivery SentOrder in their stored forms.
  EXPECT_NE(all.find("7001:paid/shipped "), std::string::npos) << all;
  EXPECT_NE(all.find("7002:open/null "), std::string::npos) << all;
  EXPECT_EQ(orders(5, false).find("7002:"), std::string::npos);

  // The platform answers the state change; the list shows it before any
  // sync brings the order back.
  ASSERT_EQ(control("/__test/next-reply",
                    R"({"route":"/api/call","status":200,"body":)" +
                        json::write_canonical(json::Value(std::string(
                            R"({"delivery_state":"ToCustomer","changed":true,"updated":true})"))) +
                        "}")
                .status,
            200);
  const json::Value changed =
      execute(6, R"({"operation":"order.state.set","expectedAccountId":"42",)"
                 R"("params":{"shop_id":"101","basket_id":"7001"},"body":{"state":"ToCustomer"}})");
  ASSERT_NE(changed.find("ok"), nullptr) << json::write_canonical(changed);
  EXPECT_NE(orders(7, true).find("7001:paid/delivered "), std::string::npos);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
