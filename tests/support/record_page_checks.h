#pragma once
// Building records and reading a page's warning counts in the tests of
// page parsers.
//
// Header-only. Test thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/json_reading.h"
#include "sync/sync_warnings.h"

namespace qv::test {

// `base` with the members of `changes` set (an empty optional removes the
// member).
inline json::Value edited(std::string_view base,
                          std::vector<std::pair<std::string, std::optional<json::Value>>> changes) {
  json::Value record = parsed(base);
  for (auto& [name, value] : changes) {
    if (value) {
      record.as_object().set(name, std::move(*value));
    } else {
      record.as_object().erase(name);
    }
  }
  return record;
}

// "code=count;" per code, in code order.
inline std::string counts_text(const sync::RejectionCounts& counts) {
  std::string out;
  for (const auto& [code, count] : counts) out += code + "=" + std::to_string(count) + ";";
  return out;
}

}  // namespace qv::test
