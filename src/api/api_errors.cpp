/*
 * Translates ApiErrorCode and SyncErrorCode values into one another and into page texts, and
 * builds the error answer for a failed operation. Such an answer comes from
 * build_api_error_answer, reached directly or through redact_error_detail_for_operation, which may
 * first drop the detail. The code picks a fixed text, and for a rejected domain operation the
 * server's own words and number may replace it with a more specific one. The tables written out as
 * lists are indexed by enum value, so their row order has to follow the enum declarations.
 */
#include "api/api_errors.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace qv::api {
namespace {

using sync::SyncErrorCode;

// Both views point at string literals, so an answer can carry them without owning or copying the
// text.
struct CodeText {
  std::string_view code;
  std::string_view message;
};

// The row position is the numeric value of the ApiErrorCode, which is how row() finds it. A code
// added in the middle of the enum needs a row at the same place here and in kApiToSync. A list
// that is too short still compiles, and the rows left over at the end would hold empty texts.
constexpr std::array<CodeText, kApiErrorCodeCount> kCodes{{
    {"api_not_configured", "This build is not configured for live Quorvane changes."},
    {"api_not_authenticated", "Sign in to make changes."},
    {"api_unknown_operation", "This change is not supported by this version."},
    {"api_invalid_request", "The values sent were not valid for this change."},
    {"api_scope_not_granted",
     "This account did not grant permission to make this change. Reconnect the account to "
     "approve it."},
    {"api_buyer_identity_disabled",
     "Full customer details are turned off for this shop on this device."},
    {"api_unauthorized", "The session expired. Reconnect the account and try again."},
    {"api_forbidden", "Quorvane refused this change for this shop."},
    {"api_not_found", "That record no longer exists."},
    {"api_rejected", "Quorvane rejected these values."},
    {"api_rate_limited", "Quorvane is rate limiting this shop. Wait a moment and try again."},
    {"api_server_error", "Quorvane could not complete the change."},
    {"api_network_error", "The change could not reach Quorvane."},
    {"api_invalid_response", "Quorvane returned something this version cannot read."},
    {"api_file_unreadable", "That file could not be read."},
    {"api_file_too_large", "That image is larger than Quorvane accepts."},
    {"api_file_type_not_allowed", "That file is not an image type Quorvane accepts."},
    {"api_internal_error", "The change could not be completed."},
}};

// Ties the count to InternalError being the last code, which row() also uses as its fallback. Two
// rows in the wrong order would pass this check.
static_assert(static_cast<std::size_t>(ApiErrorCode::InternalError) + 1 == kApiErrorCodeCount);

// Codes that replace api_rejected for the domain operations; they exist only
// in the answer.
constexpr CodeText kDomainTxtRecordMissing{
    "domain_txt_record_missing",
    "Quorvane could not find the required TXT ownership record. Copy the shown host and value "
    "exactly, wait for DNS propagation, then try again."};
constexpr CodeText kDomainMetaTagMissing{
    "domain_meta_tag_missing",
    "Quorvane could not find the verification meta tag. Add the shown tag inside the storefront "
    "page's head, publish it, then try again."};
constexpr CodeText kDomainDnsUnreadable{
    "domain_dns_unreadable",
    "Quorvane could not read this domain's DNS records. Check the domain and nameservers, wait "
    "for DNS propagation, then try again."};
constexpr CodeText kDomainDnsMismatch{
    "domain_dns_mismatch",
    "This domain is not reaching the selected Quorvane endpoint yet. Fix its A or CNAME record, "
    "wait for DNS propagation, then try again."};
constexpr CodeText kDomainCdnBlocked{
    "domain_cdn_blocked",
    "The CDN blocked Quorvane's verification request. Temporarily disable proxying or "
    "restrictive protection, verify the domain, then turn it back on."};
constexpr CodeText kDomainSslPending{
    "domain_ssl_pending",
    "The certificate is still being issued. Wait a few minutes, then check it again."};
constexpr CodeText kDomainSslInvalid{
    "domain_ssl_invalid",
    "Quorvane could not establish HTTPS with a valid certificate. Check the domain's DNS and CDN "
    "SSL settings, then try again."};

// Operations whose server error bodies never reach the page.
constexpr std::array<std::string_view, 5> kDetailSuppressedOperations{
    "reviews.sources.list", "reviews.sources.read", "reviews.sources.check",
    "reviews.sources.import", "customers.review.avatar.replace"};

// Only this much of the server's text is searched for phrases.
constexpr std::size_t kServerTextLimit = 2048;

// Out-of-range values (cast from bytes) read as the internal error rather
// than indexing past a table.
const CodeText& row(ApiErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return kCodes[index < kCodes.size() ? index
                                      : static_cast<std::size_t>(ApiErrorCode::InternalError)];
}

constexpr std::size_t sync_index(SyncErrorCode code) { return static_cast<std::size_t>(code); }

// Translation of the local service steps an API operation runs.
constexpr std::array<ApiErrorCode, sync::kSyncErrorCodeCount> kCacheErrorToApi = [] {
  // The fill has to come first: an entry left at its zero value would read as row 0,
  // api_not_configured. After it, a sync code without a line of its own below, such as a network
  // error, gives InternalError.
  std::array<ApiErrorCode, sync::kSyncErrorCodeCount> t{};
  t.fill(ApiErrorCode::InternalError);
  t[sync_index(SyncErrorCode::AuthenticationChanged)] = ApiErrorCode::NotAuthenticated;
  t[sync_index(SyncErrorCode::NotAuthenticated)] = ApiErrorCode::NotAuthenticated;
  // kSyncToApi translates a cancellation to InternalError instead, so the two tables cannot stand
  // in for each other.
  t[sync_index(SyncErrorCode::Cancelled)] = ApiErrorCode::InvalidResponse;
  t[sync_index(SyncErrorCode::Forbidden)] = ApiErrorCode::Forbidden;
  t[sync_index(SyncErrorCode::ShopNotAvailable)] = ApiErrorCode::Forbidden;
  t[sync_index(SyncErrorCode::InvalidRequest)] = ApiErrorCode::InvalidRequest;
  t[sync_index(SyncErrorCode::InvalidShopId)] = ApiErrorCode::InvalidRequest;
  return t;
}();

// API failures as the cache refreshers report them; one row per API code.
constexpr std::array<SyncErrorCode, kApiErrorCodeCount> kApiToSync{{
    SyncErrorCode::Configuration,     // api_not_configured
    SyncErrorCode::NotAuthenticated,  // api_not_authenticated
    SyncErrorCode::Internal,          // api_unknown_operation
    SyncErrorCode::Internal,          // api_invalid_request
    SyncErrorCode::Forbidden,         // api_scope_not_granted
    SyncErrorCode::Forbidden,         // api_buyer_identity_disabled
    SyncErrorCode::Unauthorized,      // api_unauthorized
    SyncErrorCode::Forbidden,         // api_forbidden
    SyncErrorCode::InvalidResponse,   // api_not_found
    SyncErrorCode::InvalidResponse,   // api_rejected
    SyncErrorCode::RateLimited,       // api_rate_limited
    SyncErrorCode::Server,            // api_server_error
    SyncErrorCode::Network,           // api_network_error
    SyncErrorCode::InvalidResponse,   // api_invalid_response
    SyncErrorCode::Internal,          // api_file_unreadable
    SyncErrorCode::Internal,          // api_file_too_large
    SyncErrorCode::Internal,          // api_file_type_not_allowed
    SyncErrorCode::Internal,          // api_internal_error
}};

// Sync-side failures of the order detail snapshot; one row per sync code, in
// sync code order.
constexpr std::array<ApiErrorCode, sync::kSyncErrorCodeCount> kSyncToApi{{
    ApiErrorCode::NotAuthenticated,  // sync_authentication_changed
    ApiErrorCode::InternalError,     // sync_cancelled
    ApiErrorCode::NotConfigured,     // sync_not_configured
    ApiErrorCode::InternalError,     // sync_database_error
    ApiErrorCode::Forbidden,         // sync_forbidden
    ApiErrorCode::InternalError,     // sync_internal_error
    ApiErrorCode::InvalidRequest,    // sync_invalid_request
    ApiErrorCode::InvalidResponse,   // sync_invalid_server_response
    ApiErrorCode::InvalidRequest,    // sync_invalid_shop
    ApiErrorCode::InternalError,     // sync_migration_history
    ApiErrorCode::NetworkError,      // sync_network_error
    ApiErrorCode::NotAuthenticated,  // not_authenticated
    ApiErrorCode::RateLimited,       // sync_rate_limited
    ApiErrorCode::InvalidResponse,   // sync_response_too_large
    ApiErrorCode::ServerError,       // sync_server_error
    ApiErrorCode::Forbidden,         // sync_shop_not_available
    ApiErrorCode::NetworkError,      // sync_timeout
    ApiErrorCode::Unauthorized,      // sync_session_expired
    ApiErrorCode::InternalError,     // sync_unsafe_local_path
}};

// Pins only the last position. Codes swapped in the middle of the enum would still compile and
// silently give wrong translations, so the rows have to be compared by hand when the enum changes.
static_assert(sync_index(SyncErrorCode::UnsafeLocalPath) + 1 == sync::kSyncErrorCodeCount,
              "the sync-to-API table follows the sync code order");

// A whole signed 64-bit decimal: optional sign, then digits only.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text, bool allow_plus) {
  // from_chars accepts a leading minus but no plus, so the plus is removed by hand: with
  // allow_plus, "+102" gives 102. A lone "+" becomes empty and is refused below.
  if (!text.empty() && text.front() == '+') {
    if (!allow_plus) return std::nullopt;
    text.remove_prefix(1);
    // "+-5" must not pass through from_chars' own sign handling.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Both tests are needed: a value beyond 64 bits sets ec, while "12x" parses as 12 without an
  // error and is caught only because ptr stops before the end.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// Reads the detail's "code" whether the server sent it as a number or as text, so 102, "102" and
// "+102" all give 102. Anything else gives none, which matches no number in the refinements.
std::optional<std::int64_t> numeric_code(const json::Value* detail) {
  if (detail == nullptr || !detail->is_object()) return std::nullopt;
  const json::Value* code = detail->find("code");
  if (code == nullptr) return std::nullopt;
  // A JSON number counts only as a plain integer: "1.0" or "1e2" do not.
  if (code->is_number()) return parse_signed_decimal(code->number_text(), false);
  if (code->is_string()) return parse_signed_decimal(code->as_string(), true);
  return std::nullopt;
}

// Gives the server's sentence in lower case for the phrase searches, so the phrases in the refine
// functions have to be written in lower case too. "message" is read only when "error_msg" is
// missing or not a string; an empty "error_msg" still wins and gives empty text.
std::string server_text(const json::Value* detail) {
  if (detail == nullptr || !detail->is_object()) return {};
  std::string_view text;
  if (const json::Value* v = detail->find("error_msg"); v != nullptr && v->is_string()) {
    text = v->as_string();
  } else if (const json::Value* m = detail->find("message"); m != nullptr && m->is_string()) {
    text = m->as_string();
  }
  // The limit counts characters, not bytes: walk UTF-8 lead bytes.
  std::size_t chars = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops at the
    // first byte of character 2049, so the cut never falls inside a character: "é" takes two bytes
    // but counts once.
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
      if (chars == kServerTextLimit) break;
      ++chars;
    }
    ++end;
  }
  std::string lowered(text.substr(0, end));
  for (char& c : lowered) {
    // Only ASCII letters change, so the result does not depend on the locale and the bytes of
    // multi-byte characters stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (std::string_view phrase : phrases) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

// The first match wins, so the order of the tests is part of the result. Phrases about the meta
// tag and the TXT record come before any number: code 105 with "txt ownership record" in the text
// gives kDomainTxtRecordMissing, not kDomainDnsUnreadable. A null result means that nothing
// matched, and the caller keeps the general api_rejected text.
const CodeText* refine_domain_rejection(std::string_view text, std::optional<std::int64_t> code) {
  if (contains_any(text, {"could not find the quorvane verification meta tag",
                          "add it inside <head>"})) {
    return &kDomainMetaTagMissing;
  }
  if (contains_any(text, {"set your dns txt", "valid quorvane txt ownership record",
                          "txt ownership record"})) {
    return &kDomainTxtRecordMissing;
  }
  // An empty optional compares unequal to any number, so without a code the phrases alone decide.
  if (code == 105 ||
      contains_any(text, {"can't get dns record", "cannot get dns record",
                          "could not get dns record", "could not read dns record",
                          "must resolve to a public internet address"})) {
    return &kDomainDnsUnreadable;
  }
  // The word "cdn" alone is not enough, because the mismatch test below has a CDN phrase as well.
  // Without a code, "behind the cdn" passes by here and gives kDomainDnsMismatch, while "cdn
  // returned 403" stops here.
  if (code == 403 || (contains_any(text, {"cdn"}) &&
                      contains_any(text, {"403", "access is rejected", "disable cdn",
                                          "under attack"}))) {
    return &kDomainCdnBlocked;
  }
  if (code == 102 || contains_any(text, {"dns not set correctly", "missing a / cname",
                                         "behind the cdn", "can not connect to",
                                         "cannot connect to"})) {
    return &kDomainDnsMismatch;
  }
  return nullptr;
}

// Pending has to be tested before invalid. "certificate is not ready" also contains "certificate",
// so in the other order a certificate still being issued would be reported as a broken one.
const CodeText* refine_ssl_rejection(std::string_view text, std::optional<std::int64_t> code) {
  if (contains_any(text, {"wait 30 min", "wait 30 minutes", "certificate is pending",
                          "certificate is not ready", "issuance is in progress",
                          "still being issued"})) {
    return &kDomainSslPending;
  }
  // Zero counts as a code the server really sent. A missing code is an empty optional, which does
  // not equal 0, so it does not lead here by itself.
  if (code == 0 ||
      contains_any(text, {"ssl", "certificate", "https", "can not connect", "cannot connect"})) {
    return &kDomainSslInvalid;
  }
  return nullptr;
}

}  // namespace

std::string_view api_error_code_text(ApiErrorCode code) noexcept { return row(code).code; }

std::string_view api_error_message(ApiErrorCode code) noexcept { return row(code).message; }

// Writes one complete object into the caller's writer, so the same form can stand alone, as in
// serialize_api_command_error, or be placed inside a larger answer.
void write_api_command_error(json::Writer& writer, const ApiCommandError& error) {
  writer.begin_object().member("code", error.code).member("message", error.message);
  if (error.detail) writer.member("detail", *error.detail);
  writer.end_object();
}

std::string serialize_api_command_error(const ApiCommandError& error) {
  json::Writer writer;
  write_api_command_error(writer, error);
  return writer.take();
}

// Copies the named members whatever the type of their values, and leaves the rest of the server's
// body behind: {"code":102,"shop":7} becomes {"code":102}. Type checks come later, in numeric_code
// and server_text.
std::optional<json::Value> extract_error_detail(const json::Value& body) {
  if (!body.is_object()) return std::nullopt;
  json::Object detail;
  for (std::string_view name : {"code", "error_msg", "message", "errors"}) {
    if (const json::Value* member = body.find(name)) detail.set(json::Text(name), *member);
  }
  // None rather than an empty object, so that the written answer has no "detail" member at all.
  if (detail.empty()) return std::nullopt;
  return json::Value(std::move(detail));
}

// Only Rejected is refined; any other code keeps its own row even for a domain operation. A
// refinement replaces the code text and the message together, and the detail goes into the answer
// unchanged.
ApiCommandError build_api_error_answer(std::string_view operation, ApiErrorCode code,
                                       std::optional<json::Value> detail) {
  const CodeText* text = &row(code);
  if (code == ApiErrorCode::Rejected) {
    const json::Value* d = detail ? &*detail : nullptr;
    const std::string server = server_text(d);
    const std::optional<std::int64_t> number = numeric_code(d);
    const CodeText* refined = nullptr;
    // Operation names are compared whole, so "shop.domain.check-ssl" does not match
    // "shop.domain.check" and reaches its own branch.
    if (operation == "shop.domain.add" || operation == "shop.domain.check") {
      refined = refine_domain_rejection(server, number);
    } else if (operation == "shop.domain.check-ssl") {
      refined = refine_ssl_rejection(server, number);
    }
    if (refined != nullptr) text = refined;
  }
  // The detail is moved only here, because d points into it while the refinement reads the
  // server's text and number.
  return ApiCommandError{text->code, text->message, std::move(detail)};
}

ApiCommandError redact_error_detail_for_operation(std::string_view operation, ApiErrorCode code,
                                                  std::optional<json::Value> detail) {
  for (std::string_view suppressed : kDetailSuppressedOperations) {
    if (operation == suppressed) {
      // Dropping the detail before the answer is built also keeps the server's text out of the
      // refinement, not just out of the "detail" member.
      detail.reset();
      break;
    }
  }
  return build_api_error_answer(operation, code, std::move(detail));
}

// Covers fewer cases than api_error_from_sync_error: a sync network error gives InternalError here
// and NetworkError there. Use the one that fits where the failure arose.
ApiErrorCode api_error_from_cache_error(SyncErrorCode code) noexcept {
  const auto index = sync_index(code);
  return index < kCacheErrorToApi.size() ? kCacheErrorToApi[index] : ApiErrorCode::InternalError;
}

// Several API codes share one sync code, so the translation cannot be undone: NotFound becomes
// InvalidResponse, and api_error_from_sync_error turns that into the API's InvalidResponse, not
// back into NotFound.
SyncErrorCode sync_error_from_api_error(ApiErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return index < kApiToSync.size() ? kApiToSync[index] : SyncErrorCode::Internal;
}

// A value past the end of the table gives InternalError instead of reading outside it, as in the
// two translations above.
ApiErrorCode api_error_from_sync_error(SyncErrorCode code) noexcept {
  const auto index = sync_index(code);
  return index < kSyncToApi.size() ? kSyncToApi[index] : ApiErrorCode::InternalError;
}

}  // namespace qv::api
