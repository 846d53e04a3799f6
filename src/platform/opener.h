#pragma once
// Opens an address (web page, mail or phone link) with the user's handler.
//
// Only the mechanism: which addresses may be opened is decided by the caller.
// By default the desktop's handler for the address's scheme is asked through
// GIO, with `xdg-open` as the fallback. A command given as an override (the
// headless driver's `--opener CMD`) is run instead, with the address as its
// one and only argument: no shell reads it, so quotes, `$`, `;` and the like
// reach the command as they are.
//
// The command is started and not waited for. Callable from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

enum class OpenErrorCode {
  invalid_address,  // empty, holds a NUL or a line break, or starts with '-'
  launch_failed,    // no handler could be started
};

struct OpenError {
  OpenErrorCode code;
  std::string detail;
};

std::string_view open_error_name(OpenErrorCode code) noexcept;

class Opener {
 public:
  // `override_command`: a program (a path, or a name looked up in PATH) run
  // with the address as its single argument instead of the system handler.
  explicit Opener(std::optional<std::string> override_command = std::nullopt);

  std::expected<void, OpenError> open(std::string_view address) const;

 private:
  std::optional<std::string> override_command_;
};

}  // namespace qv::platform
