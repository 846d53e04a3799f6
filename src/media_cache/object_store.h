#pragma once
// The media cache's directory tree and every file-system step taken in it.
//
// Layout below the cache root (local data folder / identifier /
// "media-cache" / "v1"):
//   objects/<first two hex digits>/<64 hex>.<png|jpg|webp>   immutable objects
//   tmp/<32 hex>.part                                       downloads in progress
// An object is named by the SHA-256 of its bytes; addresses never become
// file names.
//
// Confinement. `prepare_cache_root` turns the cache root into its canonical
// form: the real path of its nearest existing ancestor (so a link in the
// user's own folders above the cache is resolved once, here) followed by
// the root's remaining levels, each created or checked as a real directory.
// The canonical root therefore holds no link at all, and every later step
// opens it from "/" one level at a time without following links, then works
// from that directory descriptor downwards (openat, mkdirat, fstatat,
// unlinkat, renameat2, each without following a link). A link planted
// anywhere in the tree, root levels included, fails the step with Storage
// and nothing is ever created, read or removed through it. Directories are
// created 0700, files 0600; a file is a regular file, nothing else.
//
// Errors: Storage for a path that leaves the root, a component that is not
// a plain name, a level that is a link or not a directory, a file that is
// not a regular file, and any file-system error other than the not-found
// cases named below. Removal is idempotent.
//
// Threads: blocking file-system calls; no lock of its own. Creating,
// promoting and removing objects happens only under the service's
// maintenance lock; temporary files are written by up to four downloads at
// once, kept apart by their random names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media_cache/media_errors.h"
#include "platform/unique_fd.h"

namespace qv::media_cache {

inline constexpr std::string_view kObjectsDirectory = "objects";
inline constexpr std::string_view kTempDirectory = "tmp";
inline constexpr std::string_view kTempFileSuffix = ".part";

// A finished download waiting in "tmp" to be promoted.
struct DownloadedImage {
  std::filesystem::path temp_path;  // below the canonical root
  std::string extension;            // from the bytes, never from the headers
  std::string media_type;
  std::string object_hash;  // SHA-256 of the body, 64 lowercase hex digits
  std::uint64_t byte_length = 0;
};

// ---- Pure path rules -------------------------------------------------------

// The components of a relative path; Storage for a root, ".", ".." or an
// empty component. An empty path gives an empty list.
MediaResult<std::vector<std::string>> normal_components(const std::filesystem::path& relative);
// The part of `path` below `root` (whole components compared), made of
// normal components only.
MediaResult<std::filesystem::path> relative_under_root(const std::filesystem::path& root,
                                                       const std::filesystem::path& path);
// `root` joined with the normal components of `relative`.
MediaResult<std::filesystem::path> join_under_root(const std::filesystem::path& root,
                                                   const std::filesystem::path& relative);

// "objects/<hh>/<hash>.<extension>" for a 64-digit lowercase hex hash and
// "png", "jpg" or "webp"; nothing otherwise.
std::optional<std::filesystem::path> object_relative_path(std::string_view object_hash,
                                                          std::string_view extension);
// Exactly 32 lowercase hex digits followed by ".part".
bool is_temp_file_name(std::string_view name);
// A new temporary name from 16 bytes of the system's random source.
std::string temp_file_name();

// ---- The root and its directories ------------------------------------------

// The canonical root (see above), with its missing levels created.
MediaResult<std::filesystem::path> prepare_cache_root(const std::filesystem::path& cache_root);

// `root`/`relative`, every level created when missing and checked.
MediaResult<std::filesystem::path> ensure_directory_chain(const std::filesystem::path& root,
                                                          const std::filesystem::path& relative);
// The same, but every level must already exist; nothing is created.
MediaResult<std::filesystem::path> verify_directory_chain(const std::filesystem::path& root,
                                                          const std::filesystem::path& relative);
// Whether every directory between `root` and `path`'s parent exists
// (false at the first missing level).
MediaResult<bool> parent_directories_exist(const std::filesystem::path& root,
                                           const std::filesystem::path& path);
MediaResult<void> verify_parent_directories(const std::filesystem::path& root,
                                            const std::filesystem::path& path);
// The names in `root`/`relative` ("." and ".." left out), in directory
// order; every level must exist.
MediaResult<std::vector<std::string>> list_cache_directory(const std::filesystem::path& root,
                                                           const std::filesystem::path& relative);

// ---- Files ------------------------------------------------------------------

// The size of `path`, which must be a regular file below `root` with every
// level above it in place.
MediaResult<std::uint64_t> check_cache_file(const std::filesystem::path& root,
                                            const std::filesystem::path& path);
// The size of `root`/`relative`; nothing when it or a level above it is
// missing.
MediaResult<std::optional<std::uint64_t>> stat_cache_file(const std::filesystem::path& root,
                                                          const std::filesystem::path& relative);
// Removes the regular file `path`; a missing file or level is success.
MediaResult<void> remove_cache_file(const std::filesystem::path& root,
                                    const std::filesystem::path& path);
// `path` is "tmp"/<temporary name> below `root` and a regular file.
MediaResult<void> check_temp_file(const std::filesystem::path& root,
                                  const std::filesystem::path& path);

// A temporary file opened for writing, created here (never an existing one).
struct TempFile {
  platform::UniqueFd fd;
  std::filesystem::path path;
};
// Creates `temp_path` ("tmp"/<temporary name> below the canonical `root`)
// with create-new semantics and checks that what was opened is a regular
// file.
MediaResult<TempFile> create_temp_file(const std::filesystem::path& root,
                                       const std::filesystem::path& temp_path);

struct ObjectFile {
  std::filesystem::path path;  // absolute, on the canonical root
  std::uint64_t size = 0;

  bool operator==(const ObjectFile&) const = default;
};
// The object file of a hash and extension, when it exists.
MediaResult<std::optional<ObjectFile>> stat_object_file(const std::filesystem::path& cache_root,
                                                        std::string_view object_hash,
                                                        std::string_view extension);

// One file of the object layout met by `list_object_files`.
struct StoredObjectFile {
  std::string hash;       // 64 lowercase hex digits
  std::string extension;  // "png", "jpg" or "webp"
  std::uint64_t size = 0;

  bool operator==(const StoredObjectFile&) const = default;
};
// Every file in "objects" below the canonical `root` whose place follows the
// object layout: in a directory named by two lowercase hex digits, named
// "<64 lowercase hex>.<png|jpg|webp>" with the hash starting with those two
// digits. Other names are skipped without being examined. Each two-digit
// entry is opened once as a directory, never through a link, and its files
// are examined from that descriptor without following a link. Storage when
// "objects" or a level above it is missing or unsafe, when a two-digit
// entry is not a plain directory, and when a file named like an object is
// not a regular file. In directory order.
MediaResult<std::vector<StoredObjectFile>> list_object_files(const std::filesystem::path& root);

MediaResult<void> remove_object_file(const std::filesystem::path& cache_root,
                                     std::string_view object_hash, std::string_view extension);
MediaResult<void> remove_temp_file(const std::filesystem::path& cache_root,
                                   const std::filesystem::path& temp_path);

// Moves a download into the object store and answers the object's path.
// An object already there with the download's size is kept and the
// download dropped; one of another size is replaced. Internal when the hash
// or extension cannot name an object.
MediaResult<std::filesystem::path> promote_temp_file(const std::filesystem::path& cache_root,
                                                     const DownloadedImage& image);

}  // namespace qv::media_cache
