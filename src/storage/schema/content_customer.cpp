// Content and customer tables of the account database: pages, blogs and
// articles, page elements, popups and menus; customers, reviews, shop logs
// and webhooks; the on-demand inbox and review-source caches.
//
// Privacy shape shared by these tables: no column holds a raw server
// payload. Direct identifiers, free text of customers, reviews and logs and
// full webhook URLs exist only sealed (a BLOB paired with its key version);
// the plain columns hold masks, `has_` flags, codes and counters. The
// document body of a draft, private or deleted page or article is withheld,
// and `content_available` ties the body columns to that decision.
//
// Every fragment text below is frozen once released: its digest is stored in
// every database that applied it. Fix a mistake with a new migration, never
// by editing a released fragment.

#include "storage/schema/schema.h"

#include <array>

namespace qv::storage::schema {
namespace {

// Version 9: the four content tables. In this first form a page with
// `content_available` 0 keeps no metadata at all, and an article needs its
// shop blog stored first (dropped at version 18, replaced at version 48).
constexpr std::string_view kContentTablesV9 = R"sql(
CREATE TABLE page_projections (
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
  CHECK (content_available = 1 OR (name IS NULL AND image_reference IS NULL AND description IS NULL AND direction IS NULL AND title IS NULL AND content_json IS NULL AND html IS NULL AND css_json IS NULL AND background IS NULL AND embedded_page_ids_json IS NULL AND seo_json IS NULL AND mobile_json IS NULL AND tablet_json IS NULL AND desktop_json IS NULL AND public_attributes_json IS NULL))
);
CREATE INDEX idx_page_projections_public_name ON page_projections (account_id, shop_id, name COLLATE NOCASE, id) WHERE content_available = 1;
CREATE INDEX idx_page_projections_remote_updated ON page_projections (account_id, shop_id, remote_updated_at, id);
CREATE INDEX idx_page_projections_cluster ON page_projections (account_id, shop_id, cluster_id, id) WHERE cluster_id IS NOT NULL AND deleted_at IS NULL;

CREATE TABLE blog_category_projections (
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
);
CREATE INDEX idx_blog_category_projections_active_name ON blog_category_projections (account_id, shop_id, category COLLATE NOCASE, id) WHERE deleted_at IS NULL;
CREATE INDEX idx_blog_category_projections_remote_updated ON blog_category_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE shop_blog_projections (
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
);
CREATE INDEX idx_shop_blog_projections_category ON shop_blog_projections (account_id, shop_id, category_id, id);
CREATE INDEX idx_shop_blog_projections_cluster ON shop_blog_projections (account_id, shop_id, cluster_id, id) WHERE cluster_id IS NOT NULL;
CREATE INDEX idx_shop_blog_projections_remote_updated ON shop_blog_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE blog_article_projections (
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
  FOREIGN KEY (account_id, shop_id, parent_id) REFERENCES shop_blog_projections (account_id, shop_id, id) ON DELETE CASCADE,
  CHECK (content_available = 0 OR (is_published = 1 AND is_private = 0 AND deleted_at IS NULL AND title IS NOT NULL AND body IS NOT NULL AND description IS NOT NULL)),
  CHECK (content_available = 1 OR (slug IS NULL AND title IS NULL AND body IS NULL AND page_title IS NULL AND description IS NULL AND image_reference IS NULL AND faqs_json IS NULL AND structures_json IS NULL AND scheduled_at IS NULL))
);
CREATE INDEX idx_blog_article_projections_public_updated ON blog_article_projections (account_id, shop_id, remote_updated_at DESC, id) WHERE content_available = 1;
CREATE INDEX idx_blog_article_projections_parent ON blog_article_projections (account_id, shop_id, parent_id, id);
CREATE INDEX idx_blog_article_projections_remote_updated ON blog_article_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Version 12: customers, reviews, shop logs and webhooks. A webhook of this
// version needs both its sealed payload and its endpoint origin (relaxed at
// versions 17 and 49).
constexpr std::string_view kCustomerTablesV12 = R"sql(
CREATE TABLE customer_projections (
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
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE,
  CHECK ((secure_payload IS NULL) = (secure_key_version IS NULL))
);
CREATE INDEX idx_customer_projections_active_level ON customer_projections (account_id, shop_id, loyalty_level, id) WHERE deleted_at IS NULL;
CREATE INDEX idx_customer_projections_purchase ON customer_projections (account_id, shop_id, last_purchase_at DESC, id) WHERE deleted_at IS NULL;
CREATE INDEX idx_customer_projections_remote_updated ON customer_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE review_projections (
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
);
CREATE INDEX idx_review_projections_moderation ON review_projections (account_id, shop_id, is_approved, sentiment, rating, id) WHERE deleted_at IS NULL;
CREATE INDEX idx_review_projections_source ON review_projections (account_id, shop_id, source, remote_created_at DESC, id) WHERE deleted_at IS NULL;
CREATE INDEX idx_review_projections_remote_updated ON review_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE shop_logging_projections (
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
);
CREATE INDEX idx_shop_logging_projections_retention ON shop_logging_projections (account_id, shop_id, retention_expires_at, id);
CREATE INDEX idx_shop_logging_projections_activity ON shop_logging_projections (account_id, shop_id, trigger_kind, log_type, remote_created_at DESC, id);
CREATE INDEX idx_shop_logging_projections_customer ON shop_logging_projections (account_id, shop_id, customer_id, remote_created_at DESC, id) WHERE customer_id IS NOT NULL;
CREATE INDEX idx_shop_logging_projections_product ON shop_logging_projections (account_id, shop_id, product_id, remote_created_at DESC, id) WHERE product_id IS NOT NULL;
CREATE INDEX idx_shop_logging_projections_remote_updated ON shop_logging_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE webhook_projections (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  webhook_type TEXT NOT NULL CHECK (webhook_type IN ('Inventory', 'OnlineOrder', 'PosOrder', 'VelmoraOrder', 'TavixOrder', 'FulfillmentOrder', 'Register', 'Leave')),
  fails INTEGER NOT NULL DEFAULT 0 CHECK (fails >= 0),
  endpoint_origin TEXT NOT NULL CHECK (length(endpoint_origin) BETWEEN 8 AND 2048 AND (substr(endpoint_origin, 1, 8) = 'https://' OR substr(endpoint_origin, 1, 7) = 'http://')),
  has_owner INTEGER NOT NULL CHECK (has_owner IN (0, 1)),
  public_attributes_json TEXT CHECK (public_attributes_json IS NULL OR (length(public_attributes_json) <= 2097152 AND CASE WHEN json_valid(public_attributes_json) THEN json_type(public_attributes_json) IN ('array', 'object') ELSE 0 END)),
  secure_payload BLOB NOT NULL CHECK (length(secure_payload) BETWEEN 58 AND 4194362),
  secure_key_version INTEGER NOT NULL CHECK (secure_key_version > 0),
  payload_hash TEXT NOT NULL CHECK (length(payload_hash) = 64 AND payload_hash NOT GLOB '*[^0-9a-f]*'),
  remote_created_at TEXT CHECK (remote_created_at IS NULL OR length(remote_created_at) BETWEEN 1 AND 64),
  remote_updated_at TEXT NOT NULL CHECK (length(remote_updated_at) BETWEEN 1 AND 64),
  last_synced_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
CREATE INDEX idx_webhook_projections_type_health ON webhook_projections (account_id, shop_id, webhook_type, fails, id);
CREATE INDEX idx_webhook_projections_origin ON webhook_projections (account_id, shop_id, endpoint_origin, id);
CREATE INDEX idx_webhook_projections_remote_updated ON webhook_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Version 14: the content tables among the extended catalog resources.
// Back-office-only values of these records travel only in the sealed pair.
constexpr std::string_view kContentTablesV14 = R"sql(
CREATE TABLE page_element_projections (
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
);
CREATE INDEX idx_page_element_projections_remote_updated ON page_element_projections (account_id, shop_id, remote_updated_at, id);

CREATE TABLE popup_projections (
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
);
CREATE INDEX idx_popup_projections_active ON popup_projections (account_id, shop_id, is_published, remote_updated_at DESC, id) WHERE deleted_at IS NULL;

CREATE TABLE menu_projections (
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
);
CREATE UNIQUE INDEX idx_menu_projections_type ON menu_projections (account_id, shop_id, menu_type);
)sql";

// Version 17: a merchant who turned sensitive mirroring off still keeps the
// webhook's origin, so the sealed pair becomes optional (but still paired).
constexpr std::string_view kWebhookOptionalPayloadV17 = R"sql(
CREATE TABLE webhook_projections_v17 (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 128),
  webhook_type TEXT NOT NULL CHECK (webhook_type IN ('Inventory', 'OnlineOrder', 'PosOrder', 'VelmoraOrder', 'TavixOrder', 'FulfillmentOrder', 'Register', 'Leave')),
  fails INTEGER NOT NULL DEFAULT 0 CHECK (fails >= 0),
  endpoint_origin TEXT NOT NULL CHECK (length(endpoint_origin) BETWEEN 8 AND 2048 AND (substr(endpoint_origin, 1, 8) = 'https://' OR substr(endpoint_origin, 1, 7) = 'http://')),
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
);
INSERT INTO webhook_projections_v17 (account_id, shop_id, id, webhook_type, fails, endpoint_origin, has_owner, public_attributes_json, secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at, last_synced_at)
  SELECT account_id, shop_id, id, webhook_type, fails, endpoint_origin, has_owner, public_attributes_json, secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at, last_synced_at
  FROM webhook_projections;
DROP TABLE webhook_projections;
ALTER TABLE webhook_projections_v17 RENAME TO webhook_projections;
CREATE INDEX idx_webhook_projections_type_health ON webhook_projections (account_id, shop_id, webhook_type, fails, id);
CREATE INDEX idx_webhook_projections_origin ON webhook_projections (account_id, shop_id, endpoint_origin, id);
CREATE INDEX idx_webhook_projections_remote_updated ON webhook_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Version 18: articles and their shop blogs are fetched independently, so
// an article must not depend on its blog being stored (or kept). Only the
// key to the blog goes; the tenant key stays.
constexpr std::string_view kBlogArticleDecoupleV18 = R"sql(
CREATE TABLE blog_article_projections_v18 (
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
);
INSERT INTO blog_article_projections_v18 (account_id, shop_id, id, user_id, parent_id, parent_type, is_published, is_private, content_available, slug, title, body, page_title, description, image_reference, power, like_count, comments_count, new_comments_count, views, language, faqs_json, structures_json, scheduled_at, payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at)
  SELECT account_id, shop_id, id, user_id, parent_id, parent_type, is_published, is_private, content_available, slug, title, body, page_title, description, image_reference, power, like_count, comments_count, new_comments_count, views, language, faqs_json, structures_json, scheduled_at, payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at
  FROM blog_article_projections;
DROP TABLE blog_article_projections;
ALTER TABLE blog_article_projections_v18 RENAME TO blog_article_projections;
CREATE INDEX idx_blog_article_projections_public_updated ON blog_article_projections (account_id, shop_id, remote_updated_at DESC, id) WHERE content_available = 1;
CREATE INDEX idx_blog_article_projections_parent ON blog_article_projections (account_id, shop_id, parent_id, id);
CREATE INDEX idx_blog_article_projections_remote_updated ON blog_article_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Version 33: the buyer identity (user id, name, e-mail, phone) gets its own
// sealed pair, governed by its own preference, apart from the customer's
// broader sealed payload. A column added by ALTER TABLE cannot join a table
// CHECK, so two triggers keep the pair whole.
constexpr std::string_view kBuyerIdentityPairV33 = R"sql(
ALTER TABLE customer_projections ADD COLUMN buyer_identity_secure_payload BLOB CHECK (buyer_identity_secure_payload IS NULL OR length(buyer_identity_secure_payload) BETWEEN 58 AND 4096);
ALTER TABLE customer_projections ADD COLUMN buyer_identity_secure_key_version INTEGER CHECK (buyer_identity_secure_key_version IS NULL OR buyer_identity_secure_key_version > 0);
CREATE TRIGGER customer_buyer_identity_pair_insert
BEFORE INSERT ON customer_projections
FOR EACH ROW
WHEN (NEW.buyer_identity_secure_payload IS NULL) <> (NEW.buyer_identity_secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'customer buyer identity payload and key version must be paired');
END;
CREATE TRIGGER customer_buyer_identity_pair_update
BEFORE UPDATE OF buyer_identity_secure_payload, buyer_identity_secure_key_version ON customer_projections
FOR EACH ROW
WHEN (NEW.buyer_identity_secure_payload IS NULL) <> (NEW.buyer_identity_secure_key_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'customer buyer identity payload and key version must be paired');
END;
)sql";

// Version 46: the normalizer now keeps the list metadata of draft pages;
// refetching every page fills it in. Projection rows and the resource's
// success and health stay as they are.
constexpr std::string_view kReplayPagesV46 = R"sql(
UPDATE sync_checkpoints
SET checkpoint_cursor = NULL,
    resume_cursor = NULL,
    watermark = NULL,
    snapshot_at = NULL,
    last_remote_updated_at = NULL,
    last_remote_id = NULL
WHERE resource IN ('pages');
)sql";

// Version 48: a draft page keeps its list metadata (name, title,
// description, image, direction) while its body stays only in the sealed
// mirror; a deleted page keeps neither.
constexpr std::string_view kPageDraftMetadataV48 = R"sql(
CREATE TABLE page_projections_next (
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
);
INSERT INTO page_projections_next (account_id, shop_id, id, user_id, is_published, content_available, name, color, image_reference, description, direction, title, content_json, html, css_json, background, embedded_page_ids_json, seo_json, visits, mobile_json, tablet_json, desktop_json, cluster_id, public_attributes_json, audit_at, payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at)
  SELECT account_id, shop_id, id, user_id, is_published, content_available, name, color, image_reference, description, direction, title, content_json, html, css_json, background, embedded_page_ids_json, seo_json, visits, mobile_json, tablet_json, desktop_json, cluster_id, public_attributes_json, audit_at, payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at
  FROM page_projections;
DROP TABLE page_projections;
ALTER TABLE page_projections_next RENAME TO page_projections;
CREATE INDEX idx_page_projections_public_name ON page_projections (account_id, shop_id, name COLLATE NOCASE, id) WHERE content_available = 1;
CREATE INDEX idx_page_projections_remote_updated ON page_projections (account_id, shop_id, remote_updated_at, id);
CREATE INDEX idx_page_projections_cluster ON page_projections (account_id, shop_id, cluster_id, id) WHERE cluster_id IS NOT NULL AND deleted_at IS NULL;
)sql";

// Version 49: the platform's sync records omit the endpoint URL, so a
// metadata-only webhook has no known origin.
constexpr std::string_view kWebhookOptionalOriginV49 = R"sql(
CREATE TABLE webhook_projections_next (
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
);
INSERT INTO webhook_projections_next (account_id, shop_id, id, webhook_type, fails, endpoint_origin, has_owner, public_attributes_json, secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at, last_synced_at)
  SELECT account_id, shop_id, id, webhook_type, fails, endpoint_origin, has_owner, public_attributes_json, secure_payload, secure_key_version, payload_hash, remote_created_at, remote_updated_at, last_synced_at
  FROM webhook_projections;
DROP TABLE webhook_projections;
ALTER TABLE webhook_projections_next RENAME TO webhook_projections;
CREATE INDEX idx_webhook_projections_type_health ON webhook_projections (account_id, shop_id, webhook_type, fails, id);
CREATE INDEX idx_webhook_projections_origin ON webhook_projections (account_id, shop_id, endpoint_origin, id);
CREATE INDEX idx_webhook_projections_remote_updated ON webhook_projections (account_id, shop_id, remote_updated_at, id);
)sql";

// Version 52: the support inbox, pulled on demand. The generation counters
// order refreshes and denials; a list's records exist only under its state
// row and leave with it.
constexpr std::string_view kCustomerInboxCacheV52 = R"sql(-- Full read-only source snapshots, sealed per account/shop/record. No message or identity plaintext.
CREATE TABLE customer_inbox_state (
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
);
CREATE TABLE customer_inbox_records (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 20),
  payload_envelope BLOB NOT NULL CHECK (typeof(payload_envelope) = 'blob' AND length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  PRIMARY KEY (account_id, shop_id, kind, id),
  FOREIGN KEY (account_id, shop_id, kind) REFERENCES customer_inbox_state (account_id, shop_id, kind) ON DELETE CASCADE
);
CREATE TABLE customer_comment_details (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  id TEXT NOT NULL CHECK (length(id) BETWEEN 1 AND 20),
  revision INTEGER NOT NULL CHECK (revision > 0),
  payload_envelope BLOB NOT NULL CHECK (typeof(payload_envelope) = 'blob' AND length(payload_envelope) BETWEEN 58 AND 4194362),
  payload_key_version INTEGER NOT NULL CHECK (payload_key_version > 0),
  PRIMARY KEY (account_id, shop_id, id),
  FOREIGN KEY (account_id, shop_id) REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
);
)sql";

// Version 54: one sealed snapshot of the shop's review sources. 58 bytes is
// the envelope of an empty plaintext, 8,388,666 that of the 8 MiB limit.
constexpr std::string_view kReviewSourcesCacheV54 = R"sql(
CREATE TABLE review_sources_cache (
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
);
)sql";

// Version 59: each content list is read in its own order (the list text
// without regard to ASCII case, then id) and paged with an offset. These
// indexes hold exactly that order over the rows a list shows, so a page is a
// walk of the index with no sort, and the skipped rows of a deep offset are
// stepped over in the index without reading the table.
// `idx_menu_projections_type` keeps its binary order for uniqueness; blog
// categories already have `idx_blog_category_projections_active_name`.
constexpr std::string_view kContentListIndexesV59 = R"sql(
CREATE INDEX idx_page_projections_live_name
  ON page_projections (account_id, shop_id, name COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_page_element_projections_live_title
  ON page_element_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_popup_projections_live_title
  ON popup_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_menu_projections_live_type
  ON menu_projections (account_id, shop_id, menu_type COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_blog_article_projections_live_title
  ON blog_article_projections (account_id, shop_id, title COLLATE NOCASE, id)
  WHERE deleted_at IS NULL;
CREATE INDEX idx_shop_profile_projections_type
  ON shop_profile_projections (account_id, shop_id, profile_type COLLATE NOCASE, id);
)sql";

// Version 61: where a deep page of the landing pages and of the blog
// articles starts. Counting 50,000 index entries and skipping as many rows
// of an offset each cost one step per row, so these lists keep their live
// count in `list_live_counts` and are cut into runs in `list_runs`, keyed
// by the list's name (storage/list_runs.h): each run is named by its first
// key in list order and holds the count of live rows from that key up to
// the next run's. A row without the list text (a page without a name, an
// article without a title) sorts first, by id; such rows form the first
// part of a list (`keyed` 0) and the rest the second (`keyed` 1), each
// starting with a run keyed ('', '') below every key of its part, so the
// trigger of a row always finds the run it belongs to. Triggers keep both
// tables through every way a row changes (upsert, tombstone, revival,
// purge, cascade from account_shops); the content writer splits runs that
// grow long and folds runs that shrink, and a reader whose counts do not
// add up walks the index instead, so the counts carry no CHECK: a count
// gone wrong must never fail a sync page. The runs start at a thousand rows
// each. The products keep their own tables (version 56).
constexpr std::string_view kContentListRunsV61 = R"sql(
CREATE TABLE list_live_counts (
  account_id TEXT NOT NULL,
  shop_id TEXT NOT NULL,
  list TEXT NOT NULL,
  live_count INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account_id, shop_id, list),
  FOREIGN KEY (account_id, shop_id)
    REFERENCES account_shops (account_id, shop_id) ON DELETE CASCADE
) WITHOUT ROWID;

CREATE TABLE list_runs (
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
) WITHOUT ROWID;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT account_id, shop_id, 'pages', COUNT(*)
FROM page_projections
WHERE deleted_at IS NULL
GROUP BY account_id, shop_id;

INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT account_id, shop_id, 'blogs', COUNT(*)
FROM blog_article_projections
WHERE deleted_at IS NULL
GROUP BY account_id, shop_id;

WITH ranked AS (
  SELECT account_id, shop_id, 'pages' AS list, name IS NOT NULL AS keyed,
         COALESCE(name, '') AS sort_key, id,
         row_number() OVER (PARTITION BY account_id, shop_id, name IS NOT NULL
                            ORDER BY name COLLATE NOCASE, id) - 1 AS position
  FROM page_projections
  WHERE deleted_at IS NULL
  UNION ALL
  SELECT account_id, shop_id, 'blogs' AS list, title IS NOT NULL AS keyed,
         COALESCE(title, '') AS sort_key, id,
         row_number() OVER (PARTITION BY account_id, shop_id, title IS NOT NULL
                            ORDER BY title COLLATE NOCASE, id) - 1 AS position
  FROM blog_article_projections
  WHERE deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, list, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, list, keyed, position / 1000
)
INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, r.list, r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.list = r.list
  AND s.keyed = r.keyed AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER page_list_run_insert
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
END;

CREATE TRIGGER page_list_run_delete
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
END;

CREATE TRIGGER page_list_run_update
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
END;

CREATE TRIGGER blog_article_list_run_insert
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
END;

CREATE TRIGGER blog_article_list_run_delete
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
END;

CREATE TRIGGER blog_article_list_run_update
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
END;
)sql";

// Version 65: the customer list's order (most recently active first: last
// purchase, else last login, else creation; then id), so a page is read off
// the index instead of sorting the shop's live customers.
constexpr std::string_view kCustomerActivityIndexV65 = R"sql(
CREATE INDEX idx_customer_projections_active_activity ON customer_projections (account_id, shop_id, COALESCE(last_purchase_at, last_login_at, remote_created_at) DESC, id) WHERE deleted_at IS NULL;
)sql";

// Version 66: where a deep page of the customer list starts, and its total
// without counting the shop's live customers. The live count is kept in
// `list_live_counts` and the runs in `list_runs` under the list name
// 'customers', in the customer list's own order: customers with an
// activity key (last purchase, else last login, else creation) first, the
// key compared as it is and descending, then id; those with none of the
// three after them, by id. Each part starts with its run ('', ''), which
// the list order puts first within the part whatever the keys, so a row
// finds its run as the last one at or before it: the part's first run, or
// one whose key is above the row's or equal to it with an id not above the
// row's. The triggers follow every way a customer row changes (upsert,
// tombstone, revival, purge, cascade from account_shops); the customer
// writer splits and folds the runs.
constexpr std::string_view kCustomerListRunsV66 = R"sql(
INSERT INTO list_live_counts (account_id, shop_id, list, live_count)
SELECT account_id, shop_id, 'customers', COUNT(*)
FROM customer_projections
WHERE deleted_at IS NULL
GROUP BY account_id, shop_id;

WITH ranked AS (
  SELECT account_id, shop_id,
         COALESCE(last_purchase_at, last_login_at, remote_created_at) IS NOT NULL AS keyed,
         COALESCE(last_purchase_at, last_login_at, remote_created_at, '') AS sort_key, id,
         row_number() OVER (PARTITION BY account_id, shop_id,
                              COALESCE(last_purchase_at, last_login_at, remote_created_at) IS NOT NULL
                            ORDER BY COALESCE(last_purchase_at, last_login_at, remote_created_at) DESC, id)
           - 1 AS position
  FROM customer_projections
  WHERE deleted_at IS NULL
),
sizes AS (
  SELECT account_id, shop_id, keyed, position / 1000 AS run, COUNT(*) AS live_count
  FROM ranked
  GROUP BY account_id, shop_id, keyed, position / 1000
)
INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)
SELECT r.account_id, r.shop_id, 'customers', r.keyed,
       CASE WHEN r.position = 0 THEN '' ELSE r.sort_key END,
       CASE WHEN r.position = 0 THEN '' ELSE r.id END,
       s.live_count
FROM ranked AS r
JOIN sizes AS s
  ON s.account_id = r.account_id AND s.shop_id = r.shop_id AND s.keyed = r.keyed
  AND s.run = r.position / 1000
WHERE r.position % 1000 = 0;

CREATE TRIGGER customer_list_run_insert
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
END;

CREATE TRIGGER customer_list_run_delete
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
END;

CREATE TRIGGER customer_list_run_update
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
END;
)sql";

// One row per fragment text above, with its schema version first, listed in ascending version
// order. Later texts build on what earlier ones leave behind: 17 copies and drops the webhook
// table made by 12, and 49 does the same to the result of 17; 66 fills the list_live_counts and
// list_runs tables that 61 creates. Dropping a table in SQLite also drops its indexes and
// triggers, so the page index of 59 and the page triggers of 61 survive only because they come
// after the rebuild of 48. The array size is written out: raise it with each new row, since an
// extra initializer does not compile and a missing one leaves an empty fragment at the end.
constexpr std::array<Fragment, 15> kFragments{{
    {9, 300, kContentTablesV9},
    {12, 300, kCustomerTablesV12},
    {14, 300, kContentTablesV14},
    {17, 300, kWebhookOptionalPayloadV17},
    // The version-18 rebuilds run children first across all families.
    {18, 400, kBlogArticleDecoupleV18},
    {33, 300, kBuyerIdentityPairV33},
    {46, 300, kReplayPagesV46},
    {48, 300, kPageDraftMetadataV48},
    {49, 300, kWebhookOptionalOriginV49},
    {52, 300, kCustomerInboxCacheV52},
    {54, 300, kReviewSourcesCacheV54},
    {59, 300, kContentListIndexesV59},
    {61, 300, kContentListRunsV61},
    {65, 300, kCustomerActivityIndexV65},
    {66, 300, kCustomerListRunsV66},
}};

}  // namespace

// The table has internal linkage, so this accessor is how code outside this file reaches it. The
// span is a view of a constexpr array, and the texts in it are views of string literals; both have
// static storage, so the result stays valid for the whole run, nothing is copied or allocated, and
// a caller may keep it without owning anything. Being constant-initialized, the table can also be
// read during the static initialization of other files.
std::span<const Fragment> content_customer_fragments() noexcept { return kFragments; }

}  // namespace qv::storage::schema
