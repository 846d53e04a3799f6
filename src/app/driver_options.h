#pragma once
// The headless driver's command line:
//
//   quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]
//                   [--data-home DIR] [--opener CMD]
//
// Each option at most once, as "--name VALUE" or "--name=VALUE". --ca-file
// names a PEM file of extra trust anchors and exists in test builds only: a
// release build's HTTPS clients trust the system store alone, so there the
// option is refused rather than ignored (a release driver pointed at a
// loopback test server would otherwise fail every request with no hint why).
//
// Pure function apart from looking at the --ca-file path; any thread.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/services.h"

namespace qv::app {

inline constexpr std::string_view kDriverUsage =
    "usage: quorvane-driver [--auth-origin URL] [--api-origin URL] [--ca-file PATH]\n"
    "                       [--data-home DIR] [--opener CMD]\n"
    "--ca-file is accepted by test builds only.\n";

// The services' options, or a one-line reason for a bad command line.
// `ca_file_supported` is whether this build can load extra trust anchors.
std::expected<ServiceOptions, std::string> parse_driver_options(
    std::span<const std::string> args, bool ca_file_supported = kCaFileSupported);

}  // namespace qv::app
