// Fitting the page's font stacks to the machine's fonts: which families are
// dropped, which declarations are rewritten, and that the embedded entry
// page still declares the stacks the shell fits.

#include "app/page_fonts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "app/assets.h"

namespace qv::app {
namespace {

// A machine that has exactly these families.
LacksFamily machine_with(std::set<std::string, std::less<>> installed) {
  return [installed = std::move(installed)](std::string_view family, std::string_view) {
    return !installed.contains(family);
  };
}

TEST(PageFontsTest, DropsOnlyNamedFamiliesTheMachineLacks) {
  struct Case {
    std::string_view stack;
    std::string_view fitted;
  };
  const auto lacks = machine_with({"Noto Sans", "Helvetica Neue", "A, B"});
  const Case cases[] = {
      // The closing generic stays; missing names go, keywords such as
      // system-ui and vendor names too.
      {"system-ui, -apple-system, 'Segoe UI', Roboto, \"Noto Sans\", sans-serif",
       "\"Noto Sans\", sans-serif"},
      {"system-ui, serif", "serif"},
      // An unquoted name of several words is one family.
      {"Helvetica   Neue, Arial, sans-serif", "Helvetica   Neue, sans-serif"},
      // A comma inside quotes does not split.
      {"'A, B', Arial, serif", "'A, B', serif"},
      // A quoted generic name is a family like any other.
      {"\"sans-serif\", monospace", "monospace"},
      {"ui-monospace, Menlo, Consolas, monospace", "monospace"},
      // Without a closing generic family nothing may be dropped: the
      // webview's own default would then decide, not the stack.
      {"Roboto, Arial", "Roboto, Arial"},
      {"Roboto, 'Open, sans-serif", "Roboto, 'Open, sans-serif"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_font_stack(c.stack, lacks), c.fitted) << c.stack;
}

TEST(PageFontsTest, AsksAboutEachFamilyAgainstTheClosingGeneric) {
  std::set<std::string, std::less<>> asked;
  const LacksFamily lacks = [&asked](std::string_view family, std::string_view generic) {
    asked.insert(std::string(family) + "|" + std::string(generic));
    return false;
  };
  EXPECT_EQ(fit_font_stack("ui-monospace, -apple-system, Menlo, 'Fira Code', serif, monospace", lacks),
            "ui-monospace, -apple-system, Menlo, 'Fira Code', serif, monospace");
  EXPECT_EQ(asked, (std::set<std::string, std::less<>>{"-apple-system|monospace", "Fira Code|monospace",
                                                        "Menlo|monospace", "ui-monospace|monospace"}));
}

TEST(PageFontsTest, RewritesOnlyTheStackDeclarationsThatChange) {
  const auto lacks = machine_with({});
  // The first declaration of each property counts; uses through var() and
  // longer names that start alike are not declarations.
  const std::string_view css =
      ".a{font-family:var(--qv-font)}:root{--qv-font-monoish:Arial, serif;"
      "--qv-font:Segoe UI, sans-serif;--qv-font-mono: Menlo, monospace }"
      ".b{--qv-font:Other, serif}";
  EXPECT_EQ(fitted_font_rules(css, lacks), ":root{--qv-font:sans-serif;--qv-font-mono:monospace}");
  EXPECT_EQ(fitted_font_rules(":root{--qv-font:sans-serif}", lacks), "");
  EXPECT_EQ(fitted_font_rules(":root{--qv-font:Arial, sans-serif", lacks), "") << "an unterminated value";
  EXPECT_EQ(fitted_font_rules(":root{--qv-font:Arial, sans-serif;--qv-font-mono:Menlo, monospace}",
                              machine_with({"Menlo"})),
            ":root{--qv-font:sans-serif}");
}

TEST(PageFontsTest, ScriptAdoptsTheRulesOnTheAppOriginOnly) {
  EXPECT_EQ(page_font_script("", "quorvane://localhost"), "");
  const std::string script = page_font_script(":root{--qv-font:'A\"B', sans-serif}", "quorvane://localhost");
  EXPECT_NE(script.find("!== \"quorvane://localhost\") return;"), std::string::npos) << script;
  EXPECT_NE(script.find("replaceSync(\":root{--qv-font:'A\\\"B', sans-serif}\")"), std::string::npos) << script;
  EXPECT_NE(script.find("document.adoptedStyleSheets"), std::string::npos) << script;
}

// The shell fits the stacks it finds in the entry page's style sheet; a
// renamed property would silently bring the slow first layout back.
TEST(PageFontsTest, EmbeddedEntryStyleSheetDeclaresTheStacks) {
  const LacksFamily lacks_all = [](std::string_view, std::string_view) { return true; };
  std::string rules;
  for (const EmbeddedAsset& asset : all_assets()) {
    if (!asset.path.starts_with("/assets/index-") || !asset.path.ends_with(".css")) continue;
    rules = fitted_font_rules(decompress(asset).value_or(""), lacks_all);
  }
  for (const std::string_view property : kPageFontProperties)
    EXPECT_NE(rules.find(std::string(property) + ":"), std::string::npos) << property << " in " << rules;
}

}  // namespace
}  // namespace qv::app
