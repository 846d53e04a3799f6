/*
 * Tests a table export from the cleaning of its name to the finished file on disk. The first tests
 * call the separate steps directly (name, CSV text, table checks), while those on the ExportWrite
 * fixture run export_table against a real temporary folder and read the result back. The documents
 * folder reaches export_table through a resolver callback, so a test can count the calls or
 * withhold the folder. The write tests take their expected bytes from build_csv and
 * build_xlsx_workbook, so they prove that the bytes arrive unchanged; the ExportCsv tests pin the
 * CSV format itself with literals.
 */
#include "export/table_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/temp_dir.h"

namespace qv::exports {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;
using Code = ExportErrorCode;

// The defaults give a CSV named "Orders", which is why the tests on numbered copies look for
// "Orders.csv" and its successors. The sheet name is fixed, and the XLSX comparison in the write
// test passes the same "Orders" to build_xlsx_workbook, so the two have to change together.
sync::ExportRequest request_of(std::vector<std::string> headers, Rows rows,
                               sync::ExportFormat format = sync::ExportFormat::Csv,
                               std::string file_name = "Orders") {
  sync::ExportRequest request;
  request.file_name = std::move(file_name);
  request.sheet_name = "Orders";
  request.headers = std::move(headers);
  request.rows = std::move(rows);
  request.format = format;
  return request;
}

// Binary mode keeps the \r\n row ends as they are on disk. A file that cannot be opened reads as
// an empty string, not as a failure.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error code overload makes a missing folder list as empty instead of throwing, so an empty
// result does not prove that the folder exists. Directory order is unspecified; sorting lets two
// listings be compared.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Names ----------------------------------------------------------------

TEST(ExportFileName, CleanedOrRefused) {
  // Two different letters show which end survives the cut: the first 80 characters are 50 of 'a'
  // and 30 of 'b'.
  const std::string hundred = std::string(50, 'a') + std::string(50, 'b');
  // In the first case each forbidden character turns into a hyphen, giving "Q3- Orders-Returns-",
  // and the hyphen at the end is then trimmed. "tab\x01" and "bell" are separate literals because
  // the 'b' would otherwise be read as one more hex digit.
  const struct {
    std::string in;
    // Empty when the name is refused: either nothing is left after cleaning, or the whole result
    // is a reserved device name in any letter case. "LPT9 " is refused once its space is trimmed,
    // while "LPT10" and "COM1.backup" only begin like one and pass.
    std::optional<std::string> out;
  } cases[] = {
      {"Q3: Orders/Returns?", "Q3- Orders-Returns"},
      {"...report...", "report"},
      {"a\"b*c<d>e\\f|g", "a-b-c-d-e-f-g"},
      {"  many \t\n spaces\u00A0\u3000here  ", "many spaces here"},
      {"tab\x01" "bell\xC2\x85next", "tab bell next"},
      {"- .x. -", ".x."},  // hyphens and dots go at the ends only, before the last trim
      {hundred, hundred.substr(0, 80)},
      {std::string(79, 'a') + " b", std::string(79, 'a')},  // cut at 80, then trimmed
      {"گزارش فروش", "گزارش فروش"},
      {"   ", std::nullopt},
      {"---", std::nullopt},
      {"?/:", std::nullopt},
      {"nul", std::nullopt},
      {"Com1", std::nullopt},
      {"LPT9 ", std::nullopt},
      {"aux", std::nullopt},
      {"LPT10", "LPT10"},
      {"CON 1", "CON 1"},
      {"COM1.backup", "COM1.backup"},
      {"COM0", "COM0"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_export_file_name(c.in), c.out) << c.in;
}

// n counts pieces, not bytes: 80 copies of a four-byte emoji make 320 bytes.
std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A name is also cut to what fits in a file name with the longest ending a
// write adds (" (999).xlsx"), on a character boundary.
TEST(ExportFileName, FitsAFileNameWithItsLongestEnding) {
  // The longest ending takes 11 bytes, which leaves 244 of 255 for the name. That holds 61
  // four-byte characters exactly; with a leading "a" only 60 fit, since 1 + 61 * 4 is 245.
  // Two-byte characters reach the limit of 80 characters first, at 160 bytes.
  const struct {
    std::string in, out;
  } cases[] = {
      {repeated("😀", 80), repeated("😀", 61)},   // 244 bytes of four-byte characters
      {repeated("é", 80), repeated("é", 80)},     // 160 bytes: the character bound
      {"a" + repeated("😀", 79), "a" + repeated("😀", 60)},  // 241 bytes: a fourth would cross
      {repeated("گ", 100), repeated("گ", 80)},
  };
  for (const auto& c : cases) {
    const auto cleaned = clean_export_file_name(c.in);
    ASSERT_TRUE(cleaned) << c.in;
    EXPECT_EQ(*cleaned, c.out) << c.in;
    EXPECT_LE(cleaned->size() + std::string_view(" (999).xlsx").size(), 255U);
  }
}

// ---- CSV ----------------------------------------------------------------------

TEST(ExportCsv, CellsAreQuotedWithTheirControlsDropped) {
  // Dropping controls must not hide a formula: "\r=1" loses its carriage return and still gets the
  // apostrophe. A tab is kept, so in "\t=1" the apostrophe goes before the tab. A leading sign
  // alone does not decide: "-3" is a whole number and stays bare, "-2+3" is not and gets the
  // apostrophe.
  const struct {
    std::string cell, written;
  } cases[] = {
      {"\"", R"("""")"},
      {"a\r\nb", "\"a\nb\""},
      {"x\xC2\x85y", "\"xy\""},              // U+0085
      {"\x7F\xC2\x80\xC2\x9F", "\"\""},     // U+007F..U+009F
      {"\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\""},  // U+00A0 and é stay
      {"t\tab\x01\x1F", "\"t\tab\""},
      {"", "\"\""},
      {"say \"hi\", ok", R"("say ""hi"", ok")"},
      {"😀 سلام", "\"😀 سلام\""},
      // Cells a spreadsheet would run as a formula go behind an apostrophe.
      {"=SUM(1,2)", "\"'=SUM(1,2)\""},
      {"@cmd", "\"'@cmd\""},
      {"+1 555 0100", "\"'+1 555 0100\""},
      {"-2+3", "\"'-2+3\""},
      {"-", "\"'-\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'=1\""},
      {"a=b", "\"a=b\""},
      // Plain numbers stay numbers.
      {"-3", "\"-3\""},
      {"+7.25", "\"+7.25\""},
      {"-.5", "\"-.5\""},
      {"12", "\"12\""},
  };
  for (const auto& c : cases) {
    std::string line;
    write_csv_row(std::vector<std::string>{c.cell}, line);
    EXPECT_EQ(line, c.written + "\r\n") << c.cell;
  }
  // An empty cell between two others is still written as a pair of quotes, so the cells after it
  // keep their columns.
  std::string line;
  write_csv_row(std::vector<std::string>{"a", "", "b"}, line);
  EXPECT_EQ(line, "\"a\",\"\",\"b\"\r\n");
}

TEST(ExportCsv, ByteOrderMarkHeadersThenRows) {
  // The byte order mark lets spreadsheet programs recognise the text as UTF-8. The header row is
  // written even when there are no data rows.
  EXPECT_EQ(build_csv(std::vector<std::string>{"id", "name"}, Rows{}),
            "\xEF\xBB\xBF\"id\",\"name\"\r\n");
  EXPECT_EQ(build_csv(std::vector<std::string>{"id"}, Rows{{"1"}, {"2"}}),
            "\xEF\xBB\xBF\"id\"\r\n\"1\"\r\n\"2\"\r\n");
}

TEST(ExportCsv, ByteBudgetIsTheLargestFileMade) {
  const std::vector<std::string> headers{"id"};
  const Rows rows{{"1"}, {"2"}};
  // The file has 19 bytes: 3 for the mark, 6 for the header row and 5 for each data row, quotes
  // and line ends included. A budget of 19 therefore passes and 18 gives no file at all, not a
  // shortened one.
  const std::string full = build_csv(headers, rows).value();
  EXPECT_EQ(build_csv(headers, rows, full.size()), full);
  EXPECT_EQ(build_csv(headers, rows, full.size() - 1), std::nullopt);
}

// ---- The checks, in their order ---------------------------------------------

TEST(ExportChecks, FirstBrokenRuleDecides) {
  const std::vector<std::string> one{"h"};
  // One character over the longest text accepted in a header or cell.
  const std::string long_text(4097, 'x');
  std::string wide_4096;  // 4096 characters of four bytes each: within bounds
  for (int i = 0; i < 4096; ++i) wide_4096 += "😀";
  // 4097 characters in 8194 bytes are refused, while wide_4096 passes with 16384 bytes. Together
  // they show that the limit counts characters and not bytes.
  std::string accented_4097;
  for (int i = 0; i < 4097; ++i) accented_4097 += "é";

  Rows too_many(kMaxExportRows + 1, one);
  too_many[5] = {};  // a malformed row does not change the answer
  // The long cell comes first in reading order, yet the expected answer is about the short second
  // row. Row widths have to be settled for the whole table before any text length decides.
  Rows short_then_long{{"a", long_text}, {"b"}};

  const struct {
    const char* name;
    std::vector<std::string> headers;
    Rows rows;
    // Empty when the table passes. A wrong shape (no headers, more than 64, a row of another
    // width) is an invalid request; too many rows or too long a text is too large.
    std::optional<Code> code;
  } cases[] = {
      {"no headers", {}, {}, Code::export_invalid_request},
      {"65 headers", std::vector<std::string>(65, "h"), {}, Code::export_invalid_request},
      {"64 headers", std::vector<std::string>(64, "h"), {}, std::nullopt},
      {"100,001 rows, one malformed", one, too_many, Code::export_too_large},
      {"100,000 rows", one, Rows(kMaxExportRows, one), std::nullopt},
      {"a row one cell short", {"a", "b"}, {{"x"}}, Code::export_invalid_request},
      {"a long cell before a short row", {"a", "b"}, short_then_long, Code::export_invalid_request},
      {"a header of 4097", {long_text}, {{"x"}}, Code::export_too_large},
      {"a cell of 4097 accented", one, {{"ok"}, {accented_4097}}, Code::export_too_large},
      {"4096 characters of 4 bytes", {wide_4096}, {{wide_4096}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = check_export_table(c.headers, c.rows);
    // The result is asserted to be a failure before its error is read, because error() may only be
    // called on a failed result.
    if (c.code) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), *c.code) << c.name;
    } else {
      EXPECT_TRUE(checked) << c.name;
    }
  }
}

TEST(ExportChecks, TableBeforeNameBeforeFolder) {
  // Counts how often the documents folder is asked for; the lambda holds it by reference, so the
  // test sees each call.
  int asked = 0;
  const DocumentsResolver none = [&asked]() -> std::optional<fs::path> {
    ++asked;
    return std::nullopt;
  };
  const std::vector<std::string> one{"h"};
  // The cell and the name "nul" both break a rule, and the answer names the cell, so the table is
  // checked before the name.
  EXPECT_EQ(export_table(request_of(one, {{std::string(4097, 'x')}}, sync::ExportFormat::Csv, "nul"), none)
                .error(),
            Code::export_too_large);
  EXPECT_EQ(export_table(request_of(one, {}, sync::ExportFormat::Csv, "nul"), none).error(),
            Code::export_invalid_request);
  // Neither refused request got as far as looking up the folder.
  EXPECT_EQ(asked, 0);
  // A resolver that finds no folder and a default-constructed one give the same answer.
  EXPECT_EQ(export_table(request_of(one, {}), none).error(), Code::export_location_unavailable);
  EXPECT_EQ(export_table(request_of(one, {}), DocumentsResolver{}).error(),
            Code::export_location_unavailable);
}

TEST(ExportChecks, MembersWithOtherNamesAreIgnored) {
  // The two raw literals join into one JSON text. "locale" has no place in the request; reading
  // must still succeed and give the known members their values.
  auto value = json::parse(R"({"fileName":"a","sheetName":"s","headers":["h"],"rows":[["1"]],)"
                           R"("format":"xlsx","locale":"fa-IR"})");
  ASSERT_TRUE(value);
  auto request = sync::read_request<sync::ExportRequest>(*value);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->format, sync::ExportFormat::Xlsx);
}

// ---- Writing --------------------------------------------------------------------

class ExportWrite : public ::testing::Test {
 protected:
  // The lambda carries its own copy of the path. Nothing here creates the folder, so a test that
  // does not create it either also shows that export_table makes the folders it needs.
  DocumentsResolver documents() const {
    return [path = home_.path() / "Documents"]() -> std::optional<fs::path> { return path; };
  }
  // Has to match the subfolder that export_table writes to; the path check in the first test below
  // ties the two together.
  fs::path folder() const { return home_.path() / "Documents" / "Quorvane Exports"; }

  // GoogleTest builds a new fixture for each test, so names taken in one test do not count as
  // taken in the next.
  test::TempDir home_;
};

TEST_F(ExportWrite, WritesTheBuiltFileAndAnswersWhereItWent) {
  const std::vector<std::string> headers{"id", "name"};
  const Rows rows{{"1", "Ada"}, {"2", "بهار"}};
  auto csv = export_table(request_of(headers, rows, sync::ExportFormat::Csv, "Q3: Orders/Returns?"), documents());
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->file_name, "Q3- Orders-Returns.csv");
  EXPECT_EQ(csv->path, (folder() / "Q3- Orders-Returns.csv").string());
  // Data rows only; the header row is not counted.
  EXPECT_EQ(csv->row_count, 2U);
  const std::string written = read_file(csv->path);
  EXPECT_EQ(written, build_csv(headers, rows).value());
  EXPECT_EQ(csv->byte_length, written.size());
  // The path is put into the expected JSON as it is, so the comparison relies on a temporary path
  // without characters that JSON escapes.
  EXPECT_EQ(serialize_export_result(*csv),
            R"({"path":")" + csv->path + R"(","fileName":"Q3- Orders-Returns.csv","byteLength":)" +
                std::to_string(written.size()) + R"(,"rowCount":2})");

  auto xlsx = export_table(request_of(headers, rows, sync::ExportFormat::Xlsx), documents());
  ASSERT_TRUE(xlsx);
  EXPECT_EQ(xlsx->file_name, "Orders.xlsx");
  EXPECT_EQ(read_file(xlsx->path), build_xlsx_workbook("Orders", headers, rows).value());
}

TEST_F(ExportWrite, TakenNamesMoveOnAndNeverReplace) {
  // Opening an output stream does not create missing folders, so this has to come before the files
  // below.
  fs::create_directories(folder());
  // The contents serve as a marker: a replaced file would no longer read "keep".
  std::ofstream(folder() / "Orders.csv") << "keep";
  std::ofstream(folder() / "Orders (2).csv") << "keep";
  const auto request = request_of({"h"}, {{"1"}});
  // The plain name and (2) are taken, so the export gets (3); the numbering has no (1).
  auto third = export_table(request, documents());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->file_name, "Orders (3).csv");
  EXPECT_EQ(read_file(folder() / "Orders.csv"), "keep");
  // A link counts as taken, dangling or not, and is not written through.
  fs::create_symlink(home_.path() / "elsewhere", folder() / "Orders (4).csv");
  // (3) now exists from the export above and (4) is the link, which leaves (5).
  EXPECT_EQ(export_table(request, documents())->file_name, "Orders (5).csv");
  // Opening the dangling link for writing would have created its target, so the missing target
  // shows that the link was not followed.
  EXPECT_FALSE(fs::exists(home_.path() / "elsewhere"));
  // The other format's names are its own.
  EXPECT_EQ(export_table(request_of({"h"}, {{"1"}}, sync::ExportFormat::Xlsx), documents())->file_name,
            "Orders.xlsx");
}

TEST_F(ExportWrite, LongestNamesAreWrittenWithTheirNumberedCopies) {
  const std::string emoji = repeated("😀", 80);
  fs::create_directories(folder());
  // The copies up to (998) exist, so the write needs the longest ending.
  const std::string base = *clean_export_file_name(emoji);
  std::ofstream(folder() / (base + ".xlsx"));
  // Each temporary stream creates an empty file and closes it at the end of the statement. The
  // parentheses are needed because / binds tighter than +.
  for (int n = 2; n <= 998; ++n) std::ofstream(folder() / (base + " (" + std::to_string(n) + ").xlsx"));
  auto last = export_table(request_of({"h"}, {{"1"}}, sync::ExportFormat::Xlsx, emoji), documents());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->file_name, base + " (999).xlsx");
  // Only .xlsx names are taken so far, so the first round gets the plain .csv name and the second
  // its numbered copy.
  for (int copy = 1; copy <= 2; ++copy) {
    auto written = export_table(request_of({"h"}, {{"1"}}, sync::ExportFormat::Csv, emoji), documents());
    ASSERT_TRUE(written);
    EXPECT_TRUE(fs::exists(written->path));
  }
}

TEST_F(ExportWrite, AllNamesTakenUpTo999IsAWriteFailure) {
  fs::create_directories(folder());
  std::ofstream(folder() / "Orders.csv");
  // With the plain name this makes 999 files, and no number is left to try.
  for (int n = 2; n <= 999; ++n) std::ofstream(folder() / ("Orders (" + std::to_string(n) + ").csv"));
  const auto before = files_in(folder());
  EXPECT_EQ(export_table(request_of({"h"}, {}), documents()).error(), Code::export_write_failed);
  // The same listing before and after shows that the failed export left no extra file behind.
  EXPECT_EQ(files_in(folder()), before);
  EXPECT_EQ(serialize_export_error(Code::export_write_failed),
            R"({"code":"export_write_failed","message":"The file could not be written to the documents folder."})");
}

TEST_F(ExportWrite, ExportFolderThatIsALinkIsRefused) {
  // The parent has to exist before the link can be made in the place of the export folder.
  fs::create_directories(home_.path() / "Documents");
  fs::create_directories(home_.path() / "target");
  fs::create_directory_symlink(home_.path() / "target", folder());
  EXPECT_EQ(export_table(request_of({"h"}, {}), documents()).error(), Code::export_write_failed);
  // The target was created above, so an empty listing really means that nothing was written
  // through the link.
  EXPECT_TRUE(files_in(home_.path() / "target").empty());
}

TEST_F(ExportWrite, OverTheBudgetNothingIsWritten) {
  for (auto format : {sync::ExportFormat::Csv, sync::ExportFormat::Xlsx}) {
    // Each CSV row takes 25 bytes, so 200 rows come to about 5000, well over the budget of 1024.
    // The fixed XML parts of a workbook already exceed it by themselves.
    const auto request = request_of({"h"}, Rows(200, {"a cell of some length"}), format);
    EXPECT_EQ(export_table(request, documents(), 1024).error(), Code::export_too_large);
  }
  // Even the folder is missing, so the budget is settled before anything is created on disk.
  EXPECT_FALSE(fs::exists(folder()));
}

// The process's file size limit makes the write fail part way; the partial
// file is removed.
TEST_F(ExportWrite, FailedWriteLeavesNoFile) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process. Ignored, it lets the write call fail with an error
  // that export_table can handle.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, since an ordinary process could not raise the hard limit
  // again. The export needs about 50,000 bytes, so it fails after some of them are written.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // No assertion stands between setting the limit and restoring it: a failed ASSERT returns at
  // once and would leave the small limit in force for later tests.
  auto written = export_table(request_of({"h"}, Rows(2000, {"a cell of some length"})), documents());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), Code::export_write_failed);
  EXPECT_TRUE(files_in(folder()).empty());
}

}  // namespace
}  // namespace qv::exports
