#pragma once
// Builds the perfect-hash layout of the asset table: a seed and one
// displacement per bucket such that every key lands in a slot of its own
// among exactly as many slots as there are keys (hash and displace).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/assets/asset_table.h"

namespace qv::tools {

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<app::asset_table::Displacement> displacements;
  std::vector<std::uint32_t> slot_of_key;  // slot_of_key[i]: where keys[i] went
};

// nullopt when keys repeat (no layout can separate them) or, in theory, when
// no seed of the search works.
std::optional<PerfectHash> build_perfect_hash(std::span<const std::string> keys);

}  // namespace qv::tools
