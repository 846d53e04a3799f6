/*
 * Checks what the page hands to the feedback commands and builds the report from it.
 * check_feedback_caller and check_feedback_account decide whether a call may go on.
 * validate_feedback_request then tests the request field by field, returns the code of the first
 * failure, and otherwise yields a report with the trimmed message, the metadata as JSON text and
 * the decoded screenshot. Picture checks go from cheap to costly: text length, decoding, decoded
 * length, then the PNG header. No state is kept between calls.
 */
#include "feedback/feedback_model.h"

#include <sys/utsname.h>

#include <array>
#include <cmath>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "core/whatwg_url.h"

namespace qv::feedback {

namespace {

using Code = FeedbackErrorCode;

constexpr std::unexpected<Code> fail(Code code) { return std::unexpected(code); }

// Keep the count equal to the number of names: with a larger count the spare elements would be
// empty views, and is_feedback_view would then accept an empty text.
constexpr std::array<std::string_view, 13> kViews{
    "sync",    "orders",   "ai-mcp",   "velmora",   "content",   "finance",   "overview",
    "products", "settings", "customers", "marketing", "logistics", "incentives"};

constexpr std::array<unsigned char, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller makes sure that four bytes exist from `at` on. The cast to unsigned char stops a byte
// above 0x7F from being sign-extended over the bytes already read. Bytes 00 00 04 00 give 1024.
std::uint32_t read_be32(std::string_view bytes, std::size_t at) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Characters below U+0020 or in U+007F..U+009F other than tab, line feed
// and carriage return; invalid UTF-8 counts as one.
bool has_message_control(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_next moves pos forward itself, which is why the loop has no step of its own.
    const auto cp = text::decode_next(text, pos);
    if (!cp) return true;
    if (*cp == U'\t' || *cp == U'\n' || *cp == U'\r') continue;
    if (text::is_control(*cp)) return true;
  }
  return false;
}

// Tests the characters only and looks up no language: "en-US" has an allowed form, "en_US" does
// not.
bool is_locale(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxLocaleBytes) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !text::is_ascii_digit(c) && c != '-') return false;
  }
  return true;
}

bool is_viewport_side(std::uint32_t value) noexcept { return value >= 1 && value <= kMaxViewportSide; }

}  // namespace

// ---- The caller ------------------------------------------------------------------

FeedbackResult<void> check_feedback_caller(const FeedbackCaller& caller, const FeedbackAppOrigin& origin) {
  // A caller without a URL cannot be matched to the interface's origin, so it is refused like a
  // wrong one.
  if (!caller.url) return fail(Code::InvalidRequest);
  if (caller.window_label != kFeedbackWindowLabel) return fail(Code::InvalidRequest);
  const auto url = url::parse_whatwg_url(*caller.url);
  if (!url) return fail(Code::InvalidRequest);
  if (!url->username.empty() || !url->password.empty()) return fail(Code::InvalidRequest);
  // The shell serves its embedded interface under its own scheme only; it
  // has no http form on this desktop.
  if (url->scheme != origin.scheme || !url->has_host || url->host != origin.host) {
    return fail(Code::InvalidRequest);
  }
  return {};
}

FeedbackResult<void> check_feedback_account(auth::AuthService& auth, std::string_view account_id) {
  const auto active = auth.active_account_id();
  // Two layers are tested: the lookup may give no result, or a result that holds no account.
  // Either one counts as not signed in, and only after both tests is the double dereference below
  // valid.
  if (!active || !*active) return fail(Code::NotAuthenticated);
  if (**active != account_id) return fail(Code::AccountChanged);
  return {};
}

// ---- The request ---------------------------------------------------------------

bool is_client_request_id(std::string_view text) noexcept {
  // The form is 8-4-4-4-12 hex digits with hyphens at indexes 8, 13, 18 and 23, which makes 32
  // digits and 4 hyphens. Either letter case passes, and no digit has to hold a particular value.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

bool is_feedback_view(std::string_view text) noexcept {
  for (const std::string_view view : kViews) {
    if (view == text) return true;
  }
  return false;
}

bool check_rfc3339_text(std::string_view text) noexcept {
  // The length is tested first, so the parser never gets an overlong text.
  return text.size() <= kMaxCapturedAtBytes && time::parse_rfc3339(text).has_value();
}

// Reads the signature and the IHDR chunk only; the pixel data and checksums are not looked at, so
// a pass does not mean that the picture decodes. Malformed bytes give InvalidRequest, while sizes
// out of range, zero included, give ImageTooLarge.
FeedbackResult<PngSize> validate_png_image(std::string_view bytes) {
  if (bytes.size() > kMaxPngBytes) return fail(Code::ImageTooLarge);
  // The signature (8), chunk length (4), type (4), IHDR data (13) and checksum (4) take 33 bytes.
  // This test keeps all reads below inside the text, the last of which ends at byte 23.
  if (bytes.size() <= 32) return fail(Code::InvalidRequest);
  for (std::size_t i = 0; i < kPngSignature.size(); ++i) {
    // The cast is needed where char is signed: there 0x89 would read as -119 and never equal 137.
    if (static_cast<unsigned char>(bytes[i]) != kPngSignature[i]) return fail(Code::InvalidRequest);
  }
  if (read_be32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return fail(Code::InvalidRequest);
  const PngSize size{read_be32(bytes, 16), read_be32(bytes, 20)};
  if (size.width < 1 || size.width > kMaxPngSide || size.height < 1 || size.height > kMaxPngSide) {
    return fail(Code::ImageTooLarge);
  }
  if (std::uint64_t{size.width} * size.height > kMaxPngPixels) return fail(Code::ImageTooLarge);
  return size;
}

// An absent URL is a success without a picture, so callers have to tell an empty optional from an
// error.
FeedbackResult<std::optional<std::string>> decode_screenshot_data_url(const std::optional<std::string>& data_url) {
  if (!data_url) return std::optional<std::string>();
  const std::string_view text = *data_url;
  if (!text.starts_with(kPngDataUrlPrefix)) return fail(Code::InvalidRequest);
  const std::string_view encoded = text.substr(kPngDataUrlPrefix.size());
  // Tested before decoding, so an overlong text never costs the memory for its decoded bytes.
  if (encoded.size() > kMaxScreenshotBase64Bytes) return fail(Code::ImageTooLarge);
  const auto decoded = crypto::base64_decode(encoded, crypto::Base64Variant::Standard);
  if (!decoded) return fail(Code::InvalidRequest);
  if (decoded->size() > kMaxScreenshotBytes) return fail(Code::ImageTooLarge);
  std::string bytes(decoded->begin(), decoded->end());
  QV_TRY(const PngSize size, validate_png_image(bytes));
  // These limits are the screenshot's own and apply on top of those in validate_png_image, which
  // the window capture uses too.
  if (size.width > kMaxScreenshotSide || size.height > kMaxScreenshotSide ||
      std::uint64_t{size.width} * size.height > kMaxScreenshotPixels) {
    return fail(Code::ImageTooLarge);
  }
  return std::optional<std::string>(std::move(bytes));
}

// ---- The report ----------------------------------------------------------------

std::string machine_architecture() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return names.machine;
}

// The names are sorted by hand, so a new member has to go in its place: capture_status comes
// before captured_at because '_' (0x5F) is lower than 'd' (0x64). A missing build is written as an
// empty text, not left out.
std::string feedback_metadata_json(const sync::FeedbackContext& context, const FeedbackClientInfo& client) {
  // Members in byte order of their names.
  json::Writer w;
  w.begin_object();
  w.member("app_build", client.app_build.value_or(std::string()));
  w.member("app_version", client.app_version);
  w.member("arch", client.architecture);
  w.member("capture_status", sync::capture_status_text(context.capture_status));
  w.member("captured_at", context.captured_at);
  w.member("locale", context.locale);
  w.member("online", context.online);
  w.member("os", client.os);
  w.key("scale_factor").number_text(json::shortest_double_text(context.scale_factor));
  w.member("screen", context.view);
  w.member("window_height", std::uint64_t{context.viewport_height});
  w.member("window_width", std::uint64_t{context.viewport_width});
  w.end_object();
  return w.take();
}

FeedbackResult<FeedbackReport> validate_feedback_request(const sync::FeedbackRequest& request,
                                                         const FeedbackClientInfo& client) {
  const std::string& account_id = request.account_id;
  if (account_id.empty() || account_id.size() > kMaxAccountIdBytes || text::has_control(account_id)) {
    return fail(Code::InvalidRequest);
  }
  if (!is_client_request_id(request.client_request_id)) return fail(Code::InvalidRequest);

  // A view into request.message, without a copy. The limits below apply to the trimmed text, and
  // that text is what the report carries.
  const std::string_view message = text::trim(request.message);
  if (message.empty()) return fail(Code::InvalidRequest);
  // The limit counts characters, not bytes: "é" is two bytes in UTF-8 but one character.
  const auto chars = text::char_count(message);
  if (!chars || *chars > kMaxMessageChars) return fail(Code::InvalidRequest);
  if (has_message_control(message)) return fail(Code::InvalidRequest);

  const sync::FeedbackContext& context = request.context;
  if (!is_feedback_view(context.view)) return fail(Code::InvalidRequest);
  if (!is_locale(context.locale)) return fail(Code::InvalidRequest);
  if (!is_viewport_side(context.viewport_width)) return fail(Code::InvalidRequest);
  if (!is_viewport_side(context.viewport_height)) return fail(Code::InvalidRequest);
  const double scale = context.scale_factor;
  // NaN needs the isfinite test, since both range comparisons are false for it.
  if (!std::isfinite(scale) || scale < kMinScaleFactor || scale > kMaxScaleFactor) {
    return fail(Code::InvalidRequest);
  }
  const std::string& captured_at = context.captured_at;
  if (captured_at.empty() || captured_at.size() > kMaxCapturedAtBytes) return fail(Code::InvalidRequest);
  // The final Z is required on top of a valid time, so an offset such as +00:00 is refused. The
  // emptiness test above has to come first, as back() on an empty string is undefined.
  if (captured_at.back() != 'Z' || !time::parse_rfc3339(captured_at)) return fail(Code::InvalidRequest);

  QV_TRY(std::optional<std::string> screenshot, decode_screenshot_data_url(request.screenshot_data_url));
  const bool attached = context.capture_status == sync::CaptureStatus::Attached;
  // Status and picture must agree in both directions: Attached without a picture is refused, and
  // so is a picture under any other status.
  if (screenshot.has_value() != attached) return fail(Code::InvalidRequest);

  std::string metadata = feedback_metadata_json(context, client);
  // The size is known only once the JSON is built, because escaping and the client facts add to
  // it.
  if (metadata.size() > kMaxMetadataBytes) return fail(Code::InvalidRequest);

  return FeedbackReport{
      .account_id = account_id,
      .client_request_id = request.client_request_id,
      .message = std::string(message),
      .metadata = std::move(metadata),
      .screenshot = std::move(screenshot),
  };
}

}  // namespace qv::feedback
