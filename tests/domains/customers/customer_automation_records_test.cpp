// The customer, review, shop-log and webhook normalizers: payload hashes
// checked against digests made outside this code, what each kind accepts
// and refuses, what reaches a sealed part and what only a mask, the
// deleted forms, shop-log retention, webhook origins and diagnostics.

#include "domains/customers/customer_automation_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "support/record_page_checks.h"

namespace qv::customers {
namespace {

using test::edited;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

constexpr std::string_view kShop = "1001";
const SyncErrorCode kBad = SyncErrorCode::InvalidResponse;
const SyncErrorCode kTooLarge = SyncErrorCode::ResponseTooLarge;

const std::string kCustomer =
    R"({"id":"00042","shop_id":"1001","user_id":"+7","source":"customer","name":"Zoë  Ann de Vries van Dijk",)"
    R"("email":" marie@example.com","phone":"+1 (555) 010-2030","country":"de","level":"GOLD","subscribed":true,)"
    R"("currency":"usd-t","login_at":"2024-05-01T12:59:00+03:00","purchase_at":null,"chips":"+12","access":true,)"
    R"("banned":false,"public_attributes":{"b":[1,2.50],"a":"x"},"segments":["vip"],)"
    R"("address":{"street":"Main 1","city":"Berlin"},"billing":"not an object","birthday":"1985-03-04T00:00:00Z",)"
    R"("sex":"Female","notes":"Line one\nline two","meta":{"k":1},"private_attributes":[1],"ai_agent":{"s":"t"},)"
    R"("created_at":"2024-04-30 08:00:00","updated_at":"2024-05-01T10:00:00Z"})";
const std::string kReview =
    R"({"id":61,"shop_id":1001,"source":"google","external_id":"g-1","user_id":5,"customer_id":"42","body":"",)"
    R"("reviewer_name":"Jo Smith","reviewer_email":"jo@example.com","reviewer_avatar":"https://a.example/1.png",)"
    R"("image":"r/1.webp","rating":"5","sentiment":"Positive","is_approved":false,"public_attributes":[],)"
    R"("meta":null,"created_at":"2024-05-01T00:00:00Z","updated_at":"2024-05-02T00:00:00.5Z"})";
const std::string kShopLog =
    R"({"id":"9","shop_id":"1001","trigger":"ADMIN","type":"WARNING","officer_id":3,"customer_id":null,)"
    R"("product_id":"+0044","code":"+17","name":"order.update","message":"","link":"","flagged_at":null,)"
    R"("created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z"})";
// Without a URL: these cases need no URL parser.
const std::string kWebhook =
    R"({"id":81,"shop_id":"1001","user_id":"18446744073709551615","type":"OnlineOrder","fails":"+2",)"
    R"("private_attributes":"str","ai_agent":{"z":1,"a":2},"public_attributes":{"x":true},"created_at":null,)"
    R"("updated_at":"2024-05-01T10:00:00Z"})";
const std::string kUrl = "HTTPS://User:Pw@Hooks.Example.COM:443/p/a?q=1#f";

AutomationResult<CustomerAutomationRecord> normalize(std::string_view resource, const std::string& base,
                                                     const Changes& changes = {},
                                                     std::optional<std::uint32_t> retention_days = std::nullopt) {
  return normalize_customer_automation_record(resource, edited(base, changes), kShop, retention_days);
}

template <class Record>
Record record_of(std::string_view resource, const std::string& base, const Changes& changes = {},
                 std::optional<std::uint32_t> retention_days = std::nullopt) {
  auto record = normalize(resource, base, changes, retention_days);
  EXPECT_TRUE(record) << resource << " " << (record ? "" : std::to_string(static_cast<int>(record.error())));
  if (!record || !std::holds_alternative<Record>(*record)) return Record{};
  return std::get<Record>(std::move(*record));
}

std::string plaintext(const SealedPart& part) {
  return part.plaintext ? std::string(part.plaintext->text()) : "<none>";
}

// One field of a normalized record as text: a row field by its name (read
// back from the row's hash text), or "sensitive" / "identity" for the
// sealed-part plaintexts.
std::string field_of(const CustomerAutomationRecord& record, std::string_view field) {
  return std::visit(
      [&](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if (field == "sensitive") return plaintext(r.sensitive);
        if constexpr (std::is_same_v<R, CustomerRecord>) {
          if (field == "identity") return plaintext(r.buyer_identity);
          if (field == "birthday_dropped") return r.birthday_dropped ? "true" : "false";
          return test::text_at(test::parsed(customer_projection_hash_text(r.row)), {field});
        } else if constexpr (std::is_same_v<R, ReviewRecord>) {
          return test::text_at(test::parsed(review_projection_hash_text(r.row)), {field});
        } else if constexpr (std::is_same_v<R, ShopLogRecord>) {
          return test::text_at(test::parsed(shop_log_projection_hash_text(r.row)), {field});
        } else {
          return test::text_at(test::parsed(webhook_projection_hash_text(r.row)), {field});
        }
      },
      record);
}

struct Case {
  std::string_view label;
  Changes changes;
  std::optional<SyncErrorCode> error;  // none: accepted
  std::string_view field = {};         // checked when accepted and set
  std::string want = {};
};

void check_cases(std::string_view resource, const std::string& base, const std::vector<Case>& cases,
                 std::optional<std::uint32_t> retention_days = std::nullopt) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto record = normalize(resource, base, c.changes, retention_days);
    if (c.error) {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(record) << static_cast<int>(record.error());
    if (!c.field.empty()) {
      EXPECT_EQ(field_of(*record, c.field), c.want);
    }
  }
}

json::Value text_of_bytes(std::size_t n, char fill = 'a') { return json::Value(std::string(n, fill)); }

// ---- Hashes and sealed parts -----------------------------------------------------------

// The digests were made by Python's hashlib over json.dumps of the same
// members (compact separators, behind their 8-byte big-endian length),
// independently of the writer used here.
TEST(CustomerAutomationRecords, PayloadHashesMatchDigestsMadeElsewhere) {
  const auto customer = record_of<CustomerRecord>("customers", kCustomer);
  EXPECT_EQ(customer_projection_hash_text(customer.row),
            R"({"id":"42","shop_id":"1001","source":"customer","name_masked":"Z… A… d… V…",)"
            R"("email_masked":"m•••@•••","phone_masked":"••••30","country_code":"DE","loyalty_level":"GOLD",)"
            R"("is_subscribed":true,"currency":"USD-T","last_login_at":"2024-05-01T09:59:00.000Z",)"
            R"("last_purchase_at":null,"chips":12,"has_access":true,"is_banned":false,)"
            R"("public_attributes_json":"{\"a\":\"x\",\"b\":[1,2.50]}","remote_created_at":"2024-04-30T08:00:00.000Z",)"
            R"("remote_updated_at":"2024-05-01T10:00:00.000Z","deleted_at":null})");
  EXPECT_EQ(customer.row.payload_hash, "10ac181b93368972921be8926ecdc9075a47d4bd661b58067b7cd4c7f43fe0d2");
  EXPECT_EQ(record_of<ReviewRecord>("reviews", kReview).row.payload_hash,
            "cb91274ea2a319f6d40e637d15d61318d01be2dd82d7b72a1b092cee843da10b");
  EXPECT_EQ(record_of<ShopLogRecord>("shop-loggings", kShopLog).row.payload_hash,
            "ba53682476d4ec19e9406397afd2e2e8386be842c638bb4228367868e7fcff6f");
  EXPECT_EQ(record_of<WebhookRecord>("webhooks", kWebhook).row.payload_hash,
            "f6afac308a583c3210291acbcc7bf288c948e14f3f2d2276d456f3faab040965");
}

TEST(CustomerAutomationRecords, WebhookHashWithItsOriginMatchesADigestMadeElsewhere) {
  const auto webhook = record_of<WebhookRecord>("webhooks", kWebhook, {{"url", json::Value(kUrl)}});
  EXPECT_EQ(webhook.row.endpoint_origin, "https://hooks.example.com");
  EXPECT_EQ(webhook.row.payload_hash, "e3d437aaaf7ce3a2a43c5f021db94e325559685e5089d546442daa7f0f030a89");
  // The URL exactly as received; a member of the wrong kind is left out.
  EXPECT_EQ(plaintext(webhook.sensitive),
            R"({"ai_agent":{"a":2,"z":1},"url":")" + kUrl + R"(","user_id":"18446744073709551615"})");
}

TEST(CustomerAutomationRecords, SealedPartsHoldThePrivateMembersInCanonicalOrder) {
  const auto customer = record_of<CustomerRecord>("customers", kCustomer);
  EXPECT_EQ(plaintext(customer.buyer_identity),
            R"({"email":" marie@example.com","name":"Zoë  Ann de Vries van Dijk","phone":"+1 (555) 010-2030",)"
            R"("user_id":"7"})");
  // "billing" was a string: treated as absent.
  EXPECT_EQ(plaintext(customer.sensitive),
            R"({"address":{"city":"Berlin","street":"Main 1"},"ai_agent":{"s":"t"},)"
            R"("birthday":"1985-03-04T00:00:00.000Z","meta":{"k":1},"notes":"Line one\nline two",)"
            R"("private_attributes":[1],"segments":["vip"],"sex":"Female"})");

  const auto review = record_of<ReviewRecord>("reviews", kReview);
  EXPECT_EQ(plaintext(review.sensitive),
            R"({"body":"","customer_id":"42","external_id":"g-1","reviewer_avatar":"https://a.example/1.png",)"
            R"("reviewer_email":"jo@example.com","reviewer_name":"Jo Smith","user_id":"5"})");
  EXPECT_EQ(plaintext(record_of<ShopLogRecord>("shop-loggings", kShopLog).sensitive), R"({"message":""})");
  EXPECT_EQ(plaintext(record_of<WebhookRecord>("webhooks", kWebhook).sensitive),
            R"({"ai_agent":{"a":2,"z":1},"user_id":"18446744073709551615"})");

  // A change of a private member alone leaves the hash as it was.
  const auto renoted = record_of<CustomerRecord>("customers", kCustomer, {{"notes", json::Value("other")}});
  EXPECT_EQ(renoted.row, customer.row);
  EXPECT_NE(plaintext(renoted.sensitive), plaintext(customer.sensitive));
}

// The JSON layer keeps a repeated member's last value; the row, its hash
// and the sealed parts follow it.
TEST(CustomerAutomationRecords, ARepeatedMemberNameKeepsItsLastValue) {
  std::string text = kCustomer;
  text.insert(text.size() - 1, R"(,"name":"Late","public_attributes":{"late":1},"address":{"z":0})");
  auto record = normalize_customer_automation_record("customers", test::parsed(text), kShop, std::nullopt);
  ASSERT_TRUE(record);
  const auto& customer = std::get<CustomerRecord>(*record);
  EXPECT_EQ(customer.row.name_masked, "L…");
  EXPECT_EQ(customer.row.public_attributes_json, R"({"late":1})");
  EXPECT_EQ(customer.row.payload_hash, "16c243070eeb0d4ab870d6e9b24324f7148a274241c73b2f87611704f46f89c3");
  EXPECT_NE(plaintext(customer.sensitive).find(R"("address":{"z":0})"), std::string::npos);
  EXPECT_NE(plaintext(customer.buyer_identity).find(R"("name":"Late")"), std::string::npos);
}

// ---- Customers -----------------------------------------------------------------------

TEST(CustomerAutomationRecords, CustomerMembersAcceptedAndRefused) {
  const auto big = [](std::string_view n) { return json::Value::number_unchecked(std::string(n)); };
  const std::string deleted_at = "2024-05-03T00:00:00Z";
  check_cases("customers", kCustomer,
              {
                  {"as sent", {}, std::nullopt, "id", "42"},
                  {"largest id as a number", {{"id", big("18446744073709551615")}}, std::nullopt, "id",
                   "18446744073709551615"},
                  {"largest id as text", {{"id", json::Value("18446744073709551615")}}, std::nullopt, "id",
                   "18446744073709551615"},
                  {"id past 2^64-1", {{"id", big("18446744073709551616")}}, kBad},
                  {"id zero", {{"id", json::Value(0)}}, kBad},
                  {"shop id with leading zeros", {{"shop_id", json::Value("0001001")}}, std::nullopt, "shop_id",
                   "1001"},
                  {"another shop", {{"shop_id", json::Value(1002)}}, kBad},
                  {"source in upper case", {{"source", json::Value("Customer")}}, kBad},
                  {"vendor", {{"source", json::Value("vendor")}}, std::nullopt, "source", "vendor"},
                  {"e-mail of 320 bytes", {{"email", text_of_bytes(320)}}, std::nullopt},
                  {"e-mail of 321 bytes", {{"email", text_of_bytes(321)}}, kBad},
                  {"name with a line feed", {{"name", json::Value("a\nb")}}, kBad},
                  {"phone of 65 bytes", {{"phone", text_of_bytes(65, '1')}}, kBad},
                  {"user id zero", {{"user_id", json::Value(0)}}, kBad},
                  {"segments as an object", {{"segments", test::parsed("{}")}}, std::nullopt, "sensitive",
                   R"({"address":{"city":"Berlin","street":"Main 1"},"ai_agent":{"s":"t"},)"
                   R"("birthday":"1985-03-04T00:00:00.000Z","meta":{"k":1},"notes":"Line one\nline two",)"
                   R"("private_attributes":[1],"sex":"Female"})"},
                  {"sex in lower case", {{"sex", json::Value("female")}}, kBad},
                  {"notes with a NUL", {{"notes", json::Value(std::string("a\0b", 3))}}, kBad},
                  {"birthday that is no date", {{"birthday", json::Value("soon")}}, kBad},
                  {"birthday as a number", {{"birthday", json::Value(1985)}}, kBad},
                  {"birthday on a day the calendar lacks", {{"birthday", json::Value("1990-02-30")}}, kBad},
                  {"level in lower case", {{"level", json::Value("gold")}}, kBad},
                  {"empty level", {{"level", json::Value("")}}, std::nullopt, "loyalty_level", "null"},
                  {"country in lower case", {{"country", json::Value("fr")}}, std::nullopt, "country_code", "FR"},
                  {"country of three letters", {{"country", json::Value("deu")}}, kBad},
                  {"country with a digit", {{"country", json::Value("d1")}}, kBad},
                  {"currency of five with a dash", {{"currency", json::Value("eur-x")}}, std::nullopt, "currency",
                   "EUR-X"},
                  {"currency of two", {{"currency", json::Value("eu")}}, kBad},
                  {"subscribed as 1", {{"subscribed", json::Value(1)}}, kBad},
                  {"subscribed as text", {{"subscribed", json::Value("true")}}, kBad},
                  {"no subscribed", {{"subscribed", std::nullopt}}, kBad},
                  {"banned as null", {{"banned", json::Value()}}, kBad},
                  {"chips of 2^63-1", {{"chips", big("9223372036854775807")}}, std::nullopt, "chips",
                   "9223372036854775807"},
                  {"chips of 2^63", {{"chips", big("9223372036854775808")}}, kBad},
                  {"negative chips", {{"chips", json::Value(-1)}}, kBad},
                  {"no chips", {{"chips", std::nullopt}}, kBad},
                  {"public attributes as a string", {{"public_attributes", json::Value("{}")}}, std::nullopt,
                   "public_attributes_json", "null"},
                  {"no updated_at", {{"updated_at", std::nullopt}}, kBad},
                  {"no created_at", {{"created_at", std::nullopt}}, std::nullopt, "remote_created_at", "null"},
                  {"login at a bad time", {{"login_at", json::Value("2024-13-01T00:00:00Z")}}, kBad},
                  {"a record of 16 MiB and more", {{"meta", text_of_bytes(16 * 1024 * 1024)}}, kTooLarge},
                  {"a nested member over 2 MiB", {{"meta", json::Value(json::Array{text_of_bytes(2'097'152)})}},
                   kTooLarge},
                  {"every identity member at its cap",
                   {{"name", text_of_bytes(256)}, {"email", text_of_bytes(320)}, {"phone", text_of_bytes(64)},
                    {"user_id", json::Value("1")}},
                   std::nullopt},
                  // A deleted customer reads none of its private members.
                  {"deleted with an e-mail of 400 bytes",
                   {{"deleted_at", json::Value(deleted_at)}, {"email", text_of_bytes(400)}}, std::nullopt, "email_masked",
                   "null"},
                  {"deleted with a refused level", {{"deleted_at", json::Value(deleted_at)}, {"level", json::Value("x")}},
                   kBad},
              });
}

TEST(CustomerAutomationRecords, ADeletedCustomerKeepsNoPrivateData) {
  const auto customer = record_of<CustomerRecord>(
      "customers", kCustomer,
      {{"deleted_at", json::Value("2024-05-03T00:00:00Z")}, {"email", text_of_bytes(400)}, {"segments", json::Value(7)},
       {"birthday", json::Value("never")}});
  EXPECT_EQ(customer.row.deleted_at, "2024-05-03T00:00:00.000Z");
  EXPECT_FALSE(customer.row.name_masked || customer.row.email_masked || customer.row.phone_masked);
  EXPECT_FALSE(customer.row.public_attributes_json);
  EXPECT_FALSE(customer.sensitive.plaintext || customer.buyer_identity.plaintext);
  EXPECT_EQ(customer.row.country_code, "DE") << "public members are still read";
}

TEST(CustomerAutomationRecords, APlainDateBirthdayIsLeftOutAndTheCustomerKept) {
  const auto customer = record_of<CustomerRecord>("customers", kCustomer, {{"birthday", json::Value("1990-05-17")}});
  EXPECT_TRUE(customer.birthday_dropped);
  EXPECT_EQ(plaintext(customer.sensitive).find("birthday"), std::string::npos);
  EXPECT_EQ(customer.row, record_of<CustomerRecord>("customers", kCustomer).row);
  EXPECT_FALSE(record_of<CustomerRecord>("customers", kCustomer).birthday_dropped);
}

TEST(CustomerAutomationRecords, IdentityMembersAndItsSizeLimit) {
  // Only what was given; "" counts as not given; the user id as a string.
  const auto few = record_of<CustomerRecord>(
      "customers", kCustomer,
      {{"name", json::Value("")}, {"phone", std::nullopt}, {"email", json::Value("a@b.example")}, {"user_id", json::Value(9)}});
  EXPECT_EQ(plaintext(few.buyer_identity), R"({"email":"a@b.example","user_id":"9"})");
  const auto none = record_of<CustomerRecord>(
      "customers", kCustomer,
      {{"name", std::nullopt}, {"phone", json::Value()}, {"email", json::Value("")}, {"user_id", std::nullopt}});
  EXPECT_FALSE(none.buyer_identity.plaintext);
  EXPECT_FALSE(none.row.name_masked || none.row.email_masked || none.row.phone_masked);

  // Quotes written escaped still fit: the caps keep the identity far below
  // its 4,038-byte limit.
  const auto quoted = record_of<CustomerRecord>("customers", kCustomer,
                                                {{"name", json::Value(std::string(256, '"'))},
                                                 {"email", json::Value(std::string(320, '\\'))},
                                                 {"phone", json::Value(std::string(64, '"'))}});
  ASSERT_TRUE(quoted.buyer_identity.plaintext);
  EXPECT_LE(quoted.buyer_identity.plaintext->size(), kBuyerIdentityMaxBytes);
}

TEST(CustomerAutomationRecords, MasksOfNamesPhonesAndAddresses) {
  struct MaskCase {
    std::string_view text;
    std::optional<std::string> name;
    std::string phone;
  };
  const MaskCase cases[] = {
      {"Ada Lovelace", "A… L…", "••••"},
      {"  ", std::nullopt, "••••"},
      {"one two three four five six", "o… t… t… f…", "••••"},
      {"\u00e9mile\u3000\u00c9tienne", "é… É…", "••••"},
      {"(555) 010-20 30", "(… 0… 3…", "••••30"},
      {"tel 7", "t… 7…", "••••7"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mask_person_name(c.text), c.name);
    EXPECT_EQ(mask_phone_number(c.text), c.phone);
  }
  const auto masked = [](std::string_view email) {
    return record_of<CustomerRecord>("customers", kCustomer, {{"email", json::Value(email)}}).row.email_masked;
  };
  EXPECT_EQ(masked("no-at-sign"), "n•••");
  EXPECT_EQ(masked("x@"), "x•••@•••");
  EXPECT_EQ(masked("   "), std::nullopt);
}

// A stored row at 10:00 UTC must win over 12:59+03:00: the text compared
// is the canonical UTC form.
TEST(CustomerAutomationRecords, OffsetTimesAreStoredInUtc) {
  const auto customer =
      record_of<CustomerRecord>("customers", kCustomer, {{"updated_at", json::Value("2024-05-01T12:59:00+03:00")}});
  EXPECT_EQ(customer.row.remote_updated_at, "2024-05-01T09:59:00.000Z");
  EXPECT_LT(customer.row.remote_updated_at, std::string("2024-05-01T10:00:00.000Z"));
}

// ---- Dispatch and prologue -------------------------------------------------------------

TEST(CustomerAutomationRecords, DispatchAndRecordPrologue) {
  EXPECT_EQ(customer_automation_resource_kind("customers"), CustomerAutomationKind::Customers);
  EXPECT_EQ(customer_automation_resource_kind("reviews"), CustomerAutomationKind::Reviews);
  EXPECT_EQ(customer_automation_resource_kind("shop-loggings"), CustomerAutomationKind::ShopLoggings);
  EXPECT_EQ(customer_automation_resource_kind("webhooks"), CustomerAutomationKind::Webhooks);
  EXPECT_EQ(customer_automation_resource_kind("Customers"), CustomerAutomationKind::Other);

  const json::Value record = test::parsed(kCustomer);
  const json::Value not_object = test::parsed("[1]");
  for (std::string_view resource : {"customers", "reviews", "shop-loggings", "webhooks"}) {
    SCOPED_TRACE(resource);
    EXPECT_EQ(normalize_customer_automation_record(resource, record, "0", std::nullopt).error(),
              SyncErrorCode::InvalidShopId);
    EXPECT_EQ(normalize_customer_automation_record(resource, record, "shop", std::nullopt).error(),
              SyncErrorCode::InvalidShopId);
    EXPECT_EQ(normalize_customer_automation_record(resource, not_object, kShop, std::nullopt).error(), kBad);
  }
  EXPECT_EQ(normalize_customer_automation_record("orders", record, kShop, std::nullopt).error(),
            SyncErrorCode::InvalidRequest);
}

// ---- Reviews ---------------------------------------------------------------------------

TEST(CustomerAutomationRecords, ReviewMembersAcceptedAndRefused) {
  const std::string deleted_at = "2024-05-03T00:00:00Z";
  check_cases("reviews", kReview,
              {
                  {"as sent", {}, std::nullopt, "has_body", "true"},
                  {"rating as text", {}, std::nullopt, "rating", "5"},
                  {"rating null", {{"rating", json::Value()}}, std::nullopt, "rating", "null"},
                  {"rating 0", {{"rating", json::Value(0)}}, kBad},
                  {"rating 6", {{"rating", json::Value(6)}}, kBad},
                  {"rating 4.5", {{"rating", json::Value::number_unchecked("4.5")}}, kBad},
                  {"source Google", {{"source", json::Value("Google")}}, kBad},
                  {"source facebook", {{"source", json::Value("facebook")}}, std::nullopt, "source", "facebook"},
                  {"sentiment in lower case", {{"sentiment", json::Value("positive")}}, kBad},
                  {"no body", {{"body", std::nullopt}}, std::nullopt, "has_body", "false"},
                  {"body with tabs and line feeds", {{"body", json::Value("a\tb\r\nc")}}, std::nullopt, "has_body",
                   "true"},
                  {"body over 64 KiB", {{"body", text_of_bytes(65'537)}}, kBad},
                  {"empty image", {{"image", json::Value("")}}, kBad},
                  {"empty avatar", {{"reviewer_avatar", json::Value("")}}, kBad},
                  {"approval as text", {{"is_approved", json::Value("false")}}, kBad},
                  {"external id of 65 bytes", {{"external_id", text_of_bytes(65)}}, kBad},
                  {"customer id zero", {{"customer_id", json::Value("0")}}, kBad},
                  {"masked reviewer", {}, std::nullopt, "reviewer_email_masked", "j•••@•••"},
                  {"nothing private", {{"external_id", std::nullopt}, {"user_id", std::nullopt},
                    {"customer_id", std::nullopt}, {"body", std::nullopt}, {"reviewer_name", std::nullopt},
                    {"reviewer_email", std::nullopt}, {"reviewer_avatar", std::nullopt}},
                   std::nullopt, "sensitive", "<none>"},
                  {"deleted with an e-mail of 2,000 bytes",
                   {{"deleted_at", json::Value(deleted_at)}, {"reviewer_email", text_of_bytes(2'000)},
                    {"image", json::Value("")}},
                   std::nullopt, "sensitive", "<none>"},
              });
  const auto tombstone = record_of<ReviewRecord>(
      "reviews", kReview, {{"deleted_at", json::Value("2024-05-03T00:00:00Z")}, {"reviewer_email", text_of_bytes(2'000)}});
  EXPECT_FALSE(tombstone.row.has_body || tombstone.row.reviewer_email_masked || tombstone.row.reviewer_name_masked);
  EXPECT_FALSE(tombstone.row.image_reference || tombstone.row.public_attributes_json);
}

// ---- Shop logs -------------------------------------------------------------------------

TEST(CustomerAutomationRecords, ShopLogRetentionPeriods) {
  struct RetentionCase {
    std::optional<std::uint32_t> days;
    std::string expires;  // "" refused
  };
  const RetentionCase cases[] = {
      {std::nullopt, "2024-01-31T00:00:00.000Z"}, {7, "2024-01-31T00:00:00.000Z"},
      {30, "2024-01-31T00:00:00.000Z"},           {90, "2024-03-31T00:00:00.000Z"},
      {36'500, "2123-12-08T00:00:00.000Z"},      {0, ""},
      {36'501, ""},
  };
  for (const RetentionCase& c : cases) {
    SCOPED_TRACE(c.days ? std::to_string(*c.days) : "absent");
    auto record = normalize("shop-loggings", kShopLog, {}, c.days);
    if (c.expires.empty()) {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error(), kBad);
      // Refused before anything of the record is read.
      EXPECT_EQ(normalize_customer_automation_record("shop-loggings", test::parsed("[]"), "x", c.days).error(), kBad);
    } else {
      ASSERT_TRUE(record);
      EXPECT_EQ(std::get<ShopLogRecord>(*record).row.retention_expires_at, c.expires);
    }
  }
  auto past_range = normalize("shop-loggings", kShopLog, {{"created_at", json::Value("9999-12-15T00:00:00Z")}});
  ASSERT_FALSE(past_range);
  EXPECT_EQ(past_range.error(), kBad);
}

TEST(CustomerAutomationRecords, ShopLogMembersAcceptedAndRefused) {
  check_cases("shop-loggings", kShopLog,
              {
                  {"as sent", {}, std::nullopt, "has_message", "true"},
                  {"empty link", {}, std::nullopt, "has_link", "false"},
                  {"link", {{"link", json::Value("https://a.example/x")}}, std::nullopt, "sensitive",
                   R"({"link":"https://a.example/x","message":""})"},
                  {"link with a line feed", {{"link", json::Value("a\nb")}}, kBad},
                  {"message with line feeds", {{"message", json::Value("a\nb")}}, std::nullopt, "sensitive",
                   R"({"message":"a\nb"})"},
                  {"neither", {{"message", std::nullopt}, {"link", json::Value()}}, std::nullopt, "sensitive", "<none>"},
                  {"no created_at", {{"created_at", std::nullopt}}, kBad},
                  {"trigger in lower case", {{"trigger", json::Value("admin")}}, kBad},
                  {"type missing", {{"type", std::nullopt}}, kBad},
                  {"empty name", {{"name", json::Value("")}}, kBad},
                  {"name of 65 bytes", {{"name", text_of_bytes(65)}}, kBad},
                  {"code as text with a plus", {}, std::nullopt, "code", "17"},
                  {"negative code", {{"code", json::Value(-3)}}, kBad},
                  {"product id with leading zeros", {}, std::nullopt, "product_id", "44"},
                  {"officer id zero", {{"officer_id", json::Value(0)}}, kBad},
                  {"flagged at a bad time", {{"flagged_at", json::Value("yesterday")}}, kBad},
              });
}

// ---- Webhooks --------------------------------------------------------------------------

std::expected<WebhookRecord, WebhookRejection> webhook(const Changes& changes) {
  return normalize_webhook_record(edited(kWebhook, changes), kShop);
}

std::string diagnostic(const std::expected<WebhookRecord, WebhookRejection>& result) {
  if (result) return "accepted";
  const auto& d = result.error().detail;
  return std::string(sync::projection_field_name(d.field)) + "/" +
         std::string(sync::projection_value_type_name(d.type)) + "/" +
         std::string(sync::projection_reason_name(d.reason));
}

TEST(CustomerAutomationRecords, RefusedWebhooksNameTheirField) {
  struct WebhookCase {
    std::string_view label;
    Changes changes;
    std::string diagnostic;
    SyncErrorCode code = SyncErrorCode::InvalidResponse;
  };
  const WebhookCase cases[] = {
      {"as sent", {}, "accepted"},
      {"null url", {{"url", json::Value()}}, "accepted"},
      {"url as a number", {{"url", json::Value(12)}}, "url/number/invalid_url"},
      {"empty url", {{"url", json::Value("")}}, "url/string/invalid_url"},
      {"url with a line feed", {{"url", json::Value("https://a.example/\n")}}, "url/string/invalid_url"},
      {"no user id", {{"user_id", std::nullopt}}, "user_id/missing/invalid_identifier"},
      {"user id zero", {{"user_id", json::Value(0)}}, "user_id/number/invalid_identifier"},
      {"private attributes as a string", {}, "accepted"},
      {"private attributes over 2 MiB", {{"private_attributes", json::Value(json::Array{text_of_bytes(2'097'152)})}},
       "private_attributes/array/record_bounds", kTooLarge},
      {"sealed part just under 4 MiB",
       {{"private_attributes", json::Value(json::Array{text_of_bytes(2'000'000)})},
        {"ai_agent", json::Value(json::Array{text_of_bytes(2'000'000)})}},
       "accepted"},
      {"id as a float", {{"id", json::Value::number_unchecked("81.0")}}, "id/number/invalid_identifier"},
      {"another shop by number", {{"shop_id", json::Value(1002)}}, "shop_id/number/scope_mismatch"},
      {"another shop by text", {{"shop_id", json::Value("1002")}}, "shop_id/string/scope_mismatch"},
      {"unknown type", {{"type", json::Value("onlineorder")}}, "type/string/invalid_enum"},
      {"fails negative", {{"fails", json::Value(-1)}}, "fails/number/invalid_count"},
      {"fails missing", {{"fails", std::nullopt}}, "fails/missing/invalid_count"},
      {"public attributes over 2 MiB", {{"public_attributes", json::Value(json::Array{text_of_bytes(2'097'152)})}},
       "public_attributes/array/record_bounds", kTooLarge},
      {"created at a bad time", {{"created_at", json::Value("x")}}, "created_at/string/invalid_timestamp"},
      {"no updated_at", {{"updated_at", std::nullopt}}, "updated_at/missing/invalid_timestamp"},
  };
  for (const WebhookCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = webhook(c.changes);
    EXPECT_EQ(diagnostic(result), c.diagnostic);
    if (!result) {
      EXPECT_EQ(result.error().code, c.code);
    }
  }

  // The sealed part past 4 MiB: two containers of exactly 2 MiB each.
  const auto oversized = webhook({{"private_attributes", json::Value(json::Array{text_of_bytes(2'097'148)})},
                                  {"ai_agent", json::Value(json::Array{text_of_bytes(2'097'148)})}});
  EXPECT_EQ(diagnostic(oversized), "sensitive_payload/object/record_bounds");
  EXPECT_EQ(oversized.error().code, kTooLarge);

  const auto not_object = normalize_webhook_record(test::parsed("[]"), kShop);
  EXPECT_EQ(diagnostic(not_object), "record/array/invalid_shape");
  const auto bad_shop = normalize_webhook_record(test::parsed(kWebhook), "0");
  EXPECT_EQ(diagnostic(bad_shop), "expected_shop/string/invalid_identifier");
  EXPECT_EQ(bad_shop.error().code, SyncErrorCode::InvalidShopId);
  const auto huge = webhook({{"meta", text_of_bytes(16 * 1024 * 1024)}});
  EXPECT_EQ(diagnostic(huge), "record/object/record_bounds");

  // The dispatch passes on the code only.
  EXPECT_EQ(normalize("webhooks", kWebhook, {{"user_id", std::nullopt}}).error(), kBad);
  const auto accepted = webhook({});
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->row.has_owner);
  EXPECT_FALSE(accepted->row.endpoint_origin);
}

// Needs the WHATWG URL parser (core/whatwg_url.h).
TEST(CustomerAutomationRecords, WebhookEndpointOrigins) {
  struct OriginCase {
    std::string_view url;
    std::optional<std::string> origin;  // none: refused
  };
  const OriginCase cases[] = {
      {"HTTPS://Hooks.Example.COM:443/Path", "https://hooks.example.com"},
      {"https://hooks.example.com:8443/x", "https://hooks.example.com:8443"},
      {"http://hooks.example.com:80/x", "http://hooks.example.com"},
      {"http://hooks.example.com:443/x", "http://hooks.example.com:443"},
      {"https://user:secret@hooks.example.com/p/q?token=1#frag", "https://hooks.example.com"},
      {"https://b\u00fccher.example/haken", "https://xn--bcher-kva.example"},
      {"https://[2001:DB8::1]:8080/h", "https://[2001:db8::1]:8080"},
      {"https://192.168.0.1/h", "https://192.168.0.1"},
      {"ftp://files.example.com/hook", std::nullopt},
      {"/relative/hook", std::nullopt},
      {"hooks.example.com/x", std::nullopt},
      {"mailto:ops@example.com", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.url);
    const auto origin = webhook_endpoint_origin(json::Value(c.url));
    EXPECT_EQ(origin ? std::optional<std::string>(*origin) : std::nullopt, c.origin);
    const auto result = webhook({{"url", json::Value(c.url)}});
    if (c.origin) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->row.endpoint_origin, c.origin);
      EXPECT_NE(plaintext(result->sensitive).find(std::string(R"("url":")")), std::string::npos);
    } else {
      EXPECT_EQ(diagnostic(result), "url/string/invalid_url");
    }
  }
}

}  // namespace
}  // namespace qv::customers
