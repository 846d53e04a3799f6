#pragma once
// Keeps the shared index and the object files in agreement and bounded:
//
// - idle expiry drops entries unused for 30 days;
// - reconciliation drops entries without a sound object file and object
//   files that no sound entry names;
// - the size budget evicts least recently used objects once the cache plus
//   an incoming object would pass 512 MiB, down to 448 MiB minus the
//   incoming size.
//
// Entries are deleted in committed transactions before any file goes, so a
// failure in between leaves at worst files without entries, which the next
// reconciliation removes. Files whose names do not follow the object layout
// are never read, counted or deleted.
//
// Threads: every step runs under the service's maintenance lock, on the
// connection of the resolve that runs it.

#include <cstdint>
#include <filesystem>

#include "media_cache/media_errors.h"
#include "storage/sqlite.h"

namespace qv::media_cache {

struct MediaBudget {
  // Nothing is evicted while the cache plus the incoming object stays at or
  // below this.
  std::uint64_t trigger_bytes = 536'870'912;
  // What eviction brings the cache down to, before the incoming size.
  std::uint64_t target_bytes = 469'762'048;
};

// Deletes entries last used more than 30 days ago; files are left to the
// reconciliation.
MediaResult<void> prune_idle_media_entries(storage::Database& db);

MediaResult<void> reconcile_media_objects(storage::Database& db,
                                          const std::filesystem::path& cache_root);

// With `idle_only`, only objects unused for more than 10 minutes may go.
// Storage when the cache plus `incoming_bytes` still passes the trigger
// afterwards.
MediaResult<void> enforce_media_budget(storage::Database& db,
                                       const std::filesystem::path& cache_root,
                                       std::uint64_t incoming_bytes, bool idle_only,
                                       const MediaBudget& budget = {});

}  // namespace qv::media_cache
