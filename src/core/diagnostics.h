#pragma once
// Diagnostic output that must not fail the work it reports on: writes that
// go on after short writes and interruptions, and give up quietly on any
// other failure (a diagnostic that cannot be written is dropped).
//
// Threads: any.

#include <string_view>

namespace qv::diagnostics {

// All of `text` to `fd`.
void write_fully(int fd, std::string_view text) noexcept;

// `line` and a line feed on standard error, in one write call when the
// stream takes it whole, so lines of concurrent threads do not interleave.
void write_stderr_line(std::string_view line) noexcept;

}  // namespace qv::diagnostics
