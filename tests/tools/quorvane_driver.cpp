// quorvane-driver: the application's services and command dispatcher without
// a window, driven by JSON lines (see driver_session.h). For end-to-end tests
// against a fake platform on loopback.
//
//   quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]
//                   [--data-home DIR] [--opener CMD]
//                   [--media-cdn-host HOST] [--media-site-host HOST]
//                   [--media-route HOST=PORT]...
//
// (app/driver_options.h; --ca-file and --media-route only in test builds.)
//
// Exit codes: 0 after the end of input once every command has answered;
// 2 for a bad command line, services that cannot be built or a shared media
// database that cannot be opened.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/driver_options.h"
#include "app/media_commands.h"
#include "app/services.h"
#include "app/sync_commands.h"
#include "app/update_commands.h"
#include "driver_session.h"

int main(int argc, char** argv) {
  // A reader that went away must not kill the process with answers pending.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = qv::app::parse_driver_options(args);
  if (!options) {
    std::cerr << "quorvane-driver: " << options.error() << "\n" << qv::app::kDriverUsage;
    return 2;
  }

  auto output = std::make_shared<qv::driver::LineOutput>([](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
  auto services = qv::app::build_app_services(
      std::move(*options), std::make_shared<qv::driver::LineEventSink>(output));
  if (!services) {
    std::cerr << "quorvane-driver: " << services.error() << "\n";
    return 2;
  }

  // What the application's setup step opens before any page can ask for
  // an image.
  if (auto opened = qv::app::open_shared_media_database(*services); !opened) {
    std::cerr << "quorvane-driver: " << opened.error() << "\n";
    return 2;
  }
  qv::app::AppContext context(std::move(*services));
  // Like the application after its setup step, so scheduled runs happen here too.
  qv::app::start_sync_scheduler(context.services());
  // And the update service, started last as the application does. Every
  // call reaches the dispatcher as the main window's page on the
  // application's own origin (driver_session.h), since the driver stands in
  // for that page: the update commands' caller check accepts it.
  qv::app::start_app_update_service(context.services());
  // The end of the input is the window closing: work still running is
  // stopped, as the application stops it, and then answered.
  qv::driver::run_session(std::cin, *output, context.dispatcher(),
                          [&context] { context.services().shutdown.request_stop(); });
  if (context.services().update) context.services().update->stop();
  context.shutdown();
  return 0;
}
