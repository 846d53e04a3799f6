// Incentive, marketing-cache, shop-settings, settings-asset and staff
// tables of the account database.
//
// Amounts, percentages and counters of the incentive projections are
// canonical decimal text, enforced by the table checks in two forms:
//   whole number: digits only, no leading zero except "0" itself;
//   decimal: digits with at most one inner ".", no leading zero except "0"
//     and "0.x", and no trailing zero after the ".".

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// Daily shop statistics: one typed column per counter, no raw JSON mirror.
constexpr std::string_view kShopDataV8 = R"sql(
CREATE TABLE shop_data_projections (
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
);
CREATE INDEX idx_shop_data_projections_range
    ON shop_data_projections (account_id, shop_id, remote_created_at, id);
CREATE INDEX idx_shop_data_projections_remote_updated
    ON shop_data_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// The seven incentive projections. Codes, notes, private attributes and
// assistant state have no plain column: they live only in the sealed pair.
// Campaigns still point at their landing page and discount code here; the
// version-18 rebuild removes those links.
constexpr std::string_view kIncentiveProjectionsV10 = R"sql(
CREATE TABLE discount_code_projections (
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
);
CREATE INDEX idx_discount_code_projections_active
    ON discount_code_projections (account_id, shop_id, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_discount_code_projections_remote_updated
    ON discount_code_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE coupon_projections (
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
);
CREATE INDEX idx_coupon_projections_active
    ON coupon_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_coupon_projections_remote_updated
    ON coupon_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE offer_projections (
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
);
CREATE INDEX idx_offer_projections_active
    ON offer_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_offer_projections_remote_updated
    ON offer_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE cashback_projections (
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
);
CREATE INDEX idx_cashback_projections_active
    ON cashback_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_cashback_projections_remote_updated
    ON cashback_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE lottery_projections (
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
);
CREATE INDEX idx_lottery_projections_active
    ON lottery_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_lottery_projections_product
    ON lottery_projections (account_id, shop_id, product_id, variant_id, id);
CREATE INDEX idx_lottery_projections_remote_updated
    ON lottery_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE gift_card_type_projections (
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
);
CREATE INDEX idx_gift_card_type_projections_active
    ON gift_card_type_projections (account_id, shop_id, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_gift_card_type_projections_product
    ON gift_card_type_projections (account_id, shop_id, product_id, id);
CREATE INDEX idx_gift_card_type_projections_remote_updated
    ON gift_card_type_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE campaign_projections (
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
  FOREIGN KEY (account_id, shop_id, page_id) REFERENCES page_projections (account_id, shop_id, id)
      ON DELETE NO ACTION DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (account_id, shop_id, discount_id)
      REFERENCES discount_code_projections (account_id, shop_id, id)
      ON DELETE NO ACTION DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
);
CREATE INDEX idx_campaign_projections_active
    ON campaign_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_campaign_projections_page
    ON campaign_projections (account_id, shop_id, page_id, id);
CREATE INDEX idx_campaign_projections_discount
    ON campaign_projections (account_id, shop_id, discount_id, id);
CREATE INDEX idx_campaign_projections_remote_updated
    ON campaign_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Campaigns, pages and discount codes arrive independently (and may be
// hidden or pruned separately), so the campaign table loses its links to
// them. It runs before the page table's own rebuild, whose drop would
// otherwise meet the old campaign table still pointing at it.
constexpr std::string_view kCampaignRebuildV18 = R"sql(
CREATE TABLE campaign_projections_v18 (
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
);
INSERT INTO campaign_projections_v18 (
  account_id, shop_id, id, name, is_enabled, starts_at, ends_at, is_automatic, banner_json,
  discount_id, page_id, notification_json, social_counts_json, sessions_decimal,
  product_views_decimal, add_carts_decimal, buys_decimal, orders_decimal, payment_decimal_json,
  desktop_decimal, mobile_decimal, tablet_decimal, cluster_id, public_attributes_json,
  secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, name, is_enabled, starts_at, ends_at, is_automatic, banner_json,
  discount_id, page_id, notification_json, social_counts_json, sessions_decimal,
  product_views_decimal, add_carts_decimal, buys_decimal, orders_decimal, payment_decimal_json,
  desktop_decimal, mobile_decimal, tablet_decimal, cluster_id, public_attributes_json,
  secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at
FROM campaign_projections;
DROP TABLE campaign_projections;
ALTER TABLE campaign_projections_v18 RENAME TO campaign_projections;
CREATE INDEX idx_campaign_projections_active
    ON campaign_projections (account_id, shop_id, is_enabled, remote_updated_at DESC, id)
    WHERE deleted_at IS NULL;
CREATE INDEX idx_campaign_projections_page
    ON campaign_projections (account_id, shop_id, page_id, id);
CREATE INDEX idx_campaign_projections_discount
    ON campaign_projections (account_id, shop_id, discount_id, id);
CREATE INDEX idx_campaign_projections_remote_updated
    ON campaign_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// The shop's own settings record: one row per account and shop.
constexpr std::string_view kShopSettingsV23 = R"sql(
CREATE TABLE shop_settings_projections (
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
);
)sql";

// Storefront custom code, mirrored so that a theme save can send back the
// shop-wide snippet it would otherwise erase.
constexpr std::string_view kCustomCodesV24 = R"sql(
CREATE TABLE custom_code_projections (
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
);
CREATE INDEX idx_custom_code_projections_remote_updated
    ON custom_code_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Redeemable codes are now read from the sealed pair, which older rows
// lack: refetch discount codes and coupons from the start.
constexpr std::string_view kReplayIncentiveCodesV39 = R"sql(
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('discount-codes', 'coupons');
)sql";

// Sealed on-demand copy of the shop's affiliate partners.
constexpr std::string_view kAffiliateCacheV41 = R"sql(
CREATE TABLE affiliate_cache_records (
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
);
CREATE INDEX idx_affiliate_cache_updated
    ON affiliate_cache_records (account_id, shop_id, remote_updated_at, id);

CREATE TABLE affiliate_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL CHECK (total >= 0),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
);
)sql";

// Sealed on-demand copy of the audience stream (people and their channels).
constexpr std::string_view kStreamCacheV42 = R"sql(
CREATE TABLE stream_cache_records (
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
);
CREATE INDEX idx_stream_cache_updated
    ON stream_cache_records (account_id, shop_id, kind, remote_updated_at, id);

CREATE TABLE stream_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL CHECK (total >= 0),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
);
)sql";

// Settings assets (verification files, fonts): per-kind cache state and
// sealed cached pages.
constexpr std::string_view kSettingsAssetsV50 = R"sql(
CREATE TABLE settings_assets_access (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('fonts', 'verifications')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK (generation >= 0),
  denied INTEGER NOT NULL DEFAULT 0 CHECK (denied IN (0, 1)),
  PRIMARY KEY (account_id, shop_id, kind),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id)
      ON DELETE CASCADE
);

CREATE TABLE settings_assets_cache (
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
);
CREATE INDEX idx_settings_assets_fetched
    ON settings_assets_cache (account_id, shop_id, kind, fetched_at, query_key);
)sql";

// Existing rows start at 0: a later refresh start is no proof that access
// was restored.
constexpr std::string_view kSettingsAssetsAuthorizationV51 = R"sql(
ALTER TABLE settings_assets_access
  ADD COLUMN last_success_generation INTEGER NOT NULL DEFAULT 0
    CHECK (last_success_generation >= 0 AND last_success_generation <= generation);
)sql";

// The sealed staff list snapshot with its cache state.
constexpr std::string_view kStaffManagementCacheV53 = R"sql(
CREATE TABLE staff_management_cache (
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
);
)sql";

// Version 68: the incentive lists' orders and totals. Each kind's page is
// read off a partial index in the list's own order (newest start first for
// the dated kinds, title or name ignoring ASCII case for the others), so a
// page never sorts the shop's rows. The index also carries `deleted_at` and
// `starts_at`: SQLite reads the table row for a column the query names that
// the index does not hold (the partial index's own test, a column used only
// inside COALESCE), and skipping an offset stays inside the index only when
// none is missing. The live total of each kind is kept in `list_live_counts`
// under the kind's resource name by triggers that follow every way a row
// changes (upsert, tombstone, revival, purge, cascade from account_shops),
// so the total is not a count of the index on every page. The seed counts
// only rows whose shop is linked: a count row must point at its shop.
constexpr std::string_view kIncentiveListIndexesV68 = R"sql(
CREATE INDEX idx_discount_code_projections_list ON discount_code_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_coupon_projections_list ON coupon_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_offer_projections_list ON offer_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_cashback_projections_list ON cashback_projections (account_id, shop_id, COALESCE(starts_at, '') DESC, id DESC, starts_at, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_lottery_projections_list ON lottery_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_gift_card_type_projections_list ON gift_card_type_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at) WHERE deleted_at IS NULL;
CREATE INDEX idx_campaign_projections_list ON campaign_projections (account_id, shop_id, name COLLATE NOCASE, id, deleted_at) WHERE deleted_at IS NULL;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'discount-codes', COUNT(*)
FROM discount_code_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER discount_code_live_count_insert
AFTER INSERT ON discount_code_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'discount-codes', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER discount_code_live_count_delete
AFTER DELETE ON discount_code_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'discount-codes';
END;

CREATE TRIGGER discount_code_live_count_update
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
END;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'coupons', COUNT(*)
FROM coupon_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER coupon_live_count_insert
AFTER INSERT ON coupon_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'coupons', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER coupon_live_count_delete
AFTER DELETE ON coupon_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'coupons';
END;

CREATE TRIGGER coupon_live_count_update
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
END;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'offers', COUNT(*)
FROM offer_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER offer_live_count_insert
AFTER INSERT ON offer_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'offers', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER offer_live_count_delete
AFTER DELETE ON offer_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'offers';
END;

CREATE TRIGGER offer_live_count_update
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
END;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'cashbacks', COUNT(*)
FROM cashback_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER cashback_live_count_insert
AFTER INSERT ON cashback_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'cashbacks', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER cashback_live_count_delete
AFTER DELETE ON cashback_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'cashbacks';
END;

CREATE TRIGGER cashback_live_count_update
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
END;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'lotteries', COUNT(*)
FROM lottery_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER lottery_live_count_insert
AFTER INSERT ON lottery_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'lotteries', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER lottery_live_count_delete
AFTER DELETE ON lottery_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'lotteries';
END;

CREATE TRIGGER lottery_live_count_update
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
END;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'gift-card-types', COUNT(*)
FROM gift_card_type_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER gift_card_type_live_count_insert
AFTER INSERT ON gift_card_type_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'gift-card-types', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER gift_card_type_live_count_delete
AFTER DELETE ON gift_card_type_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'gift-card-types';
END;

CREATE TRIGGER gift_card_type_live_count_update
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
END;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT p.account_id, p.shop_id, 'campaigns', COUNT(*)
FROM campaign_projections AS p
JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id
WHERE p.deleted_at IS NULL
GROUP BY p.account_id, p.shop_id;

CREATE TRIGGER campaign_live_count_insert
AFTER INSERT ON campaign_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 'campaigns', 1)
  ON CONFLICT (account_id, shop_id, list) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER campaign_live_count_delete
AFTER DELETE ON campaign_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE list_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND list = 'campaigns';
END;

CREATE TRIGGER campaign_live_count_update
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
END;
)sql";

// A change mark of each shop's audience stream copy, moved by every write of
// its rows whoever makes it (the refresh, a key rotation's re-seal, a purge
// through the shop's cascade), so a copy the reads keep opened in memory is
// known to be current from one row instead of by reading every envelope
// again. A mark starts at a random value below 2^62 (so counting up never
// overflows) when its shop's first row is written, and its row is never
// deleted, so a purged and refilled copy cannot come back to a mark an
// earlier copy had.
constexpr std::string_view kStreamCacheChangesV76 = R"sql(
CREATE TABLE stream_cache_changes (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  mark INTEGER NOT NULL,
  PRIMARY KEY (account_id, shop_id)
) WITHOUT ROWID;
CREATE TRIGGER trg_stream_cache_records_insert_mark
AFTER INSERT ON stream_cache_records
BEGIN
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (NEW.account_id, NEW.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
END;
CREATE TRIGGER trg_stream_cache_records_update_mark
AFTER UPDATE ON stream_cache_records
BEGIN
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (OLD.account_id, OLD.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (NEW.account_id, NEW.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
END;
CREATE TRIGGER trg_stream_cache_records_delete_mark
AFTER DELETE ON stream_cache_records
BEGIN
  INSERT INTO stream_cache_changes (account_id, shop_id, mark) VALUES (OLD.account_id, OLD.shop_id,
                                                               abs(random() % 4611686018427387904))
      ON CONFLICT (account_id, shop_id) DO UPDATE SET mark = mark + 1;
END;
)sql";

// Entries run in ascending version order, and later scripts build on earlier ones. Version 18
// copies rows out of the campaign table that version 10 creates, 51 adds a column to a table from
// 50, and 76 hangs triggers on a table from 42. Version 68 must follow 18, because dropping the
// old campaign table would take its list index and count triggers with it. Version 68 also writes
// to `list_live_counts`, which no script here creates, so that table has to exist by then. The
// campaign rebuild carries 200 where the others carry 500, matching its need to precede the page
// table's rebuild.
constexpr std::array kFragments{
    Fragment{8, 500, kShopDataV8},
    Fragment{10, 500, kIncentiveProjectionsV10},
    Fragment{18, 200, kCampaignRebuildV18},
    Fragment{23, 500, kShopSettingsV23},
    Fragment{24, 500, kCustomCodesV24},
    Fragment{39, 500, kReplayIncentiveCodesV39},
    Fragment{41, 500, kAffiliateCacheV41},
    Fragment{42, 500, kStreamCacheV42},
    Fragment{50, 500, kSettingsAssetsV50},
    Fragment{51, 500, kSettingsAssetsAuthorizationV51},
    Fragment{53, 500, kStaffManagementCacheV53},
    Fragment{68, 500, kIncentiveListIndexesV68},
    Fragment{76, 500, kStreamCacheChangesV76},
};

}  // namespace

// The array sits in the unnamed namespace, so other translation units reach these scripts through
// this function. The span covers a constant with static storage, and its SQL views point at string
// literals, so the result stays valid for the whole run and the caller has nothing to free.
// Nothing is built or copied on a call, which is why it can be noexcept. The array's size is
// deduced from its initializer, so an added entry shows up in the span with no count to update.
std::span<const Fragment> incentive_settings_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
