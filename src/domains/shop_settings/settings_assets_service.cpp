/*
 * Answers a settings-assets command for one page of one shop, with or without a fresh fetch.
 * run_settings_assets_request checks the request, session and grant, enters the account's local
 * command scope, and calls refresh_page when `refresh` is set. Both paths then end in the same
 * cache read, so a fetched page reaches the caller as the stored row, opened and checked again.
 * The query key computed before the fetch names the row for both the write and the read. Failures
 * travel as SyncErrorCode and the first one ends the command.
 */
#include "domains/shop_settings/settings_assets_service.h"

#include <algorithm>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/time.h"
#include "domains/shop_settings/settings_assets_store.h"
#include "session/payload_keys.h"
#include "storage/feature_cache.h"

namespace qv::shop_settings {
namespace {

using sync::SettingsAssetsKind;
using sync::SyncErrorCode;

// Verification pages need the write scope even for a cache-only read, because the grant check runs
// before the two paths part.
constexpr std::string_view kShopWriteScope = "backoffice:shop:write";
constexpr std::string_view kShopReadScope = "backoffice:shop:read";

sync::ApiRequest platform_request(std::string_view account_id, std::string_view shop_id,
                                  const sync::SettingsAssetsRequest& request, SettingsAssetsKind kind) {
  sync::ApiRequest call;
  // The call carries the account it was built for, so it does not depend on whichever account is
  // active when it is sent.
  call.expected_account_id = std::string(account_id);
  call.params.emplace("shop_id", std::string(shop_id));
  // Fonts send no paging or search: check_settings_assets_request has already pinned those fields
  // to one fixed set, so they could not change the answer.
  if (kind == SettingsAssetsKind::Fonts) {
    call.operation = "shop.font.catalogue";
    return call;
  }
  call.operation = "shop.verification.page";
  call.query.emplace("limit", std::to_string(request.limit));
  call.query.emplace("offset", std::to_string(request.offset));
  call.query.emplace("search", request.search);
  // The offset needs a fixed order to mean anything. With limit 10 and offset 20 this asks for the
  // 21st to 30th record by ascending id.
  call.query.emplace("sortBy", "id");
  call.query.emplace("sortDesc", "false");
  return call;
}

// The signed-in account must be the snapshot's active one and hold the
// kind's scope.
std::expected<void, SyncErrorCode> require_kind_grant(auth::AuthService& auth, std::string_view account_id,
                                                      SettingsAssetsKind kind, std::stop_token stop) {
  auto snapshot = auth.accounts_snapshot(std::move(stop));
  if (!snapshot) return std::unexpected(sync::active_account_sync_error(snapshot.error()));
  // Tested before the scope, so a switched or missing active account is reported as
  // AuthenticationChanged and not as Forbidden.
  if (!snapshot->active_account_id || *snapshot->active_account_id != account_id) {
    return std::unexpected(SyncErrorCode::AuthenticationChanged);
  }
  const auto entry = std::ranges::find(snapshot->accounts, account_id, &auth::AccountSnapshot::id);
  // An active id without an entry in the account list becomes null, which has_shop_scope turns
  // into false and so into Forbidden. The pointer refers into `snapshot` and must not outlive it.
  const auth::AccountSnapshot* account = entry == snapshot->accounts.end() ? nullptr : &*entry;
  if (!has_shop_scope(account, kind)) return std::unexpected(SyncErrorCode::Forbidden);
  return {};
}

// Fetches, checks, seals and commits one page at `generation`. The
// platform's refusal of the account refuses the kind.
std::expected<void, SyncErrorCode> refresh_page(const SettingsAssetsServices& services, storage::Database& db,
                                                const sync::SettingsAssetsRequest& request,
                                                std::string_view account_id, std::string_view shop_id,
                                                SettingsAssetsKind kind, std::string_view query_key,
                                                std::stop_token stop) {
  // These two services are checked here because a cache-only command works without them. The check
  // precedes the claim, so a missing service does not use up a generation.
  if (!services.platform_call || services.api_error == nullptr) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(const std::int64_t generation, claim_settings_assets_generation(db, account_id, shop_id, kind));
  auto answer = services.platform_call(platform_request(account_id, shop_id, request, kind), stop);
  // The session is confirmed before the answer is looked at. Otherwise a refusal that arrives
  // after an account change would still be recorded below.
  QV_TRY_VOID(sync::require_active_session(services.auth, request.expected_account_id, stop));
  if (!answer) {
    // These two codes alone refuse the kind. Other failures leave the cached pages as they are and
    // go through the error map. If recording the refusal fails, that error is returned in place of
    // Forbidden.
    if (answer.error() == sync::ApiErrorCode::ScopeNotGranted || answer.error() == sync::ApiErrorCode::Forbidden) {
      QV_TRY_VOID(deny_settings_assets(db, account_id, shop_id, kind, generation));
      return std::unexpected(SyncErrorCode::Forbidden);
    }
    return std::unexpected(services.api_error(answer.error()));
  }
  // Checked and rebuilt before sealing, so what gets stored is the normalized page and not the
  // platform's raw answer.
  QV_TRY(const json::Value page,
         normalize_settings_assets_page(kind, *answer, request.limit, request.offset, request.search, shop_id));
  // Declared outside the block because the commit needs the envelope after the key copy is gone.
  storage::SealedPayload envelope;
  {
    // The key copy wipes itself when this block ends, on every path.
    QV_TRY(const storage::PayloadKey key, sync::get_or_create_payload_key(*services.keyring, db, account_id));
    QV_TRY(envelope, seal_settings_assets_page(*services.keyring, key, account_id, shop_id, kind, query_key, page));
  }
  // The store's prune statement orders pages by this text, so its format has to sort in time
  // order.
  const auto fetched_at = time::format_utc_millis(time::now());
  if (!fetched_at) return std::unexpected(SyncErrorCode::Internal);
  // The session and the shop's access may have changed since the request was sent, so both are
  // confirmed once more right before the write.
  QV_TRY_VOID(sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY_VOID(storage::require_settings_assets_access(db, account_id, shop_id));
  return commit_settings_assets_page(db, account_id, shop_id, kind, generation, query_key, envelope, *fetched_at);
}

}  // namespace

bool has_shop_scope(const auth::AccountSnapshot* account, SettingsAssetsKind kind) {
  if (account == nullptr) return false;
  // Neither scope implies the other: an account granted just the write scope is refused for fonts.
  const std::string_view wanted = kind == SettingsAssetsKind::Verifications ? kShopWriteScope : kShopReadScope;
  return std::ranges::find(account->granted_scopes, wanted) != account->granted_scopes.end();
}

std::string serialize_settings_assets_payload(const SettingsAssetsPayload& payload) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", payload.account_id);
  w.member("shopId", payload.shop_id);
  w.optional_member("value", payload.value);
  w.optional_member("fetchedAt", payload.fetched_at);
  w.end_object();
  return w.take();
}

std::expected<SettingsAssetsPayload, SyncErrorCode> run_settings_assets_request(
    const SettingsAssetsServices& services, const sync::SettingsAssetsRequest& request, SettingsAssetsKind kind,
    bool refresh, std::stop_token stop) {
  // Range and search errors are found first, before the session is consulted or the shop lock is
  // requested.
  QV_TRY_VOID(check_settings_assets_request(request, kind));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  // From here on the account id is the one the session check returned, not the text in the
  // request.
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY_VOID(require_kind_grant(services.auth, account_id, kind, stop));
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location(), account_id,
                                   sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
  // The reference belongs to `scope`, which stays alive to the end of the function and so covers
  // the refresh and the read back.
  storage::Database& db = scope.database();
  QV_TRY_VOID(storage::require_settings_assets_access(db, account_id, shop_id));
  QV_TRY(const std::string query_key, settings_assets_query_key(request, kind));

  if (refresh) {
    QV_TRY_VOID(refresh_page(services, db, request, account_id, shop_id, kind, query_key, stop));
  }

  QV_TRY_VOID(read_settings_assets_denied(db, account_id, shop_id, kind));
  // A page that is not cached is no error: it comes back as an empty optional, and the payload
  // then leaves with both optional fields unset.
  QV_TRY(std::optional<SettingsAssetsPage> page,
         load_settings_assets_page(db, *services.keyring, account_id, shop_id, kind, query_key, request));
  QV_TRY_VOID(sync::require_active_session(services.auth, request.expected_account_id, stop));
  // A refusal that landed while the page was read wins over the page.
  QV_TRY_VOID(read_settings_assets_denied(db, account_id, shop_id, kind));

  SettingsAssetsPayload payload{account_id, shop_id, std::nullopt, std::nullopt};
  // The two fields are filled together, so a value comes with its fetch time.
  if (page) {
    payload.value = std::move(page->value);
    payload.fetched_at = std::move(page->fetched_at);
  }
  return payload;
}

std::expected<std::string, SyncErrorCode> answer_settings_assets_request(const SettingsAssetsServices& services,
                                                                         const sync::SettingsAssetsRequest& request,
                                                                         SettingsAssetsKind kind, bool refresh,
                                                                         std::stop_token stop) {
  // An error is passed on as it is, and no JSON text is written for it.
  QV_TRY(const SettingsAssetsPayload payload, run_settings_assets_request(services, request, kind, refresh, stop));
  return serialize_settings_assets_payload(payload);
}

}  // namespace qv::shop_settings
