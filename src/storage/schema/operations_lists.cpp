// Read indexes of the operations lists (domains/logistics/operations_list.h),
// one per list order, across the logistics, extended-catalog and
// commerce-profile tables: each serves its list's page in index order, so a
// page no longer sorts every row of the shop.
//
// Every fragment text below is frozen once released: its digest is stored in
// every database that applied it. Fix a mistake with a new migration, never
// by editing a released fragment.

#include "storage/schema/schema.h"

#include <array>

namespace qv::storage::schema {
namespace {

// Version 62. The lists of live rows walk a partial index over the live
// rows only. Those indexes end in `deleted_at` (always NULL in them) so that
// the list's count, which names the column in its filter, reads the index
// alone instead of one table row per live record. The lists newest first
// walk their index backwards; a NULL time sorts as '' and so comes last.
constexpr std::string_view kOperationsListIndexesV62 = R"sql(
CREATE INDEX idx_warehouse_projections_live_title
  ON warehouse_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_transportation_projections_live_title
  ON transportation_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_transportation_order_projections_live_scheduled
  ON transportation_order_projections
    (account_id, shop_id, COALESCE(scheduled_at, ''), id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_logistic_profile_projections_live_type_nocase
  ON logistic_profile_projections (account_id, shop_id, profile_type COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_box_projections_live_name
  ON box_projections (account_id, shop_id, name COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_bill_projections_live_created
  ON bill_projections (account_id, shop_id, COALESCE(remote_created_at, ''), id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_tax_profile_projections_name
  ON tax_profile_projections (account_id, shop_id, name COLLATE NOCASE, id);
CREATE INDEX idx_vat_override_projections_label
  ON vat_override_projections (account_id, shop_id, label COLLATE NOCASE, id);
CREATE INDEX idx_valuation_projections_live_title
  ON valuation_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_basket_item_return_projections_live_created
  ON basket_item_return_projections
    (account_id, shop_id, COALESCE(remote_created_at, ''), id, deleted_at)
  WHERE deleted_at IS NULL;
)sql";

constexpr std::array<Fragment, 1> kFragments{{
    {62, 400, kOperationsListIndexesV62},
}};

}  // namespace

std::span<const Fragment> operations_list_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
