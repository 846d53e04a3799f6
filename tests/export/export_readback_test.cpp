// Exported files read back by other programs: Python's zipfile, XML and csv
// readers (read_export.py), and LibreOffice converting a workbook to CSV.
// The tables carry Persian and emoji text, markup characters, controls,
// empty cells and 64 columns.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "export/table_export.h"
#include "support/temp_dir.h"

namespace qv::exports {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

const std::string kReader = std::string(QV_SOURCE_DIR) + "/tests/export/read_export.py";

sync::ExportRequest mixed_table(sync::ExportFormat format, bool with_controls) {
  sync::ExportRequest request;
  request.file_name = "گزارش / Mixed";
  request.sheet_name = "فروش [Q3]";
  request.format = format;
  for (int i = 1; i <= 64; ++i) request.headers.push_back("col " + std::to_string(i));
  request.headers[1] = "نام مشتری";
  request.headers[2] = "<b>\"Total\" & 'tax'</b>";
  const std::vector<std::string> samples{
      "سلام دنیا", "😀 👍🏽 family 👨‍👩‍👧", "a<b>&c\"d'e", "", "  spaced  ", "line\nbreak", "tab\tin",
      "12.50", "=SUM(A1:A2)", "1/2/2024", "ŞğÜ", "中文", "\"", ",", "x,\"y\",z"};
  std::vector<std::string> control_samples{"bell\x01" "gone", "cr\r\nlf", "nel\xC2\x85" "gone", "del\x7F" "gone"};
  for (int r = 0; r < 30; ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < 64; ++c) {
      const std::size_t pick = static_cast<std::size_t>(r * 7 + c);
      row.push_back(with_controls && c == 5 ? control_samples[r % control_samples.size()]
                                            : samples[pick % samples.size()]);
    }
    row[0] = "row " + std::to_string(r + 1);  // no row is wholly empty
    request.rows.push_back(std::move(row));
  }
  return request;
}

void write_table_json(const sync::ExportRequest& request, const fs::path& path) {
  json::Writer w;
  w.begin_object().key("headers").begin_array();
  for (const auto& h : request.headers) w.string(h);
  w.end_array().key("rows").begin_array();
  for (const auto& row : request.rows) {
    w.begin_array();
    for (const auto& cell : row) w.string(cell);
    w.end_array();
  }
  w.end_array().end_object();
  std::ofstream(path, std::ios::binary) << w.text();
}

// Runs the reader; its output on failure.
std::optional<std::string> read_back(std::string_view mode, const fs::path& file, const fs::path& table) {
  const fs::path out = table.parent_path() / "reader.out";
  const std::string command = "python3 '" + kReader + "' " + std::string(mode) + " '" + file.string() + "' '" +
                              table.string() + "' > '" + out.string() + "' 2>&1";
  if (std::system(command.c_str()) == 0) return std::nullopt;
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ExportReadBack : public ::testing::Test {
 protected:
  ExportResult export_of(const sync::ExportRequest& request) {
    const fs::path documents = home_.path() / "Documents";
    auto result = export_table(request, [documents]() -> std::optional<fs::path> { return documents; });
    EXPECT_TRUE(result);
    write_table_json(request, home_.path() / "table.json");
    return result ? *result : ExportResult{};
  }
  fs::path table() const { return home_.path() / "table.json"; }

  test::TempDir home_;
};

TEST_F(ExportReadBack, PythonReadsBothFormatsCellForCell) {
  for (auto format : {sync::ExportFormat::Csv, sync::ExportFormat::Xlsx}) {
    const auto result = export_of(mixed_table(format, /*with_controls=*/true));
    EXPECT_EQ(result.file_name, format == sync::ExportFormat::Csv ? "گزارش - Mixed.csv" : "گزارش - Mixed.xlsx");
    EXPECT_EQ(read_back(sync::export_format_text(format), result.path, table()), std::nullopt);
  }
}

// LibreOffice converts `file` (read with `in_filter` when given) to a CSV in
// UTF-8; the converted file's path.
fs::path office_to_csv(const fs::path& home, const std::string& file, const std::string& in_filter = {}) {
  // A private profile and home, so the user's own LibreOffice settings are
  // neither read nor changed.
  const fs::path out = home / "converted";
  const std::string command = "HOME='" + home.string() + "' soffice --headless --norestore " +
                              "'-env:UserInstallation=file://" + (home / "lo-profile").string() + "' " +
                              (in_filter.empty() ? "" : "'--infilter=" + in_filter + "' ") +
                              "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir '" +
                              out.string() + "' '" + file + "' > '" + (home / "soffice.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  if (status != 0) {
    // LibreOffice's own words say why a conversion failed; the log goes with the home.
    std::ifstream log(home / "soffice.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    ADD_FAILURE() << "soffice exited with " << status << ":\n" << said;
  }
  return out / (fs::path(file).stem().string() + ".csv");
}

bool have_office() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }
constexpr const char* kNoOffice =
    "soffice (Debian libreoffice-calc-nogui) is not installed; scripts/install-deps installs it";

TEST_F(ExportReadBack, LibreOfficeReadsTheWorkbook) {
  if (!have_office()) GTEST_SKIP() << kNoOffice;
  const auto result = export_of(mixed_table(sync::ExportFormat::Xlsx, /*with_controls=*/true));
  const fs::path csv = office_to_csv(home_.path(), result.path);
  ASSERT_TRUE(fs::exists(csv)) << "no " << csv;
  EXPECT_EQ(read_back("office-csv", csv, table()), std::nullopt);
}

// Opened in a spreadsheet, no cell of a CSV export is run as a formula.
TEST_F(ExportReadBack, LibreOfficeRunsNoCsvCellAsAFormula) {
  if (!have_office()) GTEST_SKIP() << kNoOffice;
  sync::ExportRequest request;
  request.file_name = "formulas";
  request.sheet_name = "formulas";
  request.format = sync::ExportFormat::Csv;
  request.headers = {"a", "b", "c", "d", "e"};
  request.rows = {{"=SUM(1,2)", "+SUM(1,2)", "-SUM(1,2)", "@SUM(1,2)", "-3"}};
  const auto result = export_of(request);
  const fs::path csv = office_to_csv(home_.path(), result.path, "CSV:44,34,76,1");
  std::ifstream in(csv, std::ios::binary);
  const std::string converted(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(converted,
            "\"a\",\"b\",\"c\",\"d\",\"e\"\n"
            "\"'=SUM(1,2)\",\"'+SUM(1,2)\",\"'-SUM(1,2)\",\"'@SUM(1,2)\",-3\n");
}

}  // namespace
}  // namespace qv::exports
