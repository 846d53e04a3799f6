/*
 * Reads one page of reviews from the local mirror and answers it as JSON text.
 * local_customer_reviews does the admission work, collecting the session, slot, lock, connection
 * and key, and read_customer_reviews_page turns rows into items under them. Everything held is
 * dropped before the session is checked a second time, and the page is answered only if that check
 * passes too.
 */
#include "domains/customers/review_reads.h"

#include <utility>
#include <vector>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/json.h"
#include "domains/customers/review_document.h"
#include "storage/canonical_records.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kReviews = "reviews";

// An absent limit becomes the default, and a limit out of range is refused, not clamped: none
// gives 100, 200 passes, 0 and 201 are InvalidRequest.
std::expected<std::uint32_t, SyncErrorCode> review_page_limit(std::optional<std::uint32_t> limit) {
  const std::uint32_t value = limit.value_or(kDefaultReviewPageLimit);
  if (value < 1 || value > kMaxReviewPageLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  return value;
}

}  // namespace

std::optional<storage::PayloadKey> review_payload_key(const storage::PayloadKeyring& keyring,
                                                      std::string_view account_id) {
  auto key = storage::load_payload_key(keyring, account_id);
  // A failed load and a loaded "no key" are folded into one empty result, so callers cannot tell
  // them apart and treat both as records that do not open.
  if (!key || !*key) return std::nullopt;
  return std::move(**key);
}

std::expected<std::string, SyncErrorCode> read_customer_reviews_page(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::uint32_t limit, std::uint32_t offset) {
  QV_TRY(const storage::CanonicalRecordPage page,
         storage::load_canonical_record_page(db, account_id, shop_id, kReviews, limit, offset));
  std::vector<CustomerReviewItem> items;
  items.reserve(page.rows.size());
  // Counts this page only, unlike "total". Five rows of which three read, one is deleted and one
  // does not open give three items and unopened 1, so a client cannot derive the number of rows
  // from the answer.
  std::int64_t unopened = 0;
  for (const storage::CanonicalRecordRow& row : page.rows) {
    ReviewReading reading = read_review_document(keyring, key, account_id, shop_id, row);
    switch (reading.outcome) {
      case ReviewReadOutcome::Read: items.push_back(std::move(reading.item)); break;
      case ReviewReadOutcome::Unreadable: ++unopened; break;
      case ReviewReadOutcome::Skipped: break;  // a deleted review leaves no trace
    }
  }
  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("total", page.total);
  out.member("limit", std::uint64_t{limit});
  out.member("offset", std::uint64_t{offset});
  out.member("unopened", unopened);
  // Items keep the order of the rows, since the loop above only appends and leaves gaps out.
  out.key("items").begin_array();
  for (const CustomerReviewItem& item : items) write_customer_review_item(out, item);
  out.end_array();
  out.end_object();
  return out.take();
}

std::expected<std::string, SyncErrorCode> local_customer_reviews(const CustomerReadServices& services,
                                                                 const sync::LocalPageRequest& request,
                                                                 std::stop_token stop) {
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  // The limit is checked once the slot is held, so a refused slot answers
  // first; the shop is locked only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const std::uint32_t limit, review_page_limit(request.limit));
  // The offset has no upper bound here; it goes to the storage query as given and is echoed in the
  // answer.
  const std::uint32_t offset = request.offset.value_or(0);

  // Declared outside the block so the result outlives it. The block's end drops the scope, and
  // with it the slot, the lock and the connection, before the session is checked again.
  std::expected<std::string, SyncErrorCode> answer;
  {
    QV_TRY(FairRwLock::Guard shop_lock, services.shared.scope_locks.lock(sync::ScopeKey{account_id, shop_id},
                                                                         FairRwLock::Mode::Shared, stop));
    const sync::AccountStoreLocation location = services.location();
    QV_TRY(const storage::AccountDatabasePaths paths,
           storage::account_database_paths(location.folders, location.legacy, account_id));
    QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
    // Takes over the slot acquired outside the block as well as the lock and the lease's parts, so
    // one object now decides how long all of them are held.
    sync::LocalCommandScope scope(std::move(slot), std::move(shop_lock), std::move(lease.store),
                                  std::move(lease.ticket));
    const std::optional<storage::PayloadKey> key = review_payload_key(*services.keyring, account_id);
    // The key pointer refers to the local `key` above, which stays alive for the whole call.
    answer = read_customer_reviews_page(scope.database(), *services.keyring, key ? &*key : nullptr, account_id,
                                        shop_id, limit, offset);
  }
  // A failed page keeps its own error code; the second session check could otherwise replace it.
  if (!answer) return answer;
  // The account may have changed while the page was read.
  QV_TRY_VOID(sync::require_active_session(services.auth, request.expected_account_id, stop));
  return answer;
}

}  // namespace qv::customers
