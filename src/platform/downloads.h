#pragma once
// Files the page hands to the user (an exported page file, a table export
// offered as a link with a `download` name) land in the user's download
// folder under the name the page suggested, made safe to use as one file
// name, and never in place of a file already there: "Title.landing" is
// followed by "Title (1).landing", "Title (2).landing" and so on.
//
// The name rules here are pure; claim_download_file touches the file system.
// Callable from any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::platform {

// `suggested` as one file name: path separators ("/" and "\"), control
// characters and invalid UTF-8 removed, surrounding blanks trimmed, cut to
// 255 bytes without splitting a character or, where it can be kept, the
// extension. An empty result, "." or ".." becomes "download".
std::string download_file_name(std::string_view suggested);

// The name with " (n)" before its extension (the part from the last dot, a
// leading dot not counting), n >= 1; the name itself for n == 0.
std::string numbered_file_name(std::string_view name, unsigned n);

// Creates, exclusively, the first of name, name (1), name (2) ... that does
// not exist in `folder` (created with its parents when missing) and answers
// its path; the empty file is the caller's to fill. The system's error when
// the folder cannot be made or no name up to (9999) is free.
std::expected<std::filesystem::path, std::string> claim_download_file(const std::filesystem::path& folder,
                                                                       std::string_view name);

}  // namespace qv::platform
