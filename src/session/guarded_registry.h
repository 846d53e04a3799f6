#pragma once
// A value under a plain mutex for the process-wide registries (see
// registries.h for the rules they share).

#include <exception>
#include <expected>
#include <mutex>
#include <type_traits>
#include <utility>

#include "contract/sync_error.h"

namespace qv::sync {

namespace detail {
template <class R>
struct RegistryResult {
  using type = std::expected<R, SyncErrorCode>;
};
template <class V>
struct RegistryResult<std::expected<V, SyncErrorCode>> {
  using type = std::expected<V, SyncErrorCode>;
};
}  // namespace detail

// A value under a plain mutex that turns unusable for good when code holding
// the mutex fails with an exception: the value may have been left half
// updated, so nobody touches it again.
template <class T>
class GuardedRegistry {
 public:
  GuardedRegistry() = default;
  GuardedRegistry(const GuardedRegistry&) = delete;
  GuardedRegistry& operator=(const GuardedRegistry&) = delete;

  // Runs `fn(value)` under the mutex. Internal when the registry is
  // unusable, or when `fn` throws (which makes it unusable). A `fn` that
  // answers std::expected<V, SyncErrorCode> gives that answer unchanged.
  // `fn` must not wait, sleep or take another registry's mutex.
  template <class Fn>
  typename detail::RegistryResult<std::invoke_result_t<Fn&, T&>>::type with(Fn&& fn) {
    using Raw = std::invoke_result_t<Fn&, T&>;
    std::lock_guard lock(mutex_);
    if (unusable_) return std::unexpected(SyncErrorCode::Internal);
    try {
      if constexpr (std::is_void_v<Raw>) {
        fn(value_);
        return {};
      } else {
        return fn(value_);
      }
    } catch (...) {
      unusable_ = true;
      return std::unexpected(SyncErrorCode::Internal);
    }
  }

  // What a failure under the mutex does; also lets tests reach the paths
  // that answer an unusable registry.
  void mark_unusable() noexcept {
    std::lock_guard lock(mutex_);
    unusable_ = true;
  }

  bool unusable() const noexcept {
    std::lock_guard lock(mutex_);
    return unusable_;
  }

 private:
  mutable std::mutex mutex_;
  bool unusable_ = false;  // guarded by mutex_
  T value_;                // guarded by mutex_
};

}  // namespace qv::sync
