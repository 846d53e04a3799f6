#pragma once
// How much disk space the client's local data takes: the account databases
// (current and older layout), the shared media database, the older single
// database, and the media cache's object files.
//
// Only metadata is read: no database is opened, nothing is written, no link
// is followed (a link is skipped, never counted). Sockets, FIFOs and devices
// are neither file nor directory and are skipped like links. Each walk is
// bounded: at most 100,000 entries and folders at most 8 levels below its
// root; beyond either bound the whole measurement fails, and no partial
// figures are reported. Every sum saturates at the largest u64.
//
// Threads: blocking file-system calls, no lock; run it where blocking is
// allowed. Files may change while it runs, so the figures need not add up
// to one moment.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/account_paths.h"

namespace qv::storage {

// ---- Errors -------------------------------------------------------------------

enum class StorageErrorCode : std::uint8_t {
  ConfigurationUnavailable,  // a location cannot be resolved
  UsageUnavailable,          // the measurement failed
};

// "storage_configuration_unavailable", "storage_usage_unavailable".
std::string_view storage_error_code_name(StorageErrorCode code) noexcept;
// The sentence for the user.
std::string_view storage_error_code_message(StorageErrorCode code) noexcept;
// {"code": ..., "message": ...} in that order.
std::string serialize_storage_error(StorageErrorCode code);

// ---- Locations ------------------------------------------------------------------

inline constexpr std::string_view kSharedDatabasesFolder = "shared-databases";
inline constexpr std::string_view kSharedDatabaseFileName = "public-media-cache.db";
inline constexpr std::string_view kLegacySingleDatabaseFileName = "quorvane.db";
inline constexpr std::string_view kMediaCacheFolder = "media-cache";
inline constexpr std::string_view kMediaObjectsFolder = "objects";

// local/shared-databases/v1/public-media-cache.db.
std::optional<std::filesystem::path> shared_database_path(const AppDataFolders& folders);
// local/media-cache/v1.
std::optional<std::filesystem::path> media_cache_root(const AppDataFolders& folders);
// roaming/quorvane.db.
std::optional<std::filesystem::path> legacy_single_database_path(const AppDataFolders& folders);

struct StorageLocations {
  std::filesystem::path account_root;
  std::filesystem::path legacy_account_root;
  std::filesystem::path shared_database;
  std::filesystem::path legacy_single_database;
  std::filesystem::path media_objects;  // media_cache_root / "objects"
};

// All five, or nothing when any of them cannot be resolved.
std::optional<StorageLocations> storage_locations(const AppDataFolders& folders);

// ---- The report ---------------------------------------------------------------

struct StorageUsage {
  struct Databases {
    std::uint64_t account_count = 0;  // files named "workspace.db"
    std::uint64_t total_count = 0;    // + shared + older single database, when present
    std::uint64_t account_bytes = 0;  // "workspace.db" with "-wal" and "-shm"
    std::uint64_t shared_bytes = 0;   // shared + older single database, with companions
    std::uint64_t total_bytes = 0;

    bool operator==(const Databases&) const = default;
  };
  struct Media {
    bool enabled = true;
    std::uint64_t bytes = 0;         // every file under the object folder
    std::uint64_t object_count = 0;  // those laid out as media objects

    bool operator==(const Media&) const = default;
  };
  Databases databases;
  Media media;
  std::uint64_t total_bytes = 0;

  bool operator==(const StorageUsage&) const = default;
};

// {"databases":{"accountCount","totalCount","accountBytes","sharedBytes",
// "totalBytes"},"media":{"enabled","bytes","objectCount"},"totalBytes"}.
std::string serialize_storage_usage(const StorageUsage& usage);

// The bounds of one walk: entries examined, and how many levels below its
// root a folder may lie.
inline constexpr std::size_t kMaxWalkEntries = 100'000;
inline constexpr unsigned kMaxWalkDepth = 8;

struct AccountDatabasesMeasure {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

struct DatabaseFileMeasure {
  std::uint64_t bytes = 0;
  bool exists = false;  // any of the file, "-wal", "-shm"
};

// Files named "workspace.db" (counted and sized) and its "-wal" and "-shm"
// (sized) anywhere in the tree under `root`, ".retired-" folders included.
// A missing root, or a root that is a link: zero. Any other non-directory
// root, or a failure of the walk: UsageUnavailable.
std::expected<AccountDatabasesMeasure, StorageErrorCode> measure_account_databases(
    const std::filesystem::path& root);

// The file with its "-wal" and "-shm" companions; missing ones, links and
// anything that is not a regular file are skipped.
std::expected<DatabaseFileMeasure, StorageErrorCode> measure_database_file(
    const std::filesystem::path& file);

// True for a path below the object folder of exactly two components: a
// folder of two characters 0-9a-f, then 64 characters 0-9a-f starting with
// that folder's name, ".", and "webp", "png" or "jpg".
bool is_media_object_name(std::string_view folder, std::string_view file);

// The whole measurement.
std::expected<StorageUsage, StorageErrorCode> scan_storage_usage(const StorageLocations& locations);

}  // namespace qv::storage
