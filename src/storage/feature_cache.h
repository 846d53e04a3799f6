#pragma once
// State of the on-demand feature caches (data fetched from the platform on
// request and kept sealed beside the mirror), as the store keeps it for the
// customer inbox, and the access checks of the inbox and the settings
// assets.
//
// Each cache kind has a generation counter, the generation of its last
// successful refresh and a denied flag. The protocol:
//   1. A refresh claims a new generation G (next_customer_inbox_generation)
//      before it asks the platform.
//   2. It writes its result only while the kind's generation still equals G
//      (commit_customer_inbox_refresh); a refresh overtaken by a newer claim
//      or by a denial writes nothing.
//   3. A denial raises the generation (so every refresh in flight loses its
//      claim), sets the flag and removes the sealed rows, all at once.
//   4. A denial carries the generation at which the refusal was observed and
//      applies only when no later refresh has succeeded and the cache is not
//      already denied at a newer generation, so a late refusal cannot close
//      a cache that a newer refresh reopened.
//   5. Only a successful refresh reopens a denied cache.
// The generation is the only coordination between refreshes and denials in
// different tasks or connections: the claim is one statement and every
// conditional write is one "BEGIN IMMEDIATE" transaction, and the database
// has one writer at a time.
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

// The kind's current generation, 0 without a state row. Read before asking
// the platform when the answer may lead to a denial.
std::expected<std::int64_t, SyncErrorCode> customer_inbox_generation(Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     InboxKind kind);

// Claims a new generation after require_customer_inbox_access: creates the
// state row with generation 1 or raises its generation by one, and returns
// the stored value. The check and the claim are one write transaction.
std::expected<std::int64_t, SyncErrorCode> next_customer_inbox_generation(
    Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind);

// One sealed item of an inbox list, sealed at kPayloadKeyVersion.
struct InboxRecord {
  std::string id;
  SealedPayload payload_envelope;
};

// Writes a refresh that claimed `claimed_generation`, in one write
// transaction: when the kind's generation still equals the claim, its
// records are replaced by `records` (for comments, every comment detail of
// the shop goes too) and the state row gets last success = generation,
// denied = 0, `refreshed_at` and `total`. A claim no longer current writes
// nothing and answers Cancelled.
std::expected<void, SyncErrorCode> commit_customer_inbox_refresh(
    Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind,
    std::int64_t claimed_generation, std::span<const InboxRecord> records,
    std::string_view refreshed_at, std::int64_t total);

// The denial of rule 4 with its purge, after require_account_shop (the
// forbidden-resource test is skipped: a denial must be possible while
// resources are forbidden). When the conditions do not hold, or there is no
// state row, nothing changes and the answer is ok.
std::expected<void, SyncErrorCode> deny_customer_inbox_cache(Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             InboxKind kind,
                                                             std::int64_t observed_generation);

// After require_customer_inbox_access: Forbidden when the kind is denied; a
// missing state row is ok. Readers answer from the cache only after this.
std::expected<void, SyncErrorCode> customer_inbox_denied(Database& db, std::string_view account_id,
                                                         std::string_view shop_id, InboxKind kind);

}  // namespace qv::storage
