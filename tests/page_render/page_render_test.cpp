// The page-render scheme over a small set of files: what each request is
// answered, the exact headers and policy, and the removal of policy meta
// elements from served HTML.

#include "page_render/page_render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qv::page_render {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The media type given to the HTML entries of Files. HeadersAndPolicyExactly spells the same text
// out again, so a change here fails there.
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The charset meta stands before the policy meta, so a removal that starts at the wrong "<meta"
// shows up in the result.
const std::string kRendererPage =
    "<!doctype html><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'\">"
    "<title>r</title></head>";
// kRendererPage less its one policy element, with every other byte kept. It is the expected value
// both for the served body and for a direct call of strip_csp_meta_tags.
const std::string kRendererPageServed = "<!doctype html><head><meta charset=\"utf-8\"><title>r</title></head>";

// A resolver over a few files. A name it does not know falls back to
// "/index.html", as the embedded one does; "/broken.png" fails. Every path
// it is asked for is kept.
struct Files {
  // "/A.css" and the literal name "/%41.css" are separate entries, so decoding an escape twice
  // picks a visibly different file. The two binary entries pass an explicit length because they
  // hold a NUL: without the 7, the font would end after "wOF2".
  std::map<std::string, ResolvedFile> files{
      {"/page-render.html", {kRendererPage, std::string(kHtml)}},
      {"/index.html", {"<p>index</p>", std::string(kHtml)}},
      {"/app.js", {"console.log(1)", "text/javascript; charset=utf-8"}},
      {"/my file.js", {"spaced", "text/javascript; charset=utf-8"}},
      {"/A.css", {"a{}", "text/css; charset=utf-8"}},
      {"/%41.css", {"escaped{}", "text/css; charset=utf-8"}},
      {"/a+b.js", {"plus", "text/javascript; charset=utf-8"}},
      {"/\xc3\xa9t\xc3\xa9.js", {"accented", "text/javascript; charset=utf-8"}},
      {"/font.woff2", {std::string("wOF2\0\x01\xff", 7), "font/woff2"}},
      {"/img/logo.png", {std::string("\x89PNG\r\n\x1a\n\0", 9), "image/png"}},
      {"/bad-type", {"x", "text/plain\r\nX-Injected: 1"}},
      {"/htm", {"<p>\xff</p>", "text/htmlx"}},  // begins with text/html
  };
  // Paths in the order of the calls, recorded before the lookup, so a path that fails or falls
  // back is here too. An empty list proves that a request was turned down without asking the
  // resolver.
  std::vector<std::string> asked;

  // The returned function keeps a pointer to this object, so the Files must outlive it and stay
  // where it is. "/index.html" must remain in the map, since at() throws on a missing key.
  FileResolver resolver() {
    return [this](std::string_view path) -> std::optional<ResolvedFile> {
      asked.emplace_back(path);
      if (path == "/broken.png") return std::nullopt;
      const auto found = files.find(std::string(path));
      return found != files.end() ? found->second : files.at("/index.html");
    };
  }
};

// The same origin ends kPolicy, so the two must change together.
const std::vector<std::string> kAncestors{"quorvane://localhost"};

// The file contents are read at the time of the request, so a test may edit files.files between
// calls. asked keeps growing over calls on the same Files.
PageRenderResponse get(Files& files, std::string uri, std::string method = "GET") {
  return serve_page_render({.method = std::move(method), .uri = std::move(uri)}, files.resolver(), kAncestors);
}

// Gives the first header whose name matches exactly, case included. An absent header is nullopt,
// which stays distinct from one with an empty value.
std::optional<std::string> header(const PageRenderResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return std::nullopt;
}

// A null served means that the resolver must not be called at all. "/broken.png" and "/bad-type"
// name a path although they end in 404 and 500, because those outcomes are known only once the
// resolver has answered.
struct EdgeCase {
  const char* method;
  const char* uri;
  int status;
  const char* served;  // the file asked of the resolver, for a 200
};

TEST(ServePageRenderTest, EdgeCases) {
  // Some rows fix the order of the steps. DELETE of "/%zz" is 405 and not 404, so the method is
  // judged before the path. "/img%2f..%2fapp.js" is refused because the checks see the decoded
  // "/img/../app.js". "/%2541.css" becomes "/%41.css" after one decoding, and a second would
  // wrongly give "/A.css".
  const EdgeCase cases[] = {
      // The default document, with or without the scheme and host.
      {"GET", "", 200, "/page-render.html"},
      {"GET", "/", 200, "/page-render.html"},
      {"GET", "quorvane-render://localhost", 200, "/page-render.html"},
      {"GET", "quorvane-render://localhost/", 200, "/page-render.html"},
      {"GET", "quorvane-render://localhost?x=1", 200, "/page-render.html"},
      // The query (and a fragment) are not part of the path.
      {"GET", "quorvane-render://localhost/app.js?v=2&x=/..", 200, "/app.js"},
      {"GET", "/app.js?", 200, "/app.js"},
      {"GET", "/app.js#part", 200, "/app.js"},
      // Escapes are decoded once; "+" is no space.
      {"GET", "/my%20file.js", 200, "/my file.js"},
      {"GET", "/%41.css", 200, "/A.css"},
      {"GET", "/%2541.css", 200, "/%41.css"},
      {"GET", "/a+b.js", 200, "/a+b.js"},
      {"GET", "/%C3%A9t%c3%a9.js", 200, "/\xc3\xa9t\xc3\xa9.js"},
      {"GET", "/\xc3\xa9t\xc3\xa9.js", 200, "/\xc3\xa9t\xc3\xa9.js"},
      {"GET", "/img/logo.png", 200, "/img/logo.png"},
      // A name without a file gets the resolver's fallback.
      {"GET", "/no-such-page", 200, "/no-such-page"},
      {"HEAD", "/app.js", 200, "/app.js"},
      // Broken escapes and decoded bytes that are no UTF-8.
      {"GET", "/%zz", 404, nullptr},
      {"GET", "/app.js%", 404, nullptr},
      {"GET", "/app.js%4", 404, nullptr},
      {"GET", "/%4\xc3\xa9", 404, nullptr},
      {"GET", "/%ff.js", 404, nullptr},
      {"GET", "/%c3.js", 404, nullptr},
      {"GET", "/%ed%a0%80.js", 404, nullptr},  // an encoded surrogate
      // Control characters, encoded or not.
      {"GET", "/%0A", 404, nullptr},
      {"GET", "/a%00.js", 404, nullptr},
      {"GET", "/a%7F.js", 404, nullptr},
      {"GET", "/a%C2%85.js", 404, nullptr},
      {"GET", "/a\tb.js", 404, nullptr},
      // Paths that are not a plain absolute file path.
      {"GET", "a", 404, nullptr},
      {"GET", "%41", 404, nullptr},
      {"GET", "app.js", 404, nullptr},
      {"GET", "/img/", 404, nullptr},
      {"GET", "//app.js", 404, nullptr},
      {"GET", "/img//logo.png", 404, nullptr},
      {"GET", "/./app.js", 404, nullptr},
      {"GET", "/img/../app.js", 404, nullptr},
      {"GET", "/img/%2e%2e/app.js", 404, nullptr},
      {"GET", "/..", 404, nullptr},
      {"GET", "/img%2f..%2fapp.js", 404, nullptr},
      {"GET", "/img\\logo.png", 404, nullptr},
      {"GET", "/img%5Clogo.png", 404, nullptr},
      {"GET", "quorvane-render://localhost//app.js", 404, nullptr},
      // The resolver finds nothing, or a type no header can carry.
      {"GET", "/broken.png", 404, "/broken.png"},
      {"GET", "/bad-type", 500, "/bad-type"},
      // Methods.
      {"POST", "/", 405, nullptr},
      {"PUT", "/app.js", 405, nullptr},
      {"OPTIONS", "/", 405, nullptr},
      {"DELETE", "/%zz", 405, nullptr},
      {"get", "/", 405, nullptr},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.uri);
    // New for each row, so asked holds the paths of this one request.
    Files files;
    const auto response = get(files, c.uri, c.method);
    EXPECT_EQ(response.status, c.status);
    if (c.served == nullptr) {
      EXPECT_TRUE(files.asked.empty());
    } else {
      // Comparing with a one-element list also checks that the resolver was asked exactly once.
      EXPECT_EQ(files.asked, std::vector<std::string>{c.served});
    }
    if (c.status != 200) {
      // 500 is the fall-through, so a row with a further error status needs its own branch here.
      const char* reason = c.status == 404 ? "Not Found" : c.status == 405 ? "Method Not Allowed"
                                                                           : "Internal Server Error";
      EXPECT_EQ(response.body, reason);
      // The whole list is compared: an error answer carries neither the policy nor the other
      // headers of a served file.
      EXPECT_EQ(response.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"}}));
      continue;
    }
    // Mirrors the resolver's fallback: "/no-such-page" is asked for under its own name, but the
    // type to expect is that of "/index.html".
    const std::string key = files.files.contains(c.served) ? c.served : "/index.html";
    const ResolvedFile& file = files.files.at(key);
    // A missing header compares unequal to the type, so it fails the check without an invalid
    // access.
    EXPECT_EQ(header(response, "Content-Type"), file.media_type);
    EXPECT_EQ(header(response, "Content-Security-Policy").has_value(), file.media_type.starts_with("text/html"));
    // This page is compared with its stripped form, because its bytes change on the way out.
    if (key == "/page-render.html") {
      EXPECT_EQ(response.body, kRendererPageServed);
    } else if (key != "/index.html") {
      EXPECT_EQ(response.body, file.bytes);  // byte for byte, NULs included
    }
  }
}

// frame-ancestors comes last and has no closing semicolon, so the test below can form the policy
// for more origins by appending them to this string.
const std::string kPolicy =
    "default-src 'self' https: data: blob:; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' https: blob:; "
    "style-src 'self' 'unsafe-inline' https:; "
    "img-src * data: blob:; "
    "media-src * data: blob:; "
    "font-src * data:; "
    "connect-src https: wss: data: blob:; "
    "frame-src https: data: blob:; "
    "worker-src 'self' blob:; "
    "object-src 'none'; "
    "base-uri 'none'; "
    "form-action https:; "
    "frame-ancestors quorvane://localhost";

TEST(ServePageRenderTest, HeadersAndPolicyExactly) {
  Files files;
  // Vectors of pairs are compared, so the order of the headers counts as well as their names and
  // values.
  EXPECT_EQ(get(files, "/").headers, (Headers{
                                         {"Content-Type", "text/html; charset=utf-8"},
                                         {"Access-Control-Allow-Origin", "*"},
                                         {"Cache-Control", "no-cache"},
                                         {"X-Content-Type-Options", "nosniff"},
                                         {"Referrer-Policy", "no-referrer"},
                                         {"Content-Security-Policy", kPolicy},
                                     }));
  // A file that is not HTML gets the same first five headers and no policy.
  EXPECT_EQ(get(files, "/font.woff2").headers, (Headers{
                                                   {"Content-Type", "font/woff2"},
                                                   {"Access-Control-Allow-Origin", "*"},
                                                   {"Cache-Control", "no-cache"},
                                                   {"X-Content-Type-Options", "nosniff"},
                                                   {"Referrer-Policy", "no-referrer"},
                                               }));
  // The framing origins are the caller's, in its order.
  const std::vector<std::string> origins{"quorvane://localhost", "http://127.0.0.1:4173", "https://a.test"};
  // The first origin is already at the end of kPolicy, so just the other two are appended, each
  // after one space.
  EXPECT_EQ(page_render_policy(origins),
            kPolicy + " http://127.0.0.1:4173 https://a.test");
  // Ties the two functions together: the header must be built from the origins passed with this
  // request.
  const auto served = serve_page_render({.method = "GET", .uri = "/"}, files.resolver(), origins);
  EXPECT_EQ(header(served, "Content-Security-Policy"), page_render_policy(origins));
}

TEST(ServePageRenderTest, ErrorResponses) {
  // The status is passed through unchanged even where no reason is known: 299 and 0 keep their
  // number and get the body "error".
  const std::pair<int, const char*> cases[] = {
      {404, "Not Found"}, {405, "Method Not Allowed"}, {500, "Internal Server Error"},
      {503, "Service Unavailable"}, {299, "error"}, {0, "error"},
  };
  for (const auto& [status, body] : cases) {
    SCOPED_TRACE(status);
    const auto response = page_render_error_response(status);
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"}}));
    EXPECT_EQ(response.body, body);
  }
}

TEST(ServePageRenderTest, HeadIsAnsweredExactlyAsGet) {
  // The paths cover different outcomes: HTML, text and binary files, the fallback, a 404 before
  // the resolver is asked, a 404 after it, and a 500.
  for (const char* uri : {"/", "/app.js", "/img/logo.png", "/no-such-page", "/%zz", "/broken.png", "/bad-type"}) {
    SCOPED_TRACE(uri);
    Files files;
    const auto head = get(files, uri, "HEAD");
    const auto plain = get(files, uri, "GET");
    EXPECT_EQ(head.status, plain.status);
    EXPECT_EQ(head.headers, plain.headers);
    // The body is part of the comparison, so serve_page_render must not empty it for HEAD.
    EXPECT_EQ(head.body, plain.body);
  }
}

TEST(ServePageRenderTest, HtmlIsReadAsUtf8AndStripped) {
  Files files;
  // \xff can never occur in UTF-8, and \xc3 is a lead byte whose continuation is missing, since
  // "<" follows. Each becomes one U+FFFD (EF BF BD) and the "<" survives. The complete pair
  // \xc3\xa9 after the meta element is kept.
  files.files["/page-render.html"].bytes =
      "<p>\xff\xc3</p><meta http-equiv=\"content-security-policy\" content=\"x\">\xc3\xa9";
  EXPECT_EQ(get(files, "/").body, "<p>\xef\xbf\xbd\xef\xbf\xbd</p>\xc3\xa9");
  // A media type that only begins with text/html counts as HTML too.
  const auto loose = get(files, "/htm");
  EXPECT_EQ(loose.body, "<p>\xef\xbf\xbd</p>");
  EXPECT_TRUE(header(loose, "Content-Security-Policy").has_value());
  // Other files are never touched.
  files.files["/app.js"].bytes = "\xff<meta http-equiv=\"content-security-policy\">";
  // The expected value is the raw content, so both the invalid byte and the meta text must come
  // through in a script.
  EXPECT_EQ(get(files, "/app.js").body, files.files["/app.js"].bytes);
}

TEST(StripCspMetaTagsTest, Cases) {
  // Since an empty expectation stands for "unchanged", a result that is truly empty cannot be
  // written here. Rows that test a removal therefore keep some text, such as "<b>" or "rest",
  // outside the element.
  const std::pair<std::string, std::string> cases[] = {
      // Capitals: removed; the charset meta before it stays.
      {kRendererPage, kRendererPageServed},
      {"<META HTTP-EQUIV=\"CONTENT-SECURITY-POLICY\" CONTENT=\"x\"><b>", "<b>"},
      {"<meta name=a\nhttp-equiv=\"content-security-policy\"\ncontent='x'>rest", "rest"},
      // Every one of them, and nothing around them.
      {"a<meta http-equiv=\"content-security-policy\" content=\"1\">b"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"2\">c",
       "abc"},
      // Only the exact, double-quoted attribute is recognised.
      {"<meta http-equiv='Content-Security-Policy' content=\"x\">", ""},
      {"<meta http-equiv=Content-Security-Policy content=x>", ""},
      {"<meta http-equiv = \"content-security-policy\" content=x>", ""},
      {"<meta http-equiv=\"content-security-policy-report-only\" content=x>", ""},
      // Without "<meta" before it the attribute text stays.
      {"<div http-equiv=\"content-security-policy\">x</div>", ""},
      {"<div http-equiv=\"content-security-policy\"><meta http-equiv=\"content-security-policy\">!",
       "<div http-equiv=\"content-security-policy\">!"},
      // An unfinished element stays, and so does what is before it.
      {"<p>\xc3\xa9</p><meta http-equiv=\"content-security-policy\" content=\"x\"", ""},
      {"<meta http-equiv=\"content-security-policy\">x<meta http-equiv=\"content-security-policy\"",
       "x<meta http-equiv=\"content-security-policy\""},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    // An empty expectation: the text is unchanged.
    EXPECT_EQ(strip_csp_meta_tags(input), expected.empty() ? input : expected);
  }
}

TEST(HasUnsafePathSegmentTest, Cases) {
  using Segments = std::vector<std::string_view>;
  // A segment is judged as a whole: "", "." and ".." are unsafe, while "..." and "..b" pass
  // although they begin with dots. One bad segment at any position is enough, and an empty list is
  // not unsafe.
  const std::pair<Segments, bool> cases[] = {
      {{}, false},
      {{"a"}, false},
      {{"assets", "index.js"}, false},
      {{"...", ".a", "a.", "..b"}, false},
      {{""}, true},
      {{"a", ""}, true},
      {{"."}, true},
      {{"a", "..", "b"}, true},
  };
  for (const auto& [segments, unsafe] : cases) EXPECT_EQ(has_unsafe_path_segment(segments), unsafe);
}

// What Python's urllib.parse.unquote_to_bytes makes of each path (given and
// answered as hex, so no byte is lost on the way).
std::vector<std::string> python_unquote(const std::vector<std::string>& paths) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The process id keeps test processes that run at the same time from overwriting each other's
  // input.
  const auto file = std::filesystem::temp_directory_path() /
                    ("page-render-unquote-" + std::to_string(::getpid()) + ".txt");
  {
    // The enclosing block matters: leaving it flushes and closes the stream before the script
    // opens the file.
    std::ofstream out(file, std::ios::binary);
    for (const std::string& path : paths) {
      for (const char c : path) {
        // Where char is signed, a byte such as 0xC3 is negative and would index outside kHex. As
        // unsigned it splits into 12 and 3 and is written as "c3".
        const auto byte = static_cast<unsigned char>(c);
        out << kHex[byte >> 4] << kHex[byte & 0xf];
      }
      out << '\n';
    }
  }
  // QV_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile time.
  // The single quotes let both paths contain spaces.
  const std::string command = "python3 '" QV_SOURCE_DIR "/tests/page_render/unquote_oracle.py' '" + file.string() + "'";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread adds no terminator, so exactly n bytes are appended. The loop ends at the first read
    // that returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // pclose waits for the script and returns its exit status, so a script that fails is reported
    // here even if it printed something.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    // Records the failure and carries on, so the file is still removed. The empty result is then
    // caught by the size check in the caller.
    ADD_FAILURE() << "cannot run " << command;
  }
  // By now the script has ended, so nothing still needs the file.
  std::filesystem::remove(file);
  std::vector<std::string> decoded;
  std::istringstream lines(text);
  // Each line yields one entry, an empty line included, which keeps the answers in step with the
  // paths.
  for (std::string line; std::getline(lines, line);) {
    std::string bytes;
    // Two digits make one byte, "c3" giving 0xC3; a single character left over at the end is
    // ignored.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    decoded.push_back(std::move(bytes));
  }
  return decoded;
}

// unquote_to_bytes leaves a broken escape as it stands, whereas serve_page_render answers 404, so
// the two are comparable on well-formed escapes alone. "%3F" and "%23" check that the query and
// fragment are cut off before decoding: "/x%3F" must be asked for as "/x?".
TEST(ServePageRenderTest, ValidEscapesDecodeAsPythonDoes) {
  // Pieces of a path whose decoded form is always served: letters, "+",
  // raw and escaped non-ASCII, escapes in either case, and an escaped "%"
  // that must stay a "%".
  const std::vector<std::string> pieces{
      "a", "Z", "9", "-", "_", "~", "+", ".js", "\xc3\xa9", "\xe2\x82\xac",
      "%20", "%41", "%7e", "%7E", "%2B", "%25", "%2541", "%252F", "%C3%A9", "%c3%a9",
      "%E2%82%AC", "%F0%9F%98%80", "%3F", "%23", "%3b", "%40",
  };
  // With a fixed seed the standard defines the sequence of mt19937, and plain % keeps the choices
  // equal on each platform, which the library distributions do not promise. A failure can thus be
  // repeated.
  std::mt19937 random(20261219);
  std::vector<std::string> paths;
  for (int n = 0; n < 300; ++n) {
    std::string path;
    // One to three segments, each followed by zero to seven pieces.
    const int segments = 1 + static_cast<int>(random() % 3);
    for (int s = 0; s < segments; ++s) {
      path += "/x";  // never empty, ".", or ".."
      const int count = static_cast<int>(random() % 8);
      for (int p = 0; p < count; ++p) path += pieces[random() % pieces.size()];
    }
    paths.push_back(std::move(path));
  }
  // All paths go through one call, so Python is started once and not 300 times.
  const auto expected = python_unquote(paths);
  // Must stop the test, because the loop below indexes expected by the position in paths.
  ASSERT_EQ(expected.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    Files files;
    // Names with no entry in Files still give 200 through the fallback, so the status shows that
    // the path was accepted.
    EXPECT_EQ(get(files, "quorvane-render://localhost" + paths[i]).status, 200);
    // The real comparison: the path handed to the resolver must equal Python's decoding byte for
    // byte.
    EXPECT_EQ(files.asked, std::vector<std::string>{expected[i]});
  }
}

}  // namespace
}  // namespace qv::page_render
