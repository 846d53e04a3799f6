/*
 * Runs the sign-in callback listener on a real loopback socket and talks to it as a browser or a
 * misbehaving client would. The fixture binds a port, then runs the listener on its own thread
 * with two hooks: one asks a scripted completer for the verdict on a callback URL, the other
 * records emitted events. Tests send raw bytes and compare the answer, the URLs that reached the
 * completer, the events, and whether the port closed. A script has to be set before the request
 * that consumes it, since an empty one refuses the callback.
 */
#include "auth/loopback_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "auth/callback_page.h"
#include "loopback_client.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;

constexpr std::string_view kFlowPayload = R"({"status":"authenticated"})";

// Builds the failure a callback gets at the validation stage. The tests use it both as a scripted
// verdict and, through auth_command_error, to compute the page they expect.
AuthFailure refused(AuthErrorCode code) {
  return local_failure(code, kStageCallbackValidation, kCallbackMismatchDetail);
}

// Hands out scripted verdicts in order; once the script is used up every
// callback is refused as InvalidCallback, which keeps the listener waiting.
class ScriptedCompleter {
 public:
  void script(std::vector<CallbackVerdict> verdicts) {
    const std::lock_guard lock(mutex_);
    script_.assign(verdicts.begin(), verdicts.end());
  }

  // Runs on the listener's thread while the test thread may call script() or urls(), hence the
  // lock. The URL is recorded before the verdict is chosen, so refused callbacks show up in urls()
  // too.
  CallbackVerdict next(std::string_view url) {
    const std::lock_guard lock(mutex_);
    urls_.emplace_back(url);
    if (script_.empty()) return refused(AuthErrorCode::InvalidCallback);
    CallbackVerdict verdict = std::move(script_.front());
    script_.pop_front();
    return verdict;
  }

  std::vector<std::string> urls() {
    const std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  std::mutex mutex_;
  std::deque<CallbackVerdict> script_;
  std::vector<std::string> urls_;
};

// Polls by connecting, because the listener closes its socket on its own thread some time after
// the client has its answer. A probe that succeeds is a real connection, dropped again at once.
bool wait_until_port_closed(std::uint16_t port, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (test::port_is_closed(port)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class ListenerTest : public ::testing::Test {
 protected:
  // Binding happens here rather than on the thread, so port_ is known before host() is used below
  // and a client can connect as soon as this returns. Port 0 lets the system pick a free one.
  void start(std::chrono::milliseconds deadline_in = 60s,
             std::chrono::milliseconds read_limit = 10s) {
    auto bound = bind_loopback_listener({"127.0.0.1", 0});
    ASSERT_TRUE(bound) << bound.error().message();
    port_ = bound->port;
    LoopbackCallbackTask task;
    task.listener = std::move(bound->fd);
    task.expected_host = host();
    task.redirect_uri = "http://" + host() + "/oauth/callback";
    // The deadline is a fixed point in time for the whole attempt, while read_limit bounds a
    // single wait for bytes. Tests shorten one or the other to tell the two apart.
    task.deadline = std::chrono::steady_clock::now() + deadline_in;
    task.complete = [this](std::string_view url, std::stop_token) { return completer_.next(url); };
    task.emit = [this](std::string_view name, std::string payload) {
      events_.add(name, std::move(payload));
    };
    task.read_limit = read_limit;
    // The task owns the listening descriptor, so it is moved into the thread; the lambda is
    // mutable so that it can move the task on.
    listener_ = std::jthread([task = std::move(task)](std::stop_token stop) mutable {
      run_loopback_callback(std::move(task), std::move(stop));
    });
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // Extra headers must be whole lines with their own line ends, because the last line break added
  // here closes the head.
  std::string get(std::string_view target, std::string_view headers = {}) const {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host() + "\r\n" +
           std::string(headers) + "\r\n";
  }

  std::uint16_t port_ = 0;
  ScriptedCompleter completer_;
  EventRecorder events_;
  // Declared last so that it is destroyed first: its destructor requests a stop and joins while
  // completer_ and events_, which the hooks reach through this, still exist.
  std::jthread listener_;
};

TEST(CollectHostHeaders, TakesExactlyTheHostLinesOfTheHead) {
  struct Case {
    std::string_view head;
    std::vector<std::string_view> hosts;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a:1\r\n\r\n", {"a:1"}},
      {"GET / HTTP/1.1\r\nhOsT:\t a:1 \r\n\r\n", {"a:1"}},
      {"GET / HTTP/1.1\r\nHost: a\r\nAccept: */*\r\nHost: b\r\n\r\n", {"a", "b"}},
      // A blank before the colon makes it another header's name.
      {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", {}},
      {"GET / HTTP/1.1\r\nX-Host: a\r\nHostname: b\r\nno colon here\r\n\r\n", {}},
      // The request line is not a header, and the head ends at the blank line.
      {"Host: a\r\nAccept: x\r\n\r\nHost: b\r\n", {}},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", {""}},
  };
  // An empty Host value still counts as one entry, so a missing header and a blank one give
  // different results: no elements against one empty string.
  for (const Case& c : cases) {
    EXPECT_EQ(collect_host_headers(c.head), c.hosts) << c.head;
  }
}

TEST_F(ListenerTest, OnlyAWellFormedGetOfTheRedirectUriWithTheExactHostIsHandled) {
  start();
  const std::string port = std::to_string(port_);
  struct Case {
    std::string request;
    bool handled;
  };
  const Case cases[] = {
      {get("/oauth/callback?code=c&state=s"), true},
      {"GET /oauth/callback?code=c HTTP/1.0\r\nHOST: 127.0.0.1:" + port + "\r\n\r\n", true},
      // Another name for the same address, or no port: a rebinding page.
      {"GET /oauth/callback HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", false},
      {"GET /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"GET /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1:1" + port + "\r\n\r\n", false},
      {"GET /oauth/callback HTTP/1.1\r\n\r\n", false},
      {get("/oauth/callback", "Host: 127.0.0.1:" + port + "\r\n"), false},
      {"GET /oauth/callback HTTP/1.1\r\nHost : 127.0.0.1:" + port + "\r\n\r\n", false},
      // Method, version and request line shape.
      {"POST /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"get /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"GET /oauth/callback HTTP/2.0\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"GET /oauth/callback HTTP/1.1 extra\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", false},
      {"GET http://127.0.0.1:" + port + "/oauth/callback HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\n\r\n",
       false},
      // Only the redirect path, without a fragment.
      {get("/oauth/callback/?code=c"), false},
      {get("/oauth/callbacks"), false},
      {get("/oauth/callback?code=c#x"), false},
      {get("/"), false},
      // Not UTF-8.
      {get("/oauth/callback?code=c", "X-Bad: \xff\r\n"), false},
  };
  std::size_t handled = 0;
  // No script is set, so a handled request gets the InvalidCallback page. A rejected one is closed
  // with no bytes, and the unchanged URL count shows that it did not reach the completer.
  for (const Case& c : cases) {
    const test::ReadResult answer = test::exchange(port_, c.request);
    ASSERT_TRUE(answer.closed) << c.request;
    if (c.handled) {
      ++handled;
      EXPECT_EQ(answer.bytes,
                callback_page(auth_command_error(refused(AuthErrorCode::InvalidCallback))))
          << c.request;
    } else {
      EXPECT_EQ(answer.bytes, "") << c.request;
    }
    EXPECT_EQ(completer_.urls().size(), handled) << c.request;
  }
  // The completer receives an absolute URL built from the redirect origin and the request target,
  // with the query kept as sent.
  EXPECT_EQ(completer_.urls(), (std::vector<std::string>{
                                   "http://127.0.0.1:" + port + "/oauth/callback?code=c&state=s",
                                   "http://127.0.0.1:" + port + "/oauth/callback?code=c",
                               }));
  EXPECT_EQ(events_.events(), std::vector<test::RecordedEvent>{});
}

TEST_F(ListenerTest, ARefusedCallbackGetsTheFailurePageAndTheRealOneStillCompletes) {
  // The first verdict refuses a callback left over from an older attempt and must not use up this
  // one; the second completes it.
  completer_.script(
      {refused(AuthErrorCode::StateMismatch), SignInCompleted{std::string(kFlowPayload)}});
  start();

  const test::ReadResult stale = test::exchange(port_, get("/oauth/callback?code=old&state=old"));
  const AuthCommandError mismatch = auth_command_error(refused(AuthErrorCode::StateMismatch));
  EXPECT_EQ(stale.bytes, callback_page(mismatch));
  EXPECT_NE(stale.bytes.find("invalid_authentication_response"), std::string::npos);

  const test::ReadResult real = test::exchange(port_, get("/oauth/callback?code=new&state=new"));
  EXPECT_EQ(real.bytes, callback_page(std::nullopt));

  // The event is recorded on the listener's thread, so having read the page does not prove it has
  // arrived; wait_for covers the gap.
  EXPECT_EQ(
      events_.wait_for(1),
      (std::vector<test::RecordedEvent>{{std::string(kAuthFlowEvent), std::string(kFlowPayload)}}));
  EXPECT_TRUE(wait_until_port_closed(port_));
}

TEST_F(ListenerTest, AFinalFailureAnswersAndEndsTheAttemptWithOneErrorEvent) {
  // Unlike the refusals at callback validation, a failure at the token exchange is final: the
  // client gets its page, one error event follows and the port closes.
  AuthFailure exchange_failure;
  exchange_failure.code = AuthErrorCode::NotAuthenticated;
  exchange_failure.stage = std::string(kStageTokenExchange);
  exchange_failure.response_kind = "authorization_rejected";
  exchange_failure.detail =
      "Quorvane rejected the one-time authorization grant. Start sign-in again.";
  exchange_failure.http_status = 400;
  exchange_failure.content_type = "application/json";
  exchange_failure.attempts = 1;
  completer_.script({exchange_failure});
  start();

  const test::ReadResult answer = test::exchange(port_, get("/oauth/callback?code=c&state=s"));
  const AuthCommandError error = auth_command_error(exchange_failure);
  EXPECT_EQ(answer.bytes, callback_page(error));
  EXPECT_EQ(events_.wait_for(1),
            (std::vector<test::RecordedEvent>{
                {std::string(kAuthErrorEvent), serialize_auth_command_error(error)}}));
  EXPECT_TRUE(wait_until_port_closed(port_));
}

TEST_F(ListenerTest, TheDeadlineEndsTheAttemptWithTheListenerFailure) {
  // Nobody connects, so the 300 ms deadline alone ends the attempt, and the event text is compared
  // in full, key order included.
  start(300ms);
  EXPECT_EQ(
      events_.wait_for(1),
      (std::vector<test::RecordedEvent>{
          {std::string(kAuthErrorEvent),
           R"({"code":"authentication_cancelled","message":"Authentication was cancelled. Please try again.",)"
           R"("stage":"callback_listener","responseKind":"local_error",)"
           R"("detail":"The local OAuth callback listener could not receive a valid response."})"}}));
  EXPECT_TRUE(wait_until_port_closed(port_));
  // The port can be bound again at once.
  EXPECT_TRUE(bind_loopback_listener({"127.0.0.1", port_}));
}

TEST_F(ListenerTest, SilentAndPausingClientsAreDroppedWhileListeningGoesOn) {
  // The 300 ms read limit lies far below the 60 s deadline, so the drops seen here come from the
  // read limit.
  start(60s, 300ms);

  platform::UniqueFd silent = test::connect_loopback(port_);
  ASSERT_TRUE(silent.valid());
  const test::ReadResult silent_answer = test::read_until_close(silent.get(), 10s);
  EXPECT_TRUE(silent_answer.closed);
  EXPECT_EQ(silent_answer.bytes, "");

  platform::UniqueFd pausing = test::connect_loopback(port_);
  ASSERT_TRUE(pausing.valid());
  // The request line is left unfinished, which shows that having sent some bytes does not exempt a
  // client from the limit.
  ASSERT_TRUE(test::send_all(pausing.get(), "GET /oauth/callback?code=c"));
  const test::ReadResult paused_answer = test::read_until_close(pausing.get(), 10s);
  EXPECT_TRUE(paused_answer.closed);
  EXPECT_EQ(paused_answer.bytes, "");

  EXPECT_TRUE(completer_.urls().empty());
  // The 400 page proves the listener outlived both drops, and the URL count proves that neither of
  // them reached the completer.
  const test::ReadResult answer = test::exchange(port_, get("/oauth/callback?code=c&state=s"));
  EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_EQ(completer_.urls().size(), 1u);
}

TEST_F(ListenerTest, AClientDrippingBytesWithinThePerReadLimitIsCutAtTheAttemptDeadline) {
  // Gaps of 200 ms stay under the 1 s read limit, and at that pace the 8,000 padding bytes alone
  // need about 1,600 seconds, so what ends this connection is the 1.5 s deadline.
  start(1500ms, 1s);
  platform::UniqueFd dripper = test::connect_loopback(port_);
  ASSERT_TRUE(dripper.valid());

  // One byte every 200 ms never lets a single read wait its full limit.
  std::atomic<bool> cut{false};
  // Declared after dripper, so it is stopped and joined before the descriptor it writes to is
  // closed.
  std::jthread drip([&](std::stop_token stop) {
    const std::string head =
        "GET /oauth/callback?code=c&state=s HTTP/1.1\r\nX-Drip: " + std::string(8'000, 'x');
    for (const char c : head) {
      if (stop.stop_requested() || !test::send_all(dripper.get(), std::string_view(&c, 1))) {
        cut = true;
        return;
      }
      std::this_thread::sleep_for(200ms);
    }
  });

  const auto events = events_.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, kAuthErrorEvent);
  EXPECT_NE(events[0].payload.find(R"("stage":"callback_listener")"), std::string::npos);
  const test::ReadResult answer = test::read_until_close(dripper.get(), 10s);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.bytes, "");
  EXPECT_TRUE(completer_.urls().empty());
}

TEST_F(ListenerTest, AHeadOfExactlyTheLimitIsReadAndOneByteMoreIsDropped) {
  start();
  // Measures the head with empty padding, then fills the difference: a bare head of 90 bytes and a
  // size of 1,000 get 910 letters. The size must not be below the bare length, or the unsigned
  // subtraction wraps.
  const auto head_of_size = [&](std::size_t size) {
    const std::string bare = get("/oauth/callback?code=c", "X-Pad: \r\n");
    std::string padded =
        get("/oauth/callback?code=c", "X-Pad: " + std::string(size - bare.size(), 'a') + "\r\n");
    EXPECT_EQ(padded.size(), size);
    return padded;
  };

  const test::ReadResult at_limit = test::exchange(port_, head_of_size(kMaxCallbackHeadBytes));
  EXPECT_TRUE(at_limit.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_EQ(completer_.urls().size(), 1u);

  // Goes to the same listener, so the URL count staying at 1 shows that the longer head was
  // dropped before the completer was asked.
  const test::ReadResult over = test::exchange(port_, head_of_size(kMaxCallbackHeadBytes + 1));
  EXPECT_TRUE(over.closed);
  EXPECT_EQ(over.bytes, "");
  EXPECT_EQ(completer_.urls().size(), 1u);
}

TEST_F(ListenerTest, AStopEndsTheListenerAndItsConnectionWithoutAnEvent) {
  start();
  platform::UniqueFd reading = test::connect_loopback(port_);
  ASSERT_TRUE(reading.valid());
  ASSERT_TRUE(test::send_all(reading.get(), "GET /oauth/"));
  std::this_thread::sleep_for(100ms);  // let the listener start reading it

  listener_.request_stop();
  // After the join the listener function has returned, so the port and the events can be checked
  // directly, without polling.
  listener_.join();
  EXPECT_TRUE(test::read_until_close(reading.get(), 10s).closed);
  EXPECT_TRUE(test::port_is_closed(port_));
  EXPECT_EQ(events_.events(), std::vector<test::RecordedEvent>{});
}

TEST_F(ListenerTest, AnAbortedCallbackIsClosedWithoutAnswerOrEvent) {
  // An aborted verdict differs from a refusal in that it ends the listener, and from a final
  // failure in that it is silent.
  completer_.script({CallbackAborted{}});
  start();
  const test::ReadResult answer = test::exchange(port_, get("/oauth/callback?code=c&state=s"));
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.bytes, "");
  EXPECT_TRUE(wait_until_port_closed(port_));
  EXPECT_EQ(events_.events(), std::vector<test::RecordedEvent>{});
}

TEST(BindLoopbackListener, RefusesAPortThatIsTakenAndAddressesThatAreNotIPs) {
  // The result stays in scope for the whole test, so its descriptor keeps the port occupied during
  // the second bind.
  auto first = bind_loopback_listener({"127.0.0.1", 0});
  ASSERT_TRUE(first);
  EXPECT_FALSE(bind_loopback_listener({"127.0.0.1", first->port}));
  EXPECT_FALSE(bind_loopback_listener({"localhost", first->port}));
}

}  // namespace
}  // namespace qv::auth
