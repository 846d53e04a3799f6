#include "core/text.h"

#include <charconv>
#include <cstdint>

namespace qv::text {

namespace {

constexpr bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0U) == 0x80U; }

}  // namespace

bool is_white_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (cp >= 0x0009 && cp <= 0x000D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}

bool is_control(char32_t cp) noexcept { return cp <= 0x001F || (cp >= 0x007F && cp <= 0x009F); }

std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t at = pos;
    if (decode_next(s, pos)) {
      out.append(s.substr(at, pos - at));
    } else {
      out += "\xEF\xBF\xBD";
      pos = at + 1;
    }
  }
  return out;
}

std::optional<char32_t> decode_next(std::string_view s, std::size_t& pos) noexcept {
  if (pos >= s.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80U) {
    ++pos;
    return static_cast<char32_t>(lead);
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
    cp = lead & 0x1FU;
    minimum = 0x80;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
    cp = lead & 0x0FU;
    minimum = 0x800;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
    cp = lead & 0x07U;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(s[pos + i]);
    if (!is_continuation(byte)) return std::nullopt;
    cp = (cp << 6) | (byte & 0x3FU);
  }
  // Overlong forms would let one character hide behind several spellings.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}

std::optional<char32_t> decode_prev(std::string_view s, std::size_t& end) noexcept {
  if (end == 0 || end > s.size()) return std::nullopt;
  std::size_t start = end - 1;
  // A character has at most three continuation bytes after its lead byte.
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  std::size_t pos = start;
  const auto cp = decode_next(s, pos);
  if (!cp || pos != end) return std::nullopt;
  end = start;
  return cp;
}

std::string_view trim(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const auto cp = decode_next(s, next);
    if (!cp || !is_white_space(*cp)) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t prev = end;
    const auto cp = decode_prev(s, prev);
    if (!cp || !is_white_space(*cp) || prev < begin) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

bool has_control(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = decode_next(s, pos);
    if (!cp || is_control(*cp)) return true;
  }
  return false;
}

bool is_valid_utf8(std::string_view s) noexcept { return char_count(s).has_value(); }

std::optional<std::size_t> char_count(std::string_view s) noexcept {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!decode_next(s, pos)) return std::nullopt;
    ++count;
  }
  return count;
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool all_ascii_digits(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

std::string_view without_trailing_slash(std::string_view s) noexcept {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> parse_int64(std::string_view s) noexcept {
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_uint64(std::string_view s) noexcept {
  if (!all_ascii_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace qv::text
