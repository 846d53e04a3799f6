/*
 * Turns a table request into a new file on disk. export_table checks the table, cleans the file
 * name, asks for the Documents folder, builds the whole content in memory and only then hands the
 * bytes to write_export_file, so a refused request never touches the export folder. CSV text is
 * built here, while a workbook comes from build_xlsx_workbook. Failures travel back as
 * ExportErrorCode values, which serialize_export_error turns into JSON.
 */
#include "export/table_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/unique_fd.h"

namespace qv::exports {

namespace {

namespace fs = std::filesystem;

// U+FEFF in UTF-8, by which spreadsheet programs recognise the text as UTF-8. build_csv writes it
// first, so its three bytes count toward the byte budget and the reported byte length.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kCsvBufferStart = 1024;

// Windows treats these as device names, so they do not work as ordinary file names there. The
// whole cleaned name is compared: "con" is refused, "console" is not.
constexpr std::array<std::string_view, 22> kReservedNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// Folds only A to Z, so the result does not depend on the locale, and bytes above 0x7F must match
// exactly.
bool equals_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Bytes of write_csv_row that need more than a copy: control characters, the
// quote, DEL, and 0xC2 (the lead of U+0080..U+009F).
constexpr std::array<bool, 256> kCsvSpecial = [] {
  // One slot for each byte value. A lookup has to convert its char to unsigned char first, or
  // bytes from 0x80 up would give a negative index where char is signed.
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = true;
  table['"'] = true;
  table[0x7F] = true;
  table[0xC2] = true;
  return table;
}();

// A plain decimal number: an optional sign, digits, an optional fraction.
bool is_plain_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  // Without a dot, whole is the entire text and the fraction stays empty. With one, everything
  // after the first dot is the fraction, so "1.2.3" leaves "2.3", which fails the digit test.
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(fraction)) return false;
  // all_of is true for an empty part, so emptiness is decided here: "5." and ".5" pass because one
  // side has a digit, while "", "-" and "." fail.
  return dot == std::string_view::npos ? !whole.empty() : !whole.empty() || !fraction.empty();
}

// Spreadsheet programs run a CSV cell that begins with one of these as a
// formula; the cells come from platform and merchant text, so such a cell is
// written behind an apostrophe (a plain number such as -3 stays a number).
bool reads_as_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r': return true;
    case '+':
    case '-': return !is_plain_number(text);
    default: return false;
  }
}

// Copies runs of ordinary bytes in one append and stops only at bytes marked in kCsvSpecial. Since
// the cell is always quoted, commas and line feeds inside it need no escape.
void append_csv_cell(std::string_view text, std::string& out) {
  out.push_back('"');
  if (reads_as_formula(text)) out.push_back('\'');
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = i;
    while (i < n && !kCsvSpecial[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text, run, i - run);
    if (i >= n) break;
    const char c = text[i];
    if (c == '"') {
      out.append("\"\"");
    } else if (c == '\t' || c == '\n') {
      out.push_back(c);
    } else if (c == '\xC2') {
      // A 0xC2 that is the last byte gets 0 here, which is outside the range below, so the text is
      // not read past its end.
      const auto next = i + 1 < n ? static_cast<unsigned char>(text[i + 1]) : 0U;
      // 0xC2 also leads printable characters. C2 A9 is outside the range, so C2 is copied and A9
      // goes out with the next run; C2 85 is skipped as a pair. The continue is needed because the
      // shared step below would skip a third byte.
      if (next >= 0x80 && next <= 0x9F) {
        i += 2;  // U+0080..U+009F
        continue;
      }
      out.push_back(c);
    }
    // any other control character (CR included) and DEL: dropped
    ++i;
  }
  out.push_back('"');
}

// The path's bytes as UTF-8 text (bytes that are not UTF-8 as U+FFFD).
std::string lossy_path_text(const fs::path& path) { return text::replace_invalid_utf8(path.native()); }

std::unexpected<ExportErrorCode> write_failed() {
  return std::unexpected(ExportErrorCode::export_write_failed);
}

// Opens the export folder, creating it and its parents first. The folder
// itself is opened without following a link; its parents are taken as they
// are (a Documents folder reached through a link is a normal setup).
std::expected<platform::UniqueFd, ExportErrorCode> open_export_folder(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  const std::string leaf = folder.filename().string();
  // A path ending in a slash has an empty filename and is refused too: the last component must be
  // a real name that mkdirat can create and openat can open.
  if (parent.empty() || leaf.empty() || leaf == "." || leaf == "..") return write_failed();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return write_failed();
  platform::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return write_failed();
  // An entry that already exists is accepted here whatever it is; the openat below settles it,
  // since O_DIRECTORY refuses a plain file and O_NOFOLLOW a link. Going through parent_fd keeps
  // both calls in the same parent even if its path changes in between.
  if (::mkdirat(parent_fd.get(), leaf.c_str(), 0777) != 0 && errno != EEXIST) return write_failed();
  platform::UniqueFd fd(
      ::openat(parent_fd.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return write_failed();
  return fd;
}

// write may take fewer bytes than asked, so the view shrinks by what was accepted and the loop
// goes on. An interrupted call is repeated. A return of 0 counts as failure, as repeating it might
// never end.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string_view export_error_code_text(ExportErrorCode code) noexcept {
  // Without a default case, compilers can warn when a new enumerator is not handled. The return
  // after the switch serves values outside the enumeration.
  switch (code) {
    case ExportErrorCode::export_location_unavailable: return "export_location_unavailable";
    case ExportErrorCode::export_invalid_request: return "export_invalid_request";
    case ExportErrorCode::export_too_large: return "export_too_large";
    case ExportErrorCode::export_write_failed: return "export_write_failed";
  }
  return "export_write_failed";
}

std::string_view export_error_message(ExportErrorCode code) noexcept {
  switch (code) {
    case ExportErrorCode::export_location_unavailable:
      return "This device has no documents folder to export into.";
    case ExportErrorCode::export_invalid_request: return "The export could not be built from what was given.";
    case ExportErrorCode::export_too_large: return "That is more rows or columns than one file can hold.";
    case ExportErrorCode::export_write_failed: return "The file could not be written to the documents folder.";
  }
  return "The file could not be written to the documents folder.";
}

std::string serialize_export_error(ExportErrorCode code) {
  json::Writer w;
  w.begin_object();
  w.member("code", export_error_code_text(code));
  w.member("message", export_error_message(code));
  w.end_object();
  return w.take();
}

std::string serialize_export_result(const ExportResult& result) {
  json::Writer w;
  w.begin_object();
  w.member("path", result.path);
  w.member("fileName", result.file_name);
  w.member("byteLength", result.byte_length);
  w.member("rowCount", result.row_count);
  w.end_object();
  return w.take();
}

bool check_export_text(std::string_view text) noexcept {
  // A character takes at least one byte, so a text of at most 4096 bytes cannot break the limit
  // and needs no counting.
  if (text.size() <= kMaxExportTextChars) return false;
  std::size_t chars = 0;
  for (const char c : text) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), one for each character of valid
    // UTF-8. 4096 two-byte characters are 8192 bytes and still pass; one more returns true at
    // once.
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U && ++chars > kMaxExportTextChars) return true;
  }
  return false;
}

std::expected<void, ExportErrorCode> check_export_table(std::span<const std::string> headers,
                                                        std::span<const std::vector<std::string>> rows) {
  if (headers.empty() || headers.size() > kMaxExportColumns) {
    return std::unexpected(ExportErrorCode::export_invalid_request);
  }
  if (rows.size() > kMaxExportRows) return std::unexpected(ExportErrorCode::export_too_large);
  // Widths are compared for all rows before any text is measured, so a ragged table is an invalid
  // request even if it also holds an overlong cell.
  for (const auto& row : rows) {
    if (row.size() != headers.size()) return std::unexpected(ExportErrorCode::export_invalid_request);
  }
  for (const std::string& header : headers) {
    if (check_export_text(header)) return std::unexpected(ExportErrorCode::export_too_large);
  }
  for (const auto& row : rows) {
    for (const std::string& cell : row) {
      if (check_export_text(cell)) return std::unexpected(ExportErrorCode::export_too_large);
    }
  }
  return {};
}

std::optional<std::string> clean_export_file_name(std::string_view text) {
  // Steps 1 and 2 together: replaced characters, then white space runs as
  // single spaces with none at either end.
  std::string joined;
  // A space is noted when white space is met and written only before the next kept character.
  // Leading white space finds joined empty and notes nothing, and trailing white space is never
  // written: "  a \t b " gives "a b".
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto cp = text::decode_next(text, pos);
    if (!cp) return std::nullopt;
    if (text::is_control(*cp) || text::is_white_space(*cp)) {
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    if (std::u32string_view(U"\"*/:<>?\\|").find(*cp) != std::u32string_view::npos) {
      joined.push_back('-');
    } else {
      joined.append(text, start, pos - start);
    }
  }
  // Step 3: "-" and "." at both ends.
  std::string_view name = joined;
  while (!name.empty() && (name.front() == '-' || name.front() == '.')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '-' || name.back() == '.')) name.remove_suffix(1);
  // Step 4: the first 80 characters, and no more whole characters than fit
  // in a file name together with the longest ending the write may add.
  std::size_t cut = 0;
  // cut only rests on the end of a whole character. The byte limit is 255 - 11 = 244, so a name of
  // four-byte characters stops after 61 of them, before the limit of 80 is reached.
  for (std::size_t chars = 0; cut < name.size() && chars < kMaxExportFileNameChars; ++chars) {
    std::size_t next = cut;
    if (!text::decode_next(name, next)) return std::nullopt;
    if (next > kMaxExportFileNameBytes) break;
    cut = next;
  }
  // The cut can fall right after a space, so the name is trimmed again before the empty and
  // reserved checks.
  name = text::trim(name.substr(0, cut));
  if (name.empty()) return std::nullopt;
  for (std::string_view reserved : kReservedNames) {
    if (equals_ascii_case(name, reserved)) return std::nullopt;
  }
  return std::string(name);
}

void write_csv_row(std::span<const std::string> cells, std::string& buffer) {
  bool first = true;
  for (const std::string& cell : cells) {
    if (!first) buffer.push_back(',');
    first = false;
    append_csv_cell(cell, buffer);
  }
  buffer.append("\r\n");
}

std::optional<std::string> build_csv(std::span<const std::string> headers,
                                     std::span<const std::vector<std::string>> rows,
                                     std::size_t byte_budget) {
  std::string out;
  out.reserve(kCsvBufferStart);
  out.append(kByteOrderMark);
  write_csv_row(headers, out);
  if (out.size() > byte_budget) return std::nullopt;
  for (const auto& row : rows) {
    write_csv_row(row, out);
    // Testing after each row means the buffer passes the budget by one row at most before the
    // build is dropped. A text of exactly byte_budget bytes is accepted.
    if (out.size() > byte_budget) return std::nullopt;
  }
  return out;
}

// Joins base_name and extension as given, so the caller must pass a name without path separators;
// export_table passes one that went through clean_export_file_name.
std::expected<ExportResult, ExportErrorCode> write_export_file(const fs::path& folder,
                                                               std::string_view base_name,
                                                               std::string_view extension,
                                                               std::string_view bytes,
                                                               std::uint64_t row_count) {
  QV_TRY(platform::UniqueFd dir, open_export_folder(folder));

  const std::string suffix = "." + std::string(extension);
  std::string name = std::string(base_name) + suffix;
  struct stat st{};
  // A link counts as a taken name even when its target is missing. The search tries "Orders.csv",
  // then "Orders (2).csv" and so on; when "(999)" is taken as well, n reaches 1000 and the write
  // is refused. Any fstatat failure ends the search, and the openat below decides whether the name
  // can be used.
  for (int n = 2; ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n) {
    if (n > kMaxExportNameSuffix) return write_failed();
    name = std::string(base_name) + " (" + std::to_string(n) + ")" + suffix;
  }

  // O_EXCL makes the existence check and the creation one step: if another process takes the name
  // after the search, this call fails instead of opening that file.
  const int file = ::openat(dir.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return write_failed();
  // A close that fails may have lost written data, so it fails the write too.
  const bool written = write_all(file, bytes);
  // Runs even when writing failed, so the descriptor is released on both paths.
  const bool closed = ::close(file) == 0;
  if (!written || !closed) {
    // The file is ours (created new just now): a truncated copy that looks
    // complete would be worse than none.
    ::unlinkat(dir.get(), name.c_str(), 0);
    return write_failed();
  }
  ExportResult result;
  result.path = lossy_path_text(folder / name);
  result.file_name = lossy_path_text(fs::path(name));
  result.byte_length = bytes.size();
  result.row_count = row_count;
  return result;
}

std::expected<ExportResult, ExportErrorCode> export_table(const sync::ExportRequest& request,
                                                          const DocumentsResolver& documents,
                                                          std::size_t byte_budget) {
  QV_TRY_VOID(check_export_table(request.headers, request.rows));
  auto base_name = clean_export_file_name(request.file_name);
  if (!base_name) return std::unexpected(ExportErrorCode::export_invalid_request);
  // An empty resolver counts as having no folder, since calling an empty std::function would
  // throw.
  auto documents_folder = documents ? documents() : std::nullopt;
  if (!documents_folder) return std::unexpected(ExportErrorCode::export_location_unavailable);
  const fs::path folder = *documents_folder / kExportFolderName;

  // The build ends before the export folder is opened or created, so a table over the budget
  // leaves neither a folder nor a file.
  std::string bytes;
  if (request.format == sync::ExportFormat::Csv) {
    auto csv = build_csv(request.headers, request.rows, byte_budget);
    if (!csv) return std::unexpected(ExportErrorCode::export_too_large);
    bytes = std::move(*csv);
  } else {
    auto workbook = build_xlsx_workbook(request.sheet_name, request.headers, request.rows, byte_budget);
    // The workbook builder can refuse for rows, columns or budget; all of these become
    // export_too_large.
    if (!workbook) return std::unexpected(ExportErrorCode::export_too_large);
    bytes = std::move(*workbook);
  }

  // Anything the file system throws (an allocation failing on the way) is a
  // write that did not happen.
  try {
    return write_export_file(folder, *base_name, sync::export_format_text(request.format), bytes,
                             request.rows.size());
  } catch (const std::exception&) {
    return write_failed();
  }
}

}  // namespace qv::exports
