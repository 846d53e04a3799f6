/*
 * Downloads a shop's whole review source list twice, compares the two copies and stores the agreed
 * one as a sealed snapshot. refresh_review_sources_cache drives it: it claims a generation, calls
 * fetch_review_sources for each copy, then seals and commits at that generation. The fetch walks
 * the pages through a shared page state and rechecks the account's grant around the platform call.
 * A refusal of access goes through deny_at, which denies the cache at the claimed generation. The
 * answer is read back from the cache after the commit, not built from the download.
 */
#include "domains/customers/review_sources_refresh.h"

#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/time.h"
#include "domains/customers/review_sources_cache.h"
#include "session/command_prologue.h"
#include "session/payload_keys.h"
#include "storage/sealed_payload.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

// The denial's own failure, or Forbidden once the cache is denied.
SyncErrorCode deny_at(const ReviewSourcesRefreshServices& services, std::string_view account_id,
                      std::string_view shop_id, std::int64_t generation, std::stop_token stop) {
  // Passing the refresh's own generation ties the denial to this run, so none has to be claimed
  // for it. The caller gets the denial's error when the denial itself fails, since Forbidden would
  // suggest that the cache is already denied.
  auto denied = deny_review_sources_cache(services.reads, account_id, shop_id, generation, std::move(stop));
  return denied ? SyncErrorCode::Forbidden : denied.error();
}

// The account must still hold the reviews grant; losing it denies the cache
// at the refresh's generation.
std::expected<void, SyncErrorCode> recheck_review_source_access(const ReviewSourcesRefreshServices& services,
                                                                std::string_view account_id,
                                                                std::string_view shop_id, std::int64_t generation,
                                                                std::stop_token stop) {
  // Only Forbidden leads to a denial. A changed session, a cancellation or an invalid id goes back
  // unchanged and leaves the cache as it was.
  auto permissions = review_source_permissions(services.reads, account_id, shop_id, stop);
  if (permissions) return {};
  if (permissions.error() != SyncErrorCode::Forbidden) return std::unexpected(permissions.error());
  return std::unexpected(deny_at(services, account_id, shop_id, generation, std::move(stop)));
}

// The ascending sort by id gives both downloads the same order. Without a fixed order, offsets
// could skip or repeat sources, and the page by page comparison of the two copies could fail on an
// unchanged list.
sync::ApiRequest page_request(std::string_view account_id, std::string_view shop_id, std::uint64_t offset) {
  sync::ApiRequest call;
  call.operation = "reviews.sources.list";
  call.expected_account_id = std::string(account_id);
  call.params.emplace("shop_id", std::string(shop_id));
  call.query.emplace("offset", std::to_string(offset));
  call.query.emplace("limit", std::to_string(kReviewSourcesPageSize));
  call.query.emplace("sortBy", "id");
  call.query.emplace("sortDesc", "false");
  return call;
}

// The sealed snapshot of `pages`, checked once more as a whole.
std::expected<storage::Bytes, SyncErrorCode> seal_review_sources_snapshot(const storage::PayloadKeyring& keyring,
                                                                         const storage::PayloadKey& key,
                                                                         std::string_view account_id,
                                                                         std::string_view shop_id,
                                                                         const ReviewSourcesSource& source) {
  QV_TRY_VOID(validate_review_sources_source(source, shop_id));
  QV_TRY(std::string plaintext, serialize_review_sources_pages(source));
  const storage::SealContext context{std::string(account_id), std::string(shop_id),
                                     std::string(kReviewSourcesSealScope), std::string(kReviewSourcesRecordKey), 1};
  auto sealed = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
  // Wiped before the result is looked at, so a failed seal leaves no clear text in this buffer
  // either. It has to come after seal_payload, which reads from this very allocation.
  crypto::wipe_allocation(plaintext);
  if (!sealed) return std::unexpected(SyncErrorCode::Internal);
  return storage::Bytes(sealed->begin(), sealed->end());
}

}  // namespace

// Returns the collected pages once the page validation reports the list complete. Each call starts
// with a fresh state, so the second download repeats the first from offset 0 and shares nothing
// with it.
std::expected<json::Array, SyncErrorCode> fetch_review_sources(const ReviewSourcesRefreshServices& services,
                                                              std::string_view account_id, std::string_view shop_id,
                                                              std::int64_t generation, std::stop_token stop) {
  if (!services.platform_call || services.api_error == nullptr) return std::unexpected(SyncErrorCode::Internal);
  ReviewSourcePageState state;
  // At most five pages of 200 make the largest list; the validation ends
  // the loop long before this bound.
  for (std::uint64_t page = 0; page <= kMaxReviewSources / kReviewSourcesPageSize; ++page) {
    if (stop.stop_requested()) return std::unexpected(SyncErrorCode::Cancelled);
    QV_TRY_VOID(recheck_review_source_access(services, account_id, shop_id, generation, stop));
    // The offset is the number of sources the validation has counted so far: 0 for the first page,
    // then 200 after a full one.
    auto answer = services.platform_call(page_request(account_id, shop_id, state.seen), stop);
    // Runs before the answer is looked at, so a page or an error that arrives after the grant was
    // lost is dropped and the cache is denied.
    QV_TRY_VOID(recheck_review_source_access(services, account_id, shop_id, generation, stop));
    if (!answer) {
      // Both codes mean that the platform refuses access, so they deny the cache even though the
      // local grant check just passed. Other API errors are only mapped and returned.
      if (answer.error() == sync::ApiErrorCode::Forbidden || answer.error() == sync::ApiErrorCode::ScopeNotGranted) {
        return std::unexpected(deny_at(services, account_id, shop_id, generation, stop));
      }
      return std::unexpected(services.api_error(answer.error()));
    }
    QV_TRY(const bool complete, validate_review_source_page(state, shop_id, std::move(*answer)));
    if (complete) return std::move(state.pages);
  }
  // Reached only when every allowed page passed its check and none completed the list.
  return std::unexpected(SyncErrorCode::InvalidResponse);
}

std::expected<std::string, SyncErrorCode> refresh_review_sources_cache(const ReviewSourcesRefreshServices& services,
                                                                      const sync::ReviewSourcesRequest& request,
                                                                      std::stop_token stop) {
  const CustomerReadServices& reads = services.reads;
  const std::string_view account_id = request.expected_account_id;
  const std::string_view shop_id = request.shop_id;
  if (!reads.keyring || !reads.location) return std::unexpected(SyncErrorCode::Internal);

  std::int64_t generation = 0;
  // Slot and store are declared outside the block so that they outlive the access check. The slot
  // then stays held until the function returns.
  sync::OperationSlotGuard run_slot;
  std::optional<storage::AccountStore> store;
  {
    // The check ignores an existing denial, so a refresh can bring a denied cache back once access
    // is granted again. "read" needs neither a source nor a revision, hence the two empty
    // arguments.
    QV_TRY(ReviewSourceGrant access,
           authorize_review_source_action(reads, account_id, shop_id, true, "read", std::nullopt, std::nullopt,
                                          services.clock, stop));
    // Taken while the access check still holds its own slot, so the account is never without one
    // between the check and the download.
    QV_TRY(run_slot, reads.shared.operation_slots.acquire_operation_slot(account_id));
    QV_TRY(storage::AccountStore opened, sync::open_account_store_at(reads.location(), account_id));
    store.emplace(std::move(opened));
    // Claimed after the access check and before the first request. A later refresh or a denial
    // moves the generation on, and this run's commit then no longer matches.
    QV_TRY(generation, bump_review_sources_generation(store->database(), account_id, shop_id));
    // The access check's slot and shop lock go before the platform is
    // asked: a denial meanwhile must not wait for this download.
  }

  QV_TRY(json::Array first, fetch_review_sources(services, account_id, shop_id, generation, stop));
  ReviewSourcesSource source{{}};
  {
    // The first copy lives only in this block, so it is gone before the snapshot is sealed. It is
    // validated as a whole too, because the fetch checked it only page by page.
    ReviewSourcesSource checked{std::move(first)};
    QV_TRY_VOID(validate_review_sources_source(checked, shop_id));
    if (services.hooks.between_fetches) services.hooks.between_fetches();
    QV_TRY(json::Array second, fetch_review_sources(services, account_id, shop_id, generation, stop));
    source.pages = std::move(second);
    QV_TRY_VOID(validate_review_sources_source(source, shop_id));
    // A list that changed between the reads may have shifted sources
    // across the pages of either read.
    if (!(json::Value(std::move(checked.pages)) == json::Value(source.pages))) {
      // Nothing has been stored at this point, so the earlier snapshot stays and the caller may
      // simply refresh again.
      return std::unexpected(SyncErrorCode::Cancelled);
    }
  }
  if (services.hooks.before_commit) services.hooks.before_commit();

  {
    // Access is checked again because the downloads ran without the shop's lock. The grant stays
    // in scope until the commit is done, so a denial, which needs that lock alone, cannot slip in
    // between check and commit.
    QV_TRY(ReviewSourceGrant access,
           authorize_review_source_action(reads, account_id, shop_id, true, "read", std::nullopt, std::nullopt,
                                          services.clock, stop));
    QV_TRY(const storage::PayloadKey key,
           sync::get_or_create_payload_key(*reads.keyring, store->database(), account_id));
    QV_TRY(const storage::Bytes envelope,
           seal_review_sources_snapshot(*reads.keyring, key, account_id, shop_id, source));
    const auto refreshed_at = time::format_utc_millis(services.clock ? services.clock() : time::now());
    if (!refreshed_at) return std::unexpected(SyncErrorCode::Internal);
    QV_TRY_VOID(commit_review_sources_snapshot(store->database(), account_id, shop_id, generation, envelope,
                                               *refreshed_at));
  }
  // The refresh's own connection is closed before the read below works on the cache.
  store.reset();
  // A denial that lands after the commit is seen by this read, so the caller then gets Forbidden
  // and not the list just stored.
  QV_TRY(const ReviewSourcesView view, read_review_sources(reads, account_id, shop_id, stop));
  return serialize_review_sources_view(view);
}

}  // namespace qv::customers
