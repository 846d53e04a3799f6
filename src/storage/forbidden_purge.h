#pragma once
// What the store does when the platform refuses a resource to the account:
// everything the local mirror holds of the resource for the shop goes (its
// mirrored records, projection rows and raw records), the on-demand caches
// that depend on it are closed, and its checkpoint is reset and marked
// forbidden, so readers refuse it and the next pass starts from the
// beginning.
//
// Every routine here writes on the caller's connection and must run inside
// the caller's write transaction (the closing of the failed resource): a
// failure returns its code and the caller rolls the whole closing back, so a
// purge is never left half done. None begins or ends a transaction.
//
// Table names come only from the resource registry (resources.def);
// resource names are checked before any statement and are always bound.
//
// Threads: the thread that owns the connection (see sqlite.h).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

// The scope check of the store's projection writers. Account id 1..512
// bytes and shop id 1..128 bytes, each without Unicode white space at either
// end and without a NUL byte; else InvalidRequest.
std::expected<void, SyncErrorCode> check_store_scope(std::string_view account_id,
                                                     std::string_view shop_id) noexcept;

// The stricter check of the extended-catalog tables. The account id is
// 1..512 bytes without white space at either end and without control
// characters; the shop id is 1..128 bytes of an optional "+" and ASCII
// digits whose value lies in 1..2^64-1; and `expected_shop_id` equals the
// shop id byte for byte ("+42" is not "42"). Else InvalidRequest.
std::expected<void, SyncErrorCode> check_store_scope_shop(
    std::string_view account_id, std::string_view shop_id,
    std::string_view expected_shop_id) noexcept;

// The projection table of an extended-catalog resource ('page-elements' ->
// "page_element_projections", ...); none for any other resource.
std::optional<std::string_view> extended_catalog_projection_table(
    std::string_view resource) noexcept;

// Deletes the scope's rows of one content table: page_projections,
// shop_blog_projections, blog_article_projections, blog_category_projections,
// shop_settings_projections or custom_code_projections. Any other name is a
// programming error: Internal. Database when the statement fails.
std::expected<void, SyncErrorCode> delete_content_projections(Database& db, std::string_view table,
                                                              std::string_view account_id,
                                                              std::string_view shop_id);

// Deletes the scope's rows of a logistics resource's table ('warehouses',
// 'logistic-profiles', 'transportations', 'transportation-orders',
// 'property-sets'); any other name: InvalidRequest.
std::expected<void, SyncErrorCode> delete_logistics_projections(Database& db,
                                                                std::string_view resource,
                                                                std::string_view account_id,
                                                                std::string_view shop_id);

// For each name in order: validate_resource_name (a failure ends the
// routine with InvalidRequest; earlier names stay reset inside the caller's
// transaction), then the name's checkpoint loses its cursors, watermark,
// snapshot time, last remote marks, schema version and last success, gets
// generation + 1 and the forbidden mark, and a fresh `updated_at`. Protocol
// version, last attempt and the failure count stay. A name without a
// checkpoint row changes nothing and is no failure.
std::expected<void, SyncErrorCode> reset_forbidden_checkpoint(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string_view> resources);
std::expected<void, SyncErrorCode> reset_forbidden_checkpoint(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> resources);

// Removes one refused resource of the shop: its mirrored records; the
// caches it closes (the staff list for 'shop'; the settings assets for the
// seven settings resources; the review sources and both inbox kinds for
// 'customers' and 'reviews'), denied unconditionally and with a raised
// generation so a refresh in flight cannot write after this; the rows of
// its family's projection tables and, for the catalog and order resources,
// its raw records; then the reset of its checkpoint (for the product and
// order resources, of every resource that shares their tables). A resource
// outside every family loses only its mirrored records. Codes:
// InvalidRequest for a bad name or a scope its family's check refuses;
// Database for a failed statement.
std::expected<void, SyncErrorCode> purge_forbidden_resource(Database& db,
                                                            std::string_view account_id,
                                                            std::string_view shop_id,
                                                            std::string_view resource);

}  // namespace qv::storage
