// Generated from a database migrated one migration at a time; do not edit.
// Rewrite it with (from the repository root):
//   QV_WRITE_SCHEMA_SNAPSHOT=src/storage/schema/snapshot.cpp
//     <build>/tests/storage_tests --gtest_filter=AccountSchemaSnapshot.WriteWhenAsked
#include "storage/migrations.h"

namespace qv::storage {
namespace {

constexpr SchemaObject kObjects[] = {
    {"table", R"qvsql(shops)qvsql", R"qvsql(shops)qvsql",
     R"qvsql(CREATE TABLE shops (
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
))qvsql"},
    {"index", R"qvsql(idx_shops_name)qvsql", R"qvsql(shops)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_shops_name ON shops (name) WHERE name <> '')qvsql"},
    {"table", R"qvsql(products)qvsql", R"qvsql(products)qvsql",
     R"qvsql(CREATE TABLE products (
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
))qvsql"},
    {"index", R"qvsql(idx_products_shop_status)qvsql", R"qvsql(products)qvsql",
     R"qvsql(CREATE INDEX idx_products_shop_status ON products (shop_id, state))qvsql"},
    {"index", R"qvsql(idx_products_shop_title)qvsql", R"qvsql(products)qvsql",
     R"qvsql(CREATE INDEX idx_products_shop_title ON products (shop_id, title COLLATE NOCASE))qvsql"},
    {"index", R"qvsql(idx_products_shop_remote_updated)qvsql", R"qvsql(products)qvsql",
     R"qvsql(CREATE INDEX idx_products_shop_remote_updated ON products (shop_id, remote_updated_at))qvsql"},
    {"table", R"qvsql(orders)qvsql", R"qvsql(orders)qvsql",
     R"qvsql(CREATE TABLE orders (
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
))qvsql"},
    {"index", R"qvsql(idx_orders_shop_status_placed)qvsql", R"qvsql(orders)qvsql",
     R"qvsql(CREATE INDEX idx_orders_shop_status_placed ON orders (shop_id, status, placed_at DESC))qvsql"},
    {"index", R"qvsql(idx_orders_shop_code)qvsql", R"qvsql(orders)qvsql",
     R"qvsql(CREATE INDEX idx_orders_shop_code ON orders (shop_id, reference))qvsql"},
    {"index", R"qvsql(idx_orders_shop_remote_updated)qvsql", R"qvsql(orders)qvsql",
     R"qvsql(CREATE INDEX idx_orders_shop_remote_updated ON orders (shop_id, remote_updated_at))qvsql"},
    {"table", R"qvsql(sync_state)qvsql", R"qvsql(sync_state)qvsql",
     R"qvsql(CREATE TABLE sync_state (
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
))qvsql"},
    {"index", R"qvsql(idx_sync_state_phase)qvsql", R"qvsql(sync_state)qvsql",
     R"qvsql(CREATE INDEX idx_sync_state_phase ON sync_state (status, last_attempt_at))qvsql"},
    {"table", R"qvsql(outbox)qvsql", R"qvsql(outbox)qvsql",
     R"qvsql(CREATE TABLE outbox (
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
))qvsql"},
    {"index", R"qvsql(idx_outbox_dispatch)qvsql", R"qvsql(outbox)qvsql",
     R"qvsql(CREATE INDEX idx_outbox_dispatch ON outbox (status, available_at, priority, created_at))qvsql"},
    {"index", R"qvsql(idx_outbox_shop_aggregate)qvsql", R"qvsql(outbox)qvsql",
     R"qvsql(CREATE INDEX idx_outbox_shop_aggregate ON outbox (shop_id, aggregate_type, aggregate_id))qvsql"},
    {"table", R"qvsql(customers)qvsql", R"qvsql(customers)qvsql",
     R"qvsql(CREATE TABLE customers (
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
))qvsql"},
    {"index", R"qvsql(idx_customers_shop_name)qvsql", R"qvsql(customers)qvsql",
     R"qvsql(CREATE INDEX idx_customers_shop_name ON customers (shop_id, name COLLATE NOCASE))qvsql"},
    {"index", R"qvsql(idx_customers_shop_segment)qvsql", R"qvsql(customers)qvsql",
     R"qvsql(CREATE INDEX idx_customers_shop_segment ON customers (shop_id, segment))qvsql"},
    {"index", R"qvsql(idx_customers_shop_last_order)qvsql", R"qvsql(customers)qvsql",
     R"qvsql(CREATE INDEX idx_customers_shop_last_order ON customers (shop_id, last_order_at DESC))qvsql"},
    {"index", R"qvsql(idx_customers_shop_email_hash)qvsql", R"qvsql(customers)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_customers_shop_email_hash ON customers (shop_id, email_lookup_hash)
  WHERE email_lookup_hash IS NOT NULL)qvsql"},
    {"table", R"qvsql(accounts)qvsql", R"qvsql(accounts)qvsql",
     R"qvsql(CREATE TABLE accounts (
  id TEXT PRIMARY KEY NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  email_masked TEXT,
  last_authenticated_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
))qvsql"},
    {"table", R"qvsql(account_shops)qvsql", R"qvsql(account_shops)qvsql",
     R"qvsql(CREATE TABLE account_shops (
  account_id TEXT NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
  shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE,
  access_json TEXT NOT NULL DEFAULT '{}',
  last_selected_at TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id)
))qvsql"},
    {"index", R"qvsql(idx_account_shops_recent)qvsql", R"qvsql(account_shops)qvsql",
     R"qvsql(CREATE INDEX idx_account_shops_recent ON account_shops (account_id, last_selected_at DESC))qvsql"},
    {"table", R"qvsql(sync_preferences)qvsql", R"qvsql(sync_preferences)qvsql",
     R"qvsql(CREATE TABLE sync_preferences (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  interval_minutes INTEGER NOT NULL DEFAULT 30
    CHECK (interval_minutes IN (0, 10, 30, 60, 1440)),
  sync_on_launch INTEGER NOT NULL DEFAULT 1 CHECK (sync_on_launch IN (0, 1)),
  sync_on_reconnect INTEGER NOT NULL DEFAULT 1 CHECK (sync_on_reconnect IN (0, 1)),
  next_run_at TEXT,
  revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0),
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, run_generation INTEGER NOT NULL DEFAULT 0 CHECK (run_generation >= 0), mcp_log_retention_hours INTEGER NOT NULL DEFAULT 24
    CHECK (mcp_log_retention_hours IN (-1, 0, 24, 168, 720)), mcp_log_last_pruned_at TEXT, sensitive_mirror_enabled INTEGER NOT NULL DEFAULT 0
    CHECK (sensitive_mirror_enabled IN (0, 1)), other_sensitive_mirror_enabled INTEGER NOT NULL DEFAULT 0
    CHECK (other_sensitive_mirror_enabled IN (0, 1)),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(sync_runs)qvsql", R"qvsql(sync_runs)qvsql",
     R"qvsql(CREATE TABLE sync_runs (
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
))qvsql"},
    {"index", R"qvsql(idx_sync_runs_scope_started)qvsql", R"qvsql(sync_runs)qvsql",
     R"qvsql(CREATE INDEX idx_sync_runs_scope_started ON sync_runs (account_id, shop_id, created_at DESC))qvsql"},
    {"index", R"qvsql(idx_sync_runs_one_active_scope)qvsql", R"qvsql(sync_runs)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_sync_runs_one_active_scope ON sync_runs (account_id, shop_id)
  WHERE status IN ('queued', 'running', 'waiting_retry'))qvsql"},
    {"table", R"qvsql(sync_run_resources)qvsql", R"qvsql(sync_run_resources)qvsql",
     R"qvsql(CREATE TABLE sync_run_resources (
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
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, warning_count INTEGER NOT NULL DEFAULT 0 CHECK (warning_count >= 0),
  PRIMARY KEY (run_id, resource)
))qvsql"},
    {"table", R"qvsql(sync_checkpoints)qvsql", R"qvsql(sync_checkpoints)qvsql",
     R"qvsql(CREATE TABLE sync_checkpoints (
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
))qvsql"},
    {"table", R"qvsql(sync_events)qvsql", R"qvsql(sync_events)qvsql",
     R"qvsql(CREATE TABLE sync_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_id TEXT NOT NULL REFERENCES sync_runs (id) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT,
  level TEXT NOT NULL CHECK (level IN ('info', 'success', 'warning', 'error')),
  code TEXT NOT NULL,
  occurred_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, stage TEXT NOT NULL DEFAULT 'resource_sync', affected_records INTEGER NOT NULL DEFAULT 0 CHECK (affected_records >= 0), page_offset INTEGER CHECK (page_offset IS NULL OR page_offset >= 0),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_sync_events_scope_time)qvsql", R"qvsql(sync_events)qvsql",
     R"qvsql(CREATE INDEX idx_sync_events_scope_time ON sync_events (account_id, shop_id, occurred_at DESC))qvsql"},
    {"table", R"qvsql(sync_conflicts)qvsql", R"qvsql(sync_conflicts)qvsql",
     R"qvsql(CREATE TABLE sync_conflicts (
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
))qvsql"},
    {"table", R"qvsql(raw_records)qvsql", R"qvsql(raw_records)qvsql",
     R"qvsql(CREATE TABLE raw_records (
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
))qvsql"},
    {"index", R"qvsql(idx_raw_records_delta)qvsql", R"qvsql(raw_records)qvsql",
     R"qvsql(CREATE INDEX idx_raw_records_delta
  ON raw_records (account_id, shop_id, resource, remote_updated_at, remote_id))qvsql"},
    {"index", R"qvsql(idx_raw_records_active)qvsql", R"qvsql(raw_records)qvsql",
     R"qvsql(CREATE INDEX idx_raw_records_active ON raw_records (account_id, shop_id, resource, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(order_projections)qvsql", R"qvsql(order_projections)qvsql",
     R"qvsql(CREATE TABLE order_projections (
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
))qvsql"},
    {"index", R"qvsql(idx_order_projections_active_placed)qvsql", R"qvsql(order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_active_placed
  ON order_projections (account_id, shop_id, placed_at DESC) WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(sync_tombstones)qvsql", R"qvsql(sync_tombstones)qvsql",
     R"qvsql(CREATE TABLE sync_tombstones (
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
))qvsql"},
    {"table", R"qvsql(product_projections)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TABLE product_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL,
  sku TEXT,
  title TEXT NOT NULL DEFAULT '',
  category TEXT,
  product_type TEXT,
  state TEXT,
  price REAL NOT NULL DEFAULT 0,
  compare_at_price REAL,
  currency TEXT,
  stock REAL NOT NULL DEFAULT 0,
  variants INTEGER NOT NULL DEFAULT 0 CHECK (variants >= 0),
  image_url TEXT,
  remote_updated_at TEXT,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT,
  payload_json TEXT NOT NULL, vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128), ar_src TEXT CHECK (ar_src IS NULL OR length(ar_src) BETWEEN 1 AND 16384), ar_src_file TEXT
    CHECK (ar_src_file IS NULL OR length(ar_src_file) BETWEEN 1 AND 2048), ar_name_src TEXT
    CHECK (ar_name_src IS NULL OR length(ar_name_src) BETWEEN 1 AND 2048), ar_size_src INTEGER
    CHECK (ar_size_src IS NULL OR ar_size_src BETWEEN 1 AND 9007199254740991), ar_ios TEXT CHECK (ar_ios IS NULL OR length(ar_ios) BETWEEN 1 AND 16384), ar_ios_file TEXT
    CHECK (ar_ios_file IS NULL OR length(ar_ios_file) BETWEEN 1 AND 2048), ar_name_ios TEXT
    CHECK (ar_name_ios IS NULL OR length(ar_name_ios) BETWEEN 1 AND 2048), ar_size_ios INTEGER
    CHECK (ar_size_ios IS NULL OR ar_size_ios BETWEEN 1 AND 9007199254740991),
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_projections_remote_updated)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_projections_remote_updated
  ON product_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(order_projections_v2)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TABLE order_projections_v2 (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL,
  order_type TEXT,
  reference TEXT,
  status TEXT,
  payment_status TEXT,
  fulfillment_status TEXT,
  amount_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(amount_decimal) BETWEEN 1 AND 192),
  currency TEXT,
  channel TEXT,
  item_count INTEGER NOT NULL DEFAULT 0 CHECK (item_count >= 0),
  placed_at TEXT,
  remote_version TEXT,
  change_sequence INTEGER,
  remote_updated_at TEXT,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT, customer_id TEXT
  CHECK (customer_id IS NULL OR length(customer_id) BETWEEN 1 AND 128), subscription_id TEXT
  CHECK (subscription_id IS NULL OR length(subscription_id) BETWEEN 1 AND 128), stack INTEGER
  CHECK (stack IS NULL OR stack BETWEEN 0 AND 2), reject_reason TEXT
  CHECK (reject_reason IS NULL OR length(reject_reason) BETWEEN 1 AND 64), rejected_at TEXT
  CHECK (rejected_at IS NULL OR length(rejected_at) BETWEEN 1 AND 64), withdrawn INTEGER NOT NULL DEFAULT 0
  CHECK (withdrawn IN (0, 1)), withdrawn_at TEXT
  CHECK (withdrawn_at IS NULL OR length(withdrawn_at) BETWEEN 1 AND 64), delivered_at TEXT
  CHECK (delivered_at IS NULL OR length(delivered_at) BETWEEN 1 AND 64), discount_decimal TEXT
  CHECK (discount_decimal IS NULL OR length(discount_decimal) BETWEEN 1 AND 192), delivery_price_decimal TEXT
  CHECK (delivery_price_decimal IS NULL OR length(delivery_price_decimal) BETWEEN 1 AND 192), tax_decimal TEXT
  CHECK (tax_decimal IS NULL OR length(tax_decimal) BETWEEN 1 AND 192), tax_shipping_decimal TEXT
  CHECK (tax_shipping_decimal IS NULL OR length(tax_shipping_decimal) BETWEEN 1 AND 192), tax_included INTEGER
  CHECK (tax_included IS NULL OR tax_included IN (0, 1)), destination_country TEXT
  CHECK (destination_country IS NULL OR length(destination_country) = 2), destination_state TEXT
  CHECK (destination_state IS NULL OR length(destination_state) BETWEEN 1 AND 128), destination_city TEXT
  CHECK (destination_city IS NULL OR length(destination_city) BETWEEN 1 AND 128), is_pickup INTEGER
  CHECK (is_pickup IS NULL OR is_pickup IN (0, 1)), user_id TEXT
  CHECK (user_id IS NULL OR length(user_id) BETWEEN 1 AND 128), chat_message_count INTEGER NOT NULL DEFAULT 0
  CHECK (chat_message_count >= 0), chat_awaiting_reply INTEGER NOT NULL DEFAULT 0
  CHECK (chat_awaiting_reply IN (0, 1)), chat_last_at TEXT
  CHECK (chat_last_at IS NULL OR length(chat_last_at) BETWEEN 1 AND 64), payment_rail TEXT
  CHECK (payment_rail IS NULL OR length(payment_rail) BETWEEN 1 AND 64), guest_email_masked TEXT
  CHECK (guest_email_masked IS NULL OR length(guest_email_masked) BETWEEN 1 AND 1024), secure_payload BLOB
  CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362), secure_key_version INTEGER
  CHECK (secure_key_version IS NULL OR secure_key_version > 0), discount_code_id TEXT
  CHECK (discount_code_id IS NULL OR length(discount_code_id) BETWEEN 1 AND 128), coupon_id TEXT
  CHECK (coupon_id IS NULL OR length(coupon_id) BETWEEN 1 AND 128), lottery_id TEXT
  CHECK (lottery_id IS NULL OR length(lottery_id) BETWEEN 1 AND 128), affiliate_id TEXT
  CHECK (affiliate_id IS NULL OR length(affiliate_id) BETWEEN 1 AND 128), club_level TEXT
  CHECK (club_level IS NULL OR length(club_level) BETWEEN 1 AND 32), campaign_link_id TEXT
  CHECK (campaign_link_id IS NULL OR length(campaign_link_id) BETWEEN 1 AND 128),
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_active_reference)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_active_reference
  ON order_projections_v2 (account_id, shop_id, reference COLLATE NOCASE)
  WHERE deleted_at IS NULL AND reference IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_remote_updated)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_remote_updated
  ON order_projections_v2 (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(shop_data_projections)qvsql", R"qvsql(shop_data_projections)qvsql",
     R"qvsql(CREATE TABLE shop_data_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  total_products_virtual INTEGER NOT NULL DEFAULT 0,
  sell_products_virtual INTEGER NOT NULL DEFAULT 0,
  send_products_virtual INTEGER NOT NULL DEFAULT 0,
  view_products_virtual INTEGER NOT NULL DEFAULT 0,
  total_products_physical INTEGER NOT NULL DEFAULT 0,
  sell_products_physical INTEGER NOT NULL DEFAULT 0,
  send_products_physical INTEGER NOT NULL DEFAULT 0,
  view_products_physical INTEGER NOT NULL DEFAULT 0,
  total_products_file INTEGER NOT NULL DEFAULT 0,
  sell_products_file INTEGER NOT NULL DEFAULT 0,
  send_products_file INTEGER NOT NULL DEFAULT 0,
  view_products_file INTEGER NOT NULL DEFAULT 0,
  total_products_service INTEGER NOT NULL DEFAULT 0,
  sell_products_service INTEGER NOT NULL DEFAULT 0,
  send_products_service INTEGER NOT NULL DEFAULT 0,
  view_products_service INTEGER NOT NULL DEFAULT 0,
  total_products_subscription INTEGER NOT NULL DEFAULT 0,
  sell_products_subscription INTEGER NOT NULL DEFAULT 0,
  send_products_subscription INTEGER NOT NULL DEFAULT 0,
  view_products_subscription INTEGER NOT NULL DEFAULT 0,
  view_velmoras INTEGER NOT NULL DEFAULT 0,
  request_velmoras INTEGER NOT NULL DEFAULT 0,
  sell_velmoras INTEGER NOT NULL DEFAULT 0,
  tavix_views INTEGER NOT NULL DEFAULT 0,
  tavix_new_carts INTEGER NOT NULL DEFAULT 0,
  tavix_checkouts INTEGER NOT NULL DEFAULT 0,
  tavix_pays INTEGER NOT NULL DEFAULT 0,
  tavix_rejects INTEGER NOT NULL DEFAULT 0,
  views INTEGER NOT NULL DEFAULT 0,
  amp INTEGER NOT NULL DEFAULT 0,
  likes INTEGER NOT NULL DEFAULT 0,
  powers INTEGER NOT NULL DEFAULT 0,
  favorites INTEGER NOT NULL DEFAULT 0,
  comments INTEGER NOT NULL DEFAULT 0,
  comments_approved INTEGER NOT NULL DEFAULT 0,
  ratings INTEGER NOT NULL DEFAULT 0,
  wishlist INTEGER NOT NULL DEFAULT 0,
  users INTEGER NOT NULL DEFAULT 0,
  users_add INTEGER NOT NULL DEFAULT 0,
  products_add INTEGER NOT NULL DEFAULT 0,
  products_remove INTEGER NOT NULL DEFAULT 0,
  categories_add INTEGER NOT NULL DEFAULT 0,
  categories_remove INTEGER NOT NULL DEFAULT 0,
  customers_add INTEGER NOT NULL DEFAULT 0,
  customers_remove INTEGER NOT NULL DEFAULT 0,
  pages_add INTEGER NOT NULL DEFAULT 0,
  pages_remove INTEGER NOT NULL DEFAULT 0,
  new_visitors INTEGER NOT NULL DEFAULT 0,
  returning_visitors INTEGER NOT NULL DEFAULT 0,
  page_views INTEGER NOT NULL DEFAULT 0,
  order_physical_added INTEGER NOT NULL DEFAULT 0,
  order_physical_checkout INTEGER NOT NULL DEFAULT 0,
  order_virtual_added INTEGER NOT NULL DEFAULT 0,
  order_virtual_checkout INTEGER NOT NULL DEFAULT 0,
  order_file_added INTEGER NOT NULL DEFAULT 0,
  order_file_checkout INTEGER NOT NULL DEFAULT 0,
  order_service_added INTEGER NOT NULL DEFAULT 0,
  order_service_checkout INTEGER NOT NULL DEFAULT 0,
  order_subscription_added INTEGER NOT NULL DEFAULT 0,
  order_subscription_checkout INTEGER NOT NULL DEFAULT 0,
  ds_count INTEGER NOT NULL DEFAULT 0,
  ds_payments INTEGER NOT NULL DEFAULT 0,
  ds_confirms INTEGER NOT NULL DEFAULT 0,
  ds_sends INTEGER NOT NULL DEFAULT 0,
  ds_deliveries INTEGER NOT NULL DEFAULT 0,
  ds_cancels INTEGER NOT NULL DEFAULT 0,
  ds_rejects INTEGER NOT NULL DEFAULT 0,
  social_json TEXT CHECK (social_json IS NULL OR length(social_json) <= 32768),
  remote_created_at TEXT NOT NULL CHECK (length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_shop_data_projections_range)qvsql", R"qvsql(shop_data_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_data_projections_range
    ON shop_data_projections (account_id, shop_id, remote_created_at, id))qvsql"},
    {"index", R"qvsql(idx_shop_data_projections_remote_updated)qvsql", R"qvsql(shop_data_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_data_projections_remote_updated
    ON shop_data_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(blog_category_projections)qvsql", R"qvsql(blog_category_projections)qvsql",
     R"qvsql(CREATE TABLE blog_category_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  category TEXT NOT NULL CHECK (length(category) <= 1024),
  description TEXT CHECK (description IS NULL OR length(description) <= 8192),
  is_featured INTEGER NOT NULL DEFAULT 0 CHECK (is_featured IN (0, 1)),
  visits INTEGER NOT NULL DEFAULT 0 CHECK (visits >= 0),
  article_count INTEGER NOT NULL DEFAULT 0 CHECK (article_count >= 0),
  icon_reference TEXT CHECK (icon_reference IS NULL OR length(icon_reference) <= 16384),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 8388608 AND json_valid(public_attributes_json))),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_blog_category_projections_active_name)qvsql", R"qvsql(blog_category_projections)qvsql",
     R"qvsql(CREATE INDEX idx_blog_category_projections_active_name ON blog_category_projections (account_id, shop_id, category COLLATE NOCASE, id) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_blog_category_projections_remote_updated)qvsql", R"qvsql(blog_category_projections)qvsql",
     R"qvsql(CREATE INDEX idx_blog_category_projections_remote_updated ON blog_category_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(shop_blog_projections)qvsql", R"qvsql(shop_blog_projections)qvsql",
     R"qvsql(CREATE TABLE shop_blog_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  category_id TEXT CHECK (category_id IS NULL OR length(category_id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 8388608 AND json_valid(public_attributes_json))),
  audit_at TEXT CHECK (audit_at IS NULL OR length(audit_at) BETWEEN 1 AND 64),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_shop_blog_projections_category)qvsql", R"qvsql(shop_blog_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_blog_projections_category ON shop_blog_projections (account_id, shop_id, category_id, id))qvsql"},
    {"index", R"qvsql(idx_shop_blog_projections_cluster)qvsql", R"qvsql(shop_blog_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_blog_projections_cluster ON shop_blog_projections (account_id, shop_id, cluster_id, id) WHERE cluster_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_shop_blog_projections_remote_updated)qvsql", R"qvsql(shop_blog_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_blog_projections_remote_updated ON shop_blog_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(discount_code_projections)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TABLE discount_code_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  has_redeemable_code INTEGER NOT NULL CHECK (has_redeemable_code IN (0, 1)),
  percent_decimal TEXT NOT NULL CHECK (length(percent_decimal) BETWEEN 1 AND 256
      AND percent_decimal NOT GLOB '*[^0-9]*'
      AND (percent_decimal = '0' OR substr(percent_decimal, 1, 1) <> '0')),
  max_uses_decimal TEXT NOT NULL CHECK (length(max_uses_decimal) BETWEEN 1 AND 256
      AND max_uses_decimal NOT GLOB '*[^0-9]*'
      AND (max_uses_decimal = '0' OR substr(max_uses_decimal, 1, 1) <> '0')),
  used_count_decimal TEXT NOT NULL CHECK (length(used_count_decimal) BETWEEN 1 AND 256
      AND used_count_decimal NOT GLOB '*[^0-9]*'
      AND (used_count_decimal = '0' OR substr(used_count_decimal, 1, 1) <> '0')),
  limit_decimal TEXT NOT NULL CHECK (length(limit_decimal) BETWEEN 1 AND 256
      AND limit_decimal NOT GLOB '*[^0-9.]*'
      AND limit_decimal NOT LIKE '%.%.%'
      AND substr(limit_decimal, 1, 1) <> '.'
      AND substr(limit_decimal, -1, 1) <> '.'
      AND (limit_decimal = '0' OR substr(limit_decimal, 1, 1) <> '0'
        OR substr(limit_decimal, 1, 2) = '0.')
      AND (instr(limit_decimal, '.') = 0 OR substr(limit_decimal, -1, 1) <> '0')),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  starts_at TEXT CHECK (starts_at IS NULL OR length(starts_at) BETWEEN 1 AND 64),
  ends_at TEXT CHECK (ends_at IS NULL OR length(ends_at) BETWEEN 1 AND 64),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  amount_discount_decimal TEXT NOT NULL CHECK (length(amount_discount_decimal) BETWEEN 1 AND 256
      AND amount_discount_decimal NOT GLOB '*[^0-9.]*'
      AND amount_discount_decimal NOT LIKE '%.%.%'
      AND substr(amount_discount_decimal, 1, 1) <> '.'
      AND substr(amount_discount_decimal, -1, 1) <> '.'
      AND (amount_discount_decimal = '0' OR substr(amount_discount_decimal, 1, 1) <> '0'
        OR substr(amount_discount_decimal, 1, 2) = '0.')
      AND (instr(amount_discount_decimal, '.') = 0 OR substr(amount_discount_decimal, -1, 1) <> '0')),
  translations_json TEXT CHECK (translations_json IS NULL
      OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_discount_code_projections_active)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE INDEX idx_discount_code_projections_active
    ON discount_code_projections (account_id, shop_id, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_discount_code_projections_remote_updated)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE INDEX idx_discount_code_projections_remote_updated
    ON discount_code_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(coupon_projections)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TABLE coupon_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  has_redeemable_code INTEGER NOT NULL CHECK (has_redeemable_code IN (0, 1)),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  max_uses_decimal TEXT NOT NULL CHECK (length(max_uses_decimal) BETWEEN 1 AND 256
      AND max_uses_decimal NOT GLOB '*[^0-9]*'
      AND (max_uses_decimal = '0' OR substr(max_uses_decimal, 1, 1) <> '0')),
  used_count_decimal TEXT NOT NULL CHECK (length(used_count_decimal) BETWEEN 1 AND 256
      AND used_count_decimal NOT GLOB '*[^0-9]*'
      AND (used_count_decimal = '0' OR substr(used_count_decimal, 1, 1) <> '0')),
  amount_usage_decimal TEXT NOT NULL CHECK (length(amount_usage_decimal) BETWEEN 1 AND 256
      AND amount_usage_decimal NOT GLOB '*[^0-9.]*'
      AND amount_usage_decimal NOT LIKE '%.%.%'
      AND substr(amount_usage_decimal, 1, 1) <> '.'
      AND substr(amount_usage_decimal, -1, 1) <> '.'
      AND (amount_usage_decimal = '0' OR substr(amount_usage_decimal, 1, 1) <> '0'
        OR substr(amount_usage_decimal, 1, 2) = '0.')
      AND (instr(amount_usage_decimal, '.') = 0 OR substr(amount_usage_decimal, -1, 1) <> '0')),
  percent_decimal TEXT NOT NULL CHECK (length(percent_decimal) BETWEEN 1 AND 256
      AND percent_decimal NOT GLOB '*[^0-9]*'
      AND (percent_decimal = '0' OR substr(percent_decimal, 1, 1) <> '0')),
  limit_decimal TEXT NOT NULL CHECK (length(limit_decimal) BETWEEN 1 AND 256
      AND limit_decimal NOT GLOB '*[^0-9.]*'
      AND limit_decimal NOT LIKE '%.%.%'
      AND substr(limit_decimal, 1, 1) <> '.'
      AND substr(limit_decimal, -1, 1) <> '.'
      AND (limit_decimal = '0' OR substr(limit_decimal, 1, 1) <> '0'
        OR substr(limit_decimal, 1, 2) = '0.')
      AND (instr(limit_decimal, '.') = 0 OR substr(limit_decimal, -1, 1) <> '0')),
  charge_decimal TEXT NOT NULL CHECK (length(charge_decimal) BETWEEN 1 AND 256
      AND charge_decimal NOT GLOB '*[^0-9.]*'
      AND charge_decimal NOT LIKE '%.%.%'
      AND substr(charge_decimal, 1, 1) <> '.'
      AND substr(charge_decimal, -1, 1) <> '.'
      AND (charge_decimal = '0' OR substr(charge_decimal, 1, 1) <> '0'
        OR substr(charge_decimal, 1, 2) = '0.')
      AND (instr(charge_decimal, '.') = 0 OR substr(charge_decimal, -1, 1) <> '0')),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  starts_at TEXT CHECK (starts_at IS NULL OR length(starts_at) BETWEEN 1 AND 64),
  ends_at TEXT CHECK (ends_at IS NULL OR length(ends_at) BETWEEN 1 AND 64),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  color TEXT CHECK (color IS NULL OR length(color) <= 32),
  only_first_buy INTEGER NOT NULL CHECK (only_first_buy IN (0, 1)),
  min_purchase_decimal TEXT NOT NULL CHECK (length(min_purchase_decimal) BETWEEN 1 AND 256
      AND min_purchase_decimal NOT GLOB '*[^0-9.]*'
      AND min_purchase_decimal NOT LIKE '%.%.%'
      AND substr(min_purchase_decimal, 1, 1) <> '.'
      AND substr(min_purchase_decimal, -1, 1) <> '.'
      AND (min_purchase_decimal = '0' OR substr(min_purchase_decimal, 1, 1) <> '0'
        OR substr(min_purchase_decimal, 1, 2) = '0.')
      AND (instr(min_purchase_decimal, '.') = 0 OR substr(min_purchase_decimal, -1, 1) <> '0')),
  qualifies INTEGER NOT NULL CHECK (qualifies IN (0, 1)),
  qualify_single INTEGER NOT NULL CHECK (qualify_single IN (0, 1)),
  qualify_daily_decimal TEXT CHECK (qualify_daily_decimal IS NULL
      OR (length(qualify_daily_decimal) BETWEEN 1 AND 256
      AND qualify_daily_decimal NOT GLOB '*[^0-9]*'
      AND (qualify_daily_decimal = '0' OR substr(qualify_daily_decimal, 1, 1) <> '0'))),
  qualify_monthly_decimal TEXT CHECK (qualify_monthly_decimal IS NULL
      OR (length(qualify_monthly_decimal) BETWEEN 1 AND 256
      AND qualify_monthly_decimal NOT GLOB '*[^0-9]*'
      AND (qualify_monthly_decimal = '0' OR substr(qualify_monthly_decimal, 1, 1) <> '0'))),
  qualify_yearly_decimal TEXT CHECK (qualify_yearly_decimal IS NULL
      OR (length(qualify_yearly_decimal) BETWEEN 1 AND 256
      AND qualify_yearly_decimal NOT GLOB '*[^0-9]*'
      AND (qualify_yearly_decimal = '0' OR substr(qualify_yearly_decimal, 1, 1) <> '0'))),
  no_club INTEGER NOT NULL CHECK (no_club IN (0, 1)),
  bronze_club INTEGER NOT NULL CHECK (bronze_club IN (0, 1)),
  silver_club INTEGER NOT NULL CHECK (silver_club IN (0, 1)),
  gold_club INTEGER NOT NULL CHECK (gold_club IN (0, 1)),
  platinum_club INTEGER NOT NULL CHECK (platinum_club IN (0, 1)),
  diamond_club INTEGER NOT NULL CHECK (diamond_club IN (0, 1)),
  products_json TEXT CHECK (products_json IS NULL
      OR (length(products_json) <= 2097152 AND json_valid(products_json))),
  translations_json TEXT CHECK (translations_json IS NULL
      OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_coupon_projections_active)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE INDEX idx_coupon_projections_active
    ON coupon_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_coupon_projections_remote_updated)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE INDEX idx_coupon_projections_remote_updated
    ON coupon_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(offer_projections)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TABLE offer_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  max_uses_decimal TEXT NOT NULL CHECK (length(max_uses_decimal) BETWEEN 1 AND 256
      AND max_uses_decimal NOT GLOB '*[^0-9]*'
      AND (max_uses_decimal = '0' OR substr(max_uses_decimal, 1, 1) <> '0')),
  used_count_decimal TEXT NOT NULL CHECK (length(used_count_decimal) BETWEEN 1 AND 256
      AND used_count_decimal NOT GLOB '*[^0-9]*'
      AND (used_count_decimal = '0' OR substr(used_count_decimal, 1, 1) <> '0')),
  amount_usage_decimal TEXT NOT NULL CHECK (length(amount_usage_decimal) BETWEEN 1 AND 256
      AND amount_usage_decimal NOT GLOB '*[^0-9.]*'
      AND amount_usage_decimal NOT LIKE '%.%.%'
      AND substr(amount_usage_decimal, 1, 1) <> '.'
      AND substr(amount_usage_decimal, -1, 1) <> '.'
      AND (amount_usage_decimal = '0' OR substr(amount_usage_decimal, 1, 1) <> '0'
        OR substr(amount_usage_decimal, 1, 2) = '0.')
      AND (instr(amount_usage_decimal, '.') = 0 OR substr(amount_usage_decimal, -1, 1) <> '0')),
  per_order_decimal TEXT CHECK (per_order_decimal IS NULL
      OR (length(per_order_decimal) BETWEEN 1 AND 256
      AND per_order_decimal NOT GLOB '*[^0-9]*'
      AND (per_order_decimal = '0' OR substr(per_order_decimal, 1, 1) <> '0'))),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  starts_at TEXT CHECK (starts_at IS NULL OR length(starts_at) BETWEEN 1 AND 64),
  ends_at TEXT CHECK (ends_at IS NULL OR length(ends_at) BETWEEN 1 AND 64),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  min_quantity_decimal TEXT NOT NULL CHECK (length(min_quantity_decimal) BETWEEN 1 AND 256
      AND min_quantity_decimal NOT GLOB '*[^0-9]*'
      AND (min_quantity_decimal = '0' OR substr(min_quantity_decimal, 1, 1) <> '0')),
  min_purchase_decimal TEXT NOT NULL CHECK (length(min_purchase_decimal) BETWEEN 1 AND 256
      AND min_purchase_decimal NOT GLOB '*[^0-9.]*'
      AND min_purchase_decimal NOT LIKE '%.%.%'
      AND substr(min_purchase_decimal, 1, 1) <> '.'
      AND substr(min_purchase_decimal, -1, 1) <> '.'
      AND (min_purchase_decimal = '0' OR substr(min_purchase_decimal, 1, 1) <> '0'
        OR substr(min_purchase_decimal, 1, 2) = '0.')
      AND (instr(min_purchase_decimal, '.') = 0 OR substr(min_purchase_decimal, -1, 1) <> '0')),
  buy_products_json TEXT CHECK (buy_products_json IS NULL
      OR (length(buy_products_json) <= 2097152 AND json_valid(buy_products_json))),
  get_products_json TEXT CHECK (get_products_json IS NULL
      OR (length(get_products_json) <= 2097152 AND json_valid(get_products_json))),
  percent_decimal TEXT NOT NULL CHECK (length(percent_decimal) BETWEEN 1 AND 256
      AND percent_decimal NOT GLOB '*[^0-9]*'
      AND (percent_decimal = '0' OR substr(percent_decimal, 1, 1) <> '0')),
  translations_json TEXT CHECK (translations_json IS NULL
      OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_offer_projections_active)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_offer_projections_active
    ON offer_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_offer_projections_remote_updated)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_offer_projections_remote_updated
    ON offer_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(cashback_projections)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TABLE cashback_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  total_cashback_decimal TEXT NOT NULL CHECK (length(total_cashback_decimal) BETWEEN 1 AND 256
      AND total_cashback_decimal NOT GLOB '*[^0-9.]*'
      AND total_cashback_decimal NOT LIKE '%.%.%'
      AND substr(total_cashback_decimal, 1, 1) <> '.'
      AND substr(total_cashback_decimal, -1, 1) <> '.'
      AND (total_cashback_decimal = '0' OR substr(total_cashback_decimal, 1, 1) <> '0'
        OR substr(total_cashback_decimal, 1, 2) = '0.')
      AND (instr(total_cashback_decimal, '.') = 0 OR substr(total_cashback_decimal, -1, 1) <> '0')),
  percent_decimal TEXT NOT NULL CHECK (length(percent_decimal) BETWEEN 1 AND 256
      AND percent_decimal NOT GLOB '*[^0-9]*'
      AND (percent_decimal = '0' OR substr(percent_decimal, 1, 1) <> '0')),
  limit_decimal TEXT NOT NULL CHECK (length(limit_decimal) BETWEEN 1 AND 256
      AND limit_decimal NOT GLOB '*[^0-9.]*'
      AND limit_decimal NOT LIKE '%.%.%'
      AND substr(limit_decimal, 1, 1) <> '.'
      AND substr(limit_decimal, -1, 1) <> '.'
      AND (limit_decimal = '0' OR substr(limit_decimal, 1, 1) <> '0'
        OR substr(limit_decimal, 1, 2) = '0.')
      AND (instr(limit_decimal, '.') = 0 OR substr(limit_decimal, -1, 1) <> '0')),
  is_boosted INTEGER NOT NULL CHECK (is_boosted IN (0, 1)),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  starts_at TEXT CHECK (starts_at IS NULL OR length(starts_at) BETWEEN 1 AND 64),
  ends_at TEXT CHECK (ends_at IS NULL OR length(ends_at) BETWEEN 1 AND 64),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  qualifies INTEGER NOT NULL CHECK (qualifies IN (0, 1)),
  only_first_buy INTEGER NOT NULL CHECK (only_first_buy IN (0, 1)),
  min_purchase_decimal TEXT NOT NULL CHECK (length(min_purchase_decimal) BETWEEN 1 AND 256
      AND min_purchase_decimal NOT GLOB '*[^0-9.]*'
      AND min_purchase_decimal NOT LIKE '%.%.%'
      AND substr(min_purchase_decimal, 1, 1) <> '.'
      AND substr(min_purchase_decimal, -1, 1) <> '.'
      AND (min_purchase_decimal = '0' OR substr(min_purchase_decimal, 1, 1) <> '0'
        OR substr(min_purchase_decimal, 1, 2) = '0.')
      AND (instr(min_purchase_decimal, '.') = 0 OR substr(min_purchase_decimal, -1, 1) <> '0')),
  no_club INTEGER NOT NULL CHECK (no_club IN (0, 1)),
  bronze_club INTEGER NOT NULL CHECK (bronze_club IN (0, 1)),
  silver_club INTEGER NOT NULL CHECK (silver_club IN (0, 1)),
  gold_club INTEGER NOT NULL CHECK (gold_club IN (0, 1)),
  platinum_club INTEGER NOT NULL CHECK (platinum_club IN (0, 1)),
  diamond_club INTEGER NOT NULL CHECK (diamond_club IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_cashback_projections_active)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE INDEX idx_cashback_projections_active
    ON cashback_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_cashback_projections_remote_updated)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE INDEX idx_cashback_projections_remote_updated
    ON cashback_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(lottery_projections)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TABLE lottery_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  quantity_decimal TEXT NOT NULL CHECK (length(quantity_decimal) BETWEEN 1 AND 256
      AND quantity_decimal NOT GLOB '*[^0-9]*'
      AND (quantity_decimal = '0' OR substr(quantity_decimal, 1, 1) <> '0')),
  win_count_decimal TEXT NOT NULL CHECK (length(win_count_decimal) BETWEEN 1 AND 256
      AND win_count_decimal NOT GLOB '*[^0-9]*'
      AND (win_count_decimal = '0' OR substr(win_count_decimal, 1, 1) <> '0')),
  used_count_decimal TEXT NOT NULL CHECK (length(used_count_decimal) BETWEEN 1 AND 256
      AND used_count_decimal NOT GLOB '*[^0-9]*'
      AND (used_count_decimal = '0' OR substr(used_count_decimal, 1, 1) <> '0')),
  title TEXT NOT NULL CHECK (length(title) BETWEEN 1 AND 1024),
  description TEXT NOT NULL CHECK (length(description) <= 65536),
  color TEXT NOT NULL CHECK (length(color) BETWEEN 1 AND 32),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  chance_decimal TEXT NOT NULL CHECK (length(chance_decimal) BETWEEN 1 AND 256
      AND chance_decimal NOT GLOB '*[^0-9]*'
      AND (chance_decimal = '0' OR substr(chance_decimal, 1, 1) <> '0')),
  free_for_first INTEGER NOT NULL CHECK (free_for_first IN (0, 1)),
  no_club INTEGER NOT NULL CHECK (no_club IN (0, 1)),
  bronze_club INTEGER NOT NULL CHECK (bronze_club IN (0, 1)),
  silver_club INTEGER NOT NULL CHECK (silver_club IN (0, 1)),
  gold_club INTEGER NOT NULL CHECK (gold_club IN (0, 1)),
  platinum_club INTEGER NOT NULL CHECK (platinum_club IN (0, 1)),
  diamond_club INTEGER NOT NULL CHECK (diamond_club IN (0, 1)),
  amount_decimal TEXT NOT NULL CHECK (length(amount_decimal) BETWEEN 1 AND 256
      AND amount_decimal NOT GLOB '*[^0-9.]*'
      AND amount_decimal NOT LIKE '%.%.%'
      AND substr(amount_decimal, 1, 1) <> '.'
      AND substr(amount_decimal, -1, 1) <> '.'
      AND (amount_decimal = '0' OR substr(amount_decimal, 1, 1) <> '0'
        OR substr(amount_decimal, 1, 2) = '0.')
      AND (instr(amount_decimal, '.') = 0 OR substr(amount_decimal, -1, 1) <> '0')),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  discount_decimal TEXT NOT NULL CHECK (length(discount_decimal) BETWEEN 1 AND 256
      AND discount_decimal NOT GLOB '*[^0-9]*'
      AND (discount_decimal = '0' OR substr(discount_decimal, 1, 1) <> '0')),
  discount_limit_decimal TEXT NOT NULL CHECK (length(discount_limit_decimal) BETWEEN 1 AND 256
      AND discount_limit_decimal NOT GLOB '*[^0-9.]*'
      AND discount_limit_decimal NOT LIKE '%.%.%'
      AND substr(discount_limit_decimal, 1, 1) <> '.'
      AND substr(discount_limit_decimal, -1, 1) <> '.'
      AND (discount_limit_decimal = '0' OR substr(discount_limit_decimal, 1, 1) <> '0'
        OR substr(discount_limit_decimal, 1, 2) = '0.')
      AND (instr(discount_limit_decimal, '.') = 0 OR substr(discount_limit_decimal, -1, 1) <> '0')),
  product_id TEXT CHECK (product_id IS NULL OR length(product_id) BETWEEN 1 AND 128),
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  card_type_id TEXT CHECK (card_type_id IS NULL OR length(card_type_id) BETWEEN 1 AND 128),
  translations_json TEXT CHECK (translations_json IS NULL
      OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_lottery_projections_active)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE INDEX idx_lottery_projections_active
    ON lottery_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_lottery_projections_product)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE INDEX idx_lottery_projections_product
    ON lottery_projections (account_id, shop_id, product_id, variant_id, id))qvsql"},
    {"index", R"qvsql(idx_lottery_projections_remote_updated)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE INDEX idx_lottery_projections_remote_updated
    ON lottery_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(gift_card_type_projections)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE TABLE gift_card_type_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT CHECK (product_id IS NULL OR length(product_id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  color TEXT NOT NULL CHECK (length(color) BETWEEN 1 AND 32),
  background_reference TEXT CHECK (background_reference IS NULL OR length(background_reference) <= 16384),
  amount_decimal TEXT NOT NULL CHECK (length(amount_decimal) BETWEEN 1 AND 256
      AND amount_decimal NOT GLOB '*[^0-9.]*'
      AND amount_decimal NOT LIKE '%.%.%'
      AND substr(amount_decimal, 1, 1) <> '.'
      AND substr(amount_decimal, -1, 1) <> '.'
      AND (amount_decimal = '0' OR substr(amount_decimal, 1, 1) <> '0'
        OR substr(amount_decimal, 1, 2) = '0.')
      AND (instr(amount_decimal, '.') = 0 OR substr(amount_decimal, -1, 1) <> '0')),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  life_months_decimal TEXT CHECK (life_months_decimal IS NULL
      OR (length(life_months_decimal) BETWEEN 1 AND 256
      AND life_months_decimal NOT GLOB '*[^0-9]*'
      AND (life_months_decimal = '0' OR substr(life_months_decimal, 1, 1) <> '0'))),
  count_decimal TEXT NOT NULL CHECK (length(count_decimal) BETWEEN 1 AND 256
      AND count_decimal NOT GLOB '*[^0-9]*'
      AND (count_decimal = '0' OR substr(count_decimal, 1, 1) <> '0')),
  used_count_decimal TEXT NOT NULL CHECK (length(used_count_decimal) BETWEEN 1 AND 256
      AND used_count_decimal NOT GLOB '*[^0-9]*'
      AND (used_count_decimal = '0' OR substr(used_count_decimal, 1, 1) <> '0')),
  amount_paid_decimal TEXT NOT NULL CHECK (length(amount_paid_decimal) BETWEEN 1 AND 256
      AND amount_paid_decimal NOT GLOB '*[^0-9.]*'
      AND amount_paid_decimal NOT LIKE '%.%.%'
      AND substr(amount_paid_decimal, 1, 1) <> '.'
      AND substr(amount_paid_decimal, -1, 1) <> '.'
      AND (amount_paid_decimal = '0' OR substr(amount_paid_decimal, 1, 1) <> '0'
        OR substr(amount_paid_decimal, 1, 2) = '0.')
      AND (instr(amount_paid_decimal, '.') = 0 OR substr(amount_paid_decimal, -1, 1) <> '0')),
  translations_json TEXT CHECK (translations_json IS NULL
      OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_gift_card_type_projections_active)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE INDEX idx_gift_card_type_projections_active
    ON gift_card_type_projections (account_id, shop_id, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_gift_card_type_projections_product)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE INDEX idx_gift_card_type_projections_product
    ON gift_card_type_projections (account_id, shop_id, product_id, id))qvsql"},
    {"index", R"qvsql(idx_gift_card_type_projections_remote_updated)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE INDEX idx_gift_card_type_projections_remote_updated
    ON gift_card_type_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(warehouse_projections)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE TABLE warehouse_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  title TEXT CHECK (title IS NULL OR length(title) <= 256),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR
    (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_warehouse_projections_vendor)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE INDEX idx_warehouse_projections_vendor
  ON warehouse_projections (account_id, shop_id, vendor_id, id)
  WHERE vendor_id IS NOT NULL AND deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_warehouse_projections_remote_updated)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE INDEX idx_warehouse_projections_remote_updated
  ON warehouse_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(logistic_profile_projections)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE TABLE logistic_profile_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  user_id TEXT CHECK (user_id IS NULL OR length(user_id) BETWEEN 1 AND 128),
  profile_type TEXT NOT NULL
    CHECK (profile_type IN ('WARRANTY', 'RETURN_POLICY', 'GUIDE', 'SHIPPING')),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR
    (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_logistic_profile_projections_type)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_logistic_profile_projections_type
  ON logistic_profile_projections (account_id, shop_id, profile_type, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_logistic_profile_projections_remote_updated)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_logistic_profile_projections_remote_updated
  ON logistic_profile_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(transportation_projections)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TABLE transportation_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  transportation_type TEXT NOT NULL CHECK (transportation_type IN ('Motorbike', 'Car',
    'CargoSmall', 'Cargo', 'Truck', 'PostFast', 'Post', 'Airplane', 'Bicycle', 'Global',
    'Pickup')),
  is_enabled INTEGER NOT NULL DEFAULT 0 CHECK (is_enabled IN (0, 1)),
  distance_decimal TEXT NOT NULL DEFAULT '10'
    CHECK (length(distance_decimal) BETWEEN 1 AND 192),
  max_weight_decimal TEXT NOT NULL DEFAULT '20'
    CHECK (length(max_weight_decimal) BETWEEN 1 AND 192),
  max_width_decimal TEXT NOT NULL DEFAULT '100'
    CHECK (length(max_width_decimal) BETWEEN 1 AND 192),
  max_length_decimal TEXT NOT NULL DEFAULT '100'
    CHECK (length(max_length_decimal) BETWEEN 1 AND 192),
  max_height_decimal TEXT NOT NULL DEFAULT '100'
    CHECK (length(max_height_decimal) BETWEEN 1 AND 192),
  eta TEXT NOT NULL DEFAULT 'weekday-timeframe' CHECK (eta IN ('weekday-timeframe',
    'weekday', 'timeframe', 'date', 'date-time', 'none')),
  etd_hours INTEGER NOT NULL DEFAULT 0 CHECK (etd_hours >= 0),
  days_json TEXT NOT NULL DEFAULT '[]' CHECK (length(days_json) <= 1048576 AND
    CASE WHEN json_valid(days_json) THEN json_type(days_json) = 'array' ELSE 0 END),
  time_spans_json TEXT NOT NULL DEFAULT '[]' CHECK (length(time_spans_json) <= 1048576 AND
    CASE WHEN json_valid(time_spans_json) THEN json_type(time_spans_json) = 'array'
    ELSE 0 END),
  includes_holidays INTEGER NOT NULL DEFAULT 0 CHECK (includes_holidays IN (0, 1)),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 3 AND 16),
  base_cost_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(base_cost_decimal) BETWEEN 1 AND 192),
  distance_coefficient_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(distance_coefficient_decimal) BETWEEN 1 AND 192),
  weight_coefficient_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(weight_coefficient_decimal) BETWEEN 1 AND 192),
  price_coefficient_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(price_coefficient_decimal) BETWEEN 1 AND 192),
  distance_weight_coefficient_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(distance_weight_coefficient_decimal) BETWEEN 1 AND 192),
  has_free_shipping INTEGER NOT NULL DEFAULT 0 CHECK (has_free_shipping IN (0, 1)),
  free_shipping_limit_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(free_shipping_limit_decimal) BETWEEN 1 AND 192),
  supports_cod INTEGER NOT NULL DEFAULT 0 CHECK (supports_cod IN (0, 1)),
  supports_sod INTEGER NOT NULL DEFAULT 0 CHECK (supports_sod IN (0, 1)),
  title TEXT CHECK (title IS NULL OR length(title) <= 256),
  logo_reference TEXT CHECK (logo_reference IS NULL OR length(logo_reference) <= 16384),
  is_marketplace INTEGER NOT NULL DEFAULT 0 CHECK (is_marketplace IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR
    (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, transportation_type),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_transportation_projections_active_type)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_projections_active_type
  ON transportation_projections (account_id, shop_id, transportation_type, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_transportation_projections_remote_updated)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_projections_remote_updated
  ON transportation_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(property_set_projections)qvsql", R"qvsql(property_set_projections)qvsql",
     R"qvsql(CREATE TABLE property_set_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  user_id TEXT CHECK (user_id IS NULL OR length(user_id) BETWEEN 1 AND 128),
  title TEXT NOT NULL CHECK (length(title) BETWEEN 1 AND 1024),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  variants_json TEXT CHECK (variants_json IS NULL OR
    (length(variants_json) <= 8388608 AND json_valid(variants_json))),
  fields_json TEXT CHECK (fields_json IS NULL OR
    (length(fields_json) <= 8388608 AND json_valid(fields_json))),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  translations_json TEXT CHECK (translations_json IS NULL OR
    (length(translations_json) <= 8388608 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR
    (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_property_set_projections_active_title)qvsql", R"qvsql(property_set_projections)qvsql",
     R"qvsql(CREATE INDEX idx_property_set_projections_active_title
  ON property_set_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_property_set_projections_cluster)qvsql", R"qvsql(property_set_projections)qvsql",
     R"qvsql(CREATE INDEX idx_property_set_projections_cluster
  ON property_set_projections (account_id, shop_id, cluster_id, id)
  WHERE cluster_id IS NOT NULL AND deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_property_set_projections_remote_updated)qvsql", R"qvsql(property_set_projections)qvsql",
     R"qvsql(CREATE INDEX idx_property_set_projections_remote_updated
  ON property_set_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(customer_projections)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TABLE customer_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  source TEXT NOT NULL CHECK (source IN ('customer', 'vendor')),
  name_masked TEXT CHECK (name_masked IS NULL OR length(name_masked) <= 1024),
  email_masked TEXT CHECK (email_masked IS NULL OR length(email_masked) <= 1024),
  phone_masked TEXT CHECK (phone_masked IS NULL OR length(phone_masked) <= 256),
  country_code TEXT CHECK (country_code IS NULL OR length(country_code) = 2),
  loyalty_level TEXT CHECK (loyalty_level IS NULL OR loyalty_level IN ('BRONZE', 'SILVER', 'GOLD', 'PLATINUM', 'DIAMOND')),
  is_subscribed INTEGER NOT NULL CHECK (is_subscribed IN (0, 1)),
  currency TEXT CHECK (currency IS NULL OR length(currency) BETWEEN 3 AND 16),
  last_login_at TEXT CHECK (last_login_at IS NULL OR length(last_login_at) BETWEEN 1 AND 64),
  last_purchase_at TEXT CHECK (last_purchase_at IS NULL OR length(last_purchase_at) BETWEEN 1 AND 64),
  chips INTEGER NOT NULL DEFAULT 0 CHECK (chips >= 0),
  has_access INTEGER NOT NULL CHECK (has_access IN (0, 1)),
  is_banned INTEGER NOT NULL CHECK (is_banned IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND CASE WHEN json_valid(public_attributes_json) THEN json_type(public_attributes_json) IN ('array', 'object') ELSE 0 END)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, buyer_identity_secure_payload BLOB CHECK (buyer_identity_secure_payload IS NULL OR length(buyer_identity_secure_payload) BETWEEN 58 AND 4096), buyer_identity_secure_key_version INTEGER CHECK (buyer_identity_secure_key_version IS NULL OR buyer_identity_secure_key_version > 0),
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_customer_projections_active_level)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_customer_projections_active_level ON customer_projections (account_id, shop_id, loyalty_level, id) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_customer_projections_purchase)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_customer_projections_purchase ON customer_projections (account_id, shop_id, last_purchase_at DESC, id) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_customer_projections_remote_updated)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_customer_projections_remote_updated ON customer_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(review_projections)qvsql", R"qvsql(review_projections)qvsql",
     R"qvsql(CREATE TABLE review_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  source TEXT NOT NULL CHECK (source IN ('facebook', 'google')),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) BETWEEN 1 AND 16384),
  rating INTEGER CHECK (rating IS NULL OR rating BETWEEN 1 AND 5),
  sentiment TEXT CHECK (sentiment IS NULL OR sentiment IN ('Positive', 'Neutral', 'Negative')),
  has_body INTEGER NOT NULL CHECK (has_body IN (0, 1)),
  reviewer_name_masked TEXT CHECK (reviewer_name_masked IS NULL OR length(reviewer_name_masked) <= 1024),
  reviewer_email_masked TEXT CHECK (reviewer_email_masked IS NULL OR length(reviewer_email_masked) <= 1024),
  is_approved INTEGER NOT NULL CHECK (is_approved IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND CASE WHEN json_valid(public_attributes_json) THEN json_type(public_attributes_json) IN ('array', 'object') ELSE 0 END)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_review_projections_moderation)qvsql", R"qvsql(review_projections)qvsql",
     R"qvsql(CREATE INDEX idx_review_projections_moderation ON review_projections (account_id, shop_id, is_approved, sentiment, rating, id) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_review_projections_source)qvsql", R"qvsql(review_projections)qvsql",
     R"qvsql(CREATE INDEX idx_review_projections_source ON review_projections (account_id, shop_id, source, remote_created_at DESC, id) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_review_projections_remote_updated)qvsql", R"qvsql(review_projections)qvsql",
     R"qvsql(CREATE INDEX idx_review_projections_remote_updated ON review_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(shop_logging_projections)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE TABLE shop_logging_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  trigger_kind TEXT NOT NULL CHECK (trigger_kind IN ('SYSTEM', 'ADMIN', 'CUSTOMER', 'EXTERNAL')),
  log_type TEXT NOT NULL CHECK (log_type IN ('LOG', 'WARNING', 'ERROR')),
  officer_id TEXT CHECK (officer_id IS NULL OR length(officer_id) BETWEEN 1 AND 128),
  customer_id TEXT CHECK (customer_id IS NULL OR length(customer_id) BETWEEN 1 AND 128),
  product_id TEXT CHECK (product_id IS NULL OR length(product_id) BETWEEN 1 AND 128),
  code INTEGER NOT NULL CHECK (code >= 0),
  action_name TEXT NOT NULL CHECK (length(action_name) BETWEEN 1 AND 64),
  has_message INTEGER NOT NULL CHECK (has_message IN (0, 1)),
  has_link INTEGER NOT NULL CHECK (has_link IN (0, 1)),
  flagged_at TEXT CHECK (flagged_at IS NULL OR length(flagged_at) BETWEEN 1 AND 64),
  remote_created_at TEXT NOT NULL CHECK (length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  retention_expires_at TEXT NOT NULL CHECK (length(retention_expires_at) BETWEEN 1 AND 64),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_shop_logging_projections_retention)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_logging_projections_retention ON shop_logging_projections (account_id, shop_id, retention_expires_at, id))qvsql"},
    {"index", R"qvsql(idx_shop_logging_projections_activity)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_logging_projections_activity ON shop_logging_projections (account_id, shop_id, trigger_kind, log_type, remote_created_at DESC, id))qvsql"},
    {"index", R"qvsql(idx_shop_logging_projections_customer)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_logging_projections_customer ON shop_logging_projections (account_id, shop_id, customer_id, remote_created_at DESC, id) WHERE customer_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_shop_logging_projections_product)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_logging_projections_product ON shop_logging_projections (account_id, shop_id, product_id, remote_created_at DESC, id) WHERE product_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_shop_logging_projections_remote_updated)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_logging_projections_remote_updated ON shop_logging_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(article_image_projections)qvsql", R"qvsql(article_image_projections)qvsql",
     R"qvsql(CREATE TABLE article_image_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  path_reference TEXT NOT NULL CHECK (length(path_reference) BETWEEN 1 AND 16384),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_article_image_projections_remote_updated)qvsql", R"qvsql(article_image_projections)qvsql",
     R"qvsql(CREATE INDEX idx_article_image_projections_remote_updated
  ON article_image_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(product_badge_projections)qvsql", R"qvsql(product_badge_projections)qvsql",
     R"qvsql(CREATE TABLE product_badge_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  match_pattern TEXT CHECK (match_pattern IS NULL OR length(match_pattern) <= 8192),
  target_link TEXT CHECK (target_link IS NULL OR length(target_link) <= 16384),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(valuation_projections)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE TABLE valuation_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  title TEXT NOT NULL CHECK (length(title) <= 8192),
  structure_json TEXT NOT NULL
    CHECK (length(structure_json) <= 8388608 AND json_valid(structure_json)),
  conditions_json TEXT
    CHECK (conditions_json IS NULL
           OR (length(conditions_json) <= 2097152 AND json_valid(conditions_json))),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(variant_asset_projections)qvsql", R"qvsql(variant_asset_projections)qvsql",
     R"qvsql(CREATE TABLE variant_asset_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  asset_name TEXT NOT NULL CHECK (length(asset_name) BETWEEN 1 AND 1024),
  size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
  path_reference TEXT NOT NULL CHECK (length(path_reference) BETWEEN 1 AND 16384),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(product_include_projections)qvsql", R"qvsql(product_include_projections)qvsql",
     R"qvsql(CREATE TABLE product_include_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  code TEXT NOT NULL CHECK (length(code) BETWEEN 1 AND 256),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  title TEXT NOT NULL CHECK (length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  external_url TEXT CHECK (external_url IS NULL OR length(external_url) <= 16384),
  storefront_path TEXT CHECK (storefront_path IS NULL OR length(storefront_path) <= 16384),
  page_id TEXT CHECK (page_id IS NULL OR length(page_id) BETWEEN 1 AND 128),
  theme_code TEXT CHECK (theme_code IS NULL OR length(theme_code) <= 128),
  augment_json TEXT
    CHECK (augment_json IS NULL OR (length(augment_json) <= 8388608 AND json_valid(augment_json))),
  translations_json TEXT
    CHECK (translations_json IS NULL
           OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(map_tag_projections)qvsql", R"qvsql(map_tag_projections)qvsql",
     R"qvsql(CREATE TABLE map_tag_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  tags_json TEXT
    CHECK (tags_json IS NULL OR (length(tags_json) <= 2097152 AND json_valid(tags_json))),
  title TEXT NOT NULL CHECK (length(title) <= 8192),
  country_code TEXT CHECK (country_code IS NULL OR length(country_code) <= 8),
  state_name TEXT CHECK (state_name IS NULL OR length(state_name) <= 1024),
  city_name TEXT CHECK (city_name IS NULL OR length(city_name) <= 1024),
  latitude_decimal TEXT
    CHECK (latitude_decimal IS NULL OR length(latitude_decimal) BETWEEN 1 AND 256),
  longitude_decimal TEXT
    CHECK (longitude_decimal IS NULL OR length(longitude_decimal) BETWEEN 1 AND 256),
  range_decimal TEXT CHECK (range_decimal IS NULL OR length(range_decimal) BETWEEN 1 AND 256),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(box_projections)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE TABLE box_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(name) <= 8192),
  length_decimal TEXT NOT NULL CHECK (length(length_decimal) BETWEEN 1 AND 256),
  width_decimal TEXT NOT NULL CHECK (length(width_decimal) BETWEEN 1 AND 256),
  height_decimal TEXT NOT NULL CHECK (length(height_decimal) BETWEEN 1 AND 256),
  weight_decimal TEXT CHECK (weight_decimal IS NULL OR length(weight_decimal) BETWEEN 1 AND 256),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_box_projections_remote_updated)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE INDEX idx_box_projections_remote_updated
  ON box_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(page_element_projections)qvsql", R"qvsql(page_element_projections)qvsql",
     R"qvsql(CREATE TABLE page_element_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  title TEXT NOT NULL CHECK (length(title) <= 8192),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  section_text TEXT NOT NULL CHECK (length(section_text) <= 8388608),
  tags_json TEXT CHECK (tags_json IS NULL OR (length(tags_json) <= 2097152 AND json_valid(tags_json))),
  is_published INTEGER NOT NULL CHECK (is_published IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_page_element_projections_remote_updated)qvsql", R"qvsql(page_element_projections)qvsql",
     R"qvsql(CREATE INDEX idx_page_element_projections_remote_updated ON page_element_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(popup_projections)qvsql", R"qvsql(popup_projections)qvsql",
     R"qvsql(CREATE TABLE popup_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  is_published INTEGER NOT NULL CHECK (is_published IN (0, 1)),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  direction TEXT CHECK (direction IS NULL OR length(direction) <= 32),
  content_json TEXT CHECK (content_json IS NULL OR (length(content_json) <= 8388608 AND json_valid(content_json))),
  visit_count INTEGER NOT NULL DEFAULT 0 CHECK (visit_count >= 0),
  transition_code TEXT CHECK (transition_code IS NULL OR length(transition_code) <= 128),
  position_code TEXT CHECK (position_code IS NULL OR length(position_code) <= 128),
  style_json TEXT CHECK (style_json IS NULL OR (length(style_json) <= 2097152 AND json_valid(style_json))),
  registered_filter TEXT CHECK (registered_filter IS NULL OR length(registered_filter) <= 64),
  purchased_filter TEXT CHECK (purchased_filter IS NULL OR length(purchased_filter) <= 64),
  sex_filter TEXT CHECK (sex_filter IS NULL OR length(sex_filter) <= 32),
  minimum_age INTEGER NOT NULL DEFAULT 0 CHECK (minimum_age >= 0),
  levels_json TEXT CHECK (levels_json IS NULL OR (length(levels_json) <= 2097152 AND json_valid(levels_json))),
  countries_json TEXT CHECK (countries_json IS NULL OR (length(countries_json) <= 2097152 AND json_valid(countries_json))),
  delay_seconds INTEGER NOT NULL DEFAULT 0 CHECK (delay_seconds >= 0),
  is_repeatable INTEGER NOT NULL CHECK (is_repeatable IN (0, 1)),
  interval_hours INTEGER NOT NULL DEFAULT 0 CHECK (interval_hours >= 0),
  auto_hide_seconds INTEGER CHECK (auto_hide_seconds IS NULL OR auto_hide_seconds >= 0),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_popup_projections_active)qvsql", R"qvsql(popup_projections)qvsql",
     R"qvsql(CREATE INDEX idx_popup_projections_active ON popup_projections (account_id, shop_id, is_published, remote_updated_at DESC, id) WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(menu_projections)qvsql", R"qvsql(menu_projections)qvsql",
     R"qvsql(CREATE TABLE menu_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  menu_type TEXT NOT NULL CHECK (length(menu_type) BETWEEN 1 AND 64),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  menu_json TEXT CHECK (menu_json IS NULL OR (length(menu_json) <= 8388608 AND json_valid(menu_json))),
  translations_json TEXT CHECK (translations_json IS NULL OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"table", R"qvsql(tax_profile_projections)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE TABLE tax_profile_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 1024),
  label TEXT CHECK (label IS NULL OR length(label) <= 8192),
  icon_reference TEXT CHECK (icon_reference IS NULL OR length(icon_reference) <= 16384),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  prices_include_tax INTEGER NOT NULL CHECK (prices_include_tax IN (0, 1)),
  taxes_shipping INTEGER NOT NULL CHECK (taxes_shipping IN (0, 1)),
  uses_fixed_rates INTEGER NOT NULL CHECK (uses_fixed_rates IN (0, 1)),
  pos_prices_include_tax INTEGER NOT NULL CHECK (pos_prices_include_tax IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_tax_profile_projections_active)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_tax_profile_projections_active
  ON tax_profile_projections (account_id, shop_id, is_enabled DESC, name COLLATE NOCASE, id))qvsql"},
    {"index", R"qvsql(idx_tax_profile_projections_remote_updated)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_tax_profile_projections_remote_updated
  ON tax_profile_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(shop_profile_projections)qvsql", R"qvsql(shop_profile_projections)qvsql",
     R"qvsql(CREATE TABLE shop_profile_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  profile_type TEXT NOT NULL CHECK (length(profile_type) BETWEEN 1 AND 128),
  body TEXT CHECK (body IS NULL OR length(body) <= 4194304),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, profile_type),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_shop_profile_projections_remote_updated)qvsql", R"qvsql(shop_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_profile_projections_remote_updated
  ON shop_profile_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(shop_preference_projections)qvsql", R"qvsql(shop_preference_projections)qvsql",
     R"qvsql(CREATE TABLE shop_preference_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  order_enabled INTEGER NOT NULL CHECK (order_enabled IN (0, 1)),
  return_enabled INTEGER NOT NULL CHECK (return_enabled IN (0, 1)),
  pos_enabled INTEGER NOT NULL CHECK (pos_enabled IN (0, 1)),
  velmora_enabled INTEGER NOT NULL CHECK (velmora_enabled IN (0, 1)),
  report_enabled INTEGER NOT NULL CHECK (report_enabled IN (0, 1)),
  bulk_enabled INTEGER NOT NULL CHECK (bulk_enabled IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_shop_preference_projections_remote_updated)qvsql", R"qvsql(shop_preference_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_preference_projections_remote_updated
  ON shop_preference_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(faq_projections)qvsql", R"qvsql(faq_projections)qvsql",
     R"qvsql(CREATE TABLE faq_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  priority INTEGER NOT NULL DEFAULT 0 CHECK (priority BETWEEN -1000000000 AND 1000000000),
  tag TEXT CHECK (tag IS NULL OR length(tag) <= 1024),
  has_answer INTEGER NOT NULL CHECK (has_answer IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_faq_projections_active_priority)qvsql", R"qvsql(faq_projections)qvsql",
     R"qvsql(CREATE INDEX idx_faq_projections_active_priority
  ON faq_projections (account_id, shop_id, priority DESC, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_faq_projections_active_tag)qvsql", R"qvsql(faq_projections)qvsql",
     R"qvsql(CREATE INDEX idx_faq_projections_active_tag
  ON faq_projections (account_id, shop_id, tag COLLATE NOCASE, priority DESC, id)
  WHERE deleted_at IS NULL AND tag IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_faq_projections_remote_updated)qvsql", R"qvsql(faq_projections)qvsql",
     R"qvsql(CREATE INDEX idx_faq_projections_remote_updated
  ON faq_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(email_campaign_projections)qvsql", R"qvsql(email_campaign_projections)qvsql",
     R"qvsql(CREATE TABLE email_campaign_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  in_queue INTEGER NOT NULL CHECK (in_queue IN (0, 1)),
  approval_status TEXT CHECK (approval_status IS NULL OR length(approval_status) BETWEEN 1 AND 64),
  is_sent INTEGER NOT NULL CHECK (is_sent IN (0, 1)),
  schedule_at TEXT CHECK (schedule_at IS NULL OR length(schedule_at) BETWEEN 1 AND 64),
  sends INTEGER NOT NULL CHECK (sends >= 0),
  delivers INTEGER NOT NULL CHECK (delivers >= 0),
  views INTEGER NOT NULL CHECK (views >= 0),
  clicks INTEGER NOT NULL CHECK (clicks >= 0),
  buys INTEGER NOT NULL CHECK (buys >= 0),
  amount_buy_decimal TEXT CHECK (amount_buy_decimal IS NULL OR length(amount_buy_decimal) BETWEEN 1 AND 192),
  currency TEXT CHECK (currency IS NULL OR length(currency) BETWEEN 3 AND 16),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  has_content INTEGER NOT NULL CHECK (has_content IN (0, 1)),
  has_filter INTEGER NOT NULL CHECK (has_filter IN (0, 1)),
  has_error INTEGER NOT NULL CHECK (has_error IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_email_campaign_status)qvsql", R"qvsql(email_campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_email_campaign_status
  ON email_campaign_projections (account_id, shop_id, is_sent, schedule_at, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_email_campaign_updated)qvsql", R"qvsql(email_campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_email_campaign_updated
  ON email_campaign_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(mail_template_projections)qvsql", R"qvsql(mail_template_projections)qvsql",
     R"qvsql(CREATE TABLE mail_template_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  code TEXT NOT NULL CHECK (length(code) BETWEEN 1 AND 64),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  has_category INTEGER NOT NULL CHECK (has_category IN (0, 1)),
  header_image_reference TEXT CHECK (header_image_reference IS NULL OR length(header_image_reference) BETWEEN 1 AND 16384),
  footer_image_reference TEXT CHECK (footer_image_reference IS NULL OR length(footer_image_reference) BETWEEN 1 AND 16384),
  show_header_logo INTEGER NOT NULL CHECK (show_header_logo IN (0, 1)),
  has_message INTEGER NOT NULL CHECK (has_message IN (0, 1)),
  has_error INTEGER NOT NULL CHECK (has_error IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, code),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_mail_template_enabled)qvsql", R"qvsql(mail_template_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mail_template_enabled
  ON mail_template_projections (account_id, shop_id, is_enabled, code))qvsql"},
    {"table", R"qvsql(mail_service_projections)qvsql", R"qvsql(mail_service_projections)qvsql",
     R"qvsql(CREATE TABLE mail_service_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  driver TEXT CHECK (driver IS NULL OR length(driver) BETWEEN 1 AND 64),
  port INTEGER CHECK (port IS NULL OR port BETWEEN 1 AND 65535),
  encryption_mode TEXT CHECK (encryption_mode IS NULL OR length(encryption_mode) <= 64),
  error_count INTEGER NOT NULL CHECK (error_count >= 0),
  has_contact_config INTEGER NOT NULL CHECK (has_contact_config IN (0, 1)),
  has_error INTEGER NOT NULL CHECK (has_error IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_mail_service_shop)qvsql", R"qvsql(mail_service_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_mail_service_shop
  ON mail_service_projections (account_id, shop_id))qvsql"},
    {"table", R"qvsql(sms_template_projections)qvsql", R"qvsql(sms_template_projections)qvsql",
     R"qvsql(CREATE TABLE sms_template_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  code TEXT NOT NULL CHECK (length(code) BETWEEN 1 AND 64),
  language TEXT CHECK (language IS NULL OR length(language) BETWEEN 1 AND 16),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  template_mode TEXT NOT NULL CHECK (length(template_mode) BETWEEN 1 AND 64),
  error_count INTEGER NOT NULL CHECK (error_count >= 0),
  has_message INTEGER NOT NULL CHECK (has_message IN (0, 1)),
  has_error INTEGER NOT NULL CHECK (has_error IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_sms_template_code)qvsql", R"qvsql(sms_template_projections)qvsql",
     R"qvsql(CREATE INDEX idx_sms_template_code
  ON sms_template_projections (account_id, shop_id, code, language))qvsql"},
    {"table", R"qvsql(sms_service_projections)qvsql", R"qvsql(sms_service_projections)qvsql",
     R"qvsql(CREATE TABLE sms_service_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  driver TEXT CHECK (driver IS NULL OR length(driver) BETWEEN 1 AND 64),
  service_option TEXT CHECK (service_option IS NULL OR length(service_option) <= 64),
  network TEXT CHECK (network IS NULL OR length(network) <= 128),
  error_count INTEGER NOT NULL CHECK (error_count >= 0),
  has_error INTEGER NOT NULL CHECK (has_error IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_sms_service_shop)qvsql", R"qvsql(sms_service_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_sms_service_shop
  ON sms_service_projections (account_id, shop_id))qvsql"},
    {"table", R"qvsql(notification_channel_projections)qvsql", R"qvsql(notification_channel_projections)qvsql",
     R"qvsql(CREATE TABLE notification_channel_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  owner_user_id TEXT NOT NULL CHECK (length(owner_user_id) BETWEEN 1 AND 128),
  channel TEXT NOT NULL CHECK (length(channel) BETWEEN 1 AND 64),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, owner_user_id, channel),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_notification_channel_enabled)qvsql", R"qvsql(notification_channel_projections)qvsql",
     R"qvsql(CREATE INDEX idx_notification_channel_enabled
  ON notification_channel_projections (account_id, shop_id, is_enabled, channel))qvsql"},
    {"table", R"qvsql(notification_repository_projections)qvsql", R"qvsql(notification_repository_projections)qvsql",
     R"qvsql(CREATE TABLE notification_repository_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  owner_type TEXT NOT NULL CHECK (length(owner_type) BETWEEN 1 AND 128),
  owner_id TEXT NOT NULL CHECK (length(owner_id) BETWEEN 1 AND 128),
  notification_type TEXT NOT NULL CHECK (length(notification_type) BETWEEN 1 AND 191),
  occurrence_count INTEGER NOT NULL CHECK (occurrence_count >= 0),
  is_read INTEGER NOT NULL CHECK (is_read IN (0, 1)),
  read_at TEXT CHECK (read_at IS NULL OR length(read_at) BETWEEN 1 AND 64),
  has_message INTEGER NOT NULL CHECK (has_message IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_notification_repository_unread)qvsql", R"qvsql(notification_repository_projections)qvsql",
     R"qvsql(CREATE INDEX idx_notification_repository_unread
  ON notification_repository_projections (account_id, shop_id, is_read, remote_created_at DESC, id))qvsql"},
    {"table", R"qvsql(bot_projections)qvsql", R"qvsql(bot_projections)qvsql",
     R"qvsql(CREATE TABLE bot_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  driver TEXT NOT NULL CHECK (length(driver) BETWEEN 1 AND 64),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  call_count INTEGER NOT NULL CHECK (call_count >= 0),
  has_private_config INTEGER NOT NULL CHECK (has_private_config IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, driver),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_bot_enabled)qvsql", R"qvsql(bot_projections)qvsql",
     R"qvsql(CREATE INDEX idx_bot_enabled
  ON bot_projections (account_id, shop_id, is_enabled, driver))qvsql"},
    {"table", R"qvsql(template_message_projections)qvsql", R"qvsql(template_message_projections)qvsql",
     R"qvsql(CREATE TABLE template_message_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  has_title INTEGER NOT NULL CHECK (has_title IN (0, 1)),
  has_body INTEGER NOT NULL CHECK (has_body IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_template_message_updated)qvsql", R"qvsql(template_message_projections)qvsql",
     R"qvsql(CREATE INDEX idx_template_message_updated
  ON template_message_projections (account_id, shop_id, remote_updated_at DESC, id))qvsql"},
    {"table", R"qvsql(shop_connect_projections)qvsql", R"qvsql(shop_connect_projections)qvsql",
     R"qvsql(CREATE TABLE shop_connect_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  connect_id TEXT NOT NULL CHECK (length(connect_id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  auto_confirm INTEGER NOT NULL CHECK (auto_confirm IN (0, 1)),
  is_test INTEGER NOT NULL CHECK (is_test IN (0, 1)),
  overwrite_products INTEGER NOT NULL CHECK (overwrite_products IN (0, 1)),
  is_syncing INTEGER NOT NULL CHECK (is_syncing IN (0, 1)),
  is_dispatched INTEGER NOT NULL CHECK (is_dispatched IN (0, 1)),
  shipping_enabled INTEGER NOT NULL CHECK (shipping_enabled IN (0, 1)),
  sync_at TEXT CHECK (sync_at IS NULL OR length(sync_at) BETWEEN 1 AND 64),
  expires_at TEXT CHECK (expires_at IS NULL OR length(expires_at) BETWEEN 1 AND 64),
  has_settings INTEGER NOT NULL CHECK (has_settings IN (0, 1)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, connect_id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_shop_connect_status)qvsql", R"qvsql(shop_connect_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_connect_status
  ON shop_connect_projections (account_id, shop_id, is_enabled, is_syncing, connect_id))qvsql"},
    {"table", R"qvsql(connect_log_projections)qvsql", R"qvsql(connect_log_projections)qvsql",
     R"qvsql(CREATE TABLE connect_log_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  provider_id TEXT CHECK (provider_id IS NULL OR length(provider_id) BETWEEN 1 AND 128),
  connect_id TEXT NOT NULL CHECK (length(connect_id) BETWEEN 1 AND 128),
  is_webhook INTEGER NOT NULL CHECK (is_webhook IN (0, 1)),
  event_type TEXT NOT NULL CHECK (length(event_type) BETWEEN 1 AND 64),
  http_method TEXT NOT NULL CHECK (length(http_method) BETWEEN 1 AND 16),
  is_success INTEGER NOT NULL CHECK (is_success IN (0, 1)),
  duration_ms INTEGER NOT NULL CHECK (duration_ms >= 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT NOT NULL CHECK (length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  retention_expires_at TEXT NOT NULL CHECK (length(retention_expires_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_connect_log_retention)qvsql", R"qvsql(connect_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_connect_log_retention
  ON connect_log_projections (account_id, shop_id, retention_expires_at, id))qvsql"},
    {"index", R"qvsql(idx_connect_log_status)qvsql", R"qvsql(connect_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_connect_log_status
  ON connect_log_projections (account_id, shop_id, is_success, remote_created_at DESC, id))qvsql"},
    {"table", R"qvsql(mcp_connection_projections)qvsql", R"qvsql(mcp_connection_projections)qvsql",
     R"qvsql(CREATE TABLE mcp_connection_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  agent_slug TEXT CHECK (agent_slug IS NULL OR length(agent_slug) <= 64),
  agent_name TEXT CHECK (agent_name IS NULL OR length(agent_name) <= 128),
  agent_icon_reference TEXT CHECK (agent_icon_reference IS NULL OR length(agent_icon_reference) BETWEEN 1 AND 16384),
  auth_method TEXT CHECK (auth_method IS NULL OR length(auth_method) <= 32),
  connection_status TEXT NOT NULL CHECK (length(connection_status) BETWEEN 1 AND 24),
  is_verified INTEGER NOT NULL CHECK (is_verified IN (0, 1)),
  scopes_json TEXT CHECK (scopes_json IS NULL OR (length(scopes_json) <= 65536 AND CASE WHEN json_valid(scopes_json) THEN json_type(scopes_json) = 'array' ELSE 0 END)),
  scope_count INTEGER NOT NULL CHECK (scope_count >= 0),
  mfa_verified_at TEXT CHECK (mfa_verified_at IS NULL OR length(mfa_verified_at) BETWEEN 1 AND 64),
  approved_at TEXT CHECK (approved_at IS NULL OR length(approved_at) BETWEEN 1 AND 64),
  token_expires_at TEXT CHECK (token_expires_at IS NULL OR length(token_expires_at) BETWEEN 1 AND 64),
  last_request_at TEXT CHECK (last_request_at IS NULL OR length(last_request_at) BETWEEN 1 AND 64),
  last_used_at TEXT CHECK (last_used_at IS NULL OR length(last_used_at) BETWEEN 1 AND 64),
  expires_at TEXT CHECK (expires_at IS NULL OR length(expires_at) BETWEEN 1 AND 64),
  revoked_at TEXT CHECK (revoked_at IS NULL OR length(revoked_at) BETWEEN 1 AND 64),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_mcp_connection_status)qvsql", R"qvsql(mcp_connection_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_connection_status
  ON mcp_connection_projections (account_id, shop_id, connection_status, last_used_at DESC, id))qvsql"},
    {"index", R"qvsql(idx_mcp_connection_agent)qvsql", R"qvsql(mcp_connection_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_connection_agent
  ON mcp_connection_projections (account_id, shop_id, agent_slug, id))qvsql"},
    {"table", R"qvsql(mcp_request_log_projections)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TABLE mcp_request_log_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  connection_id TEXT CHECK (connection_id IS NULL OR length(connection_id) BETWEEN 1 AND 128),
  agent_slug TEXT CHECK (agent_slug IS NULL OR length(agent_slug) <= 64),
  agent_name TEXT CHECK (agent_name IS NULL OR length(agent_name) <= 128),
  auth_method TEXT CHECK (auth_method IS NULL OR length(auth_method) <= 32),
  mcp_method TEXT CHECK (mcp_method IS NULL OR length(mcp_method) <= 160),
  tool_name TEXT CHECK (tool_name IS NULL OR length(tool_name) <= 191),
  operation TEXT CHECK (operation IS NULL OR length(operation) <= 32),
  risk TEXT CHECK (risk IS NULL OR length(risk) <= 32),
  status_code INTEGER CHECK (status_code IS NULL OR status_code BETWEEN 100 AND 599),
  is_success INTEGER NOT NULL CHECK (is_success IN (0, 1)),
  duration_ms INTEGER CHECK (duration_ms IS NULL OR duration_ms >= 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT NOT NULL CHECK (length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  retention_expires_at TEXT NOT NULL CHECK (length(retention_expires_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, search_text_id INTEGER,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_retention)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_retention
  ON mcp_request_log_projections (account_id, shop_id, retention_expires_at, id))qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_activity)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_activity
  ON mcp_request_log_projections (account_id, shop_id, is_success, operation, remote_created_at DESC, id))qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_connection)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_connection
  ON mcp_request_log_projections (account_id, shop_id, connection_id, remote_created_at DESC, id)
  WHERE connection_id IS NOT NULL)qvsql"},
    {"table", R"qvsql(basket_item_return_projections)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TABLE "basket_item_return_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  item_id TEXT CHECK (item_id IS NULL OR length(item_id) BETWEEN 1 AND 128),
  state TEXT CHECK (state IS NULL OR length(state) <= 256),
  has_image INTEGER NOT NULL CHECK (has_image IN (0, 1)),
  has_video INTEGER NOT NULL CHECK (has_video IN (0, 1)),
  has_voice INTEGER NOT NULL CHECK (has_voice IN (0, 1)),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  vendor_order_id TEXT CHECK (vendor_order_id IS NULL OR length(vendor_order_id) BETWEEN 1 AND 128),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_basket_item_return_projections_active_item)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE INDEX idx_basket_item_return_projections_active_item
  ON basket_item_return_projections (account_id, shop_id, item_id, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_basket_item_return_projections_remote_updated)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE INDEX idx_basket_item_return_projections_remote_updated
  ON basket_item_return_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(lottery_order_projections)qvsql", R"qvsql(lottery_order_projections)qvsql",
     R"qvsql(CREATE TABLE "lottery_order_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  lottery_id TEXT NOT NULL CHECK (length(lottery_id) BETWEEN 1 AND 128),
  is_used INTEGER NOT NULL CHECK (is_used IN (0, 1)),
  is_paid INTEGER NOT NULL CHECK (is_paid IN (0, 1)),
  product_id TEXT CHECK (product_id IS NULL OR length(product_id) BETWEEN 1 AND 128),
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  has_order INTEGER NOT NULL CHECK (has_order IN (0, 1)),
  has_gift_card INTEGER NOT NULL CHECK (has_gift_card IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_lottery_order_projections_lottery)qvsql", R"qvsql(lottery_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_lottery_order_projections_lottery
  ON lottery_order_projections (account_id, shop_id, lottery_id, is_used, remote_updated_at DESC, id))qvsql"},
    {"index", R"qvsql(idx_lottery_order_projections_remote_updated)qvsql", R"qvsql(lottery_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_lottery_order_projections_remote_updated
  ON lottery_order_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(bill_projections)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TABLE "bill_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  order_id TEXT CHECK (order_id IS NULL OR length(order_id) BETWEEN 1 AND 128),
  bill_type TEXT CHECK (bill_type IS NULL OR length(bill_type) <= 256),
  order_type TEXT CHECK (order_type IS NULL OR length(order_type) <= 1024),
  status TEXT CHECK (status IS NULL OR length(status) <= 256),
  has_payment INTEGER NOT NULL CHECK (has_payment IN (0, 1)),
  has_issued_order INTEGER NOT NULL CHECK (has_issued_order IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_bill_projections_active_order)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE INDEX idx_bill_projections_active_order
  ON bill_projections (account_id, shop_id, order_id, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_bill_projections_remote_updated)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE INDEX idx_bill_projections_remote_updated
  ON bill_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(vat_override_projections)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE TABLE "vat_override_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  vat_id TEXT NOT NULL CHECK (length(vat_id) BETWEEN 1 AND 128),
  profile_id TEXT CHECK (profile_id IS NULL OR length(profile_id) BETWEEN 1 AND 128),
  label TEXT CHECK (label IS NULL OR length(label) <= 8192),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_vat_override_projections_scope)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_vat_override_projections_scope
  ON vat_override_projections (account_id, shop_id, vat_id, COALESCE(profile_id, '')))qvsql"},
    {"index", R"qvsql(idx_vat_override_projections_remote_updated)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE INDEX idx_vat_override_projections_remote_updated
  ON vat_override_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(mcp_request_daily_stat_projections)qvsql", R"qvsql(mcp_request_daily_stat_projections)qvsql",
     R"qvsql(CREATE TABLE "mcp_request_daily_stat_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  connection_id TEXT CHECK (connection_id IS NULL OR length(connection_id) BETWEEN 1 AND 128),
  agent_slug TEXT CHECK (agent_slug IS NULL OR length(agent_slug) <= 64),
  stat_date TEXT NOT NULL CHECK (length(stat_date) = 10),
  total_count INTEGER NOT NULL CHECK (total_count >= 0),
  success_count INTEGER NOT NULL CHECK (success_count >= 0),
  error_count INTEGER NOT NULL CHECK (error_count >= 0),
  read_count INTEGER NOT NULL CHECK (read_count >= 0),
  write_count INTEGER NOT NULL CHECK (write_count >= 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_mcp_daily_connection_date)qvsql", R"qvsql(mcp_request_daily_stat_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_mcp_daily_connection_date
  ON mcp_request_daily_stat_projections (account_id, shop_id, connection_id, stat_date)
  WHERE connection_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_mcp_daily_date)qvsql", R"qvsql(mcp_request_daily_stat_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_daily_date
  ON mcp_request_daily_stat_projections (account_id, shop_id, stat_date DESC, id))qvsql"},
    {"table", R"qvsql(shop_connect_order_projections)qvsql", R"qvsql(shop_connect_order_projections)qvsql",
     R"qvsql(CREATE TABLE "shop_connect_order_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  connect_id TEXT NOT NULL CHECK (length(connect_id) BETWEEN 1 AND 128),
  basket_id TEXT NOT NULL CHECK (length(basket_id) BETWEEN 1 AND 128),
  sync_at TEXT CHECK (sync_at IS NULL OR length(sync_at) BETWEEN 1 AND 64),
  confirmed_at TEXT CHECK (confirmed_at IS NULL OR length(confirmed_at) BETWEEN 1 AND 64),
  canceled_at TEXT CHECK (canceled_at IS NULL OR length(canceled_at) BETWEEN 1 AND 64),
  fulfilled_at TEXT CHECK (fulfilled_at IS NULL OR length(fulfilled_at) BETWEEN 1 AND 64),
  price_decimal TEXT CHECK (price_decimal IS NULL OR length(price_decimal) BETWEEN 1 AND 192),
  currency TEXT CHECK (currency IS NULL OR length(currency) BETWEEN 3 AND 16),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_shop_connect_order_basket)qvsql", R"qvsql(shop_connect_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_connect_order_basket
  ON shop_connect_order_projections (account_id, shop_id, basket_id, connect_id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_shop_connect_order_updated)qvsql", R"qvsql(shop_connect_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_connect_order_updated
  ON shop_connect_order_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(campaign_projections)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE TABLE "campaign_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 1024),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  starts_at TEXT CHECK (starts_at IS NULL OR length(starts_at) BETWEEN 1 AND 64),
  ends_at TEXT CHECK (ends_at IS NULL OR length(ends_at) BETWEEN 1 AND 64),
  is_automatic INTEGER NOT NULL CHECK (is_automatic IN (0, 1)),
  banner_json TEXT CHECK (banner_json IS NULL
      OR (length(banner_json) <= 2097152 AND json_valid(banner_json))),
  discount_id TEXT CHECK (discount_id IS NULL OR length(discount_id) BETWEEN 1 AND 128),
  page_id TEXT CHECK (page_id IS NULL OR length(page_id) BETWEEN 1 AND 128),
  notification_json TEXT CHECK (notification_json IS NULL
      OR (length(notification_json) <= 2097152 AND json_valid(notification_json))),
  social_counts_json TEXT CHECK (social_counts_json IS NULL
      OR (length(social_counts_json) <= 2097152 AND json_valid(social_counts_json))),
  sessions_decimal TEXT NOT NULL CHECK (length(sessions_decimal) BETWEEN 1 AND 256
      AND sessions_decimal NOT GLOB '*[^0-9]*'
      AND (sessions_decimal = '0' OR substr(sessions_decimal, 1, 1) <> '0')),
  product_views_decimal TEXT NOT NULL CHECK (length(product_views_decimal) BETWEEN 1 AND 256
      AND product_views_decimal NOT GLOB '*[^0-9]*'
      AND (product_views_decimal = '0' OR substr(product_views_decimal, 1, 1) <> '0')),
  add_carts_decimal TEXT NOT NULL CHECK (length(add_carts_decimal) BETWEEN 1 AND 256
      AND add_carts_decimal NOT GLOB '*[^0-9]*'
      AND (add_carts_decimal = '0' OR substr(add_carts_decimal, 1, 1) <> '0')),
  buys_decimal TEXT NOT NULL CHECK (length(buys_decimal) BETWEEN 1 AND 256
      AND buys_decimal NOT GLOB '*[^0-9]*'
      AND (buys_decimal = '0' OR substr(buys_decimal, 1, 1) <> '0')),
  orders_decimal TEXT NOT NULL CHECK (length(orders_decimal) BETWEEN 1 AND 256
      AND orders_decimal NOT GLOB '*[^0-9]*'
      AND (orders_decimal = '0' OR substr(orders_decimal, 1, 1) <> '0')),
  payment_decimal_json TEXT CHECK (payment_decimal_json IS NULL
      OR (length(payment_decimal_json) <= 2097152 AND json_valid(payment_decimal_json))),
  desktop_decimal TEXT NOT NULL CHECK (length(desktop_decimal) BETWEEN 1 AND 256
      AND desktop_decimal NOT GLOB '*[^0-9]*'
      AND (desktop_decimal = '0' OR substr(desktop_decimal, 1, 1) <> '0')),
  mobile_decimal TEXT NOT NULL CHECK (length(mobile_decimal) BETWEEN 1 AND 256
      AND mobile_decimal NOT GLOB '*[^0-9]*'
      AND (mobile_decimal = '0' OR substr(mobile_decimal, 1, 1) <> '0')),
  tablet_decimal TEXT NOT NULL CHECK (length(tablet_decimal) BETWEEN 1 AND 256
      AND tablet_decimal NOT GLOB '*[^0-9]*'
      AND (tablet_decimal = '0' OR substr(tablet_decimal, 1, 1) <> '0')),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL
      OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_campaign_projections_active)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_campaign_projections_active
    ON campaign_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_campaign_projections_page)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_campaign_projections_page
    ON campaign_projections (account_id, shop_id, page_id, id))qvsql"},
    {"index", R"qvsql(idx_campaign_projections_discount)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_campaign_projections_discount
    ON campaign_projections (account_id, shop_id, discount_id, id))qvsql"},
    {"index", R"qvsql(idx_campaign_projections_remote_updated)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_campaign_projections_remote_updated
    ON campaign_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(transportation_order_projections)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TABLE "transportation_order_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  transportation_id TEXT NOT NULL CHECK (length(transportation_id) BETWEEN 1 AND 128),
  user_id TEXT CHECK (user_id IS NULL OR length(user_id) BETWEEN 1 AND 128),
  basket_id TEXT NOT NULL CHECK (length(basket_id) BETWEEN 1 AND 128),
  vendor_order_id TEXT
    CHECK (vendor_order_id IS NULL OR length(vendor_order_id) BETWEEN 1 AND 128),
  status TEXT NOT NULL CHECK (status IN ('PENDING', 'DELIVERED', 'RETURNED', 'CANCELED')),
  scheduled_at TEXT CHECK (scheduled_at IS NULL OR length(scheduled_at) BETWEEN 1 AND 64),
  sent_at TEXT CHECK (sent_at IS NULL OR length(sent_at) BETWEEN 1 AND 64),
  delivered_at TEXT CHECK (delivered_at IS NULL OR length(delivered_at) BETWEEN 1 AND 64),
  returned_at TEXT CHECK (returned_at IS NULL OR length(returned_at) BETWEEN 1 AND 64),
  paid_at TEXT CHECK (paid_at IS NULL OR length(paid_at) BETWEEN 1 AND 64),
  distance_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(distance_decimal) BETWEEN 1 AND 192),
  person_id TEXT CHECK (person_id IS NULL OR length(person_id) BETWEEN 1 AND 128),
  service_id TEXT CHECK (service_id IS NULL OR length(service_id) BETWEEN 1 AND 128),
  amount_decimal TEXT NOT NULL DEFAULT '0' CHECK (length(amount_decimal) BETWEEN 1 AND 192),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 3 AND 16),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR
    (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_transportation_order_projections_status)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_order_projections_status
  ON transportation_order_projections (account_id, shop_id, status, scheduled_at, id))qvsql"},
    {"index", R"qvsql(idx_transportation_order_projections_basket)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_order_projections_basket
  ON transportation_order_projections (account_id, shop_id, basket_id, id))qvsql"},
    {"index", R"qvsql(idx_transportation_order_projections_remote_updated)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_order_projections_remote_updated
  ON transportation_order_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(order_item_projections)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE TABLE "order_item_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  order_id TEXT NOT NULL,
  id TEXT NOT NULL,
  product_id TEXT,
  variant_id TEXT,
  title TEXT NOT NULL DEFAULT '',
  quantity_decimal TEXT NOT NULL DEFAULT '0'
    CHECK (length(quantity_decimal) BETWEEN 1 AND 192),
  unit_amount_decimal TEXT
    CHECK (unit_amount_decimal IS NULL OR length(unit_amount_decimal) BETWEEN 1 AND 192),
  line_amount_decimal TEXT
    CHECK (line_amount_decimal IS NULL OR length(line_amount_decimal) BETWEEN 1 AND 192),
  currency TEXT,
  image_url TEXT,
  remote_version TEXT,
  change_sequence INTEGER,
  remote_updated_at TEXT,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT, offer_amount_decimal TEXT
  CHECK (offer_amount_decimal IS NULL OR length(offer_amount_decimal) BETWEEN 1 AND 192), unit_discount_decimal TEXT
  CHECK (unit_discount_decimal IS NULL OR length(unit_discount_decimal) BETWEEN 1 AND 192), cross_discount_decimal TEXT
  CHECK (cross_discount_decimal IS NULL OR length(cross_discount_decimal) BETWEEN 1 AND 192), vendor_cost_decimal TEXT
  CHECK (vendor_cost_decimal IS NULL OR length(vendor_cost_decimal) BETWEEN 1 AND 192), vendor_id TEXT
  CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  PRIMARY KEY (account_id, shop_id, order_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_order_item_projections_tenant_identity)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_order_item_projections_tenant_identity
  ON order_item_projections (account_id, shop_id, id))qvsql"},
    {"index", R"qvsql(idx_order_item_projections_active_order)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE INDEX idx_order_item_projections_active_order
  ON order_item_projections (account_id, shop_id, order_id, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_order_item_projections_remote_updated)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE INDEX idx_order_item_projections_remote_updated
  ON order_item_projections (account_id, shop_id, remote_updated_at, order_id, id))qvsql"},
    {"table", R"qvsql(blog_article_projections)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE TABLE "blog_article_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  user_id TEXT NOT NULL CHECK (length(user_id) BETWEEN 1 AND 128),
  parent_id TEXT NOT NULL CHECK (length(parent_id) BETWEEN 1 AND 128),
  parent_type TEXT NOT NULL CHECK (parent_type = 'shop-blog'),
  is_published INTEGER NOT NULL CHECK (is_published IN (0, 1)),
  is_private INTEGER NOT NULL CHECK (is_private IN (0, 1)),
  content_available INTEGER NOT NULL CHECK (content_available IN (0, 1)),
  slug TEXT CHECK (slug IS NULL OR length(slug) <= 2048),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  body TEXT CHECK (body IS NULL OR length(body) <= 20971520),
  page_title TEXT CHECK (page_title IS NULL OR length(page_title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  power INTEGER NOT NULL DEFAULT 0 CHECK (power >= 0),
  like_count INTEGER NOT NULL DEFAULT 0 CHECK (like_count >= 0),
  comments_count INTEGER NOT NULL DEFAULT 0 CHECK (comments_count >= 0),
  new_comments_count INTEGER NOT NULL DEFAULT 0 CHECK (new_comments_count >= 0),
  views INTEGER NOT NULL DEFAULT 0 CHECK (views >= 0),
  language TEXT CHECK (language IS NULL OR length(language) <= 64),
  faqs_json TEXT CHECK (faqs_json IS NULL OR (length(faqs_json) <= 8388608 AND json_valid(faqs_json))),
  structures_json TEXT CHECK (structures_json IS NULL OR (length(structures_json) <= 8388608 AND json_valid(structures_json))),
  scheduled_at TEXT CHECK (scheduled_at IS NULL OR length(scheduled_at) BETWEEN 1 AND 64),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK (content_available = 0 OR (is_published = 1 AND is_private = 0 AND deleted_at IS NULL AND title IS NOT NULL AND body IS NOT NULL AND description IS NOT NULL)),
  CHECK (content_available = 1 OR (slug IS NULL AND title IS NULL AND body IS NULL AND page_title IS NULL AND description IS NULL AND image_reference IS NULL AND faqs_json IS NULL AND structures_json IS NULL AND scheduled_at IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_blog_article_projections_public_updated)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE INDEX idx_blog_article_projections_public_updated ON blog_article_projections (account_id, shop_id, remote_updated_at DESC, id) WHERE content_available = 1)qvsql"},
    {"index", R"qvsql(idx_blog_article_projections_parent)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE INDEX idx_blog_article_projections_parent ON blog_article_projections (account_id, shop_id, parent_id, id))qvsql"},
    {"index", R"qvsql(idx_blog_article_projections_remote_updated)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE INDEX idx_blog_article_projections_remote_updated ON blog_article_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(product_extra_pricing_projections)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TABLE "product_extra_pricing_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  vendor_product_id TEXT
    CHECK (vendor_product_id IS NULL OR length(vendor_product_id) BETWEEN 1 AND 128),
  pricing_id TEXT CHECK (pricing_id IS NULL OR length(pricing_id) BETWEEN 1 AND 128),
  minimum_quantity_decimal TEXT NOT NULL
    CHECK (length(minimum_quantity_decimal) BETWEEN 1 AND 256),
  price_decimal TEXT NOT NULL CHECK (length(price_decimal) BETWEEN 1 AND 256),
  commission_decimal TEXT NOT NULL CHECK (length(commission_decimal) BETWEEN 1 AND 256),
  discount_decimal TEXT NOT NULL CHECK (length(discount_decimal) BETWEEN 1 AND 256),
  discount_starts_at TEXT
    CHECK (discount_starts_at IS NULL OR length(discount_starts_at) BETWEEN 1 AND 64),
  discount_ends_at TEXT
    CHECK (discount_ends_at IS NULL OR length(discount_ends_at) BETWEEN 1 AND 64),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_extra_pricing_projections_product)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_extra_pricing_projections_product
  ON product_extra_pricing_projections
    (account_id, shop_id, product_id, variant_id, minimum_quantity_decimal))qvsql"},
    {"table", R"qvsql(virtual_item_projections)qvsql", R"qvsql(virtual_item_projections)qvsql",
     R"qvsql(CREATE TABLE "virtual_item_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  status_code TEXT NOT NULL CHECK (length(status_code) BETWEEN 1 AND 128),
  has_basket_assignment INTEGER NOT NULL CHECK (has_basket_assignment IN (0, 1)),
  has_buyer_assignment INTEGER NOT NULL CHECK (has_buyer_assignment IN (0, 1)),
  has_deliverable_data INTEGER NOT NULL CHECK (has_deliverable_data IN (0, 1)),
  reserved_at TEXT CHECK (reserved_at IS NULL OR length(reserved_at) BETWEEN 1 AND 64),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_virtual_item_projections_inventory)qvsql", R"qvsql(virtual_item_projections)qvsql",
     R"qvsql(CREATE INDEX idx_virtual_item_projections_inventory
  ON virtual_item_projections (account_id, shop_id, product_id, variant_id, status_code, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(product_content_projections)qvsql", R"qvsql(product_content_projections)qvsql",
     R"qvsql(CREATE TABLE "product_content_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  is_available INTEGER NOT NULL CHECK (is_available IN (0, 1)),
  title TEXT NOT NULL CHECK (length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  should_mail INTEGER NOT NULL CHECK (should_mail IN (0, 1)),
  is_queued INTEGER NOT NULL CHECK (is_queued IN (0, 1)),
  email_count INTEGER NOT NULL DEFAULT 0 CHECK (email_count >= 0),
  view_count INTEGER NOT NULL DEFAULT 0 CHECK (view_count >= 0),
  click_count INTEGER NOT NULL DEFAULT 0 CHECK (click_count >= 0),
  download_count INTEGER NOT NULL DEFAULT 0 CHECK (download_count >= 0),
  rating_count INTEGER NOT NULL DEFAULT 0 CHECK (rating_count >= 0),
  rating_decimal TEXT NOT NULL CHECK (length(rating_decimal) BETWEEN 1 AND 256),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_content_projections_product)qvsql", R"qvsql(product_content_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_content_projections_product
  ON product_content_projections
    (account_id, shop_id, product_id, is_available, remote_updated_at DESC, id))qvsql"},
    {"table", R"qvsql(subscription_price_projections)qvsql", R"qvsql(subscription_price_projections)qvsql",
     R"qvsql(CREATE TABLE "subscription_price_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  title TEXT NOT NULL CHECK (length(title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  sku TEXT CHECK (sku IS NULL OR length(sku) <= 1024),
  price_decimal TEXT CHECK (price_decimal IS NULL OR length(price_decimal) BETWEEN 1 AND 256),
  currency TEXT NOT NULL CHECK (length(currency) BETWEEN 1 AND 32),
  period_code TEXT NOT NULL CHECK (length(period_code) BETWEEN 1 AND 128),
  gateway_code TEXT NOT NULL CHECK (length(gateway_code) BETWEEN 1 AND 256),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_subscription_price_projections_product)qvsql", R"qvsql(subscription_price_projections)qvsql",
     R"qvsql(CREATE INDEX idx_subscription_price_projections_product
  ON subscription_price_projections (account_id, shop_id, product_id, is_enabled, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(product_cross_sell_projections)qvsql", R"qvsql(product_cross_sell_projections)qvsql",
     R"qvsql(CREATE TABLE "product_cross_sell_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  target_product_id TEXT NOT NULL CHECK (length(target_product_id) BETWEEN 1 AND 128),
  discount_percent_decimal TEXT NOT NULL
    CHECK (length(discount_percent_decimal) BETWEEN 1 AND 256),
  message TEXT CHECK (message IS NULL OR length(message) <= 65536),
  action_code TEXT NOT NULL CHECK (length(action_code) BETWEEN 1 AND 128),
  translations_json TEXT
    CHECK (translations_json IS NULL
           OR (length(translations_json) <= 2097152 AND json_valid(translations_json))),
  public_attributes_json TEXT
    CHECK (public_attributes_json IS NULL
           OR (length(public_attributes_json) <= 2097152 AND json_valid(public_attributes_json))),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_cross_sell_projections_source)qvsql", R"qvsql(product_cross_sell_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_cross_sell_projections_source
  ON product_cross_sell_projections (account_id, shop_id, product_id, target_product_id))qvsql"},
    {"table", R"qvsql(product_article_projections)qvsql", R"qvsql(product_article_projections)qvsql",
     R"qvsql(CREATE TABLE "product_article_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  is_published INTEGER NOT NULL CHECK (is_published IN (0, 1)),
  is_private INTEGER NOT NULL CHECK (is_private IN (0, 1)),
  content_available INTEGER NOT NULL CHECK (content_available IN (0, 1)),
  slug TEXT CHECK (slug IS NULL OR length(slug) <= 2048),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  body TEXT CHECK (body IS NULL OR length(body) <= 8388608),
  page_title TEXT CHECK (page_title IS NULL OR length(page_title) <= 8192),
  description TEXT CHECK (description IS NULL OR length(description) <= 65536),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  power INTEGER NOT NULL DEFAULT 0 CHECK (power >= 0),
  like_count INTEGER NOT NULL DEFAULT 0 CHECK (like_count >= 0),
  comments_count INTEGER NOT NULL DEFAULT 0 CHECK (comments_count >= 0),
  new_comments_count INTEGER NOT NULL DEFAULT 0 CHECK (new_comments_count >= 0),
  view_count INTEGER NOT NULL DEFAULT 0 CHECK (view_count >= 0),
  language TEXT CHECK (language IS NULL OR length(language) <= 64),
  faqs_json TEXT
    CHECK (faqs_json IS NULL OR (length(faqs_json) <= 2097152 AND json_valid(faqs_json))),
  structures_json TEXT
    CHECK (structures_json IS NULL
           OR (length(structures_json) <= 2097152 AND json_valid(structures_json))),
  scheduled_at TEXT CHECK (scheduled_at IS NULL OR length(scheduled_at) BETWEEN 1 AND 64),
  secure_payload BLOB
    CHECK (secure_payload IS NULL
           OR length(CAST(secure_payload AS BLOB)) BETWEEN 58 AND 4194368),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL)),
  CHECK (content_available = 1
         OR (slug IS NULL AND title IS NULL AND body IS NULL AND page_title IS NULL
             AND description IS NULL AND image_reference IS NULL AND faqs_json IS NULL
             AND structures_json IS NULL AND scheduled_at IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_article_projections_product)qvsql", R"qvsql(product_article_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_article_projections_product
  ON product_article_projections (account_id, shop_id, product_id, remote_updated_at DESC, id))qvsql"},
    {"table", R"qvsql(product_variant_projections)qvsql", R"qvsql(product_variant_projections)qvsql",
     R"qvsql(CREATE TABLE "product_variant_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  parent_id TEXT CHECK (parent_id IS NULL OR length(parent_id) BETWEEN 1 AND 128),
  sku TEXT CHECK (sku IS NULL OR length(sku) BETWEEN 1 AND 512),
  mpn TEXT CHECK (mpn IS NULL OR length(mpn) BETWEEN 1 AND 512),
  gtin TEXT CHECK (gtin IS NULL OR length(gtin) BETWEEN 1 AND 512),
  color TEXT CHECK (color IS NULL OR length(color) BETWEEN 1 AND 512),
  style TEXT CHECK (style IS NULL OR length(style) BETWEEN 1 AND 512),
  volume TEXT CHECK (volume IS NULL OR length(volume) BETWEEN 1 AND 512),
  weight TEXT CHECK (weight IS NULL OR length(weight) BETWEEN 1 AND 512),
  pack TEXT CHECK (pack IS NULL OR length(pack) BETWEEN 1 AND 512),
  variant_type TEXT CHECK (variant_type IS NULL OR length(variant_type) BETWEEN 1 AND 512),
  has_independent_pricing INTEGER NOT NULL DEFAULT 0
    CHECK (has_independent_pricing IN (0, 1)),
  price_decimal TEXT CHECK (price_decimal IS NULL OR length(price_decimal) BETWEEN 1 AND 192),
  commission_decimal TEXT
    CHECK (commission_decimal IS NULL OR length(commission_decimal) BETWEEN 1 AND 192),
  discount_decimal TEXT
    CHECK (discount_decimal IS NULL OR length(discount_decimal) BETWEEN 1 AND 192),
  currency TEXT CHECK (currency IS NULL OR length(currency) BETWEEN 3 AND 8),
  quantity_decimal TEXT NOT NULL CHECK (length(quantity_decimal) BETWEEN 1 AND 192),
  image_url TEXT CHECK (image_url IS NULL OR length(image_url) BETWEEN 1 AND 16384),
  is_enabled INTEGER NOT NULL DEFAULT 1 CHECK (is_enabled IN (0, 1)),
  lead_hours INTEGER NOT NULL DEFAULT -1 CHECK (lead_hours BETWEEN -1 AND 1000000),
  discount_starts_at TEXT
    CHECK (discount_starts_at IS NULL OR length(discount_starts_at) BETWEEN 1 AND 64),
  discount_ends_at TEXT
    CHECK (discount_ends_at IS NULL OR length(discount_ends_at) BETWEEN 1 AND 64),
  price_label TEXT CHECK (price_label IS NULL OR length(price_label) BETWEEN 1 AND 256),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_version TEXT CHECK (remote_version IS NULL OR length(remote_version) <= 256),
  change_sequence INTEGER CHECK (change_sequence IS NULL OR change_sequence >= 0),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT, ar_src TEXT CHECK (ar_src IS NULL OR length(ar_src) BETWEEN 1 AND 16384), ar_src_file TEXT
    CHECK (ar_src_file IS NULL OR length(ar_src_file) BETWEEN 1 AND 2048), ar_name_src TEXT
    CHECK (ar_name_src IS NULL OR length(ar_name_src) BETWEEN 1 AND 2048), ar_size_src INTEGER
    CHECK (ar_size_src IS NULL OR ar_size_src BETWEEN 1 AND 9007199254740991), ar_ios TEXT CHECK (ar_ios IS NULL OR length(ar_ios) BETWEEN 1 AND 16384), ar_ios_file TEXT
    CHECK (ar_ios_file IS NULL OR length(ar_ios_file) BETWEEN 1 AND 2048), ar_name_ios TEXT
    CHECK (ar_name_ios IS NULL OR length(ar_name_ios) BETWEEN 1 AND 2048), ar_size_ios INTEGER
    CHECK (ar_size_ios IS NULL OR ar_size_ios BETWEEN 1 AND 9007199254740991),
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_variant_projections_active_product)qvsql", R"qvsql(product_variant_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_variant_projections_active_product
  ON product_variant_projections (account_id, shop_id, product_id, is_enabled DESC, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_product_variant_projections_active_sku)qvsql", R"qvsql(product_variant_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_variant_projections_active_sku
  ON product_variant_projections (account_id, shop_id, sku COLLATE NOCASE, id)
  WHERE deleted_at IS NULL AND sku IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_product_variant_projections_remote_updated)qvsql", R"qvsql(product_variant_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_variant_projections_remote_updated
  ON product_variant_projections (account_id, shop_id, remote_updated_at, product_id, id))qvsql"},
    {"table", R"qvsql(category_projections)qvsql", R"qvsql(category_projections)qvsql",
     R"qvsql(CREATE TABLE "category_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  connect_id TEXT CHECK (connect_id IS NULL OR length(connect_id) BETWEEN 1 AND 128),
  parent_id TEXT CHECK (parent_id IS NULL OR length(parent_id) BETWEEN 1 AND 128),
  name TEXT
    CHECK (name IS NULL OR (length(name) <= 32 AND length(CAST(name AS BLOB)) <= 128)),
  title TEXT NOT NULL
    CHECK (length(title) <= 255 AND length(CAST(title AS BLOB)) <= 1020),
  description TEXT
    CHECK (description IS NULL OR length(CAST(description AS BLOB)) <= 65535),
  icon_url TEXT CHECK (icon_url IS NULL OR length(icon_url) BETWEEN 1 AND 16384),
  sort_order INTEGER NOT NULL DEFAULT 0 CHECK (sort_order BETWEEN 0 AND 1000000000),
  is_featured INTEGER NOT NULL DEFAULT 0 CHECK (is_featured IN (0, 1)),
  product_count INTEGER NOT NULL DEFAULT 0 CHECK (product_count BETWEEN 0 AND 1000000000),
  child_count INTEGER NOT NULL DEFAULT 0 CHECK (child_count BETWEEN 0 AND 1000000000),
  theme TEXT
    CHECK (theme IS NULL OR (length(theme) <= 255 AND length(CAST(theme AS BLOB)) <= 1020)),
  page_id TEXT CHECK (page_id IS NULL OR length(page_id) BETWEEN 1 AND 128),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_version TEXT CHECK (remote_version IS NULL OR length(remote_version) <= 256),
  change_sequence INTEGER CHECK (change_sequence IS NULL OR change_sequence >= 0),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_category_projections_active_tree)qvsql", R"qvsql(category_projections)qvsql",
     R"qvsql(CREATE INDEX idx_category_projections_active_tree
  ON category_projections (account_id, shop_id, parent_id, sort_order, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_category_projections_active_name)qvsql", R"qvsql(category_projections)qvsql",
     R"qvsql(CREATE INDEX idx_category_projections_active_name
  ON category_projections (account_id, shop_id, name COLLATE NOCASE, id)
  WHERE deleted_at IS NULL AND name IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_category_projections_remote_updated)qvsql", R"qvsql(category_projections)qvsql",
     R"qvsql(CREATE INDEX idx_category_projections_remote_updated
  ON category_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"index", R"qvsql(idx_sync_events_scope_id)qvsql", R"qvsql(sync_events)qvsql",
     R"qvsql(CREATE INDEX idx_sync_events_scope_id ON sync_events (account_id, shop_id, id DESC))qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_type_status_placed)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_type_status_placed
  ON order_projections_v2 (account_id, shop_id, order_type, status, placed_at DESC, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(shop_settings_projections)qvsql", R"qvsql(shop_settings_projections)qvsql",
     R"qvsql(CREATE TABLE shop_settings_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 128),
  title TEXT NOT NULL CHECK (length(title) BETWEEN 1 AND 255),
  description TEXT CHECK (description IS NULL OR length(description) <= 16384),
  language TEXT CHECK (language IS NULL OR length(language) BETWEEN 1 AND 16),
  home TEXT CHECK (home IS NULL OR length(home) BETWEEN 1 AND 32),
  domain TEXT CHECK (domain IS NULL OR length(domain) <= 255),
  icon_url TEXT CHECK (icon_url IS NULL OR length(icon_url) <= 2048),
  is_active INTEGER NOT NULL CHECK (is_active IN (0, 1)),
  is_official INTEGER NOT NULL CHECK (is_official IN (0, 1)),
  license TEXT CHECK (license IS NULL
      OR license IN ('FREE', 'STARTUP', 'COMPANY', 'ENTERPRISE')),
  business_model TEXT CHECK (business_model IS NULL
      OR business_model IN ('normal', 'wholesaler', 'marketplace', 'franchise', 'dropshipping')),
  restriction TEXT CHECK (restriction IS NULL
      OR restriction IN ('PUBLIC', 'PRIVATE', 'RESTRICTED')),
  support_mode TEXT CHECK (support_mode IS NULL
      OR support_mode IN ('24h7d', 'normal', 'none')),
  capacity_kb REAL CHECK (capacity_kb IS NULL OR capacity_kb >= 0),
  expire_at TEXT CHECK (expire_at IS NULL OR length(expire_at) BETWEEN 1 AND 64),
  info_json TEXT CHECK (info_json IS NULL
      OR (length(info_json) <= 65536 AND json_valid(info_json))),
  options_json TEXT CHECK (options_json IS NULL
      OR (length(options_json) <= 262144 AND json_valid(options_json))),
  theme_json TEXT CHECK (theme_json IS NULL
      OR (length(theme_json) <= 262144 AND json_valid(theme_json))),
  currencies_json TEXT CHECK (currencies_json IS NULL
      OR (length(currencies_json) <= 8192 AND json_valid(currencies_json))),
  countries_json TEXT CHECK (countries_json IS NULL
      OR (length(countries_json) <= 16384 AND json_valid(countries_json))),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(custom_code_projections)qvsql", R"qvsql(custom_code_projections)qvsql",
     R"qvsql(CREATE TABLE custom_code_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  path TEXT NOT NULL CHECK (length(path) BETWEEN 1 AND 512),
  head TEXT CHECK (head IS NULL OR length(head) <= 65536),
  body_start TEXT CHECK (body_start IS NULL OR length(body_start) <= 65536),
  body_end TEXT CHECK (body_end IS NULL OR length(body_end) <= 65536),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  UNIQUE (account_id, shop_id, path),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_custom_code_projections_remote_updated)qvsql", R"qvsql(custom_code_projections)qvsql",
     R"qvsql(CREATE INDEX idx_custom_code_projections_remote_updated
    ON custom_code_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_awaiting_reply)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_awaiting_reply
  ON order_projections_v2 (account_id, shop_id, chat_last_at DESC)
  WHERE deleted_at IS NULL AND chat_awaiting_reply = 1)qvsql"},
    {"table", R"qvsql(product_data_projections)qvsql", R"qvsql(product_data_projections)qvsql",
     R"qvsql(CREATE TABLE product_data_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  count_decimal TEXT NOT NULL CHECK (length(count_decimal) BETWEEN 1 AND 256),
  sell INTEGER NOT NULL,
  send INTEGER NOT NULL,
  views INTEGER NOT NULL,
  likes INTEGER NOT NULL,
  powers INTEGER NOT NULL,
  favorites INTEGER NOT NULL,
  wishlist INTEGER NOT NULL,
  comments INTEGER NOT NULL,
  comments_approved INTEGER NOT NULL,
  ratings INTEGER NOT NULL,
  rating_star_decimal TEXT NOT NULL CHECK (length(rating_star_decimal) BETWEEN 1 AND 256),
  reselling_shops INTEGER NOT NULL CHECK (reselling_shops >= 0),
  reselling_count INTEGER NOT NULL CHECK (reselling_count >= 0),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_data_projections_product_range)qvsql", R"qvsql(product_data_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_data_projections_product_range
  ON product_data_projections (account_id, shop_id, product_id, remote_created_at, id))qvsql"},
    {"index", R"qvsql(idx_product_data_projections_retention)qvsql", R"qvsql(product_data_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_data_projections_retention
  ON product_data_projections (account_id, shop_id, remote_created_at, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(vendor_projections)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE TABLE vendor_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  is_enabled INTEGER NOT NULL CHECK (is_enabled IN (0, 1)),
  status_code TEXT NOT NULL CHECK (length(status_code) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(name) <= 8192),
  icon_reference TEXT CHECK (icon_reference IS NULL OR length(icon_reference) <= 16384),
  slug TEXT CHECK (slug IS NULL OR length(slug) <= 2048),
  is_business INTEGER NOT NULL CHECK (is_business IN (0, 1)),
  business_name TEXT CHECK (business_name IS NULL OR length(business_name) <= 8192),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_vendor_projections_live)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE INDEX idx_vendor_projections_live
  ON vendor_projections (account_id, shop_id, name, id) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_vendor_projections_remote_updated)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE INDEX idx_vendor_projections_remote_updated
  ON vendor_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"trigger", R"qvsql(order_secure_payload_pair_insert)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_secure_payload_pair_insert
BEFORE INSERT ON order_projections_v2
WHEN (NEW.secure_payload IS NULL) <> (NEW.secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'order secure payload and key version must be paired');
END)qvsql"},
    {"trigger", R"qvsql(order_secure_payload_pair_update)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_secure_payload_pair_update
BEFORE UPDATE OF secure_payload, secure_key_version ON order_projections_v2
WHEN (NEW.secure_payload IS NULL) <> (NEW.secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'order secure payload and key version must be paired');
END)qvsql"},
    {"trigger", R"qvsql(customer_buyer_identity_pair_insert)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_buyer_identity_pair_insert
BEFORE INSERT ON customer_projections
FOR EACH ROW
WHEN (NEW.buyer_identity_secure_payload IS NULL) <> (NEW.buyer_identity_secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'customer buyer identity payload and key version must be paired');
END)qvsql"},
    {"trigger", R"qvsql(customer_buyer_identity_pair_update)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_buyer_identity_pair_update
BEFORE UPDATE OF buyer_identity_secure_payload, buyer_identity_secure_key_version ON customer_projections
FOR EACH ROW
WHEN (NEW.buyer_identity_secure_payload IS NULL) <> (NEW.buyer_identity_secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'customer buyer identity payload and key version must be paired');
END)qvsql"},
    {"table", R"qvsql(canonical_sync_records)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE TABLE canonical_sync_records (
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
))qvsql"},
    {"index", R"qvsql(idx_canonical_sync_records_active)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE INDEX idx_canonical_sync_records_active ON canonical_sync_records
  (account_id, shop_id, resource, tombstone, remote_updated_at, record_key))qvsql"},
    {"index", R"qvsql(idx_canonical_sync_records_seen_run)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE INDEX idx_canonical_sync_records_seen_run
  ON canonical_sync_records (account_id, shop_id, seen_run_id))qvsql"},
    {"index", R"qvsql(idx_canonical_sync_records_singleton)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_canonical_sync_records_singleton
  ON canonical_sync_records (account_id, shop_id, resource) WHERE identity_kind = 'singleton')qvsql"},
    {"table", R"qvsql(canonical_sync_resource_state)qvsql", R"qvsql(canonical_sync_resource_state)qvsql",
     R"qvsql(CREATE TABLE canonical_sync_resource_state (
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
))qvsql"},
    {"table", R"qvsql(order_detail_snapshots)qvsql", R"qvsql(order_detail_snapshots)qvsql",
     R"qvsql(CREATE TABLE order_detail_snapshots (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  order_id TEXT NOT NULL CHECK (length(order_id) BETWEEN 1 AND 128),
  payload_envelope BLOB NOT NULL CHECK (typeof(payload_envelope) = 'blob'
    AND length(payload_envelope) BETWEEN 58 AND 16777274),
  payload_key_version INTEGER NOT NULL
    CHECK (payload_key_version BETWEEN 1 AND 2147483647),
  customer_wallet_paid_decimal TEXT CHECK (customer_wallet_paid_decimal IS NULL
    OR length(customer_wallet_paid_decimal) BETWEEN 1 AND 192),
  customer_wallet_currency TEXT CHECK (customer_wallet_currency IS NULL
    OR (length(customer_wallet_currency) BETWEEN 3 AND 8
        AND customer_wallet_currency NOT GLOB '*[^A-Z0-9]*')),
  gift_card_paid_decimal TEXT CHECK (gift_card_paid_decimal IS NULL
    OR length(gift_card_paid_decimal) BETWEEN 1 AND 192),
  gift_card_currency TEXT CHECK (gift_card_currency IS NULL
    OR (length(gift_card_currency) BETWEEN 3 AND 8
        AND gift_card_currency NOT GLOB '*[^A-Z0-9]*')),
  customer_payment_decimal TEXT CHECK (customer_payment_decimal IS NULL
    OR length(customer_payment_decimal) BETWEEN 1 AND 192),
  customer_payment_currency TEXT CHECK (customer_payment_currency IS NULL
    OR (length(customer_payment_currency) BETWEEN 3 AND 8
        AND customer_payment_currency NOT GLOB '*[^A-Z0-9]*')),
  quorvane_fee_decimal TEXT CHECK (quorvane_fee_decimal IS NULL
    OR length(quorvane_fee_decimal) BETWEEN 1 AND 192),
  quorvane_fee_currency TEXT CHECK (quorvane_fee_currency IS NULL
    OR (length(quorvane_fee_currency) BETWEEN 3 AND 8
        AND quorvane_fee_currency NOT GLOB '*[^A-Z0-9]*')),
  settlement_complete INTEGER NOT NULL CHECK (settlement_complete IN (0, 1)),
  source_updated_at TEXT
    CHECK (source_updated_at IS NULL OR length(source_updated_at) BETWEEN 1 AND 96),
  fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, card_brand TEXT
  CHECK (card_brand IS NULL OR length(card_brand) BETWEEN 1 AND 64), card_tail TEXT
  CHECK (card_tail IS NULL OR length(card_tail) BETWEEN 1 AND 64), card_country TEXT
  CHECK (card_country IS NULL OR length(card_country) = 2), card_bank TEXT
  CHECK (card_bank IS NULL OR length(card_bank) BETWEEN 1 AND 64), card_network TEXT
  CHECK (card_network IS NULL OR length(card_network) BETWEEN 1 AND 32), card_blockchain INTEGER
  CHECK (card_blockchain IS NULL OR card_blockchain IN (0, 1)), payment_method TEXT
  CHECK (payment_method IS NULL OR length(payment_method) BETWEEN 1 AND 64),
  PRIMARY KEY (account_id, shop_id, order_id),
  CHECK ((customer_wallet_paid_decimal IS NULL) = (customer_wallet_currency IS NULL)),
  CHECK ((gift_card_paid_decimal IS NULL) = (gift_card_currency IS NULL)),
  CHECK ((customer_payment_decimal IS NULL) = (customer_payment_currency IS NULL)),
  CHECK ((quorvane_fee_decimal IS NULL) = (quorvane_fee_currency IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_order_detail_snapshots_fetched)qvsql", R"qvsql(order_detail_snapshots)qvsql",
     R"qvsql(CREATE INDEX idx_order_detail_snapshots_fetched
  ON order_detail_snapshots (account_id, shop_id, fetched_at, order_id))qvsql"},
    {"table", R"qvsql(order_local_writes)qvsql", R"qvsql(order_local_writes)qvsql",
     R"qvsql(CREATE TABLE order_local_writes (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  order_id TEXT NOT NULL,
  based_on_remote_updated_at TEXT CHECK (based_on_remote_updated_at IS NULL
    OR length(based_on_remote_updated_at) BETWEEN 1 AND 64),
  delivery_state TEXT CHECK (delivery_state IS NULL OR delivery_state IN ('CheckQueue',
    'OrderConfirm', 'PreparingOrder', 'SentOrder', 'ToCustomer')),
  status TEXT CHECK (status IS NULL OR length(status) BETWEEN 1 AND 32),
  reject_reason TEXT CHECK (reject_reason IS NULL OR length(reject_reason) <= 64),
  applied_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, order_id)
) STRICT)qvsql"},
    {"index", R"qvsql(order_local_writes_by_shop)qvsql", R"qvsql(order_local_writes)qvsql",
     R"qvsql(CREATE INDEX order_local_writes_by_shop
  ON order_local_writes (account_id, shop_id, applied_at DESC))qvsql"},
    {"table", R"qvsql(affiliate_cache_records)qvsql", R"qvsql(affiliate_cache_records)qvsql",
     R"qvsql(CREATE TABLE affiliate_cache_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  payload_envelope BLOB NOT NULL CHECK (length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  remote_updated_at TEXT CHECK (remote_updated_at IS NULL OR length(remote_updated_at) BETWEEN 1 AND 64),
  cached_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_affiliate_cache_updated)qvsql", R"qvsql(affiliate_cache_records)qvsql",
     R"qvsql(CREATE INDEX idx_affiliate_cache_updated
    ON affiliate_cache_records (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(affiliate_cache_state)qvsql", R"qvsql(affiliate_cache_state)qvsql",
     R"qvsql(CREATE TABLE affiliate_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL CHECK (total >= 0),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(stream_cache_records)qvsql", R"qvsql(stream_cache_records)qvsql",
     R"qvsql(CREATE TABLE stream_cache_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('user', 'source')),
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  payload_envelope BLOB NOT NULL CHECK (length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  remote_updated_at TEXT CHECK (remote_updated_at IS NULL OR length(remote_updated_at) BETWEEN 1 AND 64),
  cached_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, kind, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_stream_cache_updated)qvsql", R"qvsql(stream_cache_records)qvsql",
     R"qvsql(CREATE INDEX idx_stream_cache_updated
    ON stream_cache_records (account_id, shop_id, kind, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(stream_cache_state)qvsql", R"qvsql(stream_cache_state)qvsql",
     R"qvsql(CREATE TABLE stream_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL CHECK (total >= 0),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(product_media_cache_records)qvsql", R"qvsql(product_media_cache_records)qvsql",
     R"qvsql(CREATE TABLE product_media_cache_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  kind TEXT NOT NULL CHECK (kind IN ('image', 'video')),
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  sort_order INTEGER NOT NULL DEFAULT 0,
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  payload_envelope BLOB NOT NULL
    CHECK (length(CAST(payload_envelope AS BLOB)) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  cached_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, product_id, kind, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_media_cache_order)qvsql", R"qvsql(product_media_cache_records)qvsql",
     R"qvsql(CREATE INDEX idx_product_media_cache_order
  ON product_media_cache_records (account_id, shop_id, product_id, kind, sort_order, id))qvsql"},
    {"table", R"qvsql(product_media_cache_state)qvsql", R"qvsql(product_media_cache_state)qvsql",
     R"qvsql(CREATE TABLE product_media_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  image_total INTEGER NOT NULL CHECK (image_total >= 0),
  video_total INTEGER NOT NULL CHECK (video_total >= 0),
  PRIMARY KEY (account_id, shop_id, product_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(velmora_cache_state)qvsql", R"qvsql(velmora_cache_state)qvsql",
     R"qvsql(CREATE TABLE velmora_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL CHECK (total >= 0),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(velmora_cache_records)qvsql", R"qvsql(velmora_cache_records)qvsql",
     R"qvsql(CREATE TABLE velmora_cache_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  payload_envelope BLOB NOT NULL
    CHECK (length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  status TEXT NOT NULL CHECK (length(status) BETWEEN 1 AND 32),
  remote_updated_at TEXT
    CHECK (remote_updated_at IS NULL OR length(remote_updated_at) BETWEEN 1 AND 64),
  cached_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_velmora_cache_updated)qvsql", R"qvsql(velmora_cache_records)qvsql",
     R"qvsql(CREATE INDEX idx_velmora_cache_updated
  ON velmora_cache_records (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"index", R"qvsql(idx_velmora_cache_status)qvsql", R"qvsql(velmora_cache_records)qvsql",
     R"qvsql(CREATE INDEX idx_velmora_cache_status
  ON velmora_cache_records (account_id, shop_id, status, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(page_projections)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE TABLE "page_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  user_id TEXT NOT NULL CHECK (length(user_id) BETWEEN 1 AND 128),
  is_published INTEGER NOT NULL CHECK (is_published IN (0, 1)),
  content_available INTEGER NOT NULL CHECK (content_available IN (0, 1)),
  name TEXT CHECK (name IS NULL OR length(name) <= 256),
  color TEXT CHECK (color IS NULL OR length(color) <= 64),
  image_reference TEXT CHECK (image_reference IS NULL OR length(image_reference) <= 16384),
  description TEXT CHECK (description IS NULL OR length(description) <= 8192),
  direction TEXT CHECK (direction IS NULL OR direction IN ('rtl', 'ltr', 'auto')),
  title TEXT CHECK (title IS NULL OR length(title) <= 8192),
  content_json TEXT CHECK (content_json IS NULL OR (length(content_json) <= 33554432 AND json_valid(content_json))),
  html TEXT CHECK (html IS NULL OR length(html) <= 33554432),
  css_json TEXT CHECK (css_json IS NULL OR (length(css_json) <= 16777216 AND json_valid(css_json))),
  background TEXT CHECK (background IS NULL OR length(background) <= 65536),
  embedded_page_ids_json TEXT CHECK (embedded_page_ids_json IS NULL OR (length(embedded_page_ids_json) <= 1048576 AND json_valid(embedded_page_ids_json))),
  seo_json TEXT CHECK (seo_json IS NULL OR (length(seo_json) <= 8388608 AND json_valid(seo_json))),
  visits INTEGER NOT NULL DEFAULT 0 CHECK (visits >= 0),
  mobile_json TEXT CHECK (mobile_json IS NULL OR (length(mobile_json) <= 8388608 AND json_valid(mobile_json))),
  tablet_json TEXT CHECK (tablet_json IS NULL OR (length(tablet_json) <= 8388608 AND json_valid(tablet_json))),
  desktop_json TEXT CHECK (desktop_json IS NULL OR (length(desktop_json) <= 8388608 AND json_valid(desktop_json))),
  cluster_id TEXT CHECK (cluster_id IS NULL OR length(cluster_id) BETWEEN 1 AND 128),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 8388608 AND json_valid(public_attributes_json))),
  audit_at TEXT CHECK (audit_at IS NULL OR length(audit_at) BETWEEN 1 AND 64),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK (content_available = 0 OR (is_published = 1 AND deleted_at IS NULL AND name IS NOT NULL AND title IS NOT NULL AND content_json IS NOT NULL)),
  CHECK (content_available = 1 OR (content_json IS NULL AND html IS NULL AND css_json IS NULL AND background IS NULL AND embedded_page_ids_json IS NULL AND seo_json IS NULL AND mobile_json IS NULL AND tablet_json IS NULL AND desktop_json IS NULL AND public_attributes_json IS NULL)),
  CHECK (deleted_at IS NULL OR (name IS NULL AND image_reference IS NULL AND description IS NULL AND direction IS NULL AND title IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_page_projections_public_name)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE INDEX idx_page_projections_public_name ON page_projections (account_id, shop_id, name COLLATE NOCASE, id) WHERE content_available = 1)qvsql"},
    {"index", R"qvsql(idx_page_projections_remote_updated)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE INDEX idx_page_projections_remote_updated ON page_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"index", R"qvsql(idx_page_projections_cluster)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE INDEX idx_page_projections_cluster ON page_projections (account_id, shop_id, cluster_id, id) WHERE cluster_id IS NOT NULL AND deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(webhook_projections)qvsql", R"qvsql(webhook_projections)qvsql",
     R"qvsql(CREATE TABLE "webhook_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  webhook_type TEXT NOT NULL CHECK (webhook_type IN ('Inventory', 'OnlineOrder', 'PosOrder', 'VelmoraOrder', 'TavixOrder', 'FulfillmentOrder', 'Register', 'Leave')),
  fails INTEGER NOT NULL DEFAULT 0 CHECK (fails >= 0),
  endpoint_origin TEXT CHECK (endpoint_origin IS NULL OR (length(endpoint_origin) BETWEEN 8 AND 2048 AND (substr(endpoint_origin, 1, 8) = 'https://' OR substr(endpoint_origin, 1, 7) = 'http://'))),
  has_owner INTEGER NOT NULL CHECK (has_owner IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND CASE WHEN json_valid(public_attributes_json) THEN json_type(public_attributes_json) IN ('array', 'object') ELSE 0 END)),
  secure_payload BLOB CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER CHECK (secure_key_version IS NULL OR secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_webhook_projections_type_health)qvsql", R"qvsql(webhook_projections)qvsql",
     R"qvsql(CREATE INDEX idx_webhook_projections_type_health ON webhook_projections (account_id, shop_id, webhook_type, fails, id))qvsql"},
    {"index", R"qvsql(idx_webhook_projections_origin)qvsql", R"qvsql(webhook_projections)qvsql",
     R"qvsql(CREATE INDEX idx_webhook_projections_origin ON webhook_projections (account_id, shop_id, endpoint_origin, id))qvsql"},
    {"index", R"qvsql(idx_webhook_projections_remote_updated)qvsql", R"qvsql(webhook_projections)qvsql",
     R"qvsql(CREATE INDEX idx_webhook_projections_remote_updated ON webhook_projections (account_id, shop_id, remote_updated_at, id))qvsql"},
    {"table", R"qvsql(settings_assets_access)qvsql", R"qvsql(settings_assets_access)qvsql",
     R"qvsql(CREATE TABLE settings_assets_access (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('fonts', 'verifications')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK (generation >= 0),
  denied INTEGER NOT NULL DEFAULT 0 CHECK (denied IN (0, 1)), last_success_generation INTEGER NOT NULL DEFAULT 0
    CHECK (last_success_generation >= 0 AND last_success_generation <= generation),
  PRIMARY KEY (account_id, shop_id, kind),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(settings_assets_cache)qvsql", R"qvsql(settings_assets_cache)qvsql",
     R"qvsql(CREATE TABLE settings_assets_cache (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('fonts', 'verifications')),
  query_key TEXT NOT NULL CHECK (length(query_key) = 64),
  payload_envelope BLOB NOT NULL CHECK (length(payload_envelope) BETWEEN 58 AND 2097210),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  fetched_at TEXT NOT NULL CHECK (length(fetched_at) BETWEEN 1 AND 64),
  PRIMARY KEY (account_id, shop_id, kind, query_key),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_settings_assets_fetched)qvsql", R"qvsql(settings_assets_cache)qvsql",
     R"qvsql(CREATE INDEX idx_settings_assets_fetched
    ON settings_assets_cache (account_id, shop_id, kind, fetched_at, query_key))qvsql"},
    {"table", R"qvsql(customer_inbox_state)qvsql", R"qvsql(customer_inbox_state)qvsql",
     R"qvsql(CREATE TABLE customer_inbox_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('comments', 'contacts')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK (generation >= 0),
  last_success_generation INTEGER NOT NULL DEFAULT 0,
  denied INTEGER NOT NULL DEFAULT 0 CHECK (denied IN (0, 1)),
  refreshed_at TEXT CHECK (refreshed_at IS NULL OR length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL DEFAULT 0 CHECK (total BETWEEN 0 AND 20000),
  PRIMARY KEY (account_id, shop_id, kind),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK (last_success_generation >= 0 AND last_success_generation <= generation)
))qvsql"},
    {"table", R"qvsql(customer_inbox_records)qvsql", R"qvsql(customer_inbox_records)qvsql",
     R"qvsql(CREATE TABLE customer_inbox_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 20),
  payload_envelope BLOB NOT NULL CHECK (typeof(payload_envelope) = 'blob' AND length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  PRIMARY KEY (account_id, shop_id, kind, id),
  FOREIGN KEY (account_id, shop_id, kind) REFERENCES customer_inbox_state (account_id, shop_id, kind) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(customer_comment_details)qvsql", R"qvsql(customer_comment_details)qvsql",
     R"qvsql(CREATE TABLE customer_comment_details (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 20),
  revision INTEGER NOT NULL CHECK (revision > 0),
  payload_envelope BLOB NOT NULL CHECK (typeof(payload_envelope) = 'blob' AND length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(staff_management_cache)qvsql", R"qvsql(staff_management_cache)qvsql",
     R"qvsql(CREATE TABLE staff_management_cache (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  generation INTEGER NOT NULL DEFAULT 0 CHECK (generation >= 0),
  last_success_generation INTEGER NOT NULL DEFAULT 0
      CHECK (last_success_generation >= 0 AND last_success_generation <= generation),
  denied INTEGER NOT NULL DEFAULT 0 CHECK (denied IN (0, 1)),
  payload_envelope BLOB CHECK (payload_envelope IS NULL
      OR (typeof(payload_envelope) = 'blob'
        AND length(payload_envelope) BETWEEN 58 AND 16777274)),
  payload_key_version INTEGER CHECK (payload_key_version IS NULL OR payload_key_version > 0),
  refreshed_at TEXT CHECK (refreshed_at IS NULL OR length(refreshed_at) BETWEEN 1 AND 64),
  PRIMARY KEY (account_id, shop_id),
  CHECK ((payload_envelope IS NULL) = (payload_key_version IS NULL)),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
))qvsql"},
    {"table", R"qvsql(review_sources_cache)qvsql", R"qvsql(review_sources_cache)qvsql",
     R"qvsql(CREATE TABLE review_sources_cache (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  generation INTEGER NOT NULL DEFAULT 0 CHECK (generation >= 0),
  last_success_generation INTEGER NOT NULL DEFAULT 0 CHECK (last_success_generation >= 0 AND last_success_generation <= generation),
  denied INTEGER NOT NULL DEFAULT 0 CHECK (denied IN (0, 1)),
  payload_envelope BLOB CHECK (payload_envelope IS NULL OR (typeof(payload_envelope) = 'blob' AND length(payload_envelope) BETWEEN 58 AND 8388666)),
  payload_key_version INTEGER CHECK (payload_key_version IS NULL OR payload_key_version > 0),
  refreshed_at TEXT CHECK (refreshed_at IS NULL OR length(refreshed_at) BETWEEN 1 AND 64),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((payload_envelope IS NULL) = (payload_key_version IS NULL))
))qvsql"},
    {"index", R"qvsql(idx_category_projections_active_order)qvsql", R"qvsql(category_projections)qvsql",
     R"qvsql(CREATE INDEX idx_category_projections_active_order
  ON category_projections (account_id, shop_id, sort_order, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_vendor_projections_live_display)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE INDEX idx_vendor_projections_live_display
  ON vendor_projections (account_id, shop_id, (COALESCE(NULLIF(business_name, ''), name)), id,
    business_name, name, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(product_live_counts)qvsql", R"qvsql(product_live_counts)qvsql",
     R"qvsql(CREATE TABLE product_live_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(product_live_count_insert)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_live_count_insert
AFTER INSERT ON product_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO product_live_counts (account_id, shop_id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 1)
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_live_count_delete)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_live_count_delete
AFTER DELETE ON product_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE product_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(product_live_count_update)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON product_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE product_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND account_id = OLD.account_id AND shop_id = OLD.shop_id;
  INSERT INTO product_live_counts (account_id, shop_id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"table", R"qvsql(product_list_runs)qvsql", R"qvsql(product_list_runs)qvsql",
     R"qvsql(CREATE TABLE product_list_runs (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  title TEXT NOT NULL COLLATE NOCASE,
  id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, title, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(product_list_run_insert)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_list_run_insert
AFTER INSERT ON product_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO product_list_runs (account_id, shop_id, title, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, '', '', 0)
  ON CONFLICT (account_id, shop_id, title, id) DO NOTHING;
  UPDATE product_list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, title, id) = (
    SELECT account_id, shop_id, title, id FROM product_list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
      AND (title < NEW.title OR (title = NEW.title AND id <= NEW.id))
    ORDER BY title DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(product_list_run_delete)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_list_run_delete
AFTER DELETE ON product_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE product_list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, title, id) = (
    SELECT account_id, shop_id, title, id FROM product_list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
      AND (title < OLD.title OR (title = OLD.title AND id <= OLD.id))
    ORDER BY title DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(product_list_run_update)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_list_run_update
AFTER UPDATE OF account_id, shop_id, id, title, deleted_at ON product_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE product_list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, title, id) = (
    SELECT account_id, shop_id, title, id FROM product_list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
      AND (title < OLD.title OR (title = OLD.title AND id <= OLD.id))
    ORDER BY title DESC, id DESC LIMIT 1);
  INSERT INTO product_list_runs (account_id, shop_id, title, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, '', '', 0 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, title, id) DO NOTHING;
  UPDATE product_list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, title, id) = (
    SELECT account_id, shop_id, title, id FROM product_list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
      AND (title < NEW.title OR (title = NEW.title AND id <= NEW.id))
    ORDER BY title DESC, id DESC LIMIT 1);
END)qvsql"},
    {"table", R"qvsql(product_image_projections)qvsql", R"qvsql(product_image_projections)qvsql",
     R"qvsql(CREATE TABLE "product_image_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  path_reference TEXT NOT NULL CHECK (length(path_reference) BETWEEN 1 AND 16384),
  sort_order INTEGER NOT NULL CHECK (sort_order >= 0),
  size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
  width INTEGER NOT NULL CHECK (width >= 0),
  height INTEGER NOT NULL CHECK (height >= 0),
  alt_text TEXT CHECK (alt_text IS NULL OR length(alt_text) <= 8192),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_image_projections_gallery)qvsql", R"qvsql(product_image_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_image_projections_gallery
  ON product_image_projections (account_id, shop_id, product_id, sort_order, id))qvsql"},
    {"table", R"qvsql(product_video_projections)qvsql", R"qvsql(product_video_projections)qvsql",
     R"qvsql(CREATE TABLE "product_video_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  variant_id TEXT CHECK (variant_id IS NULL OR length(variant_id) BETWEEN 1 AND 128),
  path_reference TEXT NOT NULL CHECK (length(path_reference) BETWEEN 1 AND 16384),
  thumbnail_reference TEXT
    CHECK (thumbnail_reference IS NULL OR length(thumbnail_reference) BETWEEN 1 AND 16384),
  sort_order INTEGER NOT NULL CHECK (sort_order >= 0),
  size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
  is_flagged INTEGER NOT NULL CHECK (is_flagged IN (0, 1)),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_video_projections_library)qvsql", R"qvsql(product_video_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_video_projections_library
  ON product_video_projections (account_id, shop_id, product_id, sort_order, id))qvsql"},
    {"table", R"qvsql(product_rating_projections)qvsql", R"qvsql(product_rating_projections)qvsql",
     R"qvsql(CREATE TABLE "product_rating_projections" (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 8192),
  value_sum INTEGER NOT NULL CHECK (value_sum >= 0),
  score_count INTEGER NOT NULL CHECK (score_count >= 0),
  payload_hash TEXT NOT NULL
    CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT
    CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  deleted_at TEXT CHECK (deleted_at IS NULL OR length(deleted_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_product_rating_projections_product)qvsql", R"qvsql(product_rating_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_rating_projections_product
  ON product_rating_projections (account_id, shop_id, product_id, id))qvsql"},
    {"index", R"qvsql(idx_product_include_projections_code)qvsql", R"qvsql(product_include_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_product_include_projections_code
  ON product_include_projections (account_id, shop_id, code)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_menu_projections_type)qvsql", R"qvsql(menu_projections)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_menu_projections_type
  ON menu_projections (account_id, shop_id, menu_type)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_product_extra_pricing_projections_vendor_offers)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_extra_pricing_projections_vendor_offers
  ON product_extra_pricing_projections
    (account_id, shop_id, product_id, vendor_id, (COALESCE(variant_id, '')),
     (CAST(minimum_quantity_decimal AS REAL)), id, deleted_at)
  WHERE deleted_at IS NULL AND vendor_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_product_data_projections_observed)qvsql", R"qvsql(product_data_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_data_projections_observed
  ON product_data_projections
    (account_id, shop_id, product_id, (COALESCE(remote_created_at, remote_updated_at)), id))qvsql"},
    {"table", R"qvsql(vendor_offer_live_counts)qvsql", R"qvsql(vendor_offer_live_counts)qvsql",
     R"qvsql(CREATE TABLE vendor_offer_live_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(vendor_offer_live_count_insert)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_live_count_insert
AFTER INSERT ON product_extra_pricing_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL
BEGIN
  INSERT INTO vendor_offer_live_counts (account_id, shop_id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 1)
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(vendor_offer_live_count_delete)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_live_count_delete
AFTER DELETE ON product_extra_pricing_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL
BEGIN
  UPDATE vendor_offer_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(vendor_offer_live_count_update)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at, vendor_id ON product_extra_pricing_projections
FOR EACH ROW
WHEN (OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL)
  OR (NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL)
BEGIN
  UPDATE vendor_offer_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id;
  INSERT INTO vendor_offer_live_counts (account_id, shop_id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 1
  WHERE NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"index", R"qvsql(idx_canonical_sync_records_live_newest)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE INDEX idx_canonical_sync_records_live_newest
  ON canonical_sync_records (account_id, shop_id, resource, remote_updated_at DESC, record_key)
  WHERE tombstone = 0)qvsql"},
    {"index", R"qvsql(idx_page_projections_live_name)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE INDEX idx_page_projections_live_name
  ON page_projections (account_id, shop_id, name COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_page_element_projections_live_title)qvsql", R"qvsql(page_element_projections)qvsql",
     R"qvsql(CREATE INDEX idx_page_element_projections_live_title
  ON page_element_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_popup_projections_live_title)qvsql", R"qvsql(popup_projections)qvsql",
     R"qvsql(CREATE INDEX idx_popup_projections_live_title
  ON popup_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_menu_projections_live_type)qvsql", R"qvsql(menu_projections)qvsql",
     R"qvsql(CREATE INDEX idx_menu_projections_live_type
  ON menu_projections (account_id, shop_id, menu_type COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_blog_article_projections_live_title)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE INDEX idx_blog_article_projections_live_title
  ON blog_article_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_shop_profile_projections_type)qvsql", R"qvsql(shop_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_shop_profile_projections_type
  ON shop_profile_projections (account_id, shop_id, profile_type COLLATE NOCASE, id))qvsql"},
    {"table", R"qvsql(local_record_counts)qvsql", R"qvsql(local_record_counts)qvsql",
     R"qvsql(CREATE TABLE local_record_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  record_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, table_name),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(raw_records_count_insert)qvsql", R"qvsql(raw_records)qvsql",
     R"qvsql(CREATE TRIGGER raw_records_count_insert
AFTER INSERT ON raw_records
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'raw_records', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(raw_records_count_delete)qvsql", R"qvsql(raw_records)qvsql",
     R"qvsql(CREATE TRIGGER raw_records_count_delete
AFTER DELETE ON raw_records
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'raw_records';
END)qvsql"},
    {"trigger", R"qvsql(raw_records_count_update)qvsql", R"qvsql(raw_records)qvsql",
     R"qvsql(CREATE TRIGGER raw_records_count_update
AFTER UPDATE OF deleted_at ON raw_records
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'raw_records',
          CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name)
  DO UPDATE SET record_count = record_count + excluded.record_count;
END)qvsql"},
    {"trigger", R"qvsql(shop_data_projections_count_insert)qvsql", R"qvsql(shop_data_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_data_projections_count_insert
AFTER INSERT ON shop_data_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_data_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_data_projections_count_delete)qvsql", R"qvsql(shop_data_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_data_projections_count_delete
AFTER DELETE ON shop_data_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_data_projections';
END)qvsql"},
    {"trigger", R"qvsql(page_projections_count_insert)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_projections_count_insert
AFTER INSERT ON page_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'page_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(page_projections_count_delete)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_projections_count_delete
AFTER DELETE ON page_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'page_projections';
END)qvsql"},
    {"trigger", R"qvsql(blog_category_projections_count_insert)qvsql", R"qvsql(blog_category_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_category_projections_count_insert
AFTER INSERT ON blog_category_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'blog_category_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(blog_category_projections_count_delete)qvsql", R"qvsql(blog_category_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_category_projections_count_delete
AFTER DELETE ON blog_category_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'blog_category_projections';
END)qvsql"},
    {"trigger", R"qvsql(shop_blog_projections_count_insert)qvsql", R"qvsql(shop_blog_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_blog_projections_count_insert
AFTER INSERT ON shop_blog_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_blog_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_blog_projections_count_delete)qvsql", R"qvsql(shop_blog_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_blog_projections_count_delete
AFTER DELETE ON shop_blog_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_blog_projections';
END)qvsql"},
    {"trigger", R"qvsql(blog_article_projections_count_insert)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_article_projections_count_insert
AFTER INSERT ON blog_article_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'blog_article_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(blog_article_projections_count_delete)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_article_projections_count_delete
AFTER DELETE ON blog_article_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'blog_article_projections';
END)qvsql"},
    {"trigger", R"qvsql(warehouse_projections_count_insert)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE TRIGGER warehouse_projections_count_insert
AFTER INSERT ON warehouse_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'warehouse_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(warehouse_projections_count_delete)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE TRIGGER warehouse_projections_count_delete
AFTER DELETE ON warehouse_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'warehouse_projections';
END)qvsql"},
    {"trigger", R"qvsql(logistic_profile_projections_count_insert)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER logistic_profile_projections_count_insert
AFTER INSERT ON logistic_profile_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'logistic_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(logistic_profile_projections_count_delete)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER logistic_profile_projections_count_delete
AFTER DELETE ON logistic_profile_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'logistic_profile_projections';
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_count_insert)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_count_insert
AFTER INSERT ON transportation_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_count_delete)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_count_delete
AFTER DELETE ON transportation_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'transportation_projections';
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_count_insert)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_count_insert
AFTER INSERT ON transportation_order_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_count_delete)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_count_delete
AFTER DELETE ON transportation_order_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'transportation_order_projections';
END)qvsql"},
    {"trigger", R"qvsql(property_set_projections_count_insert)qvsql", R"qvsql(property_set_projections)qvsql",
     R"qvsql(CREATE TRIGGER property_set_projections_count_insert
AFTER INSERT ON property_set_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'property_set_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(property_set_projections_count_delete)qvsql", R"qvsql(property_set_projections)qvsql",
     R"qvsql(CREATE TRIGGER property_set_projections_count_delete
AFTER DELETE ON property_set_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'property_set_projections';
END)qvsql"},
    {"trigger", R"qvsql(customer_projections_count_insert)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_projections_count_insert
AFTER INSERT ON customer_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'customer_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(customer_projections_count_delete)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_projections_count_delete
AFTER DELETE ON customer_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'customer_projections';
END)qvsql"},
    {"trigger", R"qvsql(review_projections_count_insert)qvsql", R"qvsql(review_projections)qvsql",
     R"qvsql(CREATE TRIGGER review_projections_count_insert
AFTER INSERT ON review_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'review_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(review_projections_count_delete)qvsql", R"qvsql(review_projections)qvsql",
     R"qvsql(CREATE TRIGGER review_projections_count_delete
AFTER DELETE ON review_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'review_projections';
END)qvsql"},
    {"trigger", R"qvsql(shop_logging_projections_count_insert)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_logging_projections_count_insert
AFTER INSERT ON shop_logging_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_logging_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_logging_projections_count_delete)qvsql", R"qvsql(shop_logging_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_logging_projections_count_delete
AFTER DELETE ON shop_logging_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_logging_projections';
END)qvsql"},
    {"trigger", R"qvsql(webhook_projections_count_insert)qvsql", R"qvsql(webhook_projections)qvsql",
     R"qvsql(CREATE TRIGGER webhook_projections_count_insert
AFTER INSERT ON webhook_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'webhook_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(webhook_projections_count_delete)qvsql", R"qvsql(webhook_projections)qvsql",
     R"qvsql(CREATE TRIGGER webhook_projections_count_delete
AFTER DELETE ON webhook_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'webhook_projections';
END)qvsql"},
    {"trigger", R"qvsql(discount_code_projections_count_insert)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_projections_count_insert
AFTER INSERT ON discount_code_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'discount_code_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(discount_code_projections_count_delete)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_projections_count_delete
AFTER DELETE ON discount_code_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'discount_code_projections';
END)qvsql"},
    {"trigger", R"qvsql(coupon_projections_count_insert)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_projections_count_insert
AFTER INSERT ON coupon_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'coupon_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(coupon_projections_count_delete)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_projections_count_delete
AFTER DELETE ON coupon_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'coupon_projections';
END)qvsql"},
    {"trigger", R"qvsql(offer_projections_count_insert)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_projections_count_insert
AFTER INSERT ON offer_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'offer_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(offer_projections_count_delete)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_projections_count_delete
AFTER DELETE ON offer_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'offer_projections';
END)qvsql"},
    {"trigger", R"qvsql(cashback_projections_count_insert)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_projections_count_insert
AFTER INSERT ON cashback_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'cashback_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(cashback_projections_count_delete)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_projections_count_delete
AFTER DELETE ON cashback_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'cashback_projections';
END)qvsql"},
    {"trigger", R"qvsql(lottery_projections_count_insert)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_projections_count_insert
AFTER INSERT ON lottery_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'lottery_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(lottery_projections_count_delete)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_projections_count_delete
AFTER DELETE ON lottery_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'lottery_projections';
END)qvsql"},
    {"trigger", R"qvsql(gift_card_type_projections_count_insert)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE TRIGGER gift_card_type_projections_count_insert
AFTER INSERT ON gift_card_type_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'gift_card_type_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(gift_card_type_projections_count_delete)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE TRIGGER gift_card_type_projections_count_delete
AFTER DELETE ON gift_card_type_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'gift_card_type_projections';
END)qvsql"},
    {"trigger", R"qvsql(campaign_projections_count_insert)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER campaign_projections_count_insert
AFTER INSERT ON campaign_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'campaign_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(campaign_projections_count_delete)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER campaign_projections_count_delete
AFTER DELETE ON campaign_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'campaign_projections';
END)qvsql"},
    {"trigger", R"qvsql(page_element_projections_count_insert)qvsql", R"qvsql(page_element_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_element_projections_count_insert
AFTER INSERT ON page_element_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'page_element_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(page_element_projections_count_delete)qvsql", R"qvsql(page_element_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_element_projections_count_delete
AFTER DELETE ON page_element_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'page_element_projections';
END)qvsql"},
    {"trigger", R"qvsql(popup_projections_count_insert)qvsql", R"qvsql(popup_projections)qvsql",
     R"qvsql(CREATE TRIGGER popup_projections_count_insert
AFTER INSERT ON popup_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'popup_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(popup_projections_count_delete)qvsql", R"qvsql(popup_projections)qvsql",
     R"qvsql(CREATE TRIGGER popup_projections_count_delete
AFTER DELETE ON popup_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'popup_projections';
END)qvsql"},
    {"trigger", R"qvsql(product_article_projections_count_insert)qvsql", R"qvsql(product_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_article_projections_count_insert
AFTER INSERT ON product_article_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_article_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_article_projections_count_delete)qvsql", R"qvsql(product_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_article_projections_count_delete
AFTER DELETE ON product_article_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_article_projections';
END)qvsql"},
    {"trigger", R"qvsql(article_image_projections_count_insert)qvsql", R"qvsql(article_image_projections)qvsql",
     R"qvsql(CREATE TRIGGER article_image_projections_count_insert
AFTER INSERT ON article_image_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'article_image_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(article_image_projections_count_delete)qvsql", R"qvsql(article_image_projections)qvsql",
     R"qvsql(CREATE TRIGGER article_image_projections_count_delete
AFTER DELETE ON article_image_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'article_image_projections';
END)qvsql"},
    {"trigger", R"qvsql(product_badge_projections_count_insert)qvsql", R"qvsql(product_badge_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_badge_projections_count_insert
AFTER INSERT ON product_badge_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_badge_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_badge_projections_count_delete)qvsql", R"qvsql(product_badge_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_badge_projections_count_delete
AFTER DELETE ON product_badge_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_badge_projections';
END)qvsql"},
    {"trigger", R"qvsql(valuation_projections_count_insert)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE TRIGGER valuation_projections_count_insert
AFTER INSERT ON valuation_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'valuation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(valuation_projections_count_delete)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE TRIGGER valuation_projections_count_delete
AFTER DELETE ON valuation_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'valuation_projections';
END)qvsql"},
    {"trigger", R"qvsql(product_extra_pricing_projections_count_insert)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_extra_pricing_projections_count_insert
AFTER INSERT ON product_extra_pricing_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_extra_pricing_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_extra_pricing_projections_count_delete)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_extra_pricing_projections_count_delete
AFTER DELETE ON product_extra_pricing_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_extra_pricing_projections';
END)qvsql"},
    {"trigger", R"qvsql(variant_asset_projections_count_insert)qvsql", R"qvsql(variant_asset_projections)qvsql",
     R"qvsql(CREATE TRIGGER variant_asset_projections_count_insert
AFTER INSERT ON variant_asset_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'variant_asset_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(variant_asset_projections_count_delete)qvsql", R"qvsql(variant_asset_projections)qvsql",
     R"qvsql(CREATE TRIGGER variant_asset_projections_count_delete
AFTER DELETE ON variant_asset_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'variant_asset_projections';
END)qvsql"},
    {"trigger", R"qvsql(product_include_projections_count_insert)qvsql", R"qvsql(product_include_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_include_projections_count_insert
AFTER INSERT ON product_include_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_include_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_include_projections_count_delete)qvsql", R"qvsql(product_include_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_include_projections_count_delete
AFTER DELETE ON product_include_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_include_projections';
END)qvsql"},
    {"trigger", R"qvsql(product_cross_sell_projections_count_insert)qvsql", R"qvsql(product_cross_sell_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_cross_sell_projections_count_insert
AFTER INSERT ON product_cross_sell_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_cross_sell_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_cross_sell_projections_count_delete)qvsql", R"qvsql(product_cross_sell_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_cross_sell_projections_count_delete
AFTER DELETE ON product_cross_sell_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_cross_sell_projections';
END)qvsql"},
    {"trigger", R"qvsql(map_tag_projections_count_insert)qvsql", R"qvsql(map_tag_projections)qvsql",
     R"qvsql(CREATE TRIGGER map_tag_projections_count_insert
AFTER INSERT ON map_tag_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'map_tag_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(map_tag_projections_count_delete)qvsql", R"qvsql(map_tag_projections)qvsql",
     R"qvsql(CREATE TRIGGER map_tag_projections_count_delete
AFTER DELETE ON map_tag_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'map_tag_projections';
END)qvsql"},
    {"trigger", R"qvsql(virtual_item_projections_count_insert)qvsql", R"qvsql(virtual_item_projections)qvsql",
     R"qvsql(CREATE TRIGGER virtual_item_projections_count_insert
AFTER INSERT ON virtual_item_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'virtual_item_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(virtual_item_projections_count_delete)qvsql", R"qvsql(virtual_item_projections)qvsql",
     R"qvsql(CREATE TRIGGER virtual_item_projections_count_delete
AFTER DELETE ON virtual_item_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'virtual_item_projections';
END)qvsql"},
    {"trigger", R"qvsql(subscription_price_projections_count_insert)qvsql", R"qvsql(subscription_price_projections)qvsql",
     R"qvsql(CREATE TRIGGER subscription_price_projections_count_insert
AFTER INSERT ON subscription_price_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'subscription_price_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(subscription_price_projections_count_delete)qvsql", R"qvsql(subscription_price_projections)qvsql",
     R"qvsql(CREATE TRIGGER subscription_price_projections_count_delete
AFTER DELETE ON subscription_price_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'subscription_price_projections';
END)qvsql"},
    {"trigger", R"qvsql(product_content_projections_count_insert)qvsql", R"qvsql(product_content_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_content_projections_count_insert
AFTER INSERT ON product_content_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'product_content_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(product_content_projections_count_delete)qvsql", R"qvsql(product_content_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_content_projections_count_delete
AFTER DELETE ON product_content_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'product_content_projections';
END)qvsql"},
    {"trigger", R"qvsql(menu_projections_count_insert)qvsql", R"qvsql(menu_projections)qvsql",
     R"qvsql(CREATE TRIGGER menu_projections_count_insert
AFTER INSERT ON menu_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'menu_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(menu_projections_count_delete)qvsql", R"qvsql(menu_projections)qvsql",
     R"qvsql(CREATE TRIGGER menu_projections_count_delete
AFTER DELETE ON menu_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'menu_projections';
END)qvsql"},
    {"trigger", R"qvsql(box_projections_count_insert)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE TRIGGER box_projections_count_insert
AFTER INSERT ON box_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'box_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(box_projections_count_delete)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE TRIGGER box_projections_count_delete
AFTER DELETE ON box_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'box_projections';
END)qvsql"},
    {"trigger", R"qvsql(tax_profile_projections_count_insert)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER tax_profile_projections_count_insert
AFTER INSERT ON tax_profile_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'tax_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(tax_profile_projections_count_delete)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER tax_profile_projections_count_delete
AFTER DELETE ON tax_profile_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'tax_profile_projections';
END)qvsql"},
    {"trigger", R"qvsql(vat_override_projections_count_insert)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE TRIGGER vat_override_projections_count_insert
AFTER INSERT ON vat_override_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'vat_override_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(vat_override_projections_count_delete)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE TRIGGER vat_override_projections_count_delete
AFTER DELETE ON vat_override_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'vat_override_projections';
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_count_insert)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_count_insert
AFTER INSERT ON bill_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'bill_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_count_delete)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_count_delete
AFTER DELETE ON bill_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'bill_projections';
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_count_insert)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_count_insert
AFTER INSERT ON basket_item_return_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'basket_item_return_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_count_delete)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_count_delete
AFTER DELETE ON basket_item_return_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'basket_item_return_projections';
END)qvsql"},
    {"trigger", R"qvsql(lottery_order_projections_count_insert)qvsql", R"qvsql(lottery_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_order_projections_count_insert
AFTER INSERT ON lottery_order_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'lottery_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(lottery_order_projections_count_delete)qvsql", R"qvsql(lottery_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_order_projections_count_delete
AFTER DELETE ON lottery_order_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'lottery_order_projections';
END)qvsql"},
    {"trigger", R"qvsql(shop_profile_projections_count_insert)qvsql", R"qvsql(shop_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_profile_projections_count_insert
AFTER INSERT ON shop_profile_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_profile_projections_count_delete)qvsql", R"qvsql(shop_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_profile_projections_count_delete
AFTER DELETE ON shop_profile_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_profile_projections';
END)qvsql"},
    {"trigger", R"qvsql(shop_preference_projections_count_insert)qvsql", R"qvsql(shop_preference_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_preference_projections_count_insert
AFTER INSERT ON shop_preference_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_preference_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_preference_projections_count_delete)qvsql", R"qvsql(shop_preference_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_preference_projections_count_delete
AFTER DELETE ON shop_preference_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_preference_projections';
END)qvsql"},
    {"trigger", R"qvsql(faq_projections_count_insert)qvsql", R"qvsql(faq_projections)qvsql",
     R"qvsql(CREATE TRIGGER faq_projections_count_insert
AFTER INSERT ON faq_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'faq_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(faq_projections_count_delete)qvsql", R"qvsql(faq_projections)qvsql",
     R"qvsql(CREATE TRIGGER faq_projections_count_delete
AFTER DELETE ON faq_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'faq_projections';
END)qvsql"},
    {"trigger", R"qvsql(email_campaign_projections_count_insert)qvsql", R"qvsql(email_campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER email_campaign_projections_count_insert
AFTER INSERT ON email_campaign_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'email_campaign_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(email_campaign_projections_count_delete)qvsql", R"qvsql(email_campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER email_campaign_projections_count_delete
AFTER DELETE ON email_campaign_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'email_campaign_projections';
END)qvsql"},
    {"trigger", R"qvsql(mail_template_projections_count_insert)qvsql", R"qvsql(mail_template_projections)qvsql",
     R"qvsql(CREATE TRIGGER mail_template_projections_count_insert
AFTER INSERT ON mail_template_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mail_template_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(mail_template_projections_count_delete)qvsql", R"qvsql(mail_template_projections)qvsql",
     R"qvsql(CREATE TRIGGER mail_template_projections_count_delete
AFTER DELETE ON mail_template_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mail_template_projections';
END)qvsql"},
    {"trigger", R"qvsql(mail_service_projections_count_insert)qvsql", R"qvsql(mail_service_projections)qvsql",
     R"qvsql(CREATE TRIGGER mail_service_projections_count_insert
AFTER INSERT ON mail_service_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mail_service_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(mail_service_projections_count_delete)qvsql", R"qvsql(mail_service_projections)qvsql",
     R"qvsql(CREATE TRIGGER mail_service_projections_count_delete
AFTER DELETE ON mail_service_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mail_service_projections';
END)qvsql"},
    {"trigger", R"qvsql(sms_template_projections_count_insert)qvsql", R"qvsql(sms_template_projections)qvsql",
     R"qvsql(CREATE TRIGGER sms_template_projections_count_insert
AFTER INSERT ON sms_template_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'sms_template_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(sms_template_projections_count_delete)qvsql", R"qvsql(sms_template_projections)qvsql",
     R"qvsql(CREATE TRIGGER sms_template_projections_count_delete
AFTER DELETE ON sms_template_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'sms_template_projections';
END)qvsql"},
    {"trigger", R"qvsql(sms_service_projections_count_insert)qvsql", R"qvsql(sms_service_projections)qvsql",
     R"qvsql(CREATE TRIGGER sms_service_projections_count_insert
AFTER INSERT ON sms_service_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'sms_service_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(sms_service_projections_count_delete)qvsql", R"qvsql(sms_service_projections)qvsql",
     R"qvsql(CREATE TRIGGER sms_service_projections_count_delete
AFTER DELETE ON sms_service_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'sms_service_projections';
END)qvsql"},
    {"trigger", R"qvsql(notification_channel_projections_count_insert)qvsql", R"qvsql(notification_channel_projections)qvsql",
     R"qvsql(CREATE TRIGGER notification_channel_projections_count_insert
AFTER INSERT ON notification_channel_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'notification_channel_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(notification_channel_projections_count_delete)qvsql", R"qvsql(notification_channel_projections)qvsql",
     R"qvsql(CREATE TRIGGER notification_channel_projections_count_delete
AFTER DELETE ON notification_channel_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'notification_channel_projections';
END)qvsql"},
    {"trigger", R"qvsql(notification_repository_projections_count_insert)qvsql", R"qvsql(notification_repository_projections)qvsql",
     R"qvsql(CREATE TRIGGER notification_repository_projections_count_insert
AFTER INSERT ON notification_repository_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'notification_repository_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(notification_repository_projections_count_delete)qvsql", R"qvsql(notification_repository_projections)qvsql",
     R"qvsql(CREATE TRIGGER notification_repository_projections_count_delete
AFTER DELETE ON notification_repository_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'notification_repository_projections';
END)qvsql"},
    {"trigger", R"qvsql(bot_projections_count_insert)qvsql", R"qvsql(bot_projections)qvsql",
     R"qvsql(CREATE TRIGGER bot_projections_count_insert
AFTER INSERT ON bot_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'bot_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(bot_projections_count_delete)qvsql", R"qvsql(bot_projections)qvsql",
     R"qvsql(CREATE TRIGGER bot_projections_count_delete
AFTER DELETE ON bot_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'bot_projections';
END)qvsql"},
    {"trigger", R"qvsql(template_message_projections_count_insert)qvsql", R"qvsql(template_message_projections)qvsql",
     R"qvsql(CREATE TRIGGER template_message_projections_count_insert
AFTER INSERT ON template_message_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'template_message_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(template_message_projections_count_delete)qvsql", R"qvsql(template_message_projections)qvsql",
     R"qvsql(CREATE TRIGGER template_message_projections_count_delete
AFTER DELETE ON template_message_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'template_message_projections';
END)qvsql"},
    {"trigger", R"qvsql(shop_connect_projections_count_insert)qvsql", R"qvsql(shop_connect_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_connect_projections_count_insert
AFTER INSERT ON shop_connect_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_connect_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_connect_projections_count_delete)qvsql", R"qvsql(shop_connect_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_connect_projections_count_delete
AFTER DELETE ON shop_connect_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_connect_projections';
END)qvsql"},
    {"trigger", R"qvsql(shop_connect_order_projections_count_insert)qvsql", R"qvsql(shop_connect_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_connect_order_projections_count_insert
AFTER INSERT ON shop_connect_order_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'shop_connect_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(shop_connect_order_projections_count_delete)qvsql", R"qvsql(shop_connect_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER shop_connect_order_projections_count_delete
AFTER DELETE ON shop_connect_order_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'shop_connect_order_projections';
END)qvsql"},
    {"trigger", R"qvsql(connect_log_projections_count_insert)qvsql", R"qvsql(connect_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER connect_log_projections_count_insert
AFTER INSERT ON connect_log_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'connect_log_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(connect_log_projections_count_delete)qvsql", R"qvsql(connect_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER connect_log_projections_count_delete
AFTER DELETE ON connect_log_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'connect_log_projections';
END)qvsql"},
    {"trigger", R"qvsql(mcp_connection_projections_count_insert)qvsql", R"qvsql(mcp_connection_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_connection_projections_count_insert
AFTER INSERT ON mcp_connection_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mcp_connection_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(mcp_connection_projections_count_delete)qvsql", R"qvsql(mcp_connection_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_connection_projections_count_delete
AFTER DELETE ON mcp_connection_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mcp_connection_projections';
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_projections_count_insert)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_projections_count_insert
AFTER INSERT ON mcp_request_log_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mcp_request_log_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_projections_count_delete)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_projections_count_delete
AFTER DELETE ON mcp_request_log_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mcp_request_log_projections';
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_daily_stat_projections_count_insert)qvsql", R"qvsql(mcp_request_daily_stat_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_daily_stat_projections_count_insert
AFTER INSERT ON mcp_request_daily_stat_projections
BEGIN
  INSERT INTO local_record_counts (account_id, shop_id, table_name, record_count)
  VALUES (NEW.account_id, NEW.shop_id, 'mcp_request_daily_stat_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET record_count = record_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_daily_stat_projections_count_delete)qvsql", R"qvsql(mcp_request_daily_stat_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_daily_stat_projections_count_delete
AFTER DELETE ON mcp_request_daily_stat_projections
BEGIN
  UPDATE local_record_counts SET record_count = record_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND table_name = 'mcp_request_daily_stat_projections';
END)qvsql"},
    {"table", R"qvsql(list_live_counts)qvsql", R"qvsql(list_live_counts)qvsql",
     R"qvsql(CREATE TABLE list_live_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  list TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, list),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"table", R"qvsql(list_runs)qvsql", R"qvsql(list_runs)qvsql",
     R"qvsql(CREATE TABLE list_runs (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  list TEXT NOT NULL,
  keyed INTEGER NOT NULL CHECK (keyed IN (0, 1)),
  sort_key TEXT NOT NULL COLLATE NOCASE,
  id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, list, keyed, sort_key, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(page_list_run_insert)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_list_run_insert
AFTER INSERT ON page_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'pages', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'pages', NEW.name IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'pages'
      AND keyed = (NEW.name IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(NEW.name, ''), NEW.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(page_list_run_delete)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_list_run_delete
AFTER DELETE ON page_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'pages';
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'pages'
      AND keyed = (OLD.name IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(OLD.name, ''), OLD.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(page_list_run_update)qvsql", R"qvsql(page_projections)qvsql",
     R"qvsql(CREATE TRIGGER page_list_run_update
AFTER UPDATE OF account_id, shop_id, id, name, deleted_at ON page_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'pages';
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'pages'
      AND keyed = (OLD.name IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(OLD.name, ''), OLD.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'pages', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'pages', NEW.name IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'pages'
      AND keyed = (NEW.name IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(NEW.name, ''), NEW.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(blog_article_list_run_insert)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_article_list_run_insert
AFTER INSERT ON blog_article_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'blogs', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'blogs', NEW.title IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'blogs'
      AND keyed = (NEW.title IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(NEW.title, ''), NEW.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(blog_article_list_run_delete)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_article_list_run_delete
AFTER DELETE ON blog_article_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'blogs';
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'blogs'
      AND keyed = (OLD.title IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(OLD.title, ''), OLD.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(blog_article_list_run_update)qvsql", R"qvsql(blog_article_projections)qvsql",
     R"qvsql(CREATE TRIGGER blog_article_list_run_update
AFTER UPDATE OF account_id, shop_id, id, title, deleted_at ON blog_article_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'blogs';
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'blogs'
      AND keyed = (OLD.title IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(OLD.title, ''), OLD.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'blogs', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'blogs', NEW.title IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'blogs'
      AND keyed = (NEW.title IS NOT NULL)
      AND (sort_key, id) <= (COALESCE(NEW.title, ''), NEW.id)
    ORDER BY sort_key DESC, id DESC LIMIT 1);
END)qvsql"},
    {"index", R"qvsql(idx_warehouse_projections_live_title)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE INDEX idx_warehouse_projections_live_title
  ON warehouse_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_transportation_projections_live_title)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_projections_live_title
  ON transportation_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_transportation_order_projections_live_scheduled)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE INDEX idx_transportation_order_projections_live_scheduled
  ON transportation_order_projections
    (account_id, shop_id, COALESCE(scheduled_at, ''), id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_logistic_profile_projections_live_type_nocase)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_logistic_profile_projections_live_type_nocase
  ON logistic_profile_projections (account_id, shop_id, profile_type COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_box_projections_live_name)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE INDEX idx_box_projections_live_name
  ON box_projections (account_id, shop_id, name COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_bill_projections_live_created)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE INDEX idx_bill_projections_live_created
  ON bill_projections (account_id, shop_id, COALESCE(remote_created_at, ''), id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_tax_profile_projections_name)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE INDEX idx_tax_profile_projections_name
  ON tax_profile_projections (account_id, shop_id, name COLLATE NOCASE, id))qvsql"},
    {"index", R"qvsql(idx_vat_override_projections_label)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE INDEX idx_vat_override_projections_label
  ON vat_override_projections (account_id, shop_id, label COLLATE NOCASE, id))qvsql"},
    {"index", R"qvsql(idx_valuation_projections_live_title)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE INDEX idx_valuation_projections_live_title
  ON valuation_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_basket_item_return_projections_live_created)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE INDEX idx_basket_item_return_projections_live_created
  ON basket_item_return_projections
    (account_id, shop_id, COALESCE(remote_created_at, ''), id, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(order_list_counts)qvsql", R"qvsql(order_list_counts)qvsql",
     R"qvsql(CREATE TABLE order_list_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  live INTEGER NOT NULL DEFAULT 0,
  live_not_open INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_count_insert)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_count_insert
AFTER INSERT ON order_projections_v2
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO order_list_counts (account_id, shop_id, live, live_not_open)
  VALUES (NEW.account_id, NEW.shop_id, 1, COALESCE(NEW.status, '') <> 'open')
  ON CONFLICT (account_id, shop_id) DO UPDATE
  SET live = live + 1, live_not_open = live_not_open + excluded.live_not_open;
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_count_delete)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_count_delete
AFTER DELETE ON order_projections_v2
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE order_list_counts
  SET live = live - 1, live_not_open = live_not_open - (COALESCE(OLD.status, '') <> 'open')
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_count_update)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_count_update
AFTER UPDATE OF deleted_at, status ON order_projections_v2
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
  OR (NEW.deleted_at IS NULL AND (COALESCE(OLD.status, '') <> 'open') <> (COALESCE(NEW.status, '') <> 'open'))
BEGIN
  INSERT INTO order_list_counts (account_id, shop_id, live, live_not_open)
  VALUES (NEW.account_id, NEW.shop_id,
          (NEW.deleted_at IS NULL) - (OLD.deleted_at IS NULL),
          (NEW.deleted_at IS NULL AND COALESCE(NEW.status, '') <> 'open')
            - (OLD.deleted_at IS NULL AND COALESCE(OLD.status, '') <> 'open'))
  ON CONFLICT (account_id, shop_id) DO UPDATE
  SET live = live + excluded.live, live_not_open = live_not_open + excluded.live_not_open;
END)qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_active_placed)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_active_placed
  ON order_projections_v2 (account_id, shop_id, placed_at DESC, id, status, deleted_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(operations_list_counts)qvsql", R"qvsql(operations_list_counts)qvsql",
     R"qvsql(CREATE TABLE operations_list_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  table_name TEXT NOT NULL,
  live INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, table_name),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(warehouse_projections_list_count_insert)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE TRIGGER warehouse_projections_list_count_insert
AFTER INSERT ON warehouse_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'warehouse_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(warehouse_projections_list_count_delete)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE TRIGGER warehouse_projections_list_count_delete
AFTER DELETE ON warehouse_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'warehouse_projections';
END)qvsql"},
    {"trigger", R"qvsql(warehouse_projections_list_count_update)qvsql", R"qvsql(warehouse_projections)qvsql",
     R"qvsql(CREATE TRIGGER warehouse_projections_list_count_update
AFTER UPDATE OF deleted_at ON warehouse_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'warehouse_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_list_count_insert)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_list_count_insert
AFTER INSERT ON transportation_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_list_count_delete)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_list_count_delete
AFTER DELETE ON transportation_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'transportation_projections';
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_list_count_update)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_list_count_update
AFTER UPDATE OF deleted_at ON transportation_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_list_count_insert)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_list_count_insert
AFTER INSERT ON transportation_order_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_order_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_list_count_delete)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_list_count_delete
AFTER DELETE ON transportation_order_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'transportation_order_projections';
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_list_count_update)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_list_count_update
AFTER UPDATE OF deleted_at ON transportation_order_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'transportation_order_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(logistic_profile_projections_list_count_insert)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER logistic_profile_projections_list_count_insert
AFTER INSERT ON logistic_profile_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'logistic_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(logistic_profile_projections_list_count_delete)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER logistic_profile_projections_list_count_delete
AFTER DELETE ON logistic_profile_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'logistic_profile_projections';
END)qvsql"},
    {"trigger", R"qvsql(logistic_profile_projections_list_count_update)qvsql", R"qvsql(logistic_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER logistic_profile_projections_list_count_update
AFTER UPDATE OF deleted_at ON logistic_profile_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'logistic_profile_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(box_projections_list_count_insert)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE TRIGGER box_projections_list_count_insert
AFTER INSERT ON box_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'box_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(box_projections_list_count_delete)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE TRIGGER box_projections_list_count_delete
AFTER DELETE ON box_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'box_projections';
END)qvsql"},
    {"trigger", R"qvsql(box_projections_list_count_update)qvsql", R"qvsql(box_projections)qvsql",
     R"qvsql(CREATE TRIGGER box_projections_list_count_update
AFTER UPDATE OF deleted_at ON box_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'box_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_list_count_insert)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_list_count_insert
AFTER INSERT ON bill_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'bill_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_list_count_delete)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_list_count_delete
AFTER DELETE ON bill_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'bill_projections';
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_list_count_update)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_list_count_update
AFTER UPDATE OF deleted_at ON bill_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'bill_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(valuation_projections_list_count_insert)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE TRIGGER valuation_projections_list_count_insert
AFTER INSERT ON valuation_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'valuation_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(valuation_projections_list_count_delete)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE TRIGGER valuation_projections_list_count_delete
AFTER DELETE ON valuation_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'valuation_projections';
END)qvsql"},
    {"trigger", R"qvsql(valuation_projections_list_count_update)qvsql", R"qvsql(valuation_projections)qvsql",
     R"qvsql(CREATE TRIGGER valuation_projections_list_count_update
AFTER UPDATE OF deleted_at ON valuation_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'valuation_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_list_count_insert)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_list_count_insert
AFTER INSERT ON basket_item_return_projections
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'basket_item_return_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_list_count_delete)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_list_count_delete
AFTER DELETE ON basket_item_return_projections
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'basket_item_return_projections';
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_list_count_update)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_list_count_update
AFTER UPDATE OF deleted_at ON basket_item_return_projections
WHEN (OLD.deleted_at IS NULL) <> (NEW.deleted_at IS NULL)
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'basket_item_return_projections', CASE WHEN NEW.deleted_at IS NULL THEN 1 ELSE -1 END)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(tax_profile_projections_list_count_insert)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER tax_profile_projections_list_count_insert
AFTER INSERT ON tax_profile_projections
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'tax_profile_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(tax_profile_projections_list_count_delete)qvsql", R"qvsql(tax_profile_projections)qvsql",
     R"qvsql(CREATE TRIGGER tax_profile_projections_list_count_delete
AFTER DELETE ON tax_profile_projections
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'tax_profile_projections';
END)qvsql"},
    {"trigger", R"qvsql(vat_override_projections_list_count_insert)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE TRIGGER vat_override_projections_list_count_insert
AFTER INSERT ON vat_override_projections
BEGIN
  INSERT INTO operations_list_counts (account_id, shop_id, table_name, live)
  VALUES (NEW.account_id, NEW.shop_id, 'vat_override_projections', 1)
  ON CONFLICT (account_id, shop_id, table_name) DO UPDATE SET live = live + excluded.live;
END)qvsql"},
    {"trigger", R"qvsql(vat_override_projections_list_count_delete)qvsql", R"qvsql(vat_override_projections)qvsql",
     R"qvsql(CREATE TRIGGER vat_override_projections_list_count_delete
AFTER DELETE ON vat_override_projections
BEGIN
  UPDATE operations_list_counts SET live = live - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND table_name = 'vat_override_projections';
END)qvsql"},
    {"index", R"qvsql(idx_customer_projections_active_activity)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_customer_projections_active_activity ON customer_projections (account_id, shop_id, COALESCE(last_purchase_at, last_login_at, remote_created_at) DESC, id) WHERE deleted_at IS NULL)qvsql"},
    {"trigger", R"qvsql(customer_list_run_insert)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_list_run_insert
AFTER INSERT ON customer_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'customers', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'customers', COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at) IS NOT NULL, '', '', 0)
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'customers'
      AND keyed = (COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at) IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at, '') AND id <= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(customer_list_run_delete)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_list_run_delete
AFTER DELETE ON customer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'customers';
  UPDATE list_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'customers'
      AND keyed = (COALESCE(OLD.last_purchase_at, OLD.last_login_at, OLD.remote_created_at) IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.last_purchase_at, OLD.last_login_at, OLD.remote_created_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.last_purchase_at, OLD.last_login_at, OLD.remote_created_at, '') AND id <= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id DESC LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(customer_list_run_update)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_list_run_update
AFTER UPDATE OF account_id, shop_id, id, last_purchase_at, last_login_at, remote_created_at, deleted_at
ON customer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'customers';
  UPDATE list_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'customers'
      AND keyed = (COALESCE(OLD.last_purchase_at, OLD.last_login_at, OLD.remote_created_at) IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(OLD.last_purchase_at, OLD.last_login_at, OLD.remote_created_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(OLD.last_purchase_at, OLD.last_login_at, OLD.remote_created_at, '') AND id <= OLD.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id DESC LIMIT 1);
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'customers', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
  INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'customers', COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at) IS NOT NULL, '', '', 0
  WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list, keyed, sort_key, id) DO NOTHING;
  UPDATE list_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND (account_id, shop_id, list, keyed, sort_key, id) = (
    SELECT account_id, shop_id, list, keyed, sort_key, id FROM list_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND list = 'customers'
      AND keyed = (COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at) IS NOT NULL)
      AND (id = '' OR sort_key COLLATE BINARY > COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at, '')
           OR (sort_key COLLATE BINARY = COALESCE(NEW.last_purchase_at, NEW.last_login_at, NEW.remote_created_at, '') AND id <= NEW.id))
    ORDER BY id = '', sort_key COLLATE BINARY, id DESC LIMIT 1);
END)qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_window)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_window
  ON mcp_request_log_projections (account_id, shop_id, remote_created_at DESC, id DESC, retention_expires_at))qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_result_window)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_result_window
  ON mcp_request_log_projections
    (account_id, shop_id, is_success, remote_created_at DESC, id DESC, retention_expires_at))qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_connection_window)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_connection_window
  ON mcp_request_log_projections
    (account_id, shop_id, connection_id, remote_created_at DESC, id DESC, retention_expires_at)
  WHERE connection_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_mcp_daily_date_page)qvsql", R"qvsql(mcp_request_daily_stat_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_daily_date_page
  ON mcp_request_daily_stat_projections (account_id, shop_id, stat_date DESC, id DESC))qvsql"},
    {"index", R"qvsql(idx_discount_code_projections_list)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE INDEX idx_discount_code_projections_list ON discount_code_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_coupon_projections_list)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE INDEX idx_coupon_projections_list ON coupon_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_offer_projections_list)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE INDEX idx_offer_projections_list ON offer_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_cashback_projections_list)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE INDEX idx_cashback_projections_list ON cashback_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_lottery_projections_list)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE INDEX idx_lottery_projections_list ON lottery_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_gift_card_type_projections_list)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE INDEX idx_gift_card_type_projections_list ON gift_card_type_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_campaign_projections_list)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE INDEX idx_campaign_projections_list ON campaign_projections (account_id, shop_id, name COLLATE NOCASE, id, deleted_at) WHERE deleted_at IS NULL)qvsql"},
    {"trigger", R"qvsql(discount_code_live_count_insert)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_live_count_insert
AFTER INSERT ON discount_code_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'discount-codes', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(discount_code_live_count_delete)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_live_count_delete
AFTER DELETE ON discount_code_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'discount-codes';
END)qvsql"},
    {"trigger", R"qvsql(discount_code_live_count_update)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON discount_code_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'discount-codes';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'discount-codes', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(coupon_live_count_insert)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_live_count_insert
AFTER INSERT ON coupon_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'coupons', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(coupon_live_count_delete)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_live_count_delete
AFTER DELETE ON coupon_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'coupons';
END)qvsql"},
    {"trigger", R"qvsql(coupon_live_count_update)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON coupon_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'coupons';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'coupons', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(offer_live_count_insert)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_live_count_insert
AFTER INSERT ON offer_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'offers', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(offer_live_count_delete)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_live_count_delete
AFTER DELETE ON offer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'offers';
END)qvsql"},
    {"trigger", R"qvsql(offer_live_count_update)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON offer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'offers';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'offers', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(cashback_live_count_insert)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_live_count_insert
AFTER INSERT ON cashback_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'cashbacks', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(cashback_live_count_delete)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_live_count_delete
AFTER DELETE ON cashback_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'cashbacks';
END)qvsql"},
    {"trigger", R"qvsql(cashback_live_count_update)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON cashback_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'cashbacks';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'cashbacks', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(lottery_live_count_insert)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_live_count_insert
AFTER INSERT ON lottery_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'lotteries', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(lottery_live_count_delete)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_live_count_delete
AFTER DELETE ON lottery_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'lotteries';
END)qvsql"},
    {"trigger", R"qvsql(lottery_live_count_update)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON lottery_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'lotteries';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'lotteries', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(gift_card_type_live_count_insert)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE TRIGGER gift_card_type_live_count_insert
AFTER INSERT ON gift_card_type_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'gift-card-types', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(gift_card_type_live_count_delete)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE TRIGGER gift_card_type_live_count_delete
AFTER DELETE ON gift_card_type_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'gift-card-types';
END)qvsql"},
    {"trigger", R"qvsql(gift_card_type_live_count_update)qvsql", R"qvsql(gift_card_type_projections)qvsql",
     R"qvsql(CREATE TRIGGER gift_card_type_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON gift_card_type_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'gift-card-types';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'gift-card-types', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(campaign_live_count_insert)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER campaign_live_count_insert
AFTER INSERT ON campaign_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'campaigns', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(campaign_live_count_delete)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER campaign_live_count_delete
AFTER DELETE ON campaign_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'campaigns';
END)qvsql"},
    {"trigger", R"qvsql(campaign_live_count_update)qvsql", R"qvsql(campaign_projections)qvsql",
     R"qvsql(CREATE TRIGGER campaign_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON campaign_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL
    AND account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'campaigns';
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  SELECT NEW.account_id, NEW.shop_id, 'campaigns', 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END)qvsql"},
    {"trigger", R"qvsql(discount_code_list_run_insert)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(discount_code_list_run_delete)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(discount_code_list_run_update)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(coupon_list_run_insert)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(coupon_list_run_delete)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(coupon_list_run_update)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(offer_list_run_insert)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(offer_list_run_delete)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(offer_list_run_update)qvsql", R"qvsql(offer_projections)qvsql",
     R"qvsql(CREATE TRIGGER offer_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(cashback_list_run_insert)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(cashback_list_run_delete)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(cashback_list_run_update)qvsql", R"qvsql(cashback_projections)qvsql",
     R"qvsql(CREATE TRIGGER cashback_list_run_update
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
END)qvsql"},
    {"table", R"qvsql(list_seek_runs)qvsql", R"qvsql(list_seek_runs)qvsql",
     R"qvsql(CREATE TABLE list_seek_runs (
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
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_run_insert)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_run_delete)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_run_update)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_list_run_split)qvsql", R"qvsql(list_seek_runs)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_list_run_split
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_not_open_list_run_insert)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_not_open_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_not_open_list_run_delete)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_not_open_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_not_open_list_run_update)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_not_open_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_not_open_list_run_split)qvsql", R"qvsql(list_seek_runs)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_not_open_list_run_split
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
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_list_run_insert)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_list_run_delete)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_list_run_update)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_list_run_split)qvsql", R"qvsql(list_seek_runs)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_list_run_split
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
END)qvsql"},
    {"trigger", R"qvsql(bill_list_run_insert)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_list_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(bill_list_run_delete)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_list_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(bill_list_run_update)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_list_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(bill_list_run_split)qvsql", R"qvsql(list_seek_runs)qvsql",
     R"qvsql(CREATE TRIGGER bill_list_run_split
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
END)qvsql"},
    {"table", R"qvsql(mcp_request_log_search_texts)qvsql", R"qvsql(mcp_request_log_search_texts)qvsql",
     R"qvsql(CREATE TABLE mcp_request_log_search_texts (
  text_id INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  searched TEXT NOT NULL,
  folded TEXT,
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
))qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_search_text)qvsql", R"qvsql(mcp_request_log_search_texts)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_mcp_request_log_search_text
  ON mcp_request_log_search_texts (account_id, shop_id, searched))qvsql"},
    {"trigger", R"qvsql(mcp_request_log_search_text_insert)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_search_text_insert
AFTER INSERT ON mcp_request_log_projections
BEGIN
  UPDATE mcp_request_log_projections SET search_text_id = NULL WHERE rowid = NEW.rowid;
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_search_text_update)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_search_text_update
AFTER UPDATE OF account_id, shop_id, agent_name, agent_slug, tool_name, mcp_method, operation, risk,
  search_text_id ON mcp_request_log_projections
WHEN NEW.search_text_id IS NULL OR NEW.account_id IS NOT OLD.account_id OR NEW.shop_id IS NOT OLD.shop_id
  OR NEW.agent_name IS NOT OLD.agent_name OR NEW.agent_slug IS NOT OLD.agent_slug
  OR NEW.tool_name IS NOT OLD.tool_name OR NEW.mcp_method IS NOT OLD.mcp_method
  OR NEW.operation IS NOT OLD.operation OR NEW.risk IS NOT OLD.risk
BEGIN
  INSERT INTO mcp_request_log_search_texts (account_id, shop_id, searched, folded)
  SELECT NEW.account_id, NEW.shop_id, s.searched,
    CASE WHEN length(CAST(s.searched AS BLOB)) = length(s.searched) AND s.searched NOT GLOB '*[^ -~]*'
      THEN lower(s.searched) END
  FROM (SELECT COALESCE(NEW.agent_name, '') || ' ' || COALESCE(NEW.agent_slug, '') || ' ' ||
    COALESCE(NEW.tool_name, '') || ' ' || COALESCE(NEW.mcp_method, '') || ' ' ||
    COALESCE(NEW.operation, '') || ' ' || COALESCE(NEW.risk, '') AS searched) AS s
  WHERE NOT EXISTS (
    SELECT 1 FROM mcp_request_log_search_texts AS t
    WHERE t.account_id = NEW.account_id AND t.shop_id = NEW.shop_id AND t.searched = s.searched);
  UPDATE mcp_request_log_projections
  SET search_text_id = (
    SELECT t.text_id FROM mcp_request_log_search_texts AS t
    WHERE t.account_id = NEW.account_id AND t.shop_id = NEW.shop_id
      AND t.searched = COALESCE(NEW.agent_name, '') || ' ' || COALESCE(NEW.agent_slug, '') || ' ' ||
        COALESCE(NEW.tool_name, '') || ' ' || COALESCE(NEW.mcp_method, '') || ' ' ||
        COALESCE(NEW.operation, '') || ' ' || COALESCE(NEW.risk, ''))
  WHERE rowid = NEW.rowid;
END)qvsql"},
    {"index", R"qvsql(idx_mcp_request_log_search_window)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE INDEX idx_mcp_request_log_search_window
  ON mcp_request_log_projections
    (account_id, shop_id, search_text_id, remote_created_at DESC, id DESC, retention_expires_at))qvsql"},
    {"table", R"qvsql(mcp_request_log_hours)qvsql", R"qvsql(mcp_request_log_hours)qvsql",
     R"qvsql(CREATE TABLE mcp_request_log_hours (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  hour TEXT NOT NULL,
  log_rows INTEGER NOT NULL CHECK (log_rows >= 0),
  PRIMARY KEY (account_id, shop_id, hour),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"view", R"qvsql(mcp_request_log_hour_changes)qvsql", R"qvsql(mcp_request_log_hour_changes)qvsql",
     R"qvsql(CREATE VIEW mcp_request_log_hour_changes AS
SELECT account_id, shop_id, hour, log_rows AS delta FROM mcp_request_log_hours WHERE 0)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_hour_change)qvsql", R"qvsql(mcp_request_log_hour_changes)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_hour_change
INSTEAD OF INSERT ON mcp_request_log_hour_changes
BEGIN
  INSERT INTO mcp_request_log_hours (account_id, shop_id, hour, log_rows)
  SELECT NEW.account_id, NEW.shop_id, NEW.hour, 0
  WHERE NEW.delta > 0 AND NOT EXISTS (
    SELECT 1 FROM mcp_request_log_hours
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND hour = NEW.hour);
  UPDATE mcp_request_log_hours SET log_rows = log_rows + NEW.delta
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND hour = NEW.hour;
  DELETE FROM mcp_request_log_hours
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND hour = NEW.hour AND log_rows = 0;
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_hour_insert)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_hour_insert
AFTER INSERT ON mcp_request_log_projections
BEGIN
  INSERT INTO mcp_request_log_hour_changes (account_id, shop_id, hour, delta)
  VALUES (NEW.account_id, NEW.shop_id, substr(NEW.remote_created_at, 1, 13), 1);
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_hour_delete)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_hour_delete
AFTER DELETE ON mcp_request_log_projections
BEGIN
  INSERT INTO mcp_request_log_hour_changes (account_id, shop_id, hour, delta)
  VALUES (OLD.account_id, OLD.shop_id, substr(OLD.remote_created_at, 1, 13), -1);
END)qvsql"},
    {"trigger", R"qvsql(mcp_request_log_hour_update)qvsql", R"qvsql(mcp_request_log_projections)qvsql",
     R"qvsql(CREATE TRIGGER mcp_request_log_hour_update
AFTER UPDATE OF account_id, shop_id, remote_created_at ON mcp_request_log_projections
WHEN OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id
  OR substr(OLD.remote_created_at, 1, 13) IS NOT substr(NEW.remote_created_at, 1, 13)
BEGIN
  INSERT INTO mcp_request_log_hour_changes (account_id, shop_id, hour, delta)
  VALUES (OLD.account_id, OLD.shop_id, substr(OLD.remote_created_at, 1, 13), -1),
    (NEW.account_id, NEW.shop_id, substr(NEW.remote_created_at, 1, 13), 1);
END)qvsql"},
    {"table", R"qvsql(canonical_record_counts)qvsql", R"qvsql(canonical_record_counts)qvsql",
     R"qvsql(CREATE TABLE canonical_record_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  resource TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, resource),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"table", R"qvsql(canonical_record_runs)qvsql", R"qvsql(canonical_record_runs)qvsql",
     R"qvsql(CREATE TABLE canonical_record_runs (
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
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(canonical_sync_records_run_insert)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE TRIGGER canonical_sync_records_run_insert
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
END)qvsql"},
    {"trigger", R"qvsql(canonical_sync_records_run_delete)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE TRIGGER canonical_sync_records_run_delete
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
END)qvsql"},
    {"trigger", R"qvsql(canonical_sync_records_run_update)qvsql", R"qvsql(canonical_sync_records)qvsql",
     R"qvsql(CREATE TRIGGER canonical_sync_records_run_update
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
END)qvsql"},
    {"trigger", R"qvsql(canonical_record_runs_split)qvsql", R"qvsql(canonical_record_runs)qvsql",
     R"qvsql(CREATE TRIGGER canonical_record_runs_split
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
END)qvsql"},
    {"index", R"qvsql(idx_product_projections_active_title)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_projections_active_title
  ON product_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at,
    vendor_id, sku, category, product_type, state, price, compare_at_price, currency, stock,
    variants, image_url, remote_updated_at, last_synced_at)
  WHERE deleted_at IS NULL)qvsql"},
    {"index", R"qvsql(idx_product_variant_projections_active_list)qvsql", R"qvsql(product_variant_projections)qvsql",
     R"qvsql(CREATE INDEX idx_product_variant_projections_active_list
  ON product_variant_projections (account_id, shop_id, product_id, is_enabled DESC,
    (CASE WHEN parent_id IS NULL THEN 0 ELSE 1 END), (COALESCE(sku, '') COLLATE NOCASE), id,
    parent_id, sku, deleted_at, color, style, volume, weight, pack, variant_type,
    has_independent_pricing, price_decimal, currency, quantity_decimal, image_url)
  WHERE deleted_at IS NULL)qvsql"},
    {"table", R"qvsql(vendor_offer_runs)qvsql", R"qvsql(vendor_offer_runs)qvsql",
     R"qvsql(CREATE TABLE vendor_offer_runs (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  vendor_id TEXT NOT NULL,
  variant_key TEXT NOT NULL,
  minimum_quantity REAL NOT NULL,
  id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(vendor_offer_run_insert)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_run_insert
AFTER INSERT ON product_extra_pricing_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL
BEGIN
  INSERT INTO vendor_offer_runs
    (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, '', '', '', 0.0, '', 0)
  ON CONFLICT DO NOTHING;
  UPDATE vendor_offer_runs SET live_count = live_count + 1
  WHERE (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id) = (
    SELECT account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id
    FROM vendor_offer_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
      AND (product_id, vendor_id, variant_key, minimum_quantity, id)
          <= (NEW.product_id, NEW.vendor_id, COALESCE(NEW.variant_id, ''),
              CAST(NEW.minimum_quantity_decimal AS REAL), NEW.id)
    ORDER BY product_id DESC, vendor_id DESC, variant_key DESC, minimum_quantity DESC, id DESC
    LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(vendor_offer_run_delete)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_run_delete
AFTER DELETE ON product_extra_pricing_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL
BEGIN
  UPDATE vendor_offer_runs SET live_count = live_count - 1
  WHERE (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id) = (
    SELECT account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id
    FROM vendor_offer_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
      AND (product_id, vendor_id, variant_key, minimum_quantity, id)
          <= (OLD.product_id, OLD.vendor_id, COALESCE(OLD.variant_id, ''),
              CAST(OLD.minimum_quantity_decimal AS REAL), OLD.id)
    ORDER BY product_id DESC, vendor_id DESC, variant_key DESC, minimum_quantity DESC, id DESC
    LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(vendor_offer_run_update)qvsql", R"qvsql(product_extra_pricing_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_run_update
AFTER UPDATE OF account_id, shop_id, id, product_id, vendor_id, variant_id,
  minimum_quantity_decimal, deleted_at ON product_extra_pricing_projections
FOR EACH ROW
WHEN (OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL)
  OR (NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL)
BEGIN
  UPDATE vendor_offer_runs SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL
    AND (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id) = (
    SELECT account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id
    FROM vendor_offer_runs
    WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
      AND (product_id, vendor_id, variant_key, minimum_quantity, id)
          <= (OLD.product_id, OLD.vendor_id, COALESCE(OLD.variant_id, ''),
              CAST(OLD.minimum_quantity_decimal AS REAL), OLD.id)
    ORDER BY product_id DESC, vendor_id DESC, variant_key DESC, minimum_quantity DESC, id DESC
    LIMIT 1);
  INSERT INTO vendor_offer_runs
    (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, '', '', '', 0.0, '', 0
  WHERE NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL
  ON CONFLICT DO NOTHING;
  UPDATE vendor_offer_runs SET live_count = live_count + 1
  WHERE NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL
    AND (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id) = (
    SELECT account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id
    FROM vendor_offer_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
      AND (product_id, vendor_id, variant_key, minimum_quantity, id)
          <= (NEW.product_id, NEW.vendor_id, COALESCE(NEW.variant_id, ''),
              CAST(NEW.minimum_quantity_decimal AS REAL), NEW.id)
    ORDER BY product_id DESC, vendor_id DESC, variant_key DESC, minimum_quantity DESC, id DESC
    LIMIT 1);
END)qvsql"},
    {"trigger", R"qvsql(vendor_offer_run_split)qvsql", R"qvsql(vendor_offer_runs)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_run_split
AFTER UPDATE OF live_count ON vendor_offer_runs
FOR EACH ROW
WHEN NEW.live_count > 2000
BEGIN
  INSERT INTO vendor_offer_runs
    (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id, live_count)
  SELECT NEW.account_id, NEW.shop_id, product_id, vendor_id, COALESCE(variant_id, ''),
         CAST(minimum_quantity_decimal AS REAL), id, NEW.live_count - 1000
  FROM product_extra_pricing_projections
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND deleted_at IS NULL AND vendor_id IS NOT NULL
    AND (product_id, vendor_id, COALESCE(variant_id, ''), CAST(minimum_quantity_decimal AS REAL), id)
        >= (NEW.product_id, NEW.vendor_id, NEW.variant_key, NEW.minimum_quantity, NEW.id)
  ORDER BY product_id, vendor_id, COALESCE(variant_id, ''), CAST(minimum_quantity_decimal AS REAL), id
  LIMIT 1 OFFSET 1000
  ON CONFLICT DO NOTHING;
  UPDATE vendor_offer_runs SET live_count = 1000
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND product_id = NEW.product_id
    AND vendor_id = NEW.vendor_id AND variant_key = NEW.variant_key
    AND minimum_quantity = NEW.minimum_quantity AND id = NEW.id AND changes() > 0;
END)qvsql"},
    {"trigger", R"qvsql(vendor_offer_run_fold)qvsql", R"qvsql(vendor_offer_runs)qvsql",
     R"qvsql(CREATE TRIGGER vendor_offer_run_fold
AFTER UPDATE OF live_count ON vendor_offer_runs
FOR EACH ROW
WHEN NEW.live_count < 100 AND NEW.product_id <> ''
BEGIN
  UPDATE vendor_offer_runs SET live_count = live_count + NEW.live_count
  WHERE (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id) = (
    SELECT account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id
    FROM vendor_offer_runs
    WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
      AND (product_id, vendor_id, variant_key, minimum_quantity, id)
          < (NEW.product_id, NEW.vendor_id, NEW.variant_key, NEW.minimum_quantity, NEW.id)
    ORDER BY product_id DESC, vendor_id DESC, variant_key DESC, minimum_quantity DESC, id DESC
    LIMIT 1);
  DELETE FROM vendor_offer_runs
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND product_id = NEW.product_id
    AND vendor_id = NEW.vendor_id AND variant_key = NEW.variant_key
    AND minimum_quantity = NEW.minimum_quantity AND id = NEW.id;
END)qvsql"},
    {"table", R"qvsql(stream_cache_changes)qvsql", R"qvsql(stream_cache_changes)qvsql",
     R"qvsql(CREATE TABLE stream_cache_changes (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  mark INTEGER NOT NULL,
  PRIMARY KEY (account_id, shop_id)
) WITHOUT ROWID)qvsql"},
    {"trigger", R"qvsql(trg_stream_cache_records_insert_mark)qvsql", R"qvsql(stream_cache_records)qvsql",
     R"qvsql(CREATE TRIGGER trg_stream_cache_records_insert_mark
AFTER INSERT ON stream_cache_records
BEGIN
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (NEW.account_id, NEW.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
END)qvsql"},
    {"trigger", R"qvsql(trg_stream_cache_records_update_mark)qvsql", R"qvsql(stream_cache_records)qvsql",
     R"qvsql(CREATE TRIGGER trg_stream_cache_records_update_mark
AFTER UPDATE ON stream_cache_records
BEGIN
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (OLD.account_id, OLD.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (NEW.account_id, NEW.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
END)qvsql"},
    {"trigger", R"qvsql(trg_stream_cache_records_delete_mark)qvsql", R"qvsql(stream_cache_records)qvsql",
     R"qvsql(CREATE TRIGGER trg_stream_cache_records_delete_mark
AFTER DELETE ON stream_cache_records
BEGIN
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (OLD.account_id, OLD.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
END)qvsql"},
    {"index", R"qvsql(idx_order_item_projections_borrowing_product)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE INDEX idx_order_item_projections_borrowing_product
  ON order_item_projections (account_id, shop_id, product_id)
  WHERE deleted_at IS NULL
    AND (title = '' OR title = 'Product ' || product_id OR image_url IS NULL OR image_url = ''))qvsql"},
    {"trigger", R"qvsql(order_projections_v2_fragment_delete)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_fragment_delete
AFTER DELETE ON order_projections_v2
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.id;
END)qvsql"},
    {"trigger", R"qvsql(order_item_projections_fragment_insert)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE TRIGGER order_item_projections_fragment_insert
AFTER INSERT ON order_item_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END)qvsql"},
    {"trigger", R"qvsql(order_item_projections_fragment_update)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE TRIGGER order_item_projections_fragment_update
AFTER UPDATE ON order_item_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END)qvsql"},
    {"trigger", R"qvsql(order_item_projections_fragment_delete)qvsql", R"qvsql(order_item_projections)qvsql",
     R"qvsql(CREATE TRIGGER order_item_projections_fragment_delete
AFTER DELETE ON order_item_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_fragment_insert)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_fragment_insert
AFTER INSERT ON bill_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_fragment_update)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_fragment_update
AFTER UPDATE ON bill_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END)qvsql"},
    {"trigger", R"qvsql(bill_projections_fragment_delete)qvsql", R"qvsql(bill_projections)qvsql",
     R"qvsql(CREATE TRIGGER bill_projections_fragment_delete
AFTER DELETE ON bill_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_fragment_insert)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_fragment_insert
AFTER INSERT ON basket_item_return_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = NEW.account_id AND i.shop_id = NEW.shop_id AND i.id = NEW.item_id);
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_fragment_update)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_fragment_update
AFTER UPDATE ON basket_item_return_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = OLD.account_id AND i.shop_id = OLD.shop_id AND i.id = OLD.item_id);
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = NEW.account_id AND i.shop_id = NEW.shop_id AND i.id = NEW.item_id);
END)qvsql"},
    {"trigger", R"qvsql(basket_item_return_projections_fragment_delete)qvsql", R"qvsql(basket_item_return_projections)qvsql",
     R"qvsql(CREATE TRIGGER basket_item_return_projections_fragment_delete
AFTER DELETE ON basket_item_return_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = OLD.account_id AND i.shop_id = OLD.shop_id AND i.id = OLD.item_id);
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_fragment_insert)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_fragment_insert
AFTER INSERT ON transportation_order_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.basket_id;
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_fragment_update)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_fragment_update
AFTER UPDATE ON transportation_order_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.basket_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.basket_id;
END)qvsql"},
    {"trigger", R"qvsql(transportation_order_projections_fragment_delete)qvsql", R"qvsql(transportation_order_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_order_projections_fragment_delete
AFTER DELETE ON transportation_order_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.basket_id;
END)qvsql"},
    {"trigger", R"qvsql(product_projections_fragment_insert)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_projections_fragment_insert
AFTER INSERT ON product_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = NEW.account_id AND i.shop_id = NEW.shop_id AND i.product_id = NEW.id
                       AND i.deleted_at IS NULL
                       AND (i.title = '' OR i.title = 'Product ' || i.product_id
                            OR i.image_url IS NULL OR i.image_url = ''));
END)qvsql"},
    {"trigger", R"qvsql(product_projections_fragment_delete)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_projections_fragment_delete
AFTER DELETE ON product_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = OLD.account_id AND i.shop_id = OLD.shop_id AND i.product_id = OLD.id
                       AND i.deleted_at IS NULL
                       AND (i.title = '' OR i.title = 'Product ' || i.product_id
                            OR i.image_url IS NULL OR i.image_url = ''));
END)qvsql"},
    {"trigger", R"qvsql(product_projections_fragment_update)qvsql", R"qvsql(product_projections)qvsql",
     R"qvsql(CREATE TRIGGER product_projections_fragment_update
AFTER UPDATE OF id, title, image_url, deleted_at ON product_projections
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title OR OLD.image_url IS NOT NEW.image_url
  OR OLD.deleted_at IS NOT NEW.deleted_at
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = NEW.account_id AND i.shop_id = NEW.shop_id
                       AND i.product_id IN (OLD.id, NEW.id)
                       AND i.deleted_at IS NULL
                       AND (i.title = '' OR i.title = 'Product ' || i.product_id
                            OR i.image_url IS NULL OR i.image_url = '')
                       AND (OLD.id IS NOT NEW.id OR OLD.deleted_at IS NOT NEW.deleted_at
                            OR (OLD.title IS NOT NEW.title
                                AND (i.title = '' OR i.title = 'Product ' || i.product_id))
                            OR (OLD.image_url IS NOT NEW.image_url
                                AND (i.image_url IS NULL OR i.image_url = ''))));
END)qvsql"},
    {"trigger", R"qvsql(vendor_projections_fragment_insert)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_projections_fragment_insert
AFTER INSERT ON vendor_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(vendor_projections_fragment_update)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_projections_fragment_update
AFTER UPDATE OF id, name ON vendor_projections
WHEN OLD.id IS NOT NEW.id OR OLD.name IS NOT NEW.name
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(vendor_projections_fragment_delete)qvsql", R"qvsql(vendor_projections)qvsql",
     R"qvsql(CREATE TRIGGER vendor_projections_fragment_delete
AFTER DELETE ON vendor_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_fragment_insert)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_fragment_insert
AFTER INSERT ON transportation_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_fragment_update)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_fragment_update
AFTER UPDATE OF id, title, transportation_type ON transportation_projections
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title
  OR OLD.transportation_type IS NOT NEW.transportation_type
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END)qvsql"},
    {"trigger", R"qvsql(transportation_projections_fragment_delete)qvsql", R"qvsql(transportation_projections)qvsql",
     R"qvsql(CREATE TRIGGER transportation_projections_fragment_delete
AFTER DELETE ON transportation_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END)qvsql"},
    {"table", R"qvsql(order_list_fragments)qvsql", R"qvsql(order_list_fragments)qvsql",
     R"qvsql(CREATE TABLE order_list_fragments (
  order_rowid INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  order_id TEXT NOT NULL,
  customer_name_masked TEXT,
  customer_email_masked TEXT,
  buyer_identity_secure_payload BLOB,
  buyer_identity_secure_key_version INTEGER,
  amount_json TEXT NOT NULL,
  rejected_at_json TEXT NOT NULL,
  placed_at_json TEXT NOT NULL,
  details_json TEXT NOT NULL,
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) STRICT)qvsql"},
    {"index", R"qvsql(idx_order_list_fragments_order)qvsql", R"qvsql(order_list_fragments)qvsql",
     R"qvsql(CREATE UNIQUE INDEX idx_order_list_fragments_order
  ON order_list_fragments (account_id, shop_id, order_id))qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_customer)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_customer
  ON order_projections_v2 (account_id, shop_id, customer_id) WHERE customer_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_discount_code)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_discount_code
  ON order_projections_v2 (account_id, shop_id, discount_code_id) WHERE discount_code_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_coupon)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_coupon
  ON order_projections_v2 (account_id, shop_id, coupon_id) WHERE coupon_id IS NOT NULL)qvsql"},
    {"index", R"qvsql(idx_order_projections_v2_lottery)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE INDEX idx_order_projections_v2_lottery
  ON order_projections_v2 (account_id, shop_id, lottery_id) WHERE lottery_id IS NOT NULL)qvsql"},
    {"trigger", R"qvsql(order_projections_v2_fragment_update)qvsql", R"qvsql(order_projections_v2)qvsql",
     R"qvsql(CREATE TRIGGER order_projections_v2_fragment_update
AFTER UPDATE ON order_projections_v2
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.id;
END)qvsql"},
    {"trigger", R"qvsql(customer_projections_fragment_insert)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_projections_fragment_insert
AFTER INSERT ON customer_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id AND o.customer_id = NEW.id);
END)qvsql"},
    {"trigger", R"qvsql(customer_projections_fragment_update)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_projections_fragment_update
AFTER UPDATE OF id, name_masked, email_masked, buyer_identity_secure_payload,
  buyer_identity_secure_key_version, deleted_at ON customer_projections
WHEN OLD.id IS NOT NEW.id OR OLD.name_masked IS NOT NEW.name_masked
  OR OLD.email_masked IS NOT NEW.email_masked
  OR OLD.buyer_identity_secure_payload IS NOT NEW.buyer_identity_secure_payload
  OR OLD.buyer_identity_secure_key_version IS NOT NEW.buyer_identity_secure_key_version
  OR OLD.deleted_at IS NOT NEW.deleted_at
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id
                       AND o.customer_id IN (OLD.id, NEW.id));
END)qvsql"},
    {"trigger", R"qvsql(customer_projections_fragment_delete)qvsql", R"qvsql(customer_projections)qvsql",
     R"qvsql(CREATE TRIGGER customer_projections_fragment_delete
AFTER DELETE ON customer_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = OLD.account_id AND o.shop_id = OLD.shop_id AND o.customer_id = OLD.id);
END)qvsql"},
    {"trigger", R"qvsql(discount_code_projections_fragment_insert)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_projections_fragment_insert
AFTER INSERT ON discount_code_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id AND o.discount_code_id = NEW.id);
END)qvsql"},
    {"trigger", R"qvsql(discount_code_projections_fragment_update)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_projections_fragment_update
AFTER UPDATE OF id, title, deleted_at ON discount_code_projections
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title OR OLD.deleted_at IS NOT NEW.deleted_at
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id
                       AND o.discount_code_id IN (OLD.id, NEW.id));
END)qvsql"},
    {"trigger", R"qvsql(discount_code_projections_fragment_delete)qvsql", R"qvsql(discount_code_projections)qvsql",
     R"qvsql(CREATE TRIGGER discount_code_projections_fragment_delete
AFTER DELETE ON discount_code_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = OLD.account_id AND o.shop_id = OLD.shop_id AND o.discount_code_id = OLD.id);
END)qvsql"},
    {"trigger", R"qvsql(coupon_projections_fragment_insert)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_projections_fragment_insert
AFTER INSERT ON coupon_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id AND o.coupon_id = NEW.id);
END)qvsql"},
    {"trigger", R"qvsql(coupon_projections_fragment_update)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_projections_fragment_update
AFTER UPDATE OF id, title, deleted_at ON coupon_projections
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title OR OLD.deleted_at IS NOT NEW.deleted_at
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id
                       AND o.coupon_id IN (OLD.id, NEW.id));
END)qvsql"},
    {"trigger", R"qvsql(coupon_projections_fragment_delete)qvsql", R"qvsql(coupon_projections)qvsql",
     R"qvsql(CREATE TRIGGER coupon_projections_fragment_delete
AFTER DELETE ON coupon_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = OLD.account_id AND o.shop_id = OLD.shop_id AND o.coupon_id = OLD.id);
END)qvsql"},
    {"trigger", R"qvsql(lottery_projections_fragment_insert)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_projections_fragment_insert
AFTER INSERT ON lottery_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id AND o.lottery_id = NEW.id);
END)qvsql"},
    {"trigger", R"qvsql(lottery_projections_fragment_update)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_projections_fragment_update
AFTER UPDATE OF id, title, deleted_at ON lottery_projections
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title OR OLD.deleted_at IS NOT NEW.deleted_at
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id
                       AND o.lottery_id IN (OLD.id, NEW.id));
END)qvsql"},
    {"trigger", R"qvsql(lottery_projections_fragment_delete)qvsql", R"qvsql(lottery_projections)qvsql",
     R"qvsql(CREATE TRIGGER lottery_projections_fragment_delete
AFTER DELETE ON lottery_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = OLD.account_id AND o.shop_id = OLD.shop_id AND o.lottery_id = OLD.id);
END)qvsql"},
    {"trigger", R"qvsql(order_detail_snapshots_fragment_insert)qvsql", R"qvsql(order_detail_snapshots)qvsql",
     R"qvsql(CREATE TRIGGER order_detail_snapshots_fragment_insert
AFTER INSERT ON order_detail_snapshots
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END)qvsql"},
    {"trigger", R"qvsql(order_detail_snapshots_fragment_update)qvsql", R"qvsql(order_detail_snapshots)qvsql",
     R"qvsql(CREATE TRIGGER order_detail_snapshots_fragment_update
AFTER UPDATE ON order_detail_snapshots
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END)qvsql"},
    {"trigger", R"qvsql(order_detail_snapshots_fragment_delete)qvsql", R"qvsql(order_detail_snapshots)qvsql",
     R"qvsql(CREATE TRIGGER order_detail_snapshots_fragment_delete
AFTER DELETE ON order_detail_snapshots
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
END)qvsql"},
};

}  // namespace

const SchemaSnapshot& account_schema_snapshot() noexcept {
  static constexpr SchemaSnapshot snapshot{
      76,
      "39bcebe282607148a1e845024593ad8a4213409f840154a4b564e15f3172bb1243781621ab56a1fa403bc8c6aeb9f1c9",
      kObjects};
  return snapshot;
}

}  // namespace qv::storage
