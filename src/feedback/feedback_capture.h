#pragma once
// The feedback screenshot: a PNG of the main window's web view, taken when
// the page opens its feedback form, with the client facts a report carries
// and the moment of capture.
//
// A capture that fails does not fail the command: the answer then has no
// picture and names the code that ended the capture, so that the merchant
// can still send the report. Only the caller and account checks reject.
//
// The window side (CaptureWindow) is the desktop shell's: the size query and
// the capture itself run on its event-loop thread, and the capture's result
// comes back over a one-shot channel that the command task waits on with a
// deadline. The event-loop thread never waits for the task.
//
// Threads: capture_main_window and run_feedback_capture block the calling
// thread (a command task), never the event-loop thread; CaptureSender and
// CaptureReceiver may be used from any thread. HostCaptureWindow: attach and
// detach on the host's main thread, everything else from any thread but that
// one.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "core/time.h"
#include "feedback/feedback_errors.h"
#include "feedback/feedback_model.h"

namespace qv::platform {
class Host;
}

namespace qv::feedback {

// How long the command waits for the window's picture once it was asked for.
inline constexpr std::chrono::milliseconds kCaptureDeadline{10'000};

// ---- The one-shot channel ---------------------------------------------------------

// What the window's thread reports: the PNG bytes, or the code that ended the
// capture there (CaptureUnavailable or ImageTooLarge).
using CaptureResult = std::expected<std::string, FeedbackErrorCode>;

namespace detail {
struct CaptureChannelState;
struct CaptureSenderLink;
}  // namespace detail

// The sending end. Copies share it: the first send() delivers, every later
// one returns false. When the last copy goes without having sent, the channel
// closes and the receiver stops waiting.
class CaptureSender {
 public:
  bool send(CaptureResult result) const;

 private:
  friend struct CaptureChannel;
  explicit CaptureSender(std::shared_ptr<detail::CaptureSenderLink> link);
  std::shared_ptr<detail::CaptureSenderLink> link_;
};

class CaptureReceiver {
 public:
  // Waits at most `deadline` from now: what was sent, or CaptureUnavailable
  // when the deadline passes or the channel closed without a value. A result
  // sent after this returned is dropped.
  CaptureResult wait(std::chrono::milliseconds deadline) const;

 private:
  friend struct CaptureChannel;
  explicit CaptureReceiver(std::shared_ptr<detail::CaptureChannelState> state);
  std::shared_ptr<detail::CaptureChannelState> state_;
};

struct CaptureChannel {
  CaptureSender sender;
  CaptureReceiver receiver;

  static CaptureChannel make();
};

// ---- The window -------------------------------------------------------------------

// A window's inner (client-area) size in physical pixels.
struct WindowSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// What the capture asks of the shell.
class CaptureWindow {
 public:
  virtual ~CaptureWindow() = default;
  // The inner size of the window labelled `label` (0 by 0 while minimised);
  // nothing when it cannot be read.
  virtual std::optional<WindowSize> inner_size(std::string_view label) = 0;
  // Asks the window's event-loop thread to capture the web view of window
  // `label` as a PNG and to report through `sender`. False when the request
  // could not be posted (`sender` is then let go unsent).
  virtual bool request_capture(std::string_view label, CaptureSender sender) = 0;
};

// The desktop shell's window over the webview host. Until a host is attached
// (and in the headless driver, which has none) every size query fails.
class HostCaptureWindow final : public CaptureWindow,
                                public std::enable_shared_from_this<HostCaptureWindow> {
 public:
  // How long a size query waits for the event-loop thread.
  static constexpr std::chrono::milliseconds kSizeQueryDeadline{5'000};

  // Main thread. The host must stay alive until detach().
  void attach(platform::Host* host);
  void detach();

  std::optional<WindowSize> inner_size(std::string_view label) override;
  bool request_capture(std::string_view label, CaptureSender sender) override;

 private:
  platform::Host* attached() const;

  mutable std::mutex mutex_;
  platform::Host* host_ = nullptr;  // guarded by mutex_
};

// ---- The capture ------------------------------------------------------------------

// A window size the capture may ask for: 1..8192 a side, at most 32,000,000
// pixels; otherwise ImageTooLarge.
FeedbackResult<void> check_capture_size(WindowSize size);

// Steps of the capture after the checks: the window must be "main", its
// size acceptable, the picture must arrive within `deadline` and be a PNG
// whose header passes validate_png_image. The PNG bytes, or the code that
// ended the capture.
CaptureResult capture_main_window(CaptureWindow& window, std::string_view window_label,
                                  std::chrono::milliseconds deadline = kCaptureDeadline);

// ---- The command ------------------------------------------------------------------

// The answer: members in this order; the three capture members are null
// rather than empty.
struct FeedbackCapture {
  std::string account_id;
  std::string captured_at;  // YYYY-MM-DDTHH:MM:SS.mmmZ
  std::optional<std::string> screenshot_data_url;
  std::optional<FeedbackErrorCode> capture_error;
  FeedbackClientInfo client;
};

std::string serialize_feedback_capture(const FeedbackCapture& capture);

struct CaptureCall {
  FeedbackCaller caller;
  FeedbackAppOrigin origin;
  std::string account_id;
  FeedbackClientInfo client;
  std::chrono::milliseconds deadline = kCaptureDeadline;
};

// The caller check, the account check, the capture, the account check again.
// Rejections are the caller and account codes; a failed capture is part of
// the answer. `clock` gives the moment the capture began.
FeedbackResult<FeedbackCapture> run_feedback_capture(const CaptureCall& call, auth::AuthService& auth,
                                                     CaptureWindow& window,
                                                     time::Instant (*clock)() noexcept = &time::now);

}  // namespace qv::feedback
