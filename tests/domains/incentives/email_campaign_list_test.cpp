// The e-mail campaign list over sealed canonical records: the answer's
// members, records left out and counted, the total, bounds and guards.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "domains/content/sealed_mirror_fixture.h"
#include "domains/incentives/email_campaign_list.h"
#include "support/json_reading.h"

namespace qv::incentives {
namespace {

using qv::test::parsed;
using qv::test::text_at;

// Stores records in a fixture account, asks the local campaign list for a page and compares the
// answer as text. list() builds the request and returns either the answer's JSON or "error:" and
// the code's name; summary() shortens the JSON to total, unopened count and ids and passes an
// error through. All tests go through these two, so answers and refusals compare alike. The
// derived fixture repeats the setup for an account without a payload key.
class EmailCampaignListTest : public qv::test::SealedMirrorTest {
 protected:
  explicit EmailCampaignListTest(bool payload_key = true)
      : SealedMirrorTest("email-campaign-list-test-namespace", "4242", "77", payload_key) {}

  // An argument left out reaches the request as an empty optional, not as a number, so the
  // defaults the tests see are chosen by the code under test.
  std::string list(std::optional<std::uint32_t> limit = std::nullopt, std::optional<std::uint32_t> offset = std::nullopt,
                   std::string_view shop = "77") {
    sync::LocalEmailCampaignPageRequest request;
    request.expected_account_id = account_;
    request.shop_id = std::string(shop);
    request.limit = limit;
    request.offset = offset;
    const IncentiveReadServices services{*auth_, shared_, [this] { return location_; }, keyring_};
    auto answer = local_email_campaigns(services, request);
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // "total/unopened/ids".
  static std::string summary(const std::string& answer) {
    // A refusal is not JSON; handing it back unparsed makes a failed comparison show the error's
    // name.
    if (answer.starts_with("error:")) return answer;
    const json::Value v = parsed(answer);
    std::string ids;
    for (const json::Value& item : v.find("items")->as_array()) {
      ids += (ids.empty() ? "" : ",") + std::string(item.find("id")->as_string());
    }
    return text_at(v, {"total"}) + "/" + text_at(v, {"unopened"}) + "/" + ids;
  }
};

TEST_F(EmailCampaignListTest, RecordsOpenedLeftOutAndCounted) {
  store_record("email-campaigns", "1", R"({"id":1,"name":"Spring","sent":true,"sends":12,"deleted_at":null})");
  store_record("email-campaigns", "2", R"({"id":2,"deleted_at":"2024-01-01"})");  // left out, not counted
  store_record("email-campaigns", "3", R"({"name":"no id"})");                   // unopened
  store_record("email-campaigns", "4", R"({"id":4})", {.sealed_as = "5"});       // unopened
  store_record("email-campaigns", "6", R"({"id":6})", {.tombstone = true});      // not live
  const std::string answer = list();
  // Of five stored records the tombstone drops out, so the total is 4. It still includes record 2,
  // which is neither listed nor unopened; 3 and 4 are unopened, and only 1 is listed.
  EXPECT_EQ(summary(answer), "4/2/1");
  const json::Value v = parsed(answer);
  EXPECT_EQ(text_at(v, {"limit"}) + "/" + text_at(v, {"offset"}), "100/0");
  // The parser sorts members: the order is checked in the answer's text.
  EXPECT_NE(answer.find(R"({"id":"1","name":"Spring","subject":null,"from":null,"schedule_at":null,)"
                        R"("cluster_id":null,"structure":null,"filter":null,"currency":null,"sent":true,)"
                        R"("in_que":false,"approve":null,"sends":12,"delivers":0,"views":0,"clicks":0,"buys":0,)"
                        R"("amount_buy":null,"user_id":null,"error":null,"created_at":null,"updated_at":null})"),
            std::string::npos)
      << answer;
}

TEST_F(EmailCampaignListTest, BoundsAndGuards) {
  for (const char* id : {"1", "2", "3"}) store_record("email-campaigns", id, std::string(R"({"id":)") + id + "}");
  // An offset equal to the total is past the last record: the items are empty, yet the total stays
  // 3 and nothing is refused.
  EXPECT_EQ(summary(list(1, 3)), "3/0/");
  // 200 is the largest limit accepted, as 201 is refused below. Only "3/0/" is compared, so the
  // order of the ids plays no part.
  EXPECT_EQ(summary(list(200)).substr(0, 4), "3/0/");
  EXPECT_EQ(list(0), "error:sync_invalid_request");
  EXPECT_EQ(list(201), "error:sync_invalid_request");
  EXPECT_EQ(list(std::nullopt, std::nullopt, "7 7"), "error:sync_invalid_shop");
  EXPECT_EQ(list(std::nullopt, std::nullopt, "78"), "error:sync_shop_not_available");
  // This step stays last: the stored error makes the list refuse the shop although its three
  // records are still there.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                    " VALUES (?1, ?2, 'email-campaigns', 'sync_forbidden')",
                    account_, shop_);
  EXPECT_EQ(list(), "error:sync_forbidden");
}

class EmailCampaignListWithoutKeyTest : public EmailCampaignListTest {
 protected:
  EmailCampaignListWithoutKeyTest() : EmailCampaignListTest(false) {}
};

TEST_F(EmailCampaignListWithoutKeyTest, EveryRecordIsUnopened) {
  // Rows sealed elsewhere: the account itself has no key to open them with.
  for (int i = 1; i <= 5; ++i) {
    // The five keys are 64 letters each, 'b' to 'f', so the rows stay distinct.
    qv::test::run_sql(db(),
                      "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key, identity_kind,"
                      " remote_updated_at, tombstone, payload_envelope, payload_key_version, seen_run_id)"
                      " VALUES (?1, ?2, 'email-campaigns', ?3, 'remote-id', '2024-05-01T00:00:00.000Z', 0, ?4, 1, 'r')",
                      account_, shop_, std::string(64, static_cast<char>('a' + i)), storage::Bytes(80, 1));
  }
  // A missing key is not an error: the page is answered with no items, and each row counts in both
  // numbers.
  EXPECT_EQ(summary(list()), "5/5/");
}

}  // namespace
}  // namespace qv::incentives
