#pragma once
// Mirrored records of an allow-listed set of resources, handed to the page as
// the server sent them (after the opener's id rewrites), one page of a
// resource or one record by its numeric id:
//   {accountId, shopId, resource, total, limit, offset, unopened, items}
//   {accountId, shopId, resource, recordId, state, document}
//
// Secrets never reach the page. Before a record is answered every member
// whose name reads as a credential (a password, a token, a secret, an API,
// private, access or signing key, ...) is blanked to null wherever it sits,
// and so is the value of a {"key"/"name": <credential name>, "value": ...}
// pair; for the records of a service that holds a provider's credentials
// (mail service, SMS service, bots, webhooks) their `private_attributes` are
// blanked whole, since providers put their keys there under names nobody
// can list in advance. Booleans are kept ("has a password" is no secret).
//
// Threads: the reads run on the thread that owns the connection.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "core/json.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"

namespace qv::content {

inline constexpr std::array<std::string_view, 34> kCanonicalDocumentResources{
    "shop",          "transportations",     "transportation-orders", "warehouses",
    "logistic-profiles", "boxes",           "basket-item-returns",   "basket-items",
    "property-sets", "product-includes",    "tax-profiles",          "vats",
    "bills",         "valuations",          "shop-exchange-rates",   "socials",
    "shop-preferences", "notification-channels", "mail-service",     "mail-templates",
    "sms-service",   "sms-templates",       "bots",                  "print-templates",
    "clubs",         "shop-listing",        "menus",                 "custom-codes",
    "shop-profiles", "faqs",                "map-tags",              "shop-badges",
    "clusters",      "webhooks"};

inline constexpr std::uint32_t kDefaultCanonicalPageLimit = 100;
inline constexpr std::uint32_t kMaxCanonicalPageLimit = 200;

// The resource trimmed of white space when it equals an allow-list entry
// byte for byte; InvalidRequest otherwise.
std::expected<std::string, sync::SyncErrorCode> allowed_canonical_resource(std::string_view text);

// The limit, 100 when none; InvalidRequest outside 1..200.
std::expected<std::uint32_t, sync::SyncErrorCode> canonical_page_limit(
    std::optional<std::uint32_t> limit);

// True when a member of this name holds a credential.
bool is_secret_member_name(std::string_view name) noexcept;

// Blanks every credential of `record` of `resource` (rules at the top), in
// place, at any depth.
void blank_record_secrets(std::string_view resource, json::Value& record);

// The page's answer. `key` null: every row counts as unopened.
std::expected<std::string, sync::SyncErrorCode> read_canonical_documents(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset);

// One record's answer. The shop's own record is stored once per shop rather
// than under its id, so resource "shop" with `record_id` equal to the shop
// id reads that record.
std::expected<std::string, sync::SyncErrorCode> read_canonical_document(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::string_view record_id);

}  // namespace qv::content
