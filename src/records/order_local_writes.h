#pragma once
// The merchant's own order changes, kept beside the order mirror until the
// mirror catches up.
//
// When an order write succeeds on the platform, the mirror still shows the
// old order until the next sync of the orders. The change is therefore kept
// in an overlay table, `order_local_writes`, one row per order, stamped with
// the order projection's `remote_updated_at` at the time of the write. The
// order list shows the overlay's values while the projection has not moved
// past that stamp (both stamps NULL, or the projection's stamp not later
// than the overlay's, compared as text); once it has, the platform's record
// wins for every field. The projection itself is never written here: raising
// or keeping its stamp would either drop the platform's record or let an
// in-flight sync page overwrite the change.
//
// Threads: blocking; call from a command task, never from the window
// thread.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "session/command_prologue.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// One change of an order. Each member left empty means "not touched by this
// write". An empty `reject_reason` means the rejection was cleared.
struct OrderLocalWrite {
  // The server's delivery-state enum text ("CheckQueue", "OrderConfirm",
  // "PreparingOrder", "SentOrder" or "ToCustomer").
  std::optional<std::string> delivery_state;
  // The order status as the server answered it (1 to 32 characters).
  std::optional<std::string> status;
  // The rejection code (at most 64 characters), or "" for a cleared one.
  std::optional<std::string> reject_reason;

  bool empty() const noexcept { return !delivery_state && !status && !reject_reason; }
  bool operator==(const OrderLocalWrite&) const = default;
};

// Records `change` for the order `order_id` of `shop_id`:
// - a change without any field succeeds at once, nothing locked or opened;
// - the signed-in account must be `expected_account_id`
//   (require_active_session's codes), the shop id valid (InvalidShopId), the
//   order id 1 to 18 digits without a leading zero (InvalidRequest);
// - under the account's operation slot and the shop's lock in shared mode,
//   the live order projection's stamp is read; an order the mirror does not
//   hold (or holds only as deleted) records nothing and succeeds;
// - otherwise the overlay row is written with that stamp. A row that still
//   applies to the order keeps the fields this change does not touch, so
//   two changes of one order merge; a row the platform has already
//   overtaken (the stamp moved past it) is replaced as a whole, so none of
//   its stale values shows again.
// A failing statement, and a value the table refuses (a delivery state
// outside the five names, a status over 32 or a reason over 64
// characters), is Database and writes nothing.
//
// The one caller, the API client after a successful order write, ignores
// the answer: a failed overlay never fails the operation.
std::expected<void, SyncErrorCode> record_order_local_write(auth::AuthService& auth, SyncShared& shared,
                                                            const AccountStoreLocation& location,
                                                            std::string_view expected_account_id,
                                                            std::string_view shop_id, std::string_view order_id,
                                                            const OrderLocalWrite& change,
                                                            std::stop_token stop = {});

}  // namespace qv::sync
