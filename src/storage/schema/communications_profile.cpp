// Tables of the communications side of the mirror (mail and SMS channels,
// notifications, bots, shop connects, the assistant connections with their
// request log and daily statistics) and of the commerce profile (tax
// profiles, VAT overrides, bills, item returns, lottery orders, shop profiles
// and preferences, FAQs).
//
// Message bodies, credentials, contact details and private metadata have no
// plain column in any of these tables: they live only in a row's sealed pair,
// and `has_` flags tell readers that such a part exists.
//
// Every text below is frozen once released (see schema.h).

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// The first assistant request log. Migration 16 replaces it with the
// allow-listed form and carries its rows over.
constexpr std::string_view kMcpRequestLogV5 = R"sql(
CREATE TABLE mcp_request_log_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  connection_id TEXT CHECK (connection_id IS NULL OR length(connection_id) BETWEEN 1 AND 128),
  tool_name TEXT NOT NULL CHECK (length(tool_name) BETWEEN 1 AND 256),
  provider TEXT CHECK (provider IS NULL OR length(provider) <= 128),
  outcome TEXT CHECK (outcome IS NULL OR length(outcome) <= 64),
  duration_ms INTEGER CHECK (duration_ms IS NULL OR duration_ms >= 0),
  occurred_at TEXT NOT NULL,
  remote_updated_at TEXT,
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_mcp_request_logs_scope_time
  ON mcp_request_log_projections (account_id, shop_id, occurred_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_mcp_request_logs_retention
  ON mcp_request_log_projections (account_id, shop_id, occurred_at)
  WHERE deleted_at IS NULL;
)sql";

// The commerce profile. The VAT overrides, bills, item returns and lottery
// orders are tied to the rows they point at here; migration 18 unties them.
// A return points at an order line by its identifier alone, which needs the
// line identifier to be unique within the shop (it is, on the platform).
constexpr std::string_view kCommerceProfileV15 = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS idx_order_item_projections_tenant_identity
  ON order_item_projections (account_id, shop_id, id);

CREATE TABLE tax_profile_projections (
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
);
CREATE INDEX idx_tax_profile_projections_active
  ON tax_profile_projections (account_id, shop_id, is_enabled DESC, name COLLATE NOCASE, id);
CREATE INDEX idx_tax_profile_projections_remote_updated
  ON tax_profile_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE vat_override_projections (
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
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, profile_id) REFERENCES tax_profile_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE UNIQUE INDEX idx_vat_override_projections_scope
  ON vat_override_projections (account_id, shop_id, vat_id, COALESCE(profile_id, ''));
CREATE INDEX idx_vat_override_projections_remote_updated
  ON vat_override_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE bill_projections (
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
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, order_id) REFERENCES order_projections_v2 (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_bill_projections_active_order
  ON bill_projections (account_id, shop_id, order_id, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_bill_projections_remote_updated
  ON bill_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE basket_item_return_projections (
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
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, item_id) REFERENCES order_item_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_basket_item_return_projections_active_item
  ON basket_item_return_projections (account_id, shop_id, item_id, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_basket_item_return_projections_remote_updated
  ON basket_item_return_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE lottery_order_projections (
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
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, lottery_id) REFERENCES lottery_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_lottery_order_projections_lottery
  ON lottery_order_projections (account_id, shop_id, lottery_id, is_used, remote_updated_at DESC, id);
CREATE INDEX idx_lottery_order_projections_remote_updated
  ON lottery_order_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE shop_profile_projections (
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
);
CREATE INDEX idx_shop_profile_projections_remote_updated
  ON shop_profile_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE shop_preference_projections (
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
);
CREATE INDEX idx_shop_preference_projections_remote_updated
  ON shop_preference_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE faq_projections (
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
);
CREATE INDEX idx_faq_projections_active_priority
  ON faq_projections (account_id, shop_id, priority DESC, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_faq_projections_active_tag
  ON faq_projections (account_id, shop_id, tag COLLATE NOCASE, priority DESC, id)
  WHERE deleted_at IS NULL AND tag IS NOT NULL;
CREATE INDEX idx_faq_projections_remote_updated
  ON faq_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// The communications and assistant tables, then the request log rebuilt in
// place: a migration-5 row is carried over only when it is live and its
// occurrence time is one the engine can read and move a day forward (a time
// at the very end of the calendar cannot be, and would otherwise fail the
// whole migration on every open). Only allow-listed metadata survives; the
// old provider and outcome texts do not.
constexpr std::string_view kCommunicationsV16 = R"sql(
CREATE TABLE email_campaign_projections (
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
);
CREATE INDEX idx_email_campaign_status
  ON email_campaign_projections (account_id, shop_id, is_sent, schedule_at, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_email_campaign_updated
  ON email_campaign_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE mail_template_projections (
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
);
CREATE INDEX idx_mail_template_enabled
  ON mail_template_projections (account_id, shop_id, is_enabled, code);

CREATE TABLE mail_service_projections (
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
);
CREATE UNIQUE INDEX idx_mail_service_shop
  ON mail_service_projections (account_id, shop_id);

CREATE TABLE sms_template_projections (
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
);
CREATE INDEX idx_sms_template_code
  ON sms_template_projections (account_id, shop_id, code, language);

CREATE TABLE sms_service_projections (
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
);
CREATE UNIQUE INDEX idx_sms_service_shop
  ON sms_service_projections (account_id, shop_id);

CREATE TABLE notification_channel_projections (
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
);
CREATE INDEX idx_notification_channel_enabled
  ON notification_channel_projections (account_id, shop_id, is_enabled, channel);

CREATE TABLE notification_repository_projections (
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
);
CREATE INDEX idx_notification_repository_unread
  ON notification_repository_projections (account_id, shop_id, is_read, remote_created_at DESC, id);

CREATE TABLE bot_projections (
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
);
CREATE INDEX idx_bot_enabled
  ON bot_projections (account_id, shop_id, is_enabled, driver);

CREATE TABLE template_message_projections (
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
);
CREATE INDEX idx_template_message_updated
  ON template_message_projections (account_id, shop_id, remote_updated_at DESC, id);

CREATE TABLE shop_connect_projections (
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
);
CREATE INDEX idx_shop_connect_status
  ON shop_connect_projections (account_id, shop_id, is_enabled, is_syncing, connect_id);

CREATE TABLE shop_connect_order_projections (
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
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, connect_id) REFERENCES shop_connect_projections (account_id, shop_id, connect_id)
    ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, basket_id) REFERENCES order_projections_v2 (account_id, shop_id, id)
    ON DELETE CASCADE
);
CREATE INDEX idx_shop_connect_order_basket
  ON shop_connect_order_projections (account_id, shop_id, basket_id, connect_id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_shop_connect_order_updated
  ON shop_connect_order_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE connect_log_projections (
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
);
CREATE INDEX idx_connect_log_retention
  ON connect_log_projections (account_id, shop_id, retention_expires_at, id);
CREATE INDEX idx_connect_log_status
  ON connect_log_projections (account_id, shop_id, is_success, remote_created_at DESC, id);

CREATE TABLE mcp_connection_projections (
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
);
CREATE INDEX idx_mcp_connection_status
  ON mcp_connection_projections (account_id, shop_id, connection_status, last_used_at DESC, id);
CREATE INDEX idx_mcp_connection_agent
  ON mcp_connection_projections (account_id, shop_id, agent_slug, id);

ALTER TABLE mcp_request_log_projections RENAME TO mcp_request_log_projections_v5;
CREATE TABLE mcp_request_log_projections (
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
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
INSERT INTO mcp_request_log_projections (
  account_id, shop_id, id, connection_id, agent_slug, agent_name, auth_method, mcp_method,
  tool_name, operation, risk, status_code, is_success, duration_ms, payload_hash,
  remote_created_at, remote_updated_at, retention_expires_at, last_synced_at)
SELECT
  account_id, shop_id, id, connection_id, NULL, NULL, NULL, NULL,
  substr(tool_name, 1, 191), NULL, NULL, NULL,
  CASE WHEN lower(COALESCE(outcome, '')) IN ('success', 'succeeded', 'ok', 'completed') THEN 1 ELSE 0 END,
  duration_ms,
  '0000000000000000000000000000000000000000000000000000000000000000',
  occurred_at,
  CASE WHEN remote_updated_at IS NOT NULL AND length(remote_updated_at) BETWEEN 1 AND 64
       THEN remote_updated_at ELSE occurred_at END,
  datetime(occurred_at, '+24 hours'),
  last_synced_at
FROM mcp_request_log_projections_v5
WHERE deleted_at IS NULL
  AND length(id) BETWEEN 1 AND 128
  AND length(occurred_at) BETWEEN 1 AND 64
  AND datetime(occurred_at) IS NOT NULL
  AND datetime(occurred_at, '+24 hours') IS NOT NULL;
DROP TABLE mcp_request_log_projections_v5;
CREATE INDEX idx_mcp_request_log_retention
  ON mcp_request_log_projections (account_id, shop_id, retention_expires_at, id);
CREATE INDEX idx_mcp_request_log_activity
  ON mcp_request_log_projections (account_id, shop_id, is_success, operation, remote_created_at DESC, id);
CREATE INDEX idx_mcp_request_log_connection
  ON mcp_request_log_projections (account_id, shop_id, connection_id, remote_created_at DESC, id)
  WHERE connection_id IS NOT NULL;

CREATE TABLE mcp_request_daily_stat_projections (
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
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, connection_id) REFERENCES mcp_connection_projections (account_id, shop_id, id)
    ON DELETE CASCADE
);
CREATE UNIQUE INDEX idx_mcp_daily_connection_date
  ON mcp_request_daily_stat_projections (account_id, shop_id, connection_id, stat_date)
  WHERE connection_id IS NOT NULL;
CREATE INDEX idx_mcp_daily_date
  ON mcp_request_daily_stat_projections (account_id, shop_id, stat_date DESC, id);
)sql";

// Resources are fetched independently and may arrive before the rows they
// point at, so the commerce-profile tables lose their keys on other
// resources. Each is rebuilt with every row and only its tenant key, before
// any table it pointed at is itself rebuilt and dropped.
constexpr std::string_view kCommerceProfileDecoupleV18 = R"sql(
CREATE TABLE basket_item_return_projections_v18 (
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
);
INSERT INTO basket_item_return_projections_v18 (
  account_id, shop_id, id, item_id, state, has_image, has_video, has_voice, vendor_id,
  vendor_order_id, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, item_id, state, has_image, has_video, has_voice, vendor_id,
  vendor_order_id, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM basket_item_return_projections;
DROP TABLE basket_item_return_projections;
ALTER TABLE basket_item_return_projections_v18 RENAME TO basket_item_return_projections;
CREATE INDEX idx_basket_item_return_projections_active_item
  ON basket_item_return_projections (account_id, shop_id, item_id, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_basket_item_return_projections_remote_updated
  ON basket_item_return_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE lottery_order_projections_v18 (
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
);
INSERT INTO lottery_order_projections_v18 (
  account_id, shop_id, id, lottery_id, is_used, is_paid, product_id, variant_id, has_order,
  has_gift_card, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, last_synced_at)
SELECT
  account_id, shop_id, id, lottery_id, is_used, is_paid, product_id, variant_id, has_order,
  has_gift_card, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, last_synced_at
FROM lottery_order_projections;
DROP TABLE lottery_order_projections;
ALTER TABLE lottery_order_projections_v18 RENAME TO lottery_order_projections;
CREATE INDEX idx_lottery_order_projections_lottery
  ON lottery_order_projections (account_id, shop_id, lottery_id, is_used, remote_updated_at DESC, id);
CREATE INDEX idx_lottery_order_projections_remote_updated
  ON lottery_order_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE bill_projections_v18 (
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
);
INSERT INTO bill_projections_v18 (
  account_id, shop_id, id, order_id, bill_type, order_type, status, has_payment,
  has_issued_order, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, order_id, bill_type, order_type, status, has_payment,
  has_issued_order, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM bill_projections;
DROP TABLE bill_projections;
ALTER TABLE bill_projections_v18 RENAME TO bill_projections;
CREATE INDEX idx_bill_projections_active_order
  ON bill_projections (account_id, shop_id, order_id, remote_updated_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_bill_projections_remote_updated
  ON bill_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE vat_override_projections_v18 (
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
);
INSERT INTO vat_override_projections_v18 (
  account_id, shop_id, id, vat_id, profile_id, label, public_attributes_json, secure_payload,
  secure_key_version, payload_hash, remote_created_at, remote_updated_at, last_synced_at)
SELECT
  account_id, shop_id, id, vat_id, profile_id, label, public_attributes_json, secure_payload,
  secure_key_version, payload_hash, remote_created_at, remote_updated_at, last_synced_at
FROM vat_override_projections;
DROP TABLE vat_override_projections;
ALTER TABLE vat_override_projections_v18 RENAME TO vat_override_projections;
CREATE UNIQUE INDEX idx_vat_override_projections_scope
  ON vat_override_projections (account_id, shop_id, vat_id, COALESCE(profile_id, ''));
CREATE INDEX idx_vat_override_projections_remote_updated
  ON vat_override_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// The same for the two communications tables that pointed at connections
// and orders.
constexpr std::string_view kCommunicationsDecoupleV18 = R"sql(
CREATE TABLE mcp_request_daily_stat_projections_v18 (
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
);
INSERT INTO mcp_request_daily_stat_projections_v18 (
  account_id, shop_id, id, connection_id, agent_slug, stat_date, total_count, success_count,
  error_count, read_count, write_count, payload_hash, remote_created_at, remote_updated_at,
  last_synced_at)
SELECT
  account_id, shop_id, id, connection_id, agent_slug, stat_date, total_count, success_count,
  error_count, read_count, write_count, payload_hash, remote_created_at, remote_updated_at,
  last_synced_at
FROM mcp_request_daily_stat_projections;
DROP TABLE mcp_request_daily_stat_projections;
ALTER TABLE mcp_request_daily_stat_projections_v18 RENAME TO mcp_request_daily_stat_projections;
CREATE UNIQUE INDEX idx_mcp_daily_connection_date
  ON mcp_request_daily_stat_projections (account_id, shop_id, connection_id, stat_date)
  WHERE connection_id IS NOT NULL;
CREATE INDEX idx_mcp_daily_date
  ON mcp_request_daily_stat_projections (account_id, shop_id, stat_date DESC, id);

CREATE TABLE shop_connect_order_projections_v18 (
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
);
INSERT INTO shop_connect_order_projections_v18 (
  account_id, shop_id, id, connect_id, basket_id, sync_at, confirmed_at, canceled_at,
  fulfilled_at, price_decimal, currency, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, connect_id, basket_id, sync_at, confirmed_at, canceled_at,
  fulfilled_at, price_decimal, currency, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at
FROM shop_connect_order_projections;
DROP TABLE shop_connect_order_projections;
ALTER TABLE shop_connect_order_projections_v18 RENAME TO shop_connect_order_projections;
CREATE INDEX idx_shop_connect_order_basket
  ON shop_connect_order_projections (account_id, shop_id, basket_id, connect_id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_shop_connect_order_updated
  ON shop_connect_order_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// The request-log windows compare canonical texts, so the rows carried over
// from the first request log (stored in SQLite's own "YYYY-MM-DD HH:MM:SS"
// form or as received) are rewritten in the canonical form, through the same
// date-time reading that datetime() does. A text SQLite cannot read stays as
// it is. The indexes serve every page, count and prune of the log in the
// page's order, with the expiry in the index, so none scans or sorts the log.
constexpr std::string_view kMcpRequestLogWindowsV67 = R"sql(
UPDATE mcp_request_log_projections
SET remote_created_at = strftime('%Y-%m-%dT%H:%M:%fZ', remote_created_at)
WHERE remote_created_at NOT GLOB
    '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'
  AND strftime('%Y-%m-%dT%H:%M:%fZ', remote_created_at) IS NOT NULL;
UPDATE mcp_request_log_projections
SET remote_updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', remote_updated_at)
WHERE remote_updated_at NOT GLOB
    '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'
  AND strftime('%Y-%m-%dT%H:%M:%fZ', remote_updated_at) IS NOT NULL;
UPDATE mcp_request_log_projections
SET retention_expires_at = strftime('%Y-%m-%dT%H:%M:%fZ', retention_expires_at)
WHERE retention_expires_at NOT GLOB
    '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]Z'
  AND strftime('%Y-%m-%dT%H:%M:%fZ', retention_expires_at) IS NOT NULL;
CREATE INDEX idx_mcp_request_log_window
  ON mcp_request_log_projections (account_id, shop_id, remote_created_at DESC, id DESC, retention_expires_at);
CREATE INDEX idx_mcp_request_log_result_window
  ON mcp_request_log_projections
    (account_id, shop_id, is_success, remote_created_at DESC, id DESC, retention_expires_at);
CREATE INDEX idx_mcp_request_log_connection_window
  ON mcp_request_log_projections
    (account_id, shop_id, connection_id, remote_created_at DESC, id DESC, retention_expires_at)
  WHERE connection_id IS NOT NULL;
CREATE INDEX idx_mcp_daily_date_page
  ON mcp_request_daily_stat_projections (account_id, shop_id, stat_date DESC, id DESC);
)sql";

// The activity search matches a row by the lower-cased text of its agent,
// tool, method, operation and risk. Folding that text per row on each
// search costs a full Unicode case mapping per log row, and the log holds
// few distinct such texts (one per agent and tool, roughly), so each shop
// keeps its distinct texts once, with their folded form, and every log row
// names its text. The triggers keep the name right for every writer, SQL
// written straight included (the update trigger names a row whose text
// changed or whose name was cleared; the insert trigger and this migration
// clear it): they cannot call the Unicode mapping, so they
// fold only texts of printable ASCII, whose full lower-case mapping is
// SQLite's lower(), and leave `folded` NULL for the others; the request log
// writer folds those after each page, and the search folds any still NULL
// itself, one per distinct text. A text is added without a conflict clause,
// so an INSERT OR REPLACE that fires the trigger cannot give a stored text a
// new id under the rows that name it. Texts no row names any more stay
// until the shop is removed; they are bounded by the agents and tools seen.
//
// The log's rows are also kept counted per shop and hour of creation (the
// first 13 characters of the creation time), so the total of a window of
// the whole log adds up whole hours and walks only the hour the window
// starts in, instead of counting every row of the window. The counts are
// kept by triggers, without conflict clauses for the same reason.
constexpr std::string_view kMcpRequestLogSearchTextsV73 = R"sql(
CREATE TABLE mcp_request_log_search_texts (
  text_id INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  searched TEXT NOT NULL,
  folded TEXT,
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX idx_mcp_request_log_search_text
  ON mcp_request_log_search_texts (account_id, shop_id, searched);
ALTER TABLE mcp_request_log_projections ADD COLUMN search_text_id INTEGER;
CREATE TRIGGER mcp_request_log_search_text_insert
AFTER INSERT ON mcp_request_log_projections
BEGIN
  UPDATE mcp_request_log_projections SET search_text_id = NULL WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER mcp_request_log_search_text_update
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
END;
UPDATE mcp_request_log_projections SET search_text_id = NULL;
CREATE INDEX idx_mcp_request_log_search_window
  ON mcp_request_log_projections
    (account_id, shop_id, search_text_id, remote_created_at DESC, id DESC, retention_expires_at);
CREATE TABLE mcp_request_log_hours (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  hour TEXT NOT NULL,
  log_rows INTEGER NOT NULL CHECK (log_rows >= 0),
  PRIMARY KEY (account_id, shop_id, hour),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;
INSERT INTO mcp_request_log_hours (account_id, shop_id, hour, log_rows)
SELECT account_id, shop_id, substr(remote_created_at, 1, 13), COUNT(*)
FROM mcp_request_log_projections
GROUP BY account_id, shop_id, substr(remote_created_at, 1, 13);
-- Applies a change of one hour's count, adding or removing the hour's row.
-- A removal finds no row when the shop's removal took the hours first.
CREATE VIEW mcp_request_log_hour_changes AS
SELECT account_id, shop_id, hour, log_rows AS delta FROM mcp_request_log_hours WHERE 0;
CREATE TRIGGER mcp_request_log_hour_change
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
END;
CREATE TRIGGER mcp_request_log_hour_insert
AFTER INSERT ON mcp_request_log_projections
BEGIN
  INSERT INTO mcp_request_log_hour_changes (account_id, shop_id, hour, delta)
  VALUES (NEW.account_id, NEW.shop_id, substr(NEW.remote_created_at, 1, 13), 1);
END;
CREATE TRIGGER mcp_request_log_hour_delete
AFTER DELETE ON mcp_request_log_projections
BEGIN
  INSERT INTO mcp_request_log_hour_changes (account_id, shop_id, hour, delta)
  VALUES (OLD.account_id, OLD.shop_id, substr(OLD.remote_created_at, 1, 13), -1);
END;
CREATE TRIGGER mcp_request_log_hour_update
AFTER UPDATE OF account_id, shop_id, remote_created_at ON mcp_request_log_projections
WHEN OLD.account_id IS NOT NEW.account_id OR OLD.shop_id IS NOT NEW.shop_id
  OR substr(OLD.remote_created_at, 1, 13) IS NOT substr(NEW.remote_created_at, 1, 13)
BEGIN
  INSERT INTO mcp_request_log_hour_changes (account_id, shop_id, hour, delta)
  VALUES (OLD.account_id, OLD.shop_id, substr(OLD.remote_created_at, 1, 13), -1),
    (NEW.account_id, NEW.shop_id, substr(NEW.remote_created_at, 1, 13), 1);
END;
)sql";

// Each entry gives the migration version, the place of the text among those of the same version,
// and the text itself. Later texts build on earlier ones: 16 renames and refills the log table
// that 5 creates, 18 rebuilds tables from 15 and 16, and 73 counts rows by the first 13 characters
// of the creation time that 67 has made canonical. Without 67, a single hour could be counted
// under both "2024-05-01 09" and "2024-05-01T09". The array size must grow with a new entry: too
// many entries do not compile, while too few leave a trailing value-initialized Fragment.
constexpr std::array<Fragment, 7> kFragments{{
    {5, 600, kMcpRequestLogV5},
    {15, 600, kCommerceProfileV15},
    {16, 600, kCommunicationsV16},
    // Version 18 runs children first across all families; these tables
    // point at others and nothing points at them, so they go first.
    {18, 100, kCommerceProfileDecoupleV18},
    {18, 110, kCommunicationsDecoupleV18},
    {67, 600, kMcpRequestLogWindowsV67},
    {73, 600, kMcpRequestLogSearchTextsV73},
}};

}  // namespace

// The array sits in the unnamed namespace, so this function is how other translation units reach
// it. The span is a view of a constexpr array with static storage whose texts are string literals,
// so nothing is copied or allocated, the call cannot throw, and the result stays valid for the
// whole run of the program. Callers get const elements and the entries in the order they are
// written above.
std::span<const Fragment> communications_profile_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
