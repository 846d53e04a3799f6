#pragma once
// The settlement summary of an order (a basket): what was paid through the
// gateway, from the customer's wallet and with gift cards, and the platform
// fee taken out of payments and gift cards, each as an exact decimal total in
// one currency, plus whether those totals are known to be complete. The page
// receives the summary as the result of the settlement read; the order
// detail snapshot stores its totals beside the sealed answer.
//
// All money arithmetic works on digit strings: an amount never passes
// through a floating-point value.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "core/json.h"
#include "contract/sync_error.h"

namespace qv::api {

// A non-negative exact decimal: `digits` most significant first (1 to 96,
// no leading zero except the single digit "0"), `scale` digits of them
// after the decimal point (0 to 32).
struct MoneyAmount {
  std::string digits = "0";
  std::uint8_t scale = 0;

  bool operator==(const MoneyAmount&) const = default;
};

inline constexpr std::size_t kMoneyMaxDigits = 96;
inline constexpr std::size_t kMoneyMaxScale = 32;
// The summary's compact JSON text never exceeds this.
inline constexpr std::size_t kSettlementSummaryMaxBytes = 2048;

// 1250 scale 2 is "12.50"; 5 scale 2 is "0.05"; 0 scale 2 is "0.00".
std::string money_amount_text(const MoneyAmount& amount);

// An amount as the platform writes it: a JSON number (its exact text) or a
// string, optionally with an exponent ("1.5e-3"). `value` null or JSON null
// is no amount. A negative non-zero value, more than 96 digits or a scale
// above 32 is InvalidResponse.
std::expected<std::optional<MoneyAmount>, ApiErrorCode> parse_money_amount(const json::Value* value);

// The summary object of a basket: "complete" (boolean) and, for each of
// "payment", "customer_wallet", "gift_cards" and "quorvane_fee" whose total
// is known in a single currency, {"amount": decimal text, "currency"}.
// Missing pieces only clear "complete"; a malformed basket is
// InvalidResponse and nothing partial is returned.
std::expected<json::Value, ApiErrorCode> summarize_settlement(const json::Value& basket);

// summarize_settlement of the answer's "basket"; InvalidResponse without one.
std::expected<json::Value, ApiErrorCode> settlement_summary_of_answer(const json::Value& answer);

// One total of the snapshot: canonical decimal text (no superfluous zeros)
// and its currency.
struct SettlementMoneyPart {
  std::string amount;
  std::string currency;

  bool operator==(const SettlementMoneyPart&) const = default;
};

// What the order detail snapshot stores beside the sealed answer.
struct SettlementSnapshot {
  bool complete = false;
  // The basket's "updated_at" as "YYYY-MM-DDTHH:MM:SS.mmmZ", so that stored
  // snapshots compare by text in time order.
  std::optional<std::string> source_updated_at;
  std::optional<SettlementMoneyPart> customer_wallet;
  std::optional<SettlementMoneyPart> gift_card;
  std::optional<SettlementMoneyPart> customer_payment;
  std::optional<SettlementMoneyPart> fee;
  // The card summary and the gateway's method name; a value that does not
  // fit its column is left out rather than failing the snapshot.
  std::optional<std::string> card_brand;
  std::optional<std::string> card_number;  // masked, as the platform gives it
  std::optional<std::string> card_country;
  std::optional<std::string> card_bank;
  std::optional<std::string> card_network;
  std::optional<bool> card_blockchain;
  std::optional<std::string> payment_method;
  // Compact JSON text of the whole answer, to be sealed.
  std::string payload;

  bool operator==(const SettlementSnapshot&) const = default;
};

// `shop_id` and `basket_id` are the request's; the answer's basket must
// name exactly this order of this shop. `summary` is a settlement summary
// object (the shaped result of the settlement read, or
// settlement_summary_of_answer of another order read). Every refusal is
// SyncErrorCode::InvalidResponse.
std::expected<SettlementSnapshot, sync::SyncErrorCode> build_settlement_snapshot(std::string_view shop_id,
                                                                                 std::string_view basket_id,
                                                                                 const json::Value& answer,
                                                                                 const json::Value& summary);

}  // namespace qv::api
