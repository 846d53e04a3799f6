#pragma once
// State of the on-demand feature caches (data fetched from the platform on
// request and kept sealed beside the mirror): one generation protocol shared
// by every cache whose state rows carry a generation, the generation of the
// last successful refresh and a denied flag (the customer inbox, the review
// sources, the staff list and the settings assets), the inbox's own entry
// points over it, and the access checks of the inbox and the settings
// assets.
//
// The protocol:
//   1. A refresh claims a new generation G (claim_cache_generation) before
//      it asks the platform.
//   2. It writes its result only while the cache's generation still equals
//      G (commit_cache_refresh); a refresh overtaken by a newer claim or by a
//      denial writes nothing.
//   3. A denial closes the cache and removes its sealed data, all at once;
//      every family but the settings assets also raises the generation, so
//      every refresh in flight loses its claim.
//   4. A denial carries the generation at which the refusal was observed and
//      applies only when no later refresh has succeeded (and, where the
//      denial raises the generation, the cache is not already denied at a
//      newer one), so a late refusal cannot close a cache that a newer
//      refresh reopened.
//   5. Only a successful refresh reopens a denied cache.
// The generation is the only coordination between refreshes and denials in
// different tasks or connections: the claim is one statement and every
// conditional write is one "BEGIN IMMEDIATE" transaction, and the database
// has one writer at a time. Each family's statements are fixed texts in one
// table; nothing is assembled from input.
//
// A missing state row means generation 0, last success 0, not denied and no
// rows. Every routine fails with ShopNotAvailable when the account does not
// own the shop and with Database for any failed statement, BEGIN or COMMIT
// (a failed write leaves state and rows as they were).
//
// Threads: the thread that owns the connection (see sqlite.h).

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

// The resources whose refusal closes a cache: a forbidden checkpoint of any
// of them refuses the cache's readers and refreshes, and the purge of any of
// them denies the cache.
inline constexpr std::array<std::string_view, 2> kCustomerInboxResources{"customers", "reviews"};
inline constexpr std::array<std::string_view, 7> kSettingsAssetsResources{
    "shop-preferences", "mail-templates", "mail-service",   "sms-templates",
    "sms-service",      "bots",           "mcp-connections"};

// The two lists of the customer inbox; stored and bound as "comments" and
// "contacts". The comments list also owns the shop's comment details.
enum class InboxKind : std::uint8_t { Comments, Contacts };

std::string_view inbox_kind_text(InboxKind kind) noexcept;

// The account owns the shop, and none of kCustomerInboxResources is
// forbidden for it (Forbidden).
std::expected<void, SyncErrorCode> require_customer_inbox_access(Database& db,
                                                                 std::string_view account_id,
                                                                 std::string_view shop_id);

// The account owns the shop, and none of kSettingsAssetsResources is
// forbidden for it (Forbidden), checked in that order.
std::expected<void, SyncErrorCode> require_settings_assets_access(Database& db,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id);

// ---- The protocol, for any family -----------------------------------------

enum class CacheFamily : std::uint8_t {
  CustomerInbox,    // customer_inbox_state, one row per InboxKind
  ReviewSources,    // review_sources_cache, one row per shop
  StaffManagement,  // staff_management_cache, one row per shop
  SettingsAssets,   // settings_assets_access, one row per kind ('fonts', 'verifications')
};

// One cache of a family. `kind` is the stored kind text for the families
// kept per kind (customer inbox, settings assets) and ignored by the others.
struct CacheScope {
  std::string_view account_id;
  std::string_view shop_id;
  std::string_view kind;
};

// The cache's current generation, 0 without a state row, after
// require_account_shop. Read before asking the platform when the answer may
// lead to a denial.
std::expected<std::int64_t, SyncErrorCode> cache_generation(Database& db, CacheFamily family,
                                                            const CacheScope& scope);

// Claims a new generation after the family's access check (the shop link,
// then the family's resources: kCustomerInboxResources for the inbox,
// kSettingsAssetsResources for the settings assets): creates the state row
// with generation 1 or raises its generation by one, and returns the stored
// value. The check and the claim are one write transaction.
std::expected<std::int64_t, SyncErrorCode> claim_cache_generation(Database& db, CacheFamily family,
                                                                  const CacheScope& scope);

// The family's own writes of a refresh, run inside commit_cache_refresh's
// transaction.
using CacheRefreshWrite = std::function<std::expected<void, SyncErrorCode>(Database& db)>;

// In one write transaction: when the cache's generation still equals
// `claimed_generation`, runs `write` and then records the success (last
// success = generation, denied = 0). A claim no longer current writes
// nothing and answers Cancelled; a failing `write` rolls everything back.
std::expected<void, SyncErrorCode> commit_cache_refresh(Database& db, CacheFamily family,
                                                        const CacheScope& scope,
                                                        std::int64_t claimed_generation,
                                                        const CacheRefreshWrite& write);

// The denial of rule 4 with the family's purge, after require_account_shop
// (the forbidden-resource test is skipped: a denial must be possible while
// resources are forbidden). When the conditions do not hold, or there is no
// state row, nothing changes and the answer is ok.
std::expected<void, SyncErrorCode> deny_cache(Database& db, CacheFamily family, const CacheScope& scope,
                                              std::int64_t observed_generation);

// After the family's access check: Forbidden when the cache is denied; a
// missing state row is ok. Readers answer from the cache only after this.
std::expected<void, SyncErrorCode> require_cache_not_denied(Database& db, CacheFamily family,
                                                            const CacheScope& scope);

// ---- The customer inbox ----------------------------------------------------

// cache_generation of the kind.
std::expected<std::int64_t, SyncErrorCode> customer_inbox_generation(Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     InboxKind kind);

// claim_cache_generation of the kind.
std::expected<std::int64_t, SyncErrorCode> next_customer_inbox_generation(
    Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind);

// One sealed item of an inbox list, sealed at kPayloadKeyVersion.
struct InboxRecord {
  std::string id;
  SealedPayload payload_envelope;
};

// commit_cache_refresh of the kind: its records are replaced by `records`
// (for comments, every comment detail of the shop goes too) and the state
// row also gets `refreshed_at` and `total`.
std::expected<void, SyncErrorCode> commit_customer_inbox_refresh(
    Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind,
    std::int64_t claimed_generation, std::span<const InboxRecord> records,
    std::string_view refreshed_at, std::int64_t total);

// deny_cache of the kind: its records go, and for comments every comment
// detail of the shop too.
std::expected<void, SyncErrorCode> deny_customer_inbox_cache(Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             InboxKind kind,
                                                             std::int64_t observed_generation);

// require_cache_not_denied of the kind.
std::expected<void, SyncErrorCode> customer_inbox_denied(Database& db, std::string_view account_id,
                                                         std::string_view shop_id, InboxKind kind);

}  // namespace qv::storage
