/*
 * Checks strict JSON reading in its two steps: parse turns a text into a value or refuses it, and
 * an ObjectReader then takes members out of that value by name. A getter does not report a problem
 * itself; the reader keeps it until finish, which also refuses members that nobody asked for. The
 * tests therefore call the getters first and judge the outcome by finish.
 */
#include "update/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::update::strict {
namespace {

TEST(StrictParseTest, RefusesRepeatedNamesTrailingDataAndDeepNesting) {
  // The same name at two different levels is no repetition; names are compared within one object.
  EXPECT_TRUE(parse(R"({"a":1,"b":{"a":2}})"));
  EXPECT_FALSE(parse(R"({"a":1,"a":1})")) << "the JSON layer would keep the last";
  EXPECT_FALSE(parse(R"({"x":{"a":1,"b":2,"a":3}})")) << "nested objects too";
  EXPECT_FALSE(parse(R"({"a":1} {"a":2})"));
  EXPECT_FALSE(parse(R"({"a":1},)"));
  EXPECT_FALSE(parse(""));

  // The brackets are balanced in both texts, so the depth alone decides: 128 levels pass and 129
  // do not.
  const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_TRUE(parse(deep_ok));
  EXPECT_FALSE(parse(too_deep));
}

TEST(ObjectReaderTest, ReadsEveryKindOfMember) {
  // n and s hold the largest values of their types. A reader that went through a double would
  // round n up to 2^64.
  const auto value = parse(R"({"t":"x","b":true,"n":18446744073709551615,"s":255,
      "l":["p","q"],"o":{},"nt":null,"nn":7,"ot":"y"})");
  ASSERT_TRUE(value);
  ObjectReader r(*value);
  EXPECT_EQ(r.text("t"), "x");
  EXPECT_TRUE(r.boolean("b"));
  EXPECT_EQ(r.u64("n"), UINT64_MAX);
  EXPECT_EQ(r.u8("s"), 255);
  EXPECT_EQ(r.text_list("l"), (std::vector<std::string>{"p", "q"}));
  EXPECT_NE(r.object("o"), nullptr);
  EXPECT_EQ(r.nullable_text("nt"), std::nullopt);
  EXPECT_EQ(r.nullable_u64("nn"), 7u);
  EXPECT_EQ(r.optional_text("ot"), "y");
  // An optional member may be left out. A nullable one has to be there, even if it is null, as the
  // table of the next test shows.
  EXPECT_EQ(r.optional_u64("absent"), std::nullopt);
  // Comes last, since a member not yet read would count as unknown.
  EXPECT_TRUE(r.finish()) << r.finish().error().message;
}

// Each document fails for one reason when read as {"m": <required text>}
// plus the getter named in the case.
TEST(ObjectReaderTest, RefusesMissingWrongTypedAndUnknownMembers) {
  enum class Getter { Text, U64, U8, Bool, TextList, NullableText, OptionalU64 };
  struct Case {
    const char* name;
    const char* document;
    Getter getter;
  };
  const Case cases[] = {
      {"missing member", R"({})", Getter::Text},
      {"null for a required text", R"({"m":null})", Getter::Text},
      {"number for a text", R"({"m":1})", Getter::Text},
      {"unknown member", R"({"m":"a","extra":1})", Getter::Text},
      {"negative number", R"({"m":-1})", Getter::U64},
      {"fraction", R"({"m":1.0})", Getter::U64},
      {"exponent", R"({"m":1e2})", Getter::U64},
      {"above 64 bits", R"({"m":18446744073709551616})", Getter::U64},
      {"string number", R"({"m":"1"})", Getter::U64},
      {"above 8 bits", R"({"m":256})", Getter::U8},
      {"string for a boolean", R"({"m":"true"})", Getter::Bool},
      {"number in a text list", R"({"m":["a",1]})", Getter::TextList},
      {"nullable member absent", R"({})", Getter::NullableText},
      {"optional member of the wrong type", R"({"m":"1"})", Getter::OptionalU64},
  };
  for (const Case& c : cases) {
    const auto value = parse(c.document);
    ASSERT_TRUE(value) << c.name;
    // A new reader for each case, so that an earlier failure cannot decide a later one.
    ObjectReader r(*value);
    switch (c.getter) {
      case Getter::Text: r.text("m"); break;
      case Getter::U64: r.u64("m"); break;
      case Getter::U8: r.u8("m"); break;
      case Getter::Bool: r.boolean("m"); break;
      case Getter::TextList: r.text_list("m"); break;
      case Getter::NullableText: r.nullable_text("m"); break;
      case Getter::OptionalU64: r.optional_u64("m"); break;
    }
    EXPECT_FALSE(r.finish()) << c.name;
  }
}

TEST(ObjectReaderTest, SkipsUnknownMembersOnlyWhenAskedAndRefusesNonObjects) {
  const auto value = parse(R"({"m":"a","extra":1})");
  ASSERT_TRUE(value);
  ObjectReader skipping(*value, UnknownMembers::Skip);
  EXPECT_EQ(skipping.text("m"), "a");
  EXPECT_TRUE(skipping.finish());

  for (const char* document : {"[]", "null", "\"x\"", "1"}) {
    const auto other = parse(document);
    ASSERT_TRUE(other) << document;
    // Skip rules out unknown members as the cause, so the refusal is due to the kind of value.
    ObjectReader r(*other, UnknownMembers::Skip);
    EXPECT_FALSE(r.finish()) << document;
  }
}

}  // namespace
}  // namespace qv::update::strict
