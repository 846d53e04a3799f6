#include "api/order_snapshots.h"

#include "session/payload_keys.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"
#include "contract/identifiers.h"
#include "session/payload_keys.h"

namespace qv::api {
namespace {

using sync::SyncErrorCode;

constexpr std::size_t kMaxOrderIdBytes = 128;

// The totals, the completeness flag and the envelope follow the newest
// answer, nulls included; the card summary only where the new answer has
// one, since a settlement read carries no card while a payment read does.
constexpr std::string_view kUpsertSnapshotSql =
    "INSERT INTO order_detail_snapshots (account_id, shop_id, order_id, payload_envelope,"
    "   payload_key_version, customer_wallet_paid_decimal, customer_wallet_currency,"
    "   gift_card_paid_decimal, gift_card_currency, customer_payment_decimal,"
    "   customer_payment_currency, quorvane_fee_decimal, quorvane_fee_currency,"
    "   settlement_complete, source_updated_at, card_brand, card_tail, card_country, card_bank,"
    "   card_network, card_blockchain, payment_method, fetched_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    "   ?19, ?20, ?21, ?22, CURRENT_TIMESTAMP)"
    " ON CONFLICT (account_id, shop_id, order_id) DO UPDATE SET"
    "   payload_envelope = excluded.payload_envelope,"
    "   payload_key_version = excluded.payload_key_version,"
    "   customer_wallet_paid_decimal = excluded.customer_wallet_paid_decimal,"
    "   customer_wallet_currency = excluded.customer_wallet_currency,"
    "   gift_card_paid_decimal = excluded.gift_card_paid_decimal,"
    "   gift_card_currency = excluded.gift_card_currency,"
    "   customer_payment_decimal = excluded.customer_payment_decimal,"
    "   customer_payment_currency = excluded.customer_payment_currency,"
    "   quorvane_fee_decimal = excluded.quorvane_fee_decimal,"
    "   quorvane_fee_currency = excluded.quorvane_fee_currency,"
    "   settlement_complete = excluded.settlement_complete,"
    "   source_updated_at = excluded.source_updated_at,"
    "   card_brand = COALESCE(excluded.card_brand, order_detail_snapshots.card_brand),"
    "   card_tail = COALESCE(excluded.card_tail, order_detail_snapshots.card_tail),"
    "   card_country = COALESCE(excluded.card_country, order_detail_snapshots.card_country),"
    "   card_bank = COALESCE(excluded.card_bank, order_detail_snapshots.card_bank),"
    "   card_network = COALESCE(excluded.card_network, order_detail_snapshots.card_network),"
    "   card_blockchain = COALESCE(excluded.card_blockchain, order_detail_snapshots.card_blockchain),"
    "   payment_method = COALESCE(excluded.payment_method, order_detail_snapshots.payment_method),"
    "   fetched_at = CURRENT_TIMESTAMP"
    " WHERE order_detail_snapshots.source_updated_at IS NULL"
    "    OR (excluded.source_updated_at IS NOT NULL"
    "        AND excluded.source_updated_at >= order_detail_snapshots.source_updated_at)";

bool is_currency_code(std::string_view code) noexcept {
  return code.size() >= 3 && code.size() <= 8 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

std::expected<void, SyncErrorCode> check_money_part(const std::optional<SettlementMoneyPart>& part) {
  if (!part) return {};
  QV_TRY_VOID(storage::validate_decimal_text(part->amount));
  if (!is_currency_code(part->currency)) return std::unexpected(SyncErrorCode::InvalidResponse);
  return {};
}

std::optional<std::string_view> amount_of(const std::optional<SettlementMoneyPart>& part) {
  return part ? std::optional<std::string_view>(part->amount) : std::nullopt;
}

std::optional<std::string_view> currency_of(const std::optional<SettlementMoneyPart>& part) {
  return part ? std::optional<std::string_view>(part->currency) : std::nullopt;
}

}  // namespace

std::expected<void, SyncErrorCode> insert_order_detail_snapshot(storage::Database& db, std::string_view account_id,
                                                                std::string_view shop_id, std::string_view order_id,
                                                                const SettlementSnapshot& snapshot,
                                                                storage::ByteView envelope,
                                                                std::uint32_t key_version) {
  if (key_version == 0 || order_id.size() > kMaxOrderIdBytes || !text::all_ascii_digits(order_id)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  for (const auto* part : {&snapshot.customer_wallet, &snapshot.gift_card, &snapshot.customer_payment, &snapshot.fee}) {
    QV_TRY_VOID(check_money_part(*part));
  }

  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(storage::run_statement(
      db, kUpsertSnapshotSql, account_id, shop_id, order_id, envelope, key_version,
      amount_of(snapshot.customer_wallet), currency_of(snapshot.customer_wallet), amount_of(snapshot.gift_card),
      currency_of(snapshot.gift_card), amount_of(snapshot.customer_payment), currency_of(snapshot.customer_payment),
      amount_of(snapshot.fee), currency_of(snapshot.fee), snapshot.complete, snapshot.source_updated_at,
      snapshot.card_brand, snapshot.card_number, snapshot.card_country, snapshot.card_bank, snapshot.card_network,
      snapshot.card_blockchain, snapshot.payment_method));
  return storage::commit_transaction(*tx);
}

std::expected<void, SyncErrorCode> store_order_detail_snapshot(auth::AuthService& auth, sync::SyncShared& shared,
                                                               const storage::PayloadKeyring& keyring,
                                                               const sync::AccountStoreLocation& location,
                                                               std::string_view account_id, std::string_view shop_id,
                                                               std::string_view order_id, const json::Value& answer,
                                                               const json::Value& summary, std::stop_token stop) {
  QV_TRY(const std::string account, sync::require_active_session(auth, account_id, stop));
  QV_TRY(const std::string shop, sync::validate_shop_id(shop_id));
  QV_TRY(const std::string order, sync::validate_numeric_id(order_id));
  QV_TRY(const SettlementSnapshot snapshot, build_settlement_snapshot(shop, order, answer, summary));

  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(shared, location, account,
                                   sync::ShopLockRequest{shop, FairRwLock::Mode::Shared}, std::move(stop)));
  storage::Database& db = scope.database();
  // The key's bytes are wiped when it leaves scope at the end of this
  // function, after the write or its failure.
  QV_TRY(const storage::PayloadKey key, sync::get_or_create_payload_key(keyring, db, account));
  const storage::SealContext context{account, shop, std::string(kOrderDetailSealScope), order,
                                     storage::kPayloadKeyVersion};
  auto envelope = storage::seal_payload(keyring, key, context, crypto::as_bytes(snapshot.payload));
  if (!envelope) return std::unexpected(storage::secure_payload_sync_error(envelope.error()));
  return insert_order_detail_snapshot(db, account, shop, order, snapshot, *envelope, context.key_version);
}

}  // namespace qv::api
