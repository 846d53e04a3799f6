// The executable's entry point: the first argument alone decides between the
// two update helper modes and the desktop application.

#include <span>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/startup.h"
#include "core/process_memory.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  qv::core::configure_process_memory();
  std::vector<std::string> args;
  if (argc > 1) args.assign(argv + 1, argv + argc);

  const qv::app::LaunchMode mode = qv::app::select_launch_mode(args);
  if (mode != qv::app::LaunchMode::Application) return qv::app::run_helper_process(mode, args);

  // The application looks at no argument; the command line only travels to
  // an instance that is already running.
  return qv::app::run(qv::platform::current_launch(argc, argv));
}
