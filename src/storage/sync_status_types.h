#pragma once
// Records of the sync status read.
//
// Plain data; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace qv::storage {

// The state of one resource of an account's shop: its checkpoint, joined
// with its row in the current run when there is one.
struct SyncResourceState {
  bool in_current_run = false;
  std::string resource;
  std::string phase;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t pages_applied = 0;
  std::uint64_t warning_count = 0;
  std::optional<std::string> next_retry_at;
  std::optional<std::string> error_code;

  bool operator==(const SyncResourceState&) const = default;
};

}  // namespace qv::storage
