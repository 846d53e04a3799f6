#include "session/payload_keys.h"

#include <utility>

#include "core/expected.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"
#include "storage/statement_steps.h"

namespace qv::sync {
namespace {

// Only tables that never hold anything but sealed data are asked (and the
// two caches whose rows carry an envelope only sometimes, by that column);
// sealed columns of projection rows are not.
constexpr std::string_view kSealedDataProbeSql =
    "SELECT EXISTS(SELECT 1 FROM canonical_sync_records WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM order_detail_snapshots WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM affiliate_cache_records WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM stream_cache_records WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM velmora_cache_records WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM product_media_cache_records WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM settings_assets_cache WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM customer_inbox_records WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM customer_comment_details WHERE account_id=?1"
    " UNION ALL SELECT 1 FROM staff_management_cache WHERE account_id=?1"
    "   AND payload_envelope IS NOT NULL"
    " UNION ALL SELECT 1 FROM review_sources_cache WHERE account_id=?1"
    "   AND payload_envelope IS NOT NULL"
    " LIMIT 1)";

std::expected<bool, SyncErrorCode> holds_sealed_data(storage::Database& db,
                                                     std::string_view account_id) {
  QV_TRY(storage::Statement probe, storage::prepare_statement(db, kSealedDataProbeSql));
  probe.bind(1, account_id);
  return storage::read_one_row(probe,
                               [](const storage::Row& row) { return storage::row_flag(row, 0); });
}

}  // namespace

std::expected<storage::PayloadKey, SyncErrorCode> get_or_create_payload_key(
    const storage::PayloadKeyring& keyring, storage::Database& db, std::string_view account_id) {
  auto loaded = storage::load_payload_key(keyring, account_id);
  if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
  if (*loaded) return std::move(**loaded);

  QV_TRY(const bool sealed_data, holds_sealed_data(db, account_id));
  if (sealed_data) {
    // Another command of the account may have made the key, and sealed data
    // with it, since the load above (several commands open the account at
    // start-up): only a key that is still missing means the data cannot be
    // opened.
    auto again = storage::load_payload_key(keyring, account_id);
    if (!again) return std::unexpected(storage::secure_payload_sync_error(again.error()));
    if (*again) return std::move(**again);
    return std::unexpected(SyncErrorCode::Configuration);
  }

  auto created = storage::create_payload_key(keyring, account_id);
  if (!created) return std::unexpected(storage::secure_payload_sync_error(created.error()));
  return std::move(*created);
}

}  // namespace qv::sync
