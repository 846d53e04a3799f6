#include "core/process_memory.h"

#if defined(__linux__)
#include <malloc.h>
#endif

namespace qv::core {

void configure_process_memory() noexcept {
#if defined(__GLIBC__)
  // Setting the bound also stops it from moving.
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void release_freed_memory() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace qv::core
