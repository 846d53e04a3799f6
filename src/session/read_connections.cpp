#include "session/read_connections.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "core/expected.h"

namespace qv::sync {
namespace {

std::optional<ReadConnectionPool::FileIdentity> identify(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return ReadConnectionPool::FileIdentity{static_cast<std::uintmax_t>(st.st_dev),
                                          static_cast<std::uintmax_t>(st.st_ino)};
}

}  // namespace

void ReadConnectionPool::Ticket::give_back(storage::AccountStore& store) noexcept {
  if (!state_) return;
  SharedState state = std::move(state_);
  // A connection left inside a transaction would hold its snapshot (or its
  // write lock) into the next command: never keep one.
  if (store.database().handle() == nullptr || store.database().in_transaction()) {
    storage::AccountStore closing = std::move(store);
    return;
  }
  std::optional<storage::AccountStore> surplus;
  auto kept = state->with([&](State& s) {
    auto it = s.by_file.find(file_);
    if (s.closed || it == s.by_file.end() || it->second.generation != generation_ ||
        it->second.idle.size() >= kMaxIdlePerDatabase) {
      return false;
    }
    it->second.idle.push_back(Idle{std::move(store), identity_});
    return true;
  });
  if (!kept || !*kept) surplus.emplace(std::move(store));
  // `surplus` closes here, outside the mutex.
}

std::expected<ReadConnectionPool::Lease, SyncErrorCode> ReadConnectionPool::lease(
    const storage::AccountDatabasePaths& paths) {
  const std::string file = paths.database_file.string();
  const std::optional<FileIdentity> current = identify(paths.database_file);

  // Idle connections whose file is gone or was replaced are taken out with
  // the one reused, and closed outside the mutex.
  std::vector<Idle> stale;
  std::optional<Idle> reused;
  auto generation = state_->with([&](State& s) -> std::uint64_t {
    if (s.closed) return 0;
    auto [it, inserted] = s.by_file.try_emplace(file);
    if (inserted) it->second.generation = s.next_generation++;
    auto& idle = it->second.idle;
    while (!idle.empty()) {
      Idle candidate = std::move(idle.back());
      idle.pop_back();
      if (current && candidate.file == *current) {
        reused.emplace(std::move(candidate));
        break;
      }
      stale.push_back(std::move(candidate));
    }
    return it->second.generation;
  });
  stale.clear();

  if (reused) {
    return Lease{std::move(reused->store), Ticket(state_, file, *generation, reused->file)};
  }
  QV_TRY(storage::AccountStore store, storage::open_account_store(paths));
  // The identity is read after the open, so it names the file the
  // connection opened unless the file was swapped in between; a later lease
  // compares it again before reusing the connection.
  const std::optional<FileIdentity> opened = identify(paths.database_file);
  if (!generation || *generation == 0 || !opened) return Lease{std::move(store), Ticket()};
  return Lease{std::move(store), Ticket(state_, file, *generation, *opened)};
}

void ReadConnectionPool::drop(const std::filesystem::path& database_file) noexcept {
  std::vector<Idle> closing;
  try {
    const std::string file = database_file.string();
    (void)state_->with([&](State& s) {
      auto it = s.by_file.find(file);
      if (it == s.by_file.end()) return;
      closing = std::move(it->second.idle);
      // Erasing the entry retires its generation: outstanding tickets find
      // no entry, or a newer one, and close their connections.
      s.by_file.erase(it);
    });
  } catch (...) {
    // Only the path copy can throw; the pool then never kept the file.
  }
}

void ReadConnectionPool::close_all() noexcept {
  std::map<std::string, Entry, std::less<>> closing;
  (void)state_->with([&](State& s) {
    s.closed = true;
    closing.swap(s.by_file);
  });
}

std::size_t ReadConnectionPool::idle_count(const std::filesystem::path& database_file) const {
  std::size_t count = 0;
  (void)state_->with([&](State& s) {
    auto it = s.by_file.find(database_file.string());
    if (it != s.by_file.end()) count = it->second.idle.size();
  });
  return count;
}

}  // namespace qv::sync
