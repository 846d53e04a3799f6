#pragma once
// Table export: the page's table (a header line and rows of cell texts)
// checked against fixed bounds, built in memory as CSV or as an XLSX
// workbook (xlsx_workbook.h), and written as a new file into
// "<Documents>/Quorvane Exports" under a name not yet taken.
//
// Files are created new (O_CREAT|O_EXCL|O_NOFOLLOW) through a descriptor of
// the export folder, so an existing file or a planted link is never written
// through: a name already taken moves on to "name (2).ext" ... "(999)".
// A write that fails removes the file it created; nothing else is touched.
//
// Texts are UTF-8 (the JSON reader's texts always are); characters are
// counted as Unicode scalar values.
//
// Pure functions apart from write_export_file and export_table, which use
// the file system; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "export/xlsx_workbook.h"

namespace qv::exports {

// ---- Answers ----------------------------------------------------------------

enum class ExportErrorCode : std::uint8_t {
  export_location_unavailable,
  export_invalid_request,
  export_too_large,
  export_write_failed,
};

std::string_view export_error_code_text(ExportErrorCode code) noexcept;
std::string_view export_error_message(ExportErrorCode code) noexcept;
// {"code": ..., "message": ...}
std::string serialize_export_error(ExportErrorCode code);

struct ExportResult {
  std::string path;       // the written file; bytes that are not UTF-8 as U+FFFD
  std::string file_name;  // its last component, "Orders (2).xlsx"
  std::uint64_t byte_length = 0;
  std::uint64_t row_count = 0;  // data rows, the header line not counted
  bool operator==(const ExportResult&) const = default;
};

// {"path", "fileName", "byteLength", "rowCount"}, in this order.
std::string serialize_export_result(const ExportResult& result);

// ---- Bounds and checks ----------------------------------------------------

inline constexpr std::size_t kMaxExportColumns = 64;
inline constexpr std::size_t kMaxExportRows = 100'000;
inline constexpr std::size_t kMaxExportTextChars = 4096;
inline constexpr std::size_t kMaxExportFileNameChars = 80;
// A file name is at most 255 bytes on Linux file systems; the base name must
// leave room for the longest ending a write may add, " (999).xlsx".
inline constexpr std::size_t kMaxFileNameBytes = 255;
inline constexpr std::size_t kMaxExportSuffixBytes = 11;
inline constexpr std::size_t kMaxExportFileNameBytes = kMaxFileNameBytes - kMaxExportSuffixBytes;
inline constexpr std::string_view kExportFolderName = "Quorvane Exports";
// Candidates "name (2).ext" up to this number follow "name.ext".
inline constexpr int kMaxExportNameSuffix = 999;

// True when `text` has more than 4096 characters.
bool check_export_text(std::string_view text) noexcept;

// The table checks in their order (the first broken rule decides): 1..64
// headers, at most 100,000 rows, every row as wide as the headers, no header
// and then no cell over 4096 characters.
std::expected<void, ExportErrorCode> check_export_table(std::span<const std::string> headers,
                                                        std::span<const std::vector<std::string>> rows);

// The base name of the file: the nine characters " * / : < > ? \ | as "-",
// control characters as spaces, white space runs as one space, "-" and "."
// removed at both ends, the first 80 characters, trimmed. Refused (none)
// when empty or a reserved device name (CON, PRN, AUX, NUL, COM1..9,
// LPT1..9, any ASCII case).
std::optional<std::string> clean_export_file_name(std::string_view text);

// ---- CSV ----------------------------------------------------------------------

// Appends one line: every cell quoted, "," between cells, CR LF after the
// last. Inside a cell a quote is doubled, tab and line feed are kept, other
// control characters (CR included, U+007F..U+009F) are dropped.
void write_csv_row(std::span<const std::string> cells, std::string& buffer);

// The byte-order mark, the header line, then each row. Refused (none) when
// the text would exceed `byte_budget`, checked as it grows.
std::optional<std::string> build_csv(std::span<const std::string> headers,
                                     std::span<const std::vector<std::string>> rows,
                                     std::size_t byte_budget = kDefaultExportByteBudget);

// ---- Writing ------------------------------------------------------------------

// Creates `folder` (with its missing parents; the last component must not
// be a link) and writes `bytes` as a new file "base.ext", or the first free
// "base (n).ext". Any failure is export_write_failed, and leaves no file.
std::expected<ExportResult, ExportErrorCode> write_export_file(const std::filesystem::path& folder,
                                                               std::string_view base_name,
                                                               std::string_view extension,
                                                               std::string_view bytes,
                                                               std::uint64_t row_count);

// The whole command: the checks, the file name, the Documents folder (asked
// only once the request passed; none: export_location_unavailable), the
// build under `byte_budget` (over it: export_too_large, nothing written),
// then the write into its "Quorvane Exports".
using DocumentsResolver = std::function<std::optional<std::filesystem::path>()>;

std::expected<ExportResult, ExportErrorCode> export_table(
    const sync::ExportRequest& request, const DocumentsResolver& documents,
    std::size_t byte_budget = kDefaultExportByteBudget);

}  // namespace qv::exports
