#pragma once
// The sync service: the one process-wide object behind every sync command,
// every run and the background scheduler. It holds
//
// - the registries every command and run shares (SyncShared: operation
//   slots, active runs, shop locks, rate-limit holds);
// - the sync client (API origin, HTTP client) that fetches manifests and
//   pages;
// - the run permits that bound how many runs execute at once;
// - the payload keyring of sealed sync data;
// - the accounts whose interrupted runs this process already closed;
// - the scheduler-started flag;
// - the threads it started (the scheduler, one per run), which it stops and
//   joins when it is destroyed.
//
// One instance is built at start-up and lives as long as the application's
// services; none of its members is ever replaced. Its threads use it by
// reference, which holds because its destructor stops and joins them first.
//
// What the service takes from the application on each start (sign-in, the
// account database location, the page's events) comes with the call as a
// SyncAppHandle.
//
// Threads: every member may be used from any thread at once. The destructor
// must not run on one of the service's own threads.

#include <atomic>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "auth/auth_service.h"
#include "storage/payload_keyring.h"
#include "session/command_prologue.h"
#include "contract/sync_error.h"
#include "sync/interrupted_runs.h"
#include "sync/page_client.h"
#include "session/registries.h"
#include "sync/run_task.h"
#include "sync/sync_snapshot.h"

namespace qv::sync {

// Threads started by the service: each runs one task to its end with a stop
// token of its own. Finished threads are joined as new ones start; the rest
// are asked to stop and joined by stop_and_join (and the destructor).
class BackgroundTasks {
 public:
  using Task = std::move_only_function<void(std::stop_token)>;

  BackgroundTasks() = default;
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;
  ~BackgroundTasks() { stop_and_join(); }

  // Runs `task` on a new thread; the stop source of the token it receives.
  // None when the set was stopped or no thread could be started; `task` is
  // then destroyed without running.
  std::optional<std::stop_source> spawn(Task task);

  // Refuses new tasks, asks every running one to stop and waits for all of
  // them. Idempotent. Must not be called from one of the tasks.
  void stop_and_join();

  // Tasks not yet joined (finished ones may still count until the next
  // spawn). Diagnostics and tests.
  std::size_t size() const;

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // guarded by mutex_
  bool closed_ = false;       // guarded by mutex_
};

// What a run start and the scheduler take from the application.
struct SyncAppHandle {
  std::shared_ptr<auth::AuthService> auth;  // required
  AccountStoreLocation location;
  SyncEventSink events;  // "sync://..." events; may be empty
};

class SyncService {
 public:
  // Every member is required; `client` must have been created over
  // `shared->rate_limit_holds`.
  SyncService(std::shared_ptr<SyncShared> shared, std::shared_ptr<const SyncClient> client,
              std::shared_ptr<const storage::PayloadKeyring> keyring,
              std::shared_ptr<RunPermits> permits = std::make_shared<RunPermits>());
  // Stops the scheduler and every run still going (a run stopped this way
  // ends at its next wait without further steps) and joins their threads.
  ~SyncService();

  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // Builds the sync client over the registries' rate-limit holds, then the
  // service: Configuration when the API origin is refused or the HTTP
  // client cannot be built.
  static std::expected<std::unique_ptr<SyncService>, SyncErrorCode> create(
      std::shared_ptr<SyncShared> shared, std::string_view api_origin,
      std::shared_ptr<const storage::PayloadKeyring> keyring,
      http::ClientOptions options = sync_client_options(), PageClientHooks hooks = {});

  SyncShared& shared() const noexcept { return *shared_; }
  const std::shared_ptr<SyncShared>& shared_handle() const noexcept { return shared_; }
  const SyncClient& client() const noexcept { return *client_; }
  const storage::PayloadKeyring& keyring() const noexcept { return *keyring_; }
  RunPermits& permits() const noexcept { return *permits_; }
  SweptAccounts& swept_accounts() noexcept { return swept_; }
  BackgroundTasks& tasks() noexcept { return tasks_; }

  // Sets the scheduler-started flag; answers whether it was already set.
  bool mark_scheduler_started() noexcept { return scheduler_started_.exchange(true); }
  bool scheduler_started() const noexcept { return scheduler_started_.load(); }

  // What a run task of this service needs, with the application's sign-in
  // and events.
  RunServices run_services(const SyncAppHandle& app) const;

  // The domains' page handlers. Filled while the application is composed,
  // before the first run starts; only read afterwards.
  DomainRegistry& domains() noexcept { return *domains_; }

 private:
  std::shared_ptr<SyncShared> shared_;
  std::shared_ptr<const SyncClient> client_;
  std::shared_ptr<const storage::PayloadKeyring> keyring_;
  std::shared_ptr<RunPermits> permits_;
  std::shared_ptr<DomainRegistry> domains_ = std::make_shared<DomainRegistry>();
  SweptAccounts swept_;
  std::atomic<bool> scheduler_started_{false};
  // Last, so the threads are joined before any other member goes.
  BackgroundTasks tasks_;
};

}  // namespace qv::sync
