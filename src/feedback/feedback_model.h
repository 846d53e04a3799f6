#pragma once
// The feedback report as the page sends it (sync::FeedbackRequest, read by
// the shell), its checks in their fixed order, and the checks both feedback
// commands share: who is calling, which account is signed in, and whether a
// PNG's header is acceptable.
//
// Every check answers a bare FeedbackErrorCode (the answer then carries no
// detail): InvalidRequest unless the rule is about the screenshot's size
// (ImageTooLarge) or the account (AccountChanged, NotAuthenticated).
//
// Pure functions, apart from check_feedback_account (it waits on the
// sign-in service); any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "feedback/feedback_errors.h"

namespace qv::feedback {

template <class T>
using FeedbackResult = std::expected<T, FeedbackErrorCode>;

// ---- Bounds -----------------------------------------------------------------

inline constexpr std::size_t kMaxAccountIdBytes = 256;
inline constexpr std::size_t kMaxMessageChars = 8000;
inline constexpr std::size_t kMaxLocaleBytes = 35;
inline constexpr std::uint32_t kMaxViewportSide = 16384;
inline constexpr double kMinScaleFactor = 0.5;
inline constexpr double kMaxScaleFactor = 4.0;
inline constexpr std::size_t kMaxCapturedAtBytes = 40;
inline constexpr std::size_t kMaxMetadataBytes = 4096;

inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";
// The base64 length of 5 MiB, and 5 MiB itself.
inline constexpr std::size_t kMaxScreenshotBase64Bytes = 6'990'508;
inline constexpr std::size_t kMaxScreenshotBytes = 5'242'880;
// What a report's screenshot may measure.
inline constexpr std::uint32_t kMaxScreenshotSide = 4096;
inline constexpr std::uint64_t kMaxScreenshotPixels = 12'000'000;
// What any PNG the feedback commands look at may measure.
inline constexpr std::size_t kMaxPngBytes = 16'777'216;
inline constexpr std::uint32_t kMaxPngSide = 8192;
inline constexpr std::uint64_t kMaxPngPixels = 32'000'000;

// ---- The caller ----------------------------------------------------------------

// The window label feedback accepts calls from.
inline constexpr std::string_view kFeedbackWindowLabel = "main";

// The origin the shell serves its embedded interface from: its own scheme
// with this host (any port).
struct FeedbackAppOrigin {
  std::string scheme;
  std::string host;
};

// The calling web view: its window's label and its current address (none
// when the shell could not read it).
struct FeedbackCaller {
  std::string_view window_label;
  std::optional<std::string_view> url;
};

// Window "main", an address without user name or password, on the
// application's own scheme and host. Anything else: InvalidRequest.
FeedbackResult<void> check_feedback_caller(const FeedbackCaller& caller, const FeedbackAppOrigin& origin);

// The active account must be `account_id`, byte for byte: AccountChanged
// when another one is, NotAuthenticated when none is or the service cannot
// answer.
FeedbackResult<void> check_feedback_account(auth::AuthService& auth, std::string_view account_id);

// ---- The request ---------------------------------------------------------------

// 36 characters: "-" at positions 9, 14, 19 and 24 (counting from 1), a
// hexadecimal digit of either case everywhere else.
bool is_client_request_id(std::string_view text) noexcept;

// The 13 screens a report may come from, matched exactly.
bool is_feedback_view(std::string_view text) noexcept;

// At most 40 bytes and an RFC 3339 date-time.
bool check_rfc3339_text(std::string_view text) noexcept;

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Only the signature and the IHDR header are examined: at most 16 MiB, more
// than 32 bytes, the PNG signature, then a 13-byte IHDR chunk whose width
// and height lie in 1..8192 with at most 32,000,000 pixels.
FeedbackResult<PngSize> validate_png_image(std::string_view bytes);

// None (no screenshot) for none; otherwise the PNG bytes of a
// "data:image/png;base64," URL in canonical padded base64, at most 5 MiB
// and 4096 pixels a side, 12,000,000 in all.
FeedbackResult<std::optional<std::string>> decode_screenshot_data_url(const std::optional<std::string>& data_url);

// ---- The report ----------------------------------------------------------------

// What a report says about the running client.
struct FeedbackClientInfo {
  std::string app_version;
  std::optional<std::string> app_build;  // none in a build without a number
  std::string os;
  std::string architecture;
};

// The processor architecture as the kernel names it ("x86_64", "aarch64").
std::string machine_architecture();

// The metadata part: the context and the client facts as a JSON object with
// its members in byte order of their names, compact. A build without a
// number sends an empty app_build.
std::string feedback_metadata_json(const sync::FeedbackContext& context, const FeedbackClientInfo& client);

// The validated report, the only thing the submission works from.
struct FeedbackReport {
  std::string account_id;
  std::string client_request_id;
  std::string message;   // trimmed
  std::string metadata;  // feedback_metadata_json, at most 4096 bytes
  std::optional<std::string> screenshot;  // PNG bytes
};

// The request's members in their fixed order; the first failure ends it.
FeedbackResult<FeedbackReport> validate_feedback_request(const sync::FeedbackRequest& request,
                                                         const FeedbackClientInfo& client);

}  // namespace qv::feedback
