#pragma once
// The page's font stacks, fitted to the fonts this machine has (the GTK
// webview, where font families are fontconfig's).
//
// The page names its fonts as portable stacks ("system-ui, ..., 'Segoe UI',
// Roboto, ..., sans-serif"). The webview walks a stack family by family, and
// every family the machine lacks is a font-cache miss that costs the first
// layout tens of milliseconds (measured: about 150 ms for the seven missing
// names of the interface stack, per fresh web process). A family whose best
// match is the very font the stack's closing generic family gives can only
// ever draw that same font, so dropping it leaves every glyph as it was and
// only spares the misses.
//
// The native side reads the stacks from the page's own style sheet, drops
// those families and hands the page the result as a style sheet that the
// window adopts before the page's scripts run (page_font_script).
//
// Pure functions, callable from any thread; system_lacks_family asks
// fontconfig, which is thread-safe.

#include <functional>
#include <string>
#include <string_view>

namespace qv::app {

// The custom properties of the page's style sheet that hold font stacks.
inline constexpr std::string_view kPageFontProperties[] = {"--qv-font", "--qv-font-mono"};

// True when `family` gives nothing but what `generic` gives on this machine.
using LacksFamily = std::function<bool(std::string_view family, std::string_view generic)>;

// `stack`, a CSS font-family list, without the named families that `lacks`
// reports absent for the list's closing generic family. The five generic
// families are kept; keywords such as system-ui are families like any other
// here. A list that does not end in a generic family
// (sans-serif, serif, monospace, cursive, fantasy) comes back unchanged, as
// does one with an unbalanced quote.
std::string fit_font_stack(std::string_view stack, const LacksFamily& lacks);

// The rules that replace the stacks of kPageFontProperties declared in `css`
// where fitting changes them: ":root{--qv-font:...}"; empty when none
// changes.
std::string fitted_font_rules(std::string_view css, const LacksFamily& lacks);

// The start-up script that adopts `rules` as a style sheet of the document,
// on the given origin only ("quorvane://localhost"); empty for empty rules.
std::string page_font_script(std::string_view rules, std::string_view origin);

// fontconfig's view: no font of this family exists, and the family's best
// match is the same font file as the generic family's.
bool system_lacks_family(std::string_view family, std::string_view generic);

}  // namespace qv::app
