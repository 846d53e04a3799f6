#pragma once
// Where a page of a long list starts, without walking the list's index from
// the top: the runs kept in `list_runs` for the lists that can grow to tens
// of thousands of rows, whatever table holds them.
//
// A list is the live rows of one table of a shop ordered by one text
// without regard to ASCII case, then id; rows without the text come first,
// by id. The list is cut into runs of consecutive rows: each run is named
// by its first key (whether the row has the text, the text, the id) and
// holds how many live rows lie between that key and the next run's. Each
// of the two parts of a list (rows without the text, rows with it) starts
// with a run of its own whose key is below every key of that part
// (`sort_key` and `id` both ''), so no run crosses from one part into the
// other. Triggers on the table keep the counts and the live count in
// `list_live_counts` through every change of a row; `rebalance_list_runs`
// keeps the runs short. A page at offset N sums the counts to find the run
// that holds position N, then seeks to the run's key and skips at most the
// run's length. Every list that seeks through its runs reads its pages
// through `read_list_page`, which checks the run it seeks to and walks from
// the top whenever the runs cannot be trusted.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::storage {

using sync::SyncErrorCode;

// A run is split when it holds more than twice this many live rows, into
// runs of this many; a run that holds fewer than a tenth of it is folded
// into the run before it.
inline constexpr std::int64_t kListRunLength = 1000;

// The statements that walk one list's keys in list order, for the splits.
// All four take the account as ?1 and the shop as ?2 and select the list
// text (or '' where there is none) and the id:
//   unkeyed_from   rows without the text whose id is at least ?3;
//   unkeyed_until  the same, with an id below ?4;
//   keyed_from     rows with the text from the key (?3, ?4) on;
//   keyed_until    the same, below the key (?5, ?6).
//
// A list in another order (its text compared as it is and descending, say,
// or the rows without the text last), or kept in a table of its own, names
// its runs in that order with `runs` (account ?1, shop ?2, list ?3, which a
// table of one list may leave out; selecting keyed, sort_key, id and
// live_count, each part's first run ('', '') first within its part). Where
// ('', '') is not below the part's keys in that order, the part's first
// run is walked from the top with `keyed_top`, or `keyed_top_until` up to
// the next run's key (?3, ?4); both take the account ?1 and the shop ?2.
// Left empty, the runs come in the order described above.
struct ListRunsShape {
  std::string_view list;
  std::string_view unkeyed_from;
  std::string_view unkeyed_until;
  std::string_view keyed_from;
  std::string_view keyed_until;
  std::string_view runs = {};
  std::string_view keyed_top = {};
  std::string_view keyed_top_until = {};
};

// Where position `offset` of the list lies: the first key of its run, and
// how many live rows of the run come before it.
struct ListStart {
  bool keyed = false;
  std::string sort_key;
  std::string id;
  std::int64_t skip = 0;
};

// Which run holds position `offset` of a list, given the runs in list
// order and each run's live count (`count` projects it out of a run): the
// run's index and how many of its live rows come before the position.
// None when a count is negative or the counts do not add up to
// `live_total` (counts gone wrong, so no run can be trusted with the
// page), and when the position lies past them. Every list kept in runs
// finds its page's run this way.
struct RunHolding {
  std::size_t index = 0;
  std::int64_t skip = 0;
};

template <typename Runs, typename Count>
std::optional<RunHolding> run_holding(const Runs& runs, Count count, std::int64_t offset,
                                      std::int64_t live_total) {
  std::int64_t sum = 0;
  std::optional<RunHolding> at;
  std::size_t index = 0;
  for (const auto& run : runs) {
    const std::int64_t live = std::invoke(count, run);
    if (live < 0) return std::nullopt;
    if (!at && sum + live > offset) at = RunHolding{index, offset - sum};
    sum += live;
    ++index;
  }
  if (sum != live_total) return std::nullopt;
  return at;
}

// How one list reads the rows of a page. Both append the rows they read to
// the caller's page and answer how many they read.
struct ListPageReads {
  // At most `limit` rows from the first key of the run `start` names, the
  // first `start.skip` of them skipped, on to the end of the list.
  std::function<std::expected<std::int64_t, SyncErrorCode>(const ListStart& start,
                                                           std::int64_t limit)>
      from_run;
  // At most `limit` rows from the top of the list, the first `offset` of
  // them skipped: always right, and the slow way to a deep page.
  std::function<std::expected<std::int64_t, SyncErrorCode>(std::int64_t limit,
                                                           std::int64_t offset)>
      from_top;
};

// The page of at most `limit` rows at `offset` of the shop's list of
// `live_total` live rows, read into the caller's page by `reads`. It is
// read from the run that holds the offset when the runs add up to
// `live_total` and that run holds as many live rows as its count says;
// else, and for a page in the list's first run, it is walked from the top,
// which is always right. The check costs one walk of the run's keys: a row
// counted in a neighbouring run, which is how counts go wrong while still
// adding up, fails it whenever it would move the page. A seek that reads no
// row is walked again. Nothing is read when `offset` is at or past the end.
std::expected<void, SyncErrorCode> read_list_page(Database& db, const ListRunsShape& shape,
                                                  std::string_view account_id,
                                                  std::string_view shop_id, std::int64_t limit,
                                                  std::int64_t offset, std::int64_t live_total,
                                                  const ListPageReads& reads);

// Splits the shop's long runs of the list and folds its short ones (never
// the first run of either part). Runs inside the caller's write
// transaction, after a page of the list's rows was written. Database on a
// failed statement.
std::expected<void, SyncErrorCode> rebalance_list_runs(Database& db, const ListRunsShape& shape,
                                                       std::string_view account_id,
                                                       std::string_view shop_id);

}  // namespace qv::storage
