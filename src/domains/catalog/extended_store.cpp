/*
 * Writes one normalized row with a single upsert whose SQL is generated from the kind's static
 * column table. Scope, column count and envelope are checked before a statement is prepared; then
 * the header, the kind's own values, the sealed pair and the times are bound by position, and the
 * database's change count becomes the answer. The column order in the generated text and the order
 * of the binds are one contract: change either and the other must follow. The SQL texts are built
 * together on first use and shared from then on.
 */
#include "domains/catalog/extended_store.h"

#include <array>
#include <string>

#include "core/expected.h"
#include "sync/wire_fields.h"

namespace qv::catalog {
namespace {

// The upsert of one kind, written from its static column list (never from
// record data):
//   INSERT INTO <table> (account_id, shop_id, id, <columns>, [secure_payload,
//     secure_key_version,] payload_hash, remote_created_at, remote_updated_at,
//     deleted_at, last_synced_at) VALUES (?, ..., CURRENT_TIMESTAMP)
//   ON CONFLICT(account_id, shop_id, id) DO UPDATE SET <every other column> =
//     excluded.<column>, last_synced_at = CURRENT_TIMESTAMP
//   WHERE excluded.remote_updated_at >= <table>.remote_updated_at
std::string build_upsert(const ExtendedKindSpec& spec) {
  // This order is the one in which upsert_extended_catalog_projections binds: three key columns,
  // the kind's fields, the sealed pair if there is one, then four header columns.
  std::vector<std::string_view> columns{"account_id", "shop_id", "id"};
  for (const auto& field : spec.fields) columns.push_back(field.column);
  if (spec.sealed_columns) {
    columns.push_back("secure_payload");
    columns.push_back("secure_key_version");
  }
  for (std::string_view c : {"payload_hash", "remote_created_at", "remote_updated_at", "deleted_at"}) {
    columns.push_back(c);
  }
  std::string sql = "INSERT INTO ";
  sql.append(spec.table).append(" (");
  for (std::string_view c : columns) sql.append(c).append(", ");
  sql.append("last_synced_at) VALUES (");
  // Parameters count from ?1 and last_synced_at takes none. A sealed kind with five fields has 3 +
  // 5 + 2 + 4 = 14 of them, ?1 to ?14.
  for (std::size_t i = 1; i <= columns.size(); ++i) sql.append("?").append(std::to_string(i)).append(", ");
  sql.append("CURRENT_TIMESTAMP) ON CONFLICT(account_id, shop_id, id) DO UPDATE SET ");
  // Index 3 is the first column after the conflict key, whose three columns are already equal in
  // both rows.
  for (std::size_t i = 3; i < columns.size(); ++i) {
    sql.append(columns[i]).append(" = excluded.").append(columns[i]).append(", ");
  }
  sql.append("last_synced_at = CURRENT_TIMESTAMP WHERE excluded.remote_updated_at >= ");
  sql.append(spec.table).append(".remote_updated_at");
  return sql;
}

const std::string& upsert_sql(ExtendedCatalogKind kind) {
  static const std::array<std::string, kExtendedCatalogKindCount> statements = [] {
    std::array<std::string, kExtendedCatalogKindCount> out;
    // Slots are chosen by the spec's tag, not by its position in the table, so the lookup below
    // holds whatever the table's order.
    for (const auto& spec : extended_catalog_kinds()) out[static_cast<std::size_t>(spec.kind)] = build_upsert(spec);
    return out;
  }();
  return statements[static_cast<std::size_t>(kind)];
}

void bind_value(storage::Statement& stmt, int index, const ExtendedValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    stmt.bind(index, storage::Null{});
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    stmt.bind(index, std::string_view(*text));
  } else if (const auto* count = std::get_if<std::int64_t>(&value)) {
    stmt.bind_int64(index, *count);
  } else {
    stmt.bind(index, std::get<bool>(value));
  }
}

}  // namespace

std::expected<std::uint64_t, SyncErrorCode> upsert_extended_catalog_projections(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    const ExtendedCatalogRecord& record, std::optional<ExtendedEnvelope> envelope) {
  QV_TRY_VOID(sync::check_store_scope_shop(account_id, shop_id, record.header.shop_id));
  const ExtendedKindSpec& spec = extended_catalog_kind(record.kind);
  // With one value too many or too few, each later bind, the hash and times included, would land
  // in the wrong column.
  if (record.fields.size() != spec.fields.size()) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (envelope && (!record.header.has_sensitive_part || !spec.sealed_columns)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }

  auto stmt = db.prepare_cached(upsert_sql(record.kind));
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  int index = 0;
  stmt->bind(++index, account_id);
  stmt->bind(++index, shop_id);
  stmt->bind(++index, std::string_view(record.header.id));
  for (const auto& value : record.fields) bind_value(*stmt, ++index, value);
  if (spec.sealed_columns) {
    if (envelope) {
      stmt->bind(++index, envelope->bytes);
      stmt->bind(++index, envelope->key_version);
    } else {
      // The update copies both columns from the incoming row, so these NULLs also clear an
      // envelope stored earlier.
      stmt->bind(++index, storage::Null{});
      stmt->bind(++index, storage::Null{});
    }
  }
  stmt->bind(++index, std::string_view(record.header.payload_hash));
  stmt->bind(++index, record.header.remote_created_at);
  stmt->bind(++index, std::string_view(record.header.remote_updated_at));
  stmt->bind(++index, record.header.deleted_at);
  if (!stmt->run()) return std::unexpected(SyncErrorCode::Database);
  const std::int64_t changed = db.changes();
  if (changed < 0) return std::unexpected(SyncErrorCode::Database);
  return static_cast<std::uint64_t>(changed);
}

}  // namespace qv::catalog
