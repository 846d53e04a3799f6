#pragma once
// Typed readers for one column of a result row, the row mappings built from
// them, and the reads that step a statement and apply a mapping to its one
// row, its optional row or its whole result.
//
// Every failure to read a column is `Database`: an index out of range, a
// stored value of another storage class than the reader takes (text where
// an integer is wanted, a real where an integer is wanted), NULL where a
// value is required, or a value outside the range the reader allows. The
// cause is dropped on purpose: the caller abandons the read and answers
// with the generic database code, never with the stored data.
//
// Pure functions of the row; run on the thread that owns the statement.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "storage/sqlite.h"
#include "storage/sync_status_types.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

template <class T>
using RowResult = std::expected<T, SyncErrorCode>;

// ---------------------------------------------------------------- columns

// Integer of any value; NULL fails.
RowResult<std::int64_t> row_integer(const Row& row, int index);
// Integer of any value, or none for NULL.
RowResult<std::optional<std::int64_t>> row_optional_integer(const Row& row, int index);
// Text; NULL fails.
RowResult<std::string> row_text(const Row& row, int index);
// The same without a copy: the view is valid until the statement steps,
// resets or is finalized.
RowResult<std::string_view> row_text_view(const Row& row, int index);
RowResult<std::optional<std::string_view>> row_optional_text_view(const Row& row, int index);
// Text or none for NULL.
RowResult<std::optional<std::string>> row_optional_text(const Row& row, int index);
// Integer, true when not 0; NULL fails.
RowResult<bool> row_flag(const Row& row, int index);
// Integer, true when not 0; NULL is false.
RowResult<bool> row_optional_flag(const Row& row, int index);
// Integer; NULL, 0 and negative values all give 0.
RowResult<std::uint64_t> row_count_or_zero(const Row& row, int index);
// Integer 0 or more; NULL or a negative value fails.
RowResult<std::uint64_t> row_unsigned(const Row& row, int index);
// Integer 0 or more, or none for NULL; a negative value fails.
RowResult<std::optional<std::uint64_t>> row_optional_unsigned(const Row& row, int index);
// Bytes or none for NULL.
RowResult<std::optional<Bytes>> row_optional_blob(const Row& row, int index);
// Integer in 0..4294967295, or none for NULL and for any integer outside
// that range (not a failure).
RowResult<std::optional<std::uint32_t>> row_optional_u32(const Row& row, int index);
// Real; an integer is taken as its real value; NULL fails.
RowResult<double> row_real(const Row& row, int index);
// Real (or integer) or none for NULL.
RowResult<std::optional<double>> row_optional_real(const Row& row, int index);

// ---------------------------------------------------------------- mappings

// A resource row of the sync status read. Columns in order: resource,
// phase, completed, total, pages_applied, warning_count, next_retry_at,
// error_code, in_current_run.
RowResult<SyncResourceState> map_resource_status_row(const Row& row);

// The due-shop query: column 0 is the shop identifier.
RowResult<std::string> map_shop_id_row(const Row& row);

// Steps `stmt` to the end and maps every row in order with `map`
// (Row -> RowResult<T>). The first row that fails, or a failing step, fails
// the whole read with `Database`; no partial list is returned.
template <class Map>
auto collect_rows(Statement& stmt, Map&& map)
    -> RowResult<std::vector<typename std::invoke_result_t<Map&, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<Map&, const Row&>::value_type;
  std::vector<T> items;
  for (;;) {
    auto step = stmt.step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == StepResult::Done) break;
    auto item = map(stmt.row());
    if (!item) return std::unexpected(SyncErrorCode::Database);
    items.push_back(std::move(*item));
  }
  return items;
}

// Steps `stmt` once and maps the row that must be there. No row or a
// failing step is `Database`; a failing mapping answers its own error.
template <class Map>
auto read_one_row(Statement& stmt, Map&& map) -> decltype(map(std::declval<const Row&>())) {
  auto step = stmt.step();
  if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  return map(stmt.row());
}

// Steps `stmt` once: the row's mapping, or none when there is no row. A
// failing step or mapping is `Database`.
template <class Map>
auto read_optional_row(Statement& stmt, Map&& map)
    -> RowResult<std::optional<typename std::invoke_result_t<Map&, const Row&>::value_type>> {
  auto step = stmt.step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  if (*step == StepResult::Done) return std::nullopt;
  auto item = map(stmt.row());
  if (!item) return std::unexpected(SyncErrorCode::Database);
  return std::move(*item);
}

}  // namespace qv::storage
