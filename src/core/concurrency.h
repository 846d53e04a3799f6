#pragma once
// Threads, locks and cancellation for blocking work.
//
// Work runs on plain threads and blocks; it is cancelled cooperatively through
// std::stop_token. Every wait below takes a stop token and an optional
// deadline and reports which of the two ended it, so a cancelled task can
// answer with its own code instead of a generic failure.
//
// Everything handed out (lock guards, permits, slots) is an RAII object: an
// early return, a failed step or a cancelled task releases what it held.
//
// Thread-safety: every class here may be used from any thread at once,
// except where a member says otherwise. Guards, permits and slot guards are
// single-owner values: one thread uses a given guard at a time, and a guard
// may be moved to and released on another thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qv {

using SteadyClock = std::chrono::steady_clock;

// The latest instant a wait may last; no value means no time limit.
using Deadline = std::optional<SteadyClock::time_point>;

inline Deadline deadline_after(SteadyClock::duration d) { return SteadyClock::now() + d; }

// Why a wait ended without what it waited for. When the stop was requested
// and the deadline passed as well, the answer is Cancelled.
enum class WaitError : std::uint8_t { Cancelled, TimedOut };

std::string_view wait_error_name(WaitError error) noexcept;

// Waits on `cv` until `ready()` holds, `stop` is requested or `deadline`
// passes. `lock` must be held on entry and is held on return; `ready` is
// evaluated under it. `ready()` is checked first, so a condition that already
// holds is success even when the stop was requested: nothing granted is lost.
template <class Lock, class Predicate>
std::expected<void, WaitError> wait_for(std::condition_variable_any& cv, Lock& lock,
                                        std::stop_token stop, Deadline deadline,
                                        Predicate ready) {
  // Without a deadline the untimed wait is used: a far-future time point is
  // not converted to a timespec, which could overflow.
  const bool done = deadline ? cv.wait_until(lock, stop, *deadline, std::move(ready))
                             : cv.wait(lock, stop, std::move(ready));
  if (done) return {};
  return std::unexpected(stop.stop_requested() ? WaitError::Cancelled : WaitError::TimedOut);
}

// Sleeps for `duration` unless `stop` is requested first (then Cancelled).
std::expected<void, WaitError> sleep_for(SteadyClock::duration duration, std::stop_token stop);

// ---------------------------------------------------------------------------
// ThreadPool: a fixed number of threads running submitted tasks in order of
// submission. Tasks must not throw: an exception that leaves a task ends the
// process (std::terminate), as for any thread.
class ThreadPool {
 public:
  using Task = std::move_only_function<void()>;

  enum class Shutdown : std::uint8_t {
    FinishQueued,  // queued tasks still run before the threads end
    DropQueued,    // queued tasks are destroyed without running
  };

  // Starts `threads` threads (at least one).
  explicit ThreadPool(std::size_t threads);
  // shutdown(FinishQueued).
  ~ThreadPool();

  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `task`. False once shutdown has begun; the task is then destroyed
  // without running (inside this call).
  [[nodiscard]] bool submit(Task task);

  // Refuses new tasks, finishes or drops the queued ones, waits for running
  // tasks and joins the threads. Idempotent; a later call's mode has no
  // effect. Must not be called from a task of this pool (it would wait for
  // itself). Dropped tasks are destroyed on the calling thread.
  void shutdown(Shutdown mode);

  std::size_t size() const noexcept { return thread_count_; }

 private:
  void run_worker();

  const std::size_t thread_count_;
  std::mutex mutex_;
  std::condition_variable wake_;      // tasks queued or shutdown begun
  std::deque<Task> queue_;            // guarded by mutex_
  bool closing_ = false;              // guarded by mutex_
  std::mutex join_mutex_;             // serialises shutdown() callers
  std::vector<std::jthread> workers_; // guarded by join_mutex_ after construction
};

// ---------------------------------------------------------------------------
// FairRwLock: a read-write lock granted strictly in arrival order. A waiting
// writer blocks every reader that arrives after it, even while other readers
// hold the lock; consecutive waiting readers at the head of the queue are
// admitted together. A waiter that gives up (cancelled, timed out) leaves the
// queue at once, so those behind it move on.
//
// Not re-entrant: a thread that asks again for a lock it holds waits for
// itself (exclusive) or may wait behind a queued writer (shared).
// The lock must outlive every guard of it and have no waiter when destroyed.
class FairRwLock {
 public:
  enum class Mode : std::uint8_t { Shared, Exclusive };

  class [[nodiscard]] Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    // Releases before the end of the scope; later calls do nothing.
    void release() noexcept;
    bool owns_lock() const noexcept { return lock_ != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }
    Mode mode() const noexcept { return mode_; }

   private:
    friend class FairRwLock;
    template <class Key, class Compare>
    friend class KeyedLockRegistry;
    Guard(FairRwLock* lock, Mode mode) noexcept : lock_(lock), mode_(mode) {}

    FairRwLock* lock_ = nullptr;
    Mode mode_ = Mode::Shared;
    // Set when the lock came from a KeyedLockRegistry: keeps the lock alive
    // for as long as it is held. Dropped after the lock is released.
    std::shared_ptr<FairRwLock> keep_alive_;
  };

  FairRwLock() = default;
  FairRwLock(const FairRwLock&) = delete;
  FairRwLock& operator=(const FairRwLock&) = delete;

  // Waits for the lock in `mode`. A deadline already passed makes this a
  // try-lock: the lock is taken only when it can be granted at once.
  std::expected<Guard, WaitError> lock(Mode mode, std::stop_token stop = {},
                                       Deadline deadline = std::nullopt);
  std::expected<Guard, WaitError> lock_shared(std::stop_token stop = {},
                                              Deadline deadline = std::nullopt) {
    return lock(Mode::Shared, std::move(stop), deadline);
  }
  std::expected<Guard, WaitError> lock_exclusive(std::stop_token stop = {},
                                                 Deadline deadline = std::nullopt) {
    return lock(Mode::Exclusive, std::move(stop), deadline);
  }

  // Acquisitions waiting right now (diagnostics and tests).
  std::size_t waiting() const;

 private:
  // Lives on the waiting thread's stack; the queue holds its address.
  struct Waiter {
    Mode mode;
    bool granted = false;  // guarded by mutex_
    std::condition_variable_any wake;
  };

  bool can_take(Mode mode) const noexcept;  // requires mutex_
  void take(Mode mode) noexcept;            // requires mutex_
  void grant_queued() noexcept;             // requires mutex_
  void unlock(Mode mode) noexcept;

  mutable std::mutex mutex_;
  std::size_t readers_ = 0;     // guarded by mutex_
  bool writer_ = false;         // guarded by mutex_
  std::list<Waiter*> queue_;    // guarded by mutex_; arrival order
};

// ---------------------------------------------------------------------------
// CountingSemaphore: `permits` permits handed out in arrival order.
class CountingSemaphore {
 public:
  class [[nodiscard]] Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release() noexcept;
    bool owns_permit() const noexcept { return owner_ != nullptr; }
    explicit operator bool() const noexcept { return owns_permit(); }

   private:
    friend class CountingSemaphore;
    explicit Permit(CountingSemaphore* owner) noexcept : owner_(owner) {}
    CountingSemaphore* owner_ = nullptr;
  };

  explicit CountingSemaphore(std::size_t permits) : available_(permits) {}
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  // A deadline already passed makes this a try-acquire.
  std::expected<Permit, WaitError> acquire(std::stop_token stop = {},
                                           Deadline deadline = std::nullopt);

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    bool granted = false;  // guarded by mutex_
    std::condition_variable_any wake;
  };

  void give_back() noexcept;

  mutable std::mutex mutex_;
  std::size_t available_;     // guarded by mutex_
  std::list<Waiter*> queue_;  // guarded by mutex_; arrival order
};

// ---------------------------------------------------------------------------
// SlotRegistry: a process-wide set of taken keys. A key is held by at most
// one guard at a time; asking for a held key answers Busy at once (no wait).
// Guards share ownership of the registry's state, so a guard may outlive the
// registry object.
enum class SlotError : std::uint8_t { Busy };

template <class Key, class Compare = std::less<Key>>
class SlotRegistry {
  struct State {
    std::mutex mutex;
    std::set<Key, Compare> held;  // guarded by mutex
  };

 public:
  class [[nodiscard]] Guard {
   public:
    Guard() = default;
    // A moved-from std::optional stays engaged, hence the explicit reset.
    Guard(Guard&& other) noexcept
        : state_(std::move(other.state_)), key_(std::move(other.key_)) {
      other.key_.reset();
    }
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
        key_ = std::move(other.key_);
        other.key_.reset();
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release() noexcept {
      if (!state_ || !key_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->held.erase(*key_);
      }
      key_.reset();
      state_.reset();
    }
    bool owns_slot() const noexcept { return key_.has_value(); }
    explicit operator bool() const noexcept { return owns_slot(); }
    // Only while owns_slot().
    const Key& key() const noexcept { return *key_; }

   private:
    friend class SlotRegistry;
    Guard(std::shared_ptr<State> state, Key key)
        : state_(std::move(state)), key_(std::move(key)) {}

    std::shared_ptr<State> state_;
    std::optional<Key> key_;
  };

  SlotRegistry() : state_(std::make_shared<State>()) {}
  SlotRegistry(const SlotRegistry&) = delete;
  SlotRegistry& operator=(const SlotRegistry&) = delete;

  std::expected<Guard, SlotError> try_acquire(Key key) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->held.insert(key).second) return std::unexpected(SlotError::Busy);
    }
    return Guard(state_, std::move(key));
  }

  bool is_held(const Key& key) const {
    std::lock_guard lock(state_->mutex);
    return state_->held.contains(key);
  }

  std::size_t held_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->held.size();
  }

 private:
  std::shared_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// KeyedLockRegistry: one FairRwLock per key, created on first use and
// forgotten when nobody holds a reference to it any more (neither a
// shared_ptr from lock_for nor a guard from lock).
template <class Key, class Compare = std::less<Key>>
class KeyedLockRegistry {
  struct State {
    std::mutex mutex;
    std::map<Key, std::weak_ptr<FairRwLock>, Compare> locks;  // guarded by mutex
  };

 public:
  KeyedLockRegistry() : state_(std::make_shared<State>()) {}
  KeyedLockRegistry(const KeyedLockRegistry&) = delete;
  KeyedLockRegistry& operator=(const KeyedLockRegistry&) = delete;

  // The key's lock; every caller asking for the same key while a reference
  // lives gets the same lock.
  std::shared_ptr<FairRwLock> lock_for(const Key& key) {
    std::lock_guard lock(state_->mutex);
    std::weak_ptr<FairRwLock>& entry = state_->locks[key];
    if (std::shared_ptr<FairRwLock> existing = entry.lock()) return existing;
    std::weak_ptr<State> weak_state = state_;
    // The deleter forgets the key unless a new lock has replaced the entry
    // meanwhile. It takes the registry mutex, so no shared_ptr<FairRwLock>
    // may be destroyed while that mutex is held.
    std::shared_ptr<FairRwLock> fresh(new FairRwLock, [weak_state, key](FairRwLock* dead) {
      delete dead;
      if (std::shared_ptr<State> state = weak_state.lock()) {
        std::lock_guard relock(state->mutex);
        auto it = state->locks.find(key);
        if (it != state->locks.end() && it->second.expired()) state->locks.erase(it);
      }
    });
    entry = fresh;
    return fresh;
  }

  // Takes the key's lock; the guard keeps the lock alive while held.
  std::expected<FairRwLock::Guard, WaitError> lock(const Key& key, FairRwLock::Mode mode,
                                                   std::stop_token stop = {},
                                                   Deadline deadline = std::nullopt) {
    std::shared_ptr<FairRwLock> target = lock_for(key);
    auto guard = target->lock(mode, std::move(stop), deadline);
    if (guard) guard->keep_alive_ = std::move(target);
    return guard;
  }

  // Keys whose lock is alive (diagnostics and tests).
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    std::size_t live = 0;
    for (const auto& entry : state_->locks) live += entry.second.expired() ? 0 : 1;
    return live;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv
