#include "storage/statement_steps.h"

#include <utility>

namespace qv::storage {

std::expected<Statement, SyncErrorCode> prepare_statement(Database& db, std::string_view sql) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  return std::move(*stmt);
}

std::expected<void, SyncErrorCode> commit_transaction(Transaction& tx) {
  if (!tx.commit()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

}  // namespace qv::storage
