/*
 * Turns single JSON staff entries into member records with normalize_staff_member and compares the
 * outcome. Two kinds of failure are kept apart: a bad id or a foreign shop_id rejects the whole
 * entry with InvalidResponse, while a bad optional field only gets the state Invalid and no value.
 * Permission maps are tried both directly through normalize_staff_override and as the override
 * member of an entry, because the two have to agree. The last test reads the states back through
 * staff_field_states in the order of their output names.
 */
#include "records/staff_member.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::sync {
namespace {

using test::parsed;

constexpr StaffFieldState kMissing = StaffFieldState::Missing;
constexpr StaffFieldState kKnown = StaffFieldState::Known;
constexpr StaffFieldState kInvalid = StaffFieldState::Invalid;

TEST(StaffMemberTest, IdentityDecidesWhetherTheEntryIsKept) {
  struct Case {
    std::string entry;
    bool accepted;
  };
  // The shop is "17" in each of these cases. shop_id may be null or absent, but if it is given it
  // has to match, as a number or as text without a leading zero. The id may go up to
  // 18446744073709551615, the largest unsigned 64-bit value; one more is refused.
  const std::vector<Case> cases = {
      {R"({"shop_id":null,"id":17})", true},
      {R"({"id":17})", true},
      {R"({"shop_id":17,"id":"17"})", true},
      {R"({"shop_id":"17","id":18446744073709551615})", true},
      {R"({"shop_id":"18","id":1})", false},
      {R"({"shop_id":"017","id":1})", false},
      {R"({"shop_id":true,"id":1})", false},
      {R"({"id":"007"})", false},
      {R"({"id":0})", false},
      {R"({"id":-3})", false},
      {R"({"id":1.5})", false},
      {R"({"id":18446744073709551616})", false},
      {R"({"id":null})", false},
      {R"({"name":"x"})", false},
      {R"([{"id":1}])", false},
  };
  for (const Case& c : cases) {
    // The same result is expected for both values, so pending must not influence whether an entry
    // is kept.
    for (const bool pending : {false, true}) {
      const auto member = normalize_staff_member(parsed(c.entry), "17", pending);
      EXPECT_EQ(member.has_value(), c.accepted) << c.entry << " pending=" << pending;
      if (!member) {
        EXPECT_EQ(member.error(), SyncErrorCode::InvalidResponse);
      }
    }
  }
  const auto member = normalize_staff_member(parsed(R"({"id":17})"), "17", false);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->id, "17");
}

TEST(StaffMemberTest, UserIdIsReadForMembersOnly) {
  struct Case {
    std::string entry;
    bool pending;
    StaffTextField expected;
  };
  // Known without a value means the entry said null; missing means the reader found nothing or did
  // not look. For a pending entry user_id is not looked at, so even the unusable "x" gives missing
  // and not invalid.
  const std::vector<Case> cases = {
      {R"({"id":1})", false, {kMissing, std::nullopt}},
      {R"({"id":1,"user_id":null})", false, {kKnown, std::nullopt}},
      {R"({"id":1,"user_id":42})", false, {kKnown, "42"}},
      {R"({"id":1,"user_id":"42"})", false, {kKnown, "42"}},
      {R"({"id":1,"user_id":"x"})", false, {kInvalid, std::nullopt}},
      {R"({"id":1,"user_id":0})", false, {kInvalid, std::nullopt}},
      {R"({"id":1,"user_id":42})", true, {kMissing, std::nullopt}},
      {R"({"id":1,"user_id":"x"})", true, {kMissing, std::nullopt}},
  };
  for (const Case& c : cases) {
    const auto member = normalize_staff_member(parsed(c.entry), "9", c.pending);
    ASSERT_TRUE(member) << c.entry;
    EXPECT_EQ(member->user_id, c.expected) << c.entry << " pending=" << c.pending;
  }
}

TEST(StaffMemberTest, TextFieldsNeverRejectTheEntry) {
  // The longest text that is kept. With one more character the field becomes invalid and holds no
  // value; the text is not cut to fit.
  const std::string longest(4096, 'a');
  struct Case {
    std::string value;  // JSON text of the member's value; empty: member absent
    StaffTextField expected;
  };
  // The escape \t turns into a real tab when parsed, and control characters make a text invalid.
  // The U+0085 literal is split in two because b is a hex digit and would otherwise be taken into
  // the \x85 escape.
  const std::vector<Case> cases = {
      {"", {kMissing, std::nullopt}},
      {"null", {kKnown, std::nullopt}},
      {R"("Ada")", {kKnown, "Ada"}},
      {R"("")", {kKnown, ""}},
      {"\"" + longest + "\"", {kKnown, longest}},
      {"\"" + longest + "a\"", {kInvalid, std::nullopt}},
      {R"("a\tb")", {kInvalid, std::nullopt}},
      {"\"a\xC2\x85" "b\"", {kInvalid, std::nullopt}},  // U+0085, a C1 control
      {"12", {kInvalid, std::nullopt}},
      {"[]", {kInvalid, std::nullopt}},
  };
  // These are input keys. All four fields follow the same rule, so every case runs against each of
  // them.
  for (const std::string_view field : {"name", "email", "level", "updated_at"}) {
    for (const Case& c : cases) {
      // An empty value leaves the member out altogether; the text null gives {"id":1,"name":null},
      // which is a different case.
      const std::string entry = c.value.empty() ? std::string(R"({"id":1})")
                                                : R"({"id":1,")" + std::string(field) + "\":" + c.value + "}";
      const auto member = normalize_staff_member(parsed(entry), "9", false);
      ASSERT_TRUE(member) << entry;
      // The last arm takes whatever is not named before it, so a field added to the list above
      // needs an arm of its own here.
      const StaffTextField& got = field == "name"    ? member->name
                                  : field == "email" ? member->email
                                  : field == "level" ? member->level
                                                     : member->updated_at;
      EXPECT_EQ(got, c.expected) << field << " " << c.value.substr(0, 20);
    }
  }
  // The update time is kept as sent, not read as a time.
  const auto member = normalize_staff_member(parsed(R"({"id":1,"updated_at":"yesterday"})"), "9", false);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->updated_at, (StaffTextField{kKnown, "yesterday"}));
}

TEST(StaffMemberTest, OverrideReadsPermissionMaps) {
  // Collects every listed area in both modes: 20 areas times READ and WRITE make 40 entries, the
  // largest map accepted here.
  std::string forty = "{";
  std::string forty_one;
  {
    const std::vector<std::string> areas = {"DASHBOARD", "PRODUCTS",   "BLOG",      "ORDERS",     "CHANNELS",
                                            "ACCOUNTING", "INCENTIVES", "MARKETING", "LOGISTIC",   "CUSTOMERS",
                                            "CATEGORIES", "PAGES",      "ACCESS",    "APPLICATIONS", "AUTOMATION",
                                            "SETTINGS",  "COMMUNITY",  "POS",       "WHOLESALER", "MARKETPLACE"};
    bool first = true;
    for (const auto& area : areas) {
      for (const char* mode : {"READ", "WRITE"}) {
        if (!first) forty += ",";
        first = false;
        forty += "\"" + area + "-" + mode + "\":true";
      }
    }
    // This copy has to be made before forty gets its closing brace. The added entry uses a new
    // area name because the forty already take up each listed area and mode.
    forty_one = forty + R"(,"EXTRA-READ":true})";
    forty += "}";
  }
  struct Case {
    std::string value;
    bool valid;
  };
  // A key is a listed area, a hyphen and READ or WRITE, in capitals, and its value has to be a
  // boolean. One bad entry makes the whole map invalid. An empty array is accepted as a map
  // without entries, but an array with an element is not.
  const std::vector<Case> cases = {
      {"[]", true},
      {R"({"ORDERS-WRITE":true})", true},
      {R"({"ACCESS-READ":false,"BLOG-WRITE":true})", true},
      {forty, true},
      {"[1]", false},
      {R"({"ORDERS-EDIT":true})", false},
      {R"({"ORDERS":true})", false},
      {R"({"ORDERS-WRITE":1})", false},
      {R"({"orders-write":true})", false},
      {R"({"SHIPPING-READ":true})", false},
      {R"({"ORDERS-WRITE-READ":true})", false},
      {forty_one, false},
      {R"("ORDERS-WRITE")", false},
      {"true", false},
  };
  for (const Case& c : cases) {
    const auto read = normalize_staff_override(parsed(c.value));
    EXPECT_EQ(read.has_value(), c.valid) << c.value.substr(0, 40);
    // The same value inside an entry must not reject that entry; a bad map shows only in the state
    // of the override field.
    const auto member = normalize_staff_member(parsed(R"({"id":1,"override":)" + c.value + "}"), "9", false);
    ASSERT_TRUE(member);
    EXPECT_EQ(member->override.state, c.valid ? kKnown : kInvalid) << c.value.substr(0, 40);
    EXPECT_EQ(member->override.value.has_value(), c.valid);
  }

  const auto granted = normalize_staff_override(parsed(R"({"ORDERS-WRITE":true,"ACCESS-READ":false})"));
  // Two layers are checked: the outer one says that the value could be read, the inner one that it
  // holds a map.
  ASSERT_TRUE(granted && *granted);
  // A permission set to false stays in the map as an entry and is not dropped.
  EXPECT_EQ(**granted, (StaffOverride{{"ACCESS-READ", false}, {"ORDERS-WRITE", true}}));

  const auto none = normalize_staff_member(parsed(R"({"id":1,"override":null})"), "9", false);
  ASSERT_TRUE(none);
  // Null is known but has no map, while the empty array above is known and has one. Code that
  // reads the field has to tell these apart.
  EXPECT_EQ(none->override, (StaffOverrideField{kKnown, std::nullopt}));
  const auto absent = normalize_staff_member(parsed(R"({"id":1})"), "9", false);
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->override, (StaffOverrideField{kMissing, std::nullopt}));
}

TEST(StaffMemberTest, FieldStatesComeInNameOrder) {
  const auto member =
      normalize_staff_member(parsed(R"({"id":1,"user_id":"x","name":null,"email":"a@b.c","override":[]})"), "9", false);
  ASSERT_TRUE(member);
  // Copied into a vector so that the comparison also covers the order and not just the pairs.
  std::vector<std::pair<std::string, std::string>> states;
  for (const auto& [name, state] : staff_field_states(*member)) {
    states.emplace_back(std::string(name), std::string(staff_field_state_text(state)));
  }
  // The names are the output names, so updated_at appears as updatedAt. The unusable user_id is
  // reported as invalid while the entry itself is kept.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"email", "known"},     {"level", "missing"}, {"name", "known"},
      {"override", "known"},  {"updatedAt", "missing"}, {"userId", "invalid"},
  };
  EXPECT_EQ(states, expected);
}

}  // namespace
}  // namespace qv::sync
