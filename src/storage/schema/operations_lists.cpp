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

// The lists' totals are kept as rows change, so a page never counts a
// table of a large shop: live rows where the table keeps a deletion mark,
// every row where it does not. A write that bypasses delete triggers
// (INSERT OR REPLACE) would not be counted.
constexpr std::string_view kOperationsListCountsV64 = R"sql(
CREATE TABLE operations_list_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  live INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, table_name),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
SELECT c.account_id, c.shop_id, c.table_name, c.live
FROM (
  SELECT account_id, shop_id, 'warehouse_projections' AS table_name, COUNT(*) AS live
  FROM warehouse_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'transportation_projections' AS table_name, COUNT(*) AS live
  FROM transportation_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'transportation_order_projections' AS table_name, COUNT(*) AS live
  FROM transportation_order_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'logistic_profile_projections' AS table_name, COUNT(*) AS live
  FROM logistic_profile_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'box_projections' AS table_name, COUNT(*) AS live
  FROM box_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'bill_projections' AS table_name, COUNT(*) AS live
  FROM bill_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'valuation_projections' AS table_name, COUNT(*) AS live
  FROM valuation_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'basket_item_return_projections' AS table_name, COUNT(*) AS live
  FROM basket_item_return_projections WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'tax_profile_projections', COUNT(*)
  FROM tax_profile_projections GROUP BY account_id, shop_id
  UNION ALL
  SELECT account_id, shop_id, 'vat_override_projections', COUNT(*)
  FROM vat_override_projections GROUP BY account_id, shop_id
) AS c
WHERE EXISTS (SELECT 1 FROM account_shops AS s
              WHERE s.account_id = c.account_id AND s.shop_id = c.shop_id);

CREATE TRIGGER warehouse_projections_list_count_insert
AFTER INSERT ON warehouse_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'warehouse_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER warehouse_projections_list_count_delete
AFTER DELETE ON warehouse_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'warehouse_projections';
END;
CREATE TRIGGER warehouse_projections_list_count_update
AFTER UPDATE OF deleted_at ON warehouse_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'warehouse_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER transportation_projections_list_count_insert
AFTER INSERT ON transportation_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER transportation_projections_list_count_delete
AFTER DELETE ON transportation_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'transportation_projections';
END;
CREATE TRIGGER transportation_projections_list_count_update
AFTER UPDATE OF deleted_at ON transportation_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER transportation_order_projections_list_count_insert
AFTER INSERT ON transportation_order_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER transportation_order_projections_list_count_delete
AFTER DELETE ON transportation_order_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'transportation_order_projections';
END;
CREATE TRIGGER transportation_order_projections_list_count_update
AFTER UPDATE OF deleted_at ON transportation_order_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_order_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER logistic_profile_projections_list_count_insert
AFTER INSERT ON logistic_profile_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'logistic_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER logistic_profile_projections_list_count_delete
AFTER DELETE ON logistic_profile_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'logistic_profile_projections';
END;
CREATE TRIGGER logistic_profile_projections_list_count_update
AFTER UPDATE OF deleted_at ON logistic_profile_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'logistic_profile_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER box_projections_list_count_insert
AFTER INSERT ON box_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'box_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER box_projections_list_count_delete
AFTER DELETE ON box_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'box_projections';
END;
CREATE TRIGGER box_projections_list_count_update
AFTER UPDATE OF deleted_at ON box_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'box_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER bill_projections_list_count_insert
AFTER INSERT ON bill_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'bill_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER bill_projections_list_count_delete
AFTER DELETE ON bill_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'bill_projections';
END;
CREATE TRIGGER bill_projections_list_count_update
AFTER UPDATE OF deleted_at ON bill_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'bill_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER valuation_projections_list_count_insert
AFTER INSERT ON valuation_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'valuation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER valuation_projections_list_count_delete
AFTER DELETE ON valuation_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'valuation_projections';
END;
CREATE TRIGGER valuation_projections_list_count_update
AFTER UPDATE OF deleted_at ON valuation_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'valuation_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER basket_item_return_projections_list_count_insert
AFTER INSERT ON basket_item_return_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'basket_item_return_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER basket_item_return_projections_list_count_delete
AFTER DELETE ON basket_item_return_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'basket_item_return_projections';
END;
CREATE TRIGGER basket_item_return_projections_list_count_update
AFTER UPDATE OF deleted_at ON basket_item_return_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'basket_item_return_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER tax_profile_projections_list_count_insert
AFTER INSERT ON tax_profile_projections
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'tax_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER tax_profile_projections_list_count_delete
AFTER DELETE ON tax_profile_projections
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'tax_profile_projections';
END;
CREATE TRIGGER vat_override_projections_list_count_insert
AFTER INSERT ON vat_override_projections
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'vat_override_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END;
CREATE TRIGGER vat_override_projections_list_count_delete
AFTER DELETE ON vat_override_projections
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'vat_override_projections';
END;
)sql";

// Pairs each text with the version it belongs to. Both texts need tables made by earlier versions:
// the logistics tables come from version 11, and version 18 drops and rebuilds
// transportation_order_projections, so an index made before 18 would be lost with the old table.
// Version 64 fills its counts before it creates the triggers, so rows already there are counted
// once, by the fill. For example, a shop with 3 live boxes starts at live = 3; marking one deleted
// makes the update trigger offer -1, the conflict clause adds it, and live becomes 2. A count of
// entries that is too small does not compile.
constexpr std::array<Fragment, 2> kFragments{{
    {62, 400, kOperationsListIndexesV62},
    {64, 400, kOperationsListCountsV64},
}};

}  // namespace

// Hands out a view of the table above, in the order in which it is written, and copies nothing.
// The view stays valid for the whole run, because kFragments is a namespace-scope constant and the
// texts are string literals. Being constexpr, the table is ready before any dynamic initialisation
// runs, so other static initialisers may call this, and threads may read it together without a
// lock. The length comes from the array's type (2 now), so a new entry needs a new count there and
// no change here. The unnamed namespace lets order_logistics.cpp use the name kFragments too.
std::span<const Fragment> operations_list_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
