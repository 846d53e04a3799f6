#pragma once
// Opening the buyer's sealed identity and other sealed columns of the
// order and customer mirrors for display.
//
// The mirror keeps only masks of a buyer's name, e-mail and phone in the
// clear; the full values are sealed per record with the account's payload
// key (storage/sealed_payload.h). These helpers open one such column under
// its own context and read the customer's identity out of it. Nothing here
// fails: an envelope that is missing, of another key version, sealed for
// another record, damaged or holding unreadable JSON reads as "not opened",
// and the caller keeps showing its masks. Every plaintext buffer is wiped
// before it is released.
//
// Threads: pure apart from the keyring, which may be shared; callable from
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"

namespace qv::sync {

// The scope the customer normalizer seals a buyer's identity under; the
// record key is the customer id.
inline constexpr std::string_view kBuyerIdentitySealScope = "customer-buyer-identity";

// The account's data key and the keyring it was loaded from.
struct SealedColumnKey {
  const storage::PayloadKeyring& keyring;
  const storage::PayloadKey& key;
};

// What a sealed customer identity held. `unopened` is true when nothing
// could be read; all four values are then none.
struct OpenedCustomerIdentity {
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  bool unopened = true;

  bool operator==(const OpenedCustomerIdentity&) const = default;
};

// `text` without Unicode white space at either end; none when nothing is
// left (or there was no text).
std::optional<std::string> trim_optional_text(std::optional<std::string_view> text);

// The plaintext of one sealed column, or none when there is no key, no
// record key, no envelope, a key version other than 1 (none included), or
// the envelope does not open under {account, shop, scope, record key, 1}.
std::optional<crypto::SecretBytes> open_sealed_column(const SealedColumnKey* key,
                                                      std::string_view account_id,
                                                      std::string_view shop_id,
                                                      std::string_view scope,
                                                      std::optional<std::string_view> record_key,
                                                      std::optional<crypto::ByteView> envelope,
                                                      std::optional<std::uint32_t> key_version);

// The customer identity sealed for `customer_id`: one JSON value (white
// space around it only), either an object whose members "user_id", "name",
// "email", "phone" are strings or null (other members skipped, a repeated
// member refused) or an array of exactly those four values in that order.
// The user id is kept only as 1 to 128 ASCII digits of a non-zero value
// that fits 64 bits, written in canonical decimal; the other three are
// trimmed (trim_optional_text). Anything unreadable gives an unopened
// result; a readable one is opened even when every value is none.
OpenedCustomerIdentity open_sealed_customer_identity(const SealedColumnKey* key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::optional<std::string_view> customer_id,
                                                     std::optional<crypto::ByteView> envelope,
                                                     std::optional<std::uint32_t> key_version);

}  // namespace qv::sync
