/*
 * Serves one page of the sealed Velmora orders back as JSON. local_velmora_orders reads the count,
 * the refresh time and the sealed rows in one snapshot, returns the connection, and only then
 * opens and parses the rows. A row that cannot be opened or parsed is counted instead of failing
 * the page. Parsed orders pass through LocalVelmoraOrder, so only the members named in both
 * parse_velmora_order_record and write_local_velmora_order reach the answer.
 */
#include "domains/orders/velmora_orders.h"

#include <algorithm>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/wiped_json.h"
#include "storage/access_guards.h"
#include "storage/account_paths.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"

namespace qv::orders {
namespace {

using sync::SyncErrorCode;

constexpr std::int64_t kMaxProgress = 100;

// Counts every stored row of the shop, including rows that later cannot be opened or turn out to
// be deleted orders.
constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM velmora_cache_records WHERE account_id = ?1 AND shop_id = ?2";
// Finds no row until a refresh of this shop has been committed; the answer then has no refresh
// time, which is not an error.
constexpr std::string_view kStateSql =
    "SELECT refreshed_at FROM velmora_cache_state WHERE account_id = ?1 AND shop_id = ?2";
// Served backwards by idx_velmora_cache_updated; NULL times come last in a
// descending order.
constexpr std::string_view kPageSql =
    "SELECT id, payload_envelope, payload_key_version FROM velmora_cache_records"
    " WHERE account_id = ?1 AND shop_id = ?2"
    " ORDER BY remote_updated_at DESC, id DESC LIMIT ?3 OFFSET ?4";

// The column numbers follow the SELECT list of kPageSql: 0 is the id, 1 the envelope, 2 the key
// version. Reordering that list means changing them here.
storage::RowResult<VelmoraPageRow> map_page_row(const storage::Row& row) {
  VelmoraPageRow mapped;
  QV_TRY(mapped.id, storage::row_text(row, 0));
  // SQLite can store any type in an ordinary column, so the type is checked before the bytes are
  // taken as an envelope.
  if (row.type(1) != storage::ColumnType::Blob) return std::unexpected(SyncErrorCode::Database);
  const crypto::ByteView envelope = row.blob(1);
  // Copied because SQLite keeps a blob's memory valid only until the statement moves on, while the
  // envelope is opened after the connection has been returned.
  mapped.payload_envelope.assign(envelope.begin(), envelope.end());
  QV_TRY(const std::int64_t version, storage::row_integer(row, 2));
  // The range is checked before narrowing. Without it, 4294967297 would be cut to 1 and could pass
  // for a real key version.
  if (version < 1 || version > 0xFFFFFFFFLL) return std::unexpected(SyncErrorCode::Database);
  mapped.payload_key_version = static_cast<std::uint32_t>(version);
  return mapped;
}

// What the read holds once the store is given back.
struct VelmoraPage {
  std::uint64_t total = 0;
  std::optional<std::string> refreshed_at;
  std::vector<VelmoraPageRow> rows;
};

// The snapshot variable is not used again, but it must live until the function returns, since all
// three reads depend on it. Each block ends its statement before the next one is prepared.
std::expected<VelmoraPage, SyncErrorCode> read_velmora_page(storage::Database& db, std::string_view account_id,
                                                            std::string_view shop_id, std::uint32_t limit,
                                                            std::uint32_t offset) {
  // One snapshot, so a refresh committing in between cannot make the count
  // and the page disagree.
  QV_TRY(const std::optional<storage::Transaction> snapshot, storage::begin_snapshot_read(db));
  VelmoraPage page;
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kCountSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(page.total, storage::read_one_row(stmt, [](const storage::Row& row) {
             return storage::row_unsigned(row, 0);
           }));
  }
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kStateSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(const std::optional<std::string> refreshed_at,
           storage::read_optional_row(stmt, [](const storage::Row& row) { return storage::row_text(row, 0); }));
    page.refreshed_at = refreshed_at;
  }
  {
    QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kPageSql));
    stmt.bind_all(account_id, shop_id, static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset));
    // An offset past the end gives an empty page, not an error. With 120 rows and a limit of 50,
    // offset 100 brings 20 rows and offset 150 none, while the total stays 120.
    QV_TRY(page.rows, storage::collect_rows(stmt, map_page_row));
  }
  return page;
}

}  // namespace

// Has three outcomes: an error for a record that breaks a rule, an empty optional for a deleted
// order, and otherwise the order. Callers have to test both layers.
std::expected<std::optional<LocalVelmoraOrder>, SyncErrorCode> parse_velmora_order_record(
    const json::Value& value) {
  if (!value.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  const json::Object& o = value.as_object();
  // Any value other than null marks the order as deleted, even false or an empty text. This is
  // tested before the id, so a deleted record without an id is left out and not reported as an
  // error.
  if (const json::Value* deleted = o.find("deleted_at"); deleted != nullptr && !deleted->is_null()) {
    return std::nullopt;
  }
  using storage::read_json_short_text;
  using storage::read_json_text_192;
  using storage::read_json_text_capped;
  LocalVelmoraOrder order;
  QV_TRY(std::optional<std::string> id, read_json_short_text(o, "id"));
  // build_velmora_cache_rows keeps no order without an id, so a record it sealed passes this
  // check.
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
  order.id = std::move(*id);
  // From here on, the first member that is too long or of the wrong kind refuses the whole order.
  // The number passed to each capped read is that member's limit in bytes.
  QV_TRY(order.label, read_json_text_capped(o, "label", 64));
  QV_TRY(order.hash, read_json_text_capped(o, "hash", 256));
  QV_TRY(order.shop_id, read_json_short_text(o, "shop_id"));
  QV_TRY(order.seller_id, read_json_short_text(o, "seller_id"));
  QV_TRY(order.buyer_id, read_json_short_text(o, "buyer_id"));
  QV_TRY(order.customer_id, read_json_short_text(o, "customer_id"));
  // The same reader filled the status column at sealing time, so the status shown here and the one
  // stored beside the envelope follow the same rules.
  QV_TRY(order.status, read_velmora_order_status(o));
  QV_TRY(order.reject, read_json_text_capped(o, "reject", 32));
  QV_TRY(order.reject_at, read_json_text_capped(o, "reject_at", 64));
  QV_TRY(order.title, read_json_text_capped(o, "title", 8192));
  QV_TRY(order.message, read_json_text_capped(o, "message", 8192));
  // A value that is too large is lowered, not refused: 250 becomes 100. Like the two flags below,
  // this read cannot fail the order.
  order.progress = std::min(storage::read_json_non_negative_integer(o, "progress"), kMaxProgress);
  QV_TRY(order.price, read_json_text_192(o, "price"));
  QV_TRY(order.currency, read_json_text_capped(o, "currency", 16));
  QV_TRY(order.discount, read_json_text_192(o, "discount"));
  order.delivery = storage::read_json_flag(o, "delivery");
  QV_TRY(order.delivery_price, read_json_text_192(o, "delivery_price"));
  QV_TRY(order.tax, read_json_text_192(o, "tax"));
  order.tax_included = storage::read_json_flag(o, "tax_included");
  QV_TRY(order.payment_type, read_json_text_capped(o, "payment_type", 256));
  QV_TRY(order.payment_id, read_json_short_text(o, "payment_id"));
  QV_TRY(order.reserved_at, read_json_text_capped(o, "reserved_at", 64));
  QV_TRY(order.pay_at, read_json_text_capped(o, "pay_at", 64));
  QV_TRY(order.delivery_state, read_json_text_capped(o, "delivery_state", 32));
  QV_TRY(order.delivery_at, read_json_text_capped(o, "delivery_at", 64));
  QV_TRY(order.channel, read_json_text_capped(o, "channel", 64));
  QV_TRY(order.receiver_info, storage::read_json_structured(o, "receiver_info"));
  QV_TRY(order.items, storage::read_json_structured(o, "items"));
  QV_TRY(order.buyer, storage::read_json_structured(o, "buyer"));
  QV_TRY(order.created_at, read_json_text_capped(o, "created_at", 64));
  QV_TRY(order.updated_at, read_json_text_capped(o, "updated_at", 64));
  return order;
}

// Rows keep their order, and each ends in one of three ways: opened, counted as unopened, or left
// out as deleted. Five rows with one under another key version and one deleted give three items
// and an unopened count of 1.
OpenedVelmoraOrders open_velmora_cache_rows(const storage::PayloadKeyring& keyring,
                                            const std::vector<VelmoraPageRow>& rows, const storage::PayloadKey* key,
                                            std::string_view account_id, std::string_view shop_id) {
  OpenedVelmoraOrders opened;
  storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(kVelmoraSealScope), {},
                               storage::kPayloadKeyVersion};
  for (const VelmoraPageRow& row : rows) {
    // Without a key every row is counted as unopened. The version is tested for each row because
    // the shared context names only the current one.
    if (key == nullptr || row.payload_key_version != storage::kPayloadKeyVersion) {
      ++opened.unopened;
      continue;
    }
    // Has to be the id the row was sealed under, so it is set again before each opening.
    context.record_key = row.id;
    // The plaintext wipes itself when it leaves scope, right after parsing.
    const auto plaintext = storage::open_sealed_payload(keyring, *key, context, row.payload_envelope);
    // A failure concerns this row alone, so the loop goes on and the rest of the page is still
    // served.
    if (!plaintext) {
      ++opened.unopened;
      continue;
    }
    // Only a view into the plaintext, so it must not be used after this pass of the loop.
    const crypto::ByteView bytes = plaintext->view();
    auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!value) {
      ++opened.unopened;
      continue;
    }
    // The parsed copy holds the buyer's details as much as the plaintext.
    const json::WipeTree wipe(*value);
    // Locals are destroyed in reverse order, so the wipe declared above runs while the parsed
    // value still exists. Swapping those declarations would break this.
    auto order = parse_velmora_order_record(*value);
    if (!order) {
      ++opened.unopened;
    } else if (*order) {
      opened.items.push_back(std::move(**order));
    }
  }
  return opened;
}

// Member names are those of the platform's record, unlike the camelCase names around the list. Id,
// status, progress and the two flags are written for every order; the others go through the
// optional form. A member newly parsed must be added here as well to reach the page.
void write_local_velmora_order(json::Writer& out, const LocalVelmoraOrder& order) {
  out.begin_object();
  out.member("id", order.id);
  out.optional_member("label", order.label);
  out.optional_member("hash", order.hash);
  out.optional_member("shop_id", order.shop_id);
  out.optional_member("seller_id", order.seller_id);
  out.optional_member("buyer_id", order.buyer_id);
  out.optional_member("customer_id", order.customer_id);
  out.member("status", order.status);
  out.optional_member("reject", order.reject);
  out.optional_member("reject_at", order.reject_at);
  out.optional_member("title", order.title);
  out.optional_member("message", order.message);
  out.member("progress", order.progress);
  out.optional_member("price", order.price);
  out.optional_member("currency", order.currency);
  out.optional_member("discount", order.discount);
  out.member("delivery", order.delivery);
  out.optional_member("delivery_price", order.delivery_price);
  out.optional_member("tax", order.tax);
  out.member("tax_included", order.tax_included);
  out.optional_member("payment_type", order.payment_type);
  out.optional_member("payment_id", order.payment_id);
  out.optional_member("reserved_at", order.reserved_at);
  out.optional_member("pay_at", order.pay_at);
  out.optional_member("delivery_state", order.delivery_state);
  out.optional_member("delivery_at", order.delivery_at);
  out.optional_member("channel", order.channel);
  out.optional_member("receiver_info", order.receiver_info);
  out.optional_member("items", order.items);
  out.optional_member("buyer", order.buyer);
  out.optional_member("created_at", order.created_at);
  out.optional_member("updated_at", order.updated_at);
  out.end_object();
}

VelmoraCommandAnswer local_velmora_orders(const VelmoraServices& services,
                                          const sync::LocalVelmoraPageRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // The default applies only when no limit was sent. An explicit 0 is kept and then refused by the
  // check below.
  const std::uint32_t limit = request.limit.value_or(kVelmoraDefaultLimit);
  const std::uint32_t offset = request.offset.value_or(0);
  // The limit is checked once the slot is held (a refused slot answers
  // first) and before the database is opened.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  // A limit out of range is refused, not lowered to the maximum. The offset needs no such check,
  // as one past the end only gives an empty page.
  if (limit < 1 || limit > kVelmoraMaxLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  // From here the scope owns the slot, the connection and its ticket, so an early return below
  // drops them together.
  sync::LocalCommandScope scope(std::move(slot), {}, std::move(lease.store), std::move(lease.ticket));
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY(const VelmoraPage page, read_velmora_page(scope.database(), account_id, shop_id, limit, offset));
  // The connection goes back before anything is decrypted; the slot stays
  // held until the answer is built.
  scope.ticket.give_back(scope.store);

  std::optional<storage::PayloadKey> key;
  // Unlike in the refresh, a missing or unreadable key is no error. The page still answers with
  // its total and refresh time, and its rows are all counted as unopened.
  if (auto loaded = storage::load_payload_key(services.keyring, account_id); loaded && *loaded) {
    key = std::move(**loaded);
  }
  const OpenedVelmoraOrders opened =
      open_velmora_cache_rows(services.keyring, page.rows, key ? &*key : nullptr, account_id, shop_id);

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  // This is the number of rows stored, not the platform's count that the refresh answers with. If
  // the platform reports 7300 orders and 5000 were kept, the refresh says 7300 and this page 5000.
  out.member("total", page.total);
  out.member("limit", static_cast<std::int64_t>(limit));
  out.member("offset", static_cast<std::int64_t>(offset));
  // Helps explain a short page: 50 rows with 2 unopened and 1 deleted give 47 items. Deleted
  // orders are not reported separately.
  out.member("unopened", opened.unopened);
  out.optional_member("refreshedAt", page.refreshed_at);
  out.key("items").begin_array();
  for (const LocalVelmoraOrder& order : opened.items) write_local_velmora_order(out, order);
  out.end_array();
  out.end_object();
  return out.take();
}

}  // namespace qv::orders
