#pragma once
// The statement steps the store routines share: prepare a fixed statement,
// run a write, commit. Each answers any engine failure with `Database` and
// drops the engine's message on purpose: the routines answer with the
// generic database code, never with what the engine said about stored data.
//
// Threads: the thread that owns the connection (see sqlite.h).

#include <expected>
#include <string_view>

#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

// A statement from the connection's cache; only for fixed SQL texts (see
// Database::prepare_cached).
std::expected<Statement, SyncErrorCode> prepare_statement(Database& db, std::string_view sql);

// Runs a fixed statement with `args` bound in order from ?1, stepping past
// any rows it answers.
template <class... Args>
std::expected<void, SyncErrorCode> run_statement(Database& db, std::string_view sql,
                                                 const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  if (!stmt->bind_all(args...).run()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

std::expected<void, SyncErrorCode> commit_transaction(Transaction& tx);

}  // namespace qv::storage
