// Catalog projections of the account database: products, variants,
// categories, product statistics, vendors, the extended catalog resources,
// the product gallery, videos and ratings, and the sealed per-product media
// copy.
//
// Each catalog resource is fetched on its own, may arrive before the rows it
// points at, may be hidden by permissions and may be kept for a different
// time. So, apart from the tenant key to `account_shops`, no catalog table
// references another resource's table; the version-18 rebuilds removed the
// references the first versions had, and version 57 those of the gallery,
// video and rating tables (one image of a product not yet mirrored failed
// its whole page at commit).
//
// Back-office-only values of a record never get a plain column: where a
// record has them they travel sealed in `secure_payload`, whose key version
// sits beside it; both are set or both are NULL.

#include <array>

#include "storage/schema/schema.h"

namespace qv::storage::schema {
namespace {

// Builds the catalog part of the account database step by step: each entry pairs a version and a
// second number with the SQL for that step, and the entries rise by version, then by that number
// (18/500 to 18/506). Later steps assume the earlier ones ran:
// idx_product_projections_active_title is made at 3, then dropped and remade at 55 and again at
// 75. Steps 44, 45 and 71 also need sync_checkpoints, and 57 needs menu_projections, neither
// created here. SQLite drops a table's indexes and triggers with it, so a new rebuild of
// product_projections or product_extra_pricing_projections must recreate the count and run
// triggers too.
constexpr std::array kFragments{
    Fragment{3, 200, R"sql(
CREATE TABLE product_projections (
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
  payload_json TEXT NOT NULL,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_product_projections_active_title
  ON product_projections (account_id, shop_id, title COLLATE NOCASE) WHERE deleted_at IS NULL;
CREATE INDEX idx_product_projections_remote_updated
  ON product_projections (account_id, shop_id, remote_updated_at, id);
)sql"},

    Fragment{6, 200, R"sql(
CREATE TABLE category_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128),
  connect_id TEXT CHECK (connect_id IS NULL OR length(connect_id) BETWEEN 1 AND 128),
  parent_id TEXT CHECK (parent_id IS NULL OR length(parent_id) BETWEEN 1 AND 128),
  name TEXT CHECK (name IS NULL OR length(name) BETWEEN 1 AND 256),
  title TEXT NOT NULL CHECK (length(title) BETWEEN 1 AND 8192),
  description TEXT CHECK (description IS NULL OR length(description) BETWEEN 1 AND 32768),
  icon_url TEXT CHECK (icon_url IS NULL OR length(icon_url) BETWEEN 1 AND 16384),
  sort_order INTEGER NOT NULL DEFAULT 0 CHECK (sort_order BETWEEN 0 AND 1000000000),
  is_featured INTEGER NOT NULL DEFAULT 0 CHECK (is_featured IN (0, 1)),
  product_count INTEGER NOT NULL DEFAULT 0 CHECK (product_count BETWEEN 0 AND 1000000000),
  child_count INTEGER NOT NULL DEFAULT 0 CHECK (child_count BETWEEN 0 AND 1000000000),
  theme TEXT CHECK (theme IS NULL OR length(theme) BETWEEN 1 AND 256),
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
);
CREATE INDEX idx_category_projections_active_tree
  ON category_projections (account_id, shop_id, parent_id, sort_order, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_category_projections_active_name
  ON category_projections (account_id, shop_id, name COLLATE NOCASE, id)
  WHERE deleted_at IS NULL AND name IS NOT NULL;
CREATE INDEX idx_category_projections_remote_updated
  ON category_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE product_variant_projections (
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
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id) ON DELETE CASCADE
);
CREATE INDEX idx_product_variant_projections_active_product
  ON product_variant_projections (account_id, shop_id, product_id, is_enabled DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_product_variant_projections_active_sku
  ON product_variant_projections (account_id, shop_id, sku COLLATE NOCASE, id)
  WHERE deleted_at IS NULL AND sku IS NOT NULL;
CREATE INDEX idx_product_variant_projections_remote_updated
  ON product_variant_projections (account_id, shop_id, remote_updated_at, product_id, id);
)sql"},

    // The extended catalog. Six tables were created with deferred references
    // to the product and variant tables; version 18 rebuilds them without.
    Fragment{14, 200, R"sql(
CREATE TABLE product_article_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_article_projections_product
  ON product_article_projections (account_id, shop_id, product_id, remote_updated_at DESC, id);

CREATE TABLE article_image_projections (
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
);
CREATE INDEX idx_article_image_projections_remote_updated
  ON article_image_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE product_badge_projections (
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
);

CREATE TABLE valuation_projections (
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
);

CREATE TABLE product_extra_pricing_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (account_id, shop_id, variant_id)
    REFERENCES product_variant_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_extra_pricing_projections_product
  ON product_extra_pricing_projections
    (account_id, shop_id, product_id, variant_id, minimum_quantity_decimal);

CREATE TABLE variant_asset_projections (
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
);

CREATE TABLE product_include_projections (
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
);
CREATE UNIQUE INDEX idx_product_include_projections_code
  ON product_include_projections (account_id, shop_id, code);

CREATE TABLE product_cross_sell_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (account_id, shop_id, target_product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_cross_sell_projections_source
  ON product_cross_sell_projections (account_id, shop_id, product_id, target_product_id);

CREATE TABLE map_tag_projections (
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
);

CREATE TABLE virtual_item_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED,
  FOREIGN KEY (account_id, shop_id, variant_id)
    REFERENCES product_variant_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_virtual_item_projections_inventory
  ON virtual_item_projections (account_id, shop_id, product_id, variant_id, status_code, id)
  WHERE deleted_at IS NULL;

CREATE TABLE subscription_price_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_subscription_price_projections_product
  ON subscription_price_projections (account_id, shop_id, product_id, is_enabled, id)
  WHERE deleted_at IS NULL;

CREATE TABLE product_content_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_content_projections_product
  ON product_content_projections
    (account_id, shop_id, product_id, is_available, remote_updated_at DESC, id);

CREATE TABLE box_projections (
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
);
CREATE INDEX idx_box_projections_remote_updated
  ON box_projections (account_id, shop_id, remote_updated_at, id);
)sql"},

    // Version 18: the catalog tables lose their references to other
    // resources. A table that points at another is rebuilt before the table
    // it points at, so no drop can cascade into rows still referring to it.
    // Each copy keeps every column, rule, row and index name; only the
    // tenant reference stays.
    Fragment{18, 500, R"sql(
CREATE TABLE product_extra_pricing_projections_v18 (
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
);
INSERT INTO product_extra_pricing_projections_v18 (
  account_id, shop_id, id, product_id, variant_id, vendor_id, vendor_product_id, pricing_id,
  minimum_quantity_decimal, price_decimal, commission_decimal, discount_decimal,
  discount_starts_at, discount_ends_at, public_attributes_json, secure_payload,
  secure_key_version, payload_hash, remote_created_at, remote_updated_at, deleted_at,
  last_synced_at)
SELECT
  account_id, shop_id, id, product_id, variant_id, vendor_id, vendor_product_id, pricing_id,
  minimum_quantity_decimal, price_decimal, commission_decimal, discount_decimal,
  discount_starts_at, discount_ends_at, public_attributes_json, secure_payload,
  secure_key_version, payload_hash, remote_created_at, remote_updated_at, deleted_at,
  last_synced_at
FROM product_extra_pricing_projections;
DROP TABLE product_extra_pricing_projections;
ALTER TABLE product_extra_pricing_projections_v18 RENAME TO product_extra_pricing_projections;
CREATE INDEX idx_product_extra_pricing_projections_product
  ON product_extra_pricing_projections
    (account_id, shop_id, product_id, variant_id, minimum_quantity_decimal);
)sql"},

    Fragment{18, 501, R"sql(
CREATE TABLE virtual_item_projections_v18 (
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
);
INSERT INTO virtual_item_projections_v18 (
  account_id, shop_id, id, product_id, variant_id, status_code, has_basket_assignment,
  has_buyer_assignment, has_deliverable_data, reserved_at, public_attributes_json,
  secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, variant_id, status_code, has_basket_assignment,
  has_buyer_assignment, has_deliverable_data, reserved_at, public_attributes_json,
  secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at
FROM virtual_item_projections;
DROP TABLE virtual_item_projections;
ALTER TABLE virtual_item_projections_v18 RENAME TO virtual_item_projections;
CREATE INDEX idx_virtual_item_projections_inventory
  ON virtual_item_projections (account_id, shop_id, product_id, variant_id, status_code, id)
  WHERE deleted_at IS NULL;
)sql"},

    Fragment{18, 502, R"sql(
CREATE TABLE product_content_projections_v18 (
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
);
INSERT INTO product_content_projections_v18 (
  account_id, shop_id, id, product_id, is_available, title, description, should_mail,
  is_queued, email_count, view_count, click_count, download_count, rating_count,
  rating_decimal, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, is_available, title, description, should_mail,
  is_queued, email_count, view_count, click_count, download_count, rating_count,
  rating_decimal, public_attributes_json, secure_payload, secure_key_version, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM product_content_projections;
DROP TABLE product_content_projections;
ALTER TABLE product_content_projections_v18 RENAME TO product_content_projections;
CREATE INDEX idx_product_content_projections_product
  ON product_content_projections
    (account_id, shop_id, product_id, is_available, remote_updated_at DESC, id);
)sql"},

    Fragment{18, 503, R"sql(
CREATE TABLE subscription_price_projections_v18 (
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
);
INSERT INTO subscription_price_projections_v18 (
  account_id, shop_id, id, product_id, is_enabled, title, description, sku, price_decimal,
  currency, period_code, gateway_code, public_attributes_json, secure_payload,
  secure_key_version, payload_hash, remote_created_at, remote_updated_at, deleted_at,
  last_synced_at)
SELECT
  account_id, shop_id, id, product_id, is_enabled, title, description, sku, price_decimal,
  currency, period_code, gateway_code, public_attributes_json, secure_payload,
  secure_key_version, payload_hash, remote_created_at, remote_updated_at, deleted_at,
  last_synced_at
FROM subscription_price_projections;
DROP TABLE subscription_price_projections;
ALTER TABLE subscription_price_projections_v18 RENAME TO subscription_price_projections;
CREATE INDEX idx_subscription_price_projections_product
  ON subscription_price_projections (account_id, shop_id, product_id, is_enabled, id)
  WHERE deleted_at IS NULL;
)sql"},

    Fragment{18, 504, R"sql(
CREATE TABLE product_cross_sell_projections_v18 (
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
);
INSERT INTO product_cross_sell_projections_v18 (
  account_id, shop_id, id, product_id, target_product_id, discount_percent_decimal, message,
  action_code, translations_json, public_attributes_json, secure_payload, secure_key_version,
  payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, target_product_id, discount_percent_decimal, message,
  action_code, translations_json, public_attributes_json, secure_payload, secure_key_version,
  payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM product_cross_sell_projections;
DROP TABLE product_cross_sell_projections;
ALTER TABLE product_cross_sell_projections_v18 RENAME TO product_cross_sell_projections;
CREATE INDEX idx_product_cross_sell_projections_source
  ON product_cross_sell_projections (account_id, shop_id, product_id, target_product_id);
)sql"},

    Fragment{18, 505, R"sql(
CREATE TABLE product_article_projections_v18 (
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
);
INSERT INTO product_article_projections_v18 (
  account_id, shop_id, id, product_id, is_published, is_private, content_available, slug,
  title, body, page_title, description, image_reference, power, like_count, comments_count,
  new_comments_count, view_count, language, faqs_json, structures_json, scheduled_at,
  secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, is_published, is_private, content_available, slug,
  title, body, page_title, description, image_reference, power, like_count, comments_count,
  new_comments_count, view_count, language, faqs_json, structures_json, scheduled_at,
  secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at
FROM product_article_projections;
DROP TABLE product_article_projections;
ALTER TABLE product_article_projections_v18 RENAME TO product_article_projections;
CREATE INDEX idx_product_article_projections_product
  ON product_article_projections (account_id, shop_id, product_id, remote_updated_at DESC, id);
)sql"},

    // Last: the tables rebuilt above pointed at the variants.
    Fragment{18, 506, R"sql(
CREATE TABLE product_variant_projections_v18 (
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
  deleted_at TEXT,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
INSERT INTO product_variant_projections_v18 (
  account_id, shop_id, id, product_id, parent_id, sku, mpn, gtin, color, style, volume,
  weight, pack, variant_type, has_independent_pricing, price_decimal, commission_decimal,
  discount_decimal, currency, quantity_decimal, image_url, is_enabled, lead_hours,
  discount_starts_at, discount_ends_at, price_label, payload_hash, remote_version,
  change_sequence, remote_created_at, remote_updated_at, last_synced_at, deleted_at)
SELECT
  account_id, shop_id, id, product_id, parent_id, sku, mpn, gtin, color, style, volume,
  weight, pack, variant_type, has_independent_pricing, price_decimal, commission_decimal,
  discount_decimal, currency, quantity_decimal, image_url, is_enabled, lead_hours,
  discount_starts_at, discount_ends_at, price_label, payload_hash, remote_version,
  change_sequence, remote_created_at, remote_updated_at, last_synced_at, deleted_at
FROM product_variant_projections;
DROP TABLE product_variant_projections;
ALTER TABLE product_variant_projections_v18 RENAME TO product_variant_projections;
CREATE INDEX idx_product_variant_projections_active_product
  ON product_variant_projections (account_id, shop_id, product_id, is_enabled DESC, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_product_variant_projections_active_sku
  ON product_variant_projections (account_id, shop_id, sku COLLATE NOCASE, id)
  WHERE deleted_at IS NULL AND sku IS NOT NULL;
CREATE INDEX idx_product_variant_projections_remote_updated
  ON product_variant_projections (account_id, shop_id, remote_updated_at, product_id, id);
)sql"},

    Fragment{19, 200, R"sql(
ALTER TABLE product_projections
  ADD COLUMN vendor_id TEXT CHECK (vendor_id IS NULL OR length(vendor_id) BETWEEN 1 AND 128);
)sql"},

    // Category texts take the platform's own column limits: a character
    // bound and a UTF-8 byte bound each, so multibyte text is neither cut
    // short nor let past the platform's byte limit. A stored row that breaks
    // a new bound fails the migration rather than being altered.
    Fragment{20, 200, R"sql(
CREATE TABLE category_projections_v20 (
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
);
INSERT INTO category_projections_v20 (
  account_id, shop_id, id, vendor_id, connect_id, parent_id, name, title, description,
  icon_url, sort_order, is_featured, product_count, child_count, theme, page_id, cluster_id,
  payload_hash, remote_version, change_sequence, remote_created_at, remote_updated_at,
  last_synced_at, deleted_at)
SELECT
  account_id, shop_id, id, vendor_id, connect_id, parent_id, name, title, description,
  icon_url, sort_order, is_featured, product_count, child_count, theme, page_id, cluster_id,
  payload_hash, remote_version, change_sequence, remote_created_at, remote_updated_at,
  last_synced_at, deleted_at
FROM category_projections;
DROP TABLE category_projections;
ALTER TABLE category_projections_v20 RENAME TO category_projections;
CREATE INDEX idx_category_projections_active_tree
  ON category_projections (account_id, shop_id, parent_id, sort_order, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_category_projections_active_name
  ON category_projections (account_id, shop_id, name COLLATE NOCASE, id)
  WHERE deleted_at IS NULL AND name IS NOT NULL;
CREATE INDEX idx_category_projections_remote_updated
  ON category_projections (account_id, shop_id, remote_updated_at, id);
)sql"},

    // Product statistics are dated records of their own, pruned by age; a
    // record may name a product the mirror does not hold.
    Fragment{27, 200, R"sql(
CREATE TABLE product_data_projections (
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
);
CREATE INDEX idx_product_data_projections_product_range
  ON product_data_projections (account_id, shop_id, product_id, remote_created_at, id);
CREATE INDEX idx_product_data_projections_retention
  ON product_data_projections (account_id, shop_id, remote_created_at, remote_updated_at, id);

CREATE TABLE vendor_projections (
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
);
CREATE INDEX idx_vendor_projections_live
  ON vendor_projections (account_id, shop_id, name, id) WHERE deleted_at IS NULL;
CREATE INDEX idx_vendor_projections_remote_updated
  ON vendor_projections (account_id, shop_id, remote_updated_at, id);
)sql"},

    // The 3D model reference: only these eight named values enter the
    // projection, never the rest of the record's model object.
    Fragment{28, 200, R"sql(
ALTER TABLE product_projections
  ADD COLUMN ar_src TEXT CHECK (ar_src IS NULL OR length(ar_src) BETWEEN 1 AND 16384);
ALTER TABLE product_projections
  ADD COLUMN ar_src_file TEXT
    CHECK (ar_src_file IS NULL OR length(ar_src_file) BETWEEN 1 AND 2048);
ALTER TABLE product_projections
  ADD COLUMN ar_name_src TEXT
    CHECK (ar_name_src IS NULL OR length(ar_name_src) BETWEEN 1 AND 2048);
ALTER TABLE product_projections
  ADD COLUMN ar_size_src INTEGER
    CHECK (ar_size_src IS NULL OR ar_size_src BETWEEN 1 AND 9007199254740991);
ALTER TABLE product_projections
  ADD COLUMN ar_ios TEXT CHECK (ar_ios IS NULL OR length(ar_ios) BETWEEN 1 AND 16384);
ALTER TABLE product_projections
  ADD COLUMN ar_ios_file TEXT
    CHECK (ar_ios_file IS NULL OR length(ar_ios_file) BETWEEN 1 AND 2048);
ALTER TABLE product_projections
  ADD COLUMN ar_name_ios TEXT
    CHECK (ar_name_ios IS NULL OR length(ar_name_ios) BETWEEN 1 AND 2048);
ALTER TABLE product_projections
  ADD COLUMN ar_size_ios INTEGER
    CHECK (ar_size_ios IS NULL OR ar_size_ios BETWEEN 1 AND 9007199254740991);

ALTER TABLE product_variant_projections
  ADD COLUMN ar_src TEXT CHECK (ar_src IS NULL OR length(ar_src) BETWEEN 1 AND 16384);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_src_file TEXT
    CHECK (ar_src_file IS NULL OR length(ar_src_file) BETWEEN 1 AND 2048);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_name_src TEXT
    CHECK (ar_name_src IS NULL OR length(ar_name_src) BETWEEN 1 AND 2048);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_size_src INTEGER
    CHECK (ar_size_src IS NULL OR ar_size_src BETWEEN 1 AND 9007199254740991);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_ios TEXT CHECK (ar_ios IS NULL OR length(ar_ios) BETWEEN 1 AND 16384);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_ios_file TEXT
    CHECK (ar_ios_file IS NULL OR length(ar_ios_file) BETWEEN 1 AND 2048);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_name_ios TEXT
    CHECK (ar_name_ios IS NULL OR length(ar_name_ios) BETWEEN 1 AND 2048);
ALTER TABLE product_variant_projections
  ADD COLUMN ar_size_ios INTEGER
    CHECK (ar_size_ios IS NULL OR ar_size_ios BETWEEN 1 AND 9007199254740991);
)sql"},

    // A sealed copy of one product's gallery and videos, pulled on demand
    // and replaced per product as a whole. Kind, order and variant stay in
    // the clear so the gallery lists in order without opening envelopes.
    Fragment{43, 200, R"sql(
CREATE TABLE product_media_cache_records (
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
);
CREATE INDEX idx_product_media_cache_order
  ON product_media_cache_records (account_id, shop_id, product_id, kind, sort_order, id);

CREATE TABLE product_media_cache_state (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  product_id TEXT NOT NULL CHECK (length(product_id) BETWEEN 1 AND 128),
  refreshed_at TEXT NOT NULL CHECK (length(refreshed_at) BETWEEN 1 AND 64),
  image_total INTEGER NOT NULL CHECK (image_total >= 0),
  video_total INTEGER NOT NULL CHECK (video_total >= 0),
  PRIMARY KEY (account_id, shop_id, product_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
)sql"},

    // The product detail block gained the metadata maps: products written
    // by older builds are fetched again and rewritten.
    Fragment{44, 200, R"sql(
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('products');
)sql"},

    // Gallery, videos and rating dimensions describe one stored product:
    // the product must exist when the writing transaction commits, and its
    // removal takes these rows along. The detail block gained the storefront
    // rating summary, so products are fetched again as well.
    Fragment{45, 200, R"sql(
CREATE TABLE product_image_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_image_projections_gallery
  ON product_image_projections (account_id, shop_id, product_id, sort_order, id);

CREATE TABLE product_video_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_video_projections_library
  ON product_video_projections (account_id, shop_id, product_id, sort_order, id);

CREATE TABLE product_rating_projections (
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
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  FOREIGN KEY (account_id, shop_id, product_id)
    REFERENCES product_projections (account_id, shop_id, id)
    ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED
);
CREATE INDEX idx_product_rating_projections_product
  ON product_rating_projections (account_id, shop_id, product_id, id);

UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('products');
)sql"},
    // The product list walks the title index to its page and counts the
    // shop's live products. Both stay inside the indexes only when each
    // index also holds the columns its own WHERE reads (deleted_at), and
    // the count is kept by triggers so a page never counts the shop again.
    // The trigger bodies cover every way a row changes (upsert, tombstone,
    // purge, cascade from account_shops); a REPLACE would bypass the delete
    // trigger, so nothing writes product_projections with one.
    Fragment{55, 200, R"sql(
DROP INDEX IF EXISTS idx_product_projections_active_title;
CREATE INDEX idx_product_projections_active_title
  ON product_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;

CREATE INDEX idx_product_variant_projections_active_list
  ON product_variant_projections (account_id, shop_id, product_id, is_enabled DESC,
    (CASE WHEN parent_id IS NULL THEN 0 ELSE 1 END), (COALESCE(sku, '') COLLATE NOCASE), id,
    parent_id, sku, deleted_at)
  WHERE deleted_at IS NULL;

CREATE INDEX idx_category_projections_active_order
  ON category_projections (account_id, shop_id, sort_order, title COLLATE NOCASE, id, deleted_at)
  WHERE deleted_at IS NULL;

CREATE INDEX idx_vendor_projections_live_display
  ON vendor_projections (account_id, shop_id, (COALESCE(NULLIF(business_name, ''), name)), id,
    business_name, name, deleted_at)
  WHERE deleted_at IS NULL;

CREATE TABLE product_live_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO product_live_counts (account_id, shop_id, live_count)
SELECT account_id, shop_id, COUNT(*)
FROM product_projections
WHERE deleted_at IS NULL
GROUP BY account_id, shop_id;

CREATE TRIGGER product_live_count_insert
AFTER INSERT ON product_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL
BEGIN
  INSERT INTO product_live_counts (account_id, shop_id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 1)
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER product_live_count_delete
AFTER DELETE ON product_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL
BEGIN
  UPDATE product_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END;

CREATE TRIGGER product_live_count_update
AFTER UPDATE OF account_id, shop_id, deleted_at ON product_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL OR NEW.deleted_at IS NULL
BEGIN
  UPDATE product_live_counts SET live_count = live_count - 1
  WHERE OLD.deleted_at IS NULL AND account_id = OLD.account_id AND shop_id = OLD.shop_id;
  INSERT INTO product_live_counts (account_id, shop_id, live_count)
  SELECT NEW.account_id, NEW.shop_id, 1 WHERE NEW.deleted_at IS NULL
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END;
)sql"},
    // Where a deep page of the product list starts. Walking the title index
    // to an offset costs one step per skipped product (about 10 ms at the
    // end of 100,000), so the list is cut into runs of consecutive
    // products: each run is named by its first key in list order (title
    // without regard to ASCII case, then id) and holds the count of live
    // products from that key up to the next run's. A page sums the counts
    // to find its run, seeks to the run's key and walks at most the run.
    // The first run of a shop starts at ('', ''), below every key. Triggers
    // keep the counts through every way a row changes, as for the live
    // count; the product writer splits runs that grow long and folds runs
    // that shrink, and a reader whose counts do not add up to the live
    // count falls back to walking the index (so the counts carry no CHECK:
    // a count gone wrong must never fail a sync page). The runs start at a
    // thousand products each. The first run is made with an upsert: an
    // OR IGNORE inside a trigger gives way to the conflict policy of the
    // statement that fired it.
    Fragment{56, 200, R"sql(
CREATE TABLE product_list_runs (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  title TEXT NOT NULL COLLATE NOCASE,
  id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, title, id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

WITH ranked AS (
  SELECT account_id, shop_id, title, id,
         row_number() OVER (PARTITION BY account_id, shop_id
                            ORDER BY title COLLATE NOCASE, id) - 1 AS position
  FROM product_projections
  WHERE deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, position / 1000
)
INSERT INTO product_list_runs (account_id, shop_id, title, id, live_count)
SELECT r.account_id, r.shop_id,
       CASE WHEN r.position = 0 THEN '' ELSE r.title END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER product_list_run_insert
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
END;

CREATE TRIGGER product_list_run_delete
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
END;

CREATE TRIGGER product_list_run_update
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
END;
)sql"},
    // Version 57. The gallery, video and rating tables keep only their
    // tenant key: an image whose product is not mirrored yet (another
    // resource, fetched on its own) failed the whole page when it
    // committed. Each table is copied with every column, rule and row and
    // its index made again, as version 18 did for the older tables.
    //
    // The unique include codes and menu types hold among live rows only: a
    // code deleted on the platform and created again under a new id would
    // otherwise meet its own tombstone and fail every run.
    //
    // The vendor offers of a shop are read in the order product, vendor,
    // variant (none first), minimum quantity as a number, id, over the live
    // pricings that name a vendor; the index holds exactly that order and
    // that filter, so a page is a walk of the index with no sort; it also
    // holds deleted_at, which its own WHERE reads, so the count never reads
    // a table row. A product's statistics are read in the order of the time
    // each record is placed at (creation, else last update), then id.
    Fragment{57, 200, R"sql(
CREATE TABLE product_image_projections_v57 (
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
);
INSERT INTO product_image_projections_v57 (
  account_id, shop_id, id, product_id, variant_id, path_reference, sort_order, size_bytes, width,
  height, alt_text, payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, variant_id, path_reference, sort_order, size_bytes, width,
  height, alt_text, payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM product_image_projections;
DROP TABLE product_image_projections;
ALTER TABLE product_image_projections_v57 RENAME TO product_image_projections;
CREATE INDEX idx_product_image_projections_gallery
  ON product_image_projections (account_id, shop_id, product_id, sort_order, id);

CREATE TABLE product_video_projections_v57 (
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
);
INSERT INTO product_video_projections_v57 (
  account_id, shop_id, id, product_id, variant_id, path_reference, thumbnail_reference,
  sort_order, size_bytes, is_flagged, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, variant_id, path_reference, thumbnail_reference,
  sort_order, size_bytes, is_flagged, payload_hash, remote_created_at, remote_updated_at,
  deleted_at, last_synced_at
FROM product_video_projections;
DROP TABLE product_video_projections;
ALTER TABLE product_video_projections_v57 RENAME TO product_video_projections;
CREATE INDEX idx_product_video_projections_library
  ON product_video_projections (account_id, shop_id, product_id, sort_order, id);

CREATE TABLE product_rating_projections_v57 (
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
);
INSERT INTO product_rating_projections_v57 (
  account_id, shop_id, id, product_id, name, value_sum, score_count, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at)
SELECT
  account_id, shop_id, id, product_id, name, value_sum, score_count, payload_hash,
  remote_created_at, remote_updated_at, deleted_at, last_synced_at
FROM product_rating_projections;
DROP TABLE product_rating_projections;
ALTER TABLE product_rating_projections_v57 RENAME TO product_rating_projections;
CREATE INDEX idx_product_rating_projections_product
  ON product_rating_projections (account_id, shop_id, product_id, id);

DROP INDEX idx_product_include_projections_code;
CREATE UNIQUE INDEX idx_product_include_projections_code
  ON product_include_projections (account_id, shop_id, code)
  WHERE deleted_at IS NULL;

DROP INDEX idx_menu_projections_type;
CREATE UNIQUE INDEX idx_menu_projections_type
  ON menu_projections (account_id, shop_id, menu_type)
  WHERE deleted_at IS NULL;

CREATE INDEX idx_product_extra_pricing_projections_vendor_offers
  ON product_extra_pricing_projections
    (account_id, shop_id, product_id, vendor_id, (COALESCE(variant_id, '')),
     (CAST(minimum_quantity_decimal AS REAL)), id, deleted_at)
  WHERE deleted_at IS NULL AND vendor_id IS NOT NULL;

CREATE INDEX idx_product_data_projections_observed
  ON product_data_projections
    (account_id, shop_id, product_id, (COALESCE(remote_created_at, remote_updated_at)), id);
)sql"},
    // Counting a shop's vendor offers walked every live vendor pricing
    // (about 10 ms for 90,000), on every page. Triggers keep the count as
    // they keep the live product count, through every way a row changes;
    // nothing writes the table with a REPLACE, which would bypass the
    // delete trigger.
    Fragment{58, 200, R"sql(
CREATE TABLE vendor_offer_live_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

INSERT INTO vendor_offer_live_counts (account_id, shop_id, live_count)
SELECT account_id, shop_id, COUNT(*)
FROM product_extra_pricing_projections
WHERE deleted_at IS NULL AND vendor_id IS NOT NULL
GROUP BY account_id, shop_id;

CREATE TRIGGER vendor_offer_live_count_insert
AFTER INSERT ON product_extra_pricing_projections
FOR EACH ROW
WHEN NEW.deleted_at IS NULL AND NEW.vendor_id IS NOT NULL
BEGIN
  INSERT INTO vendor_offer_live_counts (account_id, shop_id, live_count)
  VALUES (NEW.account_id, NEW.shop_id, 1)
  ON CONFLICT (account_id, shop_id) DO UPDATE SET live_count = live_count + 1;
END;

CREATE TRIGGER vendor_offer_live_count_delete
AFTER DELETE ON product_extra_pricing_projections
FOR EACH ROW
WHEN OLD.deleted_at IS NULL AND OLD.vendor_id IS NOT NULL
BEGIN
  UPDATE vendor_offer_live_counts SET live_count = live_count - 1
  WHERE account_id = OLD.account_id AND shop_id = OLD.shop_id;
END;

CREATE TRIGGER vendor_offer_live_count_update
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
END;
)sql"},
    // Extended-catalog records now keep their references to products,
    // variants, vendors, pages and clusters by the canonical id of what they
    // name ("007" and "+7" as "7"). Rows written by older builds are
    // rewritten by fetching those resources again, which also gives each
    // row the payload hash of its new columns.
    Fragment{71, 200, R"sql(
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('popups', 'product-articles', 'product-extra-pricings', 'product-includes',
                   'product-cross-sells', 'virtual-items', 'subscription-prices', 'product-contents',
                   'boxes', 'product-images', 'product-videos', 'product-ratings');
)sql"},
    // A product list page read its 200 products' rows and their variants'
    // rows from the tables, one table seek per row, over rows scattered
    // through the file in no list order: loading a shop page after page
    // read nearly every page of both tables through the connection's small
    // cache. The list indexes now hold every column a list page answers,
    // so a page is two index walks and reads no table row.
    //
    // The vendor offers list is cut into runs of about a thousand offers,
    // as the product list is: each run named by its first key in list
    // order (product, vendor, variant or '' for none, minimum quantity as a
    // number, id) and holding how many live offers lie between that key and
    // the next run's. Triggers keep the counts through every change of an
    // offer, and keep the runs short themselves, whatever writes the
    // offers: a run that grows past 2,000 is cut at its 1,000th offer (a
    // walk of one run, once per thousand offers written), and a run that
    // shrinks below 100 joins the run before it. The shop's first run is
    // named ('', '', '', 0, ''), below every key, since a product id is
    // never empty; it is never folded.
    Fragment{75, 200, R"sql(
DROP INDEX idx_product_projections_active_title;
CREATE INDEX idx_product_projections_active_title
  ON product_projections (account_id, shop_id, title COLLATE NOCASE, id, deleted_at,
    vendor_id, sku, category, product_type, state, price, compare_at_price, currency, stock,
    variants, image_url, remote_updated_at, last_synced_at)
  WHERE deleted_at IS NULL;

DROP INDEX idx_product_variant_projections_active_list;
CREATE INDEX idx_product_variant_projections_active_list
  ON product_variant_projections (account_id, shop_id, product_id, is_enabled DESC,
    (CASE WHEN parent_id IS NULL THEN 0 ELSE 1 END), (COALESCE(sku, '') COLLATE NOCASE), id,
    parent_id, sku, deleted_at, color, style, volume, weight, pack, variant_type,
    has_independent_pricing, price_decimal, currency, quantity_decimal, image_url)
  WHERE deleted_at IS NULL;

CREATE TABLE vendor_offer_runs (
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
) WITHOUT ROWID;

WITH ranked AS (
  SELECT account_id, shop_id, product_id, vendor_id, COALESCE(variant_id, '') AS variant_key,
         CAST(minimum_quantity_decimal AS REAL) AS minimum_quantity, id,
         row_number() OVER (PARTITION BY account_id, shop_id
                            ORDER BY product_id, vendor_id, COALESCE(variant_id, ''),
                                     CAST(minimum_quantity_decimal AS REAL), id) - 1 AS position
  FROM product_extra_pricing_projections
  WHERE deleted_at IS NULL AND vendor_id IS NOT NULL
),
sizes AS (
  SELECT account_id, shop_id, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, position / 1000
)
INSERT INTO vendor_offer_runs
  (account_id, shop_id, product_id, vendor_id, variant_key, minimum_quantity, id, live_count)
SELECT r.account_id, r.shop_id,
       CASE WHEN r.position = 0 THEN '' ELSE r.product_id END,
       CASE WHEN r.position = 0 THEN '' ELSE r.vendor_id END,
       CASE WHEN r.position = 0 THEN '' ELSE r.variant_key END,
       CASE WHEN r.position = 0 THEN 0.0 ELSE r.minimum_quantity END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER vendor_offer_run_insert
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
END;

CREATE TRIGGER vendor_offer_run_delete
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
END;

CREATE TRIGGER vendor_offer_run_update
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
END;

CREATE TRIGGER vendor_offer_run_split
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
END;

CREATE TRIGGER vendor_offer_run_fold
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
END;
)sql"},
};

}  // namespace

// Hands out a view, not a copy: the array is a namespace-scope constant, so the span stays valid
// for the whole program and the caller owns and frees nothing. Nothing is allocated or computed
// here, which is why it can be noexcept. The array sits in the unnamed namespace, so other source
// files reach these fragments through this function, in the order they are written above. The span
// takes its length from the array, so an added fragment is included without a change here.
std::span<const Fragment> catalog_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
