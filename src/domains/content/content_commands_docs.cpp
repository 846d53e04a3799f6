#include "domains/content/content_commands_docs.h"

#include <optional>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "domains/content/canonical_documents.h"
#include "domains/content/shop_domains.h"
#include "storage/json_fields.h"

namespace qv::content {
namespace {

// The account's key, or none when it has none or it cannot be read: the
// records then count as unopened rather than failing the read.
std::optional<storage::PayloadKey> account_key(const storage::PayloadKeyring& keyring,
                                               std::string_view account_id) {
  auto key = storage::load_payload_key(keyring, account_id);
  if (!key || !*key) return std::nullopt;
  return std::move(**key);
}

const storage::PayloadKey* key_pointer(const std::optional<storage::PayloadKey>& key) {
  return key ? &*key : nullptr;
}

}  // namespace

DocumentAnswer local_canonical_documents(const ContentDocumentServices& services,
                                         const sync::LocalCanonicalDocumentsRequest& request,
                                         std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string resource, allowed_canonical_resource(request.resource));
  // The limit is checked once the slot is held, so a refused slot answers
  // first; the database is opened only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const std::uint32_t limit, canonical_page_limit(request.limit));
  const std::uint32_t offset = request.offset.value_or(0);
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  sync::LocalCommandScope scope(std::move(slot), {}, std::move(lease.store),
                                std::move(lease.ticket));
  const std::optional<storage::PayloadKey> key = account_key(services.keyring, account_id);
  return read_canonical_documents(scope.database(), services.keyring, key_pointer(key), account_id,
                                  shop_id, resource, limit, offset);
}

DocumentAnswer local_canonical_document(const ContentDocumentServices& services,
                                        const sync::LocalCanonicalDocumentRequest& request,
                                        std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string resource, allowed_canonical_resource(request.resource));
  QV_TRY(const std::string record_id, sync::validate_numeric_id(request.record_id));
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt,
                                   std::move(stop)));
  const std::optional<storage::PayloadKey> key = account_key(services.keyring, account_id);
  return read_canonical_document(scope.database(), services.keyring, key_pointer(key), account_id,
                                 shop_id, resource, record_id);
}

DocumentAnswer local_shop_domains(const ContentDocumentServices& services,
                                  const sync::LocalMetadataRequest& request,
                                  std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  // The shop id is used exactly as given: a positive id, nothing trimmed.
  std::optional<std::string> shop_id =
      storage::json_positive_id_text(json::Value(std::string_view(request.shop_id)));
  if (!shop_id) return std::unexpected(sync::SyncErrorCode::InvalidShopId);
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id,
                                   sync::ShopLockRequest{*shop_id, FairRwLock::Mode::Shared},
                                   stop));
  // The account may have changed while the lock was awaited.
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  const std::optional<storage::PayloadKey> key = account_key(services.keyring, account_id);
  QV_TRY(std::string answer, read_shop_domains(scope.database(), services.keyring,
                                               key_pointer(key), account_id, *shop_id));
  // And again after the read, so a switch during it never answers with the
  // previous account's data.
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  return answer;
}

}  // namespace qv::content
