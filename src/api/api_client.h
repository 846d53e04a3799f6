#pragma once
// The client that every catalogued operation and every upload uses to reach
// the platform's API origin: the checked origin and an HTTP client of its
// own (desktop user agent, connect time-out 10 s, total time-out 90 s, no
// redirects followed). A client is built for one operation and dropped at
// its end, so no connection is reused from one operation to the next.
//
// The process-wide shared client (used by the feedback upload) is
// auth::shared_http_client; there is one such cell in the program.
//
// Thread-safety: build_api_client may run on any thread; an ApiClient
// belongs to the one operation that built it.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "core/http.h"

namespace qv::api {

// What a client is built from: the configured API origin (the sign-in
// configuration's api_origin, passed in by the caller).
struct ApiClientConfig {
  std::string api_origin;
#ifdef QV_TEST_BUILD
  // A PEM CA trusted besides the system store, so tests can reach the
  // loopback fake platform. Test builds only.
  std::filesystem::path ca_file;
#endif
};

class ApiClient {
 public:
  ApiClient(std::string origin, http::Client client)
      : origin_(std::move(origin)), client_(std::move(client)) {}

  // The origin as the URL parser serialises it ("https://host/").
  const std::string& origin() const noexcept { return origin_; }
  const http::Client& http() const noexcept { return client_; }

  // The origin followed by each segment percent-encoded as one path
  // segment; this text is also the endpoint the page is told. An empty or
  // dot segment is refused with InvalidRequest.
  std::expected<std::string, ApiErrorCode> url(std::span<const std::string> segments) const;

 private:
  std::string origin_;
  http::Client client_;
};

// Accepts an absolute https URL with a host and without user name,
// password, query or fragment; gives its serialised text. Anything else
// gives NotConfigured.
std::expected<std::string, ApiErrorCode> parse_api_origin(std::string_view text);

// The only failure is NotConfigured: an unusable origin or a client that
// cannot be built. Nothing is sent in that case.
std::expected<ApiClient, ApiErrorCode> build_api_client(const ApiClientConfig& config);

}  // namespace qv::api
