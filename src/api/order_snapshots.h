#pragma once
// Order detail snapshots: the platform's complete answer to one of an
// order's detail reads, kept on this device so the order screens can show
// payment, wallet and gift-card details without a network.
//
// The whole answer is sealed under the account's payload key (its buyer,
// cardholder and address details exist only inside the envelope); beside it
// the row keeps the settlement totals, whether they are complete, the
// answer's own update time and a non-sensitive card summary as readable
// columns. One row per account, shop and order; a later read replaces it
// only when it is not older than the stored one (by the answer's update
// time), and a read without card details keeps the card columns of an
// earlier one.
//
// Threads: blocking; call from the operation's task, never from the window
// thread.

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string_view>

#include "api/settlement.h"
#include "auth/auth_service.h"
#include "core/json.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "session/command_prologue.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::api {

// The seal scope of a snapshot's envelope; the record key is the order id.
inline constexpr std::string_view kOrderDetailSealScope = "order-detail";

// Stores the snapshot of order `order_id` of `shop_id` after a successful
// detail read by `account_id` (the account whose token made the read).
// `answer` is the platform's raw answer; `summary` the settlement summary
// object (the shaped result of the settlement read, or the summary taken
// from the raw answer for the other order reads).
//
// In order, the first failure ending it: the signed-in account must still be
// `account_id` (require_active_session's codes); the shop id (InvalidShopId)
// and the order id (1 to 18 digits, InvalidRequest) are checked; the answer's
// basket must be this order of this shop and the summary must read
// (InvalidResponse); then, under the account's operation slot and the shop's
// lock in shared mode, the account database is opened, the payload key
// loaded (made when the account has none and no sealed data yet;
// Configuration when sealed data exists without a key), the answer sealed
// (the seal layer's code) and the row written by
// insert_order_detail_snapshot. Nothing is written unless every step passed.
std::expected<void, sync::SyncErrorCode> store_order_detail_snapshot(
    auth::AuthService& auth, sync::SyncShared& shared, const storage::PayloadKeyring& keyring,
    const sync::AccountStoreLocation& location, std::string_view account_id, std::string_view shop_id,
    std::string_view order_id, const json::Value& answer, const json::Value& summary,
    std::stop_token stop = {});

// The row write on an open account database, for a caller that holds the
// account's operation slot and the shop's lock.
//
// Checks before the database is touched: `key_version` not 0 and
// `order_id` 1 to 128 ASCII digits (else InvalidRequest); each amount
// present must be canonical decimal text (validate_decimal_text's code) and
// its currency 3 to 8 of A-Z and 0-9 (else InvalidResponse). Then, in one
// immediate transaction, the account must be linked to the shop
// (ShopNotAvailable) and the row is inserted or, on a stored row of the
// same order, replaced when the stored update time is NULL or the new one is
// present and not earlier (as text); card columns keep their stored value
// where the new one is none. A stored row that is newer stays as it is and
// the call still succeeds. Any database failure is Database.
std::expected<void, sync::SyncErrorCode> insert_order_detail_snapshot(storage::Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id,
                                                                      std::string_view order_id,
                                                                      const SettlementSnapshot& snapshot,
                                                                      storage::ByteView envelope,
                                                                      std::uint32_t key_version);

}  // namespace qv::api
