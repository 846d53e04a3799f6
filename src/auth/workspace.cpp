#include "auth/workspace.h"

#include <algorithm>
#include <set>
#include <utility>

#include "auth/auth_service.h"
#include "auth/two_factor.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;
using sync::SyncErrorCode;

// ---- Statements -------------------------------------------------------------------

constexpr std::string_view kUpsertAccountSql =
    "INSERT INTO accounts (id, display_name, email_masked, last_authenticated_at, updated_at)"
    " VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"
    " ON CONFLICT (id) DO UPDATE SET display_name = excluded.display_name,"
    " email_masked = excluded.email_masked, last_authenticated_at = CURRENT_TIMESTAMP,"
    " updated_at = CURRENT_TIMESTAMP";

constexpr std::string_view kUpsertShopSql =
    "INSERT INTO shops (id, name, title, domain, logo_url, currency, language, payload_json,"
    " last_synced_at, updated_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"
    " ON CONFLICT (id) DO UPDATE SET name = excluded.name, title = excluded.title,"
    " domain = excluded.domain, logo_url = excluded.logo_url, currency = excluded.currency,"
    " language = excluded.language, payload_json = excluded.payload_json,"
    " last_synced_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP";

// An existing link keeps its access and its selection.
constexpr std::string_view kLinkShopSql =
    "INSERT INTO account_shops (account_id, shop_id, access_json, updated_at)"
    " VALUES (?1, ?2, '{}', CURRENT_TIMESTAMP)"
    " ON CONFLICT (account_id, shop_id) DO UPDATE SET updated_at = CURRENT_TIMESTAMP";

// Existing preferences are the merchant's and stay as they are.
constexpr std::string_view kDefaultPreferencesSql =
    "INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch,"
    " sync_on_reconnect, sensitive_mirror_enabled)"
    " VALUES (?1, ?2, 30, 1, 1, 1)"
    " ON CONFLICT (account_id, shop_id) DO NOTHING";

constexpr std::string_view kLinkedShopIdsSql = "SELECT shop_id FROM account_shops WHERE account_id = ?1";

constexpr std::string_view kUnlinkShopSql =
    "DELETE FROM account_shops WHERE account_id = ?1 AND shop_id = ?2";

constexpr std::string_view kDeleteOrphanShopSql =
    "DELETE FROM shops WHERE id = ?1"
    " AND NOT EXISTS (SELECT 1 FROM account_shops WHERE shop_id = ?2)";

constexpr std::string_view kListShopsSql =
    "SELECT s.payload_json FROM account_shops a JOIN shops s ON s.id = a.shop_id"
    " WHERE a.account_id = ?1"
    " ORDER BY COALESCE(a.last_selected_at, '') ASC, s.title COLLATE NOCASE ASC";

constexpr std::string_view kSelectedShopSql =
    "SELECT shop_id FROM account_shops WHERE account_id = ?1 AND last_selected_at IS NOT NULL"
    " ORDER BY last_selected_at DESC LIMIT 1";

constexpr std::string_view kClearSelectionSql =
    "UPDATE account_shops SET last_selected_at = NULL, updated_at = CURRENT_TIMESTAMP"
    " WHERE account_id = ?1";

constexpr std::string_view kSelectShopSql =
    "UPDATE account_shops SET last_selected_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP"
    " WHERE account_id = ?1 AND shop_id = ?2";

template <class... Args>
std::expected<void, SyncErrorCode> run(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt || !stmt->bind_all(args...).run()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

template <class... Args>
std::expected<storage::Statement, SyncErrorCode> query(storage::Database& db, std::string_view sql,
                                                       const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  stmt->bind_all(args...);
  return std::move(*stmt);
}

// Write transactions read before they write (the linked ids, the link
// check), so they take the write lock at their start: a deferred one could
// fail half-way when another connection wrote in between.
std::expected<storage::Transaction, SyncErrorCode> begin_write(storage::Database& db) {
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  return std::move(*tx);
}

std::expected<void, SyncErrorCode> commit(storage::Transaction& tx) {
  if (!tx.commit()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

std::expected<void, SyncErrorCode> record_shop(storage::Database& db, std::string_view account_id,
                                               const SafeShop& shop) {
  QV_TRY_VOID(run(db, kUpsertShopSql, shop.id, shop.name, shop.title, shop.domain, shop.icon, shop.currency,
                  shop.language, serialize_safe_shop(shop)));
  QV_TRY_VOID(run(db, kLinkShopSql, account_id, shop.id));
  return run(db, kDefaultPreferencesSql, account_id, shop.id);
}

// Unlinks the shops the complete list no longer holds. The linked ids are
// read in full before the first one goes.
std::expected<void, SyncErrorCode> unlink_missing_shops(storage::Database& db, std::string_view account_id,
                                                        const std::vector<SafeShop>& shops) {
  std::set<std::string_view> loaded;
  for (const SafeShop& shop : shops) loaded.insert(shop.id);
  QV_TRY(storage::Statement linked_query, query(db, kLinkedShopIdsSql, account_id));
  QV_TRY(const std::vector<std::string> linked, storage::collect_rows(linked_query, storage::map_shop_id_row));
  linked_query.reset();
  for (const std::string& shop_id : linked) {
    if (loaded.contains(shop_id)) continue;
    // The link's preferences, runs and mirrored data go with it through the
    // schema's cascading keys.
    QV_TRY_VOID(run(db, kUnlinkShopSql, account_id, shop_id));
    QV_TRY_VOID(run(db, kDeleteOrphanShopSql, shop_id, shop_id));
  }
  return {};
}

// What a refused shop list means for the account, once no repeat is due.
AuthErrorCode shop_list_failure(AuthService& service, const AuthService::Lock& lock,
                                std::string_view account_id, const SafeUser& user, AuthErrorCode code) {
  switch (code) {
    case Error::TwoFactorRequired: {
      // The platform wants the second factor for these very tokens: they
      // wait as the pending verification.
      auto held = service.hold_two_factor_tokens(lock, account_id);
      return held ? Error::TwoFactorRequired : held.error();
    }
    case Error::VerificationRequired:
      // A verified address that is still refused is the platform's fault,
      // not something the merchant can fix by verifying.
      return user.email_verified ? Error::Server : Error::VerificationRequired;
    default: return code;
  }
}

}  // namespace

// ---- The sign-in stage ------------------------------------------------------------

std::expected<BootstrapResult, AuthErrorCode> load_workspace(AuthService& service, std::uint16_t max_pages,
                                                             std::stop_token stop) {
  if (!service.configured()) return std::unexpected(Error::Configuration);
  QV_TRY(const AuthService::Lock lock, service.lock(stop));
  QV_TRY_VOID(service.ensure_loaded(lock));
  const std::optional<std::string> active = service.read_active_account_id(lock);
  if (!active) return std::unexpected(Error::NotAuthenticated);
  const std::string& account_id = *active;

  // Noted before the token is taken: when taking it refreshes it, the
  // generation moves on and a refusal of that new token is final.
  const std::uint64_t generation = service.generation(lock, account_id);
  QV_TRY(SecretText token, service.fresh_access_token(lock, account_id, false, stop));
  const std::optional<AuthSessionStatus> status = service.session_status(lock, account_id);
  if (!status) return std::unexpected(Error::NotAuthenticated);
  SafeUser user = status->user;

  auto shops = load_shop_list(service.sign_in_client(), service.config(), token.view(), max_pages, stop);
  if (!shops && shops.error() == Error::NotAuthenticated) {
    // A stored token the platform no longer takes gets one forced refresh
    // and one more try.
    if (service.generation(lock, account_id) != generation) {
      return std::unexpected(Error::NotAuthenticated);
    }
    QV_TRY(token, service.fresh_access_token(lock, account_id, true, stop));
    shops = load_shop_list(service.sign_in_client(), service.config(), token.view(), max_pages, stop);
  }
  if (!shops) return std::unexpected(shop_list_failure(service, lock, account_id, user, shops.error()));

  // A failed check keeps the stored profile: the shops are what matter here.
  // A refreshed one goes into the stored session first, so the next start
  // shows it too; failing to store it ends the bootstrap.
  if (auto checked = check_two_factor_status(service.sign_in_client(), service.config(), token.view(), user,
                                             stop)) {
    QV_TRY_VOID(service.replace_session_user(lock, account_id, *checked));
    user = std::move(*checked);
  }
  return BootstrapResult{std::move(user), std::move(*shops)};
}

// ---- Values -----------------------------------------------------------------------

std::uint16_t bootstrap_page_limit(std::optional<std::uint16_t> requested) noexcept {
  if (!requested) return kMaxBootstrapPages;
  return std::clamp<std::uint16_t>(*requested, 1, kMaxBootstrapPages);
}

std::string mask_email(std::string_view email) {
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos) return "***";
  std::string masked;
  if (at == 0) {
    masked = "*";
  } else {
    std::size_t end = 0;
    // The address came through a JSON reader, so it is valid UTF-8; a
    // first byte that still does not decode is hidden like the rest.
    masked = text::decode_next(email, end) ? std::string(email.substr(0, end)) : std::string("*");
  }
  masked += "***@";
  masked += email.substr(at + 1);
  return masked;
}

std::string workspace_display_name(const SafeUser& user, std::string_view account_id) {
  if (user.name) return *user.name;
  if (user.email) return *user.email;
  return std::string(account_id);
}

std::string serialize_bootstrap_result(const BootstrapResult& result) {
  json::Writer writer;
  writer.begin_object().key("user");
  write_safe_user(writer, result.user);
  write_shops_field(writer, result.shops.shops);
  writer.key("total").unsigned_integer(result.shops.total);
  writer.end_object();
  return writer.take();
}

AuthErrorCode bootstrap_store_error(sync::SyncErrorCode code) noexcept {
  switch (code) {
    case SyncErrorCode::Cancelled:
    case SyncErrorCode::Timeout: return Error::LocalDataBusy;
    case SyncErrorCode::Configuration:
    case SyncErrorCode::InvalidShopId: return Error::LocalDataLayout;
    case SyncErrorCode::Database: return Error::LocalDataDatabase;
    case SyncErrorCode::UnsafeLocalPath: return Error::LocalDataUnsafe;
    default: return Error::LocalData;
  }
}

// ---- Store steps ------------------------------------------------------------------

std::expected<void, sync::SyncErrorCode> record_workspace(storage::Database& db,
                                                          std::string_view account_id,
                                                          const SafeUser& user, const ShopList& shops) {
  std::optional<std::string> masked;
  if (user.email) masked = mask_email(*user.email);
  QV_TRY(storage::Transaction tx, begin_write(db));
  QV_TRY_VOID(run(db, kUpsertAccountSql, account_id, workspace_display_name(user, account_id), masked));
  for (const SafeShop& shop : shops.shops) QV_TRY_VOID(record_shop(db, account_id, shop));
  if (shops.complete()) QV_TRY_VOID(unlink_missing_shops(db, account_id, shops.shops));
  return commit(tx);
}

std::expected<WorkspaceShopList, sync::SyncErrorCode> read_workspace_shops(storage::Database& db,
                                                                           std::string_view account_id) {
  WorkspaceShopList list;
  list.account_id = std::string(account_id);
  {
    QV_TRY(storage::Statement shops_query, query(db, kListShopsSql, account_id));
    QV_TRY(const std::vector<std::string> payloads,
           storage::collect_rows(shops_query, [](const storage::Row& row) { return storage::row_text(row, 0); }));
    for (const std::string& payload : payloads) {
      auto shop = read_safe_shop(payload);
      if (!shop) return std::unexpected(SyncErrorCode::Database);
      list.shops.push_back(std::move(*shop));
    }
  }
  QV_TRY(storage::Statement selected_query, query(db, kSelectedShopSql, account_id));
  QV_TRY(list.selected_shop_id, storage::read_optional_row(selected_query, storage::map_shop_id_row));
  return list;
}

std::string serialize_workspace_shop_list(const WorkspaceShopList& list) {
  json::Writer writer;
  writer.begin_object().member("accountId", list.account_id).key("selectedShopId");
  if (list.selected_shop_id) {
    writer.string(*list.selected_shop_id);
  } else {
    writer.null();
  }
  write_shops_field(writer, list.shops);
  writer.end_object();
  return writer.take();
}

std::expected<void, sync::SyncErrorCode> select_workspace_shop(storage::Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id) {
  QV_TRY(storage::Transaction tx, begin_write(db));
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(run(db, kClearSelectionSql, account_id));
  QV_TRY_VOID(run(db, kSelectShopSql, account_id, shop_id));
  return commit(tx);
}

std::string serialize_remembered_shop(std::string_view account_id, std::string_view shop_id) {
  json::Writer writer;
  writer.begin_object().member("accountId", account_id).member("shopId", shop_id).end_object();
  return writer.take();
}

}  // namespace qv::auth
