#include "core/concurrency.h"

#include <algorithm>

namespace qv {

std::string_view wait_error_name(WaitError error) noexcept {
  switch (error) {
    case WaitError::Cancelled: return "cancelled";
    case WaitError::TimedOut: return "timed_out";
  }
  return "unknown";
}

std::expected<void, WaitError> sleep_for(SteadyClock::duration duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // Nothing ever notifies `cv` but the stop request, so the wait ends only
  // by cancellation or by the deadline; reaching the deadline is success.
  auto waited = wait_for(cv, lock, stop, deadline_after(duration), [] { return false; });
  if (!waited && waited.error() == WaitError::Cancelled) return waited;
  return {};
}

// ---------------------------------------------------------------------------
// ThreadPool

ThreadPool::ThreadPool(std::size_t threads) : thread_count_(std::max<std::size_t>(threads, 1)) {
  workers_.reserve(thread_count_);
  for (std::size_t i = 0; i < thread_count_; ++i) workers_.emplace_back([this] { run_worker(); });
}

ThreadPool::~ThreadPool() { shutdown(Shutdown::FinishQueued); }

bool ThreadPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!closing_) {
      queue_.push_back(std::move(task));
      wake_.notify_one();
      return true;
    }
  }
  return false;  // `task` is destroyed here, outside the lock
}

void ThreadPool::shutdown(Shutdown mode) {
  std::lock_guard join_lock(join_mutex_);
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!closing_) {
      closing_ = true;
      if (mode == Shutdown::DropQueued) dropped.swap(queue_);
    }
  }
  wake_.notify_all();
  // Destroyed outside the lock: a task's destructor may run arbitrary code.
  dropped.clear();
  for (std::jthread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ThreadPool::run_worker() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

// ---------------------------------------------------------------------------
// FairRwLock

FairRwLock::Guard::Guard(Guard&& other) noexcept
    : lock_(std::exchange(other.lock_, nullptr)),
      mode_(other.mode_),
      keep_alive_(std::move(other.keep_alive_)) {}

FairRwLock::Guard& FairRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, nullptr);
    mode_ = other.mode_;
    keep_alive_ = std::move(other.keep_alive_);
  }
  return *this;
}

void FairRwLock::Guard::release() noexcept {
  if (FairRwLock* lock = std::exchange(lock_, nullptr)) lock->unlock(mode_);
  // Only now may the lock die (its registry entry goes with it).
  keep_alive_.reset();
}

bool FairRwLock::can_take(Mode mode) const noexcept {
  return mode == Mode::Shared ? !writer_ : !writer_ && readers_ == 0;
}

void FairRwLock::take(Mode mode) noexcept {
  if (mode == Mode::Shared) {
    ++readers_;
  } else {
    writer_ = true;
  }
}

void FairRwLock::grant_queued() noexcept {
  while (!queue_.empty()) {
    Waiter* next = queue_.front();
    if (!can_take(next->mode)) return;
    take(next->mode);
    queue_.pop_front();
    next->granted = true;
    // Notified under mutex_: the waiter cannot return and destroy its Waiter
    // before it reacquires mutex_.
    next->wake.notify_one();
  }
}

void FairRwLock::unlock(Mode mode) noexcept {
  std::lock_guard lock(mutex_);
  if (mode == Mode::Shared) {
    --readers_;
  } else {
    writer_ = false;
  }
  grant_queued();
}

std::expected<FairRwLock::Guard, WaitError> FairRwLock::lock(Mode mode, std::stop_token stop,
                                                             Deadline deadline) {
  std::unique_lock lock(mutex_);
  // Arrivals never overtake the queue, which is what blocks readers behind a
  // waiting writer.
  if (queue_.empty() && can_take(mode)) {
    take(mode);
    return Guard(this, mode);
  }
  Waiter self{mode};
  auto position = queue_.insert(queue_.end(), &self);
  auto waited = wait_for(self.wake, lock, std::move(stop), deadline, [&] { return self.granted; });
  if (!waited) {
    // Not granted, so still queued. Leaving may unblock those behind (a
    // reader behind a writer that gave up).
    queue_.erase(position);
    grant_queued();
    return std::unexpected(waited.error());
  }
  return Guard(this, mode);
}

std::size_t FairRwLock::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// ---------------------------------------------------------------------------
// CountingSemaphore

CountingSemaphore::Permit& CountingSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void CountingSemaphore::Permit::release() noexcept {
  if (CountingSemaphore* owner = std::exchange(owner_, nullptr)) owner->give_back();
}

void CountingSemaphore::give_back() noexcept {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) {
    // Handed straight to the first waiter, so a later arrival cannot take it.
    Waiter* next = queue_.front();
    queue_.pop_front();
    next->granted = true;
    next->wake.notify_one();  // under mutex_, see FairRwLock::grant_queued
    return;
  }
  ++available_;
}

std::expected<CountingSemaphore::Permit, WaitError> CountingSemaphore::acquire(
    std::stop_token stop, Deadline deadline) {
  std::unique_lock lock(mutex_);
  if (queue_.empty() && available_ > 0) {
    --available_;
    return Permit(this);
  }
  Waiter self;
  auto position = queue_.insert(queue_.end(), &self);
  auto waited = wait_for(self.wake, lock, std::move(stop), deadline, [&] { return self.granted; });
  if (!waited) {
    queue_.erase(position);
    return std::unexpected(waited.error());
  }
  return Permit(this);
}

std::size_t CountingSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t CountingSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace qv
