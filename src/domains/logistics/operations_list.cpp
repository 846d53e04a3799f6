#include "domains/logistics/operations_list.h"

#include <array>
#include <span>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/json.h"
#include "storage/access_guards.h"
#include "storage/account_paths.h"
#include "storage/row_readers.h"

namespace qv::logistics {
namespace {

using storage::Database;
using storage::Row;
using storage::RowResult;
using sync::SyncErrorCode;

// How one selected column becomes its member.
enum class Read : std::uint8_t {
  Required,  // text; NULL fails the page (id, last_synced_at)
  Text,      // text or null
  Flag,      // boolean: NULL and 0 are false, any other integer true
};

struct Column {
  std::string_view member;
  Read read;
};

// The members of each kind's item after "kind", one per selected column in
// statement order.
constexpr Column kWarehouseColumns[] = {
    {"id", Read::Required},          {"title", Read::Text}, {"vendorId", Read::Text},
    {"remoteUpdatedAt", Read::Text}, {"lastSyncedAt", Read::Required},
};
constexpr Column kTransportationColumns[] = {
    {"id", Read::Required},
    {"title", Read::Text},
    {"transportationType", Read::Text},
    {"isEnabled", Read::Flag},
    {"currency", Read::Text},
    {"baseCostDecimal", Read::Text},
    {"hasFreeShipping", Read::Flag},
    {"freeShippingLimitDecimal", Read::Text},
    {"supportsCod", Read::Flag},
    {"eta", Read::Text},
    {"logoReference", Read::Text},
    {"remoteUpdatedAt", Read::Text},
    {"lastSyncedAt", Read::Required},
};
constexpr Column kTransportationOrderColumns[] = {
    {"id", Read::Required},           {"status", Read::Text},        {"basketId", Read::Text},
    {"transportationId", Read::Text}, {"amountDecimal", Read::Text}, {"currency", Read::Text},
    {"scheduledAt", Read::Text},      {"sentAt", Read::Text},        {"deliveredAt", Read::Text},
    {"remoteUpdatedAt", Read::Text},  {"lastSyncedAt", Read::Required},
};
constexpr Column kLogisticProfileColumns[] = {
    {"id", Read::Required},
    {"profileType", Read::Text},
    {"remoteUpdatedAt", Read::Text},
    {"lastSyncedAt", Read::Required},
};
constexpr Column kBoxColumns[] = {
    {"id", Read::Required},          {"name", Read::Text},           {"lengthDecimal", Read::Text},
    {"widthDecimal", Read::Text},    {"heightDecimal", Read::Text},  {"weightDecimal", Read::Text},
    {"remoteUpdatedAt", Read::Text}, {"lastSyncedAt", Read::Required},
};
constexpr Column kBillColumns[] = {
    {"id", Read::Required},         {"billType", Read::Text},        {"orderType", Read::Text},
    {"status", Read::Text},         {"orderId", Read::Text},         {"hasPayment", Read::Flag},
    {"hasIssuedOrder", Read::Flag}, {"remoteUpdatedAt", Read::Text}, {"lastSyncedAt", Read::Required},
};
constexpr Column kTaxProfileColumns[] = {
    {"id", Read::Required},
    {"name", Read::Text},
    {"label", Read::Text},
    {"isEnabled", Read::Flag},
    {"pricesIncludeTax", Read::Flag},
    {"taxesShipping", Read::Flag},
    {"usesFixedRates", Read::Flag},
    {"iconReference", Read::Text},
    {"remoteUpdatedAt", Read::Text},
    {"lastSyncedAt", Read::Required},
};
constexpr Column kVatColumns[] = {
    {"id", Read::Required},        {"label", Read::Text},           {"vatId", Read::Text},
    {"profileId", Read::Text},     {"remoteUpdatedAt", Read::Text}, {"lastSyncedAt", Read::Required},
};
constexpr Column kValuationColumns[] = {
    {"id", Read::Required},
    {"title", Read::Text},
    {"remoteUpdatedAt", Read::Text},
    {"lastSyncedAt", Read::Required},
};
constexpr Column kBasketItemReturnColumns[] = {
    {"id", Read::Required},    {"state", Read::Text},    {"itemId", Read::Text},
    {"hasImage", Read::Flag},  {"hasVideo", Read::Flag}, {"hasVoice", Read::Flag},
    {"remoteUpdatedAt", Read::Text}, {"lastSyncedAt", Read::Required},
};

// The statements of each kind. Tables, filters, columns and orders are fixed
// texts: nothing from the request ever reaches the SQL. Every order ends in
// the id, so a page boundary never splits or repeats rows of equal keys, and
// each has an index to walk (storage/schema/operations_lists.cpp) instead of
// sorting the shop's rows for every page.
#define QV_LIVE " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
#define QV_ALL " WHERE account_id = ? AND shop_id = ?"
#define QV_PAGE " LIMIT ? OFFSET ?"
// The rows from a run's first key (?5, ?6) on, as a range of the index.
// Numbered, since a bare ? after ?6 would take 7.
#define QV_SEEK_PAGE " LIMIT ?3 OFFSET ?4"
#define QV_FROM_RUN(time)                                                      \
  " AND COALESCE(" time ", '') <= ?5 AND NOT (COALESCE(" time ", '') = ?5"     \
  " AND id > ?6)"
// The totals are kept by triggers as rows change (operations_list_counts); a
// shop without a row has none.
#define QV_KEPT(table)                                                          \
  "SELECT COALESCE((SELECT live FROM operations_list_counts"                    \
  " WHERE account_id = ? AND shop_id = ? AND table_name = '" table "'), 0)"

// The two lists that grow with the orders (shipments, bills) are cut into
// runs (list_seek_runs, named as the kind) so a deep page seeks to the run
// holding its offset: `seek_sql` is the page from a run's first key on
// (?5 the time, ?6 the id), ?4 then counting the rows skipped inside it.
struct KindStatements {
  std::string_view name;
  std::string_view count_sql;
  std::string_view page_sql;
  std::span<const Column> columns;
  std::string_view seek_sql = {};
};

constexpr std::array<KindStatements, kOperationsKindCount> kKinds{{
    {"warehouses", QV_KEPT("warehouse_projections"),
     "SELECT id, title, vendor_id, remote_updated_at, last_synced_at FROM warehouse_projections"
     QV_LIVE " ORDER BY title COLLATE NOCASE, id" QV_PAGE,
     kWarehouseColumns},
    {"transportations", QV_KEPT("transportation_projections"),
     "SELECT id, title, transportation_type, is_enabled, currency, base_cost_decimal,"
     " has_free_shipping, free_shipping_limit_decimal, supports_cod, eta, logo_reference,"
     " remote_updated_at, last_synced_at FROM transportation_projections"
     QV_LIVE " ORDER BY title COLLATE NOCASE, id" QV_PAGE,
     kTransportationColumns},
    // Unscheduled shipments last, newest scheduled first.
    {"transportation-orders", QV_KEPT("transportation_order_projections"),
     "SELECT id, status, basket_id, transportation_id, amount_decimal, currency, scheduled_at,"
     " sent_at, delivered_at, remote_updated_at, last_synced_at FROM transportation_order_projections"
     QV_LIVE " ORDER BY COALESCE(scheduled_at, '') DESC, id DESC" QV_PAGE,
     kTransportationOrderColumns,
     "SELECT id, status, basket_id, transportation_id, amount_decimal, currency, scheduled_at,"
     " sent_at, delivered_at, remote_updated_at, last_synced_at FROM transportation_order_projections"
     QV_LIVE QV_FROM_RUN("scheduled_at") " ORDER BY COALESCE(scheduled_at, '') DESC, id DESC" QV_SEEK_PAGE},
    {"logistic-profiles", QV_KEPT("logistic_profile_projections"),
     "SELECT id, profile_type, remote_updated_at, last_synced_at FROM logistic_profile_projections"
     QV_LIVE " ORDER BY profile_type COLLATE NOCASE, id" QV_PAGE,
     kLogisticProfileColumns},
    {"boxes", QV_KEPT("box_projections"),
     "SELECT id, name, length_decimal, width_decimal, height_decimal, weight_decimal,"
     " remote_updated_at, last_synced_at FROM box_projections"
     QV_LIVE " ORDER BY name COLLATE NOCASE, id" QV_PAGE,
     kBoxColumns},
    // Newest created first, those without a creation time last.
    {"bills", QV_KEPT("bill_projections"),
     "SELECT id, bill_type, order_type, status, order_id, has_payment, has_issued_order,"
     " remote_updated_at, last_synced_at FROM bill_projections"
     QV_LIVE " ORDER BY COALESCE(remote_created_at, '') DESC, id DESC" QV_PAGE,
     kBillColumns,
     "SELECT id, bill_type, order_type, status, order_id, has_payment, has_issued_order,"
     " remote_updated_at, last_synced_at FROM bill_projections"
     QV_LIVE QV_FROM_RUN("remote_created_at")
     " ORDER BY COALESCE(remote_created_at, '') DESC, id DESC" QV_SEEK_PAGE},
    // The tax profile and VAT override tables keep no deletion mark: a
    // record the platform deletes leaves the table, so every row is live.
    {"tax-profiles", QV_KEPT("tax_profile_projections"),
     "SELECT id, name, label, is_enabled, prices_include_tax, taxes_shipping, uses_fixed_rates,"
     " icon_reference, remote_updated_at, last_synced_at FROM tax_profile_projections"
     QV_ALL " ORDER BY name COLLATE NOCASE, id" QV_PAGE,
     kTaxProfileColumns},
    {"vats", QV_KEPT("vat_override_projections"),
     "SELECT id, label, vat_id, profile_id, remote_updated_at, last_synced_at"
     " FROM vat_override_projections" QV_ALL " ORDER BY label COLLATE NOCASE, id" QV_PAGE,
     kVatColumns},
    {"valuations", QV_KEPT("valuation_projections"),
     "SELECT id, title, remote_updated_at, last_synced_at FROM valuation_projections"
     QV_LIVE " ORDER BY title COLLATE NOCASE, id" QV_PAGE,
     kValuationColumns},
    {"basket-item-returns", QV_KEPT("basket_item_return_projections"),
     "SELECT id, state, item_id, has_image, has_video, has_voice, remote_updated_at, last_synced_at"
     " FROM basket_item_return_projections"
     QV_LIVE " ORDER BY COALESCE(remote_created_at, '') DESC, id DESC" QV_PAGE,
     kBasketItemReturnColumns},
}};

#undef QV_LIVE
#undef QV_ALL
#undef QV_PAGE
#undef QV_FROM_RUN
#undef QV_SEEK_PAGE
#undef QV_KEPT

// A list's runs in list order: its first run ('', '') first, then time
// and id descending.
constexpr std::string_view kRunsSql =
    "SELECT sort_key, id, live_count FROM list_seek_runs"
    " WHERE account_id = ?1 AND shop_id = ?2 AND list = ?3"
    " ORDER BY id <> '', sort_key DESC, id DESC";

const KindStatements& statements(OperationsKind kind) noexcept {
  return kKinds[static_cast<std::size_t>(kind)];
}

// One item of the list: {"kind", then one member per column}. A column that
// does not read as its type fails the whole answer.
RowResult<void> write_item(json::Writer& w, const KindStatements& sql, const Row& row) {
  w.begin_object();
  w.member("kind", sql.name);
  for (std::size_t i = 0; i < sql.columns.size(); ++i) {
    const Column& column = sql.columns[i];
    const int index = static_cast<int>(i);
    switch (column.read) {
      case Read::Required: {
        QV_TRY(const std::string_view value, storage::row_text_view(row, index));
        w.member(column.member, value);
        break;
      }
      case Read::Text: {
        QV_TRY(const std::optional<std::string_view> value,
               storage::row_optional_text_view(row, index));
        w.optional_member(column.member, value);
        break;
      }
      case Read::Flag: {
        QV_TRY(const bool value, storage::row_optional_flag(row, index));
        w.member(column.member, value);
        break;
      }
    }
  }
  w.end_object();
  return {};
}

// Where the page at an offset starts: the first key of the run holding it
// and how many of the run's rows come before it.
struct RunStart {
  std::string sort_key;
  std::string id;
  std::int64_t skip = 0;
};

// The run holding position `offset` of a kind cut into runs, when its runs
// add up to the kept total; none otherwise (a kind without runs, counts gone
// wrong, the first position), and the page then walks the index from the
// top, which is always right.
std::expected<std::optional<RunStart>, SyncErrorCode> locate_run(Database& db, const KindStatements& sql,
                                                                 std::string_view account_id,
                                                                 std::string_view shop_id,
                                                                 std::uint64_t offset,
                                                                 std::int64_t total) {
  if (sql.seek_sql.empty() || offset == 0) return std::optional<RunStart>{};
  auto stmt = db.prepare_cached(kRunsSql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  stmt->bind_all(account_id, shop_id, sql.name);
  std::optional<RunStart> start;
  std::int64_t sum = 0;
  const auto at = static_cast<std::int64_t>(offset);
  for (;;) {
    auto step = stmt->step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == storage::StepResult::Done) break;
    const Row row = stmt->row();
    QV_TRY(const std::int64_t count, storage::row_integer(row, 2));
    if (count < 0) return std::optional<RunStart>{};
    if (!start && sum + count > at) {
      RunStart run;
      QV_TRY(run.sort_key, storage::row_text(row, 0));
      QV_TRY(run.id, storage::row_text(row, 1));
      run.skip = at - sum;
      start = std::move(run);
    }
    sum += count;
  }
  if (sum != total) return std::optional<RunStart>{};
  return start;
}

std::expected<std::uint32_t, SyncErrorCode> page_limit(std::optional<std::uint32_t> limit) noexcept {
  const std::uint32_t value = limit.value_or(kDefaultOperationsPageLimit);
  if (value < 1 || value > kMaxOperationsPageLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  return value;
}

}  // namespace

std::optional<OperationsKind> operations_kind_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].name == name) return static_cast<OperationsKind>(i);
  }
  return std::nullopt;
}

std::string_view operations_kind_name(OperationsKind kind) noexcept { return statements(kind).name; }

std::string_view operations_count_sql(OperationsKind kind) noexcept { return statements(kind).count_sql; }

std::string_view operations_page_sql(OperationsKind kind) noexcept { return statements(kind).page_sql; }

std::string_view operations_seek_page_sql(OperationsKind kind) noexcept { return statements(kind).seek_sql; }

std::expected<std::string, SyncErrorCode> read_local_operations(Database& db,
                                                                std::string_view account_id,
                                                                std::string_view shop_id,
                                                                OperationsKind kind,
                                                                std::uint32_t limit,
                                                                std::uint32_t offset) {
  const KindStatements& sql = statements(kind);
  // The guards, the count and the page see one snapshot, so a sync page
  // committing in between cannot make the total disagree with the items.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  const std::array<std::string_view, 1> resource{sql.name};
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id,
                                                       std::span<const std::string_view>(resource)));

  auto count = db.prepare_cached(sql.count_sql);
  if (!count) return std::unexpected(SyncErrorCode::Database);
  count->bind_all(account_id, shop_id);
  QV_TRY(const std::int64_t total,
         storage::read_one_row(*count, [](const Row& row) { return storage::row_integer(row, 0); }));
  if (total < 0) return std::unexpected(SyncErrorCode::Database);

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("kind", sql.name);
  w.member("total", static_cast<std::uint64_t>(total));
  w.member("limit", std::uint64_t{limit});
  w.member("offset", std::uint64_t{offset});
  w.key("items").begin_array();
  // Past the end there is nothing to read.
  if (offset < static_cast<std::uint64_t>(total)) {
    QV_TRY(const std::optional<RunStart> start, locate_run(db, sql, account_id, shop_id, offset, total));
    // The list's first run starts at the top: the plain page skips its rows.
    const bool seek = start && !start->id.empty();
    auto page = db.prepare_cached(seek ? sql.seek_sql : sql.page_sql);
    if (!page) return std::unexpected(SyncErrorCode::Database);
    if (seek) {
      page->bind_all(account_id, shop_id, static_cast<std::int64_t>(limit), start->skip,
                     std::string_view(start->sort_key), std::string_view(start->id));
    } else {
      page->bind_all(account_id, shop_id, static_cast<std::int64_t>(limit),
                     start ? start->skip : static_cast<std::int64_t>(offset));
    }
    for (;;) {
      auto step = page->step();
      if (!step) return std::unexpected(SyncErrorCode::Database);
      if (*step == storage::StepResult::Done) break;
      if (!write_item(w, sql, page->row())) return std::unexpected(SyncErrorCode::Database);
    }
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> local_operations(const OperationsCommandServices& services,
                                                           const sync::LocalOperationsPageRequest& request,
                                                           std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  const std::optional<OperationsKind> kind = operations_kind_from_name(request.kind);
  if (!kind) return std::unexpected(SyncErrorCode::InvalidRequest);
  // The bounds are checked once the slot is held, so a refused slot answers
  // first; the database is opened only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const std::uint32_t limit, page_limit(request.limit));
  const std::uint32_t offset = request.offset.value_or(0);
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  sync::LocalCommandScope scope(std::move(slot), {}, std::move(lease.store), std::move(lease.ticket));
  return read_local_operations(scope.database(), account_id, shop_id, *kind, limit, offset);
}

}  // namespace qv::logistics
