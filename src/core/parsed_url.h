#pragma once
// A URL parsed by libcurl's URL API, with the few reads the configuration
// checks and the link scope need. Parts are returned exactly as the parser
// stores them (the scheme lower-cased, dot segments of the path removed,
// percent-escapes of the path and query kept).
//
// A value is owned by one thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::http {

class ParsedUrl {
 public:
  // An absolute URL of a scheme libcurl knows (http and https among them);
  // nothing for any other text, for text with a NUL byte, white space or a
  // missing "//".
  static std::optional<ParsedUrl> parse(std::string_view text);

  ParsedUrl(const ParsedUrl& other);
  ParsedUrl& operator=(const ParsedUrl& other);
  ParsedUrl(ParsedUrl&&) noexcept = default;
  ParsedUrl& operator=(ParsedUrl&&) noexcept = default;
  ~ParsedUrl();

  std::string scheme() const;
  std::optional<std::string> user() const;      // present when the text had a "@"
  std::optional<std::string> password() const;  // present when the user info had a ":"
  std::string host() const;                     // "[::1]" for IPv6, case as written
  std::optional<std::string> zone_id() const;
  // The port when the text names one other than the scheme's default.
  std::optional<std::string> explicit_port() const;
  std::string path() const;                     // "/" at least
  std::optional<std::string> query() const;     // "" for a bare "?"
  std::optional<std::string> fragment() const;  // a bare "#" is dropped by the parser

  // The serialised URL, without the scheme's default port.
  std::string text() const;

  // Resolves a relative reference against this URL, in place.
  bool resolve(std::string_view reference);
  // Replaces the host (used to lower-case it).
  bool set_host(std::string_view host);
  // Drops the user name and password, and so an empty "@" the parser keeps.
  void clear_user_info();

 private:
  struct Deleter {
    void operator()(void* handle) const noexcept;
  };
  explicit ParsedUrl(void* handle) noexcept : handle_(handle) {}
  std::optional<std::string> get(int part, unsigned flags) const;

  std::unique_ptr<void, Deleter> handle_;
};

}  // namespace qv::http
