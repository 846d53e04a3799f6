/*
 * Answers one page of a shop's live orders and writes it as JSON. read_local_orders_page works in
 * one snapshot: it reads the total, finds the run holding the offset, picks the page's keys and
 * joins each order to its kept JSON texts, rebuilding from the tables the orders that have none.
 * Pending local changes are laid over the records last, so they do not enter the kept texts. Once
 * the snapshot is over, rebuilt texts are stored if the write lock is free.
 * write_local_orders_page sets the kept texts between the members a call may change.
 */
#include "domains/orders/order_list.h"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/json.h"
#include "domains/orders/order_detail_reads.h"
#include "domains/orders/order_records.h"
#include "storage/access_guards.h"
#include "storage/statement_steps.h"

namespace qv::orders {
namespace {

using storage::ColumnType;
using storage::Row;
using storage::RowResult;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// ---- Statements ------------------------------------------------------------
//
// The filter and order follow idx_order_projections_v2_active_placed. The
// page's keys are chosen first, on the index alone, so the joins run for
// the rows of the page only and never for the rows an offset skips. The
// keys are the rows' rowids, which every index entry carries: each row is
// then one step into the table instead of one into its key's index and one
// into the table.

#define QV_LIVE_ORDERS " WHERE o.account_id = ?1 AND o.shop_id = ?2 AND o.deleted_at IS NULL"
// COALESCE is needed because a NULL status compared with 'open' gives NULL, and WHERE would then
// drop the row. With it, an order without a status counts as not open and is listed.
#define QV_NOT_OPEN " AND COALESCE(o.status, '') <> 'open'"
// `filter` is pasted between string literals, so it must itself be a literal: "" or one that
// starts with a space and AND. ?3 is the limit and ?4 the rows to skip. SQLite does not reorder
// the two sides of a CROSS JOIN, so the page's keys stay the outer loop and the rows can arrive in
// list order without a sort.
#define QV_PAGE_KEYS(filter)                                                          \
  " FROM (SELECT o.rowid AS rid FROM order_projections_v2 AS o" QV_LIVE_ORDERS filter \
  " ORDER BY o.placed_at DESC, o.id LIMIT ?3 OFFSET ?4) AS page"                     \
  " CROSS JOIN order_projections_v2 AS o"
// The page from a run's first key on (list_seek_runs): the placed orders
// from (?5, ?6) in list order, then the unplaced ones from id ?7. A run of
// the unplaced part binds ?5 NULL, which leaves the first arm empty; a run
// of the placed part binds ?7 ''. Each arm is a range of the index, so ?4
// counts only the rows skipped inside the run.
#define QV_SEEK_KEYS(filter)                                                          \
  " FROM (SELECT rid FROM (SELECT o.rowid AS rid FROM order_projections_v2 AS o" QV_LIVE_ORDERS \
  filter " AND o.placed_at <= ?5 AND NOT (o.placed_at = ?5 AND o.id < ?6)"            \
  " ORDER BY o.placed_at DESC, o.id LIMIT ?3 + ?4)"                                   \
  " UNION ALL SELECT rid FROM (SELECT o.rowid AS rid FROM order_projections_v2 AS o" \
  QV_LIVE_ORDERS filter " AND o.placed_at IS NULL AND o.id >= ?7"                     \
  " ORDER BY o.id LIMIT ?3 + ?4)"                                                     \
  " LIMIT ?3 OFFSET ?4) AS page"                                                      \
  " CROSS JOIN order_projections_v2 AS o"
// An order as the tables give it, the columns numbered as map_order_row
// reads them.
#define QV_FULL_COLUMNS                                                                \
  "SELECT o.id, o.reference, o.order_type, o.status, o.payment_status,"                \
  " o.fulfillment_status, o.amount_decimal, o.discount_decimal,"                       \
  " o.delivery_price_decimal, o.tax_decimal, o.tax_shipping_decimal, o.tax_included,"  \
  " o.currency, o.channel, o.stack, o.customer_id, o.subscription_id,"                 \
  " o.reject_reason, o.rejected_at, o.withdrawn, o.withdrawn_at, o.delivered_at,"      \
  " o.destination_country, o.destination_state, o.destination_city, o.is_pickup,"      \
  " o.item_count, o.placed_at, o.remote_updated_at, o.last_synced_at,"                 \
  " c.name_masked, COALESCE(c.email_masked, o.guest_email_masked), o.user_id,"         \
  " o.chat_message_count, o.chat_awaiting_reply, o.chat_last_at, o.payment_rail,"      \
  " c.buyer_identity_secure_payload, c.buyer_identity_secure_key_version,"             \
  " o.secure_payload, o.secure_key_version,"                                           \
  " o.discount_code_id, dc.title, o.coupon_id, cp.title, o.lottery_id, lt.title,"      \
  " o.affiliate_id, o.campaign_link_id, o.club_level,"                                 \
  " ods.customer_wallet_paid_decimal, ods.customer_wallet_currency,"                   \
  " ods.gift_card_paid_decimal, ods.gift_card_currency,"                               \
  " ods.customer_payment_decimal, ods.customer_payment_currency,"                      \
  " ods.quorvane_fee_decimal, ods.quorvane_fee_currency,"                              \
  " ods.settlement_complete,"                                                          \
  " ods.card_brand, ods.card_tail, ods.card_country, ods.card_bank, ods.card_network," \
  " ods.card_blockchain, ods.payment_method"
// The deletion marks and keys stand in the ON clauses, not in WHERE: an order whose customer,
// code, coupon or lottery is deleted or missing still comes back, with NULL in the joined columns.
// In WHERE the same tests would drop the order itself.
#define QV_FULL_JOINS                                                                  \
  " LEFT JOIN customer_projections AS c ON c.account_id = o.account_id"               \
  " AND c.shop_id = o.shop_id AND c.id = o.customer_id AND c.deleted_at IS NULL"       \
  " LEFT JOIN discount_code_projections AS dc ON dc.account_id = o.account_id"         \
  " AND dc.shop_id = o.shop_id AND dc.id = o.discount_code_id AND dc.deleted_at IS NULL" \
  " LEFT JOIN coupon_projections AS cp ON cp.account_id = o.account_id"                \
  " AND cp.shop_id = o.shop_id AND cp.id = o.coupon_id AND cp.deleted_at IS NULL"      \
  " LEFT JOIN lottery_projections AS lt ON lt.account_id = o.account_id"               \
  " AND lt.shop_id = o.shop_id AND lt.id = o.lottery_id AND lt.deleted_at IS NULL"     \
  " LEFT JOIN order_detail_snapshots AS ods ON ods.account_id = o.account_id"          \
  " AND ods.shop_id = o.shop_id AND ods.order_id = o.id"
// A page's order with its kept row (map_kept_row): the order row gives what
// a call may change or opens, the kept row the rest. An order without one
// is read again through the statement above.
#define QV_PAGE_COLUMNS                                                                 \
  "SELECT o.id, o.reference, o.order_type, o.status, o.payment_status,"                 \
  " o.fulfillment_status, o.customer_id, o.user_id, o.reject_reason, o.placed_at,"      \
  " o.remote_updated_at, o.secure_payload, o.secure_key_version,"                       \
  " f.customer_name_masked, f.customer_email_masked,"                                   \
  " f.buyer_identity_secure_payload, f.buyer_identity_secure_key_version,"              \
  " f.amount_json, f.rejected_at_json, f.placed_at_json, f.details_json"
// A rowid can be used again after a delete, so the kept row must also name the same account, shop
// and order; otherwise it does not match and the order is rebuilt. The text ends with the WHERE
// that ties `o` to the page's keys, so only an ORDER BY can follow it.
#define QV_PAGE_JOINS                                                                   \
  " LEFT JOIN order_list_fragments AS f ON f.order_rowid = o.rowid"                     \
  " AND f.account_id = o.account_id AND f.shop_id = o.shop_id AND f.order_id = o.id"    \
  " WHERE o.rowid = page.rid"

// The totals are kept by triggers as orders change (order_list_counts); a
// shop without a row has never held a live order.
constexpr std::string_view kTotalSql =
    "SELECT COALESCE((SELECT live_not_open FROM order_list_counts"
    " WHERE account_id = ?1 AND shop_id = ?2), 0)";
constexpr std::string_view kTotalWithOpenSql =
    "SELECT COALESCE((SELECT live FROM order_list_counts"
    " WHERE account_id = ?1 AND shop_id = ?2), 0)";
// The four page statements share one column list and differ in their keys and the status filter,
// so map_kept_row reads the rows of each of them with the same numbering.
constexpr std::string_view kPageSql = QV_PAGE_COLUMNS QV_PAGE_KEYS(QV_NOT_OPEN) QV_PAGE_JOINS;
constexpr std::string_view kPageWithOpenSql = QV_PAGE_COLUMNS QV_PAGE_KEYS("") QV_PAGE_JOINS;
// Both arms fetch up to ?3 + ?4 keys because the outer LIMIT and OFFSET apply to their union. With
// a limit of 50 and 3 rows to skip, each arm may give 53; if the placed arm has just 10, 3 are
// skipped, 7 are used and the unplaced arm fills the other 43.
constexpr std::string_view kSeekPageSql = QV_PAGE_COLUMNS QV_SEEK_KEYS(QV_NOT_OPEN) QV_PAGE_JOINS;
constexpr std::string_view kSeekPageWithOpenSql = QV_PAGE_COLUMNS QV_SEEK_KEYS("") QV_PAGE_JOINS;
// The page's keys come in list order, and the lookups keep it: the sort
// (which copies every column of every row, the sealed parts included) is
// asked for only when a read finds the rows otherwise (read_page_rows).
constexpr std::string_view kPageOrder = "\nORDER BY o.placed_at DESC, o.id";
constexpr std::string_view kSortedPageSql = SortedTwin<kPageSql, kPageOrder>::text;
constexpr std::string_view kSortedPageWithOpenSql = SortedTwin<kPageWithOpenSql, kPageOrder>::text;
constexpr std::string_view kSortedSeekPageSql = SortedTwin<kSeekPageSql, kPageOrder>::text;
constexpr std::string_view kSortedSeekPageWithOpenSql = SortedTwin<kSeekPageWithOpenSql, kPageOrder>::text;

// The list's runs in list order: the placed part first, each part's first
// run ('', '') first within it, then placing time descending and id.
constexpr std::string_view kRunsSql =
    "SELECT keyed, sort_key, id, live_count FROM list_seek_runs"
    " WHERE account_id = ?1 AND shop_id = ?2 AND list = ?3"
    " ORDER BY keyed DESC, id <> '', sort_key DESC, id";
constexpr std::string_view kRunsList = "orders";
constexpr std::string_view kNotOpenRunsList = "orders-not-open";

#undef QV_LIVE_ORDERS
#undef QV_NOT_OPEN
#undef QV_PAGE_KEYS
#undef QV_SEEK_KEYS
// The live orders of ?3 (a JSON array of their ids) as the tables give
// them, in no particular order, each with its rowid (column 66).
constexpr std::string_view kOrdersByIdSql =
    QV_FULL_COLUMNS ", o.rowid FROM json_each(?3) AS page CROSS JOIN order_projections_v2 AS o" QV_FULL_JOINS
    " WHERE o.account_id = ?1 AND o.shop_id = ?2 AND o.id = page.value AND o.deleted_at IS NULL";

#undef QV_PAGE_COLUMNS
#undef QV_PAGE_JOINS
#undef QV_FULL_COLUMNS
#undef QV_FULL_JOINS

// A checkpoint without a success time gives no row and so no watermark, and items_complete then
// answers false for each order of the page.
constexpr std::string_view kItemsWatermarkSql =
    "SELECT last_remote_updated_at"
    " FROM sync_checkpoints"
    " WHERE account_id = ? AND shop_id = ? AND resource = 'basket-items'"
    " AND last_success_at IS NOT NULL";

// The pending changes of the page's orders (?3, a JSON array of their ids):
// a shop may hold many, a page needs a few.
constexpr std::string_view kPendingChangesSql =
    "SELECT w.order_id, w.based_on_remote_updated_at, w.delivery_state, w.status, w.reject_reason"
    " FROM json_each(?3) AS page"
    " CROSS JOIN order_local_writes AS w"
    " WHERE w.account_id = ?1 AND w.shop_id = ?2 AND w.order_id = page.value";

// Replaces the order's row and any row kept under its rowid for another
// order.
constexpr std::string_view kKeepFragmentSql =
    "INSERT OR REPLACE INTO order_list_fragments (order_rowid, account_id, shop_id, order_id,"
    " customer_name_masked, customer_email_masked, buyer_identity_secure_payload,"
    " buyer_identity_secure_key_version, amount_json, rejected_at_json, placed_at_json, details_json)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

constexpr std::array<std::string_view, 2> kGuardedResources{"baskets", "basket-items"};

// ---- Column rules of the page query ------------------------------------------

// INTEGER; NULL, 0 and negative values give 0; another class fails.
RowResult<std::uint64_t> column_count(const Row& row, int index) {
  return storage::row_count_or_zero(row, index);
}

// INTEGER or NULL; another class fails.
RowResult<std::optional<std::int64_t>> column_optional_integer(const Row& row, int index) {
  if (!row.in_range(index)) return database_error();
  switch (row.type(index)) {
    case ColumnType::Null: return std::optional<std::int64_t>{};
    case ColumnType::Integer: return std::optional<std::int64_t>(row.integer(index));
    default: return database_error();
  }
}

// A BLOB of 1..max bytes; NULL, an empty or a longer blob is absent;
// another class fails.
RowResult<std::optional<storage::Bytes>> column_sealed_blob(const Row& row, int index,
                                                            std::size_t max_bytes) {
  if (!row.in_range(index)) return database_error();
  switch (row.type(index)) {
    case ColumnType::Null: return std::optional<storage::Bytes>{};
    case ColumnType::Blob: {
      const storage::ByteView bytes = row.blob(index);
      // An empty or oversized blob does not fail the page: the order is still listed, without that
      // sealed part. The bytes are copied because the row's view belongs to the statement, which
      // steps on to the next row.
      if (bytes.empty() || bytes.size() > max_bytes) return std::optional<storage::Bytes>{};
      return std::optional<storage::Bytes>(storage::Bytes(bytes.begin(), bytes.end()));
    }
    default: return database_error();
  }
}

// INTEGER in 0..2^32-1; NULL or a value outside is absent; another class
// fails.
RowResult<std::optional<std::uint32_t>> column_key_version(const Row& row, int index) {
  return storage::row_optional_u32(row, index);
}

RowResult<bool> column_flag_or_false(const Row& row, int index) {
  QV_TRY(const std::optional<bool> value, column_optional_flag(row, index));
  return value.value_or(false);
}

// ---- The page ----------------------------------------------------------------

using PendingChanges = std::map<std::string, PendingOrderChange, std::less<>>;

std::expected<std::optional<std::string>, SyncErrorCode> read_items_watermark(
    storage::Database& db, std::string_view account_id, std::string_view shop_id) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kItemsWatermarkSql));
  stmt.bind_all(account_id, shop_id);
  QV_TRY(const auto row, storage::read_optional_row(stmt, [](const Row& r) {
           return column_optional_text(r, 0);
         }));
  // Two kinds of missing end the same way here: no checkpoint row, and a row whose timestamp is
  // NULL. Both give none, which counts the lines as incomplete.
  if (!row) return std::optional<std::string>{};
  return *row;
}

// Loads the changes of the page's ids, keyed by order id for the lookup in read_page_in_snapshot.
// An order without a change is not in the map, and a column of the wrong class ends the read with
// Database.
std::expected<PendingChanges, SyncErrorCode> read_pending_changes(storage::Database& db,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id,
                                                                  std::string_view ids_json) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kPendingChangesSql));
  stmt.bind_all(account_id, shop_id, ids_json);
  PendingChanges changes;
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    const Row row = stmt.row();
    QV_TRY(std::string order_id, column_required_text(row, 0));
    PendingOrderChange pending;
    QV_TRY(pending.based_on_remote_updated_at, column_optional_text(row, 1));
    QV_TRY(pending.change.delivery_state, column_optional_text(row, 2));
    QV_TRY(pending.change.status, column_optional_text(row, 3));
    QV_TRY(pending.change.reject_reason, column_optional_text(row, 4));
    changes.insert_or_assign(std::move(order_id), std::move(pending));
  }
  return changes;
}

// Gives the kept counter of the list asked for. The value becomes the page's total and is also
// what locate_run compares the runs with, so both have to come from the same snapshot.
std::expected<std::uint64_t, SyncErrorCode> read_total(storage::Database& db, std::string_view account_id,
                                                       std::string_view shop_id, bool include_open) {
  QV_TRY(storage::Statement stmt,
         storage::prepare_statement(db, include_open ? kTotalWithOpenSql : kTotalSql));
  stmt.bind_all(account_id, shop_id);
  QV_TRY(const std::int64_t total, storage::read_one_row(stmt, [](const Row& r) {
           return storage::row_integer(r, 0);
         }));
  // The cast to unsigned would turn -1 into a huge total, so a negative counter fails instead.
  if (total < 0) return database_error();
  return static_cast<std::uint64_t>(total);
}

// The lines count as complete when the order's last remote change is not later than the watermark;
// equal texts pass. The comparison is by text, so it relies on both timestamps having the same
// format. Without a watermark the answer is false even for an order with no change time, because
// that test comes first.
bool items_complete(const std::optional<std::string>& watermark,
                    const std::optional<std::string>& remote_updated_at) {
  if (!watermark) return false;
  if (!remote_updated_at) return true;
  return *remote_updated_at <= *watermark;
}

// Where a statement has the columns a call works with: the ones the pending
// change, `itemsComplete` and the opening read or change, and the sealed
// inputs.
struct CallColumns {
  // Two statements number the same columns differently, so read_call_columns takes the positions
  // from one of the two tables below. The tables are filled by position: a new member needs its
  // index at the same place in both, and a changed select list needs its table changed with it.
  int id, reference, order_type, status, payment_status, fulfillment_status, customer_id, user_id,
      reject_reason, placed_at, remote_updated_at, order_envelope, order_key_version, customer_name,
      customer_email, identity_envelope, identity_key_version;
};
constexpr CallColumns kFullCallColumns{0, 1, 2, 3, 4, 5, 15, 32, 17, 27, 28, 39, 40, 30, 31, 37, 38};
// Here the select list follows the order of the members, so the positions run from 0 to 16; the
// four kept texts come right behind them, at 17 to 20.
constexpr CallColumns kKeptCallColumns{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Reads the part of a record that both row mappers share. The first bad column ends it with
// Database and leaves the record half filled, so the callers drop it on failure. Of these columns
// only the id has to be present; an oversized envelope or a key version out of range comes back as
// none.
std::expected<void, SyncErrorCode> read_call_columns(const Row& row, const CallColumns& at, LocalOrderRecord& r) {
  QV_TRY(r.id, column_required_text(row, at.id));
  QV_TRY(r.reference, column_optional_text(row, at.reference));
  QV_TRY(r.order_type, column_optional_text(row, at.order_type));
  QV_TRY(r.status, column_optional_text(row, at.status));
  QV_TRY(r.payment_status, column_optional_text(row, at.payment_status));
  QV_TRY(r.fulfillment_status, column_optional_text(row, at.fulfillment_status));
  QV_TRY(r.customer_id, column_optional_text(row, at.customer_id));
  QV_TRY(r.user_id, column_optional_text(row, at.user_id));
  QV_TRY(r.reject_reason, column_optional_text(row, at.reject_reason));
  QV_TRY(r.placed_at, column_optional_text(row, at.placed_at));
  QV_TRY(r.remote_updated_at, column_optional_text(row, at.remote_updated_at));
  QV_TRY(r.order_part.envelope, column_sealed_blob(row, at.order_envelope, kOrderPartEnvelopeMaxBytes));
  QV_TRY(r.order_part.key_version, column_key_version(row, at.order_key_version));
  QV_TRY(r.customer_name, column_optional_text(row, at.customer_name));
  QV_TRY(r.customer_email, column_optional_text(row, at.customer_email));
  QV_TRY(r.buyer_identity.envelope, column_sealed_blob(row, at.identity_envelope, kBuyerIdentityEnvelopeMaxBytes));
  QV_TRY(r.buyer_identity.key_version, column_key_version(row, at.identity_key_version));
  return {};
}

// One row of the page query in the record, columns as numbered in the
// select list.
// The pending change is applied afterwards (read_local_orders_page).
RowResult<LocalOrderRecord> map_order_row(const Row& row,
                                          const std::optional<std::string>& items_watermark) {
  LocalOrderRecord r;
  QV_TRY_VOID(read_call_columns(row, kFullCallColumns, r));
  QV_TRY(r.amount_decimal, column_required_text(row, 6));
  QV_TRY(r.amount, parse_money_text(r.amount_decimal));
  QV_TRY(r.currency, column_optional_text(row, 12));

  // The order's currency must already be in the record, since a settlement amount is taken only
  // when its own currency equals it. The pairs go by position from column 50 to 57, each amount
  // followed by its currency.
  QV_TRY(const SettlementAmount wallet, read_settlement_amount(row, 50, 51, r.currency));
  QV_TRY(const SettlementAmount gift_card, read_settlement_amount(row, 52, 53, r.currency));
  QV_TRY(const SettlementAmount payment, read_settlement_amount(row, 54, 55, r.currency));
  QV_TRY(const SettlementAmount fee, read_settlement_amount(row, 56, 57, r.currency));
  r.customer_wallet_paid = wallet.amount;
  r.gift_card_paid = gift_card.amount;
  r.customer_payment = payment.amount;
  r.quorvane_fee = fee.amount;
  QV_TRY(const std::optional<bool> complete, column_optional_flag(row, 58));
  // An order without a snapshot, or with a NULL flag in it, leaves settlement_complete as none
  // rather than false. A set flag is not enough for true: one amount in another currency makes it
  // false, since that amount is missing from the answer.
  if (complete) {
    r.settlement_complete = *complete && wallet.consistent && gift_card.consistent &&
                            payment.consistent && fee.consistent;
  }

  LocalOrderCard card;
  QV_TRY(card.brand, column_optional_text(row, 59));
  QV_TRY(card.tail, column_optional_text(row, 60));
  QV_TRY(card.country, column_optional_text(row, 61));
  QV_TRY(card.bank, column_optional_text(row, 62));
  QV_TRY(card.network, column_optional_text(row, 63));
  QV_TRY(const std::optional<bool> blockchain, column_optional_flag(row, 64));
  QV_TRY(card.method, column_optional_text(row, 65));
  // With no card column set the record has no card at all, instead of one with empty members. A
  // stored blockchain flag of 0 does count as present, because the test asks whether the optional
  // holds a value, not what the value is.
  if (card.brand || card.tail || card.country || card.bank || card.network || blockchain ||
      card.method) {
    card.blockchain = blockchain.value_or(false);
    r.card = std::move(card);
  }

  QV_TRY(r.discount, column_money(row, 7));
  QV_TRY(r.delivery_price, column_money(row, 8));
  QV_TRY(r.tax, column_money(row, 9));
  QV_TRY(r.tax_shipping, column_money(row, 10));
  QV_TRY(r.tax_included, column_optional_flag(row, 11));
  QV_TRY(r.channel, column_optional_text(row, 13));
  QV_TRY(r.stack, column_optional_integer(row, 14));
  QV_TRY(r.subscription_id, column_optional_text(row, 16));
  QV_TRY(r.rejected_at, column_optional_text(row, 18));
  QV_TRY(r.withdrawn, column_flag_or_false(row, 19));
  QV_TRY(r.withdrawn_at, column_optional_text(row, 20));
  QV_TRY(r.delivered_at, column_optional_text(row, 21));
  QV_TRY(r.destination_country, column_optional_text(row, 22));
  QV_TRY(const std::optional<std::string> state, column_optional_text(row, 23));
  QV_TRY(const std::optional<std::string> city, column_optional_text(row, 24));
  r.destination = compose_destination(state, city);
  QV_TRY(r.is_pickup, column_optional_flag(row, 25));
  QV_TRY(r.item_count, column_count(row, 26));
  QV_TRY(r.last_synced_at, column_required_text(row, 29));
  QV_TRY(r.chat_message_count, column_count(row, 33));
  QV_TRY(r.chat_awaiting_reply, column_flag_or_false(row, 34));
  QV_TRY(r.chat_last_at, column_optional_text(row, 35));
  QV_TRY(r.payment_rail, column_optional_text(row, 36));
  QV_TRY(r.discount_code_id, column_optional_text(row, 41));
  QV_TRY(r.discount_code_name, column_optional_text(row, 42));
  QV_TRY(r.coupon_id, column_optional_text(row, 43));
  QV_TRY(r.coupon_name, column_optional_text(row, 44));
  QV_TRY(r.lottery_id, column_optional_text(row, 45));
  QV_TRY(r.lottery_name, column_optional_text(row, 46));
  QV_TRY(r.affiliate_id, column_optional_text(row, 47));
  QV_TRY(r.campaign_link_id, column_optional_text(row, 48));
  QV_TRY(r.club_level, column_optional_text(row, 49));

  // This depends on the watermark of the call and not on the order alone, which is why
  // itemsComplete is written outside the kept texts.
  r.items_complete = items_complete(items_watermark, r.remote_updated_at);
  r.customer_phone.reset();
  r.customer_identity_masked = true;
  r.chat_messages.clear();
  return r;
}

// One row of the page query: the order's own columns and its kept row,
// numbered as in the select list. Without a kept row (or with a text that
// is empty, which a made one never is) the record has no kept texts and is
// read again from the tables.
RowResult<LocalOrderRecord> map_kept_row(const Row& row, const std::optional<std::string>& items_watermark) {
  LocalOrderRecord r;
  QV_TRY_VOID(read_call_columns(row, kKeptCallColumns, r));
  r.items_complete = items_complete(items_watermark, r.remote_updated_at);
  // Views are enough for the test below; the texts are copied once the row is known to have all
  // four, as the views end with the next step.
  QV_TRY(const std::optional<std::string_view> amount, storage::row_optional_text_view(row, 17));
  QV_TRY(const std::optional<std::string_view> rejected_at, storage::row_optional_text_view(row, 18));
  QV_TRY(const std::optional<std::string_view> placed_at, storage::row_optional_text_view(row, 19));
  QV_TRY(const std::optional<std::string_view> details, storage::row_optional_text_view(row, 20));
  // One missing text makes all four unusable: the record goes back without `kept`, and
  // read_page_in_snapshot replaces it whole with one built from the tables. The early return can
  // therefore leave the remaining members unset.
  if (!amount || !rejected_at || !placed_at || !details || amount->empty() || rejected_at->empty() ||
      placed_at->empty() || details->empty()) {
    return r;
  }
  r.kept = LocalOrderKeptTexts{std::string(*amount), std::string(*rejected_at), std::string(*placed_at),
                               std::string(*details)};
  r.customer_phone.reset();
  r.customer_identity_masked = true;
  return r;
}

// Where the page at an offset starts: the first key of the run holding
// it and how many of the run's rows come before it.
struct RunStart {
  // True for the placed part of the list, where sort_key holds a placing time; false for the
  // unplaced part, which read_page_rows seeks by id alone.
  bool keyed = false;
  std::string sort_key;
  std::string id;
  std::int64_t skip = 0;
};

// The run holding position `offset`, when the list's runs add up to the
// kept total; none otherwise (counts gone wrong, or past the end), and the
// page then walks the index from the top, which is always right.
std::expected<std::optional<RunStart>, SyncErrorCode> locate_run(storage::Database& db,
                                                                 std::string_view account_id,
                                                                 std::string_view shop_id,
                                                                 bool include_open,
                                                                 std::uint64_t offset,
                                                                 std::uint64_t total) {
  // Position 0 needs no seek, and a position at or past the total has no row to find, which also
  // covers a list with a total of 0.
  if (offset == 0 || offset >= total) return std::optional<RunStart>{};
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kRunsSql));
  stmt.bind_all(account_id, shop_id, include_open ? kRunsList : kNotOpenRunsList);
  std::optional<RunStart> start;
  std::int64_t sum = 0;
  const auto at = static_cast<std::int64_t>(offset);
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    const Row row = stmt.row();
    QV_TRY(const std::int64_t keyed, storage::row_integer(row, 0));
    QV_TRY(const std::int64_t count, storage::row_integer(row, 3));
    // A negative count could cancel out an excess elsewhere and still reach the right sum, so the
    // runs are given up at once.
    if (count < 0) return std::optional<RunStart>{};
    // The comparison is strict so that a position on a border belongs to the next run and a run
    // without rows is passed over. With counts 100, 100 and 60, position 150 gives the second run
    // with 50 rows to skip, and position 100 gives the second run with none.
    if (!start && sum + count > at) {
      RunStart run;
      run.keyed = keyed != 0;
      QV_TRY(run.sort_key, column_required_text(row, 1));
      QV_TRY(run.id, column_required_text(row, 2));
      run.skip = at - sum;
      start = std::move(run);
    }
    // The loop goes on after the run is found, since the check below needs the sum of all runs:
    // with a kept total of 260 the counts 100, 100 and 60 pass, while 100, 100 and 59 give none.
    sum += count;
  }
  if (sum != static_cast<std::int64_t>(total)) return std::optional<RunStart>{};
  return start;
}

// Whether `next` comes after `previous` in list order: dated orders first,
// the later placing time first (as text), then id as text.
bool lists_after(const LocalOrderRecord& previous, const LocalOrderRecord& next) {
  // When just one of the two has a placing time, the order is right if that one is `previous`, as
  // unplaced orders come last.
  if (previous.placed_at.has_value() != next.placed_at.has_value()) return previous.placed_at.has_value();
  if (previous.placed_at && *previous.placed_at != *next.placed_at) return *next.placed_at < *previous.placed_at;
  return previous.id < next.id;
}

std::expected<std::vector<LocalOrderRecord>, SyncErrorCode> read_page_rows(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::uint32_t limit, std::uint32_t offset, bool include_open, const std::optional<RunStart>& start,
    const std::optional<std::string>& items_watermark) {
  // The placed part's first run starts at the top of the list: the plain
  // page skips its rows.
  const bool seek = start && !(start->keyed && start->id.empty());
  // The first round runs the statement without a sort and checks the order row by row; the second
  // runs only when that check failed, and takes the rows as the sorted statement gives them.
  // Statement and records are made anew in each round, so nothing read in the failed one is left
  // over.
  for (const bool sorted : {false, true}) {
    std::string_view sql;
    if (seek) {
      sql = include_open ? (sorted ? kSortedSeekPageWithOpenSql : kSeekPageWithOpenSql)
                         : (sorted ? kSortedSeekPageSql : kSeekPageSql);
    } else {
      sql = include_open ? (sorted ? kSortedPageWithOpenSql : kPageWithOpenSql)
                         : (sorted ? kSortedPageSql : kPageSql);
    }
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, sql));
    if (!seek) {
      // A first run starts at the top of the list, so its skip equals the offset and the plain
      // page gives the same rows either way.
      const std::int64_t skip = start ? start->skip : static_cast<std::int64_t>(offset);
      stmt.bind_all(account_id, shop_id, static_cast<std::int64_t>(limit), skip);
    } else if (start->keyed) {
      // The page starts in the placed part. The empty text for ?7 lets the second arm take any
      // unplaced order, so a page that runs past the last placed order continues with them.
      stmt.bind_all(account_id, shop_id, static_cast<std::int64_t>(limit), start->skip,
                    std::string_view(start->sort_key), std::string_view(start->id), std::string_view(""));
    } else {
      // The page starts in the unplaced part. NULL for ?5 makes the first arm's comparison NULL,
      // which selects nothing, and ?7 holds the run's first id.
      stmt.bind_all(account_id, shop_id, static_cast<std::int64_t>(limit), start->skip, nullptr, nullptr,
                    std::string_view(start->id));
    }
    std::vector<LocalOrderRecord> records;
    records.reserve(limit);
    bool in_order = true;
    for (;;) {
      auto step = stmt.step();
      if (!step) return database_error();
      if (*step == storage::StepResult::Done) break;
      QV_TRY(LocalOrderRecord record, map_kept_row(stmt.row(), items_watermark));
      // Either statement answers the same rows: only their order is in
      // question.
      if (!sorted && !records.empty() && !lists_after(records.back(), record)) {
        in_order = false;
        break;
      }
      records.push_back(std::move(record));
    }
    if (in_order) return records;
  }
  return database_error();  // the sorted statement always answers
}

// ---- The answer ----------------------------------------------------------------

void write_number(json::Writer& w, double value) {
  if (!std::isfinite(value)) {
    w.null();
    return;
  }
  w.number_text(order_number_text(value));
}

void write_optional_number(json::Writer& w, std::string_view name, const std::optional<double>& value) {
  w.key(name);
  if (value) {
    write_number(w, *value);
  } else {
    w.null();
  }
}

void write_optional_bool(json::Writer& w, std::string_view name, const std::optional<bool>& value) {
  w.optional_member(name, value);
}

void write_item(json::Writer& w, const LocalOrderItem& item) {
  w.begin_object();
  w.member("id", item.id);
  w.optional_member("productId", item.product_id);
  w.member("title", item.title);
  w.key("quantity");
  write_number(w, item.quantity);
  write_optional_number(w, "unitAmount", item.unit_amount);
  w.optional_member("imageUrl", item.image_url);
  write_optional_number(w, "offerAmount", item.offer_amount);
  write_optional_number(w, "unitDiscount", item.unit_discount);
  write_optional_number(w, "crossDiscount", item.cross_discount);
  write_optional_number(w, "vendorCost", item.vendor_cost);
  w.optional_member("vendorId", item.vendor_id);
  w.optional_member("vendorName", item.vendor_name);
  w.end_object();
}

void write_bill(json::Writer& w, const LocalOrderBill& bill) {
  w.begin_object();
  w.member("id", bill.id);
  w.optional_member("billType", bill.bill_type);
  w.optional_member("status", bill.status);
  w.member("hasPayment", bill.has_payment);
  w.member("hasIssuedOrder", bill.has_issued_order);
  w.optional_member("createdAt", bill.created_at);
  w.end_object();
}

// The title written here is the one stored with the line, not the display title of the line list:
// the returns query selects it without letting the product's title stand in.
void write_return(json::Writer& w, const LocalOrderReturn& item) {
  w.begin_object();
  w.member("id", item.id);
  w.optional_member("itemId", item.item_id);
  w.optional_member("itemTitle", item.item_title);
  w.optional_member("state", item.state);
  w.member("hasEvidence", item.has_evidence);
  w.optional_member("createdAt", item.created_at);
  w.end_object();
}

// Amount and distance go out as the stored decimal texts, unlike the numbers of an order line, so
// they are not rounded to a double on the way. The currency beside them is the delivery's own, not
// the order's.
void write_delivery(json::Writer& w, const LocalOrderDelivery& d) {
  w.begin_object();
  w.member("id", d.id);
  w.member("status", d.status);
  w.optional_member("method", d.method);
  w.optional_member("methodType", d.method_type);
  w.optional_member("scheduledAt", d.scheduled_at);
  w.optional_member("sentAt", d.sent_at);
  w.optional_member("deliveredAt", d.delivered_at);
  w.optional_member("returnedAt", d.returned_at);
  w.optional_member("paidAt", d.paid_at);
  w.member("amountDecimal", d.amount_decimal);
  w.member("distanceDecimal", d.distance_decimal);
  w.member("currency", d.currency);
  w.end_object();
}

void write_card(json::Writer& w, const LocalOrderCard& card) {
  w.begin_object();
  w.optional_member("brand", card.brand);
  w.optional_member("tail", card.tail);
  w.optional_member("country", card.country);
  w.optional_member("bank", card.bank);
  w.optional_member("network", card.network);
  w.member("blockchain", card.blockchain);
  w.optional_member("method", card.method);
  w.end_object();
}

// Chat messages are written outside the four kept runs, so their text does not enter
// order_list_fragments.
void write_chat_message(json::Writer& w, const LocalOrderChatMessage& message) {
  w.begin_object();
  w.member("body", message.body);
  w.optional_member("author", message.author);
  w.optional_member("at", message.at);
  w.member("fromMerchant", message.from_merchant);
  w.end_object();
}

template <class T, class Write>
void write_list(json::Writer& w, std::string_view name, const std::vector<T>& values, Write write) {
  w.key(name);
  w.begin_array();
  for (const T& value : values) write(w, value);
  w.end_array();
}

// The four runs of an order's members that no call changes (the kept
// texts), each from its first member on.
void write_amount_members(json::Writer& w, const LocalOrderRecord& r) {
  // The member written first must be the one that order_kept_texts and write_order name for this
  // run, since kept_text cuts that name off and write_run puts it back. Texts already stored keep
  // the members they were made with until their row is replaced or dropped, so a member added here
  // reaches those orders only after that.
  w.key("amount");
  write_number(w, r.amount);
  w.member("amountDecimal", r.amount_decimal);
  write_optional_number(w, "discount", r.discount);
  write_optional_number(w, "deliveryPrice", r.delivery_price);
  write_optional_number(w, "tax", r.tax);
  write_optional_number(w, "taxShipping", r.tax_shipping);
  write_optional_bool(w, "taxIncluded", r.tax_included);
  write_optional_number(w, "customerWalletPaid", r.customer_wallet_paid);
  write_optional_number(w, "giftCardPaid", r.gift_card_paid);
  write_optional_number(w, "customerPayment", r.customer_payment);
  write_optional_number(w, "quorvaneFee", r.quorvane_fee);
  write_optional_bool(w, "settlementComplete", r.settlement_complete);
  w.optional_member("currency", r.currency);
  w.optional_member("channel", r.channel);
  w.optional_member("stack", r.stack);
  w.optional_member("subscriptionId", r.subscription_id);
}

void write_rejected_at_members(json::Writer& w, const LocalOrderRecord& r) {
  // The time of a rejection is in the run while its reason is not: a pending change may set the
  // reason, but apply_pending_change leaves the time alone.
  w.optional_member("rejectedAt", r.rejected_at);
  w.member("withdrawn", r.withdrawn);
  w.optional_member("withdrawnAt", r.withdrawn_at);
  w.optional_member("deliveredAt", r.delivered_at);
  w.optional_member("destination", r.destination);
  w.optional_member("destinationCountry", r.destination_country);
  write_optional_bool(w, "isPickup", r.is_pickup);
  w.member("itemCount", r.item_count);
  w.optional_member("paymentRail", r.payment_rail);
  w.optional_member("discountCodeId", r.discount_code_id);
  w.optional_member("discountCodeName", r.discount_code_name);
  w.optional_member("couponId", r.coupon_id);
  w.optional_member("couponName", r.coupon_name);
  w.optional_member("lotteryId", r.lottery_id);
  w.optional_member("lotteryName", r.lottery_name);
  w.optional_member("affiliateId", r.affiliate_id);
  w.optional_member("campaignLinkId", r.campaign_link_id);
  w.optional_member("clubLevel", r.club_level);
  w.member("chatMessageCount", r.chat_message_count);
  w.member("chatAwaitingReply", r.chat_awaiting_reply);
  w.optional_member("chatLastAt", r.chat_last_at);
}

void write_placed_at_members(json::Writer& w, const LocalOrderRecord& r) {
  w.optional_member("placedAt", r.placed_at);
  w.optional_member("remoteUpdatedAt", r.remote_updated_at);
  w.member("lastSyncedAt", r.last_synced_at);
}

void write_details_members(json::Writer& w, const LocalOrderRecord& r) {
  write_list(w, "items", r.items, &write_item);
  write_list(w, "bills", r.bills, &write_bill);
  write_list(w, "returns", r.returns, &write_return);
  w.key("delivery");
  w.optional_value(r.delivery, &write_delivery);
  w.key("card");
  w.optional_value(r.card, &write_card);
}

using MembersFn = void (*)(json::Writer&, const LocalOrderRecord&);

// A run's kept text: what `write` writes, from the value of `first` on.
std::string kept_text(const LocalOrderRecord& r, std::string_view first, MembersFn write) {
  json::Writer w;
  w.begin_object();
  write(w, r);
  w.end_object();
  std::string text = w.take();
  // {"<first>":<the text>}
  const std::size_t head = first.size() + 4;
  // With amount as `first`, the head {"amount": is 10 characters long: 6 for the name and 4 for
  // the brace, the two quotes and the colon. From {"amount":5,"x":1}, which has 18 characters,
  // this keeps the 7 of 5,"x":1 and drops the closing brace. It relies on the writer adding no
  // spaces and on a name that needs no escaping.
  return text.substr(head, text.size() - head - 1);
}

// The run from `first` on: copied from the kept text when there is one.
void write_run(json::Writer& w, const LocalOrderRecord& r, std::string_view first,
               const std::string LocalOrderKeptTexts::*text, MembersFn write) {
  // A record with kept texts takes the run from them and ignores its own members, which the page
  // query did not fill. Changing `amount` on such a record has therefore no effect on the answer.
  // The raw text holds the first value and the members after it, so a single key completes it.
  if (r.kept) {
    w.key(first);
    w.raw((*r.kept).*text);
  } else {
    write(w, r);
  }
}

// Writes one order, with the four runs set between the members a call may change, such as the
// status, the reject reason, the chat and itemsComplete. The members keep one order whichever way
// a run is written, so an order with kept texts and one just built from the tables look the same
// for the same data.
void write_order(json::Writer& w, const LocalOrderRecord& r) {
  w.begin_object();
  w.member("id", r.id);
  w.optional_member("reference", r.reference);
  w.optional_member("orderType", r.order_type);
  w.optional_member("status", r.status);
  w.optional_member("paymentStatus", r.payment_status);
  w.optional_member("fulfillmentStatus", r.fulfillment_status);
  w.optional_member("customerId", r.customer_id);
  w.optional_member("userId", r.user_id);
  w.optional_member("customerName", r.customer_name);
  w.optional_member("customerEmail", r.customer_email);
  w.optional_member("customerPhone", r.customer_phone);
  w.member("customerIdentityMasked", r.customer_identity_masked);
  write_run(w, r, "amount", &LocalOrderKeptTexts::amount, &write_amount_members);
  w.optional_member("rejectReason", r.reject_reason);
  write_run(w, r, "rejectedAt", &LocalOrderKeptTexts::rejected_at, &write_rejected_at_members);
  write_list(w, "chatMessages", r.chat_messages, &write_chat_message);
  write_run(w, r, "placedAt", &LocalOrderKeptTexts::placed_at, &write_placed_at_members);
  w.member("itemsComplete", r.items_complete);
  write_run(w, r, "items", &LocalOrderKeptTexts::details, &write_details_members);
  w.end_object();
}

}  // namespace

// A missing limit keeps the default of OrderPageBounds; a limit of 0 or above kMaxOrderPageLimit
// is refused rather than clamped. The offset has no upper bound here: one past the end leads to a
// page without orders that still has its total.
std::expected<OrderPageBounds, SyncErrorCode> order_page_bounds(std::optional<std::uint32_t> limit,
                                                                std::optional<std::uint32_t> offset) noexcept {
  OrderPageBounds bounds;
  if (limit) {
    if (*limit < 1 || *limit > kMaxOrderPageLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
    bounds.limit = *limit;
  }
  bounds.offset = offset.value_or(0);
  return bounds;
}

// Tells whether a local change still stands over the order as last received. It does until the
// order's remote time, compared as text, is later than the one the change was based on; an equal
// time still applies. When only one side has a time the change is left out, and when neither has
// one it applies.
bool pending_change_applies(const std::optional<std::string>& remote_updated_at,
                            const std::optional<std::string>& based_on_remote_updated_at) noexcept {
  if (!remote_updated_at && !based_on_remote_updated_at) return true;
  if (!remote_updated_at || !based_on_remote_updated_at) return false;
  return *remote_updated_at <= *based_on_remote_updated_at;
}

std::string pending_status_form(std::string_view status) { return order_status_form(status); }

std::string pending_delivery_form(std::string_view delivery_state) { return order_delivery_form(delivery_state); }

std::string pending_reject_form(std::string_view reject_reason) { return order_reject_form(reject_reason); }

// Lays a pending change over the record for the members it carries; the others keep the received
// value. It alters only the status, the fulfillment status and the reject reason, none of which is
// in a kept run, so the kept texts stay right. An empty reason clears the received one, while an
// absent reason leaves it.
void apply_pending_change(LocalOrderRecord& record, const PendingOrderChange& pending) {
  if (!pending_change_applies(record.remote_updated_at, pending.based_on_remote_updated_at)) return;
  const sync::OrderLocalWrite& change = pending.change;
  if (change.status) record.status = pending_status_form(*change.status);
  if (change.delivery_state) record.fulfillment_status = pending_delivery_form(*change.delivery_state);
  if (change.reject_reason) {
    if (change.reject_reason->empty()) {
      record.reject_reason.reset();
    } else {
      record.reject_reason = pending_reject_form(*change.reject_reason);
    }
  }
}

// Reads an amount with its currency and takes it only in the order's own currency. With both
// columns NULL the default value comes back; one without the other is a broken row and gives
// Database. For an order in EUR, "5" in USD gives no amount and marks it inconsistent, without the
// text being parsed. An order without a currency matches none.
std::expected<SettlementAmount, SyncErrorCode> read_settlement_amount(
    const storage::Row& row, int amount_index, int currency_index,
    const std::optional<std::string>& order_currency) {
  QV_TRY(const std::optional<std::string_view> amount, storage::row_optional_text_view(row, amount_index));
  QV_TRY(const std::optional<std::string_view> currency,
         storage::row_optional_text_view(row, currency_index));
  if (!amount && !currency) return SettlementAmount{};
  if (!amount || !currency) return database_error();
  if (order_currency && *currency == *order_currency) {
    QV_TRY(const double value, parse_money_text(*amount));
    return SettlementAmount{value, true};
  }
  return SettlementAmount{std::nullopt, false};
}

// State "A" and city "B" give "A > B", and the same name in both is written once. With one missing
// the other stands alone; with both missing the result is none.
std::optional<std::string> compose_destination(const std::optional<std::string>& state,
                                               const std::optional<std::string>& city) {
  if (state && city) return *state == *city ? *state : *state + " > " + *city;
  if (state) return state;
  return city;
}

namespace {

// A setting of the connection read back, for putting it back afterwards.
std::optional<std::int64_t> connection_setting(storage::Database& db, std::string_view pragma) {
  auto stmt = db.prepare_cached(pragma);
  if (!stmt) return std::nullopt;
  auto value = storage::read_one_row(*stmt, [](const Row& r) { return storage::row_integer(r, 0); });
  if (!value) return std::nullopt;
  return *value;
}

// Stores the texts of the orders a read had to make, when it can do so at
// once; see read_local_orders_page. The lock is tried without waiting, and
// the commit leaves the journal's checkpoint to the writers (a read that
// crossed the journal's limit would otherwise copy it into the database
// before answering): a read neither waits for the writes of others nor
// pays for them.
void keep_made_fragments(storage::Database& db, std::string_view account_id, std::string_view shop_id,
                         std::span<const std::string> order_ids) {
  // On a connection that is already inside a transaction the texts are not stored, and a later
  // read makes them again.
  if (order_ids.empty() || db.in_transaction()) return;
  const std::optional<std::int64_t> busy_ms = connection_setting(db, "PRAGMA busy_timeout");
  const std::optional<std::int64_t> checkpoint_pages = connection_setting(db, "PRAGMA wal_autocheckpoint");
  if (!busy_ms || !checkpoint_pages) return;
  // Both settings belong to the connection, so they are put back below even when this call fails
  // after the first of its two statements. The transaction lives in the inner block and is gone by
  // then.
  if (db.exec("PRAGMA busy_timeout = 0; PRAGMA wal_autocheckpoint = 0")) {
    auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
    // Only the ids are handed over: the texts are made again from the tables under the write lock,
    // because the snapshot of the read may be out of date by now. A failure goes unreported; the
    // orders then still have no kept texts, and the next read makes them again.
    if (tx && refresh_order_details_fragments(db, account_id, shop_id, order_ids)) (void)tx->commit();
  }
  (void)db.exec("PRAGMA busy_timeout = " + std::to_string(*busy_ms) +
                "; PRAGMA wal_autocheckpoint = " + std::to_string(*checkpoint_pages));
}

// The live orders of `order_ids` (distinct) as the tables give them, each
// with its details and its kept texts made; an order that is not there is
// left out. `items_watermark` sets `itemsComplete`.
std::expected<std::vector<LocalOrderRecord>, SyncErrorCode> read_orders_from_tables(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> order_ids, const std::optional<std::string>& items_watermark,
    std::vector<std::int64_t>* rowids = nullptr) {
  std::vector<LocalOrderRecord> records;
  if (order_ids.empty()) return records;
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kOrdersByIdSql));
  stmt.bind_all(account_id, shop_id, order_ids_json(order_ids));
  records.reserve(order_ids.size());
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    QV_TRY(LocalOrderRecord record, map_order_row(stmt.row(), items_watermark));
    // A caller that stores the texts needs each order's rowid as the key. It is pushed in step
    // with the records, so rowids[i] belongs to records[i]; column 66 is the one this statement
    // adds behind the full list.
    if (rowids != nullptr) {
      QV_TRY(const std::int64_t rowid, storage::row_integer(stmt.row(), 66));
      rowids->push_back(rowid);
    }
    records.push_back(std::move(record));
  }
  // Orders that are not live are missing from the answer and the rows come in no set order, so the
  // ids are taken from the records themselves. read_order_details answers by position, which makes
  // details[i] belong to records[i].
  std::vector<std::string> found;
  found.reserve(records.size());
  for (const LocalOrderRecord& record : records) found.push_back(record.id);
  QV_TRY(std::vector<OrderDetails> details, read_order_details(db, account_id, shop_id, found));
  for (std::size_t i = 0; i < records.size(); ++i) {
    LocalOrderRecord& r = records[i];
    r.items = std::move(details[i].items);
    r.bills = std::move(details[i].bills);
    r.returns = std::move(details[i].returns);
    r.delivery = std::move(details[i].delivery);
    // Made only now because the fourth text holds the details just moved in, and before any
    // pending change is laid over the record.
    r.kept = order_kept_texts(r);
  }
  return records;
}

// read_local_orders_page inside its snapshot; `made` gets the ids of the
// orders that had no kept texts.
std::expected<LocalOrdersPage, SyncErrorCode> read_page_in_snapshot(storage::Database& db,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::uint32_t limit, std::uint32_t offset,
                                                                    bool include_open,
                                                                    std::vector<std::string>& made) {
  // The guards, the total, the page and every order's details see one
  // snapshot, so a sync page committing in between cannot make them
  // disagree.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  // The account, shop and resource checks come before any order is read, and inside the snapshot,
  // so they judge the same state the rows are read from.
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(storage::require_resources_not_forbidden(
      db, account_id, shop_id, std::span<const std::string_view>(kGuardedResources)));

  QV_TRY(const std::optional<std::string> watermark, read_items_watermark(db, account_id, shop_id));
  LocalOrdersPage page;
  page.account_id = std::string(account_id);
  page.shop_id = std::string(shop_id);
  page.limit = limit;
  page.offset = offset;
  // locate_run needs the total, so it is read first. As both come from one snapshot, a difference
  // between the total and the runs means wrong counts and not a commit in between.
  QV_TRY(page.total, read_total(db, account_id, shop_id, include_open));
  QV_TRY(const std::optional<RunStart> start,
         locate_run(db, account_id, shop_id, include_open, offset, page.total));
  QV_TRY(page.items, read_page_rows(db, account_id, shop_id, limit, offset, include_open, start,
                                    watermark));

  // The kept texts are dropped, in the writing transaction, by whatever
  // changes what they were made from: the ones the page query found are
  // those the tables of this snapshot give. The others are made here.
  std::map<std::string_view, std::size_t, std::less<>> missing;
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    if (!page.items[i].kept) {
      missing.emplace(page.items[i].id, i);
      made.push_back(page.items[i].id);
    }
  }
  if (!made.empty()) {
    QV_TRY(std::vector<LocalOrderRecord> from_tables,
           read_orders_from_tables(db, account_id, shop_id, made, watermark));
    // The same snapshot lists them, so each is there.
    if (from_tables.size() != made.size()) return database_error();
    for (LocalOrderRecord& record : from_tables) {
      const auto at = missing.find(record.id);
      if (at == missing.end()) return database_error();
      page.items[at->second] = std::move(record);
    }
  }

  std::vector<std::string> ids;
  ids.reserve(page.items.size());
  for (const LocalOrderRecord& record : page.items) ids.push_back(record.id);
  if (!ids.empty()) {
    QV_TRY(const PendingChanges pending, read_pending_changes(db, account_id, shop_id, order_ids_json(ids)));
    // Changes are applied last, after the orders built from the tables have taken their places on
    // the page; a later replacement would undo them.
    for (LocalOrderRecord& record : page.items) {
      if (const auto found = pending.find(record.id); found != pending.end()) {
        apply_pending_change(record, found->second);
      }
    }
  }
  return page;
}

}  // namespace

std::expected<LocalOrdersPage, SyncErrorCode> read_local_orders_page(storage::Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::uint32_t limit,
                                                                     std::uint32_t offset,
                                                                     bool include_open) {
  // Filled inside the snapshot and used after it. The snapshot is local to read_page_in_snapshot
  // and has ended when that returns, which matters because keep_made_fragments does nothing while
  // a transaction is open on the connection. Storing cannot fail the read, as it reports no
  // result.
  std::vector<std::string> made;
  QV_TRY(LocalOrdersPage page,
         read_page_in_snapshot(db, account_id, shop_id, limit, offset, include_open, made));
  keep_made_fragments(db, account_id, shop_id, made);
  return page;
}

// Each name must be the first member its function writes and the one write_order gives for the
// same run. The record needs its details filled in beforehand, or the fourth text is made with
// empty lists.
LocalOrderKeptTexts order_kept_texts(const LocalOrderRecord& record) {
  return {kept_text(record, "amount", &write_amount_members),
          kept_text(record, "rejectedAt", &write_rejected_at_members),
          kept_text(record, "placedAt", &write_placed_at_members),
          kept_text(record, "items", &write_details_members)};
}

// Builds the texts afresh and stores one row per live order. It opens no transaction itself:
// keep_made_fragments runs it inside one, and after a failure partway the rows already written are
// left to the caller's transaction. An id without a live order stores nothing, and a row kept for
// it is not touched.
std::expected<void, SyncErrorCode> refresh_order_details_fragments(storage::Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::span<const std::string> order_ids) {
  std::vector<std::int64_t> rowids;
  // No watermark is passed because it only sets items_complete, which is not stored.
  QV_TRY(const std::vector<LocalOrderRecord> records,
         read_orders_from_tables(db, account_id, shop_id, order_ids, std::nullopt, &rowids));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const LocalOrderRecord& r = records[i];
    std::optional<std::int64_t> key_version;
    if (r.buyer_identity.key_version) key_version = *r.buyer_identity.key_version;
    // The values bind by position to ?1 to ?12. The masked name and email and the sealed identity
    // are stored beside the texts, because the page statement takes them from the kept row and not
    // from the customer. read_orders_from_tables sets `kept` on each record, so it can be read
    // here without a test.
    QV_TRY_VOID(storage::run_statement(db, kKeepFragmentSql, rowids[i], account_id, shop_id, std::string_view(r.id),
                                       r.customer_name, r.customer_email, r.buyer_identity.envelope,
                                       key_version, std::string_view(r.kept->amount),
                                       std::string_view(r.kept->rejected_at),
                                       std::string_view(r.kept->placed_at), std::string_view(r.kept->details)));
  }
  return {};
}

std::string order_number_text(double value) { return json::shortest_double_text(value); }

std::string write_local_orders_page(const LocalOrdersPage& page) {
  json::Writer w;
  // An order's members besides its kept texts take a few hundred bytes
  // (more with an opened chat).
  constexpr std::size_t kOrderMembersBytes = 512;
  // Only an estimate, to spare the text from growing again and again. For 50 orders with 1000
  // bytes of kept texts each it is 256 + 25600 + 50000 = 75856 bytes; a record without kept texts
  // adds just its 512.
  std::size_t expected = 256 + page.items.size() * kOrderMembersBytes;
  for (const LocalOrderRecord& record : page.items) {
    if (record.kept) {
      expected += record.kept->amount.size() + record.kept->rejected_at.size() + record.kept->placed_at.size() +
                  record.kept->details.size();
    }
  }
  w.reserve(expected);
  w.begin_object();
  w.member("accountId", page.account_id);
  w.member("shopId", page.shop_id);
  w.member("total", page.total);
  w.member("limit", static_cast<std::uint64_t>(page.limit));
  w.member("offset", static_cast<std::uint64_t>(page.offset));
  w.key("items");
  w.begin_array();
  for (const LocalOrderRecord& record : page.items) write_order(w, record);
  w.end_array();
  w.end_object();
  return w.take();
}

OrderPageStatements order_page_statements() noexcept {
  // Returned by position, so the order has to follow the members of OrderPageStatements. The
  // statements for orders by id, pending changes and the watermark are not among them.
  return {kTotalSql, kTotalWithOpenSql, kPageSql, kPageWithOpenSql, kRunsSql, kSeekPageSql,
          kSeekPageWithOpenSql, kSortedPageSql, kSortedPageWithOpenSql, kSortedSeekPageSql,
          kSortedSeekPageWithOpenSql};
}

}  // namespace qv::orders
