#pragma once
// Counts heap blocks released while they still hold a given text. A test
// puts a marker into a private value, watches one call, and every copy of
// the value the call frees without wiping it shows up as a hit. Built on
// the address sanitizer's allocator hooks, which see every release before
// the block goes; without the sanitizer `available()` is false and the
// test skips.
//
// Threads: one watch at a time, from any thread; frees on every thread
// count while it lives.

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace qv::test {

class FreedTextWatch {
 public:
  static bool available() noexcept {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free) != 0;
    return installed;
#else
    return false;
#endif
  }

  // `text` is at most kMaxText bytes.
  explicit FreedTextWatch(std::string_view text) noexcept {
    const std::size_t size = text.size() < kMaxText ? text.size() : kMaxText;
    std::memcpy(needle_, text.data(), size);
    hits_.store(0);
    needle_size_.store(size, std::memory_order_release);
  }
  ~FreedTextWatch() { needle_size_.store(0, std::memory_order_release); }
  FreedTextWatch(const FreedTextWatch&) = delete;
  FreedTextWatch& operator=(const FreedTextWatch&) = delete;

  std::size_t hits() const noexcept { return hits_.load(); }

 private:
  static constexpr std::size_t kMaxText = 64;

  static void on_malloc(const volatile void*, std::size_t) {}
  static void on_free(const volatile void* block) {
#if defined(__SANITIZE_ADDRESS__)
    const std::size_t size = needle_size_.load(std::memory_order_acquire);
    if (size == 0 || block == nullptr) return;
    const void* bytes = const_cast<const void*>(block);
    if (::memmem(bytes, __sanitizer_get_allocated_size(block), needle_, size) != nullptr) hits_.fetch_add(1);
#else
    (void)block;
#endif
  }

  static inline char needle_[kMaxText] = {};
  static inline std::atomic<std::size_t> needle_size_{0};
  static inline std::atomic<std::size_t> hits_{0};
};

}  // namespace qv::test
