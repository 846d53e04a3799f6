// One customer's profile rebuilt from its sealed canonical record: the
// answer's shape and its 49 field states, the privacy switches (a withheld
// field is never read), the document states of records that cannot be
// mapped, the member rules as a table, the failures around the read, and
// the guard the API client checks profile writes with.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <chrono>

#include "customer_read_fixture.h"
#include "domains/customers/customer_profile_guards.h"

namespace qv::customers::test {
namespace {

using qv::test::parsed;
using qv::test::text_at;

// The values are chosen to reach different states: a numeric postal breaks its text rule, "no" is
// a null that counts as known, and "street" and "notes" are names the profile does not answer. The
// numeric id must come back as text.
constexpr std::string_view kRichCustomer = R"({
  "id": 9001, "shop_id": "77", "user_id": "880001", "name": "Ada Lovelace", "email": "ada@x.example",
  "phone": "+49 30 1", "country": "de", "currency": "EUR", "sex": "Female", "birthday": "1985-01-02",
  "level": "GOLD", "source": "customer", "created_at": "2024-01-01", "updated_at": "2024-02-02",
  "login_at": null, "purchase_at": "2024-03-03", "segments": ["newsletter", "vip"],
  "address": {"address": "Hauptstrasse 1", "city": "Berlin", "postal": 10115, "no": null,
              "location": {"lat": 52.52, "lng": 13.4}, "street": "not a profile member"},
  "billing": null, "access": true, "banned": false, "subscribed": true, "chips": 125,
  "deleted_at": null, "notes": "not answered"})";

// Tests store one sealed record with store_customer, read it back through read, and look up single
// fields with state_of. Every stored record goes under customer 9001, which is also the default of
// read.
class CustomerProfileTest : public CustomerReadTest {
 protected:
  // Customer 9001 of kRichCustomer with `members` replacing or adding members.
  void store_customer(std::string_view members = {}, const qv::test::SealOptions& options = {},
                      std::string_view base = kRichCustomer) {
    // Members are merged at the top level only. Passing an "address" replaces the whole address of
    // the base record and does not add to it.
    auto value = json::parse(base);
    ASSERT_TRUE(value);
    if (!members.empty()) {
      // The argument is a bare list of members without braces, for example "chips": 12, so that
      // cases stay short; the braces are added here.
      auto extra = json::parse("{" + std::string(members) + "}");
      ASSERT_TRUE(extra) << members;
      for (const auto& [name, member] : extra->as_object()) value->as_object().set(name, member);
    }
    // The record is stored under 9001 even when the members change its "id". That is how a test
    // gets a record whose own id disagrees with the key it was found by.
    store_record("customers", "9001", json::write_canonical(*value), options);
  }

  // For tests that expect a document. An error text is not a JSON object, so it is recorded as a
  // failure with its text, and a null value is returned because the fatal gtest assertions need a
  // void function.
  json::Value read(std::optional<std::string> customer = "9001") {
    const std::string text = profile(std::move(customer));
    auto value = json::parse(text);
    if (!value || !value->is_object()) {
      ADD_FAILURE() << text;
      return json::Value();
    }
    return std::move(*value);
  }

  // A key that is not in the answer gives a text no real state equals, so a dropped key cannot
  // pass for the state "missing".
  static std::string state_of(const json::Value& answer, std::string_view key) {
    const json::Value* states = answer.find("fieldStates");
    const json::Value* state = states ? states->find(key) : nullptr;
    return state ? std::string(state->as_string()) : "<no key " + std::string(key) + ">";
  }
};

// The profile follows its own member order while the field states are sorted by key. A known null,
// like loginAt, is written as null; the invalid postal and the missing country are left out of the
// address. With billing null, the parent is known and its sub-fields are missing.
TEST_F(CustomerProfileTest, AMappedProfileWritesExactlyItsKnownMembers) {
  store_customer();
  EXPECT_EQ(profile("9001"),
            R"({"accountId":"4242","shopId":"77","customerId":"9001","state":"ready",)"
            R"("resourceRevision":"sync_0123456789abcdefABCDEF0123456789","identityEnabled":true,)"
            R"("privateFieldsEnabled":true,"profile":{"id":"9001","shopId":"77","userId":"880001",)"
            R"("name":"Ada Lovelace","email":"ada@x.example","phone":"+49 30 1","country":"de","currency":"EUR",)"
            R"("sex":"Female","birthday":"1985-01-02","level":"GOLD","source":"customer","createdAt":"2024-01-01",)"
            R"("updatedAt":"2024-02-02","loginAt":null,"purchaseAt":"2024-03-03","segments":["newsletter","vip"],)"
            R"("address":{"address":"Hauptstrasse 1","city":"Berlin","no":null,"location":{"lat":52.52,"lng":13.4}},)"
            R"("billing":null,"access":true,"banned":false,"subscribed":true,"chips":125},"fieldStates":{)"
            R"("access":"known","address":"known","address.address":"known","address.city":"known",)"
            R"("address.country":"missing","address.location":"known","address.location.lat":"known",)"
            R"("address.location.lng":"known","address.message":"missing","address.name":"missing",)"
            R"("address.no":"known","address.phone":"missing","address.postal":"invalid","address.state":"missing",)"
            R"("address.unit":"missing","banned":"known","billing":"known","billing.address":"missing",)"
            R"("billing.city":"missing","billing.country":"missing","billing.location":"missing",)"
            R"("billing.location.lat":"missing","billing.location.lng":"missing","billing.message":"missing",)"
            R"("billing.name":"missing","billing.no":"missing","billing.phone":"missing","billing.postal":"missing",)"
            R"("billing.state":"missing","billing.unit":"missing","birthday":"known","chips":"known",)"
            R"("country":"known","createdAt":"known","currency":"known","email":"known","id":"known",)"
            R"("level":"known","loginAt":"known","name":"known","phone":"known","purchaseAt":"known",)"
            R"("segments":"known","sex":"known","shopId":"known","source":"known","subscribed":"known",)"
            R"("updatedAt":"known","userId":"known"}})");
}

TEST_F(CustomerProfileTest, WithoutACustomerOnlyTheMirrorsStateAndTheSkeletonAreAnswered) {
  store_customer();
  {
    // With no customer asked for, "ready" speaks of the mirrored resource alone. The stored record
    // must not leak in, so the profile is null even though 9001 could be read.
    const json::Value answer = read(std::nullopt);
    EXPECT_EQ(text_at(answer, {"customerId"}), "null");
    EXPECT_EQ(text_at(answer, {"state"}), "ready");
    EXPECT_EQ(text_at(answer, {"profile"}), "null");
    // The set of keys is fixed: all 49 are answered even when there is nothing to describe, so a
    // caller can look up any field without checking that it exists.
    EXPECT_EQ(answer.find("fieldStates")->as_object().size(), 49u);
    for (const auto& [key, state] : answer.find("fieldStates")->as_object()) {
      EXPECT_EQ(std::string(state.as_string()), "missing") << key;
    }
  }
  // A resource that has not completed keeps its revision but is not ready.
  qv::test::run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'backfill'");
  EXPECT_EQ(text_at(read(std::nullopt), {"state"}), "incomplete");
  EXPECT_EQ(text_at(read(std::nullopt), {"resourceRevision"}), std::string(kRunId));
  // The word "complete" is not enough by itself. With 'run-1' in place of the run id the fixture
  // stored, the mirror still counts as incomplete.
  qv::test::run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'complete', last_complete_run_id = 'run-1'");
  EXPECT_EQ(text_at(read(std::nullopt), {"state"}), "incomplete");
}

TEST_F(CustomerProfileTest, AWithheldFieldIsNeverReadEvenWhenItsValueIsInvalid) {
  // Values every rule refuses, in every field a switch can withhold.
  store_customer(R"("user_id": "x", "name": 5, "email": [], "phone": {}, "segments": 7, "address": "x",
                    "billing": 3, "birthday": 1, "sex": "other")");
  // The two switches cover separate groups of fields, so each is turned off alone and then both
  // together. In the first two cases the group left on must report "invalid", which proves that
  // the bad values really are in the record.
  const struct {
    bool identity, other;
    std::string_view identity_state, private_state;
  } cases[] = {
      {false, true, "withheld", "invalid"},
      {true, false, "invalid", "withheld"},
      {false, false, "withheld", "withheld"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.identity) + std::to_string(c.other));
    set_switches(c.identity, c.other);
    const json::Value answer = read();
    EXPECT_EQ(text_at(answer, {"identityEnabled"}), c.identity ? "true" : "false");
    EXPECT_EQ(text_at(answer, {"privateFieldsEnabled"}), c.other ? "true" : "false");
    for (const std::string_view key : {"userId", "name", "email", "phone"}) {
      EXPECT_EQ(state_of(answer, key), c.identity_state) << key;
    }
    // Sub-fields follow their parent: address.city and billing.location.lng are withheld with the
    // address and the billing, and turn invalid with them when the switch is on.
    for (const std::string_view key : {"segments", "address", "billing", "birthday", "sex", "address.city",
                                       "billing.location.lng"}) {
      EXPECT_EQ(state_of(answer, key), c.private_state) << key;
    }
    // Withheld members are left out of the profile; the rest is mapped.
    const json::Object& mapped = answer.find("profile")->as_object();
    // This holds in all three cases, because a withheld member and an invalid one are both left
    // out of the profile.
    EXPECT_FALSE(mapped.contains("userId") || mapped.contains("address") || mapped.contains("segments"));
    // Chips belong to neither group, so switches and bad neighbours leave the value from the base
    // record as it was.
    EXPECT_EQ(text_at(answer, {"profile", "chips"}), "125");
  }
}

TEST_F(CustomerProfileTest, RecordsThatCannotBeMappedAnswerTheirDocumentState) {
  // The states separate three kinds of trouble. A deleted customer is "missing", a payload that
  // does not open for this shop, customer and key version is "unopened", and an opened record
  // whose ids do not match the request is "incomplete".
  const struct {
    std::string_view why;
    std::string_view members;
    qv::test::SealOptions options;
    std::string_view state;
  } cases[] = {
      {"deleted_at null is mapped", R"("deleted_at": null)", {}, "ready"},
      {"deleted with a date", R"("deleted_at": "2024-06-01")", {}, "missing"},
      {"a tombstone", "", {.tombstone = 1}, "missing"},
      {"another key version", "", {.stored_version = 2}, "unopened"},
      {"sealed for another shop", "", {.sealed_for_shop = "78"}, "unopened"},
      {"sealed for another customer", "", {.sealed_as = "9002"}, "unopened"},
      {"another customer's id", R"("id": "9002")", {}, "incomplete"},
      {"an id that is not an id", R"("id": "09001")", {}, "incomplete"},
      {"no shop id", R"("shop_id": null)", {}, "incomplete"},
      {"another shop's id", R"("shop_id": 78)", {}, "incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The cases share customer 9001, so the record of the previous case is removed first and
    // cannot be the one that answers.
    qv::test::run_sql(db(), "DELETE FROM canonical_sync_records");
    store_customer(c.members, c.options);
    const json::Value answer = read();
    EXPECT_EQ(text_at(answer, {"state"}), c.state);
    // A document that is not ready carries no part of the record: the profile is null and even the
    // id reports "missing", as in the answer without a customer.
    if (c.state != "ready") {
      EXPECT_EQ(text_at(answer, {"profile"}), "null");
      EXPECT_EQ(state_of(answer, "id"), "missing");
    }
  }
  // Not an object at all.
  qv::test::run_sql(db(), "DELETE FROM canonical_sync_records");
  // This opens and is valid JSON, but it is an array. It is reported like a payload that could not
  // be opened, not like a record with wrong ids.
  store_record("customers", "9001", "[1, 2]");
  EXPECT_EQ(text_at(read(), {"state"}), "unopened");
  // Never mirrored, and gone while the resource is still syncing.
  EXPECT_EQ(text_at(read("9002"), {"state"}), "missing");
  // While the resource is still being filled, a customer that is not there may yet arrive, so the
  // answer changes from "missing" to "incomplete".
  qv::test::run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'backfill'");
  EXPECT_EQ(text_at(read("9002"), {"state"}), "incomplete");
}

// The platform sends some ids as JSON strings; the mirror keys those apart
// from numbers, and the profile is found under either.
TEST_F(CustomerProfileTest, ACustomerIsFoundWhetherItsIdCameAsANumberOrAsText) {
  // The id is given as JSON source, so the inner quotes of the second case make it a string and
  // the first stays a number.
  const struct {
    std::string_view why;
    std::string_view id;
  } cases[] = {{"a number", "9001"}, {"a text", "\"9001\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    qv::test::run_sql(db(), "DELETE FROM canonical_sync_records");
    auto value = json::parse(kRichCustomer);
    ASSERT_TRUE(value);
    value->as_object().set("id", *json::parse(c.id));
    // No id is passed here, unlike in store_record; the record's own id is all there is to go by.
    // Storing under a fixed key would hide the difference between number and text that this test
    // is about.
    qv::test::store_as_synced(db(), *keyring_, account_, shop_, "customers", json::write_canonical(*value));
    const json::Value answer = read();
    EXPECT_EQ(text_at(answer, {"state"}), "ready");
    // Both forms come out as the same text, so a caller cannot tell which one the platform sent.
    EXPECT_EQ(text_at(answer, {"profile", "id"}), "9001");
    EXPECT_EQ(text_at(answer, {"profile", "name"}), "Ada Lovelace");
  }
}

TEST_F(CustomerProfileTest, AProfileAboveItsSizeCapIsIncomplete) {
  // 300 names of 1700 bytes each in the profile's name and address texts
  // would pass their own caps; one long text per member keeps the record
  // valid while the profile as a whole passes 524288 bytes.
  std::string members;
  // Both addresses are needed to pass the cap. The field states list ten address texts, and 2 x 10
  // x 16000 bytes make 320000, which is still below 524288.
  for (const std::string_view parent : {"address", "billing"}) {
    members += std::string(members.empty() ? "" : ",") + "\"" + std::string(parent) + "\":{";
    for (std::size_t i = 0; i < kAddressTextMembers.size(); ++i) {
      members += (i ? ",\"" : "\"") + std::string(kAddressTextMembers[i]) + "\":\"" + std::string(16000, 'a') + "\"";
    }
    members += "}";
  }
  members += R"(,"segments":[)";
  // 512 segments of 512 bytes add 262144 bytes and bring the sum to 582144, above the cap. Count
  // and length are both exactly at the limits that MemberRules shows to pass, so the segments are
  // not refused on their own account.
  for (int i = 0; i < 512; ++i) members += (i ? ",\"" : "\"") + std::string(512, 's') + "\"";
  members += "]";
  store_customer(members);
  const json::Value answer = read();
  EXPECT_EQ(text_at(answer, {"state"}), "incomplete");
  EXPECT_EQ(text_at(answer, {"profile"}), "null");
  // The segments kept their own rule, yet they report "missing" and not "known": an oversized
  // profile gives up all its field states together with its members.
  EXPECT_EQ(state_of(answer, "segments"), "missing");
}

// One member against its rule: the field state and, when known, the member
// as the profile writes it.
TEST_F(CustomerProfileTest, MemberRules) {
  // One byte over the longest birthday, 128. It is a named string because the table below holds
  // only views, and a temporary would be gone before the loop reads it.
  const std::string long_birthday = R"("birthday": ")" + std::string(129, '1') + "\"";
  // Whether null is allowed depends on the member: it is known for currency, name and segments but
  // invalid for chips and access. The numeric edges are 9007199254740991, which is 2^53 - 1, for
  // chips, and 18446744073709551616, which is 2^64 and already too large, for a user id. Segments
  // sent as an object are ordered by numeric key, so "9" comes before "10", and a key such as "01"
  // spoils them. An empty array stands for an empty address or location. A latitude of 91 passes,
  // since only finiteness is asked of it.
  const struct {
    std::string_view member;  // replaces or adds one member of the base record
    std::string_view key;
    std::string_view state;
    std::string_view written;  // the member in the profile's text; empty when left out
  } cases[] = {
      {R"("chips": 12)", "chips", "known", R"("chips":12)"},
      {R"("chips": 9007199254740991)", "chips", "known", R"("chips":9007199254740991)"},
      {R"("chips": "12")", "chips", "invalid", ""},
      {R"("chips": 12.5)", "chips", "invalid", ""},
      {R"("chips": -1)", "chips", "invalid", ""},
      {R"("chips": null)", "chips", "invalid", ""},
      {R"("chips": 9007199254740992)", "chips", "invalid", ""},
      {R"("currency": "eur")", "currency", "invalid", ""},
      {R"("currency": "EUR")", "currency", "known", R"("currency":"EUR")"},
      {R"("currency": "ABCD1234")", "currency", "known", R"("currency":"ABCD1234")"},
      {R"("currency": "ABCD12345")", "currency", "invalid", ""},
      {R"("currency": null)", "currency", "known", R"("currency":null)"},
      {R"("access": null)", "access", "invalid", ""},
      {R"("access": 1)", "access", "invalid", ""},
      {R"("name": null)", "name", "known", R"("name":null)"},
      {R"("user_id": 5)", "userId", "known", R"("userId":"5")"},
      {R"("user_id": "007")", "userId", "invalid", ""},
      {R"("user_id": "18446744073709551616")", "userId", "invalid", ""},
      {R"("sex": "male")", "sex", "invalid", ""},
      {R"("level": "gold")", "level", "invalid", ""},
      {long_birthday, "birthday", "invalid", ""},
      {R"("birthday": "1985-01-02")", "birthday", "known", R"("birthday":"1985-01-02")"},
      {R"("segments": {"1": "b", "0": "a"})", "segments", "known", R"("segments":["a","b"])"},
      {R"("segments": {"10": "c", "9": "b"})", "segments", "known", R"("segments":["b","c"])"},
      {R"("segments": {"01": "a"})", "segments", "invalid", ""},
      {R"("segments": ["a", 1])", "segments", "invalid", ""},
      {R"("segments": "a")", "segments", "invalid", ""},
      {R"("segments": null)", "segments", "known", R"("segments":null)"},
      {R"("address": [])", "address", "known", R"("address":{})"},
      {R"("address": {"location": []})", "address.location", "known", R"("address":{"location":{}})"},
      {R"("address": {"location": {"lat": 1e400}})", "address.location.lat", "invalid", R"("address":{"location":{}})"},
      // Too small to tell from zero is still a finite number.
      {R"("address": {"location": {"lat": 1e-400}})", "address.location.lat", "known",
       R"("address":{"location":{"lat":0.0}})"},
      {R"("address": {"location": {"lat": "12"}})", "address.location.lat", "invalid", ""},
      {R"("address": {"location": {"lat": 91, "lng": null}})", "address.location.lat", "known",
       R"("address":{"location":{"lat":91.0,"lng":null}})"},
      {R"("address": {"location": "x"})", "address.location.lng", "invalid", R"("address":{})"},
      {R"("billing": {"unit": 4})", "billing.unit", "invalid", R"("billing":{})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    qv::test::run_sql(db(), "DELETE FROM canonical_sync_records");
    // The base is cut down to the two ids, so the member under test is the only other one and
    // nothing from the rich record can match by accident. The shop id is a number here and text in
    // the rich record; both are accepted.
    store_customer(c.member, {}, R"({"id": 9001, "shop_id": 77})");
    const json::Value answer = read();
    // A member that breaks its rule costs only that member. The document stays ready, unlike with
    // a wrong id or shop id.
    EXPECT_EQ(text_at(answer, {"state"}), "ready");
    EXPECT_EQ(state_of(answer, c.key), c.state);
    const std::string written = json::write_canonical(*answer.find("profile"));
    // The member is searched for inside the profile's text, so its exact spelling counts, for
    // example 91.0 for a latitude sent as 91. Cases without such a text rest on the field state
    // alone.
    if (!c.written.empty()) EXPECT_NE(written.find(c.written), std::string::npos) << written;
  }

  // 512 segments of 512 bytes pass; one more element, or one byte more, does not.
  const auto segments = [](int count, std::size_t bytes) {
    std::string list = R"("segments":[)";
    for (int i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + std::string(bytes, 's') + "\"";
    return list + "]";
  };
  // The two refused cases each pass only one limit: 513 segments of a single byte, and one segment
  // of 513 bytes. The sizes are spelled as std::size_t so that all three tuples have the same
  // type, which the braced list needs.
  for (const auto& [count, bytes, state] : {std::tuple{512, std::size_t{512}, "known"},
                                            std::tuple{513, std::size_t{1}, "invalid"},
                                            std::tuple{1, std::size_t{513}, "invalid"}}) {
    qv::test::run_sql(db(), "DELETE FROM canonical_sync_records");
    store_customer(segments(count, bytes), {}, R"({"id": 9001, "shop_id": 77})");
    EXPECT_EQ(state_of(read(), "segments"), state) << count << "x" << bytes;
  }

  // An address that is no object spoils the parent and all of its sub-fields.
  qv::test::run_sql(db(), "DELETE FROM canonical_sync_records");
  // The text sits where an object belongs, so no sub-field can be looked up. They must report
  // "invalid" and not "missing", which would suggest an address that merely lacks them.
  store_customer(R"("address": "Hauptstrasse 1")", {}, R"({"id": 9001, "shop_id": 77})");
  const json::Value spoiled = read();
  for (const auto& [key, state] : spoiled.find("fieldStates")->as_object()) {
    // The dot in the prefix limits the match to real sub-fields of the address. Keys such as
    // billing.address do not match and stay "missing", because this record has no billing.
    const bool address = std::string_view(key) == "address" || std::string_view(key).starts_with("address.");
    EXPECT_EQ(std::string(state.as_string()), address ? "invalid" : (key == "id" || key == "shopId" ? "known" : "missing"))
        << key;
  }
}

// Each refusal is set up on its own and then removed, so that the next one cannot be hidden behind
// it. The record stays stored and readable throughout.
TEST_F(CustomerProfileTest, FailuresAroundTheRead) {
  store_customer();
  // A malformed shop id is an InvalidRequest here, whereas the customer list answers
  // InvalidShopId. "077" is refused for its leading zero, although its number would be the
  // fixture's shop.
  EXPECT_EQ(profile("9001", "7a"), code_of(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(profile("9001", "077"), code_of(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(profile("-1"), code_of(SyncErrorCode::InvalidRequest));
  // Well formed but not available to this account, so the error differs from that of a malformed
  // id.
  EXPECT_EQ(profile("9001", "78"), code_of(SyncErrorCode::ShopNotAvailable));

  qv::test::run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'forbidden'");
  qv::test::run_sql(db(),
                    "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state)"
                    " VALUES (?1, ?2, 'reviews', 'forbidden')",
                    account_, shop_);
  // The first update marked the customers resource forbidden. Setting it back to complete leaves
  // reviews as the only forbidden one, which shows that a refusal there is enough to close the
  // profile.
  qv::test::run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'complete' WHERE resource = 'customers'");
  EXPECT_EQ(profile("9001"), code_of(SyncErrorCode::Forbidden)) << "reviews forbidden";
  qv::test::run_sql(db(), "DELETE FROM canonical_sync_resource_state WHERE resource = 'reviews'");
  // The canonical state is clean again by now, so this refusal can only come from the checkpoint
  // table, which is consulted as well.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                    " VALUES (?1, ?2, 'customers', 'sync_forbidden')",
                    account_, shop_);
  EXPECT_EQ(profile("9001"), code_of(SyncErrorCode::Forbidden)) << "customers checkpoint forbidden";
  qv::test::run_sql(db(), "DELETE FROM sync_checkpoints");
  // With both rows gone the profile is ready again. The refusals came from those rows and left
  // nothing behind.
  EXPECT_EQ(text_at(read(), {"state"}), "ready");

  // A build whose sign-in does not insist on the customer read scope.
  config_.required_scope_text = qv::test::joined_scopes(auth::kReadScopes, kCustomerReadScope);
  sign_in({account_, "5151"}, account_,
          {.scope = qv::test::joined_scopes(auth::kRequestedScopes, kCustomerReadScope)});
  EXPECT_EQ(profile("9001"), code_of(SyncErrorCode::Forbidden)) << "no customer read scope";
  // The sign-in is now for another account than the one the read is made for, which gives a
  // different error from a lacking scope.
  sign_in({account_, "5151"}, "5151");
  EXPECT_EQ(profile("9001"), code_of(SyncErrorCode::AuthenticationChanged));
}

// The guard goes through the same records and switches as the profile answer but returns a
// document with an outcome. A profile, no customer asked for, and a customer without a profile are
// three separate outcomes.
TEST_F(CustomerProfileTest, TheGuardReportsTheOutcomeAndHoldsNothingAfterwards) {
  store_customer();
  auto guards = make_customer_profile_guards(services());
  // A failed read is recorded as a test failure and replaced by an empty document, so the checks
  // that follow never dereference a missing value.
  const auto document = [&](std::optional<std::string_view> customer) {
    auto answer = guards->read_customer_profile(account_, shop_, customer);
    EXPECT_TRUE(answer);
    return answer ? *answer : sync::CustomerProfileDocument{};
  };
  const auto profile = document("9001");
  EXPECT_EQ(profile.state, "ready");
  EXPECT_EQ(profile.outcome, sync::CustomerProfileOutcome::Profile);
  EXPECT_TRUE(profile.has_identity_fields && profile.has_private_fields);
  EXPECT_EQ(document(std::nullopt).outcome, sync::CustomerProfileOutcome::NoCustomer);
  // The read itself succeeds for an unknown customer. Absence is told by the state and the
  // outcome, not by an error.
  const auto absent = document("9002");
  EXPECT_EQ(absent.state, "missing");
  EXPECT_EQ(absent.outcome, sync::CustomerProfileOutcome::NoProfile);
  // The guard was created before this change and still follows it, so it must look at the switches
  // on every read and not keep those it started with.
  set_switches(true, false);
  const auto reduced = document("9001");
  // The two flags follow the switches separately: turning off the private fields leaves the
  // identity fields in place.
  EXPECT_TRUE(reduced.has_identity_fields);
  EXPECT_FALSE(reduced.has_private_fields);

  // The shop's lock can be taken alone at once: the read released it.
  auto exclusive = shared_.scope_locks.lock(sync::ScopeKey{account_, shop_}, FairRwLock::Mode::Exclusive, {},
                                            std::chrono::steady_clock::now());
  EXPECT_TRUE(exclusive);
  // A malformed shop id comes back as an error value with no document at all, unlike the absent
  // customer above.
  auto guard_error = guards->read_customer_profile(account_, "x", std::nullopt);
  EXPECT_EQ(guard_error, std::unexpected(SyncErrorCode::InvalidRequest));
}

}  // namespace
}  // namespace qv::customers::test
