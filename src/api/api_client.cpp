/*
 * Turns a configured origin text into a checked, serialised https origin and pairs it with a newly
 * built HTTP client. build_api_client runs parse_api_origin first, so a bad origin ends the work
 * before a client is built, and both kinds of failure come out as NotConfigured. The finished
 * object keeps the serialised origin, and its url method hands that text and the path segments to
 * build_request_url.
 */
#include "api/api_client.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <utility>

#include "api/api_transport.h"
#include "api/path_resolution.h"
#include "auth/http_clients.h"

namespace qv::api {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The part's text; none when the URL has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  // curl_url_get allocates this text, so it is copied and then released with curl_free, not with
  // free or delete.
  char* out = nullptr;
  if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace

std::expected<std::string, ApiErrorCode> ApiClient::url(std::span<const std::string> segments) const {
  return build_request_url(origin_, segments);
}

std::expected<std::string, ApiErrorCode> parse_api_origin(std::string_view text) {
  const auto refused = std::unexpected(ApiErrorCode::NotConfigured);
  // libcurl reads a C string: with a NUL inside, it would check only the text before it.
  if (text.empty() || text.find('\0') != std::string_view::npos) return refused;
  UrlHandle url(curl_url());
  if (!url) return refused;
  const std::string copy(text);
  // With no flags set, libcurl refuses a text that has no scheme instead of guessing one.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return refused;
  if (url_part(url.get(), CURLUPART_SCHEME) != "https") return refused;
  if (url_part(url.get(), CURLUPART_PASSWORD)) return refused;
  // An empty user name ("https://@host") is no user name at all; the
  // parser would otherwise keep the "@" in the text.
  if (const auto user = url_part(url.get(), CURLUPART_USER)) {
    if (!user->empty() || curl_url_set(url.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK) return refused;
  }
  if (url_part(url.get(), CURLUPART_QUERY) || url_part(url.get(), CURLUPART_FRAGMENT)) return refused;
  const auto host = url_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return refused;
  auto serialised = url_part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!serialised) return refused;
  return std::move(*serialised);
}

std::expected<ApiClient, ApiErrorCode> build_api_client(const ApiClientConfig& config) {
  auto origin = parse_api_origin(config.api_origin);
  if (!origin) return std::unexpected(origin.error());
  http::ClientOptions options = api_http_client_options();
#ifdef QV_TEST_BUILD
  options.ca_file = config.ca_file;
#endif
  auto client = auth::build_http_client(std::move(options));
  if (!client) return std::unexpected(ApiErrorCode::NotConfigured);
  return ApiClient(std::move(*origin), std::move(*client));
}

}  // namespace qv::api
