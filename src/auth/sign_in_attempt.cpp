/*
 * Carries one browser sign-in from its random secrets to the claimed authorization code. begin()
 * makes the verifier and state, builds the authorize URL, binds the port, starts the listener
 * thread and then opens the browser. claim() checks a callback against the redirect URI and the
 * stored state, then hands out the code together with the verifier. Both share three members with
 * cancel() and the destructor under one mutex: the pending record, the listener thread and the
 * flag that says whether this thread may be stopped. Threads are moved out under the lock and
 * joined after it is released.
 */
#include "auth/sign_in_attempt.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <exception>
#include <utility>

#include "core/crypto.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"

namespace qv::auth {

// ---- The attempt's secrets and addresses -------------------------------------

std::expected<SecretText, crypto::CryptoError> pkce_random_text(std::size_t bytes) {
  // Base64 carries 6 bits per character: 48 bytes are 384 bits and give 64 characters, 32 bytes
  // are 256 bits and give 43.
  crypto::SecretBytes random(bytes);
  if (auto filled = crypto::random_bytes(random.span()); !filled) {
    return std::unexpected(filled.error());
  }
  return SecretText(crypto::base64_encode(random.view(), crypto::Base64Variant::UrlNoPadding));
}

std::expected<std::string, crypto::CryptoError> pkce_code_challenge(std::string_view verifier) {
  // The hash covers the verifier's text, not the random bytes behind it, because a PKCE server
  // hashes the text it receives in the code exchange.
  auto digest = crypto::sha256(crypto::as_bytes(verifier));
  if (!digest) return std::unexpected(digest.error());
  return crypto::base64_encode(*digest, crypto::Base64Variant::UrlNoPadding);
}

void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    // The cast matters where char is signed: byte C3 would be negative, and the shift below would
    // index before the start of the table. Escapes are made per byte, so "é" (C3 A9) becomes
    // "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

namespace {

// Gives -1 for anything but a hexadecimal digit; form_decode tests for that before it uses the
// value.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the slash. The bound i + 2 < size keeps both digit reads
      // inside the text, so a "%2" at the very end is copied unchanged.
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Validity is checked on the whole decoded text, since one character may be spread over several
  // escapes. The unrepaired buffer is wiped because it may hold the authorization code.
  if (text::is_valid_utf8(bytes)) return bytes;
  std::string repaired = text::replace_invalid_utf8(bytes);
  crypto::wipe(bytes);
  return repaired;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Each round cuts off one piece; without a further "&" the rest becomes empty and ends the loop.
  // "a=1&&b" gives ("a", "1") and ("b", "").
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    // A name without "=" is kept with an empty value, so claim() still counts a bare "state" or
    // "code".
    if (eq == std::string_view::npos) {
      pairs.emplace_back(form_decode(piece), std::string());
    } else {
      pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

std::expected<std::string, AuthErrorCode> build_authorize_url(const auth::AuthConfig& config,
                                                              std::string_view state,
                                                              std::string_view code_challenge) {
  std::string url = config.authorize_url;
  // A configured URL that already has a query is continued with "&": after "?lang=en" comes
  // "&response_type=code".
  bool first = url.find('?') == std::string::npos;
  const auto pair = [&](std::string_view name, std::string_view value) {
    url += first ? '?' : '&';
    first = false;
    append_form_encoded(url, name);
    url += '=';
    append_form_encoded(url, value);
  };
  pair("response_type", "code");
  pair("client_id", config.client_id);
  pair("redirect_uri", config.redirect_uri);
  pair("scope", config.requested_scope_text);
  pair("state", state);
  pair("code_challenge", code_challenge);
  pair("code_challenge_method", "S256");
  // The limit applies to the encoded length, where one byte can take three characters. The refused
  // URL contains the state and is wiped.
  if (url.size() > kMaxAuthorizeUrlBytes) {
    crypto::wipe(url);
    return std::unexpected(AuthErrorCode::Configuration);
  }
  return url;
}

std::optional<std::string> loopback_host_port(std::string_view redirect_uri) {
  const auto parts = parse_url_parts(redirect_uri);
  // Only the presence of a port is checked here; its numeric range is checked in
  // loopback_listen_address.
  if (!parts || parts->host.empty() || !parts->port) return std::nullopt;
  return parts->host + ":" + *parts->port;
}

std::optional<LoopbackAddress> loopback_listen_address(std::string_view redirect_uri) {
  const auto parts = parse_url_parts(redirect_uri);
  if (!parts || !parts->port) return std::nullopt;
  std::uint16_t port = 0;
  const std::string& port_text = *parts->port;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The whole text must be a number from 1 to 65535. "65536" overflows the 16-bit target, "80x"
  // leaves end short of the text's end, and port 0 would make the system choose a port that the
  // redirect URI does not name.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0) {
    return std::nullopt;
  }

  const std::string& host = parts->host;
  // inet_pton takes IPv6 addresses without brackets, so "[::1]" is parsed and returned as "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string ip = host.substr(1, host.size() - 2);
    in6_addr address{};
    if (::inet_pton(AF_INET6, ip.c_str(), &address) != 1 || !IN6_IS_ADDR_LOOPBACK(&address)) {
      return std::nullopt;
    }
    return LoopbackAddress{ip, port};
  }
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127) {
    return std::nullopt;
  }
  return LoopbackAddress{host, port};
}

// ---- The reply ---------------------------------------------------------------

std::optional<std::string> format_rfc3339_utc_seconds(std::int64_t unix_seconds) {
  auto text = time::format_utc_millis(time::Instant{unix_seconds, 0});
  if (!text) return std::nullopt;
  // "YYYY-MM-DDTHH:MM:SS" of the fixed-width form, then the offset.
  return text->substr(0, 19) + "+00:00";
}

void serialize_callback_mode_field(json::Writer& writer) {
  writer.member("callbackMode", "loopback");
}

std::string serialize_auth_begin_reply(const AuthBeginReply& reply) {
  json::Writer w;
  w.begin_object().member("status", "opening_browser");
  // A time that cannot be formatted becomes null, so the reply has the same three members either
  // way.
  if (auto expires = format_rfc3339_utc_seconds(reply.expires_at)) {
    w.member("expiresAt", *expires);
  } else {
    w.member_null("expiresAt");
  }
  serialize_callback_mode_field(w);
  w.end_object();
  return w.take();
}

// ---- The pending attempt -------------------------------------------------------

namespace {

// Compares two secrets without a timing that depends on where they differ.
bool equal_secret(std::string_view a, std::string_view b) noexcept {
  // Only a length difference ends the comparison early; the length of the state is fixed and not
  // secret.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // XOR is zero only for equal bytes, and OR keeps every difference found, so a single wrong
    // byte leaves diff nonzero to the end.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// Ends a listener thread taken out of the record: stopped when it may still
// be stopped, then waited for, so that its port is free afterwards.
void end_listener(std::jthread listener, bool cancellable) noexcept {
  if (!listener.joinable()) return;
  // A thread cannot join itself: join() would throw, which in a noexcept function ends the
  // process.
  if (listener.get_id() == std::this_thread::get_id()) {
    listener.detach();
    return;
  }
  // The join is explicit because the jthread destructor would request a stop first, and a listener
  // that has claimed its callback must not get one from a newer attempt.
  if (cancellable) listener.request_stop();
  listener.join();
}

AuthFailure validation_failure(AuthErrorCode code, std::string_view detail) {
  return local_failure(code, kStageCallbackValidation, detail);
}

// Wipes decoded query pairs (they hold the code) whichever way the claim ends.
struct PairsWiper {
  // A reference, so the wiper must be declared after the pairs in order to be destroyed before
  // them.
  std::vector<std::pair<std::string, std::string>>& pairs;
  ~PairsWiper() {
    for (auto& [name, value] : pairs) {
      crypto::wipe(name);
      crypto::wipe(value);
    }
  }
};

}  // namespace

SignInAttempts::~SignInAttempts() {
  std::jthread listener;
  {
    const std::lock_guard lock(mutex_);
    pending_.reset();
    listener = std::move(listener_);
    listener_cancellable_ = false;
  }
  // At shutdown even a claimed sign-in is asked to stop: its waits end
  // early instead of holding the process open.
  end_listener(std::move(listener), true);
}

void SignInAttempts::cancel() noexcept {
  // Lives outside the locked block so that the join comes after the unlock. A listener waiting in
  // claim() needs the mutex to finish, and joining it under the lock would deadlock.
  std::jthread listener;
  bool cancellable = false;
  {
    const std::lock_guard lock(mutex_);
    // From here on a listener that reaches claim() finds no attempt and is refused.
    pending_.reset();
    listener = std::move(listener_);
    cancellable = std::exchange(listener_cancellable_, false);
  }
  end_listener(std::move(listener), cancellable);
}

bool SignInAttempts::pending() const {
  const std::lock_guard lock(mutex_);
  // A snapshot only: another thread may begin, claim or cancel as soon as the lock is released.
  return pending_.has_value();
}

std::expected<AuthBeginReply, AuthErrorCode> SignInAttempts::begin(const auth::AuthConfig& config,
                                                                   SignInLaunch launch) {
  if (!config.configured) return std::unexpected(AuthErrorCode::Configuration);
  // The old listener must be gone before the bind below, which needs the same port when the
  // configuration is unchanged. An unconfigured call has returned already and leaves a running
  // attempt alone.
  cancel();

  auto verifier = pkce_random_text(kVerifierRandomBytes);
  auto state = pkce_random_text(kStateRandomBytes);
  if (!verifier || !state) return std::unexpected(AuthErrorCode::Configuration);
  const auto challenge = pkce_code_challenge(verifier->view());
  if (!challenge) return std::unexpected(AuthErrorCode::Configuration);

  // Wall-clock time, for the reply and for claim(). The listener's deadline below counts the same
  // 600 seconds on the steady clock, which does not move when the system time is changed.
  const std::int64_t expires_at = time::now().seconds + kSignInLifetimeSeconds;
  auto url = build_authorize_url(config, state->view(), *challenge);
  if (!url) return std::unexpected(url.error());
  SecretText authorize_url(std::move(*url));

  const auto address = loopback_listen_address(config.redirect_uri);
  if (!address) return std::unexpected(AuthErrorCode::Configuration);
  // The port is bound before the browser opens, so even an immediate redirect has somewhere to
  // arrive.
  auto bound = bind_loopback_listener(*address);
  if (!bound) return std::unexpected(AuthErrorCode::Configuration);
  auto expected_host = loopback_host_port(config.redirect_uri);
  if (!expected_host) return std::unexpected(AuthErrorCode::Configuration);

  LoopbackCallbackTask task;
  task.listener = std::move(bound->fd);
  task.expected_host = std::move(*expected_host);
  task.redirect_uri = config.redirect_uri;
  task.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSignInLifetimeSeconds);
  // Only complete and emit are moved out of launch; open_browser is still called further down.
  task.complete = std::move(launch.complete);
  task.emit = std::move(launch.emit);
  task.read_limit = launch.read_limit;

  std::jthread earlier;
  bool earlier_cancellable = false;
  bool started = true;
  {
    // The record and the listener appear together: a claim never sees an
    // attempt without the listener that serves it.
    const std::lock_guard lock(mutex_);
    // Only a begin racing this one could have left a listener here since
    // cancel(); it is ended outside the lock.
    earlier = std::move(listener_);
    earlier_cancellable = std::exchange(listener_cancellable_, false);
    try {
      // The thread may run at once, but a claim() it makes waits for the mutex held here until
      // pending_ is filled.
      listener_ = std::jthread([task = std::move(task)](std::stop_token stop) mutable {
        run_loopback_callback(std::move(task), std::move(stop));
      });
      pending_ = PendingSignIn{std::move(*verifier), std::move(*state), expires_at};
      listener_cancellable_ = true;
    } catch (const std::exception&) {
      // The record is dropped as well, because a racing begin() may have left one whose listener
      // has just been taken out.
      started = false;
      pending_.reset();
    }
  }
  end_listener(std::move(earlier), earlier_cancellable);
  if (!started) return std::unexpected(AuthErrorCode::Configuration);

  // The mutex is free here, so a callback can be claimed while the opener is still running. An
  // empty opener counts as a failed one.
  if (!launch.open_browser || !launch.open_browser(authorize_url.view())) {
    cancel();
    return std::unexpected(AuthErrorCode::BrowserOpen);
  }
  return AuthBeginReply{expires_at};
}

std::expected<ClaimedCallback, AuthFailure> SignInAttempts::claim(std::string_view callback_url,
                                                                  std::string_view redirect_uri,
                                                                  std::int64_t now_unix_seconds) {
  // Held over all checks and the removal, so two callbacks cannot both claim one attempt.
  const std::lock_guard lock(mutex_);
  if (!pending_) {
    return std::unexpected(
        validation_failure(AuthErrorCode::InvalidCallback, kNoMatchingAttemptDetail));
  }
  // These refusals share one detail text and leave pending_ in place, so a later correct callback
  // can still succeed.
  const auto mismatch = [](AuthErrorCode code) {
    return std::unexpected(validation_failure(code, kCallbackMismatchDetail));
  };
  if (callback_url.size() > kMaxCallbackUrlBytes) return mismatch(AuthErrorCode::InvalidCallback);
  // A callback at exactly the expiry second is still in time.
  if (now_unix_seconds > pending_->expires_at) return mismatch(AuthErrorCode::InvalidCallback);
  auto url = parse_url_parts(callback_url);
  const auto redirect = parse_url_parts(redirect_uri);
  if (!url || !redirect) return mismatch(AuthErrorCode::InvalidCallback);
  // An empty user part is accepted, while a password or fragment refuses the URL by being present
  // at all.
  const bool has_user = url->user && !url->user->empty();
  if (url->scheme != redirect->scheme || url->host != redirect->host ||
      url->port != redirect->port || url->path != redirect->path || has_user || url->password ||
      url->fragment) {
    if (url->query) crypto::wipe(*url->query);
    return mismatch(AuthErrorCode::InvalidCallback);
  }

  auto pairs = parse_form_pairs(url->query.value_or(""));
  if (url->query) crypto::wipe(*url->query);
  const PairsWiper wiper{pairs};

  // These point into pairs, which must not grow or shrink while they are in use. The counters are
  // what lets repeated parameters be refused.
  const std::string* state = nullptr;
  std::size_t states = 0;
  const std::string* code = nullptr;
  std::size_t codes = 0;
  std::size_t errors = 0;
  for (const auto& [name, value] : pairs) {
    if (name == "state") {
      ++states;
      state = &value;
    } else if (name == "code") {
      ++codes;
      code = &value;
    } else if (name == "error") {
      ++errors;
    }
  }
  // The count is tested first because state is null when none was given. The state also comes
  // before "error", so a callback with a wrong state cannot report a cancellation.
  if (states != 1 || !equal_secret(*state, pending_->state.view())) {
    return mismatch(AuthErrorCode::StateMismatch);
  }
  // Exactly one of the two must appear, and once: "code=a&code=b" and "code=a&error=b" are
  // refused, as is a query with neither. After the error case returns, code is therefore set.
  if (codes > 1 || errors > 1 || (codes == 1 && errors == 1) || (codes == 0 && errors == 0)) {
    return mismatch(AuthErrorCode::InvalidCallback);
  }
  if (errors == 1) return mismatch(AuthErrorCode::Cancelled);
  if (code->empty() || code->size() > kMaxAuthorizationCodeBytes || text::has_control(*code)) {
    return mismatch(AuthErrorCode::InvalidCallback);
  }

  // From here on the attempt is used up and a newer attempt waits for this
  // listener instead of stopping it.
  listener_cancellable_ = false;
  // The code gets its own copy because the wiper clears the pairs on return. The verifier is moved
  // out, so the record is no longer usable and is dropped next.
  ClaimedCallback claimed{SecretText(std::string_view(*code)), std::move(pending_->verifier)};
  pending_.reset();
  return claimed;
}

}  // namespace qv::auth
