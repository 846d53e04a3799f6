/*
 * Gives a test a whole update service setup whose server answers, time and files it controls.
 * SetUp clears the suite's shared server, fits the staged release to this build and writes the
 * trust file. A test then scripts the server, starts a service from settings() and reads the
 * outcome from the returned state, the recorded events and the files under root_. Server scripts,
 * trust file and staged record are prepared before the service or command that uses them. The
 * service's callbacks share the clock offset and the event log with the fixture, so both can be
 * used while a service runs.
 */
#pragma once
// Fixture of the update service tests: a fake release server on loopback, a
// trust file naming it and a key made for the test, a shell data folder in a
// temporary directory, a release newer than the running build signed with
// that key, controllable clocks, and the events the service sends.
//
// Header-only. Test thread only, apart from the event recorder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "support/json_reading.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/staged_update_fixture.h"
#include "update/state_files.h"
#include "update/trust.h"
#include "update/update_service.h"

namespace qv::update::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string base64_of(std::string_view bytes) {
  // The payload is random bytes, which a JSON string cannot carry as they are, so serve_download
  // sends it as Base64 text.
  return crypto::base64_encode(
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      crypto::Base64Variant::Standard);
}

// The body of a release check answer for `manifest`.
inline std::string manifest_body(const ReleaseManifest& manifest) {
  // The manifest is written by the serializer of a whole pending record: it is wrapped in a
  // throwaway record, the text is parsed back, and the "manifest" member alone is written out
  // again.
  disk::Pending holder;
  holder.nonce = std::string(kStagedNonce);
  holder.manifest = manifest;
  const json::Value value = ::qv::test::parsed(disk::pending_to_json(holder));
  return json::write_canonical(*value.find("manifest"));
}

// Events as the page would see them.
class EventLog {
 public:
  // Runs on whichever thread the service emits from, such as the second thread a test gives to
  // update_begin, so the append is made under the lock.
  void record(std::string_view event, std::string payload) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
    changed_.notify_all();
  }
  // Parses the payloads in the order they were recorded. An event with another name fails the test
  // but is still returned, so the indexes match the log.
  std::vector<json::Value> states() const {
    std::lock_guard lock(mutex_);
    std::vector<json::Value> out;
    for (const auto& [name, payload] : events_) {
      EXPECT_EQ(name, "desktop-update-state");
      out.push_back(::qv::test::parsed(payload));
    }
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  // Waits until some event's payload satisfies `match`.
  bool wait_for(const std::function<bool(const json::Value&)>& match,
                std::chrono::milliseconds timeout = 20s) {
    std::unique_lock lock(mutex_);
    // The whole log is scanned again at each wake-up, so an event recorded before the call counts
    // too. `match` runs with the mutex held and must not call this log, or it would deadlock. On a
    // timeout the result is false.
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& [name, payload] : events_) {
        if (match(::qv::test::parsed(payload))) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Event name and JSON payload, oldest first.
  std::vector<std::pair<std::string, std::string>> events_;
};

// Gives one member as text for comparison, telling an absent member ("<absent>") from a null one
// ("null"). Numbers and objects come back as canonical JSON, so a revision of 2 compares equal to
// "2".
inline std::string text_of(const json::Value& state, std::string_view member) {
  const json::Value* value = state.find(member);
  if (value == nullptr) return "<absent>";
  if (value->is_null()) return "null";
  if (value->is_string()) return std::string(value->as_string());
  return json::write_canonical(*value);
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = ::qv::test::ReleaseServer::start();
    ASSERT_TRUE(started) << started.error();
    // The suite takes over ownership here, and TearDownTestSuite deletes the server.
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // If the server did not start, the pointer is still null, and this stops SetUp before it is
    // used.
    ASSERT_NE(server_, nullptr);
    // The server outlives the single test, so the scripts and the request log of the one before
    // must be dropped.
    server_->control("/__test/reset");
    shell_data_ = home_.path() / "data" / "com.quorvane.desktop";
    // Must be the folder the service derives from shell_data_folder, as the tests both plant
    // records here and look here for results.
    root_ = shell_data_ / "desktop-updates" / "release";
    identity_ = running_installed_identity();

    // The staged fixture's release, moved to this build's architecture.
    payload_ = std::string(96 * 1024, '\0');
    // The span views the string's own buffer, so the 96 * 1024 = 98304 bytes are filled in place.
    // identity_ and payload_ must both be set before for_this_build reads them.
    std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(payload_.data()), payload_.size());
    ASSERT_TRUE(crypto::random_bytes(bytes));
    for_this_build(staged_);
    write_trust_file(true);
  }

  // The staged release moved to this build's architecture, with the payload.
  void for_this_build(test::StagedUpdate& staged) {
    // Tests that edit this manifest later call sign() themselves before they serve it.
    disk::Pending& p = staged.pending();
    p.previous = identity_;
    p.manifest.current_version = identity_.version;
    p.manifest.current_build = identity_.build;
    p.manifest.release.architecture = identity_.architecture;
    p.manifest.release.channel = identity_.channel;
    staged.set_payload(payload_);
  }

  void TearDown() override {
    // A test may have stopped this service already, so stop() can come a second time here.
    // Services a test starts without start() are not held in service_, and the test stops them
    // itself.
    if (service_) service_->stop();
    service_.reset();
  }

  // The trust file: the server as origin and CDN base, the test's key, and a
  // policy that allows (or refuses) installing.
  void write_trust_file(bool policy_allows) { write_trust_file(policy_allows, staged_.keys()); }
  void write_trust_file(bool policy_allows, const std::vector<TrustedKey>& keys) {
    json::Writer w;
    w.begin_object().key("trust").begin_object();
    w.member("origin", server_->origin());
    w.key("cdn_bases").begin_array().string(server_->url("/cdn0/")).end_array();
    w.key("keys").begin_array();
    for (const TrustedKey& key : keys) {
      w.begin_object().member("id", key.id).member("public_key", key.public_key).member("revoked", key.revoked).end_object();
    }
    w.end_array();
    w.key("windows_publishers_sha256").begin_array().end_array();
    w.end_object();
    w.key("policy").begin_object();
    // The one member that policy_allows changes; the rest of the policy is the same in both
    // variants.
    w.member("schema_version", 1).member("windows_nsis_current_user", policy_allows);
    w.member("rollback_schema_compatible", true).member("acceptance_sha256", std::string(64, 'b'));
    w.end_object().end_object();
    trust_file_ = home_.path() / "trust.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the variable names it. Truncating lets a test call this again after SetUp.
    std::ofstream(trust_file_, std::ios::binary | std::ios::trunc) << w.take();
    trust_env_.emplace(std::string(kTrustFileVariable).c_str(), trust_file_.string());
  }

  // Each call gives new settings that share one clock and one event log, so services started in
  // turn within a test add to the same log.
  UpdateServiceSettings settings() {
    UpdateServiceSettings s;
    s.shell_data_folder = shell_data_;
    s.user_agent = "QuorvaneDesktop/test";
    s.interface_origin = {.scheme = "quorvane", .local_host = "localhost"};
    // The shared pointer is captured by value, so the log stays alive for as long as the callback
    // does.
    s.emit = [log = events_](std::string_view event, std::string payload) {
      log->record(event, std::move(payload));
    };
    s.clock.monotonic = [offset = offset_] {
      return std::chrono::steady_clock::time_point(std::chrono::hours(1000) + std::chrono::seconds(offset->load()));
    };
    // Both clocks move by the same offset: after advance(61s) this one reads 10:01:01 and the
    // monotonic one is 61 s further too, so waits and displayed times agree.
    s.clock.utc = [offset = offset_] {
      return std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 19).time_since_epoch() +
                                                   std::chrono::hours(10) + std::chrono::seconds(offset->load()));
    };
    s.extra_ca_file = server_->ca_file();
    s.loop_timing.first_wait = std::chrono::hours(10);  // the loop stays out of the way
    s.download_limits.retry_base = 10ms;
    return s;
  }

  std::shared_ptr<UpdateService> start() {
    service_ = start_update_service(settings());
    // A null service is reported but still returned, because a fatal ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_NE(service_, nullptr);
    return service_;
  }

  // Atomic, because the service may read the clocks from another thread. No real time passes.
  void advance(std::chrono::seconds by) { offset_->fetch_add(by.count()); }

  // Check answers, in order.
  void answer_checks(const std::vector<std::string>& answers) {
    // The answers are JSON texts already and are joined unquoted: a and b give {"answers":[a,b]}.
    std::string body = "{\"answers\":[";
    for (std::size_t i = 0; i < answers.size(); ++i) body += (i ? "," : "") + answers[i];
    server_->control("/__test/check", body + "]}");
  }
  static std::string answer(int status, std::string_view body, std::string_view headers = "[]") {
    // The body is escaped as a JSON string, while `headers` goes in raw and must be a JSON array
    // of name and value pairs, such as [["Retry-After","120"]].
    json::Writer w;
    w.begin_object().member("status", status).member("body", body).key("headers").raw(headers).end_object();
    return w.take();
  }
  std::string manifest_answer(const ReleaseManifest& manifest) { return answer(200, manifest_body(manifest)); }
  std::string release_answer() { return manifest_answer(staged_.pending().manifest); }

  // The redirect request and the CDN serve this release's payload.
  void serve_download(std::string cdn_settings = "") {
    const SignedRelease& r = staged_.pending().manifest.release;
    json::Writer w;
    w.begin_object().member("status", 307).key("headers").begin_array();
    // The checksum comes from the signed manifest and not from payload_, so a test that alters
    // payload_ makes the CDN serve bytes that do not match it.
    w.begin_array().string("x-checksum-sha256").string(r.sha256).end_array();
    w.begin_array().string("Location").string(server_->url("/cdn0/" + r.object_key)).end_array();
    w.end_array().end_object();
    server_->control("/__test/download", w.take());
    // cdn_settings holds bare members without braces, such as "drops":1, and is appended to the
    // object below.
    if (!cdn_settings.empty()) cdn_settings = "," + cdn_settings;
    server_->control("/__test/cdn", "{\"payload_b64\":\"" + base64_of(payload_) + "\",\"etag\":\"\\\"v1\\\"\"" +
                                        cdn_settings + "}");
  }

  // Release check requests the server saw since the last reset.
  std::size_t check_requests() {
    std::size_t n = 0;
    // Kept in a local because the loop walks an array inside it.
    const json::Value log = server_->requests();
    for (const json::Value& r : log.find("requests")->as_array()) {
      if (r.find("path")->as_string().starts_with("/application/desktop/v1/releases/")) ++n;
    }
    return n;
  }

  // pending.json with `phase`, and the payload in its operation folder.
  void stage(UpdatePhase phase, bool with_payload = true) {
    // A copy, so staged_ keeps its own phase. Calling this while a service runs stands for another
    // process changing the record.
    disk::Pending pending = staged_.pending();
    pending.phase = phase;
    ASSERT_TRUE(disk::ensure_update_dir(root_));
    ASSERT_TRUE(disk::write_pending_update(root_, pending));
    if (with_payload) {
      fs::create_directories(root_ / pending.nonce);
      // Opening for output truncates, so staging again restores a payload that a test has
      // overwritten.
      std::ofstream(root_ / pending.nonce / "payload.tar.zst", std::ios::binary) << payload_;
    }
  }

  std::vector<std::string> root_entries() {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code overload a folder that does not exist gives an empty list instead of an
    // exception. Directory order is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(root_, ec)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  static constexpr UpdateCaller kPage{.window_label = "main", .url = "quorvane://localhost/index.html"};

  static ::qv::test::ReleaseServer* server_;
  ::qv::test::TempDir home_;
  fs::path shell_data_;
  fs::path root_;
  fs::path trust_file_;
  std::optional<ScopedEnv> trust_env_;
  InstalledIdentity identity_;
  StagedUpdate staged_;
  std::string payload_;
  std::shared_ptr<std::atomic<std::int64_t>> offset_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
  std::shared_ptr<UpdateService> service_;
};

// Inline, so that several source files can include this header without defining the pointer twice.
inline ::qv::test::ReleaseServer* UpdateServiceTest::server_ = nullptr;

}  // namespace qv::update::test
