/*
 * Checks the browser sign-in from the texts it is built of up to the claimed callback. An attempt
 * is begun with a SignInLaunch whose functions only record the address to open, the claimed code
 * and verifier, and the final event, so neither a real browser nor a token exchange takes part.
 * The tests read the state back out of the recorded address and return it to the loopback listener
 * or directly to claim. The last group lets the fake platform's authorize page produce the
 * callback. Since the listener completes an attempt outside the test's thread, the recorded values
 * are shared under a mutex.
 */
#include "auth/sign_in_attempt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_platform.h"
#include "auth/callback_page.h"
#include "core/http.h"
#include "core/json.h"
#include "core/time.h"
#include "loopback_client.h"
#include "sign_in_server.h"

namespace qv::auth {
namespace {

// Puts one space between the scopes and none at either end, the form in which the config holds its
// scope texts.
std::string joined(std::span<const std::string_view> scopes) {
  std::string out;
  for (const std::string_view scope : scopes) {
    if (!out.empty()) out += ' ';
    out += scope;
  }
  return out;
}

// The port is a parameter because attempts really bind it, while the tests that only build texts
// use the default one. The platform addresses are not contacted: the default authorize address is
// only handed to the recording browser function.
auth::AuthConfig test_config(
    std::uint16_t port, std::string authorize_url = "https://www.quorvane.com/oauth/authorize") {
  auth::AuthConfig config;
  config.client_id = std::string(auth::kBuiltinClientId);
  config.auth_origin = "https://www.quorvane.com/";
  config.api_origin = "https://api.quorvane.com/";
  config.authorize_url = std::move(authorize_url);
  config.token_url = "https://www.quorvane.com/oauth/token";
  config.redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback";
  config.requested_scope_text = joined(auth::kRequestedScopes);
  config.required_scope_text = joined(auth::kReadScopes);
  config.runtime_namespace = "test-namespace";
  // begin refuses a config without this flag, whatever its other members hold.
  config.configured = true;
  return config;
}

// The single value of a query parameter of `url`, or nothing.
std::optional<std::string> query_value(std::string_view url, std::string_view name) {
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::optional<std::string> found;
  for (auto& [key, value] : parse_form_pairs(url.substr(mark + 1))) {
    if (key != name) continue;
    // A repeated parameter counts as not found, so an address that carries it twice fails the test
    // instead of passing on its first value.
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

// Keeps the order and any repeats, so comparing with a full list shows a misplaced, missing or
// doubled parameter.
std::vector<std::string> query_names(std::string_view url) {
  std::vector<std::string> names;
  const std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return names;
  for (auto& [key, value] : parse_form_pairs(url.substr(mark + 1))) names.push_back(key);
  return names;
}

// ---- The attempt's secrets and texts -----------------------------------------

TEST(Pkce, TheChallengeOfTheRfcExampleVerifier) {
  // The challenge is the SHA-256 hash of the verifier's text in base64url without padding, which
  // makes 43 characters of the 32 bytes.
  EXPECT_EQ(pkce_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, RandomTextsAreBase64UrlOfTheirByteCount) {
  const auto verifier = pkce_random_text(kVerifierRandomBytes);
  const auto state = pkce_random_text(kStateRandomBytes);
  const auto other = pkce_random_text(kStateRandomBytes);
  ASSERT_TRUE(verifier && state && other);
  // Base64url puts six bits in a character: 48 random bytes give exactly 64 characters, and the 32
  // of the state give 43, as the padding is left off.
  EXPECT_TRUE(std::regex_match(verifier->str(), std::regex("[A-Za-z0-9_-]{64}")))
      << verifier->str();
  EXPECT_TRUE(std::regex_match(state->str(), std::regex("[A-Za-z0-9_-]{43}"))) << state->str();
  // Two texts drawn with the same size have to differ, or a state would not tell one attempt from
  // another.
  EXPECT_NE(state->view(), other->view());
}

TEST(FormEncoding, EncodesEveryByteButTheUnreservedSet) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  // These are the rules of form encoding, not of general URL escaping: a space becomes a plus
  // sign, the asterisk stays and the tilde is escaped. Text beyond ASCII is escaped byte by byte,
  // so a two-byte letter gives two escapes.
  const Case cases[] = {
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"http://127.0.0.1:43821/oauth/callback",
       "http%3A%2F%2F127.0.0.1%3A43821%2Foauth%2Fcallback"},
      {"~!+&=%?#", "%7E%21%2B%26%3D%25%3F%23"},
      {"\xC3\xA9\n", "%C3%A9%0A"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Starts with a byte of its own to show that the function adds to the text and does not
    // replace it.
    std::string out = "x";
    append_form_encoded(out, c.text);
    EXPECT_EQ(out, "x" + std::string(c.encoded)) << c.text;
  }
}

TEST(FormEncoding, DecodesPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view text;
    Pairs pairs;
  };
  // Empty pieces between ampersands are skipped, a name without an equals sign gets an empty
  // value, and only the first equals sign splits a pair. Splitting comes before decoding: %26 ends
  // up as an ampersand inside the value and does not start a new pair, and %2B stays a plus sign
  // while a bare plus becomes a space.
  const Case cases[] = {
      {"code=abc&state=x-y_z", {{"code", "abc"}, {"state", "x-y_z"}}},
      {"&&a=1&&b=2+3&", {{"a", "1"}, {"b", "2 3"}}},
      {"flag&=v&k=a=b", {{"flag", ""}, {"", "v"}, {"k", "a=b"}}},
      {"a=%41%2b%2B%26", {{"a", "A++&"}}},
      // A broken escape stays as written; bytes that are not UTF-8 become U+FFFD.
      {"a=%zz%4&b=%", {{"a", "%zz%4"}, {"b", "%"}}},
      {"a=%FFok", {{"a", "\xEF\xBF\xBDok"}}},
      {"st%61te=1", {{"state", "1"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_form_pairs(c.text), c.pairs) << c.text;
}

TEST(AuthorizeUrl, AppendsTheSevenPairsInOrder) {
  const auth::AuthConfig config = test_config(kDefaultCallbackPort);
  std::string scopes = config.requested_scope_text;
  std::string encoded_scopes;
  // Encoded by hand so that the expected address does not come from the code under test. Spaces
  // and colons are the only characters treated here, so a scope with any other reserved character
  // would need a case of its own.
  for (const char c : scopes) {
    encoded_scopes += c == ' '   ? std::string("+")
                      : c == ':' ? std::string("%3A")
                                 : std::string(1, c);
  }
  // Pins both ends of the scope list as fixed text, since the rest of the expectation is derived
  // from the same constant as the config.
  ASSERT_TRUE(encoded_scopes.starts_with("backoffice%3Ashop%3Aread+backoffice%3Acategory%3Aread+"));
  ASSERT_TRUE(encoded_scopes.ends_with("+backoffice%3Awallet%3Awrite+backoffice%3Ashop%3Aadd"));

  const auto url = build_authorize_url(config, "STATE_value-1", "CHALLENGE_value-2");
  ASSERT_TRUE(url);
  EXPECT_EQ(*url,
            "https://www.quorvane.com/oauth/authorize?response_type=code"
            "&client_id=5f0c2d9e-8b47-4a61-9c3e-2d7a1b6f4e80"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A43821%2Foauth%2Fcallback"
            "&scope=" +
                encoded_scopes +
                "&state=STATE_value-1&code_challenge=CHALLENGE_value-2&code_challenge_method=S256");
  EXPECT_EQ(query_names(*url),
            (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope",
                                      "state", "code_challenge", "code_challenge_method"}));
  // Decoding has to give back the exact scope text, with its spaces and colons.
  EXPECT_EQ(query_value(*url, "scope"), config.requested_scope_text);
}

TEST(AuthorizeUrl, ALongerUrlThanTheLimitIsAConfigurationError) {
  auth::AuthConfig config = test_config(kDefaultCallbackPort);
  // Measured with the same short state and challenge as the calls below, so the difference to the
  // limit is exactly what the client id may still grow by.
  const std::size_t base = build_authorize_url(config, "s", "c")->size();
  // The letter "a" needs no escaping, so each one adds a single byte to the address and the limit
  // is hit exactly; one more then has to fail.
  config.client_id += std::string(kMaxAuthorizeUrlBytes - base, 'a');
  const auto at_limit = build_authorize_url(config, "s", "c");
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), kMaxAuthorizeUrlBytes);
  config.client_id += 'a';
  EXPECT_EQ(build_authorize_url(config, "s", "c"), std::unexpected(AuthErrorCode::Configuration));
}

TEST(LoopbackAddress, ComesFromALoopbackIpLiteralWithAPort) {
  struct Case {
    std::string_view redirect;
    // Tested apart from the listen address because the two differ: localhost with a port has a
    // host and port text, but gives no address to listen on.
    std::optional<std::string> host_port;
    std::optional<std::string> ip;
    std::uint16_t port;
  };
  // Port 80 is the default for http, so writing it out counts the same as giving no port. The
  // brackets of an IPv6 host stay in the host and port text and are dropped from the address.
  const Case cases[] = {
      {"http://127.0.0.1:43821/oauth/callback", "127.0.0.1:43821", "127.0.0.1", 43821},
      {"http://127.8.9.10:5000/cb", "127.8.9.10:5000", "127.8.9.10", 5000},
      {"http://[::1]:5000/cb", "[::1]:5000", "::1", 5000},
      // Not an IP literal, not loopback, or no port.
      {"http://localhost:43821/oauth/callback", "localhost:43821", std::nullopt, 0},
      {"http://10.0.0.1:43821/cb", "10.0.0.1:43821", std::nullopt, 0},
      {"http://[::2]:43821/cb", "[::2]:43821", std::nullopt, 0},
      {"http://127.0.0.1/oauth/callback", std::nullopt, std::nullopt, 0},
      {"http://127.0.0.1:80/oauth/callback", std::nullopt, std::nullopt, 0},
      {"not a url", std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loopback_host_port(c.redirect), c.host_port) << c.redirect;
    const auto address = loopback_listen_address(c.redirect);
    EXPECT_EQ(address ? std::optional(address->ip) : std::nullopt, c.ip) << c.redirect;
    // The port of a row has a meaning only where an address is expected; the 0 in the others is
    // not compared.
    if (address) {
      EXPECT_EQ(address->port, c.port) << c.redirect;
    }
  }
}

TEST(AuthBeginReply, IsWrittenWithTheOffsetAndWholeSeconds) {
  // UTC is written as +00:00 and not as Z, and without fractions of a second. The exact text
  // matters to whoever reads the reply.
  EXPECT_EQ(
      serialize_auth_begin_reply({1769850900}),
      R"({"status":"opening_browser","expiresAt":"2026-01-31T09:15:00+00:00","callbackMode":"loopback"})");
  EXPECT_EQ(format_rfc3339_utc_seconds(0), "1970-01-01T00:00:00+00:00");
  json::Writer writer;
  writer.begin_object();
  // Adds a single member to an object the caller has opened and will close.
  serialize_callback_mode_field(writer);
  writer.end_object();
  EXPECT_EQ(writer.text(), R"({"callbackMode":"loopback"})");
}

// ---- Attempts ----------------------------------------------------------------

class SignInAttemptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a port of its own that was free a moment ago, so attempts do not depend on
    // the default port being available. Zero means that none was found.
    port_ = test::free_loopback_port();
    ASSERT_NE(port_, 0);
    config_ = test_config(port_);
  }

  SignInLaunch launch() {
    SignInLaunch launch;
    // Takes the place of the real completion: it claims the callback and records what a token
    // exchange would be given. The verdict decides which page the browser gets and which event is
    // emitted.
    launch.complete = [this](std::string_view url, std::stop_token) -> CallbackVerdict {
      auto claimed = attempts_.claim(url, config_.redirect_uri, time::now().seconds);
      // A refused claim goes back as the verdict, so the listener answers with the error page and
      // nothing is recorded.
      if (!claimed) return claimed.error();
      // Taken only after claim has returned, so the lock is not held during a call into the
      // attempts. It protects the vector, not the claim.
      const std::lock_guard lock(mutex_);
      claimed_.emplace_back(std::string(claimed->code.view()),
                            std::string(claimed->verifier.view()));
      // This text becomes the payload of the event, which is why the tests look for exactly the
      // same JSON there.
      return SignInCompleted{R"({"status":"authenticated"})"};
    };
    launch.emit = [this](std::string_view name, std::string payload) {
      events_.add(name, std::move(payload));
    };
    launch.open_browser = [this](std::string_view url) {
      const std::lock_guard lock(mutex_);
      // Recorded before the answer is given, so an address is kept even if the browser then
      // reports that it did not open.
      opened_.emplace_back(url);
      return browser_opens_;
    };
    return launch;
  }

  // Returns a copy made under the lock. An empty text means that no address was handed to the
  // browser so far.
  std::string last_opened() {
    const std::lock_guard lock(mutex_);
    return opened_.empty() ? std::string() : opened_.back();
  }

  // A complete raw request for the listener, ending with the blank line that closes the headers.
  // The query is put in as it stands, so callers have to escape it themselves.
  std::string callback_request(std::string_view query) const {
    return "GET /oauth/callback?" + std::string(query) +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  }

  // The same callback as a full address, for tests that call claim directly and leave out the
  // listener.
  std::string callback_url(std::string_view query) const {
    return config_.redirect_uri + "?" + std::string(query);
  }

  std::uint16_t port_ = 0;
  auth::AuthConfig config_;
  // Set to false before begin to play a browser that cannot be opened.
  bool browser_opens_ = true;
  std::mutex mutex_;
  std::vector<std::string> opened_;                           // guarded by mutex_
  std::vector<std::pair<std::string, std::string>> claimed_;  // guarded by mutex_
  test::EventRecorder events_;
  SignInAttempts attempts_;  // last: its listener uses the members above
};

TEST_F(SignInAttemptTest, BeginOpensTheAuthorizePageAndWaitsForTheCallback) {
  // The clock is read on both sides of begin because the exact second is not known. The expiry,
  // 600 seconds after the start, has to lie between the two readings plus 600.
  const std::int64_t before = time::now().seconds;
  const auto reply = attempts_.begin(config_, launch());
  const std::int64_t after = time::now().seconds;
  ASSERT_TRUE(reply) << static_cast<int>(reply.error());
  EXPECT_GE(reply->expires_at, before + 600);
  EXPECT_LE(reply->expires_at, after + 600);
  EXPECT_TRUE(attempts_.pending());

  const std::string url = last_opened();
  ASSERT_TRUE(url.starts_with(config_.authorize_url + "?response_type=code&client_id=")) << url;
  EXPECT_EQ(query_value(url, "redirect_uri"), config_.redirect_uri);
  EXPECT_EQ(query_value(url, "code_challenge_method"), "S256");
  const auto state = query_value(url, "state");
  const auto challenge = query_value(url, "code_challenge");
  ASSERT_TRUE(state && challenge);
  EXPECT_TRUE(std::regex_match(*state, std::regex("[A-Za-z0-9_-]{43}")));

  const test::ReadResult answer =
      test::exchange(port_, callback_request("code=the-code&state=" + *state));
  // Compared byte for byte with the page for no error, so status line and headers are checked
  // along with the body.
  EXPECT_EQ(answer.bytes, callback_page(std::nullopt));
  // Comes before the look at the claimed values: the event is emitted once the completion has
  // returned, so after this wait they are in place.
  EXPECT_EQ(events_.wait_for(1),
            (std::vector<test::RecordedEvent>{
                {std::string(kAuthFlowEvent), R"({"status":"authenticated"})"}}));
  {
    const std::lock_guard lock(mutex_);
    ASSERT_EQ(claimed_.size(), 1u);
    EXPECT_EQ(claimed_[0].first, "the-code");
    // The verifier handed to the exchange is the one the challenge was made of.
    EXPECT_TRUE(std::regex_match(claimed_[0].second, std::regex("[A-Za-z0-9_-]{64}")));
    // Hashing the claimed verifier has to give the challenge from the address. The platform makes
    // the same comparison, so a verifier from another attempt would fail there.
    EXPECT_EQ(pkce_code_challenge(claimed_[0].second).value_or(""), *challenge);
  }
  EXPECT_FALSE(attempts_.pending());
}

TEST_F(SignInAttemptTest, ASecondBeginEndsTheFirstAndOnlyItsOwnStateIsAccepted) {
  ASSERT_TRUE(attempts_.begin(config_, launch()));
  const auto first_state = query_value(last_opened(), "state");
  // Same port: the first listener has closed it before the second binds.
  ASSERT_TRUE(attempts_.begin(config_, launch()));
  const auto second_state = query_value(last_opened(), "state");
  ASSERT_TRUE(first_state && second_state);
  ASSERT_NE(*first_state, *second_state);

  // The first attempt's state reaches the second listener, which answers with the error page but
  // keeps waiting. An outdated browser tab therefore cannot end the sign-in that is under way.
  const test::ReadResult stale =
      test::exchange(port_, callback_request("code=c1&state=" + *first_state));
  EXPECT_TRUE(stale.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_NE(stale.bytes.find("invalid_authentication_response"), std::string::npos);
  EXPECT_TRUE(attempts_.pending());

  const test::ReadResult real =
      test::exchange(port_, callback_request("code=c2&state=" + *second_state));
  EXPECT_EQ(real.bytes, callback_page(std::nullopt));
  // One event in all: the ended attempt emitted nothing.
  EXPECT_EQ(events_.wait_for(1),
            (std::vector<test::RecordedEvent>{
                {std::string(kAuthFlowEvent), R"({"status":"authenticated"})"}}));
}

// Covers the steps at which begin can fail, one after the other: the config, the address to listen
// on, the binding of the port and the opening of the browser.
TEST_F(SignInAttemptTest, BeginFailsWithoutLeavingAnAttemptBehind) {
  {
    auth::AuthConfig unconfigured = config_;
    unconfigured.configured = false;
    EXPECT_EQ(attempts_.begin(unconfigured, launch()),
              std::unexpected(AuthErrorCode::Configuration));
  }
  {
    auth::AuthConfig named_host = config_;
    // A host name is refused even though it usually leads to this machine, because the listener
    // needs an IP literal.
    named_host.redirect_uri = "http://localhost:" + std::to_string(port_) + "/oauth/callback";
    EXPECT_EQ(attempts_.begin(named_host, launch()), std::unexpected(AuthErrorCode::Configuration));
  }
  {
    // Holds the port until the end of this block, so begin finds it in use. It has to be released
    // before the browser case below, which needs to bind it.
    auto taken = bind_loopback_listener({"127.0.0.1", port_});
    ASSERT_TRUE(taken);
    EXPECT_EQ(attempts_.begin(config_, launch()), std::unexpected(AuthErrorCode::Configuration));
  }
  EXPECT_FALSE(attempts_.pending());
  // The failures so far came before the browser was asked. The listener has to be bound first, or
  // the user could sign in with nothing there to receive the callback.
  EXPECT_EQ(last_opened(), "");

  browser_opens_ = false;
  EXPECT_EQ(attempts_.begin(config_, launch()), std::unexpected(AuthErrorCode::BrowserOpen));
  EXPECT_FALSE(attempts_.pending());
  // By the time the browser fails, the listener is already running, so begin has to take it down
  // again. Binding the port anew in the next check shows that it was really given back.
  EXPECT_TRUE(test::port_is_closed(port_));
  EXPECT_TRUE(bind_loopback_listener({"127.0.0.1", port_}));
  // The caller learns of these failures from the return value; an event as well would report them
  // twice.
  EXPECT_EQ(events_.events(), std::vector<test::RecordedEvent>{});
}

TEST_F(SignInAttemptTest, CancelStopsAWaitingListenerSilently) {
  ASSERT_TRUE(attempts_.begin(config_, launch()));
  attempts_.cancel();
  EXPECT_FALSE(attempts_.pending());
  EXPECT_TRUE(test::port_is_closed(port_));
  // The caller ended the attempt itself, so no event follows that could be taken for the outcome
  // of a sign-in.
  EXPECT_EQ(events_.events(), std::vector<test::RecordedEvent>{});
}

TEST_F(SignInAttemptTest, ClaimChecksTheCallbackAgainstThePendingAttempt) {
  // Without an attempt the refusal has a detail of its own, different from the one for a callback
  // that does not match a waiting attempt.
  EXPECT_EQ(
      attempts_.claim(callback_url("code=c&state=s"), config_.redirect_uri, time::now().seconds),
      std::unexpected(local_failure(AuthErrorCode::InvalidCallback, kStageCallbackValidation,
                                    kNoMatchingAttemptDetail)));

  const auto reply = attempts_.begin(config_, launch());
  ASSERT_TRUE(reply);
  const std::string state = *query_value(last_opened(), "state");
  const std::string other_port =
      "http://127.0.0.1:" + std::to_string(port_ + 1) + "/oauth/callback";
  const std::string good = "code=abc&state=" + state;

  struct Case {
    std::string url;
    // The time is handed to claim, so the expiry can be tested without waiting for it.
    std::int64_t now;
    AuthErrorCode code;
  };
  // The expiry second itself still counts as in time. The one row that adds a second is refused
  // for that reason alone.
  const std::int64_t in_time = reply->expires_at;
  // Each callback departs from the good one in its own way. The state has to occur once and match
  // in full, otherwise it is StateMismatch. With a matching state, an error on its own means
  // Cancelled, but an error next to a code is InvalidCallback, since the two contradict each
  // other.
  const Case refusals[] = {
      {callback_url("code=abc&state=wrong"), in_time, AuthErrorCode::StateMismatch},
      {callback_url("code=abc"), in_time, AuthErrorCode::StateMismatch},
      {callback_url(good + "&state=" + state), in_time, AuthErrorCode::StateMismatch},
      {callback_url("code=abc&state=" + state.substr(1)), in_time, AuthErrorCode::StateMismatch},
      {callback_url(good + "&error=access_denied"), in_time, AuthErrorCode::InvalidCallback},
      {callback_url(good + "&code=def"), in_time, AuthErrorCode::InvalidCallback},
      {callback_url("state=" + state), in_time, AuthErrorCode::InvalidCallback},
      {callback_url("code=&state=" + state), in_time, AuthErrorCode::InvalidCallback},
      {callback_url("code=a%01b&state=" + state), in_time, AuthErrorCode::InvalidCallback},
      {callback_url("code=a%C2%85b&state=" + state), in_time, AuthErrorCode::InvalidCallback},
      {callback_url("code=" + std::string(kMaxAuthorizationCodeBytes + 1, 'c') + "&state=" + state),
       in_time, AuthErrorCode::InvalidCallback},
      {callback_url(good + "&pad=" + std::string(kMaxCallbackUrlBytes, 'p')), in_time,
       AuthErrorCode::InvalidCallback},
      {callback_url(good), in_time + 1, AuthErrorCode::InvalidCallback},
      {other_port + "?" + good, in_time, AuthErrorCode::InvalidCallback},
      {config_.redirect_uri + "/?" + good, in_time, AuthErrorCode::InvalidCallback},
      {"https://127.0.0.1:" + std::to_string(port_) + "/oauth/callback?" + good, in_time,
       AuthErrorCode::InvalidCallback},
      {"http://u@127.0.0.1:" + std::to_string(port_) + "/oauth/callback?" + good, in_time,
       AuthErrorCode::InvalidCallback},
      {callback_url(good) + "#f", in_time, AuthErrorCode::InvalidCallback},
      {"http://", in_time, AuthErrorCode::InvalidCallback},
      // The platform (or the user) ended the sign-in.
      {callback_url("error=access_denied&state=" + state), in_time, AuthErrorCode::Cancelled},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(
        attempts_.claim(c.url, config_.redirect_uri, c.now),
        std::unexpected(local_failure(c.code, kStageCallbackValidation, kCallbackMismatchDetail)))
        << c.url.substr(0, 200);
    // A refused callback does not use up the attempt. This also lets all rows run against the same
    // one, and a stray request cannot end a sign-in.
    EXPECT_TRUE(attempts_.pending()) << c.url.substr(0, 200);
  }

  // At exactly the expiry second, with a code of the largest size.
  const std::string longest(kMaxAuthorizationCodeBytes, 'c');
  // Order does not matter and unknown parameters are ignored: the state comes before the code
  // here, and "other" is allowed.
  auto claimed = attempts_.claim(callback_url("state=" + state + "&code=" + longest + "&other=1"),
                                 config_.redirect_uri, in_time);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->code.view(), longest);
  // The two fallbacks differ on purpose, so a failed hash and a missing challenge cannot compare
  // as equal.
  EXPECT_EQ(pkce_code_challenge(claimed->verifier.view()).value_or(""),
            query_value(last_opened(), "code_challenge").value_or("-"));
  EXPECT_FALSE(attempts_.pending());

  // Used up: the same callback again finds no attempt.
  EXPECT_EQ(attempts_.claim(callback_url(good), config_.redirect_uri, in_time),
            std::unexpected(local_failure(AuthErrorCode::InvalidCallback, kStageCallbackValidation,
                                          kNoMatchingAttemptDetail)));
}

// ---- Through the fake platform's authorize page --------------------------------

class BrowserFlowTest : public SignInAttemptTest {
 protected:
  // One server serves the whole suite. A failure to start is kept and reported by SetUp, where it
  // fails the single test.
  static void SetUpTestSuite() { suite_.start(); }
  static void TearDownTestSuite() { suite_.stop(); }

  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#else
    // Has to run first, as it fills config_ anew; the authorize address set below would be lost
    // otherwise.
    SignInAttemptTest::SetUp();
    ASSERT_NE(suite_.server, nullptr) << suite_.start_error;
    config_.authorize_url = suite_.server->url("/oauth/authorize");
    http::ClientOptions options;
    options.user_agent = "qv-test/1";
    // The server's certificate is issued by its own test authority, which the client accepts only
    // through this extra file.
    options.ca_file = suite_.server->ca_file();
    auto client = http::Client::create(std::move(options));
    ASSERT_TRUE(client) << client.error().message;
    client_ = std::make_unique<http::Client>(std::move(*client));
#endif
  }

  struct PageAnswer {
    int status = 0;
    http::Headers headers;
  };

  // What the browser gets from the authorize page. The client follows no
  // redirect: a 3xx comes back as the error Redirect with its status and
  // headers.
  PageAnswer visit(const std::string& url) {
    http::Request request;
    request.url = url;
    auto response = client_->send(request);
    if (response) return {response->status, response->headers};
    // A plain EXPECT, because a function that returns a value cannot use ASSERT. Any failure other
    // than a redirect is reported here, and the caller's check of the status follows.
    EXPECT_EQ(response.error().kind, http::ErrorKind::Redirect) << response.error().message;
    return {response.error().status, response.error().headers};
  }

  static inline test::SuitePlatform suite_;
  std::unique_ptr<http::Client> client_;
};

TEST_F(BrowserFlowTest, TheAuthorizePageRedirectsToTheListenerWithACodeAndTheState) {
  ASSERT_TRUE(attempts_.begin(config_, launch()));
  const std::string authorize = last_opened();
  const PageAnswer page = visit(authorize);
  ASSERT_EQ(page.status, 302);
  const auto location = page.headers.get("Location");
  ASSERT_TRUE(location);
  const std::string target(*location);
  ASSERT_TRUE(target.starts_with(config_.redirect_uri + "?code=")) << target;
  // The platform has to hand the state back unchanged, or the listener would refuse the callback.
  EXPECT_EQ(query_value(target, "state"), query_value(authorize, "state"));

  // A browser sends only the path and the query in its request line, so scheme, host and port are
  // cut off. The callback path occurs first as the path itself, right after the port.
  const std::string path_and_query = target.substr(target.find("/oauth/callback"));
  const test::ReadResult answer = test::exchange(
      port_, "GET " + path_and_query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                 "\r\nUser-Agent: browser\r\n\r\n");
  EXPECT_EQ(answer.bytes, callback_page(std::nullopt));
  ASSERT_EQ(events_.wait_for(1).size(), 1u);
  const std::lock_guard lock(mutex_);
  ASSERT_EQ(claimed_.size(), 1u);
  // The claimed code equals the decoded one in the redirect, so nothing was lost between the
  // platform's page and the claim.
  EXPECT_EQ(claimed_[0].first, query_value(target, "code"));
}

TEST_F(BrowserFlowTest, TheAuthorizePageRefusesABadQueryWithoutRedirecting) {
  // Needed only for a well-formed address with a real state and challenge, which the rows below
  // then spoil in one place each.
  ASSERT_TRUE(attempts_.begin(config_, launch()));
  const std::string authorize = last_opened();
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string url = authorize;
    const std::size_t at = url.find(from);
    // If the part to replace were not found, the address would stay valid and the row would test
    // nothing; this names the missing part.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) url.replace(at, from.size(), to);
    return url;
  };
  // The last row puts a second state in front of the real one, so the parameter occurs twice. The
  // others change one value each, and the rest of the address stays as begin built it.
  const std::string bad[] = {
      replaced("client_id=5f0c", "client_id=6f0c"),
      replaced("redirect_uri=http%3A%2F%2F127.0.0.1", "redirect_uri=http%3A%2F%2Flocalhost"),
      replaced("code_challenge_method=S256", "code_challenge_method=plain"),
      replaced("response_type=code", "response_type=token"),
      replaced("&state=", "&state=x&state="),
  };
  for (const std::string& url : bad) {
    const PageAnswer page = visit(url);
    EXPECT_EQ(page.status, 400) << url.substr(0, 300);
    // The refusal has to stay on the platform's own page. A redirect would send the browser on to
    // an address taken from a query that was just rejected.
    EXPECT_FALSE(page.headers.contains("Location"));
  }
}

}  // namespace
}  // namespace qv::auth
