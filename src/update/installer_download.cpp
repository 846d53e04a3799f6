/*
 * Fetches a release package over HTTP into a private folder under the update root, checks it and
 * hands it on as a staged operation. create_download_attempt makes the folder and the payload
 * file, and transfer_installer then asks the update origin for a redirect, downloads from the
 * accepted CDN address and hashes the stored bytes. stage_update_payload afterwards renames the
 * folder to the operation's nonce and writes the pending record. One Run carries the offset,
 * entity tag and retry count through a transfer, and the watchdog thread of each request shares
 * its progress fields under a mutex. Failures come back as update error codes.
 */
#include "update/installer_download.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "core/crypto.h"
#include "core/whatwg_url.h"
#include "update/trust.h"

namespace qv::update {
namespace {

using Code = UpdateErrorCode;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kHashBlock = 64 * 1024;

std::unexpected<Code> fail(Code code) { return std::unexpected(code); }

// Accepts bytes 32 to 126, so a space passes while a tab, DEL or a byte above 127 does not. Empty
// text passes, so callers that need content must check for it themselves.
bool is_visible_ascii(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// The minimum of two characters keeps a lone quote from counting as both the opening and the
// closing one. A weak tag such as W/"abc" fails because it starts with W, so it is never stored
// for resuming.
bool is_strong_download_etag(std::string_view tag) {
  return tag.size() >= 2 && tag.size() <= 256 && is_visible_ascii(tag) && tag.front() == '"' &&
         tag.back() == '"';
}

// Gives a number only when the whole value is decimal digits that fit 64 bits. "600" gives 600,
// while "+600", "600 " and an overflowing value give nullopt, just as a missing header does; the
// callers decide whether that is acceptable.
std::optional<std::uint64_t> exact_length(const http::Headers& headers) {
  const auto value = headers.get("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Repeats until everything is written, since pwrite may take only part. With 65536 bytes for
// offset 1000 and a first write of 4096, the next call writes 61440 bytes at 5096. The file
// position is neither used nor moved.
bool write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

// Why a request's stop source fired.
enum class StopReason : std::uint8_t { None, Canceled, Overall, Gap };

// Runs one request with the run's stop conditions: the cancel signal, the
// overall deadline, and (once the response has arrived) the gap between
// body chunks. A watchdog thread looks at the clock every few milliseconds
// and stops the request when a limit passes.
class GuardedRequest {
 public:
  GuardedRequest(const DownloadCancel& cancel, Clock::time_point deadline,
                 std::optional<milliseconds> chunk_gap)
      : cancel_(cancel), deadline_(deadline), chunk_gap_(chunk_gap) {}

  // Runs on the watchdog thread at every look at the clock while the
  // request is in flight.
  void on_tick(std::function<void()> tick) { tick_ = std::move(tick); }

  // Called by the body callbacks: the response or a chunk arrived.
  void touch() {
    std::lock_guard lock(mutex_);
    last_activity_ = Clock::now();
  }

  // Blocks until the request ends. The watchdog is joined before returning, so the tick callback
  // and everything it captures by reference are no longer in use once send() is back. A cancel
  // that was already requested fires the callback at once, before the request starts.
  std::expected<http::Response, http::HttpError> send(const http::Client& client,
                                                      const http::Request& request) {
    std::stop_source stop;
    std::stop_callback on_cancel(cancel_.token(), [&] {
      set_reason(StopReason::Canceled);
      stop.request_stop();
    });
    std::jthread watchdog([&](std::stop_token done) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      while (!done.stop_requested()) {
        // The predicate is constantly false, so this wait ends only after 10 ms or when send()
        // asks the watchdog to finish. The stop token wakes it early, so a completed request does
        // not wait out the tick.
        cv.wait_for(lock, done, milliseconds(10), [] { return false; });
        if (tick_) tick_();
        const auto now = Clock::now();
        if (now >= deadline_) {
          set_reason(StopReason::Overall);
          stop.request_stop();
          return;
        }
        if (chunk_gap_) {
          std::lock_guard activity(mutex_);
          if (last_activity_ && now - *last_activity_ > *chunk_gap_) {
            // Set directly because mutex_ is already held here; set_reason() would lock it a
            // second time and deadlock.
            if (reason_ == StopReason::None) reason_ = StopReason::Gap;
            stop.request_stop();
            return;
          }
        }
      }
    });
    auto result = client.send(request, stop.get_token());
    watchdog.request_stop();
    watchdog.join();
    return result;
  }

  StopReason reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  // The first reason wins. A cancel followed by the deadline before the request has wound down is
  // still reported as a cancel.
  void set_reason(StopReason reason) {
    std::lock_guard lock(mutex_);
    if (reason_ == StopReason::None) reason_ = reason;
  }

  const DownloadCancel& cancel_;
  Clock::time_point deadline_;
  std::optional<milliseconds> chunk_gap_;
  // Set before send() starts the watchdog and only read from then on, so it needs no lock.
  std::function<void()> tick_;
  mutable std::mutex mutex_;
  // Empty until the first touch(), which keeps the gap limit from applying while the response head
  // is still awaited.
  std::optional<Clock::time_point> last_activity_;
  StopReason reason_ = StopReason::None;
};

// Waits `delay`, woken early by a cancel; false when the cancel came or the
// deadline passed first.
bool cancellable_wait(const DownloadCancel& cancel, milliseconds delay, Clock::time_point deadline) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  const auto until = std::min(Clock::now() + delay, deadline);
  cv.wait_until(lock, cancel.token(), until, [] { return false; });
  return !cancel.requested() && Clock::now() < deadline;
}

// One download run's moving parts.
struct Run {
  // These two are references, so the request and its manifest must outlive the run.
  const TransferRequest& in;
  const SignedRelease& release;
  Clock::time_point deadline;
  ProgressThrottle throttle;
  std::string target;
  // Bytes written without a gap from the start of the payload, and so also the position of the
  // next write and of a resumed request. It never exceeds the release's byte size.
  std::uint64_t offset = 0;
  std::optional<std::string> stored_etag;
  // One budget for the whole run, shared by transport failures, broken bodies and restarts after a
  // changed entity tag. Redirects are counted apart.
  std::uint32_t attempts = 0;
  std::uint8_t cdn_redirects = 0;

  // A progress update the throttle held back is sent once its interval has
  // passed even when no further byte arrives, so a transfer that stalls
  // still shows what it has. The observer is called under `progress_mutex`,
  // so a late send never overtakes a newer value.
  std::mutex progress_mutex;
  // The newest value the throttle refused, or empty when the last value was sent. The body
  // callback fills it and the watchdog's tick may take it, both under progress_mutex.
  std::optional<std::uint64_t> held_bytes;

  // The observer hears of every value, with `emit` telling whether the throttle lets this one
  // through. A newer value replaces a held one, so only the latest is ever sent late.
  void progress(std::uint64_t bytes) {
    std::lock_guard lock(progress_mutex);
    const bool emit = throttle.allow(Clock::now());
    held_bytes = emit ? std::nullopt : std::optional(bytes);
    if (in.observer.progress) in.observer.progress(bytes, emit);
  }

  void send_held_progress() {
    std::lock_guard lock(progress_mutex);
    if (!held_bytes || !throttle.allow(Clock::now())) return;
    const std::uint64_t bytes = *held_bytes;
    held_bytes.reset();
    if (in.observer.progress) in.observer.progress(bytes, true);
  }
};

// What the head of one download response decided.
enum class HeadVerdict : std::uint8_t {
  None,      // no head arrived
  Accept,    // read the body at `offset`
  Fail,      // end the run with `code`
  Restart,   // request again at once from byte 0 (a changed entity tag)
  Redirect,  // request the accepted CDN address next
};

// `code` has meaning only with Fail and `redirect_target` only with Redirect. The default verdict
// stays None when the head callback is never called, which is how download_body recognises a
// request without a response.
struct HeadOutcome {
  HeadVerdict verdict = HeadVerdict::None;
  Code code = Code::DownloadFailed;
  std::string redirect_target;
};

// Decides from status and headers before any body byte is taken, and changes the run as it does
// so: offset, entity tag, attempts and redirect count. The caller must therefore act on the
// verdict exactly once per response.
HeadOutcome judge_head(Run& run, const http::ResponseHead& head) {
  const http::Headers& h = *head.headers;
  const std::uint64_t size = run.release.byte_size;
  HeadOutcome out;
  auto failed = [&](Code code) {
    out.verdict = HeadVerdict::Fail;
    out.code = code;
    return out;
  };
  if (head.status >= 300 && head.status <= 399) {
    // Counted over the whole run and not reset by a retry, so a chain of redirects ends even
    // though following one costs no attempt.
    if (++run.cdn_redirects > kMaxCdnRedirects) return failed(Code::VerificationFailed);
    const auto location = h.get("Location");
    if (!location || !is_visible_ascii(*location)) return failed(Code::VerificationFailed);
    auto accepted = check_download_location(*run.in.cdn_bases, run.release.object_key, *location);
    if (!accepted) return failed(Code::VerificationFailed);
    out.verdict = HeadVerdict::Redirect;
    out.redirect_target = std::move(*accepted);
    return out;
  }
  // The signed size and hash cover the plain file, and a compressed body would match neither.
  // download_body asks for identity, so a different encoding is refused instead of decoded.
  if (const auto encoding = h.get("Content-Encoding"); encoding && *encoding != "identity") {
    return failed(Code::VerificationFailed);
  }
  std::optional<std::string> etag;
  if (const auto tag = h.get("ETag"); tag && is_strong_download_etag(*tag)) etag = std::string(*tag);

  if (head.status == 206) {
    // A range is requested only with a non-zero offset and a stored tag, so a partial answer in
    // other cases was not asked for and its bytes have no known place.
    if (run.offset == 0 || !run.stored_etag) return failed(Code::DownloadFailed);
    const auto range = h.get("Content-Range");
    // The answer must cover exactly the missing tail. With offset 400 and size 1000 the header has
    // to read "bytes 400-999/1000" and Content-Length has to be 600. The offset is at least 1
    // here, so size - 1 does not wrap.
    const std::string expected = "bytes " + std::to_string(run.offset) + "-" +
                                 std::to_string(size - 1) + "/" + std::to_string(size);
    if (!range || !is_visible_ascii(*range) || *range != expected) {
      return failed(Code::VerificationFailed);
    }
    const auto length = exact_length(h);
    if (!length || *length != size - run.offset) return failed(Code::VerificationFailed);
    // Joining old and new bytes is allowed only when the server names the same strong tag as
    // before. A missing or weak tag counts as a change and leads to the restart below.
    if (etag && *etag == *run.stored_etag) {
      out.verdict = HeadVerdict::Accept;
      return out;
    }
    // The file changed under the same address: start over, once.
    if (run.attempts > 1) return failed(Code::VerificationFailed);
    ++run.attempts;
    // Offset and tag are dropped together, so the next request carries neither Range nor If-Range
    // and asks for the whole file.
    run.offset = 0;
    run.stored_etag.reset();
    if (!rewind(run.in.payload_fd)) return failed(Code::DiskError);
    out.verdict = HeadVerdict::Restart;
    return out;
  }
  if (head.status == 200) {
    if (h.contains("Content-Range")) return failed(Code::DownloadFailed);
    // A missing or unreadable length is accepted for a full response, because download_body counts
    // the bytes itself. Only a length that contradicts the signed size ends the run.
    if (const auto length = exact_length(h); length && *length != size) {
      return failed(Code::DownloadFailed);
    }
    // A full response may also answer a range request, when If-Range no longer matched. Writing
    // must then begin at 0 again, and the new tag, or its absence, replaces the old one.
    run.offset = 0;
    run.stored_etag = std::move(etag);
    if (!rewind(run.in.payload_fd)) return failed(Code::DiskError);
    // Progress can go backwards here: after 400 bytes and a full response to the resume, the
    // observer is told 0.
    run.progress(0);
    out.verdict = HeadVerdict::Accept;
    return out;
  }
  return failed(Code::DownloadFailed);
}

// Steps 10.1 and 10.2: the redirect request on the update origin.
UpdateResult<std::string> request_redirect(Run& run) {
  http::Request request;
  request.url = run.in.redirect_url;
  request.total_timeout = run.in.limits.redirect_request;
  // The redirect must not be followed by the client, since its target has to pass
  // check_download_location first.
  request.redirect_policy = [](std::string_view, std::span<const std::string>) {
    return http::RedirectDecision::Stop;
  };
  int status = 0;
  http::Headers headers;
  request.on_head = [&](const http::ResponseHead& head) {
    status = head.status;
    headers = *head.headers;
    return false;  // the body is of no use
  };
  GuardedRequest guard(*run.in.cancel, run.deadline, std::nullopt);
  auto sent = guard.send(*run.in.client, request);
  if (guard.reason() == StopReason::Canceled || run.in.cancel->requested()) return fail(Code::Canceled);
  if (guard.reason() == StopReason::Overall) return fail(Code::Timeout);
  // A status of 0 means the head callback did not run. The callback refuses the body, so send()
  // may end in an error although a usable head came; the captured status is therefore looked at
  // before that error.
  if (status == 0) {
    if (sent) {
      status = sent->status;
      headers = sent->headers;
    } else {
      return fail(transport_error_code(sent.error()));
    }
  }
  if (status == 404) return fail(Code::NoRelease);
  if (status != 307) return fail(Code::DownloadFailed);
  const auto checksum = headers.get("x-checksum-sha256");
  if (!checksum || !is_visible_ascii_or_tab(*checksum) || *checksum != run.release.sha256) {
    return fail(Code::VerificationFailed);
  }
  const auto location = headers.get("Location");
  if (!location || !is_visible_ascii_or_tab(*location)) return fail(Code::VerificationFailed);
  return check_download_location(*run.in.cdn_bases, run.release.object_key, *location);
}

// Steps 10.4 to 10.7: download requests until the body is complete.
UpdateResult<void> download_body(Run& run) {
  const int fd = run.in.payload_fd;
  const std::uint64_t size = run.release.byte_size;
  for (;;) {
    if (run.in.cancel->requested()) return fail(Code::Canceled);
    http::Request request;
    request.url = run.target;
    request.headers.add("Accept-Encoding", "identity");
    request.total_timeout = run.in.limits.download_request;
    // The body's length is judged here, chunk by chunk, not by the client.
    request.max_response_bytes = std::numeric_limits<std::size_t>::max();
    request.redirect_policy = [](std::string_view, std::span<const std::string>) {
      return http::RedirectDecision::Stop;
    };
    if (run.offset > 0) {
      if (run.stored_etag) {
        request.range = http::ByteRange{run.offset, std::nullopt};
        request.headers.add("If-Range", *run.stored_etag);
      } else {
        // Without a strong tag nothing shows that the remaining bytes belong to the same file, so
        // what has arrived is given up and the download starts at 0.
        run.offset = 0;
        if (!rewind(fd)) return fail(Code::DiskError);
      }
    }

    GuardedRequest guard(*run.in.cancel, run.deadline, run.in.limits.chunk_gap);
    guard.on_tick([&run] { run.send_held_progress(); });
    HeadOutcome head;
    std::optional<Code> body_failure;  // a fault found in the body itself
    request.on_head = [&](const http::ResponseHead& response) {
      guard.touch();
      head = judge_head(run, response);
      return head.verdict == HeadVerdict::Accept;
    };
    request.on_body = [&](std::string_view chunk) {
      guard.touch();
      if (run.in.cancel->requested()) {
        body_failure = Code::Canceled;
        return false;
      }
      // Written as a subtraction because offset never exceeds size, so it cannot wrap, whereas
      // offset plus chunk size could. With 1000 expected and 990 stored, a chunk of 11 bytes fails
      // before any of it is written.
      if (chunk.size() > size - run.offset) {
        body_failure = Code::VerificationFailed;  // more bytes than the release has
        return false;
      }
      if (!write_all_at(fd, chunk, run.offset)) {
        body_failure = Code::DiskError;
        return false;
      }
      // Advanced only after the whole chunk is written, so a resume never skips bytes that did not
      // reach the file.
      run.offset += chunk.size();
      run.progress(run.offset);
      return true;
    };

    auto sent = guard.send(*run.in.client, request);
    // A fault recorded by the body callback is the real cause of the aborted request, so it goes
    // before the stop reasons and the client's own error. A Gap stop is not tested here: after an
    // accepted head it falls through to the resume logic below.
    if (body_failure) return fail(*body_failure);
    if (guard.reason() == StopReason::Canceled || run.in.cancel->requested()) {
      return fail(Code::Canceled);
    }
    if (guard.reason() == StopReason::Overall) return fail(Code::Timeout);

    switch (head.verdict) {
      case HeadVerdict::Fail: return fail(head.code);
      case HeadVerdict::Restart: continue;
      // Offset and tag are kept, so a redirect in answer to a range request is followed by the
      // same range request at the new address, without a wait.
      case HeadVerdict::Redirect: run.target = std::move(head.redirect_target); continue;
      case HeadVerdict::None: {
        // No response: a transport failure.
        const Code code = sent ? Code::DownloadFailed : transport_error_code(sent.error());
        if (run.attempts >= kMaxDownloadRetries) return fail(code);
        ++run.attempts;
        // The counter is raised first, so the delays double from twice the base. With a base of
        // 100 ms the first wait is 200 ms and the second 400 ms.
        if (!cancellable_wait(*run.in.cancel, run.in.limits.retry_base * (1u << run.attempts),
                              run.deadline)) {
          return fail(run.in.cancel->requested() ? Code::Canceled : Code::Timeout);
        }
        continue;
      }
      case HeadVerdict::Accept: break;
    }
    // Both parts are needed: the request ended without an error and the byte count is exact. A
    // body that ends cleanly but short goes on to the retry path.
    if (sent && run.offset == size) return {};
    // The body broke off: a read error, a gap, or an early end.
    if (run.offset == size) return fail(Code::VerificationFailed);
    if (run.attempts > 1) return fail(Code::DownloadFailed);
    ++run.attempts;
    if (!cancellable_wait(*run.in.cancel, run.in.limits.retry_base * (1u << run.attempts),
                          run.deadline)) {
      return fail(run.in.cancel->requested() ? Code::Canceled : Code::Timeout);
    }
  }
}

bool valid_object_key(std::string_view key) {
  return !key.empty() && key.front() != '/' && key.find_first_of("?#\\:") == std::string_view::npos;
}

}  // namespace

namespace {

// Both builders go through here, so the user agent check and the timeouts apply to each client;
// timeouts set by the caller are overwritten. The requests of a transfer set their own total
// timeout on top.
UpdateResult<http::Client> make_update_client(http::ClientOptions options) {
  if (options.user_agent.empty() || !is_visible_ascii_or_tab(options.user_agent)) {
    return fail(Code::CheckFailed);
  }
  options.connect_timeout = kUpdateConnectTimeout;
  options.total_timeout = kUpdateRequestTimeout;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(Code::CheckFailed);
  return std::move(*client);
}

}  // namespace

UpdateResult<http::Client> build_update_http_client(std::string user_agent) {
  http::ClientOptions options;
  options.user_agent = std::move(user_agent);
  return make_update_client(std::move(options));
}

#ifdef QV_TEST_BUILD
UpdateResult<http::Client> build_update_http_client(std::string user_agent,
                                                    const std::filesystem::path& extra_ca_file) {
  http::ClientOptions options;
  options.user_agent = std::move(user_agent);
  options.ca_file = extra_ca_file;
  return make_update_client(std::move(options));
}
#endif

// The path must start with exactly one slash and hold no backslash, which the URL parser would
// read as a slash. The result is the normalised address, so "/a/../b" comes back with the path
// "/b".
UpdateResult<std::string> resolve_download_url(std::string_view origin, std::string_view download_path) {
  auto parsed = parse_https_origin(origin);
  if (!parsed || download_path.empty() || download_path.front() != '/' ||
      download_path.starts_with("//") || download_path.find('\\') != std::string_view::npos) {
    return fail(Code::InvalidManifest);
  }
  auto url = url::parse_whatwg_url(parsed->origin() + std::string(download_path));
  if (!url) return fail(Code::InvalidManifest);
  return url->href();
}

UpdateResult<std::string> check_download_location(const std::vector<std::string>& cdn_bases,
                                                  std::string_view object_key,
                                                  std::string_view location) {
  const auto parsed = url::parse_whatwg_url(location);
  // Only an address already in normalised form passes. An upper-case scheme or a ".." segment
  // changes when parsed and is refused, so the text compared below is exactly the text later
  // requested.
  if (!parsed || parsed->href() != location || location.find('\\') != std::string_view::npos) {
    return fail(Code::VerificationFailed);
  }
  if (!parse_https_origin(location)) return fail(Code::VerificationFailed);
  if (!valid_object_key(object_key)) return fail(Code::VerificationFailed);
  for (const std::string& base : cdn_bases) {
    auto parsed_base = parse_https_origin(base);
    // A base without a closing slash is skipped, because the key would run into its last path
    // segment. If no base is usable, or the list is empty, the location is refused.
    if (!parsed_base || !parsed_base->path.ends_with('/')) continue;
    // The key is a relative path without query, fragment or scheme, so
    // resolving it against the base appends it to the base's path.
    const auto joined = url::parse_whatwg_url(parsed_base->href() + std::string(object_key));
    if (joined && joined->href() == location) return std::string(location);
  }
  return fail(Code::VerificationFailed);
}

// On success the caller owns the folder and the open payload, and has to stage the attempt or
// remove it. On failure a folder already made here is removed again.
UpdateResult<DownloadAttempt> create_download_attempt(const std::filesystem::path& root,
                                                      std::uint64_t byte_size) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_fd < 0) return fail(Code::DiskError);
  OwnedFile root_file(root_fd);
  DownloadAttempt attempt;
  attempt.root = root;
  bool made = false;
  for (int tries = 0; tries < 64 && !made; ++tries) {
    std::array<std::uint8_t, 6> random{};
    if (!crypto::random_bytes(random)) return fail(Code::DiskError);
    std::string name(kAttemptPrefix);
    for (const std::uint8_t b : random) name.push_back(kAlphabet[b % kAlphabet.size()]);
    // mkdirat both tests and claims the name, so two runs cannot share a folder. A taken name
    // leads to another random one, up to 64 tries; other errors end the search at once.
    if (::mkdirat(root_fd, name.c_str(), 0700) == 0) {
      // Set only after the folder was made, so cleaning up never reaches a folder that belongs to
      // someone else.
      attempt.name = std::move(name);
      made = true;
    } else if (errno != EEXIST) {
      return fail(Code::DiskError);
    }
  }
  if (!made) return fail(Code::DiskError);
  const int dir_fd = ::openat(root_fd, attempt.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) {
    remove_download_attempt(attempt);
    return fail(Code::DiskError);
  }
  OwnedFile dir(dir_fd);
  const int fd = ::openat(dir_fd, std::string(kPayloadName).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    remove_download_attempt(attempt);
    return fail(Code::DiskError);
  }
  attempt.payload = OwnedFile(fd);
  // The size is checked before the cast, as a value beyond off_t would turn into a wrong length.
  // The file has its full length from here on, so its length says nothing about how much has
  // arrived; Run::offset does.
  if (byte_size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::ftruncate(fd, static_cast<off_t>(byte_size)) != 0) {
    attempt.payload.close();
    remove_download_attempt(attempt);
    return fail(Code::DiskError);
  }
  return attempt;
}

void remove_download_attempt(const DownloadAttempt& attempt) noexcept {
  // An empty name means that no folder was made or that move_attempt_to_operation has handed it
  // over, so calling this after staging removes nothing.
  if (attempt.name.empty()) return;
  std::error_code ignored;
  // remove_all removes a link as a link and never follows it.
  std::filesystem::remove_all(attempt.folder(), ignored);
}

// Reads the file back from the start instead of hashing chunks as they arrive, so restarts and
// resumes need no hash state and the check covers what is stored. It moves the file position. The
// hash is compared as text, so the release's letter case must match that of to_hex.
UpdateResult<void> verify_downloaded_payload(int payload_fd, const SignedRelease& release) {
  if (!rewind(payload_fd)) return fail(Code::DiskError);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> block(kHashBlock);
  std::uint64_t count = 0;
  for (;;) {
    const ssize_t n = ::read(payload_fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Code::DiskError);
    if (n == 0) break;
    count += static_cast<std::uint64_t>(n);
    // Ends early on a file longer than the release instead of reading it to the end.
    if (count > release.byte_size) return fail(Code::VerificationFailed);
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  const std::string hex = crypto::to_hex(digest);
  // Same length first; then a comparison that does not stop at the first
  // differing byte.
  const bool same_digest = release.sha256.size() == hex.size() &&
                           sodium_memcmp(hex.data(), release.sha256.data(), hex.size()) == 0;
  if (count != release.byte_size || !same_digest) return fail(Code::VerificationFailed);
  return {};
}

// The overall limit starts here and covers the redirect request, the downloads and the waits
// between them, but not the hashing or `validate`. A failure leaves the payload file in place for
// the caller to remove.
UpdateResult<void> transfer_installer(const TransferRequest& in) {
  const SignedRelease& release = in.manifest->release;
  const auto start = Clock::now();
  Run run{in, release, start + in.limits.overall, ProgressThrottle(start, in.limits.progress_interval)};
  if (in.cancel->requested()) return fail(Code::Canceled);

  auto target = request_redirect(run);
  if (!target) return std::unexpected(target.error());
  run.target = std::move(*target);
  run.offset = 0;
  run.stored_etag.reset();
  run.attempts = 0;
  run.cdn_redirects = 0;
  run.progress(0);

  if (auto body = download_body(run); !body) return body;

  if (in.cancel->requested()) return fail(Code::Canceled);
  if (in.observer.verifying) in.observer.verifying(run.offset);
  // Flushed before hashing, so a delayed write error is reported as a disk error instead of
  // passing unnoticed.
  if (::fsync(in.payload_fd) != 0) return fail(Code::DiskError);
  if (auto verified = verify_downloaded_payload(in.payload_fd, release); !verified) return verified;
  if (in.validate) {
    if (auto valid = in.validate(*in.manifest); !valid) return valid;
  }
  if (in.cancel->requested()) return fail(Code::Canceled);
  return {};
}

// 16 random bytes become 32 hexadecimal characters, which also serve as the operation folder's
// name.
UpdateResult<std::string> new_operation_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  if (!crypto::random_bytes(bytes)) return fail(Code::DiskError);
  return crypto::to_hex(bytes);
}

UpdateResult<std::filesystem::path> move_attempt_to_operation(DownloadAttempt& attempt,
                                                              std::string_view nonce) {
  const int root_fd = ::open(attempt.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root_fd < 0) return fail(Code::DiskError);
  OwnedFile root(root_fd);
  const std::string name(nonce);
  // The nonce must be a single path component, or the rename could put the folder somewhere other
  // than directly under the root.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return fail(Code::DiskError);
  }
  // RENAME_NOREPLACE makes an existing entry of that name an error, so an earlier operation is
  // never overwritten.
  if (::renameat2(root_fd, attempt.name.c_str(), root_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(Code::DiskError);
  }
  // The folder is the operation's now, whatever happens next.
  attempt.name.clear();
  const int dir_fd = ::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return fail(Code::DiskError);
  OwnedFile dir(dir_fd);
  if (::renameat2(dir_fd, std::string(kPayloadName).c_str(), dir_fd,
                  std::string(disk::kPayloadFileName).c_str(), RENAME_NOREPLACE) != 0) {
    return fail(Code::DiskError);
  }
  // A crash right after staging must not lose the moves.
  if (::fsync(dir_fd) != 0 || ::fsync(root_fd) != 0) return fail(Code::DiskError);
  return attempt.root / name;
}

// On success the attempt's folder has become the operation folder and the update lock is released.
// On failure the lock stays with the caller. If the folder was already renamed,
// remove_download_attempt no longer touches it.
UpdateResult<disk::Pending> stage_update_payload(const std::filesystem::path& root,
                                                 const InstalledIdentity& identity,
                                                 const ReleaseManifest& manifest,
                                                 DownloadAttempt& attempt,
                                                 const std::vector<TrustedKey>& keys,
                                                 OwnedFile& update_lock) {
  auto nonce = new_operation_nonce();
  if (!nonce) return std::unexpected(nonce.error());
  disk::Pending pending;
  pending.schema_version = 1;
  pending.nonce = *nonce;
  pending.previous = identity;
  pending.manifest = manifest;
  pending.phase = UpdatePhase::Ready;
  // The record and its folder name are checked before anything on disk changes, so a rejected
  // manifest leaves the attempt as it was.
  if (auto valid = disk::validate_pending_update(pending, keys); !valid) return std::unexpected(valid.error());
  if (auto folder = disk::operation_dir(root, pending.nonce); !folder) return std::unexpected(folder.error());
  if (attempt.root != root) return fail(Code::DiskError);
  // The contents are flushed before the renames and the record, so a record that survives a crash
  // does not point to a payload whose data was never written out.
  if (::fsync(attempt.payload.fd()) != 0) return fail(Code::DiskError);
  attempt.payload.close();
  if (auto moved = move_attempt_to_operation(attempt, pending.nonce); !moved) {
    return std::unexpected(moved.error());
  }
  // Written last, once the folder and payload have their final names, so a pending record never
  // refers to an operation that is only half moved.
  if (auto written = disk::write_pending_update(root, pending); !written) {
    return std::unexpected(written.error());
  }
  update_lock.close();
  return pending;
}

}  // namespace qv::update
