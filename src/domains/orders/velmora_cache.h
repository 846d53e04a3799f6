#pragma once
// The sealed copy of a shop's Velmora orders (the invoice-style orders the
// merchant prices), pulled from the platform's order list when the page asks
// and read back by velmora_orders.h:
//   refresh_velmora_cache  {"expectedAccountId", "shopId"}
//
// The sync engine never mirrors these orders. A refresh downloads every page
// of the list, seals each order whole (compact JSON, members and numbers as
// received) under the account's payload key, and only then replaces the
// shop's rows and its state row in one transaction: any failure leaves the
// previous copy exactly as it was, a forbidden answer included (nothing is
// purged or marked). The order's status stands in the clear beside the
// envelope; nothing private does.
//
// The download and the sealing hold no slot, lock or database; the write
// holds the account's operation slot and never the shop's lock.
//
// Threads: blocking; call the command from a command task. The builders and
// readers are pure and callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"

namespace qv::orders {

// Every sealed Velmora row is under this scope; its record key is the
// row's id.
inline constexpr std::string_view kVelmoraSealScope = "cache/velmora-orders";
inline constexpr std::size_t kVelmoraPageSize = 50;
// At most this many pages (5,000 orders) are asked for per refresh; what
// lies beyond is left out without an error.
inline constexpr std::size_t kVelmoraMaxPages = 100;
// Largest order text that is sealed (the envelope column's cap less the
// envelope's 58 bytes).
inline constexpr std::size_t kMaxVelmoraPlaintextBytes = 4194048;
inline constexpr std::size_t kVelmoraStatusMaxBytes = 32;
inline constexpr std::size_t kVelmoraTimeMaxBytes = 64;

// The order's "status": capped at 32 bytes before trimming
// (ResponseTooLarge beyond; a boolean, array or object is InvalidResponse; a
// number is its text), trimmed, and "Open" when absent, null or blank.
std::expected<std::string, sync::SyncErrorCode> read_velmora_order_status(const json::Object& order);

// What the download collected: every element of every page's "orders", in
// download order, and the first plain count a page gave as "total".
struct VelmoraDownload {
  std::vector<json::Value> orders;
  std::optional<std::uint64_t> total;
};

// Maps the API client's failure to the code the page receives.
using VelmoraApiErrorMap = sync::SyncErrorCode (*)(sync::ApiErrorCode);

// Asks for pages of 50, newest first, from offset 0 until a page brings
// fewer than 50 orders, or for at most kVelmoraMaxPages pages. Each call
// names `account_id` as the expected account, so a switch of account
// meanwhile is refused by the client instead of fetched with the other
// account's token. A failed call ends the download with `api_error`'s
// code. A first page that is not an object holding an "orders" array is
// InvalidResponse (a platform error dressed as a success must not empty
// the copy); on a later page it only ends the download. Cancelled when
// `stop` is requested before a call.
std::expected<VelmoraDownload, sync::SyncErrorCode> fetch_velmora_orders(const sync::PlatformCall& platform_call,
                                                                         VelmoraApiErrorMap api_error,
                                                                         std::string_view account_id,
                                                                         std::string_view shop_id,
                                                                         std::stop_token stop = {});

// One sealed order, ready to insert.
struct VelmoraCacheRow {
  std::string id;
  std::string status;
  storage::SealedPayload payload_envelope;
  std::optional<std::string> remote_updated_at;
};

// Seals the orders in order. An element that is not an object, or an id,
// status or time member of the wrong kind, is InvalidResponse (an id over
// 128 bytes too); an order text over kMaxVelmoraPlaintextBytes, a status
// over 32 bytes or a time member over 64 is ResponseTooLarge; a sealing
// failure is Internal. An order without an id is left out. An id already
// kept is left out as well, the first occurrence winning: while the list
// is paged by offset, a new order at its top shifts an order of one page
// onto the next. `remote_updated_at` is the first of "updated_at",
// "pay_at", "reserved_at", "created_at" that gives text, as sent. Every
// plaintext is wiped once sealed or refused.
std::expected<std::vector<VelmoraCacheRow>, sync::SyncErrorCode> build_velmora_cache_rows(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, const std::vector<json::Value>& orders);

// Replaces the shop's rows and upserts its state row in one transaction
// (a plain BEGIN). A total above INT64_MAX is InvalidResponse before
// anything is written; any statement failure is Database, and the old copy
// stays.
std::expected<void, sync::SyncErrorCode> replace_velmora_cache(storage::Database& db, std::string_view account_id,
                                                               std::string_view shop_id,
                                                               const std::vector<VelmoraCacheRow>& rows,
                                                               std::string_view refreshed_at, std::uint64_t total);

// What both Velmora commands run with. `platform_call` and `api_error` are
// used by the refresh only.
struct VelmoraServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
  const storage::PayloadKeyring& keyring;
  const sync::PlatformCall& platform_call;
  VelmoraApiErrorMap api_error = nullptr;
};

using VelmoraCommandAnswer = std::expected<std::string, sync::SyncErrorCode>;

// {accountId, shopId, refreshedAt, total}. Checks the session and the shop
// id, loads the account's key (never creates one: no key is Configuration
// and nothing is sent), downloads and seals, then takes the slot, checks
// that the same account is still the active one, that the shop is linked,
// and replaces the copy. The total is the larger of the platform's "total"
// and the rows kept.
VelmoraCommandAnswer refresh_velmora_cache(const VelmoraServices& services,
                                           const sync::RefreshVelmoraCacheRequest& request,
                                           std::stop_token stop = {});

}  // namespace qv::orders
