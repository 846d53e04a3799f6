#pragma once
// One page of a shop's Velmora orders from the sealed copy that
// refresh_velmora_cache keeps (velmora_cache.h), never from the platform:
//   local_velmora_orders  {"expectedAccountId", "shopId", "limit", "offset"}
//
// The rows are listed newest first by their stored time (rows without one
// last, equal times by id text, descending), only the page's rows are
// opened, and the store is given back before any row is opened. A row that
// does not open or whose order does not pass the checks below counts in
// "unopened"; a deleted order is dropped without being counted. Nothing
// about a row's content fails the read.
//
// Threads: blocking; call the command from a command task. The parser and
// the opener are pure and callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/crypto.h"
#include "core/json.h"
#include "domains/orders/velmora_cache.h"
#include "storage/payload_keyring.h"

namespace qv::orders {

inline constexpr std::uint32_t kVelmoraDefaultLimit = 100;
inline constexpr std::uint32_t kVelmoraMaxLimit = 200;

// One opened order as the page shows it, members in answer order. Texts
// that are absent, null or empty are none.
struct LocalVelmoraOrder {
  std::string id;                                // short text, required
  std::optional<std::string> label;              // capped 64
  std::optional<std::string> hash;               // capped 256
  std::optional<std::string> shop_id;            // short text
  std::optional<std::string> seller_id;          // short text
  std::optional<std::string> buyer_id;           // short text
  std::optional<std::string> customer_id;        // short text
  std::string status;                            // read_velmora_order_status
  std::optional<std::string> reject;             // capped 32
  std::optional<std::string> reject_at;          // capped 64
  std::optional<std::string> title;              // capped 8192
  std::optional<std::string> message;            // capped 8192
  std::int64_t progress = 0;                     // 0..100
  std::optional<std::string> price;              // decimal text
  std::optional<std::string> currency;           // capped 16
  std::optional<std::string> discount;           // decimal text
  bool delivery = false;                         // flag
  std::optional<std::string> delivery_price;     // decimal text
  std::optional<std::string> tax;                // decimal text
  bool tax_included = false;                     // flag
  std::optional<std::string> payment_type;       // capped 256
  std::optional<std::string> payment_id;         // short text
  std::optional<std::string> reserved_at;        // capped 64
  std::optional<std::string> pay_at;             // capped 64
  std::optional<std::string> delivery_state;     // capped 32
  std::optional<std::string> delivery_at;        // capped 64
  std::optional<std::string> channel;            // capped 64
  std::optional<json::Value> receiver_info;      // structured
  std::optional<json::Value> items;              // structured
  std::optional<json::Value> buyer;              // structured
  std::optional<std::string> created_at;         // capped 64
  std::optional<std::string> updated_at;         // capped 64
};

// The order in one opened value; none when it is deleted ("deleted_at"
// present and not null, whatever its value: nothing else is read). Not an
// object, no id, or a member of the wrong kind or over its size fails with
// the reader's code.
std::expected<std::optional<LocalVelmoraOrder>, sync::SyncErrorCode> parse_velmora_order_record(
    const json::Value& value);

// One listed row.
struct VelmoraPageRow {
  std::string id;
  storage::SealedPayload payload_envelope;
  std::uint32_t payload_key_version = 0;
};

struct OpenedVelmoraOrders {
  std::vector<LocalVelmoraOrder> items;
  std::uint64_t unopened = 0;
};

// Opens the rows in order under the shop's scope with each row's id as the
// record key. Without a key (`key` null), with a key version other than 1,
// an envelope that does not open, a plaintext that is not JSON or an order
// the parser refuses, the row is unopened; a deleted order is dropped
// uncounted. Never fails; every plaintext is wiped once parsed.
OpenedVelmoraOrders open_velmora_cache_rows(const storage::PayloadKeyring& keyring,
                                            const std::vector<VelmoraPageRow>& rows, const storage::PayloadKey* key,
                                            std::string_view account_id, std::string_view shop_id);

// Writes the order as the object of its 32 members.
void write_local_velmora_order(json::Writer& out, const LocalVelmoraOrder& order);

// {accountId, shopId, total, limit, offset, unopened, refreshedAt, items}.
// Checks the session and the shop id, takes the account's slot, checks the
// limit (1..200, 100 when absent: InvalidRequest otherwise; any offset),
// checks the shop link, counts the shop's rows, reads the last refresh time
// (null when never refreshed) and the page's rows in one snapshot, gives the
// store back, then opens the rows with the account's key. A missing or
// unreadable key only makes every row unopened.
VelmoraCommandAnswer local_velmora_orders(const VelmoraServices& services,
                                          const sync::LocalVelmoraPageRequest& request, std::stop_token stop = {});

}  // namespace qv::orders
