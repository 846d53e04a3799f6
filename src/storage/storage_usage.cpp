#include "storage/storage_usage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/unique_fd.h"
#include "storage/posix_files.h"

namespace qv::storage {

namespace fs = std::filesystem;

using platform::UniqueFd;

namespace {

struct ErrorEntry {
  std::string_view code;
  std::string_view message;
};

constexpr std::array<ErrorEntry, 2> kErrors{{
    {"storage_configuration_unavailable", "Local storage paths are unavailable on this device."},
    {"storage_usage_unavailable", "Local storage usage could not be measured safely."},
}};

const ErrorEntry& entry_of(StorageErrorCode code) noexcept {
  return kErrors[static_cast<std::size_t>(code)];
}

constexpr auto kUnavailable = StorageErrorCode::UsageUnavailable;

std::uint64_t add(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t size_of(const struct stat& st) noexcept {
  return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool is_lower_hex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One regular file met by a walk: the folder it lies in (its name and its
// depth below the walk's root, which is depth 0), its own name and size.
struct WalkedFile {
  std::string_view folder;
  unsigned folder_depth;
  std::string_view name;
  std::uint64_t size;
};

// Visits every regular file in the tree under `root` without following a
// link. A missing root or a root that is a link is an empty tree.
template <class OnFile>
std::expected<void, StorageErrorCode> walk_tree(const fs::path& root, OnFile&& on_file) {
  struct stat root_stat{};
  if (::lstat(root.c_str(), &root_stat) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(kUnavailable);
  }
  if (S_ISLNK(root_stat.st_mode)) return {};
  if (!S_ISDIR(root_stat.st_mode)) return std::unexpected(kUnavailable);
  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root_fd.valid()) return std::unexpected(kUnavailable);

  // Depth-first with an explicit stack of open folders, so at most
  // max_depth + 1 descriptors are open and nothing recurses.
  struct Frame {
    UniqueFd fd;
    std::string name;
    unsigned depth;
    std::vector<std::string> pending;
  };
  std::size_t entries = 0;
  std::vector<Frame> stack;
  auto push = [&](UniqueFd fd, std::string name,
                  unsigned depth) -> std::expected<void, StorageErrorCode> {
    // Every listed name is examined (and counted) in turn, so a folder with
    // more names than the remaining budget fails now instead of later.
    const std::size_t remaining = kMaxWalkEntries - entries;
    auto names = detail::list_directory(fd.get(), remaining);
    if (!names || names->size() > remaining) return std::unexpected(kUnavailable);
    stack.push_back(Frame{std::move(fd), std::move(name), depth, std::move(*names)});
    return {};
  };
  if (auto pushed = push(std::move(root_fd), std::string{}, 0); !pushed) return pushed;

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.pending.empty()) {
      stack.pop_back();
      continue;
    }
    const std::string name = std::move(frame.pending.back());
    frame.pending.pop_back();
    if (++entries > kMaxWalkEntries) return std::unexpected(kUnavailable);
    auto st = detail::stat_at_no_follow(frame.fd.get(), name);
    if (!st) return std::unexpected(kUnavailable);
    if (S_ISDIR(st->st_mode)) {
      if (frame.depth >= kMaxWalkDepth) return std::unexpected(kUnavailable);
      UniqueFd child(
          ::openat(frame.fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.valid()) return std::unexpected(kUnavailable);
      const unsigned depth = frame.depth + 1;
      if (auto pushed = push(std::move(child), name, depth); !pushed) return pushed;
    } else if (S_ISREG(st->st_mode)) {
      on_file(WalkedFile{frame.name, frame.depth, name, size_of(*st)});
    }
    // Links, sockets, FIFOs and devices: neither followed nor counted.
  }
  return {};
}

}  // namespace

// ---- Errors -------------------------------------------------------------------

std::string_view storage_error_code_name(StorageErrorCode code) noexcept {
  return entry_of(code).code;
}

std::string_view storage_error_code_message(StorageErrorCode code) noexcept {
  return entry_of(code).message;
}

std::string serialize_storage_error(StorageErrorCode code) {
  json::Writer w;
  w.begin_object()
      .member("code", storage_error_code_name(code))
      .member("message", storage_error_code_message(code))
      .end_object();
  return w.take();
}

// ---- Locations ------------------------------------------------------------------

std::optional<fs::path> shared_database_path(const AppDataFolders& folders) {
  auto local = local_app_folder(folders);
  if (!local) return std::nullopt;
  return *local / kSharedDatabasesFolder / kLayoutVersionFolder / kSharedDatabaseFileName;
}

std::optional<fs::path> media_cache_root(const AppDataFolders& folders) {
  auto local = local_app_folder(folders);
  if (!local) return std::nullopt;
  return *local / kMediaCacheFolder / kLayoutVersionFolder;
}

std::optional<fs::path> legacy_single_database_path(const AppDataFolders& folders) {
  auto roaming = roaming_app_folder(folders);
  if (!roaming) return std::nullopt;
  return *roaming / kLegacySingleDatabaseFileName;
}

std::optional<StorageLocations> storage_locations(const AppDataFolders& folders) {
  auto account_root = account_databases_root(folders);
  auto legacy_root = legacy_account_databases_root(folders);
  auto shared = shared_database_path(folders);
  auto legacy_single = legacy_single_database_path(folders);
  auto media = media_cache_root(folders);
  if (!account_root || !legacy_root || !shared || !legacy_single || !media) return std::nullopt;
  return StorageLocations{
      .account_root = std::move(*account_root),
      .legacy_account_root = std::move(*legacy_root),
      .shared_database = std::move(*shared),
      .legacy_single_database = std::move(*legacy_single),
      .media_objects = *media / kMediaObjectsFolder,
  };
}

// ---- Measuring ------------------------------------------------------------------

std::string serialize_storage_usage(const StorageUsage& usage) {
  json::Writer w;
  w.begin_object()
      .key("databases")
      .begin_object()
      .key("accountCount").unsigned_integer(usage.databases.account_count)
      .key("totalCount").unsigned_integer(usage.databases.total_count)
      .key("accountBytes").unsigned_integer(usage.databases.account_bytes)
      .key("sharedBytes").unsigned_integer(usage.databases.shared_bytes)
      .key("totalBytes").unsigned_integer(usage.databases.total_bytes)
      .end_object()
      .key("media")
      .begin_object()
      .member("enabled", usage.media.enabled)
      .key("bytes").unsigned_integer(usage.media.bytes)
      .key("objectCount").unsigned_integer(usage.media.object_count)
      .end_object()
      .key("totalBytes").unsigned_integer(usage.total_bytes)
      .end_object();
  return w.take();
}

std::expected<AccountDatabasesMeasure, StorageErrorCode> measure_account_databases(
    const fs::path& root) {
  static const std::string kWal = std::string(kAccountDatabaseFileName) + std::string(kWalSuffix);
  static const std::string kShm = std::string(kAccountDatabaseFileName) + std::string(kShmSuffix);
  AccountDatabasesMeasure measure;
  auto walked = walk_tree(root, [&](const WalkedFile& file) {
    if (file.name == kAccountDatabaseFileName) {
      measure.count = add(measure.count, 1);
      measure.bytes = add(measure.bytes, file.size);
    } else if (file.name == kWal || file.name == kShm) {
      measure.bytes = add(measure.bytes, file.size);
    }
  });
  if (!walked) return std::unexpected(walked.error());
  return measure;
}

std::expected<DatabaseFileMeasure, StorageErrorCode> measure_database_file(const fs::path& file) {
  DatabaseFileMeasure measure;
  const std::string base = file.string();
  for (const std::string& path : {base + std::string(kWalSuffix), base + std::string(kShmSuffix), base}) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(kUnavailable);
    }
    if (!S_ISREG(st.st_mode)) continue;
    measure.bytes = add(measure.bytes, size_of(st));
    measure.exists = true;
  }
  return measure;
}

bool is_media_object_name(std::string_view folder, std::string_view file) {
  if (folder.size() != 2 || !is_lower_hex(folder[0]) || !is_lower_hex(folder[1])) return false;
  const std::size_t dot = file.find('.');
  if (dot != 64) return false;
  const std::string_view hash = file.substr(0, 64);
  for (const char c : hash) {
    if (!is_lower_hex(c)) return false;
  }
  if (hash.substr(0, 2) != folder) return false;
  const std::string_view extension = file.substr(65);
  return extension == "webp" || extension == "png" || extension == "jpg";
}

std::expected<StorageUsage, StorageErrorCode> scan_storage_usage(const StorageLocations& locations) {
  auto accounts = measure_account_databases(locations.account_root);
  if (!accounts) return std::unexpected(accounts.error());
  if (locations.legacy_account_root != locations.account_root) {
    auto legacy = measure_account_databases(locations.legacy_account_root);
    if (!legacy) return std::unexpected(legacy.error());
    accounts->count = add(accounts->count, legacy->count);
    accounts->bytes = add(accounts->bytes, legacy->bytes);
  }
  auto shared = measure_database_file(locations.shared_database);
  if (!shared) return std::unexpected(shared.error());
  auto legacy_single = measure_database_file(locations.legacy_single_database);
  if (!legacy_single) return std::unexpected(legacy_single.error());

  StorageUsage usage;
  auto media = walk_tree(locations.media_objects, [&](const WalkedFile& file) {
    usage.media.bytes = add(usage.media.bytes, file.size);
    if (file.folder_depth == 1 && is_media_object_name(file.folder, file.name)) {
      usage.media.object_count = add(usage.media.object_count, 1);
    }
  });
  if (!media) return std::unexpected(media.error());

  auto& db = usage.databases;
  db.account_count = accounts->count;
  db.total_count = add(add(db.account_count, shared->exists ? 1 : 0), legacy_single->exists ? 1 : 0);
  db.account_bytes = accounts->bytes;
  db.shared_bytes = add(shared->bytes, legacy_single->bytes);
  db.total_bytes = add(db.account_bytes, db.shared_bytes);
  usage.total_bytes = add(db.total_bytes, usage.media.bytes);
  return usage;
}

}  // namespace qv::storage
