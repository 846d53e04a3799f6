// The order list's and the two large operations lists' runs, and the kept
// counts and runs of the mirrored records: a family of its own, since it
// follows the order and operations tables and their kept totals (versions
// 63 and 64) and the mirror (version 35).

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// Version 70: where a deep page of the order list (with and without the
// open orders), the shipments list and the bills list starts. Skipping a
// hundred thousand index entries costs one step each, so each list is cut
// into runs of consecutive rows in `list_seek_runs`, each named by its
// first key and holding how many live rows lie between it and the next
// run. The lists' orders: orders by placing time descending, then id, the
// orders without a placing time last (a part of their own, by id);
// shipments by scheduled time and bills by creation time, both descending
// with '' for none, then id descending. Each part starts with its run
// ('', ''), so a row finds its run as the nearest one at or before it in
// the list's order, or the part's first run. Triggers follow every way a
// row changes (insert, tombstone, revival, purge, a key or, for the
// not-open list, a status that changes); the writers of these tables do
// not rebalance, so a run that grows past 2,000 rows is cut in two by a
// trigger of its own, the second half starting at the run's 1,001st row
// (the split runs inside the trigger that raised the count, so it never
// triggers itself again). Runs emptied by deletions stay: a reader only
// sums them. A reader whose runs do not add up to the kept total walks the
// index, which is always right.
// The seed covers only rows whose shop is linked.
constexpr std::string_view kListSeekRunsV70 = R"sql(
CREATE TABLE list_seek_runs (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  list TEXT NOT NULL,
  keyed INTEGER NOT NULL CHECK (keyed IN (0, 1)),
  sort_key TEXT NOT NULL,
  id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, list, keyed, sort_key, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, p.placed_at IS NOT NULL AS keyed, COALESCE(p.placed_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, p.placed_at IS NOT NULL
                            ORDER BY COALESCE(p.placed_at, '') DESC, p.id) - 1 AS position
  FROM order_projections_v2 AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'orders', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER order_projections_v2_list_run_insert
AFTER INSERT ON order_projections_v2
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'orders', NEW.placed_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'orders'
      AND keyed = (NEW.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(NEW.placed_at, '')
           OR (sort_key = COALESCE(NEW.placed_at, '') AND id <= NEW.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
END;

CREATE TRIGGER order_projections_v2_list_run_delete
AFTER DELETE ON order_projections_v2
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'orders'
      AND keyed = (OLD.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(OLD.placed_at, '')
           OR (sort_key = COALESCE(OLD.placed_at, '') AND id <= OLD.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
END;

CREATE TRIGGER order_projections_v2_list_run_update
AFTER UPDATE OF account_id, shop_id, id, placed_at, status, deleted_at ON order_projections_v2
FOR EACH ROW
WHEN (OLD.deleted_at IS NULL) IS NOT (NEW.deleted_at IS NULL)
  OR ((NEW.deleted_at IS NULL) AND (OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id OR OLD.id IS NOT NEW.id OR OLD.placed_at IS NOT NEW.placed_at))
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (OLD.deleted_at IS NULL) AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'orders'
      AND keyed = (OLD.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(OLD.placed_at, '')
           OR (sort_key = COALESCE(OLD.placed_at, '') AND id <= OLD.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'orders', NEW.placed_at IS NOT NULL, '', '', 0
  WHERE (NEW.deleted_at IS NULL)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (NEW.deleted_at IS NULL) AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'orders'
      AND keyed = (NEW.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(NEW.placed_at, '')
           OR (sort_key = COALESCE(NEW.placed_at, '') AND id <= NEW.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
END;

CREATE TRIGGER order_projections_v2_list_run_split
AFTER UPDATE OF live_count ON list_seek_runs
FOR EACH ROW
WHEN NEW.list = 'orders' AND NEW.live_count > 2000
BEGIN
  UPDATE list_seek_runs SET live_count = 1000
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = NEW.list
    AND keyed = NEW.keyed AND sort_key = NEW.sort_key AND id = NEW.id;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.placed_at, '') AS sort_key, p.id FROM order_projections_v2 AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND p.placed_at IS NOT NULL
        ORDER BY p.placed_at DESC, p.id LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 1 AND NEW.id = ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.placed_at, '') AS sort_key, p.id FROM order_projections_v2 AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND p.placed_at <= NEW.sort_key AND NOT (p.placed_at = NEW.sort_key AND p.id < NEW.id)
        ORDER BY p.placed_at DESC, p.id LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 1 AND NEW.id <> ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.placed_at, '') AS sort_key, p.id FROM order_projections_v2 AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND p.placed_at IS NULL AND p.id >= NEW.id
        ORDER BY p.id LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 0
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
END;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, p.placed_at IS NOT NULL AS keyed, COALESCE(p.placed_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, p.placed_at IS NOT NULL
                            ORDER BY COALESCE(p.placed_at, '') DESC, p.id) - 1 AS position
  FROM order_projections_v2 AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL AND COALESCE(p.status, '') <> 'open'
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'orders-not-open', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER order_projections_v2_not_open_list_run_insert
AFTER INSERT ON order_projections_v2
FOR EACH ROW
WHEN NEW.deleted_at IS NULL AND COALESCE(NEW.status, '') <> 'open'
BEGIN
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'orders-not-open', NEW.placed_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'orders-not-open'
      AND keyed = (NEW.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(NEW.placed_at, '')
           OR (sort_key = COALESCE(NEW.placed_at, '') AND id <= NEW.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
END;

CREATE TRIGGER order_projections_v2_not_open_list_run_delete
AFTER DELETE ON order_projections_v2
FOR EACH ROW
WHEN OLD.deleted_at IS NULL AND COALESCE(OLD.status, '') <> 'open'
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'orders-not-open'
      AND keyed = (OLD.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(OLD.placed_at, '')
           OR (sort_key = COALESCE(OLD.placed_at, '') AND id <= OLD.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
END;

CREATE TRIGGER order_projections_v2_not_open_list_run_update
AFTER UPDATE OF account_id, shop_id, id, placed_at, status, deleted_at ON order_projections_v2
FOR EACH ROW
WHEN (OLD.deleted_at IS NULL AND COALESCE(OLD.status, '') <> 'open') IS NOT (NEW.deleted_at IS NULL AND COALESCE(NEW.status, '') <> 'open')
  OR ((NEW.deleted_at IS NULL AND COALESCE(NEW.status, '') <> 'open') AND (OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id OR OLD.id IS NOT NEW.id OR OLD.placed_at IS NOT NEW.placed_at))
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (OLD.deleted_at IS NULL AND COALESCE(OLD.status, '') <> 'open') AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'orders-not-open'
      AND keyed = (OLD.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(OLD.placed_at, '')
           OR (sort_key = COALESCE(OLD.placed_at, '') AND id <= OLD.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'orders-not-open', NEW.placed_at IS NOT NULL, '', '', 0
  WHERE (NEW.deleted_at IS NULL AND COALESCE(NEW.status, '') <> 'open')
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (NEW.deleted_at IS NULL AND COALESCE(NEW.status, '') <> 'open') AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'orders-not-open'
      AND keyed = (NEW.placed_at IS NOT NULL)
      AND (id = '' OR sort_key > COALESCE(NEW.placed_at, '')
           OR (sort_key = COALESCE(NEW.placed_at, '') AND id <= NEW.id))
    ORDER BY id = '', sort_key, id DESC LIMIT 1);
END;

CREATE TRIGGER order_projections_v2_not_open_list_run_split
AFTER UPDATE OF live_count ON list_seek_runs
FOR EACH ROW
WHEN NEW.list = 'orders-not-open' AND NEW.live_count > 2000
BEGIN
  UPDATE list_seek_runs SET live_count = 1000
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = NEW.list
    AND keyed = NEW.keyed AND sort_key = NEW.sort_key AND id = NEW.id;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.placed_at, '') AS sort_key, p.id FROM order_projections_v2 AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND COALESCE(p.status, '') <> 'open' AND p.placed_at IS NOT NULL
        ORDER BY p.placed_at DESC, p.id LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 1 AND NEW.id = ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.placed_at, '') AS sort_key, p.id FROM order_projections_v2 AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND COALESCE(p.status, '') <> 'open' AND p.placed_at <= NEW.sort_key AND NOT (p.placed_at = NEW.sort_key AND p.id < NEW.id)
        ORDER BY p.placed_at DESC, p.id LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 1 AND NEW.id <> ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.placed_at, '') AS sort_key, p.id FROM order_projections_v2 AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND COALESCE(p.status, '') <> 'open' AND p.placed_at IS NULL AND p.id >= NEW.id
        ORDER BY p.id LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 0
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
END;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, 1 AS keyed, COALESCE(p.scheduled_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, 1
                            ORDER BY COALESCE(p.scheduled_at, '') DESC, p.id DESC) - 1 AS position
  FROM transportation_order_projections AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'transportation-orders', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER transportation_order_list_run_insert
AFTER INSERT ON transportation_order_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation-orders', 1, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'transportation-orders'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(NEW.scheduled_at, '')
           OR (sort_key = COALESCE(NEW.scheduled_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
END;

CREATE TRIGGER transportation_order_list_run_delete
AFTER DELETE ON transportation_order_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'transportation-orders'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(OLD.scheduled_at, '')
           OR (sort_key = COALESCE(OLD.scheduled_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
END;

CREATE TRIGGER transportation_order_list_run_update
AFTER UPDATE OF account_id, shop_id, id, scheduled_at, deleted_at ON transportation_order_projections
FOR EACH ROW
WHEN (OLD.deleted_at IS NULL) IS NOT (NEW.deleted_at IS NULL)
  OR ((NEW.deleted_at IS NULL) AND (OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id OR OLD.id IS NOT NEW.id OR OLD.scheduled_at IS NOT NEW.scheduled_at))
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (OLD.deleted_at IS NULL) AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'transportation-orders'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(OLD.scheduled_at, '')
           OR (sort_key = COALESCE(OLD.scheduled_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'transportation-orders', 1, '', '', 0
  WHERE (NEW.deleted_at IS NULL)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (NEW.deleted_at IS NULL) AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'transportation-orders'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(NEW.scheduled_at, '')
           OR (sort_key = COALESCE(NEW.scheduled_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
END;

CREATE TRIGGER transportation_order_list_run_split
AFTER UPDATE OF live_count ON list_seek_runs
FOR EACH ROW
WHEN NEW.list = 'transportation-orders' AND NEW.live_count > 2000
BEGIN
  UPDATE list_seek_runs SET live_count = 1000
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = NEW.list
    AND keyed = NEW.keyed AND sort_key = NEW.sort_key AND id = NEW.id;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.scheduled_at, '') AS sort_key, p.id FROM transportation_order_projections AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL
        ORDER BY COALESCE(p.scheduled_at, '') DESC, p.id DESC LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.id = ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.scheduled_at, '') AS sort_key, p.id FROM transportation_order_projections AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND COALESCE(p.scheduled_at, '') <= NEW.sort_key AND NOT (COALESCE(p.scheduled_at, '') = NEW.sort_key AND p.id > NEW.id)
        ORDER BY COALESCE(p.scheduled_at, '') DESC, p.id DESC LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.id <> ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
END;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, 1 AS keyed, COALESCE(p.remote_created_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, 1
                            ORDER BY COALESCE(p.remote_created_at, '') DESC, p.id DESC) - 1 AS position
  FROM bill_projections AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'bills', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER bill_list_run_insert
AFTER INSERT ON bill_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'bills', 1, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'bills'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(NEW.remote_created_at, '')
           OR (sort_key = COALESCE(NEW.remote_created_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
END;

CREATE TRIGGER bill_list_run_delete
AFTER DELETE ON bill_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'bills'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(OLD.remote_created_at, '')
           OR (sort_key = COALESCE(OLD.remote_created_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
END;

CREATE TRIGGER bill_list_run_update
AFTER UPDATE OF account_id, shop_id, id, remote_created_at, deleted_at ON bill_projections
FOR EACH ROW
WHEN (OLD.deleted_at IS NULL) IS NOT (NEW.deleted_at IS NULL)
  OR ((NEW.deleted_at IS NULL) AND (OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id OR OLD.id IS NOT NEW.id OR OLD.remote_created_at IS NOT NEW.remote_created_at))
BEGIN
  UPDATE list_seek_runs SET live_count = live_count - 1
  WHERE (OLD.deleted_at IS NULL) AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'bills'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(OLD.remote_created_at, '')
           OR (sort_key = COALESCE(OLD.remote_created_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'bills', 1, '', '', 0
  WHERE (NEW.deleted_at IS NULL)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_seek_runs SET live_count = live_count + 1
  WHERE (NEW.deleted_at IS NULL) AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_seek_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'bills'
      AND keyed = (1)
      AND (id = '' OR sort_key > COALESCE(NEW.remote_created_at, '')
           OR (sort_key = COALESCE(NEW.remote_created_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key, id LIMIT 1);
END;

CREATE TRIGGER bill_list_run_split
AFTER UPDATE OF live_count ON list_seek_runs
FOR EACH ROW
WHEN NEW.list = 'bills' AND NEW.live_count > 2000
BEGIN
  UPDATE list_seek_runs SET live_count = 1000
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = NEW.list
    AND keyed = NEW.keyed AND sort_key = NEW.sort_key AND id = NEW.id;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.remote_created_at, '') AS sort_key, p.id FROM bill_projections AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL
        ORDER BY COALESCE(p.remote_created_at, '') DESC, p.id DESC LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.id = ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  INSERT INTO list_seek_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.list, NEW.keyed, k.sort_key, k.id, NEW.live_count - 1000
  FROM (SELECT COALESCE(p.remote_created_at, '') AS sort_key, p.id FROM bill_projections AS p
        WHERE p.account_id = NEW.account_id AND p.shop_id = NEW.shop_id
          AND p.deleted_at IS NULL AND COALESCE(p.remote_created_at, '') <= NEW.sort_key AND NOT (COALESCE(p.remote_created_at, '') = NEW.sort_key AND p.id > NEW.id)
        ORDER BY COALESCE(p.remote_created_at, '') DESC, p.id DESC LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.id <> ''
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
END;

)sql";

// Version 74: the mirrored records of one resource, paged newest remote
// update first, then by record key, the records without an update time
// last (by record key). A deep page used to count the resource's live
// records and skip its offset one index entry at a time, so the kept live
// count (`canonical_record_counts`) and runs (`canonical_record_runs`) do
// for the mirror what `list_seek_runs` does for the order list: each run is
// named by its first key (remote update time, record key) and holds how
// many live records lie between it and the next run; each part (with and
// without an update time) starts with its run ('', ''), so a record finds
// its run as the nearest one at or before it, or its part's first run.
// Triggers follow every way a record changes (insert, tombstone, revival,
// a new update time, purge, a cascade from the shop link); the mirror's
// writer does not rebalance, so a run past 2,000 records is cut in two by
// its own trigger, the second half starting at its 1,001st record. Runs
// emptied by deletions stay. A reader whose runs do not add up to the kept
// count, or whose run does not hold what its count says, walks the index.
// The seed covers only records whose shop is linked.
constexpr std::string_view kCanonicalRecordRunsV74 = R"sql(
CREATE TABLE canonical_record_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, resource),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

CREATE TABLE canonical_record_runs (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  keyed INTEGER NOT NULL CHECK (keyed IN (0, 1)),
  sort_key TEXT NOT NULL,
  record_key TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, resource, keyed, sort_key, record_key),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO canonical_record_counts (account_id, shop_id, resource, live_count)
SELECT r.account_id, r.shop_id, r.resource, COUNT(*)
FROM canonical_sync_records AS r
JOIN account_shops AS s ON s.account_id = r.account_id AND s.shop_id = r.shop_id
WHERE r.tombstone = 0
GROUP BY r.account_id, r.shop_id, r.resource;

WITH ranked AS (
  SELECT r.account_id, r.shop_id, r.resource, r.remote_updated_at IS NOT NULL AS keyed,
         COALESCE(r.remote_updated_at, '') AS sort_key, r.record_key,
         row_number() OVER (PARTITION BY r.account_id, r.shop_id, r.resource,
                                         r.remote_updated_at IS NOT NULL
                            ORDER BY r.remote_updated_at DESC, r.record_key) - 1 AS position
  FROM canonical_sync_records AS r
  JOIN account_shops AS s ON s.account_id = r.account_id AND s.shop_id = r.shop_id
  WHERE r.tombstone = 0
),
sizes AS (
  SELECT account_id, shop_id, resource, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, resource, keyed, position / 1000
)
INSERT INTO canonical_record_runs (account_id, shop_id, resource, keyed, sort_key, record_key,
                                   live_count)
SELECT r.account_id, r.shop_id, r.resource, r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.record_key END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.resource = r.resource
  AND s.keyed = r.keyed AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER canonical_sync_records_run_insert
AFTER INSERT ON canonical_sync_records
FOR EACH ROW
WHEN NEW.tombstone = 0
BEGIN
  INSERT INTO canonical_record_counts (account_id, shop_id, resource, live_count)
  VALUES (NEW.account_id, NEW.shop_id, NEW.resource, 1)
  ON CONFLICT (account_id, shop_id, resource) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO canonical_record_runs (account_id, shop_id, resource, keyed, sort_key, record_key,
                                     live_count)
  VALUES (NEW.account_id, NEW.shop_id, NEW.resource, NEW.remote_updated_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, resource, keyed, sort_key, record_key) DO NOTHING;
  UPDATE canonical_record_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, resource, keyed, sort_key, record_key) = (
    SELECT account_id, shop_id, resource, keyed, sort_key, record_key FROM canonical_record_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND resource = NEW.resource
      AND keyed = (NEW.remote_updated_at IS NOT NULL)
      AND (record_key = '' OR sort_key > COALESCE(NEW.remote_updated_at, '')
           OR (sort_key = COALESCE(NEW.remote_updated_at, '') AND record_key <= NEW.record_key))
    ORDER BY record_key = '', sort_key, record_key DESC LIMIT 1);
END;

CREATE TRIGGER canonical_sync_records_run_delete
AFTER DELETE ON canonical_sync_records
FOR EACH ROW
WHEN OLD.tombstone = 0
BEGIN
  UPDATE canonical_record_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND resource = OLD.resource;
  UPDATE canonical_record_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, resource, keyed, sort_key, record_key) = (
    SELECT account_id, shop_id, resource, keyed, sort_key, record_key FROM canonical_record_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND resource = OLD.resource
      AND keyed = (OLD.remote_updated_at IS NOT NULL)
      AND (record_key = '' OR sort_key > COALESCE(OLD.remote_updated_at, '')
           OR (sort_key = COALESCE(OLD.remote_updated_at, '') AND record_key <= OLD.record_key))
    ORDER BY record_key = '', sort_key, record_key DESC LIMIT 1);
END;

CREATE TRIGGER canonical_sync_records_run_update
AFTER UPDATE OF account_id, shop_id, resource, record_key, remote_updated_at, tombstone
ON canonical_sync_records
FOR EACH ROW
WHEN (OLD.tombstone = 0) IS NOT (NEW.tombstone = 0)
  OR (NEW.tombstone = 0 AND (OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id
      OR OLD.resource IS NOT NEW.resource OR OLD.record_key IS NOT NEW.record_key
      OR OLD.remote_updated_at IS NOT NEW.remote_updated_at))
BEGIN
  UPDATE canonical_record_counts SET live_count = live_count - 1
  WHERE OLD.tombstone = 0
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND resource = OLD.resource;
  UPDATE canonical_record_runs SET live_count = live_count - 1
  WHERE OLD.tombstone = 0 AND (account_id, shop_id, resource, keyed, sort_key, record_key) = (
    SELECT account_id, shop_id, resource, keyed, sort_key, record_key FROM canonical_record_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND resource = OLD.resource
      AND keyed = (OLD.remote_updated_at IS NOT NULL)
      AND (record_key = '' OR sort_key > COALESCE(OLD.remote_updated_at, '')
           OR (sort_key = COALESCE(OLD.remote_updated_at, '') AND record_key <= OLD.record_key))
    ORDER BY record_key = '', sort_key, record_key DESC LIMIT 1);
  INSERT INTO canonical_record_counts (account_id, shop_id, resource, live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.resource, 1
  WHERE NEW.tombstone = 0
  ON CONFLICT (account_id, shop_id, resource) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO canonical_record_runs (account_id, shop_id, resource, keyed, sort_key, record_key,
                                     live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.resource, NEW.remote_updated_at IS NOT NULL, '', '', 0
  WHERE NEW.tombstone = 0
  ON CONFLICT (account_id, shop_id, resource, keyed, sort_key, record_key) DO NOTHING;
  UPDATE canonical_record_runs SET live_count = live_count + 1
  WHERE NEW.tombstone = 0 AND (account_id, shop_id, resource, keyed, sort_key, record_key) = (
    SELECT account_id, shop_id, resource, keyed, sort_key, record_key FROM canonical_record_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND resource = NEW.resource
      AND keyed = (NEW.remote_updated_at IS NOT NULL)
      AND (record_key = '' OR sort_key > COALESCE(NEW.remote_updated_at, '')
           OR (sort_key = COALESCE(NEW.remote_updated_at, '') AND record_key <= NEW.record_key))
    ORDER BY record_key = '', sort_key, record_key DESC LIMIT 1);
END;

CREATE TRIGGER canonical_record_runs_split
AFTER UPDATE OF live_count ON canonical_record_runs
FOR EACH ROW
WHEN NEW.live_count > 2000
BEGIN
  UPDATE canonical_record_runs SET live_count = 1000
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND resource = NEW.resource
    AND keyed = NEW.keyed AND sort_key = NEW.sort_key AND record_key = NEW.record_key;
  INSERT INTO canonical_record_runs (account_id, shop_id, resource, keyed, sort_key, record_key,
                                     live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.resource, NEW.keyed, k.sort_key, k.record_key,
         NEW.live_count - 1000
  FROM (SELECT r.remote_updated_at AS sort_key, r.record_key FROM canonical_sync_records AS r
        WHERE r.account_id = NEW.account_id AND r.shop_id = NEW.shop_id
          AND r.resource = NEW.resource AND r.tombstone = 0 AND r.remote_updated_at IS NOT NULL
          AND (NEW.record_key = '' OR r.remote_updated_at < NEW.sort_key
               OR (r.remote_updated_at = NEW.sort_key AND r.record_key >= NEW.record_key))
        ORDER BY r.remote_updated_at DESC, r.record_key LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 1
  ON CONFLICT (account_id, shop_id, resource, keyed, sort_key, record_key) DO NOTHING;
  INSERT INTO canonical_record_runs (account_id, shop_id, resource, keyed, sort_key, record_key,
                                     live_count)
  SELECT NEW.account_id, NEW.shop_id, NEW.resource, NEW.keyed, '', k.record_key,
         NEW.live_count - 1000
  FROM (SELECT r.record_key FROM canonical_sync_records AS r
        WHERE r.account_id = NEW.account_id AND r.shop_id = NEW.shop_id
          AND r.resource = NEW.resource AND r.tombstone = 0 AND r.remote_updated_at IS NULL
          AND r.record_key >= NEW.record_key
        ORDER BY r.record_key LIMIT 1 OFFSET 1000) AS k
  WHERE NEW.keyed = 0
  ON CONFLICT (account_id, shop_id, resource, keyed, sort_key, record_key) DO NOTHING;
END;

)sql";

// Both scripts create their tables and triggers without IF NOT EXISTS, so running either one twice
// on the same database fails. The source tables and account_shops must already exist, as the seeds
// read them at once. Each seed comes before the triggers on its source table, so no row is counted
// twice. Worked numbers: a part with 2,500 live rows is seeded at positions 0, 1000 and 2000 with
// counts 1000, 1000 and 500; a run that later reaches 2,001 is split into 1000 and 1001. The
// array's size is deduced, so a new entry needs no count changed.
constexpr std::array kFragments{
    Fragment{70, 500, kListSeekRunsV70},
    Fragment{74, 500, kCanonicalRecordRunsV74},
};

}  // namespace

// The span points into a constexpr array with static storage, and the scripts are string literals,
// so the result stays valid for the whole program and the caller has nothing to free. Nothing is
// allocated or built on the call, which is why it can be noexcept. The array and both scripts sit
// in the unnamed namespace, so other source files reach them through this function, and the
// entries come out in the order they are listed, version 70 before 74.
std::span<const Fragment> list_seek_run_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
