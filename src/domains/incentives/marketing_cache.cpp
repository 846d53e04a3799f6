/*
 * Turns offset-paged platform lists into sealed rows and opens such rows again. On the way in,
 * fetch_offset_pages gathers raw elements in memory and build_sealed_marketing_rows seals each
 * under a context of account, shop, scope, record key and key version. On the way out,
 * open_sealed_marketing_row must rebuild exactly that context, or the envelope does not open.
 * Nothing here touches the database or keeps state between calls; the callers load the key first
 * and store the rows themselves.
 */
#include "domains/incentives/marketing_cache.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/time.h"
#include "core/wiped_json.h"
#include "storage/json_fields.h"

namespace qv::incentives {
namespace {

using sync::SyncErrorCode;

// A key that cannot be loaded: a context the keyring refuses is the
// server's data, an unreachable store or bad key bytes are configuration,
// the rest internal.
SyncErrorCode key_load_error(storage::SecurePayloadError error) noexcept {
  switch (error) {
    case storage::SecurePayloadError::InvalidContext:
    case storage::SecurePayloadError::PayloadTooLarge:
      return SyncErrorCode::InvalidResponse;
    case storage::SecurePayloadError::KeyStoreUnavailable:
    case storage::SecurePayloadError::InvalidKeyMaterial:
    case storage::SecurePayloadError::MalformedEnvelope:
    case storage::SecurePayloadError::UnsupportedVersion:
      return SyncErrorCode::Configuration;
    case storage::SecurePayloadError::UnsupportedAlgorithm:
    case storage::SecurePayloadError::AuthenticationFailed:
    case storage::SecurePayloadError::EncryptionFailed:
      return SyncErrorCode::Internal;
  }
  return SyncErrorCode::Internal;
}

sync::ApiRequest page_request(std::string_view account_id, std::string_view shop_id, const OffsetListing& listing,
                              std::size_t page) {
  sync::ApiRequest call;
  call.operation = std::string(listing.operation);
  call.expected_account_id = std::string(account_id);
  call.params.emplace("shop_id", std::string(shop_id));
  call.query.emplace("limit", std::to_string(listing.page_size));
  // The offset counts records, not pages: page 2 of a listing of 100 asks for offset 200.
  call.query.emplace("offset", std::to_string(page * listing.page_size));
  if (listing.newest_first) {
    call.query.emplace("sortBy", "created_at");
    call.query.emplace("sortDesc", "true");
  }
  return call;
}

}  // namespace

std::expected<OffsetDownload, SyncErrorCode> fetch_offset_pages(const sync::PlatformCall& platform_call,
                                                               MarketingApiErrorMap api_error,
                                                               std::string_view account_id, std::string_view shop_id,
                                                               const OffsetListing& listing, std::stop_token stop) {
  // A page size of 0 is refused because no count is below 0: the short-page test would never end
  // the loop early.
  if (!platform_call || api_error == nullptr || listing.page_size == 0) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  OffsetDownload download;
  // Running out of pages is a success, not an error: the download then holds only the first
  // max_pages pages. The reported total is what can still show that more exist.
  for (std::size_t page = 0; page < listing.max_pages; ++page) {
    if (stop.stop_requested()) return std::unexpected(SyncErrorCode::Cancelled);
    auto answer = platform_call(page_request(account_id, shop_id, listing, page), stop);
    if (!answer) return std::unexpected(api_error(answer.error()));
    if (!answer->is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
    json::Object& result = answer->as_object();
    json::Value* listed = result.find(listing.member);
    if (listed == nullptr || !listed->is_array()) return std::unexpected(SyncErrorCode::InvalidResponse);
    // Looked for on each page until one gives a usable count; later pages cannot change it.
    if (!download.total) {
      download.total = storage::json_plain_count(result.find("total"), std::numeric_limits<std::uint64_t>::max());
    }
    json::Array& elements = listed->as_array();
    const std::size_t count = elements.size();
    for (json::Value& element : elements) download.elements.push_back(std::move(element));
    // A short page is the last one. With pages of 100, 230 records take three calls (100, 100,
    // 30); 200 records also take three, the third bringing none, unless max_pages ends the loop
    // first.
    if (count < listing.page_size) break;
  }
  return download;
}

std::expected<std::vector<SealedMarketingRow>, SyncErrorCode> build_sealed_marketing_rows(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view scope, std::string_view record_key_prefix,
    const std::vector<json::Value>& elements) {
  std::vector<SealedMarketingRow> rows;
  rows.reserve(elements.size());
  std::unordered_set<std::string> kept_ids;
  kept_ids.reserve(elements.size());
  storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(scope), {},
                               storage::kPayloadKeyVersion};
  std::string plaintext;

  // A lambda, so that an early return from QV_TRY or a refusal ends only this element's work. The
  // loop below sees the error and still passes through the final wipe of `plaintext`, the buffer
  // shared by all elements.
  auto add = [&](const json::Value& element) -> std::expected<void, SyncErrorCode> {
    if (!element.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
    const json::Object& record = element.as_object();
    QV_TRY(std::optional<std::string> id, storage::read_json_short_text(record, "id"));
    if (!id || kept_ids.contains(*id)) return {};

    json::write_canonical_wiped(element, plaintext);
    if (plaintext.size() > kMaxMarketingPlaintextBytes) {
      crypto::wipe(plaintext);
      return std::unexpected(SyncErrorCode::ResponseTooLarge);
    }
    // The prefix "user/" and the id "42" give the record key "user/42". The reader has to pass the
    // same key to open the row, so changing how it is formed makes rows already sealed unreadable.
    context.record_key = std::string(record_key_prefix) + *id;
    auto envelope = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
    crypto::wipe(plaintext);
    if (!envelope) return std::unexpected(SyncErrorCode::Internal);

    QV_TRY(std::optional<std::string> remote_updated_at,
           storage::read_json_text_capped(record, "updated_at", kMarketingTimeMaxBytes));
    // The id is copied into the set before the next line moves it into the row; the other way
    // round would record a moved-from string.
    kept_ids.insert(*id);
    rows.push_back(SealedMarketingRow{std::move(*id), std::move(*envelope), std::move(remote_updated_at)});
    return {};
  };

  std::expected<void, SyncErrorCode> result;
  for (const json::Value& element : elements) {
    if (result = add(element); !result) break;
  }
  crypto::wipe_allocation(plaintext);
  if (!result) return std::unexpected(result.error());
  return rows;
}

std::expected<storage::PayloadKey, SyncErrorCode> load_existing_payload_key(const storage::PayloadKeyring& keyring,
                                                                            std::string_view account_id) {
  auto loaded = storage::load_payload_key(keyring, account_id);
  if (!loaded) return std::unexpected(key_load_error(loaded.error()));
  // The store answered but holds no key for the account, which is told apart from a failing store
  // above.
  if (!*loaded) return std::unexpected(SyncErrorCode::Configuration);
  return std::move(**loaded);
}

std::optional<storage::PayloadKey> load_payload_key_if_any(const storage::PayloadKeyring& keyring,
                                                           std::string_view account_id) {
  if (auto loaded = storage::load_payload_key(keyring, account_id); loaded && *loaded) return std::move(**loaded);
  return std::nullopt;
}

std::string marketing_refresh_time() {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ" cut to whole seconds.
  std::string text = time::format_utc_millis(time::now()).value_or("1970-01-01T00:00:00.000Z");
  // The first 19 characters run up to the seconds, so the fraction is dropped, not rounded:
  // "2025-03-01T08:15:00.999Z" becomes "2025-03-01T08:15:00Z".
  text.resize(19);
  text.push_back('Z');
  return text;
}

std::uint64_t marketing_total(const std::optional<std::uint64_t>& reported, std::uint64_t received) noexcept {
  // A reported 250 with 100 received gives 250, as when the page cap cut the download; a reported
  // 250 with 300 received gives 300, so the total is never below what arrived.
  return reported ? std::max(*reported, received) : received;
}

std::optional<OpenedMarketingRecord> open_sealed_marketing_row(const storage::PayloadKeyring& keyring,
                                                               const storage::PayloadKey* key,
                                                               std::string_view account_id,
                                                               std::string_view shop_id, std::string_view scope,
                                                               std::string_view record_key,
                                                               const SealedCacheRow& row) {
  // The context below is built with the constant version, so a row of another version is turned
  // away before any decryption is tried.
  if (key == nullptr || row.payload_key_version != storage::kPayloadKeyVersion) return std::nullopt;
  const storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(scope),
                                     std::string(record_key), storage::kPayloadKeyVersion};
  // The plaintext wipes itself when it leaves scope, right after parsing.
  const auto plaintext = storage::open_sealed_payload(keyring, *key, context, row.payload_envelope);
  if (!plaintext) return std::nullopt;
  const crypto::ByteView bytes = plaintext->view();
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!value) return std::nullopt;
  // No OpenedMarketingRecord owns the value yet, so its destructor cannot do the wiping; a parsed
  // array or bare string has to be wiped by hand.
  if (!value->is_object()) {
    json::wipe_strings(*value);
    return std::nullopt;
  }
  // Constructed in place because the record type can be neither copied nor moved.
  return std::optional<OpenedMarketingRecord>(std::in_place, std::move(*value));
}

bool marketing_record_deleted(const json::Object& record) {
  const json::Value* deleted = record.find("deleted_at");
  // Even false or an empty string counts as deleted; only an absent member or a null does not.
  return deleted != nullptr && !deleted->is_null();
}

}  // namespace qv::incentives
