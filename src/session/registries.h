#pragma once
// The sync engine's process-wide registries, shared by every command task,
// run task and background task through one SyncShared:
//
// - OperationSlots: per account, the number of operations in flight and
//   whether the account is quiesced (an account switch or sign-out is
//   stopping its work, so no new operation may start);
// - ActiveRuns: the one running sync per (account, shop), with its cancel
//   cancellation (a stop source) and the stop source of its task;
// - ScopeLocks: one fair read-write lock per (account, shop), which orders
//   readers and runs against rewrites and purges of that shop's data;
// - RateLimitHolds: per (account, shop), the time before which the platform
//   asked not to be called again;
// - ReadConnectionPool: idle connections to account databases, reused by
//   local commands (see read_connections.h).
//
// Each registry is a map under its own plain mutex, held only around one map
// operation and never while waiting, sleeping or querying a database; no two
// are ever held together. Every slot, entry, quiesce and lock is held by an
// RAII value, so an error return or a cancelled task releases it. Guards
// share ownership of their registry's state and may outlive the registry.
//
// A registry whose mutex holder failed half-way (an exception under the
// mutex) is marked unusable from then on: its operations answer Internal,
// and releases through guards do nothing.
//
// Lock order on every path: operation slot, then scope lock, then the
// account database. A scope guard is dropped no later than the slot guard.
//
// Thread-safety: every registry member may be called from any thread at
// once. Guards and tokens are single-owner values that may be moved to and
// released on another thread.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/concurrency.h"
#include "contract/sync_error.h"
#include "session/guarded_registry.h"
#include "session/read_connections.h"

namespace qv::sync {

// One shop of one account. Both texts have passed their identifier checks.
struct ScopeKey {
  std::string account_id;
  std::string shop_id;

  auto operator<=>(const ScopeKey&) const = default;
  bool operator==(const ScopeKey&) const = default;
};

// ---------------------------------------------------------------------------
// OperationSlots: operations in flight per account, and quiesced accounts.
class OperationSlots {
  struct State {
    // Account id -> number of live QuiesceTokens; an entry exists only while
    // that number is above 0.
    std::map<std::string, std::size_t, std::less<>> quiesced;
    // Account id -> number of live OperationSlotGuards; an entry exists only
    // while that number is above 0.
    std::map<std::string, std::uint64_t, std::less<>> in_flight;
  };
  using SharedState = std::shared_ptr<GuardedRegistry<State>>;

 public:
  // One operation in flight. Dropping it releases the slot and removes the
  // account's count entry when it was the last.
  class [[nodiscard]] OperationSlotGuard {
   public:
    OperationSlotGuard() = default;
    OperationSlotGuard(OperationSlotGuard&& other) noexcept
        : state_(std::move(other.state_)), account_id_(std::move(other.account_id_)) {}
    OperationSlotGuard& operator=(OperationSlotGuard&& other) noexcept;
    OperationSlotGuard(const OperationSlotGuard&) = delete;
    OperationSlotGuard& operator=(const OperationSlotGuard&) = delete;
    ~OperationSlotGuard() { release(); }

    // Releases before the end of the scope; later calls do nothing.
    void release() noexcept;
    bool owns_slot() const noexcept { return state_ != nullptr; }
    explicit operator bool() const noexcept { return owns_slot(); }
    const std::string& account_id() const noexcept { return account_id_; }

   private:
    friend class OperationSlots;
    OperationSlotGuard(SharedState state, std::string account_id) noexcept
        : state_(std::move(state)), account_id_(std::move(account_id)) {}

    SharedState state_;
    std::string account_id_;
  };

  // Keeps an account quiesced while it lives. Only the holder lifts its own
  // quiesce: when two callers quiesce the same account, it stays quiesced
  // until both tokens are gone.
  class [[nodiscard]] QuiesceToken {
   public:
    QuiesceToken() = default;
    QuiesceToken(QuiesceToken&& other) noexcept
        : state_(std::move(other.state_)), account_id_(std::move(other.account_id_)) {}
    QuiesceToken& operator=(QuiesceToken&& other) noexcept;
    QuiesceToken(const QuiesceToken&) = delete;
    QuiesceToken& operator=(const QuiesceToken&) = delete;
    ~QuiesceToken() { lift(); }

    // Lifts this token's quiesce; later calls do nothing.
    void lift() noexcept;
    bool holds_quiesce() const noexcept { return state_ != nullptr; }
    explicit operator bool() const noexcept { return holds_quiesce(); }
    const std::string& account_id() const noexcept { return account_id_; }

   private:
    friend class OperationSlots;
    QuiesceToken(SharedState state, std::string account_id) noexcept
        : state_(std::move(state)), account_id_(std::move(account_id)) {}

    SharedState state_;
    std::string account_id_;
  };

  OperationSlots() : state_(std::make_shared<GuardedRegistry<State>>()) {}
  OperationSlots(const OperationSlots&) = delete;
  OperationSlots& operator=(const OperationSlots&) = delete;

  // A slot for `account_id`: Cancelled while the account is quiesced
  // (nothing counted), Internal when the registry is unusable or the count
  // would overflow.
  std::expected<OperationSlotGuard, SyncErrorCode> acquire_operation_slot(
      std::string_view account_id);

  // Refuses new slots for the account until the token is dropped. Slots
  // already held stay valid. Internal when the registry is unusable.
  std::expected<QuiesceToken, SyncErrorCode> quiesce(std::string_view account_id);

  std::expected<bool, SyncErrorCode> is_quiesced(std::string_view account_id) const;
  // Whether the account has at least one slot held.
  std::expected<bool, SyncErrorCode> has_in_flight(std::string_view account_id) const;
  // Diagnostics and tests: the account's count (0 when it has no entry) and
  // the number of accounts that have a count entry.
  std::expected<std::uint64_t, SyncErrorCode> in_flight_count(std::string_view account_id) const;
  std::expected<std::size_t, SyncErrorCode> in_flight_accounts() const;

  void mark_unusable() noexcept { state_->mark_unusable(); }

 private:
  SharedState state_;
};

using OperationSlotGuard = OperationSlots::OperationSlotGuard;
using QuiesceToken = OperationSlots::QuiesceToken;

// ---------------------------------------------------------------------------
// RunCancelFlag: a run's one stop source. Copies share it; once stop is
// requested it stays requested. cancel_sync, the account's quiesce and the
// run task's own stop token all request stop on it, and every fetch and
// wait of the run takes its token, so a request wakes them at once.
// Requesting stop runs the token's callbacks (a transfer's wake-up, a
// wait's) on the requesting thread: never request it under a mutex those
// callbacks could need.
class RunCancelFlag {
 public:
  RunCancelFlag() = default;

  void set() noexcept { source_.request_stop(); }
  bool is_set() const noexcept { return source_.stop_requested(); }
  std::stop_token token() const noexcept { return source_.get_token(); }
  bool shares_with(const RunCancelFlag& other) const noexcept { return source_ == other.source_; }

 private:
  std::stop_source source_;
};

// Why a run could not be registered.
enum class RegisterRunError : std::uint8_t {
  AlreadyActive,  // the scope has a running sync in this process
  Internal,       // the registry is unusable
};

// A copy of one registry entry, without the task's stop source.
struct ActiveRunInfo {
  std::string run_id;
  RunCancelFlag cancel;  // shares the run's flag
};

// ActiveRuns: at most one running sync per scope in the process.
class ActiveRuns {
  struct Entry {
    std::string run_id;
    RunCancelFlag cancel;
    // The run task's stop source, once the task was started and attached.
    std::optional<std::stop_source> task;
  };
  using SharedState = std::shared_ptr<GuardedRegistry<std::map<ScopeKey, Entry>>>;

 public:
  // Owns a scope's entry. Dropping it removes the entry, but only while the
  // entry still belongs to this guard's run.
  class [[nodiscard]] ActiveRunGuard {
   public:
    ActiveRunGuard() = default;
    ActiveRunGuard(ActiveRunGuard&& other) noexcept
        : state_(std::move(other.state_)),
          scope_(std::move(other.scope_)),
          run_id_(std::move(other.run_id_)) {}
    ActiveRunGuard& operator=(ActiveRunGuard&& other) noexcept;
    ActiveRunGuard(const ActiveRunGuard&) = delete;
    ActiveRunGuard& operator=(const ActiveRunGuard&) = delete;
    ~ActiveRunGuard() { release(); }

    void release() noexcept;
    bool owns_entry() const noexcept { return state_ != nullptr; }
    explicit operator bool() const noexcept { return owns_entry(); }
    const ScopeKey& scope() const noexcept { return scope_; }
    const std::string& run_id() const noexcept { return run_id_; }

   private:
    friend class ActiveRuns;
    ActiveRunGuard(SharedState state, ScopeKey scope, std::string run_id) noexcept
        : state_(std::move(state)), scope_(std::move(scope)), run_id_(std::move(run_id)) {}

    SharedState state_;
    ScopeKey scope_;
    std::string run_id_;
  };

  ActiveRuns() : state_(std::make_shared<GuardedRegistry<std::map<ScopeKey, Entry>>>()) {}
  ActiveRuns(const ActiveRuns&) = delete;
  ActiveRuns& operator=(const ActiveRuns&) = delete;

  std::expected<ActiveRunGuard, RegisterRunError> register_active_run(ScopeKey scope,
                                                                     std::string run_id,
                                                                     RunCancelFlag cancel);

  // Stores the run task's stop source in the scope's entry when that entry
  // holds `run_id` (replacing one stored before); otherwise `task` is
  // dropped. Internal when the registry is unusable.
  std::expected<void, SyncErrorCode> attach_run_task_handle(const ScopeKey& scope,
                                                            std::string_view run_id,
                                                            std::stop_source task);

  // A copy of the scope's entry, if any.
  std::expected<std::optional<ActiveRunInfo>, SyncErrorCode> find(const ScopeKey& scope) const;

  // Asks every run of the account, whatever its shop, to stop: its attached
  // task first (so the task can tell an account change from a cancel), then
  // the run's own cancellation. Stop requests run their callbacks on this
  // thread, so they are made after the mutex is released. Answers how many
  // runs were signalled.
  std::expected<std::size_t, SyncErrorCode> signal_account_runs(std::string_view account_id);

  std::expected<bool, SyncErrorCode> has_account_runs(std::string_view account_id) const;

  void mark_unusable() noexcept { state_->mark_unusable(); }

 private:
  SharedState state_;
};

using ActiveRunGuard = ActiveRuns::ActiveRunGuard;

// ---------------------------------------------------------------------------
// ScopeLocks: one FairRwLock per scope. Many readers and a scope's run share
// it; rewrites and purges take it alone. A waiting writer blocks readers
// that arrive after it. Different scopes never block each other.
//
// The lock is not re-entrant, and with a fair lock even a second shared
// request by a task that already holds it shared hangs once a writer queued
// between the two. So in debug builds a task that asks again for a scope's
// lock while one of its guards of that lock is still held ends the process
// at once, naming the fault, instead of hanging some day in the field.
// A "task" is what runs under a TaskScope (the command and operation tasks
// open one); a guard counts for the task that took it, wherever it moves.
// Acquisitions outside any TaskScope are not checked.
class ScopeLocks {
  struct HeldTable;

 public:
  // Marks the calling thread as running one task until it is dropped. A
  // scope opened while another is open on the thread belongs to the same
  // task and does nothing.
  class [[nodiscard]] TaskScope {
   public:
    TaskScope() noexcept;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;
    ~TaskScope();

   private:
    bool outermost_ = false;
  };

  // The task the calling thread runs; 0 outside any TaskScope.
  static std::uint64_t current_task() noexcept;

  ScopeLocks();
  ScopeLocks(const ScopeLocks&) = delete;
  ScopeLocks& operator=(const ScopeLocks&) = delete;

  // The scope's lock, created on first use; Internal when the registry is
  // unusable. A caller that locks it directly must keep this pointer until
  // its guard is released; lock() below does that by itself.
  std::expected<std::shared_ptr<FairRwLock>, SyncErrorCode> scope_lock(const ScopeKey& scope);

  // Waits for the scope's lock in `mode`. Internal when the registry is
  // unusable, Cancelled when `stop` is requested first, Timeout when
  // `deadline` passes first (a deadline already passed makes this a
  // try-lock).
  std::expected<FairRwLock::Guard, SyncErrorCode> lock(const ScopeKey& scope,
                                                       FairRwLock::Mode mode,
                                                       std::stop_token stop = {},
                                                       Deadline deadline = std::nullopt);

  void mark_unusable() noexcept { unusable_.store(true, std::memory_order_release); }

 private:
  KeyedLockRegistry<ScopeKey> locks_;
  std::atomic<bool> unusable_{false};
  // Debug builds: which task holds a guard of which scope's lock.
  std::shared_ptr<HeldTable> held_;
};

// ---------------------------------------------------------------------------
// RateLimitHolds: per scope, the time (RFC 3339 text) before which the
// platform asked not to be called again. Memory only.
class RateLimitHolds {
 public:
  RateLimitHolds() = default;
  RateLimitHolds(const RateLimitHolds&) = delete;
  RateLimitHolds& operator=(const RateLimitHolds&) = delete;

  // Stores the scope's hold, replacing an older one. Never fails: when the
  // registry is unusable the hold is dropped.
  void put(ScopeKey scope, std::string retry_at);
  // Removes and answers the scope's hold; an unusable registry counts as no
  // hold.
  std::optional<std::string> take(const ScopeKey& scope);
  // Removes every hold of the account, whatever its shop; answers how many.
  std::expected<std::size_t, SyncErrorCode> remove_account(std::string_view account_id);

  void mark_unusable() noexcept { holds_.mark_unusable(); }

 private:
  GuardedRegistry<std::map<ScopeKey, std::string>> holds_;
};

// ---------------------------------------------------------------------------
// The registries one sync service shares with every task it starts. Lives
// for the whole process; nothing in it is persisted.
struct SyncShared {
  OperationSlots operation_slots;
  ActiveRuns active_runs;
  ScopeLocks scope_locks;
  RateLimitHolds rate_limit_holds;
  // Idle account-database connections reused by local commands.
  ReadConnectionPool read_connections;
};

}  // namespace qv::sync
