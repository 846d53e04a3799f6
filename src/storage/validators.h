#pragma once
// Checks that decide whether a text is in the one form the system accepts
// (money and quantity texts, positive ids, identifiers, display names,
// resource names, platform timestamps) and the sync cursor's watermark rule.
// Shared by the store, the record normalizers and the API layer so that the
// same text is judged alike everywhere. None of them logs.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

// Canonical decimal text: 1..192 bytes, no sign, an integer part of ASCII
// digits without a leading zero ("0" itself allowed), optionally "." and a
// fraction of ASCII digits that does not end in "0". Else InvalidResponse.
std::expected<void, SyncErrorCode> validate_decimal_text(std::string_view text) noexcept;

// The fraction rule of a decimal text. `fraction` is what follows the ".",
// or nullopt when there was no "."; true when it is present and is empty,
// holds a non-digit or ends in "0".
bool is_noncanonical_fraction(std::optional<std::string_view> fraction) noexcept;

// 1..20 ASCII digits, first not "0", at most 2^64-1. No trimming.
std::optional<std::uint64_t> parse_positive_id(std::string_view text) noexcept;

// 1..19 ASCII digits, first not "0", at most 2^63-1. No trimming.
std::optional<std::int64_t> parse_positive_id_i64(std::string_view text) noexcept;

// A positive id as the platform may write it in text: an optional "+" and
// ASCII digits, leading zeros allowed ("+007" is 7), value 1..2^64-1. The
// canonical digits (the form parse_positive_id takes) as a view into
// `text`; else nullopt. No length bound and no trimming.
std::optional<std::string_view> canonical_positive_id_text(std::string_view text) noexcept;

// 1..128 bytes, no white space at either end, no control character.
bool is_valid_identifier_text(std::string_view text) noexcept;

// None passes; a text needs 1..100 characters (not bytes), no control
// character, and neither its first nor its last character white space.
bool is_valid_optional_display_text(std::optional<std::string_view> text) noexcept;

// 1..64 bytes of "a"-"z", "0"-"9" and "-"; first and last a letter or digit;
// no "--".
bool is_valid_resource_name(std::string_view name) noexcept;

// A resource name by is_valid_resource_name other than the manifest's own
// entry "resources"; else InvalidRequest. Run before a name reaches a query.
std::expected<void, SyncErrorCode> validate_resource_name(std::string_view name) noexcept;

// RFC 3339 (any offset, converted to UTC); else the pattern form
// "YYYY-MM-DD HH:MM:SS[.fraction]" taken as UTC (see
// time::parse_pattern_datetime_utc for its white-space rules); else nullopt.
std::optional<time::Instant> parse_remote_timestamp(std::string_view text) noexcept;

// A "from"/"to" bound of a date-range read: 1..64 bytes without control
// characters that parse_remote_timestamp reads, or a calendar date
// "YYYY-MM-DD" that stands for 00:00:00 UTC of that day. Else InvalidRequest.
std::expected<time::Instant, SyncErrorCode> parse_date_range_bound(std::string_view text) noexcept;

// The cursor to store after a page of a resource: one second before the
// newest remote update time seen, but never earlier than the stored cursor.
// Written as "YYYY-MM-DDTHH:MM:SS.mmmZ". Without a newest time the stored
// text comes back unchanged (nullopt when none is stored).
// Fails with Database when the stored cursor cannot be read (whatever the
// newest value) and with InvalidResponse when the newest value cannot be
// read. A result outside years 0000..9999 (reachable only through an offset
// at the very ends of the range) cannot be written and fails the same way:
// Database when it is the stored cursor, else InvalidResponse.
std::expected<std::optional<std::string>, SyncErrorCode> advance_cursor_watermark(
    std::optional<std::string_view> stored, std::optional<std::string_view> newest);

}  // namespace qv::storage
