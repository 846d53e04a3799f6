/*
 * Feeds fixed or seeded inputs to the JSON parser, the value types and the writers, and compares
 * what comes out with exact text or an error code. Parsing and canonical writing are often checked
 * together: canonical_of runs one after the other, so a single string comparison covers both.
 * Where the right answer is not written out by hand it comes from a second, simpler route, such as
 * a std::map, the same object parsed alone, or a byte-by-byte escaper. ASSERT stops a test before
 * a failed result is dereferenced, while EXPECT lets the remaining rows of a table run. The tests
 * share helpers but no state, so their order does not matter.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::json {
namespace {

// A refused text comes back as a marker holding the parser's message. No JSON text starts with
// '<', so the marker cannot equal an expected canonical form, and a failed comparison prints the
// reason.
std::string canonical_of(std::string_view text, const ParseOptions& options = {}) {
  auto parsed = parse(text, options);
  if (!parsed) return "<error: " + parsed.error().message + ">";
  return write_canonical(*parsed);
}

// The depth counts every bracket pair, the empty innermost one included: 3 gives [[[]]], and 0
// gives an empty text, which is not a document.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// ---------------------------------------------------------------- numbers

TEST(JsonNumbers, WireTextIsKeptExactly) {
  // Each row would change if it went through a numeric type: an integer would lose the sign of -0,
  // and a double would lose the trailing zero of 12.50, the spelling 1E+3 and the last digits of
  // the long ids.
  const std::string_view cases[] = {
      "12345678901234567890",            // 20-digit id, beyond int64
      "123456789012345678901234567890",  // beyond uint64
      "-0",
      "0",
      "1e3",
      "1E+3",
      "12.50",
      "0.000001",
      "-12.5e-10",
      "1.7976931348623157e309",  // beyond double
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto top = parse(text);
    ASSERT_TRUE(top) << top.error().message;
    ASSERT_TRUE(top->is_number());
    EXPECT_EQ(top->number_text(), text);

    // White space on both sides of the number, including a line break before the ']', shows that
    // the token ends exactly at its last character. The canonical form drops that space and keeps
    // the number's own text.
    const std::string wrapped = "{\"id\": " + std::string(text) + " , \"list\":[" +
                                std::string(text) + "\n]}";
    EXPECT_EQ(canonical_of(wrapped), "{\"id\":" + std::string(text) + ",\"list\":[" +
                                         std::string(text) + "]}");
  }
}

// The grammar is checked through three doors that have to agree: is_number_text, Value::number
// and, for the refused texts, the parser. Surrounding space counts as an error for the first two,
// as they take a bare token and not a document.
TEST(JsonNumbers, NumberGrammar) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"0", true},      {"-0", true},     {"10", true},     {"1.5", true},
      {"1e5", true},    {"1E-5", true},   {"1e+05", true},  {"-0.0e0", true},
      {"", false},      {"-", false},     {"01", false},    {"-01", false},
      {"+1", false},    {"1.", false},    {".5", false},    {"1e", false},
      {"1e+", false},   {"1.e5", false},  {"0x10", false},  {"1 ", false},
      {" 1", false},    {"NaN", false},   {"Infinity", false}, {"1,0", false},
      {"--1", false},   {"1e5.5", false},
      // Digit runs are read eight bytes at a time: a stray byte must be
      // found at every position of a run.
      {"12345678", true},  {"1234567812345678", true},  {"-12345678901234567890", true},
      {"1.0000000000000000000001", true},  {"1e123456789", true},
      {"1234567x", false}, {"12345678x", false}, {"123456789012345x6", false},
      {"1234567/", false}, {"1234567:", false},  {"12345678901234567\x80", false},
      {"1.1234567x", false}, {"1.12345678x", false}, {"1e12345678x", false},
      {"0.0000000e", false}, {"00000000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_number_text(c.text), c.valid) << "'" << c.text << "'";
    EXPECT_EQ(Value::number(c.text).has_value(), c.valid) << "'" << c.text << "'";
    // Whatever the grammar refuses as a token, the parser refuses too.
    if (!c.valid && !c.text.empty() && c.text.find_first_of(" ,") == std::string_view::npos) {
      // The empty text and those with a space or a comma are left out, because wrapping them gives
      // valid arrays: [], [1 ] and [1,0].
      EXPECT_FALSE(parse("[" + std::string(c.text) + "]")) << "'" << c.text << "'";
    }
  }
}

// Both ends of the 64-bit ranges are covered, since signed and unsigned integers need separate
// handling.
TEST(JsonNumbers, IntegersFromCodeArePlainDecimal) {
  EXPECT_EQ(Value(0).number_text(), "0");
  EXPECT_EQ(Value(-42).number_text(), "-42");
  // The lowest int64 has no positive counterpart, so code that negates first and then prints
  // digits would overflow on this value.
  EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).number_text(),
            "-9223372036854775808");
  // Passed through a signed 64-bit type, this value would print as -1.
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).number_text(),
            "18446744073709551615");
  EXPECT_EQ(Value(7u).number_text(), "7");
}

// Equality follows from keeping the wire text: 1.0 and 1 are the same quantity but different
// values here. Code that wants numeric equality has to convert first.
TEST(JsonNumbers, EqualityComparesText) {
  EXPECT_EQ(*Value::number("1.0"), *Value::number("1.0"));
  EXPECT_NE(*Value::number("1.0"), *Value::number("1"));
  // The kind counts as well as the text, so the number 1 and the string "1" differ.
  EXPECT_NE(*Value::number("1"), Value("1"));
}

// ---------------------------------------------------------------- objects

TEST(JsonObjects, MembersSortedByBytesLastWins) {
  struct Case {
    std::string_view input;
    std::string_view canonical;
  };
  // For a repeated name the last value is kept and the member takes its sorted place: in
  // {"b":1,"a":2,"b":3} the 3 replaces the 1 and b still follows a. The replacement may be of
  // another kind, as where [1] gives way to {"x":1}. In UTF-8 "é" starts with byte 0xC3, above
  // every ASCII letter, so it sorts last.
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
      {R"({"a":[1],"a":{"x":1}})", R"({"a":{"x":1}})"},
      // Byte order: upper case before lower case, prefixes first, UTF-8 last.
      {R"({"é":1,"z":2,"Z":3,"ab":4,"a":5,"":6})", R"({"":6,"Z":3,"a":5,"ab":4,"z":2,"é":1})"},
      // Names compare after unescaping.
      {R"({"\u0062":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
      {R"({"k":{"y":1,"x":2},"j":[{"d":1,"c":2}]})", R"({"j":[{"c":2,"d":1}],"k":{"x":2,"y":1}})"},
      {"{ }", "{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_of(c.input), c.canonical) << c.input;
  }
}

TEST(JsonObjects, ManyMembersInReverseOrder) {
  std::string input = "{";
  for (int i = 299; i >= 0; --i) {
    // Adding 1000 keeps every number four digits wide, so byte order and numeric order agree.
    // Without it "k10" would sort before "k9".
    input += "\"k" + std::to_string(1000 + i) + "\":" + std::to_string(i) + ",";
  }
  // The loop ends with "k1000":0 and a comma, so this member both completes the object and repeats
  // a name. The size stays at 300 and the string replaces the 0.
  input += "\"k1000\":\"last\"}";
  auto v = parse(input);
  ASSERT_TRUE(v);
  const Object& o = v->as_object();
  ASSERT_EQ(o.size(), 300u);
  std::string previous;
  for (const auto& [name, value] : o) {
    // The strict comparison proves two things at once: the names ascend, and no name appears
    // twice. It holds for the first member because previous starts out empty.
    EXPECT_LT(previous, name);
    previous = name;
  }
  EXPECT_EQ(o.find("k1000")->as_string(), "last");
  EXPECT_EQ(o.find("k1299")->number_text(), "299");
}

// Names are compared eight bytes at a time first; names that agree in their
// first eight or sixteen bytes, prefixes of one another and names holding a
// NUL must still come out in byte order, the last repeat winning.
TEST(JsonObjects, NamesOrderByBytesAcrossWordBoundaries) {
  std::vector<std::string> names;
  // Stems of 0, 7, 8 and 16 bytes put the tails on either side of a word boundary: after the
  // seven-byte stem, "a" fills the first word and "ab" spills one byte into the next.
  for (const std::string stem : {"", "abcdefg", "abcdefgh", "abcdefghijklmnop"}) {
    for (const std::string tail :
         {"", "a", "b", "ab", "\xc3\xa9", R"(\u0000)", R"(\u0000a)", R"(\u00ff)", R"(z\u00e9)"}) {
      names.push_back(stem + tail);
    }
  }
  // The fixed seed makes each run shuffle the same way under a given standard library, so a
  // failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    std::string input = "{";
    std::map<std::string, int> expected;  // std::string orders by bytes
    for (std::size_t i = 0; i < names.size() + 5; ++i) {
      const std::string& name = names[i % names.size()];  // five repeats
      if (i != 0) input += ",";
      input += "\"" + name + "\":" + std::to_string(i);
      // The parser decodes the name on its own to get the key for the model. That keeps the check
      // on ordering and repeats, and leaves unescaping to the string tests.
      auto decoded = parse("\"" + name + "\"");
      ASSERT_TRUE(decoded) << name;
      // Plain assignment overwrites, which gives the model the same last-wins rule. With 36 names,
      // member 36 repeats name 0, so the expected value goes from 0 to 36.
      expected[std::string(decoded->as_string())] = static_cast<int>(i);
    }
    input += "}";
    auto v = parse(input);
    ASSERT_TRUE(v) << input;
    const Object& o = v->as_object();
    // Equal sizes have to be established first, because the loop below advances want once per
    // member without looking for the end of the map.
    ASSERT_EQ(o.size(), expected.size());
    auto want = expected.begin();
    for (const auto& [name, value] : o) {
      EXPECT_EQ(name, want->first);
      EXPECT_EQ(value.number_text(), std::to_string(want->second)) << want->first;
      ++want;
    }
  }
}

// Objects of one shape share the order found for the first of them; an
// object whose names differ anywhere, or that repeats a name, must not be
// mistaken for it. Each object must read as it does when parsed alone.
TEST(JsonObjects, RepeatedShapesMatchObjectsParsedAlone) {
  // The two inventory names are both 16 bytes long and share their first ten, so neither the
  // length nor the first eight bytes can tell them apart. Only a comparison of the whole names
  // separates these objects.
  const std::string_view objects[] = {
      R"({"zeta":1,"alpha":2,"inventory_policy":3,"inventory_quanti":4})",
      R"({"zeta":5,"alpha":6,"inventory_policy":7,"inventory_quanti":8})",
      // Same lengths, same first eight bytes everywhere, other order.
      R"({"zeta":1,"alpha":2,"inventory_quanti":3,"inventory_policy":4})",
      R"({"zeta":1,"omega":2,"inventory_policy":3,"inventory_quanti":4})",
      // A repeat, with the lengths of the first shape.
      R"({"zeta":1,"alpha":2,"inventory_policy":3,"inventory_policy":4})",
      // The first shape again, one name escaped.
      R"({"zeta":1,"alpha":2,"inventory_policy":3,"inventory_quant\u0069":4})",
      R"({"zeta":1,"alpha":2,"inventory_policy":3})",
      R"({"zeta":1,"alpha":2,"inventory_policy":3,"inventory_quanti":4,"b":5})",
      R"({"zeta" : 1 , "alpha":2,"inventory_policy":3,"inventory_quanti":4})",
  };
  std::string page = "[";
  // Three rounds bring every shape back after all the others have been seen, so both the first
  // meeting and later reuse are exercised.
  for (int round = 0; round < 3; ++round) {
    for (std::string_view object : objects) page += std::string(object) + ",";
  }
  // Each object was added with a comma after it. Overwriting the last one closes the array and
  // avoids a trailing comma, which the parser would refuse.
  page.back() = ']';
  for (bool strict : {false, true}) {
    const ParseOptions options{.reject_duplicate_names = strict};
    auto whole = parse(page, options);
    // One object on the page repeats inventory_policy, so strict mode has to refuse the page as a
    // whole and there are no items to compare.
    if (strict) {
      ASSERT_FALSE(whole);
      EXPECT_EQ(whole.error().code, ParseErrorCode::DuplicateName);
      continue;
    }
    ASSERT_TRUE(whole);
    const Array& items = whole->as_array();
    ASSERT_EQ(items.size(), 3 * std::size(objects));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string_view object = objects[i % std::size(objects)];
      EXPECT_EQ(write_canonical(items[i]), canonical_of(object)) << object;
    }
  }
  // Strict mode refuses the repeat wherever its shape was seen before.
  const std::string repeat_after_shape = "[" + std::string(objects[0]) + "," +
                                         std::string(objects[4]) + "]";
  auto strict = parse(repeat_after_shape, ParseOptions{.reject_duplicate_names = true});
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().code, ParseErrorCode::DuplicateName);
}

// Pages with more shapes than the parser remembers still sort every object.
TEST(JsonObjects, ManyDistinctShapes) {
  std::string page = "[";
  std::vector<std::string> objects;
  for (int shape = 0; shape < 1500; ++shape) {
    std::string object = "{";
    for (int k = 9; k >= 0; --k) {
      if (k != 9) object += ",";
      // Member k takes its suffix modulo k + 2: shape 13 starts with "m9_2" and ends with "m0_1".
      // The moduli 2 to 11 have 27720 as their least common multiple, so all 1500 shapes differ.
      // Names are written from m9 down to m0, so every object needs sorting.
      object += "\"m" + std::to_string(k) + "_" + std::to_string(shape % (k + 2)) + "\":" +
                std::to_string(k);
    }
    object += "}";
    objects.push_back(object);
    page += object + ",";
  }
  page.back() = ']';
  auto v = parse(page);
  ASSERT_TRUE(v);
  const Array& items = v->as_array();
  ASSERT_EQ(items.size(), objects.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(write_canonical(items[i]), canonical_of(objects[i])) << objects[i];
  }
}

TEST(JsonObjects, StrictModeRefusesDuplicates) {
  const ParseOptions strict{.reject_duplicate_names = true};
  const std::string_view refused[] = {
      R"({"a":1,"a":1})",
      R"({"a":1,"b":2,"a":3})",
      R"([{"x":{"y":1,"y":2}}])",
      R"({"a":1,"\u0061":2})",
  };
  for (std::string_view input : refused) {
    auto v = parse(input, strict);
    ASSERT_FALSE(v) << input;
    EXPECT_EQ(v.error().code, ParseErrorCode::DuplicateName) << input;
    EXPECT_TRUE(parse(input)) << input;  // lenient mode takes the last
  }
  // Names that differ only in case are distinct, so strict mode accepts this object, and 'A'
  // (0x41) sorts before 'a' (0x61).
  EXPECT_EQ(canonical_of(R"({"b":1,"a":2,"A":3})", strict), R"({"A":3,"a":2,"b":1})");
}

// What the lenient value drops, found in the text: only the object the path
// leads to counts, and each step follows the occurrence the value keeps.
TEST(JsonObjects, RepeatedNamesAreFoundAtTheirPath) {
  struct Case {
    std::string_view input;
    std::vector<std::string_view> path;
    std::vector<std::string> repeated;
  };
  // An empty path means the top-level object. Each repeated name is reported once, decoded and in
  // byte order: b occurs three times and a twice in the first row, b is the first to repeat, and
  // the result is still a, b.
  const Case cases[] = {
      {R"({"b":1,"a":2,"b":3,"a":4,"b":5,"c":6})", {}, {"a", "b"}},
      {R"({"a":1,"\u0061":2})", {}, {"a"}},
      {R"({"a":1,"b":2})", {}, {}},
      {R"({"r":{"x":1,"x":2},"y":1,"y":2})", {"r"}, {"x"}},
      // Repeats deeper down or beside the object are not the object's.
      {R"({"r":{"x":{"z":1,"z":2}},"y":1,"y":2})", {"r"}, {}},
      // The value keeps the later "r", and so does the path.
      {R"({"r":{"x":1,"x":2},"r":{"x":1}})", {"r"}, {}},
      {R"({"r":{"x":1},"r":{"x":1,"x":2}})", {"r"}, {"x"}},
      {R"({"r":{"x":1,"x":2},"r":5})", {"r"}, {}},
      {R"({"a":{"r":{"x":1,"x":2}}})", {"a", "r"}, {"x"}},
      // No object there.
      {R"({"a":1})", {"r"}, {}},
      {R"([{"x":1,"x":2}])", {}, {}},
      {R"("x")", {"r"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    // A path that leads to no object gives an empty list, just like an object without repeats.
    // Having no result at all is kept for text that does not parse, as checked after the loop.
    const auto found = repeated_member_names(c.input, c.path);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, c.repeated);
  }
  EXPECT_FALSE(repeated_member_names(R"({"a":)", {}).has_value());
}

// Every way of building or changing an Object has to leave it sorted with unique names: the
// initializer list, set, erase and from_unsorted. set replaces an existing member in place and
// otherwise inserts in order, so "0" lands in front.
TEST(JsonObjects, ObjectApiKeepsOrder) {
  Object o{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(write_canonical(Value(o)), R"({"a":2,"b":3})");
  o.set("c", "x");
  o.set("0", nullptr);
  o.set("a", true);
  EXPECT_EQ(write_canonical(Value(o)), R"({"0":null,"a":true,"b":3,"c":"x"})");
  EXPECT_TRUE(o.erase("b"));
  // The second erase finds nothing and reports false, so removing an absent name is no error.
  EXPECT_FALSE(o.erase("b"));
  EXPECT_EQ(o.find("b"), nullptr);
  ASSERT_NE(o.find("c"), nullptr);
  EXPECT_EQ(o.find("c")->as_string(), "x");
  EXPECT_EQ(write_canonical(Value(o)), R"({"0":null,"a":true,"c":"x"})");

  auto sorted = Object::from_unsorted({{"z", 1}, {"y", 2}, {"z", 3}});
  EXPECT_EQ(write_canonical(Value(sorted)), R"({"y":2,"z":3})");

  const Value v(std::move(o));
  // These are pointers, so the check is for the very same member and not for an equal copy.
  EXPECT_EQ(v.find("a"), v.as_object().find("a"));
  EXPECT_EQ(v.find("missing"), nullptr);
  // Looking up a name in a value that is not an object gives null as well, so a caller need not
  // test the kind first.
  EXPECT_EQ(Value(1).find("a"), nullptr);
}

// ---------------------------------------------------------------- depth

TEST(JsonDepth, LimitIsInclusive) {
  struct Case {
    std::size_t limit;
    std::string input;
    bool ok;
  };
  // Each open array or object counts as one level and scalars count as none. {"a":[{"b":1}]} is
  // object, array, object and fits a limit of 3; an empty container in place of the 1 is a fourth
  // level and is refused. A limit of 0 therefore admits scalars only.
  const Case cases[] = {
      {128, nested_arrays(128), true},
      {128, nested_arrays(129), false},
      {3, R"({"a":[{"b":1}]})", true},
      {3, R"({"a":[{"b":[]}]})", false},
      {3, R"({"a":[{"b":{}}]})", false},
      {1, "[1,2,3]", true},
      {1, "[[]]", false},
      {0, "\"scalar\"", true},
      {0, "[]", false},
      {0, "{}", false},
  };
  for (const auto& c : cases) {
    // The trace is cut to 40 characters because some inputs are hundreds of brackets long.
    SCOPED_TRACE(c.input.substr(0, 40) + " limit " + std::to_string(c.limit));
    auto v = parse(c.input, ParseOptions{.max_depth = c.limit});
    EXPECT_EQ(v.has_value(), c.ok);
    // The expectation above does not end the test, so the error is read only once the parse is
    // known to have failed.
    if (!c.ok && !v) {
      EXPECT_EQ(v.error().code, ParseErrorCode::DepthExceeded);
    }
  }
  EXPECT_TRUE(parse(nested_arrays(128)));  // the default limit is 128
  EXPECT_FALSE(parse(nested_arrays(129)));
}

// Recursion that followed the input would run out of stack at these depths, so the parser has to
// stop by itself whatever max_depth the caller passes.
TEST(JsonDepth, HugeNestingIsAnErrorNotACrash) {
  const std::string inputs[] = {
      std::string(100000, '['),
      nested_arrays(100000),
      [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"a\":";
        s += "1";
        s += std::string(100000, '}');
        return s;
      }(),
  };
  for (const auto& input : inputs) {
    auto v = parse(input);
    ASSERT_FALSE(v);
    // The unclosed input is both too deep and incomplete, so the exact code is left open. What is
    // ruled out is that the text was refused for its size.
    EXPECT_NE(v.error().code, ParseErrorCode::TooLarge);
    // Even an absurd limit stays bounded by the recursion ceiling.
    auto w = parse(input, ParseOptions{.max_depth = std::size_t{1} << 40});
    ASSERT_FALSE(w);
  }
  // Here the brackets match, so depth is the only reason left to refuse, and the code can be
  // checked exactly.
  auto balanced = parse(nested_arrays(100000), ParseOptions{.max_depth = std::size_t{1} << 40});
  ASSERT_FALSE(balanced);
  EXPECT_EQ(balanced.error().code, ParseErrorCode::DepthExceeded);
  // The ceiling is inclusive: with a higher limit requested, nesting of exactly kMaxDepthCeiling
  // still parses.
  EXPECT_TRUE(parse(nested_arrays(kMaxDepthCeiling), ParseOptions{.max_depth = 1u << 20}));
}

// ---------------------------------------------------------------- strings

TEST(JsonStrings, CanonicalEscapes) {
  struct Case {
    std::string_view input;
    std::string_view canonical;
  };
  const Case cases[] = {
      {R"("\u0001")", R"("\u0001")"},
      {R"("\u001F\u001f")", R"("\u001f\u001f")"},
      {R"("\u0000")", R"("\u0000")"},
      {R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
      {R"("\u0008\u0009\u000A\u000c\u000D")", R"("\b\t\n\f\r")"},
      {R"("\"\\")", R"("\"\\")"},
      {R"("\u0022\u005c")", R"("\"\\")"},
      {R"("\u007f")", "\"\x7f\""},
      {R"("\/ /")", R"("/ /")"},
      {R"("\u00e9\u20ac")", "\"\xC3\xA9\xE2\x82\xAC\""},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\u2028\u2029")", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
      {R"({"\n":"\u0001"})", R"({"\n":"\u0001"})"},
      {R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_of(c.input), c.canonical) << c.input;
  }
}

TEST(JsonStrings, DecodedText) {
  auto v = parse(R"(["a\u0000b", "tab\there", "\ud83d\ude00"])");
  ASSERT_TRUE(v);
  const Array& a = v->as_array();
  // The explicit length is needed, as a view made from the bare literal would end at the NUL and
  // hold only "a".
  EXPECT_EQ(a[0].as_string(), std::string_view("a\0b", 3));
  EXPECT_EQ(a[1].as_string(), "tab\there");
  EXPECT_EQ(a[2].as_string(), "\xF0\x9F\x98\x80");
}

// Texts without a backslash are taken from the input as they are; the
// parser tracks where the next backslash is, so plain and escaped texts,
// names and values, must each read right in any mix, with any white space
// between a name, its ':' and its value.
TEST(JsonStrings, EscapedAndPlainTextsInAnyMix) {
  // The raw pieces hold JSON escapes as written, while the ordinary literals between them put real
  // line breaks and tabs around the colons. "end\\" is the delicate one: its last backslash is
  // itself escaped, so the quote after it closes the text.
  auto v = parse(R"({"a\"b" : "x\\y", "plain")" "\n:\t" R"("q","c":"\n",)"
                 R"("d\u0041")" "\r\n:" R"("v\"", "e" :"ok", "":"","f":)"
                 R"(["\\\\", "plain", "\"", "\/", "end\\"]})");
  ASSERT_TRUE(v);
  struct Case {
    std::string_view name;
    std::string_view text;
  };
  const Case cases[] = {
      {"a\"b", "x\\y"}, {"plain", "q"}, {"c", "\n"}, {"dA", "v\""}, {"e", "ok"}, {"", ""},
  };
  for (const auto& c : cases) {
    const Value* member = v->find(c.name);
    ASSERT_NE(member, nullptr) << c.name;
    EXPECT_EQ(member->as_string(), c.text) << c.name;
  }
  const Array& list = v->find("f")->as_array();
  ASSERT_EQ(list.size(), 5u);
  const std::string_view texts[] = {"\\\\", "plain", "\"", "/", "end\\"};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].as_string(), texts[i]) << i;
}

// Short texts are copied with one fixed-size load from the padded input, and
// kept in place up to 23 bytes: every length around those bounds must read
// back exactly, also as the input's very last text.
TEST(JsonStrings, TextsOfEveryLengthNearTheInPlaceBound) {
  for (std::size_t len = 0; len <= 40; ++len) {
    std::string text(len, 'x');
    // Cycling through the alphabet makes a shifted or cut copy visible, which a run of equal
    // letters could hide.
    for (std::size_t i = 0; i < len; ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::string quoted = "\"" + text + "\"";
    // All four forms are already canonical, so the output must equal the input byte for byte. In
    // the last one the closing quote is the final byte of the input, with nothing after it to
    // absorb a load that reads too far.
    for (const std::string& input : {"[" + quoted + "]", "{" + quoted + ":" + quoted + "}",
                                     "[1,{" + quoted + ":[" + quoted + "]}]", quoted}) {
      auto v = parse(input);
      ASSERT_TRUE(v) << input;
      EXPECT_EQ(write_canonical(*v), input);
    }
  }
}

// Covers all of ASCII, not just the control range, so characters that must stay unescaped are
// checked too.
TEST(JsonStrings, WriteStringLiteralEscapesEveryControlCharacter) {
  for (int c = 0; c < 0x80; ++c) {
    std::string out;
    // The one-character string has an explicit length, so NUL is passed as a real byte and not as
    // an empty text.
    write_string_literal(std::string(1, static_cast<char>(c)), out);
    std::string expected;
    switch (c) {
      case '"': expected = R"("\"")"; break;
      case '\\': expected = R"("\\")"; break;
      case '\b': expected = R"("\b")"; break;
      case '\t': expected = R"("\t")"; break;
      case '\n': expected = R"("\n")"; break;
      case '\f': expected = R"("\f")"; break;
      case '\r': expected = R"("\r")"; break;
      default: {
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          expected = std::string("\"\\u00") + kHex[c >> 4] + kHex[c & 0xF] + "\"";
        } else {
          expected = "\"" + std::string(1, static_cast<char>(c)) + "\"";
        }
      }
    }
    EXPECT_EQ(out, expected) << "character " << c;
    // Every literal we write reads back as the same text.
    auto back = parse(out);
    ASSERT_TRUE(back) << out;
    EXPECT_EQ(back->as_string(), std::string(1, static_cast<char>(c)));
  }
}

// The writers copy plain text eight bytes at a time; an escape must be found
// at every offset within and across those blocks.
TEST(JsonStrings, EscapeFoundAtEveryOffset) {
  // A plain one-byte-at-a-time model to hold the block-wise writers against. Of the short control
  // escapes it knows only \n, so adding a tab, for instance, to the specials below needs a case
  // here too.
  auto reference = [](std::string_view text) {
    std::string out = "\"";
    // The unsigned type matters: as a signed char, 0xc3 would be negative, pass the test for c <
    // 0x20 and be escaped.
    for (unsigned char c : text) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        default:
          if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += std::string("\\u00") + kHex[c >> 4] + kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  };
  // The last three must not be escaped. Space lies just above the control range, and 0x7f and 0xc3
  // are values that a block-wise comparison can easily misjudge. A lone 0xc3 is not valid UTF-8,
  // so these outputs are compared as text and not parsed back.
  const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', '\x7f', '\xc3', ' '};
  // Up to 26 bytes gives three full blocks of eight and a remainder of two.
  for (std::size_t len = 1; len <= 26; ++len) {
    for (std::size_t pos = 0; pos < len; ++pos) {
      for (char special : specials) {
        std::string text(len, 'a');
        text[pos] = special;
        // With 20 bytes and position 2 the second one lands at 17, two blocks later, so the writer
        // has to resume after the first escape. In the middle of an odd length the two coincide.
        text[len - 1 - pos] = special;  // a second one, mirrored
        const std::string expected = reference(text);
        // The literal is appended to what the string already holds, so the earlier text has to
        // survive.
        std::string literal = "prefix";
        write_string_literal(text, literal);
        EXPECT_EQ(literal, "prefix" + expected) << "len " << len << " pos " << pos;
        EXPECT_EQ(write_canonical(Value(text)), expected) << "len " << len << " pos " << pos;
      }
    }
  }
}

// ---------------------------------------------------------------- invalid input

TEST(JsonInvalid, DocumentsAreRefused) {
  struct Case {
    std::string_view input;
    ParseErrorCode code;
  };
  using enum ParseErrorCode;
  // The code tells malformed structure from malformed bytes. A bad byte counts as Utf8 even after
  // a complete document: "[1]\xff" is not reported as trailing text.
  const Case cases[] = {
      // empty and trailing garbage
      {"", Syntax},
      {" \n\t", Syntax},
      {"[1] x", Syntax},
      {"[1]]", Syntax},
      {"{}}", Syntax},
      {"1 2", Syntax},
      {"\"a\" \"b\"", Syntax},
      {"true false", Syntax},
      {"null,", Syntax},
      {"{\"a\":1}{", Syntax},
      // truncated
      {"[", Syntax},
      {"[1,2", Syntax},
      {"[[1]", Syntax},
      {"{\"a\":", Syntax},
      {"{\"a\"", Syntax},
      {"{\"a\":[1}", Syntax},
      {"\"abc", Syntax},
      {"tru", Syntax},
      // structure
      {"[1,]", Syntax},
      {"[,1]", Syntax},
      {"[1 2]", Syntax},
      {"{\"a\":1,}", Syntax},
      {"{\"a\" 1}", Syntax},
      {"{\"a\"::1}", Syntax},
      {"{1:2}", Syntax},
      {"{\"a\":1 \"b\":2}", Syntax},
      {"[\"a\":1]", Syntax},
      {"[}", Syntax},
      // a string value followed by ':' must not pass for a member name
      {R"({"a":"b":{"c":1}})", Syntax},
      {R"(["a":{"c":1}])", Syntax},
      {"]", Syntax},
      // literals and numbers
      {"[truex]", Syntax},
      {"nul", Syntax},
      {"nullx", Syntax},
      {"[True]", Syntax},
      {"[NaN]", Syntax},
      {"[01]", Syntax},
      {"-", Syntax},
      {"[1.]", Syntax},
      {"[+1]", Syntax},
      {"[0x1]", Syntax},
      {"'a'", Syntax},
      // escapes
      {R"("\x")", Syntax},
      {R"("\u00zz")", Syntax},
      {R"("\u12")", Syntax},
      {R"("\)", Syntax},
      {R"("\ud800")", Syntax},
      {R"("\udc00")", Syntax},
      {R"("\ud83dx")", Syntax},
      {R"("\ud83d\u0041")", Syntax},
      {R"({"\ud800":1})", Syntax},
      // control characters in strings
      {"\"a\x01\"", Syntax},
      {"\"\t\"", Syntax},
      {"\"\n\"", Syntax},
      {"{\"\x1f\":1}", Syntax},
      {std::string_view("\"\0\"", 3), Syntax},
      // invalid UTF-8
      {"\"\xff\"", Utf8},
      {"\"\xC3\"", Utf8},
      {"\"\xC0\xAF\"", Utf8},          // overlong
      {"\"\xED\xA0\x80\"", Utf8},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", Utf8},  // above U+10FFFF
      {"[1]\xff", Utf8},
  };
  for (const auto& c : cases) {
    // None of these inputs repeats a name, so strict mode must neither accept one nor change its
    // error code.
    for (bool strict : {false, true}) {
      auto v = parse(c.input, ParseOptions{.reject_duplicate_names = strict});
      ASSERT_FALSE(v) << "accepted: " << c.input;
      // Lone surrogates are refused either as string or as UTF-8 errors;
      // everything else must name its own class.
      if (c.input.find("\\ud") == std::string_view::npos) {
        EXPECT_EQ(v.error().code, c.code) << c.input << ": " << v.error().message;
      }
      EXPECT_FALSE(v.error().message.empty());
    }
  }
}

// A document need not be an array or object, and white space may stand on both sides of it.
TEST(JsonInvalid, ScalarsAtTopLevelAreAccepted) {
  const std::string_view cases[] = {"null", "true", "false", "0", "-1.5e3", "\"x\"",
                                    " \n true \t", "\"\""};
  for (std::string_view input : cases) EXPECT_TRUE(parse(input)) << input;
}

// ---------------------------------------------------------------- Value

TEST(JsonValue, CopyMoveAndNestedAssignment) {
  auto parsed = parse(R"({"a":[1,{"b":"x"}],"c":null})");
  ASSERT_TRUE(parsed);
  // Work goes on in a copy, so that parsed stays untouched for the comparison at the end.
  Value v = *parsed;
  Value copy = v;
  EXPECT_EQ(copy, v);
  // The change must stay in the copy. If the two shared their members, v would change as well and
  // the next check would fail.
  copy.as_object().set("c", false);
  EXPECT_NE(copy, v);

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): defined state
  EXPECT_EQ(moved.find("c")->as_bool(), false);

  // Assigning a value's own child to it must not read freed memory.
  Value tree = v;
  // The source lives inside the value being assigned to, so it has to be taken out before the old
  // tree is released.
  tree = std::move(tree.as_object().find("a")->as_array()[1]);
  EXPECT_EQ(write_canonical(tree), R"({"b":"x"})");
  Value tree2 = v;
  // The same hazard with a copy in place of a move: element 0 has to be copied before the array
  // that holds it goes away.
  tree2 = tree2.as_object().find("a")->as_array()[0];
  EXPECT_EQ(write_canonical(tree2), "1");

  Value& self = v;
  // Self-assignment must not clear the value before reading from it.
  v = self;
  EXPECT_EQ(v, *parsed);
}

TEST(JsonValue, KindNames) {
  EXPECT_EQ(kind_name(Kind::Null), "null");
  EXPECT_EQ(kind_name(Kind::Bool), "boolean");
  EXPECT_EQ(kind_name(Kind::Number), "number");
  EXPECT_EQ(kind_name(Kind::String), "string");
  EXPECT_EQ(kind_name(Kind::Array), "array");
  EXPECT_EQ(kind_name(Kind::Object), "object");
}

// ---------------------------------------------------------------- Text

TEST(JsonText, KeepsBytesInPlaceAndOnTheHeap) {
  // The lengths bracket the in-place bound of 23 bytes and the eight-byte word sizes, and 100 is
  // well past both.
  for (std::size_t len : {0, 1, 7, 8, 15, 16, 22, 23, 24, 25, 100}) {
    std::string bytes(len, '\0');
    // Since 37 is odd, no byte value repeats within 100 positions. Byte 0 is NUL and byte 4 is
    // 148, so any handling that stops at a NUL or assumes ASCII shows up.
    for (std::size_t i = 0; i < len; ++i) bytes[i] = static_cast<char>(i * 37 % 256);
    SCOPED_TRACE(len);
    const Text text(bytes);
    EXPECT_EQ(text.view(), bytes);
    EXPECT_EQ(text.size(), len);
    EXPECT_EQ(text.empty(), len == 0);
    // The terminator must be there in both storage forms, although the bytes before it may include
    // NULs.
    EXPECT_EQ(text.c_str()[len], '\0');

    Text copy = text;
    EXPECT_EQ(copy, text);
    Text moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): defined state
    // A moved-from text can be assigned to again and is then fully usable.
    copy = moved;
    EXPECT_EQ(copy, text);
    Text& alias = copy;
    copy = alias;
    EXPECT_EQ(copy, text);
    // Moving a text onto itself keeps its content, unlike a move into another text, which leaves
    // the source empty.
    copy = std::move(alias);
    EXPECT_EQ(copy, text);
    // For the longer lengths this replaces a heap text with one short enough to be kept in place.
    moved = Text("short");
    EXPECT_EQ(moved, "short");
    EXPECT_EQ(static_cast<std::string>(text), bytes);
  }
}

// Every pair is tried both ways round, equal ones included. std::string compares as unsigned
// bytes, so 0xc3 and 0xff sort after 0x7f; a signed comparison would put them first. The text "a"
// with a NUL after it belongs between "a" and "ab".
TEST(JsonText, OrdersByUnsignedBytes) {
  const std::string texts[] = {"",         std::string("a\0", 2), "a",
                               "ab",       "abcdefgh",            "abcdefghijklmnopqrstuvwxyz",
                               "\x7f",     "\xc3\xa9",              std::string(30, '\xff')};
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(Text(a) < Text(b), a < b) << a << " / " << b;
      EXPECT_EQ(Text(a) == Text(b), a == b) << a << " / " << b;
      EXPECT_EQ(Text(a) == b, a == b);
      EXPECT_EQ(Text(a) < std::string_view(b), a < b);
    }
  }
}

// ---------------------------------------------------------------- Writer

TEST(JsonWriter, KeepsCodeOrderAndEscapes) {
  Writer w;
  // Members appear in call order, so zeta stays before alpha, and the writer places the commas. A
  // Value passed in is written canonically, with a before b, while raw text is copied unchanged
  // and keeps y before x.
  w.begin_object()
      .member("zeta", "z\"\\\n\x01\x7f")
      .member("alpha", true)
      .member("count", std::int64_t{-3})
      .member_null("none")
      .key("list")
      .begin_array()
      .integer(std::numeric_limits<std::int64_t>::min())
      .unsigned_integer(std::numeric_limits<std::uint64_t>::max())
      .number_text("12.50")
      .string("")
      .begin_object()
      .end_object()
      .begin_array()
      .end_array()
      .null()
      .boolean(false)
      .end_array()
      .member("value", Value(Object{{"b", 1}, {"a", 2}}))
      .key("raw")
      .raw(R"({"y":1,"x":2})")
      .key("\x1f")
      .string("\xC3\xA9")
      .end_object();
  EXPECT_EQ(w.text(),
            "{\"zeta\":\"z\\\"\\\\\\n\\u0001\x7f\",\"alpha\":true,\"count\":-3,\"none\":null,"
            "\"list\":[-9223372036854775808,18446744073709551615,12.50,\"\",{},[],null,false],"
            "\"value\":{\"a\":2,\"b\":1},\"raw\":{\"y\":1,\"x\":2},\"\\u001f\":\"\xC3\xA9\"}");
  // The writer's output is JSON.
  EXPECT_TRUE(parse(w.text()));
  const std::string taken = w.take();
  EXPECT_EQ(taken.front(), '{');
}

TEST(JsonWriter, TopLevelValues) {
  struct Case {
    std::string text;
    std::string_view expected;
  };
  // Each row stores the finished string, because the Writer that made it is a temporary and gone
  // before the loop runs. The nested rows check the comma that follows a closed container, as in
  // [[1],2].
  const Case cases[] = {
      {Writer().string("a\tb").take(), R"("a\tb")"},
      {Writer().integer(0).take(), "0"},
      {Writer().begin_array().begin_array().integer(1).end_array().integer(2).end_array().take(),
       "[[1],2]"},
      {Writer().value(*parse(R"({"b":[],"a":{}})")).take(), R"({"a":{},"b":[]})"},
      {Writer()
           .begin_array()
           .value(Value("x\n"))
           .string("y")
           .value(*parse(R"([1,{"b":2,"a":1}])"))
           .value(Value())
           .end_array()
           .take(),
       R"(["x\n","y",[1,{"a":1,"b":2}],null])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// An unset optional still writes its member, as null, so readers find every
// member; a set one writes the value with the member's own writer.
TEST(JsonWriter, OptionalMembersWriteNullWhenUnset) {
  const std::optional<std::string> text = "t";
  const std::optional<std::string> no_text;
  // Set to false on purpose: a set false must be written as false and not be taken for an unset
  // member.
  const std::optional<bool> flag = false;
  const std::optional<bool> no_flag;
  const std::optional<std::uint64_t> count = std::numeric_limits<std::uint64_t>::max();
  const std::optional<std::uint64_t> no_count;
  Writer w;
  w.begin_object()
      .optional_member("text", text)
      .optional_member("noText", no_text)
      .optional_member("flag", flag)
      .optional_member("noFlag", no_flag)
      .optional_member("count", count)
      .optional_member("noCount", no_count)
      .end_object();
  EXPECT_EQ(w.text(),
            R"({"text":"t","noText":null,"flag":false,"noFlag":null,)"
            R"("count":18446744073709551615,"noCount":null})");

  // The callback writes the contained value through the same writer, which lets a type the writer
  // has no method for be used. For an unset optional only null comes out.
  const auto write_pair = [](Writer& out, const std::pair<int, int>& p) {
    out.begin_array().integer(p.first).integer(p.second).end_array();
  };
  const std::optional<std::pair<int, int>> pair = std::pair{1, 2};
  EXPECT_EQ(Writer().optional_value(pair, write_pair).take(), "[1,2]");
  EXPECT_EQ(Writer().optional_value(std::optional<std::pair<int, int>>(), write_pair).take(), "null");
  EXPECT_EQ(Writer().begin_object().key("p").optional_value(pair, write_pair).end_object().take(),
            R"({"p":[1,2]})");
}

}  // namespace
// The text always shows that it came from a double, by a decimal point or an exponent: 10.0 does
// not shrink to 10. Very large and very small values switch to an exponent, without a plus sign:
// 9999999999999998.0 is still written out while 1e16 is not, and 0.00001 is while 1.5e-7 is not.
// The sum 0.1 + 0.2 needs all 17 digits, because 0.3 names a different double.
TEST(JsonNumbers, DoublesAreWrittenInTheirShortestForm) {
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0.0"},        {10.0, "10.0"},         {12.5, "12.5"},     {0.001, "0.001"},
      {1e-5, "0.00001"},   {1.5e-7, "1.5e-7"},     {1e16, "1e16"},     {9999999999999998.0, "9999999999999998.0"},
      {-2.5, "-2.5"},      {0.1 + 0.2, "0.30000000000000004"},         {1.2345678901234568e17, "1.2345678901234568e17"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(shortest_double_text(value), text);
}

}  // namespace qv::json
