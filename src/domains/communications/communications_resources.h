#pragma once
// The communications resource table and the per-resource dispatch of the
// normalizer. The table itself is declared with the record type in
// communications_record.h (the store and the sync engine read it there);
// this header names the rule sets the dispatch calls.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"
#include "domains/communications/communications_record.h"

namespace qv::communications {

inline constexpr std::uint32_t kDefaultLogRetentionDays = 30;
inline constexpr std::uint32_t kMaxLogRetentionDays = 36'500;

// The index of `column` in the resource's own columns; none when absent.
std::optional<std::size_t> column_index(const CommunicationsResource& resource, std::string_view column) noexcept;

}  // namespace qv::communications
