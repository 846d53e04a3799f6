#include "session/registries.h"

#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "core/diagnostics.h"

namespace qv::sync {
namespace detail {
// Names the one specialisation below; nothing else uses it.
struct HeldScopeLockTag {};
}  // namespace detail
}  // namespace qv::sync

namespace qv {
// A guard's keep-alive handle is the one thing that lives exactly as long as
// the guard holds its lock (it is dropped right after the unlock, and moves
// with the guard). The debug re-entry check hangs its record of the holding
// task on it, which takes the access FairRwLock::Guard grants its keyed
// registries.
template <>
class KeyedLockRegistry<sync::detail::HeldScopeLockTag, std::less<sync::detail::HeldScopeLockTag>> {
 public:
  static void replace_keep_alive(FairRwLock::Guard& guard, std::shared_ptr<FairRwLock> keep_alive) noexcept {
    guard.keep_alive_ = std::move(keep_alive);
  }
};
}  // namespace qv

namespace qv::sync {

// ---- OperationSlots ---------------------------------------------------------

OperationSlots::OperationSlotGuard& OperationSlots::OperationSlotGuard::operator=(
    OperationSlotGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    account_id_ = std::move(other.account_id_);
  }
  return *this;
}

void OperationSlots::OperationSlotGuard::release() noexcept {
  if (!state_) return;
  // An unusable registry keeps its counts as they are: nothing reads them
  // any more.
  (void)state_->with([&](State& state) {
    auto it = state.in_flight.find(account_id_);
    if (it == state.in_flight.end()) return;
    if (it->second <= 1) {
      state.in_flight.erase(it);
    } else {
      --it->second;
    }
  });
  state_.reset();
}

OperationSlots::QuiesceToken& OperationSlots::QuiesceToken::operator=(
    QuiesceToken&& other) noexcept {
  if (this != &other) {
    lift();
    state_ = std::move(other.state_);
    account_id_ = std::move(other.account_id_);
  }
  return *this;
}

void OperationSlots::QuiesceToken::lift() noexcept {
  if (!state_) return;
  (void)state_->with([&](State& state) {
    auto it = state.quiesced.find(account_id_);
    if (it == state.quiesced.end()) return;
    if (it->second <= 1) {
      state.quiesced.erase(it);
    } else {
      --it->second;
    }
  });
  state_.reset();
}

std::expected<OperationSlotGuard, SyncErrorCode> OperationSlots::acquire_operation_slot(
    std::string_view account_id) {
  std::string key(account_id);
  auto counted = state_->with([&](State& state) -> std::expected<void, SyncErrorCode> {
    if (state.quiesced.contains(key)) return std::unexpected(SyncErrorCode::Cancelled);
    auto it = state.in_flight.find(key);
    if (it == state.in_flight.end()) {
      state.in_flight.emplace(key, 1);
      return {};
    }
    if (it->second == std::numeric_limits<std::uint64_t>::max()) {
      return std::unexpected(SyncErrorCode::Internal);
    }
    ++it->second;
    return {};
  });
  if (!counted) return std::unexpected(counted.error());
  return OperationSlotGuard(state_, std::move(key));
}

std::expected<QuiesceToken, SyncErrorCode> OperationSlots::quiesce(std::string_view account_id) {
  std::string key(account_id);
  auto added = state_->with([&](State& state) { ++state.quiesced[key]; });
  if (!added) return std::unexpected(added.error());
  return QuiesceToken(state_, std::move(key));
}

std::expected<bool, SyncErrorCode> OperationSlots::is_quiesced(std::string_view account_id) const {
  return state_->with([&](State& state) { return state.quiesced.contains(account_id); });
}

std::expected<bool, SyncErrorCode> OperationSlots::has_in_flight(
    std::string_view account_id) const {
  return state_->with([&](State& state) {
    auto it = state.in_flight.find(account_id);
    return it != state.in_flight.end() && it->second > 0;
  });
}

std::expected<std::uint64_t, SyncErrorCode> OperationSlots::in_flight_count(
    std::string_view account_id) const {
  return state_->with([&](State& state) -> std::uint64_t {
    auto it = state.in_flight.find(account_id);
    return it == state.in_flight.end() ? 0 : it->second;
  });
}

std::expected<std::size_t, SyncErrorCode> OperationSlots::in_flight_accounts() const {
  return state_->with([](State& state) { return state.in_flight.size(); });
}

// ---- ActiveRuns -------------------------------------------------------------

ActiveRuns::ActiveRunGuard& ActiveRuns::ActiveRunGuard::operator=(ActiveRunGuard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    scope_ = std::move(other.scope_);
    run_id_ = std::move(other.run_id_);
  }
  return *this;
}

void ActiveRuns::ActiveRunGuard::release() noexcept {
  if (!state_) return;
  // The entry, with its flag reference and stop source, is destroyed after
  // the mutex is released: nothing runs under the lock but the map update.
  std::optional<Entry> removed;
  (void)state_->with([&](std::map<ScopeKey, Entry>& runs) {
    auto it = runs.find(scope_);
    if (it == runs.end() || it->second.run_id != run_id_) return;
    removed.emplace(std::move(it->second));
    runs.erase(it);
  });
  state_.reset();
}

std::expected<ActiveRunGuard, RegisterRunError> ActiveRuns::register_active_run(
    ScopeKey scope, std::string run_id, RunCancelFlag cancel) {
  auto inserted = state_->with([&](std::map<ScopeKey, Entry>& runs) {
    if (runs.contains(scope)) return false;
    runs.emplace(scope, Entry{run_id, std::move(cancel), std::nullopt});
    return true;
  });
  if (!inserted) return std::unexpected(RegisterRunError::Internal);
  if (!*inserted) return std::unexpected(RegisterRunError::AlreadyActive);
  return ActiveRunGuard(state_, std::move(scope), std::move(run_id));
}

std::expected<void, SyncErrorCode> ActiveRuns::attach_run_task_handle(const ScopeKey& scope,
                                                                      std::string_view run_id,
                                                                      std::stop_source task) {
  // Whatever the map does not keep (a mismatched or replaced handle) is
  // dropped here, after the mutex is released.
  std::optional<std::stop_source> dropped(std::move(task));
  return state_->with([&](std::map<ScopeKey, Entry>& runs) {
    auto it = runs.find(scope);
    if (it == runs.end() || it->second.run_id != run_id) return;
    std::swap(it->second.task, dropped);
  });
}

std::expected<std::optional<ActiveRunInfo>, SyncErrorCode> ActiveRuns::find(
    const ScopeKey& scope) const {
  return state_->with([&](std::map<ScopeKey, Entry>& runs) -> std::optional<ActiveRunInfo> {
    auto it = runs.find(scope);
    if (it == runs.end()) return std::nullopt;
    return ActiveRunInfo{it->second.run_id, it->second.cancel};
  });
}

std::expected<std::size_t, SyncErrorCode> ActiveRuns::signal_account_runs(
    std::string_view account_id) {
  std::vector<std::stop_source> tasks;
  std::vector<RunCancelFlag> cancels;
  auto signalled = state_->with([&](std::map<ScopeKey, Entry>& runs) {
    std::size_t count = 0;
    for (auto& [scope, entry] : runs) {
      if (scope.account_id != account_id) continue;
      cancels.push_back(entry.cancel);
      if (entry.task) tasks.push_back(*entry.task);
      ++count;
    }
    return count;
  });
  if (!signalled) return signalled;
  for (std::stop_source& task : tasks) task.request_stop();
  for (RunCancelFlag& cancel : cancels) cancel.set();
  return signalled;
}

std::expected<bool, SyncErrorCode> ActiveRuns::has_account_runs(
    std::string_view account_id) const {
  return state_->with([&](std::map<ScopeKey, Entry>& runs) {
    for (const auto& [scope, entry] : runs) {
      if (scope.account_id == account_id) return true;
    }
    return false;
  });
}

// ---- ScopeLocks -------------------------------------------------------------

std::expected<std::shared_ptr<FairRwLock>, SyncErrorCode> ScopeLocks::scope_lock(
    const ScopeKey& scope) {
  if (unusable_.load(std::memory_order_acquire)) return std::unexpected(SyncErrorCode::Internal);
  try {
    return locks_.lock_for(scope);
  } catch (...) {
    mark_unusable();
    return std::unexpected(SyncErrorCode::Internal);
  }
}

namespace {

#ifdef NDEBUG
constexpr bool kCheckReentry = false;
#else
constexpr bool kCheckReentry = true;
#endif

thread_local std::uint64_t t_current_task = 0;
std::atomic<std::uint64_t> g_next_task{1};

using KeepAliveAccess =
    KeyedLockRegistry<detail::HeldScopeLockTag, std::less<detail::HeldScopeLockTag>>;

}  // namespace

// Per (task, scope): how many guards that task holds of the scope's lock
// (more than one only when a task leaked past the check, e.g. a guard taken
// outside its TaskScope and handed in).
struct ScopeLocks::HeldTable {
  std::mutex mutex;
  std::map<std::pair<std::uint64_t, ScopeKey>, std::size_t> held;  // guarded by mutex
};

namespace {

// Lives exactly as long as one guard holds its lock (see above); dropping it
// forgets the holding, then lets the lock go.
struct HeldRecord {
  std::weak_ptr<void> table;
  std::pair<std::uint64_t, ScopeKey> entry;
  std::shared_ptr<FairRwLock> lock;
  void (*forget)(void* table, const std::pair<std::uint64_t, ScopeKey>& entry) noexcept = nullptr;

  HeldRecord() = default;
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  ~HeldRecord() {
    if (auto live = table.lock()) forget(live.get(), entry);
    // `lock` is released after the table's mutex: its deleter takes the
    // keyed registry's mutex.
  }
};

}  // namespace

ScopeLocks::TaskScope::TaskScope() noexcept {
  if (t_current_task != 0) return;
  t_current_task = g_next_task.fetch_add(1, std::memory_order_relaxed);
  outermost_ = true;
}

ScopeLocks::TaskScope::~TaskScope() {
  if (outermost_) t_current_task = 0;
}

std::uint64_t ScopeLocks::current_task() noexcept { return t_current_task; }

ScopeLocks::ScopeLocks() : held_(std::make_shared<HeldTable>()) {}

std::expected<FairRwLock::Guard, SyncErrorCode> ScopeLocks::lock(const ScopeKey& scope,
                                                                 FairRwLock::Mode mode,
                                                                 std::stop_token stop,
                                                                 Deadline deadline) {
  if (unusable_.load(std::memory_order_acquire)) return std::unexpected(SyncErrorCode::Internal);
  const std::uint64_t task = t_current_task;
  const bool checked = kCheckReentry && task != 0;
  if (checked) {
    bool again = false;
    {
      std::lock_guard guard(held_->mutex);
      again = held_->held.contains({task, scope});
    }
    if (again) {
      // Waiting here could be waiting on ourselves (exclusive after shared,
      // or shared behind a writer queued after our first guard).
      diagnostics::write_stderr_line(
          "fatal: a task asked for a shop's lock while it still holds a guard of that lock");
      std::abort();
    }
  }

  std::expected<FairRwLock::Guard, WaitError> guard;
  std::shared_ptr<FairRwLock> target;
  try {
    if (!checked) {
      guard = locks_.lock(scope, mode, std::move(stop), deadline);
    } else {
      target = locks_.lock_for(scope);
      guard = target->lock(mode, std::move(stop), deadline);
      if (guard) {
        auto record = std::make_shared<HeldRecord>();
        record->table = held_;
        record->entry = {task, scope};
        record->lock = target;
        record->forget = [](void* table, const std::pair<std::uint64_t, ScopeKey>& entry) noexcept {
          auto& held = *static_cast<HeldTable*>(table);
          std::lock_guard relock(held.mutex);
          auto it = held.held.find(entry);
          if (it == held.held.end()) return;
          if (it->second <= 1) {
            held.held.erase(it);
          } else {
            --it->second;
          }
        };
        {
          std::lock_guard relock(held_->mutex);
          ++held_->held[record->entry];
        }
        // The guard keeps the record (and through it the lock) alive; it
        // still points at the lock itself.
        KeepAliveAccess::replace_keep_alive(*guard, std::shared_ptr<FairRwLock>(record, target.get()));
      }
    }
  } catch (...) {
    mark_unusable();
    return std::unexpected(SyncErrorCode::Internal);
  }
  if (guard) return std::move(*guard);
  return std::unexpected(guard.error() == WaitError::Cancelled ? SyncErrorCode::Cancelled
                                                               : SyncErrorCode::Timeout);
}

// ---- RateLimitHolds ---------------------------------------------------------

void RateLimitHolds::put(ScopeKey scope, std::string retry_at) {
  (void)holds_.with([&](std::map<ScopeKey, std::string>& holds) {
    holds.insert_or_assign(std::move(scope), std::move(retry_at));
  });
}

std::optional<std::string> RateLimitHolds::take(const ScopeKey& scope) {
  auto taken = holds_.with([&](std::map<ScopeKey, std::string>& holds) {
    std::optional<std::string> hold;
    auto it = holds.find(scope);
    if (it == holds.end()) return hold;
    hold = std::move(it->second);
    holds.erase(it);
    return hold;
  });
  return taken ? std::move(*taken) : std::nullopt;
}

std::expected<std::size_t, SyncErrorCode> RateLimitHolds::remove_account(
    std::string_view account_id) {
  return holds_.with([&](std::map<ScopeKey, std::string>& holds) {
    return std::erase_if(holds,
                         [&](const auto& hold) { return hold.first.account_id == account_id; });
  });
}

}  // namespace qv::sync
