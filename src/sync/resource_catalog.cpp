/*
 * Turns an untrusted manifest document into a catalog in passes that build on each other.
 * read_entry first checks each entry alone and derives its paging mode; parse_wire_manifest then
 * checks what needs the whole list: unique names, the two required entries, dependencies that
 * exist, and last the absence of cycles. The order matters, because the cycle search looks names
 * up without checking that they are found. The first violation in any pass gives up the catalog
 * built so far.
 */
#include "sync/resource_catalog.h"

#include <limits>
#include <utility>

#include "core/text.h"
#include "storage/validators.h"

namespace qv::sync {

namespace {

constexpr std::size_t kMaxScopeBytes = 256;
constexpr std::size_t kMaxPermissionRegionBytes = 128;
constexpr std::size_t kMaxDescriptionBytes = 8192;

constexpr std::string_view kKeysetPagination = "keyset-v1";
constexpr std::string_view kIncrementalMode = "incremental";
constexpr std::string_view kFullSnapshotMode = "full-snapshot";

using Refusal = std::unexpected<SyncErrorCode>;

Refusal refuse() { return Refusal(SyncErrorCode::InvalidResponse); }

// A JSON number written as digits only (no sign, fraction or exponent)
// whose value fits `max`.
std::optional<std::uint64_t> plain_integer(const json::Value& value, std::uint64_t max) {
  if (!value.is_number()) return std::nullopt;
  const std::string_view digits = value.number_text();
  if (!text::all_ascii_digits(digits)) return std::nullopt;
  std::uint64_t result = 0;
  for (const char c : digits) {
    // The digit check above keeps this between 0 and 9.
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With max 4294967295 and result 429496729, a next
    // digit 5 gives (max - 5) / 10 = 429496729 and passes, while 6 gives 429496728 and is refused.
    // It needs max to be at least 9, or the subtraction could wrap; both callers pass the maximum
    // of an integer type.
    if (result > (max - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

// A required string member.
std::optional<std::string_view> required_string(const json::Object& object, std::string_view key) {
  const json::Value* member = object.find(key);
  // A null member is refused here too, unlike in optional_string.
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

// An optional string member: the outer optional is empty for a wrong kind,
// the inner one for a missing member or null.
std::optional<std::optional<std::string_view>> optional_string(const json::Object& object,
                                                               std::string_view key) {
  const json::Value* member = object.find(key);
  // Returns a filled outer optional around an empty inner one. A plain nullopt here would read as
  // a wrong kind and refuse the entry.
  if (member == nullptr || member->is_null()) return std::optional<std::string_view>();
  if (!member->is_string()) return std::nullopt;
  return std::optional<std::string_view>(member->as_string());
}

// Both limits count bytes, not characters, so text outside ASCII reaches them sooner.
bool bounded_plain_text(std::string_view text, std::size_t min_bytes, std::size_t max_bytes) {
  return text.size() >= min_bytes && text.size() <= max_bytes && !text::has_control(text);
}

// An unknown text in either member refuses the entry instead of falling back to a default. For
// example, "full-snapshot" without pagination gives OffsetSnapshot for "shop" and a refusal for
// any other name, while with "keyset-v1" it gives KeysetSnapshot for both.
std::optional<ResourceMode> derive_mode(std::optional<std::string_view> sync_mode,
                                        std::optional<std::string_view> pagination,
                                        std::string_view name) {
  bool keyset = false;
  if (pagination) {
    if (*pagination != kKeysetPagination) return std::nullopt;
    keyset = true;
  }
  bool snapshot = false;
  if (sync_mode) {
    if (*sync_mode == kFullSnapshotMode) {
      snapshot = true;
    } else if (*sync_mode != kIncrementalMode) {
      return std::nullopt;
    }
  }
  if (!snapshot) return keyset ? ResourceMode::KeysetIncremental : ResourceMode::OffsetIncremental;
  if (keyset) return ResourceMode::KeysetSnapshot;
  // A snapshot read by offset can shift under concurrent changes; only the
  // shop's single record is safe to read that way.
  if (name != kShopResource) return std::nullopt;
  return ResourceMode::OffsetSnapshot;
}

// Reads one entry by the member rules and the per-entry checks.
std::expected<WireResource, SyncErrorCode> read_entry(const json::Value& value) {
  if (!value.is_object()) return refuse();
  const json::Object& object = value.as_object();

  // These are views into the document, not copies. They are turned into strings at the end of this
  // function, once every check has passed.
  const auto name = required_string(object, "name");
  const auto response_key = required_string(object, "response_key");
  const auto scope = required_string(object, "scope");
  const auto permission_region = required_string(object, "permission_region");
  const auto description = required_string(object, "description");
  if (!name || !response_key || !scope || !permission_region || !description) return refuse();

  const json::Value* supports_deleted = object.find("supports_deleted");
  if (supports_deleted == nullptr || !supports_deleted->is_bool()) return refuse();

  const json::Value* dependencies = object.find("dependencies");
  if (dependencies == nullptr || !dependencies->is_array()) return refuse();

  std::optional<std::uint32_t> retention_days;
  if (const json::Value* retention = object.find("retention_days");
      retention != nullptr && !retention->is_null()) {
    // The uint32 limit makes the cast below lossless; the range check then refuses 0 and 36501,
    // for example.
    const auto days = plain_integer(*retention, std::numeric_limits<std::uint32_t>::max());
    if (!days || *days < 1 || *days > kMaxRetentionDays) return refuse();
    retention_days = static_cast<std::uint32_t>(*days);
  }

  const auto pagination = optional_string(object, "pagination");
  const auto sync_mode = optional_string(object, "sync_mode");
  // Only the outer optionals are tested, so a wrong kind is refused here while a missing member
  // goes on to derive_mode as an empty inner value.
  if (!pagination || !sync_mode) return refuse();

  if (!storage::is_valid_resource_name(*name) || *response_key != *name) return refuse();
  if (!bounded_plain_text(*scope, 1, kMaxScopeBytes) ||
      !bounded_plain_text(*permission_region, 1, kMaxPermissionRegionBytes) ||
      !bounded_plain_text(*description, 0, kMaxDescriptionBytes)) {
    return refuse();
  }

  const json::Array& names = dependencies->as_array();
  // The size is limited before the reserve, so the document cannot make it ask for more than 128
  // slots.
  if (names.size() > kMaxResourceDependencies) return refuse();
  WireResource entry;
  entry.dependencies.reserve(names.size());
  // Only the form of each name is checked here. Whether it is listed has to wait until all entries
  // are read, since an entry may depend on a later one.
  for (const json::Value& dependency : names) {
    if (!dependency.is_string() || !storage::is_valid_resource_name(dependency.as_string())) {
      return refuse();
    }
    entry.dependencies.emplace_back(dependency.as_string());
  }

  const auto mode = derive_mode(*sync_mode, *pagination, *name);
  if (!mode) return refuse();

  entry.name = std::string(*name);
  entry.response_key = std::string(*response_key);
  entry.scope = std::string(*scope);
  entry.permission_region = std::string(*permission_region);
  entry.supports_deleted = supports_deleted->as_bool();
  entry.retention_days = retention_days;
  entry.description = std::string(*description);
  entry.mode = *mode;
  return entry;
}

// InProgress marks the entries on the path now being walked, and Done those whose dependencies
// were all followed without meeting a cycle.
enum class VisitState : std::uint8_t { Unvisited, InProgress, Done };

// Depth first from `position`; false when a cycle is met. The depth is
// bounded by the number of entries (at most 128).
bool acyclic_from(const ResourceCatalog& catalog, std::size_t position,
                  std::vector<VisitState>& states) {
  // Two entries may share a dependency without forming a cycle, so a finished entry is accepted
  // and not walked again.
  if (states[position] == VisitState::Done) return true;
  // The path has come back to an entry it is still inside. An entry that names itself ends here on
  // the first recursive call.
  if (states[position] == VisitState::InProgress) return false;
  states[position] = VisitState::InProgress;
  for (const std::string& dependency : catalog.resources[position].dependencies) {
    // The find result is used unchecked, which is valid only after parse_wire_manifest has
    // confirmed that every dependency is in the index. On false the states stay half marked, so
    // they must not be used again.
    if (!acyclic_from(catalog, catalog.index.find(dependency)->second, states)) return false;
  }
  states[position] = VisitState::Done;
  return true;
}

}  // namespace

bool uses_keyset_cursor(ResourceMode mode) noexcept {
  return mode == ResourceMode::KeysetIncremental || mode == ResourceMode::KeysetSnapshot;
}

// When this is true, sync_resource ignores the starting watermark and treats the run as a full
// pass.
bool is_full_snapshot(ResourceMode mode) noexcept {
  return mode == ResourceMode::OffsetSnapshot || mode == ResourceMode::KeysetSnapshot;
}

// The pointer leads into the resources vector, so it lasts only while the catalog lives and that
// vector is not changed.
const WireResource* ResourceCatalog::find(std::string_view name) const {
  const auto found = position(name);
  return found ? &resources[*found] : nullptr;
}

std::optional<std::size_t> ResourceCatalog::position(std::string_view name) const {
  const auto it = index.find(name);
  // Both members are public, so the bound check keeps a position that no longer fits the vector
  // from being handed out.
  if (it == index.end() || it->second >= resources.size()) return std::nullopt;
  return it->second;
}

std::expected<ResourceCatalog, SyncErrorCode> parse_wire_manifest(json::Value document) {
  if (!document.is_object()) return refuse();
  const json::Object& root = document.as_object();

  const json::Value* total_member = root.find("total");
  if (total_member == nullptr) return refuse();
  const auto total = plain_integer(*total_member, std::numeric_limits<std::uint64_t>::max());
  if (!total) return refuse();

  const json::Value* entries = root.find("resources");
  if (entries == nullptr || !entries->is_array()) return refuse();
  const json::Array& list = entries->as_array();
  // The entry limit also bounds the reserve, the duplicate search and the recursion depth below.
  if (list.empty() || list.size() > kMaxManifestResources || *total != list.size()) {
    return refuse();
  }

  ResourceCatalog catalog;
  catalog.resources.reserve(list.size());
  for (const json::Value& value : list) {
    auto entry = read_entry(value);
    if (!entry) return refuse();
    // The position is the vector's size before the push, so this must come before push_back. A
    // failed emplace means the name was already listed.
    if (!catalog.index.emplace(entry->name, catalog.resources.size()).second) return refuse();
    catalog.resources.push_back(std::move(*entry));
  }

  if (!catalog.index.contains(kManifestResource) || !catalog.index.contains(kShopResource)) {
    return refuse();
  }

  for (const WireResource& entry : catalog.resources) {
    for (std::size_t i = 0; i < entry.dependencies.size(); ++i) {
      if (!catalog.index.contains(entry.dependencies[i])) return refuse();
      // Compares each name with those before it, at most 128 * 127 / 2 = 8128 pairs for one entry.
      for (std::size_t j = 0; j < i; ++j) {
        if (entry.dependencies[j] == entry.dependencies[i]) return refuse();
      }
    }
  }

  std::vector<VisitState> states(catalog.resources.size(), VisitState::Unvisited);
  // Starts from every position, since a cycle may be unreachable from the first entry. The shared
  // states mean each entry's dependencies are followed only once.
  for (std::size_t position = 0; position < catalog.resources.size(); ++position) {
    if (!acyclic_from(catalog, position, states)) return refuse();
  }

  // Moved last, because root and list refer into the document until here; the entries already hold
  // their own strings.
  catalog.document = std::move(document);
  return catalog;
}

}  // namespace qv::sync
