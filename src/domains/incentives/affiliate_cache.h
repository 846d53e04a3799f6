#pragma once
// The sealed copy of a shop's affiliate partners, pulled from the platform
// when the page asks and read back a page at a time:
//   refresh_affiliate_cache  {"expectedAccountId", "shopId"}
//   local_affiliates         {"expectedAccountId", "shopId", "limit", "offset"}
//
// The sync engine never mirrors partners. A refresh downloads the newest
// 5,000 (50 pages of 100), seals each partner whole under the account's
// payload key, and only then replaces the shop's rows and its state row in
// one transaction; any failure, a forbidden answer included, leaves the
// previous copy exactly as it was. The read opens only its page's rows,
// after giving the store back; a row that does not open or whose partner
// does not pass the member checks counts in "unopened", a deleted partner
// is dropped uncounted.
//
// Threads: blocking; call the commands from a command task. The parser is
// pure and callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/incentives/marketing_cache.h"

namespace qv::incentives {

// Every sealed partner is under this scope; its record key is its id.
inline constexpr std::string_view kAffiliateSealScope = "cache/affiliates";
inline constexpr std::size_t kAffiliatePageSize = 100;
inline constexpr std::size_t kAffiliateMaxPages = 50;

// Replaces the shop's partner rows and upserts its state row in one
// transaction (a plain BEGIN whose DELETE takes the write lock). A total
// above INT64_MAX is InvalidResponse and nothing is written; any statement
// failure is Database, and the old copy stays.
std::expected<void, sync::SyncErrorCode> replace_affiliate_cache(storage::Database& db, std::string_view account_id,
                                                                 std::string_view shop_id,
                                                                 const std::vector<SealedMarketingRow>& rows,
                                                                 std::string_view refreshed_at, std::uint64_t total);

// {accountId, shopId, refreshedAt, total}. Checks the session and the shop
// id, loads the account's key (never creates one: no key is Configuration
// and nothing is sent), downloads and seals, then takes the slot, checks
// that the same account is still the active one (a switch during the
// download writes nothing), that the shop is linked, and replaces the copy.
MarketingCommandAnswer refresh_affiliate_cache(const MarketingServices& services,
                                               const sync::RefreshAffiliateCacheRequest& request,
                                               std::stop_token stop = {});

// One opened partner as the page shows it, members in answer order. Texts
// that are absent, null or empty are none.
struct LocalAffiliate {
  std::string id;                             // short text, required
  std::optional<std::string> user_id;         // short text
  std::optional<json::Value> user;            // structured
  std::optional<std::string> name;            // capped 8192
  std::optional<std::string> email;           // capped 8192
  bool enable = false;                        // flag
  bool pos = false;                           // flag
  bool commission = false;                    // flag
  std::optional<std::string> fix;             // text 192
  std::int64_t percent = 0;                   // non-negative integer
  std::optional<std::string> currency;        // capped 16
  std::optional<json::Value> products;        // structured
  std::optional<std::string> domain_id;       // short text
  std::optional<std::string> cluster_id;      // short text
  std::optional<std::string> address;         // capped 8192
  std::optional<std::string> web;             // capped 8192
  std::optional<std::string> tel;             // capped 8192
  std::optional<std::string> bank;            // capped 8192
  std::optional<std::string> code;            // capped 256
  std::optional<std::string> balance;         // text 192
  std::optional<std::string> payment;         // text 192
  std::optional<std::string> payment_at;      // capped 64
  std::optional<json::Value> domains;         // structured
  std::optional<json::Value> data;            // structured
  std::optional<std::string> created_at;      // capped 64
  std::optional<std::string> updated_at;      // capped 64
};

// The partner in one opened record; none when it is deleted ("deleted_at"
// present and not null: nothing else is read). No id, or a member of the
// wrong kind or over its size, fails with the reader's code.
std::expected<std::optional<LocalAffiliate>, sync::SyncErrorCode> parse_affiliate_record(
    const json::Object& record);

// Writes the partner as the object of its 26 members, null for the absent.
void write_local_affiliate(json::Writer& out, const LocalAffiliate& affiliate);

// {accountId, shopId, total, limit, offset, unopened, refreshedAt, items}.
// Checks the session and the shop id, takes the account's slot, checks the
// limit (1..200, 100 when absent; any offset), checks the shop link, counts
// the rows, reads the last refresh time (null when never refreshed) and the
// page (newest "updated_at" text first, rows without one last, then by id)
// in one snapshot, gives the store back, then opens the rows. A missing or
// unreadable key only makes every row unopened.
MarketingCommandAnswer local_affiliates(const MarketingServices& services,
                                        const sync::LocalAffiliatePageRequest& request, std::stop_token stop = {});

}  // namespace qv::incentives
