/*
 * Checks, seals, stores and reopens cached pages of verification files and font catalogues. On the
 * way in, a platform answer is normalized, written as canonical JSON, sealed and upserted under a
 * query key hashed from the request. On the way out, load_settings_assets_page reads the row,
 * loads the account's key, opens the envelope and puts the plaintext through the same
 * normalization. Sealing and opening share one seal context, so both sides must derive the same
 * query key. Generations and refusals are kept by the feature cache for a whole kind of a shop,
 * not for a single page.
 */
#include "domains/shop_settings/settings_assets_store.h"

#include <limits>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "core/wiped_json.h"
#include "storage/feature_cache.h"
#include "storage/statement_steps.h"
#include "sync/wire_fields.h"

namespace qv::shop_settings {
namespace {

using storage::CacheFamily;
using sync::SyncErrorCode;

// Counts must lie below this bound, so the largest admitted is 9007199254740991, the last integer
// a double holds without sharing its value with a neighbour.
constexpr std::uint64_t kIntegerBound = 9007199254740992;  // 2^53
// Going over either bound refuses the whole catalogue; nothing is cut down to fit.
constexpr std::size_t kMaxFonts = 1000;
constexpr std::size_t kMaxFaces = 18;

// The clash clause needs a unique key over the same four columns. Envelope, key version and fetch
// time are replaced together, so a row does not mix two fetches.
constexpr std::string_view kUpsertPage =
    "INSERT INTO settings_assets_cache(account_id,shop_id,kind,query_key,payload_envelope,payload_key_version,"
    "fetched_at) VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(account_id,shop_id,kind,query_key) DO UPDATE SET "
    "payload_envelope=excluded.payload_envelope,payload_key_version=excluded.payload_key_version,"
    "fetched_at=excluded.fetched_at";
// The page just written is kept first; the others by newest fetch, ties by
// the smaller query key.
constexpr std::string_view kPrunePages =
    "DELETE FROM settings_assets_cache WHERE account_id=?1 AND shop_id=?2 AND kind=?3 AND query_key NOT IN "
    "(SELECT query_key FROM settings_assets_cache WHERE account_id=?1 AND shop_id=?2 AND kind=?3 "
    "ORDER BY CASE WHEN query_key=?4 THEN 0 ELSE 1 END,fetched_at DESC,query_key LIMIT ?5)";
// read_settings_assets_row reads these columns by position, so their order must match its indexes
// 0, 1 and 2.
constexpr std::string_view kSelectPage =
    "SELECT payload_envelope,payload_key_version,fetched_at FROM settings_assets_cache "
    "WHERE account_id=?1 AND shop_id=?2 AND kind=?3 AND query_key=?4";

// The scope leaves out the query key. Refreshing the second page of verifications therefore claims
// in the same sequence as refreshing the first, and a refusal covers both.
storage::CacheScope scope_of(std::string_view account_id, std::string_view shop_id, SettingsAssetsKind kind) {
  return storage::CacheScope{account_id, shop_id, sync::settings_assets_kind_text(kind)};
}

// Built in one place for sealing and opening, so an envelope is opened with the same account,
// shop, scope text, query key and version it was sealed with.
storage::SealContext seal_context(std::string_view account_id, std::string_view shop_id, SettingsAssetsKind kind,
                                  std::string_view query_key) {
  return storage::SealContext{std::string(account_id), std::string(shop_id),
                              std::string(settings_assets_seal_scope(kind)), std::string(query_key),
                              storage::kPayloadKeyVersion};
}

// Applies two limits, one in bytes and one in code points: "é" counts as two UTF-8 bytes but one
// character. An empty search passes.
bool search_admitted(std::string_view search) {
  // The byte limit comes first and so bounds the decoding loop below.
  if (search.size() > kSettingsAssetsSearchMaxBytes) return false;
  std::size_t chars = 0;
  std::size_t pos = 0;
  while (pos < search.size()) {
    // decode_next moves `pos` past what it read, which is what ends the loop. Text that does not
    // decode and control characters both refuse the search.
    const auto cp = text::decode_next(search, pos);
    if (!cp || text::is_control(*cp)) return false;
    ++chars;
  }
  return chars <= kSettingsAssetsSearchMaxChars;
}

// The page must echo the request's limit, offset and search, since it will be filed under a key
// made from them. With limit 10, a page of 11 items is refused, while an empty page passes.
bool verification_page_passes(const sync::VerificationPage& page, std::uint32_t limit, std::uint32_t offset,
                              std::string_view search, std::string_view shop_id) {
  return page.limit == limit && page.offset == offset && page.search == search && page.items.size() <= page.limit &&
         page.total < kIntegerBound && check_verification_items(page.items, shop_id);
}

// One font with a bad id, another shop's id or too many faces refuses the whole catalogue: 18
// faces pass, 19 do not.
bool catalogue_passes(const sync::FontCatalogue& catalogue, std::string_view shop_id) {
  if (catalogue.fonts.size() > kMaxFonts) return false;
  for (const sync::Font& font : catalogue.fonts) {
    if (!sync::is_numeric_record_id(font.id) || font.shop_id != shop_id || font.faces.size() > kMaxFaces) {
      return false;
    }
  }
  const sync::UploadQuota& quota = catalogue.quota;
  // The quota figures are checked for range alone and are not compared with one another.
  return quota.limit < kIntegerBound && quota.used < kIntegerBound && quota.remaining < kIntegerBound &&
         quota.max_file_size < kIntegerBound;
}

}  // namespace

// The text goes into the seal context, so it is part of the stored format: pages sealed under one
// text have to be opened with the same one.
std::string_view settings_assets_seal_scope(SettingsAssetsKind kind) noexcept {
  return kind == SettingsAssetsKind::Fonts ? "cache/settings-fonts" : "cache/settings-verifications";
}

// Accepts a limit from 1 up to and including the maximum, and an offset from 0 up to and including
// its own.
std::expected<void, SyncErrorCode> check_settings_assets_request(const sync::SettingsAssetsRequest& request,
                                                                 SettingsAssetsKind kind) {
  if (request.limit < 1 || request.limit > kSettingsAssetsMaxLimit || request.offset > kSettingsAssetsMaxOffset ||
      !search_admitted(request.search)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  // The font request sends no query, so other values would fetch the same catalogue and file it
  // under a second key. Pinning them leaves one font page per shop.
  if (kind == SettingsAssetsKind::Fonts &&
      (request.limit != kFontCatalogueLimit || request.offset != 0 || !request.search.empty())) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

// A single item with a bad id or from another shop refuses the list; an empty list passes.
bool check_verification_items(const std::vector<sync::Verification>& items, std::string_view shop_id) {
  for (const sync::Verification& item : items) {
    if (!sync::is_numeric_record_id(item.id) || item.shop_id != shop_id) return false;
  }
  return true;
}

// Runs on platform answers and again on opened cache pages. The result is written anew from the
// typed record, so it holds what the reader took in and not the input tree itself. Limit, offset
// and search play no part for fonts.
std::expected<json::Value, SyncErrorCode> normalize_settings_assets_page(SettingsAssetsKind kind,
                                                                         const json::Value& value,
                                                                         std::uint32_t limit, std::uint32_t offset,
                                                                         std::string_view search,
                                                                         std::string_view shop_id) {
  if (kind == SettingsAssetsKind::Verifications) {
    QV_TRY(const sync::VerificationPage page, sync::read_verification_page(value));
    if (!verification_page_passes(page, limit, offset, search, shop_id)) {
      return std::unexpected(SyncErrorCode::InvalidResponse);
    }
    return sync::serialize_verification_page(page);
  }
  QV_TRY(const sync::FontCatalogue catalogue, sync::read_font_catalogue(value));
  if (!catalogue_passes(catalogue, shop_id)) return std::unexpected(SyncErrorCode::InvalidResponse);
  return sync::serialize_font_catalogue(catalogue);
}

std::expected<std::string, SyncErrorCode> settings_assets_query_key(const sync::SettingsAssetsRequest& request,
                                                                    SettingsAssetsKind kind) {
  // Checked here too, because open_settings_assets_page derives a key from a request without
  // checking it first.
  QV_TRY_VOID(check_settings_assets_request(request, kind));
  // The key is the SHA-256 of a compact JSON array: kind, limit, offset, search. For limit 10,
  // offset 20 and search "shop" the text after the kind reads ,10,20,"shop"]. Quoting the search
  // keeps its own commas and brackets apart from the array's. A change to this layout gives new
  // keys, and pages stored under the old ones are no longer found.
  std::string text = "[";
  json::write_string_literal(sync::settings_assets_kind_text(kind), text);
  text += ',';
  text += std::to_string(request.limit);
  text += ',';
  text += std::to_string(request.offset);
  text += ',';
  json::write_string_literal(request.search, text);
  text += ']';
  QV_TRY(const crypto::Sha256Digest digest, sync::sha256_of_string(std::move(text)));
  return sync::hex_lower_32(digest);
}

std::expected<storage::SealedPayload, SyncErrorCode> seal_settings_assets_page(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, SettingsAssetsKind kind, std::string_view query_key, const json::Value& page) {
  // The plaintext is a plain string that does not wipe itself, so both ways out of this function
  // wipe it by hand.
  std::string plaintext = json::write_canonical(page);
  // A page of exactly the maximum size still passes; the size is that of the canonical text, not
  // of the sealed envelope.
  if (plaintext.size() > kMaxSettingsAssetsPageBytes) {
    crypto::wipe_allocation(plaintext);
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  auto sealed = storage::seal_payload(keyring, key, seal_context(account_id, shop_id, kind, query_key),
                                      crypto::as_bytes(plaintext));
  // Wiped before the result is looked at, so a failed seal leaves no plaintext behind either.
  crypto::wipe_allocation(plaintext);
  if (!sealed) return std::unexpected(SyncErrorCode::Configuration);
  return std::move(*sealed);
}

std::expected<SettingsAssetsPage, SyncErrorCode> open_settings_assets_page(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey* key, std::string_view account_id,
    std::string_view shop_id, SettingsAssetsKind kind, const sync::SettingsAssetsRequest& request,
    const SettingsAssetsRow& row) {
  // A row of another key version, or an account without a stored key, is a Configuration error and
  // not an empty cache, so the caller does not mistake it for a page that was not fetched yet.
  if (row.payload_key_version != storage::kPayloadKeyVersion || key == nullptr) {
    return std::unexpected(SyncErrorCode::Configuration);
  }
  // Derived from the request and not taken from the row, so the envelope is opened as the page
  // that was asked for.
  QV_TRY(const std::string query_key, settings_assets_query_key(request, kind));
  auto opened = storage::open_sealed_payload(keyring, *key, seal_context(account_id, shop_id, kind, query_key),
                                             row.payload_envelope);
  if (!opened) return std::unexpected(SyncErrorCode::Configuration);
  // The buffer wipes itself; the parsed value keeps only what the check
  // below rebuilds.
  const crypto::SecretBytes plaintext = std::move(*opened);
  json::ParseOptions strict;
  // With a repeated name, as in {"total":1,"total":2}, the value would depend on which one the
  // parser keeps, so such text is refused.
  strict.reject_duplicate_names = true;
  auto parsed = json::parse(plaintext.text(), strict);
  if (!parsed) return std::unexpected(SyncErrorCode::InvalidResponse);
  // Set up before the normalization so that the parsed tree is wiped when that step fails as well.
  json::WipeTree wipe(*parsed);
  // A stored page meets the same rules as a fresh answer. One that no longer passes them ends in
  // InvalidResponse and is not handed out.
  QV_TRY(json::Value page,
         normalize_settings_assets_page(kind, *parsed, request.limit, request.offset, request.search, shop_id));
  return SettingsAssetsPage{std::move(page), row.fetched_at};
}

// The number returned must be handed to the commit or the refusal that ends the same refresh.
std::expected<std::int64_t, SyncErrorCode> claim_settings_assets_generation(storage::Database& db,
                                                                            std::string_view account_id,
                                                                            std::string_view shop_id,
                                                                            SettingsAssetsKind kind) {
  return storage::claim_cache_generation(db, CacheFamily::SettingsAssets, scope_of(account_id, shop_id, kind));
}

// Hands back no value: success means that no refusal stands for the kind, and a standing refusal
// comes back as the error.
std::expected<void, SyncErrorCode> read_settings_assets_denied(storage::Database& db, std::string_view account_id,
                                                               std::string_view shop_id, SettingsAssetsKind kind) {
  return storage::require_cache_not_denied(db, CacheFamily::SettingsAssets, scope_of(account_id, shop_id, kind));
}

std::expected<void, SyncErrorCode> commit_settings_assets_page(storage::Database& db, std::string_view account_id,
                                                               std::string_view shop_id, SettingsAssetsKind kind,
                                                               std::int64_t claimed_generation,
                                                               std::string_view query_key,
                                                               const storage::SealedPayload& envelope,
                                                               std::string_view fetched_at) {
  const std::string_view kind_text = sync::settings_assets_kind_text(kind);
  // Both statements run on the database handed to the callback, so the write and the prune belong
  // to the same refresh commit. If the upsert fails, the prune is not attempted.
  return storage::commit_cache_refresh(
      db, CacheFamily::SettingsAssets, scope_of(account_id, shop_id, kind), claimed_generation,
      [&](storage::Database& tx_db) -> std::expected<void, SyncErrorCode> {
        QV_TRY_VOID(storage::run_statement(tx_db, kUpsertPage, account_id, shop_id, kind_text, query_key,
                                           storage::ByteView(envelope),
                                           static_cast<std::int64_t>(storage::kPayloadKeyVersion), fetched_at));
        // Must follow the upsert, whose row it counts. When the shop already holds the maximum for
        // this kind and a new key is added, one row is too many and the oldest other page goes.
        // The new page stays even if its fetch time is not the newest.
        return storage::run_statement(tx_db, kPrunePages, account_id, shop_id, kind_text, query_key,
                                      static_cast<std::int64_t>(kMaxSettingsAssetsPages));
      });
}

// Refuses the kind for the whole shop, not just the page whose request was turned down, because
// the scope has no query key.
std::expected<void, SyncErrorCode> deny_settings_assets(storage::Database& db, std::string_view account_id,
                                                        std::string_view shop_id, SettingsAssetsKind kind,
                                                        std::int64_t claimed_generation) {
  return storage::deny_cache(db, CacheFamily::SettingsAssets, scope_of(account_id, shop_id, kind),
                             claimed_generation);
}

std::expected<std::optional<SettingsAssetsRow>, SyncErrorCode> read_settings_assets_row(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, SettingsAssetsKind kind,
    std::string_view query_key) {
  QV_TRY(auto stmt, storage::prepare_statement(db, kSelectPage));
  stmt.bind_all(account_id, shop_id, sync::settings_assets_kind_text(kind), query_key);
  auto step = stmt.step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  // No matching row is a normal outcome and gives an empty optional; a failed step above is a
  // Database error.
  if (*step == storage::StepResult::Done) return std::optional<SettingsAssetsRow>();
  const storage::Row row = stmt.row();
  // Types are checked before the columns are read, so a NULL or a value of another type becomes a
  // Database error and is not converted by SQLite.
  if (row.type(0) != storage::ColumnType::Blob || row.type(1) != storage::ColumnType::Integer ||
      row.type(2) != storage::ColumnType::Text) {
    return std::unexpected(SyncErrorCode::Database);
  }
  const std::int64_t version = row.integer(1);
  // The version must fit 32 unsigned bits: 4294967295 passes, 4294967296 does not. A version in
  // range but not the current one passes here and is refused when the page is opened.
  if (version < 0 || version > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
    return std::unexpected(SyncErrorCode::Database);
  }
  const storage::ByteView envelope = row.blob(0);
  // The blob view points into the statement, which ends with this function, so the bytes are
  // copied out.
  return std::optional<SettingsAssetsRow>(
      SettingsAssetsRow{storage::Bytes(envelope.begin(), envelope.end()), version, std::string(row.text(2))});
}

std::expected<std::optional<SettingsAssetsPage>, SyncErrorCode> load_settings_assets_page(
    storage::Database& db, const storage::PayloadKeyring& keyring, std::string_view account_id,
    std::string_view shop_id, SettingsAssetsKind kind, std::string_view query_key,
    const sync::SettingsAssetsRequest& request) {
  QV_TRY(const std::optional<SettingsAssetsRow> row,
         read_settings_assets_row(db, account_id, shop_id, kind, query_key));
  // Returns before the key is loaded, so an uncached page gives an empty answer even for an
  // account that has no key yet.
  if (!row) return std::optional<SettingsAssetsPage>();
  auto loaded = storage::load_payload_key(keyring, account_id);
  if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
  // Reading does not create a key, unlike the refresh. With none stored the pointer is null, and
  // open_settings_assets_page answers Configuration. The pointer refers into `loaded`, which
  // outlives the call.
  const storage::PayloadKey* key = *loaded ? &**loaded : nullptr;
  QV_TRY(SettingsAssetsPage page, open_settings_assets_page(keyring, key, account_id, shop_id, kind, request, *row));
  return std::optional<SettingsAssetsPage>(std::move(page));
}

}  // namespace qv::shop_settings
