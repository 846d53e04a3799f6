#pragma once
// The local incentive lists: one page of one kind (discount codes, coupons,
// offers, cashbacks, lotteries, gift-card types, campaigns) from its
// projection table, live rows only, in the kind's order:
//   discount codes, coupons, offers, cashbacks: newest start first, rows
//     without a start last, ties by id descending as text;
//   lotteries, gift-card types: title ignoring ASCII case (untitled first),
//     ties by id as text; campaigns the same by name.
// The total is the live count the projection triggers keep.
//
// Two members do not come from the row: the redeemable `code` of discount
// codes and coupons, opened from the row's sealed part, and the
// `editDetails` of lotteries, read from the lottery's sealed canonical
// record. Whatever cannot be opened or read is answered as null, never as
// an error. Opened plaintexts are wiped before release.
//
// The page's command is
//   local_incentives  "request": {"expectedAccountId", "shopId", "kind",
//                     "limit", "offset"}
// answering {accountId, shopId, kind, total, limit, offset, items}. Nothing
// is written and nothing is asked of the platform.
//
// Threads: blocking; call from a command task.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/list_runs.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"

namespace qv::incentives {

using sync::SyncErrorCode;

inline constexpr std::uint32_t kDefaultIncentivePageLimit = 100;
inline constexpr std::uint32_t kMaxIncentivePageLimit = 200;

enum class IncentiveKind : std::uint8_t {
  DiscountCodes = 0,
  Coupons = 1,
  Offers = 2,
  Cashbacks = 3,
  Lotteries = 4,
  GiftCardTypes = 5,
  Campaigns = 6,
};
inline constexpr std::size_t kIncentiveKindCount = 7;

// "discount-codes", "coupons", ... (the resource names).
std::string_view incentive_kind_text(IncentiveKind kind) noexcept;
// Exact, case-sensitive; none for any other text.
std::optional<IncentiveKind> incentive_kind_from_text(std::string_view text) noexcept;

// What the list of a kind reads: its table, the selected columns in row
// order and its ORDER BY text. Constant texts only.
struct IncentiveQuerySpec {
  std::string_view table;
  std::string_view columns;
  std::string_view order;
};
const IncentiveQuerySpec& incentive_query_spec(IncentiveKind kind) noexcept;

// The statements of a kind's list, for query-plan checks: the kept total
// (bound: account, shop) and the page (account, shop, limit, offset). For
// the kinds with runs, the pages from a run's first key (account, shop,
// key, key, id, limit, skip) and from the first run of the rows without a
// start (account, shop, limit, skip); empty for the others.
struct IncentivePageStatements {
  std::string total;
  std::string page;
  std::string page_from_key = {};
  std::string page_from_unkeyed = {};
};
IncentivePageStatements incentive_page_statements(IncentiveKind kind);

// The dated lists (discount codes, coupons, offers, cashbacks) can grow to
// tens of thousands of rows, so they are cut into runs (storage/
// list_runs.h) under the kind's name: a deep page seeks near its offset
// instead of walking the list's index from the top. The runs' statements
// of a kind; none for the kinds without runs.
const storage::ListRunsShape* incentive_list_runs(IncentiveKind kind) noexcept;

// The incentive writer splits and folds the runs after each page it writes
// (incentive_list_runs.h).

struct LotteryClubs {
  bool none = false;
  bool bronze = false;
  bool silver = false;
  bool gold = false;
  bool platinum = false;
  bool diamond = false;
};

// A lottery's edit form, read from its canonical record; all or nothing.
struct LotteryEditDetails {
  std::string title;
  std::optional<std::string> description;
  bool enabled = false;
  std::uint32_t quantity = 0;
  double chance = 0;  // finite, 0..100
  std::string color;
  bool free_for_first = false;
  LotteryClubs clubs;
  std::string amount_decimal;
  std::string currency;
  double discount = 0;  // finite, 0..100
  std::string discount_limit_decimal;
  std::optional<std::string> product_id;
  std::optional<std::string> variant_id;
  std::optional<std::string> card_type_id;
};

// One value of a mapped row: null, a text or a flag.
using IncentiveCell = std::variant<std::monostate, std::string, bool>;

// One list item. `cells` hold the kind's answered columns in their order;
// the sealed pair (discount codes and coupons) travels only until the codes
// are opened and is never answered.
struct LocalIncentive {
  IncentiveKind kind = IncentiveKind::DiscountCodes;
  std::vector<IncentiveCell> cells;
  std::optional<std::string> code;
  std::optional<LotteryEditDetails> edit_details;
  std::optional<storage::Bytes> secure_payload;
  std::optional<std::uint32_t> secure_key_version;

  // The item's id (the first cell).
  std::string_view id() const;
};

// One row of the kind's page query, read by position. Required texts read
// NULL as the empty text, optional texts NULL as null, flags NULL or 0 as
// false and any other integer as true; the sealed part reads a blob or a
// text, the key version an integer 0..4294967295 (other integers and NULL:
// none). Any other storage class is Database.
std::expected<LocalIncentive, SyncErrorCode> map_incentive_row(const storage::Row& row, IncentiveKind kind);

// The item as the page reads it: "kind" first, then the kind's keys.
void write_local_incentive(json::Writer& w, const LocalIncentive& item);
// `editDetails`: the object, or null when absent.
void write_lottery_edit_details(json::Writer& w, const std::optional<LotteryEditDetails>& details);

// The edit form of lottery `item_id` from its opened canonical object; none
// when a member breaks its rule or the object is not this shop's lottery.
std::optional<LotteryEditDetails> read_lottery_edit_details_object(const json::Object& record,
                                                                   std::string_view item_id,
                                                                   std::string_view shop_id);

// Opens the codes of the discount codes and coupons with `key` (null: none
// is opened) and drops every sealed pair. Never fails.
void open_incentive_codes_with_key(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                   std::string_view account_id, std::string_view shop_id,
                                   std::span<LocalIncentive> items);

// The redeemable code of an opened sensitive part, or none.
std::optional<std::string> incentive_code_of_plaintext(storage::ByteView plaintext);

struct LocalIncentivesPage {
  std::string account_id;
  std::string shop_id;
  IncentiveKind kind = IncentiveKind::DiscountCodes;
  std::uint64_t total = 0;
  std::uint32_t limit = kDefaultIncentivePageLimit;
  std::uint32_t offset = 0;
  std::vector<LocalIncentive> items;
};

std::string write_local_incentives_page(const LocalIncentivesPage& page);

// The shop's link (ShopNotAvailable), the kind's forbidden mark (Forbidden),
// the total and the page with codes and edit details still unfilled, in one
// snapshot. A failed query or a row that breaks a rule is Database.
std::expected<LocalIncentivesPage, SyncErrorCode> read_local_incentives_page(storage::Database& db,
                                                                             std::string_view account_id,
                                                                             std::string_view shop_id,
                                                                             IncentiveKind kind,
                                                                             std::uint32_t limit,
                                                                             std::uint32_t offset);

// Fills `editDetails` of the lotteries from their canonical records (the
// key loaded once; null: every one stays null). Fails only when a lookup
// itself fails.
std::expected<void, SyncErrorCode> read_lottery_edit_details(storage::Database& db,
                                                             const storage::PayloadKeyring& keyring,
                                                             const storage::PayloadKey* key,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             std::span<LocalIncentive> items);

struct IncentiveReadServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
  // Runs after the reads, before the signed-in account is checked again
  // (tests switch accounts here).
  std::function<void()> after_reads = {};
};

// local_incentives: the page's text, or the code the page receives.
std::expected<std::string, SyncErrorCode> local_incentives(const IncentiveReadServices& services,
                                                           const sync::LocalIncentivePageRequest& request,
                                                           std::stop_token stop = {});

}  // namespace qv::incentives
