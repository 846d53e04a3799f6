// Table export, in process: a table of 100,000 rows by 12 columns built and
// written as an XLSX workbook and as a CSV file through export_table, the
// whole command after the page's request was read (checks, file name,
// build in memory, write into a fresh Documents folder in the temporary
// folder).
//
// The cells are what a merchant's tables hold: order ids, customer names in
// several scripts, e-mail addresses, amounts, dates, statuses, notes with
// quotes, ampersands, angle brackets, commas and line breaks (so both
// builders' escapes run), and some empty cells.
//
// Each format runs in a child process of its own, so the peak memory
// printed (the child's maximum resident set) is that format's alone; the
// table is generated before the fork and counted in both.
//
// Prints per format the bytes written, the time and rows per second, and
// the peak memory, and last
//   export_rows_per_second <N>
// the slower format's rate.
//
// Usage: bench_export [rows]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/table_export.h"

namespace {

namespace fs = std::filesystem;
using qv::sync::ExportFormat;

qv::sync::ExportRequest make_table(std::size_t rows) {
  static const char* const kNames[] = {
      "Maryam Rezaei", "مریم رضایی", "Zoë Müller", "Ørjan Ødegård", "علی‌رضا کریمی", "Léa Dubois",
      "Иван Петров", "佐藤 花子", "Ahmet Yılmaz", "Sara O'Neil", "محمد حسینی", "José Álvarez"};
  static const char* const kStatuses[] = {"paid", "shipped", "pending", "refunded", "cancelled"};
  static const char* const kNotes[] = {
      "",
      "Leave at the door",
      "Gift wrap, please & add a card",
      "Customer said: \"call before delivery\"",
      "Size <M> swapped for <L>",
      "لطفاً قبل از ارسال تماس بگیرید",
      "Two boxes,\nsecond one fragile",
      "😀 repeat customer"};
  qv::sync::ExportRequest request;
  request.file_name = "Orders 2026";
  request.sheet_name = "Orders";
  request.headers = {"Order",  "Created",  "Customer", "Email", "Phone",   "City",
                     "Items", "Subtotal", "Tax",      "Total", "Status",  "Note"};
  request.rows.reserve(rows);
  std::uint64_t seed = 42;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint32_t r = next();
    const unsigned cents = 500 + r % 250'000;
    char created[32];
    std::snprintf(created, sizeof created, "2026-%02u-%02uT%02u:%02u:%02uZ", 1 + r % 12, 1 + (r >> 4) % 28,
                  (r >> 9) % 24, (r >> 14) % 60, (r >> 20) % 60);
    char money[3][24];
    std::snprintf(money[0], sizeof money[0], "%u.%02u", cents / 100, cents % 100);
    std::snprintf(money[1], sizeof money[1], "%u.%02u", cents / 1000, (cents / 10) % 100);
    std::snprintf(money[2], sizeof money[2], "%u.%02u", (cents + cents / 10) / 100, (cents + cents / 10) % 100);
    request.rows.push_back({
        "ORD-" + std::to_string(1'000'000 + i),
        created,
        kNames[r % std::size(kNames)],
        "customer" + std::to_string(r % 50'000) + "@example.com",
        (r % 7 == 0) ? "" : "+98 912 " + std::to_string(1'000'000 + r % 9'000'000),
        (r % 3 == 0) ? "Tehran" : (r % 3 == 1 ? "شیراز" : "Isfahan"),
        std::to_string(1 + r % 9),
        money[0],
        money[1],
        money[2],
        kStatuses[(r >> 3) % std::size(kStatuses)],
        kNotes[(r >> 5) % std::size(kNotes)],
    });
  }
  return request;
}

struct Figures {
  std::uint64_t bytes = 0;
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs one export in a child; its figures come back through a pipe.
Figures run_format(const qv::sync::ExportRequest& table, ExportFormat format, const fs::path& documents) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto request = table;
    request.format = format;
    const auto start = std::chrono::steady_clock::now();
    auto result = qv::exports::export_table(request, [&] { return std::optional<fs::path>(documents); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f;
    f.ok = result.has_value();
    f.bytes = result ? result->byte_length : 0;
    f.seconds = seconds;
    if (!result) std::fprintf(stderr, "export failed: %s\n",
                              std::string(qv::exports::export_error_code_text(result.error())).c_str());
    [[maybe_unused]] auto written = ::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figures f;
  if (::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.ok = false;
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  f.peak_kib = usage.ru_maxrss;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
  std::error_code ec;
  const fs::path home = fs::temp_directory_path() / ("bench-export-" + std::to_string(::getpid()));
  fs::create_directories(home, ec);

  const auto table = make_table(rows);
  double slowest = 0;
  bool all_ok = true;
  for (ExportFormat format : {ExportFormat::Xlsx, ExportFormat::Csv}) {
    const Figures f = run_format(table, format, home / "Documents");
    const auto name = std::string(qv::sync::export_format_text(format));
    if (!f.ok) {
      std::fprintf(stdout, "%s: failed\n", name.c_str());
      all_ok = false;
      continue;
    }
    const double rate = static_cast<double>(rows) / f.seconds;
    std::fprintf(stdout, "%s: %zu rows x %zu columns, %llu bytes, %.3f s, %.0f rows/s, peak memory %.1f MiB\n",
                 name.c_str(), rows, table.headers.size(), static_cast<unsigned long long>(f.bytes), f.seconds,
                 rate, static_cast<double>(f.peak_kib) / 1024.0);
    slowest = slowest == 0 ? rate : std::min(slowest, rate);
  }
  fs::remove_all(home, ec);
  if (!all_ok) return 1;
  std::fprintf(stdout, "export_rows_per_second %.0f\n", slowest);
  return 0;
}
