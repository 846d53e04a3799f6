#pragma once
// The shop's review sources as one sealed snapshot per account and shop
// (table review_sources_cache): the row's statements, the one query that
// reads it with the sync state the readers decide on, and the rules every
// fetched page and every stored snapshot must pass.
//
// The row orders refreshes, denials and reads by its generation (see
// storage/feature_cache.h for the protocol): a refresh claims a generation
// with bump_review_sources_generation and commits only while it is still
// current; a denial clears the snapshot and raises the generation unless a
// newer refresh succeeded since the refusal was observed.
//
// The snapshot is {"pages": [page, ...]}: every page exactly as the list
// operation answered it. Pages hold at most kReviewSourcesPageSize sources,
// a list at most kMaxReviewSources, the text at most
// kMaxReviewSourcesSnapshotBytes; ids rise strictly across the whole list.
//
// Store routines run on the connection's thread; the rest is pure.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "contract/sync_error.h"
#include "core/json.h"
#include "records/review_source.h"
#include "storage/sqlite.h"

namespace qv::customers {

inline constexpr std::string_view kReviewSourcesSealScope = "cache/review-sources";
inline constexpr std::string_view kReviewSourcesRecordKey = "snapshot";
inline constexpr std::size_t kMaxReviewSourcesSnapshotBytes = 8388608;
inline constexpr std::uint64_t kMaxReviewSources = 1000;
inline constexpr std::uint64_t kReviewSourcesPageSize = 200;

// The cache row of (account, shop) beside what the readers check with it.
// A missing cache row reads as generation 0, nothing stored, not denied.
struct ReviewSourcesCacheRow {
  std::int64_t generation = 0;
  std::int64_t last_success_generation = 0;
  bool denied = false;
  std::optional<storage::Bytes> payload_envelope;
  std::optional<std::int64_t> payload_key_version;
  std::optional<std::string> refreshed_at;
  // The 'reviews' resource of the mirror.
  std::optional<std::string> reviews_state;
  std::optional<std::string> reviews_run_id;
  // The live shop singleton of the mirror.
  std::int64_t shop_count = 0;
  std::optional<std::string> shop_record_key;
  std::optional<storage::Bytes> shop_envelope;
  std::optional<std::int64_t> shop_key_version;
  std::optional<std::string> shop_state;
  bool shop_forbidden = false;

  bool operator==(const ReviewSourcesCacheRow&) const = default;
};

// ShopNotAvailable when the account does not own the shop, Forbidden when
// the reviews or customers resource is forbidden in the sync state, or the
// row is denied and `ignore_denied` is false; Database for a failed
// statement or a column of the wrong kind.
std::expected<ReviewSourcesCacheRow, sync::SyncErrorCode> load_review_sources_cache_row(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, bool ignore_denied);

// Creates the row with generation 1 or raises its generation; the new
// value. ShopNotAvailable when the shop is not the account's.
std::expected<std::int64_t, sync::SyncErrorCode> bump_review_sources_generation(storage::Database& db,
                                                                                std::string_view account_id,
                                                                                std::string_view shop_id);

// Marks the row denied and clears its snapshot when no refresh newer than
// `generation` succeeded and it is not already denied at a newer
// generation; otherwise, and without a row, changes nothing.
std::expected<void, sync::SyncErrorCode> apply_review_sources_denial(storage::Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::int64_t generation);

// Stores the sealed snapshot of the refresh that claimed `generation`:
// Cancelled (nothing written) when another refresh or a denial started
// since, or the shop is no longer the account's.
std::expected<void, sync::SyncErrorCode> commit_review_sources_snapshot(storage::Database& db,
                                                                        std::string_view account_id,
                                                                        std::string_view shop_id,
                                                                        std::int64_t generation,
                                                                        const storage::Bytes& envelope,
                                                                        std::string_view refreshed_at);

// One pass over the list, kept across its pages; starts empty.
struct ReviewSourcePageState {
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> last_id;
  std::uint64_t seen = 0;
  json::Array pages;
  std::unordered_set<std::string> ids;
  // Length of the compact JSON array of `pages`.
  std::size_t pages_bytes = 2;
};

// Checks `page` as the next page of the pass and on success adds it to
// `state`: true once every source of the list has been seen. Refusals are
// InvalidResponse (a source's own refusal code included), ResponseTooLarge
// when the pages' JSON passes kMaxReviewSourcesSnapshotBytes. A refused
// page leaves `state` as it was.
std::expected<bool, sync::SyncErrorCode> validate_review_source_page(ReviewSourcePageState& state,
                                                                     std::string_view shop_id, json::Value page);

// The sealed snapshot's content.
struct ReviewSourcesSource {
  json::Array pages;
};

// Every page in order through one fresh pass; only the last may complete
// it, and it must. InvalidResponse or ResponseTooLarge otherwise.
std::expected<void, sync::SyncErrorCode> validate_review_sources_source(const ReviewSourcesSource& source,
                                                                        std::string_view shop_id);

// {"pages": [...]} compactly; ResponseTooLarge past the snapshot limit.
std::expected<std::string, sync::SyncErrorCode> serialize_review_sources_pages(const ReviewSourcesSource& source);

// The records as a JSON array (write_review_source_record for each).
void write_review_source_items(json::Writer& w, std::span<const sync::ReviewSourceRecord> records);

}  // namespace qv::customers
