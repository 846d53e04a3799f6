/*
 * Writes normalized logistics records into five projection tables, one upsert per record. The
 * entry function checks the resource, then takes the records in order: it checks the row's kind,
 * the envelope and the scope, wraps the connection and scope in a RowWriter, and lets std::visit
 * pick the overload for the row's type. Each overload binds its fields by position to a fixed
 * statement and answers the number of changed rows, which the loop adds up. A transportation takes
 * an extra step before its upsert, because its type may already be held by a row with another id.
 * The first failure ends the loop, with earlier records already written on the connection.
 */
#include "domains/logistics/logistics_projections.h"

#include <limits>
#include <optional>
#include <string>

#include "core/expected.h"
#include "storage/sealed_payload.h"
#include "storage/statement_steps.h"
#include "sync/wire_fields.h"

namespace qv::logistics {
namespace {

using WriteResult = std::expected<std::uint64_t, SyncErrorCode>;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// Adds two counters and stays at the maximum instead of wrapping. The test subtracts from the
// maximum rather than adding, so it cannot overflow itself: with a at max - 1, b = 1 passes and
// gives max, while b = 2 exceeds the remaining 1 and gives max as well.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Runs a fixed statement with `args` bound in order and answers the rows it
// changed (an upsert whose guard refused the update changes none).
template <class... Args>
WriteResult run_counted(storage::Database& db, std::string_view sql, const Args&... args) {
  // The count has to be read directly after this statement, because SQLite reports changes for the
  // latest write on the connection; another write in between would replace the number.
  QV_TRY_VOID(storage::run_statement(db, sql, args...));
  const std::int64_t changed = db.changes();
  // A negative count would turn into a huge unsigned number in the cast below, so it is answered
  // as a database failure.
  if (changed < 0) return database_error();
  return static_cast<std::uint64_t>(changed);
}

// Twelve placeholders, bound in the order of the column list; the thirteenth column takes the
// database clock. The sealed columns are overwritten along with the rest, so a newer copy without
// an envelope sets a stored pair back to NULL.
constexpr std::string_view kWarehouseUpsert =
    "INSERT INTO warehouse_projections ("
    "   account_id, shop_id, id, vendor_id, title, public_attributes_json,"
    "   secure_payload, secure_key_version, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   vendor_id = excluded.vendor_id, title = excluded.title,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= warehouse_projections.remote_updated_at";

// Has the same shape as the warehouse statement, with user_id and profile_type in the fourth and
// fifth place. A column added here needs its name, its placeholder, its SET entry and its argument
// in RowWriter together.
constexpr std::string_view kLogisticProfileUpsert =
    "INSERT INTO logistic_profile_projections ("
    "   account_id, shop_id, id, user_id, profile_type, public_attributes_json,"
    "   secure_payload, secure_key_version, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   user_id = excluded.user_id, profile_type = excluded.profile_type,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= logistic_profile_projections.remote_updated_at";

// Takes 35 bound values. The conflict target is the account, shop and id, so a clash on the type
// under another id is not turned into an update; it would fail the statement. That is why
// settle_transportation_type clears such a row first.
constexpr std::string_view kTransportationUpsert =
    "INSERT INTO transportation_projections ("
    "   account_id, shop_id, id, transportation_type, is_enabled, distance_decimal,"
    "   max_weight_decimal, max_width_decimal, max_length_decimal, max_height_decimal,"
    "   eta, etd_hours, days_json, time_spans_json, includes_holidays, currency,"
    "   base_cost_decimal, distance_coefficient_decimal, weight_coefficient_decimal,"
    "   price_coefficient_decimal, distance_weight_coefficient_decimal, has_free_shipping,"
    "   free_shipping_limit_decimal, supports_cod, supports_sod, title, logo_reference,"
    "   is_marketplace, public_attributes_json, secure_payload, secure_key_version,"
    "   payload_hash, remote_created_at, remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    "   ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   transportation_type = excluded.transportation_type, is_enabled = excluded.is_enabled,"
    "   distance_decimal = excluded.distance_decimal, max_weight_decimal = excluded.max_weight_decimal,"
    "   max_width_decimal = excluded.max_width_decimal, max_length_decimal = excluded.max_length_decimal,"
    "   max_height_decimal = excluded.max_height_decimal, eta = excluded.eta,"
    "   etd_hours = excluded.etd_hours, days_json = excluded.days_json,"
    "   time_spans_json = excluded.time_spans_json, includes_holidays = excluded.includes_holidays,"
    "   currency = excluded.currency, base_cost_decimal = excluded.base_cost_decimal,"
    "   distance_coefficient_decimal = excluded.distance_coefficient_decimal,"
    "   weight_coefficient_decimal = excluded.weight_coefficient_decimal,"
    "   price_coefficient_decimal = excluded.price_coefficient_decimal,"
    "   distance_weight_coefficient_decimal = excluded.distance_weight_coefficient_decimal,"
    "   has_free_shipping = excluded.has_free_shipping,"
    "   free_shipping_limit_decimal = excluded.free_shipping_limit_decimal,"
    "   supports_cod = excluded.supports_cod, supports_sod = excluded.supports_sod,"
    "   title = excluded.title, logo_reference = excluded.logo_reference,"
    "   is_marketplace = excluded.is_marketplace,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= transportation_projections.remote_updated_at";

// Takes 26 bound values. The five event times from scheduled_at to paid_at sit side by side, and
// their order here decides which argument lands in which column.
constexpr std::string_view kTransportationOrderUpsert =
    "INSERT INTO transportation_order_projections ("
    "   account_id, shop_id, id, vendor_id, transportation_id, user_id, basket_id,"
    "   vendor_order_id, status, scheduled_at, sent_at, delivered_at, returned_at,"
    "   paid_at, distance_decimal, person_id, service_id, amount_decimal, currency,"
    "   public_attributes_json, secure_payload, secure_key_version, payload_hash,"
    "   remote_created_at, remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    "   ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   vendor_id = excluded.vendor_id, transportation_id = excluded.transportation_id,"
    "   user_id = excluded.user_id, basket_id = excluded.basket_id,"
    "   vendor_order_id = excluded.vendor_order_id, status = excluded.status,"
    "   scheduled_at = excluded.scheduled_at, sent_at = excluded.sent_at,"
    "   delivered_at = excluded.delivered_at, returned_at = excluded.returned_at,"
    "   paid_at = excluded.paid_at, distance_decimal = excluded.distance_decimal,"
    "   person_id = excluded.person_id, service_id = excluded.service_id,"
    "   amount_decimal = excluded.amount_decimal, currency = excluded.currency,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= transportation_order_projections.remote_updated_at";

// Takes 17 bound values. The variants, fields and translations are stored as JSON text, and a
// newer record that lacks one of them writes NULL over the stored text.
constexpr std::string_view kPropertySetUpsert =
    "INSERT INTO property_set_projections ("
    "   account_id, shop_id, id, user_id, title, description, variants_json,"
    "   fields_json, cluster_id, translations_json, public_attributes_json,"
    "   secure_payload, secure_key_version, payload_hash, remote_created_at,"
    "   remote_updated_at, deleted_at, last_synced_at"
    " ) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   user_id = excluded.user_id, title = excluded.title, description = excluded.description,"
    "   variants_json = excluded.variants_json, fields_json = excluded.fields_json,"
    "   cluster_id = excluded.cluster_id, translations_json = excluded.translations_json,"
    "   public_attributes_json = excluded.public_attributes_json,"
    "   secure_payload = excluded.secure_payload, secure_key_version = excluded.secure_key_version,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= property_set_projections.remote_updated_at";

// Whether the stored row of the incoming id is newer than the incoming
// record: then the upsert's guard would keep it, and nothing else may move.
constexpr std::string_view kTransportationStoredNewer =
    "SELECT 1 FROM transportation_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3 AND remote_updated_at > ?4";

// The stored row holding the incoming type under another id (at most one).
constexpr std::string_view kTransportationRival =
    "SELECT remote_updated_at, deleted_at IS NOT NULL FROM transportation_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND transportation_type = ?3 AND id <> ?4";

// Uses the same condition as the rival query, so it removes exactly the row that was judged there.
// The row is really deleted, not marked as deleted, since a marked row would go on occupying the
// type.
constexpr std::string_view kTransportationRivalDelete =
    "DELETE FROM transportation_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND transportation_type = ?3 AND id <> ?4";

// The sealed pair as bound: both NULL, or the envelope and version 1.
struct SealedBinding {
  // A view, not a copy: the bytes stay in the record, which has to outlive the statement that
  // binds them.
  std::optional<crypto::ByteView> envelope;
  std::optional<std::int64_t> key_version;
};

// The visitor for a row variant, with one overload per row type; std::visit does not compile if a
// type has none. It holds a reference and views, so it is built for one record and dropped after
// the visit. The overloads pass their arguments in the column order of their statement. Many
// neighbours share a type, so two swapped arguments would still compile and land in the wrong
// columns.
struct RowWriter {
  storage::Database& db;
  std::string_view account_id;
  std::string_view shop_id;
  SealedBinding sealed;

  WriteResult operator()(const WarehouseProjection& r) const {
    return run_counted(db, kWarehouseUpsert, account_id, shop_id, r.id, r.vendor_id, r.title,
                       r.public_attributes_json, sealed.envelope, sealed.key_version, r.payload_hash,
                       r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  WriteResult operator()(const LogisticProfileProjection& r) const {
    return run_counted(db, kLogisticProfileUpsert, account_id, shop_id, r.id, r.user_id, r.profile_type,
                       r.public_attributes_json, sealed.envelope, sealed.key_version, r.payload_hash,
                       r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  // The type must be settled before the upsert runs. A refusal is not an error: the record counts
  // 0 and the loop goes on with the next one.
  WriteResult operator()(const TransportationProjection& r) const {
    QV_TRY(const bool proceed, settle_transportation_type(r));
    if (!proceed) return 0;
    return run_counted(db, kTransportationUpsert, account_id, shop_id, r.id, r.transportation_type, r.is_enabled,
                       r.distance_decimal, r.max_weight_decimal, r.max_width_decimal, r.max_length_decimal,
                       r.max_height_decimal, r.eta, r.etd_hours, r.days_json, r.time_spans_json,
                       r.includes_holidays, r.currency, r.base_cost_decimal, r.distance_coefficient_decimal,
                       r.weight_coefficient_decimal, r.price_coefficient_decimal,
                       r.distance_weight_coefficient_decimal, r.has_free_shipping, r.free_shipping_limit_decimal,
                       r.supports_cod, r.supports_sod, r.title, r.logo_reference, r.is_marketplace,
                       r.public_attributes_json, sealed.envelope, sealed.key_version, r.payload_hash,
                       r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  // The names differ little between neighbours, such as sent_at and delivered_at, so compare this
  // list with the column list of the statement whenever either one changes.
  WriteResult operator()(const TransportationOrderProjection& r) const {
    return run_counted(db, kTransportationOrderUpsert, account_id, shop_id, r.id, r.vendor_id, r.transportation_id,
                       r.user_id, r.basket_id, r.vendor_order_id, r.status, r.scheduled_at, r.sent_at,
                       r.delivered_at, r.returned_at, r.paid_at, r.distance_decimal, r.person_id, r.service_id,
                       r.amount_decimal, r.currency, r.public_attributes_json, sealed.envelope, sealed.key_version,
                       r.payload_hash, r.remote_created_at, r.remote_updated_at, r.deleted_at);
  }
  WriteResult operator()(const PropertySetProjection& r) const {
    return run_counted(db, kPropertySetUpsert, account_id, shop_id, r.id, r.user_id, r.title, r.description,
                       r.variants_json, r.fields_json, r.cluster_id, r.translations_json, r.public_attributes_json,
                       sealed.envelope, sealed.key_version, r.payload_hash, r.remote_created_at,
                       r.remote_updated_at, r.deleted_at);
  }

  // Decides whether the incoming transportation may take its type; when it
  // may, the stored row holding the type under another id is removed.
  std::expected<bool, SyncErrorCode> settle_transportation_type(const TransportationProjection& r) const {
    {
      // This check has to come before the rival is touched. Say id 7 is stored with a newer time
      // than the incoming copy of 7, which claims a type held by id 9. Without the check, 9 would
      // be deleted and the upsert of 7 then refused, leaving no row with that type.
      auto stmt = db.prepare_cached(kTransportationStoredNewer);
      if (!stmt) return database_error();
      auto step = stmt->bind_all(account_id, shop_id, r.id, r.remote_updated_at).step();
      if (!step) return database_error();
      // The query asks for strictly newer, the exact opposite of the upsert's guard: with equal
      // times no row comes back and the record proceeds.
      if (*step == storage::StepResult::Row) return false;
    }
    // With no rival the second flag is never read; its value matters only once the query has found
    // a row.
    bool rival_found = false;
    bool incoming_wins = true;
    {
      auto stmt = db.prepare_cached(kTransportationRival);
      if (!stmt) return database_error();
      auto step = stmt->bind_all(account_id, shop_id, r.transportation_type, r.id).step();
      if (!step) return database_error();
      if (*step == storage::StepResult::Row) {
        rival_found = true;
        const storage::Row row = stmt->row();
        // Copied out of the row, because SQLite's column text is valid only until the statement
        // moves on or ends.
        const std::string stored_updated_at(row.text(0));
        const bool stored_deleted = row.integer(1) != 0;
        const bool incoming_deleted = r.deleted_at.has_value();
        // The live or deleted state is compared before the times. A live record from 10:00
        // therefore replaces a rival deleted at 12:00, and a deleted record from 12:00 does not
        // replace a rival that was live at 10:00.
        if (stored_deleted != incoming_deleted) {
          incoming_wins = stored_deleted;  // a live method beats a deleted one
        } else {
          // On a tie the incoming record wins, so of two equally old records of one type the one
          // later in the page remains.
          incoming_wins = stored_updated_at <= r.remote_updated_at;
        }
      }
    }
    if (!rival_found) return true;
    // Nothing has been written at this point, so a stored row with the incoming id also stays as
    // it was.
    if (!incoming_wins) return false;
    // This deletion is not part of the returned count: run_counted reads the changes of the upsert
    // that follows, so replacing a rival counts 1, not 2.
    QV_TRY_VOID(storage::run_statement(db, kTransportationRivalDelete, account_id, shop_id, r.transportation_type,
                                       r.id));
    return true;
  }
};

// Ties the position of a type in the LogisticsRow variant to its resource name. The numbers follow
// the variant's declaration order, so reordering or inserting a type there requires the same
// change here. A variant left without a value has an index that reaches the default and matches
// nothing.
bool row_matches_resource(const LogisticsRow& row, std::string_view resource) {
  switch (row.index()) {
    case 0: return resource == kWarehousesResource;
    case 1: return resource == kLogisticProfilesResource;
    case 2: return resource == kTransportationsResource;
    case 3: return resource == kTransportationOrdersResource;
    case 4: return resource == kPropertySetsResource;
    default: return false;
  }
}

// Needed beside the check per record, because an empty page never reaches that one: an unknown
// resource with no records is still refused.
bool is_logistics_resource(std::string_view resource) {
  return resource == kWarehousesResource || resource == kLogisticProfilesResource ||
         resource == kTransportationsResource || resource == kTransportationOrdersResource ||
         resource == kPropertySetsResource;
}

}  // namespace

// Works record by record, so a bad third record is found after the first two have been written;
// the error replaces the count, and undoing those rows is up to the caller. An empty span answers
// 0. Two equally old copies of one id in a page both pass the guard and count 2.
std::expected<std::uint64_t, SyncErrorCode> write_logistics_projections(storage::Database& db,
                                                                        std::string_view account_id,
                                                                        std::string_view shop_id,
                                                                        std::string_view resource,
                                                                        std::span<const LogisticsRecord> records) {
  if (!is_logistics_resource(resource)) return invalid_request();
  std::uint64_t changed = 0;
  for (const LogisticsRecord& record : records) {
    if (!row_matches_resource(record.row, resource)) return invalid_request();
    SealedBinding sealed;
    // Without an envelope the block is skipped, and both sealed columns are bound as NULL.
    if (record.envelope) {
      if (!record.has_sensitive_part) return invalid_request();
      auto checked = storage::parse_sealed_header(
          true, storage::SealedColumn{*record.envelope, storage::kPayloadKeyVersion}, kSecurePayloadMaxBytes);
      // Refuses both outcomes that yield no header: a failed parse and a parse that succeeds with
      // an empty result.
      if (!checked || !*checked) return invalid_request();
      sealed.envelope = crypto::ByteView(*record.envelope);
      sealed.key_version = static_cast<std::int64_t>(storage::kPayloadKeyVersion);
    }
    // The shop id is taken from the row itself, so a row normalized for one shop cannot be filed
    // under another. The upsert binds the shop_id argument, not the row's own field.
    if (!sync::check_store_scope_shop(account_id, shop_id, logistics_row_shop_id(record.row))) {
      return invalid_request();
    }
    const RowWriter writer{db, account_id, shop_id, sealed};
    QV_TRY(const std::uint64_t written, std::visit(writer, record.row));
    changed = saturating_add(changed, written);
  }
  return changed;
}

}  // namespace qv::logistics
