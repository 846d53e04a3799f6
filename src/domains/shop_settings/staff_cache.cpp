/*
 * Keeps one cached staff snapshot per account and shop, and uses a generation number to stop a
 * late result from replacing a newer one. A caller claims a generation with the bump function, and
 * passes that number back when it commits, wipes or denies. Commit and wipe put the number into
 * their WHERE clause, so a claim that has been overtaken is answered with 0 changed rows instead
 * of an error. Loading reads the cache row together with the shop's own sync state. Payloads stay
 * sealed envelopes throughout; nothing here opens them.
 */
#include "domains/shop_settings/staff_cache.h"

#include <utility>

#include "core/expected.h"
#include "storage/feature_cache.h"
#include "storage/row_readers.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

// One statement, so the cache row and the shop record it is judged with are
// one consistent view; FROM (SELECT 1) makes it answer one row even when no
// join finds anything.
constexpr std::string_view kStateSql =
    "SELECT EXISTS(SELECT 1 FROM account_shops WHERE account_id=?1 AND shop_id=?2), c.generation,"
    "c.last_success_generation,c.denied,c.payload_envelope,c.payload_key_version,c.refreshed_at,\n"
    "        (SELECT COUNT(*) FROM canonical_sync_records WHERE account_id=?1 AND shop_id=?2 AND resource='shop' "
    "AND identity_kind='singleton' AND tombstone=0),r.record_key,r.payload_envelope,r.payload_key_version,s.state,\n"
    "        EXISTS(SELECT 1 FROM sync_checkpoints WHERE account_id=?1 AND shop_id=?2 AND resource='shop' AND "
    "error_code='sync_forbidden')\n"
    "        FROM (SELECT 1) LEFT JOIN staff_management_cache c ON c.account_id=?1 AND c.shop_id=?2\n"
    "        LEFT JOIN canonical_sync_records r ON r.account_id=?1 AND r.shop_id=?2 AND r.resource='shop' AND "
    "r.identity_kind='singleton' AND r.tombstone=0\n"
    "        LEFT JOIN canonical_sync_resource_state s ON s.account_id=?1 AND s.shop_id=?2 AND s.resource='shop'";

// Succeeds only while the row still carries the claimed generation. If 5 was claimed and the row
// has moved on to 6, the commit for 5 matches nothing and the row stays as it is. A commit that
// lands also lifts an earlier denial, and the EXISTS keeps a snapshot from being stored for a shop
// that was unlinked in the meantime.
constexpr std::string_view kCommitSql =
    "UPDATE staff_management_cache SET last_success_generation=?,denied=0,payload_envelope=?,payload_key_version=?,"
    "refreshed_at=? WHERE account_id=? AND shop_id=? AND generation=? AND EXISTS(SELECT 1 FROM account_shops WHERE "
    "account_id=? AND shop_id=?)";

// Spares a snapshot committed under a later generation. With 5 claimed, a row at generation 6 and
// last success 4 is wiped if not yet denied; with last success 6 it is untouched. A row already
// denied matches again only if its generation is 5 or lower. The generation itself is not changed,
// so a newer claim can still commit after the wipe.
constexpr std::string_view kWipeSql =
    "UPDATE staff_management_cache SET denied=1,payload_envelope=NULL,payload_key_version=NULL,refreshed_at=NULL,"
    "last_success_generation=0 WHERE account_id=? AND shop_id=? AND last_success_generation<=? AND (denied=0 OR "
    "generation<=?)";

// The third field stays empty because this cache is addressed by account and shop alone. The
// result holds views, so the caller's strings must outlive its use.
storage::CacheScope scope_of(std::string_view account_id, std::string_view shop_id) noexcept {
  return storage::CacheScope{account_id, shop_id, {}};
}

}  // namespace

// With allow_denied set, a denied cache is returned with its flag instead of failing with
// Forbidden, for callers that need the state itself.
std::expected<StaffCacheState, SyncErrorCode> load_staff_management_state(storage::Database& db,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id,
                                                                          bool allow_denied) {
  auto statement = db.prepare_cached(kStateSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  statement->bind_all(account_id, shop_id);
  const auto step = statement->step();
  // The query yields a row even for an unknown shop, so an end without a row is treated as a
  // failure.
  if (!step || *step != storage::StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const storage::Row row = statement->row();

  QV_TRY(const std::int64_t linked, storage::row_integer(row, 0));
  // Judged before the remaining columns, so an unlinked shop gets this error whatever else is
  // stored for it.
  if (linked != 1) return std::unexpected(SyncErrorCode::ShopNotAvailable);

  StaffCacheState out;
  QV_TRY(const auto generation, storage::row_optional_integer(row, 1));
  QV_TRY(const auto last_success, storage::row_optional_integer(row, 2));
  QV_TRY(const auto denied, storage::row_optional_integer(row, 3));
  // Without a cache row the joined columns are NULL and both numbers become 0, so the caller sees
  // a cache that has had no success.
  out.generation = generation.value_or(0);
  out.last_success_generation = last_success.value_or(0);
  // An empty optional does not equal 1, so a missing cache row counts as not denied.
  out.denied = denied == std::optional<std::int64_t>(1);
  QV_TRY(out.payload_envelope, storage::row_optional_blob(row, 4));
  QV_TRY(out.payload_key_version, storage::row_optional_integer(row, 5));
  QV_TRY(out.refreshed_at, storage::row_optional_text(row, 6));
  // Only the first joined row is read, so this count is what tells the caller whether there was no
  // shop record, exactly one, or several.
  QV_TRY(out.shop_record_count, storage::row_integer(row, 7));
  QV_TRY(out.shop_record_key, storage::row_optional_text(row, 8));
  QV_TRY(out.shop_payload_envelope, storage::row_optional_blob(row, 9));
  QV_TRY(out.shop_payload_key_version, storage::row_optional_integer(row, 10));
  QV_TRY(out.shop_resource_state, storage::row_optional_text(row, 11));
  QV_TRY(const std::int64_t forbidden, storage::row_integer(row, 12));
  out.shop_sync_forbidden = forbidden != 0;

  // Comes after the decoding, so a column that cannot be read is reported ahead of the denial.
  if (out.denied && !allow_denied) return std::unexpected(SyncErrorCode::Forbidden);
  return out;
}

// The returned number is the one to hand to the commit or wipe that follows; a commit with any
// other number does not match the row.
std::expected<std::int64_t, SyncErrorCode> bump_staff_management_generation(storage::Database& db,
                                                                            std::string_view account_id,
                                                                            std::string_view shop_id) {
  return storage::claim_cache_generation(db, storage::CacheFamily::StaffManagement, scope_of(account_id, shop_id));
}

// A result of 0 is not a failure: the claim was overtaken, the cache row is absent or the shop is
// no longer linked.
std::expected<std::int64_t, SyncErrorCode> commit_staff_snapshot(storage::Database& db, std::string_view account_id,
                                                                 std::string_view shop_id,
                                                                 std::int64_t claimed_generation,
                                                                 const storage::Bytes& envelope,
                                                                 std::string_view refreshed_at) {
  auto statement = db.prepare_cached(kCommitSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  // Plain placeholders take one value each, so repeated values are bound repeatedly. The claimed
  // generation goes in first as the new last success and later as the condition; account and shop
  // serve the update and then the EXISTS.
  statement->bind_all(claimed_generation, envelope, kStaffKeyVersion, refreshed_at, account_id, shop_id,
                      claimed_generation, account_id, shop_id);
  if (!statement->run()) return std::unexpected(SyncErrorCode::Database);
  return static_cast<std::int64_t>(db.changes());
}

std::expected<std::int64_t, SyncErrorCode> wipe_staff_snapshot(storage::Database& db, std::string_view account_id,
                                                               std::string_view shop_id,
                                                               std::int64_t claimed_generation) {
  auto statement = db.prepare_cached(kWipeSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  // The claimed generation is bound twice, once against the last success and once against the
  // row's current generation.
  statement->bind_all(account_id, shop_id, claimed_generation, claimed_generation);
  if (!statement->run()) return std::unexpected(SyncErrorCode::Database);
  return static_cast<std::int64_t>(db.changes());
}

std::expected<void, SyncErrorCode> apply_staff_denial(storage::Database& db, std::string_view account_id,
                                                      std::string_view shop_id, std::int64_t generation) {
  auto denied = storage::deny_cache(db, storage::CacheFamily::StaffManagement, scope_of(account_id, shop_id),
                                    generation);
  // A shop unlinked meanwhile has nothing left to deny.
  if (!denied && denied.error() == SyncErrorCode::ShopNotAvailable) return {};
  // Other failures are all reported as Database, so callers do not see the finer code from
  // deny_cache.
  if (!denied) return std::unexpected(SyncErrorCode::Database);
  return {};
}

}  // namespace qv::shop_settings
