#pragma once
// Release packages made in the test, good and bad ones: a zstd-compressed
// (or plain, or gzip) tar of any entry kinds libarchive writes, a hand-made
// tar header for a size that is never written, and a snapshot of a folder
// tree to show that a refused package changed nothing.
//
// Header-only; links against the libarchive of the update library.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::update::test {

struct PackageEntry {
  // Sparse: a file of `sparse_size` bytes whose only data is `data`, at its start.
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice, Sparse };
  std::string name;
  Kind kind = Kind::File;
  std::string data;  // a file's bytes; a link's target
  unsigned mode = 0644;
  la_int64_t sparse_size = 0;
};

enum class Compression { Zstd, None, Gzip };

inline std::string build_package(const std::vector<PackageEntry>& entries,
                                 Compression compression = Compression::Zstd) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (compression == Compression::Zstd) archive_write_add_filter_zstd(a);
  if (compression == Compression::Gzip) archive_write_add_filter_gzip(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no zero padding after the stream
  std::string out;
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* self, const void* buffer, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const PackageEntry& item : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_perm(e, item.mode);
    switch (item.kind) {
      case PackageEntry::Kind::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
        break;
      case PackageEntry::Kind::Folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case PackageEntry::Kind::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, item.data.c_str());
        break;
      case PackageEntry::Kind::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, item.data.c_str());
        break;
      case PackageEntry::Kind::Fifo:
        archive_entry_set_filetype(e, AE_IFIFO);
        break;
      case PackageEntry::Kind::Sparse:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, item.sparse_size);
        archive_entry_sparse_add_entry(e, 0, static_cast<la_int64_t>(item.data.size()));
        break;
      case PackageEntry::Kind::CharDevice:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, makedev(1, 3));
        break;
    }
    if (archive_write_header(a, e) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(a));
    }
    if ((item.kind == PackageEntry::Kind::File || item.kind == PackageEntry::Kind::Sparse) &&
        !item.data.empty()) {
      archive_write_data(a, item.data.data(), item.data.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// `bytes` compressed with zstd as they are (no tar around them).
inline std::string zstd_compress(const std::string& bytes) {
  archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  archive_write_add_filter_zstd(a);
  archive_write_set_bytes_in_last_block(a, 1);
  std::string out;
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* self, const void* buffer, std::size_t length) -> la_ssize_t {
        static_cast<std::string*>(self)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  archive_entry* e = archive_entry_new();
  archive_entry_set_filetype(e, AE_IFREG);
  archive_write_header(a, e);
  archive_write_data(a, bytes.data(), bytes.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// One ustar header of a plain file `name` that claims `size` bytes; no data.
inline std::string tar_header_claiming(const std::string& name, std::uint64_t size) {
  std::string h(512, '\0');
  auto put = [&h](std::size_t at, std::size_t width, const std::string& text) {
    std::memcpy(h.data() + at, text.data(), std::min(width, text.size()));
  };
  auto octal = [](std::uint64_t value, int width) {
    std::ostringstream s;
    s.width(width - 1);
    s.fill('0');
    s << std::oct << value;
    return s.str();
  };
  put(0, 100, name);
  put(100, 8, octal(0644, 8));
  put(108, 8, octal(0, 8));
  put(116, 8, octal(0, 8));
  put(124, 12, octal(size, 12));
  put(136, 12, octal(0, 12));
  put(148, 8, std::string(8, ' '));
  h[156] = '0';
  put(257, 6, std::string("ustar\0", 6));
  put(263, 2, "00");
  unsigned sum = 0;
  for (const char c : h) sum += static_cast<unsigned char>(c);
  put(148, 8, octal(sum, 7) + std::string(1, '\0'));
  return h;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes,
                       std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::permissions(path, perms);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `root` with its kind, permission bits and content.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> snapshot;
  if (!std::filesystem::exists(std::filesystem::symlink_status(root))) return snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto status = entry.symlink_status();
    std::string value = std::to_string(static_cast<int>(status.type())) + " " +
                        std::to_string(static_cast<unsigned>(status.permissions())) + " ";
    if (status.type() == std::filesystem::file_type::regular) value += read_file(entry.path());
    snapshot[std::filesystem::relative(entry.path(), root).string()] = value;
  }
  return snapshot;
}

}  // namespace qv::update::test
