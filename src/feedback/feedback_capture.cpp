/*
 * Takes a PNG picture of the main window for a feedback report and turns the outcome into the
 * command's JSON answer. run_feedback_capture checks caller and account, then capture_main_window
 * asks the window for its size and its picture and blocks on a one-shot channel until a result is
 * sent, the last sender goes or the deadline passes. HostCaptureWindow posts the host work to the
 * main thread; its mutex guards only the host pointer. Sender and receiver share one state through
 * shared pointers, so a late result still finds that state alive.
 */
#include "feedback/feedback_capture.h"

#include <condition_variable>
#include <future>
#include <utility>

#include "core/crypto.h"
#include "core/json.h"
#include "platform/webview_host.h"

namespace qv::feedback {

namespace detail {

struct CaptureChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<CaptureResult> value;  // guarded by mutex
  bool closed = false;                 // guarded by mutex: no sender is left
};

// Shared by every copy of one sender; its end is the last copy's.
struct CaptureSenderLink {
  std::shared_ptr<CaptureChannelState> state;

  explicit CaptureSenderLink(std::shared_ptr<CaptureChannelState> s) : state(std::move(s)) {}
  // Not copyable: a second link over the same state would mark the channel closed on its own end,
  // while senders of the first are still waiting to deliver.
  CaptureSenderLink(const CaptureSenderLink&) = delete;
  CaptureSenderLink& operator=(const CaptureSenderLink&) = delete;
  // Runs after a successful send too. That is harmless to the result, since wait() looks at the
  // value before it gives up on a closed channel.
  ~CaptureSenderLink() {
    {
      std::lock_guard lock(state->mutex);
      state->closed = true;
    }
    state->changed.notify_all();
  }
};

}  // namespace detail

// ---- The one-shot channel ---------------------------------------------------------

CaptureSender::CaptureSender(std::shared_ptr<detail::CaptureSenderLink> link) : link_(std::move(link)) {}

// True means that this call stored the first result, not that anyone will read it: a receiver
// whose deadline has passed leaves the value in the state.
bool CaptureSender::send(CaptureResult result) const {
  detail::CaptureChannelState& state = *link_->state;
  {
    std::lock_guard lock(state.mutex);
    if (state.value) return false;
    state.value = std::move(result);
  }
  state.changed.notify_all();
  return true;
}

CaptureReceiver::CaptureReceiver(std::shared_ptr<detail::CaptureChannelState> state)
    : state_(std::move(state)) {}

// Call it once per channel, because the result is moved out of the shared state.
CaptureResult CaptureReceiver::wait(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is tested before the first sleep and after each wake-up, so a result sent before
  // this call is found at once and a spurious wake-up does not end the wait.
  const bool settled = state_->changed.wait_for(lock, deadline, [&] {
    return state_->value.has_value() || state_->closed;
  });
  if (!settled || !state_->value) return std::unexpected(FeedbackErrorCode::CaptureUnavailable);
  // Moved out, the value stays engaged: a later send still finds it sent.
  return std::move(*state_->value);
}

// The receiver holds the state itself and not the link. If it held the link, the channel could
// never close while someone waits on it.
CaptureChannel CaptureChannel::make() {
  auto state = std::make_shared<detail::CaptureChannelState>();
  return CaptureChannel{CaptureSender(std::make_shared<detail::CaptureSenderLink>(state)),
                        CaptureReceiver(state)};
}

// ---- The window over the webview host ------------------------------------------------

void HostCaptureWindow::attach(platform::Host* host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

void HostCaptureWindow::detach() { attach(nullptr); }

// The lock covers reading the pointer, not using it. Callers on other threads only compare it with
// null; the host is used solely in posted tasks on the main thread, where detach() runs as well.
platform::Host* HostCaptureWindow::attached() const {
  std::lock_guard lock(mutex_);
  return host_;
}

// Needs the object to be owned by a shared_ptr, since the posted task keeps it alive through
// shared_from_this(). The label is copied because the task can run after this call has timed out
// and the caller's text is gone.
std::optional<WindowSize> HostCaptureWindow::inner_size(std::string_view label) {
  if (attached() == nullptr) return std::nullopt;
  // The host answers on its own thread only. The promise is shared so that
  // an answer coming after the deadline still has somewhere to go.
  auto answer = std::make_shared<std::promise<std::optional<WindowSize>>>();
  std::future<std::optional<WindowSize>> future = answer->get_future();
  platform::Host::post_to_main(
      [self = shared_from_this(), label = std::string(label), answer] {
        // Read again here, as the host may have been detached between posting and running.
        platform::Host* host = self->attached();
        std::optional<WindowSize> size;
        if (host != nullptr) {
          if (const auto pixels = host->inner_size(label)) size = WindowSize{pixels->width, pixels->height};
        }
        answer->set_value(size);
      });
  // get() alone would block without limit, so it is reached only when the answer is ready.
  if (future.wait_for(kSizeQueryDeadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// True says only that the task was posted. How the capture went, failures included, arrives
// through the sender.
bool HostCaptureWindow::request_capture(std::string_view label, CaptureSender sender) {
  if (attached() == nullptr) return false;
  platform::Host::post_to_main([self = shared_from_this(), label = std::string(label),
                                sender = std::move(sender)] {
    platform::Host* host = self->attached();
    // Detached since: the sender goes unsent and the channel closes.
    if (host == nullptr) return;
    // The callback takes its own copy of the sender, so the channel stays open after the posted
    // task has ended.
    host->snapshot(label, [sender](std::expected<std::string, platform::HostError> png) {
      if (!png) return void(sender.send(std::unexpected(FeedbackErrorCode::CaptureUnavailable)));
      if (png->empty() || png->size() > kMaxPngBytes) {
        return void(sender.send(std::unexpected(FeedbackErrorCode::ImageTooLarge)));
      }
      sender.send(std::move(*png));
    });
  });
  return true;
}

// ---- The capture ------------------------------------------------------------------

FeedbackResult<void> check_capture_size(WindowSize size) {
  const auto side_ok = [](std::int64_t side) { return side >= 1 && side <= kMaxPngSide; };
  if (!side_ok(size.width) || !side_ok(size.height)) return std::unexpected(FeedbackErrorCode::ImageTooLarge);
  // The sides are known to be positive here, so the casts keep their values. 8192 by 8192 passes
  // the side check but has 67,108,864 pixels and is refused.
  if (static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) > kMaxPngPixels) {
    return std::unexpected(FeedbackErrorCode::ImageTooLarge);
  }
  return {};
}

// The deadline covers only the wait for the picture. The size query has its own limit: with
// HostCaptureWindow and the defaults, the two waits add up to at most 5 + 10 = 15 seconds.
CaptureResult capture_main_window(CaptureWindow& window, std::string_view window_label,
                                  std::chrono::milliseconds deadline) {
  if (window_label != kFeedbackWindowLabel) return std::unexpected(FeedbackErrorCode::CaptureUnavailable);
  // Checked before anything is drawn, so an oversized picture is never made.
  const auto size = window.inner_size(window_label);
  if (!size) return std::unexpected(FeedbackErrorCode::CaptureUnavailable);
  if (auto fits = check_capture_size(*size); !fits) return std::unexpected(fits.error());

  CaptureChannel channel = CaptureChannel::make();
  // Moving the sender matters: a copy left in channel would keep the channel open, and a request
  // dropped by the window would be noticed only at the deadline.
  if (!window.request_capture(window_label, std::move(channel.sender))) {
    return std::unexpected(FeedbackErrorCode::CaptureUnavailable);
  }
  CaptureResult png = channel.receiver.wait(deadline);
  if (!png) return png;
  // The size query came earlier, so the header of the picture that really arrived is checked as
  // well.
  if (auto header = validate_png_image(*png); !header) return std::unexpected(header.error());
  return png;
}

// ---- The command ------------------------------------------------------------------

std::string serialize_feedback_capture(const FeedbackCapture& capture) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", capture.account_id);
  w.member("capturedAt", capture.captured_at);
  w.optional_member("screenshotDataUrl", capture.screenshot_data_url);
  if (capture.capture_error) {
    w.member("captureError", feedback_error_code_text(*capture.capture_error));
    w.member("captureErrorMessage", feedback_error_message(*capture.capture_error));
  } else {
    w.member_null("captureError");
    w.member_null("captureErrorMessage");
  }
  w.member("appVersion", capture.client.app_version);
  w.optional_member("appBuild", capture.client.app_build);
  w.member("os", capture.client.os);
  w.member("architecture", capture.client.architecture);
  w.end_object();
  return w.take();
}

FeedbackResult<FeedbackCapture> run_feedback_capture(const CaptureCall& call, auth::AuthService& auth,
                                                     CaptureWindow& window, time::Instant (*clock)() noexcept) {
  // Both checks come before the window is touched, so a rejected call causes no capture.
  if (auto caller = check_feedback_caller(call.caller, call.origin); !caller) {
    return std::unexpected(caller.error());
  }
  if (auto account = check_feedback_account(auth, call.account_id); !account) {
    return std::unexpected(account.error());
  }

  FeedbackCapture capture;
  capture.account_id = call.account_id;
  // A clock outside years 0000..9999 is no clock this program runs under.
  capture.captured_at = time::format_utc_millis(clock()).value_or("1970-01-01T00:00:00.000Z");
  capture.client = call.client;

  CaptureResult png = capture_main_window(window, call.caller.window_label, call.deadline);
  if (png) {
    capture.screenshot_data_url =
        std::string(kPngDataUrlPrefix) + crypto::base64_encode(crypto::as_bytes(*png), crypto::Base64Variant::Standard);
  } else {
    capture.capture_error = png.error();
  }

  // The picture shows what the account that asked saw; another account's
  // view must not end up in this one's report.
  if (auto account = check_feedback_account(auth, call.account_id); !account) {
    // The picture goes with the local capture on this return, so none of it reaches the answer.
    return std::unexpected(account.error());
  }
  return capture;
}

}  // namespace qv::feedback
