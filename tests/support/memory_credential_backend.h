#pragma once
// Test double: a credential backend that keeps its entries in memory, with
// fault injection.
//
// The entries, the call log and the fault switches live in a shared
// MemoryCredentialState, so a test keeps a handle on them after it has handed
// the backend itself to a CredentialStore:
//
//   auto state = std::make_shared<qv::test::MemoryCredentialState>();
//   qv::platform::CredentialStore store(
//       std::make_unique<qv::test::MemoryCredentialBackend>(state));
//   state->fail_call(2);  // the second backend call from now on fails
//
// Faults: fail_call(k) makes the k-th call (1-based, counting every call the
// backend has received, of every kind) fail with Unavailable; fail_all(true)
// makes every call fail until fail_all(false); fail_read(service, user) makes
// reads of that one entry fail until clear_faults(). A failed call changes
// nothing in the entries.
//
// Header-only. Every member of the state may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "platform/credential_store.h"

namespace qv::test {

enum class CredentialOp : std::uint8_t { Read, Write, Remove, ListUsers };

struct CredentialCall {
  CredentialOp op;
  std::string service;
  std::string user;  // empty for ListUsers
  std::thread::id thread;
  bool failed;  // an injected fault answered it
};

class MemoryCredentialState {
 public:
  using Key = std::pair<std::string, std::string>;  // (service, user)

  // ---- Fault switches ----

  // The k-th call (1-based, over the backend's whole life) fails. A number
  // already passed is ignored. May be called several times.
  void fail_call(std::size_t k) {
    std::lock_guard lock(mutex_);
    failing_calls_.insert(k);
  }
  // The next call from now on fails; shorthand for fail_call(calls() + 1).
  void fail_next_call() {
    std::lock_guard lock(mutex_);
    failing_calls_.insert(log_.size() + 1);
  }
  void fail_all(bool on) {
    std::lock_guard lock(mutex_);
    fail_all_ = on;
  }
  void fail_read(std::string_view service, std::string_view user) {
    std::lock_guard lock(mutex_);
    failing_reads_.emplace(std::string(service), std::string(user));
  }
  void clear_faults() {
    std::lock_guard lock(mutex_);
    failing_calls_.clear();
    failing_reads_.clear();
    fail_all_ = false;
  }

  // ---- Direct access to the entries (not logged, never fails) ----

  void put(std::string_view service, std::string_view user, crypto::ByteView secret) {
    std::lock_guard lock(mutex_);
    entries_[Key(service, user)] = std::vector<std::uint8_t>(secret.begin(), secret.end());
  }
  void erase(std::string_view service, std::string_view user) {
    std::lock_guard lock(mutex_);
    entries_.erase(Key(service, user));
  }
  std::optional<std::vector<std::uint8_t>> entry(std::string_view service,
                                                 std::string_view user) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(Key(service, user));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  bool contains(std::string_view service, std::string_view user) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(Key(service, user));
  }
  std::size_t entry_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  std::map<Key, std::vector<std::uint8_t>> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  // ---- What the backend was asked ----

  std::size_t calls() const {
    std::lock_guard lock(mutex_);
    return log_.size();
  }
  std::vector<CredentialCall> call_log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::size_t count(CredentialOp op) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& call : log_) n += call.op == op ? 1 : 0;
    return n;
  }
  std::set<std::thread::id> call_threads() const {
    std::lock_guard lock(mutex_);
    std::set<std::thread::id> ids;
    for (const auto& call : log_) ids.insert(call.thread);
    return ids;
  }

 private:
  friend class MemoryCredentialBackend;

  static platform::CredentialError injected() {
    return {platform::CredentialErrorKind::Unavailable, "injected fault"};
  }

  // Logs the call and says whether an injected fault answers it.
  // Requires mutex_.
  bool begin_call(CredentialOp op, std::string_view service, std::string_view user) {
    const std::size_t number = log_.size() + 1;
    bool fail = fail_all_ || failing_calls_.contains(number);
    if (op == CredentialOp::Read && failing_reads_.contains(Key(service, user))) fail = true;
    log_.push_back({op, std::string(service), std::string(user), std::this_thread::get_id(), fail});
    return fail;
  }

  mutable std::mutex mutex_;
  std::map<Key, std::vector<std::uint8_t>> entries_;  // guarded by mutex_
  std::vector<CredentialCall> log_;                   // guarded by mutex_
  std::set<std::size_t> failing_calls_;               // guarded by mutex_
  std::set<Key> failing_reads_;                       // guarded by mutex_
  bool fail_all_ = false;                             // guarded by mutex_
};

class MemoryCredentialBackend final : public platform::CredentialBackend {
 public:
  MemoryCredentialBackend() : state_(std::make_shared<MemoryCredentialState>()) {}
  explicit MemoryCredentialBackend(std::shared_ptr<MemoryCredentialState> state)
      : state_(std::move(state)) {}

  const std::shared_ptr<MemoryCredentialState>& state() const { return state_; }

  // Shorthands for the state's switches.
  void fail_call(std::size_t k) { state_->fail_call(k); }
  void fail_all(bool on) { state_->fail_all(on); }
  void fail_read(std::string_view service, std::string_view user) {
    state_->fail_read(service, user);
  }

  std::expected<std::optional<crypto::SecretBytes>, platform::CredentialError> read(
      std::string_view service, std::string_view user) override {
    std::lock_guard lock(state_->mutex_);
    if (state_->begin_call(CredentialOp::Read, service, user)) {
      return std::unexpected(MemoryCredentialState::injected());
    }
    auto it = state_->entries_.find(MemoryCredentialState::Key(service, user));
    if (it == state_->entries_.end()) return std::optional<crypto::SecretBytes>();
    return std::optional<crypto::SecretBytes>(crypto::SecretBytes(crypto::ByteView(it->second)));
  }

  std::expected<void, platform::CredentialError> write(
      std::string_view service, std::string_view user,
      std::span<const std::uint8_t> secret) override {
    std::lock_guard lock(state_->mutex_);
    if (state_->begin_call(CredentialOp::Write, service, user)) {
      return std::unexpected(MemoryCredentialState::injected());
    }
    state_->entries_[MemoryCredentialState::Key(service, user)] =
        std::vector<std::uint8_t>(secret.begin(), secret.end());
    return {};
  }

  std::expected<bool, platform::CredentialError> remove(std::string_view service,
                                                        std::string_view user) override {
    std::lock_guard lock(state_->mutex_);
    if (state_->begin_call(CredentialOp::Remove, service, user)) {
      return std::unexpected(MemoryCredentialState::injected());
    }
    return state_->entries_.erase(MemoryCredentialState::Key(service, user)) > 0;
  }

  std::expected<std::vector<std::string>, platform::CredentialError> list_users(
      std::string_view service) override {
    std::lock_guard lock(state_->mutex_);
    if (state_->begin_call(CredentialOp::ListUsers, service, {})) {
      return std::unexpected(MemoryCredentialState::injected());
    }
    std::vector<std::string> users;
    for (const auto& [key, secret] : state_->entries_) {
      if (key.first == service) users.push_back(key.second);
    }
    return users;
  }

 private:
  std::shared_ptr<MemoryCredentialState> state_;
};

}  // namespace qv::test
