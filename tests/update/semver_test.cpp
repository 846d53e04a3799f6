/*
 * Tests the parsing, printing and ordering of semantic versions. Accepted strings must print back
 * unchanged, and the ordering tests parse their inputs first, so they build on the parser.
 * Precedence and equality are tested as separate relations: build metadata affects only the
 * second.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::update {
namespace {

TEST(SemVerParseTest, AcceptsTheGrammarAndPrintsBack) {
  const char* valid[] = {
      "0.0.0",
      "1.2.3",
      "10.20.30",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-0.3.7",
      "1.0.0-x.7.z.92",
      "1.0.0-x-y-z.--",
      "1.0.0-alpha+001",
      "1.0.0+20130313144700",
      "1.0.0-beta+exp.sha.5114f85",
      "1.0.0+21AF26D3----117B344092BD",
      "18446744073709551615.0.0",
      "1.0.0-00a",
  };
  // The list includes 2^64 - 1 as the largest number that fits. It also has "00a" and the build
  // part "001", since leading zeros are forbidden only in purely numeric pre-release identifiers.
  for (const char* text : valid) {
    const auto v = parse_semver(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(to_string(*v), text);
  }
  const auto v = parse_semver("1.2.3-rc.1+b.2");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  // Identifiers stay strings, numeric ones too, which lets them have any length.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"b", "2"}));
}

TEST(SemVerParseTest, RefusesEverythingElse) {
  const char* invalid[] = {
      "",        "1",          "1.2",           "1.2.3.4",       "v1.2.3",    " 1.2.3",
      "1.2.3 ",  "01.2.3",     "1.02.3",        "1.2.03",        "1.2.3-",    "1.2.3+",
      "1.2.3-a..b", "1.2.3-01", "1.2.3-a_b",    "1.2.3+a..b",    "1.2.3+a+b", "-1.2.3",
      "1.2.-3",  "1.2.3-é",    "18446744073709551616.0.0",        "1.2.x",     "1..3",
  };
  // 18446744073709551616 is 2^64 and must be refused, not wrapped to 0.
  for (const char* text : invalid) EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
}

// Each list is in ascending precedence, as npm's semver sorts it; the
// expectations follow the SemVer 2.0.0 rules (section 11).
TEST(SemVerPrecedenceTest, OrdersAsTheStandardSays) {
  // 99999999999999999999 exceeds 64 bits yet must still sort as a number, above 10 and below any
  // alphanumeric identifier.
  const std::vector<std::vector<const char*>> chains = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"0.0.0", "0.0.1", "0.1.0", "0.9.9", "0.10.0", "1.0.0", "2.0.0", "2.1.0", "2.1.1", "10.0.0"},
      {"1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-99999999999999999999", "1.0.0-A", "1.0.0-a"},
      {"1.0.0-alpha.9", "1.0.0-alpha.10", "1.0.0-alpha.-", "1.0.0-alpha.a"},
      {"1.0.0-rc", "1.0.0-rc.0", "1.0.0-rc.0.0", "1.0.0"},
      {"0.4.2-beta", "0.4.2", "0.4.3-alpha", "0.4.3"},
      {"1.0.0-0", "1.0.0-00a", "1.0.0-0a"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      // Compares every pair in both directions, and each version with itself. The order of the
      // indexes is the expected result: i = 0 and j = 2 must give less, the reverse greater.
      for (std::size_t j = 0; j < chain.size(); ++j) {
        const auto a = parse_semver(chain[i]);
        const auto b = parse_semver(chain[j]);
        ASSERT_TRUE(a && b) << chain[i] << " " << chain[j];
        EXPECT_EQ(compare_precedence(*a, *b), i <=> j) << chain[i] << " vs " << chain[j];
      }
    }
  }
}

TEST(SemVerPrecedenceTest, BuildMetadataDoesNotCount) {
  const auto a = parse_semver("1.0.0+build.1");
  const auto b = parse_semver("1.0.0+build.2");
  const auto c = parse_semver("1.0.0-rc.1+zzz");
  const auto d = parse_semver("1.0.0-rc.1");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(*c, *d), std::strong_ordering::equal);
  EXPECT_NE(*a, *b) << "equality still sees the metadata";
}

}  // namespace
}  // namespace qv::update
