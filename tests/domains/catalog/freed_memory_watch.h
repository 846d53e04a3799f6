#pragma once
// What goes back to the allocator while private text is handled: while a
// watch is open, every heap block freed by any thread is searched for a
// marker before the allocator takes it, and the watch counts the blocks
// that still held it. It rides on AddressSanitizer's free hook, so it works
// in sanitized builds only; elsewhere `available()` is false and the tests
// that need it skip.
//
// Header-only. One watch at a time.

#include <atomic>
#include <cstddef>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator interface; GCC installs no header for it.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#define QV_FREED_MEMORY_WATCH 1
#endif

namespace qv::test {

class FreedMemoryWatch {
 public:
  static bool available() noexcept {
#ifdef QV_FREED_MEMORY_WATCH
    // The runtime takes both hooks or none.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
    return installed;
#else
    return false;
#endif
  }

  // `marker` must outlive the watch and be at least one byte long.
  explicit FreedMemoryWatch(std::string_view marker) noexcept {
    hits().store(0);
    marker_size().store(marker.size());
    marker_data().store(available() ? marker.data() : nullptr, std::memory_order_release);
  }
  ~FreedMemoryWatch() { marker_data().store(nullptr, std::memory_order_release); }
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  std::size_t blocks_with_marker() const noexcept { return hits().load(); }

 private:
  static std::atomic<const char*>& marker_data() noexcept {
    static std::atomic<const char*> data{nullptr};
    return data;
  }
  static std::atomic<std::size_t>& marker_size() noexcept {
    static std::atomic<std::size_t> size{0};
    return size;
  }
  static std::atomic<std::size_t>& hits() noexcept {
    static std::atomic<std::size_t> count{0};
    return count;
  }

#ifdef QV_FREED_MEMORY_WATCH
  static void on_malloc(const volatile void*, std::size_t) {}

  // Runs inside free(), before the block is poisoned: it may read the
  // block but must not allocate.
  static void on_free(const volatile void* block) {
    const char* marker = marker_data().load(std::memory_order_acquire);
    if (marker == nullptr || block == nullptr) return;
    const void* start = const_cast<const void*>(block);
    const std::size_t size = __sanitizer_get_allocated_size(start);
    const std::size_t n = marker_size().load();
    const auto* bytes = static_cast<const char*>(start);
    for (std::size_t at = 0; at + n <= size; ++at) {
      std::size_t i = 0;
      while (i < n && bytes[at + i] == marker[i]) ++i;
      if (i == n) {
        hits().fetch_add(1);
        return;
      }
    }
  }
#endif
};

}  // namespace qv::test
