/*
 * Replaces the global allocation functions so that a block given back through these deletes is
 * searched for the watched text before std::free takes it. A non-empty text turns the search on
 * and an empty one turns it off.
 */
#include "freed_watch.h"

#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string_view>

namespace {

// Thread-local, so blocks other threads free are never searched.
thread_local std::string_view t_watched;
thread_local int t_found = 0;

void search_freed(void* block) noexcept {
  if (block == nullptr || t_watched.empty()) return;
  // The usable size can exceed the size asked for, so spare bytes are searched too.
  const std::string_view bytes(static_cast<const char*>(block), malloc_usable_size(block));
  if (bytes.find(t_watched) != std::string_view::npos) ++t_found;
}

}  // namespace

void* operator new(std::size_t size) {
  // malloc(0) may return null, which would pass for a failure here.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept {
  search_freed(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace qv::test {

void watch_freed_blocks(std::string_view watched) noexcept {
  t_found = 0;
  t_watched = watched;
}

int end_freed_block_watch() noexcept {
  t_watched = {};
  return t_found;
}

}  // namespace qv::test
