/*
 * Passes an address to another program and returns failure as a value. Opener::open first refuses
 * malformed text, then either runs the override command and stops there, or asks GIO and, if that
 * fails, spawns xdg-open. Both spawns share one helper, which turns a GLib error into an
 * OpenError. Success means that a launch was started, not that the address was shown.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace qv::platform {
namespace {

struct ErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};

// Starts `program` with `address` as its single argument; the child is
// reaped by GLib (no zombie), its output goes where ours goes.
std::expected<void, OpenError> spawn_with_address(const std::string& program,
                                                  const std::string& address) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(address.c_str()), nullptr};
  GError* raw = nullptr;
  const gboolean ok = g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                    nullptr, &raw);
  std::unique_ptr<GError, ErrorFree> err(raw);
  if (!ok) {
    return std::unexpected(OpenError{OpenErrorCode::launch_failed,
                                     program + ": " + (err ? err->message : "spawn failed")});
  }
  return {};
}

}  // namespace

std::string_view open_error_name(OpenErrorCode code) noexcept {
  switch (code) {
    case OpenErrorCode::invalid_address: return "invalid_address";
    case OpenErrorCode::launch_failed: return "launch_failed";
  }
  return "unknown";
}

Opener::Opener(std::optional<std::string> override_command)
    : override_command_(std::move(override_command)) {}

// The set of refused characters is given with its length, 3, because a plain literal would end at
// its leading NUL. A NUL inside the address would cut it short at c_str().
std::expected<void, OpenError> Opener::open(std::string_view address) const {
  // A leading '-' would be read as an option by the handler command.
  if (address.empty() || address.front() == '-' ||
      address.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return std::unexpected(OpenError{OpenErrorCode::invalid_address, {}});
  }
  const std::string uri(address);
  if (override_command_) return spawn_with_address(*override_command_, uri);

  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  std::unique_ptr<GError, ErrorFree> gio_error(raw);
  auto fallback = spawn_with_address("xdg-open", uri);
  if (fallback) return {};
  // Both failures are reported, GIO's first, then the one from xdg-open.
  return std::unexpected(OpenError{
      OpenErrorCode::launch_failed,
      std::string(gio_error ? gio_error->message : "no handler") + "; " + fallback.error().detail});
}

}  // namespace qv::platform
