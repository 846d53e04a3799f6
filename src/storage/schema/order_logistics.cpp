// Orders, order lines, order detail snapshots, the local order overlay, the
// five logistics projections and the Velmora order cache.
//
// Every text below is frozen once released (see schema.h). Later changes
// are new fragments of later versions, never edits of earlier ones.

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// Orders and their lines. Lines point at their order and die with it; the
// tenant key on both keeps shops apart.
constexpr std::string_view kV4Orders = R"sql(
CREATE TABLE order_projections_v2 (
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
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_order_projections_v2_active_placed
  ON order_projections_v2 (account_id, shop_id, placed_at DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_order_projections_v2_active_reference
  ON order_projections_v2 (account_id, shop_id, reference COLLATE NOCASE)
  WHERE deleted_at IS NULL AND reference IS NOT NULL;
CREATE INDEX idx_order_projections_v2_remote_updated
  ON order_projections_v2 (account_id, shop_id, remote_updated_at, id);

CREATE TABLE order_item_projections (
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
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, order_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, order_id)
    REFERENCES order_projections_v2 (account_id, shop_id, id) ON DELETE CASCADE
);
CREATE INDEX idx_order_item_projections_active_order
  ON order_item_projections (account_id, shop_id, order_id, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_order_item_projections_remote_updated
  ON order_item_projections (account_id, shop_id, remote_updated_at, order_id, id);
)sql";

// The five logistics resources. Contact, location and provider details live
// only in the sealed pair; every table ends in the same attribute, sealed
// and tail columns. Transportation orders first point at their delivery
// method and their order.
constexpr std::string_view kV11Logistics = R"sql(
CREATE TABLE warehouse_projections (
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
);
CREATE INDEX idx_warehouse_projections_vendor
  ON warehouse_projections (account_id, shop_id, vendor_id, id)
  WHERE vendor_id IS NOT NULL AND deleted_at IS NULL;
CREATE INDEX idx_warehouse_projections_remote_updated
  ON warehouse_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE logistic_profile_projections (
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
);
CREATE INDEX idx_logistic_profile_projections_type
  ON logistic_profile_projections (account_id, shop_id, profile_type, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_logistic_profile_projections_remote_updated
  ON logistic_profile_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE transportation_projections (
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
);
CREATE INDEX idx_transportation_projections_active_type
  ON transportation_projections (account_id, shop_id, transportation_type, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_transportation_projections_remote_updated
  ON transportation_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE transportation_order_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, transportation_id)
    REFERENCES transportation_projections (account_id, shop_id, id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, basket_id)
    REFERENCES order_projections_v2 (account_id, shop_id, id) ON DELETE CASCADE
);
CREATE INDEX idx_transportation_order_projections_status
  ON transportation_order_projections (account_id, shop_id, status, scheduled_at, id);
CREATE INDEX idx_transportation_order_projections_basket
  ON transportation_order_projections (account_id, shop_id, basket_id, id);
CREATE INDEX idx_transportation_order_projections_remote_updated
  ON transportation_order_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE property_set_projections (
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
);
CREATE INDEX idx_property_set_projections_active_title
  ON property_set_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_property_set_projections_cluster
  ON property_set_projections (account_id, shop_id, cluster_id, id)
  WHERE cluster_id IS NOT NULL AND deleted_at IS NULL;
CREATE INDEX idx_property_set_projections_remote_updated
  ON property_set_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Resources arrive independently, so transportation orders and order lines
// lose their keys into other resources' tables; the tenant key stays. Both
// are children, so dropping them cascades nowhere.
constexpr std::string_view kV18Decouple = R"sql(
CREATE TABLE transportation_order_projections_v18 (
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
);
INSERT INTO transportation_order_projections_v18 (account_id, shop_id, id, vendor_id,
  transportation_id, user_id, basket_id, vendor_order_id, status, scheduled_at, sent_at,
  delivered_at, returned_at, paid_at, distance_decimal, person_id, service_id,
  amount_decimal, currency, public_attributes_json, secure_payload, secure_key_version,
  payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT account_id, shop_id, id, vendor_id,
  transportation_id, user_id, basket_id, vendor_order_id, status, scheduled_at, sent_at,
  delivered_at, returned_at, paid_at, distance_decimal, person_id, service_id,
  amount_decimal, currency, public_attributes_json, secure_payload, secure_key_version,
  payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM transportation_order_projections;
DROP TABLE transportation_order_projections;
ALTER TABLE transportation_order_projections_v18 RENAME TO transportation_order_projections;
CREATE INDEX idx_transportation_order_projections_status
  ON transportation_order_projections (account_id, shop_id, status, scheduled_at, id);
CREATE INDEX idx_transportation_order_projections_basket
  ON transportation_order_projections (account_id, shop_id, basket_id, id);
CREATE INDEX idx_transportation_order_projections_remote_updated
  ON transportation_order_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE order_item_projections_v18 (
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
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, order_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
INSERT INTO order_item_projections_v18 (account_id, shop_id, order_id, id, product_id,
  variant_id, title, quantity_decimal, unit_amount_decimal, line_amount_decimal, currency,
  image_url, remote_version, change_sequence, remote_updated_at, last_synced_at, deleted_at)
SELECT account_id, shop_id, order_id, id, product_id,
  variant_id, title, quantity_decimal, unit_amount_decimal, line_amount_decimal, currency,
  image_url, remote_version, change_sequence, remote_updated_at, last_synced_at, deleted_at
FROM order_item_projections;
DROP TABLE order_item_projections;
ALTER TABLE order_item_projections_v18 RENAME TO order_item_projections;
CREATE UNIQUE INDEX idx_order_item_projections_tenant_identity
  ON order_item_projections (account_id, shop_id, id);
CREATE INDEX idx_order_item_projections_active_order
  ON order_item_projections (account_id, shop_id, order_id, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_order_item_projections_remote_updated
  ON order_item_projections (account_id, shop_id, remote_updated_at, order_id, id);
)sql";

// `reference` used to receive the guest checkout's cookie code, which is not
// an order label; it is cleared before it starts holding the shop's own one.
constexpr std::string_view kV22ProcessCenter = R"sql(
UPDATE order_projections_v2 SET reference = NULL WHERE reference IS NOT NULL;
ALTER TABLE order_projections_v2 ADD COLUMN customer_id TEXT
  CHECK (customer_id IS NULL OR length(customer_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN subscription_id TEXT
  CHECK (subscription_id IS NULL OR length(subscription_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN stack INTEGER
  CHECK (stack IS NULL OR stack BETWEEN 0 AND 2);
ALTER TABLE order_projections_v2 ADD COLUMN reject_reason TEXT
  CHECK (reject_reason IS NULL OR length(reject_reason) BETWEEN 1 AND 64);
ALTER TABLE order_projections_v2 ADD COLUMN rejected_at TEXT
  CHECK (rejected_at IS NULL OR length(rejected_at) BETWEEN 1 AND 64);
ALTER TABLE order_projections_v2 ADD COLUMN withdrawn INTEGER NOT NULL DEFAULT 0
  CHECK (withdrawn IN (0, 1));
ALTER TABLE order_projections_v2 ADD COLUMN withdrawn_at TEXT
  CHECK (withdrawn_at IS NULL OR length(withdrawn_at) BETWEEN 1 AND 64);
ALTER TABLE order_projections_v2 ADD COLUMN delivered_at TEXT
  CHECK (delivered_at IS NULL OR length(delivered_at) BETWEEN 1 AND 64);
ALTER TABLE order_projections_v2 ADD COLUMN discount_decimal TEXT
  CHECK (discount_decimal IS NULL OR length(discount_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_projections_v2 ADD COLUMN delivery_price_decimal TEXT
  CHECK (delivery_price_decimal IS NULL OR length(delivery_price_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_projections_v2 ADD COLUMN tax_decimal TEXT
  CHECK (tax_decimal IS NULL OR length(tax_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_projections_v2 ADD COLUMN tax_shipping_decimal TEXT
  CHECK (tax_shipping_decimal IS NULL OR length(tax_shipping_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_projections_v2 ADD COLUMN tax_included INTEGER
  CHECK (tax_included IS NULL OR tax_included IN (0, 1));
ALTER TABLE order_projections_v2 ADD COLUMN destination_country TEXT
  CHECK (destination_country IS NULL OR length(destination_country) = 2);
ALTER TABLE order_projections_v2 ADD COLUMN destination_state TEXT
  CHECK (destination_state IS NULL OR length(destination_state) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN destination_city TEXT
  CHECK (destination_city IS NULL OR length(destination_city) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN is_pickup INTEGER
  CHECK (is_pickup IS NULL OR is_pickup IN (0, 1));
CREATE INDEX idx_order_projections_v2_type_status_placed
  ON order_projections_v2 (account_id, shop_id, order_type, status, placed_at DESC, id)
  WHERE deleted_at IS NULL;
)sql";

// Adds the order's user and a summary of its chat. The two NOT NULL columns need their default,
// since SQLite refuses to add such a column without one; orders already stored therefore start
// with 0 messages and no reply awaited. An empty user_id or chat_last_at is refused by the length
// rule, so a missing value has to be NULL. The partial index holds just the live orders with
// chat_awaiting_reply = 1, newest chat first: setting the flag to 0 takes the order out of it.
// SQLite uses it only for a query whose filter implies both conditions of its WHERE.
constexpr std::string_view kV25BuyerChat = R"sql(
ALTER TABLE order_projections_v2 ADD COLUMN user_id TEXT
  CHECK (user_id IS NULL OR length(user_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN chat_message_count INTEGER NOT NULL DEFAULT 0
  CHECK (chat_message_count >= 0);
ALTER TABLE order_projections_v2 ADD COLUMN chat_awaiting_reply INTEGER NOT NULL DEFAULT 0
  CHECK (chat_awaiting_reply IN (0, 1));
ALTER TABLE order_projections_v2 ADD COLUMN chat_last_at TEXT
  CHECK (chat_last_at IS NULL OR length(chat_last_at) BETWEEN 1 AND 64);
CREATE INDEX idx_order_projections_v2_awaiting_reply
  ON order_projections_v2 (account_id, shop_id, chat_last_at DESC)
  WHERE deleted_at IS NULL AND chat_awaiting_reply = 1;
)sql";

// Orders stored before this version get NULL here, and NULL is the one way to say that the value
// is absent: the rule accepts 1 to 64 characters, so an empty string fails the write. The rule
// checks the length and not the value, so a new rail needs no migration. This text clears no sync
// position, unlike version 29, so by itself it leaves the stored orders at NULL until something
// writes them again. From version 78 on, a change of this column also drops the order's kept list
// row, as that update trigger names no columns.
constexpr std::string_view kV26PaymentRail = R"sql(
ALTER TABLE order_projections_v2 ADD COLUMN payment_rail TEXT
  CHECK (payment_rail IS NULL OR length(payment_rail) BETWEEN 1 AND 64);
)sql";

// Every replay clears the resource's stored position (and only that) so the
// next run refetches its records into the new columns.
constexpr std::string_view kV29GuestEmailMask = R"sql(
ALTER TABLE order_projections_v2 ADD COLUMN guest_email_masked TEXT
  CHECK (guest_email_masked IS NULL OR length(guest_email_masked) BETWEEN 1 AND 1024);
UPDATE sync_checkpoints
   SET checkpoint_cursor = NULL, resume_cursor = NULL, watermark = NULL, snapshot_at = NULL,
       last_remote_updated_at = NULL, last_remote_id = NULL
 WHERE resource = 'baskets';
)sql";

// Adds the sealed payload and its key version to orders, with the same bounds as the sealed pair
// of the logistics tables. Each CHECK here sees its own column alone, so a payload of 58 bytes
// with a NULL key version would pass both; the rule that the two are set together comes with
// version 32, which must therefore follow this one. Existing orders start with both NULL, which is
// a valid pair. The position of 'baskets' is cleared for every account and shop, because the
// filter names just the resource; the positions of other resources stay as they are.
constexpr std::string_view kV31SealedGuestIdentity = R"sql(
ALTER TABLE order_projections_v2 ADD COLUMN secure_payload BLOB
  CHECK (secure_payload IS NULL OR length(secure_payload) BETWEEN 58 AND 4194362);
ALTER TABLE order_projections_v2 ADD COLUMN secure_key_version INTEGER
  CHECK (secure_key_version IS NULL OR secure_key_version > 0);
UPDATE sync_checkpoints
   SET checkpoint_cursor = NULL, resume_cursor = NULL, watermark = NULL, snapshot_at = NULL,
       last_remote_updated_at = NULL, last_remote_id = NULL
 WHERE resource = 'baskets';
)sql";

// A half-set pair can never be opened, so it is dropped before the rule that
// forbids it is installed. ALTER TABLE cannot add a table CHECK, hence the
// triggers.
constexpr std::string_view kV32SecurePayloadPair = R"sql(
UPDATE order_projections_v2
   SET secure_payload = NULL, secure_key_version = NULL
 WHERE (secure_payload IS NULL) <> (secure_key_version IS NULL);
CREATE TRIGGER order_secure_payload_pair_insert
BEFORE INSERT ON order_projections_v2
WHEN (NEW.secure_payload IS NULL) <> (NEW.secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'order secure payload and key version must be paired');
END;
CREATE TRIGGER order_secure_payload_pair_update
BEFORE UPDATE OF secure_payload, secure_key_version ON order_projections_v2
WHEN (NEW.secure_payload IS NULL) <> (NEW.secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'order secure payload and key version must be paired');
END;
)sql";

// Widens two tables, orders and their lines, and so clears two positions: clearing 'baskets' alone
// would leave the stored lines without a refetch. The line columns must come after version 18,
// which rebuilds order_item_projections from a fixed list of columns. Everything added may be
// NULL, so an unknown amount stays apart from a known '0'. The amounts are text, and the rules
// limit their length to 1 to 192 characters without checking that they are numbers. Version 78
// builds on discount_code_id, coupon_id and lottery_id: its partial indexes and incentive triggers
// find orders through them.
constexpr std::string_view kV34CalculationDetail = R"sql(
ALTER TABLE order_projections_v2 ADD COLUMN discount_code_id TEXT
  CHECK (discount_code_id IS NULL OR length(discount_code_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN coupon_id TEXT
  CHECK (coupon_id IS NULL OR length(coupon_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN lottery_id TEXT
  CHECK (lottery_id IS NULL OR length(lottery_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN affiliate_id TEXT
  CHECK (affiliate_id IS NULL OR length(affiliate_id) BETWEEN 1 AND 128);
ALTER TABLE order_projections_v2 ADD COLUMN club_level TEXT
  CHECK (club_level IS NULL OR length(club_level) BETWEEN 1 AND 32);
ALTER TABLE order_item_projections ADD COLUMN offer_amount_decimal TEXT
  CHECK (offer_amount_decimal IS NULL OR length(offer_amount_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_item_projections ADD COLUMN unit_discount_decimal TEXT
  CHECK (unit_discount_decimal IS NULL OR length(unit_discount_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_item_projections ADD COLUMN cross_discount_decimal TEXT
  CHECK (cross_discount_decimal IS NULL OR length(cross_discount_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_item_projections ADD COLUMN vendor_cost_decimal TEXT
  CHECK (vendor_cost_decimal IS NULL OR length(vendor_cost_decimal) BETWEEN 1 AND 192);
ALTER TABLE order_item_projections ADD COLUMN vendor_id TEXT
  CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128);
UPDATE sync_checkpoints
   SET checkpoint_cursor = NULL, resume_cursor = NULL, watermark = NULL, snapshot_at = NULL,
       last_remote_updated_at = NULL, last_remote_id = NULL
 WHERE resource IN ('baskets', 'basket-items');
)sql";

// The platform's whole order detail answer, sealed; only settlement totals
// sit beside it in the clear, each amount with its currency.
constexpr std::string_view kV36DetailSnapshots = R"sql(
CREATE TABLE order_detail_snapshots (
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
  fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, order_id),
  CHECK ((customer_wallet_paid_decimal IS NULL) = (customer_wallet_currency IS NULL)),
  CHECK ((gift_card_paid_decimal IS NULL) = (gift_card_currency IS NULL)),
  CHECK ((customer_payment_decimal IS NULL) = (customer_payment_currency IS NULL)),
  CHECK ((quorvane_fee_decimal IS NULL) = (quorvane_fee_currency IS NULL)),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_order_detail_snapshots_fetched
  ON order_detail_snapshots (account_id, shop_id, fetched_at, order_id);
)sql";

// The merchant's own pending order changes. No foreign key on purpose: the
// overlay outlives an unlinked shop and goes only with the database.
constexpr std::string_view kV37LocalWrites = R"sql(
CREATE TABLE order_local_writes (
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
) STRICT;
CREATE INDEX order_local_writes_by_shop
  ON order_local_writes (account_id, shop_id, applied_at DESC);
)sql";

// Extends the snapshots of version 36 with plain columns beside the sealed envelope, so these
// values can be read without opening it. Snapshots already stored keep NULL in all of them until
// they are written again, since this text fills nothing and clears no position. card_blockchain
// has three states: NULL for unknown, 0 and 1. card_country must have exactly 2 characters, so
// 'DEU' or an empty string fails the whole write, while the letter case is not checked. From
// version 78 on, any update of a snapshot drops the order's kept list row, so a change here
// reaches the list.
constexpr std::string_view kV38PaymentInstrument = R"sql(
ALTER TABLE order_detail_snapshots ADD COLUMN card_brand TEXT
  CHECK (card_brand IS NULL OR length(card_brand) BETWEEN 1 AND 64);
ALTER TABLE order_detail_snapshots ADD COLUMN card_tail TEXT
  CHECK (card_tail IS NULL OR length(card_tail) BETWEEN 1 AND 64);
ALTER TABLE order_detail_snapshots ADD COLUMN card_country TEXT
  CHECK (card_country IS NULL OR length(card_country) = 2);
ALTER TABLE order_detail_snapshots ADD COLUMN card_bank TEXT
  CHECK (card_bank IS NULL OR length(card_bank) BETWEEN 1 AND 64);
ALTER TABLE order_detail_snapshots ADD COLUMN card_network TEXT
  CHECK (card_network IS NULL OR length(card_network) BETWEEN 1 AND 32);
ALTER TABLE order_detail_snapshots ADD COLUMN card_blockchain INTEGER
  CHECK (card_blockchain IS NULL OR card_blockchain IN (0, 1));
ALTER TABLE order_detail_snapshots ADD COLUMN payment_method TEXT
  CHECK (payment_method IS NULL OR length(payment_method) BETWEEN 1 AND 64);
)sql";

// Adds one column to orders, so it clears the position of 'baskets' alone; no line column changes,
// and 'basket-items' keeps its place, unlike in version 34. All six position columns are cleared
// together, so that no leftover cursor or watermark lets the next run resume past older orders,
// which would then keep NULL here. The stored orders themselves are not touched, and where no
// checkpoint row for 'baskets' exists the UPDATE changes nothing. An order without a link holds
// NULL, since the rule refuses an empty string.
constexpr std::string_view kV40CampaignLink = R"sql(
ALTER TABLE order_projections_v2 ADD COLUMN campaign_link_id TEXT
  CHECK (campaign_link_id IS NULL OR length(campaign_link_id) BETWEEN 1 AND 128);
UPDATE sync_checkpoints
   SET checkpoint_cursor = NULL, resume_cursor = NULL, watermark = NULL, snapshot_at = NULL,
       last_remote_updated_at = NULL, last_remote_id = NULL
 WHERE resource = 'baskets';
)sql";

// Velmora orders are not in the sync registry; the on-demand copy keeps one
// sealed envelope per order and the plain status only to cut lists by it.
constexpr std::string_view kV47VelmoraCache = R"sql(
CREATE TABLE velmora_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  total INTEGER NOT NULL CHECK (total >= 0),
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE TABLE velmora_cache_records (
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
);
CREATE INDEX idx_velmora_cache_updated
  ON velmora_cache_records (account_id, shop_id, remote_updated_at, id);
CREATE INDEX idx_velmora_cache_status
  ON velmora_cache_records (account_id, shop_id, status, remote_updated_at, id);
)sql";

// The order list's totals are kept as orders change, so a page never counts
// the shop's orders: live orders, and live orders that are not open (the
// list's default filter). The list's index also carries the status and the
// deletion mark, so walking to a deep offset, with or without open orders,
// reads the index alone.
constexpr std::string_view kV63OrderListCounts = R"sql(
CREATE TABLE order_list_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  live INTEGER NOT NULL DEFAULT 0,
  live_not_open INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO order_list_counts (account_id, shop_id, live, live_not_open)
SELECT account_id, shop_id, COUNT(*), SUM(COALESCE(status, '') <> 'open')
FROM order_projections_v2 WHERE deleted_at IS NULL
GROUP BY account_id, shop_id;

CREATE TRIGGER order_projections_v2_list_count_insert
AFTER INSERT ON order_projections_v2
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO order_list_counts (account_id, shop_id, live, live_not_open)
  VALUES (NEW.account_id, NEW.shop_id, 1, COALESCE(NEW.status, '') <> 'open')
  ON CONFLICT (account_id, shop_id) DO UPDATE
  SET live = live + 1, live_not_open = live_not_open + excluded.live_not_open;
END;
CREATE TRIGGER order_projections_v2_list_count_delete
AFTER DELETE ON order_projections_v2
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE order_list_counts
  SET live = live - 1, live_not_open = live_not_open - (COALESCE(OLD.status, '') <> 'open')
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END;
CREATE TRIGGER order_projections_v2_list_count_update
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
END;

DROP INDEX idx_order_projections_v2_active_placed;
CREATE INDEX idx_order_projections_v2_active_placed
  ON order_projections_v2 (account_id, shop_id, placed_at DESC, id, status, deleted_at)
  WHERE deleted_at IS NULL;
)sql";

// Version 77: each order's lines, bills, returns and latest delivery as the
// order list answers them, kept ready to send: a page then reads one short
// row per order instead of four joins over the lines, products, vendors,
// bills, returns and deliveries. The text is the answer's members from the
// value of "items" to the end of "delivery"; only the program can write it
// (the numbers are texts of parsed decimals), so the triggers below only
// drop a kept text when anything it was made from changes, in the same
// transaction, and the order writers and the order list make it again. A
// missing text is made by the read from the tables, so a database written
// by any path answers the same. Nothing is filled here: the texts appear
// as pages are read or orders synchronized.
// What a text depends on: the order's lines (a line's title also names its
// returns), its bills, the returns of its lines, its deliveries; the
// product of a line that borrows the product's title or image (found
// through the index of such lines); the vendors and delivery methods,
// small tables that seldom change, drop every text of the shop.
constexpr std::string_view kV77OrderListFragments = R"sql(
CREATE TABLE order_list_fragments (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  order_id TEXT NOT NULL,
  details_json TEXT NOT NULL,
  PRIMARY KEY (account_id, shop_id, order_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) STRICT;

CREATE INDEX idx_order_item_projections_borrowing_product
  ON order_item_projections (account_id, shop_id, product_id)
  WHERE deleted_at IS NULL
    AND (title = '' OR title = 'Product ' || product_id OR image_url IS NULL OR image_url = '');

CREATE TRIGGER order_projections_v2_fragment_delete
AFTER DELETE ON order_projections_v2
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.id;
END;

CREATE TRIGGER order_item_projections_fragment_insert
AFTER INSERT ON order_item_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END;
CREATE TRIGGER order_item_projections_fragment_update
AFTER UPDATE ON order_item_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END;
CREATE TRIGGER order_item_projections_fragment_delete
AFTER DELETE ON order_item_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
END;

CREATE TRIGGER bill_projections_fragment_insert
AFTER INSERT ON bill_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END;
CREATE TRIGGER bill_projections_fragment_update
AFTER UPDATE ON bill_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END;
CREATE TRIGGER bill_projections_fragment_delete
AFTER DELETE ON bill_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
END;

CREATE TRIGGER basket_item_return_projections_fragment_insert
AFTER INSERT ON basket_item_return_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = NEW.account_id AND i.shop_id = NEW.shop_id AND i.id = NEW.item_id);
END;
CREATE TRIGGER basket_item_return_projections_fragment_update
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
END;
CREATE TRIGGER basket_item_return_projections_fragment_delete
AFTER DELETE ON basket_item_return_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = OLD.account_id AND i.shop_id = OLD.shop_id AND i.id = OLD.item_id);
END;

CREATE TRIGGER transportation_order_projections_fragment_insert
AFTER INSERT ON transportation_order_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.basket_id;
END;
CREATE TRIGGER transportation_order_projections_fragment_update
AFTER UPDATE ON transportation_order_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.basket_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.basket_id;
END;
CREATE TRIGGER transportation_order_projections_fragment_delete
AFTER DELETE ON transportation_order_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.basket_id;
END;

CREATE TRIGGER product_projections_fragment_insert
AFTER INSERT ON product_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = NEW.account_id AND i.shop_id = NEW.shop_id AND i.product_id = NEW.id
                       AND i.deleted_at IS NULL
                       AND (i.title = '' OR i.title = 'Product ' || i.product_id
                            OR i.image_url IS NULL OR i.image_url = ''));
END;
CREATE TRIGGER product_projections_fragment_delete
AFTER DELETE ON product_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT i.order_id FROM order_item_projections AS i
                     WHERE i.account_id = OLD.account_id AND i.shop_id = OLD.shop_id AND i.product_id = OLD.id
                       AND i.deleted_at IS NULL
                       AND (i.title = '' OR i.title = 'Product ' || i.product_id
                            OR i.image_url IS NULL OR i.image_url = ''));
END;
-- A retitled product drops only the texts of lines that borrow its title,
-- a new image only those of lines that borrow its image.
CREATE TRIGGER product_projections_fragment_update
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
END;

CREATE TRIGGER vendor_projections_fragment_insert
AFTER INSERT ON vendor_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END;
CREATE TRIGGER vendor_projections_fragment_update
AFTER UPDATE OF id, name ON vendor_projections
WHEN OLD.id IS NOT NEW.id OR OLD.name IS NOT NEW.name
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END;
CREATE TRIGGER vendor_projections_fragment_delete
AFTER DELETE ON vendor_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END;

CREATE TRIGGER transportation_projections_fragment_insert
AFTER INSERT ON transportation_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END;
CREATE TRIGGER transportation_projections_fragment_update
AFTER UPDATE OF id, title, transportation_type ON transportation_projections
WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title
  OR OLD.transportation_type IS NOT NEW.transportation_type
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END;
CREATE TRIGGER transportation_projections_fragment_delete
AFTER DELETE ON transportation_projections
BEGIN
  DELETE FROM order_list_fragments WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END;
)sql";

// Version 78: the kept text of an order grows to everything of its answer
// that no call changes: the order's own members, its customer's masks and
// the settlement and card of its detail snapshot, besides the lines, bills,
// returns and delivery of version 77. A page then reads the order row and
// one kept row per order instead of seven lookups. The kept row also holds
// a copy of the customer's sealed buyer identity (the envelope as stored,
// never its plaintext), which the list opens per call. The table is made
// again keyed by the order row's rowid, which the page has from the list's
// index: a kept row is then one step into one tree, and it fits its leaf
// (a row of a table keyed by other columns would spill most of its text
// into overflow pages). The order's id is kept beside it and compared, so
// a rowid given to another order (as a VACUUM may renumber them) finds no
// row; the triggers find the rows by the order's id. The texts of version
// 77 are dropped with the table and made again as pages are read.
// The new triggers drop an order's row when the order row changes, or its
// customer, discount code, coupon, lottery or detail snapshot changes in
// anything the text shows; the indexes find the orders of a customer or an
// incentive for them.
// The triggers of an incentive table (`table`, named by the orders'
// column `column`): what drops the kept rows of its orders.
#define QV_INCENTIVE_FRAGMENT_TRIGGERS(table, column)                                              \
  "\nCREATE TRIGGER " table "_fragment_insert\nAFTER INSERT ON " table                            \
  "\nBEGIN\n  DELETE FROM order_list_fragments\n"                                                  \
  "  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id\n"                                \
  "    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o\n"                              \
  "                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id AND o." column \
  " = NEW.id);\nEND;\n"                                                                            \
  "CREATE TRIGGER " table "_fragment_update\nAFTER UPDATE OF id, title, deleted_at ON " table      \
  "\nWHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title OR OLD.deleted_at IS NOT NEW.deleted_at\n" \
  "BEGIN\n  DELETE FROM order_list_fragments\n"                                                    \
  "  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id\n"                                \
  "    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o\n"                              \
  "                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id\n"         \
  "                       AND o." column " IN (OLD.id, NEW.id));\nEND;\n"                          \
  "CREATE TRIGGER " table "_fragment_delete\nAFTER DELETE ON " table                               \
  "\nBEGIN\n  DELETE FROM order_list_fragments\n"                                                  \
  "  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id\n"                                \
  "    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o\n"                              \
  "                     WHERE o.account_id = OLD.account_id AND o.shop_id = OLD.shop_id AND o." column \
  " = OLD.id);\nEND;\n"

// The compiler joins the raw literals and the three macro expansions into one text, so editing the
// macro changes a released text too. Version 77's triggers sit on other tables and survive the
// DROP; they find order_list_fragments by name when they fire, so the new table must keep
// account_id, shop_id and order_id. The order's delete trigger also comes from 77, hence just its
// update trigger here. The comparisons use IS NOT because <> with a NULL yields NULL: a mask going
// from NULL to 'x' would not fire. IN (OLD.id, NEW.id) reaches orders that name either id after a
// renumbering.
constexpr std::string_view kV78OrderListRows = R"sql(
DROP TABLE order_list_fragments;
CREATE TABLE order_list_fragments (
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
) STRICT;
CREATE UNIQUE INDEX idx_order_list_fragments_order
  ON order_list_fragments (account_id, shop_id, order_id);

CREATE INDEX idx_order_projections_v2_customer
  ON order_projections_v2 (account_id, shop_id, customer_id) WHERE customer_id IS NOT NULL;
CREATE INDEX idx_order_projections_v2_discount_code
  ON order_projections_v2 (account_id, shop_id, discount_code_id) WHERE discount_code_id IS NOT NULL;
CREATE INDEX idx_order_projections_v2_coupon
  ON order_projections_v2 (account_id, shop_id, coupon_id) WHERE coupon_id IS NOT NULL;
CREATE INDEX idx_order_projections_v2_lottery
  ON order_projections_v2 (account_id, shop_id, lottery_id) WHERE lottery_id IS NOT NULL;

CREATE TRIGGER order_projections_v2_fragment_update
AFTER UPDATE ON order_projections_v2
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.id;
END;

CREATE TRIGGER customer_projections_fragment_insert
AFTER INSERT ON customer_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = NEW.account_id AND o.shop_id = NEW.shop_id AND o.customer_id = NEW.id);
END;
CREATE TRIGGER customer_projections_fragment_update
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
END;
CREATE TRIGGER customer_projections_fragment_delete
AFTER DELETE ON customer_projections
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id
    AND order_id IN (SELECT o.id FROM order_projections_v2 AS o
                     WHERE o.account_id = OLD.account_id AND o.shop_id = OLD.shop_id AND o.customer_id = OLD.id);
END;
)sql" QV_INCENTIVE_FRAGMENT_TRIGGERS("discount_code_projections", "discount_code_id")
    QV_INCENTIVE_FRAGMENT_TRIGGERS("coupon_projections", "coupon_id")
    QV_INCENTIVE_FRAGMENT_TRIGGERS("lottery_projections", "lottery_id") R"sql(
CREATE TRIGGER order_detail_snapshots_fragment_insert
AFTER INSERT ON order_detail_snapshots
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END;
CREATE TRIGGER order_detail_snapshots_fragment_update
AFTER UPDATE ON order_detail_snapshots
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
  DELETE FROM order_list_fragments
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id AND order_id = NEW.order_id;
END;
CREATE TRIGGER order_detail_snapshots_fragment_delete
AFTER DELETE ON order_detail_snapshots
BEGIN
  DELETE FROM order_list_fragments
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id AND order_id = OLD.order_id;
END;
)sql";
#undef QV_INCENTIVE_FRAGMENT_TRIGGERS

// Keep this in ascending version order, as later texts build on earlier ones: 11 points at the
// orders of 4, 18 copies and replaces tables of 4 and 11, 32 guards the pair added by 31, 38
// extends the snapshots of 36, and 78 drops and remakes the table of 77. Versions also interleave
// with operations_lists.cpp: its 62 indexes the transportation orders as rebuilt by 18, and its 64
// follows 63 here. A later change gets a new text, a new entry with a higher version at the end
// and a larger count, since 18 entries fill the array exactly.
constexpr std::array<Fragment, 18> kFragments{{
    {4, 400, kV4Orders},
    {11, 400, kV11Logistics},
    {18, 300, kV18Decouple},
    {22, 400, kV22ProcessCenter},
    {25, 400, kV25BuyerChat},
    {26, 400, kV26PaymentRail},
    {29, 400, kV29GuestEmailMask},
    {31, 400, kV31SealedGuestIdentity},
    {32, 400, kV32SecurePayloadPair},
    {34, 400, kV34CalculationDetail},
    {36, 400, kV36DetailSnapshots},
    {37, 400, kV37LocalWrites},
    {38, 400, kV38PaymentInstrument},
    {40, 400, kV40CampaignLink},
    {47, 400, kV47VelmoraCache},
    {63, 400, kV63OrderListCounts},
    {77, 400, kV77OrderListFragments},
    {78, 400, kV78OrderListRows},
}};

}  // namespace

// Gives the caller a read-only view of the 18 entries above, in their written order, without
// copying or allocating, which is why it can be noexcept. The array and the literals its texts
// point to live as long as the program, so the span may be kept. The texts have to stay literals
// or other static data: a string_view into a string built at run time would dangle once that
// string is gone. That is also why version 78 puts its repeated triggers together with a macro, at
// compile time, and not with a function that returns a string.
std::span<const Fragment> order_logistics_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
