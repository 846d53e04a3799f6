#include "core/whatwg_url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qv::url {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// whatwg_url_cases.json holds what Node's `new URL()` makes of each input
// (the table was generated with Node v20.20.2; its "generated_by" member
// says so too, and the whatwg_url_cases_match_node test regenerates it with the
// installed Node to catch changes). whatwg_url_cases.mjs lists the inputs.
TEST(WhatwgUrl, MatchesNodeForEveryTabledInput) {
  const std::string path = std::string(QV_SOURCE_DIR) + "/tests/core/whatwg_url_cases.json";
  auto table = json::parse(read_file(path));
  ASSERT_TRUE(table && table->is_object()) << path;
  const json::Value* cases = table->find("cases");
  ASSERT_TRUE(cases && cases->is_array() && !cases->as_array().empty()) << path;

  for (const json::Value& row : cases->as_array()) {
    const json::Value* input_value = row.find("input");
    ASSERT_TRUE(input_value && input_value->is_string());
    const std::string input(input_value->as_string());
    SCOPED_TRACE("input: " + input);
    const auto parsed = parse_whatwg_url(input);
    if (row.find("failure")) {
      EXPECT_FALSE(parsed) << "parsed as " << parsed->href();
      continue;
    }
    if (!parsed) {
      ADD_FAILURE() << "refused; Node reads it as " << row.find("href")->as_string();
      continue;
    }
    EXPECT_EQ(parsed->href(), row.find("href")->as_string());
    EXPECT_EQ(parsed->host_and_port(), row.find("host")->as_string());
    EXPECT_EQ(parsed->origin(), row.find("origin")->as_string());
  }
}

// The components callers read directly, beyond what the serializations show.
TEST(WhatwgUrl, SplitsIntoSerializedComponents) {
  struct Case {
    std::string_view input;
    std::string_view scheme, username, password, host;
    bool has_host;
    std::optional<int> port;
    std::string_view path;
    std::optional<std::string_view> query, fragment;
  };
  const Case cases[] = {
      {"HTTPS://us%65r:p@ss@Bücher.Example:8443/a/../b?x=1#top", "https", "us%65r", "p%40ss",
       "xn--bcher-kva.example", true, 8443, "/b", "x=1", "top"},
      {"http://example.com:80", "http", "", "", "example.com", true, std::nullopt, "/", std::nullopt,
       std::nullopt},
      {"http://[0:0::1]:0/?#", "http", "", "", "[::1]", true, 0, "/", "", ""},
      {"file:///C|/x", "file", "", "", "", true, std::nullopt, "/C:/x", std::nullopt, std::nullopt},
      {"mailto:a@b.example?subject=hi", "mailto", "", "", "", false, std::nullopt, "a@b.example",
       "subject=hi", std::nullopt},
      {"foo:/.//p", "foo", "", "", "", false, std::nullopt, "//p", std::nullopt, std::nullopt},
      {"foo://", "foo", "", "", "", true, std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse_whatwg_url(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->username, c.username);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->has_host, c.has_host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, c.query);
    EXPECT_EQ(url->fragment, c.fragment);
  }
}

// A ".." that empties the path of a non-special URL still leaves one empty
// segment behind, as the URL Standard's path state has it (Node v20 drops it,
// so these are not in the Node table).
TEST(WhatwgUrl, KeepsAnEmptySegmentWhenDotDotEmptiesANonSpecialPath) {
  struct Case {
    std::string_view input, href;
  };
  const Case cases[] = {
      {"foo://h/..", "foo://h/"},
      {"foo://h/x/../..", "foo://h/"},
      {"foo://h/%2E%2e?q", "foo://h/?q"},
      {"foo:/a/../..", "foo:/"},
      {"foo://h/../", "foo://h/"},
  };
  for (const Case& c : cases) {
    const auto url = parse_whatwg_url(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

// Input that is not UTF-8 has no scalar-value reading, so it is refused
// rather than guessed at; the table cannot hold such input.
TEST(WhatwgUrl, RefusesInputThatIsNotUtf8) {
  for (std::string_view input : {
           std::string_view("http://example.com/\xff"),
           std::string_view("http://b\xc3.example/"),
           std::string_view("http://example.com/\xc0\xaf"),          // overlong "/"
           std::string_view("http://example.com/\xed\xa0\x80"),      // surrogate
           std::string_view("http://example.com/\xf4\x90\x80\x80"),  // past U+10FFFF
       }) {
    EXPECT_FALSE(parse_whatwg_url(input)) << input;
  }
  EXPECT_TRUE(parse_whatwg_url(std::string_view("http://example.com/\x00x", 21)));
}

// The URL Standard asks IDNA for the Bidi rule (CheckBidi), as browsers
// apply it; Node v20 skips it, so these cannot come from the Node table.
TEST(WhatwgUrl, RefusesLabelsThatBreakTheBidiRule) {
  for (std::string_view input : {"http://a\u05e9.example/", "http://\u05e9a.example/",
                                 "http://1\u05e9.example/"}) {
    EXPECT_FALSE(parse_whatwg_url(input)) << input;
  }
  const auto rtl = parse_whatwg_url("http://\u05e9\u05dc\u05d5\u05dd1.example/");
  ASSERT_TRUE(rtl);
  EXPECT_EQ(rtl->host, "xn--1-9hcuf1d.example");
}

// UTS #46 since Unicode 15.1 refuses an "xn--" label whose Punycode decodes
// to nothing or to ASCII only; Node v20 follows the earlier revision and
// takes them, so these cannot come from the Node table.
TEST(WhatwgUrl, RefusesALabelsThatDecodeToAsciiOnly) {
  for (std::string_view input : {"http://xn--tda-.example/", "http://xn--ls8h-.example/",
                                 "http://xn--xn--/", "http://xn--abc-/"}) {
    EXPECT_FALSE(parse_whatwg_url(input)) << input;
  }
}

}  // namespace
}  // namespace qv::url
