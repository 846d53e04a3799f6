/*
 * Turns the JSON records of one page into keyed, sealed rows and upserts them inside the caller's
 * transaction. build_canonical_record writes each record's canonical text, derives an identity and
 * key from it, and seals the text; write_canonical_records stores the results and leaves the run's
 * mark on each row. The CanonicalRecord list is all that passes between the two steps. When a
 * resource ends, may_delete_unseen_records decides from the run's counts whether rows without that
 * mark may go.
 */
#include "sync/lossless_mirror.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "core/time.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"
#include "storage/run_bookkeeping.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::sync {
namespace {

constexpr std::size_t kRecordKeyChars = 64;
constexpr std::size_t kMaxKeyTextBytes = 128;
// Most records fit; larger ones grow the buffer as they are written.
constexpr std::size_t kInitialTextCapacity = 128;
// The same value goes into the seal context and into the payload_key_version columns, so a row
// names the version its envelope was sealed under.
constexpr std::uint32_t kKeyVersion = storage::kPayloadKeyVersion;

constexpr std::string_view kUpsertResourceStateSql =
    "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
    "   canonical_format_version, payload_key_version, updated_at)"
    " VALUES (?, ?, ?, 'backfill', 1, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, resource) DO UPDATE SET"
    "   payload_key_version = excluded.payload_key_version,"
    "   updated_at = CURRENT_TIMESTAMP";


// Uppercase hex is refused, because the derivation yields lowercase only and the upsert matches
// the key as text.
bool is_record_key(std::string_view key) noexcept {
  return key.size() == kRecordKeyChars && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The stored form of a record's update time: the fixed-width UTC form for
// every text that reads as a time (RFC 3339, or the zone-less
// "YYYY-MM-DD HH:MM:SS" form the watermark also reads), so that text order
// is time order; any other text as it came.
std::string stored_update_time(std::string_view text) {
  // A text ending in "T10:00:00+02:00" becomes "T08:00:00.000Z" of the same day. Left as it came,
  // it would sort after "T09:00:00Z", although it is an hour earlier.
  if (const auto instant = storage::parse_remote_timestamp(text)) {
    // An instant that cannot be formatted falls through to the raw text, so an odd time does not
    // cost the record.
    if (auto formatted = time::format_utc_millis(*instant)) return std::move(*formatted);
  }
  return std::string(text);
}

// No value here means the upsert stores NULL, and its WHERE clause then lets the incoming copy
// replace whatever is stored.
std::optional<std::string> remote_updated_at_of(const json::Value& record) {
  const json::Value* updated = record.find("updated_at");
  if (updated == nullptr || !updated->is_string() || !is_valid_key_text(updated->as_string())) {
    return std::nullopt;
  }
  return stored_update_time(updated->as_string());
}

bool is_tombstone(const json::Value& record) {
  const json::Value* deleted = record.find("deleted_at");
  return deleted != nullptr && !deleted->is_null();
}

// Overwrites the whole allocation, not only the characters in use: a text
// that shrank or grew in place may have left record bytes beyond its size.
void wipe_whole(std::string& text) noexcept {
  // Growing to the capacity does not reallocate; it only brings the unused tail into the string's
  // size, so that the wipe below covers it.
  text.resize(text.capacity());
  crypto::wipe(text);
  text.clear();
}

// Wipes every plaintext still held when the page is done, on every path.
class PlaintextWiper {
 public:
  explicit PlaintextWiper(std::vector<std::string>& texts) noexcept : texts_(texts) {}
  ~PlaintextWiper() {
    for (std::string& text : texts_) wipe_whole(text);
  }
  PlaintextWiper(const PlaintextWiper&) = delete;
  PlaintextWiper& operator=(const PlaintextWiper&) = delete;

 private:
  std::vector<std::string>& texts_;
};

}  // namespace

std::expected<std::string, SyncErrorCode> canonical_record_key(std::string_view resource,
                                                               std::string_view label,
                                                               std::string_view value) {
  return storage::canonical_record_key(resource, label, value);
}

std::expected<std::string, SyncErrorCode> canonical_record_key_for_id(std::string_view resource,
                                                                      std::string_view id_text) {
  return storage::canonical_record_key_for_id(resource, id_text);
}

bool is_valid_key_text(std::string_view text) noexcept {
  // The trim test compares sizes: " 7" has two bytes and trims to one, so it is refused.
  return !text.empty() && text.size() <= kMaxKeyTextBytes &&
         text.find('\0') == std::string_view::npos && text::trim(text).size() == text.size();
}

std::string_view identity_kind_name(IdentityKind kind) noexcept {
  switch (kind) {
    case IdentityKind::RemoteId: return "remote-id";
    case IdentityKind::Singleton: return "singleton";
    case IdentityKind::ContentHash: return "content-hash";
  }
  return "content-hash";
}

std::expected<CanonicalIdentity, SyncErrorCode> canonical_record_identity(
    std::string_view resource, std::string_view shop_id, const json::Value& record,
    std::string_view canonical_text) {
  // Content hash is the fallback, kept for an absent or null id, an empty string, an object or an
  // array. Such a record gets a new key whenever its content changes, so a changed copy lands as a
  // new row instead of replacing the old one.
  IdentityKind kind = IdentityKind::ContentHash;
  std::string_view label = kIdentityLabelContent;
  std::string_view value = canonical_text;
  const json::Value* id = record.find("id");
  // Tested before the id, so an "id" inside the shop record has no influence on its key.
  if (resource == "shop") {
    kind = IdentityKind::Singleton;
    label = kIdentityLabelSingleton;
    value = shop_id;
  } else if (id != nullptr && id->is_bool()) {
    kind = IdentityKind::RemoteId;
    label = kIdentityLabelBoolean;
    value = id->as_bool() ? "true" : "false";
  } else if (id != nullptr && id->is_number()) {
    kind = IdentityKind::RemoteId;
    label = kIdentityLabelNumber;
    // The digits are hashed as received: 7 and 7.0 give different keys, and the label keeps the
    // number 7 apart from the string "7".
    value = id->number_text();
  } else if (id != nullptr && id->is_string() && !id->as_string().empty()) {
    kind = IdentityKind::RemoteId;
    label = kIdentityLabelString;
    value = id->as_string();
  }
  QV_TRY(std::string key, canonical_record_key(resource, label, value));
  return CanonicalIdentity{std::move(key), kind};
}

std::expected<std::vector<CanonicalRecord>, SyncErrorCode> build_canonical_record(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key,
    std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::span<const json::Value> records) {
  // Sized once and never resized, so texts[i] stays in step with records[i] and built[i] through
  // both loops.
  std::vector<std::string> texts(records.size());
  // Declared after texts, so it is destroyed first and still finds the strings alive. Texts
  // already wiped below are simply wiped again.
  const PlaintextWiper wiper(texts);
  std::vector<CanonicalRecord> built;
  built.reserve(records.size());
  std::unordered_set<std::string> page_keys;
  page_keys.reserve(records.size());

  for (std::size_t i = 0; i < records.size(); ++i) {
    const json::Value& record = records[i];
    std::string& text = texts[i];
    text.reserve(kInitialTextCapacity);
    json::write_canonical(record, text);
    QV_TRY(CanonicalIdentity identity, canonical_record_identity(resource, shop_id, record, text));
    // Two records with id 7 would share one row, and the second would overwrite the first in the
    // upsert, so the whole page is refused.
    if (!page_keys.insert(identity.record_key).second) {
      return std::unexpected(SyncErrorCode::InvalidResponse);
    }
    CanonicalRecord& out = built.emplace_back();
    out.record_key = std::move(identity.record_key);
    out.identity_kind = identity.kind;
    out.remote_updated_at = remote_updated_at_of(record);
    out.tombstone = is_tombstone(record);
  }

  // Sealing waits for a second loop because the context needs the record key, and because a page
  // with a duplicate key is then refused before any sealing is done.
  for (std::size_t i = 0; i < built.size(); ++i) {
    const storage::SealContext context =
        storage::canonical_seal_context(account_id, shop_id, resource, built[i].record_key, kKeyVersion);
    auto sealed = storage::seal_payload(keyring, key, context, crypto::as_bytes(texts[i]));
    // Wiped before the result is looked at, so a failed seal does not keep the plaintext any
    // longer.
    wipe_whole(texts[i]);
    if (!sealed) return std::unexpected(storage::secure_payload_sync_error(sealed.error()));
    built[i].payload_envelope = std::move(*sealed);
  }
  return built;
}

std::expected<std::uint64_t, SyncErrorCode> write_canonical_records(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view resource, std::string_view run_id, std::span<const CanonicalRecord> records) {
  QV_TRY_VOID(storage::validate_resource_name(resource));
  // Comes before the first write and in the same transaction, so a run that may no longer write
  // leaves no state row behind.
  QV_TRY_VOID(storage::require_run_active(db, run_id, account_id, shop_id, resource));
  QV_TRY_VOID(storage::run_statement(db, kUpsertResourceStateSql, account_id, shop_id, resource,
                                     kKeyVersion));

  std::uint64_t changed = 0;
  for (const CanonicalRecord& record : records) {
    // Earlier records of the page may already be written at this point; the caller's rollback
    // takes them back.
    if (!is_record_key(record.record_key)) return std::unexpected(SyncErrorCode::InvalidRequest);
    QV_TRY_VOID(storage::run_statement(
        db, kCanonicalUpsertSql, account_id, shop_id, resource, record.record_key,
        identity_kind_name(record.identity_kind), record.remote_updated_at, record.tombstone,
        storage::ByteView(record.payload_envelope), kKeyVersion, run_id));
    // 0 when the stored copy was newer and stayed. A written row already
    // carries this run's mark; only a copy that stayed needs its own (a
    // second write of every fresh row would cost about a third of the
    // page's database time).
    const std::int64_t written = db.changes();
    if (written == 0) {
      QV_TRY_VOID(storage::run_statement(db, kCanonicalMarkSeenSql, run_id, account_id, shop_id, resource,
                                         record.record_key));
      // The upsert changed nothing because a row with this key exists, so the mark must hit
      // exactly that one row. Another count means the two statements disagree, and the page fails.
      if (db.changes() != 1) return std::unexpected(SyncErrorCode::Database);
    }
    // Copies that stayed are marked but not counted: a page of 100 records with 3 newer stored
    // copies answers 97.
    changed += written > 0 ? 1 : 0;
  }
  return changed;
}

bool may_delete_unseen_records(bool full_pass, std::uint64_t records_seen,
                               std::optional<std::uint64_t> total) noexcept {
  // With a total of 250, 250 seen records allow the delete and 249 do not. An unknown total
  // forbids it, while a total of 0 after a full pass allows it.
  return full_pass && total.has_value() && records_seen >= *total;
}

}  // namespace qv::sync
