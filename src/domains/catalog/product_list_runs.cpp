#include "domains/catalog/product_list_runs.h"

#include <utility>
#include <vector>

#include "core/expected.h"
#include "storage/row_readers.h"

namespace qv::catalog {
namespace {

using storage::Database;
using storage::Row;

struct Run {
  std::string title;
  std::string id;
  std::int64_t live_count = 0;
};

constexpr std::string_view kRunsSql =
    "SELECT title, id, live_count FROM product_list_runs"
    " WHERE account_id = ? AND shop_id = ? ORDER BY title, id";
// The keys of one run, in list order: from the run's first key up to (not
// including) the next run's; the last run goes to the end of the list. The
// bounds on the title alone are what let the index seek and stop; the
// terms on the id only sort out products that share the bound's title.
constexpr std::string_view kLastRunKeysSql =
    "SELECT title, id FROM product_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
    " AND title COLLATE NOCASE >= ?3 AND (title COLLATE NOCASE > ?3 OR id >= ?4)"
    " ORDER BY title COLLATE NOCASE, id";
constexpr std::string_view kRunKeysSql =
    "SELECT title, id FROM product_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
    " AND title COLLATE NOCASE >= ?3 AND (title COLLATE NOCASE > ?3 OR id >= ?4)"
    " AND title COLLATE NOCASE <= ?5 AND (title COLLATE NOCASE < ?5 OR id < ?6)"
    " ORDER BY title COLLATE NOCASE, id";
constexpr std::string_view kSetCountSql =
    "UPDATE product_list_runs SET live_count = ?5"
    " WHERE account_id = ?1 AND shop_id = ?2 AND title = ?3 AND id = ?4";
constexpr std::string_view kInsertRunSql =
    "INSERT INTO product_list_runs (account_id, shop_id, title, id, live_count)"
    " VALUES (?, ?, ?, ?, ?)";
constexpr std::string_view kDeleteRunSql =
    "DELETE FROM product_list_runs WHERE account_id = ? AND shop_id = ? AND title = ? AND id = ?";

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

std::expected<std::vector<Run>, SyncErrorCode> read_runs(Database& db, std::string_view account_id,
                                                        std::string_view shop_id) {
  auto stmt = db.prepare_cached(kRunsSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id);
  return storage::collect_rows(*stmt, [](const Row& row) -> storage::RowResult<Run> {
    Run run;
    QV_TRY(run.title, storage::row_text(row, 0));
    QV_TRY(run.id, storage::row_text(row, 1));
    QV_TRY(run.live_count, storage::row_integer(row, 2));
    return run;
  });
}

std::expected<void, SyncErrorCode> run_write(Database& db, std::string_view sql,
                                             std::string_view account_id, std::string_view shop_id,
                                             const Run& run, std::optional<std::int64_t> count) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  if (count) {
    stmt->bind_all(account_id, shop_id, run.title, run.id, *count);
  } else {
    stmt->bind_all(account_id, shop_id, run.title, run.id);
  }
  if (!stmt->run()) return database_error();
  return {};
}

// Cuts a long run into runs of kProductListRunLength, counted from its
// rows (not from the stored count), so a split also mends a count.
std::expected<void, SyncErrorCode> split_run(Database& db, std::string_view account_id,
                                             std::string_view shop_id, const Run& run,
                                             const Run* next) {
  std::vector<Run> keys;
  {
    auto stmt = db.prepare_cached(next != nullptr ? kRunKeysSql : kLastRunKeysSql);
    if (!stmt) return database_error();
    if (next != nullptr) {
      stmt->bind_all(account_id, shop_id, run.title, run.id, next->title, next->id);
    } else {
      stmt->bind_all(account_id, shop_id, run.title, run.id);
    }
    std::int64_t position = 0;
    for (;; ++position) {
      auto step = stmt->step();
      if (!step) return database_error();
      if (*step == storage::StepResult::Done) break;
      if (position == 0 || position % kProductListRunLength != 0) continue;
      Run key;
      QV_TRY(key.title, storage::row_text(stmt->row(), 0));
      QV_TRY(key.id, storage::row_text(stmt->row(), 1));
      keys.push_back(std::move(key));
    }
    // The last piece takes the remainder rather than standing alone short.
    const std::int64_t total = position;
    if (!keys.empty() && total - static_cast<std::int64_t>(keys.size()) * kProductListRunLength <
                             kProductListRunLength) {
      keys.pop_back();
    }
    const auto pieces = static_cast<std::int64_t>(keys.size());
    QV_TRY_VOID(run_write(db, kSetCountSql, account_id, shop_id, run,
                          pieces == 0 ? total : kProductListRunLength));
    for (std::int64_t i = 0; i < pieces; ++i) {
      keys[static_cast<std::size_t>(i)].live_count =
          i + 1 < pieces ? kProductListRunLength : total - pieces * kProductListRunLength;
    }
  }
  for (const Run& key : keys) {
    QV_TRY_VOID(run_write(db, kInsertRunSql, account_id, shop_id, key, key.live_count));
  }
  return {};
}

}  // namespace

const storage::ListRunsShape& product_list_runs_shape() noexcept {
  // The table holds one list, so its runs statement names none; with no
  // product without a title, the statements of a second part stay empty.
  static constexpr storage::ListRunsShape kShape{
      "products", {}, {}, kLastRunKeysSql, kRunKeysSql,
      "SELECT 1, title, id, live_count FROM product_list_runs"
      " WHERE account_id = ?1 AND shop_id = ?2 ORDER BY title, id"};
  return kShape;
}

std::expected<void, SyncErrorCode> rebalance_product_list_runs(Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id) {
  QV_TRY(std::vector<Run> runs, read_runs(db, account_id, shop_id));
  bool split = false;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].live_count <= 2 * kProductListRunLength) continue;
    QV_TRY_VOID(split_run(db, account_id, shop_id, runs[i],
                          i + 1 < runs.size() ? &runs[i + 1] : nullptr));
    split = true;
  }
  if (split) {
    QV_TRY(runs, read_runs(db, account_id, shop_id));
  }
  // Short runs join the run before them; the first run stays, whatever its
  // count, since every key of the shop lies at or after it.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    Run& before = runs[kept];
    const Run& run = runs[i];
    if (run.live_count >= kProductListRunLength / 10) {
      if (kept + 1 != i) {
        QV_TRY_VOID(run_write(db, kSetCountSql, account_id, shop_id, before, before.live_count));
      }
      kept = i;
      continue;
    }
    before.live_count += run.live_count;
    QV_TRY_VOID(run_write(db, kDeleteRunSql, account_id, shop_id, run, std::nullopt));
  }
  if (kept + 1 != runs.size() && !runs.empty()) {
    QV_TRY_VOID(run_write(db, kSetCountSql, account_id, shop_id, runs[kept], runs[kept].live_count));
  }
  return {};
}

}  // namespace qv::catalog
