// The update commands end to end: the built driver, its updater client
// pointed at the fake release server by a trust file, checks, downloads,
// queues and cancels an update, and what the page relies on is checked where
// it lands: the answers, the "desktop-update-state" events, pending.json and
// the payload in its operation folder. A driver without a trust file runs
// with the built-in settings and may not install anything.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/app_config.h"
#include "core/json.h"
#include "driver_process.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/state_files.h"
#include "update/update_service_fixture.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update::test::text_of;

class UpdateDriverEndToEnd : public update::test::UpdateServiceTest {
 protected:
  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (the trust file and --ca-file)";
#else
    UpdateServiceTest::SetUp();
    // The driver's shell data folder, below its --data-home.
    root_ = driver_home_.path() / "data" / std::string(app::application_identifier()) / "desktop-updates" / "release";
#endif
  }

  void TearDown() override {
    if (driver_) driver_->finish();
    UpdateServiceTest::TearDown();
  }

  void start_driver() {
    driver_ = DriverProcess::start(QV_DRIVER_PATH, {"--data-home", driver_home_.path().string(), "--ca-file",
                                                    server_->ca_file().string()});
    ASSERT_NE(driver_, nullptr);
  }

  // The answer of command `id`: its "ok" value, or the error text as
  // "error: <text>".
  std::string call(int id, std::string_view command, json::Value* state = nullptr) {
    driver_->call(id, command);
    auto line = driver_->answer(id, 60s);
    if (!line) return "<no answer>";
    if (const json::Value* error = line->find("error")) {
      return "error: " + (error->is_string() ? std::string(error->as_string()) : json::write_canonical(*error));
    }
    const json::Value* ok = line->find("ok");
    if (ok == nullptr) return "<no ok>";
    if (state != nullptr) *state = *ok;
    return ok->is_null() ? "null" : "state";
  }

  // The last "desktop-update-state" payload so far.
  std::optional<json::Value> last_state_event() {
    std::optional<json::Value> last;
    for (const json::Value& line : driver_->events()) {
      if (line.find("event")->as_string() == "desktop-update-state") last = *line.find("payload");
    }
    return last;
  }

  ::qv::test::TempDir driver_home_;
  std::unique_ptr<DriverProcess> driver_;
};

TEST_F(UpdateDriverEndToEnd, CheckDownloadQueueAndCancel) {
  answer_checks({release_answer()});
  serve_download();
  start_driver();

  json::Value state;
  ASSERT_EQ(call(1, "update_get_state", &state), "state");
  EXPECT_EQ(text_of(state, "revision"), "0");
  EXPECT_EQ(text_of(state, "transfer"), "idle");
  EXPECT_EQ(text_of(state, "installationBlock"), "null");

  ASSERT_EQ(call(2, "update_check", &state), "state");
  EXPECT_EQ(text_of(state, "check"), "available");
  EXPECT_EQ(text_of(*state.find("release"), "version"), "0.5.0");

  ASSERT_EQ(call(3, "update_begin"), "null");
  auto ready = last_state_event();
  ASSERT_TRUE(ready);
  EXPECT_EQ(text_of(*ready, "transfer"), "ready");
  EXPECT_EQ(text_of(*ready, "downloadedBytes"), std::to_string(payload_.size()));
  auto pending = update::disk::read_pending_update(root_, staged_.keys());
  ASSERT_TRUE(pending && *pending) << "pending.json in " << root_;
  EXPECT_EQ((*pending)->phase, update::UpdatePhase::Ready);
  std::ifstream in(root_ / (*pending)->nonce / "payload.tar.zst", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload_);

  ASSERT_EQ(call(4, "update_install_pending"), "null");
  EXPECT_EQ(text_of(*last_state_event(), "transfer"), "queued");
  EXPECT_EQ(update::disk::read_pending_update(root_, staged_.keys()).value()->phase, update::UpdatePhase::Queued);
  EXPECT_EQ(call(5, "update_begin"), "error: busy");

  ASSERT_EQ(call(6, "update_cancel"), "null");
  EXPECT_EQ(text_of(*last_state_event(), "transfer"), "canceled");
  EXPECT_FALSE(fs::exists(root_ / "pending.json"));

  // Every event carries the next revision.
  int expected = 0;
  for (const json::Value& line : driver_->events()) {
    if (line.find("event")->as_string() != "desktop-update-state") continue;
    EXPECT_EQ(text_of(*line.find("payload"), "revision"), std::to_string(++expected));
  }
  EXPECT_GT(expected, 4);
  EXPECT_EQ(driver_->finish(), 0);
}

TEST_F(UpdateDriverEndToEnd, DefaultBuildSettingsAnswerTrustNotConfigured) {
  trust_env_.reset();
  update::test::ScopedEnv no_file(std::string(update::kTrustFileVariable).c_str(), std::nullopt);
  start_driver();
  json::Value state;
  ASSERT_EQ(call(1, "update_get_state", &state), "state");
  EXPECT_EQ(text_of(state, "installationBlock"), "trust_not_configured");
  EXPECT_EQ(text_of(state, "check"), "idle");
  EXPECT_EQ(call(2, "update_install_pending"), "error: trust_not_configured");
  EXPECT_EQ(call(3, "update_begin"), "error: trust_not_configured");
  EXPECT_EQ(call(4, "update_cancel"), "error: busy");
  EXPECT_EQ(driver_->finish(), 0);
}

}  // namespace
}  // namespace qv::test
