#pragma once
// The headless driver's command line:
//
//   quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]
//                   [--data-home DIR] [--opener CMD]
//                   [--media-cdn-host HOST] [--media-site-host HOST]
//                   [--media-route HOST=PORT]...
//
// Each option at most once (--media-route as often as needed), as
// "--name VALUE" or "--name=VALUE". --media-route sends the media cache's
// requests for HOST to 127.0.0.1:PORT and, like --ca-file, exists in test
// builds only. --ca-file
// names a PEM file of extra trust anchors and exists in test builds only: a
// release build's HTTPS clients trust the system store alone, so there the
// option is refused rather than ignored (a release driver pointed at a
// loopback test server would otherwise fail every request with no hint why).
// The same anchors serve the updater's client (a test release server).
//
// Pure function apart from looking at the --ca-file path; any thread.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/services.h"

namespace qv::app {

inline constexpr std::string_view kDriverUsage =
    "usage: quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]\n"
    "                       [--data-home DIR] [--opener CMD]\n"
    "                       [--media-cdn-host HOST] [--media-site-host HOST] [--media-route HOST=PORT]...\n"
    "--ca-file and --media-route are accepted by test builds only.\n";

// Why a release build refuses --media-route.
inline constexpr std::string_view kMediaRouteUnsupported =
    "--media-route is not available in this build: a release build sends media requests to the "
    "hosts' own addresses only";

// "HOST=PORT" of --media-route: a lower-case host name and a port 1..65535.
std::expected<std::pair<std::string, int>, std::string> parse_media_route(std::string_view text);

// The services' options, or a one-line reason for a bad command line.
// `ca_file_supported` is whether this build can load extra trust anchors.
std::expected<ServiceOptions, std::string> parse_driver_options(
    std::span<const std::string> args, bool ca_file_supported = kCaFileSupported);

}  // namespace qv::app
