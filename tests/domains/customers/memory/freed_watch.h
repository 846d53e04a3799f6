#pragma once
// A watch on the blocks this binary frees: while `body` runs, every block
// freed on the calling thread is searched for a text. The replaced global
// allocator behind it (freed_watch.cpp) is why these tests have a binary
// of their own.

#include <string_view>

namespace qv::test {

// Starts and ends a watch for `watched`; the number of freed blocks that held it.
void watch_freed_blocks(std::string_view watched) noexcept;
int end_freed_block_watch() noexcept;

// How many freed blocks held `watched` while `body` ran.
template <class Body>
int freed_copies_of(std::string_view watched, Body body) {
  watch_freed_blocks(watched);
  body();
  return end_freed_block_watch();
}

}  // namespace qv::test
