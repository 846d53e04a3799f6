#include "storage/validators.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"

namespace qv::storage {

namespace {

constexpr std::size_t kMaxDecimalBytes = 192;
constexpr std::size_t kMaxIdentifierBytes = 128;
constexpr std::size_t kMaxDisplayChars = 100;
constexpr std::size_t kMaxResourceNameBytes = 64;
constexpr std::size_t kMaxRangeBoundBytes = 64;

// Digits only, no leading "0", parsed without overflow.
template <class Int>
std::optional<Int> parse_positive(std::string_view text, std::size_t max_digits) noexcept {
  if (text.empty() || text.size() > max_digits || text.front() == '0' || !text::all_ascii_digits(text)) {
    return std::nullopt;
  }
  Int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_lower_alnum(char c) noexcept { return (c >= 'a' && c <= 'z') || text::is_ascii_digit(c); }

}  // namespace

bool is_noncanonical_fraction(std::optional<std::string_view> fraction) noexcept {
  if (!fraction) return false;
  return !text::all_ascii_digits(*fraction) || fraction->back() == '0';
}

std::expected<void, SyncErrorCode> validate_decimal_text(std::string_view text) noexcept {
  const auto invalid = std::unexpected(SyncErrorCode::InvalidResponse);
  if (text.empty() || text.size() > kMaxDecimalBytes || text.front() == '+' || text.front() == '-') {
    return invalid;
  }
  const auto point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  std::optional<std::string_view> fraction;
  if (point != std::string_view::npos) {
    fraction = text.substr(point + 1);
    if (fraction->find('.') != std::string_view::npos) return invalid;
  }
  if (!text::all_ascii_digits(integer) || (integer.size() > 1 && integer.front() == '0')) return invalid;
  if (is_noncanonical_fraction(fraction)) return invalid;
  return {};
}

std::optional<std::uint64_t> parse_positive_id(std::string_view text) noexcept {
  return parse_positive<std::uint64_t>(text, 20);
}

std::optional<std::int64_t> parse_positive_id_i64(std::string_view text) noexcept {
  return parse_positive<std::int64_t>(text, 19);
}

std::optional<std::string_view> canonical_positive_id_text(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!text::all_ascii_digits(text)) return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  if (!parse_positive_id(text)) return std::nullopt;
  return text;
}

bool is_valid_identifier_text(std::string_view text) noexcept {
  return !text.empty() && text.size() <= kMaxIdentifierBytes && text::trim(text).size() == text.size() &&
         !text::has_control(text);
}

bool is_valid_optional_display_text(std::optional<std::string_view> text) noexcept {
  if (!text) return true;
  const auto count = text::char_count(*text);  // nullopt for invalid UTF-8
  if (!count || *count == 0 || *count > kMaxDisplayChars || text::has_control(*text)) return false;
  std::size_t front = 0;
  std::size_t back = text->size();
  const auto first = text::decode_next(*text, front);
  const auto last = text::decode_prev(*text, back);
  return first && last && !text::is_white_space(*first) && !text::is_white_space(*last);
}

bool is_valid_resource_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxResourceNameBytes) return false;
  if (!is_lower_alnum(name.front()) || !is_lower_alnum(name.back())) return false;
  char previous = '\0';
  for (const char c : name) {
    if (!is_lower_alnum(c) && c != '-') return false;
    if (c == '-' && previous == '-') return false;
    previous = c;
  }
  return true;
}

std::expected<void, SyncErrorCode> validate_resource_name(std::string_view name) noexcept {
  if (!is_valid_resource_name(name) || name == "resources") {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::optional<time::Instant> parse_remote_timestamp(std::string_view text) noexcept {
  if (auto instant = time::parse_rfc3339(text)) return instant;
  return time::parse_pattern_datetime_utc(text);
}

std::expected<time::Instant, SyncErrorCode> parse_date_range_bound(std::string_view text) noexcept {
  if (text.empty() || text.size() > kMaxRangeBoundBytes || text::has_control(text)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  if (auto instant = parse_remote_timestamp(text)) return *instant;
  if (auto day = time::parse_pattern_date_utc(text)) return *day;
  return std::unexpected(SyncErrorCode::InvalidRequest);
}

std::expected<std::optional<std::string>, SyncErrorCode> advance_cursor_watermark(
    std::optional<std::string_view> stored, std::optional<std::string_view> newest) {
  std::optional<time::Instant> stored_instant;
  if (stored) {
    stored_instant = parse_remote_timestamp(*stored);
    if (!stored_instant) return std::unexpected(SyncErrorCode::Database);
  }
  if (!newest) {
    if (!stored) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(*stored)};
  }
  const auto newest_instant = parse_remote_timestamp(*newest);
  if (!newest_instant) return std::unexpected(SyncErrorCode::InvalidResponse);
  const auto candidate = time::add_seconds(*newest_instant, -1);
  if (!candidate) return std::unexpected(SyncErrorCode::InvalidResponse);

  const bool keep_stored = stored_instant && *stored_instant > *candidate;
  auto text = time::format_utc_millis(keep_stored ? *stored_instant : *candidate);
  if (!text) return std::unexpected(keep_stored ? SyncErrorCode::Database : SyncErrorCode::InvalidResponse);
  return std::optional<std::string>{std::move(*text)};
}

}  // namespace qv::storage
