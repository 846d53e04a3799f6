/*
 * Client options pass through two steps here: with_desktop_user_agent stamps the user agent, then
 * build_http_client checks it and creates the client. The sign-in path builds a new client on each
 * call, while the shared path runs the same steps once and hands out copies of the stored result.
 */
#include "auth/http_clients.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace qv::auth {
namespace {

// Refusing control characters keeps a CR or LF from ending the header line early and starting
// another. Bytes from 0x80 up fail too, so "é" in UTF-8 is refused; an empty text passes.
bool is_header_value(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

}  // namespace

std::string desktop_user_agent() {
  return fmt::format("QuorvaneDesktop/{} (+{})", kUserAgentVersion, kMakerWebOrigin);
}

// Overwrites a user agent the caller had already set; the other options pass through unchanged.
http::ClientOptions with_desktop_user_agent(http::ClientOptions options) {
  options.user_agent = desktop_user_agent();
  return options;
}

std::expected<http::Client, http::HttpError> build_http_client(http::ClientOptions options) {
  if (!is_header_value(options.user_agent)) {
    http::HttpError error;
    error.kind = http::ErrorKind::InvalidRequest;
    error.message = "the user agent is not a valid header value";
    return std::unexpected(std::move(error));
  }
  return http::Client::create(std::move(options));
}

http::ClientOptions sign_in_client_options() {
  http::ClientOptions options;
  options.connect_timeout = kSignInConnectTimeout;
  options.total_timeout = kSignInTotalTimeout;
  return with_desktop_user_agent(std::move(options));
}

std::expected<http::Client, http::HttpError> build_sign_in_client() {
  return build_http_client(sign_in_client_options());
}

std::expected<http::Client, http::HttpError> shared_http_client() {
  // A function-local static is initialised exactly once; concurrent first
  // callers wait for that initialisation and then share its result.
  static const std::expected<http::Client, http::HttpError> cell = [] {
    http::ClientOptions options;
    options.connect_timeout = kSharedConnectTimeout;
    options.total_timeout = kSharedTotalTimeout;
    return build_http_client(with_desktop_user_agent(std::move(options)));
  }();
  return cell;
}

}  // namespace qv::auth
