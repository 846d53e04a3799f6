#include "domains/incentives/stream_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <latch>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "contract/identifiers.h"
#include "core/concurrency.h"
#include "core/expected.h"
#include "core/process_memory.h"
#include "core/text.h"
#include "core/wiped_json.h"
#include "domains/communications/assistant_workspace.h"
#include "storage/access_guards.h"
#include "storage/account_paths.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"

namespace qv::incentives {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kUserKind = "user";
constexpr std::string_view kSourceKind = "source";

constexpr OffsetListing kUserListing{"marketing.stream.list", "stream_users", kStreamUserPageSize,
                                     kStreamUserMaxPages, true};
constexpr OffsetListing kSourceListing{"marketing.stream.sources", "streams", kStreamSourcePageSize, 1, false};

constexpr std::string_view kDeleteRecordsSql =
    "DELETE FROM stream_cache_records WHERE account_id = ?1 AND shop_id = ?2";
constexpr std::string_view kInsertRecordSql =
    "INSERT INTO stream_cache_records (account_id, shop_id, kind, id, payload_envelope, payload_key_version,"
    " remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kUpsertStateSql =
    "INSERT INTO stream_cache_state (account_id, shop_id, refreshed_at, total) VALUES (?1, ?2, ?3, ?4)"
    " ON CONFLICT(account_id, shop_id) DO UPDATE SET refreshed_at = excluded.refreshed_at,"
    " total = excluded.total";

constexpr std::string_view kStateSql =
    "SELECT refreshed_at, total FROM stream_cache_state WHERE account_id = ?1 AND shop_id = ?2";
// The read order is newest time first, then id; NULL times sort lowest, so
// they come last. Asking SQLite for it made it sort the ties of every time
// apart (each whole row, envelope and all) after the index walk; walking
// the index backwards is the same order except that ties come out in
// descending id order, which the reader turns back. The walk reads the
// index alone (it covers the time, the id and the rowid); the rows
// themselves are then read in rowid order, so each page of the table is
// read once instead of once for each of its rows in time order.
constexpr std::string_view kOrderSql =
    "SELECT rowid, remote_updated_at FROM stream_cache_records"
    " WHERE account_id = ?1 AND shop_id = ?2 AND kind = ?3"
    " ORDER BY remote_updated_at DESC, id DESC";
constexpr std::string_view kRowRangeSql =
    "SELECT id, payload_envelope, payload_key_version, rowid FROM stream_cache_records"
    " WHERE rowid BETWEEN ?1 AND ?2";
// Rowids apart by more than this are read by separate range statements, so
// the rows of other shops between them are skipped by the seek, not read.
constexpr std::int64_t kRowRangeGap = 64;

constexpr std::array<std::pair<std::string_view, StreamSortKey>, 7> kSortKeys{{
    {"id", StreamSortKey::Id},
    {"uid", StreamSortKey::Uid},
    {"name", StreamSortKey::Name},
    {"email", StreamSortKey::Email},
    {"phone", StreamSortKey::Phone},
    {"created_at", StreamSortKey::CreatedAt},
    {"updated_at", StreamSortKey::UpdatedAt},
}};

// Ids are right-aligned in 20 characters so that numeric ids sort by value.
constexpr std::size_t kIdSortWidth = 20;

// The kind's rowids in read order: every row up to the cap and the rest of
// the run of one time that the cap cuts, with the ties of each time already
// turned back to ascending id order.
std::expected<std::vector<std::int64_t>, SyncErrorCode> stream_rows_in_read_order(storage::Database& db,
                                                                                   std::string_view account_id,
                                                                                   std::string_view shop_id,
                                                                                   std::string_view kind) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kOrderSql));
  stmt.bind_all(account_id, shop_id, kind);
  // A row's time as SQLite orders it: equal only for the same storage class
  // and the same bytes.
  const auto time_bytes = [](const storage::Row& row) -> std::string_view {
    if (row.type(1) != storage::ColumnType::Blob) return row.text(1);
    const storage::ByteView bytes = row.blob(1);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  };
  const auto cap = static_cast<std::size_t>(kStreamReadCap);
  std::vector<std::int64_t> rowids;
  // Where each run of one time begins in `rowids`.
  std::vector<std::size_t> run_starts;
  storage::ColumnType last_type = storage::ColumnType::Null;
  std::string last_bytes;
  for (;;) {
    auto step = stmt.step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == storage::StepResult::Done) break;
    const storage::Row& current = stmt.row();
    const storage::ColumnType type = current.type(1);
    const std::string_view bytes = type == storage::ColumnType::Null ? std::string_view() : time_bytes(current);
    if (rowids.empty() || type != last_type || bytes != last_bytes) {
      // Past the cap only the run that the cap cuts is finished, so the
      // rows kept are those of the full order's first kStreamReadCap.
      if (rowids.size() >= cap) break;
      run_starts.push_back(rowids.size());
      last_type = type;
      last_bytes.assign(bytes);
    }
    if (current.type(0) != storage::ColumnType::Integer) return std::unexpected(SyncErrorCode::Database);
    rowids.push_back(current.integer(0));
  }
  run_starts.push_back(rowids.size());
  for (std::size_t r = 0; r + 1 < run_starts.size(); ++r) {
    std::reverse(rowids.begin() + static_cast<std::ptrdiff_t>(run_starts[r]),
                 rowids.begin() + static_cast<std::ptrdiff_t>(run_starts[r + 1]));
  }
  return rowids;
}

// ---- The copy kept between reads ------------------------------------------------

constexpr std::string_view kKeptStreamCache = "stream";
// The kept copy's generation is the shop's change mark, which the
// database's triggers move on every write of the copy's rows; "none" while
// no row has been written since the mark was first kept.
constexpr std::string_view kChangeMarkSql =
    "SELECT mark FROM stream_cache_changes WHERE account_id = ?1 AND shop_id = ?2";
constexpr std::size_t kStreamSortKeys = 7;

sync::KeptOwner kept_stream_owner(std::string_view account_id, std::string_view shop_id) {
  return {std::string(account_id), std::string(shop_id), std::string(kKeptStreamCache)};
}

// One shown user of a kept copy.
struct KeptStreamUser {
  std::string_view item;  // as the answer writes it
  // uid, name, email, phone lowered, as searched and sorted; `present` has
  // a bit per member the user has.
  std::array<std::string_view, 4> lowered;
  std::uint8_t present = 0;
  std::string_view id;
  std::string_view phone;
  std::string_view created_at;
  std::string_view updated_at;
};

// What was opened of the copy's rows with one key. The rows themselves are
// not kept: a read with another key reads them again.
class KeptStream final : public sync::KeptSet {
 public:
  KeptStream() = default;
  ~KeptStream() override {
    sync::wipe_vector(users);
    for (std::vector<std::uint32_t>& order : orders_) sync::wipe_vector(order);
  }
  std::size_t kept_bytes() const noexcept override {
    return sizeof(*this) + arena.bytes() + users.capacity() * sizeof(KeptStreamUser) +
           kStreamSortKeys * users.size() * sizeof(std::uint32_t);
  }
  // The positions of `users` ordered stably by `key`, ascending; made on
  // first use, then shared by every read.
  const std::vector<std::uint32_t>& order(StreamSortKey key) const;

  std::string key_identity;
  std::vector<KeptStreamUser> users;  // the shown users, in row order
  std::string_view sources;           // the sources array as written
  std::uint64_t unopened = 0;         // both kinds
  sync::KeptArena arena;

 private:
  mutable std::array<std::once_flag, kStreamSortKeys> order_once_;
  mutable std::array<std::vector<std::uint32_t>, kStreamSortKeys> orders_;
};

// Steps through the rows of `order` (rowids in read order) in rowid order,
// handing each to `visit(position in read order, row)`; false from `visit`
// ends the walk early. A rowid the snapshot no longer holds is Database.
template <class Visit>
std::expected<bool, SyncErrorCode> walk_stream_rows(storage::Database& db, const std::vector<std::int64_t>& order,
                                                    Visit visit) {
  // (rowid, position in read order), in rowid order.
  std::vector<std::pair<std::int64_t, std::size_t>> wanted;
  wanted.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) wanted.emplace_back(order[i], i);
  std::ranges::sort(wanted);
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kRowRangeSql));
  std::size_t next = 0;
  while (next < wanted.size()) {
    // One range of rowids no two of which are far apart.
    std::size_t last = next;
    while (last + 1 < wanted.size() && wanted[last + 1].first - wanted[last].first <= kRowRangeGap) ++last;
    stmt.reset();
    stmt.bind_all(wanted[next].first, wanted[last].first);
    std::size_t at = next;
    while (at <= last) {
      auto step = stmt.step();
      if (!step) return std::unexpected(SyncErrorCode::Database);
      // The index named the row in this same snapshot: it cannot be gone.
      if (*step == storage::StepResult::Done) return std::unexpected(SyncErrorCode::Database);
      const storage::Row& current = stmt.row();
      const std::int64_t rowid = current.integer(3);
      if (rowid < wanted[at].first) continue;  // a row of another shop or kind
      if (rowid > wanted[at].first) return std::unexpected(SyncErrorCode::Database);
      QV_TRY(const bool go_on, visit(wanted[at].second, current));
      if (!go_on) return false;
      ++at;
    }
    next = last + 1;
  }
  return true;
}

std::expected<std::vector<SealedCacheRow>, SyncErrorCode> load_stream_cache_rows(storage::Database& db,
                                                                               const std::vector<std::int64_t>& order) {
  std::vector<SealedCacheRow> rows(order.size());
  QV_TRY_VOID(walk_stream_rows(db, order, [&](std::size_t position, const storage::Row& row) -> std::expected<bool, SyncErrorCode> {
    QV_TRY(rows[position], map_sealed_cache_row(row));
    return true;
  }));
  if (rows.size() > static_cast<std::size_t>(kStreamReadCap)) rows.resize(static_cast<std::size_t>(kStreamReadCap));
  return rows;
}

}  // namespace

std::expected<StreamCacheRows, SyncErrorCode> read_stream_cache_rows(storage::Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::optional<std::string_view> kept_key) {
  // One snapshot, so a refresh committing in between cannot mix copies.
  QV_TRY(const std::optional<storage::Transaction> snapshot, storage::begin_snapshot_read(db));
  StreamCacheRows rows;
  rows.kept_epoch = sync::kept_epoch();
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kStateSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(const std::optional<std::string> refreshed_at,
           storage::read_optional_row(stmt, [](const storage::Row& row) -> storage::RowResult<std::string> {
             // The stored total only has to be sound; the answer counts the
             // opened copy.
             QV_TRY(const std::int64_t total, storage::row_integer(row, 1));
             if (total < 0) return std::unexpected(SyncErrorCode::Database);
             return storage::row_text(row, 0);
           }));
    rows.refreshed_at = refreshed_at;
  }
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kChangeMarkSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(const std::optional<std::int64_t> mark,
           storage::read_optional_row(stmt, [](const storage::Row& row) { return storage::row_integer(row, 0); }));
    rows.generation = mark ? std::to_string(*mark) : std::string("none");
  }
  // A copy kept at this mark holds what these rows open to, under the key
  // it was opened with.
  if (const auto found = sync::find_kept_set(kept_stream_owner(account_id, shop_id), rows.generation);
      found && (!kept_key || (!kept_key->empty() && found->key_identity == *kept_key))) {
    if (const auto kept = std::dynamic_pointer_cast<const KeptStream>(found->set)) {
      rows.kept = kept;
      rows.kept_key_identity = found->key_identity;
      return rows;
    }
  }
  QV_TRY(const std::vector<std::int64_t> user_order, stream_rows_in_read_order(db, account_id, shop_id, kUserKind));
  QV_TRY(const std::vector<std::int64_t> source_order,
         stream_rows_in_read_order(db, account_id, shop_id, kSourceKind));
  QV_TRY(rows.users, load_stream_cache_rows(db, user_order));
  QV_TRY(rows.sources, load_stream_cache_rows(db, source_order));
  return rows;
}

namespace {

std::string record_key(std::string_view kind, std::string_view id) {
  std::string key(kind);
  key.push_back('/');
  key.append(id);
  return key;
}

std::expected<std::vector<StreamCacheRecord>, SyncErrorCode> build_stream_cache_records(
    const MarketingServices& services, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view kind, const std::vector<json::Value>& elements) {
  const std::string prefix = record_key(kind, "");
  QV_TRY(std::vector<SealedMarketingRow> rows,
         build_sealed_marketing_rows(services.keyring, key, account_id, shop_id, kStreamSealScope, prefix,
                                     elements));
  std::vector<StreamCacheRecord> records;
  records.reserve(rows.size());
  for (SealedMarketingRow& row : rows) records.push_back(StreamCacheRecord{kind, std::move(row)});
  return records;
}

// The key a user sorts by.
std::string sort_key_of(const LocalStreamUser& user, StreamSortKey key) {
  const auto lowered = [](const std::optional<std::string>& text) {
    return text ? communications::unicode_lower_case(*text) : std::string();
  };
  switch (key) {
    case StreamSortKey::Id: {
      const std::size_t chars = text::char_count(user.id).value_or(user.id.size());
      if (chars >= kIdSortWidth) return user.id;
      return std::string(kIdSortWidth - chars, ' ') + user.id;
    }
    case StreamSortKey::Uid:
      return lowered(user.uid);
    case StreamSortKey::Name:
      return lowered(user.name);
    case StreamSortKey::Email:
      return lowered(user.email);
    case StreamSortKey::Phone:
      return user.phone.value_or(std::string());
    case StreamSortKey::CreatedAt:
      return user.created_at.value_or(std::string());
    case StreamSortKey::UpdatedAt:
      return user.updated_at.value_or(std::string());
  }
  return {};
}

bool user_matches(const LocalStreamUser& user, std::string_view search) {
  for (const std::optional<std::string>* member : {&user.uid, &user.name, &user.email, &user.phone}) {
    if (*member && communications::unicode_lower_case(**member).find(search) != std::string::npos) return true;
  }
  return false;
}

// Opening a row (a decryption and a JSON parse) is what a read of the whole
// copy spends its time on, and the rows are independent: a large copy is
// cut into chunks taken in turn by the opening pool's threads and the
// caller's. Every result goes to the row's own slot, so the order is the
// rows' whatever thread opened them.
constexpr std::size_t kOpeningThreads = 8;
constexpr std::size_t kOpeningChunkRows = 128;

// The pool's threads: the caller's thread takes chunks too.
std::size_t opening_helpers() {
  static const std::size_t helpers =
      std::min<std::size_t>(kOpeningThreads, std::max(1U, std::thread::hardware_concurrency())) - 1;
  return helpers;
}

ThreadPool& opening_pool() {
  static ThreadPool pool(opening_helpers());
  return pool;
}

void open_each(std::size_t count, const std::function<void(std::size_t)>& open) {
  open_rows_in_parallel(count, kOpeningChunkRows, open);
}

enum class Opened : std::uint8_t { Unopened, Shown, Hidden };

// What the first pass keeps of a user row: its outcome and, for a shown
// user, what placing it on the page takes. The opened user itself is
// dropped on the thread that opened it: tearing 20,000 parsed records down
// on the caller's thread alone cost more than opening them all did.
struct PlacedRow {
  Opened outcome = Opened::Unopened;
  bool matches = false;
  std::string sort_key;
};

std::optional<LocalStreamUser> open_stream_user(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                                std::string_view account_id, std::string_view shop_id,
                                                const SealedCacheRow& row, Opened& outcome) {
  outcome = Opened::Unopened;
  const auto record = open_sealed_marketing_row(keyring, key, account_id, shop_id, kStreamSealScope,
                                                record_key(kUserKind, row.id), row);
  if (!record) return std::nullopt;
  auto user = parse_stream_user(record->object());
  if (!user) return std::nullopt;
  outcome = *user ? Opened::Shown : Opened::Hidden;
  return std::move(*user);
}

// The positions of `keys` (key, position) in page order: stably by key
// (std::string_view compares as unsigned bytes, a prefix first), equal keys
// in position order, then the whole reversed when descending, so that
// among equal keys the later position comes first.
std::vector<std::size_t> order_by_keys(std::vector<std::pair<std::string_view, std::size_t>> keys, bool descending) {
  std::ranges::stable_sort(keys, {}, &std::pair<std::string_view, std::size_t>::first);
  if (descending) std::ranges::reverse(keys);
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const auto& [key, position] : keys) order.push_back(position);
  return order;
}

// The part of `order` that the query's offset and limit select.
std::span<const std::size_t> page_window(const std::vector<std::size_t>& order, const StreamAudienceQuery& query) {
  if (query.offset >= order.size()) return {};
  const std::size_t end = std::min<std::size_t>(order.size(), std::size_t{query.offset} + query.limit);
  return std::span<const std::size_t>(order).subspan(query.offset, end - query.offset);
}

struct OpenedAudience {
  StreamAudiencePage page;
  std::uint64_t cached_total = 0;  // the shown users
  std::uint64_t unopened = 0;
};

// Opens every user row once, in parallel, keeping only the outcome, the
// search match and the sort key; then orders the shown matching rows and
// opens the page's rows again. Opening is deterministic, so the page is
// the one a single pass keeping every user would have cut.
OpenedAudience open_stream_audience(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                    std::string_view account_id, std::string_view shop_id,
                                    const std::vector<SealedCacheRow>& rows, const StreamAudienceQuery& query) {
  std::vector<PlacedRow> placed(rows.size());
  open_each(rows.size(), [&](std::size_t i) {
    PlacedRow& slot = placed[i];
    const std::optional<LocalStreamUser> user =
        open_stream_user(keyring, key, account_id, shop_id, rows[i], slot.outcome);
    if (!user) return;
    slot.matches = !query.search || user_matches(*user, *query.search);
    if (slot.matches) slot.sort_key = sort_key_of(*user, query.sort_key);
  });
  OpenedAudience out;
  std::vector<std::pair<std::string_view, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    switch (placed[i].outcome) {
      case Opened::Unopened: ++out.unopened; break;
      case Opened::Hidden: break;
      case Opened::Shown:
        ++out.cached_total;
        if (placed[i].matches) keys.emplace_back(placed[i].sort_key, i);
        break;
    }
  }
  out.page.total = keys.size();
  const std::vector<std::size_t> order = order_by_keys(std::move(keys), query.descending);
  for (const std::size_t i : page_window(order, query)) {
    Opened outcome = Opened::Unopened;
    std::optional<LocalStreamUser> user = open_stream_user(keyring, key, account_id, shop_id, rows[i], outcome);
    if (user) out.page.items.push_back(std::move(*user));
  }
  return out;
}

// The whole read over opened rows: every row opened, the users searched,
// sorted and paged.
std::string answer_opened_stream(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key_ptr,
                                 std::string_view account_id, std::string_view shop_id,
                                 const std::vector<SealedCacheRow>& user_rows,
                                 const std::vector<SealedCacheRow>& source_rows,
                                 const std::optional<std::string>& refreshed_at, const StreamAudienceQuery& query) {
  OpenedAudience opened = open_stream_audience(keyring, key_ptr, account_id, shop_id, user_rows, query);
  std::uint64_t unopened = opened.unopened;
  std::vector<LocalStreamSource> sources;
  for (const SealedCacheRow& row : source_rows) {
    const auto record = open_sealed_marketing_row(keyring, key_ptr, account_id, shop_id, kStreamSealScope,
                                                  record_key(kSourceKind, row.id), row);
    if (!record) {
      ++unopened;
      continue;
    }
    auto source = parse_stream_source(record->object());
    if (!source) {
      ++unopened;
    } else {
      sources.push_back(std::move(*source));
    }
  }
  const std::uint64_t cached_total = opened.cached_total;
  const StreamAudiencePage& page = opened.page;

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("total", page.total);
  out.member("cachedTotal", cached_total);
  out.member("limit", static_cast<std::int64_t>(query.limit));
  out.member("offset", static_cast<std::int64_t>(query.offset));
  out.member("unopened", unopened);
  out.optional_member("refreshedAt", refreshed_at);
  out.key("sources").begin_array();
  for (const LocalStreamSource& source : sources) write_local_stream_source(out, source);
  out.end_array();
  out.key("items").begin_array();
  for (const LocalStreamUser& user : page.items) write_local_stream_user(out, user);
  out.end_array();
  out.end_object();
  return out.take();
}

void wipe_text(std::optional<std::string>& text) noexcept {
  if (text) crypto::wipe_allocation(*text);
}

// An opened user's texts are plaintext: wiped before they go.
void wipe_user(LocalStreamUser& u) noexcept {
  crypto::wipe_allocation(u.id);
  for (std::optional<std::string>* text : {&u.uid, &u.name, &u.email, &u.phone, &u.created_at, &u.updated_at}) {
    wipe_text(*text);
  }
  for (std::optional<json::Value>* value : {&u.agents, &u.tags, &u.device, &u.data}) {
    if (*value) json::wipe_strings(**value);
  }
}

// The copy of `users` and `sources` opened with `key`, or null when it
// would be larger than a kept set may be (the read then goes the whole
// way). Each user goes into the copy as soon as it is opened, so only the
// users being worked on are ever open at once; the rows are not copied.
std::shared_ptr<KeptStream> build_kept_stream(const storage::PayloadKeyring& keyring, const storage::PayloadKey& key,
                                              std::string key_identity, std::string_view account_id,
                                              std::string_view shop_id, const std::vector<SealedCacheRow>& users,
                                              const std::vector<SealedCacheRow>& sources) {
  std::size_t row_bytes = 0;
  for (const auto* rows : {&users, &sources}) {
    for (const SealedCacheRow& row : *rows) row_bytes += sizeof(SealedCacheRow) + row.id.size() + row.payload_envelope.size();
  }
  // The opened users take about as much again as their envelopes.
  if (2 * row_bytes > sync::kept_set_cap()) return nullptr;

  auto kept = std::make_shared<KeptStream>();
  kept->key_identity = std::move(key_identity);
  std::vector<Opened> outcomes(users.size(), Opened::Unopened);
  std::vector<KeptStreamUser> placed(users.size());
  // The arena is shared by the opening threads.
  std::mutex arena_lock;
  open_each(users.size(), [&](std::size_t i) {
    std::optional<LocalStreamUser> user = open_stream_user(keyring, &key, account_id, shop_id, users[i], outcomes[i]);
    if (!user) return;
    json::Writer w;
    write_local_stream_user(w, *user);
    std::string item = w.take();
    const std::array<const std::optional<std::string>*, 4> searched{&user->uid, &user->name, &user->email,
                                                                    &user->phone};
    std::array<std::optional<std::string>, 4> lowered;
    for (std::size_t f = 0; f < searched.size(); ++f) {
      if (*searched[f]) lowered[f] = communications::unicode_lower_case(**searched[f]);
    }
    {
      const std::lock_guard lock(arena_lock);
      KeptStreamUser& u = placed[i];
      u.item = kept->arena.keep(item);
      for (std::size_t f = 0; f < lowered.size(); ++f) {
        if (!lowered[f]) continue;
        u.lowered[f] = kept->arena.keep(*lowered[f]);
        u.present = static_cast<std::uint8_t>(u.present | (1U << f));
      }
      u.id = kept->arena.keep(user->id);
      if (user->phone) u.phone = kept->arena.keep(*user->phone);
      if (user->created_at) u.created_at = kept->arena.keep(*user->created_at);
      if (user->updated_at) u.updated_at = kept->arena.keep(*user->updated_at);
    }
    crypto::wipe_allocation(item);
    for (std::optional<std::string>& l : lowered) wipe_text(l);
    wipe_user(*user);
  });

  std::size_t shown = 0;
  for (const Opened outcome : outcomes) {
    if (outcome == Opened::Unopened) ++kept->unopened;
    if (outcome == Opened::Shown) ++shown;
  }
  kept->users.reserve(shown);
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (outcomes[i] == Opened::Shown) kept->users.push_back(placed[i]);
  }
  sync::wipe_vector(placed);

  json::Writer w;
  w.begin_array();
  for (const SealedCacheRow& row : sources) {
    const auto record = open_sealed_marketing_row(keyring, &key, account_id, shop_id, kStreamSealScope,
                                                  record_key(kSourceKind, row.id), row);
    auto source = record ? parse_stream_source(record->object())
                         : std::expected<LocalStreamSource, SyncErrorCode>(std::unexpected(SyncErrorCode::Database));
    if (!source) {
      ++kept->unopened;
    } else {
      write_local_stream_source(w, *source);
      for (std::optional<std::string>* text : {&source->agent, &source->access_key, &source->created_at}) {
        wipe_text(*text);
      }
      crypto::wipe_allocation(source->id);
    }
  }
  w.end_array();
  std::string sources_text = w.take();
  kept->sources = kept->arena.keep(sources_text);
  crypto::wipe_allocation(sources_text);
  return kept;
}

// The answer of answer_stream_audience from a kept copy: only the search,
// the order and the page are left to do.
std::string answer_kept_stream(const KeptStream& kept, std::string_view account_id, std::string_view shop_id,
                               const std::optional<std::string>& refreshed_at, const StreamAudienceQuery& query) {
  const std::vector<std::uint32_t>& sorted = kept.order(query.sort_key);
  std::vector<std::uint32_t> order;
  if (query.search) {
    const std::string_view search = *query.search;
    std::vector<char> matched(kept.users.size(), 0);
    open_each(kept.users.size(), [&](std::size_t i) {
      const KeptStreamUser& u = kept.users[i];
      for (std::size_t f = 0; f < u.lowered.size(); ++f) {
        if ((u.present & (1U << f)) != 0 && u.lowered[f].find(search) != std::string_view::npos) {
          matched[i] = 1;
          return;
        }
      }
    });
    order.reserve(sorted.size());
    for (const std::uint32_t i : sorted) {
      if (matched[i] != 0) order.push_back(i);
    }
  }
  const std::vector<std::uint32_t>& shown = query.search ? order : sorted;
  const std::size_t total = shown.size();

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("total", static_cast<std::uint64_t>(total));
  out.member("cachedTotal", static_cast<std::uint64_t>(kept.users.size()));
  out.member("limit", static_cast<std::int64_t>(query.limit));
  out.member("offset", static_cast<std::int64_t>(query.offset));
  out.member("unopened", kept.unopened);
  out.optional_member("refreshedAt", refreshed_at);
  out.key("sources").raw(kept.sources);
  out.key("items").begin_array();
  if (query.offset < total) {
    const std::size_t end = std::min<std::size_t>(total, std::size_t{query.offset} + query.limit);
    for (std::size_t i = query.offset; i < end; ++i) {
      out.raw(kept.users[shown[query.descending ? total - 1 - i : i]].item);
    }
  }
  out.end_array();
  out.end_object();
  return out.take();
}

}  // namespace

const std::vector<std::uint32_t>& KeptStream::order(StreamSortKey key) const {
  const auto k = static_cast<std::size_t>(key);
  std::call_once(order_once_[k], [&] {
    // The keys sort_key_of gives, from the kept members.
    std::vector<std::string> padded;
    std::vector<std::string_view> keys(users.size());
    if (key == StreamSortKey::Id) padded.resize(users.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
      const KeptStreamUser& u = users[i];
      switch (key) {
        case StreamSortKey::Id: {
          const std::size_t chars = text::char_count(u.id).value_or(u.id.size());
          padded[i] = chars >= kIdSortWidth ? std::string(u.id) : std::string(kIdSortWidth - chars, ' ') + std::string(u.id);
          keys[i] = padded[i];
          break;
        }
        case StreamSortKey::Uid: keys[i] = u.lowered[0]; break;
        case StreamSortKey::Name: keys[i] = u.lowered[1]; break;
        case StreamSortKey::Email: keys[i] = u.lowered[2]; break;
        case StreamSortKey::Phone: keys[i] = u.phone; break;
        case StreamSortKey::CreatedAt: keys[i] = u.created_at; break;
        case StreamSortKey::UpdatedAt: keys[i] = u.updated_at; break;
      }
    }
    std::vector<std::uint32_t>& order = orders_[k];
    order.resize(users.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    for (std::string& p : padded) crypto::wipe_allocation(p);
  });
  return orders_[k];
}

void open_rows_in_parallel(std::size_t count, std::size_t chunk_rows, const std::function<void(std::size_t)>& open) {
  chunk_rows = std::max<std::size_t>(1, chunk_rows);
  // Below two chunks, handing work to other threads costs more than it
  // saves.
  if (count < 2 * chunk_rows || opening_helpers() == 0) {
    for (std::size_t i = 0; i < count; ++i) open(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto take_chunks = [&] {
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk_rows, std::memory_order_relaxed);
      if (begin >= count) return;
      const std::size_t end = std::min(count, begin + chunk_rows);
      for (std::size_t i = begin; i < end; ++i) open(i);
    }
  };
  const std::size_t helpers = std::min(opening_helpers(), (count - 1) / chunk_rows);
  // The helpers use this frame's state, so the call waits for every one of
  // them, even one that started only after the caller took the last chunk
  // (the pool busy with another read's chunks).
  std::latch done(static_cast<std::ptrdiff_t>(helpers));
  for (std::size_t h = 0; h < helpers; ++h) {
    if (!opening_pool().submit([&] {
          take_chunks();
          done.count_down();
        })) {
      done.count_down();
    }
  }
  take_chunks();
  done.wait();
}

std::expected<void, SyncErrorCode> replace_stream_cache(storage::Database& db, std::string_view account_id,
                                                        std::string_view shop_id,
                                                        const std::vector<StreamCacheRecord>& records,
                                                        std::string_view refreshed_at, std::uint64_t total) {
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  // A plain BEGIN: the DELETE takes the write lock. Leaving scope
  // uncommitted keeps the old copy.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(storage::run_statement(db, kDeleteRecordsSql, account_id, shop_id));
  for (const StreamCacheRecord& record : records) {
    QV_TRY_VOID(storage::run_statement(db, kInsertRecordSql, account_id, shop_id, record.kind, record.row.id,
                                       record.row.payload_envelope,
                                       static_cast<std::int64_t>(storage::kPayloadKeyVersion),
                                       record.row.remote_updated_at));
  }
  QV_TRY_VOID(storage::run_statement(db, kUpsertStateSql, account_id, shop_id, refreshed_at,
                                     static_cast<std::int64_t>(total)));
  return storage::commit_transaction(*tx);
}

MarketingCommandAnswer refresh_stream_cache(const MarketingServices& services,
                                            const sync::RefreshStreamCacheRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const storage::PayloadKey key, load_existing_payload_key(services.keyring, account_id));

  QV_TRY(OffsetDownload users, fetch_offset_pages(services.platform_call, services.api_error, account_id, shop_id,
                                                  kUserListing, stop));
  QV_TRY(OffsetDownload sources, fetch_offset_pages(services.platform_call, services.api_error, account_id,
                                                    shop_id, kSourceListing, stop));
  QV_TRY(std::vector<StreamCacheRecord> records,
         build_stream_cache_records(services, key, account_id, shop_id, kUserKind, users.elements));
  QV_TRY(std::vector<StreamCacheRecord> source_records,
         build_stream_cache_records(services, key, account_id, shop_id, kSourceKind, sources.elements));
  for (StreamCacheRecord& record : source_records) records.push_back(std::move(record));
  // Users left out for lack of an id were still received.
  const std::uint64_t total = marketing_total(users.total, users.elements.size());
  users.elements.clear();
  sources.elements.clear();
  const std::string refreshed_at = marketing_refresh_time();

  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, stop));
  // The download may have taken long; with the slot held no switch can
  // start, so this check holds until the write is done.
  QV_TRY_VOID(sync::require_active_session(services.auth, account_id, stop));
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY_VOID(replace_stream_cache(scope.database(), account_id, shop_id, records, refreshed_at, total));
  // What the reads kept of the previous copy goes now, not at the next read.
  sync::drop_kept_set(kept_stream_owner(account_id, shop_id));

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("refreshedAt", refreshed_at);
  out.member("total", total);
  out.end_object();
  return out.take();
}

std::expected<StreamAudienceQuery, SyncErrorCode> check_stream_audience_request(
    const sync::LocalStreamAudienceRequest& request) {
  StreamAudienceQuery query;
  query.limit = request.limit.value_or(kMarketingDefaultLimit);
  query.offset = request.offset.value_or(0);
  if (query.limit < 1 || query.limit > kMarketingMaxLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (request.search) {
    const std::string_view trimmed = communications::unicode_trim(*request.search);
    if (trimmed.size() > kStreamSearchMaxBytes) return std::unexpected(SyncErrorCode::InvalidRequest);
    if (!trimmed.empty()) query.search = communications::unicode_lower_case(trimmed);
  }
  if (request.sort_by) {
    const auto found = std::ranges::find(kSortKeys, std::string_view(*request.sort_by),
                                         &std::pair<std::string_view, StreamSortKey>::first);
    if (found == kSortKeys.end()) return std::unexpected(SyncErrorCode::InvalidRequest);
    query.sort_key = found->second;
  }
  query.descending = request.sort_desc.value_or(true);
  return query;
}

std::expected<std::optional<LocalStreamUser>, SyncErrorCode> parse_stream_user(const json::Object& o) {
  if (marketing_record_deleted(o)) return std::nullopt;
  using storage::read_json_structured;
  using storage::read_json_text_capped;
  LocalStreamUser u;
  QV_TRY(std::optional<std::string> id, storage::read_json_short_text(o, "id"));
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
  u.id = std::move(*id);
  QV_TRY(u.uid, read_json_text_capped(o, "uid", 8192));
  QV_TRY(u.name, read_json_text_capped(o, "name", 8192));
  QV_TRY(u.email, read_json_text_capped(o, "email", 8192));
  QV_TRY(u.phone, read_json_text_capped(o, "phone", 8192));
  QV_TRY(u.agents, read_json_structured(o, "agents"));
  QV_TRY(u.tags, read_json_structured(o, "tags"));
  QV_TRY(u.device, read_json_structured(o, "device"));
  QV_TRY(u.data, read_json_structured(o, "data"));
  QV_TRY(u.created_at, read_json_text_capped(o, "created_at", 64));
  QV_TRY(u.updated_at, read_json_text_capped(o, "updated_at", 64));
  return u;
}

std::expected<LocalStreamSource, SyncErrorCode> parse_stream_source(const json::Object& o) {
  using storage::read_json_text_capped;
  LocalStreamSource s;
  QV_TRY(std::optional<std::string> id, storage::read_json_short_text(o, "id"));
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
  s.id = std::move(*id);
  QV_TRY(s.agent, read_json_text_capped(o, "agent", 256));
  QV_TRY(s.access_key, read_json_text_capped(o, "access_key", 1024));
  QV_TRY(s.created_at, read_json_text_capped(o, "created_at", 64));
  return s;
}

StreamAudiencePage page_stream_audience(std::vector<LocalStreamUser> users, const StreamAudienceQuery& query) {
  if (query.search) {
    std::erase_if(users, [&](const LocalStreamUser& user) { return !user_matches(user, *query.search); });
  }
  StreamAudiencePage page;
  page.total = users.size();
  std::vector<std::string> texts;
  texts.reserve(users.size());
  for (const LocalStreamUser& user : users) texts.push_back(sort_key_of(user, query.sort_key));
  std::vector<std::pair<std::string_view, std::size_t>> keys;
  keys.reserve(users.size());
  for (std::size_t i = 0; i < texts.size(); ++i) keys.emplace_back(texts[i], i);
  const std::vector<std::size_t> order = order_by_keys(std::move(keys), query.descending);
  for (const std::size_t i : page_window(order, query)) page.items.push_back(std::move(users[i]));
  return page;
}

void write_local_stream_user(json::Writer& out, const LocalStreamUser& u) {
  out.begin_object();
  out.member("id", u.id);
  out.optional_member("uid", u.uid);
  out.optional_member("name", u.name);
  out.optional_member("email", u.email);
  out.optional_member("phone", u.phone);
  out.optional_member("agents", u.agents);
  out.optional_member("tags", u.tags);
  out.optional_member("device", u.device);
  out.optional_member("data", u.data);
  out.optional_member("created_at", u.created_at);
  out.optional_member("updated_at", u.updated_at);
  out.end_object();
}

void write_local_stream_source(json::Writer& out, const LocalStreamSource& s) {
  out.begin_object();
  out.member("id", s.id);
  out.optional_member("agent", s.agent);
  out.optional_member("access_key", s.access_key);
  out.optional_member("created_at", s.created_at);
  out.end_object();
}

MarketingCommandAnswer local_stream_audience(const MarketingServices& services,
                                             const sync::LocalStreamAudienceRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const StreamAudienceQuery query, check_stream_audience_request(request));
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy, account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  sync::LocalCommandScope scope(std::move(slot), {}, std::move(lease.store), std::move(lease.ticket));
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY(StreamCacheRows rows, read_stream_cache_rows(scope.database(), account_id, shop_id));
  // The connection goes back before anything is decrypted; the slot stays
  // held until the answer is built.
  scope.ticket.give_back(scope.store);

  const std::optional<storage::PayloadKey> key = load_payload_key_if_any(services.keyring, account_id);
  const std::string key_identity = sync::kept_key_identity(services.keyring, key ? &*key : nullptr);
  if (rows.kept && rows.kept_key_identity != key_identity) {
    // Kept under another key, which the copy does not hold the rows for:
    // they are read again (in a snapshot of their own) and opened.
    QV_TRY(sync::ReadConnectionPool::Lease again, services.shared.read_connections.lease(paths));
    QV_TRY(rows, read_stream_cache_rows(again.store.database(), account_id, shop_id, key_identity));
    again.ticket.give_back(again.store);
  }
  return answer_stream_audience(services.keyring, key ? &*key : nullptr, account_id, shop_id, std::move(rows),
                                query);
}

std::string answer_stream_audience(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key_ptr,
                                   std::string_view account_id, std::string_view shop_id, StreamCacheRows rows,
                                   const StreamAudienceQuery& query) {
  const auto kept = std::dynamic_pointer_cast<const KeptStream>(rows.kept);
  const std::string key_identity = sync::kept_key_identity(keyring, key_ptr);
  if (kept && !key_identity.empty() && kept->key_identity == key_identity) {
    return answer_kept_stream(*kept, account_id, shop_id, rows.refreshed_at, query);
  }
  if (key_ptr != nullptr && !key_identity.empty()) {
    if (std::shared_ptr<KeptStream> built =
            build_kept_stream(keyring, *key_ptr, key_identity, account_id, shop_id, rows.users, rows.sources)) {
      sync::keep_set(kept_stream_owner(account_id, shop_id), rows.generation, key_identity, built,
                     rows.kept_epoch);
      // The envelopes and what the build freed go back before the answer
      // is written.
      std::vector<SealedCacheRow>().swap(rows.users);
      std::vector<SealedCacheRow>().swap(rows.sources);
      core::release_freed_memory();
      return answer_kept_stream(*built, account_id, shop_id, rows.refreshed_at, query);
    }
  }
  return answer_opened_stream(keyring, key_ptr, account_id, shop_id, rows.users, rows.sources, rows.refreshed_at,
                              query);
}

}  // namespace qv::incentives
