#include "core/parsed_url.h"

#include <curl/curl.h>

namespace qv::http {

namespace {

CURLU* as_curl(void* handle) noexcept { return static_cast<CURLU*>(handle); }

}  // namespace

void ParsedUrl::Deleter::operator()(void* handle) const noexcept {
  curl_url_cleanup(as_curl(handle));
}

std::optional<ParsedUrl> ParsedUrl::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  ParsedUrl url(handle);
  const std::string copy(text);
  if (curl_url_set(handle, CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return url;
}

ParsedUrl::ParsedUrl(const ParsedUrl& other)
    : handle_(curl_url_dup(as_curl(other.handle_.get()))) {}

ParsedUrl& ParsedUrl::operator=(const ParsedUrl& other) {
  if (this != &other) handle_.reset(curl_url_dup(as_curl(other.handle_.get())));
  return *this;
}

ParsedUrl::~ParsedUrl() = default;

std::optional<std::string> ParsedUrl::get(int part, unsigned flags) const {
  if (!handle_) return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(as_curl(handle_.get()), static_cast<CURLUPart>(part), &out, flags) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  std::string value(out);
  curl_free(out);
  return value;
}

std::string ParsedUrl::scheme() const { return get(CURLUPART_SCHEME, 0).value_or(""); }
std::optional<std::string> ParsedUrl::user() const { return get(CURLUPART_USER, 0); }
std::optional<std::string> ParsedUrl::password() const { return get(CURLUPART_PASSWORD, 0); }
std::string ParsedUrl::host() const { return get(CURLUPART_HOST, 0).value_or(""); }
std::optional<std::string> ParsedUrl::zone_id() const { return get(CURLUPART_ZONEID, 0); }
std::optional<std::string> ParsedUrl::explicit_port() const {
  return get(CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
}
std::string ParsedUrl::path() const { return get(CURLUPART_PATH, 0).value_or("/"); }
std::optional<std::string> ParsedUrl::query() const { return get(CURLUPART_QUERY, 0); }
std::optional<std::string> ParsedUrl::fragment() const { return get(CURLUPART_FRAGMENT, 0); }
std::string ParsedUrl::text() const {
  return get(CURLUPART_URL, CURLU_NO_DEFAULT_PORT).value_or("");
}

bool ParsedUrl::resolve(std::string_view reference) {
  if (!handle_ || reference.find('\0') != std::string_view::npos) return false;
  const std::string copy(reference);
  // Resolve on a copy so a failure leaves this URL as it was.
  std::unique_ptr<void, Deleter> next(curl_url_dup(as_curl(handle_.get())));
  if (!next || curl_url_set(as_curl(next.get()), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  handle_ = std::move(next);
  return true;
}

bool ParsedUrl::set_host(std::string_view host) {
  if (!handle_ || host.find('\0') != std::string_view::npos) return false;
  const std::string copy(host);
  return curl_url_set(as_curl(handle_.get()), CURLUPART_HOST, copy.c_str(), 0) == CURLUE_OK;
}

void ParsedUrl::clear_user_info() {
  if (!handle_) return;
  curl_url_set(as_curl(handle_.get()), CURLUPART_USER, nullptr, 0);
  curl_url_set(as_curl(handle_.get()), CURLUPART_PASSWORD, nullptr, 0);
}

}  // namespace qv::http
