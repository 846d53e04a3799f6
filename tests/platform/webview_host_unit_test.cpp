// Parts of the webview host that need no display: answer handles, the app
// asset handler, the asset scope rule and the origin rules.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/gtk_bridge_protocol.h"
#include "platform/webview_host.h"
#include "support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// One run of a reply callback: ok is true for a resolve and false for a reject, and json is the
// answer's text.
struct IpcAnswer {
  bool ok;
  std::string json;
};

// Copies share one answered state, so an answer through the copy makes the original refuse its
// own. The return value tells the caller whether its answer was the one delivered.
TEST(ReplyHandle, FirstAnswerWinsAcrossCopies) {
  std::vector<IpcAnswer> answers;
  {
    ReplyHandle reply([&](bool ok, std::string json) { answers.push_back({ok, json}); });
    const ReplyHandle copy = reply;
    EXPECT_FALSE(copy.answered());
    EXPECT_TRUE(copy.resolve(R"({"a":1})"));
    EXPECT_TRUE(reply.answered());
    EXPECT_FALSE(reply.reject(R"("late")"));
    EXPECT_FALSE(copy.resolve("2"));
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].json, R"({"a":1})");
}

// Destroying the inner copy must deliver nothing. Only when the outer handle goes as well does the
// callback run, with a rejection, so a page's call cannot stay pending because native code forgot
// it.
TEST(ReplyHandle, LastCopyDroppedUnansweredRejects) {
  std::vector<IpcAnswer> answers;
  {
    ReplyHandle reply([&](bool ok, std::string json) { answers.push_back({ok, json}); });
    {
      const ReplyHandle copy = reply;
    }
    EXPECT_TRUE(answers.empty()) << "a surviving copy may still answer";
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, kDroppedReplyError);
}

// Eight threads race, half resolving and half rejecting. Callback runs and accepted answers are
// counted apart, so a lost race that still returned true would show even if the callback ran once.
TEST(ReplyHandle, ThreadsRacingToAnswerDeliverExactlyOnce) {
  std::atomic<int> delivered{0};
  std::atomic<int> accepted{0};
  {
    ReplyHandle reply([&](bool, std::string) { ++delivered; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([reply, i, &accepted] {
        const bool won = (i % 2 == 0) ? reply.resolve("1") : reply.reject("2");
        if (won) ++accepted;
      });
    }
    // Joining inside the block means the handle is destroyed before the counts are read; a wrong
    // rejection on that last drop would raise delivered to 2.
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_EQ(accepted.load(), 1);
}

// The first responder answers 204 and refuses the later 200; the second is destroyed unanswered
// and yields 500 by itself. That makes two answers in total, in this order.
TEST(SchemeResponder, AnswersOnceAndDroppedOneAnswers500) {
  std::vector<SchemeResponse> answers;
  {
    SchemeResponder responder([&](SchemeResponse response) { answers.push_back(response); });
    EXPECT_TRUE(responder.respond(SchemeResponse{.status = 204}));
    EXPECT_FALSE(responder.respond(SchemeResponse{.status = 200}));
  }
  {
    SchemeResponder dropped([&](SchemeResponse response) { answers.push_back(response); });
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].status, 204);
  EXPECT_EQ(answers[1].status, 500);
}

// The policy goes out only when the media type before any parameters is text/html in whatever
// letter case, and only when a policy was given. A type that merely begins with the same text does
// not count.
TEST(AppAssetHandler, PolicyHeaderOnHtmlOnlyAnd404ForMissing) {
  struct Case {
    std::string path;
    std::string csp;
    int status;
    std::optional<std::string> policy_header;
  };
  const std::vector<Case> cases = {
      {"/index.html", "default-src 'self'", 200, "default-src 'self'"},
      {"/upper.html", "default-src 'self'", 200, "default-src 'self'"},  // TEXT/HTML;charset
      {"/app.js", "default-src 'self'", 200, std::nullopt},
      {"/htmlish", "default-src 'self'", 200, std::nullopt},  // text/html-sandboxed
      {"/index.html", "", 200, std::nullopt},
      {"/missing", "default-src 'self'", 404, std::nullopt},
  };
  const auto lookup = [](std::string_view path) -> std::optional<AppAsset> {
    if (path == "/index.html") return AppAsset{"text/html", "<p>"};
    if (path == "/upper.html") return AppAsset{"TEXT/HTML;charset=utf-8", "<p>"};
    if (path == "/app.js") return AppAsset{"text/javascript", "1"};
    if (path == "/htmlish") return AppAsset{"text/html-sandboxed", "x"};
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " csp=" + c.csp);
    const SchemeHandler handler = make_app_asset_handler(lookup, c.csp);
    // The responder writes into this local, and it is read right after the call, so the handler
    // has to answer before it returns.
    std::optional<SchemeResponse> answer;
    handler(SchemeRequest{.uri = "quorvane://localhost" + c.path, .method = "GET", .path = c.path},
            SchemeResponder([&](SchemeResponse response) { answer = std::move(response); }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // Stays empty when the header is missing, which lets the comparison tell a missing header from
    // one with an empty value.
    std::optional<std::string> policy;
    for (const auto& [name, value] : answer->headers)
      if (name == "Content-Security-Policy") policy = value;
    EXPECT_EQ(policy, c.policy_header);
  }
}

// The path after the scheme and host carries an absolute file path, either percent-encoded behind
// one extra slash or plain. Escapes are decoded once: a%25b becomes a%b, and that new percent sign
// is not read again. A zero byte, a cut-off or non-hex escape and an empty path give nothing.
TEST(AssetFilePath, DecodesAbsolutePathsAndRefusesBrokenOnes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/%2Fhome%2Fu%2Fa.png", "/home/u/a.png"},  // encodeURIComponent form
      {"/home/u/a.png", "/home/u/a.png"},          // plain form
      {"/%2Fdir%20with%20space%2Fa%25b.png", "/dir with space/a%b.png"},
      {"/%2Fa%2F..%2Fb", "/a/../b"},  // decoded as is; the scope check resolves it
      {"/%2Fa%00.png", std::nullopt},
      {"/%2Fa%2", std::nullopt},
      {"/%zz", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri_path, expected] : cases) {
    SCOPED_TRACE(uri_path);
    EXPECT_EQ(asset_file_path(uri_path), expected);
  }
}

// The comparison goes by path components and not by text, so /cache/objects2 is not below
// /cache/objects. The path that climbs out through a dot-dot part is refused although its text
// begins with the root.
TEST(IsBelowRoot, ComparesWholeComponents) {
  const fs::path root = "/cache/objects";
  const std::vector<std::pair<fs::path, bool>> cases = {
      {"/cache/objects/a.png", true},
      {"/cache/objects/ab/cd/e.png", true},
      {"/cache/objects", false},     // the root itself is no file below it
      {"/cache/objects/", false},
      {"/cache/objects2/a.png", false},  // shares the text prefix only
      {"/cache/a.png", false},
      {"/cache/objects/../a.png", false},
      {"cache/objects/a.png", false},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(is_below_root(path, root), expected);
    // A trailing slash gives a path an extra empty last component when it is iterated; a root
    // written that way must give the same results.
    EXPECT_EQ(is_below_root(path, "/cache/objects/"), expected);
  }
}

// A scope folder with files inside and outside it, and links both ways.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the folders and links below would be made relative to the working
    // directory. A fatal failure here also keeps the test body from running.
    ASSERT_FALSE(temp_.path().empty());
    base_ = temp_.path();
    root_ = base_ / "objects";
    fs::create_directories(root_ / "ab");
    fs::create_directories(base_ / "objects2");
    write(root_ / "ab" / "inside.png");
    write(base_ / "outside.png");
    write(base_ / "objects2" / "sibling.png");
    fs::create_symlink(base_ / "outside.png", root_ / "ab" / "escape.png");
    fs::create_symlink(root_ / "ab" / "inside.png", base_ / "link-in.png");
    // Makes objects/up/outside.png look as if it were below the root while it really is the file
    // outside it.
    fs::create_symlink(base_, root_ / "up");
  }
  static void write(const fs::path& path) { std::ofstream(path) << "x"; }

  test::TempDir temp_;
  fs::path base_;
  fs::path root_;
};

// The text of a path decides nothing here; where it leads does. A link outside the root may be
// used if it ends at a file inside, and a link inside is refused if it ends outside. Folders,
// missing files and relative paths are refused too.
TEST_F(AssetScope, ResolvesLinksBeforeTheRootCheck) {
  const std::vector<std::pair<fs::path, bool>> cases = {
      {root_ / "ab" / "inside.png", true},
      {base_ / "link-in.png", true},  // a link from outside to a file inside
      {root_ / "ab" / ".." / "ab" / "inside.png", true},
      {root_ / "ab" / "escape.png", false},  // a link inside pointing out
      {root_ / "up" / "outside.png", false},  // a linked folder pointing out
      {root_ / ".." / "outside.png", false},
      {base_ / "outside.png", false},
      {base_ / "objects2" / "sibling.png", false},
      {root_ / "ab", false},  // a folder, not a file
      {root_, false},
      {root_ / "ab" / "missing.png", false},
      {fs::path("objects/ab/inside.png"), false},  // relative
  };
  for (const auto& [path, allowed] : cases) {
    SCOPED_TRACE(path.string());
    const auto resolved = resolve_in_scope(path, root_);
    EXPECT_EQ(resolved.has_value(), allowed);
    if (resolved) {
      // The three allowed paths are different routes to one file, so they must give the same
      // link-free path. The expected value is made canonical as well, since the temporary folder
      // may itself be reached through a link.
      EXPECT_EQ(*resolved, fs::canonical(root_ / "ab" / "inside.png"));
    }
  }
}

// The root has to be resolved like the file: inside.png resolves to a path under objects, which is
// not below root-link as text. A root that does not exist allows nothing.
TEST_F(AssetScope, RootReachedThroughALinkStillConfines) {
  fs::create_symlink(root_, base_ / "root-link");
  EXPECT_TRUE(resolve_in_scope(root_ / "ab" / "inside.png", base_ / "root-link"));
  EXPECT_FALSE(resolve_in_scope(base_ / "outside.png", base_ / "root-link"));
  EXPECT_FALSE(resolve_in_scope(root_ / "ab" / "inside.png", base_ / "no-such-root"));
}

TEST(AppOrigin, MatchesSchemeAndHostExactly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"quorvane://localhost/index.html", true},
      {"quorvane://localhost", true},
      {"QUORVANE://LocalHost/x?y#z", true},
      {"quorvane://localhost?x", true},
      {"quorvane://localhost.evil.example/", false},
      {"quorvane://localhost@evil.example/", false},
      {"quorvane://user@localhost/", false},
      {"quorvane://localhost:8080/", false},
      {"quorvane:localhost/", false},
      {"quorvane-render://localhost/", false},
      {"https://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(is_app_origin(uri, "quorvane", "localhost"), expected);
  }
}

// A call passes only if it comes from the main frame and both addresses, the frame's and the
// webview's, have the app origin. Each refused row breaks one of these conditions while the others
// hold, except the foreign sub-frame, which breaks two.
TEST(IpcRefusal, OnlyTheTopFrameOfAnAppPageMayCall) {
  constexpr std::string_view kApp = "quorvane://localhost/index.html";
  constexpr std::string_view kOther = "quorvane-render://localhost/page.html";
  struct Case {
    bool main_frame;
    std::string_view frame_uri;
    std::string_view view_uri;
    bool refused;
  };
  const std::vector<Case> cases = {
      {true, kApp, kApp, false},
      {false, kApp, kApp, true},     // a same-origin sub-frame
      {false, kOther, kApp, true},   // a foreign sub-frame
      {true, kOther, kApp, true},    // frame says foreign
      {true, kApp, kOther, true},    // webview moved to a foreign page
      {true, kApp, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frame_uri) + " in " + std::string(c.view_uri));
    EXPECT_EQ(bridge::ipc_refusal(c.main_frame, c.frame_uri, c.view_uri, "quorvane", "localhost")
                  .has_value(),
              c.refused);
  }
}

// An address with its own scheme is kept unchanged; others are joined to the app origin with
// exactly one slash. The colon in x=a:b comes after the question mark and must not be taken for
// the end of a scheme.
TEST(WindowUrl, AppRelativeAddressesGetTheAppOrigin) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "quorvane://localhost/index.html"},
      {"/index.html", "quorvane://localhost/index.html"},
      {"", "quorvane://localhost/"},
      {"sub/page.html?x=a:b", "quorvane://localhost/sub/page.html?x=a:b"},
      {"qvother://localhost/remote.html", "qvother://localhost/remote.html"},
      {"about:blank", "about:blank"},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(resolve_window_url(url, "quorvane", "localhost"), expected);
  }
}

TEST(JsonQuote, EscapesWhatJsonRequires) {
  EXPECT_EQ(bridge::json_quote("a\"b\\c\nd\x01"), R"("a\"b\\c\nd\u0001")");
  EXPECT_EQ(bridge::json_quote("é"), "\"é\"");
}

TEST(HostInit, ReportsMissingDisplayInsteadOfAborting) {
  // This style starts the test program afresh for the child instead of only forking, so threads or
  // toolkit state from earlier tests do not reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child, so the variables stay set for the tests in this process. The
  // exit code is 0 only if init returned an error that carries a message; an abort inside init
  // would end the child differently and fail the test.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        auto host = Host::init({});
        std::_Exit(!host && !host.error().message.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::platform
