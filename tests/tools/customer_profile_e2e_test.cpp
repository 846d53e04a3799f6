// The customer list and profile end to end: the built driver mirrors shop
// 101's customers from the fake platform (tests/fixtures/customer_records.py),
// lists them masked, turns the buyer-identity mirror on, syncs again and
// lists them with their identities opened; reads one customer's profile;
// and runs customer-profile writes through api_execute behind the profile
// guard the application installs. A write the mirror does not back is
// refused before anything is sent (the fake's call log stays as it was);
// one it backs reaches the fake.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalog_fixture.h"
#include "core/json.h"

namespace qv::test {
namespace {

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

std::string profile_write(std::string_view operation, std::string_view customer, std::string_view body) {
  return R"({"operation":")" + std::string(operation) + R"(","expectedAccountId":"42","params":{"shop_id":"101",)"
         R"("customer_id":")" + std::string(customer) + R"("},"body":)" + std::string(body) + "}";
}

class CustomerProfileEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"customers":true})")
                  .status,
              200);
    sign_in_and_bootstrap("backoffice:customer:write");
    ASSERT_NE(sync_shop(next_id_++), "<none>") << driver_->stderr_text();
  }

  // The buyer-identity mirror of shop 101 on or off, by the preference
  // command.
  void mirror_identities(bool on) {
    const json::Value updated =
        command(next_id_++, "update_sync_preferences",
                std::string(R"({"accountId":"42","shopId":"101","intervalMinutes":30,"syncOnLaunch":false,)"
                            R"("syncOnReconnect":false,"mcpLogRetentionHours":24,"sensitiveMirrorEnabled":)") +
                    (on ? "true" : "false") + "}");
    ASSERT_NE(updated.find("ok"), nullptr) << json::write_canonical(updated);
  }

  json::Value customers_page() {
    return command(next_id_++, "local_customers", R"({"expectedAccountId":"42","shopId":"101","limit":200})");
  }

  json::Value customer_profile(std::string_view customer) {
    return command(next_id_++, "local_customer_profile",
                   R"({"expectedAccountId":"42","shopId":"101","customerId":")" + std::string(customer) + "\"}");
  }

  // The listed customer with `id`; null when it is not on the page.
  static json::Value listed(const json::Value& page, std::string_view id) {
    const json::Value* items = page.find("ok") ? page.find("ok")->find("items") : nullptr;
    if (items == nullptr || !items->is_array()) return json::Value();
    for (const json::Value& item : items->as_array()) {
      if (text_at(item, {"id"}) == id) return item;
    }
    return json::Value();
  }

  int next_id_ = 10;
};

TEST_F(CustomerProfileEndToEnd, TheListOpensIdentitiesOnlyOnceTheMirrorIsOn) {
  // Customer 40011 of the fixture: Edsger, 7011, mailbox 1.
  ASSERT_NO_FATAL_FAILURE(mirror_identities(false));
  ASSERT_NE(sync_shop(next_id_++), "<none>");
  const json::Value masked = customers_page();
  ASSERT_NE(masked.find("ok"), nullptr) << json::write_canonical(masked);
  EXPECT_NE(text_at(masked, {"ok", "total"}), "0");
  for (const json::Value& item : masked.find("ok")->find("items")->as_array()) {
    EXPECT_EQ(text_at(item, {"userId"}), "null") << json::write_canonical(item);
    EXPECT_EQ(text_at(item, {"identityMasked"}), "true") << json::write_canonical(item);
  }
  EXPECT_NE(text_at(listed(masked, "40011"), {"email"}), "edsger.7011@mailbox-1.example");

  ASSERT_NO_FATAL_FAILURE(mirror_identities(true));
  ASSERT_NE(sync_shop(next_id_++), "<none>");

  const json::Value opened = customers_page();
  EXPECT_EQ(text_at(opened, {"ok", "total"}), text_at(masked, {"ok", "total"}));
  const json::Value customer = listed(opened, "40011");
  EXPECT_EQ(text_at(customer, {"email"}), "edsger.7011@mailbox-1.example") << json::write_canonical(customer);
  EXPECT_EQ(text_at(customer, {"userId"}), "880011");
  EXPECT_EQ(text_at(customer, {"identityMasked"}), "false");

  const json::Value profile = customer_profile("40011");
  EXPECT_EQ(text_at(profile, {"ok", "state"}), "ready") << json::write_canonical(profile);
  EXPECT_EQ(text_at(profile, {"ok", "profile", "id"}), "40011");
  EXPECT_EQ(text_at(profile, {"ok", "profile", "email"}), "edsger.7011@mailbox-1.example");
  EXPECT_EQ(text_at(profile, {"ok", "identityEnabled"}), "true");
  // The mirror of the other sealed parts stays off: the address is withheld.
  EXPECT_EQ(text_at(profile, {"ok", "fieldStates", "address"}), "withheld");
  EXPECT_EQ(text_at(profile, {"ok", "profile", "address"}), "<absent>");
}

TEST_F(CustomerProfileEndToEnd, ProfileWritesPassOnlyWhatTheMirrorBacks) {
  const json::Value profile = customer_profile("40011");
  ASSERT_EQ(text_at(profile, {"ok", "state"}), "ready") << json::write_canonical(profile);

  const struct {
    std::string_view why;
    std::string request;
    std::string_view code;
  } refused[] = {
      {"private fields while their mirror is off",
       profile_write("customers.profile.update", "40011", R"({"segments":["vip"]})"), "api_forbidden"},
      {"a customer the mirror does not hold",
       profile_write("customers.profile.update", "999999", R"({"level":"GOLD"})"), "api_internal_error"},
  };
  for (const auto& c : refused) {
    const json::Value answer = execute(next_id_++, c.request);
    EXPECT_EQ(text_at(answer, {"error", "code"}), c.code) << c.why << ": " << json::write_canonical(answer);
  }
  EXPECT_EQ(counter("/api/call"), 0);

  const json::Value sent = execute(next_id_++, profile_write("customers.profile.update", "40011", R"({"level":"GOLD"})"));
  EXPECT_EQ(text_at(sent, {"ok", "result", "customerId"}), "40011") << json::write_canonical(sent);
  const json::Value banned = execute(next_id_++, profile_write("customers.profile.ban", "40011", R"({"banned":true})"));
  EXPECT_EQ(text_at(banned, {"ok", "result", "customerId"}), "40011") << json::write_canonical(banned);
  EXPECT_EQ(counter("/api/call"), 2);

  // With the buyer-identity mirror off, a change of the name is refused
  // before it is sent.
  ASSERT_NO_FATAL_FAILURE(mirror_identities(false));
  const json::Value renamed =
      execute(next_id_++, profile_write("customers.profile.update", "40011", R"({"name":"Edsger D."})"));
  EXPECT_EQ(text_at(renamed, {"error", "code"}), "api_forbidden") << json::write_canonical(renamed);
  EXPECT_EQ(counter("/api/call"), 2);
}

// The platform sends every second customer's id as a JSON string (40010 as
// "40010"); those customers read and take writes like the others.
TEST_F(CustomerProfileEndToEnd, ACustomerWhoseIdCameAsTextIsFoundLikeTheOthers) {
  const struct {
    std::string_view id;
    std::string_view why;
  } customers[] = {{"40011", "id as a number"}, {"40010", "id as a text"}};
  int sent = 0;
  for (const auto& c : customers) {
    const json::Value profile = customer_profile(c.id);
    EXPECT_EQ(text_at(profile, {"ok", "state"}), "ready") << c.why << ": " << json::write_canonical(profile);
    EXPECT_EQ(text_at(profile, {"ok", "profile", "id"}), c.id) << c.why;
    const json::Value written =
        execute(next_id_++, profile_write("customers.profile.update", c.id, R"({"level":"GOLD"})"));
    EXPECT_EQ(text_at(written, {"ok", "result", "customerId"}), c.id) << c.why << ": " << json::write_canonical(written);
    EXPECT_EQ(counter("/api/call"), ++sent) << c.why;
  }
}

}  // namespace
}  // namespace qv::test
