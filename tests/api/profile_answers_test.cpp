#include "api/profile_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

std::string Mapped(const std::expected<json::Value, ApiErrorCode>& mapped) {
  return mapped ? json::write_canonical(*mapped) : "error " + std::string(api_error_code_text(mapped.error()));
}

struct Case {
  std::string operation;
  sync::TextMap params;
  std::string answer;
  std::string expected;  // canonical JSON, or "error <code>"
};

const sync::TextMap kInvite{{"shop_id", "12"}, {"cache_revision", "3"}};
const sync::TextMap kPermission{{"shop_id", "12"}, {"cache_revision", "3"}, {"permission_id", "77"}};
const sync::TextMap kRevoke{{"shop_id", "12"}, {"cache_revision", "3"}, {"invite_id", "5"}};

TEST(MapStaffAnswerTest, ConfirmsTheRequestedChange) {
  const std::vector<Case> cases = {
      {"staff.management.invite", kInvite, R"({"success": true, "invite": {"id": 900, "shop_id": "12", "email": "e"}})",
       R"({"inviteId":"900","success":true})"},
      {"staff.management.invite", kInvite, R"({"success": true, "invite": {"id": 900, "shop_id": 13}})",
       "error api_invalid_response"},
      {"staff.management.invite", kInvite, R"({"success": true, "invite": {"id": "0900", "shop_id": 12}})",
       "error api_invalid_response"},
      {"staff.management.invite", kInvite, R"({"success": true, "invite": {"id": 900}})",
       "error api_invalid_response"},
      {"staff.management.invite", kInvite, R"({"success": true, "id": 900})", "error api_invalid_response"},
      {"staff.management.override", kPermission,
       R"({"success": true, "permission": {"id": "77", "shop_id": 12, "level": "ADMIN"}})",
       R"({"id":"77","success":true})"},
      {"staff.management.override", kPermission, R"({"success": true, "permission": {"id": 78, "shop_id": 12}})",
       "error api_invalid_response"},
      {"staff.management.override", kPermission, R"({"success": true, "permission": {"id": 77}})",
       "error api_invalid_response"},
      {"staff.management.remove", kPermission, R"({"success": true, "id": 77})", R"({"id":"77","success":true})"},
      {"staff.management.remove", kPermission, R"({"success": true, "id": 77.0})", "error api_invalid_response"},
      {"staff.management.remove", kPermission, R"({"success": true})", "error api_invalid_response"},
      {"staff.management.remove", kPermission, R"({"success": false, "id": 77})", "error api_invalid_response"},
      {"staff.management.remove", kPermission, R"({"id": 77})", "error api_invalid_response"},
      {"staff.management.remove", kPermission, R"({"success": "true", "id": 77})", "error api_invalid_response"},
      {"staff.management.remove", kPermission, R"([77])", "error api_invalid_response"},
      {"staff.management.revoke-invite", kRevoke, R"({"success": true, "id": "5"})", R"({"id":"5","success":true})"},
      {"staff.management.revoke-invite", kRevoke, R"({"success": true, "id": 77})", "error api_invalid_response"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mapped(map_staff_answer(parsed(c.answer), c.operation, c.params)), c.expected)
        << c.operation << " " << c.answer;
  }
}

TEST(MapStaffAnswerTest, ParametersMustHaveTheFamilyShape) {
  const std::string ok = R"({"success": true, "id": 77})";
  const std::vector<std::pair<std::string, sync::TextMap>> refused = {
      {"staff.management.invite", {{"shop_id", "12"}, {"cache_revision", "3"}, {"permission_id", "77"}}},
      {"staff.management.remove", {{"shop_id", "12"}, {"permission_id", "77"}}},
      {"staff.management.remove", {{"shop_id", "12"}, {"cache_revision", "3"}, {"invite_id", "77"}}},
      {"staff.management.remove", {{"shop_id", "012"}, {"cache_revision", "3"}, {"permission_id", "77"}}},
      {"staff.management.remove", {{"shop_id", "12"}, {"cache_revision", "0"}, {"permission_id", "77"}}},
      {"staff.management.remove",
       {{"shop_id", "12"}, {"cache_revision", "9223372036854775808"}, {"permission_id", "77"}}},
      {"staff.management.remove", {{"shop_id", "12"}, {"cache_revision", "3"}, {"permission_id", "+77"}}},
      {"shop.staff.list", {{"shop_id", "12"}}},
  };
  for (const auto& [operation, params] : refused) {
    EXPECT_EQ(Mapped(map_staff_answer(parsed(ok), operation, params)), "error api_invalid_request")
        << operation << " " << params.size();
  }
}

const sync::TextMap kCreate{{"shop_id", "12"}};
const sync::TextMap kCustomer{{"shop_id", "12"}, {"customer_id", "40"}};

TEST(MapCustomerProfileAnswerTest, ConfirmsTheCustomer) {
  const std::vector<Case> cases = {
      {"customers.profile.create", kCreate,
       R"({"success": true, "customer": {"id": 555, "shop_id": 12, "email": "private"}})",
       R"({"customerId":"555","success":true})"},
      {"customers.profile.update", kCustomer, R"({"success": true, "customer": {"id": "40", "shop_id": "12"}})",
       R"({"customerId":"40","success":true})"},
      {"customers.profile.update", kCustomer, R"({"success": true, "customer": {"id": 41, "shop_id": 12}})",
       "error api_invalid_response"},
      {"customers.profile.ban", kCustomer, R"({"success": true, "customer": {"id": 40}})",
       "error api_invalid_response"},
      {"customers.profile.access", kCustomer, R"({"success": true, "customer": {"id": 40, "shop_id": 13}})",
       "error api_invalid_response"},
      {"customers.profile.access", kCustomer, R"({"customer": {"id": 40, "shop_id": 12}})",
       "error api_invalid_response"},
      {"customers.profile.create", kCreate, R"({"success": true, "customer": {"id": 0, "shop_id": 12}})",
       "error api_invalid_response"},
      {"customers.profile.create", kCreate, R"({"success": true, "customer": "555"})", "error api_invalid_response"},
      {"customers.profile.chips", kCustomer, R"({"chips": 1000, "customer": {}})", R"({"chips":1000})"},
      {"customers.profile.chips", kCustomer, R"({"chips": 0})", R"({"chips":0})"},
      {"customers.profile.chips", kCustomer, R"({"chips": 1001})", "error api_invalid_response"},
      {"customers.profile.chips", kCustomer, R"({"chips": -1})", "error api_invalid_response"},
      {"customers.profile.chips", kCustomer, R"({"chips": 2.5})", "error api_invalid_response"},
      {"customers.profile.chips", kCustomer, R"({"chips": 1e2})", "error api_invalid_response"},
      {"customers.profile.chips", kCustomer, R"({"chips": "5"})", "error api_invalid_response"},
      {"customers.profile.chips", kCustomer, R"({"success": true})", "error api_invalid_response"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mapped(map_customer_profile_answer(parsed(c.answer), c.operation, c.params)), c.expected)
        << c.operation << " " << c.answer;
  }
}

TEST(MapCustomerProfileAnswerTest, RefusesParametersOrOperationsOutsideTheFamily) {
  const std::string ok = R"({"success": true, "customer": {"id": 40, "shop_id": 12}})";
  EXPECT_EQ(Mapped(map_customer_profile_answer(parsed(ok), "customers.profile.update", kCreate)),
            "error api_invalid_request");
  EXPECT_EQ(Mapped(map_customer_profile_answer(parsed(ok), "customers.profile.create", kCustomer)),
            "error api_invalid_request");
  EXPECT_EQ(Mapped(map_customer_profile_answer(parsed(ok), "customers.faq.create", kCreate)),
            "error api_invalid_request");
}

}  // namespace
}  // namespace qv::api
