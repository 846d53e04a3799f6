/*
 * Writes normalized records into their projection tables with SQL generated from one column list
 * per kind. The records of a call are handled in order: each is deleted, skipped or upserted,
 * after any other row holding the same further unique key has been dealt with. The ids written so
 * far are shared between the records of a call and decide who wins such a key. Nothing here opens
 * a transaction, so after a failure the earlier records stay written unless the caller rolls back.
 */
#include "domains/shop_settings/commerce_profile_store.h"

#include <array>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/expected.h"
#include "sync/record_pages.h"

namespace qv::shop_settings {
namespace {

using Kind = CommerceProfileKind;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// Compares b with the room left above a, so the sum cannot wrap: with a two below the maximum and
// b = 3, the room is 2 and the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The table's own columns after `id`, in binding order (public attributes
// and the common tail follow).
std::vector<std::string_view> own_columns(Kind kind) {
  // Each list must match the bind_own overload of its row type in length and order, because values
  // are bound by position. A column added here alone would shift the values after it.
  switch (kind) {
    case Kind::TaxProfiles:
      return {"name", "label", "icon_reference", "is_enabled", "prices_include_tax", "taxes_shipping",
              "uses_fixed_rates", "pos_prices_include_tax"};
    case Kind::Vats: return {"vat_id", "profile_id", "label"};
    case Kind::Bills: return {"order_id", "bill_type", "order_type", "status", "has_payment", "has_issued_order"};
    case Kind::BasketItemReturns:
      return {"item_id", "state", "has_image", "has_video", "has_voice", "vendor_id", "vendor_order_id"};
    case Kind::LotteryOrders:
      return {"lottery_id", "is_used", "is_paid", "product_id", "variant_id", "has_order", "has_gift_card"};
    case Kind::ShopProfiles: return {"profile_type", "body"};
    case Kind::ShopPreferences:
      return {"order_enabled", "return_enabled", "pos_enabled", "velmora_enabled", "report_enabled",
              "bulk_enabled"};
    case Kind::Faqs: return {"priority", "tag", "has_answer"};
  }
  return {};
}

// The condition on a table's further unique key, its values bound from ?4
// on; empty for a table without one. Shop preferences: the shop itself.
std::string_view further_key_condition(Kind kind) {
  switch (kind) {
    // In SQL, NULL = NULL is not true, so two overrides of one VAT id without a profile would not
    // be seen as clashing. COALESCE and the matching fallback in bind_key make them compare equal.
    case Kind::Vats: return " AND vat_id = ?4 AND COALESCE(profile_id, '') = ?5";
    case Kind::ShopProfiles: return " AND profile_type = ?4";
    // The lone space adds no condition but keeps the text non-empty, which is how statements_for
    // tells a keyed table from one without a key. Any other id of the same account and shop then
    // counts as a holder.
    case Kind::ShopPreferences: return " ";
    default: return {};
  }
}

// Statement texts of one table, written once from the fixed names above
// (never input), so every table keeps one text the statement cache holds.
struct TableStatements {
  std::string upsert;
  // Empty for a table without a further key. ?1 account, ?2 shop, ?3 id.
  std::string key_holders;
  std::string delete_key_holders;
  // ?1 account, ?2 shop, ?3 id.
  std::string delete_row;
};

TableStatements statements_for(const CommerceProfileResource& resource) {
  std::vector<std::string> columns{"account_id", "shop_id", "id"};
  for (const std::string_view column : own_columns(resource.kind)) columns.emplace_back(column);
  // The same kind test guards the bind in upsert_one; the two must change together.
  if (resource.kind != Kind::Faqs) columns.emplace_back("public_attributes_json");
  for (const std::string_view column :
       {"secure_payload", "secure_key_version", "payload_hash", "remote_created_at", "remote_updated_at"}) {
    columns.emplace_back(column);
  }
  if (resource.tombstones) columns.emplace_back("deleted_at");

  TableStatements out;
  const std::string table(resource.table);
  out.upsert = "INSERT INTO " + table + " (";
  for (const std::string& column : columns) out.upsert += column + ", ";
  out.upsert += "last_synced_at) VALUES (";
  // One placeholder per listed column; last_synced_at is filled by SQL. For VAT overrides that is
  // 3 ids, 3 own columns, the public attributes and 5 common ones, so 12 values to bind.
  for (std::size_t i = 0; i < columns.size(); ++i) out.upsert += "?, ";
  out.upsert += "CURRENT_TIMESTAMP) ON CONFLICT(account_id, shop_id, id) DO UPDATE SET ";
  // Starts at 3 to leave out the conflict key. The rest is overwritten whatever the stored
  // remote_updated_at, so for one id the last record written wins, and a record without a sealed
  // part clears an older envelope.
  for (std::size_t i = 3; i < columns.size(); ++i) out.upsert += columns[i] + " = excluded." + columns[i] + ", ";
  out.upsert += "last_synced_at = CURRENT_TIMESTAMP";
  out.delete_row = "DELETE FROM " + table + " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3";

  const std::string_view key = further_key_condition(resource.kind);
  if (key.empty()) return out;
  // Both statements share this scope, so the delete hits the rows the select examined. The
  // record's own id is excluded, as the upsert updates that row in place.
  const std::string scope = " WHERE account_id = ?1 AND shop_id = ?2 AND id <> ?3" + std::string(key);
  out.key_holders = "SELECT id, remote_updated_at FROM " + table + scope;
  out.delete_key_holders = "DELETE FROM " + table + scope;
  return out;
}

const TableStatements& statements(Kind kind) {
  static const std::array<TableStatements, kCommerceProfileKindCount> all = [] {
    std::array<TableStatements, kCommerceProfileKindCount> built;
    for (const CommerceProfileResource& resource : commerce_profile_resources()) {
      built[static_cast<std::size_t>(resource.kind)] = statements_for(resource);
    }
    return built;
  }();
  return all[static_cast<std::size_t>(kind)];
}

// ---- Binding ---------------------------------------------------------------------

// Binds values at the next parameter indexes, in call order.
struct Binder {
  storage::Statement& stmt;
  int index = 0;
  template <class T>
  Binder& operator()(const T& value) {
    // SQLite parameters count from 1, hence the increment before use.
    stmt.bind(++index, value);
    return *this;
  }
};

// Swapping two flags in any of these overloads would still run, but store each in the other's
// column.
void bind_own(Binder& b, const TaxProfileRow& r) {
  b(r.name)(r.label)(r.icon_reference)(r.is_enabled)(r.prices_include_tax)(r.taxes_shipping)(r.uses_fixed_rates)(
      r.pos_prices_include_tax);
}
void bind_own(Binder& b, const VatOverrideRow& r) { b(r.vat_id)(r.profile_id)(r.label); }
void bind_own(Binder& b, const BillRow& r) {
  b(r.order_id)(r.bill_type)(r.order_type)(r.status)(r.has_payment)(r.has_issued_order);
}
void bind_own(Binder& b, const BasketItemReturnRow& r) {
  b(r.item_id)(r.state)(r.has_image)(r.has_video)(r.has_voice)(r.vendor_id)(r.vendor_order_id);
}
void bind_own(Binder& b, const LotteryOrderRow& r) {
  b(r.lottery_id)(r.is_used)(r.is_paid)(r.product_id)(r.variant_id)(r.has_order)(r.has_gift_card);
}
void bind_own(Binder& b, const ShopProfileRow& r) { b(r.profile_type)(r.body); }
void bind_own(Binder& b, const ShopPreferenceRow& r) {
  b(r.order_enabled)(r.return_enabled)(r.pos_enabled)(r.velmora_enabled)(r.report_enabled)(r.bulk_enabled);
}
void bind_own(Binder& b, const FaqRow& r) { b(r.priority)(r.tag)(r.has_answer); }

// The further key's values from ?4 on.
void bind_key(storage::Statement& s, const CommerceProfileRecord& record) {
  // Shop preferences bind nothing here, since their condition has no ?4.
  if (const auto* vat = std::get_if<VatOverrideRow>(&record.fields)) {
    s.bind(4, vat->vat_id).bind(5, vat->profile_id ? std::string_view(*vat->profile_id) : std::string_view(""));
  } else if (const auto* profile = std::get_if<ShopProfileRow>(&record.fields)) {
    s.bind(4, profile->profile_type);
  }
}

FieldResult<void> check_envelope(const CommerceProfileRecord& record, const CommerceProfileSealedPart& sealed) {
  // An envelope is accepted only on a live record that had a plaintext. The reverse is no error: a
  // record whose plaintext was dropped or failed to seal arrives without one.
  if (record.deleted_at || !record.has_sensitive_part) return invalid_request();
  auto checked = storage::parse_sealed_header(true, storage::SealedColumn{sealed.envelope, sealed.key_version},
                                              kMaxCommerceProfileEnvelopeBytes);
  if (!checked || !*checked) return invalid_request();
  return {};
}

// Makes room under the record's further key. False: the record is skipped;
// one that lost the key to a newer row counts a warning in `left_out`.
// `page_ids` are the ids live records of this call already wrote.
FieldResult<bool> clear_further_key(storage::Database& db, std::string_view account_id, std::string_view shop_id,
                                    const CommerceProfileRecord& record, const TableStatements& sql,
                                    const std::set<std::string, std::less<>>& page_ids,
                                    sync::RejectionCounts& left_out) {
  // Holders are all read before any is deleted, so a refusal at a later one leaves the table as it
  // was.
  bool held = false;
  {
    auto holders = db.prepare_cached(sql.key_holders);
    if (!holders) return database_error();
    holders->bind(1, account_id).bind(2, shop_id).bind(3, std::string_view(record.id));
    bind_key(*holders, record);
    while (true) {
      auto step = holders->step();
      if (!step) return database_error();
      if (*step == storage::StepResult::Done) break;
      held = true;
      const std::string_view holder_id = holders->row().text(0);
      const std::string_view holder_updated_at = holders->row().text(1);
      if (record.deleted_in_mirror) return false;
      // Timestamps have one fixed-width UTC form, so byte order is time order. A stored holder
      // from 10:00 beats a record from 09:59 of the same day, while equal times let the record in.
      // A holder written earlier in this call gives way whatever its time.
      if (!page_ids.contains(holder_id) && holder_updated_at > std::string_view(record.remote_updated_at)) {
        QV_TRY_VOID(sync::count_page_warning(left_out, sync::kWarningInvalidServerResponse));
        return false;
      }
    }
  }
  if (!held) return true;
  auto remove = db.prepare_cached(sql.delete_key_holders);
  if (!remove) return database_error();
  remove->bind(1, account_id).bind(2, shop_id).bind(3, std::string_view(record.id));
  bind_key(*remove, record);
  if (!remove->run()) return database_error();
  return true;
}

FieldResult<std::uint64_t> upsert_one(storage::Database& db, std::string_view account_id, std::string_view shop_id,
                                      const CommerceProfileWrite& write,
                                      std::set<std::string, std::less<>>& page_ids,
                                      sync::RejectionCounts& left_out) {
  QV_TRY_VOID(sync::check_store_scope(account_id, shop_id));
  if (write.record == nullptr) return std::unexpected(SyncErrorCode::Internal);
  const CommerceProfileRecord& record = *write.record;
  if (record.shop_id != shop_id) return std::unexpected(SyncErrorCode::InvalidResponse);
  // The kind selects the SQL and the variant's alternative selects the bind_own overload; if they
  // disagreed, values would go to the wrong columns.
  if (record.fields.index() != static_cast<std::size_t>(record.kind)) return std::unexpected(SyncErrorCode::Internal);
  if (write.sealed) QV_TRY_VOID(check_envelope(record, *write.sealed));

  const TableStatements& sql = statements(record.kind);
  // Comes before the key check, so a deleted record removes its own row at most and does not push
  // out another id with the same key.
  if (record.deleted_in_mirror && !commerce_profile_resource(record.kind).tombstones) {
    // A table without a deletion mark could keep a deleted record only as a
    // live row, which every list and count would then show; the record
    // leaves the table instead (the sealed canonical copy still holds it).
    auto remove = db.prepare_cached(sql.delete_row);
    if (!remove) return database_error();
    remove->bind(1, account_id).bind(2, shop_id).bind(3, std::string_view(record.id));
    if (!remove->run()) return database_error();
    const std::int64_t removed = db.changes();
    if (removed < 0) return database_error();
    return static_cast<std::uint64_t>(removed);
  }
  // The upsert resolves conflicts on account, shop and id only; a clash on the further key would
  // fail the statement. With preferences stored as "p1" and "p2" arriving, "p1" is deleted first
  // unless it is newer and from outside this call.
  if (!sql.key_holders.empty()) {
    QV_TRY(const bool room, clear_further_key(db, account_id, shop_id, record, sql, page_ids, left_out));
    if (!room) return 0;
  }

  auto stmt = db.prepare_cached(sql.upsert);
  if (!stmt) return database_error();
  Binder bind{*stmt};
  bind(account_id)(shop_id)(record.id);
  std::visit([&](const auto& fields) { bind_own(bind, fields); }, record.fields);
  if (record.kind != Kind::Faqs) bind(record.public_attributes_json);
  if (write.sealed) {
    bind(storage::ByteView(write.sealed->envelope))(static_cast<std::int64_t>(write.sealed->key_version));
  } else {
    // Both columns still need a bind, or the values after them would move up two places.
    bind(storage::Null{})(storage::Null{});
  }
  bind(record.payload_hash)(record.remote_created_at)(record.remote_updated_at);
  if (commerce_profile_resource(record.kind).tombstones) bind(record.deleted_at);
  if (!stmt->run()) return database_error();
  // Counts the upsert alone: a record that replaced another key holder adds 1, not 2.
  const std::int64_t changed = db.changes();
  if (changed < 0) return database_error();
  // Noted only after the write succeeded, so a later record in this call can take over its key.
  if (!record.deleted_in_mirror) page_ids.insert(record.id);
  return static_cast<std::uint64_t>(changed);
}

}  // namespace

FieldResult<std::uint64_t> upsert_commerce_profile_records(storage::Database& db, std::string_view account_id,
                                                           std::string_view shop_id,
                                                           std::span<const CommerceProfileWrite> records,
                                                           sync::RejectionCounts& left_out) {
  // Lives for one call, so rows from earlier calls are judged by their timestamps. The transparent
  // comparator allows lookups by string_view.
  std::set<std::string, std::less<>> page_ids;
  std::uint64_t changed = 0;
  for (const CommerceProfileWrite& write : records) {
    QV_TRY(const std::uint64_t written, upsert_one(db, account_id, shop_id, write, page_ids, left_out));
    changed = saturating_add(changed, written);
  }
  return changed;
}

FieldResult<void> purge_commerce_profile_resource(storage::Database& db, std::string_view account_id,
                                                  std::string_view shop_id, std::string_view resource) {
  QV_TRY_VOID(sync::check_store_scope(account_id, shop_id));
  const CommerceProfileResource* spec = find_commerce_profile_resource(resource);
  if (spec == nullptr) return invalid_request();
  // The table name comes from the resource table, not from the argument; the ids are bound.
  // Tombstones go too, and a shop without rows is a success.
  auto stmt = db.prepare_cached("DELETE FROM " + std::string(spec->table) + " WHERE account_id = ? AND shop_id = ?");
  if (!stmt) return database_error();
  if (!stmt->bind_all(account_id, shop_id).run()) return database_error();
  return {};
}

}  // namespace qv::shop_settings
