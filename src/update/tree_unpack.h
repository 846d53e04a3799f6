#pragma once
// Unpacking a release package (a zstd-compressed tar) into a new folder, and
// the time-limited child process the helper runs it in.
//
// The package comes from the update origin, so nothing in it is trusted to
// name a place on the disk: only plain files and folders are created, every
// name is relative and free of "..", links (symbolic or hard), devices and
// fifos are refused, and the whole tree stays within 8192 entries (the
// target folder counts as one) and 2 GiB of file content. Every entry is
// created relative to opened folder descriptors with O_EXCL | O_NOFOLLOW, so
// a name that already exists (an entry given twice) or a link planted on the
// way is refused instead of followed. Permission bits are kept without the
// set-id and sticky bits; the owner can always write the folders.
//
// The target folder is new: it must not exist. A refused or broken package
// leaves a partial target behind; callers remove it (`remove_tree_at`).
//
// Functions only; callable from any thread. `run_unpack_child` forks, so it
// belongs in a process that runs no other threads at the time (the helper).

#include <chrono>
#include <string>
#include <string_view>

#include "update/update.h"

namespace qv::update::disk {

inline constexpr std::uint64_t kMaxUnpackEntries = 8192;
inline constexpr std::uint64_t kMaxUnpackBytes = 2147483648ULL;  // 2 GiB

// Unpacks the package read from `payload_fd` (from its start) into the new
// folder `name` of the open folder `parent_fd`; the files and folders are
// flushed. Entry count or size over the limits: disk_error; anything else
// refused (a link, an odd entry kind or name, a name given twice, a package
// that is not zstd-compressed tar, truncated or corrupt) or any failing
// write: recovery_required.
UpdateResult<void> unpack_tree(int payload_fd, int parent_fd, const std::string& name);

// Removes `name` below `parent_fd` and everything in it without following
// any link; a missing name is ok. False when something could not be removed.
bool remove_tree_at(int parent_fd, const std::string& name);

struct UnpackLimits {
  std::chrono::milliseconds time_limit{600'000};
  std::chrono::milliseconds stop_grace{10'000};  // after the kill
  std::chrono::milliseconds poll_interval{50};
};

// `unpack_tree` in a forked child that has its own process group and dies
// with the caller (PR_SET_PDEATHSIG). The caller polls it; past the time
// limit the whole group gets SIGKILL and another `stop_grace` to end. The
// child's code; a child stopped by the kill, ended by a signal, or that
// could not be forked, recovery_required; still there after the grace, busy.
UpdateResult<void> run_unpack_child(int payload_fd, int parent_fd, const std::string& name,
                                    const UnpackLimits& limits = {});

}  // namespace qv::update::disk
