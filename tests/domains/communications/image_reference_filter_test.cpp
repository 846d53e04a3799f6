// The image-reference filter against a browser's URL parser: Node's
// `new URL()` decides, for about 300 references, whether each is an http or
// https URL with credentials, a query or a fragment (dropped) or anything
// else (kept as received, unparsable ones included).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "domains/communications/communications_fields.h"

namespace qv::communications {
namespace {

// Builds a list of references, has Node judge them, and checks that `filter_image_reference`
// returns nothing for a dropped one and the unchanged text for a kept one. The list crosses
// prefixes, authorities and tails and then adds single odd cases. It travels to the script as a
// JSON file, and the script prints one word per reference. Only the order ties a word to its
// reference, so the script and the final loop must walk the same list in the same order.
std::vector<std::string> references() {
  std::vector<std::string> out;
  const std::vector<std::string> prefixes{"https://", "http://", "HTTPS://", "hTtP://", "ftp://", "ws://", "https:",
                                          "http:/", "//"};
  // "@cdn.example" has an at sign but an empty user name and password, so it does not count as
  // credentials; ":pw@" has a password alone and does. Nine prefixes, six authorities and seven
  // tails give 378 references.
  const std::vector<std::string> authorities{"cdn.example", "user@cdn.example", "user:pw@cdn.example",
                                             ":pw@cdn.example", "@cdn.example", "cdn.example:8443"};
  const std::vector<std::string> tails{"/i.png", "/i.png?", "/i.png?v=1", "/i.png#", "/i.png#top", "?x", "/a?b#c"};
  for (const auto& prefix : prefixes) {
    for (const auto& authority : authorities) {
      for (const auto& tail : tails) out.push_back(prefix + authority + tail);
    }
  }
  // An encoded %3F or %23 stays part of the path, and a blob URL has its own protocol, so these
  // are kept. The split literal ends the hex escape before "cher", whose "c" would otherwise be
  // read as another hex digit.
  for (const std::string extra : {
           "/img/a.png", "img/a.png", "../a.png?v=1", "?only", "#only", "data:image/png;base64,AAAA",
           "data:image/png;base64,AAAA#x", "mailto:a@b.example?subject=x", "javascript:alert(1)", "file:///etc/passwd",
           "https://", "https:///i.png", "https://exa mple.com/i.png", "https://[::1]/i.png", "https://[::1/i.png",
           "https://cdn.example/\xC3\xA4.png", "https://b\xC3\xBC" "cher.example/i.png", "https://cdn.example/%zz",
           "https://cdn.example:99999/i.png", "https://cdn.example/i.png?#", "http://user@/i.png",
           "https:host/p?x", "https://cdn.example\\i.png?x", "blob:https://cdn.example/uuid",
           "https://xn--nxasmq6b.example/i.png", "https://cdn.example/i.png%3Fv=1", "https://cdn.example/i.png%23x",
           "HTTPS://CDN.EXAMPLE/I.PNG", "https://1.2.3.4/i.png", "https://0x7f.1/i.png?x",
       }) {
    out.push_back(extra);
  }
  return out;
}

// If the pipe cannot be opened the result is empty, and the caller then fails on the first missing
// decision.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  return out;
}

TEST(ImageReferenceFilter, AgreesWithTheBrowserUrlParser) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const auto refs = references();
  ASSERT_GE(refs.size(), 300u);
  json::Writer list;
  list.begin_array();
  for (const auto& ref : refs) list.string(ref);
  list.end_array();
  const auto path = std::filesystem::temp_directory_path() / ("image-references-" + std::to_string(::getpid()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node reads it.
  std::ofstream(path, std::ios::binary) << list.text();
  // "drop" or "keep" per reference. The serialized href holds a "?" or "#"
  // exactly when the URL has a query or fragment, even an empty one.
  const std::string script =
      "const refs = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "for (const r of refs) { let drop = false;"
      "  try { const u = new URL(r);"
      "    drop = (u.protocol === 'http:' || u.protocol === 'https:') &&"
      "      (u.username !== '' || u.password !== '' || u.href.includes('?') || u.href.includes('#'));"
      "  } catch (e) {}"
      "  console.log(drop ? 'drop' : 'keep'); }";
  // The script sits in double quotes for the shell, so it must stay free of double quotes, dollar
  // signs and backquotes. With `-e`, the path arrives as argv[1].
  const std::string out = run("node -e \"" + script + "\" " + path.string());
  std::filesystem::remove(path);
  std::istringstream lines(out);
  std::size_t dropped = 0;
  for (const auto& ref : refs) {
    std::string decision;
    ASSERT_TRUE(lines >> decision) << ref;
    const auto filtered = filter_image_reference(ref);
    if (decision == "drop") {
      ++dropped;
      EXPECT_EQ(filtered, std::nullopt) << ref;
    } else {
      EXPECT_EQ(filtered, std::optional<std::string>(ref)) << ref;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(dropped, 50u);
  EXPECT_LT(dropped, refs.size() - 50);
}

}  // namespace
}  // namespace qv::communications
