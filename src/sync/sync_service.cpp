/*
 * Runs each background task on a thread of its own and assembles the service whose shared parts
 * those tasks work with. A started thread sits in a mutex-guarded list beside a done flag, which
 * it sets itself as its last step so that a later spawn can join it with almost no wait. Closing
 * marks the set and takes the whole list under one lock, so a spawn either got its thread into
 * that list or is refused.
 */
#include "sync/sync_service.h"

#include <exception>
#include <iterator>
#include <utility>

namespace qv::sync {

// ---------------------------------------------------------------------------
// BackgroundTasks

std::optional<std::stop_source> BackgroundTasks::spawn(Task task) {
  std::list<Entry> finished;
  std::optional<std::stop_source> stop;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    // Threads that ended since the last spawn are joined outside the lock.
    for (auto it = entries_.begin(); it != entries_.end();) {
      // Taken before the splice, after which `it` belongs to `finished`: with A, B and C listed
      // and only B done, the loop still goes on to C.
      auto next = std::next(it);
      if (it->done->load(std::memory_order_acquire)) finished.splice(finished.end(), entries_, it);
      it = next;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::jthread thread([task = std::move(task), done](std::stop_token token) mutable {
        task(std::move(token));
        // The task's state goes before the thread counts as finished.
        task = nullptr;
        done->store(true, std::memory_order_release);
      });
      stop = thread.get_stop_source();
      entries_.push_back(Entry{std::move(thread), std::move(done)});
    } catch (const std::exception&) {
      // No thread: the task was destroyed unrun with the lambda.
      stop.reset();
    }
  }
  // Joined here (the jthread destructor), never under the mutex.
  finished.clear();
  return stop;
}

void BackgroundTasks::stop_and_join() {
  std::list<Entry> running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running.swap(entries_);
  }
  // Every thread is asked to stop before the first join, so they wind down side by side and the
  // wait is about that of the slowest, not the sum.
  for (Entry& entry : running) entry.thread.request_stop();
  for (Entry& entry : running) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

std::size_t BackgroundTasks::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// ---------------------------------------------------------------------------
// SyncService

SyncService::SyncService(std::shared_ptr<SyncShared> shared, std::shared_ptr<const SyncClient> client,
                         std::shared_ptr<const storage::PayloadKeyring> keyring,
                         std::shared_ptr<RunPermits> permits)
    : shared_(std::move(shared)),
      client_(std::move(client)),
      keyring_(std::move(keyring)),
      permits_(std::move(permits)) {}

// The destructor of tasks_ calls this again and finds an empty list.
SyncService::~SyncService() { tasks_.stop_and_join(); }

std::expected<std::unique_ptr<SyncService>, SyncErrorCode> SyncService::create(
    std::shared_ptr<SyncShared> shared, std::string_view api_origin,
    std::shared_ptr<const storage::PayloadKeyring> keyring, http::ClientOptions options,
    PageClientHooks hooks) {
  // Checked first because the next statement dereferences `shared`.
  if (!shared || !keyring) return std::unexpected(SyncErrorCode::Configuration);
  auto client = SyncClient::create(api_origin, shared->rate_limit_holds, std::move(options), std::move(hooks));
  if (!client) return std::unexpected(client.error());
  return std::make_unique<SyncService>(std::move(shared),
                                       std::make_shared<const SyncClient>(std::move(*client)),
                                       std::move(keyring));
}

// From `app` only the sign-in and the events go in; its location is left out.
RunServices SyncService::run_services(const SyncAppHandle& app) const {
  return RunServices{
      .shared = shared_,
      .permits = permits_,
      .client = client_,
      .keyring = keyring_,
      .auth = app.auth,
      .events = app.events,
      .domains = domains_,
  };
}

}  // namespace qv::sync
