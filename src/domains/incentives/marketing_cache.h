#pragma once
// What the shop's affiliate copy (affiliate_cache.h) and its audience stream
// copy (stream_cache.h) share: the offset-paged download, the sealing of
// each platform record whole, the opening of a sealed row, the key
// and time helpers and the services both run with.
//
// Both copies are pulled only when the page asks: the whole list is
// downloaded and sealed in memory first, and only then is the shop's copy
// replaced in one transaction, so a failure at any step leaves the previous
// copy whole.
//
// Threads: the download blocks on the platform call; the rest is pure and
// callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "auth/auth_service.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "core/wiped_json.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"
#include "domains/incentives/sealed_cache_rows.h"
#include "storage/sqlite.h"

namespace qv::incentives {

// Largest record text that is sealed (the envelope column's cap less the
// envelope's 58 bytes).
inline constexpr std::size_t kMaxMarketingPlaintextBytes = 4194048;
inline constexpr std::size_t kMarketingTimeMaxBytes = 64;
inline constexpr std::uint32_t kMarketingDefaultLimit = 100;
inline constexpr std::uint32_t kMarketingMaxLimit = 200;

// Maps the API client's failure to the code the page receives.
using MarketingApiErrorMap = sync::SyncErrorCode (*)(sync::ApiErrorCode);

// What the cache commands run with. `platform_call` and `api_error` are used
// by the refreshes only.
struct MarketingServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
  const storage::PayloadKeyring& keyring;
  const sync::PlatformCall& platform_call;
  MarketingApiErrorMap api_error = nullptr;
};

using MarketingCommandAnswer = std::expected<std::string, sync::SyncErrorCode>;

// One offset-paged platform list.
struct OffsetListing {
  std::string_view operation;
  // The result member that holds the page's records.
  std::string_view member;
  std::size_t page_size = 100;
  std::size_t max_pages = 1;
  // Adds sortBy=created_at and sortDesc=true (newest first).
  bool newest_first = true;
};

// Every element of every page's list member, in download order, and the
// first plain count a page gave as "total".
struct OffsetDownload {
  std::vector<json::Value> elements;
  std::optional<std::uint64_t> total;
};

// Asks for pages from offset 0 until a page brings fewer than a full page,
// or for at most `max_pages`. Each call names `account_id` as the expected
// account, so a switch of account meanwhile is refused by the client
// instead of fetched with the other account's token. A failed call ends the
// download with `api_error`'s code. A page that is not an object holding an
// array under the listing's member is InvalidResponse: a platform error
// dressed as a success must not empty the copy. Cancelled when `stop` is
// requested before a call.
std::expected<OffsetDownload, sync::SyncErrorCode> fetch_offset_pages(const sync::PlatformCall& platform_call,
                                                                     MarketingApiErrorMap api_error,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     const OffsetListing& listing,
                                                                     std::stop_token stop = {});

// One sealed record, ready to insert.
struct SealedMarketingRow {
  std::string id;
  storage::SealedPayload payload_envelope;
  std::optional<std::string> remote_updated_at;
};

// Seals the elements in order under `scope`, each with the record key
// `record_key_prefix` + id. An element that is not an object, an id of the
// wrong kind or over 128 bytes, or an "updated_at" of the wrong kind is
// InvalidResponse; a record text over kMaxMarketingPlaintextBytes or an
// "updated_at" over 64 bytes is ResponseTooLarge; a sealing failure is
// Internal. An element without an id is left out. An id already kept is
// left out as well, the first occurrence winning: while a list is paged by
// offset, a record added at its top shifts a record of one page onto the
// next. Every plaintext is wiped once sealed or refused.
std::expected<std::vector<SealedMarketingRow>, sync::SyncErrorCode> build_sealed_marketing_rows(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view scope, std::string_view record_key_prefix,
    const std::vector<json::Value>& elements);

// The key of version 1, loaded and never created: a key made here could
// never open what a lost key sealed. No key is Configuration; a failing key
// store gives the code of its failure kind.
std::expected<storage::PayloadKey, sync::SyncErrorCode> load_existing_payload_key(
    const storage::PayloadKeyring& keyring, std::string_view account_id);

// The key when it loads; none when it is missing or the store fails (the
// reads then count every row unopened).
std::optional<storage::PayloadKey> load_payload_key_if_any(const storage::PayloadKeyring& keyring,
                                                           std::string_view account_id);

// Now, UTC, whole seconds: "2025-03-01T08:15:00Z".
std::string marketing_refresh_time();

// The larger of the platform's total and the records received; the records
// received when the platform gave none.
std::uint64_t marketing_total(const std::optional<std::uint64_t>& reported, std::uint64_t received) noexcept;

// An opened record. Its strings are wiped when it goes, whichever way, so
// the parsed copy of the plaintext never outlives the read that uses it;
// never copied or moved, so no unwiped copy is left behind either.
class OpenedMarketingRecord {
 public:
  explicit OpenedMarketingRecord(json::Value value) noexcept : value_(std::move(value)) {}
  ~OpenedMarketingRecord() { json::wipe_strings(value_); }
  OpenedMarketingRecord(const OpenedMarketingRecord&) = delete;
  OpenedMarketingRecord& operator=(const OpenedMarketingRecord&) = delete;

  const json::Object& object() const noexcept { return value_.as_object(); }

 private:
  json::Value value_;  // always an object
};

// Opens a row's envelope under the scope and record key. None when the key
// is missing, the row's key version is not 1, the envelope does not open or
// the plaintext is not a JSON object. The plaintext is wiped once parsed,
// and a parse that is no object right away.
std::optional<OpenedMarketingRecord> open_sealed_marketing_row(const storage::PayloadKeyring& keyring,
                                                               const storage::PayloadKey* key,
                                                               std::string_view account_id,
                                                               std::string_view shop_id, std::string_view scope,
                                                               std::string_view record_key,
                                                               const SealedCacheRow& row);

// True when the record's "deleted_at" is present and not null, whatever its
// value.
bool marketing_record_deleted(const json::Object& record);

}  // namespace qv::incentives
