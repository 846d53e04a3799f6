// The shared spawn and kill: what the callers' own tests do not reach (the
// variable being set, the grouping, the pipes as such, killing the group).

#include "update/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace qv::update {
namespace {

using namespace std::chrono_literals;

// Everything the child writes until it closes its end.
std::string read_all(const OwnedFile& file) {
  // End of file comes only when every holder of the pipe's write end has closed it, so a process
  // the child leaves running would keep this waiting. A read error also ends the loop and returns
  // the text so far.
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(file.fd(), block, sizeof block);
    // A signal can interrupt the read before any data arrives; that is not the end of the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(block, static_cast<std::size_t>(n));
  }
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. The newline is
// dropped, and the end of the stream also ends the line.
std::string read_line(const OwnedFile& file) {
  std::string line;
  char c = 0;
  while (::read(file.fd(), &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// Returns the raw wait status, which WIFEXITED and WEXITSTATUS take apart.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs `script` under /bin/sh with standard output on a pipe, returning
// what it printed.
std::string shell_output(const std::string& script, ChildSpawn request = {}) {
  // Program, arguments and output are overwritten here, so only the other members of a caller's
  // request count, such as environment and grouping.
  request.executable = "/bin/sh";
  request.arguments = {"-c", script};
  request.output = StreamPlan::Pipe;
  auto child = spawn_child(request);
  if (!child) return "(not started)";
  // Read before reaping: a child that fills the pipe blocks until someone reads, and waiting for
  // it first would never end.
  std::string text = read_all(child->output);
  reap(child->pid);
  return text;
}

// The children inherit these two variables. One name is the beginning of the other, so an edit
// that compared only the beginning would hit the neighbour as well.
class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QV_CHILD_TEST", "old", 1);
    ::setenv("QV_CHILD_TEST_NEIGHBOUR", "kept", 1);
  }
  void TearDown() override {
    ::unsetenv("QV_CHILD_TEST");
    ::unsetenv("QV_CHILD_TEST_NEIGHBOUR");
  }
};

TEST_F(ChildProcessTest, EnvironmentEdit) {
  struct Case {
    const char* name;
    std::optional<EnvironmentEdit> edit;
    std::string expected;
  };
  // A value of {} removes the variable, while "" sets it to nothing and leaves the line
  // "QV_CHILD_TEST_FRESH=".
  const Case cases[] = {
      {"no edit", std::nullopt, "QV_CHILD_TEST=old\nQV_CHILD_TEST_NEIGHBOUR=kept\n"},
      {"removed", EnvironmentEdit{.name = "QV_CHILD_TEST", .value = {}},
       "QV_CHILD_TEST_NEIGHBOUR=kept\n"},
      {"replaced, once", EnvironmentEdit{.name = "QV_CHILD_TEST", .value = "new value"},
       "QV_CHILD_TEST=new value\nQV_CHILD_TEST_NEIGHBOUR=kept\n"},
      {"set when absent", EnvironmentEdit{.name = "QV_CHILD_TEST_FRESH", .value = ""},
       "QV_CHILD_TEST=old\nQV_CHILD_TEST_FRESH=\nQV_CHILD_TEST_NEIGHBOUR=kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sorting in the C locale goes by byte value, and '=' comes before '_', so QV_CHILD_TEST is
    // listed ahead of its longer neighbours on every machine.
    EXPECT_EQ(shell_output("env | grep '^QV_CHILD_TEST' | LC_ALL=C sort",
                           {.environment = c.edit}),
              c.expected);
  }
  EXPECT_STREQ(std::getenv("QV_CHILD_TEST"), "old") << "our own environment is left alone";
}

TEST_F(ChildProcessTest, PipesRoundTripAndOtherStreamsGoToDevNull) {
  // $$ is the shell's own pid even inside readlink's arguments, so the link shown is the shell's
  // standard error. The "oops" goes there and must not turn up in the output.
  auto child = spawn_child({
      .executable = "/bin/sh",
      .arguments = {"-c", "read line; echo \"got $line\"; readlink /proc/$$/fd/2; "
                          "echo oops >&2; exit 3"},
      .input = StreamPlan::Pipe,
      .output = StreamPlan::Pipe,
      .error = StreamPlan::DevNull,
  });
  ASSERT_TRUE(child);
  EXPECT_LT(child->error.fd(), 0) << "no pipe was asked for";
  const std::string sent = "COMMIT op-1\n";
  ASSERT_EQ(::write(child->input.fd(), sent.data(), sent.size()),
            static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(read_all(child->output), "got COMMIT op-1\n/dev/null\n");
  const int status = reap(child->pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);

  // Standard error on a pipe of its own, standard input closed to the child.
  auto second = spawn_child({
      .executable = "/bin/sh",
      .arguments = {"-c", "cat; echo to-error >&2"},
      .input = StreamPlan::Pipe,
      .output = StreamPlan::DevNull,
      .error = StreamPlan::Pipe,
  });
  ASSERT_TRUE(second);
  // cat reads until its input ends, so without this close it would never finish and read_all below
  // would wait forever. It also shows that the child holds no copy of our end.
  second->input.close();
  EXPECT_EQ(read_all(second->error), "to-error\n") << "cat ends when our end is closed";
  reap(second->pid);
}

TEST_F(ChildProcessTest, Grouping) {
  // Fields 5 and 6 of /proc/<pid>/stat: process group and session.
  const std::string script = "set -- $(cat /proc/$$/stat); echo $$ $5 $6";
  // Both groupings make the child leader of its own group; only the session differs. With the test
  // in session 400 and a child of pid 500, the script prints "500 500 500" for OwnSession and "500
  // 500 400" for OwnGroup.
  for (const Grouping grouping : {Grouping::OwnSession, Grouping::OwnGroup}) {
    SCOPED_TRACE(grouping == Grouping::OwnSession ? "own session" : "own group");
    std::istringstream ids(shell_output(script, {.grouping = grouping}));
    pid_t pid = 0;
    pid_t group = 0;
    pid_t session = 0;
    // Text that is not three numbers, such as "(not started)", fails here.
    ASSERT_TRUE(ids >> pid >> group >> session);
    EXPECT_EQ(group, pid);
    EXPECT_EQ(session, grouping == Grouping::OwnSession ? pid : ::getsid(0));
  }
}

TEST_F(ChildProcessTest, KillGroupAndReapEndsWhatTheChildStarted) {
  // A shell running a script has no job control, so the background sleep stays in the shell's
  // group, where a kill of the group reaches it. Its pid is printed for the check below.
  auto child = spawn_child({
      .executable = "/bin/sh",
      .arguments = {"-c", "sleep 30 & echo $!; wait"},
      .output = StreamPlan::Pipe,
      .grouping = Grouping::OwnGroup,
  });
  ASSERT_TRUE(child);
  const pid_t grandchild = std::stoi(read_line(child->output));
  kill_group_and_reap(child->pid);

  int status = 0;
  // With the child already collected, waitpid has nothing to wait for and fails with ECHILD.
  EXPECT_EQ(::waitpid(child->pid, &status, WNOHANG), -1) << "already reaped";
  EXPECT_EQ(errno, ECHILD);
  // Killed: a zombie until whoever inherited it reaps it, or gone.
  char state = 'R';
  // The signal takes effect a little later, so the state is polled for up to 500 times 10 ms,
  // about five seconds.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold a ')', so the last one counts. In
    // "123 (sleep) Z 1" it is at index 10 and the state at 12.
    const auto close = text.rfind(')');
    // A process that is gone has no stat file; the text is then empty and counts as 'X', dead.
    state = close == std::string::npos || close + 2 >= text.size() ? 'X' : text[close + 2];
    if (state == 'Z' || state == 'X') break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(state == 'Z' || state == 'X') << "state " << state;
}

// The failure must come back from spawn_child itself, not as a child that starts and then exits
// with an error.
TEST_F(ChildProcessTest, AMissingExecutableStartsNothing) {
  EXPECT_FALSE(spawn_child({.executable = "/nonexistent/quorvane-child",
                            .input = StreamPlan::Pipe,
                            .output = StreamPlan::Pipe}));
}

}  // namespace
}  // namespace qv::update
