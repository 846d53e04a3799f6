#pragma once
// Test fixture: runs tests/fixtures/release_server.py as a child process on
// a loopback port over HTTPS (the throwaway CA of fake_platform.h), with a
// client for its test controls.
//
// Header-only. Test thread only: start and destroy from the same thread.

#include <gtest/gtest.h>
#include <signal.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/http.h"
#include "core/json.h"
#include "fake_platform.h"
#include "json_reading.h"

namespace qv::test {

class ReleaseServer {
 public:
  static std::expected<std::unique_ptr<ReleaseServer>, std::string> start() {
    namespace d = fake_platform_detail;
    std::unique_ptr<ReleaseServer> server(new ReleaseServer);
    auto cert = TestCertificate::make();
    if (!cert) return std::unexpected(cert.error());
    server->certificate_ = std::move(*cert);
    auto child = d::spawn({d::python(), (d::source_dir() / "tests/fixtures/release_server.py").string(),
                           "--exit-on-stdin-eof", "--cert", server->certificate_->chain_file().string(),
                           "--key", server->certificate_->key_file().string()});
    if (!child) return std::unexpected(child.error());
    server->child_ = std::move(*child);
    auto line = d::read_line(server->child_.from_child.fd, std::chrono::seconds(30));
    if (!line) return std::unexpected(line.error());
    const int port = std::atoi(line->c_str());
    if (port <= 0 || port > 65535) return std::unexpected("bad port line: " + *line);
    server->port_ = port;

    http::ClientOptions options;
#ifdef QV_TEST_BUILD
    options.ca_file = server->ca_file();
#endif
    auto client = http::Client::create(std::move(options));
    if (!client) return std::unexpected(std::string("control client: ") + client.error().message);
    server->control_ = std::make_unique<http::Client>(std::move(*client));
    return server;
  }

  ~ReleaseServer() {
    if (child_.pid > 0) {
      child_.to_child.reset();
      ::kill(child_.pid, SIGTERM);
      fake_platform_detail::wait_exit(child_.pid);
    }
  }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::filesystem::path ca_file() const { return certificate_->ca_file(); }

  // POSTs one control (the body is JSON text); a failed check unless it is
  // answered 200.
  void control(std::string_view path, std::string body = "{}") {
    http::Request request;
    request.method = http::Method::Post;
    request.url = url(path);
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(body);
    auto response = control_->send(request);
    ASSERT_TRUE(response.has_value()) << path;
    ASSERT_EQ(response->status, 200) << path;
  }

  // Every release, download and CDN request seen since the last reset.
  json::Value requests() {
    http::Request request;
    request.url = url("/__test/requests");
    auto response = control_->send(request);
    EXPECT_TRUE(response.has_value());
    if (!response) return {};
    return parsed(response->body);
  }

 private:
  ReleaseServer() = default;
  fake_platform_detail::Child child_;
  std::shared_ptr<TestCertificate> certificate_;
  int port_ = 0;
  std::unique_ptr<http::Client> control_;
};

}  // namespace qv::test
