#pragma once
// The sealed copy of a shop's audience stream: the people it collected (the
// stream users) and the channels that collected them (the sources), pulled
// from the platform when the page asks and read back whole:
//   refresh_stream_cache   {"expectedAccountId", "shopId"}
//   local_stream_audience  {"expectedAccountId", "shopId", "search",
//                           "sortBy", "sortDesc", "limit", "offset"}
//
// A refresh downloads the newest 20,000 users (100 pages of 200) and one
// page of 100 sources, seals each record whole under the account's payload
// key, and only then replaces the shop's rows of both kinds and its state
// row in one transaction; any failure leaves the previous copy as it was.
// The read opens the whole copy (at most 20,000 rows of each kind), then
// searches, sorts and pages the users in memory; the sources come back
// whole with every answer, their access keys included (they exist locally
// only inside the sealed records).
//
// Threads: blocking; call the commands from a command task. The query
// check, the parsers and the pager are pure and callable from any thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/incentives/marketing_cache.h"
#include "records/kept_records.h"

namespace qv::incentives {

// Every sealed stream record is under this scope; its record key is the
// kind, a slash and the id ("user/7", "source/7").
inline constexpr std::string_view kStreamSealScope = "cache/stream";
inline constexpr std::size_t kStreamUserPageSize = 200;
inline constexpr std::size_t kStreamUserMaxPages = 100;
inline constexpr std::size_t kStreamSourcePageSize = 100;
// Rows of one kind that a read opens at most.
inline constexpr std::int64_t kStreamReadCap = 20000;
inline constexpr std::size_t kStreamSearchMaxBytes = 64;

// One prepared row of either kind.
struct StreamCacheRecord {
  std::string_view kind;  // "user" or "source"
  SealedMarketingRow row;
};

// Replaces the shop's rows of both kinds and upserts its state row in one
// transaction (a plain BEGIN whose DELETE takes the write lock). A total
// above INT64_MAX is InvalidResponse and nothing is written; any statement
// failure is Database, and the old copy stays.
std::expected<void, sync::SyncErrorCode> replace_stream_cache(storage::Database& db, std::string_view account_id,
                                                              std::string_view shop_id,
                                                              const std::vector<StreamCacheRecord>& records,
                                                              std::string_view refreshed_at, std::uint64_t total);

// {accountId, shopId, refreshedAt, total}. The checks and order of
// refresh_affiliate_cache, with the users' pages first and then the single
// source page; the total is the larger of the platform's user total and the
// user elements received (those without an id included); sources never
// count.
MarketingCommandAnswer refresh_stream_cache(const MarketingServices& services,
                                            const sync::RefreshStreamCacheRequest& request,
                                            std::stop_token stop = {});

enum class StreamSortKey : std::uint8_t { Id, Uid, Name, Email, Phone, CreatedAt, UpdatedAt };

// The checked request.
struct StreamAudienceQuery {
  StreamSortKey sort_key = StreamSortKey::CreatedAt;
  // Trimmed of Unicode white space and lower-cased; none when nothing is
  // left.
  std::optional<std::string> search;
  std::uint32_t limit = kMarketingDefaultLimit;
  std::uint32_t offset = 0;
  bool descending = true;
};

// InvalidRequest for a limit outside 1..200, then a search over 64 bytes
// once trimmed, then a sort key that is not exactly one of "id", "uid",
// "name", "email", "phone", "created_at", "updated_at".
std::expected<StreamAudienceQuery, sync::SyncErrorCode> check_stream_audience_request(
    const sync::LocalStreamAudienceRequest& request);

struct LocalStreamUser {
  std::string id;                          // short text, required
  std::optional<std::string> uid;          // capped 8192
  std::optional<std::string> name;         // capped 8192
  std::optional<std::string> email;        // capped 8192
  std::optional<std::string> phone;        // capped 8192
  std::optional<json::Value> agents;       // structured
  std::optional<json::Value> tags;         // structured
  std::optional<json::Value> device;       // structured
  std::optional<json::Value> data;         // structured
  std::optional<std::string> created_at;   // capped 64
  std::optional<std::string> updated_at;   // capped 64
};

struct LocalStreamSource {
  std::string id;                          // short text, required
  std::optional<std::string> agent;        // capped 256
  std::optional<std::string> access_key;   // capped 1024
  std::optional<std::string> created_at;   // capped 64
};

// The user in one opened record; none when it is deleted. No id, or a
// member of the wrong kind or over its size, fails with the reader's code.
std::expected<std::optional<LocalStreamUser>, sync::SyncErrorCode> parse_stream_user(const json::Object& record);
// The source in one opened record; a deleted source is still shown.
std::expected<LocalStreamSource, sync::SyncErrorCode> parse_stream_source(const json::Object& record);

// The users that match the search (any of uid, name, email, phone whose
// lower-case form holds it), in their order; `total` is their number.
// Sorted stably by the query's key (compared as UTF-8 bytes), then reversed
// as a whole when descending, then cut to the page.
struct StreamAudiencePage {
  std::uint64_t total = 0;
  std::vector<LocalStreamUser> items;
};
StreamAudiencePage page_stream_audience(std::vector<LocalStreamUser> users, const StreamAudienceQuery& query);

void write_local_stream_user(json::Writer& out, const LocalStreamUser& user);
void write_local_stream_source(json::Writer& out, const LocalStreamSource& source);

// The copy as the read selects it: the state row's time (none when the
// shop was never pulled) and the rows of each kind in read order (newest
// remote update first, rows without one last, then id), at most
// kStreamReadCap of each. The state row and both kinds come from one
// snapshot; a failed query or a row that does not decode is Database.
//
// When a copy was kept (records/kept_records.h) at the change mark the
// database's triggers hold for the shop's rows in this snapshot, `kept` is
// that copy, `kept_key_identity` the identity of the key it was opened
// with, and `users` and `sources` stay empty: the kept copy holds what
// those rows open to, not the rows. With `kept_key` (kept_key_identity of
// the key the read opens with), a copy kept under another key is passed
// over and the rows are read.
struct StreamCacheRows {
  std::optional<std::string> refreshed_at;
  std::vector<SealedCacheRow> users;
  std::vector<SealedCacheRow> sources;
  std::shared_ptr<const sync::KeptSet> kept;
  std::string kept_key_identity;
  // The copy's change mark in the read's snapshot, as text: what a copy
  // opened from these rows is kept under.
  std::string generation;
  // The kept epoch taken before the rows were read (records/kept_records.h).
  std::uint64_t kept_epoch = 0;
};
std::expected<StreamCacheRows, sync::SyncErrorCode> read_stream_cache_rows(storage::Database& db,
                                                                           std::string_view account_id,
                                                                           std::string_view shop_id,
                                                                           std::optional<std::string_view> kept_key = std::nullopt);

// Calls `open(i)` for every i below `count`, in chunks of `chunk_rows`
// taken in turn by a small fixed pool of threads and the caller's; on the
// caller's thread alone below two chunks. Returns once every call has
// returned. The calls must be independent: each writes only its own slot.
// Shared by the reads that open many sealed records at once.
void open_rows_in_parallel(std::size_t count, std::size_t chunk_rows, const std::function<void(std::size_t)>& open);

// The answer of local_stream_audience once the rows are read and the
// connection given back: every row opened with `key` (null: every row is
// unopened), the users searched, sorted and paged. A large copy is opened
// on a small fixed pool of threads as well as the caller's; the answer is
// the same as one thread's, row for row. A kept copy in `rows` answers
// only when it was opened with `key`: `rows` must then hold the rows (read
// again with the key's identity). The rows are dropped as soon as a kept
// copy is made of them. Never fails.
std::string answer_stream_audience(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                   std::string_view account_id, std::string_view shop_id, StreamCacheRows rows,
                                   const StreamAudienceQuery& query);

// {accountId, shopId, total, cachedTotal, limit, offset, unopened,
// refreshedAt, sources, items}. Checks the session, the shop id and the
// request, takes the account's slot, checks the shop link, reads the state
// row and the rows of both kinds in one snapshot, gives the store back,
// then opens every row. A missing or unreadable key only makes every row
// unopened.
MarketingCommandAnswer local_stream_audience(const MarketingServices& services,
                                             const sync::LocalStreamAudienceRequest& request,
                                             std::stop_token stop = {});

}  // namespace qv::incentives
