// The dated incentive lists' runs: a family of its own, since it follows
// the incentive tables, the list runs of the content family and the live
// counts of version 68.

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// Version 69: where a deep page of the dated incentive lists (discount
// codes, coupons, offers, cashbacks) starts. Skipping tens of thousands of
// index entries costs one step each, so these lists are cut into runs in
// `list_runs` under the kind's resource name (storage/list_runs.h), in the
// lists' own order: rows with a start first, the start compared as it is
// and descending, then id descending; rows without a start after them, by
// id descending. Each part starts with its run ('', ''), which the order
// puts first within the part whatever the keys, so a row finds its run as
// the last one at or before it: the part's first run, or one whose key is
// above the row's or equal to it with an id not below the row's. The
// triggers follow every way a row changes (upsert, tombstone, revival,
// purge, cascade from account_shops); the incentive writer splits and
// folds the runs, and a reader whose counts do not add up walks the index.
// The seed covers only rows whose shop is linked, as the live counts do.
constexpr std::string_view kIncentiveListRunsV69 = R"sql(
WITH ranked AS (
  SELECT p.account_id, p.shop_id, p.starts_at IS NOT NULL AS keyed,
         COALESCE(p.starts_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, p.starts_at IS NOT NULL
                            ORDER BY COALESCE(p.starts_at, '') DESC, p.id DESC) - 1 AS position
  FROM discount_code_projections AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'discount-codes', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER discount_code_list_run_insert
AFTER INSERT ON discount_code_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'discount-codes', NEW.starts_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'discount-codes'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER discount_code_list_run_delete
AFTER DELETE ON discount_code_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'discount-codes'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER discount_code_list_run_update
AFTER UPDATE OF account_id, shop_id, id, starts_at, deleted_at ON discount_code_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'discount-codes'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'discount-codes', NEW.starts_at IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'discount-codes'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, p.starts_at IS NOT NULL AS keyed,
         COALESCE(p.starts_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, p.starts_at IS NOT NULL
                            ORDER BY COALESCE(p.starts_at, '') DESC, p.id DESC) - 1 AS position
  FROM coupon_projections AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'coupons', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER coupon_list_run_insert
AFTER INSERT ON coupon_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'coupons', NEW.starts_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'coupons'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER coupon_list_run_delete
AFTER DELETE ON coupon_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'coupons'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER coupon_list_run_update
AFTER UPDATE OF account_id, shop_id, id, starts_at, deleted_at ON coupon_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'coupons'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'coupons', NEW.starts_at IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'coupons'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, p.starts_at IS NOT NULL AS keyed,
         COALESCE(p.starts_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, p.starts_at IS NOT NULL
                            ORDER BY COALESCE(p.starts_at, '') DESC, p.id DESC) - 1 AS position
  FROM offer_projections AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'offers', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER offer_list_run_insert
AFTER INSERT ON offer_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'offers', NEW.starts_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'offers'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER offer_list_run_delete
AFTER DELETE ON offer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'offers'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER offer_list_run_update
AFTER UPDATE OF account_id, shop_id, id, starts_at, deleted_at ON offer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'offers'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'offers', NEW.starts_at IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'offers'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

WITH ranked AS (
  SELECT p.account_id, p.shop_id, p.starts_at IS NOT NULL AS keyed,
         COALESCE(p.starts_at, '') AS sort_key, p.id,
         row_number() OVER (PARTITION BY p.account_id, p.shop_id, p.starts_at IS NOT NULL
                            ORDER BY COALESCE(p.starts_at, '') DESC, p.id DESC) - 1 AS position
  FROM cashback_projections AS p
  JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
  WHERE p.deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'cashbacks', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER cashback_list_run_insert
AFTER INSERT ON cashback_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'cashbacks', NEW.starts_at IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'cashbacks'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER cashback_list_run_delete
AFTER DELETE ON cashback_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'cashbacks'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;

CREATE TRIGGER cashback_list_run_update
AFTER UPDATE OF account_id, shop_id, id, starts_at, deleted_at ON cashback_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'cashbacks'
      AND keyed = (OLD.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.starts_at, '') AND id >= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'cashbacks', NEW.starts_at IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'cashbacks'
      AND keyed = (NEW.starts_at IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.starts_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.starts_at, '') AND id >= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id LIMIT 1);
END;
)sql";

// The seeds and triggers of all four kinds travel in one script, which can run only once per
// database: its CREATE TRIGGER statements have no IF NOT EXISTS, and its seed INSERTs have no
// conflict clause. It needs `list_runs`, `account_shops` and the four projection tables to exist
// beforehand. As a worked seed, 2500 live rows with a start in one shop take positions 0 to 2499;
// those at 0, 1000 and 2000 open runs counting 1000, 1000 and 500, the first stored under empty
// keys. In the triggers, `ORDER BY id = ''` puts that first run last, so it takes a row only when
// no keyed run matches.
constexpr std::array kFragments{
    Fragment{69, 500, kIncentiveListRunsV69},
};

}  // namespace

// The span points into `kFragments`, which is a namespace-scope constant with static storage, so
// it stays valid for the whole run of the program and the caller owns nothing. The array is
// constant-initialised, so the call also works during the static initialisation of another
// translation unit. The array has internal linkage and its length is deduced from its initialiser,
// so a fragment added there reaches callers through this span with no change to the signature or
// to a size.
std::span<const Fragment> incentive_list_run_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
