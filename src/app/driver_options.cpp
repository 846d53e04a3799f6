#include "app/driver_options.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace qv::app {

namespace {

// Letters a-z, digits, "-" and "." only: the media cache compares the name
// byte for byte with a parsed address's host, which is always lower-case.
bool is_media_host_name(std::string_view name) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

}  // namespace

std::expected<std::pair<std::string, int>, std::string> parse_media_route(std::string_view text) {
  const auto eq = text.rfind('=');
  if (eq == std::string_view::npos) return std::unexpected(std::string("expected HOST=PORT"));
  const std::string_view host = text.substr(0, eq);
  const std::string_view port_text = text.substr(eq + 1);
  if (!is_media_host_name(host)) return std::unexpected(std::string("the host is not a lower-case host name"));
  int port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535) {
    return std::unexpected(std::string("the port is not a number from 1 to 65535"));
  }
  return std::pair{std::string(host), port};
}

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
                       name == "--data-home" || name == "--opener" || name == "--media-cdn-host" ||
                       name == "--media-site-host" || name == "--media-route";
    if (!known) return std::unexpected("unknown option " + std::string(arg));
    // Both lead requests to a loopback test server; a build that cannot
    // honour them says so instead of failing every request later.
    if (name == "--ca-file" && !ca_file_supported) {
      return std::unexpected(std::string(kCaFileUnsupported));
    }
    if (name == "--media-route" && !ca_file_supported) {
      return std::unexpected(std::string(kMediaRouteUnsupported));
    }
    if (!value) return std::unexpected(std::string(name) + " needs a value");
    if (name == "--media-route") {
      auto route = parse_media_route(*value);
      if (!route) return std::unexpected("--media-route " + *value + ": " + route.error());
      options.media_routes.push_back(std::move(*route));
      continue;
    }
    if ((name == "--media-cdn-host" || name == "--media-site-host") && !is_media_host_name(*value)) {
      return std::unexpected(std::string(name) + " " + *value + " is not a lower-case host name");
    }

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
    else if (name == "--media-cdn-host") set(options.media_cdn_host);
    else if (name == "--media-site-host") set(options.media_site_host);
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
