/*
 * Pushes text to a file descriptor until all of it is written or a write fails, and sends whole
 * lines to standard error through that loop.
 */
#include "core/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

namespace qv::diagnostics {

void write_fully(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    // A zero return also ends the loop, since retrying could spin forever.
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_stderr_line(std::string_view line) noexcept {
  try {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    write_fully(STDERR_FILENO, text);
  } catch (const std::bad_alloc&) {
    // No memory for the joined copy: two writes still give the line.
    write_fully(STDERR_FILENO, line);
    write_fully(STDERR_FILENO, "\n");
  }
}

}  // namespace qv::diagnostics
