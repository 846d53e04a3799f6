#include "app/driver_options.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace qv::app {

std::expected<ServiceOptions, std::string> parse_driver_options(std::span<const std::string> args,
                                                                bool ca_file_supported) {
  ServiceOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      value = args[i + 1];
      ++i;
    }
    const bool known = name == "--auth-origin" || name == "--api-origin" || name == "--ca-file" ||
                       name == "--data-home" || name == "--opener";
    if (!known) return std::unexpected("unknown option " + std::string(arg));
    if (name == "--ca-file" && !ca_file_supported) {
      return std::unexpected(std::string(kCaFileUnsupported));
    }
    if (!value) return std::unexpected(std::string(name) + " needs a value");

    std::string error;
    auto set = [&](auto& slot) {
      if (slot) {
        error = std::string(name) + " given twice";
        return;
      }
      slot = std::move(*value);
    };
    if (name == "--auth-origin") set(options.origins.auth_origin);
    else if (name == "--api-origin") set(options.origins.api_origin);
    else if (name == "--ca-file") set(options.ca_file);
    else if (name == "--data-home") set(options.data_home);
    else set(options.opener_command);
    if (!error.empty()) return std::unexpected(std::move(error));
  }
  // A missing trust file would only show later as failed TLS handshakes.
  if (options.ca_file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*options.ca_file, ec)) {
      return std::unexpected("--ca-file " + options.ca_file->string() + " is not a readable file");
    }
  }
  return options;
}

}  // namespace qv::app
