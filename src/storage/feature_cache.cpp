/*
 * Keeps the generation counter, last success and denied flag of four on-demand caches, with one
 * set of routines driven by a table of SQL texts per family. A caller picks a family, table_of
 * finds its texts, and bound attaches the account, shop and, where used, kind before any statement
 * runs. A refresh goes through claim_cache_generation, then the platform request, then
 * commit_cache_refresh with the claimed number; deny_cache and a newer claim compete with it only
 * through the state row. Reads run on a snapshot and writes in an immediate transaction, so a
 * check and what depends on it see the same state. The customer inbox functions at the end are
 * this protocol with the kind turned into text, plus the replacement of the inbox's records.
 */
#include "storage/feature_cache.h"

#include <utility>

#include "core/expected.h"
#include "storage/access_guards.h"
#include "storage/statement_steps.h"

namespace qv::storage {
namespace {

using CacheResult = std::expected<void, SyncErrorCode>;

// One family's state table as fixed statements. Every statement binds the
// scope first (?1 account, ?2 shop, and ?3 kind for the families kept per
// kind), then any value of its own at the next index (a statement may name
// it more than once).
struct FamilyTable {
  // Decides the numbering in every text of the family: when true, ?3 is the kind and an observed
  // generation is ?4; when false, the observed generation is ?3. A text that disagrees with this
  // flag fails the count test in bound.
  bool keyed_by_kind;
  // Checked by the claim and the denied test after the shop link.
  std::span<const std::string_view> resources;
  // This and select_denied must answer a single non-negative integer column, because both are read
  // through state_value.
  std::string_view select_generation;
  std::string_view select_denied;
  // An upsert answering the new generation.
  std::string_view claim;
  // Copies the row's current generation into last_success_generation, so it is right only after
  // the caller has confirmed that its claim is still the current one.
  std::string_view mark_success;
  // Binds the observed generation after the scope.
  std::string_view deny;
  // Run after a denial that changed the state row; empty texts are skipped.
  std::array<std::string_view, 2> purge;
};

// A claim leaves `denied` alone, so readers of a closed kind stay refused until a refresh commits.
// The denial's two tests work like this: with generation 5 and last success 4, a refusal observed
// at 5 applies and raises the generation to 6; a second one observed at 5 finds the kind denied at
// 6 and changes nothing. Had a refresh succeeded at 6 first, 6 <= 5 would fail and the late
// refusal would be dropped. The second purge names ?3 only to compare it, so it takes the same
// three bindings and deletes nothing for contacts.
constexpr FamilyTable kCustomerInbox{
    true,
    kCustomerInboxResources,
    "SELECT generation FROM customer_inbox_state WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
    "SELECT denied FROM customer_inbox_state WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
    "INSERT INTO customer_inbox_state(account_id,shop_id,kind,generation) VALUES(?1,?2,?3,1) "
    "ON CONFLICT(account_id,shop_id,kind) DO UPDATE SET generation=generation+1 RETURNING generation",
    "UPDATE customer_inbox_state SET last_success_generation = generation, denied = 0 "
    "WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
    "UPDATE customer_inbox_state SET denied = 1, generation = generation + 1 "
    "WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3 "
    "AND last_success_generation <= ?4 AND (denied = 0 OR generation <= ?4)",
    {"DELETE FROM customer_inbox_records WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
     // The comments list owns every comment detail of the shop.
     "DELETE FROM customer_comment_details WHERE account_id = ?1 AND shop_id = ?2 AND ?3 = 'comments'"},
};

// Setting last_success_generation to 0 on a denial makes the first test pass for any later
// refusal, so from then on the second test alone stops stale ones: the row is denied, and its
// raised generation must not exceed the observed one. There is no separate table to empty, hence
// no purge texts.
constexpr FamilyTable kReviewSources{
    false,
    {},
    "SELECT generation FROM review_sources_cache WHERE account_id = ?1 AND shop_id = ?2",
    "SELECT denied FROM review_sources_cache WHERE account_id = ?1 AND shop_id = ?2",
    "INSERT INTO review_sources_cache(account_id,shop_id,generation) VALUES(?1,?2,1) "
    "ON CONFLICT(account_id,shop_id) DO UPDATE SET generation=generation+1 RETURNING generation",
    "UPDATE review_sources_cache SET last_success_generation = generation, denied = 0 "
    "WHERE account_id = ?1 AND shop_id = ?2",
    // The snapshot lives in the state row, so the denial clears it there.
    "UPDATE review_sources_cache SET denied=1,generation=generation+1,payload_envelope=NULL,"
    "payload_key_version=NULL,refreshed_at=NULL,last_success_generation=0 "
    "WHERE account_id = ?1 AND shop_id = ?2 AND last_success_generation <= ?3 "
    "AND (denied = 0 OR generation <= ?3)",
    {},
};

// Works as the review sources do, with the payload in the state row. The empty resource list means
// that a claim or a denied test checks only the shop link.
constexpr FamilyTable kStaffManagement{
    false,
    {},
    "SELECT generation FROM staff_management_cache WHERE account_id = ?1 AND shop_id = ?2",
    "SELECT denied FROM staff_management_cache WHERE account_id = ?1 AND shop_id = ?2",
    "INSERT INTO staff_management_cache(account_id,shop_id,generation) VALUES(?1,?2,1) "
    "ON CONFLICT(account_id,shop_id) DO UPDATE SET generation=generation+1 RETURNING generation",
    "UPDATE staff_management_cache SET last_success_generation = generation, denied = 0 "
    "WHERE account_id = ?1 AND shop_id = ?2",
    "UPDATE staff_management_cache SET denied=1,generation=generation+1,payload_envelope=NULL,"
    "payload_key_version=NULL,refreshed_at=NULL,last_success_generation=0 "
    "WHERE account_id = ?1 AND shop_id = ?2 AND last_success_generation <= ?3 "
    "AND (denied = 0 OR generation <= ?3)",
    {},
};

// The denial has no test of the denied flag, so a repeated refusal matches the row again and the
// purge runs again, which is harmless on an empty cache. Because the generation stays put, a
// refresh holding generation 3 still matches after a denial observed at 3, and its commit sets
// `denied` back to 0.
constexpr FamilyTable kSettingsAssets{
    true,
    kSettingsAssetsResources,
    "SELECT generation FROM settings_assets_access WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
    "SELECT denied FROM settings_assets_access WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
    "INSERT INTO settings_assets_access(account_id,shop_id,kind,generation) VALUES(?1,?2,?3,1) "
    "ON CONFLICT(account_id,shop_id,kind) DO UPDATE SET generation=generation+1 RETURNING generation",
    "UPDATE settings_assets_access SET last_success_generation = generation, denied = 0 "
    "WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3",
    // The settings assets keep their generation on a denial: a refresh that
    // claimed later and commits afterwards reopens the kind.
    "UPDATE settings_assets_access SET denied = 1 "
    "WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3 AND last_success_generation <= ?4",
    {"DELETE FROM settings_assets_cache WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3", {}},
};

// The switch has no default label, so a compiler can warn when a new family is left out. The final
// return only serves a value outside the enumeration.
const FamilyTable& table_of(CacheFamily family) noexcept {
  switch (family) {
    case CacheFamily::CustomerInbox: return kCustomerInbox;
    case CacheFamily::ReviewSources: return kReviewSources;
    case CacheFamily::StaffManagement: return kStaffManagement;
    case CacheFamily::SettingsAssets: return kSettingsAssets;
  }
  return kCustomerInbox;
}

// Immediate mode takes the database's write lock at the start, so no other connection can change a
// generation between the read that checks it and the write that relies on it.
std::expected<Transaction, SyncErrorCode> begin_write(Database& db) {
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  return std::move(*tx);
}

// A family statement with the scope bound, and `extra` after it when given.
std::expected<Statement, SyncErrorCode> bound(Database& db, const FamilyTable& family, std::string_view sql,
                                              const CacheScope& scope,
                                              std::optional<std::int64_t> extra = std::nullopt) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  int index = 0;
  stmt->bind(++index, scope.account_id);
  stmt->bind(++index, scope.shop_id);
  // The order of these bindings must follow the numbering of the texts: for the inbox, a denial
  // binds account, shop, kind and generation as 1 to 4; for the review sources, account, shop and
  // generation as 1 to 3.
  if (family.keyed_by_kind) stmt->bind(++index, scope.kind);
  if (extra) stmt->bind(++index, *extra);
  // SQLite counts parameters by the highest index, so ?4 used twice still counts as four. A
  // mismatch means the text and the family's settings disagree, and the statement is refused
  // before it can run with an unbound value, which SQLite would treat as NULL.
  if (stmt->parameter_count() != index) return std::unexpected(SyncErrorCode::Database);
  return std::move(*stmt);
}

CacheResult run_bound(Database& db, const FamilyTable& family, std::string_view sql, const CacheScope& scope,
                      std::optional<std::int64_t> extra = std::nullopt) {
  QV_TRY(auto stmt, bound(db, family, sql, scope, extra));
  if (!stmt.run()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

// The first column of the scope's state row as a non-negative integer, none
// without a row.
std::expected<std::optional<std::int64_t>, SyncErrorCode> state_value(Database& db, const FamilyTable& family,
                                                                       std::string_view sql,
                                                                       const CacheScope& scope) {
  // Keeps "no row" apart from a stored 0, which matters to commit_cache_refresh: a missing row is
  // never a current claim. A value of another type or below 0 is a Database error and is not read
  // as a default.
  QV_TRY(auto stmt, bound(db, family, sql, scope));
  auto step = stmt.step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  if (*step == StepResult::Done) return std::optional<std::int64_t>();
  const Row row = stmt.row();
  if (row.type(0) != ColumnType::Integer || row.integer(0) < 0) {
    return std::unexpected(SyncErrorCode::Database);
  }
  return std::optional<std::int64_t>(row.integer(0));
}

// The shop link and then the resources, without a transaction of its own.
CacheResult check_access(Database& db, std::string_view account_id, std::string_view shop_id,
                         std::span<const std::string_view> resources) {
  // The link comes first, so an account that does not own the shop gets that answer and learns
  // nothing about forbidden resources.
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  if (resources.empty()) return {};
  return require_resources_not_forbidden(db, account_id, shop_id, resources);
}

// The shop link and then the feature's resources, on one snapshot.
CacheResult require_feature_access(Database& db, std::string_view account_id, std::string_view shop_id,
                                   std::span<const std::string_view> resources) {
  // `read` is not used again, but it must live until the return: it holds the snapshot on which
  // both checks run.
  QV_TRY(auto read, begin_snapshot_read(db));
  return check_access(db, account_id, shop_id, resources);
}

// The scope only borrows the account and shop texts, so it must not outlive them. The kind text is
// a literal and lives for the whole program.
CacheScope inbox_scope(std::string_view account_id, std::string_view shop_id, InboxKind kind) noexcept {
  return CacheScope{account_id, shop_id, inbox_kind_text(kind)};
}

}  // namespace

std::string_view inbox_kind_text(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? "comments" : "contacts";
}

CacheResult require_customer_inbox_access(Database& db, std::string_view account_id, std::string_view shop_id) {
  return require_feature_access(db, account_id, shop_id, kCustomerInboxResources);
}

CacheResult require_settings_assets_access(Database& db, std::string_view account_id,
                                           std::string_view shop_id) {
  return require_feature_access(db, account_id, shop_id, kSettingsAssetsResources);
}

// ---- The protocol ------------------------------------------------------------

std::expected<std::int64_t, SyncErrorCode> cache_generation(Database& db, CacheFamily family,
                                                            const CacheScope& scope) {
  const FamilyTable& table = table_of(family);
  QV_TRY(auto read, begin_snapshot_read(db));
  QV_TRY_VOID(require_account_shop(db, scope.account_id, scope.shop_id));
  QV_TRY(const auto generation, state_value(db, table, table.select_generation, scope));
  // A cache never claimed reads as 0, and its first claim then stores 1. A denial carrying that 0
  // finds no row to update if nothing was claimed meanwhile.
  return generation.value_or(0);
}

std::expected<std::int64_t, SyncErrorCode> claim_cache_generation(Database& db, CacheFamily family,
                                                                  const CacheScope& scope) {
  const FamilyTable& table = table_of(family);
  QV_TRY(auto tx, begin_write(db));
  // Runs inside the write transaction, so a resource cannot become forbidden between this check
  // and the claim.
  QV_TRY_VOID(check_access(db, scope.account_id, scope.shop_id, table.resources));
  std::int64_t generation = 0;
  {
    QV_TRY(auto stmt, bound(db, table, table.claim, scope));
    auto step = stmt.step();
    if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
    const Row row = stmt.row();
    // The insert starts at 1 and a conflict adds 1, so anything lower cannot be a valid claim.
    if (row.type(0) != ColumnType::Integer || row.integer(0) < 1) {
      return std::unexpected(SyncErrorCode::Database);
    }
    generation = row.integer(0);
    // RETURNING hands its row back before the write is finished; stepping
    // to the end completes the statement before the commit.
    auto done = stmt.step();
    if (!done || *done != StepResult::Done) return std::unexpected(SyncErrorCode::Database);
  }
  QV_TRY_VOID(commit_transaction(tx));
  return generation;
}

CacheResult commit_cache_refresh(Database& db, CacheFamily family, const CacheScope& scope,
                                 std::int64_t claimed_generation, const CacheRefreshWrite& write) {
  const FamilyTable& table = table_of(family);
  QV_TRY(auto tx, begin_write(db));
  QV_TRY(const auto current, state_value(db, table, table.select_generation, scope));
  // If one refresh claims 7 and another then claims 8, the first finds 8 here and ends with
  // Cancelled before its callback runs. A missing row is treated the same way.
  if (!current || *current != claimed_generation) {
    return std::unexpected(SyncErrorCode::Cancelled);
  }
  if (write) {
    // The callback runs inside the open transaction, so it must use the connection it is given and
    // must not begin or commit a transaction itself. An empty callback is allowed and records just
    // the success.
    QV_TRY_VOID(write(db));
  }
  // The write lock has been held since the comparison, so the generation copied as the last
  // success is still the claimed one.
  QV_TRY_VOID(run_bound(db, table, table.mark_success, scope));
  return commit_transaction(tx);
}

CacheResult deny_cache(Database& db, CacheFamily family, const CacheScope& scope,
                       std::int64_t observed_generation) {
  const FamilyTable& table = table_of(family);
  QV_TRY_VOID(require_account_shop(db, scope.account_id, scope.shop_id));
  QV_TRY(auto tx, begin_write(db));
  QV_TRY_VOID(run_bound(db, table, table.deny, scope, observed_generation));
  // The count belongs to the latest completed change, so it has to be read before any purge runs.
  // Zero means the refusal was late or there is no row, and the cached data must then stay.
  if (db.changes() > 0) {
    for (const std::string_view purge : table.purge) {
      if (!purge.empty()) QV_TRY_VOID(run_bound(db, table, purge, scope));
    }
  }
  return commit_transaction(tx);
}

CacheResult require_cache_not_denied(Database& db, CacheFamily family, const CacheScope& scope) {
  const FamilyTable& table = table_of(family);
  QV_TRY(auto read, begin_snapshot_read(db));
  QV_TRY_VOID(check_access(db, scope.account_id, scope.shop_id, table.resources));
  // The flag is read on the same snapshot as the access checks, so a denial committed in between
  // cannot give a mixed answer. A missing row counts as not denied.
  QV_TRY(const auto denied, state_value(db, table, table.select_denied, scope));
  if (denied.value_or(0) != 0) return std::unexpected(SyncErrorCode::Forbidden);
  return {};
}

// ---- The customer inbox --------------------------------------------------------

std::expected<std::int64_t, SyncErrorCode> customer_inbox_generation(Database& db, std::string_view account_id,
                                                                     std::string_view shop_id, InboxKind kind) {
  return cache_generation(db, CacheFamily::CustomerInbox, inbox_scope(account_id, shop_id, kind));
}

std::expected<std::int64_t, SyncErrorCode> next_customer_inbox_generation(Database& db,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id,
                                                                          InboxKind kind) {
  return claim_cache_generation(db, CacheFamily::CustomerInbox, inbox_scope(account_id, shop_id, kind));
}

CacheResult commit_customer_inbox_refresh(Database& db, std::string_view account_id, std::string_view shop_id,
                                          InboxKind kind, std::int64_t claimed_generation,
                                          std::span<const InboxRecord> records, std::string_view refreshed_at,
                                          std::int64_t total) {
  const CacheScope scope = inbox_scope(account_id, shop_id, kind);
  // The lambda captures by reference, which holds because commit_cache_refresh calls it before
  // returning. Old records go first and the new ones follow in the same transaction, so other
  // connections see either the old list or the new one.
  return commit_cache_refresh(db, CacheFamily::CustomerInbox, scope, claimed_generation, [&](Database& tx_db) -> CacheResult {
    // The denial's purge is exactly "drop what the kind holds".
    for (const std::string_view purge : kCustomerInbox.purge) {
      // Both inbox texts are filled, so the empty test that deny_cache needs is left out here.
      QV_TRY_VOID(run_bound(tx_db, kCustomerInbox, purge, scope));
    }
    for (const auto& record : records) {
      QV_TRY_VOID(run_statement(tx_db,
                                "INSERT INTO customer_inbox_records"
                                "(account_id,shop_id,kind,id,payload_envelope,payload_key_version) "
                                "VALUES(?,?,?,?,?,?)",
                                account_id, shop_id, scope.kind, record.id, record.payload_envelope,
                                kPayloadKeyVersion));
    }
    // The row surely exists, as the generation comparison has just read it. `total` is stored as
    // given and is not derived from the number of records.
    return run_statement(tx_db,
                         "UPDATE customer_inbox_state SET refreshed_at = ?, total = ? "
                         "WHERE account_id = ? AND shop_id = ? AND kind = ?",
                         refreshed_at, total, account_id, shop_id, scope.kind);
  });
}

CacheResult deny_customer_inbox_cache(Database& db, std::string_view account_id, std::string_view shop_id,
                                      InboxKind kind, std::int64_t observed_generation) {
  return deny_cache(db, CacheFamily::CustomerInbox, inbox_scope(account_id, shop_id, kind), observed_generation);
}

CacheResult customer_inbox_denied(Database& db, std::string_view account_id, std::string_view shop_id,
                                  InboxKind kind) {
  return require_cache_not_denied(db, CacheFamily::CustomerInbox, inbox_scope(account_id, shop_id, kind));
}

}  // namespace qv::storage
