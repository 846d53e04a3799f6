/*
 * Reads one kind of a shop's support inbox from its sealed cache and decides, before and after the
 * read, whether the signed-in account may have it. Control runs from the grant check to the slot
 * and the shared shop lock, then to one snapshot of the rows, the payload key, the opening of the
 * rows on several threads and a final check against the revision answered. A missing grant leads
 * to the marking, which denies the kind under the exclusive lock and drops its kept copy. The
 * state row's last success ties the steps together: it is the revision, part of the kept copy's
 * generation, and what the final check compares.
 */
#include "domains/customers/inbox_access.h"

#include <algorithm>
#include <atomic>
#include <latch>
#include <thread>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "domains/customers/inbox_kept.h"
#include "session/command_prologue.h"
#include "storage/feature_cache.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"

namespace qv::customers {
namespace {

using storage::ColumnType;
using storage::Row;
using storage::RowResult;

constexpr std::string_view kCommentsScope = "articles";
constexpr std::string_view kContactsScope = "backoffice:support-tickets";

// Statement, step, digest and commit failures in this code all answer this one code, so a caller
// cannot tell them apart.
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// ---- Snapshot statements ------------------------------------------------------

constexpr std::string_view kStateSql =
    "SELECT denied,last_success_generation,refreshed_at,total FROM customer_inbox_state"
    " WHERE account_id=? AND shop_id=? AND kind=?";
// Summed inside SQLite so that an oversized kind is refused before a single envelope is copied
// into memory. SUM over no rows is NULL, which COALESCE turns into 0.
constexpr std::string_view kEnvelopeBytesSql =
    "SELECT COALESCE(SUM(length(payload_envelope)),0) FROM customer_inbox_records"
    " WHERE account_id=? AND shop_id=? AND kind=?";
// In the primary key's order: ordering by length(id) in SQL would copy every
// row, envelope and all, into a sort. The rows are put in numeric id order
// (length, then bytes) in memory instead.
constexpr std::string_view kRowsSql =
    "SELECT id,payload_envelope,payload_key_version FROM customer_inbox_records"
    " WHERE account_id=? AND shop_id=? AND kind=? ORDER BY id LIMIT 20001";
// The rows' identities, from the primary key's index alone: a row written
// again in place of another gets a new rowid.
constexpr std::string_view kRowIdentitiesSql =
    "SELECT rowid,id FROM customer_inbox_records WHERE account_id=? AND shop_id=? AND kind=? ORDER BY id";
// The revision is part of the lookup, so a detail cached for an earlier revision is simply not
// found.
constexpr std::string_view kDetailSql =
    "SELECT payload_envelope,payload_key_version FROM customer_comment_details"
    " WHERE account_id=? AND shop_id=? AND id=? AND revision=?";

// The final check's one row: the shop link, a forbidden checkpoint of the
// inbox's resources, and the kind's denied flag and last success (both NULL
// without a state row).
constexpr std::string_view kFinalCheckSql =
    "SELECT"
    " EXISTS(SELECT 1 FROM account_shops WHERE account_id=?1 AND shop_id=?2),"
    " EXISTS(SELECT 1 FROM sync_checkpoints WHERE account_id=?1 AND shop_id=?2"
    " AND resource IN ('customers','reviews') AND error_code='sync_forbidden'),"
    " s.denied, s.last_success_generation"
    " FROM (SELECT 1) AS one"
    " LEFT JOIN customer_inbox_state AS s ON s.account_id=?1 AND s.shop_id=?2 AND s.kind=?3";

struct StateRow {
  bool denied = false;
  std::int64_t last_success = 0;
  std::optional<std::string> refreshed_at;
  std::int64_t total = 0;
};

// The indexes follow the column order of kStateSql, so the two change together. Only refreshed_at
// may be NULL; the other columns are read as required integers.
RowResult<StateRow> map_state_row(const Row& row) {
  StateRow out;
  QV_TRY(const std::int64_t denied, storage::row_integer(row, 0));
  out.denied = denied != 0;
  QV_TRY(out.last_success, storage::row_integer(row, 1));
  QV_TRY(out.refreshed_at, storage::row_optional_text(row, 2));
  QV_TRY(out.total, storage::row_integer(row, 3));
  return out;
}

// A row whose key version is not 1 keeps an empty envelope: it will not open.
storage::Bytes envelope_of(const Row& row, int envelope_index, std::int64_t key_version) {
  // A value that is not a blob is treated like a wrong key version. The empty envelope later
  // counts as one unopened row, so a single odd row does not fail the whole read.
  if (key_version != storage::kPayloadKeyVersion || row.type(envelope_index) != ColumnType::Blob) return {};
  const storage::ByteView blob = row.blob(envelope_index);
  return storage::Bytes(blob.begin(), blob.end());
}

RowResult<InboxRecordRow> map_record_row(const Row& row) {
  InboxRecordRow out;
  QV_TRY(out.id, storage::row_text(row, 0));
  QV_TRY(const std::int64_t version, storage::row_integer(row, 2));
  out.envelope = envelope_of(row, 1, version);
  return out;
}

// The last two fields are optional because the LEFT JOIN of kFinalCheckSql still gives its one row
// when the kind has no state row, with NULL in both columns.
struct FinalCheckRow {
  bool linked = false;
  bool forbidden = false;
  std::optional<std::int64_t> denied;
  std::optional<std::int64_t> last_success;
};

// Keeps two cases apart: NULL is a valid absence and gives an empty optional, while an index
// outside the row is a mismatch with the statement and gives an error.
RowResult<std::optional<std::int64_t>> optional_integer(const Row& row, int index) {
  if (!row.in_range(index)) return database_error();
  if (row.type(index) == ColumnType::Null) return std::optional<std::int64_t>{};
  QV_TRY(const std::int64_t value, storage::row_integer(row, index));
  return std::optional<std::int64_t>(value);
}

RowResult<FinalCheckRow> map_final_check_row(const Row& row) {
  FinalCheckRow out;
  QV_TRY(const std::int64_t linked, storage::row_integer(row, 0));
  QV_TRY(const std::int64_t forbidden, storage::row_integer(row, 1));
  out.linked = linked != 0;
  out.forbidden = forbidden != 0;
  QV_TRY(out.denied, optional_integer(row, 2));
  QV_TRY(out.last_success, optional_integer(row, 3));
  return out;
}

// The generation a kept copy of the kind's opened rows is stamped with: the
// state row's success, total and time, and a digest of every row's rowid
// and id. A refresh, a denial and any row written outside them change it.
RowResult<std::string> snapshot_generation(storage::Database& db, std::string_view account_id,
                                           std::string_view shop_id, std::string_view kind_text,
                                           const StateRow& state) {
  // The statement's ORDER BY id matters here: the digest depends on the order of the rows, so the
  // same rows must come in the same order to give the same generation.
  auto stmt = db.prepare_cached(kRowIdentitiesSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, kind_text);
  std::string identities;
  for (;;) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    const Row row = stmt->row();
    if (row.type(0) != ColumnType::Integer) return database_error();
    const std::int64_t rowid = row.integer(0);
    // Each row adds its rowid as a fixed number of raw bytes, then its id and a zero byte. The
    // terminator marks where the id of varying length ends, so the bytes of one row do not run
    // into the next.
    identities.append(reinterpret_cast<const char*>(&rowid), sizeof rowid);
    identities.append(row.text(1));
    identities.push_back('\0');
  }
  const auto digest = crypto::sha256(crypto::as_bytes(identities));
  if (!digest) return database_error();
  // With last success 7, total 120 and no refresh time the text part is "7/120/-/", followed by
  // the 32 raw bytes of the SHA-256 digest. The result is therefore binary: compare it whole, and
  // do not print it or treat it as a C string.
  std::string generation = std::to_string(state.last_success) + '/' + std::to_string(state.total) + '/' +
                           state.refreshed_at.value_or("-") + '/';
  generation.append(reinterpret_cast<const char*>(digest->data()), digest->size());
  return generation;
}

// Zero and below mean that no refresh has succeeded and give no revision; 7 gives "7". The
// snapshot and the final check both go through here, which is what makes their revisions
// comparable.
std::optional<std::string> revision_text(std::int64_t last_success) {
  if (last_success <= 0) return std::nullopt;
  return std::to_string(last_success);
}

// ---- Opening in parallel --------------------------------------------------------
//
// Opening a row (a decryption and a JSON parse) is what a read of a whole
// kind spends its time on, and rows are independent: a large snapshot is cut
// into chunks taken in turn by a few helper threads and the caller's. Each
// result goes to the row's own slot, so the order stays the snapshot's.

constexpr std::size_t kOpeningThreads = 8;
constexpr std::size_t kOpeningChunkRows = 128;
// Below 256 rows the caller opens everything itself, as handing out work would then cover less
// than two full chunks.
constexpr std::size_t kParallelOpeningRows = 2 * kOpeningChunkRows;

std::size_t opening_helpers() {
  // Counts the threads beside the caller's. Four hardware threads give min(8, 4) - 1 = 3 helpers,
  // sixteen give 7. hardware_concurrency may answer 0 when it does not know; that is raised to 1
  // and gives no helpers, so open_each stays on the caller's thread.
  static const std::size_t helpers =
      std::min<std::size_t>(kOpeningThreads, std::max(1U, std::thread::hardware_concurrency())) - 1;
  return helpers;
}

ThreadPool& opening_pool() {
  // Made on first use and shared by every call in the process, so parallel reads compete for the
  // same helpers. The floor of 1 keeps the pool's size valid even where opening_helpers is 0.
  static ThreadPool pool(std::max<std::size_t>(1, opening_helpers()));
  return pool;
}

// Calls open(i) once for each index below count, in no fixed order once helpers take part. The
// callable is shared by all the threads, so it may write only to what belongs to its own index.
template <class Open>
void open_each(std::size_t count, const Open& open) {
  if (count < kParallelOpeningRows || opening_helpers() == 0) {
    for (std::size_t i = 0; i < count; ++i) open(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto take_chunks = [&] {
    for (;;) {
      // Each fetch_add hands out a different range, so no row is opened twice. Relaxed order is
      // enough because the counter guards no other data: the latch is what makes the helpers'
      // results visible to the caller.
      const std::size_t begin = next.fetch_add(kOpeningChunkRows, std::memory_order_relaxed);
      if (begin >= count) return;
      // The last chunk may be short: with 300 rows the ranges are 0 to 127, 128 to 255 and 256 to
      // 299.
      const std::size_t end = std::min(count, begin + kOpeningChunkRows);
      for (std::size_t i = begin; i < end; ++i) open(i);
    }
  };
  // One helper for each chunk beyond the caller's own, up to the limit. For 300 rows (300 - 1) /
  // 128 = 2 helpers, which with the caller makes three takers for three chunks; for 256 rows it is
  // 1.
  const std::size_t helpers = std::min(opening_helpers(), (count - 1) / kOpeningChunkRows);
  // The helpers use this frame's state, so the call waits for every one of
  // them, even one that only starts after the caller took the last chunk.
  std::latch done(static_cast<std::ptrdiff_t>(helpers));
  for (std::size_t h = 0; h < helpers; ++h) {
    if (!opening_pool().submit([&] {
          take_chunks();
          done.count_down();
        })) {
      // A task the pool refused will never count down, so it is counted here; otherwise the wait
      // below would not end. Its rows are not lost, as the remaining takers, the caller among
      // them, go on until the counter passes the end.
      done.count_down();
    }
  }
  take_chunks();
  done.wait();
}

// A pooled connection of the account for one step of a read (the slot and
// the shop's lock are the authorization's): it goes back to the pool when
// the step ends, so a read does not open and migrate a connection of its
// own each time.
std::expected<sync::LocalCommandScope, SyncErrorCode> lease_account_store(const CustomerReadServices& services,
                                                                        std::string_view account_id) {
  // services.location must be set, since it is called unchecked. Callers come here with an
  // authorization, and authorize_customer_inbox gives none without a location.
  const sync::AccountStoreLocation location = services.location();
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(location.folders, location.legacy, account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  return sync::LocalCommandScope({}, {}, std::move(lease.store), std::move(lease.ticket));
}

// A marking's outcome as the refused caller answers it: Forbidden when the
// kind was marked, else the marking's own code.
SyncErrorCode forbidden_after_marking(const std::expected<void, SyncErrorCode>& marked) {
  return marked ? SyncErrorCode::Forbidden : marked.error();
}

}  // namespace

std::string_view inbox_required_scope(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? kCommentsScope : kContactsScope;
}

std::string_view inbox_seal_scope(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? "cache/customer-comments" : "cache/customer-contacts";
}

void InboxAuthorization::release() noexcept {
  read_guard.release();
  slot.release();
}

std::expected<std::string, SyncErrorCode> require_inbox_scope(const CustomerReadServices& services,
                                                              std::string_view expected_account_id,
                                                              std::string_view shop_id, InboxKind kind) {
  // The shop id is checked before the session, so a malformed id answers InvalidShopId whoever is
  // signed in.
  if (!sync::parse_inbox_positive_id(shop_id)) return std::unexpected(SyncErrorCode::InvalidShopId);
  QV_TRY(std::string account_id, sync::require_active_session(services.auth, expected_account_id));
  auto snapshot = services.auth.accounts_snapshot();
  if (!snapshot) return std::unexpected(sync::active_account_sync_error(snapshot.error()));
  // The account can be switched between the session check and this snapshot. Comparing again
  // ensures that the grant read below is that of the account the session check accepted.
  if (!snapshot->active_account_id || *snapshot->active_account_id != account_id) {
    return std::unexpected(SyncErrorCode::AuthenticationChanged);
  }
  const auto account = std::ranges::find(snapshot->accounts, account_id, &auth::AccountSnapshot::id);
  // The missing account must be tested first, because the second condition dereferences the
  // iterator.
  if (account == snapshot->accounts.end() ||
      std::ranges::find(account->granted_scopes, inbox_required_scope(kind)) == account->granted_scopes.end()) {
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  return account_id;
}

std::expected<InboxAuthorization, SyncErrorCode> authorize_customer_inbox(const CustomerReadServices& services,
                                                                         std::string_view expected_account_id,
                                                                         std::string_view shop_id, InboxKind kind,
                                                                         bool ignore_denied, std::stop_token stop) {
  auto granted = require_inbox_scope(services, expected_account_id, shop_id, kind);
  if (!granted) {
    // Only a missing grant says something about the kind. A changed session or a bad shop id is
    // passed on and leaves the cache as it is.
    if (granted.error() != SyncErrorCode::Forbidden) return std::unexpected(granted.error());
    return std::unexpected(forbidden_after_marking(
        mark_customer_inbox_forbidden(services, expected_account_id, shop_id, kind, std::nullopt)));
  }
  const std::string account_id = std::move(*granted);
  // Both are needed further on: the location to enter the command just below, the keyring when
  // load_customer_inbox loads the payload key without testing it again.
  if (!services.location || !services.keyring) return std::unexpected(SyncErrorCode::Internal);

  InboxAuthorization authorization;
  authorization.account_id = account_id;
  {
    QV_TRY(sync::LocalCommandScope scope,
           sync::enter_local_command(services.shared, services.location(), account_id,
                                     sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
    // Runs with the shop's lock already held shared, so a marking, which needs it exclusive,
    // cannot fall between these checks and the read that follows.
    QV_TRY_VOID(storage::require_customer_inbox_access(scope.database(), account_id, shop_id));
    if (!ignore_denied) {
      QV_TRY_VOID(storage::customer_inbox_denied(scope.database(), account_id, shop_id, kind));
    }
    QV_TRY(authorization.generation, storage::customer_inbox_generation(scope.database(), account_id, shop_id, kind));
    // The connection goes back with the scope; the slot and the lock stay.
    authorization.slot = std::move(scope.slot);
    authorization.read_guard = std::move(scope.shop_lock);
  }

  // Entering the command may have waited for the slot or the lock, and the grant can have gone in
  // the meantime. It is asked again now that both are held.
  if (auto again = require_inbox_scope(services, account_id, shop_id, kind); !again) {
    const std::int64_t known = authorization.generation;
    authorization.release();
    if (again.error() != SyncErrorCode::Forbidden) return std::unexpected(again.error());
    // The generation read under the lock goes along, so a refresh that started later and has
    // succeeded since is not undone by this older refusal.
    return std::unexpected(
        forbidden_after_marking(mark_customer_inbox_forbidden(services, account_id, shop_id, kind, known)));
  }
  return authorization;
}

std::expected<void, SyncErrorCode> mark_customer_inbox_forbidden(const CustomerReadServices& services,
                                                                 std::string_view expected_account_id,
                                                                 std::string_view shop_id, InboxKind kind,
                                                                 std::optional<std::int64_t> known_generation) {
  if (!sync::parse_inbox_positive_id(shop_id)) return std::unexpected(SyncErrorCode::InvalidShopId);
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, expected_account_id));
  if (!services.location) return std::unexpected(SyncErrorCode::Internal);
  {
    // Exclusive mode waits until the reads holding the shop's lock have let go, so no rows are
    // purged under a reader that still holds its authorization.
    QV_TRY(sync::LocalCommandScope scope,
           sync::enter_local_command(services.shared, services.location(), account_id,
                                     sync::ShopLockRequest{shop_id, FairRwLock::Mode::Exclusive}));
    storage::Database& db = scope.database();
    std::int64_t generation = 0;
    if (known_generation) {
      generation = *known_generation;
    } else {
      QV_TRY(generation, storage::customer_inbox_generation(db, account_id, shop_id, kind));
    }
    // Zero means the kind had no state row, whether it was just read or came in as the known
    // generation. The denial needs a generation to be recorded under, so the next one is taken.
    if (generation == 0) {
      QV_TRY(generation, storage::next_customer_inbox_generation(db, account_id, shop_id, kind));
    }
    QV_TRY_VOID(storage::deny_customer_inbox_cache(db, account_id, shop_id, kind, generation));
    // The opened copy in memory has to go with the purged rows. It is dropped after the denial is
    // stored and still under the exclusive lock; a denial that fails returns earlier and leaves
    // the copy.
    sync::drop_kept_set({account_id, std::string(shop_id), std::string(kept_inbox_cache(kind))});
    // If the session changed during the marking, this error becomes the answer:
    // forbidden_after_marking passes it on in place of Forbidden.
    QV_TRY_VOID(sync::require_active_session(services.auth, account_id));
  }
  return {};
}

std::expected<InboxCacheSnapshot, SyncErrorCode> read_customer_inbox_cache(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind,
    std::optional<std::string_view> comment_id, const std::function<bool(const std::string&)>* keep_check) {
  QV_TRY_VOID(storage::customer_inbox_denied(db, account_id, shop_id, kind));
  const std::string_view kind_text = storage::inbox_kind_text(kind);
  // One transaction around all the statements makes the state, the rows and the detail come from
  // the same state of the database, even if another connection writes meanwhile. The denied flag
  // is read again inside it, as the check above ran before it began.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return database_error();

  InboxCacheSnapshot snapshot;
  {
    auto stmt = db.prepare_cached(kStateSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, kind_text);
    QV_TRY(const std::optional<StateRow> state, storage::read_optional_row(*stmt, map_state_row));
    // Without a state row the read goes on: no revision, no time, total 0, and whatever rows
    // exist. No detail is looked up either, as that needs a revision.
    if (state) {
      if (state->denied) return std::unexpected(SyncErrorCode::Forbidden);
      snapshot.revision = revision_text(state->last_success);
      snapshot.refreshed_at = state->refreshed_at;
      snapshot.total = state->total;
      // The digest walks every row's identity, so it is worked out only for a caller that asked.
      // Asking keep_check inside the transaction ties its answer to the very rows that would be
      // read next.
      if (keep_check != nullptr && snapshot.revision) {
        QV_TRY(snapshot.generation, snapshot_generation(db, account_id, shop_id, kind_text, *state));
        snapshot.rows_skipped = (*keep_check)(snapshot.generation);
      }
    }
  }
  // Neither limit applies when a kept copy stands in for the rows, as no envelope is loaded then.
  if (!snapshot.rows_skipped) {
    auto stmt = db.prepare_cached(kEnvelopeBytesSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, kind_text);
    QV_TRY(const std::int64_t bytes,
           storage::read_one_row(*stmt, [](const Row& row) { return storage::row_integer(row, 0); }));
    if (bytes > kMaxInboxEnvelopeBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  if (!snapshot.rows_skipped) {
    auto stmt = db.prepare_cached(kRowsSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, kind_text);
    QV_TRY(snapshot.rows, storage::collect_rows(*stmt, map_record_row));
    // The statement's LIMIT is one above kMaxInboxRows: 20000 rows pass, while a row 20001 proves
    // there are too many without loading the rest. Changing the constant means changing the
    // literal in kRowsSql too.
    if (static_cast<std::int64_t>(snapshot.rows.size()) > kMaxInboxRows) {
      return std::unexpected(SyncErrorCode::ResponseTooLarge);
    }
    // Ids are unique within a kind, so this order is total.
    std::ranges::sort(snapshot.rows, [](const InboxRecordRow& a, const InboxRecordRow& b) {
      // Shorter ids come first, so "9" precedes "10"; comparing bytes alone would put "10" first.
      if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
      return a.id < b.id;
    });
  }
  if (comment_id && snapshot.revision) {
    auto stmt = db.prepare_cached(kDetailSql);
    if (!stmt) return database_error();
    // The text was made by revision_text from a 64-bit integer above 0, so turning it back cannot
    // throw.
    stmt->bind_all(account_id, shop_id, *comment_id, std::int64_t{std::stoll(*snapshot.revision)});
    QV_TRY(snapshot.detail, storage::read_optional_row(*stmt, [&](const Row& row) -> RowResult<InboxRecordRow> {
             InboxRecordRow detail;
             // The statement does not select the id, so it is taken from the request.
             // open_inbox_record needs it for the seal context and for comparing it with the
             // payload's own id.
             detail.id = std::string(*comment_id);
             QV_TRY(const std::int64_t version, storage::row_integer(row, 1));
             detail.envelope = envelope_of(row, 0, version);
             return detail;
           }));
  }
  if (!tx->commit()) return database_error();
  return snapshot;
}

std::optional<json::Value> open_inbox_record(const storage::PayloadKeyring& keyring,
                                             const storage::PayloadKey* key, std::string_view account_id,
                                             std::string_view shop_id, std::string_view seal_scope,
                                             const InboxRecordRow& row) {
  // Each failure in this function gives an empty result with no reason. The callers only count it,
  // so one unreadable row never stops the others.
  if (key == nullptr || row.envelope.empty()) return std::nullopt;
  const storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(seal_scope),
                                     row.id, storage::kPayloadKeyVersion};
  // The plaintext wipes itself when it leaves scope, right after parsing.
  const auto plaintext = storage::open_sealed_payload(keyring, *key, context, row.envelope);
  if (!plaintext) return std::nullopt;
  const crypto::ByteView bytes = plaintext->view();
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!value || !value->is_object()) return std::nullopt;
  // Opening the envelope is not enough: the record must also name the row it was stored under. A
  // payload with id 12 in the row of id 15 is dropped and counted as unopened.
  const auto id = sync::inbox_json_id_text(value->as_object().find("id"));
  if (!id || *id != row.id) return std::nullopt;
  return std::move(*value);
}

// Gives other code the threaded loop without exposing the template, at the price of a
// std::function call for each row.
void for_each_inbox_row(std::size_t count, const std::function<void(std::size_t)>& work) { open_each(count, work); }

void open_inbox_rows(OpenedInbox& inbox, const std::vector<InboxRecordRow>& rows,
                     const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                     std::string_view account_id, std::string_view shop_id, InboxKind kind) {
  const std::string_view scope = inbox_seal_scope(kind);
  // Sized in full beforehand, so no thread makes the vector grow and each writes only its own
  // element.
  std::vector<std::optional<json::Value>> opened(rows.size());
  open_each(rows.size(), [&](std::size_t i) {
    opened[i] = open_inbox_record(keyring, key, account_id, shop_id, scope, rows[i]);
  });
  inbox.records.reserve(inbox.records.size() + opened.size());
  // This second pass runs on the caller's thread alone. It restores the order of the rows
  // whichever thread finished first, and lets the plain counter be raised without an atomic.
  // Records already in the inbox stay in front.
  for (std::optional<json::Value>& record : opened) {
    if (record) {
      inbox.records.push_back(std::move(*record));
    } else {
      ++inbox.unopened;
    }
  }
}

OpenedInbox open_inbox_records(const InboxCacheSnapshot& snapshot, const storage::PayloadKeyring& keyring,
                               const storage::PayloadKey* key, std::string_view account_id,
                               std::string_view shop_id, InboxKind kind) {
  OpenedInbox out;
  out.revision = snapshot.revision;
  out.refreshed_at = snapshot.refreshed_at;
  // The total is the state row's and is not lowered by rows that fail to open, so it can differ
  // from the number of records.
  out.total = snapshot.total;

  open_inbox_rows(out, snapshot.rows, keyring, key, account_id, shop_id, kind);
  if (snapshot.detail) {
    // A detail is sealed under its own scope, not the one of the list rows. One that is cached but
    // does not open counts as unopened; one that was never cached does not. Three rows with one
    // failure plus a failed detail give 2.
    out.detail = open_inbox_record(keyring, key, account_id, shop_id, kCommentDetailSealScope, *snapshot.detail);
    if (!out.detail) ++out.unopened;
  }
  return out;
}

std::expected<LoadedInbox, SyncErrorCode> load_customer_inbox(const CustomerReadServices& services,
                                                              std::string_view expected_account_id,
                                                              std::string_view shop_id, InboxKind kind,
                                                              std::optional<std::string_view> comment_id,
                                                              const InboxReadHooks& hooks, InboxKeep* keep) {
  // The authorization stays alive through the whole load and moves into the result, so the shop's
  // shared lock covers the time from the first check until the caller drops it.
  QV_TRY(InboxAuthorization authorization,
         authorize_customer_inbox(services, expected_account_id, shop_id, kind, false));
  // The slot and the read access are the authorization's: a failure below
  // drops them with it.
  const std::string& account_id = authorization.account_id;
  QV_TRY(sync::LocalCommandScope store, lease_account_store(services, account_id));

  // A kept copy of this generation leaves the rows unread; whether it was
  // opened with the account's key is known once the key is loaded.
  std::optional<sync::KeptFound> found;
  // Dereferences keep, so it is passed on only when keep is given. It stores what it found outside
  // the lambda, because the key that has to match is loaded only after the snapshot.
  const std::function<bool(const std::string&)> find_kept = [&](const std::string& generation) {
    found = sync::find_kept_set(keep->owner, generation);
    return found.has_value();
  };
  // Declines every kept copy. Passing this instead of a null pointer still has the generation
  // worked out, which a newly built set needs.
  const std::function<bool(const std::string&)> read_all = [](const std::string&) { return false; };
  if (keep != nullptr) {
    // The caller supplies only the cache name; account and shop come from the authorized request.
    // The name is copied out before the owner holding it is overwritten.
    keep->owner = sync::KeptOwner{account_id, std::string(shop_id), std::string(keep->owner.cache)};
    // Taken before the snapshot, so the epoch is never newer than the rows a set is built from.
    keep->epoch = sync::kept_epoch();
  }
  QV_TRY(InboxCacheSnapshot snapshot, read_customer_inbox_cache(store.database(), account_id, shop_id, kind,
                                                                comment_id, keep != nullptr ? &find_kept : nullptr));

  std::optional<storage::PayloadKey> key;
  {
    // Two layers: an error from the key store fails the read, while a store that answers without a
    // key lets it go on with no key.
    auto loaded = storage::load_payload_key(*services.keyring, account_id);
    if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
    if (*loaded) key = std::move(**loaded);
  }
  if (keep != nullptr) {
    keep->key_identity = sync::kept_key_identity(*services.keyring, key ? &*key : nullptr);
    if (found && (keep->key_identity.empty() || found->key_identity != keep->key_identity)) {
      // Kept under another key: this read opens the rows itself.
      found.reset();
      QV_TRY(snapshot, read_customer_inbox_cache(store.database(), account_id, shop_id, kind, comment_id, &read_all));
    }
    // Set after the possible second read, so it is the generation of the snapshot in use and not
    // that of the one thrown away.
    keep->generation = snapshot.generation;
    if (found) keep->found = std::move(found->set);
  }
  // Without a key every row stays unopened and is counted so: a cached copy
  // that cannot be read lowers the counters, it never fails the read.
  if (hooks.after_snapshot) hooks.after_snapshot();

  // Building a set needs all of these: a caller that keeps, nothing found, a revision (hence a
  // generation) and a key. If one is lacking, the rows still in the snapshot are opened right
  // here.
  if (keep != nullptr && !keep->found && !keep->generation.empty() && !keep->key_identity.empty() && key) {
    // A kept set is to be built: its builder opens the rows one at a time.
    keep->rows_sealed = true;
    keep->sealed_rows = std::move(snapshot.rows);
    // A moved-from vector has no guaranteed content. Clearing it makes sure the opening below sees
    // no rows, so only a comment detail can still be opened or counted as unopened.
    snapshot.rows.clear();
  }
  OpenedInbox inbox =
      open_inbox_records(snapshot, *services.keyring, key ? &*key : nullptr, account_id, shop_id, kind);
  // The key is handed over only now because the opening above still used it for the detail.
  if (keep != nullptr && keep->rows_sealed) keep->key = std::move(key);
  LoadedInbox loaded{std::move(authorization), std::move(inbox)};
  // Loading and opening take time, so the session is checked once more. On failure the loaded
  // records and the authorization are dropped together.
  QV_TRY_VOID(sync::require_active_session(services.auth, expected_account_id));
  return loaded;
}

std::expected<InboxAuthorization, SyncErrorCode> check_customer_inbox_access(
    const CustomerReadServices& services, std::string_view expected_account_id, std::string_view shop_id,
    InboxKind kind, InboxAuthorization authorization, const std::optional<std::string>& revision) {
  // Only a missing grant marks (a store-level refusal does not).
  bool grant_missing = false;
  const auto grant = [&]() -> std::expected<std::string, SyncErrorCode> {
    auto account_id = require_inbox_scope(services, expected_account_id, shop_id, kind);
    // Set anew on each call, so it describes the last grant check. It tells a missing grant from
    // the Forbidden that the store's own row can give below, as both carry the same code.
    grant_missing = !account_id && account_id.error() == SyncErrorCode::Forbidden;
    return account_id;
  };
  const auto check = [&]() -> std::expected<void, SyncErrorCode> {
    QV_TRY(const std::string account_id, grant());
    {
      QV_TRY(sync::LocalCommandScope store, lease_account_store(services, account_id));
      auto stmt = store.database().prepare_cached(kFinalCheckSql);
      if (!stmt) return database_error();
      stmt->bind_all(account_id, shop_id, storage::inbox_kind_text(kind));
      // One statement reads the link, the checkpoints and the state together, so the three cannot
      // come from different moments.
      QV_TRY(const FinalCheckRow row, storage::read_one_row(*stmt, map_final_check_row));
      if (!row.linked) return std::unexpected(SyncErrorCode::ShopNotAvailable);
      // An absent state row leaves denied empty, which does not equal 1 and so refuses nothing.
      if (row.forbidden || row.denied == 1) return std::unexpected(SyncErrorCode::Forbidden);
      // A missing success counts as 0 and gives no revision, which matches an answer that had
      // none. If the answer was built on "7" and a refresh has since made it 8, "8" differs and
      // the read is cancelled.
      if (revision_text(row.last_success.value_or(0)) != revision) return std::unexpected(SyncErrorCode::Cancelled);
    }
    // Asked again after the connection has gone back, to catch a grant that was lost while the
    // store was being read.
    QV_TRY_VOID(grant());
    return {};
  };

  auto checked = check();
  if (checked) return authorization;
  // The marking takes the shop's lock exclusive: this read lets its own go
  // first, whatever the failure.
  authorization.release();
  // Refusals that come from the store, a moved revision and session errors end here without a
  // marking.
  if (!grant_missing) return std::unexpected(checked.error());
  return std::unexpected(forbidden_after_marking(
      mark_customer_inbox_forbidden(services, expected_account_id, shop_id, kind, std::nullopt)));
}

}  // namespace qv::customers
