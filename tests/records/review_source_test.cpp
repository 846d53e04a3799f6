/*
 * Feeds small JSON objects through sanitize_review_source and checks whether the record is
 * accepted, which state each optional field gets and what write_review_source_record prints.
 * Source builds an accepted minimal object and splices extra members into it, so a case differs
 * from that baseline only in the fields under test. StateOf then looks a state up by its output
 * name, which can differ from the input key: source is reported as provider, synced_at as
 * syncedAt. The last test skips the reader and drives the writers with states made by hand.
 */
#include "records/review_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::sync {
namespace {

using test::parsed;

// The extra text is a bare member list without braces or a leading comma. For "count":0 the result
// is {"id":5,"shop_id":12,"count":0}.
json::Value Source(std::string_view extra = "") {
  std::string text = R"({"id":5,"shop_id":12})";
  if (!extra.empty()) {
    text.pop_back();
    text += ",";
    text += extra;
    text += "}";
  }
  return parsed(text);
}

std::string StateOf(const ReviewSourceRecord& record, std::string_view field) {
  const auto found = record.field_states.find(field);
  return found == record.field_states.end() ? "<none>" : found->second;
}

TEST(SanitizeReviewSourceTest, IdentityDecidesAcceptance) {
  struct Case {
    std::string json;
    bool accepted;
  };
  // Both ids may be a number or decimal text, but the shop has to match "12" exactly: a leading
  // zero or trailing blank is refused, not normalized. 5.0 is refused although its value is whole.
  const std::vector<Case> cases = {
      {R"({"id":5,"shop_id":12})", true},
      {R"({"id":"5","shop_id":"12"})", true},
      {R"({"id":5,"shop_id":"012"})", false},
      {R"({"id":5,"shop_id":"12 "})", false},
      {R"({"id":5,"shop_id":13})", false},
      {R"({"id":5})", false},
      {R"({"shop_id":12})", false},
      {R"({"id":0,"shop_id":12})", false},
      {R"({"id":5.0,"shop_id":12})", false},
      {R"({"id":null,"shop_id":12})", false},
      {R"([5])", false},
  };
  for (const Case& c : cases) {
    const auto record = sanitize_review_source(parsed(c.json), "12");
    EXPECT_EQ(record.has_value(), c.accepted) << c.json;
    if (!record) {
      EXPECT_EQ(record.error(), SyncErrorCode::InvalidResponse);
    }
  }
}

TEST(SanitizeReviewSourceTest, AllFieldsMissing) {
  const auto record = sanitize_review_source(Source(), "12");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, "5");
  // The size check comes first because the loop below would also pass on an empty map.
  EXPECT_EQ(record->field_states.size(), 8U);
  for (const auto& [name, state] : record->field_states) EXPECT_EQ(state, "missing") << name;
  json::Writer w;
  write_review_source_record(w, *record);
  EXPECT_EQ(w.text(),
            R"({"id":"5","fieldStates":{"count":"missing","createdAt":"missing","error":"missing",)"
            R"("expireAt":"missing","provider":"missing","syncedAt":"missing",)"
            R"("syncing":"missing","updatedAt":"missing"}})");
}

TEST(SanitizeReviewSourceTest, FieldValuesAndStates) {
  struct Case {
    std::string extra;
    std::string field;  // state name
    std::string state;
  };
  // A null value counts as known, not as missing or invalid. Limits are tested on both sides: 64
  // characters of source pass and 65 fail, 4096 of expire_at pass and 4097 fail. A count of 1e3
  // fails although it is a whole number, and "0" passes where "00" does not.
  const std::vector<Case> cases = {
      {R"("count":0)", "count", "known"},
      {R"("count":"0")", "count", "known"},
      {R"("count":"123")", "count", "known"},
      {R"("count":null)", "count", "known"},
      {R"("count":"00")", "count", "invalid"},
      {R"("count":"007")", "count", "invalid"},
      {R"("count":-1)", "count", "invalid"},
      {R"("count":2.5)", "count", "invalid"},
      {R"("count":1e3)", "count", "invalid"},
      {R"("count":true)", "count", "invalid"},
      {R"("error":"")", "error", "known"},
      {R"("error":null)", "error", "known"},
      {R"("error":"token expired")", "error", "known"},
      {R"("error":42)", "error", "invalid"},
      {R"("source":")" + std::string(64, 'g') + "\"", "provider", "known"},
      {R"("source":")" + std::string(65, 'g') + "\"", "provider", "invalid"},
      {R"("source":null)", "provider", "known"},
      {R"("syncing":true)", "syncing", "known"},
      {R"("syncing":"true")", "syncing", "invalid"},
      {R"("synced_at":"2024-01-01 10:00")", "syncedAt", "known"},
      {R"("synced_at":"a\tb")", "syncedAt", "invalid"},
      {R"("expire_at":")" + std::string(4096, '1') + "\"", "expireAt", "known"},
      {R"("expire_at":")" + std::string(4097, '1') + "\"", "expireAt", "invalid"},
      {R"("created_at":5)", "createdAt", "invalid"},
      {R"("updated_at":"\u0085")", "updatedAt", "invalid"},
  };
  for (const Case& c : cases) {
    const auto record = sanitize_review_source(Source(c.extra), "12");
    ASSERT_TRUE(record) << c.extra.substr(0, 40);
    EXPECT_EQ(StateOf(*record, c.field), c.state) << c.extra.substr(0, 40);
  }
}

TEST(SanitizeReviewSourceTest, ValuesAsWrittenForThePage) {
  const auto record = sanitize_review_source(
      Source(R"("source":"google","count":17,"syncing":null,"synced_at":"s",)"
             R"("expire_at":null,"error":"boom","created_at":7,"extra":1)"),
      "12");
  ASSERT_TRUE(record);
  // The two optional layers leave room for the three outcomes the writer tells apart: left out,
  // null and a value.
  EXPECT_EQ(record->count, std::optional<std::optional<std::string>>(std::string("17")));
  // The text boom is not kept; the record only says that there was an error.
  EXPECT_EQ(record->error, "present");
  json::Writer w;
  write_review_source_record(w, *record);
  // Invalid and missing fields are left out; null ones are written as null;
  // the count stays a string.
  EXPECT_EQ(w.text(),
            R"({"id":"5","provider":"google","count":"17","syncing":null,"syncedAt":"s",)"
            R"("expireAt":null,"error":"present","fieldStates":{"count":"known",)"
            R"("createdAt":"invalid","error":"known","expireAt":"known","provider":"known",)"
            R"("syncedAt":"known","syncing":"known","updatedAt":"missing"}})");

  // Unlike the other null fields, a null error becomes a word of its own.
  const auto none = sanitize_review_source(Source(R"("error":null)"), "12");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->error, "none");
}

TEST(FieldStatesTest, WrittenByHandInKeyOrder) {
  std::string out = R"({"id":"1")";
  // The function appends to text already begun. False puts a comma before the new member because
  // id precedes it; true leaves the comma out. The outer closing brace stays with the caller,
  // which is why the expected text looks unfinished.
  serialize_field_states(out, FieldStates{{"b", "known"}, {"a", "missing"}}, false);
  EXPECT_EQ(out, R"({"id":"1","fieldStates":{"a":"missing","b":"known"})");

  std::string empty = "{";
  serialize_field_states(empty, FieldStates{}, true);
  EXPECT_EQ(empty, R"({"fieldStates":{})");

  // The missing states come from the reader: a record built by hand has none, and the writer does
  // not add them.
  ReviewSourceRecord bare;
  bare.id = "3";
  json::Writer w;
  write_review_source_record(w, bare);
  EXPECT_EQ(w.text(), R"({"id":"3","fieldStates":{}})");
}

}  // namespace
}  // namespace qv::sync
