#include "domains/catalog/vendor_offer_runs.h"

#include <utility>

#include "core/expected.h"
#include "storage/list_runs.h"
#include "storage/row_readers.h"

namespace qv::catalog {
namespace {

using storage::Database;
using storage::Row;
using sync::SyncErrorCode;

struct Run {
  VendorOfferKey key;
  std::int64_t live_count = 0;
};

constexpr std::string_view kRunsSql =
    "SELECT product_id, vendor_id, variant_key, minimum_quantity, id, live_count"
    " FROM vendor_offer_runs WHERE account_id = ? AND shop_id = ?"
    " ORDER BY product_id, vendor_id, variant_key, minimum_quantity, id";
// The keys of one run in list order, from its first key on to the end of
// the list, or up to (not including) the next run's. The index seeks on
// product and vendor and stops past the bound's; the whole key sorts out
// the offers of the bound's product and vendor.
#define QV_OFFER_KEY \
  "(product_id, vendor_id, COALESCE(variant_id, ''), CAST(minimum_quantity_decimal AS REAL), id)"
constexpr std::string_view kLastRunKeysSql =
    "SELECT product_id, vendor_id, COALESCE(variant_id, ''), CAST(minimum_quantity_decimal AS REAL),"
    " id FROM product_extra_pricing_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL AND vendor_id IS NOT NULL"
    " AND " QV_OFFER_KEY " >= (?3, ?4, ?5, ?6, ?7)"
    " ORDER BY product_id, vendor_id, COALESCE(variant_id, ''),"
    " CAST(minimum_quantity_decimal AS REAL), id";
constexpr std::string_view kRunKeysSql =
    "SELECT product_id, vendor_id, COALESCE(variant_id, ''), CAST(minimum_quantity_decimal AS REAL),"
    " id FROM product_extra_pricing_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL AND vendor_id IS NOT NULL"
    " AND " QV_OFFER_KEY " >= (?3, ?4, ?5, ?6, ?7) AND " QV_OFFER_KEY " < (?8, ?9, ?10, ?11, ?12)"
    " ORDER BY product_id, vendor_id, COALESCE(variant_id, ''),"
    " CAST(minimum_quantity_decimal AS REAL), id";
#undef QV_OFFER_KEY
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// The key's five columns from `first` on.
storage::RowResult<VendorOfferKey> read_key(const Row& row, int first) {
  VendorOfferKey key;
  QV_TRY(key.product_id, storage::row_text(row, first));
  QV_TRY(key.vendor_id, storage::row_text(row, first + 1));
  QV_TRY(key.variant_key, storage::row_text(row, first + 2));
  QV_TRY(key.minimum_quantity, storage::row_real(row, first + 3));
  QV_TRY(key.id, storage::row_text(row, first + 4));
  return key;
}

// Binds the key's five columns as ?first .. ?first+4.
void bind_key(storage::Statement& stmt, int first, const VendorOfferKey& key) {
  stmt.bind(first, key.product_id);
  stmt.bind(first + 1, key.vendor_id);
  stmt.bind(first + 2, key.variant_key);
  stmt.bind(first + 3, key.minimum_quantity);
  stmt.bind(first + 4, key.id);
}

std::expected<std::vector<Run>, SyncErrorCode> read_runs(Database& db, std::string_view account_id,
                                                        std::string_view shop_id) {
  auto stmt = db.prepare_cached(kRunsSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id);
  return storage::collect_rows(*stmt, [](const Row& row) -> storage::RowResult<Run> {
    Run run;
    QV_TRY(run.key, read_key(row, 0));
    QV_TRY(run.live_count, storage::row_integer(row, 5));
    return run;
  });
}

// The statement that walks the keys of `run`, up to the next run's first
// key or, for the last run, to the end of the list.
std::expected<storage::Statement, SyncErrorCode> run_keys(Database& db, std::string_view account_id,
                                                          std::string_view shop_id, const Run& run,
                                                          const Run* next) {
  auto stmt = db.prepare_cached(next != nullptr ? kRunKeysSql : kLastRunKeysSql);
  if (!stmt) return database_error();
  stmt->bind(1, account_id);
  stmt->bind(2, shop_id);
  bind_key(*stmt, 3, run.key);
  if (next != nullptr) bind_key(*stmt, 8, next->key);
  return std::move(*stmt);
}

// Whether the run holds exactly its count of live offers; stops one offer
// past it.
std::expected<bool, SyncErrorCode> run_holds(Database& db, std::string_view account_id,
                                             std::string_view shop_id, const Run& run,
                                             const Run* next) {
  QV_TRY(storage::Statement stmt, run_keys(db, account_id, shop_id, run, next));
  std::int64_t rows = 0;
  while (rows <= run.live_count) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    ++rows;
  }
  return rows == run.live_count;
}

}  // namespace

std::expected<std::optional<VendorOfferStart>, SyncErrorCode> locate_vendor_offer_page(
    Database& db, std::string_view account_id, std::string_view shop_id, std::int64_t offset,
    std::int64_t live_total) {
  QV_TRY(std::vector<Run> runs, read_runs(db, account_id, shop_id));
  // A page in the first run is as near the top as the run's own start.
  const std::optional<storage::RunHolding> at =
      storage::run_holding(runs, &Run::live_count, offset, live_total);
  if (!at || at->skip == offset) return std::nullopt;
  const std::size_t i = at->index;
  const Run* next = i + 1 < runs.size() ? &runs[i + 1] : nullptr;
  QV_TRY(const bool holds, run_holds(db, account_id, shop_id, runs[i], next));
  if (!holds) return std::nullopt;
  return VendorOfferStart{std::move(runs[i].key), at->skip};
}

std::vector<std::string> vendor_offer_run_statements() {
  std::vector<std::string> out;
  for (std::string_view sql : {kRunsSql, kLastRunKeysSql, kRunKeysSql}) {
    out.emplace_back(sql);
  }
  return out;
}

}  // namespace qv::catalog
