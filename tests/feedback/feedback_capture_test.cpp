/*
 * Runs capture_main_window, the channel between a capture request and its waiter, and
 * run_feedback_capture against a scripted window instead of a real one. FakeWindow hands each
 * CaptureSender to a callback, and what the callback does with it (send, drop, keep or pass to
 * another thread) decides how the capture ends. The first group of tests covers the size check and
 * these endings, the second the channel itself. The command tests add a signed-in account and a
 * fixed clock, so the whole JSON answer can be compared as text.
 */
#include "feedback/feedback_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/signed_in_account.h"

namespace qv::feedback {
namespace {

using namespace std::chrono_literals;

// The signature and an IHDR header of `width` by `height`, then a few bytes
// of body: all the capture examines of a PNG.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal holds NUL bytes, which would otherwise end the string
  // after the 8 signature bytes. 16 is 8 for the signature, 4 for the chunk length and 4 for the
  // type.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t side : {width, height}) {
    // PNG stores integers with the highest byte first, so 800 (0x320) is written as 00 00 03 20.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((side >> shift) & 0xff));
  }
  // Five bytes complete the 13 bytes of IHDR data and five more are filler, which makes 34 bytes
  // in all.
  png.append("\x08\x06\0\0\0 body", 10);
  return png;
}

// A window whose size and capture the test decides. By default it is 800 by
// 600 and answers each capture with a PNG of that size.
class FakeWindow final : public CaptureWindow {
 public:
  std::optional<WindowSize> size = WindowSize{800, 600};
  // What a capture request does with the sender; false: not posted.
  std::function<bool(CaptureSender)> on_request = [](CaptureSender sender) {
    sender.send(png_header(800, 600));
    return true;
  };
  // Counted so that a test can prove a step was not reached, not only that the result was right.
  int size_queries = 0;
  int requests = 0;

  std::optional<WindowSize> inner_size(std::string_view label) override {
    EXPECT_EQ(label, "main");
    ++size_queries;
    return size;
  }
  bool request_capture(std::string_view label, CaptureSender sender) override {
    EXPECT_EQ(label, "main");
    ++requests;
    // The sender is moved on and not stored here, so the callback alone decides how long it lives.
    return on_request(std::move(sender));
  }
};

const FeedbackErrorCode kUnavailable = FeedbackErrorCode::CaptureUnavailable;
const FeedbackErrorCode kTooLarge = FeedbackErrorCode::ImageTooLarge;

// ---- The size, asked before anything is drawn ---------------------------------------

TEST(FeedbackCaptureTest, TheWindowSizeIsCheckedBeforeTheCapture) {
  // The pixel limit lies between 8192 x 3906 = 31,997,952 and 8192 x 3907 = 32,006,144, both with
  // sides within bounds. 8193 x 1 has few pixels and fails on its side alone. A zero side gets the
  // same code as an oversized one, while an unreadable size counts as unavailable.
  struct Case {
    const char* name;
    std::optional<WindowSize> size;
    std::optional<FeedbackErrorCode> error;  // none: captured
  };
  const std::vector<Case> cases{
      {"a small window", WindowSize{1, 1}, std::nullopt},
      {"31,997,952 pixels", WindowSize{8192, 3906}, std::nullopt},
      {"32,006,144 pixels", WindowSize{8192, 3907}, kTooLarge},
      {"a side over 8192", WindowSize{8193, 1}, kTooLarge},
      {"a minimised window", WindowSize{0, 0}, kTooLarge},
      {"no height", WindowSize{1024, 0}, kTooLarge},
      {"the size cannot be read", std::nullopt, kUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.size = c.size;
    // Reads c.size without testing it, which holds because the row without a size must be refused
    // before any request is made.
    window.on_request = [&](CaptureSender sender) {
      sender.send(png_header(static_cast<std::uint32_t>(c.size->width), static_cast<std::uint32_t>(c.size->height)));
      return true;
    };
    const CaptureResult result = capture_main_window(window, "main");
    if (c.error) {
      EXPECT_EQ(result, CaptureResult(std::unexpected(*c.error)));
      EXPECT_EQ(window.requests, 0) << "an oversized picture is never asked for";
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_TRUE(validate_png_image(*result).has_value());
      EXPECT_EQ(window.requests, 1);
    }
  }
}

// ---- What comes back from the window's thread ---------------------------------------

TEST(FeedbackCaptureTest, EveryWayTheCaptureCanEndGivesItsCode) {
  // Declared before the cases because one of them adds to it by reference. A jthread joins when
  // destroyed, so the sending thread has ended before the test returns.
  std::vector<std::jthread> threads;
  struct Case {
    const char* name;
    std::function<bool(CaptureSender)> on_request;
    CaptureResult expected;
  };
  // Where a callback returns the result of send, a first report gives true, which also serves as
  // "posted". The 8193 by 10 picture shows that the returned bytes are checked too: the window
  // reported 800 by 600, so the check before the capture had passed.
  const std::vector<Case> cases{
      {"the PNG", [](CaptureSender s) { return s.send(png_header(800, 600)); }, png_header(800, 600)},
      {"not posted", [](CaptureSender) { return false; }, std::unexpected(kUnavailable)},
      {"the sender let go unsent", [](CaptureSender) { return true; }, std::unexpected(kUnavailable)},
      {"the window's own code", [](CaptureSender s) { return s.send(std::unexpected(kTooLarge)); },
       std::unexpected(kTooLarge)},
      {"bytes that are no PNG", [](CaptureSender s) { return s.send(std::string(64, 'x')); },
       std::unexpected(FeedbackErrorCode::InvalidRequest)},
      {"a PNG larger than its window may be", [](CaptureSender s) { return s.send(png_header(8193, 10)); },
       std::unexpected(kTooLarge)},
      {"a sent answer from another thread",
       [&](CaptureSender s) {
         // The thread holds its own copy of the sender. The callback's copy is gone once it
         // returns, and the capture must stay open as long as this one lives.
         threads.emplace_back([s] {
           std::this_thread::sleep_for(20ms);
           s.send(png_header(3, 4));
         });
         return true;
       },
       png_header(3, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWindow window;
    window.on_request = c.on_request;
    // Five seconds is a ceiling, far above the 20 ms the threaded answer takes.
    EXPECT_EQ(capture_main_window(window, "main", 5s), c.expected);
  }
}

TEST(FeedbackCaptureTest, AWindowThatNeverAnswersEndsAtTheDeadline) {
  FakeWindow window;
  // Keeping the sender alive leaves the deadline as the only way for the wait to end. A dropped
  // sender gives the same code and would hide a deadline that does not work.
  std::optional<CaptureSender> kept;
  window.on_request = [&](CaptureSender sender) {
    kept = std::move(sender);
    return true;
  };
  // Taken before the call, so the measured time includes the whole wait. Only a lower bound is
  // checked, and a slow machine cannot fail it.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(capture_main_window(window, "main", 300ms), CaptureResult(std::unexpected(kUnavailable)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // The late picture finds nobody waiting; nothing breaks.
  ASSERT_TRUE(kept);
  kept->send(png_header(800, 600));
}

// A label other than "main" is refused before the window is asked even for its size.
TEST(FeedbackCaptureTest, OnlyTheMainWindowIsCaptured) {
  FakeWindow window;
  EXPECT_EQ(capture_main_window(window, "settings"), CaptureResult(std::unexpected(kUnavailable)));
  EXPECT_EQ(window.size_queries, 0);
}

// Both reports are made before anyone waits, so the channel has to hold the first one. The second
// send returns false and its picture does not replace the error.
TEST(CaptureChannelTest, TheFirstReportWinsAndCopiesShareIt) {
  CaptureChannel channel = CaptureChannel::make();
  const CaptureSender copy = channel.sender;
  EXPECT_TRUE(copy.send(std::unexpected(kTooLarge)));
  EXPECT_FALSE(channel.sender.send(png_header(1, 1)));
  EXPECT_EQ(channel.receiver.wait(1s), CaptureResult(std::unexpected(kTooLarge)));
}

TEST(CaptureChannelTest, WithoutAHostEveryCaptureIsUnavailable) {
  auto window = std::make_shared<HostCaptureWindow>();
  EXPECT_EQ(window->inner_size("main"), std::nullopt);
  EXPECT_EQ(capture_main_window(*window, "main"), CaptureResult(std::unexpected(kUnavailable)));
}

// ---- The command ----------------------------------------------------------------------

time::Instant fixed_clock() noexcept { return time::Instant{1714555812, 345'678'000}; }  // 2024-05-01T09:30:12.345Z

// Each test starts with two accounts signed in and acc-1 active, which gives the account tests a
// second one to switch to.
class FeedbackCaptureCommandTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  FeedbackCaptureCommandTest() : SignedInAccount("feedback-capture-test") {}
  void SetUp() override { sign_in({"acc-1", "acc-2"}, "acc-1"); }
  void TearDown() override { auth_.reset(); }

  // Builds a call that passes every check, so a test changes just the field it is about. The URL
  // is a view of a literal and stays valid after the return.
  CaptureCall call(std::string account_id = "acc-1") {
    return CaptureCall{
        .caller = {.window_label = "main", .url = std::string_view("quorvane://localhost/index.html")},
        .origin = {.scheme = "quorvane", .host = "localhost"},
        .account_id = std::move(account_id),
        .client = {.app_version = "0.4.2", .app_build = "3", .os = "linux", .architecture = "x86_64"},
        .deadline = 5s,
    };
  }
  // Folds both outcomes into one string. The "rejected " prefix separates a refused call from an
  // answer that merely reports a failed capture.
  std::string answer(const CaptureCall& c) {
    auto result = run_feedback_capture(c, *auth_, window_, &fixed_clock);
    if (!result) return "rejected " + serialize_feedback_error(feedback_error(result.error()));
    return serialize_feedback_capture(*result);
  }

  FakeWindow window_;
  std::optional<CaptureSender> kept_;
};

TEST_F(FeedbackCaptureCommandTest, ASuccessfulCaptureAnswersThePictureWithNullErrors) {
  window_.on_request = [](CaptureSender sender) { return sender.send(png_header(800, 600)); };
  const std::string base64 = crypto::base64_encode(crypto::as_bytes(png_header(800, 600)),
                                                   crypto::Base64Variant::Standard);
  // The clock stands at 345,678,000 ns past the second and the answer shows .345, so the fraction
  // is cut and not rounded.
  EXPECT_EQ(answer(call()),
            R"({"accountId":"acc-1","capturedAt":"2024-05-01T09:30:12.345Z",)"
            R"("screenshotDataUrl":"data:image/png;base64,)" + base64 + R"(",)"
            R"("captureError":null,"captureErrorMessage":null,"appVersion":"0.4.2","appBuild":"3",)"
            R"("os":"linux","architecture":"x86_64"})");
}

// A failed capture is not a refusal: the answer keeps its usual members, with a null picture and
// the error code and message filled in.
TEST_F(FeedbackCaptureCommandTest, AFailedCaptureStillAnswersWithTheFacts) {
  // Never completes, as a web view that ignores the request.
  window_.on_request = [&](CaptureSender sender) {
    kept_ = std::move(sender);
    return true;
  };
  std::string message;
  // Writes the message with its quotes and escapes, which is why the expected text below adds none
  // around it.
  json::write_string_literal(feedback_error_message(kUnavailable), message);
  CaptureCall c = call();
  c.deadline = 100ms;
  c.client.app_build = std::nullopt;  // a build without a number
  EXPECT_EQ(answer(c),
            R"({"accountId":"acc-1","capturedAt":"2024-05-01T09:30:12.345Z","screenshotDataUrl":null,)"
            R"("captureError":"feedback_capture_unavailable","captureErrorMessage":)" + message +
                R"(,"appVersion":"0.4.2","appBuild":null,"os":"linux","architecture":"x86_64"})");
}

TEST_F(FeedbackCaptureCommandTest, TheCallerAndTheAccountAreCheckedBeforeAndAfter) {
  const std::string invalid = "rejected " + serialize_feedback_error(feedback_error(FeedbackErrorCode::InvalidRequest));
  const std::string changed = "rejected " + serialize_feedback_error(feedback_error(FeedbackErrorCode::AccountChanged));
  const std::string signed_out =
      "rejected " + serialize_feedback_error(feedback_error(FeedbackErrorCode::NotAuthenticated));

  struct Case {
    const char* name;
    std::function<void(CaptureCall&)> change;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"a page from elsewhere", [](CaptureCall& c) { c.caller.url = "https://example.com/"; }, invalid},
      {"an unreadable address", [](CaptureCall& c) { c.caller.url = std::nullopt; }, invalid},
      {"another window", [](CaptureCall& c) { c.caller.window_label = "settings"; }, invalid},
      {"another account", [](CaptureCall& c) { c.account_id = "acc-2"; }, changed},
      {"an id with a trailing space", [](CaptureCall& c) { c.account_id = "acc-1 "; }, changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is shared by all rows, so the count starts again for each.
    window_.size_queries = 0;
    CaptureCall changed_call = call();
    c.change(changed_call);
    EXPECT_EQ(answer(changed_call), c.expected);
    EXPECT_EQ(window_.size_queries, 0) << "nothing is captured for a refused call";
  }

  // Switching accounts while the picture is taken discards it.
  window_.on_request = [&](CaptureSender sender) {
    // Runs inside the capture request, after the first account check has passed. Only a second
    // check, made once the picture is there, can notice the switch.
    auto switched = auth_->switch_active_account("acc-2");
    EXPECT_TRUE(switched) << static_cast<int>(switched.error());
    return sender.send(png_header(800, 600));
  };
  EXPECT_EQ(answer(call()), changed);

  // With nobody signed in the code is NotAuthenticated, not AccountChanged, although the call
  // still names acc-1.
  sign_in({}, std::nullopt);
  EXPECT_EQ(answer(call()), signed_out);
}

}  // namespace
}  // namespace qv::feedback
