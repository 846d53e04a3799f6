#pragma once
// Checks for identifiers that arrive from the page. Each trims the text,
// bounds its length in bytes, restricts its characters and returns the
// trimmed copy, which the caller uses from then on. No check says which rule
// failed, and none logs the refused text.
//
// Pure functions; callable from any thread.

#include <expected>
#include <string>
#include <string_view>

#include "contract/sync_error.h"

namespace qv::sync {

// 1..128 bytes of UTF-8 without control characters; else NotAuthenticated.
std::expected<std::string, SyncErrorCode> validate_account_id(std::string_view text);

// 1..128 of [A-Za-z0-9_-]; else InvalidShopId.
std::expected<std::string, SyncErrorCode> validate_shop_id(std::string_view text);

// 1..18 ASCII digits, first not '0'; else InvalidRequest. Stays text: 18
// digits always fit a signed 64-bit integer should a caller need one.
std::expected<std::string, SyncErrorCode> validate_numeric_id(std::string_view text);

}  // namespace qv::sync
