#pragma once
// The assistant (MCP) workspace read as the command table runs it:
//   local_ai_mcp_workspace  "request": {"expectedAccountId", "shopId",
//     "section", "limit", "offset", "connectionId", "dateFrom", "dateTo",
//     "search", "resultFilter"}
// One page of one section of the shop's mirrored assistant data: the
// connections, the request activity log or the daily statistics. The
// activity log is shown only within the shop's retention preference; every
// stored value is checked again and a row that fails is left out and
// counted as `unopened`. Nothing is written and nothing is fetched.
//
// In this order: the signed-in account (require_active_session), the shop
// id (InvalidShopId), the section (InvalidRequest, before anything is
// locked), the account's operation slot, the shop's lock in shared mode,
// the account database, then in one snapshot: the shop's link, the
// section's forbidden mark, the request checks (InvalidRequest), the
// retention preference, the last success, the total and the page.
//
// Request-log windows. Stored request-log times are canonical texts
// ("YYYY-MM-DDTHH:MM:SS.mmmZ"), so the window is compared as text against
// bounds computed once from the clock cut to the second T: a row is shown
// iff retention_expires_at >= T+1s and remote_created_at >= T-N hours, the
// same rows SQLite's datetime() comparisons against 'now' select, but read
// off an index. The prunes use the same bounds (mcp_log_window in
// storage/sync_preferences.h).
//
// Search: trimmed of Unicode white space and lower-cased with ICU's full
// mapping (root locale); the column side is lowered by the same mapping
// through the connection function `qv_unicode_lower`, so "Ärzte" finds
// "Ärzte-Bot". The request log's searched text is stored once per distinct
// text with its folding (mcp_request_log_search_texts, kept by triggers), so
// an activity search folds each distinct text at most once, where the
// folding is not stored yet, instead of every row.
//
// Pages nearer the end than the start are read in the turned-around order
// from the end, so no page walks more than half of its rows to its offset.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/time.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/sqlite.h"

namespace qv::communications {

using sync::SyncErrorCode;

enum class AiMcpSection : std::uint8_t { Connections, Activity, DailyStats };

// Exact, case-sensitive "connections", "activity" or "daily-stats"; else
// InvalidRequest.
std::expected<AiMcpSection, SyncErrorCode> parse_ai_mcp_section(std::string_view text) noexcept;

// What a checked request reads.
struct AiMcpPage {
  AiMcpSection section = AiMcpSection::Connections;
  std::uint32_t limit = 100;
  std::uint32_t offset = 0;
};

inline constexpr std::uint32_t kAiMcpMaxLimit = 200;
inline constexpr std::uint32_t kAiMcpMaxOffset = 1'000'000;
inline constexpr std::size_t kAiMcpSearchMaxBytes = 256;

// The request checks, in their order; InvalidRequest for the first that
// fails. `account_id` and `shop_id` are the validated ones.
std::expected<AiMcpPage, SyncErrorCode> validate_ai_mcp_request(const sync::LocalAiMcpRequest& request,
                                                                std::string_view account_id,
                                                                std::string_view shop_id);

// `text` without the Unicode white space (White_Space) at either end.
std::string_view unicode_trim(std::string_view text) noexcept;

// `text` trimmed of Unicode white space and lower-cased by ICU's full
// mapping (root locale): "İ" gives "i̇", a final "Σ" gives "ς".
std::string unicode_trim_lower(std::string_view text);

// `text` lower-cased by the same mapping, untrimmed (sort keys, fields
// searched in memory).
std::string unicode_lower_case(std::string_view text);

// Registers `qv_unicode_lower(text)` on the connection unless it is there
// already; Database when SQLite refuses it.
std::expected<void, SyncErrorCode> ensure_unicode_lower_function(storage::Database& db);

// Stores the folding of the shop's request-log search texts that the
// triggers could not fold (any but printable ASCII), by the same mapping
// as `qv_unicode_lower`; the request log's page writer calls it inside its
// transaction. Database when a statement fails.
std::expected<void, SyncErrorCode> fold_request_log_search_texts(storage::Database& db,
                                                                 std::string_view account_id,
                                                                 std::string_view shop_id);

// One filter value of a built query.
using AiMcpBound = std::variant<std::string, std::int64_t>;

// The count and page statements of a request and their bound values (the
// page's limit and offset last). `reverse_page_sql` is the page in the
// turned-around order, for pages nearer the end than the start.
struct AiMcpQuery {
  std::string count_sql;
  std::string page_sql;
  std::string reverse_page_sql;
  // The count's own values: a count of the whole log or of its window adds
  // up kept hourly counts and binds other values than the page.
  std::vector<AiMcpBound> count_bounds;
  std::vector<AiMcpBound> bounds;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
};

// The statements for a checked request, the shop's retention hours and the
// clock's instant `now` (cut to the second inside). Exposed for the query
// plan checks.
AiMcpQuery build_ai_mcp_query(const AiMcpPage& page, const sync::LocalAiMcpRequest& request,
                              std::string_view account_id, std::string_view shop_id,
                              std::int64_t retention_hours, time::Instant now);

// The read after the prologue, on the leased connection: the guards, the
// request checks, the retention, the last success, the total and the page,
// in one snapshot. Answers the workspace's JSON text.
std::expected<std::string, SyncErrorCode> read_ai_mcp_workspace(storage::Database& db,
                                                                const sync::LocalAiMcpRequest& request,
                                                                std::string_view account_id,
                                                                std::string_view shop_id,
                                                                AiMcpSection section, time::Instant now);

// What the command runs with. `location` is asked for on every read: the
// shell resolves the account folders when a command runs. `clock` gives the
// instant the request-log window is measured from (the system clock when
// empty).
struct AiMcpServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::function<time::Instant()> clock;
};

std::expected<std::string, SyncErrorCode> local_ai_mcp_workspace(const AiMcpServices& services,
                                                                 const sync::LocalAiMcpRequest& request,
                                                                 std::stop_token stop = {});

}  // namespace qv::communications
