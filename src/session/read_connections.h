#pragma once
// Idle connections to account databases, kept open between local commands.
//
// Opening an account database parses its whole schema, which costs more
// than most list reads themselves; a command that leases a connection kept
// here pays the open only when no idle one is left. Connections are kept per
// database file, at most kMaxIdlePerDatabase each: more concurrent commands
// open extra connections, which are closed on return while the pool is full.
//
// A connection is only ever taken back without an open transaction. In WAL
// mode an idle connection holds no snapshot, so its next read sees every
// write committed by other connections meanwhile.
//
// A kept connection must never read a file that was removed or replaced:
// - drop() closes the file's idle connections and makes every lease taken
//   before it close its connection on return instead of keeping it. Callers
//   drop an account's file once its work has drained under a quiesce, before
//   anything may remove or replace the file.
// - A lease also checks that the path still names the file the idle
//   connection opened (device and inode), and closes it when not.
// - close_all() (shutdown) closes everything and keeps nothing afterwards.
//
// Thread-safety: every member may be called from any thread at once. The
// mutex is held only to move connections in and out, never while opening,
// closing or querying one. A Ticket is a single-owner value and may outlive
// the pool.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/account_paths.h"
#include "storage/account_store.h"
#include "contract/sync_error.h"
#include "session/guarded_registry.h"

namespace qv::sync {

class ReadConnectionPool {
 public:
  static constexpr std::size_t kMaxIdlePerDatabase = 4;

  // Which file a connection opened, so a replaced file is noticed.
  struct FileIdentity {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };

 private:
  struct Idle {
    storage::AccountStore store;
    FileIdentity file;
  };
  struct Entry {
    std::uint64_t generation = 0;
    std::vector<Idle> idle;
  };
  struct State {
    std::map<std::string, Entry, std::less<>> by_file;
    std::uint64_t next_generation = 1;
    bool closed = false;  // after close_all(): nothing is kept any more
  };
  using SharedState = std::shared_ptr<GuardedRegistry<State>>;

 public:
  // The right to give one leased connection back. An empty ticket (the
  // file's identity was unknown, or the pool was unusable) gives nothing
  // back: the connection is simply closed with its store.
  class [[nodiscard]] Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) noexcept = default;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    // Keeps `store` for the next lease when it has no open transaction, the
    // file was not dropped since the lease and the pool has room; otherwise
    // closes it. `store` is left closed either way. Later calls do nothing.
    void give_back(storage::AccountStore& store) noexcept;
    explicit operator bool() const noexcept { return state_ != nullptr; }

   private:
    friend class ReadConnectionPool;
    Ticket(SharedState state, std::string file, std::uint64_t generation, FileIdentity identity) noexcept
        : state_(std::move(state)), file_(std::move(file)), generation_(generation), identity_(identity) {}

    SharedState state_;
    std::string file_;
    std::uint64_t generation_ = 0;
    FileIdentity identity_;
  };

  struct Lease {
    storage::AccountStore store;
    Ticket ticket;
  };

  ReadConnectionPool() : state_(std::make_shared<GuardedRegistry<State>>()) {}
  ReadConnectionPool(const ReadConnectionPool&) = delete;
  ReadConnectionPool& operator=(const ReadConnectionPool&) = delete;
  ~ReadConnectionPool() { close_all(); }

  // An idle connection to `paths.database_file` when one still reads that
  // file, else a newly opened store (the codes of open_account_store).
  std::expected<Lease, SyncErrorCode> lease(const storage::AccountDatabasePaths& paths);

  // Closes the file's idle connections; connections leased before this call
  // are closed when they come back.
  void drop(const std::filesystem::path& database_file) noexcept;

  // Closes every idle connection and keeps none from now on.
  void close_all() noexcept;

  // Tests and diagnostics: idle connections kept for the file.
  std::size_t idle_count(const std::filesystem::path& database_file) const;

  void mark_unusable() noexcept { state_->mark_unusable(); }

 private:
  SharedState state_;
};

}  // namespace qv::sync
