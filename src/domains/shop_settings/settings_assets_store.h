#pragma once
// The settings-assets cache: every verification-file page and font
// catalogue fetched for a shop, kept as one sealed row per request
// (settings_assets_cache, keyed by the request's query key) beside one
// access row per account, shop and kind (settings_assets_access) that
// orders refreshes, refusals and reads by its generation (the
// SettingsAssets family of storage/feature_cache.h).
//
// Also here: which requests are admitted, and the check every page passes
// before it is sealed and again each time it is read back.
//
// A kind holds at most kMaxSettingsAssetsPages pages per shop; a page's
// normalized text at most kMaxSettingsAssetsPageBytes.
//
// Store routines run on the connection's thread; the rest is pure.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "records/settings_assets.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"

namespace qv::shop_settings {

using sync::SettingsAssetsKind;

inline constexpr std::size_t kMaxSettingsAssetsPageBytes = 2097152;
inline constexpr std::size_t kMaxSettingsAssetsPages = 32;
inline constexpr std::uint32_t kSettingsAssetsMaxLimit = 200;
inline constexpr std::uint32_t kSettingsAssetsMaxOffset = 1000000;
inline constexpr std::size_t kSettingsAssetsSearchMaxChars = 256;
inline constexpr std::size_t kSettingsAssetsSearchMaxBytes = 1024;
// The font catalogue has no paging: its one admitted request.
inline constexpr std::uint32_t kFontCatalogueLimit = 20;

// "cache/settings-verifications" or "cache/settings-fonts".
std::string_view settings_assets_seal_scope(SettingsAssetsKind kind) noexcept;

// Limit 1 to 200, offset at most 1,000,000, a search of at most 256
// characters and 1024 bytes without control characters; for fonts exactly
// limit 20, offset 0 and no search. InvalidRequest otherwise. The account
// and the shop are not examined.
std::expected<void, sync::SyncErrorCode> check_settings_assets_request(const sync::SettingsAssetsRequest& request,
                                                                       SettingsAssetsKind kind);

// Every item's id passes is_numeric_record_id and its shop is `shop_id`.
bool check_verification_items(const std::vector<sync::Verification>& items, std::string_view shop_id);

// `value` read as the kind's record and checked against the request it
// answers (verifications: the echoed window, at most `limit` items, a total
// below 2^53, the items' ids and shop; fonts: at most 1000 fonts of this
// shop with numeric ids and at most 18 faces each, quota figures below
// 2^53), in its normalized form. InvalidResponse for any refusal.
std::expected<json::Value, sync::SyncErrorCode> normalize_settings_assets_page(
    SettingsAssetsKind kind, const json::Value& value, std::uint32_t limit, std::uint32_t offset,
    std::string_view search, std::string_view shop_id);

// SHA-256 of the compact array [kind, limit, offset, search] as 64
// lower-case hex digits, after check_settings_assets_request.
std::expected<std::string, sync::SyncErrorCode> settings_assets_query_key(const sync::SettingsAssetsRequest& request,
                                                                          SettingsAssetsKind kind);

// The page's compact text sealed for (account, shop, kind scope, query
// key) at key version 1. InvalidResponse when it cannot be written,
// ResponseTooLarge past kMaxSettingsAssetsPageBytes, Configuration when
// sealing fails. The plaintext is wiped on every path.
std::expected<storage::SealedPayload, sync::SyncErrorCode> seal_settings_assets_page(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, SettingsAssetsKind kind, std::string_view query_key, const json::Value& page);

// One cached row as stored.
struct SettingsAssetsRow {
  storage::Bytes payload_envelope;
  std::int64_t payload_key_version = 0;
  std::string fetched_at;
};

struct SettingsAssetsPage {
  json::Value value;  // normalized
  std::string fetched_at;
};

// Opens a row for the request it must answer: Configuration without a key,
// for a key version other than 1 or an envelope that does not open;
// InvalidResponse when the text is not JSON or no longer passes
// normalize_settings_assets_page; the request's own refusal. The plaintext
// is wiped on every path.
std::expected<SettingsAssetsPage, sync::SyncErrorCode> open_settings_assets_page(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey* key, std::string_view account_id,
    std::string_view shop_id, SettingsAssetsKind kind, const sync::SettingsAssetsRequest& request,
    const SettingsAssetsRow& row);

// ---- The store (account, shop and kind bound as text) ---------------------

// After the shop link and the settings resources (ShopNotAvailable,
// Forbidden): the next generation, 1 for the first claim.
std::expected<std::int64_t, sync::SyncErrorCode> claim_settings_assets_generation(storage::Database& db,
                                                                                  std::string_view account_id,
                                                                                  std::string_view shop_id,
                                                                                  SettingsAssetsKind kind);

// After the shop link and the settings resources: Forbidden while the kind
// is refused; a kind never refreshed is ok.
std::expected<void, sync::SyncErrorCode> read_settings_assets_denied(storage::Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     SettingsAssetsKind kind);

// In one write transaction, only while `claimed_generation` is the kind's
// generation (Cancelled, nothing written, otherwise): writes or replaces
// the page of `query_key`, reopens the kind and keeps its
// kMaxSettingsAssetsPages pages, this one first, then by newest
// `fetched_at` and by query key.
std::expected<void, sync::SyncErrorCode> commit_settings_assets_page(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, SettingsAssetsKind kind,
    std::int64_t claimed_generation, std::string_view query_key, const storage::SealedPayload& envelope,
    std::string_view fetched_at);

// The platform refused the refresh that claimed `claimed_generation`: the
// kind is refused and loses every page, unless a later claim committed
// since. ShopNotAvailable when the shop is no longer the account's.
std::expected<void, sync::SyncErrorCode> deny_settings_assets(storage::Database& db, std::string_view account_id,
                                                              std::string_view shop_id, SettingsAssetsKind kind,
                                                              std::int64_t claimed_generation);

// The row of `query_key`, none when there is none. Database when its
// columns are not an envelope, a key version within 32 bits and a text.
std::expected<std::optional<SettingsAssetsRow>, sync::SyncErrorCode> read_settings_assets_row(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, SettingsAssetsKind kind,
    std::string_view query_key);

// read_settings_assets_row, the account's payload key (the key store's
// failure code; none goes on without a key) and open_settings_assets_page.
// A row that cannot be used stays in place.
std::expected<std::optional<SettingsAssetsPage>, sync::SyncErrorCode> load_settings_assets_page(
    storage::Database& db, const storage::PayloadKeyring& keyring, std::string_view account_id,
    std::string_view shop_id, SettingsAssetsKind kind, std::string_view query_key,
    const sync::SettingsAssetsRequest& request);

}  // namespace qv::shop_settings
