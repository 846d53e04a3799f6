/*
 * Derives the storage keys of synced records and reads their live rows, those with tombstone 0,
 * one at a time or a page at a time. A page read opens a snapshot, checks access, takes the kept
 * total and uses the stored run counts to jump close to the offset instead of stepping over every
 * earlier row. The keys it finds are then loaded one by one; when a run's count disagrees with the
 * index, a plain LIMIT and OFFSET statement answers instead. Totals, runs and index are compared
 * with each other, so they must be read in the same snapshot. Rows leave here still sealed, and
 * open_canonical_payload rebuilds the context needed to open one.
 */
#include "storage/canonical_records.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "core/text.h"
#include "storage/access_guards.h"
#include "storage/list_runs.h"
#include "storage/payload_keyring.h"

namespace qv::storage {
namespace {

// Writes the item's length as eight bytes, most significant first, then its bytes. "orders"
// becomes seven zero bytes, a 6 and the six letters. The length keeps neighbouring items apart:
// without it "ab" + "c" and "a" + "bc" would give the same message and so the same key.
void append_framed(std::string& out, std::string_view item) {
  const std::uint64_t size = item.size();
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  out.append(item);
}

// The single count `sql` answers for the resource of the scope; Database
// on a failed statement or a count that is not a non-negative integer.
std::expected<std::int64_t, SyncErrorCode> scope_count(Database& db, std::string_view sql,
                                                       std::string_view account_id,
                                                       std::string_view shop_id,
                                                       std::string_view resource) {
  // The statement must take exactly these three parameters in this order and answer a row even
  // when nothing matches, since no row counts as a failure here.
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id, resource).step();
  if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const Row row = stmt->row();
  // The type is tested before the value is read, because a kept count comes from an ordinary table
  // column and is not bound to be a sensible number.
  if (row.type(0) != ColumnType::Integer || row.integer(0) < 0) {
    return std::unexpected(SyncErrorCode::Database);
  }
  return row.integer(0);
}

// Refuses a shop that fails the account check before the resource is looked at, and passes either
// refusal on unchanged. Both loaders call it inside their snapshot, so the permission and the data
// belong to the same state of the database.
std::expected<void, SyncErrorCode> guard_resource(Database& db, std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource) {
  if (auto shop = require_account_shop(db, account_id, shop_id); !shop) return shop;
  const std::array<std::string_view, 1> names{resource};
  return require_resources_not_forbidden(db, account_id, shop_id, names);
}

}  // namespace

// The key is SHA-256 applied twice to the domain text followed by the three framed items, written
// as 64 hex characters. Stored rows are found by this key alone, so a change to the domain, the
// order or the framing would leave existing records unreachable.
std::expected<std::string, SyncErrorCode> canonical_record_key(std::string_view resource,
                                                               std::string_view identity_kind,
                                                               std::string_view identity_value) {
  std::string message(kCanonicalRecordKeyDomain);
  // The 24 is three length prefixes of eight bytes. With the full size reserved before the value
  // is added, the string never moves while it grows, so no copy of the value stays behind in freed
  // memory where the wipe below would miss it.
  message.reserve(kCanonicalRecordKeyDomain.size() + 24 + resource.size() + identity_kind.size() +
                  identity_value.size());
  append_framed(message, resource);
  append_framed(message, identity_kind);
  append_framed(message, identity_value);
  const auto first = crypto::sha256(crypto::as_bytes(message));
  // A content-hashed value is a record's whole text.
  crypto::wipe(message);
  // Looked at only after the wipe, so a failed digest leaves no record text behind either.
  if (!first) return std::unexpected(SyncErrorCode::Internal);
  // The second round hashes the 32 raw bytes of the first digest, not its hex text.
  const auto second = crypto::sha256(crypto::ByteView(*first));
  if (!second) return std::unexpected(SyncErrorCode::Internal);
  return crypto::to_hex(crypto::ByteView(*second));
}

std::string_view canonical_identity_kind(std::string_view record_id) noexcept {
  // Only the plain decimal spelling counts as a number: "0", "7" and "120" do, "007", "-5" and
  // "1.5" are strings. Length is not limited, so a digit string too large for an integer type is
  // still a number.
  const bool number =
      text::all_ascii_digits(record_id) && (record_id.size() == 1 || record_id.front() != '0');
  return number ? kIdentityKindNumber : kIdentityKindString;
}

std::expected<std::string, SyncErrorCode> canonical_record_key_for_id(std::string_view resource,
                                                                      std::string_view record_id) {
  // The kind is judged on the same trimmed text that is hashed; judging the untrimmed text could
  // file one id under two kinds.
  const std::string_view id = text::trim(record_id);
  return canonical_record_key(resource, canonical_identity_kind(id), id);
}

// The first key uses the kind the id looks like, the second always the string kind, for a record
// whose numeric-looking id was stored as text. For an id such as "A-7" both entries are the same
// key. find_canonical_record_key relies on this order.
std::expected<std::array<std::string, 2>, SyncErrorCode> canonical_record_key_candidates(
    std::string_view resource, std::string_view record_id) {
  const std::string_view id = text::trim(record_id);
  QV_TRY(std::string own, canonical_record_key(resource, canonical_identity_kind(id), id));
  QV_TRY(std::string as_text, canonical_record_key(resource, kIdentityKindString, id));
  return std::array<std::string, 2>{std::move(own), std::move(as_text)};
}

std::expected<std::string, SyncErrorCode> find_canonical_record_key(Database& db, std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::string_view resource,
                                                                    std::string_view record_id) {
  QV_TRY(auto keys, canonical_record_key_candidates(resource, record_id));
  // There is no tombstone condition, so the key of a deleted record is found as well; a caller
  // that wants live records must filter for itself.
  auto stmt = db.prepare_cached(
      "SELECT 1 FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND record_key = ?");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  for (std::string& key : keys) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
    // second candidate needs this.
    stmt->reset();
    auto step = stmt->bind_all(account_id, shop_id, resource, std::string_view(key)).step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == StepResult::Row) return std::move(key);
  }
  // Neither key is stored. That is no error: the caller gets the key the id would normally have,
  // and its own lookup then finds no row.
  return std::move(keys[0]);
}

// Expects record key, envelope and key version in exactly this column order; every SELECT whose
// rows come here has to keep it. A wrong column type fails the read instead of letting SQLite
// convert the value.
RowResult<CanonicalRecordRow> decode_canonical_record_row(const Row& row) {
  if (!row.in_range(2) || row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Blob ||
      row.type(2) != ColumnType::Integer) {
    return std::unexpected(SyncErrorCode::Database);
  }
  const std::int64_t version = row.integer(2);
  // Checked before the cast to 32 bits, which would wrap: 4294967297 would turn into version 1 and
  // name the wrong key.
  if (version < 1 || version > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(SyncErrorCode::Database);
  }
  // The view points into memory SQLite owns and may reuse at the next step or reset, so the bytes
  // are copied into the row.
  const ByteView envelope = row.blob(1);
  return CanonicalRecordRow{std::string(row.text(0)), Bytes(envelope.begin(), envelope.end()),
                            static_cast<std::uint32_t>(version)};
}

// Counts the rows themselves, so its cost grows with the resource; kept_canonical_record_count
// reads a stored figure instead.
std::expected<std::int64_t, SyncErrorCode> count_canonical_records(Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::string_view resource) {
  return scope_count(db,
                     "SELECT COUNT(*) FROM canonical_sync_records "
                     "WHERE account_id = ? AND shop_id = ? AND resource = ? AND tombstone = 0",
                     account_id, shop_id, resource);
}

// SQLite steps over all skipped rows, so late pages cost more. Its descending order puts records
// without an update time last, and the record key settles equal times; the run walk must produce
// this very order, or pages would change with the path taken.
std::expected<std::vector<CanonicalRecordRow>, SyncErrorCode> page_canonical_records(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset) {
  auto stmt = db.prepare_cached(
      "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND tombstone = 0 "
      "ORDER BY remote_updated_at DESC, record_key ASC LIMIT ? OFFSET ?");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  stmt->bind_all(account_id, shop_id, resource, std::int64_t{limit}, std::int64_t{offset});
  return collect_rows(*stmt, decode_canonical_record_row);
}

// A resource without a stored count answers 0, because COALESCE turns the empty subquery's NULL
// into a number. Zero therefore means either no live records or no count kept.
std::expected<std::int64_t, SyncErrorCode> kept_canonical_record_count(Database& db,
                                                                       std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::string_view resource) {
  return scope_count(db,
                     "SELECT COALESCE((SELECT live_count FROM canonical_record_counts"
                     " WHERE account_id = ? AND shop_id = ? AND resource = ?), 0)",
                     account_id, shop_id, resource);
}

namespace {

// The statements that walk the keys of a resource's live records in page
// order, each over one range of idx_canonical_sync_records_live_newest:
// the records with an update time from the top or from a key (?4, ?5) on,
// and those without one from record key ?4 on. Each selects the update
// time ('' for none) and the record key. The index is named: the older
// live-record index holds the same columns, so the planner may take it for
// a keys-only walk, and it runs both columns ascending, which leaves a sort
// of every group of equal times.
constexpr std::string_view kKeyedKeysFromTopSql =
    "SELECT remote_updated_at, record_key FROM canonical_sync_records"
    " INDEXED BY idx_canonical_sync_records_live_newest"
    " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3 AND tombstone = 0"
    " AND remote_updated_at IS NOT NULL ORDER BY remote_updated_at DESC, record_key";
// The upper bound on the time gives the index one range to start from, and the NOT drops the keys
// of that same time which precede the start. From ("t5", "k3"), the record ("t5", "k1") is left
// out while ("t5", "k3") and ("t4", "k1") stay. NULL times fail the comparison and stay out.
constexpr std::string_view kKeyedKeysFromSql =
    "SELECT remote_updated_at, record_key FROM canonical_sync_records"
    " INDEXED BY idx_canonical_sync_records_live_newest"
    " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3 AND tombstone = 0"
    " AND remote_updated_at <= ?4 AND NOT (remote_updated_at = ?4 AND record_key < ?5)"
    " ORDER BY remote_updated_at DESC, record_key";
// An empty ?4 lets every record key through, so this one statement serves both a start at a run
// and a start at the top of the part.
constexpr std::string_view kUnkeyedKeysFromSql =
    "SELECT '', record_key FROM canonical_sync_records"
    " INDEXED BY idx_canonical_sync_records_live_newest"
    " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3 AND tombstone = 0"
    " AND remote_updated_at IS NULL AND record_key >= ?4 ORDER BY record_key";

// The resource's runs in page order: the part with an update time first,
// each part's first run ('', '') first within it.
constexpr std::string_view kRunsSql =
    "SELECT keyed, sort_key, record_key, live_count FROM canonical_record_runs"
    " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3"
    " ORDER BY keyed DESC, record_key <> '', sort_key DESC, record_key";

constexpr std::string_view kLiveRowSql =
    "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records"
    " WHERE account_id = ? AND shop_id = ? AND resource = ? AND record_key = ? AND tombstone = 0";

// A stretch of the page order that begins at its own key and ends just before the next run's key,
// or at the end of the list for the last run.
struct RecordRun {
  bool keyed = false;
  std::string sort_key;
  std::string record_key;
  // What the runs table claims; seek_page_keys compares it with the index before relying on it.
  std::int64_t live_count = 0;

  // An empty key cannot be mistaken for a record's, since canonical_record_key yields 64
  // characters.
  bool starts_part() const { return record_key.empty(); }
};

// A key of the page order: the update time ('' for none) and the record key.
struct RecordPlace {
  // Needed beside sort_key, because an update time stored as empty text belongs to the first part
  // while a missing one belongs to the second, and both read as ''.
  bool keyed = false;
  std::string sort_key;
  std::string record_key;
};

// Whether `place` comes before the first key of `run` in page order.
bool before_run(const RecordPlace& place, const RecordRun& run) {
  // In different parts, the key with an update time comes first whatever the texts say.
  if (place.keyed != run.keyed) return place.keyed;
  // The first run of a part begins ahead of every key in it, so nothing in the same part can
  // precede it.
  if (run.starts_part()) return false;
  // The comparison is turned round because newer times come first. Against a run starting at
  // ("t5", "k3"), both ("t7", "k9") and ("t5", "k1") are before it, while ("t5", "k3") itself is
  // not.
  if (place.keyed && place.sort_key != run.sort_key) return place.sort_key > run.sort_key;
  return place.record_key < run.record_key;
}

// Loads all runs of the resource, in page order, because finding an offset means adding up counts
// from the start and each run's end is known only from its successor.
std::expected<std::vector<RecordRun>, SyncErrorCode> read_record_runs(Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id,
                                                                      std::string_view resource) {
  auto stmt = db.prepare_cached(kRunsSql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  stmt->bind_all(account_id, shop_id, resource);
  return collect_rows(*stmt, [](const Row& row) -> RowResult<RecordRun> {
    RecordRun run;
    QV_TRY(const std::int64_t keyed, row_integer(row, 0));
    run.keyed = keyed != 0;
    QV_TRY(run.sort_key, row_text(row, 1));
    QV_TRY(run.record_key, row_text(row, 2));
    QV_TRY(run.live_count, row_integer(row, 3));
    return run;
  });
}

// Walks the keys of the live records in page order from the first key of
// `run` on, across into the part without an update time.
class KeyWalk {
 public:
  // Nothing is copied: the texts and the run must outlive the walk, and the vector holding the run
  // must not change meanwhile.
  KeyWalk(Database& db, std::string_view account_id, std::string_view shop_id,
          std::string_view resource, const RecordRun& run)
      : db_(db), account_id_(account_id), shop_id_(shop_id), resource_(resource), run_(run),
        keyed_(run.keyed) {}

  // The next key, or none at the end of the list.
  std::expected<std::optional<RecordPlace>, SyncErrorCode> next() {
    // Goes round a second time only when the part with update times is used up; the other part is
    // then opened and stepped in the same call, so the caller never sees the seam.
    for (;;) {
      if (!stmt_) {
        QV_TRY_VOID(open());
      }
      auto step = stmt_->step();
      if (!step) return std::unexpected(SyncErrorCode::Database);
      if (*step == StepResult::Row) {
        const Row row = stmt_->row();
        RecordPlace place;
        place.keyed = keyed_;
        QV_TRY(place.sort_key, row_text(row, 0));
        QV_TRY(place.record_key, row_text(row, 1));
        return place;
      }
      if (!keyed_) return std::optional<RecordPlace>();
      keyed_ = false;
      stmt_.reset();
    }
  }

 private:
  std::expected<void, SyncErrorCode> open() {
    // The run's key bounds only the part the run lies in. A walk from a run with an update time
    // starts the second part at its top, and a walk from a run without one never opens the first
    // part.
    const bool from_run = keyed_ == run_.keyed && !run_.starts_part();
    std::string_view sql = kUnkeyedKeysFromSql;
    if (keyed_) sql = from_run ? kKeyedKeysFromSql : kKeyedKeysFromTopSql;
    auto stmt = db_.prepare_cached(sql);
    if (!stmt) return std::unexpected(SyncErrorCode::Database);
    if (keyed_ && from_run) {
      stmt->bind_all(account_id_, shop_id_, resource_, std::string_view(run_.sort_key),
                     std::string_view(run_.record_key));
    } else if (keyed_) {
      stmt->bind_all(account_id_, shop_id_, resource_);
    } else {
      stmt->bind_all(account_id_, shop_id_, resource_,
                     std::string_view(from_run ? run_.record_key : ""));
    }
    stmt_ = std::move(*stmt);
    return {};
  }

  Database& db_;
  std::string_view account_id_;
  std::string_view shop_id_;
  std::string_view resource_;
  const RecordRun& run_;
  bool keyed_;
  std::optional<Statement> stmt_;
};

// The record keys of the page at `offset`, read from the run that holds it;
// none when the runs cannot be trusted with it: they do not add up to
// `total`, or the run holding the offset does not hold exactly as many live
// records as its count says (which is how counts go wrong while still
// adding up). The check walks the run's keys, at most 2,000 index entries.
std::expected<std::optional<std::vector<std::string>>, SyncErrorCode> seek_page_keys(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::int64_t limit, std::int64_t offset, std::int64_t total) {
  using Keys = std::optional<std::vector<std::string>>;
  // Two kinds of failure are kept apart: an error means the database failed, while an empty
  // optional only sends the caller to the slower statement.
  QV_TRY(const std::vector<RecordRun> runs, read_record_runs(db, account_id, shop_id, resource));
  // With runs of 100, 80 and 50 records and offset 150, the second run holds the offset and 50 of
  // its keys are skipped. A limit of 50 then puts the page at positions 50 to 99 of the walk,
  // where 80 to 99 already belong to the third run.
  const std::optional<RunHolding> at = run_holding(runs, &RecordRun::live_count, offset, total);
  if (!at) return Keys();
  const RecordRun& run = runs[at->index];
  // The last run has no successor, so any key left over counts as its own and shows up as one too
  // many.
  const RecordRun* next = at->index + 1 < runs.size() ? &runs[at->index + 1] : nullptr;
  const std::int64_t page_end = at->skip + limit;
  // Goes at least one key past the run's count, even if the page ends earlier. With a count of 80,
  // a skip of 10 and a limit of 20, the page ends at 30 but the walk runs to 81, since only the
  // 81st key can reveal a surplus.
  const std::int64_t walk_end = std::max(page_end, run.live_count + 1);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(limit));
  KeyWalk walk(db, account_id, shop_id, resource, run);
  for (std::int64_t i = 0; i < walk_end; ++i) {
    QV_TRY(std::optional<RecordPlace> place, walk.next());
    const bool in_run = place && (next == nullptr || before_run(*place, *next));
    // The run must hold its count of records, and not one more.
    if (i < run.live_count ? !in_run : in_run) return Keys();
    // The list ended after the run had shown its full count, so this is a last page with fewer
    // keys than the limit.
    if (!place) break;
    if (i >= at->skip && i < page_end) keys.push_back(std::move(place->record_key));
  }
  return Keys(std::move(keys));
}

// Returns the rows in the order of the keys, which is what keeps the page sorted; the statement
// itself sorts nothing.
std::expected<std::vector<CanonicalRecordRow>, SyncErrorCode> live_rows_of(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    const std::vector<std::string>& keys) {
  auto stmt = db.prepare_cached(kLiveRowSql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  std::vector<CanonicalRecordRow> rows;
  rows.reserve(keys.size());
  for (const std::string& key : keys) {
    stmt->reset();
    auto step = stmt->bind_all(account_id, shop_id, resource, std::string_view(key)).step();
    // Under the caller's snapshot a key just read from the live index must still have its row, so
    // a missing one is reported as a failure and not as a shorter page.
    if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
    QV_TRY(CanonicalRecordRow row, decode_canonical_record_row(stmt->row()));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::expected<CanonicalRecordPage, SyncErrorCode> load_canonical_record_page(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset) {
  // Held until the function returns. Without it a write between the statements could change a
  // record after its run was counted, and a sound count would look wrong or a key would lose its
  // row.
  auto read = begin_snapshot_read(db);
  if (!read) return std::unexpected(read.error());
  if (auto guard = guard_resource(db, account_id, shop_id, resource); !guard) {
    return std::unexpected(guard.error());
  }
  CanonicalRecordPage page;
  QV_TRY(page.total, kept_canonical_record_count(db, account_id, shop_id, resource));
  // A resource kept as empty is walked: with no live record the walk reads
  // nothing, and were the count wrong the walk would still be right.
  if (page.total > 0 && offset >= page.total) return page;
  QV_TRY(const std::optional<std::vector<std::string>> keys,
         seek_page_keys(db, account_id, shop_id, resource, limit, offset, page.total));
  // Only a missing list falls back. An empty list, as a limit of 0 gives, is a valid page without
  // rows.
  if (keys) {
    QV_TRY(page.rows, live_rows_of(db, account_id, shop_id, resource, *keys));
  } else {
    QV_TRY(page.rows, page_canonical_records(db, account_id, shop_id, resource, limit, offset));
  }
  return page;
}

// Finds the stored key first and the live row second, both in one snapshot, so no write can come
// between the two. An empty result is a normal answer and not an error.
std::expected<std::optional<CanonicalRecordRow>, SyncErrorCode> load_canonical_record(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::string_view record_id) {
  auto read = begin_snapshot_read(db);
  if (!read) return std::unexpected(read.error());
  if (auto guard = guard_resource(db, account_id, shop_id, resource); !guard) {
    return std::unexpected(guard.error());
  }
  auto key = find_canonical_record_key(db, account_id, shop_id, resource, record_id);
  if (!key) return std::unexpected(key.error());
  auto stmt = db.prepare_cached(
      "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND record_key = ? "
      "AND tombstone = 0 LIMIT 1");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id, resource, *key).step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  // Reached both for an id that was never stored and for a record that is now a tombstone; the
  // caller cannot tell them apart.
  if (*step == StepResult::Done) return std::optional<CanonicalRecordRow>();
  auto row = decode_canonical_record_row(stmt->row());
  if (!row) return std::unexpected(row.error());
  return std::optional<CanonicalRecordRow>(std::move(*row));
}

// "orders" gives "canonical/orders". Whoever seals a payload has to use the same text as whoever
// opens it.
std::string canonical_seal_scope(std::string_view resource) {
  std::string scope = "canonical/";
  scope += resource;
  return scope;
}

// Copies every text, so the context does not depend on the arguments staying alive. The record key
// is the stored hashed key, not the remote id.
SealContext canonical_seal_context(std::string_view account_id, std::string_view shop_id,
                                   std::string_view resource, std::string_view record_key,
                                   std::uint32_t key_version) {
  return SealContext{std::string(account_id), std::string(shop_id), canonical_seal_scope(resource),
                     std::string(record_key), key_version};
}

// The record key and key version come from the row, but the row does not carry its account, shop
// or resource, so the caller must pass the ones it was read with.
std::expected<crypto::SecretBytes, SecurePayloadError> open_canonical_payload(
    const PayloadKeyring& keyring, const PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view resource, const CanonicalRecordRow& row) {
  const SealContext context = canonical_seal_context(account_id, shop_id, resource, row.record_key,
                                                     row.payload_key_version);
  return open_sealed_payload(keyring, key, context, row.payload_envelope);
}

}  // namespace qv::storage
