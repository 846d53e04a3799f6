#pragma once
// The daily shop statistics ("shop-data"): the projection upsert the page
// loop runs for every parsed record, and the range read over the table.
//
// The upsert replaces a stored row in every column when the incoming
// remote update time is not older as text (canonical timestamps, so text
// order is time order); an older copy changes nothing and counts 0. Rows
// leave the table by age at the end of a "shop-data" sync (run
// completion), by a forbidden purge, or with their shop.
//
// Threads: the thread that owns the connection (see storage/sqlite.h); the
// window check is pure.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/shop_settings/settings_pages.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::shop_settings {

// Longest window: 732 days of 86,400 seconds.
inline constexpr std::int64_t kMaxShopDataWindowSeconds = 732LL * 86'400;
inline constexpr std::uint32_t kDefaultShopDataPageLimit = 2'048;
inline constexpr std::uint32_t kMaxShopDataPageLimit = 2'048;
inline constexpr std::uint32_t kMaxShopDataPageOffset = 2'048;
// Longest stored social map.
inline constexpr std::size_t kMaxSocialJsonBytes = 32'768;

// The answer key of each counter: its name in lower camel case
// ("comments_approved" -> "commentsApproved"), by kShopDataCounterNames.
const std::array<std::string, kShopDataCounterNames.size()>& shop_data_counter_keys();

// The social map as stored: compact JSON, names in byte order; none for no
// map. ResponseTooLarge past 32,768 bytes.
sync::FieldResult<std::optional<std::string>> social_json_text(const std::optional<sync::SocialCounts>& social);

// Writes the page's rows in order and answers the rows changed
// (saturating). A row of another shop is InvalidResponse, a social map
// too long to store ResponseTooLarge, a failed statement Database.
std::expected<std::uint64_t, sync::SyncErrorCode> write_shop_data_rows(storage::Database& db,
                                                                       std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::span<const ShopDataRow> rows);

sync::ProjectionWriter shop_data_projection_writer();

// A checked window and page.
struct ShopDataWindow {
  std::string from;  // "YYYY-MM-DDTHH:MM:SS.mmmZ", inclusive
  std::string to;    // the same form, exclusive
  std::uint32_t limit = kDefaultShopDataPageLimit;
  std::uint32_t offset = 0;
};

// The bounds read by parse_date_range_bound (a date-time with an offset,
// "YYYY-MM-DD HH:MM:SS[.f]" as UTC, or a bare date as midnight UTC); `from`
// strictly before `to` at full precision and at most 732 days before it;
// limit 1..2048 (default 2048), offset 0..2048 (default 0). Any violation
// is InvalidRequest. The bounds come back in canonical form, the
// sub-millisecond part cut off.
std::expected<ShopDataWindow, sync::SyncErrorCode> shop_data_window(std::string_view from, std::string_view to,
                                                                    std::optional<std::uint32_t> limit,
                                                                    std::optional<std::uint32_t> offset);

// {"accountId","shopId","from","to","total","limit","offset","items"}: the
// shop's rows created in [from, to), by creation time then id (as text).
// Checks the shop link (ShopNotAvailable) and refuses a forbidden
// "shop-data" (Forbidden); a row that cannot be decoded is Database.
std::expected<std::string, sync::SyncErrorCode> read_local_shop_data_range(storage::Database& db,
                                                                            std::string_view account_id,
                                                                            std::string_view shop_id,
                                                                            const ShopDataWindow& window);

// The count and page statements, so their query plans can be checked.
std::array<std::string, 2> shop_data_range_statements();

}  // namespace qv::shop_settings
