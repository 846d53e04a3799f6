/*
 * Downloads a shop's staff list and replaces the stored snapshot with it. The entry function loads
 * the old snapshot, takes the account's operation slot and claims a generation; the steps after
 * the claim then fetch both lists twice, compare them, authorize again, seal and commit. Each
 * fetch walks its list page by page and hands every answer to the page rules in staff_source. One
 * control record runs through all of it: it carries the claim that wipes, denials and the commit
 * are tied to, and remembers whether the old list was cleared.
 */
#include "domains/shop_settings/staff_refresh.h"

#include <optional>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "domains/shop_settings/staff_cache.h"
#include "session/command_prologue.h"
#include "session/payload_keys.h"
#include "storage/sealed_payload.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

// The denial's own failure, or Forbidden once the cache is denied.
SyncErrorCode deny_at(const StaffRefreshServices& services, std::string_view account_id, std::string_view shop_id,
                      std::int64_t generation, std::stop_token stop) {
  auto denied = deny_staff_management_cache(services.reads, account_id, shop_id, generation, std::move(stop));
  return denied ? SyncErrorCode::Forbidden : denied.error();
}

// The account must still hold the staff grant; losing it denies the cache
// at the refresh's claim.
std::expected<void, SyncErrorCode> recheck_staff_access(const StaffRefreshServices& services,
                                                        std::string_view account_id, std::string_view shop_id,
                                                        std::int64_t generation, std::stop_token stop) {
  auto access = check_staff_access(services.reads, account_id, shop_id, stop);
  if (access) return {};
  // Other failures, such as a cancelled check, prove nothing about the grant, so they pass through
  // and leave the cache undenied.
  if (access.error() != SyncErrorCode::Forbidden) return std::unexpected(access.error());
  return std::unexpected(deny_at(services, account_id, shop_id, generation, std::move(stop)));
}

// The page checks rely on this order: they refuse a page whose ids do not rise past the last
// accepted one. Offset 200 asks for the 201st to the 300th entry.
sync::ApiRequest page_request(std::string_view account_id, std::string_view shop_id, bool pending,
                              std::uint64_t offset) {
  sync::ApiRequest call;
  call.operation = "shop.staff.list";
  call.expected_account_id = std::string(account_id);
  call.params.emplace("shop_id", std::string(shop_id));
  call.query.emplace("offset", std::to_string(offset));
  call.query.emplace("limit", std::to_string(kStaffPageSize));
  call.query.emplace("sortBy", "id");
  call.query.emplace("sortDesc", "false");
  call.query.emplace("pending", pending ? "true" : "false");
  return call;
}

// Looks at an answer no rule has checked yet, hence the object test. Only a count that is present
// and null means a shrunken view; a missing count gives false here and is refused by
// check_staff_page right after.
bool shows_only_self(const json::Value& page) {
  const json::Value* count = page.is_object() ? page.find("staff_count") : nullptr;
  return count != nullptr && count->is_null();
}

// Clears the full list stored before this refresh once the account sees
// only itself, so the old list is not kept beside the new, smaller one. The
// shop's lock is taken exclusively: no reader sees the snapshot go.
std::expected<void, SyncErrorCode> wipe_old_snapshot(const StaffRefreshServices& services, storage::Database& db,
                                                     std::string_view account_id, std::string_view shop_id,
                                                     StaffRefreshControl& control, std::stop_token stop) {
  auto lock = services.reads.shared.scope_locks.lock(sync::ScopeKey{std::string(account_id), std::string(shop_id)},
                                                     FairRwLock::Mode::Exclusive, stop);
  if (!lock) return std::unexpected(lock.error());
  // The grant may have been lost while this call waited for the lock, so it is checked again
  // before anything is cleared.
  QV_TRY(const StaffAccess access, check_staff_access(services.reads, account_id, shop_id, stop));
  (void)access;
  QV_TRY(const std::int64_t changed, wipe_staff_snapshot(db, account_id, shop_id, control.generation));
  if (changed != 1) return std::unexpected(SyncErrorCode::Cancelled);
  // Both flags change only after the wipe took effect. Later pages, whose count is null too, then
  // skip the wipe, and the entry function knows that any further failure must read as Forbidden.
  control.check_visibility = false;
  control.wiped = true;
  return {};
}

// Steps after the claim; the caller turns any failure after a wipe into
// Forbidden.
std::expected<std::string, SyncErrorCode> refresh_after_claim(const StaffRefreshServices& services,
                                                              storage::Database& db, std::string_view account_id,
                                                              std::string_view shop_id, const StaffAccess& viewer,
                                                              StaffRefreshControl& control, std::stop_token stop) {
  StaffSource first;
  QV_TRY(first.members, fetch_staff_list(services, db, account_id, shop_id, false, control, stop));
  QV_TRY(first.invites, fetch_staff_list(services, db, account_id, shop_id, true, control, stop));
  // A first read that breaks the whole-source rules ends the refresh before a second round of
  // platform calls is spent.
  QV_TRY_VOID(validate_staff_source(first, shop_id));
  if (services.hooks.between_reads) services.hooks.between_reads();
  // The second read exposes changes the page rules cannot see. If an early member leaves and a new
  // one joins between two pages, the total stays 250, but the 101st entry slides to place 100 and
  // the first read misses it; the second read has it, and the two differ.
  StaffSource second;
  QV_TRY(second.members, fetch_staff_list(services, db, account_id, shop_id, false, control, stop));
  QV_TRY(second.invites, fetch_staff_list(services, db, account_id, shop_id, true, control, stop));
  QV_TRY_VOID(validate_staff_source(second, shop_id));
  // The list changed during the refresh: entries may have shifted across
  // the pages of either read.
  if (staff_sources_differ(first, second)) return std::unexpected(SyncErrorCode::Cancelled);
  // Runs on the second read because that is the one sealed and committed below.
  QV_TRY_VOID(check_self_visible_members(second.members, viewer.viewer_user_id));
  if (services.hooks.before_commit) services.hooks.before_commit();

  {
    // The grant must live to the end of this block: the shop lock is held shared from here to the
    // commit, so a wipe, which needs it exclusively, cannot slip in between.
    QV_TRY(StaffGrant grant, authorize_staff_action(services.reads, account_id, shop_id, std::nullopt, std::nullopt,
                                                    "read", true, stop));
    QV_TRY(const StaffAccess again, check_staff_access(services.reads, account_id, shop_id, stop));
    // The whole access record is compared with the one taken before the claim, so a download made
    // for one viewer is not stored after the viewer's access changed.
    if (again != viewer) return std::unexpected(SyncErrorCode::AuthenticationChanged);
    QV_TRY(const storage::PayloadKey key, sync::get_or_create_payload_key(*services.reads.keyring, db, account_id));
    QV_TRY(const storage::Bytes envelope,
           seal_staff_source(*services.reads.keyring, key, account_id, shop_id, second));
    // Taken after the download, so the stored time is that of the commit and not of the first
    // request.
    const auto refreshed_at = time::format_utc_millis(services.clock ? services.clock() : time::now());
    if (!refreshed_at) return std::unexpected(SyncErrorCode::Internal);
    QV_TRY(const std::int64_t changed,
           commit_staff_snapshot(db, account_id, shop_id, control.generation, envelope, *refreshed_at));
    // A newer claim or a denial came in between, or the shop was unlinked.
    if (changed != 1) return std::unexpected(SyncErrorCode::Cancelled);
  }
  // The answer is read back from the store, after the block above has ended. If this read fails
  // the caller gets an error, yet the committed snapshot stays.
  QV_TRY(const StaffManagementSnapshot snapshot, read_staff_snapshot(services.reads, account_id, shop_id, stop));
  return serialize_staff_snapshot(snapshot);
}

}  // namespace

// Advances by progress.offset, which the page check moves, while the loop counter only bounds the
// rounds. A list of 250 takes requests at 0, 100 and 200, and its third page, with 50 entries,
// completes it. An empty list still takes one request.
std::expected<json::Array, SyncErrorCode> fetch_staff_list(const StaffRefreshServices& services,
                                                           storage::Database& db, std::string_view account_id,
                                                           std::string_view shop_id, bool pending,
                                                           StaffRefreshControl& control, std::stop_token stop) {
  if (!services.platform_call || services.api_error == nullptr) return std::unexpected(SyncErrorCode::Internal);
  StaffListProgress progress;
  progress.pending = pending;
  // 50 pages of 100 make the longest list; the page checks end the loop
  // before this bound.
  for (std::uint64_t page = 0; page <= kMaxStaffMembers / kStaffPageSize; ++page) {
    if (stop.stop_requested()) return std::unexpected(SyncErrorCode::Cancelled);
    // Checked before the call so that nothing is requested for an account without the grant, and
    // again after it because the grant can go while the platform answers.
    QV_TRY_VOID(recheck_staff_access(services, account_id, shop_id, control.generation, stop));
    auto answer = services.platform_call(page_request(account_id, shop_id, pending, progress.offset), stop);
    if (!answer) {
      // Only these two codes count as a refusal of access and deny the cache; every other failure
      // is mapped for the page and leaves the cache undenied.
      if (answer.error() == sync::ApiErrorCode::Forbidden || answer.error() == sync::ApiErrorCode::ScopeNotGranted) {
        return std::unexpected(deny_at(services, account_id, shop_id, control.generation, stop));
      }
      return std::unexpected(services.api_error(answer.error()));
    }
    QV_TRY_VOID(recheck_staff_access(services, account_id, shop_id, control.generation, stop));
    // Must come before check_staff_page, which takes the answer by move. It also means the old
    // list goes even when this page is then refused.
    if (control.check_visibility && shows_only_self(*answer)) {
      QV_TRY_VOID(wipe_old_snapshot(services, db, account_id, shop_id, control, stop));
    }
    QV_TRY(const bool done, check_staff_page(progress, shop_id, std::move(*answer)));
    if (done) return std::move(progress.pages);
  }
  return std::unexpected(SyncErrorCode::InvalidResponse);
}

std::expected<storage::Bytes, SyncErrorCode> seal_staff_source(const storage::PayloadKeyring& keyring,
                                                               const storage::PayloadKey& key,
                                                               std::string_view account_id, std::string_view shop_id,
                                                               const StaffSource& source) {
  QV_TRY_VOID(validate_staff_source(source, shop_id));
  std::string plaintext = serialize_staff_source(source);
  const storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(kStaffSealScope),
                                     std::string(kStaffRecordKey), static_cast<std::uint32_t>(kStaffKeyVersion)};
  // The result is kept aside so that the plaintext is wiped on success and on failure alike,
  // before either return.
  auto sealed = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
  crypto::wipe_allocation(plaintext);
  if (!sealed) return std::unexpected(SyncErrorCode::Configuration);
  return storage::Bytes(sealed->begin(), sealed->end());
}

std::expected<std::string, SyncErrorCode> refresh_staff_management_cache(const StaffRefreshServices& services,
                                                                        const sync::StaffManagementRequest& request,
                                                                        std::stop_token stop) {
  const StaffServices& reads = services.reads;
  const std::string_view account_id = request.expected_account_id;
  const std::string_view shop_id = request.shop_id;
  // Both are used further down without another test: the location is called to open the store, the
  // keyring is dereferenced for the commit.
  if (!reads.keyring || !reads.location) return std::unexpected(SyncErrorCode::Internal);

  // These four outlive the block below because the steps after the claim still need them; the
  // loaded snapshot, with whatever it holds, ends at the block's brace.
  StaffRefreshControl control;
  StaffAccess viewer;
  sync::OperationSlotGuard run_slot;
  std::optional<storage::AccountStore> store;
  {
    // A refresh is how a denied cache is served again: the stored snapshot
    // is read with denied rows allowed.
    auto loaded = load_staff_snapshot(reads, account_id, shop_id, true, stop);
    if (!loaded) {
      if (loaded.error() != SyncErrorCode::Forbidden) return std::unexpected(loaded.error());
      // No generation has been claimed yet, so the denial is given none. If the denial itself
      // fails, that failure is returned instead of Forbidden.
      QV_TRY_VOID(deny_staff_management_cache(reads, account_id, shop_id, std::nullopt, stop));
      return std::unexpected(SyncErrorCode::Forbidden);
    }
    QV_TRY(viewer, check_staff_access(reads, account_id, shop_id, stop));
    QV_TRY(run_slot, reads.shared.operation_slots.acquire_operation_slot(viewer.account_id));
    QV_TRY(storage::AccountStore opened, sync::open_account_store_at(reads.location(), viewer.account_id));
    store.emplace(std::move(opened));
    // The claim comes last, after the access check, the slot and the store. A refresh that fails
    // on any of those has not moved the generation and so cannot displace another claim.
    QV_TRY(control.generation, bump_staff_management_generation(store->database(), viewer.account_id, shop_id));
    // Arms the wipe only when the old snapshot was a full one; otherwise there is no full list to
    // clear.
    control.check_visibility = loaded->snapshot.visibility == "full";
    // The read's slot and shop lock go before the platform is asked: a
    // wipe or a denial meanwhile takes that lock exclusively.
  }

  auto answer = refresh_after_claim(services, store->database(), viewer.account_id, shop_id, viewer, control, stop);
  // The account lost the full view and the old list is gone: whatever went
  // wrong afterwards, the page must not think the old list still stands.
  if (!answer && control.wiped) return std::unexpected(SyncErrorCode::Forbidden);
  return answer;
}

}  // namespace qv::shop_settings
