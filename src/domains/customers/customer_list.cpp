#include "domains/customers/customer_list.h"

#include <array>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/json.h"
#include "domains/customers/customer_list_runs.h"
#include "records/buyer_identity.h"
#include "session/command_prologue.h"
#include "storage/access_guards.h"
#include "storage/list_runs.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"
#include "storage/sync_preferences.h"

namespace qv::customers {
namespace {

using storage::ColumnType;
using storage::Row;
using storage::RowResult;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// ---- Statements ------------------------------------------------------------
//
// The filter and the order follow idx_customer_projections_active_activity,
// so a page is read off the index without sorting the shop's customers.
// The total is the live count the customer triggers keep, never a count of
// the index.

#define QV_LIVE_CUSTOMERS " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
#define QV_ACTIVITY "COALESCE(last_purchase_at, last_login_at, remote_created_at)"
#define QV_COLUMNS                                                                             \
  "SELECT id, source, name_masked, email_masked, phone_masked, country_code, loyalty_level,"   \
  " is_subscribed, currency, last_login_at, last_purchase_at, chips, has_access, is_banned,"   \
  " public_attributes_json, remote_created_at, remote_updated_at, last_synced_at,"             \
  " buyer_identity_secure_payload, buyer_identity_secure_key_version"                          \
  " FROM customer_projections" QV_LIVE_CUSTOMERS
#define QV_ORDER " ORDER BY " QV_ACTIVITY " DESC, id"

constexpr std::string_view kTotalSql =
    "SELECT COALESCE(SUM(live_count), 0) FROM list_live_counts"
    " WHERE account_id = ? AND shop_id = ? AND list = 'customers'";
constexpr std::string_view kPageSql = QV_COLUMNS QV_ORDER " LIMIT ?3 OFFSET ?4";
// The same page from the first key of the run that holds it
// (customer_list_runs.h), skipping only the run's rows before it: from a
// key with an activity (?3, ?4) on through the customers with one, and from
// an id (?3) on through the customers without (ordered by the id alone,
// their key being NULL: the key's term would make SQLite sort them).
constexpr std::string_view kPageFromKeySql =
    QV_COLUMNS " AND " QV_ACTIVITY " <= ?3 AND (" QV_ACTIVITY " < ?3 OR id >= ?4)" QV_ORDER
    " LIMIT ?5 OFFSET ?6";
constexpr std::string_view kPageFromUnkeyedSql =
    QV_COLUMNS " AND " QV_ACTIVITY " IS NULL AND id >= ?3 ORDER BY id LIMIT ?4 OFFSET ?5";

#undef QV_ORDER
#undef QV_COLUMNS
#undef QV_ACTIVITY
#undef QV_LIVE_CUSTOMERS

constexpr std::array<std::string_view, 1> kGuardedResources{"customers"};

// The mask character of the projection's masked contact fields.
constexpr std::string_view kMaskMark = "\u2022";

// ---- Column rules ------------------------------------------------------------

// INTEGER 0 or 1; anything else fails.
RowResult<bool> column_zero_one(const Row& row, int index) {
  QV_TRY(const std::int64_t value, storage::row_integer(row, index));
  if (value != 0 && value != 1) return database_error();
  return value == 1;
}

// TEXT or NULL; a text longer than `max_bytes` is absent.
RowResult<std::optional<std::string>> column_capped_text(const Row& row, int index, std::size_t max_bytes) {
  QV_TRY(std::optional<std::string_view> text, storage::row_optional_text_view(row, index));
  if (!text || text->size() > max_bytes) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(*text));
}

// BLOB or NULL; a blob longer than `max_bytes` is absent.
RowResult<std::optional<storage::Bytes>> column_capped_blob(const Row& row, int index, std::size_t max_bytes) {
  if (!row.in_range(index)) return database_error();
  switch (row.type(index)) {
    case ColumnType::Null: return std::optional<storage::Bytes>{};
    case ColumnType::Blob: {
      const storage::ByteView bytes = row.blob(index);
      if (bytes.size() > max_bytes) return std::optional<storage::Bytes>{};
      return std::optional<storage::Bytes>(storage::Bytes(bytes.begin(), bytes.end()));
    }
    default: return database_error();
  }
}

// INTEGER 1..4294967295 or NULL; another value fails.
RowResult<std::optional<std::uint32_t>> column_key_version(const Row& row, int index) {
  if (!row.in_range(index)) return database_error();
  if (row.type(index) == ColumnType::Null) return std::optional<std::uint32_t>{};
  QV_TRY(const std::int64_t value, storage::row_integer(row, index));
  if (value < 1 || value > 4294967295LL) return database_error();
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

RowResult<LocalCustomerRecord> map_customer_row(const Row& row) {
  LocalCustomerRecord r;
  QV_TRY(r.id, storage::row_text(row, 0));
  QV_TRY(r.source, storage::row_text(row, 1));
  QV_TRY(r.name, storage::row_optional_text(row, 2));
  QV_TRY(r.email, storage::row_optional_text(row, 3));
  QV_TRY(r.phone, storage::row_optional_text(row, 4));
  QV_TRY(r.country_code, storage::row_optional_text(row, 5));
  QV_TRY(r.loyalty_level, storage::row_optional_text(row, 6));
  QV_TRY(r.is_subscribed, column_zero_one(row, 7));
  QV_TRY(r.currency, storage::row_optional_text(row, 8));
  QV_TRY(r.last_login_at, storage::row_optional_text(row, 9));
  QV_TRY(r.last_purchase_at, storage::row_optional_text(row, 10));
  QV_TRY(r.chips, storage::row_unsigned(row, 11));
  QV_TRY(r.has_access, column_zero_one(row, 12));
  QV_TRY(r.is_banned, column_zero_one(row, 13));
  QV_TRY(r.public_attributes_json, column_capped_text(row, 14, kPublicAttributesMaxBytes));
  QV_TRY(r.remote_created_at, storage::row_optional_text(row, 15));
  QV_TRY(r.remote_updated_at, storage::row_text(row, 16));
  QV_TRY(r.last_synced_at, storage::row_text(row, 17));
  QV_TRY(std::optional<storage::Bytes> envelope,
         column_capped_blob(row, 18, kCustomerIdentityEnvelopeMaxBytes));
  QV_TRY(const std::optional<std::uint32_t> key_version, column_key_version(row, 19));
  if (envelope && key_version) {
    r.identity_envelope = std::move(envelope);
    r.identity_key_version = key_version;
  }
  r.user_id.reset();
  r.identity_masked = true;
  return r;
}

std::expected<std::uint64_t, SyncErrorCode> read_total(storage::Database& db, std::string_view account_id,
                                                       std::string_view shop_id) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kTotalSql));
  stmt.bind_all(account_id, shop_id);
  QV_TRY(const std::int64_t total, storage::read_one_row(stmt, [](const Row& r) {
           return storage::row_integer(r, 0);
         }));
  if (total < 0) return database_error();
  return static_cast<std::uint64_t>(total);
}

// Appends the rows of the statement, bound with `args`, to `items`.
template <class... Args>
std::expected<void, SyncErrorCode> append_rows(storage::Database& db, std::string_view sql,
                                               std::vector<LocalCustomerRecord>& items, const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  stmt->bind_all(args...);
  for (;;) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    QV_TRY(LocalCustomerRecord record, map_customer_row(stmt->row()));
    items.push_back(std::move(record));
  }
  return {};
}

// The page at `offset`, through the runs (storage::read_list_page): the rows
// and their order are those of kPageSql.
std::expected<std::vector<LocalCustomerRecord>, SyncErrorCode> read_page_items(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, std::uint32_t limit,
    std::uint32_t offset, std::uint64_t total) {
  std::vector<LocalCustomerRecord> items;
  items.reserve(limit);
  const auto page_limit = static_cast<std::int64_t>(limit);
  const auto page_offset = static_cast<std::int64_t>(offset);
  const auto read = [&](std::string_view sql, const auto&... args) -> std::expected<std::int64_t, SyncErrorCode> {
    const std::size_t before = items.size();
    QV_TRY_VOID(append_rows(db, sql, items, args...));
    return static_cast<std::int64_t>(items.size() - before);
  };
  const auto from_run = [&](const storage::ListStart& start,
                            std::int64_t count) -> std::expected<std::int64_t, SyncErrorCode> {
    if (!start.keyed) return read(kPageFromUnkeyedSql, account_id, shop_id, start.id, count, start.skip);
    QV_TRY(const std::int64_t keyed,
           read(kPageFromKeySql, account_id, shop_id, start.sort_key, start.id, count, start.skip));
    if (keyed == 0 || keyed == count) return keyed;
    // The customers without an activity follow the last one with it.
    QV_TRY(const std::int64_t unkeyed,
           read(kPageFromUnkeyedSql, account_id, shop_id, std::string_view{}, count - keyed, std::int64_t{0}));
    return keyed + unkeyed;
  };
  const auto from_top = [&](std::int64_t count, std::int64_t skip) {
    return read(kPageSql, account_id, shop_id, count, skip);
  };
  QV_TRY_VOID(storage::read_list_page(db, customer_list_runs(), account_id, shop_id, page_limit, page_offset,
                                      static_cast<std::int64_t>(total), {from_run, from_top}));
  return items;
}

bool holds_mask(const std::optional<std::string>& text) {
  return text && text->find(kMaskMark) != std::string::npos;
}

void open_identity(const sync::SealedColumnKey& key, std::string_view account_id, std::string_view shop_id,
                   LocalCustomerRecord& record) {
  std::optional<crypto::ByteView> envelope;
  if (record.identity_envelope) envelope = crypto::ByteView(*record.identity_envelope);
  sync::OpenedCustomerIdentity identity = sync::open_sealed_customer_identity(
      &key, account_id, shop_id, std::string_view(record.id), envelope, record.identity_key_version);
  if (identity.unopened) return;
  record.user_id = std::move(identity.user_id);
  if (identity.name) record.name = std::move(identity.name);
  if (identity.email) record.email = std::move(identity.email);
  if (identity.phone) record.phone = std::move(identity.phone);
  record.identity_masked = holds_mask(record.name) || holds_mask(record.email) || holds_mask(record.phone);
}

void write_record(json::Writer& w, const LocalCustomerRecord& r) {
  w.begin_object();
  w.member("id", r.id);
  w.member("source", r.source);
  w.optional_member("userId", r.user_id);
  w.optional_member("name", r.name);
  w.optional_member("email", r.email);
  w.optional_member("phone", r.phone);
  w.member("identityMasked", r.identity_masked);
  w.optional_member("countryCode", r.country_code);
  w.optional_member("loyaltyLevel", r.loyalty_level);
  w.member("isSubscribed", r.is_subscribed);
  w.optional_member("currency", r.currency);
  w.optional_member("lastLoginAt", r.last_login_at);
  w.optional_member("lastPurchaseAt", r.last_purchase_at);
  w.member("chips", r.chips);
  w.member("hasAccess", r.has_access);
  w.member("isBanned", r.is_banned);
  w.optional_member("publicAttributesJson", r.public_attributes_json);
  w.optional_member("remoteCreatedAt", r.remote_created_at);
  w.member("remoteUpdatedAt", r.remote_updated_at);
  w.member("lastSyncedAt", r.last_synced_at);
  w.end_object();
}

}  // namespace

std::expected<CustomerPageBounds, SyncErrorCode> customer_page_bounds(std::optional<std::uint32_t> limit,
                                                                      std::optional<std::uint32_t> offset) noexcept {
  CustomerPageBounds bounds;
  if (limit) {
    if (*limit < 1 || *limit > kMaxCustomerPageLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
    bounds.limit = *limit;
  }
  bounds.offset = offset.value_or(0);
  return bounds;
}

std::expected<LocalCustomersPage, SyncErrorCode> read_local_customers_page(storage::Database& db,
                                                                           std::string_view account_id,
                                                                           std::string_view shop_id,
                                                                           std::uint32_t limit,
                                                                           std::uint32_t offset) {
  // The guards, the total and the page see one snapshot, so a sync page
  // committing in between cannot make the total disagree with the page.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(storage::require_resources_not_forbidden(
      db, account_id, shop_id, std::span<const std::string_view>(kGuardedResources)));

  LocalCustomersPage page;
  page.account_id = std::string(account_id);
  page.shop_id = std::string(shop_id);
  page.limit = limit;
  page.offset = offset;
  QV_TRY(page.total, read_total(db, account_id, shop_id));

  QV_TRY(page.items, read_page_items(db, account_id, shop_id, limit, offset, page.total));
  if (snapshot && !snapshot->commit()) return database_error();
  return page;
}

void attach_customer_identities_with_key(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                         std::string_view account_id, std::string_view shop_id,
                                         std::span<LocalCustomerRecord> records) {
  std::optional<sync::SealedColumnKey> column_key;
  if (key != nullptr) column_key.emplace(sync::SealedColumnKey{keyring, *key});
  for (LocalCustomerRecord& record : records) {
    record.user_id.reset();
    record.identity_masked = true;
    if (column_key) open_identity(*column_key, account_id, shop_id, record);
    record.identity_envelope.reset();
    record.identity_key_version.reset();
  }
}

void attach_customer_identities(const storage::PayloadKeyring& keyring, std::string_view account_id,
                                std::string_view shop_id, bool mirror_enabled,
                                std::span<LocalCustomerRecord> records) {
  std::optional<storage::PayloadKey> key;
  if (mirror_enabled) {
    // A failing key store is read like a missing key: every mask stays.
    auto loaded = storage::load_payload_key(keyring, account_id);
    if (loaded && *loaded) key = std::move(**loaded);
  }
  attach_customer_identities_with_key(keyring, key ? &*key : nullptr, account_id, shop_id, records);
}

std::string write_local_customers_page(const LocalCustomersPage& page) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", page.account_id);
  w.member("shopId", page.shop_id);
  w.member("total", page.total);
  w.member("limit", static_cast<std::uint64_t>(page.limit));
  w.member("offset", static_cast<std::uint64_t>(page.offset));
  w.key("items");
  w.begin_array();
  for (const LocalCustomerRecord& record : page.items) write_record(w, record);
  w.end_array();
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> local_customers(const CustomerReadServices& services,
                                                          const sync::LocalPageRequest& request,
                                                          std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  // The bounds are checked once the slot is held, so a refused slot answers
  // first; the shop is locked only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const CustomerPageBounds bounds, customer_page_bounds(request.limit, request.offset));
  QV_TRY(FairRwLock::Guard shop_lock,
         services.shared.scope_locks.lock(sync::ScopeKey{account_id, shop_id}, FairRwLock::Mode::Shared,
                                          std::move(stop)));
  const sync::AccountStoreLocation location = services.location();
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(location.folders, location.legacy, account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  sync::LocalCommandScope scope(std::move(slot), std::move(shop_lock), std::move(lease.store),
                                std::move(lease.ticket));

  QV_TRY(const storage::SyncPreferences preferences, storage::load_sync_preferences(scope.store, account_id, shop_id));
  QV_TRY(LocalCustomersPage page,
         read_local_customers_page(scope.database(), account_id, shop_id, bounds.limit, bounds.offset));
  // Opened while the lock is still held, after the last query.
  attach_customer_identities(*services.keyring, account_id, shop_id, preferences.sensitive_mirror_enabled,
                             page.items);
  return write_local_customers_page(page);
}

CustomerPageStatements customer_page_statements() noexcept {
  return {kTotalSql, kPageSql, kPageFromKeySql, kPageFromUnkeyedSql};
}

}  // namespace qv::customers
