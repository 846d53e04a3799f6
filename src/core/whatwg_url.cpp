/*
 * Parses an absolute URL by the WHATWG rules and writes it back in normalized form.
 * parse_whatwg_url checks the encoding, then run_parser walks the bytes through a state machine
 * that fills a Parsed value, or gives up at the first failure. Host text goes to parse_host, which
 * chooses between IPv6, an opaque host and a domain; a domain is percent-decoded, converted label
 * by label through libidn2 and read as IPv4 if its last label is numeric. The result is flattened
 * into a WhatwgUrl, whose methods join the already encoded parts without encoding them again.
 */
#include "core/whatwg_url.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qv::url {
namespace {

// Lies outside 0..255, so the end of input can never be confused with a byte. The character tests
// take int for this reason and answer false for it.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(int c) {
  // Valid only for a character that is_ascii_hex accepted; anything else falls through to the last
  // line and gives a meaningless number.
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && iequals(label.substr(0, 4), "xn--");
}

// Strict UTF-8 check (no overlong forms, no surrogates, nothing past
// U+10FFFF). Input that is not UTF-8 is refused rather than guessed at.
bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    size_t len;
    uint32_t cp;
    // Starting at C2 rules out the two-byte overlong forms, so only the longer sequences need a
    // minimum value check below.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The minimums catch overlong forms: E0 80 80 decodes to 0, below 0x800, and is refused. F4
    // can still lead past U+10FFFF, hence the upper bound.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
uint32_t next_code_point(std::string_view s, size_t& i) {
  // Needs i inside the text and valid UTF-8 from there on: the length comes from the lead byte
  // alone and the following bytes are read without a bounds check.
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// --- percent-encode sets (byte-wise: every non-ASCII byte is encoded, which is
// the UTF-8 percent-encoding of the code point it belongs to) ---

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
// "^" stays as written in paths, as Node's parser leaves it.
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
// Covers the delimiters that would end or split the credentials when the URL is read again. '%' is
// in none of these sets, so existing escapes pass through and are not encoded twice.
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// Appends to out, so callers may feed the input one byte at a time and get the same result as for
// the whole string.
template <typename Set>
void percent_encode_into(std::string& out, std::string_view in, Set in_set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // A '%' without two hex digits after it is kept as a plain character, so "100%" stays "100%"
    // and "%4" is not an error.
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// "file" is special but has no default port. A scheme without one yields nullopt, which equals no
// port number, so an explicit port is kept.
std::optional<int> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // A domain is stricter than an opaque host: it also refuses '%', the remaining C0 controls and
  // DEL. A '%' that is left after percent-decoding therefore makes the host fail.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The loose form with '|' is accepted on input only; the Path state rewrites it to ':', the one
// form that shorten_path recognizes.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// Escaped dots count as dots because the path buffer keeps "%2e" as written; without this
// "/a/%2e%2e/b" would keep its parent step.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// --- IPv4 ---

// Parses one dotted part: decimal, "0x" hex or leading-zero octal. Values are
// capped just above 2^32, which is past every limit the caller checks.
std::optional<uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here, and it counts as zero. A lone "0" is too short for either prefix
  // and is read as decimal.
  if (in.empty()) return 0;
  constexpr uint64_t kCap = (uint64_t{1} << 32) + 1;
  uint64_t value = 0;
  for (char c : in) {
    int digit;
    if (radix == 16 && is_ascii_hex(c)) digit = hex_value(c);
    else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // Capping at each step keeps the next multiplication far below 64 bits however many digits
    // follow, while the value stays too large for each limit in parse_ipv4.
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." still counts as numeric. split_dots returns at
  // least one part, which makes back() valid.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view in) {
  auto parts = split_dots(in);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t ipv4 = numbers.back();
  // Earlier numbers go in from the top byte down: for "1.2.3" that adds 1 << 24 and 2 << 16 to 3.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return std::to_string((ipv4 >> 24) & 0xFF) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
         std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
}

// --- IPv6 ---

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto c = [&](size_t at) -> int { return at < in.size() ? static_cast<unsigned char>(in[at]) : kEof; };

  // A leading colon is legal only as part of "::". Both are consumed here, so the loop never has
  // to handle a single one at the start.
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    // Records the index after the gap and counts the gap itself as one piece, which stands for at
    // least one zero.
    compress = ++piece;
  }
  while (c(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (c(p) == ':') {
      // A second "::" would leave the length of both gaps undefined.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && is_ascii_hex(c(p))) {
      value = value * 16 + hex_value(c(p));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted decimal number, so the position goes back
      // and they are read again in base ten.
      p -= length;
      // The dotted form fills two pieces, so at most six may come before it.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_ascii_digit(c(p))) return std::nullopt;
        while (is_ascii_digit(c(p))) {
          const unsigned number = c(p) - '0';
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share one piece, the first as its high byte: 1 then 2 gives 0x0102. The
        // index moves on after the second and the fourth number.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single colon must have something after it, so "1:" fails. In "1::" the second colon is
      // still there and is taken by the compression branch.
      if (c(p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the gap to the end. For "1::2" compress is 2 and piece is 3, so one
    // swap puts the 2 from index 2 into index 7 and leaves zeros between.
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<size_t> compress;
  // Starting at 1 means a single zero piece is written as 0. The strict comparison below lets the
  // first of two equally long runs win.
  size_t best_len = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) { ++i; continue; }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before already wrote its own colon, so one more completes "::"; at index 0 there
      // is none and both are written.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (address[i] >> shift) & 0xF;
      // Drops leading zeros, but the last nibble is written in any case, so a zero piece gives "0"
      // and not an empty string.
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- domain to ASCII ---

// One libidn2 conversion: its result code and, on success, its output.
std::pair<int, std::string> idn2_convert(const std::string& input, int flags) {
  // libidn2 reads a C string; a NUL would cut the label short. Its mapping
  // refuses every C0 control anyway.
  if (input.find('\0') != std::string::npos) return {IDN2_DISALLOWED, {}};
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
  // Success without a buffer is turned into an allocation error, since building a string from a
  // null pointer is undefined.
  if (rc == IDN2_OK && raw == nullptr) rc = IDN2_MALLOC;
  std::string out = rc == IDN2_OK ? std::string(raw) : std::string();
  // The library allocated the buffer, so it goes back through the library's own free, after the
  // copy above has been made.
  idn2_free(raw);
  return {rc, std::move(out)};
}

// Code points that the IDNA mapping turns into "_".
bool maps_to_low_line(uint32_t cp) {
  return cp == 0xFE33 || cp == 0xFE34 || (cp >= 0xFE4D && cp <= 0xFE4F) || cp == 0xFF3F;
}

// The four code points that transitional and non-transitional processing
// treat differently.
bool is_deviation(uint32_t cp) {
  return cp == 0x00DF || cp == 0x03C2 || cp == 0x200C || cp == 0x200D;
}

// libidn2 in non-transitional mode refuses symbols that UTS #46 keeps valid
// though IDNA2008 does not (emoji, for one); its transitional mode takes them
// but skips the label checks (Bidi rule, joiners, leading marks). Without a
// deviation code point both modes map alike, so the label is converted
// transitionally and checked non-transitionally with each such symbol
// replaced by "_", which shares their Bidi class. An A-label is checked
// through the label it decodes to and kept as written, lower-cased.
std::pair<int, std::string> idn2_convert_with_symbols(const std::string& input) {
  auto converted = idn2_convert(input, IDN2_NONTRANSITIONAL);
  // Only the "disallowed" answer is worth a second look; success and other errors are final. The
  // NUL test keeps the calls below, which also take C strings, from seeing a shortened label.
  if (converted.first != IDN2_DISALLOWED || input.find('\0') != std::string::npos)
    return converted;
  const bool a_label = starts_with_xn(input);
  std::string label = input;
  if (a_label) {
    char* raw = nullptr;
    int rc = idn2_to_unicode_8z8z(input.c_str(), &raw, 0);
    if (rc == IDN2_OK && raw == nullptr) rc = IDN2_MALLOC;
    label = rc == IDN2_OK ? std::string(raw) : std::string();
    idn2_free(raw);
    if (rc != IDN2_OK) return {rc, {}};
  }
  std::string checked;
  bool has_deviation = false;
  for (size_t i = 0; i < label.size();) {
    const size_t start = i;
    const uint32_t cp = next_code_point(label, i);
    if (is_deviation(cp)) {
      // Transitional mode would change this code point or drop it, so a label typed with one keeps
      // its refusal. An A-label goes on, because its own text is returned and not a new
      // conversion.
      if (!a_label) return converted;
      has_deviation = true;
    }
    // Each code point is tried alone. One that fails strictly but passes transitionally is a
    // symbol and becomes "_"; one that fails both ways stays in place and makes the check below
    // fail.
    const std::string one(label.substr(start, i - start));
    if (cp >= 0x80 && idn2_convert(one, IDN2_NONTRANSITIONAL).first == IDN2_DISALLOWED &&
        idn2_convert(one, IDN2_TRANSITIONAL).first == IDN2_OK)
      checked += '_';
    else
      checked += one;
  }
  const auto check = idn2_convert(checked, IDN2_NONTRANSITIONAL);
  if (check.first != IDN2_OK) return check;
  // Reached only without a deviation code point, so the transitional result is also the
  // non-transitional one.
  if (!a_label) return idn2_convert(input, IDN2_TRANSITIONAL);
  // The A-label must be the one its label encodes to.
  if (!has_deviation) {
    const auto again = idn2_convert(label, IDN2_TRANSITIONAL);
    if (again.first != IDN2_OK || again.second != lower_ascii(input)) return {IDN2_DISALLOWED, {}};
  }
  return {IDN2_OK, lower_ascii(input)};
}

// Whether `label` starts with "xn--" once mapped: leading code points that
// map to nothing (a soft hyphen) or to ASCII (full-width letters) count as
// what they map to.
bool maps_to_xn_prefix(std::string_view label) {
  std::string prefix;
  for (size_t i = 0; i < label.size() && prefix.size() < 4;) {
    const size_t start = i;
    const uint32_t cp = next_code_point(label, i);
    if (cp < 0x80) {
      prefix += to_lower(static_cast<char>(cp));
      continue;
    }
    const auto [rc, mapped] = idn2_convert(std::string(label.substr(start, i - start)),
                                           IDN2_NONTRANSITIONAL);
    // A single code point that converts to an "xn--" label maps to something non-ASCII, so it
    // cannot be part of the ASCII prefix and the scan ends.
    if (rc != IDN2_OK || starts_with_xn(mapped)) break;
    prefix += mapped;
  }
  return starts_with_xn(prefix);
}

// An A-label whose basic code points include ASCII punctuation, which
// libidn2 refuses: checked with that punctuation as "_" (see
// idna_label_to_ascii) and kept as written, lower-cased.
std::optional<std::string> a_label_with_punctuation(std::string_view label) {
  const size_t delimiter = label.rfind('-');
  // The last '-' separates the basic code points from the encoded tail. At index 3 or lower it
  // belongs to the prefix itself, so the label has no basic part to repair.
  if (delimiter == std::string_view::npos || delimiter <= 3) return std::nullopt;
  std::string checked(label);
  bool replaced = false;
  for (size_t i = 4; i < delimiter; ++i) {
    if (!is_ascii_alnum(checked[i]) && checked[i] != '-' && checked[i] != '_') {
      checked[i] = '_';
      replaced = true;
    }
  }
  // If nothing was replaced, the label was already refused in this very form, so there is no point
  // in asking again.
  if (!replaced || idn2_convert_with_symbols(checked).first != IDN2_OK) return std::nullopt;
  return lower_ascii(label);
}

// UTS #46 ToASCII of one label holding a non-ASCII code point or an "xn--"
// prefix, non-transitional, without the hyphen checks and with ASCII
// punctuation allowed (UseSTD3ASCIIRules off), as browsers apply it.
//
// libidn2 refuses hyphens at the start, end or third and fourth positions and
// ASCII punctuation other than "-" and "_" in such labels. Those ASCII code
// points map to themselves and, as far as the Bidi rule goes, every one of
// them behaves like "_", so they are handed to libidn2 as "_" and put back in
// the basic code points at the front of the Punycode result (whose encoded
// tail depends only on the positions of the non-ASCII code points). That is
// only unambiguous when no non-ASCII code point maps to "_", and "=" followed
// by U+0338 composes under NFC, so such labels go through unchanged, as do
// labels that begin "xn--" once mapped, which must stay recognisable as
// Punycode.
std::optional<std::string> idna_label_to_ascii(std::string_view label) {
  bool non_ascii = false;
  bool substitutable = true;
  std::string substituted;
  std::vector<char> originals;
  for (size_t i = 0; i < label.size();) {
    const size_t start = i;
    const uint32_t cp = next_code_point(label, i);
    if (cp >= 0x80) {
      non_ascii = true;
      if (maps_to_low_line(cp) || cp == 0x0338) substitutable = false;
      substituted.append(label.substr(start, i - start));
      continue;
    }
    // '-' and '_' are replaced and recorded as well. Every "_" in the basic part then stands for
    // one entry of originals, in order, which the restoring loop relies on.
    if (!is_ascii_alnum(static_cast<int>(cp))) {
      originals.push_back(static_cast<char>(cp));
      substituted += '_';
    } else {
      substituted += static_cast<char>(cp);
    }
  }
  // An all-ASCII label gets here only because of its "xn--" prefix, so it is checked as an
  // existing A-label rather than encoded.
  if (!non_ascii) {
    auto [rc, result] = idn2_convert_with_symbols(std::string(label));
    if (rc == IDN2_OK) return result;
    return a_label_with_punctuation(label);
  }
  const bool substitute = substitutable && !originals.empty() && !maps_to_xn_prefix(label);

  auto [rc, result] = idn2_convert_with_symbols(substitute ? substituted : std::string(label));
  if (rc != IDN2_OK) return std::nullopt;
  if (!substitute) return result;

  // The basic code points end at the last "-" of an A-label; an all-ASCII
  // result (the label mapped to ASCII) holds them all.
  const bool a_label = starts_with_xn(result);
  size_t basic_end = result.size();
  if (a_label) {
    const size_t delimiter = result.rfind('-');
    // Without basic code points the last '-' is the one at index 3, and the range from 4 to 4 is
    // empty.
    basic_end = delimiter > 3 ? delimiter : 4;
  }
  size_t next = 0;
  // Takes the originals back in reading order. "é-b!" goes in as "é_b_" with '-' and '!' saved,
  // and the two underscores before the delimiter become '-' and '!' again.
  for (size_t i = a_label ? 4 : 0; i < basic_end && next < originals.size(); ++i)
    if (result[i] == '_') result[i] = originals[next++];
  // A saved character without a slot means that the result does not match the input position for
  // position, so the label is refused rather than returned with characters missing.
  if (next != originals.size()) return std::nullopt;
  return result;
}

// Splits on the full stops that the IDNA mapping turns into ".": U+002E,
// U+3002, U+FF0E and U+FF61.
std::vector<std::string_view> split_domain_labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  for (size_t i = 0; i < domain.size();) {
    const size_t at = i;
    const uint32_t cp = next_code_point(domain, i);
    if (cp == '.' || cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61) {
      // Cuts at the start of the separator and resumes after it, as the separator may take three
      // bytes. Empty labels are kept, so a trailing dot survives the conversion.
      labels.push_back(domain.substr(start, at - start));
      start = i;
    }
  }
  labels.push_back(domain.substr(start));
  return labels;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string result;
  // The common case, plain ASCII without Punycode, needs only lower-casing and no call into
  // libidn2.
  if (ascii) {
    bool has_xn = false;
    for (auto label : split_dots(domain)) has_xn = has_xn || starts_with_xn(label);
    if (!has_xn) result = lower_ascii(domain);
  }
  // An empty result means that some label has the "xn--" prefix or that the domain is empty; the
  // latter stays empty and is refused below.
  if (!ascii || result.empty()) {
    bool first = true;
    for (auto label : split_domain_labels(domain)) {
      if (!first) result += '.';
      first = false;
      bool label_ascii = true;
      for (char c : label) label_ascii = label_ascii && static_cast<unsigned char>(c) < 0x80;
      if (label_ascii && !starts_with_xn(label)) {
        result += lower_ascii(label);
        continue;
      }
      auto converted = idna_label_to_ascii(label);
      if (!converted) return std::nullopt;
      result += *converted;
    }
  }
  if (result.empty()) return std::nullopt;
  // Checked on the final text, because percent-decoding can bring in delimiters: "a%2Fb" arrives
  // as "a/b" and is refused here.
  for (char c : result)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

// Used for schemes that are not special. Escapes and letter case stay as written, and an empty
// host is accepted.
std::optional<std::string> parse_opaque_host(std::string_view in) {
  for (char c : in)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  std::string out;
  percent_encode_into(out, in, in_c0_control_set);
  return out;
}

std::optional<std::string> parse_host(std::string_view in, bool is_opaque) {
  if (!in.empty() && in.front() == '[') {
    // The first test also rejects a lone "[", whose last character is not "]".
    if (in.back() != ']' || in.size() < 2) return std::nullopt;
    auto address = parse_ipv6(in.substr(1, in.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(in);
  const std::string domain = percent_decode(in);
  // A percent-decoded host that is not UTF-8 would decode to U+FFFD, which
  // IDNA refuses.
  if (!is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority,
  Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Working result of the state machine. An absent host differs from an empty one, and a path is
// held either as segments or, with opaque_path set, as one string in opaque.
struct Parsed {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<int> port;
  std::vector<std::string> path;
  bool opaque_path = false;
  std::string opaque;
  std::optional<std::string> query, fragment;
};

void shorten_path(Parsed& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

std::optional<Parsed> run_parser(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  // Works on a filtered copy, so the index arithmetic below counts only bytes that belong to the
  // URL and a line break inside a scheme or host has no effect.
  std::string input;
  input.reserve(end - begin);
  for (size_t i = begin; i < end; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input += raw[i];

  // buffer collects the current component and is emptied when that component is stored. The flags
  // matter only between the authority and the end of the host.
  Parsed url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<size_t>(i)]) : kEof;
  };

  // A state that wants the next one to see the same byte steps p back, and the increment here
  // cancels that. p is signed because it can reach -1 in arithmetic and at() accepts any index.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += to_lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base URL
        }
        break;

      case State::Scheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') ++p;
        else --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier '@' turned out to be part of the credentials, so it is put back in escaped
          // form: "a@b@host" gives the user name "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first ':' separates name and password; later ones belong to the password
            // and are encoded as "%3A".
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_into(password_token_seen ? url.password : url.username,
                                std::string_view(&ch, 1), in_userinfo_set);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Whether the text was credentials or host is known only now. Stepping back over the
          // buffer and one more byte lets the Host state read it again from its first byte.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" only the one after "]"
        // starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            long value = 0;
            for (char d : buffer) {
              value = value * 10 + (d - '0');
              // Tested after each digit, so a long run of digits cannot overflow, while leading
              // zeros are harmless: "00080" is 80.
              if (value > 65535) return std::nullopt;
            }
            const int port = static_cast<int>(value);
            if (default_port(url.scheme) == port) url.port.reset();
            else url.port = port;
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          // The buffer is deliberately not cleared in this branch, as the Path state goes on with
          // it.
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/..." keeps the drive letter as the first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // "localhost" and no host mean the same for files and are stored alike, as the empty
            // string.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          // A special URL gets a path even when the text ends here: Path then sees the end, stores
          // one empty segment and the result is "/".
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // A dot segment at the end still names a directory, so an empty segment keeps the
            // trailing slash: "/a/b/.." becomes "/a/" and not "/a".
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment can be a drive, and "C|" is stored as "C:" so that
            // shorten_path will keep it.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          const char ch = static_cast<char>(c);
          // Bytes are encoded as they arrive, so the stored segment is final. Dots and '%' are not
          // encoded, which lets the dot tests above work on the buffer.
          percent_encode_into(buffer, std::string_view(&ch, 1), in_path_set);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_into(url.opaque, std::string_view(&ch, 1), in_c0_control_set);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // Special schemes also escape the single quote. The query already exists as an empty
          // string, so a bare "?" stays distinct from no query.
          if (special) percent_encode_into(*url.query, buffer, in_special_query_set);
          else percent_encode_into(*url.query, buffer, in_query_set);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          const char ch = static_cast<char>(c);
          percent_encode_into(*url.fragment, std::string_view(&ch, 1), in_fragment_set);
        }
        break;
    }
    // A state that stepped back at the end leaves p below n, so the loop runs again and its
    // successor also sees the end. It stops once a state has taken the end itself.
    if (c == kEof && p >= n) break;
  }
  return url;
}

}  // namespace

std::string WhatwgUrl::href() const {
  std::string out = scheme + ":";
  if (has_host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host_and_port();
  } else if (path.starts_with("//")) {
    // Without a host, a path starting with an empty segment would read back
    // as an authority.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string WhatwgUrl::host_and_port() const {
  if (!has_host) return {};
  // The parser has already dropped default ports, so a port that is present is printed. An IPv6
  // host carries its brackets, which keeps the added colon unambiguous.
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

std::string WhatwgUrl::origin() const {
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp")
    return scheme + "://" + host_and_port();
  if (scheme == "blob") {
    // A blob URL's origin is that of the http(s) URL it wraps.
    auto inner = parse_whatwg_url(path);
    // Only http and https are followed, and their origin() does not parse again, so a nested
    // "blob:blob:..." ends at "null" after one step.
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
  }
  return "null";
}

std::optional<WhatwgUrl> parse_whatwg_url(std::string_view input) {
  // Must come first: the parser keeps bytes as they are, and the label code decodes without
  // checking for bad sequences.
  if (!is_valid_utf8(input)) return std::nullopt;
  auto parsed = run_parser(input);
  if (!parsed) return std::nullopt;
  WhatwgUrl url;
  url.scheme = std::move(parsed->scheme);
  url.username = std::move(parsed->username);
  url.password = std::move(parsed->password);
  url.has_host = parsed->host.has_value();
  if (parsed->host) url.host = std::move(*parsed->host);
  url.port = parsed->port;
  if (parsed->opaque_path) {
    url.path = std::move(parsed->opaque);
  } else {
    // Each segment brings its own slash: one empty segment gives "/", no segments give an empty
    // path, and "a" followed by an empty segment gives "/a/".
    for (const auto& segment : parsed->path) url.path += "/" + segment;
  }
  url.query = std::move(parsed->query);
  url.fragment = std::move(parsed->fragment);
  return url;
}

}  // namespace qv::url
