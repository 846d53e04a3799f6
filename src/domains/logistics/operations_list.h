#pragma once
// The operations lists: one page of one kind of a shop's operations records
// (warehouses, carriers and their shipments, logistic profiles, boxes,
// bills, tax profiles, VAT overrides, valuations and returned order lines),
// answered from the projection tables as the page's JSON text. Only the
// typed rows are read, never the sealed parts.
//
//   local_operations  "request": {"expectedAccountId", "shopId", "kind",
//                     "limit", "offset"}
//
// The command checks, in this order: the signed-in account
// (require_active_session), the shop id (InvalidShopId), the kind
// (InvalidRequest), then takes the account's operation slot, checks the page
// bounds and leases a connection to the account database. It does not take
// the shop's lock: a read may run beside a sync run of the same shop, and
// its guards, count and page share one snapshot so the total always
// describes the rows listed beside it.
//
// Threads: blocking; call from a command task (the command) or the thread
// that owns the connection (read_local_operations), never from the window
// thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/sqlite.h"

namespace qv::logistics {

// In the order of the page's kind list; the benchmark and the tests walk
// the kinds by value, 0 up to kOperationsKindCount.
enum class OperationsKind : std::uint8_t {
  Warehouses,
  Transportations,
  TransportationOrders,
  LogisticProfiles,
  Boxes,
  Bills,
  TaxProfiles,
  Vats,
  Valuations,
  BasketItemReturns,
};

inline constexpr std::size_t kOperationsKindCount = 10;

// The kind named exactly (case-sensitive) by `name`; none for any other
// text.
std::optional<OperationsKind> operations_kind_from_name(std::string_view name) noexcept;
// "warehouses", "transportation-orders", ...: the name the page uses, which
// is also the sync resource whose forbidden mark hides the kind.
std::string_view operations_kind_name(OperationsKind kind) noexcept;

// The statements of one kind's read, for the plan checks of the tests.
std::string_view operations_count_sql(OperationsKind kind) noexcept;
std::string_view operations_page_sql(OperationsKind kind) noexcept;
// The page from a run's first key on (empty for a kind not cut into runs).
std::string_view operations_seek_page_sql(OperationsKind kind) noexcept;

inline constexpr std::uint32_t kDefaultOperationsPageLimit = 100;
inline constexpr std::uint32_t kMaxOperationsPageLimit = 200;

// {"accountId","shopId","kind","total","limit","offset","items"} on a
// connection the caller opened, for identifiers it already checked (the
// account from the session check, the trimmed shop id). The live rows of the
// kind in the kind's order (every row for tax profiles and VAT overrides,
// whose tables keep no deletion mark), each item led by its "kind". The shop
// must be the account's (ShopNotAvailable) and the kind's resource not
// forbidden (Forbidden); a row whose id or last sync time is NULL, a flag
// that is not an integer, or a failed statement is Database and no page.
// `limit` is taken as given (the command bounds it).
std::expected<std::string, sync::SyncErrorCode> read_local_operations(storage::Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id,
                                                                      OperationsKind kind,
                                                                      std::uint32_t limit,
                                                                      std::uint32_t offset);

// What the command runs with.
struct OperationsCommandServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
};

// The command: the checks above, then read_local_operations. The limit
// defaults to 100 and must be 1..200 (InvalidRequest), the offset defaults
// to 0 and has no upper bound. On failure the SyncErrorCode the page
// receives as {code, message, retryable}.
std::expected<std::string, sync::SyncErrorCode> local_operations(
    const OperationsCommandServices& services, const sync::LocalOperationsPageRequest& request,
    std::stop_token stop = {});

}  // namespace qv::logistics
