/*
 * Turns pages of orders and order lines into stored rows, in steps that a registry holds per
 * resource. An orders page is parsed into typed rows, has each order's private part sealed into an
 * envelope, and is then written; order lines have no sealing step. The steps share one typed page,
 * so parsing must come first, and sealing must come before writing for an envelope to reach the
 * table. For each row the writers store a hashed raw record and then the projection row, and after
 * the last row they remake the kept list rows of the orders touched.
 */
#include "domains/orders/order_projections.h"

#include <algorithm>
#include <any>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "domains/orders/order_list.h"
#include "storage/run_bookkeeping.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"
#include "sync/record_pages.h"
#include "sync/sync_warnings.h"
#include "sync/wire_fields.h"

namespace qv::orders {
namespace {

using sync::FieldResult;

// Answers for input of the wrong shape from the caller: a page holding another row type, or an
// envelope on an order that had no private part.
std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

// Compares before adding, because an unsigned sum would wrap to a small number. With a at the
// maximum minus 1 and b = 2, the room left is 1, so the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// SQLite integers are signed 64-bit, so a count above 2^63 - 1 has no faithful stored form. It is
// refused here, where a plain cast would turn it negative.
std::expected<std::int64_t, SyncErrorCode> signed_count(std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return static_cast<std::int64_t>(n);
}

// The trailing WHERE compares times as text, so they must share one canonical form. An equal time
// replaces the row, which lets the same page be written twice; a record without a time never
// replaces a row that has one, since the comparison is then NULL. When the guard holds the row
// back, no column changes, `last_synced_at` included. When it passes, the secure columns and
// `deleted_at` are replaced too, so a NULL there clears what was stored. A new column must be
// added to the column list, the VALUES, the SET list and the arguments in write_order_rows.
constexpr std::string_view kOrderUpsert =
    "INSERT INTO order_projections_v2 ("
    "   account_id, shop_id, id, order_type, reference, status, payment_status,"
    "   fulfillment_status, amount_decimal, currency, channel, item_count, placed_at,"
    "   remote_updated_at, discount_decimal, delivery_price_decimal, tax_decimal,"
    "   tax_shipping_decimal, tax_included, stack, customer_id, guest_email_masked,"
    "   subscription_id, reject_reason, rejected_at, withdrawn, withdrawn_at, delivered_at,"
    "   destination_country, destination_state, destination_city, is_pickup, user_id,"
    "   chat_message_count, chat_awaiting_reply, chat_last_at, payment_rail, secure_payload,"
    "   secure_key_version, discount_code_id, coupon_id, lottery_id, affiliate_id,"
    "   campaign_link_id, club_level, last_synced_at, deleted_at"
    " ) VALUES ("
    "   ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20,"
    "   ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38,"
    "   ?39, ?40, ?41, ?42, ?43, ?44, ?45, CURRENT_TIMESTAMP, ?46"
    " )"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   order_type = excluded.order_type, reference = excluded.reference,"
    "   status = excluded.status, payment_status = excluded.payment_status,"
    "   fulfillment_status = excluded.fulfillment_status,"
    "   amount_decimal = excluded.amount_decimal, currency = excluded.currency,"
    "   channel = excluded.channel, item_count = excluded.item_count,"
    "   placed_at = excluded.placed_at, remote_updated_at = excluded.remote_updated_at,"
    "   discount_decimal = excluded.discount_decimal,"
    "   delivery_price_decimal = excluded.delivery_price_decimal,"
    "   tax_decimal = excluded.tax_decimal, tax_shipping_decimal = excluded.tax_shipping_decimal,"
    "   tax_included = excluded.tax_included, stack = excluded.stack,"
    "   customer_id = excluded.customer_id, guest_email_masked = excluded.guest_email_masked,"
    "   subscription_id = excluded.subscription_id, reject_reason = excluded.reject_reason,"
    "   rejected_at = excluded.rejected_at, withdrawn = excluded.withdrawn,"
    "   withdrawn_at = excluded.withdrawn_at, delivered_at = excluded.delivered_at,"
    "   destination_country = excluded.destination_country,"
    "   destination_state = excluded.destination_state,"
    "   destination_city = excluded.destination_city, is_pickup = excluded.is_pickup,"
    "   user_id = excluded.user_id, chat_message_count = excluded.chat_message_count,"
    "   chat_awaiting_reply = excluded.chat_awaiting_reply, chat_last_at = excluded.chat_last_at,"
    "   payment_rail = excluded.payment_rail, secure_payload = excluded.secure_payload,"
    "   secure_key_version = excluded.secure_key_version,"
    "   discount_code_id = excluded.discount_code_id, coupon_id = excluded.coupon_id,"
    "   lottery_id = excluded.lottery_id, affiliate_id = excluded.affiliate_id,"
    "   campaign_link_id = excluded.campaign_link_id, club_level = excluded.club_level,"
    "   last_synced_at = CURRENT_TIMESTAMP, deleted_at = excluded.deleted_at"
    " WHERE order_projections_v2.remote_updated_at IS NULL"
    "    OR excluded.remote_updated_at >= order_projections_v2.remote_updated_at";

// The second clause moves a line that reappears under another order: line
// ids are unique across the shop, so the insert meets the line's old row on
// (account_id, shop_id, id) and not on the primary key.
constexpr std::string_view kOrderItemUpsert =
    "INSERT INTO order_item_projections ("
    "   account_id, shop_id, order_id, id, product_id, variant_id, title, quantity_decimal,"
    "   unit_amount_decimal, line_amount_decimal, currency, image_url, remote_updated_at,"
    "   offer_amount_decimal, unit_discount_decimal, cross_discount_decimal, vendor_cost_decimal,"
    "   vendor_id, last_synced_at, deleted_at"
    " ) VALUES ("
    "   ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    "   CURRENT_TIMESTAMP, ?19"
    " )"
    " ON CONFLICT(account_id, shop_id, order_id, id) DO UPDATE SET"
    "   product_id = excluded.product_id, variant_id = excluded.variant_id,"
    "   title = excluded.title, quantity_decimal = excluded.quantity_decimal,"
    "   unit_amount_decimal = excluded.unit_amount_decimal,"
    "   line_amount_decimal = excluded.line_amount_decimal, currency = excluded.currency,"
    "   image_url = excluded.image_url, remote_updated_at = excluded.remote_updated_at,"
    "   offer_amount_decimal = excluded.offer_amount_decimal,"
    "   unit_discount_decimal = excluded.unit_discount_decimal,"
    "   cross_discount_decimal = excluded.cross_discount_decimal,"
    "   vendor_cost_decimal = excluded.vendor_cost_decimal, vendor_id = excluded.vendor_id,"
    "   last_synced_at = CURRENT_TIMESTAMP, deleted_at = excluded.deleted_at"
    " WHERE order_item_projections.remote_updated_at IS NULL"
    "    OR excluded.remote_updated_at >= order_item_projections.remote_updated_at"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   order_id = excluded.order_id, product_id = excluded.product_id,"
    "   variant_id = excluded.variant_id, title = excluded.title,"
    "   quantity_decimal = excluded.quantity_decimal,"
    "   unit_amount_decimal = excluded.unit_amount_decimal,"
    "   line_amount_decimal = excluded.line_amount_decimal, currency = excluded.currency,"
    "   image_url = excluded.image_url, remote_updated_at = excluded.remote_updated_at,"
    "   offer_amount_decimal = excluded.offer_amount_decimal,"
    "   unit_discount_decimal = excluded.unit_discount_decimal,"
    "   cross_discount_decimal = excluded.cross_discount_decimal,"
    "   vendor_cost_decimal = excluded.vendor_cost_decimal, vendor_id = excluded.vendor_id,"
    "   last_synced_at = CURRENT_TIMESTAMP, deleted_at = excluded.deleted_at"
    " WHERE order_item_projections.remote_updated_at IS NULL"
    "    OR excluded.remote_updated_at >= order_item_projections.remote_updated_at";

// Builds the raw record that goes beside a projection row. `payload` is taken by value so that the
// text can be moved into the record, not copied. The result is storage's count for this one
// record, which the writers add up.
std::expected<std::uint64_t, SyncErrorCode> upsert_raw(storage::Database& db, std::string_view run_id,
                                                       std::string_view account_id, std::string_view shop_id,
                                                       std::string_view resource, const std::string& id,
                                                       const std::string& remote_updated_at,
                                                       const std::optional<std::string>& deleted_at,
                                                       std::string payload) {
  storage::RawRecordWrite raw;
  raw.account_id = std::string(account_id);
  raw.shop_id = std::string(shop_id);
  raw.resource = std::string(resource);
  raw.remote_id = id;
  raw.remote_updated_at = remote_updated_at;
  raw.deleted_at = deleted_at;
  // The hash must be taken before the move below: it reads the bytes of `payload` in place, and
  // after the move that string no longer holds the document. A hashing failure returns here,
  // before anything is stored.
  QV_TRY(raw.payload_hash, sync::sha256_hex(crypto::ByteView(
                               reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())));
  raw.payload_json = std::move(payload);
  raw.seen_run_id = std::string(run_id);
  return storage::upsert_raw_record(db, raw);
}

// An absent text becomes a default json::Value, so its member stays in the document. Each line
// document therefore has the same set of names, whichever texts are present.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

// The writers' triggers dropped the kept list rows of these orders (ids in
// any order, repeats allowed); they are made again in the page's
// transaction, so the list finds them. None is made when one of them does
// not read: a row another writer stored that breaks a rule of the list read
// is the read's to report, not this page's, and an order left without its
// row is made by the read. Each row stored was made in this transaction, so
// one that failed to be stored leaves the others right.
void remake_kept_list_rows(storage::Database& db, std::string_view account_id, std::string_view shop_id,
                           std::vector<std::string> orders) {
  // std::unique drops only neighbouring repeats, so the sort has to come first: b, a, b becomes a,
  // b, b and then a, b. Each order is then handed on once, however many of its lines were on the
  // page.
  std::sort(orders.begin(), orders.end());
  orders.erase(std::unique(orders.begin(), orders.end()), orders.end());
  (void)refresh_order_details_fragments(db, account_id, shop_id, orders);
}

}  // namespace

// Refusals are recorded in two places: normalize_order_record gets the page's tally for the
// diagnostic lines, while `warnings` collects the counts that travel with the typed page. Accepted
// rows keep the order of the records, and an empty page gives an empty BasketsPage.
sync::FieldResult<sync::TypedPage> parse_baskets_page(std::span<const json::Value> records,
                                                      const sync::PageParseContext& context) {
  BasketsPage page;
  page.rows.reserve(records.size());
  sync::RejectionCounts warnings;
  for (const json::Value& record : records) {
    auto order = normalize_order_record(record, context.shop_id, page.tally);
    if (order) {
      OrderRow row;
      // Read before the order is moved out on the next line. The flag has to be kept apart because
      // sealing resets `sensitive`, and the writer still needs to know that the part once existed.
      row.had_sensitive = order->sensitive.has_value();
      row.order = std::move(*order);
      page.rows.push_back(std::move(row));
      continue;
    }
    // A failure that may not be left out returns from here, and the rows gathered so far are
    // dropped with the local page.
    QV_TRY_VOID(sync::leave_record_out(warnings, sync::RecordFailure{order.error(), std::nullopt}));
  }
  sync::TypedPage typed;
  typed.rejections = std::move(warnings);
  typed.markers.reserve(page.rows.size());
  // The markers pair each accepted order's id with its update time. They are taken while `page`
  // still owns the rows, since the next statement moves them away; refused records get no marker.
  for (const OrderRow& row : page.rows) typed.markers.emplace_back(row.order.id, row.order.remote_updated_at);
  // `rows` is a std::any, so the later steps must ask for exactly BasketsPage; a cast to another
  // type gives null, and they answer InvalidRequest. std::any also needs a copyable type, which a
  // member added to BasketsPage or OrderRow must respect.
  typed.rows = std::move(page);
  return typed;
}

// Gives one line per distinct combination of field, type and reason, not one per refused record:
// three refusals under the same key make one line with the count 3. An empty tally gives no lines.
std::vector<std::string> order_rejection_lines(const ProjectionRejectionTally& tally, std::uint64_t page_offset) {
  std::vector<std::string> lines;
  lines.reserve(tally.size());
  for (const auto& [key, count] : tally) {
    lines.push_back(sync::projection_rejection_line(kBasketsResource, key.field, key.type, key.reason, count,
                                                    page_offset));
  }
  return lines;
}

// Changes the page in place between parsing and writing. A failed seal costs the order its private
// part but not its row, so the loop goes on to the next order.
std::expected<void, SyncErrorCode> seal_baskets_page(const sync::PageContext& context, sync::TypedPage& page,
                                                     sync::RejectionCounts& warnings) {
  auto* baskets = std::any_cast<BasketsPage>(&page.rows);
  if (baskets == nullptr) return invalid_request();

  // The page loop knows the records seen after this page; the page began
  // that many records earlier.
  const std::uint64_t page_offset =
      context.completed >= context.records.size() ? context.completed - context.records.size() : 0;
  // With 250 records completed and 100 in this page, the lines carry the offset 150. If the
  // completed count is smaller than the page, the offset is 0, as the unsigned subtraction would
  // otherwise wrap to a huge number.
  for (const std::string& line : order_rejection_lines(baskets->tally, page_offset)) {
    sync::write_sync_diagnostic_line(line);
  }
  // Emptied once printed, so running the step again on the same page does not report the same
  // refusals twice.
  baskets->tally.clear();

  const storage::PayloadKey* key = context.sealing.buyer_identity_key;
  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  for (OrderRow& row : baskets->rows) {
    // Clears any envelope from an earlier pass first, so that a row which is not sealed now cannot
    // carry an old one to the writer.
    row.envelope.reset();
    if (!row.order.sensitive) continue;
    // Both the key and the keyring are needed. With either absent the part is not sealed and no
    // warning is counted, but control still reaches the reset at the end of the loop body, so the
    // plaintext does not stay in the row.
    if (key != nullptr && context.keyring != nullptr) {
      // The envelope is tied to the account, the shop, the resource name and the order id. The
      // resource name here has the same text as kOrderPartSealScope in order_list_opening.h; the
      // two must stay equal for stored parts to be opened again.
      auto sealed = sync::seal_record_part(*context.keyring, *key, context.account_id, context.shop_id,
                                           kBasketsResource, row.order.id, row.order.sensitive->bytes());
      if (sealed) {
        row.envelope = std::move(*sealed);
      } else {
        QV_TRY_VOID(sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error())));
      }
    }
    row.order.sensitive.reset();  // wipes the plaintext
  }
  for (const auto& [code, count] : page_warnings) {
    // count_page_warning takes one occurrence per call, so a count of 3 is replayed as three
    // calls.
    for (std::uint64_t i = 0; i < count; ++i) QV_TRY_VOID(sync::count_page_warning(warnings, code));
  }
  return {};
}

// Stops at the first error and undoes nothing itself: rows written earlier in the loop are taken
// back only when the caller rolls back the page transaction.
std::expected<std::uint64_t, SyncErrorCode> write_order_rows(storage::Database& db, std::string_view run_id,
                                                             std::string_view account_id, std::string_view shop_id,
                                                             std::span<const OrderRow> rows) {
  std::uint64_t changed = 0;
  for (const OrderRow& row : rows) {
    const NormalizedOrder& o = row.order;
    // Checked before the first write for this order, so a malformed amount leaves neither a raw
    // record nor a row for it.
    QV_TRY_VOID(storage::validate_decimal_text(o.amount_decimal));
    // An envelope needs a part it was made from. The reverse is allowed: an order that had a
    // private part may arrive without an envelope when there was no key or the seal failed, and is
    // stored without it.
    if (row.envelope && !row.had_sensitive) return invalid_request();
    QV_TRY(const std::uint64_t raw, upsert_raw(db, run_id, account_id, shop_id, kBasketsResource, o.id,
                                               o.remote_updated_at, o.deleted_at, order_summary_document(o)));
    // Only the raw record's count is added. The upsert of the projection row below does not affect
    // the answer, even when its own guard keeps the old row.
    changed = saturating_add(changed, raw);
    QV_TRY(const std::int64_t item_count, signed_count(o.item_count));
    QV_TRY(const std::int64_t chat_count, signed_count(o.chat_message_count));
    std::optional<std::int64_t> key_version;
    // The version is set only together with an envelope, so the two secure columns are either both
    // filled or both NULL.
    if (row.envelope) key_version = storage::kPayloadKeyVersion;
    // The arguments are bound by position and must follow the numbering of kOrderUpsert.
    // `last_synced_at` is set by the statement and takes no argument, which is why `deleted_at`,
    // the 47th column, is ?46. Swapping two text arguments would still compile and would store
    // each in the other's column.
    QV_TRY_VOID(storage::run_statement(
        db, kOrderUpsert, account_id, shop_id, o.id, o.order_type, o.reference, o.status, o.payment_status,
        o.fulfillment_status, o.amount_decimal, o.currency, o.channel, item_count, o.placed_at,
        o.remote_updated_at, o.discount_decimal, o.delivery_price_decimal, o.tax_decimal, o.tax_shipping_decimal,
        o.tax_included, o.stack, o.customer_id, o.guest_email_masked, o.subscription_id, o.reject_reason,
        o.rejected_at, o.withdrawn, o.withdrawn_at, o.delivered_at, o.destination_country, o.destination_state,
        o.destination_city, o.is_pickup, o.user_id, chat_count, o.chat_awaiting_reply, o.chat_last_at,
        o.payment_rail, row.envelope, key_version, o.discount_code_id, o.coupon_id, o.lottery_id,
        o.affiliate_id, o.campaign_link_id, o.club_level, o.deleted_at));
  }
  // Done after the loop because each write can drop a kept list row again through the triggers.
  // All orders of the page are named, including those whose stored row was newer and stayed.
  std::vector<std::string> orders;
  for (const OrderRow& row : rows) orders.push_back(row.order.id);
  remake_kept_list_rows(db, account_id, shop_id, std::move(orders));
  return changed;
}

// The offer, discount and vendor values and the deletion time are not part of this document. A
// change in those alone leaves the text, and so the raw record's hash, the same, although the
// projection row still takes the new values.
std::string order_item_summary_document(const BasketItemRow& row) {
  // Added in byte order of the names.
  std::vector<json::Object::Member> members;
  // from_sorted_unique relies on the members arriving sorted and without repeats, so a new member
  // goes at its place in byte order, not at the end: "id" comes before "image_url" because d is
  // below m. The reserved 11 is the number of members added and should grow with them.
  members.reserve(11);
  members.emplace_back("currency", optional_text(row.currency));
  members.emplace_back("id", json::Value(row.id));
  members.emplace_back("image_url", optional_text(row.image));
  members.emplace_back("line_amount_decimal", optional_text(row.line_amount));
  members.emplace_back("order_id", json::Value(row.basket_id));
  members.emplace_back("product_id", optional_text(row.product_id));
  members.emplace_back("quantity_decimal", json::Value(row.quantity));
  members.emplace_back("remote_updated_at", json::Value(row.updated_at));
  members.emplace_back("title", json::Value(row.title));
  members.emplace_back("unit_amount_decimal", optional_text(row.unit_price));
  members.emplace_back("variant_id", optional_text(row.variant_id));
  // Canonical writing gives the same bytes for the same values, which keeps the payload hash
  // comparable between runs.
  return json::write_canonical(json::Value(json::Object::from_sorted_unique(std::move(members))));
}

// Works like write_order_rows, with the same reliance on the page transaction to take back a
// partly written page.
std::expected<std::uint64_t, SyncErrorCode> write_order_item_rows(storage::Database& db, std::string_view run_id,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id,
                                                                  std::span<const BasketItemRow> rows) {
  std::uint64_t changed = 0;
  for (const BasketItemRow& row : rows) {
    QV_TRY_VOID(storage::validate_decimal_text(row.quantity));
    // A line may lack a unit price or a line amount, and these are then stored as absent; the
    // quantity is required and is checked on each line. The checks come before the raw record is
    // written.
    if (row.unit_price) QV_TRY_VOID(storage::validate_decimal_text(*row.unit_price));
    if (row.line_amount) QV_TRY_VOID(storage::validate_decimal_text(*row.line_amount));
    // The raw record is identified by the line id, with the order named only inside the document.
    // A line that moves to another order therefore keeps its raw identity and gets a new
    // `order_id` in the payload.
    QV_TRY(const std::uint64_t raw, upsert_raw(db, run_id, account_id, shop_id, kBasketItemsResource, row.id,
                                               row.updated_at, row.deleted_at, order_item_summary_document(row)));
    changed = saturating_add(changed, raw);
    QV_TRY_VOID(storage::run_statement(db, kOrderItemUpsert, account_id, shop_id, row.basket_id, row.id,
                                       row.product_id, row.variant_id, row.title, row.quantity, row.unit_price,
                                       row.line_amount, row.currency, row.image, row.updated_at, row.offer_amount,
                                       row.dis, row.cross_dis, row.vendor_price, row.vendor_id, row.deleted_at));
  }
  // Lines of one order repeat its id here, and the helper removes the repeats. The ids are those
  // the lines name now: for a line moved from order A to order B, this line adds B and not A.
  std::vector<std::string> orders;
  for (const BasketItemRow& row : rows) orders.push_back(row.basket_id);
  remake_kept_list_rows(db, account_id, shop_id, std::move(orders));
  return changed;
}

namespace {

// Unpacks the typed page for write_order_rows. It reads whatever envelopes the rows carry and does
// not seal, so it has to run after seal_baskets_page.
std::expected<std::uint64_t, SyncErrorCode> write_baskets_page(storage::Database& db,
                                                               const sync::PageContext& context,
                                                               const sync::TypedPage& page, sync::RejectionCounts&) {
  const auto* baskets = std::any_cast<BasketsPage>(&page.rows);
  if (baskets == nullptr) return invalid_request();
  return write_order_rows(db, context.run_id, context.account_id, context.shop_id, baskets->rows);
}

std::expected<std::uint64_t, SyncErrorCode> write_basket_items_page(storage::Database& db,
                                                                    const sync::PageContext& context,
                                                                    const sync::TypedPage& page,
                                                                    sync::RejectionCounts&) {
  // Order lines are held as plain rows, without a page type or tally of their own, so they are
  // fetched through rows_as and not by a cast to BasketsPage. A page of another row type gives
  // null and is refused before any write.
  const auto* rows = page.rows_as<BasketItemRow>();
  if (rows == nullptr) return invalid_request();
  return write_order_item_rows(db, context.run_id, context.account_id, context.shop_id, *rows);
}

}  // namespace

// The first failure is returned at once, and a registration already made is not withdrawn here: if
// "basket-items" is refused, "baskets" has already been handed to the registry.
std::expected<void, SyncErrorCode> register_order_pages(sync::DomainRegistry& registry) {
  QV_TRY_VOID(registry.register_resource(
      kBasketsResource, {.parse = &parse_baskets_page, .seal = &seal_baskets_page, .project = &write_baskets_page}));
  // No seal step is given, as order lines have no private part in these rows. The parser comes
  // from shop_rows_parser, which wraps the line parser into the page form the registry takes.
  QV_TRY_VOID(registry.register_resource(kBasketItemsResource,
                                         {.parse = sync::shop_rows_parser(&parse_basket_items_page),
                                          .project = &write_basket_items_page}));
  return {};
}

}  // namespace qv::orders
