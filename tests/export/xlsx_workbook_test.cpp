/*
 * Checks the workbook writer down to its bytes. The text helpers are tested alone first; then
 * whole workbooks are built, taken apart by read_archive and compared with literal XML.
 * read_archive confirms the zip records along the way, so a test that calls it also checks the
 * container. It accepts just the plain layout the writer makes (stored entries, no extra fields,
 * five parts), so a change to that layout has to be made here too.
 */
#include "export/xlsx_workbook.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::exports {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// ---- A reader for the archive's records, independent of the writer --------

std::uint32_t le(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  // Starts at the highest byte, so the bytes 21 00 give 0x0021. The cast keeps bytes from 0x80 up
  // from being sign-extended into the higher bits. The index is not range-checked, so at + width
  // must lie within the bytes.
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Holds copies of name and data, so an entry stays valid after the archive's buffer is gone.
struct ReadEntry {
  std::string name;
  std::string data;
  // Where the local header starts; the central directory has to repeat this number.
  std::uint32_t offset;
};

// Walks the local entries from offset 0, then checks that the central
// directory and end record describe exactly them; fails the test otherwise.
std::vector<ReadEntry> read_archive(std::string_view zip) {
  std::vector<ReadEntry> entries;
  std::size_t at = 0;
  // The length check keeps the four-byte signature within the text. The loop ends at the first
  // other signature, which should be the start of the central directory.
  while (at + 4 <= zip.size() && zip.substr(at, 4) == std::string_view("PK\x03\x04", 4)) {
    EXPECT_EQ(le(zip, at + 4, 2), 20U);       // version needed
    EXPECT_EQ(le(zip, at + 6, 2), 0U);        // flags
    // Stored means uncompressed: the two size fields must agree, and the data can be cut straight
    // out of the archive.
    EXPECT_EQ(le(zip, at + 8, 2), 0U);        // stored
    EXPECT_EQ(le(zip, at + 10, 2), 0U);       // time
    // The date packs years since 1980, month and day as (0 << 9) | (1 << 5) | 1, which is 0x21. A
    // fixed date keeps the clock out of the file.
    EXPECT_EQ(le(zip, at + 12, 2), 0x0021U);  // 1980-01-01
    const std::uint32_t crc = le(zip, at + 14, 4);
    const std::uint32_t size = le(zip, at + 18, 4);
    EXPECT_EQ(le(zip, at + 22, 4), size);
    const std::uint32_t name_length = le(zip, at + 26, 2);
    // With no extra field, the data begins right after the name, 30 + name_length bytes into the
    // entry.
    EXPECT_EQ(le(zip, at + 28, 2), 0U);
    ReadEntry entry{std::string(zip.substr(at + 30, name_length)),
                    std::string(zip.substr(at + 30 + name_length, size)), static_cast<std::uint32_t>(at)};
    // The checksum is computed again with zlib from the extracted data, so a wrong size or offset
    // shows up here as well.
    EXPECT_EQ(crc, ::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                           static_cast<uInt>(entry.data.size())))
        << entry.name;
    at += 30 + name_length + size;
    entries.push_back(std::move(entry));
  }
  // Kept because the end record must state both this offset and the directory's length.
  const std::size_t directory = at;
  // Expects the directory to list the entries in the same order as they are stored.
  for (const ReadEntry& entry : entries) {
    EXPECT_EQ(zip.substr(at, 4), std::string_view("PK\x01\x02", 4));
    EXPECT_EQ(le(zip, at + 4, 2), 20U);
    EXPECT_EQ(le(zip, at + 6, 2), 20U);
    EXPECT_EQ(le(zip, at + 14, 2), 0x0021U);
    EXPECT_EQ(le(zip, at + 20, 4), entry.data.size());
    EXPECT_EQ(le(zip, at + 24, 4), entry.data.size());
    const std::uint32_t name_length = le(zip, at + 28, 2);
    // One comparison covers five fields expected to be zero: extra length, comment length, disk
    // number, internal and external attributes.
    EXPECT_EQ(le(zip, at + 30, 2) + le(zip, at + 32, 2) + le(zip, at + 34, 2) + le(zip, at + 36, 2) +
                  le(zip, at + 38, 4),
              0U);
    EXPECT_EQ(le(zip, at + 42, 4), entry.offset);
    EXPECT_EQ(zip.substr(at + 46, name_length), entry.name);
    at += 46 + name_length;
  }
  // Comparing everything up to the end also catches stray bytes after the record. The literal
  // needs its explicit length of 12 because it contains zero bytes, and it holds the entry count,
  // 5, twice. Two bytes are filled in for the directory size and three for its offset, which is
  // enough for the small archives built here.
  EXPECT_EQ(zip.substr(at), std::string("PK\x05\x06\0\0\0\0\x05\0\x05\0", 12) +
                                std::string({static_cast<char>((at - directory) & 0xFF),
                                             static_cast<char>(((at - directory) >> 8) & 0xFF), 0, 0}) +
                                std::string({static_cast<char>(directory & 0xFF),
                                             static_cast<char>((directory >> 8) & 0xFF),
                                             static_cast<char>((directory >> 16) & 0xFF), 0}) +
                                std::string(2, '\0'));
  return entries;
}

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// ---- Texts ----------------------------------------------------------------

TEST(XlsxTexts, CleanSheetName) {
  const std::string forty(40, 'a');
  const std::string thirty_one(31, 'b');
  // Forbidden characters are dropped, not turned into hyphens as in export file names, and a name
  // with nothing left becomes "Sheet1" instead of being refused. The limit is 31 characters:
  // cutting 30 letters plus "  tail" there leaves one space at the end, which is then trimmed.
  const struct {
    std::string in, out;
  } cases[] = {
      {"[]//\\[*]", "Sheet1"},
      {"   ", "Sheet1"},
      {"", "Sheet1"},
      {forty, forty.substr(0, 31)},
      {"/" + thirty_one, thirty_one},               // dropped characters do not count
      {" Q3: Orders? ", "Q3 Orders"},
      {"a\x01\x7F\xC2\x85z", "az"},                 // controls, DEL, U+0085
      {std::string(30, 'c') + "  tail", std::string(30, 'c')},  // cut, then trimmed
      {"گزارش ماهانه", "گزارش ماهانه"},
      {"😀" + std::string(40, 'x'), "😀" + std::string(30, 'x')},  // one character, four bytes
  };
  for (const auto& c : cases) EXPECT_EQ(clean_sheet_name(c.in), c.out) << c.in;
}

TEST(XlsxTexts, EscapeXmlText) {
  // Control characters below U+0020, apart from tab, line feed and carriage return, cannot appear
  // in XML 1.0 and are dropped. The literal is split before "b" because that letter would extend
  // the hex escape.
  const struct {
    std::string in, out;
  } cases[] = {
      {"tab\there\nline\rcr", "tab\there\nline\rcr"},
      {R"(a"b&c'd<e>f)", "a&quot;b&amp;c&apos;d&lt;e&gt;f"},
      {"x\x01y\x1F", "xy"},
      {"\x7F\xC2\x85\xC2\x9F", "\x7F\xC2\x85\xC2\x9F"},  // U+007F..U+009F are written unchanged
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "ab"},           // U+FFFE, U+FFFF: not XML characters
      {"\xEF\xBB\xBF\xEF\xBF\xBD", "\xEF\xBB\xBF\xEF\xBF\xBD"},  // U+FEFF, U+FFFD stay
      {"سلام 😀 <b>", "سلام 😀 &lt;b&gt;"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_xml_text(c.in), c.out) << c.in;
}

TEST(XlsxTexts, ColumnLetters) {
  // Columns count from 1, and the letters work like base 26 without a zero. 64 is 2 * 26 + 12, so
  // "BL"; 703 is 676 + 26 + 1, so "AAA".
  const struct {
    std::size_t column;
    std::string_view letters;
  } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {64, "BL"}, {702, "ZZ"}, {703, "AAA"},
               {16384, "XFD"}};
  for (const auto& c : cases) EXPECT_EQ(column_letters(c.column), c.letters) << c.column;
}

TEST(XlsxTexts, FixedPartsHaveTheirSizesAndLines) {
  const struct {
    // The exact size makes even a one-character edit to a fixed part fail here.
    std::string_view text;
    std::size_t size;
    std::size_t lines;
  } parts[] = {{content_types_xml(), 563, 7}, {package_rels_xml(), 298, 4}, {workbook_rels_xml(), 299, 4}};
  for (const auto& p : parts) {
    EXPECT_EQ(p.text.size(), p.size);
    EXPECT_TRUE(p.text.starts_with(std::string(kDeclaration) + "\n"));
    EXPECT_NE(p.text.back(), '\n');
    // The text does not end in a line feed, so it has one more line than it has line feeds.
    EXPECT_EQ(static_cast<std::size_t>(std::count(p.text.begin(), p.text.end(), '\n')) + 1, p.lines);
  }
}

// ---- The workbook ---------------------------------------------------------

TEST(XlsxWorkbook, PartsInOrderWithTheRowsAsCells) {
  const std::vector<std::string> headers{"Name", "Note"};
  // The cells cover the text rules inside a sheet: an ampersand to escape, an empty cell, a tab
  // and line feed to keep and a control character to drop.
  const Rows rows{{"Tea & cake", ""}, {"a\tb\nc", "\x01x"}};
  auto zip = build_xlsx_workbook("Q3/Orders", headers, rows);
  ASSERT_TRUE(zip);
  const auto entries = read_archive(*zip);
  // Asserted, because the indexing below needs all five entries.
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(entries[0].name, "[Content_Types].xml");
  EXPECT_EQ(entries[0].data, content_types_xml());
  EXPECT_EQ(entries[1].name, "_rels/.rels");
  EXPECT_EQ(entries[1].data, package_rels_xml());
  EXPECT_EQ(entries[2].name, "xl/workbook.xml");
  // The slash is gone from the sheet name "Q3/Orders", so the name is cleaned before it is
  // written.
  EXPECT_EQ(entries[2].data,
            std::string(kDeclaration) +
                "\n<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
                "<sheets><sheet name=\"Q3Orders\" sheetId=\"1\" r:id=\"rId1\"/></sheets>\n</workbook>");
  EXPECT_EQ(entries[3].name, "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(entries[3].data, workbook_rels_xml());
  EXPECT_EQ(entries[4].name, "xl/worksheets/sheet1.xml");
  // Expects text that is already escaped. Inline strings keep the text inside the sheet, so no
  // part for shared strings is needed; xml:space="preserve" keeps spaces at the ends of a cell.
  const auto cell = [](std::string_view ref, std::string_view text) {
    return "<c r=\"" + std::string(ref) + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
           std::string(text) + "</t></is></c>";
  };
  // The headers take row 1, so the first data row is row 2. An empty cell is still written, with
  // empty text.
  EXPECT_EQ(entries[4].data,
            std::string(kDeclaration) +
                "\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                "<row r=\"1\">" + cell("A1", "Name") + cell("B1", "Note") + "</row>"
                "<row r=\"2\">" + cell("A2", "Tea &amp; cake") + cell("B2", "") + "</row>"
                "<row r=\"3\">" + cell("A3", "a\tb\nc") + cell("B3", "x") + "</row>"
                "</sheetData></worksheet>");
}

TEST(XlsxWorkbook, SheetNameIsEscapedAndHeadersAloneGiveRowOne) {
  auto zip = build_xlsx_workbook("R&D <\"x\">", std::vector<std::string>{"only"}, Rows{});
  ASSERT_TRUE(zip);
  const auto entries = read_archive(*zip);
  ASSERT_EQ(entries.size(), 5U);
  // Cleaning leaves these characters alone, so escaping has to protect the attribute: a bare quote
  // would end the name early.
  EXPECT_NE(entries[2].data.find("<sheet name=\"R&amp;D &lt;&quot;x&quot;&gt;\" sheetId"), std::string::npos);
  EXPECT_TRUE(entries[4].data.ends_with("<sheetData><row r=\"1\">" 
                                        "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">only</t></is></c>"
                                        "</row></sheetData></worksheet>"));
}

TEST(XlsxWorkbook, WideRowsTakeTheirColumnLetters) {
  std::vector<std::string> headers;
  for (int i = 1; i <= 64; ++i) headers.push_back("h" + std::to_string(i));
  // The headers serve as the only data row as well, so the cells looked for below are in row 2.
  auto zip = build_xlsx_workbook("s", headers, Rows{headers});
  ASSERT_TRUE(zip);
  // Copies the text, because the entries returned by read_archive are gone at the end of this
  // statement.
  const std::string sheet = read_archive(*zip).at(4).data;
  EXPECT_NE(sheet.find("<c r=\"AA2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">h27<"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"BL2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">h64<"), std::string::npos);
  // BM would be column 65. The cell texts hold no capitals, so they cannot cause a match.
  EXPECT_EQ(sheet.find("BM"), std::string::npos);
}

TEST(XlsxWorkbook, TheSameTableGivesTheSameBytes) {
  const std::vector<std::string> headers{"id", "name"};
  const Rows rows{{"1", "Ada"}, {"2", "بهار"}};
  EXPECT_EQ(build_xlsx_workbook("s", headers, rows), build_xlsx_workbook("s", headers, rows));
}

TEST(XlsxWorkbook, RefusesBeyondItsBounds) {
  // One column over the limit is refused both in the headers and in a data row under a single
  // header.
  const std::vector<std::string> too_wide(kMaxSheetColumns + 1, "h");
  EXPECT_EQ(build_xlsx_workbook("s", too_wide, Rows{}).error(), WorkbookRefusal::too_many_columns);
  EXPECT_EQ(build_xlsx_workbook("s", std::vector<std::string>{"h"}, Rows{too_wide}).error(),
            WorkbookRefusal::too_many_columns);
  // The rows are empty vectors, which keeps this large table light; the row count alone is over
  // the limit.
  const Rows too_long(kMaxSheetDataRows + 1);
  EXPECT_EQ(build_xlsx_workbook("s", std::vector<std::string>{"h"}, too_long).error(),
            WorkbookRefusal::too_many_rows);
}

TEST(XlsxWorkbook, ByteBudgetIsTheLargestFileMade) {
  const std::vector<std::string> headers{"id", "name"};
  Rows rows;
  for (int i = 0; i < 200; ++i) rows.push_back({std::to_string(i), "name " + std::to_string(i)});
  auto full = build_xlsx_workbook("s", headers, rows);
  ASSERT_TRUE(full);
  // A budget equal to the file's size is enough, and it must not change the bytes; one byte less
  // is refused.
  auto exact = build_xlsx_workbook("s", headers, rows, full->size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, *full);
  EXPECT_EQ(build_xlsx_workbook("s", headers, rows, full->size() - 1).error(), WorkbookRefusal::over_budget);
  // Here the limit is passed early: the markup of the 400 data cells alone takes more than 25,000
  // bytes.
  EXPECT_EQ(build_xlsx_workbook("s", headers, rows, 4096).error(), WorkbookRefusal::over_budget);
}

}  // namespace
}  // namespace qv::exports
