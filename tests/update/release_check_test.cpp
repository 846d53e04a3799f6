/*
 * Tests the update check from the bottom up: first reading a manifest body, forming the query URL,
 * parsing Retry-After and mapping transport errors, all without a network, then whole fetches
 * against a local HTTPS server. The server tests share one server process per suite, so each
 * queues its answers first, then fetches, then looks at the result, the cache and the request log.
 * manifest_text() supplies the well-formed body that the cases bend one member at a time, and
 * linux_identity() supplies the installation that the body was written for.
 */
#include "update/release_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/release_server.h"
#include "update/installer_download.h"
#include "update/staged_update_fixture.h"
#include "update/state_files.h"

namespace qv::update {
namespace {

using Code = UpdateErrorCode;

// A well-formed answer body; `edit` changes the parsed object first.
std::string manifest_text(const std::function<void(json::Object& top, json::Object& release)>& edit = {}) {
  // The release fields agree with linux_identity(), and build 4 is newer than its build 3. The
  // object holds exactly 5 top-level and 22 release members, which is what the "sixth" and "23rd"
  // member cases count from.
  auto parsed = json::parse(R"({
    "schema_version": 1, "current_version": "0.4.2", "current_build": 3,
    "update_available": true,
    "release": {
      "id": "01HZZZZZZZZZZZZZZZZZZZZZZZ", "platform": "linux", "architecture": "x64",
      "package_type": "tar.zst", "channel": "alpha", "version": "0.5.0", "build_number": 4,
      "release_notes": "Fixes.", "mandatory": false, "minimum_supported_version": null,
      "published_at": "2026-12-01T10:00:00Z", "filename": "quorvane-0.5.0.tar.zst",
      "object_key": "desktop-application-releases/linux/x64/tar.zst/alpha/4/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.tar.zst",
      "byte_size": 1000,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "signature_algorithm": "ed25519",
      "signing_key_id": "k1", "manifest_signature": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", "detached_signature_status": "verified",
      "integrity_warnings": [], "download_url": "/application/desktop/v1/downloads/01HZZZZZZZZZZZZZZZZZZZZZZZ",
      "download_transport": "https_307_redirect"
    }})");
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
  // can't be used in a function that returns a string.
  EXPECT_TRUE(parsed);
  json::Object top = parsed->as_object();
  // A copy, separate from the one still inside `top`, so that an edit can change both objects
  // independently.
  json::Object release = top.find("release")->as_object();
  if (edit) edit(top, release);
  // Puts the edited release back over whatever `top` holds. An edit can therefore not null or
  // remove "release" through `top`; the malformed-answer test does that on the finished text
  // instead.
  top.set("release", json::Value(std::move(release)));
  return json::write_canonical(json::Value(std::move(top)));
}

TEST(ReadManifestTest, ReadsEveryMember) {
  auto manifest = read_manifest(manifest_text());
  // The streamed message is evaluated only when the check fails, so error() isn't called on a
  // manifest that was read.
  ASSERT_TRUE(manifest) << update_error_code_string(manifest.error());
  EXPECT_EQ(manifest->schema_version, 1);
  EXPECT_EQ(manifest->current_version, "0.4.2");
  EXPECT_EQ(manifest->current_build, 3u);
  EXPECT_TRUE(manifest->update_available);
  EXPECT_EQ(manifest->release.build_number, 4u);
  EXPECT_EQ(manifest->release.byte_size, 1000u);
  EXPECT_EQ(manifest->release.release_notes, "Fixes.");
  // The member is present with a null value, which reads as an empty optional and not as a
  // failure.
  EXPECT_FALSE(manifest->release.minimum_supported_version);
  EXPECT_EQ(manifest->release.download_transport, "https_307_redirect");
}

TEST(ReadManifestTest, RefusesEveryMalformedAnswer) {
  using Edit = std::function<void(json::Object&, json::Object&)>;
  struct Case {
    const char* name;
    Edit edit;
    // True for the cases where null is legal. Leaving the same members out is refused, so the
    // reader tells null from absent.
    bool accepted;
  };
  // Each entry changes one thing in an otherwise good body, so a refusal can only come from that
  // change. Numbers are built from text where spelling matters: 4.0 and 4e0 equal 4 but are
  // refused for an integer member.
  const Case cases[] = {
      {"null published_at", [](auto&, auto& r) { r.set("published_at", nullptr); }, true},
      {"null current_build and version", [](auto& t, auto&) {
         t.set("current_build", nullptr);
         t.set("current_version", nullptr);
       }, true},
      {"no published_at", [](auto&, auto& r) { r.erase("published_at"); }, false},
      {"no release_notes", [](auto&, auto& r) { r.erase("release_notes"); }, false},
      {"no current_build", [](auto& t, auto&) { t.erase("current_build"); }, false},
      {"sixth top-level member", [](auto& t, auto&) { t.set("extra", 1); }, false},
      {"23rd release member", [](auto&, auto& r) { r.set("extra", 1); }, false},
      {"build_number as text", [](auto&, auto& r) { r.set("build_number", "4"); }, false},
      {"negative byte_size", [](auto&, auto& r) { r.set("byte_size", *json::Value::number("-1")); }, false},
      {"fractional build", [](auto&, auto& r) { r.set("build_number", *json::Value::number("4.0")); }, false},
      {"exponent build", [](auto&, auto& r) { r.set("build_number", *json::Value::number("4e0")); }, false},
      {"build past 64 bits", [](auto&, auto& r) {
         // 2^64, one more than the largest unsigned 64-bit value, so it must be refused and not
         // wrap to 0.
         r.set("build_number", *json::Value::number("18446744073709551616"));
       }, false},
      {"schema_version 256", [](auto& t, auto&) { t.set("schema_version", 256); }, false},
      {"mandatory as number", [](auto&, auto& r) { r.set("mandatory", 0); }, false},
      {"warning not text", [](auto&, auto& r) { r.set("integrity_warnings", json::Array{json::Value(1)}); }, false},
      {"null id", [](auto&, auto& r) { r.set("id", nullptr); }, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_manifest(manifest_text(c.edit)).has_value(), c.accepted) << c.name;
  }
  // A null release, or none at all, even for "no update".
  auto no_update = json::parse(manifest_text([](auto& t, auto&) { t.set("update_available", false); }));
  no_update->as_object().set("release", nullptr);
  // "No update" doesn't excuse a missing release: update_available is false here and the body is
  // still an InvalidManifest.
  EXPECT_EQ(read_manifest(json::write_canonical(*no_update)).error(), Code::InvalidManifest);
  no_update->as_object().erase("release");
  EXPECT_FALSE(read_manifest(json::write_canonical(*no_update)));

  const std::string good = manifest_text();
  EXPECT_FALSE(read_manifest(good + " {}")) << "data after the closing brace";
  std::string duplicated = good;
  // Position 1 is just after the opening brace, so the object now has update_available twice,
  // false first and the original true later. The reader refuses it instead of picking one of the
  // two.
  duplicated.insert(1, R"("update_available":false,)");
  EXPECT_FALSE(read_manifest(duplicated)) << "a repeated member";
  EXPECT_FALSE(read_manifest("[1]"));
  EXPECT_FALSE(read_manifest("not json"));
}

// The installation that manifest_text() answers: same platform, architecture, package type,
// channel, version and build. Tests change a copy to get other identities.
InstalledIdentity linux_identity() {
  return {"0.4.2", 3, "linux", "x64", "tar.zst", "alpha"};
}

// From the configured origin only scheme, host and port survive; a path such as /other/path is
// replaced. An unknown build leaves out the current_build parameter altogether instead of sending
// it empty.
TEST(BuildReleaseQueryTest, FormsThePathAndQuery) {
  struct Case {
    InstalledIdentity identity;
    std::string origin;
    std::string expected;
  };
  const std::string path = "/application/desktop/v1/releases/latest/linux/x64/tar.zst";
  InstalledIdentity no_build = linux_identity();
  no_build.build.reset();
  InstalledIdentity pre = linux_identity();
  // The plus sign must arrive as %2B, since servers commonly decode a bare "+" in a query as a
  // space. Dot and hyphen stay as they are.
  pre.version = "1.0.0-rc.1+b.5";
  pre.architecture = "arm64";
  const Case cases[] = {
      {linux_identity(), "https://updates.example/",
       "https://updates.example" + path + "?channel=alpha&current_version=0.4.2&current_build=3"},
      {linux_identity(), "https://updates.example:8443/other/path",
       "https://updates.example:8443" + path + "?channel=alpha&current_version=0.4.2&current_build=3"},
      {no_build, "https://updates.example/", "https://updates.example" + path + "?channel=alpha&current_version=0.4.2"},
      {pre, "https://updates.example/",
       "https://updates.example/application/desktop/v1/releases/latest/linux/arm64/tar.zst"
       "?channel=alpha&current_version=1.0.0-rc.1%2Bb.5&current_build=3"},
  };
  for (const Case& c : cases) {
    auto url = build_release_query(c.identity, c.origin);
    ASSERT_TRUE(url) << c.origin << " " << update_error_code_string(url.error());
    EXPECT_EQ(*url, c.expected);
  }
}

// The identity's own failure comes through unchanged, while an origin with plain http or with user
// information counts as trust that isn't configured.
TEST(BuildReleaseQueryTest, PassesOnIdentityAndOriginFailures) {
  InstalledIdentity x86 = linux_identity();
  x86.architecture = "x86";
  EXPECT_EQ(build_release_query(x86, "https://updates.example/").error(), Code::UnsupportedTarget);
  EXPECT_EQ(build_release_query(linux_identity(), "http://updates.example/").error(), Code::TrustNotConfigured);
  EXPECT_EQ(build_release_query(linux_identity(), "https://u:p@updates.example/").error(),
            Code::TrustNotConfigured);
}

// Formats a time as an HTTP date in GMT. Fractions of a second are lost, which is why a date made
// from `now` plus 90 seconds can lie slightly less than 90 seconds ahead. The text takes 29
// characters, so the buffer has room to spare.
std::string http_date(std::chrono::system_clock::time_point t) {
  const std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// Three rules show in the table: a missing or unreadable value gives 60 seconds, a readable one
// gives at least 1 (so "0" and a past date both become 1), and one leading plus is allowed. The
// largest 64-bit number is passed on as it is, while one more no longer fits and falls back to 60.
TEST(RetryAfterTest, DelayOfEveryValueForm) {
  // Taken once and used both for building the dates and for the call, so the expected delays don't
  // depend on how long the test runs.
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::optional<std::string> value;
    std::uint64_t delay;
  };
  const Case cases[] = {
      {std::nullopt, 60},
      {"", 60},
      {"0", 1},
      {"+30", 30},
      {"45", 45},
      {"-5", 60},
      {"++5", 60},
      {"3 0", 60},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", 60},
      {"7\x01", 60},
      {"soon", 60},
      {http_date(now - std::chrono::hours(1)), 1},
      {http_date(now + std::chrono::seconds(90)), 89},  // whole seconds: 89 or 90
  };
  for (const Case& c : cases) {
    // Views the string held in the case, which outlives the call. Both branches name the optional
    // type so that an absent value stays distinct from an empty one.
    const std::optional<std::string_view> value =
        c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    const std::uint64_t got = retry_after_delay(value, now);
    // 89 marks the one entry with two right answers. If `now` is at 10.4 s, the header says 100 s,
    // which is 89.6 s ahead and gives 89 in whole seconds; at exactly 10.0 s it gives 90.
    if (c.delay == 89) {
      EXPECT_TRUE(got == 89 || got == 90) << *c.value << " -> " << got;
    } else {
      EXPECT_EQ(got, c.delay) << (c.value ? *c.value : "<absent>");
    }
  }
}

TEST(RetryAfterTest, Rfc2822Dates) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // The offset is taken off to reach UTC: 08:49:37 +0100 is an hour earlier than the same clock
  // time in GMT, and -0030 adds 1800 seconds. 784111740 is 784111777 less 37, because a time
  // without seconds means :00. EST is five hours behind, so 03:49:37 EST is the first entry's
  // instant again.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"6 Nov 1994 08:49:37 +0100", 784111777 - 3600},
      {"Sun, 6 Nov 1994 08:49 -0030", 784111740 + 1800},
      {"06 Nov 94 08:49:37 UT", 784111777},
      {"Sun, 06 Nov 1994 03:49:37 EST", 784111777},
      {"Sun, 06 Nov 1994 08:49:37", std::nullopt},  // no zone
      {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 30 Feb 2020 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +01", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt},
      {"-5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc2822_date(c.text), c.seconds) << c.text;
}

// Only a failed connection is reported as Offline. A TLS failure means that something did answer,
// so it joins protocol and transfer errors under CheckFailed.
TEST(TransportErrorCodeTest, TimeoutsConnectionsAndTheRest) {
  const std::pair<http::ErrorKind, Code> cases[] = {
      {http::ErrorKind::Timeout, Code::Timeout},   {http::ErrorKind::Connect, Code::Offline},
      {http::ErrorKind::Tls, Code::CheckFailed},   {http::ErrorKind::Protocol, Code::CheckFailed},
      {http::ErrorKind::Transfer, Code::CheckFailed},
  };
  for (const auto& [kind, code] : cases) {
    http::HttpError error;
    error.kind = kind;
    EXPECT_EQ(transport_error_code(error), code) << http::error_kind_name(kind);
  }
}

// ------------------------------------------------------------ over HTTPS

class ReleaseCheckServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = ::qv::test::ReleaseServer::start();
    ASSERT_TRUE(started) << started.error();
    // Takes ownership out of the returned holder; from here on TearDownTestSuite() has to delete
    // it.
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUpTestSuite() only leaves that function, so each test has to check for
    // itself that the server exists.
    ASSERT_NE(server_, nullptr);
    // The queued answers and the request log live in the shared server and would otherwise carry
    // over from the previous test.
    server_->control("/__test/reset");
    // The client is given the server's own CA file, since no public authority vouches for a local
    // test server.
    auto client = build_update_http_client("QuorvaneDesktop/test", server_->ca_file());
    ASSERT_TRUE(client);
    client_.emplace(std::move(*client));
    auto url = build_release_query(linux_identity(), server_->origin());
    ASSERT_TRUE(url);
    url_ = *url;
  }

  // Queues check answers: each a JSON object text.
  void answers(const std::vector<std::string>& list) {
    std::string body = "{\"answers\":[";
    // The elements go in unquoted, so each must already be complete JSON, as answer() makes them.
    for (std::size_t i = 0; i < list.size(); ++i) body += (i ? "," : "") + list[i];
    server_->control("/__test/check", body + "]}");
  }
  // `body` is written as a JSON string and gets escaped, but `headers` is inserted raw: it must be
  // the JSON text of an array of [name, value] pairs. Quotes inside a header value thus need a
  // JSON backslash, as in the ETag cases.
  static std::string answer(int status, std::string_view body = "", std::string headers = "[]",
                            bool chunked = false) {
    json::Writer w;
    w.begin_object().member("status", status).member("body", body).key("headers").raw(headers);
    w.member("chunked", chunked).end_object();
    return w.take();
  }

  // Hands over the fixture's cache by address, so the fetch both reads and replaces or empties it.
  // Tests look at cache_ afterwards.
  std::expected<ReleaseManifest, ReleaseCheckFailure> fetch() {
    return fetch_release_manifest(*client_, url_, validator_, &cache_);
  }
  // The If-None-Match values of the release requests seen, "" for none.
  std::vector<std::string> conditional_headers() {
    std::vector<std::string> out;
    // Kept in a local variable because find() returns a pointer into the document, which has to
    // live as long as the loops.
    json::Value log = server_->requests();
    for (const json::Value& r : log.find("requests")->as_array()) {
      std::string value;
      for (const json::Value& h : r.find("headers")->as_array()) {
        if (h.as_array()[0].as_string() == "If-None-Match") value = h.as_array()[1].as_string();
      }
      out.push_back(value);
    }
    return out;
  }
  // An entry that would be usable for url_. Its tag "seed" differs from those the server sends, so
  // in the request log it can't be mistaken for one of them.
  CachedReleaseCheck seeded_cache() {
    return CachedReleaseCheck{*read_manifest(manifest_text()), url_, "\"seed\""};
  }

  static ::qv::test::ReleaseServer* server_;
  std::optional<http::Client> client_;
  std::string url_;
  std::optional<CachedReleaseCheck> cache_;
  std::optional<Code> refuse_;  // what the validator answers
  int validations_ = 0;
  // Accepts unless refuse_ is set. It captures the fixture and not a copy of the code, so a test
  // may set or clear refuse_ between fetches, and the counter includes calls made for a cached
  // manifest.
  ReleaseValidator validator_ = [this](const ReleaseManifest&) -> UpdateResult<void> {
    ++validations_;
    if (refuse_) return std::unexpected(*refuse_);
    return {};
  };
};

::qv::test::ReleaseServer* ReleaseCheckServerTest::server_ = nullptr;

// A status alone doesn't decide the result: 503, 404 and 422 need the matching error code in the
// body, and otherwise end as CheckFailed. An oversized error body is InvalidManifest, whether its
// length is declared or streamed. 429 is decided by status and header, so the same 5000 bytes
// don't matter there.
TEST_F(ReleaseCheckServerTest, StatusesAndErrorBodies) {
  struct Case {
    const char* name;
    std::string answer;
    // The second member is the retry delay and is given only for 429. The whole struct is
    // compared, so the other cases also check that it keeps its default.
    ReleaseCheckFailure expected;
  };
  const std::string big_html(5000, 'x');
  const Case cases[] = {
      {"503 release_unavailable", answer(503, R"({"error":{"code":"release_unavailable"}})"), {Code::ServerUnavailable}},
      {"503 other code", answer(503, R"({"error":{"code":"release_not_found"}})"), {Code::CheckFailed}},
      {"404 release_not_found", answer(404, R"({"error":{"code":"release_not_found"}})"), {Code::NoRelease}},
      {"404 other body", answer(404, "<html>gone</html>"), {Code::CheckFailed}},
      {"422 invalid_target", answer(422, R"({"error":{"code":"invalid_target"}})"), {Code::UnsupportedTarget}},
      {"422 invalid_request", answer(422, R"({"error":{"code":"invalid_request"}})"), {Code::InvalidRequest}},
      {"422 code not text", answer(422, R"({"error":{"code":7}})"), {Code::CheckFailed}},
      {"500 short body", answer(500, "oops"), {Code::CheckFailed}},
      {"500 5000-byte body", answer(500, big_html), {Code::InvalidManifest}},
      {"500 5000-byte stream", answer(500, big_html, "[]", true), {Code::InvalidManifest}},
      {"302 not followed", answer(302, "", R"([["Location","https://127.0.0.1:1/elsewhere"]])"), {Code::CheckFailed}},
      {"429 +30", answer(429, big_html, R"([["Retry-After","+30"]])"), {Code::RateLimited, 30}},
      {"429 without header", answer(429), {Code::RateLimited, 60}},
      {"429 of 0", answer(429, "", R"([["Retry-After","0"]])"), {Code::RateLimited, 1}},
      {"200 not JSON", answer(200, "{"), {Code::InvalidManifest}},
      {"200 sixth member", answer(200, manifest_text([](auto& t, auto&) { t.set("x", 1); })), {Code::InvalidManifest}},
  };
  for (const Case& c : cases) {
    answers({c.answer});
    // Filled anew for each case, since the failure before it has emptied the cache.
    cache_ = seeded_cache();
    cache_->url = "https://other.example/";  // never usable here, but must be dropped
    auto result = fetch();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << update_error_code_string(result.error().code);
    EXPECT_FALSE(cache_) << c.name;
  }
}

TEST_F(ReleaseCheckServerTest, BodyLimitOf128KiBDeclaredOrStreamed) {
  const std::string text = manifest_text();
  // Spaces after the closing brace are legal JSON, so the padded text still reads as the same
  // manifest and only its length is under test.
  const std::string exact = text + std::string(kManifestBodyLimit - text.size(), ' ');
  // A chunked answer announces no length, so there the limit has to be enforced by counting bytes
  // as they arrive.
  for (const bool chunked : {false, true}) {
    answers({answer(200, exact, "[]", chunked)});
    EXPECT_TRUE(fetch()) << "exactly the limit, chunked " << chunked;
    answers({answer(200, exact + " ", "[]", chunked)});
    auto over = fetch();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, Code::InvalidManifest) << "one byte more, chunked " << chunked;
  }
}

// The body reads well and carries a strong tag, so only the validator stands in its way. Its code
// comes back unchanged, and neither the seeded entry nor the new answer stays cached.
TEST_F(ReleaseCheckServerTest, ValidationFailureIsTheResultAndDropsTheCache) {
  answers({answer(200, manifest_text(), R"([["ETag","\"v1\""]])")});
  refuse_ = Code::VerificationFailed;
  cache_ = seeded_cache();
  auto result = fetch();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::VerificationFailed);
  EXPECT_FALSE(cache_);
}

// The second fetch gets no body at all, so its manifest can only come from the cache. The log
// shows that the first request went out without a condition and the second with the stored tag,
// quotes included.
TEST_F(ReleaseCheckServerTest, StrongEtagIsCachedAndReusedOn304) {
  answers({answer(200, manifest_text(), R"([["ETag","\"v1\""]])"), answer(304)});
  auto first = fetch();
  ASSERT_TRUE(first);
  ASSERT_TRUE(cache_);
  EXPECT_EQ(cache_->etag, "\"v1\"");
  EXPECT_EQ(cache_->url, url_);
  auto second = fetch();
  ASSERT_TRUE(second) << update_error_code_string(second.error().code);
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(cache_) << "a 304 that reused the cache keeps it";
  EXPECT_EQ(conditional_headers(), (std::vector<std::string>{"", "\"v1\""}));
  EXPECT_EQ(validations_, 2) << "the cached manifest is validated again before reuse";
}

TEST_F(ReleaseCheckServerTest, WeakOrMalformedEtagsAreNotCached) {
  // In order: a weak tag, one without quotes and one that lacks the closing quote. The backslashes
  // belong to the JSON around them and don't reach the header.
  for (const char* tag : {R"(W/\"v1\")", R"(v1)", R"(\"v1)"}) {
    // Starts the log again for each tag, so that the two expected entries are this round's.
    server_->control("/__test/reset");
    answers({answer(200, manifest_text(), std::string(R"([["ETag",")") + tag + R"("]])"), answer(200, manifest_text())});
    ASSERT_TRUE(fetch()) << tag;
    EXPECT_FALSE(cache_) << tag;
    ASSERT_TRUE(fetch());
    EXPECT_EQ(conditional_headers(), (std::vector<std::string>{"", ""})) << tag;
  }
}

// A 304 to a request without a condition has no cached manifest to stand for. It is asked again
// once; a second 304 ends the fetch as CheckFailed, so a server that keeps saying 304 can't cause
// a loop.
TEST_F(ReleaseCheckServerTest, UnaskedFor304IsAskedAgainWithoutCondition) {
  answers({answer(304), answer(200, manifest_text())});
  EXPECT_TRUE(fetch());
  EXPECT_EQ(conditional_headers(), (std::vector<std::string>{"", ""}));

  server_->control("/__test/reset");
  answers({answer(304), answer(304)});
  auto twice = fetch();
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code, Code::CheckFailed);
  EXPECT_EQ(conditional_headers().size(), 2u);
}

TEST_F(ReleaseCheckServerTest, CacheIsUsedOnlyForItsUrlAndWhileItValidates) {
  // Another URL: no condition sent, and the 304 is asked again.
  cache_ = seeded_cache();
  // The entry is tied to the full URL, so one extra parameter is enough to make it unusable.
  cache_->url = url_ + "&x=1";
  answers({answer(304), answer(200, manifest_text())});
  EXPECT_TRUE(fetch());
  EXPECT_EQ(conditional_headers(), (std::vector<std::string>{"", ""}));

  // A cached manifest that no longer validates is not used either.
  server_->control("/__test/reset");
  cache_ = seeded_cache();
  refuse_ = Code::UnknownKey;
  answers({answer(304), answer(304)});
  auto result = fetch();
  ASSERT_FALSE(result);
  // CheckFailed and not UnknownKey: a refused cache entry counts as no entry, so its refusal isn't
  // reported. The request goes out without a condition, and the two 304s then give the error.
  EXPECT_EQ(result.error().code, Code::CheckFailed);
  EXPECT_EQ(conditional_headers(), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(cache_);

  // No cache given at all (the download's re-fetch): nothing is stored.
  server_->control("/__test/reset");
  answers({answer(200, manifest_text(), R"([["ETag","\"v2\""]])")});
  refuse_.reset();
  // A null cache pointer is allowed: the fetch works, sends no condition and has nowhere to keep
  // the tag.
  EXPECT_TRUE(fetch_release_manifest(*client_, url_, validator_, nullptr));
  EXPECT_EQ(conditional_headers(), (std::vector<std::string>{""}));
}

// This overload builds its checks from identity and trust settings instead of taking a validator.
// Without keys the result is TrustNotConfigured, distinct from the VerificationFailed of a
// signature that doesn't match.
TEST_F(ReleaseCheckServerTest, WithTheTrustSettingsValidationIsTheProducts) {
  // A release that passes every field rule meets an empty key list.
  answers({answer(200, manifest_text())});
  auto result = fetch_release_manifest(*client_, url_, linux_identity(), TrustSettings{}, &cache_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::TrustNotConfigured);
}

TEST_F(ReleaseCheckServerTest, SignedAnswerIsBelievedUntilAFieldChanges) {
  // Must outlive `p`, which refers into it.
  test::StagedUpdate staged;
  const disk::Pending& p = staged.pending();
  auto pending_json = json::parse(disk::pending_to_json(p));
  ASSERT_TRUE(pending_json);
  // The staged update's manifest in the JSON form it is stored in, which the server can send as an
  // answer. It stays unchanged so that the second half can alter a copy.
  const json::Value signed_manifest = *pending_json->find("manifest");
  // The query and the later checks use the identity that the staged update starts from, not
  // linux_identity().
  auto url = build_release_query(p.previous, server_->origin());
  ASSERT_TRUE(url);
  TrustSettings trust;
  trust.keys = staged.keys();

  answers({answer(200, json::write_canonical(signed_manifest))});
  auto believed = fetch_release_manifest(*client_, *url, p.previous, trust, &cache_);
  ASSERT_TRUE(believed) << update_error_code_string(believed.error().code);
  EXPECT_EQ(*believed, p.manifest);

  json::Value changed = signed_manifest;
  // Still a valid size, so the answer reads without error and only the signature check can refuse
  // it. The number has to differ from the staged release's own size, or nothing would have
  // changed.
  changed.as_object().find("release")->as_object().set("byte_size", 1235);
  answers({answer(200, json::write_canonical(changed))});
  auto refused = fetch_release_manifest(*client_, *url, p.previous, trust, &cache_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::VerificationFailed);
}

TEST_F(ReleaseCheckServerTest, NoListenerIsOffline) {
  // A port that was just free: nothing listens there.
  auto closed = build_release_query(linux_identity(), "https://127.0.0.1:1/");
  ASSERT_TRUE(closed);
  // Shows that a failure before any HTTP answer empties the cache too, as the error statuses do.
  cache_ = seeded_cache();
  auto result = fetch_release_manifest(*client_, *closed, validator_, &cache_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::Offline);
  EXPECT_FALSE(cache_);
}

}  // namespace
}  // namespace qv::update
