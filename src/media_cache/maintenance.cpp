/*
 * Expires, reconciles and evicts cache entries, with the table of entries and the object files as
 * the only state shared between calls. Expiry deletes rows alone, so a reconciliation has to
 * follow before the files they named go. Reconciliation lists the files, checks every row against
 * that list by name and size, and removes what is left over on either side. Eviction takes its
 * sizes from the rows, not from the disk, so its totals are only as good as the last
 * reconciliation.
 */
#include "media_cache/maintenance.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "media_cache/object_store.h"

namespace qv::media_cache {

namespace fs = std::filesystem;

namespace {

constexpr auto kDatabase = MediaCacheErrorKind::Database;
constexpr auto kStorage = MediaCacheErrorKind::Storage;

// Access times are compared as text, which works because CURRENT_TIMESTAMP and datetime() write
// the same sortable form. A row with a NULL access time never matches and stays.
constexpr std::string_view kPruneIdleSql =
    "DELETE FROM media_cache_entries WHERE last_accessed_at < datetime('now', '-30 days')";
constexpr std::string_view kAllEntriesSql =
    "SELECT source_key, object_hash, extension, byte_length FROM media_cache_entries";
constexpr std::string_view kDeleteEntrySql = "DELETE FROM media_cache_entries WHERE source_key = ?";
// Several source keys may name one object, so sizes are summed per object: two entries for the
// same 5 MB file count 5 MB, not 10. COALESCE turns the NULL sum of an empty table into 0.
constexpr std::string_view kTotalSql =
    "SELECT COALESCE(SUM(byte_length), 0) FROM (SELECT MAX(byte_length) AS byte_length FROM "
    "media_cache_entries GROUP BY object_hash, extension)";
// An object is as recent as its most recently used entry, so one fresh entry moves the whole
// object to the end of the eviction order.
constexpr std::string_view kCandidatesSql =
    "SELECT object_hash, extension, MAX(byte_length) FROM media_cache_entries "
    "GROUP BY object_hash, extension ORDER BY MAX(last_accessed_at) ASC";
// The lookup refreshes access times only once they are over five minutes old, so a stored time can
// lag the real last use by about that much. The ten-minute window has to stay longer than that
// lag.
constexpr std::string_view kIdleCandidatesSql =
    "SELECT object_hash, extension, MAX(byte_length) FROM media_cache_entries "
    "GROUP BY object_hash, extension HAVING MAX(last_accessed_at) < datetime('now', '-10 minutes') "
    "ORDER BY MAX(last_accessed_at) ASC";
constexpr std::string_view kDeleteObjectSql = "DELETE FROM media_cache_entries WHERE object_hash = ?";

bool is_lower_hex_text(std::string_view text, std::size_t size) {
  if (text.size() != size) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_object_extension(std::string_view extension) {
  return extension == "png" || extension == "jpg" || extension == "webp";
}

// Unsigned addition wraps, and a wrapped sum is smaller than either operand. Clamping to the
// maximum keeps a huge incoming size above the trigger instead of wrapping to a small total that
// would pass.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace

MediaResult<void> prune_idle_media_entries(storage::Database& db) {
  auto stmt = db.prepare_cached(kPruneIdleSql);
  if (!stmt || !stmt->run()) return std::unexpected(kDatabase);
  return {};
}

MediaResult<void> reconcile_media_objects(storage::Database& db, const fs::path& cache_root) {
  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  if (auto chain = ensure_directory_chain(*root, kObjectsDirectory); !chain) {
    return std::unexpected(chain.error());
  }
  auto listed = list_object_files(*root);
  if (!listed) return std::unexpected(listed.error());
  // The listed files by name, and whether a sound entry names each. This
  // runs twice in every storing phase over the whole store, so the lookups
  // are hashed and the names built once.
  std::vector<std::string> names;
  names.reserve(listed->size());
  for (const StoredObjectFile& object : *listed) {
    names.push_back(object.hash + "." + object.extension);
  }
  // The keys are views into the strings of `names`, so that vector must not change while this map
  // is in use. The value is the index shared by `names`, `listed` and `referenced`.
  std::unordered_map<std::string_view, std::size_t> by_name;
  by_name.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) by_name.emplace(names[i], i);
  std::vector<bool> referenced(names.size(), false);

  // Keys are copied out here and deleted once the SELECT's scope has closed, so the table does not
  // change under the running query.
  std::vector<std::string> doomed;
  {
    auto stmt = db.prepare_cached(kAllEntriesSql);
    if (!stmt) return std::unexpected(kDatabase);
    std::string file_name;
    while (true) {
      auto step = stmt->step();
      if (!step) return std::unexpected(kDatabase);
      if (*step == storage::StepResult::Done) break;
      const storage::Row row = stmt->row();
      using storage::ColumnType;
      // A column of the wrong type, NULL included, ends the whole pass with an error before
      // anything is deleted. A value of the right type but bad content only dooms its own entry.
      if (row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Text ||
          row.type(2) != ColumnType::Text || row.type(3) != ColumnType::Integer) {
        return std::unexpected(kDatabase);
      }
      const std::string_view source_key = row.text(0);
      const std::string_view hash = row.text(1);
      const std::string_view extension = row.text(2);
      const std::int64_t byte_length = row.integer(3);
      bool sound = is_lower_hex_text(source_key, 64) && is_lower_hex_text(hash, 64) &&
                   is_object_extension(extension) && byte_length >= 1;
      if (sound) {
        file_name.assign(hash).append(".").append(extension);
        const auto found = by_name.find(file_name);
        // If an entry says 2000 bytes and the file has 1500, the entry is doomed, and the file
        // goes too unless another entry gives 1500. The check for at least 1 above keeps a
        // negative length from turning into a huge unsigned one.
        sound = found != by_name.end() &&
                (*listed)[found->second].size == static_cast<std::uint64_t>(byte_length);
        if (sound) referenced[found->second] = true;
      }
      if (!sound) doomed.emplace_back(source_key);
    }
  }

  if (!doomed.empty()) {
    auto tx = storage::Transaction::begin(db);
    if (!tx) return std::unexpected(kDatabase);
    for (const std::string& key : doomed) {
      auto stmt = db.prepare_cached(kDeleteEntrySql);
      if (!stmt || !stmt->bind_all(key).run()) return std::unexpected(kDatabase);
    }
    if (!tx->commit()) return std::unexpected(kDatabase);
  }

  // With an empty table nothing is referenced, so every listed file is removed.
  for (std::size_t i = 0; i < listed->size(); ++i) {
    if (referenced[i]) continue;
    const StoredObjectFile& object = (*listed)[i];
    if (auto removed = remove_object_file(cache_root, object.hash, object.extension); !removed) {
      return removed;
    }
  }
  return {};
}

MediaResult<void> enforce_media_budget(storage::Database& db, const fs::path& cache_root,
                                       std::uint64_t incoming_bytes, bool idle_only,
                                       const MediaBudget& budget) {
  std::uint64_t total = 0;
  {
    auto stmt = db.prepare_cached(kTotalSql);
    if (!stmt) return std::unexpected(kDatabase);
    auto step = stmt->step();
    // An aggregate without GROUP BY yields exactly one row even for an empty table, so anything
    // but a row is an error.
    if (!step || *step != storage::StepResult::Row) return std::unexpected(kDatabase);
    const storage::Row row = stmt->row();
    if (row.type(0) != storage::ColumnType::Integer || row.integer(0) < 0) {
      return std::unexpected(kDatabase);
    }
    total = static_cast<std::uint64_t>(row.integer(0));
  }
  if (saturating_add(total, incoming_bytes) <= budget.trigger_bytes) return {};
  // With the default budget and 10 MiB incoming, eviction starts once the total is above 502 MiB
  // and aims for 438 MiB. An incoming size above the target would underflow the subtraction, so
  // the aim becomes 0.
  const std::uint64_t target =
      incoming_bytes > budget.target_bytes ? 0 : budget.target_bytes - incoming_bytes;

  struct Candidate {
    std::string hash;
    std::string extension;
    std::int64_t size = 0;
  };
  std::vector<Candidate> candidates;
  {
    auto stmt = db.prepare_cached(idle_only ? kIdleCandidatesSql : kCandidatesSql);
    if (!stmt) return std::unexpected(kDatabase);
    while (true) {
      auto step = stmt->step();
      if (!step) return std::unexpected(kDatabase);
      if (*step == storage::StepResult::Done) break;
      const storage::Row row = stmt->row();
      using storage::ColumnType;
      if (row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Text ||
          row.type(2) != ColumnType::Integer) {
        return std::unexpected(kDatabase);
      }
      candidates.push_back(
          Candidate{std::string(row.text(0)), std::string(row.text(1)), row.integer(2)});
    }
  }

  // Points into `candidates`, which must not grow or be reordered from here on.
  std::vector<const Candidate*> evicted;
  {
    auto tx = storage::Transaction::begin(db);
    if (!tx) return std::unexpected(kDatabase);
    for (const Candidate& candidate : candidates) {
      // Tested before each eviction, so the last one may overshoot: with an aim of 438 MiB and 50
      // MiB objects, 520 goes to 470, then 420, and stops.
      if (total <= target) break;
      // A malformed row is passed over and still counts in the total; its hash and extension never
      // reach the file removal below.
      if (!is_lower_hex_text(candidate.hash, 64) || !is_object_extension(candidate.extension) ||
          candidate.size < 1) {
        continue;
      }
      // Every entry of the hash goes, whatever its extension.
      auto stmt = db.prepare_cached(kDeleteObjectSql);
      if (!stmt || !stmt->bind_all(candidate.hash).run()) return std::unexpected(kDatabase);
      evicted.push_back(&candidate);
      const auto size = static_cast<std::uint64_t>(candidate.size);
      // A negative length in some row lowers the sum, so one object's size can exceed the total;
      // the result stops at 0 instead of wrapping.
      total = size > total ? 0 : total - size;
    }
    if (!tx->commit()) return std::unexpected(kDatabase);
  }

  for (const Candidate* candidate : evicted) {
    if (auto removed = remove_object_file(cache_root, candidate->hash, candidate->extension);
        !removed) {
      return removed;
    }
  }
  // Measured against the trigger, not the target: ending at 480 MiB with 10 MiB incoming succeeds
  // although 438 was missed. Evictions already made stand even when this fails.
  if (saturating_add(total, incoming_bytes) > budget.trigger_bytes) {
    return std::unexpected(kStorage);
  }
  return {};
}

}  // namespace qv::media_cache
