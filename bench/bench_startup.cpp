// Start-up time of the real application: from starting the executable to the
// page's first command call, that is, until the window exists, the embedded
// page has loaded and its script runs and reaches the native side; and to
// the first frame drawn once the page's document has loaded, which holds
// its first screen.
//
// Each run starts this build's quorvane-desktop with fresh XDG folders (a
// brand-new data home, webview data included) and QV_STARTUP_PROBE set; the
// shell writes the CLOCK_MONOTONIC times of the page's first command and of
// that frame to that file. A run's figures are those times minus the time
// taken just before the process was spawned, on the same clock. The
// application is then ended with SIGTERM. One warm-up start is not counted.
//
// The floor: beside each start of the application, in turn, the benchmark
// starts startup_empty_page, the same webview host and main window with a
// page that holds nothing but one command call, the same way. Alternating
// the two inside one invocation lets both see the same load on the machine,
// so their ratio means more than either figure alone.
//
// The application needs a display and a Secret Service: unless it is
// already inside them (QV_BENCH_STARTUP_WRAPPED), the benchmark runs itself
// again under scripts/with-secret-service (a private session bus and an
// empty keyring) and tests/platform/run_with_display.sh (a private Xvfb
// when there is no display).
//
// Prints each run, then
//   initial_script_gzip_bytes <N>
// the gzip (level 9) size of the scripts the entry page loads at once (its
// module scripts and module preloads, not the chunks loaded on demand), as
// embedded in this build, and ends with
//   window_ready_ms <N>
// the median of the runs, then
//   empty_page_ms <N>
//   window_ready_over_empty_page <R>
// the near-empty page's median and the ratio of the two medians, and the
// same three for the first frame:
//   first_frame_ms <N>
//   empty_page_frame_ms <N>
//   first_frame_over_empty_page <R>
//
// Usage: bench_startup [runs]   (default 7)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWrappedVariable = "QV_BENCH_STARTUP_WRAPPED";
constexpr int kDefaultRuns = 7;
constexpr auto kRunLimit = 120s;

const fs::path kExecutable = fs::path(QV_BINARY_DIR) / "quorvane-desktop";
const fs::path kEmptyPageHost = fs::path(QV_BINARY_DIR) / "startup_empty_page";
const fs::path kWebDist = QV_WEB_DIST;

[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "bench_startup: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

std::int64_t monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- The wrapper -------------------------------------------------------------

// Runs this program again inside a private Secret Service and a display;
// does not return.
[[noreturn]] void exec_wrapped(int argc, char** argv) {
  const std::string secrets = std::string(QV_SOURCE_DIR) + "/scripts/with-secret-service";
  const std::string display = std::string(QV_SOURCE_DIR) + "/tests/platform/run_with_display.sh";
  std::error_code error;
  const std::string self = fs::read_symlink("/proc/self/exe", error).string();
  if (error) die("cannot find this program's own path");
  std::vector<char*> args{const_cast<char*>(secrets.c_str()), const_cast<char*>(display.c_str()),
                          const_cast<char*>(self.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::setenv(kWrappedVariable, "1", 1);
  ::execv(secrets.c_str(), args.data());
  die(std::string("cannot run ") + secrets + ": " + std::strerror(errno));
}

// ---- One start ---------------------------------------------------------------

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qv-startup.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Start {
  double ms = 0;        // the first command
  double frame_ms = 0;  // the first frame
  std::string first_command;
};

struct ProbeLines {
  std::int64_t command_ns = 0;
  std::string command;
  std::int64_t frame_ns = 0;
};

// The probe's two lines once both are complete: the first command, then the
// first frame.
std::optional<ProbeLines> read_probe(const fs::path& probe) {
  const std::string text = read_file(probe);
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::istringstream lines(text);
  ProbeLines seen;
  std::string frame;
  if (!(lines >> seen.command_ns >> seen.command)) die("the start-up probe wrote an unreadable line");
  if (!(lines >> seen.frame_ns >> frame)) return std::nullopt;
  if (frame != "first-frame") die("the start-up probe noted the first frame before the first command");
  return seen;
}

void end_process(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

Start start_once(const fs::path& executable) {
  TempFolder folder;
  const fs::path probe = folder.path() / "first-call.txt";
  const fs::path log = folder.path() / "app.log";

  // The caller's environment with every per-user folder in the new one.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("XDG_") || text.starts_with("QV_") || text.starts_with("QUORVANE_")) continue;
    environment.emplace_back(text);
  }
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    const fs::path dir = folder.path() / name;
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    environment.push_back(std::string(name) + "=" + dir.string());
  }
  environment.push_back("QV_STARTUP_PROBE=" + probe.string());
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t files;
  ::posix_spawn_file_actions_init(&files);
  ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};

  pid_t pid = -1;
  const std::int64_t spawned = monotonic_ns();
  const int failed = ::posix_spawn(&pid, program.c_str(), &files, nullptr, argv, env.data());
  ::posix_spawn_file_actions_destroy(&files);
  if (failed != 0) die("cannot start " + program + ": " + std::strerror(failed));

  // The figure is the time the application wrote, so how often this loop
  // looks only changes when the run ends.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  std::optional<ProbeLines> seen;
  while (!(seen = read_probe(probe))) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "%s", read_file(log).c_str());
      die("the application ended before the page called it");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      end_process(pid);
      std::fprintf(stderr, "%s", read_file(log).c_str());
      die("the page made no call or drew no frame within the time limit");
    }
    std::this_thread::sleep_for(5ms);
  }
  end_process(pid);
  return Start{.ms = static_cast<double>(seen->command_ns - spawned) / 1e6,
               .frame_ms = static_cast<double>(seen->frame_ns - spawned) / 1e6,
               .first_command = seen->command};
}

// ---- The entry page's initial scripts -------------------------------------------

// The value of `name="..."` inside one tag's text; empty when absent.
std::string attribute(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const auto at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const auto begin = at + key.size();
  const auto end = tag.find('"', begin);
  if (end == std::string_view::npos) return {};
  return std::string(tag.substr(begin, end - begin));
}

// The files of the tags named `element` that pass `wanted`, by their `key`
// attribute, relative to the page.
template <typename Wanted>
void collect(std::string_view html, std::string_view element, std::string_view key, Wanted wanted,
             std::vector<std::string>& files) {
  const std::string open = "<" + std::string(element);
  for (auto at = html.find(open); at != std::string_view::npos; at = html.find(open, at + 1)) {
    const auto end = html.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = html.substr(at, end - at);
    if (!wanted(tag)) continue;
    std::string file = attribute(tag, key);
    if (file.empty()) continue;
    while (file.starts_with("./") || file.starts_with("/")) file.erase(0, file[0] == '/' ? 1 : 2);
    if (std::ranges::find(files, file) == files.end()) files.push_back(std::move(file));
  }
}

std::size_t gzip_size(const std::string& bytes) {
  z_stream stream{};
  // 15 + 16: a gzip wrapper; memory level 8 as the gzip tool uses.
  if (::deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) die("zlib");
  std::vector<unsigned char> out(::deflateBound(&stream, bytes.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (::deflate(&stream, Z_FINISH) != Z_STREAM_END) die("zlib could not compress a script");
  const std::size_t size = stream.total_out;
  ::deflateEnd(&stream);
  return size;
}

std::size_t initial_script_gzip_bytes() {
  const std::string html = read_file(kWebDist / "index.html");
  if (html.empty()) die("no built entry page at " + (kWebDist / "index.html").string());
  std::vector<std::string> files;
  collect(html, "script", "src", [](std::string_view tag) { return attribute(tag, "type") == "module"; },
          files);
  collect(html, "link", "href",
          [](std::string_view tag) { return attribute(tag, "rel") == "modulepreload"; }, files);
  if (files.empty()) die("the entry page names no module script");
  std::size_t total = 0;
  for (const std::string& file : files) {
    const std::string bytes = read_file(kWebDist / file);
    if (bytes.empty()) die("missing script " + file);
    total += gzip_size(bytes);
  }
  return total;
}

// The middle figure; of an even count, the mean of the two middle ones.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kWrappedVariable) == nullptr) exec_wrapped(argc, argv);

  int runs = kDefaultRuns;
  if (argc > 1) {
    runs = std::atoi(argv[1]);
    if (runs < 1 || runs > 100) die("usage: bench_startup [runs 1..100]");
  }
  for (const fs::path& program : {kExecutable, kEmptyPageHost})
    if (!fs::exists(program)) die(program.string() + " is not built");

  const std::size_t script_bytes = initial_script_gzip_bytes();

  const Start warm = start_once(kExecutable);
  const Start warm_empty = start_once(kEmptyPageHost);
  std::fprintf(stdout, "warm-up start: %.0f ms (near-empty page %.0f ms)\n", warm.ms, warm_empty.ms);
  std::vector<Start> starts;
  std::vector<Start> empties;
  for (int run = 1; run <= runs; ++run) {
    // Which of the two goes first alternates, so neither always follows the other.
    const bool empty_first = run % 2 == 0;
    const Start empty_before = empty_first ? start_once(kEmptyPageHost) : Start{};
    const Start start = start_once(kExecutable);
    const Start empty = empty_first ? empty_before : start_once(kEmptyPageHost);
    std::fprintf(stdout,
                 "start %d: first command %s after %.0f ms, first frame %.0f ms; "
                 "near-empty page %.0f ms, %.0f ms\n",
                 run, start.first_command.c_str(), start.ms, start.frame_ms, empty.ms, empty.frame_ms);
    std::fflush(stdout);
    starts.push_back(start);
    empties.push_back(empty);
  }
  const auto median_of = [](const std::vector<Start>& all, double Start::*figure) {
    std::vector<double> values;
    for (const Start& start : all) values.push_back(start.*figure);
    return median(std::move(values));
  };
  const double ready = median_of(starts, &Start::ms);
  const double floor = median_of(empties, &Start::ms);
  const double frame = median_of(starts, &Start::frame_ms);
  const double frame_floor = median_of(empties, &Start::frame_ms);
  std::fprintf(stdout, "initial_script_gzip_bytes %zu\n", script_bytes);
  std::fprintf(stdout, "window_ready_ms %.0f\n", ready);
  std::fprintf(stdout, "empty_page_ms %.0f\n", floor);
  std::fprintf(stdout, "window_ready_over_empty_page %.2f\n", ready / floor);
  std::fprintf(stdout, "first_frame_ms %.0f\n", frame);
  std::fprintf(stdout, "empty_page_frame_ms %.0f\n", frame_floor);
  std::fprintf(stdout, "first_frame_over_empty_page %.2f\n", frame / frame_floor);
  return 0;
}
