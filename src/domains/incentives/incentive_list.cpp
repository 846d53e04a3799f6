/*
 * Reads one page of an account's locally stored incentives of one kind and writes it as JSON.
 * `local_incentives` drives it: it checks session and request, takes the slot and, for lotteries,
 * the shop lock, leases a connection, reads total and rows in one snapshot, decrypts what the kind
 * keeps sealed, then checks the session again before writing. The column arrays, statement texts
 * and kind names are parallel tables tied together by position, so a change to one has to be made
 * in the others. Database errors fail the whole page, while a record that cannot be decrypted or
 * parsed only leaves its own field empty.
 */
#include "domains/incentives/incentive_list.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "contract/identifiers.h"
#include "core/crypto.h"
#include "core/expected.h"
#include "core/text.h"
#include "core/wiped_json.h"
#include "domains/content/document_opener.h"
#include "domains/incentives/incentive_list_runs.h"
#include "domains/incentives/stream_cache.h"
#include "records/catalog_decimal.h"
#include "storage/access_guards.h"
#include "storage/canonical_records.h"
#include "storage/list_runs.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"

namespace qv::incentives {
namespace {

using storage::ColumnType;
using storage::Row;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// A page of lottery records is opened in chunks this size, so the 200 rows
// of a full page spread over the opening threads.
constexpr std::size_t kLotteryOpeningChunk = 16;

// ---- Kinds and their columns -------------------------------------------------

enum class Rule : std::uint8_t { RequiredText, OptionalText, Flag, SealedBytes, KeyVersion };

// One selected column: its rule decides how `map_incentive_row` reads it, and its name is used
// only to make the JSON key. The name is not compared with the statement, so a wrong position puts
// a value under another key without an error as long as the types agree.
struct Column {
  std::string_view name;
  Rule rule;
};

using R = Rule;

// The order here has to equal the select list of the same kind in `kSpecs`, because rows are read
// by index. `id` has to stay first in each of these arrays, since `LocalIncentive::id` takes the
// first cell.
constexpr Column kDiscountCodeColumns[] = {
    {"id", R::RequiredText}, {"title", R::OptionalText}, {"description", R::OptionalText},
    {"has_redeemable_code", R::Flag}, {"percent_decimal", R::RequiredText},
    {"amount_discount_decimal", R::RequiredText}, {"limit_decimal", R::RequiredText},
    {"currency", R::RequiredText}, {"max_uses_decimal", R::RequiredText},
    {"used_count_decimal", R::RequiredText}, {"starts_at", R::OptionalText}, {"ends_at", R::OptionalText},
    {"remote_updated_at", R::OptionalText}, {"last_synced_at", R::RequiredText},
    {"secure_payload", R::SealedBytes}, {"secure_key_version", R::KeyVersion}};

constexpr Column kCouponColumns[] = {
    {"id", R::RequiredText}, {"title", R::OptionalText}, {"description", R::OptionalText},
    {"is_enabled", R::Flag}, {"has_redeemable_code", R::Flag}, {"percent_decimal", R::RequiredText},
    {"limit_decimal", R::RequiredText}, {"charge_decimal", R::RequiredText}, {"currency", R::RequiredText},
    {"max_uses_decimal", R::RequiredText}, {"used_count_decimal", R::RequiredText},
    {"min_purchase_decimal", R::RequiredText}, {"only_first_buy", R::Flag}, {"color", R::OptionalText},
    {"starts_at", R::OptionalText}, {"ends_at", R::OptionalText}, {"remote_updated_at", R::OptionalText},
    {"last_synced_at", R::RequiredText}, {"secure_payload", R::SealedBytes},
    {"secure_key_version", R::KeyVersion}};

// The `_json` columns are read as plain text, so they reach the answer as JSON strings holding a
// document, not as nested objects.
constexpr Column kOfferColumns[] = {
    {"id", R::RequiredText}, {"title", R::OptionalText}, {"description", R::OptionalText},
    {"is_enabled", R::Flag}, {"percent_decimal", R::RequiredText}, {"min_quantity_decimal", R::RequiredText},
    {"min_purchase_decimal", R::RequiredText}, {"per_order_decimal", R::RequiredText},
    {"currency", R::RequiredText}, {"max_uses_decimal", R::RequiredText},
    {"used_count_decimal", R::RequiredText}, {"amount_usage_decimal", R::RequiredText},
    {"buy_products_json", R::OptionalText}, {"get_products_json", R::OptionalText},
    {"cluster_id", R::OptionalText}, {"starts_at", R::OptionalText}, {"ends_at", R::OptionalText},
    {"remote_updated_at", R::OptionalText}, {"last_synced_at", R::RequiredText}};

constexpr Column kCashbackColumns[] = {
    {"id", R::RequiredText}, {"title", R::OptionalText}, {"description", R::OptionalText},
    {"is_enabled", R::Flag}, {"percent_decimal", R::RequiredText}, {"limit_decimal", R::RequiredText},
    {"total_cashback_decimal", R::RequiredText}, {"min_purchase_decimal", R::RequiredText},
    {"currency", R::RequiredText}, {"only_first_buy", R::Flag}, {"is_boosted", R::Flag},
    {"starts_at", R::OptionalText}, {"ends_at", R::OptionalText}, {"remote_updated_at", R::OptionalText},
    {"last_synced_at", R::RequiredText}};

// There is no start date here, which is why lotteries are ordered by title and have no entry in
// `kDatedRuns`. The fields of the edit form are not columns either; `read_lottery_edit_details`
// takes them from the canonical record.
constexpr Column kLotteryColumns[] = {
    {"id", R::RequiredText}, {"title", R::OptionalText}, {"description", R::OptionalText},
    {"is_enabled", R::Flag}, {"image_reference", R::OptionalText}, {"chance_decimal", R::RequiredText},
    {"quantity_decimal", R::RequiredText}, {"win_count_decimal", R::RequiredText},
    {"used_count_decimal", R::RequiredText}, {"amount_decimal", R::RequiredText},
    {"currency", R::RequiredText}, {"discount_decimal", R::RequiredText}, {"color", R::OptionalText},
    {"remote_updated_at", R::OptionalText}, {"last_synced_at", R::RequiredText}};

constexpr Column kGiftCardTypeColumns[] = {
    {"id", R::RequiredText}, {"title", R::OptionalText}, {"color", R::OptionalText},
    {"background_reference", R::OptionalText}, {"amount_decimal", R::RequiredText},
    {"currency", R::RequiredText}, {"life_months_decimal", R::RequiredText},
    {"count_decimal", R::RequiredText}, {"used_count_decimal", R::RequiredText},
    {"amount_paid_decimal", R::RequiredText}, {"remote_updated_at", R::OptionalText},
    {"last_synced_at", R::RequiredText}};

// Campaigns do have `starts_at`, but their list is ordered by name, so they are paged with a plain
// offset like lotteries and gift card types.
constexpr Column kCampaignColumns[] = {
    {"id", R::RequiredText}, {"name", R::OptionalText}, {"is_enabled", R::Flag}, {"is_automatic", R::Flag},
    {"starts_at", R::OptionalText}, {"ends_at", R::OptionalText}, {"sessions_decimal", R::RequiredText},
    {"product_views_decimal", R::RequiredText}, {"add_carts_decimal", R::RequiredText},
    {"buys_decimal", R::RequiredText}, {"orders_decimal", R::RequiredText},
    {"desktop_decimal", R::RequiredText}, {"mobile_decimal", R::RequiredText},
    {"tablet_decimal", R::RequiredText}, {"social_counts_json", R::OptionalText},
    {"payment_decimal_json", R::OptionalText}, {"banner_json", R::OptionalText},
    {"notification_json", R::OptionalText}, {"page_id", R::OptionalText}, {"discount_id", R::OptionalText},
    {"cluster_id", R::OptionalText}, {"remote_created_at", R::OptionalText},
    {"remote_updated_at", R::OptionalText}, {"last_synced_at", R::RequiredText}};

// A row without a start counts as '' and so sorts after the dated ones in descending order. The id
// settles ties between equal starts, which keeps the order steady from one page to the next. The
// run statements further down depend on this same order.
#define QV_STARTS_ORDER "COALESCE(starts_at, '') DESC, id DESC"

// Indexed by the numeric value of `IncentiveKind`, so the entries have to stay in the enum's
// order. Each holds the table, the select list and the order. A column added to a select list
// needs its partner at the same position in the kind's column array.
constexpr std::array<IncentiveQuerySpec, kIncentiveKindCount> kSpecs{{
    {"discount_code_projections",
     "id, title, description, has_redeemable_code, percent_decimal, amount_discount_decimal, limit_decimal,"
     " currency, max_uses_decimal, used_count_decimal, starts_at, ends_at, remote_updated_at, last_synced_at,"
     " secure_payload, secure_key_version",
     QV_STARTS_ORDER},
    {"coupon_projections",
     "id, title, description, is_enabled, has_redeemable_code, percent_decimal, limit_decimal, charge_decimal,"
     " currency, max_uses_decimal, used_count_decimal, min_purchase_decimal, only_first_buy, color, starts_at,"
     " ends_at, remote_updated_at, last_synced_at, secure_payload, secure_key_version",
     QV_STARTS_ORDER},
    {"offer_projections",
     "id, title, description, is_enabled, percent_decimal, min_quantity_decimal, min_purchase_decimal,"
     " per_order_decimal, currency, max_uses_decimal, used_count_decimal, amount_usage_decimal,"
     " buy_products_json, get_products_json, cluster_id, starts_at, ends_at, remote_updated_at, last_synced_at",
     QV_STARTS_ORDER},
    {"cashback_projections",
     "id, title, description, is_enabled, percent_decimal, limit_decimal, total_cashback_decimal,"
     " min_purchase_decimal, currency, only_first_buy, is_boosted, starts_at, ends_at, remote_updated_at,"
     " last_synced_at",
     QV_STARTS_ORDER},
    {"lottery_projections",
     "id, title, description, is_enabled, image_reference, chance_decimal, quantity_decimal, win_count_decimal,"
     " used_count_decimal, amount_decimal, currency, discount_decimal, color, remote_updated_at, last_synced_at",
     "title COLLATE NOCASE, id"},
    {"gift_card_type_projections",
     "id, title, color, background_reference, amount_decimal, currency, life_months_decimal, count_decimal,"
     " used_count_decimal, amount_paid_decimal, remote_updated_at, last_synced_at",
     "title COLLATE NOCASE, id"},
    {"campaign_projections",
     "id, name, is_enabled, is_automatic, starts_at, ends_at, sessions_decimal, product_views_decimal,"
     " add_carts_decimal, buys_decimal, orders_decimal, desktop_decimal, mobile_decimal, tablet_decimal,"
     " social_counts_json, payment_decimal_json, banner_json, notification_json, page_id, discount_id,"
     " cluster_id, remote_created_at, remote_updated_at, last_synced_at",
     "name COLLATE NOCASE, id"},
}};

#undef QV_STARTS_ORDER

// Also indexed by the enum value. These texts are more than labels: they are matched against the
// request, written as `kind`, used as the list name in `list_live_counts` and passed as the
// resource name to the forbidden check. Changing one changes all of these lookups.
constexpr std::array<std::string_view, kIncentiveKindCount> kKindTexts{
    "discount-codes", "coupons", "offers", "cashbacks", "lotteries", "gift-card-types", "campaigns"};

// A value outside the enum gives an empty span, which maps to an item without cells and with an
// empty id.
std::span<const Column> columns_of(IncentiveKind kind) noexcept {
  switch (kind) {
    case IncentiveKind::DiscountCodes: return kDiscountCodeColumns;
    case IncentiveKind::Coupons: return kCouponColumns;
    case IncentiveKind::Offers: return kOfferColumns;
    case IncentiveKind::Cashbacks: return kCashbackColumns;
    case IncentiveKind::Lotteries: return kLotteryColumns;
    case IncentiveKind::GiftCardTypes: return kGiftCardTypeColumns;
    case IncentiveKind::Campaigns: return kCampaignColumns;
  }
  return {};
}

// Tells the writer which columns have a cell. It has to agree with the switch in
// `map_incentive_row`: a rule that pushes a cell but is not answered here, or the reverse, would
// shift each later value under the wrong key.
bool answered(Rule rule) noexcept { return rule != Rule::SealedBytes && rule != Rule::KeyVersion; }

// `has_redeemable_code` gives `hasRedeemableCode`.
std::string camel_case(std::string_view column) {
  std::string out;
  bool upper = false;
  for (char c : column) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Only a to z are raised, so an underscore before a digit is simply dropped.
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

// ---- Row rules ---------------------------------------------------------------

std::expected<IncentiveCell, SyncErrorCode> read_text(const Row& row, int index, bool required) {
  switch (row.type(index)) {
    // NULL in a required column is read as empty text and the row is kept; in an optional column
    // it stays null and is written as JSON null. The difference between the two rules is just this
    // case, as a number or a blob fails under both.
    case ColumnType::Null: return required ? IncentiveCell(std::string()) : IncentiveCell(std::monostate{});
    case ColumnType::Text: return IncentiveCell(std::string(row.text(index)));
    default: return database_error();
  }
}

// NULL counts as false and any non-zero integer as true. A flag stored as text is a database error
// rather than something to interpret.
std::expected<IncentiveCell, SyncErrorCode> read_flag(const Row& row, int index) {
  switch (row.type(index)) {
    case ColumnType::Null: return IncentiveCell(false);
    case ColumnType::Integer: return IncentiveCell(row.integer(index) != 0);
    default: return database_error();
  }
}

// ---- Edit details ------------------------------------------------------------

// Present; null gives none; a string within `max_bytes` its text.
bool lottery_text_field(const json::Object& o, std::string_view name, std::size_t max_bytes,
                        std::optional<std::string>& out) {
  const json::Value* v = o.find(name);
  if (v == nullptr) return false;
  if (v->is_null()) {
    out.reset();
    return true;
  }
  // The limit counts bytes, not characters. The return value tells only whether the member was
  // acceptable; whether there was a text is told by `out`, so callers need both.
  if (!v->is_string() || v->as_string().size() > max_bytes) return false;
  out = std::string(v->as_string());
  return true;
}

// Adds the refusal of null to `lottery_text_field`. An empty string still passes, which is why the
// currency is checked by hand in `read_lottery_edit_details_object`.
bool lottery_required_text(const json::Object& o, std::string_view name, std::size_t max_bytes, std::string& out) {
  std::optional<std::string> text;
  if (!lottery_text_field(o, name, max_bytes, text) || !text) return false;
  out = std::move(*text);
  return true;
}

// Strict on purpose of the type: 0, 1 or "true" are refused, and with them the whole set of edit
// details.
bool lottery_bool_field(const json::Object& o, std::string_view name, bool& out) {
  const json::Value* v = o.find(name);
  if (v == nullptr || !v->is_bool()) return false;
  out = v->as_bool();
  return true;
}

// `std::from_chars` takes no leading plus, so one is removed first and a second is refused. The
// whole text has to be used up: "+12.5" gives 12.5, while "++5", "12 " and "1e400" give none. It
// does accept spellings such as "inf" and "nan", so callers have to test for a finite value.
std::optional<double> parse_double(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() > 1 && text[1] == '+')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes a JSON number or a text of at most 192 bytes and keeps values from 0 to 100, both ends
// included. Null, other types and text that does not parse leave `value` empty and fail together
// with the out-of-range numbers.
bool lottery_percent_field(const json::Object& o, std::string_view name, double& out) {
  const json::Value* v = o.find(name);
  if (v == nullptr) return false;
  std::optional<double> value;
  if (v->is_number()) {
    value = parse_double(v->number_text());
  } else if (v->is_string() && v->as_string().size() <= 192) {
    value = parse_double(v->as_string());
  }
  if (!value || !std::isfinite(*value) || *value < 0 || *value > 100) return false;
  out = *value;
  return true;
}

// Uses the catalog's decimal rules, not those of `normalize_incentive_decimal`. The reason for a
// failure is dropped, since the caller only needs to know that the details cannot be used.
bool lottery_decimal_field(const json::Object& o, std::string_view name, std::string& out) {
  const json::Value* v = o.find(name);
  if (v == nullptr) return false;
  auto decimal = sync::normalize_catalog_decimal(*v, false);
  if (!decimal) return false;
  out = std::move(*decimal);
  return true;
}

// A number's text or a string's text, 1..128 ASCII digits, not all "0".
std::optional<std::string> json_digit_id_text(const json::Value& v) {
  std::string_view text;
  if (v.is_number()) {
    text = v.number_text();
  } else if (v.is_string()) {
    text = v.as_string();
  } else {
    return std::nullopt;
  }
  // The text is kept exactly, leading zeros included, and is later compared as text: "007" is a
  // valid id but does not equal "7". Numbers written as 1.0, 1e3 or -4 fail the digit test.
  if (text.empty() || text.size() > 128 || !qv::text::all_ascii_digits(text)) return std::nullopt;
  if (text.find_first_not_of('0') == std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// Null is a valid answer meaning that no id is set, whereas a missing member or a malformed id
// fails. An empty `out` therefore means "none" only when the function returned true.
bool lottery_id_field(const json::Object& o, std::string_view name, std::optional<std::string>& out) {
  const json::Value* v = o.find(name);
  if (v == nullptr) return false;
  if (v->is_null()) {
    out.reset();
    return true;
  }
  out = json_digit_id_text(*v);
  return out.has_value();
}

// ---- Codes -------------------------------------------------------------------

constexpr std::string_view kSensitiveLabel = "quorvane.desktop.incentive-sensitive.v1";
// The label is followed by one zero byte, and the entries begin right after it.
constexpr std::size_t kSensitiveHeader = kSensitiveLabel.size() + 1;
// The tag of the entry that holds the code. Entries with another non-zero tag are stepped over by
// `incentive_code_of_plaintext`.
constexpr std::uint8_t kCodeTag = 1;

// Names the kinds whose rows carry a sealed code, and the scope text that goes into the seal
// context. `local_incentives` also uses it to decide whether codes have to be opened at all.
std::optional<std::string_view> code_scope(IncentiveKind kind) noexcept {
  if (kind == IncentiveKind::DiscountCodes) return "discount-codes";
  if (kind == IncentiveKind::Coupons) return "coupons";
  return std::nullopt;
}

// ---- Writing -----------------------------------------------------------------

void write_cell(json::Writer& w, const IncentiveCell& cell) {
  if (const auto* text = std::get_if<std::string>(&cell)) {
    w.string(*text);
  } else if (const auto* flag = std::get_if<bool>(&cell)) {
    w.boolean(*flag);
  } else {
    w.null();
  }
}

// JSON has no form for NaN or infinity, so such a value is written as null instead of breaking the
// document.
void write_number(json::Writer& w, double value) {
  if (!std::isfinite(value)) {
    w.null();
    return;
  }
  w.number_text(json::shortest_double_text(value));
}

// ---- The read ----------------------------------------------------------------

constexpr std::string_view kLiveScope = " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL";

// A SUM over no rows is NULL in SQL; COALESCE makes it 0, so the statement gives one row with a
// number even for a shop without a counter. The list name is joined in from `kKindTexts`, not from
// the request text.
std::string total_sql(IncentiveKind kind) {
  // The live count the projection's triggers keep under the kind's name;
  // no row means no live row was ever written.
  return "SELECT COALESCE(SUM(live_count), 0) FROM list_live_counts WHERE account_id = ? AND shop_id = ? AND list = '" +
         std::string(incentive_kind_text(kind)) + "'";
}

// Binds account, shop, limit and offset in that order. Table, columns and order cannot be bound as
// parameters, so they are joined in from `kSpecs`.
std::string page_sql(IncentiveKind kind) {
  const IncentiveQuerySpec& spec = incentive_query_spec(kind);
  return "SELECT " + std::string(spec.columns) + " FROM " + std::string(spec.table) + std::string(kLiveScope) +
         " ORDER BY " + std::string(spec.order) + " LIMIT ? OFFSET ?";
}

// ---- Runs of the dated lists -------------------------------------------------

// The dated lists are one order, (start or '') descending then id
// descending, rows without a start ('') last. Their runs (storage/
// list_runs.h) are walked in that order; the bounds name the index's own
// expression so the splits seek and stop on it. Starts are never empty
// text, so '' is the key of exactly the rows without one. Among those the
// id alone orders the list: the key's own term in the order would make
// SQLite sort them.
#define QV_DATED_KEY "COALESCE(starts_at, '')"
// In the run statements on the projections, ?1 is the account and ?2 the shop; the meaning of ?3
// and later changes with the statement. The macros are joined as string literals, so each one
// needs its leading space.
#define QV_DATED_KEYS(table)                                                     \
  "SELECT " QV_DATED_KEY ", id FROM " table                                       \
  " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
#define QV_DATED_ORDER " ORDER BY " QV_DATED_KEY " DESC, id DESC"
// For rows without a start only the id gives a position. An empty ?3 means from the first such
// row; otherwise the walk starts at that id, itself included.
#define QV_DATED_UNKEYED " AND " QV_DATED_KEY " = '' AND (?3 = '' OR id <= ?3)"
#define QV_DATED_KEYED " AND " QV_DATED_KEY " > ''"
// Starts at the pair ?3, ?4, itself included, in descending order. From 2024-05-01 with id 50 it
// takes 2024-05-01/50, 2024-05-01/40 and 2024-04-30/99 but not 2024-05-01/60. The first comparison
// looks redundant beside the bracket, but it is the plain range on the key that an index can seek
// to.
#define QV_DATED_FROM " AND " QV_DATED_KEY " <= ?3 AND (" QV_DATED_KEY " < ?3 OR id <= ?4)"
// Stops just before the given pair, which is itself left out: until 2024-04-30 with id 10 it takes
// 2024-04-30/11 but not 2024-04-30/10. With an inclusive start and an exclusive end, neighbouring
// runs meet without sharing or losing a row.
#define QV_DATED_UNTIL(key, id) \
  " AND " QV_DATED_KEY " >= " key " AND (" QV_DATED_KEY " > " key " OR id > " id ")"
// Fills `ListRunsShape` by position, so the statements have to keep the order of its members. The
// end bound moves with the statement: ?4 for rows without a start, ?5 and ?6 after a keyed start,
// ?3 and ?4 when the walk begins at the top. In the `list_runs` query, `id <> ''` is 0 for an
// empty id, so within the keyed and the unkeyed group that entry sorts first.
#define QV_DATED_SHAPE(list, table)                                                              \
  storage::ListRunsShape {                                                                        \
    list, QV_DATED_KEYS(table) QV_DATED_UNKEYED " ORDER BY id DESC",                              \
        QV_DATED_KEYS(table) QV_DATED_UNKEYED " AND id > ?4 ORDER BY id DESC",                    \
        QV_DATED_KEYS(table) QV_DATED_KEYED QV_DATED_FROM QV_DATED_ORDER,                         \
        QV_DATED_KEYS(table) QV_DATED_KEYED QV_DATED_FROM QV_DATED_UNTIL("?5", "?6") QV_DATED_ORDER, \
        "SELECT keyed, sort_key, id, live_count FROM list_runs"                                   \
        " WHERE account_id = ?1 AND shop_id = ?2 AND list = ?3"                                   \
        " ORDER BY keyed DESC, id <> '', sort_key COLLATE BINARY DESC, id DESC",                  \
        QV_DATED_KEYS(table) QV_DATED_KEYED QV_DATED_ORDER,                                       \
        QV_DATED_KEYS(table) QV_DATED_KEYED QV_DATED_UNTIL("?3", "?4") QV_DATED_ORDER,            \
  }

// Holds the first four kinds in enum order, because `dated_runs` indexes it with the kind. The
// list names are the same texts as in `kKindTexts`. A dated kind added after an undated one would
// need another lookup.
constexpr std::array<storage::ListRunsShape, 4> kDatedRuns{{
    QV_DATED_SHAPE("discount-codes", "discount_code_projections"),
    QV_DATED_SHAPE("coupons", "coupon_projections"),
    QV_DATED_SHAPE("offers", "offer_projections"),
    QV_DATED_SHAPE("cashbacks", "cashback_projections"),
}};

#undef QV_DATED_SHAPE
#undef QV_DATED_UNTIL
#undef QV_DATED_FROM
#undef QV_DATED_KEYED
#undef QV_DATED_UNKEYED
#undef QV_DATED_ORDER
#undef QV_DATED_KEYS

// Null means that the list has no runs and is paged with a plain offset. Callers use that as the
// test for a dated list.
const storage::ListRunsShape* dated_runs(IncentiveKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kDatedRuns.size() ? &kDatedRuns[index] : nullptr;
}

// The page from a run's first key on: the rest of the list in its order,
// the rows without a start included, as they follow every dated key.
std::string page_from_key_sql(IncentiveKind kind) {
  // Binds account, shop, key, key again, id, limit and offset; the key appears twice because the
  // placeholders are not numbered. The row at the start pair is included, and the offset counts
  // from there rather than from the top of the list.
  const IncentiveQuerySpec& spec = incentive_query_spec(kind);
  return "SELECT " + std::string(spec.columns) + " FROM " + std::string(spec.table) + std::string(kLiveScope) +
         " AND COALESCE(starts_at, '') <= ? AND (COALESCE(starts_at, '') < ? OR id <= ?)"
         " ORDER BY " + std::string(spec.order) + " LIMIT ? OFFSET ?";
}

// The page from the first run of the rows without a start.
std::string page_from_unkeyed_sql(IncentiveKind kind) {
  // Binds account, shop, limit and offset like `page_sql`, but the offset counts only rows without
  // a start.
  const IncentiveQuerySpec& spec = incentive_query_spec(kind);
  return "SELECT " + std::string(spec.columns) + " FROM " + std::string(spec.table) + std::string(kLiveScope) +
         " AND COALESCE(starts_at, '') = '' ORDER BY id DESC LIMIT ? OFFSET ?";
}

// Appends to `items` without clearing it, so several reads can build one page. A row that does not
// map fails the read instead of being left out; the rows appended before it stay in the vector,
// and the caller has to drop it then.
template <class... Args>
std::expected<void, SyncErrorCode> append_page_rows(storage::Database& db, const std::string& sql, IncentiveKind kind,
                                                    std::vector<LocalIncentive>& items, const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  stmt->bind_all(args...);
  for (;;) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    QV_TRY(LocalIncentive item, map_incentive_row(stmt->row(), kind));
    items.push_back(std::move(item));
  }
  return {};
}

// The page at `offset`, for a dated list through its runs
// (storage::read_list_page): the rows and their order are those of
// page_sql.
std::expected<std::vector<LocalIncentive>, SyncErrorCode> read_page_items(storage::Database& db,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id,
                                                                          IncentiveKind kind, std::uint32_t limit,
                                                                          std::uint32_t offset, std::uint64_t total) {
  std::vector<LocalIncentive> items;
  // Reserves no more than the list can fill: a limit of 200 on a list of 3 reserves room for 3. It
  // is only a size hint and does not bound what the statement returns.
  items.reserve(std::min<std::uint64_t>(limit, total));
  const auto page_limit = static_cast<std::int64_t>(limit);
  const auto page_offset = static_cast<std::int64_t>(offset);
  // The count is taken from the growth of `items`, so it stays right when the vector already holds
  // rows from an earlier read.
  const auto read = [&](const std::string& sql, const auto&... args) -> std::expected<std::int64_t, SyncErrorCode> {
    const std::size_t before = items.size();
    QV_TRY_VOID(append_page_rows(db, sql, kind, items, args...));
    return static_cast<std::int64_t>(items.size() - before);
  };
  const auto from_top = [&](std::int64_t count, std::int64_t skip) {
    return read(page_sql(kind), account_id, shop_id, count, skip);
  };
  const storage::ListRunsShape* shape = dated_runs(kind);
  if (shape == nullptr) {
    QV_TRY_VOID(from_top(page_limit, page_offset));
    return items;
  }
  const auto from_run = [&](const storage::ListStart& start, std::int64_t count) {
    // An unkeyed start with an empty id stands for the very first row without a start. It needs
    // its own statement, because `id <= ''` in the general one would match none of the real ids.
    if (!start.keyed && start.id.empty()) {
      return read(page_from_unkeyed_sql(kind), account_id, shop_id, count, start.skip);
    }
    // An unkeyed start with an id uses the general statement with '' as key. No key is below '',
    // so only rows without a start from that id on remain.
    const std::string_view key = start.keyed ? std::string_view(start.sort_key) : std::string_view{};
    return read(page_from_key_sql(kind), account_id, shop_id, key, key, start.id, count, start.skip);
  };
  QV_TRY_VOID(storage::read_list_page(db, *shape, account_id, shop_id, page_limit, page_offset,
                                      static_cast<std::int64_t>(total), {from_run, from_top}));
  return items;
}

}  // namespace

std::string_view incentive_kind_text(IncentiveKind kind) noexcept {
  return kKindTexts[static_cast<std::size_t>(kind)];
}

// Matches exactly, upper and lower case included. Callers treat an unknown text differently:
// `local_incentives` refuses the request, while `rebalance_incentive_list_runs` takes it as
// nothing to do.
std::optional<IncentiveKind> incentive_kind_from_text(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i) {
    if (kKindTexts[i] == text) return static_cast<IncentiveKind>(i);
  }
  return std::nullopt;
}

const IncentiveQuerySpec& incentive_query_spec(IncentiveKind kind) noexcept {
  return kSpecs[static_cast<std::size_t>(kind)];
}

// Gives the texts from the same builders the page read uses, so they cannot drift apart. The two
// run statements are set only for the dated kinds.
IncentivePageStatements incentive_page_statements(IncentiveKind kind) {
  IncentivePageStatements statements{total_sql(kind), page_sql(kind)};
  if (dated_runs(kind) != nullptr) {
    statements.page_from_key = page_from_key_sql(kind);
    statements.page_from_unkeyed = page_from_unkeyed_sql(kind);
  }
  return statements;
}

const storage::ListRunsShape* incentive_list_runs(IncentiveKind kind) noexcept { return dated_runs(kind); }

// A resource that is no incentive kind, or a kind without runs, succeeds without touching the
// database. A caller can therefore pass any resource name without sorting them first.
std::expected<void, SyncErrorCode> rebalance_incentive_list_runs(storage::Database& db, std::string_view account_id,
                                                                 std::string_view shop_id, std::string_view resource) {
  const std::optional<IncentiveKind> kind = incentive_kind_from_text(resource);
  const storage::ListRunsShape* shape = kind ? dated_runs(*kind) : nullptr;
  if (shape == nullptr) return {};
  return storage::rebalance_list_runs(db, *shape, account_id, shop_id);
}

// The view points into the first cell, so it must not outlive the item or a change to `cells`. It
// is empty when there are no cells or the first one is not text.
std::string_view LocalIncentive::id() const {
  if (cells.empty()) return {};
  const auto* text = std::get_if<std::string>(&cells.front());
  return text ? std::string_view(*text) : std::string_view{};
}

// Reads by position and ignores extra columns at the end; too few columns are a database error.
// Only answered columns become cells. The sealed bytes and the key version go to fields of their
// own, where `write_local_incentive` does not look.
std::expected<LocalIncentive, SyncErrorCode> map_incentive_row(const Row& row, IncentiveKind kind) {
  const std::span<const Column> columns = columns_of(kind);
  if (row.column_count() < static_cast<int>(columns.size())) return database_error();
  LocalIncentive item;
  item.kind = kind;
  item.cells.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int index = static_cast<int>(i);
    switch (columns[i].rule) {
      case Rule::RequiredText: {
        QV_TRY(IncentiveCell cell, read_text(row, index, true));
        item.cells.push_back(std::move(cell));
        break;
      }
      case Rule::OptionalText: {
        QV_TRY(IncentiveCell cell, read_text(row, index, false));
        item.cells.push_back(std::move(cell));
        break;
      }
      case Rule::Flag: {
        QV_TRY(IncentiveCell cell, read_flag(row, index));
        item.cells.push_back(std::move(cell));
        break;
      }
      case Rule::SealedBytes:
        switch (row.type(index)) {
          case ColumnType::Null: break;
          case ColumnType::Blob: {
            const storage::ByteView bytes = row.blob(index);
            item.secure_payload.emplace(bytes.begin(), bytes.end());
            break;
          }
          // An envelope stored as text is taken byte for byte, with no decoding. NULL leaves the
          // payload unset, so no code will be opened for the row.
          case ColumnType::Text: {
            const std::string_view text = row.text(index);
            item.secure_payload.emplace(text.begin(), text.end());
            break;
          }
          default: return database_error();
        }
        break;
      case Rule::KeyVersion:
        switch (row.type(index)) {
          case ColumnType::Null: break;
          case ColumnType::Integer: {
            const std::int64_t value = row.integer(index);
            // A version outside 0 to 4294967295, the 32-bit range, is left unset instead of
            // failing the row. The incentive is still listed, and `open_incentive_codes_with_key`
            // skips it because an unset version is not 1.
            if (value >= 0 && value <= 4294967295LL) item.secure_key_version = static_cast<std::uint32_t>(value);
            break;
          }
          default: return database_error();
        }
        break;
    }
  }
  return item;
}

// Writes null when there are no details, so a client can tell a form that could not be read from
// one with empty fields.
void write_lottery_edit_details(json::Writer& w, const std::optional<LotteryEditDetails>& details) {
  if (!details) {
    w.null();
    return;
  }
  const LotteryEditDetails& d = *details;
  w.begin_object();
  w.member("title", d.title);
  w.optional_member("description", d.description);
  w.member("enabled", d.enabled);
  w.member("quantity", static_cast<std::uint64_t>(d.quantity));
  w.key("chance");
  write_number(w, d.chance);
  w.member("color", d.color);
  w.member("freeForFirst", d.free_for_first);
  w.key("clubs");
  w.begin_object();
  w.member("none", d.clubs.none);
  w.member("bronze", d.clubs.bronze);
  w.member("silver", d.clubs.silver);
  w.member("gold", d.clubs.gold);
  w.member("platinum", d.clubs.platinum);
  w.member("diamond", d.clubs.diamond);
  w.end_object();
  w.member("amountDecimal", d.amount_decimal);
  w.member("currency", d.currency);
  w.key("discount");
  write_number(w, d.discount);
  w.member("discountLimitDecimal", d.discount_limit_decimal);
  w.optional_member("productId", d.product_id);
  w.optional_member("variantId", d.variant_id);
  w.optional_member("cardTypeId", d.card_type_id);
  w.end_object();
}

// Walks the columns but counts only the answered ones to find the cell. For a discount code the 14
// answered columns match cells 0 to 13, and the two sealed columns are passed over without moving
// the index.
void write_local_incentive(json::Writer& w, const LocalIncentive& item) {
  w.begin_object();
  w.member("kind", incentive_kind_text(item.kind));
  std::size_t answered_index = 0;
  for (const Column& column : columns_of(item.kind)) {
    if (!answered(column.rule)) continue;
    w.key(camel_case(column.name));
    // An item with fewer cells than columns still gets each key, with null for the missing ones.
    if (answered_index < item.cells.size()) {
      write_cell(w, item.cells[answered_index]);
    } else {
      w.null();
    }
    ++answered_index;
    // The code is placed right after the flag that announces it. Flag and code can differ: the
    // flag may be true while no code is present, when the envelope was missing or did not open.
    if (column.name == "has_redeemable_code") w.optional_member("code", item.code);
  }
  if (item.kind == IncentiveKind::Lotteries) {
    w.key("editDetails");
    write_lottery_edit_details(w, item.edit_details);
  }
  w.end_object();
}

// All or nothing: a single missing or malformed member gives none, so an edit form is never shown
// half filled. Optional members such as `description` and `product_id` may be null but have to be
// present.
std::optional<LotteryEditDetails> read_lottery_edit_details_object(const json::Object& o, std::string_view item_id,
                                                                   std::string_view shop_id) {
  // The record must be this shop's lottery under this very id, and live.
  const json::Value* id = o.find("id");
  const json::Value* shop = o.find("shop_id");
  const json::Value* deleted = o.find("deleted_at");
  // `deleted_at` has to be present and null. A record without the member is refused too, since
  // nothing then says that it is live.
  if (id == nullptr || shop == nullptr || deleted == nullptr || !deleted->is_null()) return std::nullopt;
  const auto id_text = json_digit_id_text(*id);
  const auto shop_text = json_digit_id_text(*shop);
  if (!id_text || *id_text != item_id || !shop_text || *shop_text != shop_id) return std::nullopt;

  LotteryEditDetails d;
  std::string quantity;
  const bool ok = lottery_required_text(o, "title", 8192, d.title) &&
                  lottery_text_field(o, "description", 16384, d.description) &&
                  lottery_bool_field(o, "enable", d.enabled) && lottery_decimal_field(o, "quantity", quantity) &&
                  lottery_percent_field(o, "chance", d.chance) && lottery_required_text(o, "color", 128, d.color) &&
                  lottery_bool_field(o, "free_for_first", d.free_for_first) &&
                  lottery_bool_field(o, "no_club", d.clubs.none) &&
                  lottery_bool_field(o, "bronze_club", d.clubs.bronze) &&
                  lottery_bool_field(o, "silver_club", d.clubs.silver) &&
                  lottery_bool_field(o, "gold_club", d.clubs.gold) &&
                  lottery_bool_field(o, "platinum_club", d.clubs.platinum) &&
                  lottery_bool_field(o, "diamond_club", d.clubs.diamond) &&
                  lottery_decimal_field(o, "amount", d.amount_decimal);
  if (!ok) return std::nullopt;
  // The quantity must be a whole number that fits the form's counter.
  const std::optional<std::uint64_t> whole = qv::text::parse_uint64(quantity);
  // The bound is the largest signed 32-bit integer, so 2147483647 passes and 2147483648 gives
  // none. A quantity with a fraction does not parse as an integer and ends here as well.
  if (!whole || *whole > 2147483647u) return std::nullopt;
  d.quantity = static_cast<std::uint32_t>(*whole);
  const json::Value* currency = o.find("currency");
  // The currency has to be 1 to 32 bytes long. Unlike the title and the colour it may not be
  // empty.
  if (currency == nullptr || !currency->is_string() || currency->as_string().empty() ||
      currency->as_string().size() > 32) {
    return std::nullopt;
  }
  d.currency = std::string(currency->as_string());
  if (!lottery_percent_field(o, "discount", d.discount) ||
      !lottery_decimal_field(o, "discount_limit", d.discount_limit_decimal) ||
      !lottery_id_field(o, "product_id", d.product_id) || !lottery_id_field(o, "variant_id", d.variant_id) ||
      !lottery_id_field(o, "card_type_id", d.card_type_id)) {
    return std::nullopt;
  }
  return d;
}

// After the header come entries of one tag byte, a four-byte length with the highest byte first,
// and the value. The bytes 01 00 00 00 05 followed by "SAVE5" give the code "SAVE5". The first
// entry with the code tag wins, and what follows it is not examined; without such an entry the
// result is none.
std::optional<std::string> incentive_code_of_plaintext(storage::ByteView plaintext) {
  if (plaintext.size() < kSensitiveHeader) return std::nullopt;
  for (std::size_t i = 0; i < kSensitiveLabel.size(); ++i) {
    if (plaintext[i] != static_cast<std::uint8_t>(kSensitiveLabel[i])) return std::nullopt;
  }
  if (plaintext[kSensitiveLabel.size()] != 0) return std::nullopt;
  std::size_t pos = kSensitiveHeader;
  while (pos < plaintext.size()) {
    const std::uint8_t tag = plaintext[pos];
    if (tag == 0) return std::nullopt;
    // The room left is compared by subtracting `pos` from the size, which cannot wrap because
    // `pos` never passes the end. Adding a length read from the data to `pos` first could overflow
    // where `size_t` has 32 bits. The same holds for the value check below.
    if (plaintext.size() - pos < 5) return std::nullopt;
    const std::size_t length = (std::size_t{plaintext[pos + 1]} << 24) | (std::size_t{plaintext[pos + 2]} << 16) |
                               (std::size_t{plaintext[pos + 3]} << 8) | std::size_t{plaintext[pos + 4]};
    pos += 5;
    if (plaintext.size() - pos < length) return std::nullopt;
    if (tag == kCodeTag) {
      const std::string_view text(reinterpret_cast<const char*>(plaintext.data() + pos), length);
      // The code is going into JSON text, so bytes that are not valid UTF-8 give none instead of a
      // broken answer.
      if (!qv::text::is_valid_utf8(text)) return std::nullopt;
      return std::string(text);
    }
    pos += length;
  }
  return std::nullopt;
}

// Fills `code` where it can and reports no failure, so one damaged envelope does not cost the
// page. It uses up the sealed fields: a second call on the same items finds no envelope and clears
// the codes again.
void open_incentive_codes_with_key(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                   std::string_view account_id, std::string_view shop_id,
                                   std::span<LocalIncentive> items) {
  for (LocalIncentive& item : items) {
    std::optional<storage::Bytes> envelope = std::move(item.secure_payload);
    const std::optional<std::uint32_t> version = item.secure_key_version;
    // Moving out of an optional leaves it engaged, so it has to be reset to count as empty.
    // Clearing comes before the checks, so that an item skipped below keeps neither its envelope
    // nor an old code.
    item.secure_payload.reset();
    item.secure_key_version.reset();
    item.code.reset();
    const std::optional<std::string_view> scope = code_scope(item.kind);
    // An unset version compares unequal to 1, so this one test covers both missing and other
    // versions. An empty id is skipped because the seal context needs the row's id.
    if (!scope || key == nullptr || !envelope || version != 1u || item.id().empty()) continue;
    const storage::SealContext context{std::string(account_id), std::string(shop_id), std::string(*scope),
                                       std::string(item.id()), 1};
    auto opened = storage::open_sealed_payload(keyring, *key, context, crypto::ByteView(*envelope));
    if (!opened) continue;
    // SecretBytes wipes the plaintext when it leaves scope.
    item.code = incentive_code_of_plaintext(opened->view());
  }
}

// `total` counts the live rows of the whole list, not the items on this page. `limit` and `offset`
// are the values actually used, defaults included, so a client can work out the next page from the
// answer.
std::string write_local_incentives_page(const LocalIncentivesPage& page) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", page.account_id);
  w.member("shopId", page.shop_id);
  w.member("kind", incentive_kind_text(page.kind));
  w.member("total", page.total);
  w.member("limit", static_cast<std::uint64_t>(page.limit));
  w.member("offset", static_cast<std::uint64_t>(page.offset));
  w.key("items");
  w.begin_array();
  for (const LocalIncentive& item : page.items) write_local_incentive(w, item);
  w.end_array();
  w.end_object();
  return w.take();
}

std::expected<LocalIncentivesPage, SyncErrorCode> read_local_incentives_page(storage::Database& db,
                                                                             std::string_view account_id,
                                                                             std::string_view shop_id,
                                                                             IncentiveKind kind,
                                                                             std::uint32_t limit,
                                                                             std::uint32_t offset) {
  // The guards, the total and the page see one snapshot, so a sync page
  // committing in between cannot make the total disagree with the page.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  // Both guards run before any incentive row is read: first that the shop belongs to the account's
  // store, then that this kind is not marked forbidden for it.
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  const std::array<std::string_view, 1> guarded{incentive_kind_text(kind)};
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id,
                                                       std::span<const std::string_view>(guarded)));
  LocalIncentivesPage page;
  page.account_id = std::string(account_id);
  page.shop_id = std::string(shop_id);
  page.kind = kind;
  page.limit = limit;
  page.offset = offset;
  {
    auto stmt = db.prepare_cached(total_sql(kind));
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id);
    QV_TRY(const std::int64_t total, storage::read_one_row(*stmt, [](const Row& r) {
             return storage::row_integer(r, 0);
           }));
    // A negative counter is a database error; cast to the unsigned total it would turn into a huge
    // number.
    if (total < 0) return database_error();
    page.total = static_cast<std::uint64_t>(total);
  }
  QV_TRY(page.items, read_page_items(db, account_id, shop_id, kind, limit, offset, page.total));
  // The page is returned only after the commit succeeded. An empty snapshot has nothing to commit
  // here.
  if (snapshot && !snapshot->commit()) return database_error();
  return page;
}

// Works in two phases joined by index: `rows[i]` holds the canonical record for `items[i]`. A
// failed lookup fails the call, while a record that is absent, does not open or does not fit only
// leaves that item's details unset. Items of other kinds are passed over in both phases.
std::expected<void, SyncErrorCode> read_lottery_edit_details(storage::Database& db,
                                                             const storage::PayloadKeyring& keyring,
                                                             const storage::PayloadKey* key,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             std::span<LocalIncentive> items) {
  static constexpr std::string_view kResource = "lotteries";
  // The lookups are quick and need the connection; the openings (a
  // decryption and a parse each) are most of a page's time and independent,
  // so they run on the opening threads once every row is read.
  std::vector<std::optional<storage::CanonicalRecordRow>> rows(items.size());
  {
    // One snapshot for the page's lookups instead of one each.
    QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
    for (std::size_t i = 0; i < items.size(); ++i) {
      LocalIncentive& item = items[i];
      if (item.kind != IncentiveKind::Lotteries) continue;
      item.edit_details.reset();
      QV_TRY(rows[i], storage::load_canonical_record(db, account_id, shop_id, kResource, item.id()));
    }
    if (snapshot && !snapshot->commit()) return database_error();
  }
  // Each call touches only `rows[i]` and `items[i]`, so the threads need no lock; code added here
  // has to keep to that and stay off the connection. A full page of 200 rows makes 13 chunks of up
  // to 16.
  open_rows_in_parallel(items.size(), kLotteryOpeningChunk, [&](std::size_t i) {
    if (!rows[i]) return;
    LocalIncentive& item = items[i];
    content::CanonicalDocument document = content::open_canonical_document(
        keyring, key, account_id, shop_id, kResource, content::kCanonicalKeyVersion, *rows[i]);
    // Declared right after the document, so it is destroyed first, while the value still exists,
    // and it also covers the early return below. The details hold copies of their strings, so
    // wiping the tree does not affect them.
    json::WipeTree wipe(document.value);
    if (document.outcome != content::CanonicalOutcome::Opened || !document.value.is_object()) return;
    item.edit_details = read_lottery_edit_details_object(document.value.as_object(), item.id(), shop_id);
  });
  return {};
}

// The order of steps matters: cheap request checks come before the waits for lock and connection,
// and the answer is written only after the second session check. A failure at any step returns
// before anything of the page has been handed out.
std::expected<std::string, SyncErrorCode> local_incentives(const IncentiveReadServices& services,
                                                           const sync::LocalIncentivePageRequest& request,
                                                           std::stop_token stop) {
  QV_TRY(const std::string account_id, sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  const std::optional<IncentiveKind> kind = incentive_kind_from_text(request.kind);
  if (!kind) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  const std::uint32_t limit = request.limit.value_or(kDefaultIncentivePageLimit);
  // A limit out of range is refused, not clamped; 0 is refused too. Only an absent limit gets the
  // default.
  if (limit < 1 || limit > kMaxIncentivePageLimit) return std::unexpected(SyncErrorCode::InvalidRequest);
  const std::uint32_t offset = request.offset.value_or(0);
  // Lotteries read their edit forms from the shop's canonical records, so
  // they hold the shop's lock shared while they read; the other kinds read
  // one table and take none.
  FairRwLock::Guard shop_lock;
  // For the other kinds the guard stays empty and is passed on to the scope like that.
  if (*kind == IncentiveKind::Lotteries) {
    QV_TRY(shop_lock, services.shared.scope_locks.lock(sync::ScopeKey{account_id, shop_id},
                                                       FairRwLock::Mode::Shared, stop));
  }
  const sync::AccountStoreLocation location = services.location();
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(location.folders, location.legacy, account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  // The scope takes over slot, lock, connection and ticket, so they are held until the function
  // returns, through decryption and writing. The moved-from locals must not be used after this.
  sync::LocalCommandScope scope(std::move(slot), std::move(shop_lock), std::move(lease.store),
                                std::move(lease.ticket));

  QV_TRY(LocalIncentivesPage page,
         read_local_incentives_page(scope.database(), account_id, shop_id, *kind, limit, offset));
  // The key is read once per page, and only when a row needs it.
  std::optional<storage::PayloadKey> key;
  // Remembers that loading was tried, not that it worked, so a failing key store is asked only
  // once. Offers, cashbacks, gift card types and campaigns never ask it.
  bool key_loaded = false;
  const auto load_key = [&]() -> const storage::PayloadKey* {
    if (!key_loaded) {
      key_loaded = true;
      // A failing key store reads like a missing key: nothing is opened.
      auto loaded = storage::load_payload_key(*services.keyring, account_id);
      // Two levels are tested: whether the call succeeded, and whether the account has a key. The
      // pointer returned below refers to the local `key`, which has to outlive the calls that use
      // it.
      if (loaded && *loaded) key = std::move(**loaded);
    }
    return key ? &*key : nullptr;
  };
  if (*kind == IncentiveKind::Lotteries && !page.items.empty()) {
    QV_TRY_VOID(read_lottery_edit_details(scope.database(), *services.keyring, load_key(), account_id, shop_id,
                                          page.items));
  }
  if (code_scope(*kind) && !page.items.empty()) {
    open_incentive_codes_with_key(*services.keyring, load_key(), account_id, shop_id, page.items);
  }
  // An optional hook that runs between the reads and the second session check. A session change
  // made in it is therefore still noticed.
  if (services.after_reads) services.after_reads();
  // An account switched during the read must not see this account's page.
  QV_TRY(const std::string still_active, sync::require_active_session(services.auth, request.expected_account_id, stop));
  // A valid session is not enough: it has to belong to the same account as at the start. Otherwise
  // the page that was read is dropped and the caller gets `AuthenticationChanged`.
  if (still_active != account_id) return std::unexpected(SyncErrorCode::AuthenticationChanged);
  return write_local_incentives_page(page);
}

}  // namespace qv::incentives
