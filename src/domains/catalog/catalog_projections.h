#pragma once
// The projection writers of the catalog's core resources: products,
// product variants, categories, product statistics and vendors.
//
// Each writes one page's rows in page order on the caller's connection and
// must run inside the page's projection transaction, after the run guard
// and before the page's progress (the page loop of the sync engine); none
// begins or ends a transaction. A failed statement answers Database and the
// caller rolls the page back.
//
// Every upsert is newer-or-equal-wins: a stored row is replaced only when
// the incoming remote update time is not older as text (the canonical
// timestamp form makes text order time order), so a page read twice writes
// the same rows again and an older copy changes nothing. Nothing is deleted
// here: a record the platform reports as deleted stays a row with
// `deleted_at` set, which readers skip.
//
// Products, variants and categories pair each projection row with a
// `raw_records` row (their plaintext summary document and its hash), and
// their page's changed count is the number of raw rows written; product
// statistics and vendors count their projection rows.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/catalog/catalog_pages.h"
#include "domains/catalog/product_records.h"
#include "domains/catalog/variant_records.h"
#include "storage/sqlite.h"

namespace qv::catalog {

using sync::SyncErrorCode;

// Whose rows a page writes, and the run that saw them.
struct ProjectionScope {
  std::string_view account_id;
  std::string_view shop_id;
  std::string_view run_id;
};

using WriteResult = std::expected<std::uint64_t, SyncErrorCode>;

// A stored product without an update time is always replaced.
WriteResult write_product_projections(storage::Database& db, const ProjectionScope& scope,
                                      std::span<const ProductProjection> rows);

// A stored variant without an update time is never replaced. A decimal that
// is not canonical fails the page with InvalidResponse before anything of
// the row is written.
WriteResult write_product_variant_projections(storage::Database& db, const ProjectionScope& scope,
                                              std::span<const ProductVariantProjection> rows);

WriteResult write_category_projections(storage::Database& db, const ProjectionScope& scope,
                                       std::span<const CategoryRecord> rows);

WriteResult write_product_data_projections(storage::Database& db, const ProjectionScope& scope,
                                           std::span<const ProductDataRow> rows);

WriteResult write_vendor_projections(storage::Database& db, const ProjectionScope& scope,
                                     std::span<const VendorRow> rows);

}  // namespace qv::catalog
