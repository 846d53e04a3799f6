/*
 * Runs Opener against a shell script written into a temporary folder and checks what the script
 * was handed. A launch leaves a file there with the argument count and the first argument, and the
 * test polls for that file because the command runs in another process. Refused addresses are
 * checked the other way round, by the error code and by no such file turning up.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;

// Waits for a file that a child process writes (renamed into place whole).
std::optional<std::string> wait_for_file(const fs::path& path) {
  for (auto give_up = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < give_up;
       std::this_thread::sleep_for(10ms)) {
    if (fs::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    }
  }
  return std::nullopt;
}

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records how many arguments it got and the first one, byte for byte.
    script_ = tmp_.path() / "record-opener";
    // The unnamed stream closes at the end of this statement, before the script can be run; Linux
    // refuses to execute a file still open for writing.
    std::ofstream(script_) << "#!/bin/sh\n"
                           << "out='" << (tmp_.path() / "received").string() << "'\n"
                           << "printf '%s\\n%s' \"$#\" \"$1\" > \"$out.tmp\"\n"
                           << "mv \"$out.tmp\" \"$out\"\n";
    fs::permissions(script_, fs::perms(0700));
  }

  fs::path received() const { return tmp_.path() / "received"; }

  TempDir tmp_;
  fs::path script_;
};

TEST_F(OpenerTest, OverrideCommandGetsTheAddressAsItsOnlyArgument) {
  const Opener opener(script_.string());
  // Four of the addresses would create this file if a shell expanded their substitution, semicolon
  // or redirection.
  const std::string canary = (tmp_.path() / "interpreted").string();
  const std::string addresses[] = {
      "https://docs.example.test/guide?x=1&y=2#top",
      "https://example.test/$(touch " + canary + ")",
      "https://example.test/`touch " + canary + "`",
      "https://example.test/a;touch " + canary + "|cat&&true",
      "mailto:someone@example.test?subject=two words 'quoted' \"double\" *",
      "tel:+1-555-0100 > " + canary,
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    // A record left by the previous address would be found at once and compared with the wrong
    // text.
    fs::remove(received());
    ASSERT_TRUE(opener.open(address));
    const auto got = wait_for_file(received());
    ASSERT_TRUE(got) << "the opener command did not run";
    EXPECT_EQ(*got, "1\n" + address);
  }
  EXPECT_FALSE(fs::exists(canary)) << "part of an address was run by a shell";
}

TEST_F(OpenerTest, AddressesACommandWouldMisreadAreRefused) {
  const Opener opener(script_.string());
  using namespace std::string_literals;
  // The s suffix keeps the text after the zero byte; as a plain C string the last address would
  // end there and lose what makes it invalid.
  for (const std::string& address :
       {""s, "--help"s, "-x https://example.test"s, "https://a.test/\nsecond"s, "https://a.test/\0b"s}) {
    auto result = opener.open(address);
    ASSERT_FALSE(result) << address;
    EXPECT_EQ(result.error().code, OpenErrorCode::invalid_address) << address;
  }
  // Absence cannot be polled for, so a command started by mistake gets 100 ms to leave its record.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(received()));
}

TEST_F(OpenerTest, MissingOverrideCommandIsAnError) {
  const Opener opener((tmp_.path() / "no-such-command").string());
  auto result = opener.open("https://example.test/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, OpenErrorCode::launch_failed);
}

}  // namespace
}  // namespace qv::platform
