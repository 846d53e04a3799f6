// The generator run as the build runs it, on small front ends of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTool = fs::path(QV_BINARY_DIR) / "tools" / "embed_assets" / "qv_embed_assets";

// Each test gets its own root_ with an empty dist folder as input; the generated out.cpp lands
// beside dist, not in it.
class EmbedToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    fs::create_directory(root_ / "dist");
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "dist" / name) << text;
  }
  // The tool's exit code.
  int run() {
    // The quotes keep paths with blanks as single shell words. The tool's error output is dropped.
    const std::string command =
        "'" + kTool.string() + "' '" + (root_ / "dist").string() + "' '" + (root_ / "out.cpp").string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A tool ended by a signal gives -1,
    // which no test takes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const qv::test::TempDir temp_;
  fs::path root_;
};

TEST_F(EmbedToolTest, PagesWithInlineScriptsAreRefused) {
  struct Case {
    const char* html;
    bool accepted;
  };
  // An attribute must be named exactly src to count, so data-src does not help, and one inline
  // script refuses a page whose other script is external.
  const Case cases[] = {
      {"<script type=\"module\" crossorigin src=\"./assets/a.js\"></script>", true},
      {"<script\nsrc=./a.js></script><p>no scripts here: <scripts></p>", true},
      {"<script>alert(1)</script>", false},
      {"<SCRIPT type=\"module\">import './a.js'</SCRIPT>", false},
      {"<script data-src=\"./a.js\">run()</script>", false},
      {"<script src=\"./a.js\"></script><script>second()</script>", false},
  };
  for (const auto& c : cases) {
    // Opening the stream truncates the file, so each case replaces the page before it.
    write("index.html", c.html);
    EXPECT_EQ(run() == 0, c.accepted) << c.html;
  }
}

TEST_F(EmbedToolTest, EmptyFrontEndGivesAnEmptyTable) {
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(fs::exists(root_ / "out.cpp"));
}

}  // namespace
