/*
 * Checks the rules that decide which media sources, redirect targets and connection addresses the
 * cache accepts, and the answers it gives for each kind of error. Most tests walk a table of input
 * and expected result, so a new rule usually means a new row. Source rows pass through the WHATWG
 * URL parser before the approval rule sees them, while the host and address tests hand raw text
 * straight to the predicates. That difference matters for spellings the parser would already have
 * normalised, such as upper case in a host. The tests use no network and share no state.
 */
#include "media_cache/approval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/whatwg_url.h"
#include "media_cache/media_errors.h"

namespace qv::media_cache {
namespace {

// One row of the source table: the address as text and the verdict expected for it.
struct SourceCase {
  std::string url;
  bool approved;
};

// Parses first, because the approval rule takes a parsed URL and not text. A row that does not
// parse is recorded as a failure here even when it expects false, so a typo in the table cannot
// pass as a refusal.
bool approves(const std::string& address, const MediaCacheSettings& settings = {}) {
  const auto parsed = url::parse_whatwg_url(address);
  EXPECT_TRUE(parsed.has_value()) << address;
  // The left side guards the dereference: with no parsed value the result is false and the
  // approval rule is not called.
  return parsed && approve_media_source(*parsed, settings);
}

// Rows that expect false differ from an accepted neighbour in one detail where possible, so that a
// failure points at one rule. For example "/app/x.png" passes on the CDN host, while "/apps/x.png"
// shows that the prefix has to end at a slash and "/APP/x.png" that it is case-sensitive.
TEST(ApproveMediaSourceTest, CasesTable) {
  // The two id lengths on either side of the limit: 128 digits are accepted in an avatar path and
  // 129 are refused. A number that long fits no built-in integer type, so the rule has to work on
  // the digits as text.
  const std::string digits128(128, '7');
  const std::string digits129(129, '7');
  // Order has no effect on the outcome. An empty query counts as a query on the CDN host and for
  // avatars, where a bare "?" is refused, but shop images accept it. The size value is compared
  // after percent-decoding: "%36%34" decodes to "64" and passes, while 32 and a repeated size are
  // refused.
  const std::vector<SourceCase> cases = {
      // Credentials, fragments, scheme and port, whatever the host.
      {"https://user@storage.quorvane.com/app/x.png", false},
      {"https://user:@storage.quorvane.com/app/x.png", false},
      {"https://:secret@storage.quorvane.com/app/x.png", false},
      {"https://storage.quorvane.com/app/x.png#", false},
      {"https://storage.quorvane.com/app/x.png#top", false},
      {"https://images.example.com/x.png#", false},
      {"http://storage.quorvane.com/app/x.png", false},
      {"http://images.example.com/x.png", false},
      {"https://storage.quorvane.com:8443/app/x.png", false},
      {"https://images.example.com:444/x.png", false},
      {"https://storage.quorvane.com:443/app/x.png", true},
      {"ftp://images.example.com/x.png", false},
      // The CDN host: three path prefixes, never a query.
      {"https://storage.quorvane.com/app/x.png", true},
      {"https://storage.quorvane.com/repository/a/b.jpg", true},
      {"https://storage.quorvane.com/instagram/p.webp", true},
      {"https://STORAGE.quorvane.com/app/x.png", true},
      {"https://storage.quorvane.com/app", false},
      {"https://storage.quorvane.com/apps/x.png", false},
      {"https://storage.quorvane.com/APP/x.png", false},
      {"https://storage.quorvane.com/other/x.png", false},
      {"https://storage.quorvane.com/app/x.png?", false},
      {"https://storage.quorvane.com/app/x.png?v=1", false},
      // A trailing dot does not turn a platform host into a public one.
      {"https://storage.quorvane.com./other/x.png", false},
      {"https://storage.quorvane.com./app/x.png", true},
      {"https://www.quorvane.com./api/private", false},
      // The site host: avatars without a query.
      {"https://www.quorvane.com/users/42/profile/avatar/big", true},
      {"https://www.quorvane.com/users/42/profile/avatar/small", true},
      {"https://www.quorvane.com/users/042/profile/avatar/big", false},
      {"https://www.quorvane.com/users/0/profile/avatar/big", false},
      {"https://www.quorvane.com/users/42/profile/avatar/big/", false},
      {"https://www.quorvane.com/users/42/profile/avatar/medium", false},
      {"https://www.quorvane.com/users/4a/profile/avatar/big", false},
      {"https://www.quorvane.com/users//profile/avatar/big", false},
      {"https://www.quorvane.com/users/42/profile/avatar/big?size=64", false},
      {"https://www.quorvane.com/users/42/profile/avatar/big?", false},
      {"https://www.quorvane.com/users/" + digits128 + "/profile/avatar/big", true},
      {"https://www.quorvane.com/users/" + digits129 + "/profile/avatar/big", false},
      // The site host: shop images with at most a size query.
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?size=64", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?size=128", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?size=%36%34", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?&&", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?&size=64&", true},
      {"https://www.quorvane.com/cdn-shop-images-1/a.jpg?size=128", true},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?size=32", false},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?size=64&size=64", false},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?w=64", false},
      {"https://www.quorvane.com/cdn-id/shops/7/logo.png?size", false},
      {"https://www.quorvane.com/cdn-id/other/logo.png", false},
      {"https://www.quorvane.com/", false},
      // Other hosts: any path and query on a public dotted name.
      {"https://images.example.com/any/path.png?w=64&h=64", true},
      {"https://cdn.shop.example/?", true},
      {"https://images.example.com./x.png", true},
      {"https://localhost/x.png", false},
      {"https://intranet/x.png", false},
      {"https://printer.local/x.png", false},
      {"https://db.internal/x.png", false},
      {"https://nas.home.arpa/x.png", false},
      {"https://app.localhost/x.png", false},
      {"https://printer.local./x.png", false},
      {"https://10.1.2.3/x.png", false},
      {"https://127.0.0.1/x.png", false},
      {"https://172.20.0.1/x.png", false},
      {"https://192.168.1.1/x.png", false},
      {"https://169.254.1.1/x.png", false},
      {"https://100.64.0.1/x.png", false},
      {"https://0.1.2.3/x.png", false},
      {"https://198.51.100.7/x.png", false},
      {"https://250.1.1.1/x.png", false},
      {"https://255.255.255.255/x.png", false},
      // The URL parser turns other IPv4 spellings into dotted decimal first.
      {"https://0x7f.1/x.png", false},
      {"https://2130706433/x.png", false},
      {"https://[::1]/x.png", false},
      {"https://[2001:4860::8888]/x.png", false},
      {"https://8.8.8.8/x.png", true},
      {"https://172.32.0.1/x.png", true},
      {"https://224.0.0.1/x.png", true},
  };
  // EXPECT instead of ASSERT, so one wrong verdict does not hide the rows after it.
  for (const SourceCase& c : cases) {
    EXPECT_EQ(approves(c.url), c.approved) << c.url;
  }
}

// Shows that the CDN and site rules follow the configured names. The same path gets a different
// verdict depending on whether its host equals one of the two settings.
TEST(ApproveMediaSourceTest, PlatformHostsComeFromTheSettings) {
  MediaCacheSettings settings;
  // From here the CDN path prefixes apply to this name, which is why "/app/" passes on it and
  // "/private/" does not.
  settings.cdn_host = "media-cdn.quorvane.test";
  settings.site_host = "site.quorvane.test";
  EXPECT_TRUE(approves("https://media-cdn.quorvane.test/app/x.png", settings));
  EXPECT_FALSE(approves("https://media-cdn.quorvane.test/private/x.png", settings));
  // A site host is held to its avatar and shop image paths, so a plain file at the root is refused
  // although a public host could serve it.
  EXPECT_FALSE(approves("https://site.quorvane.test/x.png", settings));
  // The default hosts are ordinary public hosts under other settings.
  EXPECT_TRUE(approves("https://storage.quorvane.com/private/x.png", settings));
}

// Calls the host rule without the URL parser, so mixed case, trailing dots and IPv6 literals
// arrive as written. Trailing dots do not count towards the length: 250 letters plus ".com." is
// still 254 bytes without the dot, one over the 253 that pass. A text of dots alone has no name
// left and is refused.
TEST(IsPublicMediaHostTest, HostTextRules) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"images.example.com", true},
      {"Images.Example.COM", true},
      {"images.example.com..", true},
      {"", false},
      {"...", false},
      {"localhost", false},
      {"LOCALHOST.", false},
      {"a.LOCAL", false},
      {"[::1]", false},
      {"[2001:db8::1]", false},
      {"::ffff:8.8.8.8", false},
      {"2001:4860::8888", false},
      {"8.8.8.8", true},
      {"8.8.8.8.", true},
      {"127.0.0.1.", false},
      {std::string(249, 'a') + ".com", true},   // 253 bytes
      {std::string(250, 'a') + ".com", false},  // 254 bytes
      {std::string(250, 'a') + ".com.", false},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(is_public_media_host(host), expected) << host;
  }
}

// Distinguishes the two ways a redirect can end. Stop keeps the redirect response as the final
// answer, while Fail turns the whole transfer into an error.
TEST(MediaRedirectPolicyTest, FollowsApprovedTargetsAndAtMostTwoRedirects) {
  const MediaCacheSettings settings;
  const std::string approved = "https://storage.quorvane.com/app/next.png";
  // Three entries, so that every prefix length used below is available. Asking the span for more
  // than the vector holds would be undefined behaviour.
  const std::vector<std::string> chain{"https://storage.quorvane.com/app/a.png",
                                       "https://storage.quorvane.com/app/b.png",
                                       "https://storage.quorvane.com/app/c.png"};
  using http::RedirectDecision;
  // Varies only the target and the number of addresses visited so far. The span points into the
  // vector above and copies nothing, so the vector has to outlive each call.
  auto decide = [&](std::string_view target, std::size_t chain_size) {
    return media_redirect_policy(target, std::span(chain).first(chain_size), settings);
  };
  // The chain includes the address first asked for. Size 1 is thus the first redirect and size 2
  // the second; size 3 would be a third redirect, and it fails even for an approved target.
  EXPECT_EQ(decide(approved, 1), RedirectDecision::Follow);
  EXPECT_EQ(decide(approved, 2), RedirectDecision::Follow);
  EXPECT_EQ(decide(approved, 3), RedirectDecision::Fail);
  // A refused target ends the chain with the redirect as the final answer.
  EXPECT_EQ(decide("https://storage.quorvane.com/private/x.png", 1), RedirectDecision::Stop);
  // The path would pass on the CDN host, so it is the loopback host that gets this target refused.
  EXPECT_EQ(decide("https://127.0.0.1/app/x.png", 1), RedirectDecision::Stop);
  // Host and path are approved; the plain http scheme alone stops the chain.
  EXPECT_EQ(decide("http://storage.quorvane.com/app/x.png", 1), RedirectDecision::Stop);
  // Text that does not parse is treated like a refused target, not like a failed transfer.
  EXPECT_EQ(decide("not a url", 1), RedirectDecision::Stop);
  // The count is checked first, whatever the target.
  EXPECT_EQ(decide("not a url", 3), RedirectDecision::Fail);
}

// Judges a bare numeric address, the form a connection has once a name is resolved. Names,
// brackets, zone suffixes and octets with a leading zero are not addresses to this rule and are
// refused.
TEST(IsPublicMediaAddressTest, RefusesEveryNonPublicAddress) {
  const std::vector<std::pair<std::string, bool>> cases = {
      // The IPv4 ranges of the host rule.
      {"8.8.8.8", true},
      {"172.32.0.1", true},
      {"224.0.0.1", true},
      {"0.0.0.0", false},
      {"10.0.0.1", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"100.127.255.255", false},
      {"169.254.169.254", false},
      {"172.31.255.255", false},
      {"192.168.0.1", false},
      {"192.0.2.1", false},
      {"203.0.113.9", false},
      {"255.255.255.255", false},
      // IPv6: only global unicast, and embedded IPv4 judged as IPv4.
      {"2001:4860:4860::8888", true},
      {"2a00:1450:4001:82a::200e", true},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2001::1", false},
      {"100::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false},
      {"::ffff:8.8.8.8", true},
      {"::127.0.0.1", false},
      {"::ffff:0:169.254.169.254", false},
      {"64:ff9b::10.0.0.1", false},
      {"64:ff9b::8.8.8.8", true},
      {"2002:7f00:1::1", false},
      {"2002:0808:0808::1", true},
      // Not an address at all.
      {"", false},
      {"localhost", false},
      {"[::1]", false},
      {"fe80::1%eth0", false},
      {"010.0.0.1", false},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(is_public_media_address(address), expected) << address;
  }
}

// Pins the codes, the retry flag and the serialized text, since a change to any of them changes
// what the receiver of an error sees.
TEST(MediaCacheErrorTest, AnswersCarryCodeMessageAndRetryable) {
  struct Row {
    MediaCacheErrorKind kind;
    std::string_view code;
    bool retryable;
  };
  // The table is written out by hand and does not follow the enum, so a kind added there needs its
  // own row here to be covered.
  const std::vector<Row> rows = {
      {MediaCacheErrorKind::Configuration, "media_cache_not_configured", false},
      {MediaCacheErrorKind::Database, "media_cache_database_error", false},
      {MediaCacheErrorKind::Internal, "media_cache_internal_error", false},
      {MediaCacheErrorKind::InvalidRequest, "media_cache_invalid_request", false},
      {MediaCacheErrorKind::Network, "media_cache_network_error", true},
      {MediaCacheErrorKind::NotAuthenticated, "not_authenticated", false},
      {MediaCacheErrorKind::ResponseTooLarge, "media_cache_response_too_large", false},
      {MediaCacheErrorKind::Server, "media_cache_server_error", true},
      {MediaCacheErrorKind::Storage, "media_cache_storage_error", true},
      {MediaCacheErrorKind::UnsafeSource, "media_cache_source_rejected", false},
      {MediaCacheErrorKind::UnsupportedMedia, "media_cache_unsupported_image", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(media_cache_error_code(row.kind), row.code);
    // Network, server and storage errors are the retryable ones; the other rows expect false.
    EXPECT_EQ(media_cache_error_retryable(row.kind), row.retryable) << row.code;
  }
  // Compared as exact text, so the key order and the absence of spaces between members are part of
  // the expectation too.
  EXPECT_EQ(serialize_media_cache_error(MediaCacheErrorKind::NotAuthenticated),
            R"({"code":"not_authenticated","message":"Sign in before loading workspace media.",)"
            R"("retryable":false})");
  EXPECT_EQ(serialize_media_cache_error(MediaCacheErrorKind::Storage),
            R"({"code":"media_cache_storage_error","message":"The image could not be written )"
            R"(to local storage.","retryable":true})");
  // The name is the enumerator's spelling and differs from the code, which for this kind is
  // "media_cache_source_rejected".
  EXPECT_EQ(media_cache_error_name(MediaCacheErrorKind::UnsafeSource), "UnsafeSource");
}

}  // namespace
}  // namespace qv::media_cache
