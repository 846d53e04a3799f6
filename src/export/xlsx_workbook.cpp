/*
 * Builds an XLSX workbook in memory as a ZIP archive of five uncompressed entries: four small XML
 * parts and one worksheet. build_xlsx_workbook adds the small parts through ZipArchive::add_entry,
 * then writes the worksheet row by row into the archive's own buffer between begin_entry and
 * finish_entry. finish_entry goes back to fill in header fields that were unknown at the start,
 * and finish appends the directory from the recorded entries. The byte budget is tested as rows
 * are added, so a table that is too large stops early.
 */
#include "export/xlsx_workbook.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "core/text.h"

namespace qv::exports {

namespace {

// These are macros because the compiler joins adjacent string literals but not string_view values;
// each part below becomes one literal.
#define QV_XML_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define QV_NS_PACKAGE_RELS "http://schemas.openxmlformats.org/package/2006/relationships"
#define QV_NS_OFFICE_RELS "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define QV_NS_SPREADSHEET "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

// The Override paths must match the names under which the workbook and worksheet entries are
// added, because a reader looks up the type of a part by its path.
constexpr std::string_view kContentTypes =
    QV_XML_DECLARATION
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n"
    "</Types>";

constexpr std::string_view kPackageRels =
    QV_XML_DECLARATION
    "<Relationships xmlns=\"" QV_NS_PACKAGE_RELS "\">\n"
    "<Relationship Id=\"rId1\" Type=\"" QV_NS_OFFICE_RELS "/officeDocument\" Target=\"xl/workbook.xml\"/>\n"
    "</Relationships>";

// The target is relative to the folder of the workbook part, so it means xl/worksheets/sheet1.xml.
// The r:id in kWorkbookEnd refers to this rId1, so the two must change together.
constexpr std::string_view kWorkbookRels =
    QV_XML_DECLARATION
    "<Relationships xmlns=\"" QV_NS_PACKAGE_RELS "\">\n"
    "<Relationship Id=\"rId1\" Type=\"" QV_NS_OFFICE_RELS "/worksheet\" Target=\"worksheets/sheet1.xml\"/>\n"
    "</Relationships>";

// The sheet name goes between this and kWorkbookEnd, inside a quoted attribute, so it has to be
// escaped first.
constexpr std::string_view kWorkbookStart =
    QV_XML_DECLARATION
    "<workbook xmlns=\"" QV_NS_SPREADSHEET "\" xmlns:r=\"" QV_NS_OFFICE_RELS "\">\n"
    "<sheets><sheet name=\"";
constexpr std::string_view kWorkbookEnd = "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>\n</workbook>";

constexpr std::string_view kSheetOpening =
    QV_XML_DECLARATION "<worksheet xmlns=\"" QV_NS_SPREADSHEET "\"><sheetData>";
constexpr std::string_view kSheetClosing = "</sheetData></worksheet>";

#undef QV_XML_DECLARATION
#undef QV_NS_PACKAGE_RELS
#undef QV_NS_OFFICE_RELS
#undef QV_NS_SPREADSHEET

constexpr std::string_view kCellStart = "<c r=\"";
// An inline string keeps the text in the worksheet itself, so no shared string part is needed, and
// a text such as =A1 or 007 stays text. xml:space keeps blanks at either end.
constexpr std::string_view kCellTextStart = "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
constexpr std::string_view kCellEnd = "</t></is></c>";

constexpr std::size_t kSheetBufferStart = 4 * 1024;
constexpr std::size_t kArchiveBufferStart = 8 * 1024;

// ZIP record sizes without their names.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint16_t kZipVersion = 20;
// A DOS date packs years since 1980, month and day as year << 9 | month << 5 | day, so month 1 and
// day 1 give 0x20 + 1. As the date is fixed, the same table gives the same bytes on each export.
constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr std::size_t kZip32Max = std::numeric_limits<std::uint32_t>::max();

// What the central directory and end record add for the five entries.
constexpr std::size_t kDirectorySize =
    5 * kCentralRecordSize + kContentTypesEntry.size() + kPackageRelsEntry.size() +
    kWorkbookEntry.size() + kWorkbookRelsEntry.size() + kSheetEntry.size() + kEndRecordSize;

// ZIP fields are little-endian. Writing byte by byte gives that order on any machine: 0x0021 goes
// out as 21 00.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFFU));
  out.push_back(static_cast<char>((v >> 8) & 0xFFU));
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFFU));
}

// Overwrites four bytes that are already in the buffer, so at + 3 must lie inside it.
void patch32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFFU);
}

std::uint32_t crc_of(std::string_view bytes) {
  // With a null buffer zlib returns the starting value of the checksum. crc32_z takes a size_t
  // length, so even a very large worksheet goes through in one call.
  const auto start = ::crc32_z(0L, Z_NULL, 0);
  return static_cast<std::uint32_t>(
      ::crc32_z(start, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The fixed fields of a local header up to the CRC, which comes next.
void put_local_header_start(std::string& out) {
  out.append("PK\x03\x04", 4);
  put16(out, kZipVersion);
  put16(out, 0);  // flags
  put16(out, 0);  // stored
  put16(out, 0);  // time
  put16(out, kDosDate1980);
}

// Bytes of escape_xml_text that need more than a copy: control characters,
// the five markup characters, and 0xEF (the lead of U+FFFE and U+FFFF).
constexpr std::array<bool, 256> kXmlSpecial = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = true;
  for (unsigned char b : std::string_view("\"&'<>")) table[b] = true;
  table[0xEF] = true;
  return table;
}();

// Columns count from 1; 0 is not accepted. Taking 1 off in each round makes 26 a plain Z instead
// of a carry. For 28, d is 27, which gives B and leaves column 1; then d is 0, which gives A. The
// letters arrive last first, so they are pushed out in reverse as "AB".
void append_column_letters(std::string& out, std::size_t column) {
  char letters[8];
  std::size_t n = 0;
  std::size_t d = 0;
  do {
    d = column - 1;
    letters[n++] = static_cast<char>('A' + d % 26);
    column = d / 26;
  } while (d >= 26);
  while (n > 0) out.push_back(letters[--n]);
}

void append_decimal(std::string& out, std::size_t value) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// About the worksheet's size: the markup of every row and cell (row numbers
// and references at their longest), the texts, and some room for escapes.
std::size_t sheet_size_estimate(std::span<const std::string> headers,
                                std::span<const std::vector<std::string>> rows) {
  // The header is row 1, so the last row number is rows.size() + 1: 100 rows end at 101, and three
  // digits are assumed for every row. The result only sizes a reserve, so a wrong estimate costs
  // memory or a reallocation and never changes the output.
  const std::size_t digits = std::to_string(rows.size() + 1).size();
  const std::size_t per_row = std::string_view("<row r=\"\"></row>").size() + digits;
  const std::size_t per_cell =
      kCellStart.size() + 3 + digits + kCellTextStart.size() + kCellEnd.size();
  std::size_t total = kSheetOpening.size() + kSheetClosing.size();
  const auto add_row = [&](std::span<const std::string> cells) {
    total += per_row + per_cell * cells.size();
    for (const std::string& cell : cells) total += cell.size();
  };
  add_row(headers);
  for (const auto& row : rows) add_row(row);
  return total + total / 16;  // room for some escapes
}

}  // namespace

std::string_view content_types_xml() noexcept { return kContentTypes; }
std::string_view package_rels_xml() noexcept { return kPackageRels; }
std::string_view workbook_rels_xml() noexcept { return kWorkbookRels; }

std::string clean_sheet_name(std::string_view text) {
  // The longest sheet name Excel accepts. Removed characters do not count toward it, but blanks
  // trimmed afterwards do.
  constexpr std::size_t kMaxChars = 31;
  std::string kept;
  std::size_t chars = 0;
  std::size_t pos = 0;
  while (pos < text.size() && chars < kMaxChars) {
    const std::size_t start = pos;
    const auto cp = text::decode_next(text, pos);
    if (!cp) {
      ++pos;  // not UTF-8: nothing to keep
      continue;
    }
    if (text::is_control(*cp)) continue;
    // Excel refuses these characters in a sheet name. They are dropped without a replacement, so
    // "Q1/Q2" becomes "Q1Q2".
    if (std::u32string_view(U"*/:?[\\]").find(*cp) != std::u32string_view::npos) continue;
    kept.append(text, start, pos - start);
    ++chars;
  }
  const std::string_view trimmed = text::trim(kept);
  if (trimmed.empty()) return "Sheet1";
  return std::string(trimmed);
}

// Appends to the caller's buffer, so worksheet cells reach the archive without a temporary string
// each. Runs of ordinary bytes are copied in one go.
void append_escaped_xml_text(std::string_view text, std::string& out) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = i;
    while (i < n && !kXmlSpecial[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text, run, i - run);
    if (i >= n) break;
    const char c = text[i];
    switch (c) {
      // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
      case '\t':
      case '\n':
      case '\r': out.push_back(c); break;
      case '"': out.append("&quot;"); break;
      case '&': out.append("&amp;"); break;
      case '\'': out.append("&apos;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '\xEF':
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters: a
        // part holding one does not parse.
        if (i + 2 < n && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
          // Skips the whole character; the continue avoids the shared step below, which would
          // swallow a fourth byte.
          i += 3;
          continue;
        }
        // Either another character led by 0xEF, such as EF BC 81, or an 0xEF with fewer than two
        // bytes after it. Only the lead is copied here, and what follows is handled by the next
        // round.
        out.push_back(c);
        break;
      default: break;  // another control character: dropped
    }
    ++i;
  }
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_xml_text(text, out);
  return out;
}

std::string column_letters(std::size_t column) {
  std::string out;
  append_column_letters(out, column);
  return out;
}

// Cells get consecutive references starting at A, so the second cell of row 3 is B3. An empty text
// still gets its cell. row_number counts from 1 and must rise from call to call within a sheet.
void write_sheet_row(std::string& buffer, std::size_t row_number, std::span<const std::string> cells) {
  buffer.append("<row r=\"");
  append_decimal(buffer, row_number);
  buffer.append("\">");
  std::size_t column = 0;
  for (const std::string& cell : cells) {
    buffer.append(kCellStart);
    append_column_letters(buffer, ++column);
    append_decimal(buffer, row_number);
    buffer.append(kCellTextStart);
    append_escaped_xml_text(cell, buffer);
    buffer.append(kCellEnd);
  }
  buffer.append("</row>");
}

ZipArchive::ZipArchive() { bytes_.reserve(kArchiveBufferStart); }

bool ZipArchive::add_entry(std::string_view name, std::string_view bytes) {
  begin_entry(name);
  bytes_.append(bytes);
  return finish_entry();
}

// Only one entry can be open at a time, since open_offset_ and open_data_ hold one position each.
// The caller appends the content to the buffer and then calls finish_entry; until then the
// checksum and sizes are zero both in the header and in the recorded Entry.
void ZipArchive::begin_entry(std::string_view name) {
  open_offset_ = bytes_.size();
  put_local_header_start(bytes_);
  put32(bytes_, 0);  // CRC-32, filled in by finish_entry
  put32(bytes_, 0);  // compressed size
  put32(bytes_, 0);  // uncompressed size
  put16(bytes_, static_cast<std::uint16_t>(name.size()));
  put16(bytes_, 0);  // extra length
  bytes_.append(name);
  open_data_ = bytes_.size();
  entries_.push_back(Entry{std::string(name), 0, 0, 0});
}

bool ZipArchive::finish_entry() {
  // Everything appended since begin_entry counts as this entry's content, so nothing else may go
  // into the buffer in between.
  const std::size_t size = bytes_.size() - open_data_;
  // These header fields hold 32 bits, and the casts below would silently cut larger values. On
  // false the header keeps its zeros, so the archive must be dropped.
  if (size > kZip32Max || open_offset_ > kZip32Max) return false;
  Entry& entry = entries_.back();
  entry.crc = crc_of(std::string_view(bytes_).substr(open_data_));
  entry.size = static_cast<std::uint32_t>(size);
  entry.offset = static_cast<std::uint32_t>(open_offset_);
  // Positions within the local header: a 4-byte signature and five 2-byte fields put the CRC at
  // 14, and the sizes follow at 18 and 22. Both sizes are equal because the content is stored
  // uncompressed.
  patch32(bytes_, open_offset_ + 14, entry.crc);
  patch32(bytes_, open_offset_ + 18, entry.size);
  patch32(bytes_, open_offset_ + 22, entry.size);
  return true;
}

// Callable only on an rvalue, because it moves the buffer out and leaves the archive used up.
// Every entry must be finished first, since the directory repeats the checksum, size and offset
// recorded for it.
std::optional<std::string> ZipArchive::finish() && {
  const std::size_t directory_offset = bytes_.size();
  for (const Entry& entry : entries_) {
    bytes_.append("PK\x01\x02", 4);
    put16(bytes_, kZipVersion);  // made by
    put16(bytes_, kZipVersion);  // needed
    put16(bytes_, 0);            // flags
    put16(bytes_, 0);            // stored
    put16(bytes_, 0);            // time
    put16(bytes_, kDosDate1980);
    put32(bytes_, entry.crc);
    put32(bytes_, entry.size);
    put32(bytes_, entry.size);
    put16(bytes_, static_cast<std::uint16_t>(entry.name.size()));
    put16(bytes_, 0);  // extra length
    put16(bytes_, 0);  // comment length
    put16(bytes_, 0);  // disk number start
    put16(bytes_, 0);  // internal attributes
    put32(bytes_, 0);  // external attributes
    put32(bytes_, entry.offset);
    bytes_.append(entry.name);
  }
  const std::size_t directory_size = bytes_.size() - directory_offset;
  if (directory_offset > kZip32Max || directory_size > kZip32Max) return std::nullopt;
  // Readers look for this record at the end of the file and follow its offset back to the
  // directory.
  bytes_.append("PK\x05\x06", 4);
  put16(bytes_, 0);  // this disk
  put16(bytes_, 0);  // disk with the directory
  put16(bytes_, static_cast<std::uint16_t>(entries_.size()));
  put16(bytes_, static_cast<std::uint16_t>(entries_.size()));
  put32(bytes_, static_cast<std::uint32_t>(directory_size));
  put32(bytes_, static_cast<std::uint32_t>(directory_offset));
  put16(bytes_, 0);  // comment length
  return std::move(bytes_);
}

std::expected<std::string, WorkbookRefusal> build_xlsx_workbook(
    std::string_view sheet_name, std::span<const std::string> headers,
    std::span<const std::vector<std::string>> rows, std::size_t byte_budget) {
  // These are the limits of the sheet itself, separate from the tighter checks in
  // check_export_table. A row narrower than the headers is accepted here.
  if (headers.size() > kMaxSheetColumns) return std::unexpected(WorkbookRefusal::too_many_columns);
  if (rows.size() > kMaxSheetDataRows) return std::unexpected(WorkbookRefusal::too_many_rows);
  for (const auto& row : rows) {
    if (row.size() > kMaxSheetColumns) return std::unexpected(WorkbookRefusal::too_many_columns);
  }
  // The budget also keeps every size and offset within 32 bits.
  const std::size_t limit = std::min(byte_budget, kZip32Max);
  // Keeps room for the directory that finish appends later. The size is compared first because the
  // subtraction is unsigned and would wrap once the archive passed the limit. With a limit of
  // 10,000, an archive of 9,999 bytes is already over.
  const auto over = [limit](const std::string& archive) {
    return archive.size() > limit || limit - archive.size() < kDirectorySize;
  };

  std::string workbook;
  workbook.reserve(kWorkbookStart.size() + kWorkbookEnd.size() + 64);
  workbook.append(kWorkbookStart);
  append_escaped_xml_text(clean_sheet_name(sheet_name), workbook);
  workbook.append(kWorkbookEnd);

  ZipArchive archive;
  // The results of these four calls can be ignored: fixed texts and a sheet name of at most 31
  // characters stay far below the 32-bit limit.
  archive.add_entry(kContentTypesEntry, kContentTypes);
  archive.add_entry(kPackageRelsEntry, kPackageRels);
  archive.add_entry(kWorkbookEntry, workbook);
  archive.add_entry(kWorkbookRelsEntry, kWorkbookRels);

  // The worksheet is written straight into the archive, so a large table is
  // held once rather than twice, into room reserved for about what it needs:
  // growing by doubling would copy it several times over.
  archive.begin_entry(kSheetEntry);
  // This is the buffer of the whole archive, so its size includes the four entries before it, and
  // over measures the file, not just the worksheet. The reference must not be used once the
  // archive is moved from below.
  std::string& sheet = archive.buffer();
  // The cap stops a table far over the budget from reserving memory it may never fill. The extra 4
  // KiB gives a row that crosses the limit some room before the test after it.
  sheet.reserve(std::min(sheet.size() + sheet_size_estimate(headers, rows), limit + kSheetBufferStart));
  sheet.append(kSheetOpening);
  write_sheet_row(sheet, 1, headers);
  if (over(sheet)) return std::unexpected(WorkbookRefusal::over_budget);
  std::size_t row_number = 1;
  for (const auto& row : rows) {
    // The header took row 1, so the number is raised first and data starts at row 2. The test
    // after each row limits the overrun to a single row.
    write_sheet_row(sheet, ++row_number, row);
    if (over(sheet)) return std::unexpected(WorkbookRefusal::over_budget);
  }
  sheet.append(kSheetClosing);
  // The closing tags add bytes too, so the budget is tested once more. finish_entry has to succeed
  // before finish copies this entry's values into the directory.
  if (over(sheet) || !archive.finish_entry()) return std::unexpected(WorkbookRefusal::over_budget);
  auto bytes = std::move(archive).finish();
  if (!bytes) return std::unexpected(WorkbookRefusal::over_budget);
  return std::move(*bytes);
}

}  // namespace qv::exports
