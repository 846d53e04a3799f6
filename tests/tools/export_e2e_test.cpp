// export_table end to end: the built driver in a temporary HOME with its own
// XDG folders (no --data-home, so Documents is found as the desktop finds
// it), the page's request sent as JSON, and the file read back where it
// landed by Python's readers (tests/export/read_export.py).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "driver_process.h"
#include "support/temp_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the built driver through a shell that moves HOME and the XDG folders into a temporary
// directory, sends it export requests and checks both the answers and the files on disk. One Table
// feeds both sides: request_json puts it into the command's arguments, and read_back saves the
// same table for the Python reader to compare with the exported file. SetUp makes only the
// folders, so each test calls start_driver before its first export_call.
const std::string kReader = std::string(QV_SOURCE_DIR) + "/tests/export/read_export.py";

struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;

  // The object is closed last, so the text ends in the brace that request_json cuts off to add
  // more members.
  std::string json() const {
    json::Writer w;
    w.begin_object().key("headers").begin_array();
    for (const auto& h : headers) w.string(h);
    w.end_array().key("rows").begin_array();
    for (const auto& row : rows) {
      w.begin_array();
      for (const auto& cell : row) w.string(cell);
      w.end_array();
    }
    w.end_array().end_object();
    return w.take();
  }
};

// Cells that an escaping or quoting mistake would damage: right-to-left text, markup, quotes, line
// breaks, a tab, a control character, numbers kept as text and a column that is empty in every
// row.
Table sample_table() {
  Table t;
  t.headers = {"id", "نام", "<note & \"quote\">", "amount", "empty"};
  t.rows = {
      {"1", "مریم رضایی", "a<b>&c", "12.50", ""},
      {"2", "😀 Zoë", "line\nbreak\ttab", "-3", ""},
      {"3", "control\x01" "gone", "cr\r\nlf", "1e5", ""},
  };
  return t;
}

// Joins two objects by text. The table loses its last brace and names its first, so
// {"headers":[],"rows":[]} and {"fileName":"x"} become one object with all three members. The
// final brace closes the outer object around "request".
std::string request_json(const Table& table, std::string_view file_name, std::string_view format) {
  std::string text = table.json();
  text.pop_back();  // the closing brace: the other members follow
  json::Writer names;
  names.begin_object().member("fileName", file_name).member("sheetName", "Sheet one").member("format", format);
  names.member("locale", "fa-IR").end_object();
  return R"({"request":)" + text + "," + names.text().substr(1) + "}";
}

class ExportEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    // An ofstream creates no directories, so the test that writes user-dirs.dirs needs this folder
    // first.
    fs::create_directories(home_.path() / ".config");
  }

  void TearDown() override {
    if (driver_) driver_->finish();
  }

  // The driver with HOME and the XDG folders inside the test's home, under
  // a file size limit (in the shell's blocks) when one is given.
  void start_driver(std::optional<int> file_size_blocks = std::nullopt) {
    const std::string h = home_.path().string();
    // An ignored signal stays ignored across exec. A write past the limit then fails with an error
    // the driver can report, where SIGXFSZ would kill the process.
    std::string script = "trap '' XFSZ; ";
    if (file_size_blocks) script += "ulimit -f " + std::to_string(*file_size_blocks) + "; ";
    // With exec the driver takes the shell's place and inherits the trap and the limit.
    // XDG_DOCUMENTS_DIR is unset so that the developer's own session cannot choose the folder. The
    // home path stands in single quotes and must not contain one.
    script += "exec env -u XDG_DOCUMENTS_DIR HOME='" + h + "' XDG_CONFIG_HOME='" + h + "/.config' XDG_DATA_HOME='" +
              h + "/.local/share' XDG_CACHE_HOME='" + h + "/.cache' \"$@\"";
    // The "sh" after the script becomes $0, so "$@" expands to the driver path alone.
    driver_ = DriverProcess::start("/bin/sh", {"-c", script, "sh", QV_DRIVER_PATH});
    ASSERT_NE(driver_, nullptr);
  }

  // The answer of command `id`: {"ok": ...} or {"error": ...}.
  json::Value export_call(int id, const std::string& args) {
    driver_->call(id, "export_table", args);
    auto line = driver_->answer(id, 60s);
    EXPECT_TRUE(line) << driver_->stderr_text();
    return line ? *line : json::Value{};
  }

  // Returns nullopt when the reader exits with 0, otherwise what it printed, so a failed
  // comparison with nullopt shows the reader's own message.
  std::optional<std::string> read_back(std::string_view mode, const std::string& file, const Table& table) {
    const fs::path table_file = home_.path() / "table.json";
    // The temporary stream closes at the end of this statement, so the table is fully on disk
    // before Python opens it.
    std::ofstream(table_file, std::ios::binary) << table.json();
    const fs::path out = home_.path() / "reader.out";
    const std::string command = "python3 '" + kReader + "' " + std::string(mode) + " '" + file + "' '" +
                                table_file.string() + "' > '" + out.string() + "' 2>&1";
    if (std::system(command.c_str()) == 0) return std::nullopt;
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Strings come back without quotes and other values as JSON text, so a rowCount of 3 compares
  // equal to "3".
  static std::string text(const json::Value& object, std::string_view member) {
    const json::Value* v = object.find(member);
    if (v == nullptr) return "<none>";
    return v->is_string() ? std::string(v->as_string()) : json::write_canonical(*v);
  }

  TempDir home_;
  std::unique_ptr<DriverProcess> driver_;
};

TEST_F(ExportEndToEnd, BothFormatsLandInDocumentsAndReadBack) {
  start_driver();
  const Table table = sample_table();
  const fs::path folder = home_.path() / "Documents" / "Quorvane Exports";

  auto csv = export_call(1, request_json(table, "Customers: March", "csv"));
  const json::Value* ok = csv.find("ok");
  ASSERT_NE(ok, nullptr) << json::write_canonical(csv);
  // The colon of the requested name becomes a hyphen: "Customers: March" lands as "Customers-
  // March.csv".
  EXPECT_EQ(text(*ok, "path"), (folder / "Customers- March.csv").string());
  EXPECT_EQ(text(*ok, "fileName"), "Customers- March.csv");
  EXPECT_EQ(text(*ok, "rowCount"), "3");
  EXPECT_EQ(text(*ok, "byteLength"), std::to_string(fs::file_size(folder / "Customers- March.csv")));
  EXPECT_EQ(read_back("csv", text(*ok, "path"), table), std::nullopt);

  // The first workbook takes the plain name, as the CSV differs in extension. The second must
  // leave it alone and gets " (2)".
  for (int id : {2, 3}) {
    auto xlsx = export_call(id, request_json(table, "Customers: March", "xlsx"));
    ok = xlsx.find("ok");
    ASSERT_NE(ok, nullptr) << json::write_canonical(xlsx);
    EXPECT_EQ(read_back("xlsx", text(*ok, "path"), table), std::nullopt);
  }
  // The second workbook of the same table is a new file with the same bytes.
  const auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A time or random value written into the workbook would make these differ.
  EXPECT_EQ(bytes(folder / "Customers- March (2).xlsx"), bytes(folder / "Customers- March.xlsx"));
}

TEST_F(ExportEndToEnd, UserDirsFileMovesDocuments) {
  // $HOME reaches the file unexpanded, so the driver itself has to resolve it to find Papers.
  std::ofstream(home_.path() / ".config" / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  start_driver();
  auto answer = export_call(1, request_json(sample_table(), "moved", "csv"));
  const json::Value* ok = answer.find("ok");
  ASSERT_NE(ok, nullptr) << json::write_canonical(answer);
  EXPECT_EQ(text(*ok, "path"), (home_.path() / "Papers" / "Quorvane Exports" / "moved.csv").string());
  EXPECT_FALSE(fs::exists(home_.path() / "Documents"));
}

TEST_F(ExportEndToEnd, RefusalsAnswerTheirCodeAndWriteNothing) {
  start_driver();
  Table narrow;
  narrow.headers = {};
  auto answer = export_call(1, request_json(narrow, "x", "csv"));
  EXPECT_EQ(json::write_canonical(*answer.find("error")),
            R"({"code":"export_invalid_request","message":"The export could not be built from what was given."})");
  // LPT1 is a device name on Windows, and the export refuses it on this platform too.
  answer = export_call(2, request_json(sample_table(), "LPT1", "xlsx"));
  EXPECT_EQ(text(*answer.find("error"), "code"), "export_invalid_request");
  // What the JSON reader refuses is the shell's argument error.
  answer = export_call(3, request_json(sample_table(), "x", "ods"));
  const json::Value* error = answer.find("error");
  ASSERT_NE(error, nullptr);
  // The command's own errors are objects with a code; an argument error is a bare string.
  ASSERT_TRUE(error->is_string());
  EXPECT_TRUE(error->as_string().starts_with("invalid args `request` for command `export_table`")) << error->as_string();
  EXPECT_FALSE(fs::exists(home_.path() / "Documents" / "Quorvane Exports"));
}

TEST_F(ExportEndToEnd, FailedWriteUnderAFileSizeLimitLeavesNoFile) {
  start_driver(/*file_size_blocks=*/128);
  Table big;
  big.headers = {"id", "text"};
  // The text column alone is 20000 times 33 bytes, 660000 in all, far above 128 blocks whether the
  // shell counts 512 or 1024 bytes to a block.
  for (int i = 0; i < 20000; ++i) big.rows.push_back({std::to_string(i), "a cell long enough to fill blocks"});
  auto answer = export_call(1, request_json(big, "big", "csv"));
  ASSERT_NE(answer.find("error"), nullptr) << json::write_canonical(answer);
  EXPECT_EQ(text(*answer.find("error"), "code"), "export_write_failed");
  const fs::path folder = home_.path() / "Documents" / "Quorvane Exports";
  // Unlike a refused request, a failed write comes after the folder was made. It must be empty,
  // with no partial or temporary file left.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  // A table that fits is still written by the same driver.
  answer = export_call(2, request_json(sample_table(), "small", "xlsx"));
  EXPECT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer);
}

}  // namespace
}  // namespace qv::test
