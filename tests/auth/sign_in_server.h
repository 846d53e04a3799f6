#pragma once
// Test fixture for the sign-in requests: one fake platform per test suite
// (loopback HTTPS), reset before every test, with a sign-in configuration
// whose origins point at it and helpers for its test controls.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_platform.h"
#include "auth/auth_config.h"
#include "auth/http_clients.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/json.h"

namespace qv::test {

// A scripted answer for the next request to one route of the fake.
struct NextReply {
  std::string route;
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> content_type = "application/json";  // none: no header
  std::optional<std::size_t> pad_to;          // blanks appended up to this length
  bool chunked = false;                       // no declared length
  std::optional<std::size_t> declare_length;  // declared, then cut short
};

inline std::string join_scopes(std::span<const std::string_view> scopes) {
  std::string out;
  for (const std::string_view scope : scopes) {
    if (!out.empty()) out.push_back(' ');
    out.append(scope);
  }
  return out;
}

inline std::string s256_challenge(std::string_view verifier) {
  const auto digest = crypto::sha256(crypto::as_bytes(verifier));
  return crypto::base64_encode(crypto::ByteView(digest->data(), digest->size()),
                               crypto::Base64Variant::UrlNoPadding);
}

// The built-in client, redirect URI and scopes, with both origins at
// `origin` (no trailing "/").
inline auth::AuthConfig sign_in_config(const std::string& origin) {
  auth::AuthConfig config;
  config.client_id = std::string(auth::kBuiltinClientId);
  config.auth_origin = origin + "/";
  config.api_origin = origin + "/";
  config.authorize_url = origin + "/oauth/authorize";
  config.token_url = origin + "/oauth/token";
  config.redirect_uri = std::string(auth::kBuiltinRedirectUri);
  config.requested_scope_text = join_scopes(auth::kRequestedScopes);
  config.required_scope_text = join_scopes(auth::kReadScopes);
  config.runtime_namespace = "test-namespace";
  config.configured = true;
  return config;
}

// One fake platform for a whole test suite: the fixture starts it in
// SetUpTestSuite and stops it in TearDownTestSuite. Only a test build (which
// can trust its CA) starts one; elsewhere the tests skip.
struct SuitePlatform {
  std::unique_ptr<FakePlatform> server;
  std::string start_error;  // why it did not start

  void start() {
#ifdef QV_TEST_BUILD
    auto started = FakePlatform::start();
    if (started) {
      server = std::move(*started);
    } else {
      start_error = std::move(started).error();
    }
#endif
  }
  void stop() {
    server.reset();
    start_error.clear();
  }
};

class SignInServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }

  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#else
    ASSERT_NE(suite_.server, nullptr) << suite_.start_error;
    client_options_ = auth::sign_in_client_options();
    client_options_.ca_file = suite_.server->ca_file();
    auto client = http::Client::create(client_options_);
    ASSERT_TRUE(client) << client.error().message;
    client_ = std::make_unique<http::Client>(std::move(*client));
    config_ = sign_in_config(suite_.server->origin());
    ASSERT_EQ(control(http::Method::Post, "/__test/reset", "").status, 200);
#endif
  }

  const http::Client& client() const { return *client_; }
  const auth::AuthConfig& config() const { return config_; }
  const FakePlatform& server() const { return *suite_.server; }

  // A client with other time-outs, trusting the fake's CA.
  http::Client client_with_timeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) const {
    http::ClientOptions options = client_options_;
    options.connect_timeout = connect;
    options.total_timeout = total;
    return *http::Client::create(options);
  }

  http::Response control(http::Method method, std::string_view path, std::string body) const {
    http::Request request;
    request.method = method;
    request.url = suite_.server->url(path);
    request.body = std::move(body);
    if (!request.body.empty()) request.headers.add("Content-Type", "application/json");
    auto response = client_->send(request);
    EXPECT_TRUE(response) << response.error().message;
    return response ? std::move(*response) : http::Response{};
  }

  void script(const NextReply& reply) const {
    json::Writer w;
    w.begin_object().member("route", reply.route).key("status").integer(reply.status);
    w.member("body", reply.body).key("headers").begin_array();
    for (const auto& [name, value] : reply.headers) w.begin_array().string(name).string(value).end_array();
    w.end_array();
    if (reply.content_type) {
      w.member("content_type", *reply.content_type);
    } else {
      w.member_null("content_type");
    }
    if (reply.pad_to) w.key("pad_to").unsigned_integer(*reply.pad_to);
    if (reply.chunked) w.member("chunked", true);
    if (reply.declare_length) w.key("declare_length").unsigned_integer(*reply.declare_length);
    w.end_object();
    ASSERT_EQ(control(http::Method::Post, "/__test/next-reply", w.take()).status, 200);
  }

  // Settings of the fake's account: "user", "two_factor", "code", "scope",
  // "expires_in", as a JSON object text.
  void set_account(std::string settings_json) const {
    ASSERT_EQ(control(http::Method::Post, "/__test/account", std::move(settings_json)).status, 200);
  }

  // Requests the fake received under `name` (a route or a grant type).
  int counter(std::string_view name) const {
    const http::Response response = control(http::Method::Get, "/__test/counters", "");
    const auto counters = json::parse(response.body);
    if (!counters) return -1;
    const json::Value* value = counters->find(name);
    return value ? std::stoi(std::string(value->number_text())) : 0;
  }

  // Runs the authorize step as the browser would and returns the one-time
  // code from the redirect, for `verifier`'s S256 challenge.
  std::string authorize(std::string_view verifier, std::string_view scope = "profile") const {
    const std::string query = "response_type=code&client_id=" + std::string(auth::kBuiltinClientId) +
                              "&redirect_uri=" + form_escape(auth::kBuiltinRedirectUri) +
                              "&scope=" + form_escape(scope) + "&state=test-state" +
                              "&code_challenge=" + s256_challenge(verifier) +
                              "&code_challenge_method=S256";
    http::Request request;
    request.url = suite_.server->url("/oauth/authorize?" + query);
    auto response = client_->send(request);
    EXPECT_FALSE(response) << "authorize answered " << response->status << " " << response->body;
    if (response) return "";
    const auto location = response.error().headers.get("Location");
    EXPECT_TRUE(location) << response.error().message;
    if (!location) return "";
    const std::size_t start = location->find("code=");
    const std::size_t end = location->find('&', start);
    return std::string(location->substr(start + 5, end - start - 5));
  }

  static std::string form_escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
        out.push_back(c);
      } else {
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
      }
    }
    return out;
  }

 private:
  static inline SuitePlatform suite_;
  http::ClientOptions client_options_;
  std::unique_ptr<http::Client> client_;
  auth::AuthConfig config_;
};

}  // namespace qv::test
