#include "storage/list_runs.h"

#include <utility>
#include <vector>

#include "core/expected.h"
#include "storage/row_readers.h"

namespace qv::storage {
namespace {

struct Run {
  bool keyed = false;
  std::string sort_key;
  std::string id;
  std::int64_t live_count = 0;
};

constexpr std::string_view kRunsSql =
    "SELECT keyed, sort_key, id, live_count FROM list_runs"
    " WHERE account_id = ? AND shop_id = ? AND list = ? ORDER BY keyed, sort_key, id";
constexpr std::string_view kSetCountSql =
    "UPDATE list_runs SET live_count = ?7"
    " WHERE account_id = ?1 AND shop_id = ?2 AND list = ?3 AND keyed = ?4 AND sort_key = ?5"
    " AND id = ?6";
constexpr std::string_view kInsertRunSql =
    "INSERT INTO list_runs (account_id, shop_id, list, keyed, sort_key, id, live_count)"
    " VALUES (?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteRunSql =
    "DELETE FROM list_runs WHERE account_id = ? AND shop_id = ? AND list = ? AND keyed = ?"
    " AND sort_key = ? AND id = ?";

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// The first run of either part of a list: never folded, since every key
// of its part lies at or after it.
bool starts_a_part(const Run& run) { return run.id.empty(); }

// The runs of the list in list order.
std::string_view runs_sql(const ListRunsShape& shape) {
  return shape.runs.empty() ? kRunsSql : shape.runs;
}

std::expected<std::vector<Run>, SyncErrorCode> read_runs(Database& db, std::string_view sql,
                                                        std::string_view list,
                                                        std::string_view account_id,
                                                        std::string_view shop_id) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  // A table of one list names no list.
  if (stmt->parameter_count() == 2) {
    stmt->bind_all(account_id, shop_id);
  } else {
    stmt->bind_all(account_id, shop_id, list);
  }
  return collect_rows(*stmt, [](const Row& row) -> RowResult<Run> {
    Run run;
    QV_TRY(const std::int64_t keyed, row_integer(row, 0));
    run.keyed = keyed != 0;
    QV_TRY(run.sort_key, row_text(row, 1));
    QV_TRY(run.id, row_text(row, 2));
    QV_TRY(run.live_count, row_integer(row, 3));
    return run;
  });
}

std::expected<void, SyncErrorCode> set_count(Database& db, std::string_view list,
                                             std::string_view account_id, std::string_view shop_id,
                                             const Run& run, std::int64_t count) {
  auto stmt = db.prepare_cached(kSetCountSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, list, std::int64_t{run.keyed ? 1 : 0}, run.sort_key, run.id,
                 count);
  if (!stmt->run()) return database_error();
  return {};
}

std::expected<void, SyncErrorCode> insert_run(Database& db, std::string_view list,
                                              std::string_view account_id, std::string_view shop_id,
                                              const Run& run) {
  auto stmt = db.prepare_cached(kInsertRunSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, list, std::int64_t{run.keyed ? 1 : 0}, run.sort_key, run.id,
                 run.live_count);
  if (!stmt->run()) return database_error();
  return {};
}

std::expected<void, SyncErrorCode> delete_run(Database& db, std::string_view list,
                                              std::string_view account_id, std::string_view shop_id,
                                              const Run& run) {
  auto stmt = db.prepare_cached(kDeleteRunSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, list, std::int64_t{run.keyed ? 1 : 0}, run.sort_key, run.id);
  if (!stmt->run()) return database_error();
  return {};
}

// The statement that walks the keys of `run`, from its first key up to
// (not including) the next run's, or to the end of the run's part when the
// next run starts the other part or there is none.
std::expected<Statement, SyncErrorCode> run_keys(Database& db, const ListRunsShape& shape,
                                                       std::string_view account_id,
                                                       std::string_view shop_id, const Run& run,
                                                       const Run* next) {
  const bool bounded = next != nullptr && next->keyed == run.keyed;
  if (run.keyed && starts_a_part(run) && !shape.keyed_top.empty()) {
    auto stmt = db.prepare_cached(bounded ? shape.keyed_top_until : shape.keyed_top);
    if (!stmt) return database_error();
    if (bounded) {
      stmt->bind_all(account_id, shop_id, next->sort_key, next->id);
    } else {
      stmt->bind_all(account_id, shop_id);
    }
    return std::move(*stmt);
  }
  std::string_view sql;
  if (run.keyed) {
    sql = bounded ? shape.keyed_until : shape.keyed_from;
  } else {
    sql = bounded ? shape.unkeyed_until : shape.unkeyed_from;
  }
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  if (run.keyed && bounded) {
    stmt->bind_all(account_id, shop_id, run.sort_key, run.id, next->sort_key, next->id);
  } else if (run.keyed) {
    stmt->bind_all(account_id, shop_id, run.sort_key, run.id);
  } else if (bounded) {
    stmt->bind_all(account_id, shop_id, run.id, next->id);
  } else {
    stmt->bind_all(account_id, shop_id, run.id);
  }
  return std::move(*stmt);
}

// Cuts a long run into runs of kListRunLength, counted from its rows (not
// from the stored count), so a split also mends a count.
std::expected<void, SyncErrorCode> split_run(Database& db, const ListRunsShape& shape,
                                             std::string_view account_id, std::string_view shop_id,
                                             const Run& run, const Run* next) {
  std::vector<Run> keys;
  std::int64_t total = 0;
  {
    QV_TRY(Statement stmt, run_keys(db, shape, account_id, shop_id, run, next));
    for (;; ++total) {
      auto step = stmt.step();
      if (!step) return database_error();
      if (*step == StepResult::Done) break;
      if (total == 0 || total % kListRunLength != 0) continue;
      Run key;
      key.keyed = run.keyed;
      QV_TRY(key.sort_key, row_text(stmt.row(), 0));
      QV_TRY(key.id, row_text(stmt.row(), 1));
      keys.push_back(std::move(key));
    }
  }
  // The last piece takes the remainder rather than standing alone short.
  if (!keys.empty() &&
      total - static_cast<std::int64_t>(keys.size()) * kListRunLength < kListRunLength) {
    keys.pop_back();
  }
  const auto pieces = static_cast<std::int64_t>(keys.size());
  QV_TRY_VOID(set_count(db, shape.list, account_id, shop_id, run,
                        pieces == 0 ? total : kListRunLength));
  for (std::int64_t i = 0; i < pieces; ++i) {
    Run& key = keys[static_cast<std::size_t>(i)];
    key.live_count = i + 1 < pieces ? kListRunLength : total - pieces * kListRunLength;
    QV_TRY_VOID(insert_run(db, shape.list, account_id, shop_id, key));
  }
  return {};
}

// Whether the run holds exactly `count` live rows; stops one row past it.
std::expected<bool, SyncErrorCode> run_holds(Database& db, const ListRunsShape& shape,
                                             std::string_view account_id,
                                             std::string_view shop_id, const Run& run,
                                             const Run* next, std::int64_t count) {
  QV_TRY(Statement stmt, run_keys(db, shape, account_id, shop_id, run, next));
  std::int64_t rows = 0;
  while (rows <= count) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == StepResult::Done) break;
    ++rows;
  }
  return rows == count;
}

// Where the page at `offset` starts when the runs can be trusted with it
// (read_list_page); none for a start in the list's first run, which the
// walk from the top reaches as fast.
std::expected<std::optional<ListStart>, SyncErrorCode> locate_start(
    Database& db, const ListRunsShape& shape, std::string_view account_id, std::string_view shop_id,
    std::int64_t offset, std::int64_t live_total) {
  QV_TRY(std::vector<Run> runs,
         read_runs(db, runs_sql(shape), shape.list, account_id, shop_id));
  // A page in the first run is as near the top as the run's own start.
  const std::optional<RunHolding> at = run_holding(runs, &Run::live_count, offset, live_total);
  if (!at || at->skip == offset) return std::nullopt;
  const std::size_t i = at->index;
  QV_TRY(const bool holds, run_holds(db, shape, account_id, shop_id, runs[i],
                                     i + 1 < runs.size() ? &runs[i + 1] : nullptr,
                                     runs[i].live_count));
  if (!holds) return std::nullopt;
  Run& run = runs[i];
  return ListStart{run.keyed, std::move(run.sort_key), std::move(run.id), at->skip};
}

}  // namespace

std::expected<void, SyncErrorCode> read_list_page(Database& db, const ListRunsShape& shape,
                                                  std::string_view account_id,
                                                  std::string_view shop_id, std::int64_t limit,
                                                  std::int64_t offset, std::int64_t live_total,
                                                  const ListPageReads& reads) {
  if (limit <= 0 || offset < 0 || offset >= live_total) return {};
  QV_TRY(const std::optional<ListStart> start,
         locate_start(db, shape, account_id, shop_id, offset, live_total));
  if (start) {
    QV_TRY(const std::int64_t read, reads.from_run(*start, limit));
    if (read > 0) return {};
    // The run the counts named holds none of the rows they promised: the
    // counts are wrong, and only the walk from the top is right.
  }
  QV_TRY_VOID(reads.from_top(limit, offset));
  return {};
}

std::expected<void, SyncErrorCode> rebalance_list_runs(Database& db, const ListRunsShape& shape,
                                                       std::string_view account_id,
                                                       std::string_view shop_id) {
  QV_TRY(std::vector<Run> runs, read_runs(db, runs_sql(shape), shape.list, account_id, shop_id));
  bool split = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].live_count <= 2 * kListRunLength) continue;
    QV_TRY_VOID(split_run(db, shape, account_id, shop_id, runs[i],
                          i + 1 < runs.size() ? &runs[i + 1] : nullptr));
    split = true;
  }
  if (split) {
    QV_TRY(runs, read_runs(db, runs_sql(shape), shape.list, account_id, shop_id));
  }
  // Short runs join the run before them, which is always of the same part:
  // each part's first run is kept whatever its count.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    Run& before = runs[kept];
    const Run& run = runs[i];
    if (starts_a_part(run) || run.live_count >= kListRunLength / 10) {
      if (kept + 1 != i) {
        QV_TRY_VOID(set_count(db, shape.list, account_id, shop_id, before, before.live_count));
      }
      kept = i;
      continue;
    }
    before.live_count += run.live_count;
    QV_TRY_VOID(delete_run(db, shape.list, account_id, shop_id, run));
  }
  if (!runs.empty() && kept + 1 != runs.size()) {
    QV_TRY_VOID(set_count(db, shape.list, account_id, shop_id, runs[kept], runs[kept].live_count));
  }
  return {};
}

}  // namespace qv::storage
