#pragma once
// The resource manifest: the platform's list of the shop's resources that a
// run may mirror, fetched from the sync route under the reserved resource
// name "resources", and how each of them is paged.
//
// parse_wire_manifest turns the parsed answer (or the manifest read back
// from its stored canonical record) into a ResourceCatalog. Any violation
// refuses the whole manifest with InvalidResponse; no partial manifest is
// ever used.
//
// The manifest object:
//   total      plain JSON integer (digits only) equal to the entry count
//   resources  array of 1..128 entries
// Each entry (members not named here are ignored; a repeated member keeps
// its last value):
//   name               string, a valid resource name, unique
//   response_key       string, equal to name byte for byte
//   scope              string, 1..256 bytes, no control character
//   permission_region  string, 1..128 bytes, no control character
//   dependencies       array of at most 128 valid names, none twice, each
//                      the name of an entry; no cycle (nor self-reference)
//   supports_deleted   boolean
//   retention_days     optional plain JSON integer 1..36500 or null
//   description        string, 0..8192 bytes, no control character
//   pagination         optional "keyset-v1" or null (offset paging)
//   sync_mode          optional "incremental", "full-snapshot" or null
//                      ("incremental")
// The manifest must list "resources" and "shop". Only "shop" may be a full
// snapshot paged by offset.
//
// Pure functions; callable from any thread. A catalog is plain data and may
// be read from many threads at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "contract/sync_error.h"

namespace qv::sync {

// The manifest's own entry, never planned or requested.
inline constexpr std::string_view kManifestResource = "resources";
// The shop's own record; every manifest lists it.
inline constexpr std::string_view kShopResource = "shop";

inline constexpr std::size_t kMaxManifestResources = 128;
inline constexpr std::size_t kMaxResourceDependencies = 128;
inline constexpr std::uint32_t kMaxRetentionDays = 36500;

// How a resource is read: by offset or keyset cursor, and incrementally or
// whole every time.
enum class ResourceMode : std::uint8_t {
  OffsetIncremental,
  KeysetIncremental,
  OffsetSnapshot,  // "shop" only
  KeysetSnapshot,
};

// Pages by keyset cursor (KeysetIncremental, KeysetSnapshot).
bool uses_keyset_cursor(ResourceMode mode) noexcept;
// Read whole on every run (OffsetSnapshot, KeysetSnapshot).
bool is_full_snapshot(ResourceMode mode) noexcept;

// One accepted manifest entry.
struct WireResource {
  std::string name;
  std::string response_key;  // equals name
  std::string scope;
  std::string permission_region;
  std::vector<std::string> dependencies;  // in the server's order
  bool supports_deleted = false;
  std::optional<std::uint32_t> retention_days;  // none: no age limit
  std::string description;
  ResourceMode mode = ResourceMode::OffsetIncremental;

  bool operator==(const WireResource&) const = default;
};

// The validated manifest, owned by the run that fetched it.
struct ResourceCatalog {
  std::vector<WireResource> resources;  // in the server's order
  json::Value document;                 // the manifest exactly as parsed
  // Name -> position in `resources`, one slot per entry.
  std::map<std::string, std::size_t, std::less<>> index;

  // The entry whose name equals `name` exactly; nullptr when none.
  const WireResource* find(std::string_view name) const;
  // Its position in `resources`.
  std::optional<std::size_t> position(std::string_view name) const;
};

// Validates a manifest; InvalidResponse on the first violation. The value
// is kept as the catalog's document.
std::expected<ResourceCatalog, SyncErrorCode> parse_wire_manifest(json::Value document);

}  // namespace qv::sync
