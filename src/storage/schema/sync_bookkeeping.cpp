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
};

}  // namespace

std::span<const Fragment> sync_bookkeeping_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
