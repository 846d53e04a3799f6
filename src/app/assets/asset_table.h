#pragma once
// The layout of the generated asset table and the hash that both the
// generator and the lookup use. Internal to qv_assets and tools/embed_assets:
// the two must agree bit for bit, so neither has a copy of its own.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/assets.h"

namespace qv::app::asset_table {

// A key's hash is computed once; its three parts pick the bucket and, with
// the bucket's displacement, the slot.
struct KeyHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

constexpr std::uint64_t mix64(std::uint64_t k) noexcept {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

constexpr KeyHash hash_key(std::string_view key, std::uint64_t seed) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix64(seed);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h = mix64(h);
  const std::uint64_t h2 = mix64(h ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(h),
          static_cast<std::uint32_t>(h2)};
}

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// Slot of a key among `slot_count` slots (wrapping arithmetic on purpose).
constexpr std::uint32_t slot_of(const KeyHash& h, Displacement d, std::uint32_t slot_count) noexcept {
  const std::uint64_t mixed = std::uint64_t{d.d2} + std::uint64_t{h.f1} * d.d1 + h.f2;
  return static_cast<std::uint32_t>(mixed % slot_count);
}

struct HtmlScriptHashes {
  std::string_view html_path;
  std::span<const std::string_view> hashes;
};

struct Table {
  std::uint64_t seed;
  std::span<const Displacement> displacements;  // one per bucket
  std::span<const EmbeddedAsset> slots;         // the asset of slot i at i
  std::span<const std::string_view> script_hashes;
  std::span<const HtmlScriptHashes> inline_script_hashes;
};

// Defined by the generated source.
const Table& embedded_table() noexcept;

}  // namespace qv::app::asset_table
