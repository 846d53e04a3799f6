// The updater end to end, with the real processes: the test build of the
// application is packed as the build it is (build 3 by default) and
// installed by scripts/install-user in a temporary home; the same
// executable packed as the next build (its test-identity.json says so) is
// published, signed, on the fake release server; the driver checks, downloads and queues it; then the installed
// application is started as a user starts it and hands the update to its
// helper process, which installs the new build and waits for its health
// report.
//
// The failures each leave the old tree byte-identical: a new build failing
// its health acknowledgement, an archive holding a link or a "../" name, and
// a helper killed while it unpacks (the next start restores). The failures
// of the signed text, the keys and the download itself are the driver's
// tests' (update_driver_e2e_test.cpp).
//
// Runs under the display wrapper and a private Secret Service, like the
// application's window tests. Every process the test starts, and every
// process the updater starts from the test's folders, is killed at the end.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "e2e_support.h"
#include "support/release_publisher.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "tools/driver_process.h"
#include "update/payload_checks.h"
#include "update/state_files.h"
#include "update/trust.h"
#include "update/update_folders.h"

namespace qv::test::e2e {
namespace {

const fs::path kApplication = QV_APP_PATH;
const fs::path kDriver = QV_DRIVER_PATH;

// The installed build is the built identity: the driver that stages the
// update and the helper copy in the operation folder run as it. The new
// build is the next one.
const update::InstalledIdentity kBuilt = update::running_installed_identity();
const std::string kOldVersion = kBuilt.version;
const std::uint64_t kOldBuild = kBuilt.build.value_or(0);
constexpr std::string_view kNewVersion = "0.5.0";
const std::uint64_t kNewBuild = kOldBuild + 1;

// Sets an environment variable of this process (and so of every process
// it starts) until destroyed.
class EnvSetting {
 public:
  EnvSetting(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~EnvSetting() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kApplication)) << kApplication;
    ASSERT_TRUE(fs::exists(kDriver)) << kDriver;
    ASSERT_GT(kOldBuild, 0u);
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    for (const char* folder : {"home", "data", "config", "cache", "runtime", "archives", "logs"}) {
      fs::create_directory(root_ / folder);
    }
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    data_ = root_ / "data";
    install_dir_ = data_ / "Quorvane";
    update_root_ = data_ / "com.quorvane.desktop" / "desktop-updates" / "release";

    auto server = ReleaseServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    publisher_ = std::make_unique<ReleasePublisher>(*server_);
    publisher_->write_trust_file(root_ / "trust.json");

    // Everything below the temporary folder; the helper and the builds it
    // starts inherit this environment.
    const std::pair<const char*, std::string> settings[] = {
        {"HOME", (root_ / "home").string()},
        {"XDG_DATA_HOME", data_.string()},
        {"XDG_CONFIG_HOME", (root_ / "config").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
        {"QUORVANE_UPDATE_TRUST_FILE", (root_ / "trust.json").string()},
        {"QUORVANE_TEST_CA_FILE", server_->ca_file().string()},
        // The hand-off works only under the release identifier.
        {"QUORVANE_TEST_APP_IDENTIFIER", std::string(update::disk::kUpdateAppIdentifier)},
    };
    for (const auto& [name, value] : settings) env_.push_back(std::make_unique<EnvSetting>(name, value));
    ::unsetenv("QUORVANE_UPDATE_HEALTH_NONCE");
  }

  void TearDown() override {
    // The builds and helpers the updater started from this test's folders.
    for (int round = 0; round < 50; ++round) {
      const auto left = processes_under(root_);
      if (left.empty()) break;
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      std::this_thread::sleep_for(100ms);
    }
    env_.clear();
    if (HasFailure()) print_logs();
  }

  void print_logs() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "logs", error)) {
      std::string text = read_text(entry.path());
      if (text.size() > 6000) text = "..." + text.substr(text.size() - 6000);
      std::cerr << "---- " << entry.path().filename().string() << "\n" << text << "\n";
    }
  }

  fs::path archive(const std::string& name) const { return root_ / "archives" / name; }

  // The application packed with scripts/make-update-archive.
  void pack(const fs::path& out, std::string_view version, std::uint64_t build) {
    const RunResult packed = run({(source_dir() / "scripts/make-update-archive").string(),
                                  "--test-identity", std::to_string(build), out.string(),
                                  kApplication.string(), std::string(version)});
    ASSERT_TRUE(packed.succeeded()) << packed.output;
  }
  // An archive of exactly the entries of `spec` (write_archive.py).
  void write_archive(const fs::path& out, const std::string& spec) {
    const RunResult made = run({"python3", (source_dir() / "tests/update_e2e/write_archive.py").string(),
                                out.string(), spec});
    ASSERT_TRUE(made.succeeded()) << made.output;
  }
  // The entries of a new-build tree as write_archive.py takes them, before
  // any extra entries.
  std::string new_build_entries(std::string_view version) const {
    return R"({"name":"quorvane-desktop","type":"file","source":")" + kApplication.string() +
           R"("},{"name":"version","type":"file","text":")" + std::string(version) +
           R"(\n"},{"name":"test-identity.json","type":"file","text":"{\"version\":\")" +
           std::string(version) + R"(\",\"build\":)" + std::to_string(kNewBuild) + R"(}\n"})";
  }

  // Build 3 installed by scripts/install-user.
  void install_old_build() {
    const fs::path old_archive = archive("old.tar.zst");
    ASSERT_NO_FATAL_FAILURE(pack(old_archive, kOldVersion, kOldBuild));
    const RunResult installed = run({(source_dir() / "scripts/install-user").string(), old_archive.string()});
    ASSERT_TRUE(installed.succeeded()) << installed.output;
    old_tree_ = tree_picture(install_dir_);
    ASSERT_EQ(old_tree_.count("quorvane-desktop"), 1u);
  }

  // Publishes `payload` as release 0.5.0 of the new build and lets the
  // driver check, download and queue it.
  void stage_and_queue(const fs::path& payload) {
    const update::SignedRelease release = publisher_->release_for(kNewVersion, kNewBuild, payload);
    ASSERT_NO_FATAL_FAILURE(publisher_->publish(release, kOldVersion, kOldBuild, payload));
    auto driver = DriverProcess::start(kDriver.string(), {"--ca-file", server_->ca_file().string()});
    ASSERT_TRUE(driver);
    const auto call = [&](int id, std::string_view command, std::chrono::milliseconds limit) {
      driver->call(id, command);
      const auto answer = driver->answer(id, limit);
      ASSERT_TRUE(answer) << command << " was not answered\n" << driver->stderr_text();
      ASSERT_NE(answer->find("ok"), nullptr) << command << ": " << json::write_canonical(*answer);
    };
    ASSERT_NO_FATAL_FAILURE(call(1, "update_check", 60s));
    ASSERT_NO_FATAL_FAILURE(call(2, "update_begin", 300s));
    ASSERT_NO_FATAL_FAILURE(call(3, "update_install_pending", 30s));
    EXPECT_EQ(driver->finish(), 0) << driver->stderr_text();
    ASSERT_EQ(phase(), "queued");
  }

  std::optional<update::disk::Pending> pending() const {
    if (!fs::exists(update_root_ / "pending.json")) return std::nullopt;
    auto read = update::disk::pending_from_json(read_text(update_root_ / "pending.json"));
    if (!read) return std::nullopt;
    return *read;
  }
  std::string phase() const {
    auto record = pending();
    return record ? std::string(update::update_phase_string(record->phase)) : "<none>";
  }
  fs::path helper_path() const {
    auto record = pending();
    return record ? update_root_ / record->nonce / std::string(update::disk::kHelperFileName) : fs::path();
  }

  // Starts the installed application as a user does.
  std::unique_ptr<Process> start_installed(const std::string& log_name) {
    return std::make_unique<Process>(install_dir_ / "quorvane-desktop", root_ / "logs" / log_name);
  }

  // Waits for the phase to become `expected`, failing at once when it ends
  // in another final phase.
  ::testing::AssertionResult reaches_phase(std::string_view expected, std::chrono::milliseconds limit) {
    std::string seen;
    const bool reached = wait_until(
        [&] {
          seen = phase();
          if (seen == expected) return true;
          return seen != "queued" && seen != "installing" && seen != "awaiting_health";
        },
        limit, 100ms);
    if (reached && seen == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "phase " << seen << ", expected " << expected;
  }

  // Waits until no helper of the pending operation runs any more.
  bool helper_ended(std::chrono::milliseconds limit) {
    const fs::path helper = helper_path();
    return wait_until([&] { return processes_running(helper).empty(); }, limit, 100ms);
  }

  std::string registered_version() const {
    return desktop_entry_value(read_text(data_ / "applications" / "quorvane-desktop.desktop"),
                               "X-Quorvane-Version");
  }
  bool autostart_entry_exists() const {
    return fs::exists(root_ / "config" / "autostart" / std::string(update::disk::kRecoveryEntryFileName));
  }
  std::optional<std::uint64_t> highest_healthy_build() const {
    if (!fs::exists(update_root_ / "device.json")) return std::nullopt;
    auto state = update::disk::device_state_from_json(read_text(update_root_ / "device.json"));
    return state ? state->highest_healthy_build : std::nullopt;
  }

  // The old build was put back and started again: a process runs the
  // restored executable.
  void expect_restored_and_restarted() {
    EXPECT_EQ(tree_picture(install_dir_), old_tree_) << "the old tree changed";
    EXPECT_EQ(registered_version(), kOldVersion);
    EXPECT_FALSE(autostart_entry_exists());
    EXPECT_NE(highest_healthy_build(), kNewBuild);
    EXPECT_TRUE(wait_until([&] { return !processes_running(install_dir_ / "quorvane-desktop").empty(); },
                           60s, 100ms))
        << "the old build was not started again";
  }

  TempDir temp_;
  fs::path root_;
  fs::path data_;
  fs::path install_dir_;
  fs::path update_root_;
  std::unique_ptr<ReleaseServer> server_;
  std::unique_ptr<ReleasePublisher> publisher_;
  std::vector<std::unique_ptr<EnvSetting>> env_;
  std::map<std::string, std::string> old_tree_;
};

TEST_F(UpdateEndToEndTest, InstalledBuildUpdatesItselfAndTheNewBuildConfirmsItsHealth) {
  ASSERT_NO_FATAL_FAILURE(install_old_build());
  const fs::path payload = archive("new.tar.zst");
  ASSERT_NO_FATAL_FAILURE(pack(payload, kNewVersion, kNewBuild));
  ASSERT_NO_FATAL_FAILURE(stage_and_queue(payload));

  // The old build hands over before any window exists and quits.
  auto app = start_installed("old-build.log");
  ASSERT_TRUE(app->started());
  const auto status = app->wait(120s);
  ASSERT_TRUE(status) << "the old build did not quit for the hand-off";
  EXPECT_TRUE(exited_with_zero(status)) << "wait status " << *status;

  ASSERT_TRUE(reaches_phase("healthy", 240s));
  EXPECT_TRUE(helper_ended(30s));
  EXPECT_EQ(highest_healthy_build(), kNewBuild);
  EXPECT_FALSE(autostart_entry_exists());
  EXPECT_EQ(registered_version(), kNewVersion);
  auto record = pending();
  ASSERT_TRUE(record);
  EXPECT_TRUE(fs::exists(update_root_ / "health.json"));

  // The install tree is the new build's tree, and the new build runs from it.
  const fs::path unpacked = root_ / "unpacked";
  fs::create_directory(unpacked);
  ASSERT_TRUE(run({"tar", "--zstd", "-xf", payload.string(), "-C", unpacked.string()}).succeeded());
  auto expected = tree_picture(unpacked);
  auto installed = tree_picture(install_dir_);
  EXPECT_EQ(installed, expected);
  EXPECT_EQ(read_text(install_dir_ / "test-identity.json"),
            "{\"version\":\"0.5.0\",\"build\":" + std::to_string(kNewBuild) + "}\n");
  EXPECT_FALSE(processes_running(install_dir_ / "quorvane-desktop").empty())
      << "the new build is not running";
  // The backup of the old build stays in the operation folder.
  EXPECT_EQ(tree_picture(update_root_ / record->nonce / "previous-app"), old_tree_);
}

TEST_F(UpdateEndToEndTest, NewBuildFailingItsHealthAcknowledgementIsRolledBack) {
  ASSERT_NO_FATAL_FAILURE(install_old_build());
  // The new build runs as 0.5.1 while the release says 0.5.0: its health
  // acknowledgement refuses, and it does not finish starting.
  const fs::path payload = archive("mismatched.tar.zst");
  ASSERT_NO_FATAL_FAILURE(pack(payload, "0.5.1", kNewBuild));
  ASSERT_NO_FATAL_FAILURE(stage_and_queue(payload));

  auto app = start_installed("old-build.log");
  ASSERT_TRUE(app->started());
  ASSERT_TRUE(exited_with_zero(app->wait(120s)));
  ASSERT_TRUE(reaches_phase("rolled_back", 240s));
  EXPECT_TRUE(helper_ended(30s));
  expect_restored_and_restarted();
  EXPECT_FALSE(fs::exists(update_root_ / "health.json"));
}

TEST_F(UpdateEndToEndTest, ArchiveWithALinkOrAParentNameIsNeverUnpackedIntoPlace) {
  ASSERT_NO_FATAL_FAILURE(install_old_build());
  struct Case {
    const char* what;
    const char* file;
    std::string extra;
  };
  const Case cases[] = {
      {"symbolic link", "link", R"({"name":"lib","type":"symlink","target":"/etc"})"},
      {"parent name", "parent", R"({"name":"../escaped","type":"file","text":"outside"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path payload = archive(std::string("bad-") + c.file + ".tar.zst");
    ASSERT_NO_FATAL_FAILURE(write_archive(payload, "[" + new_build_entries(kNewVersion) + "," + c.extra + "]"));
    ASSERT_NO_FATAL_FAILURE(stage_and_queue(payload));

    auto app = start_installed(std::string("old-build-") + c.file + ".log");
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(exited_with_zero(app->wait(120s)));
    ASSERT_TRUE(reaches_phase("rolled_back", 240s));
    EXPECT_TRUE(helper_ended(30s));
    expect_restored_and_restarted();
    EXPECT_FALSE(fs::exists(data_ / "escaped"));
    EXPECT_FALSE(fs::exists(root_ / "escaped"));

    // The restarted old build goes before the next case stages again.
    for (const pid_t pid : processes_running(install_dir_ / "quorvane-desktop")) ::kill(pid, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return processes_running(install_dir_ / "quorvane-desktop").empty(); }, 30s));
  }
}

TEST_F(UpdateEndToEndTest, HelperKilledWhileUnpackingIsRestoredAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(install_old_build());
  // The executable alone takes a while to unpack and flush; an
  // incompressible file makes sure the unpack can be caught at it.
  const fs::path filler = root_ / "filler.bin";
  {
    std::mt19937_64 random(42);
    std::ofstream out(filler, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (int i = 0; i < 64; ++i) {  // 32 MiB
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
    }
  }
  const fs::path payload = archive("large.tar.zst");
  ASSERT_NO_FATAL_FAILURE(write_archive(
      payload, "[" + new_build_entries(kNewVersion) +
                   R"(,{"name":"filler.bin","type":"file","mode":420,"source":")" + filler.string() + R"("}])"));
  fs::remove(filler);
  ASSERT_NO_FATAL_FAILURE(stage_and_queue(payload));

  // Anything new beside the install folder is the unpack target.
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(data_)) before.push_back(entry.path().filename().string());
  const auto unpack_started = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(data_, error)) {
      const std::string name = entry.path().filename().string();
      if (std::find(before.begin(), before.end(), name) == before.end()) return true;
    }
    return false;
  };

  auto app = start_installed("old-build.log");
  ASSERT_TRUE(app->started());
  ASSERT_TRUE(wait_until(unpack_started, 180s, 1ms)) << "the unpack never started; phase " << phase();
  const fs::path helper = helper_path();
  const auto helpers = processes_running(helper);
  ASSERT_FALSE(helpers.empty());
  // The helper and its unpacking child, as a power cut would.
  for (const pid_t pid : helpers) ::kill(pid, SIGKILL);
  ASSERT_TRUE(helper_ended(30s));
  EXPECT_TRUE(exited_with_zero(app->wait(60s)));
  // Killed before the new tree went in, or just after it.
  EXPECT_TRUE(phase() == "installing" || phase() == "awaiting_health") << phase();
  EXPECT_TRUE(autostart_entry_exists()) << "the sign-in recovery entry stays while installing";

  // The next start finds the interrupted installation, starts the recovery
  // helper and quits; the helper puts the old build back.
  auto again = start_installed("next-start.log");
  ASSERT_TRUE(again->started());
  const auto status = again->wait(120s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(exited_with_zero(status)) << "wait status " << *status;
  ASSERT_TRUE(reaches_phase("rolled_back", 240s));
  EXPECT_TRUE(helper_ended(30s));
  expect_restored_and_restarted();
}

}  // namespace
}  // namespace qv::test::e2e
