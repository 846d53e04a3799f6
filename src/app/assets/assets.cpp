/*
 * Finds front-end files in the generated table and unpacks them. A request path goes through
 * resolve_app_asset, which tries its candidate keys with find_asset; the entry found still holds
 * Brotli data until decompress is called on it. The table is only read, so pointers and spans into
 * it can be shared.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "app/assets/asset_table.h"

namespace qv::app {

using asset_table::embedded_table;

const EmbeddedAsset* find_asset(std::string_view path) noexcept {
  const auto& table = embedded_table();
  // With no slots, slot_of would take a remainder by zero.
  if (table.slots.empty()) return nullptr;
  const auto hash = asset_table::hash_key(path, table.seed);
  const auto displacement = table.displacements[hash.bucket % table.displacements.size()];
  const auto& candidate =
      table.slots[asset_table::slot_of(hash, displacement, static_cast<std::uint32_t>(table.slots.size()))];
  // The hash sends every string to some slot, so an unknown path lands on another file's entry;
  // this comparison turns it away.
  return candidate.path == path ? &candidate : nullptr;
}

std::span<const EmbeddedAsset> all_assets() noexcept { return embedded_table().slots; }

std::span<const std::string_view> script_hashes() noexcept { return embedded_table().script_hashes; }

std::span<const std::string_view> inline_script_hashes(std::string_view html_path) noexcept {
  const auto entries = embedded_table().inline_script_hashes;
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const auto& e) { return e.html_path == html_path; });
  return it == entries.end() ? std::span<const std::string_view>{} : it->hashes;
}

std::string_view asset_error_name(AssetError error) noexcept {
  switch (error) {
    case AssetError::corrupt: return "corrupt";
    case AssetError::size_mismatch: return "size_mismatch";
  }
  return "unknown";
}

std::expected<std::string, AssetError> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // In and out: the room in the buffer before the call, the bytes produced after it.
  std::size_t written = out.size();
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &written,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    // Also the answer for a stream longer than recorded: the buffer ran out.
    return std::unexpected(AssetError::corrupt);
  }
  // Only a short stream gets here: with 100 bytes recorded, 80 decoded is a mismatch, while 120
  // has already failed above.
  if (written != asset.size) return std::unexpected(AssetError::size_mismatch);
  return out;
}


const EmbeddedAsset* resolve_app_asset(std::string_view path) {
  for (const auto& candidate : app_asset_candidates(path)) {
    if (const auto* asset = find_asset(candidate)) return asset;
  }
  return nullptr;
}

}  // namespace qv::app
