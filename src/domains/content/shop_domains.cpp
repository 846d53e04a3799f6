/*
 * Answers a shop's domains as JSON, with a state that says whether the stored list is complete.
 * read_shop_domains does its database work in one transaction: it runs the guard, works out the
 * state from the manifest and the sync tables, and scans the records only when that state is
 * "ready". The scan can still lower the state to "incomplete" or "unopened", and the items are
 * written only if it is "ready" at the end. Doubtful data therefore changes the state, while
 * database failures and forbidden access end the call with an error code.
 */
#include "domains/content/shop_domains.h"

#include <array>
#include <utility>
#include <vector>

#include "domains/content/document_opener.h"
#include "storage/access_guards.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"

namespace qv::content {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kDomainsResource = "domains";
// These caps are compared with the size in bytes, not characters. A text over its cap makes the
// whole domain unreadable; it is not shortened.
constexpr std::size_t kDomainTextCap = 1024;
constexpr std::size_t kHomeTextCap = 8192;
constexpr std::size_t kShortTextCap = 128;

std::unexpected<SyncErrorCode> database_error() {
  return std::unexpected(SyncErrorCode::Database);
}

// One count of a fixed statement bound to `args`.
template <class... Args>
std::expected<std::int64_t, SyncErrorCode> count_of(storage::Database& db, std::string_view sql,
                                                    const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  auto step = stmt->bind_all(args...).step();
  // COUNT(*) without grouping answers one row even when nothing matches, so a statement that ends
  // without a row is a failure here, not a count of zero.
  if (!step || *step != storage::StepResult::Row) return database_error();
  auto count = storage::row_integer(stmt->row(), 0);
  if (!count || *count < 0) return database_error();
  return *count;
}

// Whether a fixed statement bound to `args` answers a row.
template <class... Args>
std::expected<bool, SyncErrorCode> any_row(storage::Database& db, std::string_view sql,
                                           const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  auto step = stmt->bind_all(args...).step();
  if (!step) return database_error();
  // One step decides the answer: no row is a plain false, and only a failed step is an error.
  return *step == storage::StepResult::Row;
}

// An absent member and one that gives no positive id both come back as none, so callers cannot
// tell them apart.
std::optional<std::string> positive_id(const json::Object& object, std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// Takes an unsigned char because a signed one would make bytes from 0x80 up negative, and so less
// than 0x20. Tab and line feed count as controls too.
bool is_control(unsigned char c) noexcept { return c < 0x20 || c == 0x7F; }

// C1 controls are U+0080..U+009F, encoded as 0xC2 0x80..0x9F.
bool has_control_character(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_control(c)) return true;
    // The bytes C2 85 (U+0085) are refused, while C2 A0, the no-break space, passes. A C2 at the
    // very end has no next byte to test and is let through.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Only a real JSON boolean is accepted; 0, 1, "true" and null give none, just as an absent member
// does.
std::optional<bool> boolean(const json::Object& object, std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr || !value->is_bool()) return std::nullopt;
  return value->as_bool();
}

void write_domain(json::Writer& w, const ShopDomain& d) {
  w.begin_object();
  w.member("id", d.id);
  w.member("shopId", d.shop_id);
  w.member("domain", d.domain);
  w.optional_member("home", d.home);
  w.member("isPrimary", d.is_primary);
  w.member("isEnabled", d.is_enabled);
  w.member("isApproved", d.is_approved);
  w.member("isIndexed", d.is_indexed);
  w.member("usesHttps", d.uses_https);
  w.member("isExternallyHosted", d.is_externally_hosted);
  w.member("hasSsl", d.has_ssl);
  w.member("usesSslProxy", d.uses_ssl_proxy);
  w.optional_member("sslProxyState", d.ssl_proxy_state);
  w.optional_member("expiresAt", d.expires_at);
  w.optional_member("checkedAt", d.checked_at);
  w.optional_member("issuedAt", d.issued_at);
  w.optional_member("createdAt", d.created_at);
  w.optional_member("updatedAt", d.updated_at);
  w.end_object();
}

// The state comes in as the manifest's and can only get worse during the scan. The items may be
// half filled by then, so they mean something only while the state is "ready".
struct DomainScan {
  std::string state;
  std::int64_t unopened = 0;
  std::vector<ShopDomain> items;
};

std::expected<void, SyncErrorCode> scan_domains(storage::Database& db,
                                                const storage::PayloadKeyring& keyring,
                                                const storage::PayloadKey* key,
                                                std::string_view account_id,
                                                std::string_view shop_id,
                                                const std::optional<std::string>& last_run,
                                                DomainScan& scan) {
  // The limit is one row above the 10000 that may be listed, enough to notice an excess without
  // reading everything. The first three columns stand in the same order as in the manifest query,
  // since both rows go to decode_canonical_record_row; the run id follows as column 3.
  auto stmt = db.prepare_cached(
      "SELECT record_key,payload_envelope,payload_key_version,seen_run_id FROM "
      "canonical_sync_records WHERE account_id=? AND shop_id=? AND resource='domains' AND "
      "tombstone=0 ORDER BY record_key LIMIT 10001");
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id);
  std::int64_t rows = 0;
  bool stopped = false;
  while (true) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    ++rows;
    if (stopped) continue;  // still counted, so more than 10000 is noticed
    const storage::Row row = stmt->row();
    auto seen = storage::row_text(row, 3);
    // A "ready" state required that no live record had a null run id, so anything but text here is
    // treated as a database error.
    if (!seen || row.type(3) != storage::ColumnType::Text) return database_error();
    // A record that the last complete run did not see means the list does not match that run.
    // Opening further records would be wasted work, so from here on the rows are only counted.
    if (!last_run || *seen != *last_run) {
      scan.state = "incomplete";
      stopped = true;
      continue;
    }
    auto record = storage::decode_canonical_record_row(row);
    if (!record) return std::unexpected(record.error());
    CanonicalDocument document = open_canonical_document(keyring, key, account_id, shop_id,
                                                         kDomainsResource, kCanonicalKeyVersion,
                                                         *record);
    // A record that does not open, or that parses to no domain below, is counted and passed over.
    // The scan goes on, so the answer can give the number of such records, but a single one is
    // enough to hold back the list.
    if (document.outcome != CanonicalOutcome::Opened) {
      ++scan.unopened;
      continue;
    }
    std::optional<ShopDomain> domain = parse_shop_domain(document.value, shop_id);
    if (!domain) {
      ++scan.unopened;
      continue;
    }
    scan.items.push_back(std::move(*domain));
  }
  // The order matters: "unopened" is set last and wins. If record 2 does not open and record 5
  // carries another run id, the state is first "incomplete" and ends as "unopened".
  if (rows > kMaxCompleteResourceRecords) scan.state = "incomplete";
  if (scan.unopened > 0) scan.state = "unopened";
  return {};
}

}  // namespace

std::expected<void, SyncErrorCode> guard_shop_resources(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string_view> resources) {
  // The shop is checked first, so its error is returned before any checkpoint is read. With an
  // empty resource list this is the only check.
  if (auto shop = storage::require_account_shop(db, account_id, shop_id); !shop) return shop;
  for (const std::string_view resource : resources) {
    auto forbidden = any_row(db,
                             "SELECT 1 FROM sync_checkpoints WHERE account_id=? AND shop_id=? AND "
                             "resource=? AND error_code='sync_forbidden' LIMIT 1",
                             account_id, shop_id, resource);
    if (!forbidden) return std::unexpected(forbidden.error());
    // One forbidden resource is enough to refuse the whole call, whatever the others say.
    if (*forbidden) return std::unexpected(SyncErrorCode::Forbidden);
  }
  return {};
}

// Climbs from the weakest state to the strongest. Each check that is not met returns out as it
// stands, so the state last assigned is the answer; "ready" is set only on the last step, once
// every check has held. Failed queries, a row that does not decode and a forbidden resource are
// errors instead.
std::expected<ResourceManifestState, SyncErrorCode> read_resource_manifest_state(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::uint32_t key_version, std::string_view account_id, std::string_view shop_id,
    std::string_view resource) {
  ResourceManifestState out;
  std::optional<storage::CanonicalRecordRow> manifest_row;
  {
    // Two rows are enough to tell a single manifest from several. Only the first is decoded, and
    // with none or more than one the state keeps its initial value.
    auto stmt = db.prepare_cached(
        "SELECT record_key,payload_envelope,payload_key_version FROM canonical_sync_records "
        "WHERE account_id=? AND shop_id=? AND resource='resources' AND tombstone=0 LIMIT 2");
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id);
    int rows = 0;
    while (true) {
      auto step = stmt->step();
      if (!step) return database_error();
      if (*step == storage::StepResult::Done) break;
      if (++rows == 1) {
        auto row = storage::decode_canonical_record_row(stmt->row());
        if (!row) return std::unexpected(row.error());
        manifest_row = std::move(*row);
      }
    }
    if (rows != 1) return out;
  }
  CanonicalDocument document = open_canonical_document(keyring, key, account_id, shop_id,
                                                       sync::kManifestResource, key_version,
                                                       *manifest_row);
  // A manifest that does not open, or does not parse just below, is answered like one that is not
  // there: with the initial states and no error.
  if (document.outcome != CanonicalOutcome::Opened) return out;
  auto manifest = sync::parse_wire_manifest(std::move(document.value));
  if (!manifest) return out;
  const sync::WireResource* entry = manifest->find(resource);
  // The manifest is readable but does not list the resource, which is a definite answer and so
  // differs from the returns above.
  if (entry == nullptr) {
    out.manifest_state = "unsupported";
    out.state = "unsupported";
    return out;
  }
  out.manifest_state = "supported";
  out.state = "unsynced";
  // Only a resource in keyset snapshot mode goes on to the run comparison below; in another mode
  // it cannot get past "incomplete".
  if (entry->mode != sync::ResourceMode::KeysetSnapshot) {
    out.state = "incomplete";
    return out;
  }
  // entry was looked up in manifest, so it must not be used after this move.
  out.manifest = std::move(*manifest);

  std::string row_state;
  {
    // The left join keeps a state row that has no checkpoint. Its last_success_at is then null,
    // which stops the state at "incomplete" below.
    auto stmt = db.prepare_cached(
        "SELECT s.state,s.last_complete_run_id,c.last_success_at FROM "
        "canonical_sync_resource_state s LEFT JOIN sync_checkpoints c ON "
        "c.account_id=s.account_id AND c.shop_id=s.shop_id AND c.resource=s.resource WHERE "
        "s.account_id=? AND s.shop_id=? AND s.resource=? LIMIT 1");
    if (!stmt) return database_error();
    auto step = stmt->bind_all(account_id, shop_id, resource).step();
    if (!step) return database_error();
    // Without a state row the resource stays "unsynced".
    if (*step == storage::StepResult::Done) return out;
    const storage::Row row = stmt->row();
    auto success = storage::row_optional_text(row, 2);
    if (!success) return database_error();
    // Stored before the state is judged, so the caller gets the last success time even when the
    // answer is "incomplete".
    out.last_success_at = std::move(*success);
    if (row.type(0) != storage::ColumnType::Text) return database_error();
    row_state = std::string(row.text(0));
    if (row_state == "forbidden") return std::unexpected(SyncErrorCode::Forbidden);
    auto run = storage::row_optional_text(row, 1);
    if (!run) return database_error();
    out.last_complete_run_id = std::move(*run);
  }
  out.state = "incomplete";
  // "complete" alone is not enough: without a run id there is nothing to compare the records with.
  if (row_state != "complete" || !out.last_success_at || !out.last_complete_run_id) return out;
  const std::string& run_id = *out.last_complete_run_id;

  // While a run for this resource is queued, running or waiting to retry, the state stays
  // "incomplete", even if the last complete run's numbers still agree.
  auto active = any_row(db,
                        "SELECT 1 FROM sync_runs r JOIN sync_run_resources rr ON rr.run_id=r.id "
                        "WHERE r.account_id=? AND r.shop_id=? AND rr.resource=? AND r.status IN "
                        "('queued','running','waiting_retry') LIMIT 1",
                        account_id, shop_id, resource);
  if (!active) return std::unexpected(active.error());
  if (*active) return out;

  std::int64_t total = 0;
  {
    // The run named by the state row must itself have finished this resource with completed equal
    // to total. If it does not match, the state stays "incomplete".
    auto stmt = db.prepare_cached(
        "SELECT rr.total FROM sync_runs r JOIN sync_run_resources rr ON rr.run_id=r.id WHERE "
        "r.account_id=? AND r.shop_id=? AND rr.resource=? AND r.id=? AND rr.phase='complete' AND "
        "rr.total IS NOT NULL AND rr.completed=rr.total LIMIT 1");
    if (!stmt) return database_error();
    auto step = stmt->bind_all(account_id, shop_id, resource, run_id).step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) return out;
    auto value = storage::row_integer(stmt->row(), 0);
    if (!value) return database_error();
    total = *value;
  }
  auto live = count_of(db,
                       "SELECT COUNT(*) FROM canonical_sync_records WHERE account_id=? AND "
                       "shop_id=? AND resource=? AND tombstone=0",
                       account_id, shop_id, resource);
  if (!live) return std::unexpected(live.error());
  // The null test is needed because NULL<>? is not true in SQL, so records without a run id would
  // otherwise go uncounted.
  auto unseen = count_of(db,
                         "SELECT COUNT(*) FROM canonical_sync_records WHERE account_id=? AND "
                         "shop_id=? AND resource=? AND tombstone=0 AND (seen_run_id IS NULL OR "
                         "seen_run_id<>?)",
                         account_id, shop_id, resource, run_id);
  if (!unseen) return std::unexpected(unseen.error());
  // Both counts are needed. With a total of 120, 119 live records fail the second test; if one
  // record is missing and a stale one makes up the number, live is 120 again but unseen is 1. A
  // total of 0 with no records is "ready", an empty but complete list.
  if (total <= kMaxCompleteResourceRecords && *unseen == 0 && *live == total) out.state = "ready";
  return out;
}

// The outer optional says whether the member could be read, the inner one whether it holds a text.
// {"home":null} gives a filled outer with an empty inner; an absent "home", a number, a text over
// the cap or one with a control character gives an empty outer. A text of exactly cap bytes is
// accepted.
std::optional<std::optional<std::string>> read_json_member_text(const json::Object& object,
                                                                std::string_view name,
                                                                std::size_t cap) {
  const json::Value* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  if (value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::nullopt;
  const std::string_view text = value->as_string();
  if (text.size() > cap || has_control_character(text)) return std::nullopt;
  return std::optional<std::string>(std::string(text));
}

// All or nothing: one member that is absent or of the wrong kind gives none, and scan_domains then
// counts the record as unopened.
std::optional<ShopDomain> parse_shop_domain(const json::Value& value, std::string_view shop_id) {
  if (!value.is_object()) return std::nullopt;
  const json::Object& o = value.as_object();
  ShopDomain d;
  auto owner = positive_id(o, "shop_id");
  // The owner named inside the record must be the shop that was asked for, so a record of another
  // shop is not listed even if it opens.
  if (!owner || *owner != shop_id) return std::nullopt;
  d.shop_id = std::move(*owner);
  auto domain = read_json_member_text(o, "domain", kDomainTextCap);
  // The three tests refuse, in order, an unreadable or absent name, a null one and an empty one.
  if (!domain || !*domain || (*domain)->empty()) return std::nullopt;
  d.domain = std::move(**domain);
  auto id = positive_id(o, "id");
  if (!id) return std::nullopt;
  d.id = std::move(*id);
  auto home = read_json_member_text(o, "home", kHomeTextCap);
  if (!home) return std::nullopt;
  d.home = std::move(*home);
  // The table points into d, so d must stay in place until both loops are done. Each flag has to
  // be present as a boolean; there is no default of false for a missing one.
  const std::array<std::pair<std::string_view, bool*>, 8> flags{{
      {"primary", &d.is_primary},
      {"enable", &d.is_enabled},
      {"approved", &d.is_approved},
      {"indexed", &d.is_indexed},
      {"https", &d.uses_https},
      {"externally_hosted", &d.is_externally_hosted},
      {"ssl", &d.has_ssl},
      {"ssl_proxy", &d.uses_ssl_proxy},
  }};
  for (const auto& [name, target] : flags) {
    auto flag = boolean(o, name);
    if (!flag) return std::nullopt;
    *target = *flag;
  }
  // These texts may be null but not absent: "issue_at":null gives a domain without that time,
  // while a record lacking "issue_at" is refused.
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 6> texts{{
      {"ssl_proxy_state", &d.ssl_proxy_state},
      {"expire_at", &d.expires_at},
      {"check_at", &d.checked_at},
      {"issue_at", &d.issued_at},
      {"created_at", &d.created_at},
      {"updated_at", &d.updated_at},
  }};
  for (const auto& [name, target] : texts) {
    auto text = read_json_member_text(o, name, kShortTextCap);
    if (!text) return std::nullopt;
    *target = std::move(*text);
  }
  return d;
}

std::expected<std::string, SyncErrorCode> read_shop_domains(storage::Database& db,
                                                           const storage::PayloadKeyring& keyring,
                                                           const storage::PayloadKey* key,
                                                           std::string_view account_id,
                                                           std::string_view shop_id) {
  // One transaction spans the guard, the manifest checks and the scan, so that the counts behind
  // "ready" and the rows listed afterwards describe the same stored data.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return database_error();
  const std::array<std::string_view, 1> guarded{kDomainsResource};
  if (auto guard = guard_shop_resources(db, account_id, shop_id, guarded); !guard) {
    return std::unexpected(guard.error());
  }
  auto manifest = read_resource_manifest_state(db, keyring, key, kCanonicalKeyVersion, account_id,
                                               shop_id, kDomainsResource);
  if (!manifest) return std::unexpected(manifest.error());
  DomainScan scan{manifest->state, 0, {}};
  // In any other state the records are not read at all, and unopened stays 0.
  if (scan.state == "ready") {
    if (auto scanned = scan_domains(db, keyring, key, account_id, shop_id,
                                    manifest->last_complete_run_id, scan);
        !scanned) {
      return std::unexpected(scanned.error());
    }
  }
  // The answer is built after the commit from values already held in memory, so writing it does
  // not keep the transaction open.
  if (!tx->commit()) return database_error();

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("manifestState", manifest->manifest_state);
  w.member("state", scan.state);
  // Taken after the scan, which may have lowered the state. If one of three records does not open,
  // the answer has null items, a null total and unopened 1; a shop that is "ready" with no domains
  // has [] and 0 instead.
  const bool ready = scan.state == "ready";
  w.key("items");
  if (ready) {
    w.begin_array();
    for (const ShopDomain& domain : scan.items) write_domain(w, domain);
    w.end_array();
  } else {
    w.null();
  }
  if (ready) {
    w.member("total", static_cast<std::int64_t>(scan.items.size()));
  } else {
    w.member_null("total");
  }
  w.member("unopened", scan.unopened);
  w.optional_member("checkpoint", manifest->last_success_at);
  w.end_object();
  return w.take();
}

}  // namespace qv::content
