// What the customer and review normalizers leave in the memory they free:
// none of the buyer's name, e-mail or phone, nor any other private text,
// whether the text is short enough to live in place or long enough for the
// heap. Every block this binary frees is searched for a watched text
// while a watch is on (freed_watch.h).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domains/customers/customer_automation_records.h"
#include "freed_watch.h"

namespace qv::customers {
namespace {

using qv::test::freed_copies_of;

constexpr std::string_view kCustomer =
    R"({"id":42,"shop_id":"1001","user_id":7,"source":"customer","name":"Ada","email":"a@b.example",)"
    R"("phone":"+1 555","country":"de","subscribed":true,"currency":"EUR","chips":1,"access":true,)"
    R"("banned":false,"address":{"city":"Berlin"},"notes":"n","updated_at":"2024-05-01T10:00:00Z"})";
constexpr std::string_view kReview =
    R"({"id":61,"shop_id":1001,"source":"google","external_id":"g-1","user_id":5,"customer_id":"42",)"
    R"("body":"b","reviewer_name":"Jo","reviewer_email":"jo@x.example","rating":5,"is_approved":true,)"
    R"("updated_at":"2024-05-02T00:00:00Z"})";

TEST(CustomerNormalizerMemory, NoFreedBlockKeepsAPrivateText) {
  const struct {
    std::string_view resource;
    std::string_view member;
    std::string_view value;
  } cases[] = {
      {"customers", "name", "Zqx Buyer"},                               // in place everywhere
      {"customers", "name", "Zqxwatched Buyer-Longname of Somewhere"},  // on the heap
      {"customers", "email", "zq7@w.example"},
      {"customers", "email", "zq7.watched.mailbox.of.someone@example.test"},
      {"customers", "phone", "+49 30 7777-1"},
      {"customers", "phone", "+49 (30) 7777-1234 ext. 99"},
      {"customers", "notes", "Zqx calls after six, back door code 4711"},
      {"reviews", "reviewer_name", "Zqx Reviewer"},
      {"reviews", "reviewer_email", "zq7.watched.reviewer@example.test"},
      {"reviews", "body", "Zqx wrote: the parcel came open, please call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + " " + std::string(c.member) + " " + std::string(c.value));
    auto record = json::parse(c.resource == "customers" ? kCustomer : kReview);
    ASSERT_TRUE(record);
    record->as_object().set(c.member, json::Value(c.value));
    bool normalized = false;
    const int copies = freed_copies_of(c.value, [&] {
      auto out = normalize_customer_automation_record(c.resource, *record, "1001", std::nullopt);
      normalized = out.has_value();
    });
    EXPECT_TRUE(normalized);
    EXPECT_EQ(copies, 0);
  }
}

}  // namespace
}  // namespace qv::customers
