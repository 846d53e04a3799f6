#pragma once
// Text rules shared by every check: Unicode white space, control characters,
// byte and character bounds. Input is UTF-8; functions that walk characters
// treat an invalid sequence as not acceptable (they never crash on it).
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

// The Unicode White_Space set: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t cp) noexcept;

// U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t cp) noexcept;

// Removes Unicode white space from both ends; inner white space stays.
// Invalid UTF-8 at an end is not white space and stops the trimming.
std::string_view trim(std::string_view s) noexcept;

// True when `s` holds a control character (or is not valid UTF-8).
bool has_control(std::string_view s) noexcept;

// True when `s` is valid UTF-8 (shortest forms, no surrogates, <= U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;

// Number of characters (code points); nullopt for invalid UTF-8.
std::optional<std::size_t> char_count(std::string_view s) noexcept;

// `s` with each byte that starts no valid UTF-8 sequence replaced by
// U+FFFD, so the result is always valid UTF-8.
std::string replace_invalid_utf8(std::string_view s);

// Decodes the character starting at s[pos]; on success advances pos.
// Returns nullopt (pos unchanged) for an invalid or truncated sequence.
std::optional<char32_t> decode_next(std::string_view s, std::size_t& pos) noexcept;

// Decodes the character that ends at s[end-1]; on success moves end back to
// its first byte.
std::optional<char32_t> decode_prev(std::string_view s, std::size_t& end) noexcept;

bool is_ascii_digit(char c) noexcept;
bool all_ascii_digits(std::string_view s) noexcept;  // false for empty

// The whole text as a decimal integer, or none (empty, another character,
// overflow). parse_int64 takes an optional leading '-'; parse_uint64 digits
// only.
std::optional<std::int64_t> parse_int64(std::string_view s) noexcept;
std::optional<std::uint64_t> parse_uint64(std::string_view s) noexcept;

// `s` without one trailing '/', if it has one ("https://host/" ->
// "https://host").
std::string_view without_trailing_slash(std::string_view s) noexcept;

}  // namespace qv::text
