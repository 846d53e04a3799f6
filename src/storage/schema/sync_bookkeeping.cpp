// Tenant root, sync settings, run bookkeeping and the stored source records
// of the account database, plus the legacy tables of the first migrations
// that stay in the schema and that nothing reads or writes.
//
// `account_shops` (account_id, shop_id) is the tenant root: every per-shop
// table of the other families has a foreign key to it with ON DELETE
// CASCADE, so removing a shop from an account removes everything below it.
//
// Replay. A migration that changes what the sync layer projects from a
// resource makes the next run fetch that resource from the start by
// clearing its stored position; projection rows, `last_success_at`,
// `generation`, `error_code` and `consecutive_failures` stay, so local reads
// keep working while the replay runs. Every family writes a replay with
// exactly this statement, naming its resources in the IN list:
//
//   UPDATE sync_checkpoints
//   SET checkpoint_cursor = NULL,
//       resume_cursor = NULL,
//       watermark = NULL,
//       snapshot_at = NULL,
//       last_remote_updated_at = NULL,
//       last_remote_id = NULL
//   WHERE resource IN ('baskets');
//
// A replay limited to shops whose buyer identity mirror is on adds:
//
//     AND EXISTS (
//       SELECT 1 FROM sync_preferences AS p
//       WHERE p.account_id = sync_checkpoints.account_id
//         AND p.shop_id = sync_checkpoints.shop_id
//         AND p.sensitive_mirror_enabled = 1)
//
// `updated_at` is deliberately left alone: a replay is not a change of the
// checkpoint's health.

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// Pairs SQL text with a leading version number, listed in ascending order from 1 to 60; the array
// size is deduced, so adding an entry needs no count. Later steps lean on earlier ones: 29 and 33
// filter on `sensitive_mirror_enabled`, which 13 adds, and 60 counts projection tables that no
// entry here creates, so those must already exist when it runs. Its update trigger acts only when
// `deleted_at` changes between null and set: a live `raw_records` row being marked deleted upserts
// -1, taking a count of 5 to 4, and clearing the mark takes it back to 5.
constexpr std::array kFragments{
    // Shop list and the first offline tables, kept only for the schema's
    // history.
    Fragment{1, 100, R"sql(
CREATE TABLE shops (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  title TEXT,
  domain TEXT,
  logo_url TEXT,
  currency TEXT,
  language TEXT,
  timezone TEXT,
  remote_updated_at TEXT,
  last_synced_at TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}',
  is_archived INTEGER NOT NULL DEFAULT 0 CHECK (is_archived IN (0, 1)),
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX idx_shops_name ON shops (name) WHERE name <> '';

CREATE TABLE products (
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  sku TEXT,
  title TEXT NOT NULL DEFAULT '',
  category TEXT,
  product_type TEXT,
  state TEXT,
  price TEXT,
  compare_at_price TEXT,
  currency TEXT,
  stock REAL,
  variants INTEGER NOT NULL DEFAULT 0 CHECK (variants >= 0),
  image_url TEXT,
  remote_updated_at TEXT,
  last_synced_at TEXT,
  deleted_at TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (shop_id, id)
);
CREATE INDEX idx_products_shop_status ON products (shop_id, state);
CREATE INDEX idx_products_shop_title ON products (shop_id, title COLLATE NOCASE);
CREATE INDEX idx_products_shop_remote_updated ON products (shop_id, remote_updated_at);

CREATE TABLE orders (
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  reference TEXT,
  status TEXT,
  payment_status TEXT,
  fulfillment_status TEXT,
  customer_name TEXT,
  customer_email TEXT,
  amount TEXT,
  currency TEXT,
  channel TEXT,
  destination TEXT,
  placed_at TEXT,
  remote_updated_at TEXT,
  last_synced_at TEXT,
  deleted_at TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (shop_id, id)
);
CREATE INDEX idx_orders_shop_status_placed ON orders (shop_id, status, placed_at DESC);
CREATE INDEX idx_orders_shop_code ON orders (shop_id, reference);
CREATE INDEX idx_orders_shop_remote_updated ON orders (shop_id, remote_updated_at);

CREATE TABLE sync_state (
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  entity TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'idle'
    CHECK (status IN ('idle', 'pulling', 'pushing', 'paused', 'failed')),
  cursor TEXT,
  watermark TEXT,
  last_attempt_at TEXT,
  last_synced_at TEXT,
  error TEXT,
  consecutive_failures INTEGER NOT NULL DEFAULT 0 CHECK (consecutive_failures >= 0),
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (shop_id, entity)
);
CREATE INDEX idx_sync_state_phase ON sync_state (status, last_attempt_at);

CREATE TABLE outbox (
  id TEXT PRIMARY KEY NOT NULL,
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  aggregate_type TEXT NOT NULL,
  aggregate_id TEXT,
  operation TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  idempotency_key TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL DEFAULT 'pending'
    CHECK (status IN ('pending', 'in_flight', 'succeeded', 'failed', 'dead_letter')),
  attempts INTEGER NOT NULL DEFAULT 0 CHECK (attempts >= 0),
  priority INTEGER NOT NULL DEFAULT 100,
  available_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  locked_at TEXT,
  last_error_code TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_outbox_dispatch ON outbox (status, available_at, priority, created_at);
CREATE INDEX idx_outbox_shop_aggregate ON outbox (shop_id, aggregate_type, aggregate_id);
)sql"},

    Fragment{2, 100, R"sql(
CREATE TABLE customers (
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  initials TEXT,
  email_masked TEXT,
  email_lookup_hash TEXT,
  phone_masked TEXT,
  segment TEXT,
  order_count INTEGER NOT NULL DEFAULT 0 CHECK (order_count >= 0),
  lifetime_value TEXT,
  currency TEXT,
  last_order_at TEXT,
  remote_updated_at TEXT,
  last_synced_at TEXT,
  deleted_at TEXT,
  pii_ciphertext BLOB,
  payload_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (shop_id, id)
);
CREATE INDEX idx_customers_shop_name ON customers (shop_id, name COLLATE NOCASE);
CREATE INDEX idx_customers_shop_segment ON customers (shop_id, segment);
CREATE INDEX idx_customers_shop_last_order ON customers (shop_id, last_order_at DESC);
CREATE UNIQUE INDEX idx_customers_shop_email_hash ON customers (shop_id, email_lookup_hash)
  WHERE email_lookup_hash IS NOT NULL;
)sql"},

    // The tenant root and the run bookkeeping.
    Fragment{3, 100, R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  email_masked TEXT,
  last_authenticated_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE account_shops (
  account_id TEXT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  access_json TEXT NOT NULL DEFAULT '{}',
  last_selected_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id)
);
CREATE INDEX idx_account_shops_recent ON account_shops (account_id, last_selected_at DESC);

CREATE TABLE sync_preferences (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  interval_minutes INTEGER NOT NULL DEFAULT 30
    CHECK (interval_minutes IN (0, 10, 30, 60, 1440)),
  sync_on_launch INTEGER NOT NULL DEFAULT 1 CHECK (sync_on_launch IN (0, 1)),
  sync_on_reconnect INTEGER NOT NULL DEFAULT 1 CHECK (sync_on_reconnect IN (0, 1)),
  next_run_at TEXT,
  revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0),
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);

CREATE TABLE sync_runs (
  id TEXT PRIMARY KEY NOT NULL,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  "trigger" TEXT NOT NULL
    CHECK ("trigger" IN ('manual', 'scheduled', 'startup', 'reconnect', 'retry')),
  status TEXT NOT NULL
    CHECK (status IN ('queued', 'running', 'waiting_retry', 'succeeded', 'partial', 'failed',
                      'cancelled')),
  generation INTEGER NOT NULL DEFAULT 1 CHECK (generation >= 1),
  progress REAL NOT NULL DEFAULT 0 CHECK (progress >= 0 AND progress <= 1),
  records_changed INTEGER NOT NULL DEFAULT 0 CHECK (records_changed >= 0),
  records_deleted INTEGER NOT NULL DEFAULT 0 CHECK (records_deleted >= 0),
  downloaded_bytes INTEGER NOT NULL DEFAULT 0 CHECK (downloaded_bytes >= 0),
  started_at TEXT,
  completed_at TEXT,
  next_retry_at TEXT,
  cancel_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancel_requested IN (0, 1)),
  error_code TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_sync_runs_scope_started ON sync_runs (account_id, shop_id, created_at DESC);
CREATE UNIQUE INDEX idx_sync_runs_one_active_scope ON sync_runs (account_id, shop_id)
  WHERE status IN ('queued', 'running', 'waiting_retry');

CREATE TABLE sync_run_resources (
  run_id TEXT NOT NULL REFERENCES sync_runs (id) ON DELETE CASCADE,
  resource TEXT NOT NULL,
  phase TEXT NOT NULL DEFAULT 'waiting'
    CHECK (phase IN ('waiting', 'discovering', 'downloading', 'applying', 'waiting_retry',
                     'complete', 'failed', 'cancelled')),
  completed INTEGER NOT NULL DEFAULT 0 CHECK (completed >= 0),
  total INTEGER CHECK (total IS NULL OR total >= 0),
  pages_applied INTEGER NOT NULL DEFAULT 0 CHECK (pages_applied >= 0),
  next_retry_at TEXT,
  error_code TEXT,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (run_id, resource)
);

CREATE TABLE sync_checkpoints (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  protocol_version INTEGER NOT NULL DEFAULT 1 CHECK (protocol_version >= 1),
  checkpoint_cursor TEXT,
  resume_cursor TEXT,
  watermark TEXT,
  snapshot_at TEXT,
  last_remote_updated_at TEXT,
  last_remote_id TEXT,
  schema_version INTEGER,
  generation INTEGER NOT NULL DEFAULT 0 CHECK (generation >= 0),
  last_success_at TEXT,
  last_attempt_at TEXT,
  consecutive_failures INTEGER NOT NULL DEFAULT 0 CHECK (consecutive_failures >= 0),
  error_code TEXT,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, resource),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);

CREATE TABLE sync_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_id TEXT NOT NULL REFERENCES sync_runs (id) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT,
  level TEXT NOT NULL CHECK (level IN ('info', 'success', 'warning', 'error')),
  code TEXT NOT NULL,
  occurred_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_sync_events_scope_time ON sync_events (account_id, shop_id, occurred_at DESC);

CREATE TABLE sync_conflicts (
  id TEXT PRIMARY KEY NOT NULL,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  remote_id TEXT NOT NULL,
  base_remote_version TEXT,
  current_remote_version TEXT,
  local_operation TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'resolved', 'discarded')),
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  resolved_at TEXT,
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);

CREATE TABLE raw_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  remote_id TEXT NOT NULL,
  remote_updated_at TEXT,
  remote_version TEXT,
  change_sequence INTEGER,
  schema_version INTEGER,
  deleted_at TEXT,
  payload_json TEXT NOT NULL,
  payload_hash TEXT,
  seen_run_id TEXT,
  first_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, resource, remote_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_raw_records_delta
  ON raw_records (account_id, shop_id, resource, remote_updated_at, remote_id);
CREATE INDEX idx_raw_records_active ON raw_records (account_id, shop_id, resource, deleted_at)
  WHERE deleted_at IS NULL;

CREATE TABLE order_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL,
  reference TEXT,
  status TEXT,
  payment_status TEXT,
  fulfillment_status TEXT,
  customer_name TEXT,
  customer_email TEXT,
  amount REAL NOT NULL DEFAULT 0,
  currency TEXT,
  channel TEXT,
  destination TEXT,
  placed_at TEXT,
  remote_updated_at TEXT,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT,
  payload_json TEXT NOT NULL,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_order_projections_active_placed
  ON order_projections (account_id, shop_id, placed_at DESC) WHERE deleted_at IS NULL;

CREATE TABLE sync_tombstones (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  remote_id TEXT NOT NULL,
  remote_deleted_at TEXT,
  change_sequence INTEGER,
  schema_version INTEGER,
  observed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  purge_after TEXT,
  PRIMARY KEY (account_id, shop_id, resource, remote_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
)sql"},

    Fragment{4, 100, R"sql(
ALTER TABLE sync_preferences
  ADD COLUMN run_generation INTEGER NOT NULL DEFAULT 0 CHECK (run_generation >= 0);
)sql"},

    Fragment{5, 100, R"sql(
ALTER TABLE sync_preferences
  ADD COLUMN mcp_log_retention_hours INTEGER NOT NULL DEFAULT 24
    CHECK (mcp_log_retention_hours IN (-1, 0, 24, 168, 720));
ALTER TABLE sync_preferences ADD COLUMN mcp_log_last_pruned_at TEXT;
)sql"},

    // Off by default in SQL; the rows the program creates turn it on.
    Fragment{13, 100, R"sql(
ALTER TABLE sync_preferences
  ADD COLUMN sensitive_mirror_enabled INTEGER NOT NULL DEFAULT 0
    CHECK (sensitive_mirror_enabled IN (0, 1));
)sql"},

    Fragment{21, 100, R"sql(
ALTER TABLE sync_run_resources
  ADD COLUMN warning_count INTEGER NOT NULL DEFAULT 0 CHECK (warning_count >= 0);
ALTER TABLE sync_events ADD COLUMN stage TEXT NOT NULL DEFAULT 'resource_sync';
ALTER TABLE sync_events
  ADD COLUMN affected_records INTEGER NOT NULL DEFAULT 0 CHECK (affected_records >= 0);
ALTER TABLE sync_events
  ADD COLUMN page_offset INTEGER CHECK (page_offset IS NULL OR page_offset >= 0);
CREATE INDEX idx_sync_events_scope_id ON sync_events (account_id, shop_id, id DESC);
)sql"},

    // Shops that mirror the buyer identity refetch their customers.
    Fragment{29, 100, R"sql(
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('customers')
  AND EXISTS (
    SELECT 1 FROM sync_preferences AS p
    WHERE p.account_id = sync_checkpoints.account_id
      AND p.shop_id = sync_checkpoints.shop_id
      AND p.sensitive_mirror_enabled = 1);
)sql"},

    Fragment{30, 100, R"sql(
UPDATE sync_preferences SET sensitive_mirror_enabled = 1;
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('customers');
)sql"},

    // From here on `sensitive_mirror_enabled` covers the buyer identity only.
    Fragment{33, 100, R"sql(
ALTER TABLE sync_preferences
  ADD COLUMN other_sensitive_mirror_enabled INTEGER NOT NULL DEFAULT 0
    CHECK (other_sensitive_mirror_enabled IN (0, 1));
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('customers')
  AND EXISTS (
    SELECT 1 FROM sync_preferences AS p
    WHERE p.account_id = sync_checkpoints.account_id
      AND p.shop_id = sync_checkpoints.shop_id
      AND p.sensitive_mirror_enabled = 1);
)sql"},

    // The sealed mirror. Every resource synced so far is marked incomplete
    // and its position and error cleared, so the next run takes in its
    // whole history; projection rows and the success and attempt times stay.
    Fragment{35, 100, R"sql(
CREATE TABLE canonical_sync_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL CHECK (length(resource) BETWEEN 1 AND 64),
  record_key TEXT NOT NULL
    CHECK (length(record_key) = 64 AND record_key NOT GLOB '*[^0-9a-f]*'),
  identity_kind TEXT NOT NULL
    CHECK (identity_kind IN ('remote-id', 'singleton', 'content-hash')),
  remote_updated_at TEXT,
  tombstone INTEGER NOT NULL DEFAULT 0 CHECK (tombstone IN (0, 1)),
  payload_envelope BLOB NOT NULL
    CHECK (typeof(payload_envelope) = 'blob'
           AND length(payload_envelope) BETWEEN 58 AND 16777274),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version BETWEEN 1 AND 2147483647),
  seen_run_id TEXT NOT NULL CHECK (length(seen_run_id) BETWEEN 1 AND 128),
  first_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, resource, record_key),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_canonical_sync_records_active ON canonical_sync_records
  (account_id, shop_id, resource, tombstone, remote_updated_at, record_key);
CREATE INDEX idx_canonical_sync_records_seen_run
  ON canonical_sync_records (account_id, shop_id, seen_run_id);
CREATE UNIQUE INDEX idx_canonical_sync_records_singleton
  ON canonical_sync_records (account_id, shop_id, resource) WHERE identity_kind = 'singleton';

CREATE TABLE canonical_sync_resource_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL CHECK (length(resource) BETWEEN 1 AND 64),
  state TEXT NOT NULL CHECK (state IN ('backfill', 'complete', 'error', 'forbidden')),
  canonical_format_version INTEGER NOT NULL DEFAULT 1 CHECK (canonical_format_version = 1),
  payload_key_version INTEGER NOT NULL DEFAULT 1
    CHECK (payload_key_version BETWEEN 1 AND 2147483647),
  last_complete_run_id TEXT,
  last_error_code TEXT,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, resource),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);

INSERT INTO canonical_sync_resource_state
  (account_id, shop_id, resource, state, canonical_format_version, payload_key_version)
SELECT account_id, shop_id, resource, 'backfill', 1, 1 FROM sync_checkpoints;

UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL,
    schema_version = NULL,
    error_code = NULL,
    updated_at = CURRENT_TIMESTAMP;
)sql"},
    // Version 59: the mirrored records of one resource are paged newest
    // first (remote update time descending, then record key ascending).
    // The live-record index runs both columns the same way, which leaves a
    // sort of every group of equal times; this one holds the page's own
    // order over the live records only.
    Fragment{59, 100, R"sql(
CREATE INDEX idx_canonical_sync_records_live_newest
  ON canonical_sync_records (account_id, shop_id, resource, remote_updated_at DESC, record_key)
  WHERE tombstone = 0;
)sql"},
    // Version 60: the mirrored-record count of a scope, kept as rows change
    // instead of counted on every status read (a sync page commit made the
    // recount land on every page). One row per scope and counted table:
    // the live rows of `raw_records` (products, variants, categories, orders
    // and their items are counted there, not through their projections) and
    // every row of the projection tables below, deleted or not. The status
    // sums a scope's rows.
    //
    // Each counted write pays one small statement on a table of a few rows
    // per scope; an upsert that updates a projection row pays nothing.
    // Foreign-key cascades fire the delete triggers like any delete. Two
    // writes would go uncounted, and none is made: a REPLACE conflict
    // resolution (its deletes fire no trigger while recursive triggers are
    // off) and an update of a row's account or shop. A later rebuild of a
    // counted table drops its triggers and must create them again.
    //
    // Rows of a scope that is no longer linked are not seeded: no status is
    // read for such a scope, and its rows would fail the foreign key.
    Fragment{60, 100, R"sql(
CREATE TABLE local_record_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  record_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, table_name),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
SELECT c.account_id, c.shop_id, c.table_name, c.record_count
FROM (
  SELECT account_id, shop_id, 'raw_records' AS table_name, COUNT(*) AS record_count
  FROM raw_records WHERE deleted_at IS NULL GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_data_projections', COUNT(*)
  FROM shop_data_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'page_projections', COUNT(*)
  FROM page_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'blog_category_projections', COUNT(*)
  FROM blog_category_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_blog_projections', COUNT(*)
  FROM shop_blog_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'blog_article_projections', COUNT(*)
  FROM blog_article_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'warehouse_projections', COUNT(*)
  FROM warehouse_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'logistic_profile_projections', COUNT(*)
  FROM logistic_profile_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'transportation_projections', COUNT(*)
  FROM transportation_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'transportation_order_projections', COUNT(*)
  FROM transportation_order_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'property_set_projections', COUNT(*)
  FROM property_set_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'customer_projections', COUNT(*)
  FROM customer_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'review_projections', COUNT(*)
  FROM review_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_logging_projections', COUNT(*)
  FROM shop_logging_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'webhook_projections', COUNT(*)
  FROM webhook_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'discount_code_projections', COUNT(*)
  FROM discount_code_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'coupon_projections', COUNT(*)
  FROM coupon_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'offer_projections', COUNT(*)
  FROM offer_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'cashback_projections', COUNT(*)
  FROM cashback_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'lottery_projections', COUNT(*)
  FROM lottery_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'gift_card_type_projections', COUNT(*)
  FROM gift_card_type_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'campaign_projections', COUNT(*)
  FROM campaign_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'page_element_projections', COUNT(*)
  FROM page_element_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'popup_projections', COUNT(*)
  FROM popup_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'product_article_projections', COUNT(*)
  FROM product_article_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'article_image_projections', COUNT(*)
  FROM article_image_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'product_badge_projections', COUNT(*)
  FROM product_badge_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'valuation_projections', COUNT(*)
  FROM valuation_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'product_extra_pricing_projections', COUNT(*)
  FROM product_extra_pricing_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'variant_asset_projections', COUNT(*)
  FROM variant_asset_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'product_include_projections', COUNT(*)
  FROM product_include_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'product_cross_sell_projections', COUNT(*)
  FROM product_cross_sell_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'map_tag_projections', COUNT(*)
  FROM map_tag_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'virtual_item_projections', COUNT(*)
  FROM virtual_item_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'subscription_price_projections', COUNT(*)
  FROM subscription_price_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'product_content_projections', COUNT(*)
  FROM product_content_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'menu_projections', COUNT(*)
  FROM menu_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'box_projections', COUNT(*)
  FROM box_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'tax_profile_projections', COUNT(*)
  FROM tax_profile_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'vat_override_projections', COUNT(*)
  FROM vat_override_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'bill_projections', COUNT(*)
  FROM bill_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'basket_item_return_projections', COUNT(*)
  FROM basket_item_return_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'lottery_order_projections', COUNT(*)
  FROM lottery_order_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_profile_projections', COUNT(*)
  FROM shop_profile_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_preference_projections', COUNT(*)
  FROM shop_preference_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'faq_projections', COUNT(*)
  FROM faq_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'email_campaign_projections', COUNT(*)
  FROM email_campaign_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'mail_template_projections', COUNT(*)
  FROM mail_template_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'mail_service_projections', COUNT(*)
  FROM mail_service_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'sms_template_projections', COUNT(*)
  FROM sms_template_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'sms_service_projections', COUNT(*)
  FROM sms_service_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'notification_channel_projections', COUNT(*)
  FROM notification_channel_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'notification_repository_projections', COUNT(*)
  FROM notification_repository_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'bot_projections', COUNT(*)
  FROM bot_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'template_message_projections', COUNT(*)
  FROM template_message_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_connect_projections', COUNT(*)
  FROM shop_connect_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'shop_connect_order_projections', COUNT(*)
  FROM shop_connect_order_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'connect_log_projections', COUNT(*)
  FROM connect_log_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'mcp_connection_projections', COUNT(*)
  FROM mcp_connection_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'mcp_request_log_projections', COUNT(*)
  FROM mcp_request_log_projections GROUP BY account_id, shop_id
  UNION ALL SELECT account_id, shop_id, 'mcp_request_daily_stat_projections', COUNT(*)
  FROM mcp_request_daily_stat_projections GROUP BY account_id, shop_id
) AS c
JOIN account_shops AS s ON s.account_id = c.account_id AND s.shop_id = c.shop_id;

CREATE TRIGGER raw_records_count_insert
AFTER INSERT ON raw_records
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'raw_records', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER raw_records_count_delete
AFTER DELETE ON raw_records
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'raw_records';
END;
CREATE TRIGGER raw_records_count_update
AFTER UPDATE OF deleted_at ON raw_records
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'raw_records',
          CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name)
  DO UPDATE SET record_count = record_count + excluded.record_count;
END;

CREATE TRIGGER shop_data_projections_count_insert
AFTER INSERT ON shop_data_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_data_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_data_projections_count_delete
AFTER DELETE ON shop_data_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_data_projections';
END;
CREATE TRIGGER page_projections_count_insert
AFTER INSERT ON page_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'page_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER page_projections_count_delete
AFTER DELETE ON page_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'page_projections';
END;
CREATE TRIGGER blog_category_projections_count_insert
AFTER INSERT ON blog_category_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'blog_category_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER blog_category_projections_count_delete
AFTER DELETE ON blog_category_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'blog_category_projections';
END;
CREATE TRIGGER shop_blog_projections_count_insert
AFTER INSERT ON shop_blog_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_blog_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_blog_projections_count_delete
AFTER DELETE ON shop_blog_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_blog_projections';
END;
CREATE TRIGGER blog_article_projections_count_insert
AFTER INSERT ON blog_article_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'blog_article_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER blog_article_projections_count_delete
AFTER DELETE ON blog_article_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'blog_article_projections';
END;
CREATE TRIGGER warehouse_projections_count_insert
AFTER INSERT ON warehouse_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'warehouse_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER warehouse_projections_count_delete
AFTER DELETE ON warehouse_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'warehouse_projections';
END;
CREATE TRIGGER logistic_profile_projections_count_insert
AFTER INSERT ON logistic_profile_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'logistic_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER logistic_profile_projections_count_delete
AFTER DELETE ON logistic_profile_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'logistic_profile_projections';
END;
CREATE TRIGGER transportation_projections_count_insert
AFTER INSERT ON transportation_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER transportation_projections_count_delete
AFTER DELETE ON transportation_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'transportation_projections';
END;
CREATE TRIGGER transportation_order_projections_count_insert
AFTER INSERT ON transportation_order_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER transportation_order_projections_count_delete
AFTER DELETE ON transportation_order_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'transportation_order_projections';
END;
CREATE TRIGGER property_set_projections_count_insert
AFTER INSERT ON property_set_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'property_set_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER property_set_projections_count_delete
AFTER DELETE ON property_set_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'property_set_projections';
END;
CREATE TRIGGER customer_projections_count_insert
AFTER INSERT ON customer_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'customer_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER customer_projections_count_delete
AFTER DELETE ON customer_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'customer_projections';
END;
CREATE TRIGGER review_projections_count_insert
AFTER INSERT ON review_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'review_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER review_projections_count_delete
AFTER DELETE ON review_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'review_projections';
END;
CREATE TRIGGER shop_logging_projections_count_insert
AFTER INSERT ON shop_logging_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_logging_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_logging_projections_count_delete
AFTER DELETE ON shop_logging_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_logging_projections';
END;
CREATE TRIGGER webhook_projections_count_insert
AFTER INSERT ON webhook_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'webhook_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER webhook_projections_count_delete
AFTER DELETE ON webhook_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'webhook_projections';
END;
CREATE TRIGGER discount_code_projections_count_insert
AFTER INSERT ON discount_code_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'discount_code_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER discount_code_projections_count_delete
AFTER DELETE ON discount_code_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'discount_code_projections';
END;
CREATE TRIGGER coupon_projections_count_insert
AFTER INSERT ON coupon_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'coupon_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER coupon_projections_count_delete
AFTER DELETE ON coupon_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'coupon_projections';
END;
CREATE TRIGGER offer_projections_count_insert
AFTER INSERT ON offer_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'offer_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER offer_projections_count_delete
AFTER DELETE ON offer_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'offer_projections';
END;
CREATE TRIGGER cashback_projections_count_insert
AFTER INSERT ON cashback_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'cashback_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER cashback_projections_count_delete
AFTER DELETE ON cashback_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'cashback_projections';
END;
CREATE TRIGGER lottery_projections_count_insert
AFTER INSERT ON lottery_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'lottery_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER lottery_projections_count_delete
AFTER DELETE ON lottery_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'lottery_projections';
END;
CREATE TRIGGER gift_card_type_projections_count_insert
AFTER INSERT ON gift_card_type_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'gift_card_type_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER gift_card_type_projections_count_delete
AFTER DELETE ON gift_card_type_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'gift_card_type_projections';
END;
CREATE TRIGGER campaign_projections_count_insert
AFTER INSERT ON campaign_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'campaign_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER campaign_projections_count_delete
AFTER DELETE ON campaign_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'campaign_projections';
END;
CREATE TRIGGER page_element_projections_count_insert
AFTER INSERT ON page_element_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'page_element_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER page_element_projections_count_delete
AFTER DELETE ON page_element_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'page_element_projections';
END;
CREATE TRIGGER popup_projections_count_insert
AFTER INSERT ON popup_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'popup_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER popup_projections_count_delete
AFTER DELETE ON popup_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'popup_projections';
END;
CREATE TRIGGER product_article_projections_count_insert
AFTER INSERT ON product_article_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_article_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER product_article_projections_count_delete
AFTER DELETE ON product_article_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_article_projections';
END;
CREATE TRIGGER article_image_projections_count_insert
AFTER INSERT ON article_image_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'article_image_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER article_image_projections_count_delete
AFTER DELETE ON article_image_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'article_image_projections';
END;
CREATE TRIGGER product_badge_projections_count_insert
AFTER INSERT ON product_badge_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_badge_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER product_badge_projections_count_delete
AFTER DELETE ON product_badge_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_badge_projections';
END;
CREATE TRIGGER valuation_projections_count_insert
AFTER INSERT ON valuation_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'valuation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER valuation_projections_count_delete
AFTER DELETE ON valuation_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'valuation_projections';
END;
CREATE TRIGGER product_extra_pricing_projections_count_insert
AFTER INSERT ON product_extra_pricing_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_extra_pricing_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER product_extra_pricing_projections_count_delete
AFTER DELETE ON product_extra_pricing_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_extra_pricing_projections';
END;
CREATE TRIGGER variant_asset_projections_count_insert
AFTER INSERT ON variant_asset_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'variant_asset_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER variant_asset_projections_count_delete
AFTER DELETE ON variant_asset_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'variant_asset_projections';
END;
CREATE TRIGGER product_include_projections_count_insert
AFTER INSERT ON product_include_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_include_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER product_include_projections_count_delete
AFTER DELETE ON product_include_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_include_projections';
END;
CREATE TRIGGER product_cross_sell_projections_count_insert
AFTER INSERT ON product_cross_sell_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_cross_sell_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER product_cross_sell_projections_count_delete
AFTER DELETE ON product_cross_sell_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_cross_sell_projections';
END;
CREATE TRIGGER map_tag_projections_count_insert
AFTER INSERT ON map_tag_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'map_tag_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER map_tag_projections_count_delete
AFTER DELETE ON map_tag_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'map_tag_projections';
END;
CREATE TRIGGER virtual_item_projections_count_insert
AFTER INSERT ON virtual_item_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'virtual_item_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER virtual_item_projections_count_delete
AFTER DELETE ON virtual_item_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'virtual_item_projections';
END;
CREATE TRIGGER subscription_price_projections_count_insert
AFTER INSERT ON subscription_price_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'subscription_price_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER subscription_price_projections_count_delete
AFTER DELETE ON subscription_price_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'subscription_price_projections';
END;
CREATE TRIGGER product_content_projections_count_insert
AFTER INSERT ON product_content_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_content_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER product_content_projections_count_delete
AFTER DELETE ON product_content_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_content_projections';
END;
CREATE TRIGGER menu_projections_count_insert
AFTER INSERT ON menu_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'menu_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER menu_projections_count_delete
AFTER DELETE ON menu_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'menu_projections';
END;
CREATE TRIGGER box_projections_count_insert
AFTER INSERT ON box_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'box_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER box_projections_count_delete
AFTER DELETE ON box_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'box_projections';
END;
CREATE TRIGGER tax_profile_projections_count_insert
AFTER INSERT ON tax_profile_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'tax_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER tax_profile_projections_count_delete
AFTER DELETE ON tax_profile_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'tax_profile_projections';
END;
CREATE TRIGGER vat_override_projections_count_insert
AFTER INSERT ON vat_override_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'vat_override_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER vat_override_projections_count_delete
AFTER DELETE ON vat_override_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'vat_override_projections';
END;
CREATE TRIGGER bill_projections_count_insert
AFTER INSERT ON bill_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'bill_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER bill_projections_count_delete
AFTER DELETE ON bill_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'bill_projections';
END;
CREATE TRIGGER basket_item_return_projections_count_insert
AFTER INSERT ON basket_item_return_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'basket_item_return_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER basket_item_return_projections_count_delete
AFTER DELETE ON basket_item_return_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'basket_item_return_projections';
END;
CREATE TRIGGER lottery_order_projections_count_insert
AFTER INSERT ON lottery_order_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'lottery_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER lottery_order_projections_count_delete
AFTER DELETE ON lottery_order_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'lottery_order_projections';
END;
CREATE TRIGGER shop_profile_projections_count_insert
AFTER INSERT ON shop_profile_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_profile_projections_count_delete
AFTER DELETE ON shop_profile_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_profile_projections';
END;
CREATE TRIGGER shop_preference_projections_count_insert
AFTER INSERT ON shop_preference_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_preference_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_preference_projections_count_delete
AFTER DELETE ON shop_preference_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_preference_projections';
END;
CREATE TRIGGER faq_projections_count_insert
AFTER INSERT ON faq_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'faq_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER faq_projections_count_delete
AFTER DELETE ON faq_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'faq_projections';
END;
CREATE TRIGGER email_campaign_projections_count_insert
AFTER INSERT ON email_campaign_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'email_campaign_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER email_campaign_projections_count_delete
AFTER DELETE ON email_campaign_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'email_campaign_projections';
END;
CREATE TRIGGER mail_template_projections_count_insert
AFTER INSERT ON mail_template_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mail_template_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER mail_template_projections_count_delete
AFTER DELETE ON mail_template_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mail_template_projections';
END;
CREATE TRIGGER mail_service_projections_count_insert
AFTER INSERT ON mail_service_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mail_service_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER mail_service_projections_count_delete
AFTER DELETE ON mail_service_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mail_service_projections';
END;
CREATE TRIGGER sms_template_projections_count_insert
AFTER INSERT ON sms_template_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'sms_template_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER sms_template_projections_count_delete
AFTER DELETE ON sms_template_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'sms_template_projections';
END;
CREATE TRIGGER sms_service_projections_count_insert
AFTER INSERT ON sms_service_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'sms_service_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER sms_service_projections_count_delete
AFTER DELETE ON sms_service_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'sms_service_projections';
END;
CREATE TRIGGER notification_channel_projections_count_insert
AFTER INSERT ON notification_channel_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'notification_channel_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER notification_channel_projections_count_delete
AFTER DELETE ON notification_channel_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'notification_channel_projections';
END;
CREATE TRIGGER notification_repository_projections_count_insert
AFTER INSERT ON notification_repository_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'notification_repository_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER notification_repository_projections_count_delete
AFTER DELETE ON notification_repository_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'notification_repository_projections';
END;
CREATE TRIGGER bot_projections_count_insert
AFTER INSERT ON bot_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'bot_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER bot_projections_count_delete
AFTER DELETE ON bot_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'bot_projections';
END;
CREATE TRIGGER template_message_projections_count_insert
AFTER INSERT ON template_message_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'template_message_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER template_message_projections_count_delete
AFTER DELETE ON template_message_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'template_message_projections';
END;
CREATE TRIGGER shop_connect_projections_count_insert
AFTER INSERT ON shop_connect_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_connect_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_connect_projections_count_delete
AFTER DELETE ON shop_connect_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_connect_projections';
END;
CREATE TRIGGER shop_connect_order_projections_count_insert
AFTER INSERT ON shop_connect_order_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_connect_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER shop_connect_order_projections_count_delete
AFTER DELETE ON shop_connect_order_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_connect_order_projections';
END;
CREATE TRIGGER connect_log_projections_count_insert
AFTER INSERT ON connect_log_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'connect_log_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER connect_log_projections_count_delete
AFTER DELETE ON connect_log_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'connect_log_projections';
END;
CREATE TRIGGER mcp_connection_projections_count_insert
AFTER INSERT ON mcp_connection_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mcp_connection_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER mcp_connection_projections_count_delete
AFTER DELETE ON mcp_connection_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mcp_connection_projections';
END;
CREATE TRIGGER mcp_request_log_projections_count_insert
AFTER INSERT ON mcp_request_log_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mcp_request_log_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER mcp_request_log_projections_count_delete
AFTER DELETE ON mcp_request_log_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mcp_request_log_projections';
END;
CREATE TRIGGER mcp_request_daily_stat_projections_count_insert
AFTER INSERT ON mcp_request_daily_stat_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mcp_request_daily_stat_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END;
CREATE TRIGGER mcp_request_daily_stat_projections_count_delete
AFTER DELETE ON mcp_request_daily_stat_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mcp_request_daily_stat_projections';
END;
)sql"},
};

}  // namespace

// Returns a read-only view of the array without copying it. `kFragments` has static storage, so
// the span stays valid for the whole program and the caller owns nothing. The array is local to
// this translation unit through the unnamed namespace, which makes this function the way other
// code reaches it. Entries come out in the order written above, ascending by version, and the
// conversion to a span allocates nothing, which fits `noexcept`.
std::span<const Fragment> sync_bookkeeping_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
