#pragma once
// Guards a local read of a shop's data runs first, so the read answers with
// a precise code instead of an empty result: the shop must be linked to the
// account, and none of the resources the read draws on may be marked
// forbidden by the platform. Also the scoped row count behind list totals.
//
// Nothing here writes. Identifiers are taken as the command already checked
// them.
//
// Threads: the thread that owns the connection (see sqlite.h). No lock of
// their own: callers hold the command's operation slot and shop lock.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

// The text a checkpoint's `error_code` holds while the platform refuses the
// resource to the account: the code text of SyncErrorCode::Forbidden.
std::string_view forbidden_checkpoint_mark() noexcept;

// Begins a deferred read transaction so the statements of one read see one
// snapshot, even while a sync run commits on another connection. Inside a
// caller's transaction that transaction is the snapshot and none is begun.
// Database when BEGIN fails. Dropping the result ends the read.
std::expected<std::optional<Transaction>, SyncErrorCode> begin_snapshot_read(Database& db);

// ShopNotAvailable unless `account_shops` links the account and the shop;
// Database when the statement fails. Runs on the caller's connection, so
// inside a transaction it sees that transaction's rows.
std::expected<void, SyncErrorCode> require_account_shop(Database& db, std::string_view account_id,
                                                        std::string_view shop_id);

// Checks the names in order, one statement each; the first refusal wins.
// A name that fails validate_resource_name ends with InvalidRequest before
// its query (names checked earlier have been queried); a resource whose
// checkpoint carries the forbidden mark ends with Forbidden. An empty list
// passes.
std::expected<void, SyncErrorCode> require_resources_not_forbidden(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string_view> resources);
std::expected<void, SyncErrorCode> require_resources_not_forbidden(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> resources);

// The name of a table the program itself owns. It can only be made from a
// string literal of lowercase letters, digits and "_" (checked while
// compiling), so text from outside can never become part of a statement.
class ScopedTableName {
 public:
  template <std::size_t N>
  consteval ScopedTableName(const char (&name)[N]) : name_(name, N - 1) {
    if (N < 2) throw "table name must not be empty";
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const char c = name[i];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) throw "table name: lowercase letters, digits and '_' only";
    }
  }

  std::string_view text() const noexcept { return name_; }

 private:
  std::string_view name_;
};

// Rows of `table` that belong to the account and shop; with `live_only`,
// only those whose `deleted_at` is NULL. Database when the statement fails
// (a table without those columns included) or the count is negative.
std::expected<std::int64_t, SyncErrorCode> count_scoped_rows(Database& db, ScopedTableName table,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             bool live_only);

}  // namespace qv::storage
