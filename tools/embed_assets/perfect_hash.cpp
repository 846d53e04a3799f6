#include "perfect_hash.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string_view>

namespace qv::tools {
namespace {

using app::asset_table::Displacement;
using app::asset_table::hash_key;
using app::asset_table::KeyHash;
using app::asset_table::slot_of;

constexpr std::uint32_t kKeysPerBucket = 4;
constexpr int kSeedsToTry = 1000;

// One seed: places the largest buckets first, each with the first
// displacement that puts all its keys in free slots.
std::optional<PerfectHash> try_seed(std::span<const std::string> keys, std::uint64_t seed) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  const std::uint32_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<KeyHash> hashes(n);
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < n; ++i) {
    hashes[i] = hash_key(keys[i], seed);
    buckets[hashes[i].bucket % bucket_count].push_back(i);
  }
  std::vector<std::uint32_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHash result;
  result.seed = seed;
  result.displacements.assign(bucket_count, Displacement{0, 0});
  result.slot_of_key.assign(n, 0);
  std::vector<bool> taken(n, false);
  // Slots tried for the bucket at hand, stamped with the attempt number so
  // the marks need no clearing between attempts.
  std::vector<std::uint64_t> tried_in(n, 0);
  std::uint64_t attempt = 0;
  std::vector<std::uint32_t> placed;

  for (std::uint32_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool done = false;
    for (std::uint32_t d1 = 0; d1 < n && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !done; ++d2) {
        ++attempt;
        placed.clear();
        bool fits = true;
        for (std::uint32_t k : members) {
          const std::uint32_t slot = slot_of(hashes[k], Displacement{d1, d2}, n);
          if (taken[slot] || tried_in[slot] == attempt) {
            fits = false;
            break;
          }
          tried_in[slot] = attempt;
          placed.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < members.size(); ++j) {
          taken[placed[j]] = true;
          result.slot_of_key[members[j]] = placed[j];
        }
        result.displacements[b] = Displacement{d1, d2};
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
    return std::nullopt;
  }
  if (keys.empty()) return PerfectHash{};
  // The seeds follow a fixed sequence, so the same files give the same table.
  std::uint64_t seed = 0;
  for (int i = 0; i < kSeedsToTry; ++i) {
    seed = app::asset_table::mix64(seed + 0x9e3779b97f4a7c15ULL);
    if (auto found = try_seed(keys, seed)) return found;
  }
  return std::nullopt;
}

}  // namespace qv::tools
