#include "media_cache/approval.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

#include "core/text.h"

namespace qv::media_cache {

namespace {

constexpr std::array<std::string_view, 3> kCdnPathPrefixes{"/app/", "/repository/",
                                                           "/instagram/"};
constexpr std::array<std::string_view, 2> kSitePathPrefixes{"/cdn-id/shops/",
                                                            "/cdn-shop-images-1/"};
constexpr std::array<std::string_view, 4> kPrivateNameSuffixes{".localhost", ".local",
                                                               ".internal", ".home.arpa"};
constexpr std::size_t kMaxHostBytes = 253;
constexpr std::size_t kMaxUserNumberDigits = 128;

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  for (const std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// ---- IPv4 -------------------------------------------------------------------

struct Ipv4Range {
  std::uint32_t network;
  unsigned prefix;
};

constexpr std::uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Networks an image source may not live in: this network, private,
// shared (carrier-grade NAT), loopback, link-local, documentation, reserved.
constexpr std::array<Ipv4Range, 11> kRefusedIpv4{{
    {ipv4(0, 0, 0, 0), 8},
    {ipv4(10, 0, 0, 0), 8},
    {ipv4(172, 16, 0, 0), 12},
    {ipv4(192, 168, 0, 0), 16},
    {ipv4(100, 64, 0, 0), 10},
    {ipv4(127, 0, 0, 0), 8},
    {ipv4(169, 254, 0, 0), 16},
    {ipv4(192, 0, 2, 0), 24},
    {ipv4(198, 51, 100, 0), 24},
    {ipv4(203, 0, 113, 0), 24},
    {ipv4(240, 0, 0, 0), 4},
}};

bool ipv4_refused(std::uint32_t address) {
  for (const Ipv4Range& range : kRefusedIpv4) {
    const std::uint32_t mask = ~(0xFFFFFFFFu >> range.prefix);
    if ((address & mask) == range.network) return true;
  }
  return false;
}

// Strict dotted decimal: four parts of one to three digits, each at most
// 255, without leading zeros.
std::optional<std::uint32_t> parse_dotted_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text::is_ascii_digit(text[digits])) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
      if (digits > 3) return std::nullopt;
    }
    if (digits == 0 || value > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
    address = (address << 8) | value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
  const std::string owned(text);
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET6, owned.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::uint32_t ipv4_at(const std::array<std::uint8_t, 16>& b, std::size_t offset) {
  return (std::uint32_t{b[offset]} << 24) | (std::uint32_t{b[offset + 1]} << 16) |
         (std::uint32_t{b[offset + 2]} << 8) | std::uint32_t{b[offset + 3]};
}

bool all_zero(const std::array<std::uint8_t, 16>& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Only global unicast (2000::/3) outside the special blocks inside it, and
// the forms that carry an IPv4 address when that address is public.
bool ipv6_public(const std::array<std::uint8_t, 16>& b) {
  // ::/96 (the zero address, loopback, IPv4-compatible), ::ffff:0:0/96 (mapped)
  // and ::ffff:0:0:0/96 (translated): judged by the IPv4 address inside.
  if (all_zero(b, 0, 10)) {
    const bool compatible = b[10] == 0 && b[11] == 0;
    const bool mapped = b[10] == 0xFF && b[11] == 0xFF;
    if (compatible && all_zero(b, 12, 15) && b[15] <= 1) return false;  // ::, ::1
    if (compatible || mapped) return !ipv4_refused(ipv4_at(b, 12));
  }
  if (all_zero(b, 0, 8) && b[8] == 0xFF && b[9] == 0xFF && b[10] == 0 && b[11] == 0) {
    return !ipv4_refused(ipv4_at(b, 12));
  }
  // 64:ff9b::/96, the NAT64 prefix: a gateway would forward to the IPv4
  // address inside.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && all_zero(b, 4, 12)) {
    return !ipv4_refused(ipv4_at(b, 12));
  }
  // Everything else outside 2000::/3 is multicast, link-local, site-local,
  // unique-local, discard-only, local NAT64 or reserved.
  if ((b[0] & 0xE0) != 0x20) return false;
  // 2001::/23: IETF protocol assignments (Teredo, benchmarking, ORCHID).
  if (b[0] == 0x20 && b[1] == 0x01 && (b[2] & 0xFE) == 0x00) return false;
  // 2001:db8::/32 and 3fff::/20: documentation.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;
  if (b[0] == 0x3F && b[1] == 0xFF && (b[2] & 0xF0) == 0x00) return false;
  // 2002::/16 (6to4): judged by the IPv4 address it tunnels to.
  if (b[0] == 0x20 && b[1] == 0x02) {
    return !ipv4_refused((std::uint32_t{b[2]} << 24) | (std::uint32_t{b[3]} << 16) |
                         (std::uint32_t{b[4]} << 8) | std::uint32_t{b[5]});
  }
  return true;
}

// ---- Form decoding ------------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// application/x-www-form-urlencoded decoding of one name or value: "+" is a
// space, "%XX" a byte, and a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool approve_media_source(const url::WhatwgUrl& url, const MediaCacheSettings& settings) {
  if (!url.username.empty() || !url.password.empty() || url.fragment) return false;
  if (url.scheme != "https") return false;
  if (url.port && *url.port != 443) return false;
  if (!url.has_host || url.host.empty()) return false;

  // A platform host written with trailing dots is still that host: its path
  // rules must not be escaped by "storage.example.com." reaching the
  // public-host rule, which allows any path.
  std::string_view host = url.host;
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host == settings.cdn_host) {
    return starts_with_any(url.path, kCdnPathPrefixes) && !url.query;
  }
  if (host == settings.site_host) {
    if (is_avatar_path(url.path) && !url.query) return true;
    return starts_with_any(url.path, kSitePathPrefixes) && is_allowed_size_query(url);
  }
  return is_public_media_host(url.host);
}

bool is_public_media_host(std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered.size() > kMaxHostBytes) return false;

  if (auto address = parse_dotted_ipv4(lowered)) return !ipv4_refused(*address);
  if (lowered.starts_with('[') || parse_ipv6(lowered)) return false;
  if (lowered.find('.') == std::string::npos) return false;
  for (const std::string_view suffix : kPrivateNameSuffixes) {
    if (lowered.ends_with(suffix)) return false;
  }
  return true;
}

bool is_avatar_path(std::string_view path) {
  // "", "users", number, "profile", "avatar", size: exactly six parts.
  std::array<std::string_view, 6> parts;
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (count == parts.size()) return false;
    parts[count++] = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (count != parts.size()) return false;
  const std::string_view number = parts[2];
  return parts[0].empty() && parts[1] == "users" && !number.empty() &&
         number.size() <= kMaxUserNumberDigits && text::all_ascii_digits(number) &&
         number.front() != '0' && parts[3] == "profile" && parts[4] == "avatar" &&
         (parts[5] == "big" || parts[5] == "small");
}

bool is_allowed_size_query(const url::WhatwgUrl& url) {
  if (!url.query || url.query->empty()) return true;
  std::size_t pairs = 0;
  bool size_pair = false;
  std::string_view rest = *url.query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      const std::string name = form_decode(part.substr(0, eq));
      const std::string value =
          eq == std::string_view::npos ? std::string() : form_decode(part.substr(eq + 1));
      ++pairs;
      size_pair = name == "size" && (value == "64" || value == "128");
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs == 0 || (pairs == 1 && size_pair);
}

http::RedirectDecision media_redirect_policy(std::string_view target,
                                             std::span<const std::string> chain,
                                             const MediaCacheSettings& settings) {
  // The chain holds the first address and every address that redirected,
  // so it reaches 3 at the third redirect.
  if (chain.size() > kMaxMediaRedirects) return http::RedirectDecision::Fail;
  const auto parsed = url::parse_whatwg_url(target);
  if (parsed && approve_media_source(*parsed, settings)) return http::RedirectDecision::Follow;
  return http::RedirectDecision::Stop;
}

bool is_public_media_address(std::string_view address) {
  if (auto v4 = parse_dotted_ipv4(address)) return !ipv4_refused(*v4);
  if (auto v6 = parse_ipv6(address)) return ipv6_public(*v6);
  return false;
}

}  // namespace qv::media_cache
