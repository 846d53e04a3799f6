#pragma once
// URLs parsed the way browsers parse them (the WHATWG URL Standard): the
// parsing of an absolute URL, its serialization, and the ASCII
// serialization of its origin, with IDNA processing of non-ASCII hosts.
// Used where a stored value must be the origin a browser would compute
// (webhook endpoints, media sources), which libcurl's parser does not give.
//
// Pure; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace qv::url {

// One parsed absolute URL. Components hold their serialized forms: `scheme`
// lower-case without ":", `host` as serialized (a domain lower-cased and
// IDNA-encoded, an IPv4 address in dotted decimal, an IPv6 address in
// brackets; empty when the URL has no host), `port` only when given and not
// the scheme's default.
struct WhatwgUrl {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  bool has_host = false;
  std::optional<int> port;
  std::string path;                    // serialized path, "/" for special URLs without one
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment; // without "#"

  // The whole URL serialized ("href").
  std::string href() const;
  // "host" of the URL API: host, then ":" and the port when there is one.
  std::string host_and_port() const;
  // The ASCII serialization of the URL's origin: scheme "://" host [":" port]
  // for http, https, ws, wss and ftp; for a blob URL, the origin of the http
  // or https URL in its path; "null" for everything else (an opaque origin,
  // file URLs included).
  std::string origin() const;
};

// Parses `input` as an absolute URL without a base; none when the standard's
// parser fails, and for input that is not UTF-8.
std::optional<WhatwgUrl> parse_whatwg_url(std::string_view input);

}  // namespace qv::url
