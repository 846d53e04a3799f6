#pragma once
// Writers for members the store's JSON answers share.
//
// Pure; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qv::storage {

// The member `key` with the text, or null when there is none: an absent
// value is still written, so readers always find every member.
void write_optional_text(json::Writer& w, std::string_view key,
                         const std::optional<std::string>& value);

}  // namespace qv::storage
