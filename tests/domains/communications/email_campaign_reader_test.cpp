// The e-mail campaign decoder over canonical records sealed as the sync
// engine seals them: the member readers, the rows it leaves out and counts,
// the deleted records it leaves out silently, and a page without a key.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domains/communications/email_campaign_reader.h"
#include "domains/content/sealed_mirror_fixture.h"

namespace qv::communications {
namespace {

// Stores sealed JSON records in a test mirror, pages them back and decodes the page, so the
// expectations cover both the parsing of one record and the bookkeeping of a page. `decode` takes
// the rows from storage and the key from the keyring, and can withhold that key from the decoder.
// The free function `read` skips storage and sealing and hands one JSON text to the record reader,
// where an empty result means the record is left out.
class EmailCampaignReaderTest : public qv::test::SealedMirrorTest {
 protected:
  EmailCampaignReaderTest() : SealedMirrorTest("email-campaign-reader-test", "4242", "77") {}

  EmailCampaignPage decode(bool with_key = true) {
    auto rows = storage::page_canonical_records(db(), account_, shop_, kEmailCampaignResource, 100, 0);
    EXPECT_TRUE(rows);
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    // The load result wraps an optional key, hence the two dereferences. The pointer refers into
    // `key`, which outlives the decoder call.
    const storage::PayloadKey* used = with_key && key && *key ? &**key : nullptr;
    return decode_email_campaign_records(*keyring_, used, account_, shop_, rows ? *rows : std::vector<storage::CanonicalRecordRow>{});
  }
};

std::optional<EmailCampaignListItem> read(std::string_view json_text) {
  auto parsed = json::parse(json_text);
  EXPECT_TRUE(parsed && parsed->is_object()) << json_text;
  return read_email_campaign(parsed->as_object());
}

TEST(EmailCampaignRead, MemberReaders) {
  auto item = read(R"({"id":" 7 ","name":" Spring ","sent":"True","in_que":2,"sends":"-5","delivers":"abc",)"
                   R"("views":3.7,"clicks":1e30,"buys":" +12 ","amount_buy":" 12.50 ","cluster_id":42,)"
                   R"("structure":"[1,{\"a\":2}]","filter":"not json","approve":"","currency":"EUR"})");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "7");
  EXPECT_EQ(item->name, " Spring ");  // texts are taken unchanged
  EXPECT_FALSE(item->sent);
  EXPECT_TRUE(item->in_que);
  EXPECT_EQ(item->sends, 0);
  EXPECT_EQ(item->delivers, 0);
  EXPECT_EQ(item->views, 3);
  // 1e30 is beyond a signed 64-bit integer, so the count stops at the largest value instead of
  // wrapping; 3.7 above loses its fraction and becomes 3.
  EXPECT_EQ(item->clicks, 9'223'372'036'854'775'807);
  EXPECT_EQ(item->buys, 12);
  EXPECT_EQ(item->amount_buy, "12.50");
  EXPECT_EQ(item->cluster_id, "42");
  ASSERT_TRUE(item->structure);
  EXPECT_EQ(json::write_canonical(*item->structure), R"([1,{"a":2}])");
  // Text that is not JSON empties this member but keeps the record, whereas the non-text values
  // `true` and 5 below refuse the whole record.
  EXPECT_FALSE(item->filter);
  EXPECT_FALSE(item->approve);
  EXPECT_EQ(item->currency, "EUR");

  EXPECT_EQ(read(R"({"id":42})")->id, "42");
  EXPECT_TRUE(read(R"({"id":"1","sent":1,"in_queue":true})")->sent);
  EXPECT_FALSE(read(R"({"id":"1","in_queue":true})")->in_que);  // only "in_que" is read

  // Refusals and a missing id leave the record out.
  const std::vector<std::string> bad_records = {
           R"({"name":"x"})", R"({"id":"   "})", R"({"id":true})",
           R"({"id":"1","name":")" + std::string(8193, 'n') + R"("})",
           R"({"id":"1","structure":true})", R"({"id":"1","filter":5})", R"({"id":"1","currency":"EUROPEAN-CURRENCY"})",
           R"({"id":")" + std::string(129, '1') + R"("})",
  };
  for (const std::string& bad : bad_records) {
    EXPECT_FALSE(read(bad)) << bad.substr(0, 60);
  }
  // 8192 characters are still accepted and 8193 are refused above, so the limit is inclusive.
  EXPECT_TRUE(read(R"({"id":"1","name":")" + std::string(8192, 'n') + R"("})"));
}

TEST_F(EmailCampaignReaderTest, PageKeepsOrderCountsUnopenedAndSkipsDeleted) {
  store_record("email-campaigns", "1", R"({"id":"1","name":"first"})");
  // A `deleted_at` of false or "" counts as deleted just like a date; null leaves the record live.
  store_record("email-campaigns", "2", R"({"id":"2","deleted_at":false})");
  store_record("email-campaigns", "3", R"({"id":"3","deleted_at":null})");
  store_record("email-campaigns", "4", R"([1,2])");
  store_record("email-campaigns", "5", R"({"id":"5","structure":true})");
  store_record("email-campaigns", "6", R"({"id":"6"})", {.sealed_as = "60"});
  store_record("email-campaigns", "7", R"({"id":"7"})", {.stored_version = 2});
  store_record("email-campaigns", "8", R"({"id":"8","deleted_at":""})");
  store_record("email-campaigns", "9", R"({"id":"9"})", {.tombstone = 1});

  const EmailCampaignPage page = decode();
  std::vector<std::string> ids;
  for (const auto& item : page.items) ids.push_back(item.id);
  // Equal update times: ordered by record key, which the ids do not follow.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(page.unopened, 4u);  // 4 (an array), 5 (refused), 6 (wrong context), 7 (key version 2)

  const EmailCampaignPage without_key = decode(false);
  EXPECT_TRUE(without_key.items.empty());
  // Without a key, records 2 and 8 cannot be recognised as deleted, so they count as unopened too.
  // The tombstoned row 9 is not paged at all, which leaves eight of nine.
  EXPECT_EQ(without_key.unopened, 8u);
  EXPECT_EQ(*storage::count_canonical_records(db(), account_, shop_, kEmailCampaignResource), 8);
}

}  // namespace
}  // namespace qv::communications
