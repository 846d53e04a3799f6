#pragma once
// Opening the sealed parts of an order list page: the buyer's identity
// (sealed per customer) and the order's own sealed part (the guest buyer's
// e-mail and the recent chat, sealed per order under "baskets").
//
// Only when the shop mirrors buyer identities is the account's data key
// loaded at all, once per page. Nothing here fails: a key that cannot be
// loaded counts as none, and an envelope that does not open or read leaves
// that record's masks in place. `customerIdentityMasked` ends true while a
// non-blank mask (name, e-mail or phone) is still shown. The sealed inputs
// are dropped from every record, and every plaintext is wiped before it is
// released.
//
// Threads: blocking (the key may come from the credential store); call from
// a command task.

#include <span>
#include <string_view>

#include "domains/orders/order_list_records.h"
#include "storage/payload_keyring.h"

namespace qv::orders {

// The record's sealed scope for the order's own part.
inline constexpr std::string_view kOrderPartSealScope = "baskets";

void open_order_sensitive_payload(const storage::PayloadKeyring& keyring, std::string_view account_id,
                                  std::string_view shop_id, bool sensitive_mirror_enabled,
                                  std::span<LocalOrderRecord> records);

// The same with the key already loaded (none: nothing is opened).
void open_order_sensitive_payload_with_key(const storage::PayloadKeyring& keyring,
                                           const storage::PayloadKey* key, std::string_view account_id,
                                           std::string_view shop_id, std::span<LocalOrderRecord> records);

}  // namespace qv::orders
