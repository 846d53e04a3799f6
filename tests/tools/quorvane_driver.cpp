// quorvane-driver: the application's services and command dispatcher without
// a window, driven by JSON lines (see driver_session.h). For end-to-end tests
// against a fake platform on loopback.
//
//   quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]
//                   [--data-home DIR] [--opener CMD]
//
// Exit codes: 0 after the end of input once every command has answered;
// 2 for a bad command line or services that cannot be built.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/services.h"
#include "app/sync_commands.h"
#include "driver_session.h"

namespace {

constexpr std::string_view kUsage =
    "usage: quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]\n"
    "                       [--data-home DIR] [--opener CMD]\n";

// Each option once, as "--name VALUE" or "--name=VALUE".
std::optional<qv::app::ServiceOptions> parse_options(std::span<char*> args, std::string& error) {
  qv::app::ServiceOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      value = std::string(args[i + 1]);
      ++i;
    }
    auto set = [&](auto& slot) {
      if (slot) {
        error = std::string(name) + " given twice";
        return false;
      }
      slot = std::move(*value);
      return true;
    };
    const bool known = name == "--auth-origin" || name == "--api-origin" || name == "--ca-file" ||
                       name == "--data-home" || name == "--opener";
    if (!known) {
      error = "unknown option " + std::string(arg);
      return std::nullopt;
    }
    if (!value) {
      error = std::string(name) + " needs a value";
      return std::nullopt;
    }
    bool ok = true;
    if (name == "--auth-origin") ok = set(options.origins.auth_origin);
    else if (name == "--api-origin") ok = set(options.origins.api_origin);
    else if (name == "--ca-file") ok = set(options.ca_file);
    else if (name == "--data-home") ok = set(options.data_home);
    else ok = set(options.opener_command);
    if (!ok) return std::nullopt;
  }
  // A missing trust file would only show later as failed TLS handshakes.
  if (options.ca_file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*options.ca_file, ec)) {
      error = "--ca-file " + options.ca_file->string() + " is not a readable file";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must not kill the process with answers pending.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto options = parse_options(std::span(argv + 1, argv + argc), error);
  if (!options) {
    std::cerr << "quorvane-driver: " << error << "\n" << kUsage;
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

  qv::app::AppContext context(std::move(*services));
  // Like the application after its setup step, so scheduled runs happen here too.
  qv::app::start_sync_scheduler(context.services());
  qv::driver::run_session(std::cin, *output, context.dispatcher());
  context.shutdown();
  return 0;
}
