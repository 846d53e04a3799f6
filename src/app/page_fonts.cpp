#include "app/page_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk_bridge_protocol.h"  // json_quote

namespace qv::app {

namespace {

constexpr std::array<std::string_view, 5> kGenericFamilies = {"serif", "sans-serif", "monospace", "cursive",
                                                              "fantasy"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

struct Family {
  std::string_view text;  // as written, quotes included
  std::string name;       // the family's name
  bool quoted = false;
};

// The stack's entries; nothing when a quote is left open.
std::optional<std::vector<Family>> split_stack(std::string_view stack) {
  std::vector<Family> families;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i <= stack.size(); ++i) {
    const char c = i < stack.size() ? stack[i] : ',';
    if (quote != 0) {
      if (c == quote) quote = 0;
      if (i == stack.size()) return std::nullopt;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c != ',') continue;
    Family family{.text = trimmed(stack.substr(start, i - start))};
    start = i + 1;
    if (family.text.empty()) continue;
    const char first = family.text.front();
    if ((first == '"' || first == '\'') && family.text.size() >= 2 && family.text.back() == first) {
      family.quoted = true;
      family.name = std::string(family.text.substr(1, family.text.size() - 2));
    } else {
      // Unquoted names are identifiers separated by white space, which
      // counts as one space.
      for (const char n : family.text) {
        if (is_space(n)) {
          if (!family.name.empty() && family.name.back() != ' ') family.name.push_back(' ');
        } else {
          family.name.push_back(n);
        }
      }
    }
    families.push_back(std::move(family));
  }
  return families;
}

// The five classic generic families. The newer keywords (system-ui,
// ui-monospace, ...) and vendor names (-apple-system) name nothing on this
// engine: it looks them up in fontconfig like any family, and measured, they
// are misses as slow as the others (system-ui draws the stack's sans-serif
// whatever the desktop's interface font is).
bool is_generic(const Family& family) {
  return !family.quoted && std::ranges::find(kGenericFamilies, family.name) != kGenericFamilies.end();
}

// The value of the first declaration of `property` in `css`: the text after
// "property:" up to ';' or '}'; nothing when there is none.
std::optional<std::string_view> declared_value(std::string_view css, std::string_view property) {
  const std::string key = std::string(property) + ":";
  for (auto at = css.find(key); at != std::string_view::npos; at = css.find(key, at + 1)) {
    // A declaration starts a block or follows another one.
    std::size_t before = at;
    while (before > 0 && is_space(css[before - 1])) --before;
    if (before != 0 && css[before - 1] != '{' && css[before - 1] != ';') continue;
    const std::size_t begin = at + key.size();
    const std::size_t end = css.find_first_of(";}", begin);
    if (end == std::string_view::npos) return std::nullopt;
    return trimmed(css.substr(begin, end - begin));
  }
  return std::nullopt;
}

struct Match {
  std::string file;
  int index = 0;
  bool names_family = false;
  bool operator==(const Match& other) const { return file == other.file && index == other.index; }
};

// fontconfig's best font for `family`; with no family, its default font,
// which is what it answers for a name it knows nothing about.
std::optional<Match> best_match(std::optional<std::string_view> family) {
  const std::string name(family.value_or(""));
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return std::nullopt;
  if (family) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr) return std::nullopt;
  Match match;
  FcChar8* file = nullptr;
  if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
    match.file = reinterpret_cast<const char*>(file);
  (void)FcPatternGetInteger(found, FC_INDEX, 0, &match.index);
  FcChar8* named = nullptr;
  for (int i = 0; family && FcPatternGetString(found, FC_FAMILY, i, &named) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(named, reinterpret_cast<const FcChar8*>(name.c_str())) == 0) {
      match.names_family = true;
      break;
    }
  }
  FcPatternDestroy(found);
  if (match.file.empty()) return std::nullopt;
  return match;
}

}  // namespace

std::string fit_font_stack(std::string_view stack, const LacksFamily& lacks) {
  const auto families = split_stack(stack);
  if (!families || families->empty() || !is_generic(families->back())) return std::string(stack);
  const std::string_view generic = families->back().name;
  std::string fitted;
  for (const Family& family : *families) {
    const bool keep = is_generic(family) || !lacks(family.name, generic);
    if (!keep) continue;
    if (!fitted.empty()) fitted += ", ";
    fitted += family.text;
  }
  return fitted;
}

std::string fitted_font_rules(std::string_view css, const LacksFamily& lacks) {
  std::string declarations;
  for (const std::string_view property : kPageFontProperties) {
    const auto value = declared_value(css, property);
    if (!value) continue;
    const std::string fitted = fit_font_stack(*value, lacks);
    if (fitted == *value) continue;
    if (!declarations.empty()) declarations.push_back(';');
    declarations += std::string(property) + ":" + fitted;
  }
  return declarations.empty() ? std::string() : ":root{" + declarations + "}";
}

std::string page_font_script(std::string_view rules, std::string_view origin) {
  if (rules.empty()) return {};
  // Adopted sheets come after the document's own, so these declarations win
  // over the page's equal ":root" ones without touching its markup.
  return "(function () {\n"
         "  'use strict';\n"
         "  if (location.protocol + '//' + location.host !== " + platform::bridge::json_quote(origin) +
         ") return;\n"
         "  var sheet = new CSSStyleSheet();\n"
         "  sheet.replaceSync(" + platform::bridge::json_quote(rules) + ");\n"
         "  document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);\n"
         "})();\n";
}

bool system_lacks_family(std::string_view family, std::string_view generic) {
  const auto named = best_match(family);
  if (!named || named->names_family) return false;
  // fontconfig fell back: to its default font (it knows nothing of the
  // name), or to the generic family's own font (the name is an alias of
  // it). Either way the family draws nothing the stack's end would not.
  const auto fallback = best_match(std::nullopt);
  if (fallback && *fallback == *named) return true;
  const auto closing = best_match(generic);
  return closing && *closing == *named;
}

}  // namespace qv::app
