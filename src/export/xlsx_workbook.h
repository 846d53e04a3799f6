#pragma once
// The XLSX workbook writer: one worksheet of inline-string cells (the
// headers as row 1), no styles, no shared strings, in a ZIP archive of five
// stored entries written here. The same table always gives the same bytes:
// every entry carries the fixed date 1980-01-01 and no extra fields.
//
// Texts are UTF-8 (the JSON reader's texts always are). ZIP sizes and
// offsets are 32 bits and there is no ZIP64 form; the byte budget keeps the
// archive far below that, and an archive that would not fit is refused
// rather than written with sizes that wrap.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::exports {

// The writer's own bounds (export_table's are tighter).
inline constexpr std::size_t kMaxSheetColumns = 16'384;
inline constexpr std::size_t kMaxSheetDataRows = 1'048'574;

// The largest file either builder makes unless told otherwise: 1 GiB.
inline constexpr std::size_t kDefaultExportByteBudget = std::size_t{1} << 30;

// The entry names, in archive order.
inline constexpr std::string_view kContentTypesEntry = "[Content_Types].xml";
inline constexpr std::string_view kPackageRelsEntry = "_rels/.rels";
inline constexpr std::string_view kWorkbookEntry = "xl/workbook.xml";
inline constexpr std::string_view kWorkbookRelsEntry = "xl/_rels/workbook.xml.rels";
inline constexpr std::string_view kSheetEntry = "xl/worksheets/sheet1.xml";

// The three parts that never change.
std::string_view content_types_xml() noexcept;
std::string_view package_rels_xml() noexcept;
std::string_view workbook_rels_xml() noexcept;

// The sheet name as the workbook holds it: * / : ? [ \ ] and control
// characters (below U+0020, U+007F..U+009F) dropped, the first 31 remaining
// characters kept, white space trimmed; "Sheet1" when nothing is left.
std::string clean_sheet_name(std::string_view text);

// XML character data: tab, line feed and carriage return kept; " & ' < >
// as entities; other characters below U+0020 dropped, as are U+FFFE and
// U+FFFF, which XML does not allow either; everything else unchanged.
std::string escape_xml_text(std::string_view text);
void append_escaped_xml_text(std::string_view text, std::string& out);

// The column's letters: 1 -> A, 26 -> Z, 27 -> AA, 16384 -> XFD. `column`
// is 1-based and at least 1.
std::string column_letters(std::size_t column);

// Appends <row r="N"> with one inline-string cell per text.
void write_sheet_row(std::string& buffer, std::size_t row_number, std::span<const std::string> cells);

// A ZIP archive of stored entries in memory.
class ZipArchive {
 public:
  ZipArchive();

  // Appends a local entry and remembers it for the central directory.
  // False (nothing appended) when the archive would pass 4 GiB.
  bool add_entry(std::string_view name, std::string_view bytes);

  // An entry written in place: begin_entry writes a local header to be
  // completed, the caller appends the data to buffer(), finish_entry fills
  // in the CRC-32 and sizes. False when the archive would pass 4 GiB.
  void begin_entry(std::string_view name);
  std::string& buffer() noexcept { return bytes_; }
  bool finish_entry();

  // Appends the central directory and the end record and hands the bytes
  // over. False when they would not fit the 32-bit fields.
  std::optional<std::string> finish() &&;

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  std::string bytes_;
  std::vector<Entry> entries_;
  std::size_t open_offset_ = 0;  // local header of the entry begin_entry opened
  std::size_t open_data_ = 0;    // where its data starts
};

enum class WorkbookRefusal : std::uint8_t {
  too_many_columns,  // more than 16,384 headers, or a row with more cells
  too_many_rows,     // more than 1,048,574 data rows
  over_budget,       // the archive would exceed the byte budget (or 4 GiB)
};

// The workbook's bytes. The budget is checked while the worksheet grows, so
// a table too big for it costs at most one row past the budget in memory.
std::expected<std::string, WorkbookRefusal> build_xlsx_workbook(
    std::string_view sheet_name, std::span<const std::string> headers,
    std::span<const std::vector<std::string>> rows,
    std::size_t byte_budget = kDefaultExportByteBudget);

}  // namespace qv::exports
