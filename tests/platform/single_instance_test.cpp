#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::mode_of;
using test::TempDir;

constexpr std::string_view kId = "com.quorvane.desktop.development";

// Collects the launches a primary receives on its listener thread.
class Inbox {
 public:
  SingleInstance::Callback callback() {
    return [this](LaunchInfo launch) {
      std::lock_guard lock(mu_);
      launches_.push_back(std::move(launch));
      cv_.notify_all();
    };
  }
  // The launches once there are `count`, or what arrived within the wait.
  std::vector<LaunchInfo> wait_for(std::size_t count, std::chrono::milliseconds wait = 5s) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return launches_.size() >= count; });
    return launches_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<LaunchInfo> launches_;  // guarded by mu_
};

enum class Sent { no_connection, unconfirmed, confirmed };

// Sends raw bytes to the primary's socket and reads its answer.
Sent send_raw(const fs::path& socket, std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  Sent result = Sent::no_connection;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    result = Sent::unconfirmed;
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      ::shutdown(fd, SHUT_WR);
      char ack;
      if (::recv(fd, &ack, 1, 0) == 1) result = Sent::confirmed;
    }
  }
  ::close(fd);
  return result;
}

// A well-formed hand-over of the launch {args: {"x"}, cwd: ""}, written out
// by hand: magic, payload size 13, one argument of one byte, empty cwd.
constexpr std::string_view kHandWrittenLaunch{"QVS1\x0d\0\0\0\x01\0\0\0\x01\0\0\0x\0\0\0\0", 21};

// A forked child that runs `body` (its exit code) only once released, so the
// parent can make ready what the child will meet. Fork before any thread
// starts, so the child is a plain single-threaded process.
class HeldChild {
 public:
  explicit HeldChild(const std::function<int()>& body) {
    int go[2];
    if (::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go[1]);
      char byte;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);
      ::_exit(body());
    }
    ::close(go[0]);
    if (pid_ < 0) {
      ::close(go[1]);
      return;
    }
    go_ = go[1];
  }
  ~HeldChild() {
    // A test that stopped early still ends and reaps its child: with the
    // pipe closed unwritten, the child exits at once.
    if (go_ >= 0) ::close(go_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  bool started() const { return pid_ > 0; }

  bool release() {
    const bool sent = ::write(go_, "g", 1) == 1;
    ::close(go_);
    go_ = -1;
    return sent;
  }

  // The child's exit code once it has ended; nothing when it did not exit.
  std::optional<int> exit_code() {
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (waited <= 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  fs::path runtime_dir() const { return tmp_.path(); }

  std::unique_ptr<SingleInstance> claim_primary(Inbox& inbox) {
    auto claim = claim_single_instance(runtime_dir(), kId, LaunchInfo{{"first"}, "/"}, inbox.callback());
    EXPECT_TRUE(claim) << single_instance_error_name(claim.error().code) << " " << claim.error().detail;
    if (!claim) return nullptr;
    EXPECT_FALSE(claim->handed_over());
    return std::move(claim->primary);
  }

  TempDir tmp_;
};

const LaunchInfo kSecondLaunch{
    {"/usr/bin/quorvane", "--flag", "with space", "quote\"s and $(not run)", "", "ünïcode"},
    "/home/someone/work dir"};

TEST_F(SingleInstanceTest, SecondClaimHandsItsLaunchToThePrimary) {
  Inbox inbox;
  auto primary = claim_primary(inbox);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->socket_path(), runtime_dir() / (std::string(kId) + ".sock"));
  EXPECT_EQ(mode_of(primary->socket_path()), 0600u);

  auto second = claim_single_instance(runtime_dir(), kId, kSecondLaunch, nullptr);
  ASSERT_TRUE(second) << second.error().detail;
  EXPECT_TRUE(second->handed_over());

  const auto launches = inbox.wait_for(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], kSecondLaunch);
}

TEST_F(SingleInstanceTest, SecondProcessHandsOverAndExitsZero) {
  // Forked before the primary starts its thread.
  HeldChild child([&] {
    auto claim = claim_single_instance(runtime_dir(), kId, kSecondLaunch, nullptr);
    return !claim ? 2 : claim->handed_over() ? 0 : 1;
  });
  ASSERT_TRUE(child.started());
  Inbox inbox;
  auto primary = claim_primary(inbox);
  ASSERT_TRUE(primary);
  ASSERT_TRUE(child.release());

  const auto exit_code = child.exit_code();
  ASSERT_TRUE(exit_code);
  EXPECT_EQ(*exit_code, 0);
  const auto launches = inbox.wait_for(1);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], kSecondLaunch);
}

TEST_F(SingleInstanceTest, CrashedPrimaryLeavesNothingThatBlocksTheNext) {
  // A primary that dies without cleaning up leaves its socket file behind.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claim = claim_single_instance(runtime_dir(), kId, LaunchInfo{{"crashing"}, "/"}, nullptr);
    if (!claim || claim->handed_over()) ::_exit(1);
    ::_exit(0);  // no destructor runs: the file stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(runtime_dir() / (std::string(kId) + ".sock")));

  Inbox inbox;
  auto primary = claim_primary(inbox);
  ASSERT_TRUE(primary);
  auto second = claim_single_instance(runtime_dir(), kId, kSecondLaunch, nullptr);
  ASSERT_TRUE(second) << second.error().detail;
  EXPECT_TRUE(second->handed_over());
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

TEST_F(SingleInstanceTest, ReleasedGuardCanBeClaimedAgain) {
  Inbox inbox;
  auto primary = claim_primary(inbox);
  ASSERT_TRUE(primary);
  const fs::path socket = primary->socket_path();
  primary.reset();
  EXPECT_FALSE(fs::exists(socket));

  Inbox next;
  EXPECT_TRUE(claim_primary(next));
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedAndServiceGoesOn) {
  Inbox inbox;
  auto primary = claim_primary(inbox);
  ASSERT_TRUE(primary);

  using namespace std::string_literals;
  const std::string malformed[] = {
      "XXXX\x04\0\0\0\0\0\0\0"s,                  // wrong magic
      "QVS1\xff\xff\xff\x7f"s,                        // beyond the size limit
      "QVS1\x08\0\0\0\x01\0\0\0\x09\0\0\0"s,          // argument longer than the message
      "QVS1\x09\0\0\0\0\0\0\0\0\0\0\0\0"s,            // a byte after the cwd
      "QVS1\x10\0\0\0"s,                              // cut short
      "QVS1\x04\0\0\0\x01\x10\0\0"s,                  // more arguments than allowed
  };
  for (const auto& bytes : malformed) {
    EXPECT_EQ(send_raw(primary->socket_path(), bytes), Sent::unconfirmed) << "a malformed message was confirmed";
  }
  // The same channel takes a well-formed one.
  EXPECT_EQ(send_raw(primary->socket_path(), kHandWrittenLaunch), Sent::confirmed);
  ASSERT_EQ(inbox.wait_for(1).size(), 1u);
  EXPECT_EQ(inbox.wait_for(1)[0], (LaunchInfo{{"x"}, ""}));

  auto second = claim_single_instance(runtime_dir(), kId, kSecondLaunch, nullptr);
  ASSERT_TRUE(second) << second.error().detail;
  const auto launches = inbox.wait_for(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1], kSecondLaunch);
}

TEST_F(SingleInstanceTest, UnsafeRuntimeFolderOrIdentifierIsRefused) {
  const fs::path open_dir = runtime_dir() / "open";
  fs::create_directory(open_dir);
  fs::permissions(open_dir, fs::perms(0777));
  const fs::path link = runtime_dir() / "link";
  fs::create_directory_symlink(runtime_dir(), link);

  struct Case {
    fs::path dir;
    std::string_view id;
    SingleInstanceErrorCode expected;
  };
  const Case cases[] = {
      {open_dir, kId, SingleInstanceErrorCode::unsafe_folder},
      {link, kId, SingleInstanceErrorCode::unsafe_folder},
      {runtime_dir() / "missing", kId, SingleInstanceErrorCode::unsafe_folder},
      {runtime_dir(), "", SingleInstanceErrorCode::invalid_identifier},
      {runtime_dir(), "../escape", SingleInstanceErrorCode::invalid_identifier},
      {runtime_dir(), "a/b", SingleInstanceErrorCode::invalid_identifier},
      {runtime_dir() / std::string(120, 'd'), "x", SingleInstanceErrorCode::path_too_long},
  };
  fs::create_directory(runtime_dir() / std::string(120, 'd'));
  fs::permissions(runtime_dir() / std::string(120, 'd'), fs::perms(0700));
  for (const auto& c : cases) {
    auto claim = claim_single_instance(c.dir, c.id, LaunchInfo{}, nullptr);
    ASSERT_FALSE(claim) << c.dir << " " << c.id;
    EXPECT_EQ(claim.error().code, c.expected) << c.dir << " " << c.id;
  }
}

TEST_F(SingleInstanceTest, LaunchFromAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  HeldChild child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 4;
    // As the other user the lock file is out of reach, but the socket is
    // open to all (the test made it so): a well-formed launch sent by hand
    // must still go unconfirmed.
    return static_cast<int>(send_raw(runtime_dir() / (std::string(kId) + ".sock"), kHandWrittenLaunch));
  });
  ASSERT_TRUE(child.started());
  Inbox inbox;
  auto primary = claim_primary(inbox);
  ASSERT_TRUE(primary);
  // Open the way for the other user; only the peer check remains.
  fs::permissions(runtime_dir(), fs::perms(0711));
  fs::permissions(primary->socket_path(), fs::perms(0777));
  ASSERT_TRUE(child.release());

  const auto exit_code = child.exit_code();
  ASSERT_TRUE(exit_code);
  EXPECT_EQ(*exit_code, static_cast<int>(Sent::unconfirmed))
      << "0: the other user could not connect; 2: its launch was confirmed";
  EXPECT_TRUE(inbox.wait_for(1, 300ms).empty());
  // The same bytes from this user are taken: only the sender differed.
  EXPECT_EQ(send_raw(primary->socket_path(), kHandWrittenLaunch), Sent::confirmed);
  EXPECT_EQ(inbox.wait_for(1).size(), 1u);
}

}  // namespace
}  // namespace qv::platform
