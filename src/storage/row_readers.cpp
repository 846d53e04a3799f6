#include "storage/row_readers.h"

#include <limits>

#include "core/expected.h"

namespace qv::storage {

namespace {

constexpr auto kDatabase = SyncErrorCode::Database;

std::unexpected<SyncErrorCode> fail() { return std::unexpected(kDatabase); }

// The column's storage class, or a failure when the index is out of range.
RowResult<ColumnType> column_type(const Row& row, int index) {
  if (!row.in_range(index)) return fail();
  return row.type(index);
}

}  // namespace

// An integer column that may be NULL; any other class fails.
RowResult<std::optional<std::int64_t>> row_optional_integer(const Row& row, int index) {
  QV_TRY(const ColumnType type, column_type(row, index));
  if (type == ColumnType::Null) return std::nullopt;
  if (type != ColumnType::Integer) return fail();
  return row.integer(index);
}

RowResult<std::int64_t> row_integer(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_integer(row, index));
  if (!value) return fail();
  return *value;
}

RowResult<std::optional<std::string>> row_optional_text(const Row& row, int index) {
  QV_TRY(const ColumnType type, column_type(row, index));
  if (type == ColumnType::Null) return std::nullopt;
  if (type != ColumnType::Text) return fail();
  return std::string(row.text(index));
}

RowResult<std::optional<std::string_view>> row_optional_text_view(const Row& row, int index) {
  QV_TRY(const ColumnType type, column_type(row, index));
  if (type == ColumnType::Null) return std::nullopt;
  if (type != ColumnType::Text) return fail();
  return row.text(index);
}

RowResult<std::string_view> row_text_view(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_text_view(row, index));
  if (!value) return fail();
  return *value;
}

RowResult<std::string> row_text(const Row& row, int index) {
  QV_TRY(auto value, row_optional_text(row, index));
  if (!value) return fail();
  return std::move(*value);
}

RowResult<bool> row_flag(const Row& row, int index) {
  QV_TRY(const std::int64_t value, row_integer(row, index));
  return value != 0;
}

RowResult<bool> row_optional_flag(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_integer(row, index));
  return value.has_value() && *value != 0;
}

RowResult<std::uint64_t> row_count_or_zero(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_integer(row, index));
  if (!value || *value <= 0) return std::uint64_t{0};
  return static_cast<std::uint64_t>(*value);
}

RowResult<std::optional<std::uint64_t>> row_optional_unsigned(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_integer(row, index));
  if (!value) return std::nullopt;
  if (*value < 0) return fail();
  return static_cast<std::uint64_t>(*value);
}

RowResult<std::uint64_t> row_unsigned(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_unsigned(row, index));
  if (!value) return fail();
  return *value;
}

RowResult<std::optional<Bytes>> row_optional_blob(const Row& row, int index) {
  QV_TRY(const ColumnType type, column_type(row, index));
  if (type == ColumnType::Null) return std::nullopt;
  if (type != ColumnType::Blob) return fail();
  const ByteView bytes = row.blob(index);
  return Bytes(bytes.begin(), bytes.end());
}

RowResult<std::optional<std::uint32_t>> row_optional_u32(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_integer(row, index));
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

RowResult<std::optional<double>> row_optional_real(const Row& row, int index) {
  QV_TRY(const ColumnType type, column_type(row, index));
  switch (type) {
    case ColumnType::Null: return std::nullopt;
    // A REAL column keeps whole values as reals, but an expression or a
    // column without that affinity can hand back an integer for the same
    // number.
    case ColumnType::Integer:
    case ColumnType::Real: return row.real(index);
    default: return fail();
  }
}

RowResult<double> row_real(const Row& row, int index) {
  QV_TRY(const auto value, row_optional_real(row, index));
  if (!value) return fail();
  return *value;
}

RowResult<SyncResourceState> map_resource_status_row(const Row& row) {
  SyncResourceState state;
  QV_TRY(state.resource, row_text(row, 0));
  QV_TRY(state.phase, row_text(row, 1));
  QV_TRY(state.completed, row_unsigned(row, 2));
  QV_TRY(state.total, row_optional_unsigned(row, 3));
  QV_TRY(state.pages_applied, row_unsigned(row, 4));
  QV_TRY(state.warning_count, row_unsigned(row, 5));
  QV_TRY(state.next_retry_at, row_optional_text(row, 6));
  QV_TRY(state.error_code, row_optional_text(row, 7));
  QV_TRY(state.in_current_run, row_flag(row, 8));
  return state;
}

RowResult<std::string> map_shop_id_row(const Row& row) { return row_text(row, 0); }

}  // namespace qv::storage
