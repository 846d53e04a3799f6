#pragma once
// The shop's review sources as the page sees them, read from the sealed
// snapshot of review_sources_cache.h, and the check before an action on one
// source ("read", "check", "import").
//
// A read holds the account's operation slot and the shop's lock shared
// while it works and proves at its end that neither the grants nor the
// cache row changed meanwhile. The denial takes the shop's lock alone, so it
// waits for every read: whoever denies must have dropped its own read guard
// and slot of that shop first, or it waits on itself. For that reason the
// functions here that deny after a refused read (read_review_sources,
// authorize_review_source_action) release everything they took before.
//
// Threads: blocking; called from a command or operation task.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/concurrency.h"
#include "core/time.h"
#include "domains/customers/customer_read_services.h"
#include "records/review_source.h"
#include "session/registries.h"

namespace qv::customers {

inline constexpr std::string_view kReviewsReadScopeText = "backoffice:reviews:read";
inline constexpr std::string_view kReviewsWriteScopeText = "backoffice:reviews:write";
inline constexpr std::string_view kShopWriteScopeText = "backoffice:shop:write";
// An import is refused until this long after the source's last import.
inline constexpr std::int64_t kReviewSourceImportPauseSeconds = 300;

// Now, UTC; injected so the import pause can be tested to the second.
using ReviewSourcesClock = std::function<time::Instant()>;

struct ReviewSourcePermissions {
  std::string account_id;
  std::string viewer_user_id;
  bool reviews_write = false;
  bool shop_write = false;

  bool operator==(const ReviewSourcePermissions&) const = default;
};

// Who reads and which review-source grants the account holds. The account
// id must be an identifier text and the shop id a canonical positive id
// (InvalidRequest); the active session must be that account; without
// "backoffice:reviews:read" Forbidden; a user id that is no positive id
// InvalidResponse.
std::expected<ReviewSourcePermissions, sync::SyncErrorCode> review_source_permissions(
    const CustomerReadServices& services, std::string_view account_id, std::string_view shop_id,
    std::stop_token stop = {});

struct ReviewSourcesView {
  std::string account_id;
  std::string shop_id;
  std::string viewer_user_id;
  std::optional<std::string> revision;
  std::optional<std::string> refreshed_at;
  std::optional<std::string> reviews_revision;
  bool complete = false;
  std::uint64_t unopened = 0;
  std::uint64_t invalid = 0;
  std::optional<bool> can_import;
  std::optional<bool> can_connect;
  std::vector<sync::ReviewSourceRecord> items;
};

// {"accountId", "shopId", "viewerUserId", "revision", "refreshedAt",
// "reviewsRevision", "complete", "unopened", "invalid", "canImport",
// "canConnect", "items"} in this order.
std::string serialize_review_sources_view(const ReviewSourcesView& view);

// What a read holds until it is dropped: the account's operation slot and
// the shop's lock shared.
struct ReviewSourcesHold {
  sync::OperationSlotGuard slot;
  FairRwLock::Guard read;

  void release() noexcept {
    read.release();
    slot.release();
  }
};

struct LoadedReviewSources {
  ReviewSourcesView view;
  // The cache row's generation the read saw.
  std::int64_t generation = 0;
  ReviewSourcesHold hold;
};

// The view with the read's hold. A denied cache is Forbidden unless
// `ignore_denied`; a snapshot that does not open or validate never fails
// the read (it counts as unopened or invalid). Cancelled when the cache row
// or the sync state changed during the read, AuthenticationChanged when the
// account or its grants did.
std::expected<LoadedReviewSources, sync::SyncErrorCode> load_review_sources(const CustomerReadServices& services,
                                                                            std::string_view account_id,
                                                                            std::string_view shop_id,
                                                                            bool ignore_denied,
                                                                            std::stop_token stop = {});

// Marks the cache denied and clears its snapshot, at `known_generation` or,
// without one, at a generation claimed for the denial. Writes nothing when
// the shop is not the account's or the sync state already forbids its
// reviews or customers. Takes the shop's lock alone: the caller must hold
// no lock of that shop.
std::expected<void, sync::SyncErrorCode> deny_review_sources_cache(const CustomerReadServices& services,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::optional<std::int64_t> known_generation,
                                                                   std::stop_token stop = {});

// load_review_sources of a cache that may not be denied; a Forbidden read
// denies the cache (then answers Forbidden, or the denial's code).
std::expected<ReviewSourcesView, sync::SyncErrorCode> read_review_sources(const CustomerReadServices& services,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id,
                                                                          std::stop_token stop = {});

// What an accepted action holds while the operation runs.
struct ReviewSourceGrant {
  ReviewSourcesHold hold;
  std::optional<std::string> provider;  // none for "read"
  std::int64_t generation = 0;          // the cache generation observed
};

// The check before an action on one source: "read" passes on any readable
// cache; "check" and "import" need a complete snapshot at `revision` that
// holds the source, whose provider must be "google" or "facebook"; an
// import also needs the grant, a source not syncing and synced at least
// kReviewSourceImportPauseSeconds before `clock()`. A Forbidden read denies
// the cache first.
std::expected<ReviewSourceGrant, sync::SyncErrorCode> authorize_review_source_action(
    const CustomerReadServices& services, std::string_view account_id, std::string_view shop_id,
    bool ignore_denied, std::string_view action, std::optional<std::string_view> source_id,
    std::optional<std::string_view> revision, const ReviewSourcesClock& clock = {}, std::stop_token stop = {});

// The command `local_review_sources`: the view's JSON.
std::expected<std::string, sync::SyncErrorCode> local_review_sources(const CustomerReadServices& services,
                                                                     const sync::ReviewSourcesRequest& request,
                                                                     std::stop_token stop = {});

}  // namespace qv::customers
