/*
 * Pins down how a scope text is parsed, normalized and compared. Parsing splits on spaces and
 * gives a set, or nothing when a limit or the character rules are broken; normalizing joins the
 * set in sorted order. The limits are tested on both sides: 128 bytes per scope, 160 scopes and
 * 4,096 bytes of text.
 */
#include "auth/scope_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv::auth {
namespace {

TEST(ScopeText, ValidTextsNormalizeToSortedDistinctScopes) {
  const struct {
    const char* name;
    std::string text;
    std::string normalized;
  } cases[] = {
      {"one scope", "profile", "profile"},
      {"repeats, reversed order, double space", "b:write  a:read b:write", "a:read b:write"},
      {"surrounding spaces", "  a  ", "a"},
      {"128-byte scope", std::string(128, 's'), std::string(128, 's')},
      {"4096 bytes", [] {
         // 1,024 times four bytes is exactly 4,096, trailing space included.
         std::string text;
         for (int i = 0; i < 1024; ++i) text += "abc ";
         return text;
       }(),
       "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scopes = parse_scope_set(c.text);
    ASSERT_TRUE(scopes.has_value());
    EXPECT_EQ(normalize_scope_text(*scopes), c.normalized);
  }

  std::string many;
  // These 160 names take 690 bytes, so the count is tested well inside the length limit.
  for (int i = 0; i < 160; ++i) many += "s" + std::to_string(i) + " ";
  EXPECT_EQ(parse_scope_set(many)->size(), 160u);
}

TEST(ScopeText, InvalidTextsAreRefused) {
  std::string too_many;
  for (int i = 0; i < 161; ++i) too_many += "s" + std::to_string(i) + " ";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"only spaces", "   "},
      {"129-byte scope", std::string(129, 's')},
      {"161 distinct scopes", too_many},
      {"double quote", "a \"b\""},
      {"backslash", "a\\b"},
      {"tab", "a\tb"},
      {"line break", "a\nb"},
      {"non-ASCII", "caf\xC3\xA9"},
      {"longer than 4096 bytes", [] {
         // Stops at 4,100 bytes with a single distinct scope, so length is the reason for refusal.
         std::string text;
         while (text.size() <= 4096) text += "abc ";
         return text;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_scope_set(c.text), std::nullopt);
  }
}

TEST(ScopeText, CoverageNeedsEveryRequiredScope) {
  const ScopeSet granted = *parse_scope_set("a b c");
  EXPECT_TRUE(scopes_cover(granted, *parse_scope_set("a c")));
  EXPECT_TRUE(scopes_cover(granted, granted));
  EXPECT_FALSE(scopes_cover(granted, *parse_scope_set("a d")));
  // Coverage is one-way: the smaller set does not cover the larger.
  EXPECT_FALSE(scopes_cover(*parse_scope_set("a"), granted));
}

}  // namespace
}  // namespace qv::auth
