#pragma once
// The review list read of the local mirror:
//   local_customer_reviews  "request": {"expectedAccountId", "shopId",
//                           "limit", "offset"}
// answering {accountId, shopId, total, limit, offset, unopened, items}.
//
// It reads the sealed canonical copies of "reviews", not the projection:
// every record is opened and read by read_review_document
// (review_document.h). A deleted review is dropped; one that does not open
// or fails a rule counts in "unopened". "total" is the count of live
// records, from one COUNT in the same snapshot as the page.
//
// In this order: the signed-in account, the shop id (InvalidShopId), the
// account's operation slot, the limit (1..200, 100 when absent;
// InvalidRequest), the shop's lock shared, the account database, the page
// (ShopNotAvailable for a shop not linked, Forbidden when the shop's
// reviews are forbidden), the account's payload key (one that cannot be
// loaded makes every record unopened), the records, and the signed-in
// account once more. Nothing is written.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "domains/customers/customer_read_services.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"

namespace qv::customers {

inline constexpr std::uint32_t kDefaultReviewPageLimit = 100;
inline constexpr std::uint32_t kMaxReviewPageLimit = 200;

// The page itself, read under the caller's slot and lock: the link, the
// forbidden mark, the total and the rows in one snapshot, then each row
// read. `key` null: every record counts as unopened. The answer's JSON.
std::expected<std::string, sync::SyncErrorCode> read_customer_reviews_page(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::uint32_t limit, std::uint32_t offset);

std::expected<std::string, sync::SyncErrorCode> local_customer_reviews(const CustomerReadServices& services,
                                                                       const sync::LocalPageRequest& request,
                                                                       std::stop_token stop = {});

// The account's payload key; none when it has none or it cannot be loaded.
std::optional<storage::PayloadKey> review_payload_key(const storage::PayloadKeyring& keyring,
                                                      std::string_view account_id);

}  // namespace qv::customers
