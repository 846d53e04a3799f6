#include "update/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace qv::update {

namespace {

// Frees the posix_spawn structures on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false;
  bool attributes_ready = false;

  SpawnSetup() {
    actions_ready = posix_spawn_file_actions_init(&actions) == 0;
    attributes_ready = actions_ready && posix_spawnattr_init(&attributes) == 0;
  }
  ~SpawnSetup() {
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Plans `stream` (0, 1 or 2) in the child; for a pipe, `ours` gets this
// process's end and `theirs` the child's, which is closed here after the
// spawn.
bool plan_stream(SpawnSetup& setup, int stream, StreamPlan plan, OwnedFile& ours,
                 OwnedFile& theirs) {
  switch (plan) {
    case StreamPlan::Inherit:
      return true;
    case StreamPlan::DevNull:
      return posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null",
                                              stream == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                              0) == 0;
    case StreamPlan::Pipe: {
      int ends[2] = {-1, -1};
      if (::pipe2(ends, O_CLOEXEC) != 0) return false;
      const bool child_reads = stream == STDIN_FILENO;
      ours = OwnedFile(child_reads ? ends[1] : ends[0]);
      theirs = OwnedFile(child_reads ? ends[0] : ends[1]);
      return posix_spawn_file_actions_adddup2(&setup.actions, theirs.fd(), stream) == 0;
    }
  }
  return false;
}

}  // namespace

std::optional<SpawnedChild> spawn_child(const ChildSpawn& request) {
  SpawnSetup setup;
  if (!setup.attributes_ready) return std::nullopt;

  SpawnedChild started;
  OwnedFile child_ends[3];
  if (!plan_stream(setup, STDIN_FILENO, request.input, started.input, child_ends[0]) ||
      !plan_stream(setup, STDOUT_FILENO, request.output, started.output, child_ends[1]) ||
      !plan_stream(setup, STDERR_FILENO, request.error, started.error, child_ends[2])) {
    return std::nullopt;
  }

  bool ok = false;
  if (request.grouping == Grouping::OwnSession) {
    ok = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID) == 0;
  } else {
    ok = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP) == 0 &&
         posix_spawnattr_setpgroup(&setup.attributes, 0) == 0;
  }
  if (!ok) return std::nullopt;

  std::vector<std::string> env;
  if (request.environment) {
    const std::string prefix = request.environment->name + "=";
    for (char** entry = environ; entry && *entry; ++entry) {
      if (!std::string_view(*entry).starts_with(prefix)) env.emplace_back(*entry);
    }
    if (request.environment->value) env.push_back(prefix + *request.environment->value);
  } else {
    for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& item : env) envp.push_back(item.data());
  envp.push_back(nullptr);

  std::string program = request.executable.string();
  std::vector<std::string> arguments = request.arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  if (posix_spawn(&started.pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                  envp.data()) != 0) {
    return std::nullopt;
  }
  return started;
}

void kill_group_and_reap(pid_t pid) {
  (void)::kill(-pid, SIGKILL);
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace qv::update
