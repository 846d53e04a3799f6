#include "auth/token_client.h"

#include <charconv>
#include <limits>
#include <utility>

#include "auth/auth_trace.h"
#include "auth/scope_text.h"
#include "core/wiped_json.h"
#include "auth/sign_in_attempt.h"
#include "core/crypto.h"
#include "core/json.h"
#include "core/time.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;

constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

struct FormPair {
  std::string_view name;
  std::string_view value;
};

SensitiveRequest token_request(const auth::AuthConfig& config, std::initializer_list<FormPair> pairs) {
  SensitiveRequest out;
  out.request.method = http::Method::Post;
  out.request.url = config.token_url;
  out.request.headers.add("Accept", "application/json");
  out.request.headers.add("Content-Type", std::string(kFormContentType));
  std::size_t size = 0;
  for (const FormPair& pair : pairs) size += pair.name.size() + 3 * pair.value.size() + 2;
  // Reserved up front so that no reallocation leaves a partial copy of a
  // credential in a released buffer.
  std::string& body = out.request.body;
  body.reserve(size);
  for (const FormPair& pair : pairs) {
    if (!body.empty()) body.push_back('&');
    append_form_encoded(body, pair.name);
    body.push_back('=');
    append_form_encoded(body, pair.value);
  }
  out.request.max_response_bytes = kMaxReplyBodyBytes;
  return out;
}

bool is_visible_or_tab(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> content_type_class(const http::Headers& headers) {
  const auto value = headers.get("content-type");
  if (!value || !is_visible_or_tab(*value)) return std::nullopt;
  std::string lowered;
  lowered.reserve(value->size());
  for (const char c : *value) lowered.push_back(ascii_lower(c));
  std::string_view media = lowered;
  media = trim_ascii(media.substr(0, media.find(';')));
  for (const std::string_view known :
       {"application/json", "application/problem+json", "text/html", "text/plain"}) {
    if (media == known) return std::string(known);
  }
  return std::string("other");
}

bool is_request_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == ';' || c == '=' || c == '_';
}

std::optional<std::string> request_id(const http::Headers& headers) {
  for (const std::string_view name : {"x-request-id", "cf-ray"}) {
    const auto value = headers.get(name);
    if (!value || !is_visible_or_tab(*value)) continue;
    const std::string_view trimmed = trim_ascii(*value);
    if (trimmed.empty() || trimmed.size() > 128) continue;
    bool usable = true;
    for (const char c : trimmed) usable = usable && is_request_id_char(c);
    if (usable) return std::string(trimmed);
  }
  return std::nullopt;
}

// A reply body as one JSON value; a key given twice anywhere makes it
// unreadable, as does anything after the value but white space.
std::optional<json::Value> parse_body(const PlatformReply& reply) {
  json::ParseOptions options;
  options.reject_duplicate_names = true;
  auto parsed = json::parse(reply.body.view(), options);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// serde-like optional text: absent or null is none; a string is its value;
// anything else makes the record unreadable (the outer nullopt).
std::optional<std::optional<std::string_view>> optional_text(const json::Value* value) {
  if (!value || value->is_null()) return std::optional<std::string_view>();
  if (!value->is_string()) return std::nullopt;
  return std::optional<std::string_view>(value->as_string());
}

// A non-negative whole number that fits 64 bits, as written.
std::optional<std::uint64_t> unsigned_number(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  const std::string_view digits = value.number_text();
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return out;
}

std::expected<TokenResponse, Error> read_oauth_error(const PlatformReply& reply) {
  if (reply.body_state == BodyState::TooLarge) return std::unexpected(Error::InvalidResponse);
  if (reply.body_state == BodyState::Unreadable) return std::unexpected(Error::Network);
  const auto parsed = parse_body(reply);
  if (!parsed || !parsed->is_object()) return std::unexpected(Error::InvalidResponse);
  const auto error = optional_text(parsed->find("error"));
  if (!error) return std::unexpected(Error::InvalidResponse);
  if (*error && **error == "invalid_grant") return std::unexpected(Error::NotAuthenticated);
  return std::unexpected(Error::Server);
}

std::expected<TokenResponse, Error> read_token_body(const PlatformReply& reply) {
  const auto invalid = std::unexpected(Error::InvalidResponse);
  if (reply.body_state == BodyState::TooLarge) return invalid;
  if (reply.body_state == BodyState::Unreadable) return std::unexpected(Error::Network);
  auto parsed = parse_body(reply);
  if (!parsed) return invalid;
  const json::WipeTree wipe(*parsed);
  if (!parsed->is_object()) return invalid;
  const json::Value& object = *parsed;

  const json::Value* access = object.find("access_token");
  if (!access || !access->is_string()) return invalid;
  const json::Value* type = object.find("token_type");
  if (type && !type->is_string()) return invalid;
  const auto scope = optional_text(object.find("scope"));
  const auto refresh = optional_text(object.find("refresh_token"));
  if (!scope || !refresh) return invalid;
  std::optional<std::uint64_t> expires_in;
  if (const json::Value* expires = object.find("expires_in"); expires && !expires->is_null()) {
    expires_in = unsigned_number(*expires);
    if (!expires_in) return invalid;
  }

  const std::string_view access_text = access->as_string();
  if (access_text.empty() || access_text.size() > kMaxTokenBytes) return invalid;
  if (*refresh && ((*refresh)->empty() || (*refresh)->size() > kMaxTokenBytes)) return invalid;
  const std::string_view type_text = type ? type->as_string() : std::string_view("Bearer");
  if (!iequals(type_text, "bearer")) return invalid;
  if (expires_in && (*expires_in < 1 || *expires_in > static_cast<std::uint64_t>(kMaxExpiresInSeconds)))
    return invalid;

  TokenResponse response;
  response.access_token = SecretText(access_text);
  response.token_type = std::string(type_text);
  if (*scope) response.scope = std::string(**scope);
  if (*refresh) response.refresh_token = SecretText(**refresh);
  if (expires_in) response.expires_in = static_cast<std::int64_t>(*expires_in);
  return response;
}

void record_token_trace(std::string_view label, const PlatformReply& reply,
                        const std::expected<TokenResponse, Error>& result) {
  if (result) {
    record_trace(label, result->access_token.view(), reply.status, "ok");
  } else {
    record_trace(label, "", reply.status, result.error());
  }
}

}  // namespace

// ---- Requests ---------------------------------------------------------------

SensitiveRequest& SensitiveRequest::operator=(SensitiveRequest&& other) {
  if (this != &other) {
    wipe();
    request = other.request;
    other.wipe();
  }
  return *this;
}

void SensitiveRequest::wipe() noexcept {
  crypto::wipe(request.body);
  // The request is ours and not const; its header texts are written
  // through their own views.
  for (const http::Header& header : request.headers.entries()) {
    crypto::wipe(const_cast<char*>(header.value.data()), header.value.size());
  }
  for (const http::MultipartPart& part : request.multipart) {
    crypto::wipe(const_cast<char*>(part.data.data()), part.data.size());
  }
}

void with_bearer_auth(http::Request& request, std::string_view access_token) {
  constexpr std::string_view kScheme = "Bearer ";
  std::string value;
  value.reserve(kScheme.size() + access_token.size());
  value.append(kScheme).append(access_token);
  request.headers.set("Authorization", std::move(value));
}

SensitiveRequest code_exchange_request(const auth::AuthConfig& config, std::string_view code,
                                       std::string_view verifier) {
  return token_request(config, {{"grant_type", "authorization_code"},
                                {"client_id", config.client_id},
                                {"redirect_uri", config.redirect_uri},
                                {"code", code},
                                {"code_verifier", verifier}});
}

SensitiveRequest refresh_request(const auth::AuthConfig& config, std::string_view refresh_token) {
  return token_request(config, {{"grant_type", "refresh_token"},
                                {"client_id", config.client_id},
                                {"refresh_token", refresh_token}});
}

// ---- Replies ------------------------------------------------------------------

std::expected<PlatformReply, http::HttpError> send_for_reply(const http::Client& client,
                                                             const http::Request& request,
                                                             std::stop_token stop) {
  auto response = client.send(request, std::move(stop));
  if (response) {
    PlatformReply reply;
    reply.status = static_cast<std::uint16_t>(response->status);
    reply.headers = std::move(response->headers);
    reply.body = SecretText(std::move(response->body));
    return reply;
  }
  http::HttpError& error = response.error();
  if (error.status <= 0 || error.status > 0xFFFF || error.kind == http::ErrorKind::Cancelled) {
    return std::unexpected(std::move(error));
  }
  PlatformReply reply;
  reply.status = static_cast<std::uint16_t>(error.status);
  reply.headers = std::move(error.headers);
  switch (error.kind) {
    case http::ErrorKind::Redirect:
      break;  // a 3xx is classified by its status; its body is never wanted
    case http::ErrorKind::TooLarge:
      reply.body_state = BodyState::TooLarge;
      break;
    default:
      reply.body_state = BodyState::Unreadable;
      break;
  }
  return reply;
}

ResponseDiagnostics response_diagnostics(std::uint16_t status, const http::Headers& headers) {
  return ResponseDiagnostics{status, content_type_class(headers), request_id(headers)};
}

ResponseDiagnostics response_diagnostics(const PlatformReply& reply) {
  return response_diagnostics(reply.status, reply.headers);
}

AuthFailure transport_failure(std::string_view stage, const http::HttpError& error) {
  AuthFailure failure;
  failure.code = Error::Network;
  failure.stage = std::string(stage);
  if (error.kind == http::ErrorKind::Timeout) {
    failure.response_kind = "timeout";
    failure.detail = "No HTTP response was received before the authentication request timed out.";
  } else if (error.kind == http::ErrorKind::Connect || error.kind == http::ErrorKind::Tls) {
    failure.response_kind = "connection_failed";
    failure.detail =
        "No HTTP response was received because a connection to Quorvane could not be established.";
  } else if (error.status > 0 && (error.kind == http::ErrorKind::Transfer ||
                                  error.kind == http::ErrorKind::Protocol ||
                                  error.kind == http::ErrorKind::TooLarge)) {
    failure.response_kind = "response_body_error";
    failure.detail = "Quorvane started a response, but its body could not be read completely.";
  } else {
    failure.response_kind = "transport_error";
    failure.detail =
        "The authentication request failed before a complete HTTP response was received.";
  }
  return failure;
}

AuthFailure reply_failure(AuthErrorCode code, std::string_view stage,
                          const ResponseDiagnostics& diagnostics,
                          std::optional<std::uint8_t> attempts) {
  const ReplyFailureKind kind = reply_failure_kind(code);
  AuthFailure failure;
  failure.code = code;
  failure.stage = std::string(stage);
  failure.response_kind = std::string(kind.response_kind);
  failure.detail = std::string(kind.detail);
  failure.http_status = diagnostics.http_status;
  failure.content_type = diagnostics.content_type;
  failure.request_id = diagnostics.request_id;
  failure.attempts = attempts;
  return failure;
}

// ---- Token replies ------------------------------------------------------------

std::expected<TokenResponse, AuthErrorCode> read_token_response(const PlatformReply& reply) {
  if (reply.status == 400) return read_oauth_error(reply);
  if (reply.status == 401) return std::unexpected(Error::NotAuthenticated);
  if (reply.status == 429) return std::unexpected(Error::RateLimited);
  if (reply.status < 200 || reply.status > 299) return std::unexpected(Error::Server);
  return read_token_body(reply);
}

std::expected<TokenSet, AuthErrorCode> token_set_from_response(const TokenResponse& response,
                                                               std::int64_t now_unix_seconds) {
  TokenSet set;
  if (response.expires_in) {
    std::int64_t expires_at = 0;
    if (__builtin_add_overflow(now_unix_seconds, *response.expires_in, &expires_at))
      return std::unexpected(Error::InvalidResponse);
    set.expires_at = expires_at;
  }
  if (response.scope) {
    const auto scopes = parse_scope_set(*response.scope);
    if (!scopes) return std::unexpected(Error::InvalidResponse);
    set.scope = normalize_scope_text(*scopes);
  }
  set.access_token = response.access_token;
  set.token_type = response.token_type;
  set.refresh_token = response.refresh_token;
  return set;
}

std::expected<TokenSet, AuthErrorCode> token_set_from_response(const TokenResponse& response) {
  return token_set_from_response(response, time::now().seconds);
}

std::expected<std::string, AuthErrorCode> validate_granted_scopes(
    const auth::AuthConfig& config, std::optional<std::string_view> granted_scope_text) {
  const std::string_view text = granted_scope_text.value_or(config.requested_scope_text);
  const auto granted = parse_scope_set(text);
  if (!granted) return std::unexpected(Error::InvalidResponse);
  const auto required = parse_scope_set(config.required_scope_text);
  if (!required) return std::unexpected(Error::Configuration);
  if (!scopes_cover(*granted, *required)) return std::unexpected(Error::InvalidResponse);
  return normalize_scope_text(*granted);
}

// ---- The two token requests --------------------------------------------------

std::expected<TokenResponse, AuthFailure> exchange_authorization_code(const http::Client& client,
                                                                      const auth::AuthConfig& config,
                                                                      std::string_view code,
                                                                      std::string_view verifier,
                                                                      std::stop_token stop) {
  constexpr std::uint8_t kAttempts = 1;  // the exchange is made once, never repeated
  const SensitiveRequest request = code_exchange_request(config, code, verifier);
  auto reply = send_for_reply(client, request.request, std::move(stop));
  if (!reply) {
    AuthFailure failure = transport_failure(kTokenExchangeStage, reply.error());
    failure.attempts = kAttempts;
    return std::unexpected(std::move(failure));
  }
  auto result = read_token_response(*reply);
  record_token_trace(kTraceCodeExchange, *reply, result);
  if (!result) {
    return std::unexpected(
        reply_failure(result.error(), kTokenExchangeStage, response_diagnostics(*reply), kAttempts));
  }
  return std::move(*result);
}

std::expected<TokenResponse, AuthErrorCode> refresh_access_token(const http::Client& client,
                                                                 const auth::AuthConfig& config,
                                                                 std::string_view refresh_token,
                                                                 std::stop_token stop) {
  const SensitiveRequest request = refresh_request(config, refresh_token);
  auto reply = send_for_reply(client, request.request, std::move(stop));
  if (!reply) return std::unexpected(Error::Network);
  auto result = read_token_response(*reply);
  record_token_trace(kTraceRefresh, *reply, result);
  return result;
}

}  // namespace qv::auth
