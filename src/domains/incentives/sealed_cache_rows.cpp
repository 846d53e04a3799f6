/*
 * Converts the rows of a sealed copy's SELECT into owned SealedCacheRow values, by column
 * position. collect_sealed_cache_rows steps the statement and hands each row to
 * map_sealed_cache_row, which other readers can also call directly.
 */
#include "domains/incentives/sealed_cache_rows.h"

#include <utility>

#include "core/expected.h"

namespace qv::incentives {
namespace {

using storage::ColumnType;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

constexpr std::int64_t kMaxKeyVersion = 4294967295LL;

}  // namespace

std::expected<SealedCacheRow, SyncErrorCode> map_sealed_cache_row(const storage::Row& row) {
  if (!row.in_range(2)) return database_error();
  SealedCacheRow out;
  switch (row.type(0)) {
    case ColumnType::Null: break;
    case ColumnType::Text: out.id = std::string(row.text(0)); break;
    default: return database_error();
  }
  switch (row.type(1)) {
    case ColumnType::Null: break;
    case ColumnType::Blob: {
      const storage::ByteView bytes = row.blob(1);
      out.payload_envelope.assign(bytes.begin(), bytes.end());
      break;
    }
    case ColumnType::Text: {
      const std::string_view text = row.text(1);
      out.payload_envelope.assign(text.begin(), text.end());
      break;
    }
    default: return database_error();
  }
  // Stays 0 when the column is NULL, which the range check below then refuses.
  std::int64_t version = 0;
  switch (row.type(2)) {
    case ColumnType::Null: break;
    case ColumnType::Integer: version = row.integer(2); break;
    default: return database_error();
  }
  // Must come before the narrowing cast: 4294967296 would otherwise wrap to 0 in 32 bits.
  if (version < 1 || version > kMaxKeyVersion) return database_error();
  out.payload_key_version = static_cast<std::uint32_t>(version);
  return out;
}

std::expected<std::vector<SealedCacheRow>, SyncErrorCode> collect_sealed_cache_rows(storage::Statement& stmt) {
  std::vector<SealedCacheRow> rows;
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    // The row is copied out before the next step, since SQLite's column memory is good only until
    // then. A row that fails returns from here, and `rows` is dropped with it.
    QV_TRY(SealedCacheRow row, map_sealed_cache_row(stmt.row()));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qv::incentives
