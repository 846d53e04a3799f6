#pragma once
// The pieces of an installer download: the updater's HTTP client, the
// trusted download address checks, the attempt folder and its payload file,
// the transfer itself (redirect request, CDN redirects, resume by Range and
// If-Range under a strong entity tag, bounded retries, cancel and time
// limits), the size and SHA-256 check of the finished file, and the move of
// a verified attempt into its operation folder.
//
// - No redirect is ever followed automatically. The redirect request must
//   answer 307 with the release's digest and a Location that is exactly one
//   trusted download base joined with the release's object key; CDN
//   redirects pass the same check, at most three of them.
// - Linux packages carry no code signature: a payload is accepted only when
//   its size and SHA-256 match the signed release.
// - The payload is streamed to disk chunk by chunk; the file has its final
//   length before the transfer and is hashed in a second pass.
//
// Thread-safety: `DownloadCancel` may be requested from any thread; the
// other functions run on the caller's thread (the transfer starts one
// watchdog thread per request and joins it before returning).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "update/release_check.h"
#include "update/release_validation.h"
#include "update/update.h"
#include "update/state_files.h"
#include "update/update_folders.h"

namespace qv::update {

inline constexpr std::chrono::seconds kUpdateConnectTimeout{10};
inline constexpr std::chrono::seconds kUpdateRequestTimeout{30};

// The updater's own client: the given user agent (the desktop one), no
// automatic redirects, connect time-out 10 s, request time-out 30 s, HTTPS
// only. check_failed when it cannot be built.
UpdateResult<http::Client> build_update_http_client(std::string user_agent);
#ifdef QV_TEST_BUILD
// Test builds: also trusting the CA certificates in `extra_ca_file`.
UpdateResult<http::Client> build_update_http_client(std::string user_agent,
                                                    const std::filesystem::path& extra_ca_file);
#endif

// The release's download path (a path on the update origin) resolved
// against the trusted origin; invalid_manifest when it does not resolve.
UpdateResult<std::string> resolve_download_url(std::string_view origin, std::string_view download_path);

// The accepted download address: `location` exactly as given, when it is a
// clean https URL and equals one trusted base joined with the object key;
// else verification_failed.
UpdateResult<std::string> check_download_location(const std::vector<std::string>& cdn_bases,
                                                  std::string_view object_key,
                                                  std::string_view location);

// The cancel handle of one download run: a flag plus a wake-up signal that
// abandons a request in flight.
class DownloadCancel {
 public:
  void request() noexcept {
    requested_.store(true, std::memory_order_release);
    source_.request_stop();
  }
  bool requested() const noexcept { return requested_.load(std::memory_order_acquire); }
  std::stop_token token() const noexcept { return source_.get_token(); }

 private:
  std::atomic<bool> requested_{false};
  std::stop_source source_;
};

// Lets a progress event through when `interval` has passed since the last
// one let through (or since the throttle started).
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(Clock::time_point start,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : last_(start), interval_(interval) {}
  bool allow(Clock::time_point now) noexcept {
    if (now - last_ < interval_) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::time_point last_;
  std::chrono::milliseconds interval_;
};

// What the transfer tells the update state. `progress` is called for every
// progress update (the state takes the value either way); `emit` says
// whether the throttle lets an event out now. `verifying` is called once the
// last byte is in, and always emits.
struct DownloadObserver {
  std::function<void(std::uint64_t downloaded_bytes, bool emit)> progress;
  std::function<void(std::uint64_t downloaded_bytes)> verifying;
};

// Limits of one transfer; the defaults are the product's, tests shorten them.
struct DownloadLimits {
  std::chrono::milliseconds overall{1'800'000};          // the whole transfer
  std::chrono::milliseconds redirect_request{30'000};    // the 307 request
  std::chrono::milliseconds download_request{1'800'000}; // one CDN request
  std::chrono::milliseconds chunk_gap{45'000};           // between body chunks
  std::chrono::milliseconds retry_base{250};             // retry n waits base * 2^n
  std::chrono::milliseconds progress_interval{100};
};

inline constexpr std::uint32_t kMaxDownloadRetries = 2;
inline constexpr std::uint8_t kMaxCdnRedirects = 3;

// The attempt folder ("attempt-" and six random letters or digits, mode
// 0700) in the update root, holding the new, empty file "payload" (mode 0600)
// already given the release's length.
struct DownloadAttempt {
  std::filesystem::path root;
  std::string name;  // the folder's name in the root
  OwnedFile payload;

  std::filesystem::path folder() const { return root / name; }
};

inline constexpr std::string_view kAttemptPrefix = "attempt-";
inline constexpr std::string_view kPayloadName = "payload";

// disk_error when the root cannot be opened (a link is refused), or the
// folder, the file or its length cannot be made.
UpdateResult<DownloadAttempt> create_download_attempt(const std::filesystem::path& root,
                                                      std::uint64_t byte_size);
// Removes the attempt folder with everything in it; never follows a link.
void remove_download_attempt(const DownloadAttempt& attempt) noexcept;

// Everything one transfer needs.
struct TransferRequest {
  const http::Client* client = nullptr;
  std::string redirect_url;  // the resolved download address on the origin
  const ReleaseManifest* manifest = nullptr;
  const std::vector<std::string>* cdn_bases = nullptr;
  ReleaseValidator validate;  // run again once the bytes are in
  int payload_fd = -1;        // the attempt's payload file
  const DownloadCancel* cancel = nullptr;
  DownloadObserver observer;
  DownloadLimits limits;
};

// The transfer, from the redirect request to the verified file: success,
// or the code that ends the run (canceled for a cancel; timeout when the
// overall limit passes).
UpdateResult<void> transfer_installer(const TransferRequest& request);

// Size and SHA-256 of the finished payload file against the release:
// disk_error for a read failure, verification_failed for a mismatch (a file
// longer than byte_size fails as soon as that is seen).
UpdateResult<void> verify_downloaded_payload(int payload_fd, const SignedRelease& release);

// 16 random bytes from the system generator as 32 lowercase hexadecimal
// characters: the operation id and folder name.
UpdateResult<std::string> new_operation_nonce();

// Moves the verified attempt folder to the root's folder named by `nonce`
// and its payload to disk::kPayloadFileName inside, then flushes both folders.
// disk_error on any failure; from the first move on the folder is no longer
// the attempt's to remove. Returns the operation folder.
UpdateResult<std::filesystem::path> move_attempt_to_operation(DownloadAttempt& attempt,
                                                              std::string_view nonce);

// Turns a verified attempt into the staged update: draws the nonce, checks
// the Pending record {1, nonce, identity, manifest, ready} (its codes fail),
// flushes and closes the payload, moves the attempt to its operation folder
// (disk_error), writes pending.json (its codes fail) and closes the update
// lock. A failure before the move leaves the attempt to the caller to
// remove; from the move on, the folder is never removed or used again.
UpdateResult<disk::Pending> stage_update_payload(const std::filesystem::path& root,
                                                 const InstalledIdentity& identity,
                                                 const ReleaseManifest& manifest,
                                                 DownloadAttempt& attempt,
                                                 const std::vector<TrustedKey>& keys,
                                                 OwnedFile& update_lock);

}  // namespace qv::update
