/*
 * Both functions load the base into a libcurl URL handle through parse, edit that handle in place
 * and turn it back into text with serialise. A refusal by libcurl at any step ends in nullopt,
 * never a half-edited address.
 */
#include "auth/endpoint_url.h"

#include <memory>

#include <curl/curl.h>

namespace qv::auth {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl reads C strings, so text with an embedded NUL would be cut there and pass as a shorter
// address.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

UrlHandle parse(std::string_view text) {
  if (has_nul(text)) return nullptr;
  UrlHandle url(curl_url());
  if (!url) return nullptr;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

std::optional<std::string> serialise(CURLU* url) {
  char* out = nullptr;
  // An https address with ":443" loses the port here, while ":8443" stays.
  if (curl_url_get(url, CURLUPART_URL, &out, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace

std::optional<std::string> join_url(std::string_view base, std::string_view reference) {
  UrlHandle url = parse(base);
  if (!url || has_nul(reference)) return std::nullopt;
  const std::string copy(reference);
  // The handle already holds the base, so libcurl resolves against it: "/security/2fa/check" keeps
  // scheme and host but drops the base's path and query.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return serialise(url.get());
}

std::optional<std::string> replace_url_path(std::string_view base, std::string_view path) {
  UrlHandle url = parse(base);
  if (!url || has_nul(path)) return std::nullopt;
  const std::string copy(path);
  if (curl_url_set(url.get(), CURLUPART_PATH, copy.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return serialise(url.get());
}

}  // namespace qv::auth
