/*
 * Builds one upsert statement per incentive kind and runs it for a single record. The column order
 * laid down in build_upsert_sql is a contract with the run of binds in
 * upsert_incentive_projection: both go through scope and id, then the kind's fields, then six
 * shared columns, and only position ties them together. Scope, shop, field count and envelope are
 * checked before the statement is prepared, so a record refused by them never reaches the table.
 */
#include "domains/incentives/incentive_upsert.h"

#include <array>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/expected.h"
#include "storage/sealed_payload.h"
#include "sync/wire_fields.h"

namespace qv::incentives {
namespace {

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

std::string build_upsert_sql(const IncentiveKindSpec& spec) {
  std::vector<std::string_view> columns{"account_id", "shop_id", "id"};
  for (const FieldSpec& field : spec.fields) columns.push_back(field.column);
  for (std::string_view tail : {"secure_payload", "secure_key_version", "payload_hash", "remote_created_at",
                                "remote_updated_at", "deleted_at"}) {
    columns.push_back(tail);
  }
  std::string sql = "INSERT INTO ";
  sql += spec.table;
  sql += " (";
  for (std::string_view column : columns) {
    sql += column;
    sql += ", ";
  }
  sql += "last_synced_at) VALUES (";
  // One placeholder per collected column: a kind with two fields has 3 + 2 + 6 = 11 of them.
  // last_synced_at is the twelfth column and takes CURRENT_TIMESTAMP, so it must stay out of
  // `columns`.
  for (std::size_t i = 0; i < columns.size(); ++i) sql += "?, ";
  sql += "CURRENT_TIMESTAMP) ON CONFLICT(account_id, shop_id, id) DO UPDATE SET ";
  // Starting at 3 skips account_id, shop_id and id, the conflict target, so those three must stay
  // first in `columns`.
  for (std::size_t i = 3; i < columns.size(); ++i) {
    sql += columns[i];
    sql += " = excluded.";
    sql += columns[i];
    sql += ", ";
  }
  sql += "last_synced_at = CURRENT_TIMESTAMP WHERE excluded.remote_updated_at >= ";
  sql += spec.table;
  sql += ".remote_updated_at";
  return sql;
}

void bind_optional_text(storage::Statement& stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    stmt.bind(index, std::string_view(*text));
  } else {
    stmt.bind(index, storage::Null{});
  }
}

// Flags are stored as 0 or 1. The last branch binds NULL for whatever is neither text nor flag, so
// a new alternative of FieldValue needs its own branch.
void bind_value(storage::Statement& stmt, int index, const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    stmt.bind(index, std::string_view(*text));
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    stmt.bind(index, static_cast<std::int64_t>(*flag ? 1 : 0));
  } else {
    stmt.bind(index, storage::Null{});
  }
}

IncentiveResult<void> check_envelope(const NormalizedIncentive& record, crypto::ByteView envelope,
                                     std::uint32_t key_version) {
  if (record.deleted() || !record.sensitive.any()) return invalid_request();
  if (key_version == 0 || envelope.size() < kMinIncentiveEnvelopeBytes ||
      envelope.size() > kMaxIncentiveEnvelopeBytes) {
    return invalid_request();
  }
  auto checked = storage::parse_sealed_header(true, storage::SealedColumn{envelope, key_version},
                                              kMaxIncentiveEnvelopeBytes);
  if (!checked || !*checked) return invalid_request();
  return {};
}

}  // namespace

const std::string& incentive_upsert_sql(IncentiveKind kind) {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid. Each text is placed by its kind's enum value, which frees the lookup from the
  // order of incentive_kinds().
  static const std::array<std::string, kIncentiveKindCount> all = [] {
    std::array<std::string, kIncentiveKindCount> built;
    for (const IncentiveKindSpec& spec : incentive_kinds()) {
      built[static_cast<std::size_t>(spec.kind)] = build_upsert_sql(spec);
    }
    return built;
  }();
  return all[static_cast<std::size_t>(kind)];
}

IncentiveResult<std::uint64_t> upsert_incentive_projection(storage::Database& db, std::string_view account_id,
                                                           std::string_view shop_id,
                                                           const NormalizedIncentive& record,
                                                           std::optional<crypto::ByteView> envelope,
                                                           std::uint32_t key_version) {
  QV_TRY_VOID(sync::check_store_scope(account_id, shop_id));
  if (record.header.shop_id != shop_id) return std::unexpected(SyncErrorCode::InvalidResponse);
  const IncentiveKindSpec& spec = record.spec();
  // Binding is positional: one value too few or too many would shift the envelope, the hash and
  // the times into the wrong columns.
  if (record.values.size() != spec.fields.size()) return std::unexpected(SyncErrorCode::Internal);
  if (envelope) QV_TRY_VOID(check_envelope(record, *envelope, key_version));

  auto stmt = db.prepare_cached(incentive_upsert_sql(record.kind));
  if (!stmt) return database_error();
  int index = 0;
  stmt->bind(++index, account_id);
  stmt->bind(++index, shop_id);
  stmt->bind(++index, std::string_view(record.header.id));
  for (const FieldValue& value : record.values) bind_value(*stmt, ++index, value);
  if (envelope) {
    stmt->bind(++index, storage::ByteView(*envelope));
    stmt->bind(++index, static_cast<std::int64_t>(key_version));
  } else {
    // Both columns are bound even without an envelope. On a conflict the NULLs replace what was
    // stored, so a record that comes without one also clears the envelope kept earlier.
    stmt->bind(++index, storage::Null{});
    stmt->bind(++index, storage::Null{});
  }
  stmt->bind(++index, std::string_view(record.payload_hash));
  bind_optional_text(*stmt, ++index, record.header.remote_created_at);
  stmt->bind(++index, std::string_view(record.header.remote_updated_at));
  bind_optional_text(*stmt, ++index, record.header.deleted_at);
  if (!stmt->run()) return database_error();
  // The count belongs to the statement that ran last on this connection, so nothing may run
  // between run() and this read.
  const std::int64_t changed = db.changes();
  if (changed < 0) return database_error();
  return static_cast<std::uint64_t>(changed);
}

}  // namespace qv::incentives
