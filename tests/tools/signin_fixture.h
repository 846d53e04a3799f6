#pragma once
// Test fixture shared by the end-to-end tests of the headless driver: the
// built driver against the fake platform, with the desktop's real credential
// store (a private Secret Service per test binary, given by the test
// runner), the fixed loopback callback port, and a stand-in for the browser:
// an opener script that follows the authorize page's redirect to the
// callback.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_platform.h"
#include "support/json_reading.h"
#include "support/temp_dir.h"
#include "auth/auth_config.h"
#include "auth/chunked_credential_store.h"
#include "auth/stored_accounts.h"
#include "core/http.h"
#include "core/json.h"
#include "driver_process.h"
#include "platform/credential_store.h"

namespace qv::test {

using namespace std::chrono_literals;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SignInEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (the driver's --ca-file)";
#else
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs a Secret Service (run under scripts/with-secret-service)";
    }
    ASSERT_FALSE(data_home_.path().empty());
    ASSERT_FALSE(browser_dir_.path().empty());
    auto started = FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    platform_ = std::move(*started);

    http::ClientOptions options;
    options.ca_file = platform_->ca_file();
    auto client = http::Client::create(options);
    ASSERT_TRUE(client) << client.error().message;
    client_ = std::make_unique<http::Client>(std::move(*client));

    write_opener();
#endif
  }

  void TearDown() override {
    if (driver_) driver_->finish();
  }

  // The browser: records each address it is asked to open and, unless the
  // test holds it, visits it at once (the authorize page, then its redirect
  // to the loopback callback), keeping the page the callback answered.
  void write_opener() {
    opener_ = browser_dir_.path() / "browser.py";
    std::ofstream script(opener_);
    script << "#!/usr/bin/env python3\n"
              "import os, ssl, sys, urllib.error, urllib.request\n"
              "# Nothing of the browser's may reach the driver's output.\n"
              "devnull = os.open(os.devnull, os.O_WRONLY)\n"
              "os.dup2(devnull, 1)\n"
              "os.dup2(devnull, 2)\n"
              "folder = " << std::quoted(browser_dir_.path().string()) << "\n"
              "with open(os.path.join(folder, 'urls'), 'a') as urls:\n"
              "    urls.write(sys.argv[1] + '\\n')\n"
              "with open(os.path.join(folder, 'urls')) as urls:\n"
              "    n = len(urls.readlines())\n"
              "if os.path.exists(os.path.join(folder, 'hold')):\n"
              "    sys.exit(0)\n"
              "context = ssl.create_default_context(cafile="
           << std::quoted(platform_->ca_file().string()) << ")\n"
              "try:\n"
              "    answer = urllib.request.urlopen(sys.argv[1], context=context, timeout=30)\n"
              "    status, page = answer.status, answer.read()\n"
              "except urllib.error.HTTPError as error:\n"
              "    status, page = error.code, error.read()\n"
              "with open(os.path.join(folder, 'page.%d' % n), 'wb') as out:\n"
              "    out.write(page)\n"
              "with open(os.path.join(folder, 'status.%d' % n), 'w') as out:\n"
              "    out.write(str(status))\n";
    script.close();
    std::filesystem::permissions(opener_, std::filesystem::perms::owner_all);
  }

  void start_driver() {
    driver_ = DriverProcess::start(QV_DRIVER_PATH, {"--auth-origin", platform_->origin(), "--api-origin",
                                                    platform_->origin(), "--ca-file",
                                                    platform_->ca_file().string(), "--data-home",
                                                    data_home_.path().string(), "--opener", opener_.string()});
    ASSERT_NE(driver_, nullptr);
  }

  http::Response control(std::string_view path, std::string body = "") const {
    http::Request request;
    request.method = body.empty() ? http::Method::Get : http::Method::Post;
    request.url = platform_->url(path);
    request.body = std::move(body);
    if (!request.body.empty()) request.headers.add("Content-Type", "application/json");
    auto response = client_->send(request);
    EXPECT_TRUE(response) << response.error().message;
    return response ? std::move(*response) : http::Response{};
  }

  // Requests the fake received under `name` (a route or a grant type).
  int counter(std::string_view name) const {
    const auto counters = json::parse(control("/__test/counters").body);
    if (!counters) return -1;
    const json::Value* value = counters->find(name);
    return value ? std::stoi(std::string(value->number_text())) : 0;
  }

  // Visits an authorize address as the held browser would; the callback
  // page's status (0 when none came).
  int visit(const std::string& url) const {
    http::Request authorize;
    authorize.url = url;
    auto answer = client_->send(authorize);
    if (answer) return 0;
    const auto location = answer.error().headers.get("Location");
    if (!location) return 0;
    http::Request callback;
    callback.url = std::string(*location);
    callback.schemes = http::Schemes::HttpsOrLoopbackHttp;
    auto page = client_->send(callback);
    return page ? page->status : 0;
  }

  // The addresses the browser was asked to open; the opener runs on its
  // own, so this waits (a while) until `count` of them were recorded.
  std::vector<std::string> opened_urls(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::vector<std::string> urls;
      std::istringstream in(read_file(browser_dir_.path() / "urls"));
      for (std::string line; std::getline(in, line);) urls.push_back(line);
      if (urls.size() >= count || std::chrono::steady_clock::now() > deadline) return urls;
      std::this_thread::sleep_for(50ms);
    }
  }

  // What a later start of the program would load from the credential store.
  auth::LoadedAccounts stored_accounts() const {
    auth::AuthOriginOverrides origins{platform_->origin(), platform_->origin()};
    auto config = auth::build_auth_config(auth::with_origin_overrides(auth::builtin_auth_settings(), origins));
    EXPECT_TRUE(config && config->configured);
    if (!config) return {};
    auto store = std::make_shared<auth::ChunkedCredentialStore>(
        config->runtime_namespace,
        std::make_shared<platform::CredentialStore>(platform::make_secret_service_backend()));
    auth::StoredAccounts accounts(store, config->runtime_namespace, config->required_scope_text);
    auto loaded = accounts.load_credential_store();
    EXPECT_TRUE(loaded) << (loaded ? "" : auth::auth_error_member_name(loaded.error()));
    return loaded ? std::move(*loaded) : auth::LoadedAccounts{};
  }

  // Starts a sign-in and checks the immediate answer.
  void begin(int id) {
    driver_->call(id, "auth_begin");
    const auto answer = driver_->answer(id);
    ASSERT_TRUE(answer) << driver_->stderr_text();
    EXPECT_EQ(text_at(*answer, {"ok", "status"}), "opening_browser") << json::write_canonical(*answer);
    EXPECT_EQ(text_at(*answer, {"ok", "callbackMode"}), "loopback");
    EXPECT_TRUE(text_at(*answer, {"ok", "expiresAt"}).ends_with("+00:00"));
  }

  // Grants the required scopes plus `extra_scopes` (when not empty) to
  // account 42, offers it shop 101, starts the driver, signs in through the
  // browser and loads the workspace. Sync data and replies the test needs
  // must be set on the fake before.
  void sign_in_and_bootstrap(std::string_view extra_scopes = {}) {
    if (!extra_scopes.empty()) {
      auth::AuthOriginOverrides origins{platform_->origin(), platform_->origin()};
      const auto config = auth::build_auth_config(auth::with_origin_overrides(auth::builtin_auth_settings(), origins));
      ASSERT_TRUE(config && config->configured);
      const std::string scope = config->required_scope_text + " " + std::string(extra_scopes);
      ASSERT_EQ(control("/__test/account", R"({"scope":")" + scope + R"("})").status, 200);
    }
    ASSERT_EQ(control("/__test/shops", R"({"shops":[{"id":"101","name":"north","title":"North","currency":"EUR"}]})")
                  .status,
              200);
    start_driver();
    begin(1);
    const auto flow = driver_->event("quorvane-auth-flow");
    ASSERT_TRUE(flow) << driver_->stderr_text();
    ASSERT_EQ(text_at(*flow, {"payload", "status"}), "authenticated");
    driver_->call(2, "auth_bootstrap");
    const auto bootstrap = driver_->answer(2);
    ASSERT_TRUE(bootstrap && bootstrap->find("ok")) << (bootstrap ? json::write_canonical(*bootstrap) : "");
  }

  // Runs one platform operation through api_execute and returns the answer.
  json::Value execute(int id, std::string_view request_json) {
    driver_->call(id, "api_execute", std::string(R"({"request":)") + std::string(request_json) + "}");
    const auto answer = driver_->answer(id);
    EXPECT_TRUE(answer) << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  TempDir data_home_;
  TempDir browser_dir_;
  std::unique_ptr<FakePlatform> platform_;
  std::unique_ptr<http::Client> client_;
  std::filesystem::path opener_;
  std::unique_ptr<DriverProcess> driver_;
};

}  // namespace qv::test
