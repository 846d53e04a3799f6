#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "update/update.h"

namespace qv::update {

// Where one standard stream of a started child goes.
enum class StreamPlan {
  Inherit,  // this process's own stream
  DevNull,  // /dev/null
  Pipe,     // a pipe whose other end this process keeps
};

// Whether the child leads a session of its own or only a process group of
// its own (in this process's session); either way the child's id is its
// group's id, so the group can be killed as a whole.
enum class Grouping { OwnSession, OwnGroup };

// `name` is taken out of the inherited environment; when `value` is given,
// it is put back with that value.
struct EnvironmentEdit {
  std::string name;
  std::optional<std::string> value;
};

struct ChildSpawn {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // after argv[0], which is `executable`
  std::optional<EnvironmentEdit> environment;
  StreamPlan input = StreamPlan::DevNull;
  StreamPlan output = StreamPlan::DevNull;
  StreamPlan error = StreamPlan::DevNull;
  Grouping grouping = Grouping::OwnSession;
};

struct SpawnedChild {
  pid_t pid = -1;
  OwnedFile input;   // our writing end of the child's standard input, when a pipe
  OwnedFile output;  // our reading end of its standard output, when a pipe
  OwnedFile error;   // our reading end of its standard error, when a pipe
};

// Starts the child with posix_spawn, without waiting for it. Our ends of the
// pipes are close-on-exec; nothing when any step fails.
std::optional<SpawnedChild> spawn_child(const ChildSpawn& request);

// SIGKILL to the child's group and to the child, then waits for the child.
void kill_group_and_reap(pid_t pid);

}  // namespace qv::update
