// The headless driver: the built executable over its pipes, and the session
// loop in-process where a test needs a command that the program does not
// have yet (a slow task).

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "app/dispatcher.h"
#include "app/driver_options.h"
#include "app/services.h"
#include "driver_session.h"

// Handed to posix_spawn, so the driver runs with the test process's own environment.
extern char** environ;

namespace qv::driver {
namespace {

// `exit_code` stays -1 when the driver could not be started, and is also -1 when a signal ended
// it, so a crash never looks like a normal exit.
struct RunResult {
  int exit_code = -1;
  std::vector<std::string> lines;
  std::string stderr_text;
};

// A final line feed adds no empty entry: "a\nb\n" and "a\nb" both give {"a", "b"}. An empty line
// in the middle is kept as an empty string, so the exact comparisons below would notice it.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the driver with `args`, feeds it `input`, closes its input and
// collects everything it writes until it exits (killed after 30 s).
RunResult run_driver(const std::vector<std::string>& args, const std::string& input) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the driver inherited the write
  // end of its own input, it would never see the end of that input. The copies made by the dup2
  // actions do not carry the flag and stay open.
  EXPECT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // `argv` points into these strings, so the vector must be complete before any pointer is taken:
  // a later insertion could move them. The list ends with a null pointer, as posix_spawn requires.
  std::vector<std::string> argv_text{QV_DRIVER_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, QV_DRIVER_PATH, &actions, nullptr, argv.data(), environ);
  // The parent gives up the child's three ends right after the spawn. While it still held the
  // write ends of output and error, the reads below would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult result;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << QV_DRIVER_PATH;
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }

  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, writing to a driver that has already quit, as one refusing its options
  // may have, fails with an error instead of killing the test. From here on, -1 means the input is
  // closed.
  int in_fd = in_pipe[1];
  std::size_t written = 0;
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  std::string out, err;
  bool out_open = true, err_open = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reading and writing share one loop so that neither side gets stuck on a full pipe while the
  // other waits. It ends when both outputs reach end of file, or at the deadline.
  while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
    // poll skips negative descriptors and reports nothing for them, so closed streams can keep
    // their slots. The 100 ms limit lets the deadline be checked even while the driver is silent.
    pollfd fds[3] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0},
                     {in_fd, POLLOUT, 0}};
    if (::poll(fds, 3, 100) < 0) break;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so it leads to a read as well; the
      // stream counts as closed only when read returns no bytes.
      if (fds[i].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
        else (i == 0 ? out_open : err_open) = false;
      }
    }
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing after the last byte is what tells the driver its input has ended. Left open, it
      // would keep waiting for another line until the deadline. A failed write closes the pipe
      // too, since nobody is reading.
      if (n <= 0 || written == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  // A stream still open here means that the deadline passed or poll failed. The kill must come
  // before waitpid, which blocks until the process is gone.
  if (out_open || err_open) {
    ADD_FAILURE() << "driver did not finish in time";
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.lines = split_lines(out);
  result.stderr_text = err;
  return result;
}

// Compared as exact text, key order included. Both the built executable and the in-process session
// must give this same answer.
constexpr std::string_view kHealthAnswer =
    R"({"status":"ok","appVersion":"0.4.2","databaseState":"shared_media_ready",)"
    R"("syncEngineState":"manifest_relational_sync_ready"})";

// The answers are expected in input order, and the string id comes back with its quotes. Neither
// the object with an extra member nor the array given as "args" changes what these two commands
// answer.
TEST(DriverTest, AnswersTheShellCommandsExactly) {
  const RunResult run = run_driver(
      {}, "{\"id\":1,\"command\":\"app_health\"}\n"
          "{\"id\":\"two\",\"command\":\"read_runtime_config\",\"args\":{\"x\":[1]}}\n"
          "{\"id\":3,\"command\":\"app_health\",\"args\":[]}\n");
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string config =
      R"({"databaseUrl":"sqlite:public-media-cache.db","apiBaseUrl":"https://api.quorvane.com",)"
      R"("authOrigin":"https://www.quorvane.com","redirectUri":"http://127.0.0.1:43821/oauth/callback",)"
      R"("authConfigured":true,"callbackMode":"loopback"})";
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"id":1,"ok":)" + std::string(kHealthAnswer) + "}",
                           R"({"id":"two","ok":)" + config + "}",
                           R"({"id":3,"ok":)" + std::string(kHealthAnswer) + "}",
                       }));
}

// Covers both ways to give a value, as the next argument and joined with "=". The API origin is
// passed with a trailing slash and must be reported without it, while the database and redirect
// values keep their defaults.
TEST(DriverTest, OriginOptionsReachTheRuntimeConfig) {
  const RunResult run =
      run_driver({"--auth-origin", "https://127.0.0.1:8443", "--api-origin=https://127.0.0.1:8444/"},
                 "{\"id\":1,\"command\":\"read_runtime_config\"}\n");
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                R"({"id":1,"ok":{"databaseUrl":"sqlite:public-media-cache.db","apiBaseUrl":"https://127.0.0.1:8444",)"
                R"("authOrigin":"https://127.0.0.1:8443","redirectUri":"http://127.0.0.1:43821/oauth/callback",)"
                R"("authConfigured":true,"callbackMode":"loopback"}})"}));
}

// Nine input lines give eight answers, because the empty one is skipped. The id is checked before
// the command, so {"id":7} is answered under 7, while a line without a usable id gets null.
// Command names match by case, hence APP_HEALTH is not found. No bad line ends the session: the
// last command still succeeds and the exit code is 0.
TEST(DriverTest, EveryBadLineIsAnswered) {
  const RunResult run = run_driver({}, std::string("not json\n"
                                                   "\n"
                                                   "[1,2]\n"
                                                   "{\"command\":\"app_health\"}\n"
                                                   "{\"id\":{},\"command\":\"app_health\"}\n"
                                                   "{\"id\":7}\n"
                                                   "{\"id\":8,\"command\":\"APP_HEALTH\"}\n"
                                                   "{\"id\":9,\"command\":\"plugin:window|close\"}\n"
                                                   "{\"id\":10,\"command\":\"app_health\"}"));
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                R"({"id":null,"error":"malformed input line: not JSON"})",
                R"({"id":null,"error":"malformed input line: not a JSON object"})",
                R"({"id":null,"error":"malformed input line: `id` must be a number or a string"})",
                R"({"id":null,"error":"malformed input line: `id` must be a number or a string"})",
                R"({"id":7,"error":"malformed input line: `command` must be a string"})",
                R"({"id":8,"error":"Command APP_HEALTH not found"})",
                R"({"id":9,"error":"Command plugin:window|close not found"})",
                // The last line has no line feed and still counts.
                R"({"id":10,"ok":)" + std::string(kHealthAnswer) + "}",
            }));
}

// The driver hands the dispatcher the repeats of the line's "request", as the
// window's router does.
TEST(DriverTest, ARepeatedRequestKeyIsRefusedAsInTheWindow) {
  // `limit` appears as 500 and then as 5. Neither value is picked: the command is refused with the
  // name of the repeated field. A refused command is still an ordinary answer, so the driver exits
  // with 0.
  const RunResult run = run_driver(
      {}, R"({"id":1,"command":"local_orders","args":{"request":{"expectedAccountId":"a","shopId":"s",)"
          R"("limit":500,"limit":5}}})"
          "\n");
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           R"({"id":1,"error":"invalid args `request` for command `local_orders`: )"
                           R"(duplicate field `limit`"})",
                       }));
}

TEST(DriverTest, BadCommandLinesEndWithCodeTwo) {
  // In order: an unknown option, an option without its value, an option given twice, a missing
  // file and a malformed origin. The missing file ends with code 2 in both kinds of build, since a
  // build that does not support --ca-file refuses the option itself.
  const std::vector<std::vector<std::string>> cases{
      {"--unknown", "x"},
      {"--opener"},
      {"--auth-origin", "https://a.example", "--auth-origin", "https://b.example"},
      {"--ca-file", "/nonexistent/ca.pem"},
      {"--api-origin", "not a url"},
  };
  for (const auto& args : cases) {
    const RunResult run = run_driver(args, "");
    EXPECT_EQ(run.exit_code, 2) << args.front();
    // Standard output carries only protocol lines, so the complaint must go to standard error.
    EXPECT_TRUE(run.lines.empty()) << args.front();
    EXPECT_FALSE(run.stderr_text.empty()) << args.front();
  }
}

// The parser takes build support as an argument, so one test binary can check the rules of both
// kinds of build.
TEST(DriverOptionsTest, CaFileIsTakenOnlyWhereTheBuildCanHonourIt) {
  const test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string pem = (temp.path() / "ca.pem").string();
  // One header line is enough: the parser wants a readable file and does not check that it holds a
  // certificate. The temporary stream closes at the end of the statement, so the text is written
  // before the file is used.
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";

  const struct {
    const char* name;
    std::vector<std::string> args;
    bool supported;
    std::string error;  // empty: accepted
  } cases[] = {
      {"a test build takes the file", {"--ca-file", pem}, true, ""},
      {"a test build takes the joined form", {"--ca-file=" + pem}, true, ""},
      {"a test build still wants the file to exist", {"--ca-file", "/nonexistent/ca.pem"}, true,
       "--ca-file /nonexistent/ca.pem is not a readable file"},
      {"a release build refuses the option", {"--ca-file", pem}, false, std::string(app::kCaFileUnsupported)},
      {"a release build refuses the joined form", {"--data-home", "/tmp/h", "--ca-file=" + pem}, false,
       std::string(app::kCaFileUnsupported)},
      {"a release build refuses it even without a value", {"--ca-file"}, false,
       std::string(app::kCaFileUnsupported)},
      {"a release build takes the other options", {"--data-home", "/tmp/h", "--opener=true"}, false, ""},
  };
  // In an unsupported build the refusal comes before the check for a value, which is why a bare
  // --ca-file gives the same message there as one with a file. A failed ASSERT ends the whole
  // test, not just its row; the trace names the row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = app::parse_driver_options(c.args, c.supported);
    if (c.error.empty()) {
      ASSERT_TRUE(options) << options.error();
      // The one accepted row without support passes no --ca-file, so there is no path to compare.
      if (c.supported) {
        EXPECT_EQ(options->ca_file, std::filesystem::path(pem));
      }
    } else {
      // Must hold before error() is read, as there is an error only when there are no options.
      ASSERT_FALSE(options);
      EXPECT_EQ(options.error(), c.error);
    }
  }
}

// Routes may repeat and keep the order given, while a host option may appear once. The port rows
// sit on the edges of the range: 65535 is taken, 0 is refused, and "80x" is refused because the
// whole text after "=" must be a number.
TEST(DriverOptionsTest, MediaHostsAndRoutes) {
  using Routes = std::vector<std::pair<std::string, int>>;
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool supported;
    std::string error;  // empty: accepted
    Routes routes;
  } cases[] = {
      {"hosts and repeated routes",
       {"--media-cdn-host", "media-cdn.quorvane.test", "--media-site-host=site.quorvane.test", "--media-route",
        "media-cdn.quorvane.test=4431", "--media-route=images.shopfront.test=65535"},
       true, "", Routes{{"media-cdn.quorvane.test", 4431}, {"images.shopfront.test", 65535}}},
      {"an upper-case host", {"--media-cdn-host", "Media.Test"}, true,
       "--media-cdn-host Media.Test is not a lower-case host name", {}},
      {"a host given twice", {"--media-site-host", "a.test", "--media-site-host", "b.test"}, true,
       "--media-site-host given twice", {}},
      {"a route without a port", {"--media-route", "a.test"}, true, "--media-route a.test: expected HOST=PORT", {}},
      {"a route to port 0", {"--media-route", "a.test=0"}, true,
       "--media-route a.test=0: the port is not a number from 1 to 65535", {}},
      {"a route with a port and text", {"--media-route", "a.test=80x"}, true,
       "--media-route a.test=80x: the port is not a number from 1 to 65535", {}},
      {"a route to an address", {"--media-route", "a.test/x=80"}, true,
       "--media-route a.test/x=80: the host is not a lower-case host name", {}},
      {"a release build refuses routes", {"--media-route", "a.test=443"}, false,
       std::string(app::kMediaRouteUnsupported), {}},
      {"a release build takes the hosts", {"--media-cdn-host", "cdn.example.test"}, false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = app::parse_driver_options(c.args, c.supported);
    if (c.error.empty()) {
      ASSERT_TRUE(options) << options.error();
      // The accepted row that names only a host expects an empty list here, so a host option by
      // itself must not create a route.
      EXPECT_EQ(options->media_routes, c.routes);
    } else {
      ASSERT_FALSE(options);
      EXPECT_EQ(options.error(), c.error);
    }
  }
}

// Runs only in builds without --ca-file support. The file does exist, so the refusal cannot be put
// down to a missing file, and the command waiting on the input must go unanswered because the
// options are refused first.
TEST(DriverTest, ABuildWithoutExtraTrustAnchorsRefusesCaFileWithCodeTwo) {
  if (app::kCaFileSupported) GTEST_SKIP() << "this build honours --ca-file (the sign-in tests use it)";
  const test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string pem = (temp.path() / "ca.pem").string();
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";
  const RunResult run = run_driver({"--ca-file", pem}, "{\"id\":1,\"command\":\"app_health\"}\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_NE(run.stderr_text.find(app::kCaFileUnsupported), std::string::npos) << run.stderr_text;
}

// With no command started there is nothing to wait for, so the driver ends normally and writes no
// line.
TEST(DriverTest, EmptyInputExitsAtOnce) {
  const RunResult run = run_driver({}, "");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.lines.empty());
}

TEST(DriverTest, StorageUsageOfAFreshDataHome) {
  const test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& home = temp.path();
  const std::string request = "{\"id\":1,\"command\":\"get_storage_usage\"}\n";
  // The driver opens the shared media database at start, as the
  // application's setup step does: it is the one database of a fresh home.
  const std::filesystem::path app = home / "data" / "com.quorvane.desktop.development";
  // Adds up the database and its SQLite side files. The side files may be absent after a clean
  // close; the error_code form of file_size then reports an error instead of throwing, and the
  // file counts as 0.
  const auto shared_bytes = [&app] {
    const std::filesystem::path shared = app / "shared-databases" / "v1" / "public-media-cache.db";
    std::uint64_t bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(shared.string() + suffix, ec);
      if (!ec) bytes += size;
    }
    return bytes;
  };

  const RunResult empty = run_driver({"--data-home", home.string()}, request);
  EXPECT_EQ(empty.exit_code, 0) << empty.stderr_text;
  // Measured after the driver has exited, since the size of a new database is not known
  // beforehand. The report made during the run must agree with it.
  const std::uint64_t shared = shared_bytes();
  EXPECT_GT(shared, 0U);
  // Doubled braces are literal ones for fmt. With no account database, the shared size {0} is also
  // both totals.
  EXPECT_EQ(empty.lines,
            (std::vector<std::string>{fmt::format(
                R"({{"id":1,"ok":{{"databases":{{"accountCount":0,"totalCount":1,"accountBytes":0,)"
                R"("sharedBytes":{0},"totalBytes":{0}}},"media":{{"enabled":true,"bytes":0,"objectCount":0}},)"
                R"("totalBytes":{0}}}}})",
                shared)}));

  // The same home with one account database in it: the report reads the
  // folders below the data home.
  const std::filesystem::path account = app / "account-databases" / "v1" / "acct";
  std::filesystem::create_directories(account);
  // Five bytes that are not a SQLite database: the report goes by file size, so accountBytes is 5,
  // totalCount rises from 1 to 2 and both totals become the shared size plus 5.
  std::ofstream(account / "workspace.db") << "12345";
  const RunResult one = run_driver({"--data-home", home.string()}, request);
  EXPECT_EQ(one.exit_code, 0) << one.stderr_text;
  // The shared size is measured again, because the second run opened that database too and may
  // have changed its files.
  EXPECT_EQ(one.lines,
            (std::vector<std::string>{fmt::format(
                R"({{"id":1,"ok":{{"databases":{{"accountCount":1,"totalCount":2,"accountBytes":5,)"
                R"("sharedBytes":{0},"totalBytes":{1}}},"media":{{"enabled":true,"bytes":0,"objectCount":0}},)"
                R"("totalBytes":{1}}}}})",
                shared_bytes(), shared_bytes() + 5)}));
}

// ---- In-process: the session loop ------------------------------------------

TEST(DriverSessionTest, EndOfInputWaitsForRunningCommandsAndEventsAreLines) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // Each line arrives with its line feed, which is why the expected strings below end in one.
  LineOutput output([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  // The sink wants shared ownership, but `output` lives on the stack, so the deleter does nothing.
  // `output` is declared before the sink, services, pool and dispatcher and is therefore destroyed
  // after them.
  auto events = std::make_shared<LineEventSink>(
      std::shared_ptr<LineOutput>(&output, [](LineOutput*) {}));
  auto services = app::build_app_services({}, events);
  ASSERT_TRUE(services.has_value());
  // Two workers, so one is still free while start_sync sleeps.
  ThreadPool pool(2);
  app::Dispatcher dispatcher(*services, pool);
  app::register_shell_commands(dispatcher);
  // A slow task that reports progress before it answers.
  ASSERT_TRUE(dispatcher.register_command(
      "start_sync", app::CommandMode::Task, [](app::CommandCall call, app::AppServices& s) {
        // The pause lets the second command answer first, which the expected order relies on. It
        // also keeps this task running after the input has ended, so run_session really has
        // something to wait for.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.events->emit("sync://progress", R"({"done":1})");
        // `resolve` takes JSON text, so the inner quotes are needed for the answer to come out as
        // the string "finished". Emitting first puts the event line ahead of the answer line.
        call.reply.resolve("\"finished\"");
      }));

  std::istringstream input(
      "{\"id\":1,\"command\":\"start_sync\"}\n"
      "{\"id\":2,\"command\":\"app_health\"}\n");
  run_session(input, output, dispatcher);

  std::lock_guard lock(mutex);
  // Answers follow the order of finishing, not of input: 2 comes before 1. Had run_session
  // returned at the end of input, the event and the answer to 1 would be missing here.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"id":2,"ok":)" + std::string(kHealthAnswer) + "}\n",
                       "{\"event\":\"sync://progress\",\"payload\":{\"done\":1}}\n",
                       "{\"id\":1,\"ok\":\"finished\"}\n",
                   }));
}

}  // namespace
}  // namespace qv::driver
