#pragma once
// Driving the fake platform (fake_platform.h) from a test: a client for its
// control routes (/__test/...) that trusts the fake's CA, one server shared
// by the whole test process, and a fixture base that starts one server per
// test suite.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/http.h"
#include "core/json.h"
#include "fake_platform.h"
#include "json_reading.h"

namespace qv::test {

// A client for the fake platform's control routes.
class PlatformControl {
 public:
  // Makes the client, trusting the server's CA; false (with a failed check)
  // when it cannot be made. The server must outlive this object.
  bool connect(const FakePlatform& server) {
    server_ = &server;
    http::ClientOptions options;
#ifdef QV_TEST_BUILD
    options.ca_file = server.ca_file();
#endif
    auto client = http::Client::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    if (!client) return false;
    client_ = std::make_unique<http::Client>(std::move(*client));
    return true;
  }

  // Sends one control request (a non-empty body goes as JSON) and gives
  // the parsed answer; a failed check when the request fails (then a null
  // value) or is not answered 200.
  json::Value call(http::Method method, std::string_view path, std::string body = "") {
    http::Request request;
    request.method = method;
    request.url = server_->url(path);
    request.body = std::move(body);
    if (!request.body.empty()) request.headers.add("Content-Type", "application/json");
    auto response = client_->send(request);
    EXPECT_TRUE(response.has_value()) << path;
    if (!response) return {};
    EXPECT_EQ(response->status, 200) << path;
    return parsed(response->body);
  }

 private:
  const FakePlatform* server_ = nullptr;
  std::unique_ptr<http::Client> client_;
};

// One fake platform for the whole test process, started on first use and
// stopped when the process ends.
struct ProcessPlatform {
  std::unique_ptr<FakePlatform> server;  // null when it did not start
  std::string error;                     // why it did not start
};

inline ProcessPlatform& process_platform() {
  static ProcessPlatform start = [] {
    ProcessPlatform out;
    auto started = FakePlatform::start();
    if (started) {
      out.server = std::move(*started);
    } else {
      out.error = started.error();
    }
    return out;
  }();
  return start;
}

// A fixture base: one fake platform per test suite, started before the
// suite's first test and stopped after its last, and before each test a
// control client and a reset that makes the fake forget its scripts, calls
// and counters. Tests are skipped in builds whose HTTP client cannot be told
// to trust the fake's CA; a fixture that adds to SetUp returns when
// IsSkipped() or HasFatalFailure() after calling this one.
class FakePlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = FakePlatform::start();
    if (!started) {
      start_error_ = started.error();
      return;
    }
    server_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#else
    ASSERT_NE(server_, nullptr) << start_error_;
    ASSERT_TRUE(control_.connect(*server_));
    control(http::Method::Post, "/__test/reset");
#endif
  }

  json::Value control(http::Method method, std::string_view path, std::string body = "") {
    return control_.call(method, path, std::move(body));
  }

  static inline FakePlatform* server_ = nullptr;
  static inline std::string start_error_;
  PlatformControl control_;
};

}  // namespace qv::test
