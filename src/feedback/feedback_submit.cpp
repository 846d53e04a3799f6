/*
 * Sends one validated report to the platform as a multipart POST and turns the outcome into a
 * receipt or one FeedbackError. submit_feedback drives the other functions in a fixed order:
 * caller, request, account, token and scope, client, send, answer. A first send refused with 401
 * gets one renewed token and one repeat; any other outcome is final. The active account can change
 * during a wait, so it is checked again before each send and once more before a receipt is
 * returned. An answer is judged by the codes in its body first, then by its status, and only then
 * read as a receipt.
 */
#include "feedback/feedback_submit.h"

#include <array>
#include <utility>

#include "auth/token_client.h"
#include "core/json.h"
#include "core/text.h"

namespace qv::feedback {

namespace {

using Code = FeedbackErrorCode;

std::unexpected<FeedbackError> fail(Code code) { return std::unexpected(feedback_error(code)); }
std::unexpected<FeedbackError> fail(FeedbackError error) { return std::unexpected(std::move(error)); }

// The platform's error codes: those with a code of their own, then those
// reported as they are but answered by the status.
struct ServerCodeRow {
  std::string_view text;
  // None means the text is recognised and reported, but the code comes from the status or a
  // two-factor message.
  std::optional<Code> code;
};

// The size must equal the number of rows: a larger one would compile and pad the table with blank
// rows that find_server_code also compares against.
constexpr std::array<ServerCodeRow, 15> kServerCodes{{
    {"insufficient_scope", Code::ScopeNotGranted},
    {"email_not_verified", Code::EmailNotVerified},
    {"idempotency_conflict", Code::IdempotencyConflict},
    {"validation_failed", Code::InvalidRequest},
    {"account_disabled", Code::AccountDisabled},
    {"shop_required", Code::ShopRequired},
    {"payload_too_large", Code::ImageTooLarge},
    {"two_factor_required", Code::TwoFactorRequired},
    {"rate_limited", Code::RateLimited},
    {"feedback_unavailable", Code::ServiceUnavailable},
    {"unauthenticated", std::nullopt},
    {"forbidden", std::nullopt},
    {"method_not_allowed", std::nullopt},
    {"length_required", std::nullopt},
    {"unsupported_media_type", std::nullopt},
}};

// Accepts null for a body that did not parse. The match is exact and case-sensitive, and the
// result points into the static table, so it outlives the body.
const ServerCodeRow* find_server_code(const json::Value* body) {
  const json::Value* member = body ? body->find("error_code") : nullptr;
  if (member == nullptr || !member->is_string()) return nullptr;
  for (const ServerCodeRow& row : kServerCodes) {
    if (row.text == member->as_string()) return &row;
  }
  return nullptr;
}

constexpr std::string_view kTwoFactorPrefix = "google2fa.";

// The prefix is itself 10 characters long, so the bare prefix with nothing after it counts too.
bool is_two_factor_text(const json::Value& value) {
  return value.is_string() && value.as_string().size() >= 10 && value.as_string().starts_with(kTwoFactorPrefix);
}

// {"message": "google2fa...."} or {"message": [..., "google2fa....", ...]}.
bool asks_for_two_factor(const json::Value* body) {
  const json::Value* message = body ? body->find("message") : nullptr;
  if (message == nullptr) return false;
  if (is_two_factor_text(*message)) return true;
  if (!message->is_array()) return false;
  for (const json::Value& item : message->as_array()) {
    if (is_two_factor_text(item)) return true;
  }
  return false;
}

// Strict on purpose of the receipt: one missing or mistyped member gives none, which the caller
// reports as InvalidResponse. "replayed" may be true or false but must be present, and
// "created_at" is checked without being kept. The receipt's request id is the one that was sent,
// not one read from the body.
std::optional<FeedbackReceipt> read_success_body(const json::Value* body, std::string_view client_request_id) {
  if (body == nullptr || !body->is_object()) return std::nullopt;
  const json::Value* success = body->find("success");
  const json::Value* replayed = body->find("replayed");
  const json::Value* feedback = body->find("feedback");
  if (success == nullptr || !success->is_bool() || !success->as_bool()) return std::nullopt;
  if (replayed == nullptr || !replayed->is_bool()) return std::nullopt;
  if (feedback == nullptr || !feedback->is_object()) return std::nullopt;
  const json::Value* id = feedback->find("id");
  const json::Value* created_at = feedback->find("created_at");
  if (id == nullptr || !id->is_string() || !is_client_request_id(id->as_string())) return std::nullopt;
  if (created_at == nullptr || !created_at->is_string() || !check_rfc3339_text(created_at->as_string())) {
    return std::nullopt;
  }
  return FeedbackReceipt{std::string(id->as_string()), std::string(client_request_id)};
}

// ---- Diagnostics --------------------------------------------------------------------

bool is_ascii_blank(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Folds A to Z only and ignores the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
char lower_ascii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

// Only the text is folded, so the prefix must already be in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower_ascii(text.substr(0, prefix.size())) == prefix;
}

// The header's first value; a value holding a byte outside visible ASCII,
// blank and tab reads as empty text.
std::optional<std::string_view> header_text(const http::Headers& headers, std::string_view name) {
  const auto value = headers.get(name);
  if (!value) return std::nullopt;
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    // Empty text, not none: the kind functions below then answer "other" for an unreadable header
    // and keep "missing" for an absent one.
    if ((byte < 0x20 || byte > 0x7E) && c != '\t') return std::string_view();
  }
  return value;
}

// Parameters after ";" are dropped before comparing: "Application/Problem+JSON; charset=utf-8"
// becomes "application/problem+json", whose subtype ends in "+json", so the answer is "json".
std::string media_type_kind(std::optional<std::string_view> value) {
  if (!value) return "missing";
  const std::string type = lower_ascii(text::trim(value->substr(0, value->find(';'))));
  if (type == "application/json") return "json";
  const std::size_t slash = type.find('/');
  if (slash != std::string::npos) {
    const std::string_view subtype = std::string_view(type).substr(slash + 1);
    // "+json" is 5 characters, so asking for 6 requires a name before the suffix;
    // "application/+json" comes out as "other".
    if (subtype.size() >= 6 && subtype.ends_with("+json")) return "json";
  }
  if (type == "text/html" || type == "application/xhtml+xml") return "html";
  if (type.starts_with("text/")) return "text";
  return "other";
}

// The whole trimmed value is compared, so a list such as "gzip, br" is "other".
std::string encoding_kind(std::optional<std::string_view> value) {
  if (!value) return "missing";
  const std::string encoding = lower_ascii(text::trim(*value));
  for (const std::string_view known : {"identity", "gzip", "br", "deflate", "zstd"}) {
    if (encoding == known) return encoding;
  }
  return "other";
}

// Only the first token counts, cut at a blank, "/" or ";": "Apache (Unix)" gives "apache". A name
// outside the list becomes "other", so the header's own text never reaches the diagnostics.
std::string server_kind(std::optional<std::string_view> value) {
  if (!value) return "missing";
  const std::string_view trimmed = text::trim(*value);
  const std::size_t end = trimmed.find_first_of("\t\n\f\r /;");
  const std::string token = lower_ascii(trimmed.substr(0, end));
  for (const std::string_view known : {"cloudflare", "nginx", "apache", "envoy"}) {
    if (token == known) return token;
  }
  return "other";
}

// The tests run from cheap and certain to loose, and the first match wins. A body of no bytes
// leaves blank true and is "empty", like one of white space alone.
std::string body_kind(std::string_view body) {
  bool blank = true;
  for (const char c : body) blank = blank && is_ascii_blank(c);
  if (blank) return "empty";
  // A body that is still compressed. It has to be caught here: 0x8B after 0x1F is not valid UTF-8,
  // so further down it would end up as "other".
  if (body.size() >= 3 && static_cast<unsigned char>(body[0]) == 0x1F && static_cast<unsigned char>(body[1]) == 0x8B &&
      static_cast<unsigned char>(body[2]) == 0x08) {
    return "gzip";
  }
  if (json::parse(body)) return "json";
  if (!text::is_valid_utf8(body)) return "other";
  std::size_t pos = 0;
  // Byte-order marks, then white space.
  while (body.substr(pos).starts_with("\xEF\xBB\xBF")) pos += 3;
  // Skips Unicode white space one code point at a time; next moves ahead of pos and is adopted
  // only if the character was white space, so pos stops at the first byte of real content.
  while (pos < body.size()) {
    std::size_t next = pos;
    const auto cp = text::decode_next(body, next);
    if (!cp || !text::is_white_space(*cp)) break;
    pos = next;
  }
  const std::string_view rest = body.substr(pos);
  for (const std::string_view opening : {std::string_view("<!doctype html"), std::string_view("<html")}) {
    // An opening with nothing after it is passed over, which also keeps the index on the next line
    // in range.
    if (!starts_with_ignoring_case(rest, opening) || rest.size() == opening.size()) continue;
    const char after = rest[opening.size()];
    // The tag name must end here: "<html lang=..." is HTML, "<htmlx>" is not.
    if (is_ascii_blank(after) || after == '/' || after == '>') return "html";
  }
  return "other";
}

// ---- Sending -----------------------------------------------------------------------

std::expected<http::Response, http::HttpError> send_feedback(const FeedbackReport& report,
                                                             const auth::AccountAccess& access,
                                                             const http::Client& client, const std::string& url) {
  // Wiped when done: it holds the token (and the merchant's report).
  auth::SensitiveRequest sensitive;
  http::Request& request = sensitive.request;
  request.method = http::Method::Post;
  request.url = url;
  request.headers.set("Accept", "application/json");
  auth::with_bearer_auth(request, access.access_token.view());
  // Built from the same report on each send, so a repeat after a 401 carries the same request_id
  // as the first attempt.
  request.multipart = feedback_parts(report);
  request.max_response_bytes = kMaxFeedbackResponseBytes;
  // A redirect is an answer like any other; its target is never asked for.
  request.redirect_policy = [](std::string_view, std::span<const std::string>) {
    return http::RedirectDecision::Stop;
  };
  return client.send(request);
}

// A first answer refused with 401: its body is never read, so one cut off
// or past the limit still counts as that answer.
bool refused_unauthorized(const std::expected<http::Response, http::HttpError>& sent) {
  if (sent) return sent->status == 401;
  // An error can carry a status too, when the failure came after the status line. A redirect error
  // is never taken for a refusal.
  return sent.error().status == 401 && sent.error().kind != http::ErrorKind::Redirect;
}

}  // namespace

// ---- Public pieces -----------------------------------------------------------------

std::string serialize_feedback_receipt(const FeedbackReceipt& receipt) {
  json::Writer w;
  w.begin_object();
  w.member("id", receipt.id);
  w.member("clientRequestId", receipt.client_request_id);
  w.end_object();
  return w.take();
}

// The result is the same whether or not api_origin ends in a slash.
std::string feedback_endpoint(std::string_view api_origin) {
  return std::string(text::without_trailing_slash(api_origin)) + "/" + std::string(kFeedbackPath);
}

// Clamped to 0..kMaxElapsedMs and cut to whole milliseconds: 1.9 ms gives 1, and a now at or
// before start gives 0.
std::int64_t elapsed_ms(FeedbackClock::time_point start, FeedbackClock::time_point now) noexcept {
  if (now <= start) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
  return elapsed > kMaxElapsedMs ? kMaxElapsedMs : static_cast<std::int64_t>(elapsed);
}

// The text parts carry neither file name nor media type. The screenshot part is left out entirely
// when there is none, and its file name is a constant, not something taken from the merchant.
std::vector<http::MultipartPart> feedback_parts(const FeedbackReport& report) {
  std::vector<http::MultipartPart> parts;
  parts.push_back({"request_id", std::nullopt, {}, report.client_request_id});
  parts.push_back({"message", std::nullopt, {}, report.message});
  parts.push_back({"metadata", std::nullopt, {}, report.metadata});
  if (report.screenshot) parts.push_back({"screenshot", "feedback.png", "image/png", *report.screenshot});
  return parts;
}

// Run on the first token and again on a renewed one, since either may belong to another account or
// lack the scope. The account is compared first, so a token for the wrong account is
// AccountChanged even if its scopes are also short. Unknown scopes count as not granted.
FeedbackResult<void> check_feedback_scope(const auth::AccountAccess& access, std::string_view account_id) {
  if (access.account_id != account_id) return std::unexpected(Code::AccountChanged);
  if (!access.granted_scopes || !access.granted_scopes->contains(kSupportTicketsScope)) {
    return std::unexpected(Code::ScopeNotGranted);
  }
  return {};
}

// Only a network failure keeps the stage and elapsed time; the stage tells a failed first token
// (Session) from a failed renewal (Refresh). Codes without a case of their own become
// NotAuthenticated.
FeedbackError map_auth_failure(auth::AuthErrorCode code, FailureStage stage, std::int64_t elapsed) {
  switch (code) {
    case auth::AuthErrorCode::Network:
      return transport_failure_error(FailureKind::Network, stage, elapsed, std::nullopt);
    case auth::AuthErrorCode::RateLimited: return feedback_error(Code::RateLimited);
    case auth::AuthErrorCode::TwoFactorRequired: return feedback_error(Code::TwoFactorRequired);
    case auth::AuthErrorCode::VerificationRequired: return feedback_error(Code::EmailNotVerified);
    default: return feedback_error(Code::NotAuthenticated);
  }
}

// Expects a status that is not a success; 200 or 201 passed here directly would come out as
// InvalidResponse, as do 204 and 302. 404 is grouped with the 5xx range.
FeedbackErrorCode map_feedback_status_error(int status) noexcept {
  switch (status) {
    case 400:
    case 411:
    case 415:
    case 422: return Code::InvalidRequest;
    case 401: return Code::Unauthorized;
    case 403: return Code::Forbidden;
    case 404: return Code::ServiceUnavailable;
    case 409: return Code::IdempotencyConflict;
    case 413: return Code::ImageTooLarge;
    case 429: return Code::RateLimited;
    default: break;
  }
  if (status >= 500 && status <= 599) return Code::ServiceUnavailable;
  return Code::InvalidResponse;
}

// Success means 200 or 201 only; other 2xx statuses are errors.
FeedbackResult<void> map_feedback_status(int status) noexcept {
  if (status == 200 || status == 201) return {};
  return std::unexpected(map_feedback_status_error(status));
}

// Transfer and Protocol are left to the check after the switch, because their meaning depends on
// the status: a Transfer error with status 200 is Body, the same error with status 0 is Network.
FailureKind classify_failure_kind(const http::HttpError& error) noexcept {
  using Kind = http::ErrorKind;
  switch (error.kind) {
    case Kind::Timeout: return FailureKind::Timeout;
    case Kind::Connect:
    case Kind::Tls:
    case Kind::AddressRefused: return FailureKind::Connect;
    case Kind::InvalidRequest:
    case Kind::InvalidUrl:
    case Kind::Internal: return FailureKind::Request;
    default: break;
  }
  // Once the status line is in, what fails is reading the body.
  if (error.status != 0 && (error.kind == Kind::Transfer || error.kind == Kind::Protocol)) return FailureKind::Body;
  return FailureKind::Network;
}

FeedbackError transport_failure_error(FailureKind kind, FailureStage stage, std::int64_t elapsed,
                                      std::optional<int> http_status) {
  // Only a timeout has a code of its own. Connect, Request and Body failures all report Network
  // and differ only in the detail's kind.
  const Code code = kind == FailureKind::Timeout ? Code::Timeout : Code::Network;
  return FeedbackError{code, TransportDetail{stage, kind, elapsed, http_status}};
}

FeedbackError classify_transport_error(const http::HttpError& error, FailureStage stage, std::int64_t elapsed,
                                       std::optional<int> http_status) {
  return transport_failure_error(classify_failure_kind(error), stage, elapsed, http_status);
}

// The status still decides where it can: an oversized 503 is ServiceUnavailable, while an
// oversized 200 is InvalidResponse because no receipt can be read from it. The server code stays
// "unknown" since the body is not examined.
FeedbackError too_large_response_error(int status) {
  const auto mapped = map_feedback_status(status);
  const Code code = mapped ? Code::InvalidResponse : mapped.error();
  return FeedbackError{code, ResponseDetail{status, "unknown", ResponseFormat::TooLarge, std::nullopt}};
}

std::expected<FeedbackReceipt, FeedbackError> map_feedback_server_error(int status, std::string_view body,
                                                                        std::string_view client_request_id) {
  if (body.size() > kMaxFeedbackResponseBytes) return fail(too_large_response_error(status));
  const auto parsed = json::parse(body);
  // Points into parsed, which must stay alive as long as value is used.
  const json::Value* value = parsed ? &*parsed : nullptr;
  const ServerCodeRow* server = find_server_code(value);

  // Stands when a 200 or 201 carries neither an error nor a complete receipt.
  Code code = Code::InvalidResponse;
  if (server != nullptr && server->code) {
    // The body's code outranks the status: "rate_limited" in a 200 answer is still RateLimited.
    code = *server->code;
  } else if (asks_for_two_factor(value)) {
    code = Code::TwoFactorRequired;
  } else if (const auto mapped = map_feedback_status(status); !mapped) {
    // Also the path for a recognised text without its own code: a 401 with "unauthenticated" gives
    // Unauthorized, and the detail keeps that text.
    code = mapped.error();
  } else if (auto receipt = read_success_body(value, client_request_id)) {
    return std::move(*receipt);
  }
  // The diagnostics are left empty here; submit_feedback fills them in, as it has the headers and
  // the clock.
  return fail(FeedbackError{
      code, ResponseDetail{status, server ? std::string(server->text) : "unknown",
                           parsed ? ResponseFormat::Json : ResponseFormat::NonJson, std::nullopt}});
}

// Each text field is one word from a fixed set, so no header value or body content is copied into
// the error.
ResponseDiagnostics classify_feedback_response(const http::Headers& headers, std::string_view body,
                                               std::int64_t elapsed) {
  return ResponseDiagnostics{
      .media_type = media_type_kind(header_text(headers, "Content-Type")),
      .encoding = encoding_kind(header_text(headers, "Content-Encoding")),
      .body_kind = body_kind(body),
      .server = server_kind(header_text(headers, "Server")),
      .elapsed_ms = elapsed,
  };
}

// ---- The command ------------------------------------------------------------------

std::expected<FeedbackReceipt, FeedbackError> submit_feedback(const FeedbackCaller& caller, auth::AuthService& auth,
                                                              const sync::FeedbackRequest& request,
                                                              const FeedbackSubmitSettings& settings) {
  // Caller and request are checked before the sign-in service or the network is used, so a
  // rejected call has no effect outside.
  if (auto checked = check_feedback_caller(caller, settings.app_origin); !checked) return fail(checked.error());
  auto validated = validate_feedback_request(request, settings.client);
  if (!validated) return fail(validated.error());
  const FeedbackReport& report = *validated;

  // Starts after validation, so the elapsed time covers the waits for the account, the token and
  // both sends.
  const auto start = FeedbackClock::now();
  const auto elapsed = [start] { return elapsed_ms(start, FeedbackClock::now()); };
  const auto account_still_active = [&]() -> FeedbackResult<void> {
    return check_feedback_account(auth, report.account_id);
  };

  if (auto checked = account_still_active(); !checked) return fail(checked.error());
  auto access = auth.active_access_token();
  if (!access) return fail(map_auth_failure(access.error(), FailureStage::Session, elapsed()));
  // The account may have changed between the check above and the token's arrival; the token names
  // its own account, and that is what gets compared.
  if (auto scoped = check_feedback_scope(*access, report.account_id); !scoped) return fail(scoped.error());

  // Both an unset factory and one that yields no client end as ServiceUnavailable.
  if (!settings.http_client) return fail(Code::ServiceUnavailable);
  const auto client = settings.http_client();
  if (!client) return fail(Code::ServiceUnavailable);
  const std::string url = feedback_endpoint(settings.api_origin);

  // Last step before the report leaves: fetching the token may have taken long enough for the
  // merchant to switch accounts.
  if (auto checked = account_still_active(); !checked) return fail(checked.error());
  auto sent = send_feedback(report, *access, *client, url);
  // Status 0 means no answer arrived, and such a send is not repeated. A failure with a status
  // goes on: 401 to the renewal, others to the handling after it.
  if (!sent && !refused_unauthorized(sent) && sent.error().status == 0) {
    return fail(classify_transport_error(sent.error(), FailureStage::Send, elapsed(), std::nullopt));
  }

  if (refused_unauthorized(sent)) {
    if (auto checked = account_still_active(); !checked) return fail(checked.error());
    // Asks by account and passes the generation of the token that was just refused.
    auto renewed = auth.access_token_for_account(report.account_id, access->generation);
    if (!renewed) return fail(map_auth_failure(renewed.error(), FailureStage::Refresh, elapsed()));
    if (auto scoped = check_feedback_scope(*renewed, report.account_id); !scoped) return fail(scoped.error());
    // The renewal may have waited too, so the account is confirmed again before the report is sent
    // a second time.
    if (auto checked = account_still_active(); !checked) return fail(checked.error());
    // The second answer stands, whatever its status.
    sent = send_feedback(report, *renewed, *client, url);
    if (!sent && sent.error().status == 0) {
      return fail(classify_transport_error(sent.error(), FailureStage::Send, elapsed(), std::nullopt));
    }
  }

  // Failures with status 0 have returned by now, so the error here has a status and concerns the
  // body. A connection lost after a 200 becomes code Network with kind Body and http_status 200.
  if (!sent) {
    const http::HttpError& error = sent.error();
    // The limit is checked against a declared length before reading and
    // against the bytes as they arrive.
    if (error.kind == http::ErrorKind::TooLarge) return fail(too_large_response_error(error.status));
    return fail(classify_transport_error(error, FailureStage::ResponseBody, elapsed(), error.status));
  }

  auto mapped = map_feedback_server_error(sent->status, sent->body, report.client_request_id);
  if (!mapped) {
    FeedbackError error = std::move(mapped).error();
    // Diagnostics go only on errors that describe a response; a body over the limit is left
    // unclassified.
    if (auto* response = std::get_if<ResponseDetail>(&error.detail);
        response != nullptr && response->format != ResponseFormat::TooLarge) {
      response->diagnostics = classify_feedback_response(sent->headers, sent->body, elapsed());
    }
    return fail(std::move(error));
  }
  // The platform may have stored the report for an account the merchant
  // has left meanwhile: that is not a receipt for the account now shown.
  if (auto checked = account_still_active(); !checked) return fail(checked.error());
  return std::move(*mapped);
}

}  // namespace qv::feedback
