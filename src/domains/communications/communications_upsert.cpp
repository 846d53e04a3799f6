#include "domains/communications/communications_upsert.h"

#include <array>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/expected.h"

namespace qv::communications {
namespace {

using Kind = CommunicationsResourceKind;

constexpr std::size_t kMaxAccountIdBytes = 512;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool valid_account_id(std::string_view account_id) {
  return !account_id.empty() && account_id.size() <= kMaxAccountIdBytes &&
         account_id.find('\0') == std::string_view::npos;
}

// The further unique key of a table besides its primary key: the own
// columns it is made of (none: one row per shop), and whether a NULL in
// them lifts the limit (the daily statistics' partial index).
struct FurtherKey {
  bool present = false;
  std::vector<std::string_view> columns;
  bool only_when_not_null = false;
};

FurtherKey further_key(Kind kind) {
  switch (kind) {
    case Kind::MailTemplates: return {true, {"code"}, false};
    case Kind::MailService:
    case Kind::SmsService: return {true, {}, false};
    case Kind::NotificationChannels: return {true, {"owner_user_id", "channel"}, false};
    case Kind::Bots: return {true, {"driver"}, false};
    case Kind::ShopConnects: return {true, {"connect_id"}, false};
    case Kind::McpRequestDailyStats: return {true, {"connection_id", "stat_date"}, true};
    default: return {};
  }
}

// The statement texts of one table, written once from the resource table
// (fixed names only, never input), so every table keeps one text that the
// connection's statement cache prepares once.
struct TableStatements {
  std::string upsert;
  // Empty for a table without a further key.
  std::string own_row_newer;     // ?1 account, ?2 shop, ?3 id, ?4 remote_updated_at
  std::string other_row_newer;   // ?1..?4 as above, ?5.. the key's values
  std::string delete_other_rows;  // ?1..?3 as above, ?4.. the key's values
};

std::string upsert_sql(const CommunicationsResource& resource) {
  std::vector<std::string> columns{"account_id", "shop_id", "id"};
  for (const ColumnSpec& column : resource.columns) columns.emplace_back(column.name);
  if (resource.sealed_pair) {
    columns.emplace_back("secure_payload");
    columns.emplace_back("secure_key_version");
  }
  columns.emplace_back("payload_hash");
  columns.emplace_back("remote_created_at");
  columns.emplace_back("remote_updated_at");
  if (resource.lifetime != LifetimeColumn::None) columns.emplace_back(resource.lifetime_column_name());

  std::string sql = "INSERT INTO ";
  sql += resource.table;
  sql += " (";
  for (const std::string& column : columns) sql += column + ", ";
  sql += "last_synced_at) VALUES (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += "?, ";
  sql += "CURRENT_TIMESTAMP) ON CONFLICT(account_id, shop_id, id) DO UPDATE SET ";
  for (std::size_t i = 3; i < columns.size(); ++i) sql += columns[i] + " = excluded." + columns[i] + ", ";
  sql += "last_synced_at = CURRENT_TIMESTAMP WHERE excluded.remote_updated_at >= ";
  sql += resource.table;
  sql += ".remote_updated_at";
  return sql;
}

std::string key_condition(const FurtherKey& key, int first_parameter) {
  std::string sql;
  int parameter = first_parameter;
  for (std::string_view column : key.columns) {
    sql += " AND ";
    sql += column;
    sql += " = ?" + std::to_string(parameter++);
  }
  return sql;
}

TableStatements statements_for(const CommunicationsResource& resource) {
  TableStatements out;
  out.upsert = upsert_sql(resource);
  const FurtherKey key = further_key(resource.kind);
  if (!key.present) return out;
  const std::string table(resource.table);
  out.own_row_newer = "SELECT EXISTS (SELECT 1 FROM " + table +
                      " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3 AND remote_updated_at > ?4)";
  out.other_row_newer = "SELECT EXISTS (SELECT 1 FROM " + table +
                        " WHERE account_id = ?1 AND shop_id = ?2 AND id <> ?3 AND remote_updated_at > ?4" +
                        key_condition(key, 5) + ")";
  out.delete_other_rows =
      "DELETE FROM " + table + " WHERE account_id = ?1 AND shop_id = ?2 AND id <> ?3" + key_condition(key, 4);
  return out;
}

const TableStatements& statements(Kind kind) {
  static const std::array<TableStatements, kCommunicationsResourceCount> all = [] {
    std::array<TableStatements, kCommunicationsResourceCount> built;
    for (const CommunicationsResource& resource : communications_resources()) {
      built[static_cast<std::size_t>(resource.kind)] = statements_for(resource);
    }
    return built;
  }();
  return all[static_cast<std::size_t>(kind)];
}

void bind_value(storage::Statement& stmt, int index, const ColumnValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          stmt.bind(index, storage::Null{});
        } else if constexpr (std::is_same_v<V, std::string>) {
          stmt.bind(index, std::string_view(v));
        } else {
          stmt.bind(index, v);  // bool as 0/1, integers as 64-bit
        }
      },
      value);
}

void bind_optional_text(storage::Statement& stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    stmt.bind(index, std::string_view(*text));
  } else {
    stmt.bind(index, storage::Null{});
  }
}

CommsResult<bool> read_exists(storage::Statement& stmt) {
  auto step = stmt.step();
  if (!step || *step != storage::StepResult::Row) return database_error();
  return stmt.row().integer(0) != 0;
}

// The values of the record's further key, in key order; none when a NULL
// among them lifts the limit. A column the record lacks is a programming
// error (Internal).
CommsResult<std::optional<std::vector<const ColumnValue*>>> key_values(const CommunicationsRecord& record,
                                                                       const FurtherKey& key) {
  std::vector<const ColumnValue*> values;
  for (std::string_view column : key.columns) {
    const ColumnValue* value = record.value(column);
    if (value == nullptr) return std::unexpected(SyncErrorCode::Internal);
    if (key.only_when_not_null && std::holds_alternative<std::monostate>(*value)) {
      return std::optional<std::vector<const ColumnValue*>>();
    }
    values.push_back(value);
  }
  return std::optional<std::vector<const ColumnValue*>>(std::move(values));
}

// Makes room for the record under its further key. False: the record is
// to be skipped (its own row, or the row holding its key under another id,
// is newer).
CommsResult<bool> clear_further_key(storage::Database& db, std::string_view account_id, std::string_view shop_id,
                                    const CommunicationsRecord& record, const TableStatements& sql) {
  const FurtherKey key = further_key(record.kind);
  QV_TRY(const auto values, key_values(record, key));
  if (!values) return true;
  {
    auto own = db.prepare_cached(sql.own_row_newer);
    if (!own) return database_error();
    own->bind_all(account_id, shop_id, std::string_view(record.id), std::string_view(record.remote_updated_at));
    QV_TRY(const bool newer, read_exists(*own));
    if (newer) return false;
  }
  {
    auto other = db.prepare_cached(sql.other_row_newer);
    if (!other) return database_error();
    other->bind(1, account_id);
    other->bind(2, shop_id);
    other->bind(3, std::string_view(record.id));
    other->bind(4, std::string_view(record.remote_updated_at));
    int index = 5;
    for (const ColumnValue* value : *values) bind_value(*other, index++, *value);
    QV_TRY(const bool newer, read_exists(*other));
    if (newer) return false;
  }
  auto remove = db.prepare_cached(sql.delete_other_rows);
  if (!remove) return database_error();
  remove->bind(1, account_id);
  remove->bind(2, shop_id);
  remove->bind(3, std::string_view(record.id));
  int index = 4;
  for (const ColumnValue* value : *values) bind_value(*remove, index++, *value);
  if (!remove->run()) return database_error();
  return true;
}

}  // namespace

CommsResult<std::uint64_t> upsert_communications_projection(storage::Database& db, std::string_view account_id,
                                                            std::string_view shop_id,
                                                            const CommunicationsRecord& record,
                                                            std::optional<crypto::ByteView> envelope,
                                                            std::uint32_t key_version) {
  if (!valid_account_id(account_id)) return invalid_request();
  if (record.shop_id != shop_id) return invalid_request();
  const CommunicationsResource& resource = record.resource();
  if (record.values.size() != resource.columns.size()) return std::unexpected(SyncErrorCode::Internal);
  if (envelope) {
    // A record keeps its (wiped) part once sealed, so an envelope beside a
    // record that never had one is told apart from a sealed one.
    if (!resource.sealed_pair || !record.sensitive) return invalid_request();
    auto checked = storage::parse_sealed_header(true, storage::SealedColumn{*envelope, key_version},
                                                kMaxCommunicationsEnvelopeBytes);
    if (!checked || !*checked) return invalid_request();
  }

  const TableStatements& sql = statements(record.kind);
  if (!sql.own_row_newer.empty()) {
    QV_TRY(const bool room, clear_further_key(db, account_id, shop_id, record, sql));
    if (!room) return 0;
  }

  auto stmt = db.prepare_cached(sql.upsert);
  if (!stmt) return database_error();
  int index = 0;
  stmt->bind(++index, account_id);
  stmt->bind(++index, shop_id);
  stmt->bind(++index, std::string_view(record.id));
  for (const ColumnValue& value : record.values) bind_value(*stmt, ++index, value);
  if (resource.sealed_pair) {
    if (envelope) {
      stmt->bind(++index, storage::ByteView(*envelope));
      stmt->bind(++index, static_cast<std::int64_t>(key_version));
    } else {
      stmt->bind(++index, storage::Null{});
      stmt->bind(++index, storage::Null{});
    }
  }
  stmt->bind(++index, std::string_view(record.payload_hash));
  bind_optional_text(*stmt, ++index, record.remote_created_at);
  stmt->bind(++index, std::string_view(record.remote_updated_at));
  if (resource.lifetime != LifetimeColumn::None) bind_optional_text(*stmt, ++index, record.lifetime);
  if (!stmt->run()) return database_error();
  const std::int64_t changed = db.changes();
  if (changed < 0) return database_error();
  return static_cast<std::uint64_t>(changed);
}

CommsResult<std::uint64_t> upsert_communications_projections(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const CommunicationsRecord> records, std::span<const std::optional<storage::SealedPayload>> envelopes,
    std::uint32_t key_version) {
  if (records.size() != envelopes.size()) return invalid_request();
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::optional<crypto::ByteView> envelope;
    if (envelopes[i]) envelope = crypto::ByteView(*envelopes[i]);
    QV_TRY(const std::uint64_t written,
           upsert_communications_projection(db, account_id, shop_id, records[i], envelope, key_version));
    changed = saturating_add(changed, written);
  }
  return changed;
}

}  // namespace qv::communications
