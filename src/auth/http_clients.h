#pragma once
// The program's HTTP clients and the one user agent they all carry.
//
// Every client of the program is built from options that went through
// with_desktop_user_agent and then build_http_client, so the user agent is
// set in one place and checked before a client exists. The clients built
// here are the sign-in client (token requests, two-factor calls, the shop
// list) and the process-wide shared client; the others (sync, media cache,
// update, the development page server) choose their own time-outs.
//
// No client built here follows redirects: requests leave follow_redirects
// off, so a 3xx answer comes back as the error Redirect with its status and
// headers for the caller to classify.
//
// Thread-safety: any thread. shared_http_client builds its client once even
// when called from several threads at the same time.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "core/http.h"

namespace qv::auth {

// The maker's web origin named in the user agent (a build setting: an https
// origin without a path).
inline constexpr std::string_view kMakerWebOrigin = "https://www.quorvane.com";
// The application version the user agent names; start-up checks at compile
// time that it equals the package version.
inline constexpr std::string_view kUserAgentVersion = "0.4.2";

inline constexpr std::chrono::seconds kSignInConnectTimeout{20};
inline constexpr std::chrono::seconds kSignInTotalTimeout{30};
inline constexpr std::chrono::seconds kSharedConnectTimeout{20};
inline constexpr std::chrono::seconds kSharedTotalTimeout{90};

// "QuorvaneDesktop/0.4.2 (+https://www.quorvane.com)".
std::string desktop_user_agent();

// `options` with the desktop user agent.
http::ClientOptions with_desktop_user_agent(http::ClientOptions options);

// http::Client::create, refusing first (InvalidRequest) a user agent that is
// not a valid header value: visible ASCII, blanks and tabs only.
std::expected<http::Client, http::HttpError> build_http_client(http::ClientOptions options);

// The sign-in client's settings: desktop user agent, connect time-out 20 s,
// total time-out 30 s per request.
http::ClientOptions sign_in_client_options();
std::expected<http::Client, http::HttpError> build_sign_in_client();

// The process-wide shared client (desktop user agent, connect 20 s, total
// 90 s), built on the first call. The client, or the error its build gave,
// is kept for the life of the process: later calls get a copy of the same
// handle, or the same error without a second attempt.
std::expected<http::Client, http::HttpError> shared_http_client();

}  // namespace qv::auth
