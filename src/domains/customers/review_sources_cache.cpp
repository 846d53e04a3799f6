/*
 * Keeps the per-shop snapshot of review sources and checks the pages it is built from. A refresh
 * claims a generation, feeds each page through validate_review_source_page with one shared pass
 * state, and commits the sealed result only while its generation is still current. Loading reads
 * the cache row together with the sync and shop state it has to be judged by. Size is counted on
 * the canonical JSON text, both page by page and for the finished snapshot.
 */
#include "domains/customers/review_sources_cache.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/expected.h"
#include "storage/feature_cache.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

// One statement, so the cache row and the sync state it is judged with are
// one consistent view; FROM (SELECT 1) makes it answer one row even when
// no join finds anything.
constexpr std::string_view kCacheRowSql =
    "SELECT"
    " EXISTS (SELECT 1 FROM account_shops WHERE account_id = ?1 AND shop_id = ?2),"
    " c.generation, c.last_success_generation, c.denied, c.payload_envelope, c.payload_key_version,"
    " c.refreshed_at, r.state, r.last_complete_run_id,"
    " EXISTS (SELECT 1 FROM sync_checkpoints WHERE account_id = ?1 AND shop_id = ?2"
    "         AND resource IN ('reviews', 'customers') AND error_code = 'sync_forbidden')"
    "  OR EXISTS (SELECT 1 FROM canonical_sync_resource_state WHERE account_id = ?1 AND shop_id = ?2"
    "         AND resource IN ('reviews', 'customers') AND state = 'forbidden'),"
    " (SELECT COUNT(*) FROM canonical_sync_records WHERE account_id = ?1 AND shop_id = ?2"
    "         AND resource = 'shop' AND identity_kind = 'singleton' AND tombstone = 0),"
    " p.record_key, p.payload_envelope, p.payload_key_version, s.state,"
    " EXISTS (SELECT 1 FROM sync_checkpoints WHERE account_id = ?1 AND shop_id = ?2"
    "         AND resource = 'shop' AND error_code = 'sync_forbidden')"
    " FROM (SELECT 1) AS one"
    " LEFT JOIN review_sources_cache AS c ON c.account_id = ?1 AND c.shop_id = ?2"
    " LEFT JOIN canonical_sync_resource_state AS r"
    "   ON r.account_id = ?1 AND r.shop_id = ?2 AND r.resource = 'reviews'"
    " LEFT JOIN canonical_sync_records AS p"
    "   ON p.account_id = ?1 AND p.shop_id = ?2 AND p.resource = 'shop' AND p.identity_kind = 'singleton'"
    "   AND p.tombstone = 0"
    " LEFT JOIN canonical_sync_resource_state AS s"
    "   ON s.account_id = ?1 AND s.shop_id = ?2 AND s.resource = 'shop'"
    " LIMIT 1";

// Updates and never inserts, so the cache row must already exist at the claimed generation. A
// refresh that claimed 7 matches no row once the generation has moved to 8, and its older pages
// cannot overwrite newer state. Success also clears the denied mark.
constexpr std::string_view kCommitSql =
    "UPDATE review_sources_cache SET last_success_generation=?,denied=0,payload_envelope=?,"
    "payload_key_version=?,refreshed_at=? WHERE account_id=? AND shop_id=? AND generation=? "
    "AND EXISTS(SELECT 1 FROM account_shops WHERE account_id=? AND shop_id=?)";

// The third part of the scope stays empty: this cache is kept by account and shop alone.
storage::CacheScope scope_of(std::string_view account_id, std::string_view shop_id) noexcept {
  return storage::CacheScope{account_id, shop_id, {}};
}

// A page's "total": a JSON number written as a plain unsigned decimal that
// fits 64 bits.
std::optional<std::uint64_t> plain_total(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const std::string_view text = value->number_text();
  std::uint64_t out = 0;
  // The whole text must be consumed: "12" gives 12, while "12.0" and "1e2" stop early and give
  // none. A minus sign does not parse for an unsigned type, and a number past 64 bits reports an
  // error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::expected<ReviewSourcesCacheRow, SyncErrorCode> load_review_sources_cache_row(storage::Database& db,
                                                                                  std::string_view account_id,
                                                                                  std::string_view shop_id,
                                                                                  bool ignore_denied) {
  auto statement = db.prepare_cached(kCacheRowSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  statement->bind_all(account_id, shop_id);
  const auto step = statement->step();
  // The query answers one row even for an unknown shop, so no row is a database failure and not an
  // empty cache.
  if (!step || *step != storage::StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const storage::Row row = statement->row();

  QV_TRY(const auto linked, storage::row_optional_integer(row, 0));
  // The link is judged first, so a shop that is not linked answers ShopNotAvailable even when its
  // cache is denied or its reviews are forbidden.
  if (linked != std::optional<std::int64_t>(1)) {
    if (!linked) return std::unexpected(SyncErrorCode::Database);
    return std::unexpected(SyncErrorCode::ShopNotAvailable);
  }
  // Covers both 'reviews' and 'customers': a forbidden mark on either one, in the checkpoints or
  // in the resource state, closes the review sources too.
  QV_TRY(const auto forbidden, storage::row_optional_integer(row, 9));
  if (!forbidden) return std::unexpected(SyncErrorCode::Database);
  if (*forbidden != 0) return std::unexpected(SyncErrorCode::Forbidden);

  ReviewSourcesCacheRow out;
  QV_TRY(const auto generation, storage::row_optional_integer(row, 1));
  QV_TRY(const auto last_success, storage::row_optional_integer(row, 2));
  QV_TRY(const auto denied, storage::row_optional_integer(row, 3));
  // Without a cache row the joined columns are null, which reads as generation 0, last success 0
  // and not denied. The optional members below simply stay empty.
  out.generation = generation.value_or(0);
  out.last_success_generation = last_success.value_or(0);
  out.denied = denied == std::optional<std::int64_t>(1);
  QV_TRY(out.payload_envelope, storage::row_optional_blob(row, 4));
  QV_TRY(out.payload_key_version, storage::row_optional_integer(row, 5));
  QV_TRY(out.refreshed_at, storage::row_optional_text(row, 6));
  QV_TRY(out.reviews_state, storage::row_optional_text(row, 7));
  QV_TRY(out.reviews_run_id, storage::row_optional_text(row, 8));
  QV_TRY(const auto shop_count, storage::row_optional_integer(row, 10));
  if (!shop_count) return std::unexpected(SyncErrorCode::Database);
  // Counted separately because LIMIT 1 shows at most one shop record; the count is what tells a
  // single live record from several.
  out.shop_count = *shop_count;
  QV_TRY(out.shop_record_key, storage::row_optional_text(row, 11));
  QV_TRY(out.shop_envelope, storage::row_optional_blob(row, 12));
  QV_TRY(out.shop_key_version, storage::row_optional_integer(row, 13));
  QV_TRY(out.shop_state, storage::row_optional_text(row, 14));
  QV_TRY(const auto shop_forbidden, storage::row_optional_integer(row, 15));
  if (!shop_forbidden) return std::unexpected(SyncErrorCode::Database);
  // Handed to the caller as a flag, unlike the reviews and customers mark above, which ends the
  // load.
  out.shop_forbidden = *shop_forbidden != 0;

  // Checked last, so ignore_denied lifts the cache's own denial and nothing else: the link and the
  // forbidden marks have already been enforced.
  if (out.denied && !ignore_denied) return std::unexpected(SyncErrorCode::Forbidden);
  return out;
}

// The number answered here is the one to pass to commit_review_sources_snapshot, whose update
// matches only a row still at that generation.
std::expected<std::int64_t, SyncErrorCode> bump_review_sources_generation(storage::Database& db,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id) {
  return storage::claim_cache_generation(db, storage::CacheFamily::ReviewSources, scope_of(account_id, shop_id));
}

std::expected<void, SyncErrorCode> apply_review_sources_denial(storage::Database& db, std::string_view account_id,
                                                               std::string_view shop_id, std::int64_t generation) {
  return storage::deny_cache(db, storage::CacheFamily::ReviewSources, scope_of(account_id, shop_id), generation);
}

std::expected<void, SyncErrorCode> commit_review_sources_snapshot(storage::Database& db,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id, std::int64_t generation,
                                                                  const storage::Bytes& envelope,
                                                                  std::string_view refreshed_at) {
  auto statement = db.prepare_cached(kCommitSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  // The placeholders are positional, so the generation, account and shop are bound again for each
  // place they appear: first the four new values, then the row's key with its expected generation,
  // then the shop link.
  statement->bind_all(generation, envelope, std::int64_t{1}, refreshed_at, account_id, shop_id, generation,
                      account_id, shop_id);
  // changes() below reports the connection's latest write, so no other statement may run between
  // this one and that check.
  if (!statement->run()) return std::unexpected(SyncErrorCode::Database);
  // Another count means a newer refresh or a denial took the generation, or
  // the shop left the account: this snapshot is not the one to keep.
  if (db.changes() != 1) return std::unexpected(SyncErrorCode::Cancelled);
  return {};
}

// Checks one page against the pass so far and, if it fits, adds it; true means the announced total
// has been reached. Pages must come in order and share one state. With a total of one full page
// plus 3, the first page must be full and answers false, and the second must hold exactly 3 and
// answers true. A total of 0 needs an empty array and completes at once.
std::expected<bool, SyncErrorCode> validate_review_source_page(ReviewSourcePageState& state,
                                                               std::string_view shop_id, json::Value page) {
  const auto refuse = [] { return std::unexpected(SyncErrorCode::InvalidResponse); };
  if (!page.is_object()) return refuse();
  const json::Value* sources = page.find("sources");
  if (sources == nullptr || !sources->is_array()) return refuse();
  const auto total = plain_total(page.find("total"));
  if (!total || *total > kMaxReviewSources) return refuse();
  // The first accepted page fixes the total. A later page with another total means the list
  // changed during the pass, and pages from two versions must not be mixed.
  if (state.total && *state.total != *total) return refuse();
  // Must come before the size check: the subtraction there is unsigned and would wrap to a huge
  // number.
  if (*total < state.seen) return refuse();
  const json::Array& items = sources->as_array();
  if (items.size() != std::min(*total - state.seen, kReviewSourcesPageSize)) return refuse();

  // Checked against copies, so a refused page leaves the pass as it was.
  std::optional<std::uint64_t> last_id = state.last_id;
  std::vector<std::string> accepted;
  accepted.reserve(items.size());
  for (const json::Value& item : items) {
    QV_TRY(sync::ReviewSourceRecord record, sync::sanitize_review_source(item, shop_id));
    // Ids are compared as numbers, since text order would put "10" before "9". last_id starts from
    // the previous page's last id, so the order has to rise across the whole pass.
    const auto id = storage::parse_positive_id(record.id);
    if (!id) return refuse();
    if (last_id && *id <= *last_id) return refuse();
    // Rising ids cannot repeat within the page; the set guards the pass.
    if (state.ids.contains(record.id)) return refuse();
    last_id = *id;
    accepted.push_back(std::move(record.id));
  }

  std::string text;
  json::write_canonical(page, text);
  // Counts the pages and the commas between them: pages of 100 and 50 bytes give 100, then 151.
  // The 12 bytes of the surrounding object are added only by serialize_review_sources_pages, so
  // that function has the final word on the cap.
  const std::size_t bytes = state.pages_bytes + text.size() + (state.pages.empty() ? 0 : 1);
  if (bytes > kMaxReviewSourcesSnapshotBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);

  // From here on nothing is refused, so the members of the state change together.
  state.total = *total;
  state.last_id = last_id;
  // `items` refers into `page`, so its size has to be taken before the page is moved into the
  // state.
  state.seen += items.size();
  for (std::string& id : accepted) state.ids.insert(std::move(id));
  state.pages.push_back(std::move(page));
  state.pages_bytes = bytes;
  return state.seen == *total;
}

// Replays a complete source through the page checks with a fresh state, so a stored or assembled
// snapshot meets the same rules as pages arriving one at a time.
std::expected<void, SyncErrorCode> validate_review_sources_source(const ReviewSourcesSource& source,
                                                                  std::string_view shop_id) {
  if (source.pages.empty()) return std::unexpected(SyncErrorCode::InvalidResponse);
  ReviewSourcePageState state;
  for (std::size_t i = 0; i < source.pages.size(); ++i) {
    // The page is passed by value, which copies it here and leaves the source untouched.
    QV_TRY(const bool complete, validate_review_source_page(state, shop_id, source.pages[i]));
    // Completion must fall exactly on the last page. Three pages that are complete after the
    // second are refused, and so are pages that end before the total is reached.
    if (complete != (i + 1 == source.pages.size())) return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  // Built only to apply the size cap to the full text, then wiped because it is a second copy of
  // all the pages.
  QV_TRY(std::string text, serialize_review_sources_pages(source));
  crypto::wipe_allocation(text);
  return {};
}

// Writes {"pages":[...]} with each page in canonical form, the same form
// validate_review_source_page measures. An empty source gives an empty array;
// validate_review_sources_source is what refuses that case.
std::expected<std::string, SyncErrorCode> serialize_review_sources_pages(const ReviewSourcesSource& source) {
  std::string out = "{\"pages\":[";
  for (std::size_t i = 0; i < source.pages.size(); ++i) {
    if (i != 0) out.push_back(',');
    json::write_canonical(source.pages[i], out);
    // Tested after each page so an oversized source stops early; the test after the loop also
    // counts the closing two bytes.
    if (out.size() > kMaxReviewSourcesSnapshotBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  out += "]}";
  if (out.size() > kMaxReviewSourcesSnapshotBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  return out;
}

// Writes a bare array, so a caller inside an object has to write the key first. No records give an
// empty array, not null.
void write_review_source_items(json::Writer& w, std::span<const sync::ReviewSourceRecord> records) {
  w.begin_array();
  for (const sync::ReviewSourceRecord& record : records) sync::write_review_source_record(w, record);
  w.end_array();
}

}  // namespace qv::customers
