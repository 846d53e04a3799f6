/*
 * Adds up the money in a basket as exact decimals held in digit strings, and separately turns a
 * finished summary and the answer it belongs to into a record for storage. parse_money_amount
 * reads each amount; a Settlement object gathers them from the basket's payment, wallet
 * transaction, gift cards and bills into running totals, and its result() writes those out.
 * Malformed data ends the run with an error, while a gap at most lowers the shared completeness
 * flag. build_settlement_snapshot sums nothing: it takes the totals from the summary handed to it
 * and checks their form again.
 */
#include "api/settlement.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/text.h"
#include "core/time.h"
#include "storage/validators.h"

namespace qv::api {
namespace {

constexpr auto kBadAnswer = ApiErrorCode::InvalidResponse;
constexpr std::size_t kAmountMaxBytes = 128;
constexpr std::size_t kMaxExponent = 96;
constexpr std::size_t kMaxGiftCards = 128;
constexpr std::size_t kMaxBills = 4096;

template <typename T>
using Answer = std::expected<T, ApiErrorCode>;

// Spelled out as ranges so that the locale has no say, unlike std::isalnum, and so that a negative
// char is simply refused.
bool is_ascii_alnum(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_ascii(std::string_view s) noexcept {
  // Where char is signed, bytes of 0x80 and above are negative and would pass a plain "< 0x80";
  // the cast makes the comparison mean what it says.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Treats a missing member and a JSON null alike. The payment and wallet members do not use it,
// because for them the two cases mean different things.
bool absent(const json::Value* v) noexcept { return v == nullptr || v->is_null(); }

std::string strip_leading_zeros(std::string digits) {
  // A run of zeros only, or an empty text, has no such position and becomes the single digit "0",
  // the one form of zero that MoneyAmount allows.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  return digits;
}

// The amount's digits written at `scale` (never below its own), without
// leading zeros.
std::string digits_at_scale(const MoneyAmount& amount, std::size_t scale) {
  // Zero is not padded: "000" would break the rule against leading zeros, and 0 would no longer
  // compare equal to 0.00.
  if (amount.digits == "0") return "0";
  std::string out = amount.digits;
  // The subtraction is unsigned, so a scale below the amount's own would wrap to a huge count.
  // Callers pass the larger of two scales. Example: digits "15" at scale 1, written at scale 3,
  // become "1500".
  out.append(scale - amount.scale, '0');
  return out;
}

// Both texts are digit runs; the sum without leading zeros.
std::string add_digit_strings(std::string_view a, std::string_view b) {
  // After the swap a is the longer run, so the loop can walk all of a and read b only while it
  // still has digits.
  if (a.size() < b.size()) std::swap(a, b);
  // One digit more than the longer operand leaves room for the last carry. "95" plus "7" fills the
  // cells from the right as 2, then 0 with carry 1, then the leading 1: "102". Without a final
  // carry the leading 0 is stripped again.
  std::string sum(a.size() + 1, '0');
  int carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int d = (a[a.size() - 1 - i] - '0') + carry;
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    carry = d / 10;
    sum[sum.size() - 1 - i] = static_cast<char>('0' + d % 10);
  }
  sum[0] = static_cast<char>('0' + carry);
  return strip_leading_zeros(std::move(sum));
}

// Compares values, not spellings: 1.5 (digits "15", scale 1) and 1.50 (digits "150", scale 2) both
// become "150" at scale 2. The == of MoneyAmount would call them different.
bool same_value(const MoneyAmount& a, const MoneyAmount& b) {
  const std::size_t scale = std::max(a.scale, b.scale);
  return digits_at_scale(a, scale) == digits_at_scale(b, scale);
}

// The exponent after "e": an optional sign and digits, at most 96 either way.
std::optional<std::int64_t> parse_exponent(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!text::all_ascii_digits(text)) return std::nullopt;
  // Leading zeros go first so that the length test below counts significant digits only: "0005" is
  // 5. For all zeros find_first_not_of gives npos, min turns that into the full size, and the
  // empty rest keeps the value 0.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  std::int64_t value = 0;
  if (!text.empty()) {
    if (text.size() > 3) return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
  }
  // The bound also limits the work of parse_money_amount, which may append one zero for each step
  // of the exponent.
  if (value > static_cast<std::int64_t>(kMaxExponent)) return std::nullopt;
  return negative ? -value : value;
}

// "currency" of a payment, wallet transaction or gift card. Absent marks the
// summary incomplete.
Answer<std::optional<std::string>> read_currency(const json::Value* v, bool& complete) {
  if (absent(v)) {
    complete = false;
    return std::nullopt;
  }
  if (!v->is_string()) return std::unexpected(kBadAnswer);
  const std::string_view text = v->as_string();
  if (text.size() < 3 || text.size() > 8 || !std::all_of(text.begin(), text.end(), is_ascii_alnum)) {
    return std::unexpected(kBadAnswer);
  }
  std::string out(text);
  // Upper case makes "eur" and "EUR" one currency; otherwise Settlement::add would take them for
  // two and drop the total.
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

// A running total in one of three states: empty, amount and currency both set, or mixed with both
// cleared. Mixed is final, since the amounts added before the clash are gone.
struct MoneyTotal {
  std::optional<MoneyAmount> amount;
  std::optional<std::string> currency;
  bool mixed = false;
};

// Collects one basket. The add_* methods may run in any order, but after one returns an error the
// totals can hold part of the data, so the object must be dropped rather than asked for result().
class Settlement {
 public:
  Answer<void> add(MoneyTotal& total, const std::optional<MoneyAmount>& amount,
                   const std::optional<std::string>& currency) {
    if (!amount) return {};
    // An amount without a currency cannot be assigned to a total, so it is left out and the
    // summary is marked incomplete.
    if (!currency) {
      complete_ = false;
      return {};
    }
    // Once mixed, later amounts are ignored even if they match one of the earlier currencies;
    // starting again would report a partial sum as the total.
    if (total.mixed) return {};
    if (!total.currency) {
      total.currency = *currency;
    } else if (*total.currency != *currency) {
      // Two currencies cannot be summed; the total is left out.
      total.amount.reset();
      total.currency.reset();
      total.mixed = true;
      complete_ = false;
      return {};
    }
    // The currency was set just above or by an earlier call, so a missing amount here means this
    // is the first one. It is taken with its own scale.
    if (!total.amount) {
      total.amount = *amount;
      return {};
    }
    // Both sides are brought to the finer scale before adding. 12.50 plus 0.5 becomes "1250" plus
    // "50" at scale 2, giving "1300", which is 13.00.
    const std::size_t scale = std::max(total.amount->scale, amount->scale);
    const std::string left = digits_at_scale(*total.amount, scale);
    const std::string right = digits_at_scale(*amount, scale);
    // Padding can push a long amount past the limit although it was within it when parsed: 96
    // digits at scale 0 become 97 at scale 1. The sum is tested again below because a carry can
    // add one more digit.
    if (left.size() > kMoneyMaxDigits || right.size() > kMoneyMaxDigits) return std::unexpected(kBadAnswer);
    std::string sum = add_digit_strings(left, right);
    if (sum.size() > kMoneyMaxDigits) return std::unexpected(kBadAnswer);
    total.amount = MoneyAmount{std::move(sum), static_cast<std::uint8_t>(scale)};
    return {};
  }

  // A payment of the basket or of a bill: its amount and its wage, both in
  // its currency. A missing amount or wage leaves the totals incomplete.
  Answer<void> add_payment(const json::Value& payment) {
    auto currency = read_currency(payment.find("currency"), complete_);
    if (!currency) return std::unexpected(currency.error());
    auto amount = parse_money_amount(payment.find("amount"));
    if (!amount) return std::unexpected(amount.error());
    auto wage = parse_money_amount(payment.find("wage"));
    if (!wage) return std::unexpected(wage.error());
    // Tested here because parse_money_amount reports a missing amount as success with an empty
    // value, not as an error.
    if (!*amount || !*wage) complete_ = false;
    if (auto added = add(payment_, *amount, *currency); !added) return added;
    return add(fee_, *wage, *currency);
  }

  // A member "payment" of the basket or of a bill.
  Answer<void> add_payment_member(const json::Value& owner) {
    const json::Value* payment = owner.find("payment");
    // A missing member means the answer does not say whether there was a payment, which lowers the
    // flag. An explicit null says there was none, so it adds nothing and the totals still count as
    // complete.
    if (payment == nullptr) {
      complete_ = false;
      return {};
    }
    if (payment->is_null()) return {};
    if (!payment->is_object()) return std::unexpected(kBadAnswer);
    return add_payment(*payment);
  }

  // Follows the same rule as the payment member, missing against null, but a wallet transaction
  // has no wage and so does not touch the fee.
  Answer<void> add_wallet_member(const json::Value& basket) {
    const json::Value* wallet = basket.find("wallet_transaction");
    if (wallet == nullptr) {
      complete_ = false;
      return {};
    }
    if (wallet->is_null()) return {};
    if (!wallet->is_object()) return std::unexpected(kBadAnswer);
    auto currency = read_currency(wallet->find("currency"), complete_);
    if (!currency) return std::unexpected(currency.error());
    auto amount = parse_money_amount(wallet->find("amount"));
    if (!amount) return std::unexpected(amount.error());
    return add(wallet_, *amount, *currency);
  }

  // A card's amount or wage, or its pivot's when the card has none; both
  // given must agree.
  Answer<std::optional<MoneyAmount>> with_pivot(const json::Value& card, const json::Value* pivot,
                                                std::string_view name) {
    auto own = parse_money_amount(card.find(name));
    if (!own) return own;
    // The pivot must be nullptr or an object here; add_gift_card sees to that. A nullptr is passed
    // on and read as no amount.
    auto pivoted = parse_money_amount(pivot == nullptr ? nullptr : pivot->find(name));
    if (!pivoted) return pivoted;
    if (!*own && !*pivoted) {
      complete_ = false;
      return std::nullopt;
    }
    // Agreement is by value, so "5" on the card and "5.0" on its pivot pass, while 5 and 6 make
    // the whole answer invalid. When both are present the card's own spelling is used, and with it
    // its scale.
    if (*own && *pivoted && !same_value(**own, **pivoted)) return std::unexpected(kBadAnswer);
    return *own ? own : pivoted;
  }

  Answer<void> add_gift_card(const json::Value& card) {
    if (!card.is_object()) return std::unexpected(kBadAnswer);
    auto currency = read_currency(card.find("currency"), complete_);
    if (!currency) return std::unexpected(currency.error());
    const json::Value* pivot = card.find("pivot");
    if (pivot != nullptr && !pivot->is_null() && !pivot->is_object()) return std::unexpected(kBadAnswer);
    // From here on a null pivot and a missing one are the same, which leaves with_pivot a single
    // case to handle.
    if (pivot != nullptr && pivot->is_null()) pivot = nullptr;
    auto amount = with_pivot(card, pivot, "amount");
    if (!amount) return std::unexpected(amount.error());
    auto wage = with_pivot(card, pivot, "wage");
    if (!wage) return std::unexpected(wage.error());
    if (auto added = add(gift_cards_, *amount, *currency); !added) return added;
    // Wages of cards and of payments share one fee total. A card in another currency than the
    // payment therefore makes the fee mixed, while the payment and gift card totals can each
    // remain known.
    return add(fee_, *wage, *currency);
  }

  Answer<void> add_gift_cards_member(const json::Value& owner) {
    const json::Value* cards = owner.find("gift_cards");
    // Unlike the payment member, a null list counts as unknown here. Only an array, which may be
    // empty, says what cards there were.
    if (absent(cards)) {
      complete_ = false;
      return {};
    }
    if (!cards->is_array() || cards->as_array().size() > kMaxGiftCards) return std::unexpected(kBadAnswer);
    for (const json::Value& card : cards->as_array()) {
      if (auto added = add_gift_card(card); !added) return added;
    }
    return {};
  }

  // Adds the payments and gift cards of the bills to the same totals as the basket's own, then
  // leaves it to the flag to say whether the list was whole.
  Answer<void> add_bills(const json::Value& basket) {
    std::optional<std::uint64_t> bills_count;
    if (const json::Value* count = basket.find("bills_count"); count != nullptr && count->is_number()) {
      const std::string_view text = count->number_text();
      std::uint64_t value = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // Only a plain unsigned integer is accepted. A count written as 3.0 or "3" is treated as not
      // given, which lowers the flag instead of refusing the basket.
      if (text::all_ascii_digits(text) && ec == std::errc{} && end == text.data() + text.size()) {
        bills_count = value;
      }
    }
    if (!bills_count) complete_ = false;

    const json::Value* bills = basket.find("bills");
    if (absent(bills)) {
      complete_ = false;
      return {};
    }
    if (!bills->is_array() || bills->as_array().size() > kMaxBills) return std::unexpected(kBadAnswer);
    // If bills_count is 5 and the list holds 3 bills, the totals cover those three and the summary
    // is reported as incomplete.
    if (!bills_count || *bills_count != bills->as_array().size()) complete_ = false;
    for (const json::Value& bill : bills->as_array()) {
      if (!bill.is_object()) return std::unexpected(kBadAnswer);
      if (auto added = add_payment_member(bill); !added) return added;
      if (auto added = add_gift_cards_member(bill); !added) return added;
    }
    return {};
  }

  json::Value result() const {
    json::Object out;
    out.set("complete", complete_);
    const auto put = [&out](std::string_view name, const MoneyTotal& total) {
      // A total with no known value is left out rather than written as zero, so a reader can tell
      // "nothing known" from an amount of "0".
      if (total.mixed || !total.amount || !total.currency) return;
      out.set(name, json::Object{{"amount", money_amount_text(*total.amount)}, {"currency", *total.currency}});
    };
    put("payment", payment_);
    put("customer_wallet", wallet_);
    put("gift_cards", gift_cards_);
    put("quorvane_fee", fee_);
    return out;
  }

 private:
  MoneyTotal payment_;
  MoneyTotal wallet_;
  MoneyTotal gift_cards_;
  MoneyTotal fee_;
  // Starts true and is only ever lowered, which is why the order of the add_* calls does not
  // affect it.
  bool complete_ = true;
};

// ------------------------------------------------------------- snapshot

constexpr auto kBadSnapshot = sync::SyncErrorCode::InvalidResponse;

template <typename T>
using SnapshotAnswer = std::expected<T, sync::SyncErrorCode>;

// An identifier of the answer: a number's text or a trimmed string, 1 to
// 128 of ASCII letters, digits, "_" and "-".
std::optional<std::string> read_id_text(const json::Value* v) {
  std::string_view text;
  if (v == nullptr) return std::nullopt;
  // A number is compared by its text, so 42 and "42" name the same identifier. A number written as
  // 42.0 is refused because of the dot.
  if (v->is_number()) {
    text = v->number_text();
  } else if (v->is_string()) {
    text = text::trim(v->as_string());
  } else {
    return std::nullopt;
  }
  if (text.empty() || text.size() > 128) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; })) {
    return std::nullopt;
  }
  return std::string(text);
}

// A summary amount in its canonical decimal form: "0.10" is "0.1", "0.00"
// is "0".
std::optional<std::string> normalized_amount(std::string_view text) {
  if (text.empty() || text.size() > 192) return std::nullopt;
  const std::size_t dot = text.find('.');
  std::string_view integer = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (!text::all_ascii_digits(integer)) return std::nullopt;
  if (dot != std::string_view::npos && !text::all_ascii_digits(fraction)) return std::nullopt;
  // Leading zeros go from the integer part and trailing ones from the fraction. "007.50" becomes
  // "7.5"; in "0.00" both parts end up empty and the result is "0", without a dot.
  integer.remove_prefix(std::min(integer.find_first_not_of('0'), integer.size()));
  const std::size_t last = fraction.find_last_not_of('0');
  fraction = last == std::string_view::npos ? std::string_view{} : fraction.substr(0, last + 1);
  std::string out = integer.empty() ? "0" : std::string(integer);
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return out;
}

// Reads one total back from the summary. A missing total is a valid empty result, but one that is
// present must have both a text amount and a currency.
SnapshotAnswer<std::optional<SettlementMoneyPart>> read_money_part(const json::Value& summary,
                                                                   std::string_view name) {
  const json::Value* part = summary.find(name);
  if (absent(part)) return std::nullopt;
  if (!part->is_object()) return std::unexpected(kBadSnapshot);
  const json::Value* amount = part->find("amount");
  const json::Value* currency = part->find("currency");
  if (amount == nullptr || !amount->is_string() || currency == nullptr || !currency->is_string()) {
    return std::unexpected(kBadSnapshot);
  }
  auto normalized = normalized_amount(amount->as_string());
  if (!normalized || !storage::validate_decimal_text(*normalized)) return std::unexpected(kBadSnapshot);
  const std::string_view code = currency->as_string();
  // Lower case is refused instead of converted: read_currency has already produced upper case, so
  // anything else did not come from result() unchanged.
  if (code.size() < 3 || code.size() > 8 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); })) {
    return std::unexpected(kBadSnapshot);
  }
  return SettlementMoneyPart{std::move(*normalized), std::string(code)};
}

// A missing time is accepted and stays empty; one that is present but cannot be read fails the
// snapshot.
SnapshotAnswer<std::optional<std::string>> read_updated_at(const json::Value& basket) {
  const json::Value* v = basket.find("updated_at");
  if (absent(v)) return std::nullopt;
  if (!v->is_string()) return std::unexpected(kBadSnapshot);
  const std::string_view text = v->as_string();
  if (text.empty() || text.size() > 96 || text::has_control(text)) return std::unexpected(kBadSnapshot);
  const auto instant = storage::parse_remote_timestamp(text);
  if (!instant) return std::unexpected(kBadSnapshot);
  auto formatted = time::format_utc_millis(*instant);
  if (!formatted) return std::unexpected(kBadSnapshot);
  return formatted;
}

// A string member trimmed to `min`..`max` bytes; anything else is left out.
std::optional<std::string> fitting_text(const json::Value& owner, std::string_view name, std::size_t min,
                                        std::size_t max) {
  const json::Value* v = owner.find(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view text = text::trim(v->as_string());
  if (text.size() < min || text.size() > max) return std::nullopt;
  return std::string(text);
}

// Cannot fail: whatever is missing or does not fit leaves its field empty. Only the basket's own
// payment is looked at, not those of its bills.
void read_payment_method(const json::Value& basket, SettlementSnapshot& snapshot) {
  const json::Value* payment = basket.find("payment");
  if (payment == nullptr || !payment->is_object()) return;
  if (const json::Value* card = payment->find("card"); card != nullptr && card->is_object()) {
    snapshot.card_brand = fitting_text(*card, "brand", 1, 64);
    snapshot.card_number = fitting_text(*card, "card_no", 1, 64);
    snapshot.card_bank = fitting_text(*card, "bank", 1, 64);
    // The stored country is exactly two characters; a one-letter or
    // non-ASCII value could not be stored and is left out instead.
    if (auto country = fitting_text(*card, "country", 2, 2); country && is_ascii(*country)) {
      std::transform(country->begin(), country->end(), country->begin(), upper);
      snapshot.card_country = std::move(country);
    }
    snapshot.card_network = fitting_text(*card, "network", 1, 32);
    if (const json::Value* chain = card->find("blockchain"); chain != nullptr && chain->is_bool()) {
      snapshot.card_blockchain = chain->as_bool();
    }
  }
  // Outside the card block, so the method is also recorded for a payment without a card.
  snapshot.payment_method = fitting_text(*payment, "method", 1, 64);
}

}  // namespace

std::string money_amount_text(const MoneyAmount& amount) {
  const std::size_t scale = amount.scale;
  const std::string& digits = amount.digits;
  if (scale == 0) return digits;
  // The dot goes in only if at least one digit remains before it. With scale equal to the number
  // of digits the code below applies: "50" at scale 2 gets no filler zeros and reads "0.50".
  if (scale < digits.size()) {
    std::string out = digits;
    out.insert(digits.size() - scale, 1, '.');
    return out;
  }
  std::string out = "0.";
  out.append(scale - digits.size(), '0');
  out += digits;
  return out;
}

std::expected<std::optional<MoneyAmount>, ApiErrorCode> parse_money_amount(const json::Value* value) {
  if (absent(value)) return std::nullopt;
  std::string_view text;
  if (value->is_number()) {
    text = value->number_text();
  } else if (value->is_string()) {
    text = value->as_string();
  } else {
    return std::unexpected(kBadAnswer);
  }
  if (text.empty() || text.size() > kAmountMaxBytes || !is_ascii(text)) return std::unexpected(kBadAnswer);

  std::int64_t exponent = 0;
  std::string_view mantissa = text;
  // One exponent mark is allowed and it may not come first, so there is always some text before it
  // to serve as the mantissa.
  if (const std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    if (e == 0 || text.find_first_of("eE", e + 1) != std::string_view::npos) return std::unexpected(kBadAnswer);
    const auto parsed = parse_exponent(text.substr(e + 1));
    if (!parsed) return std::unexpected(kBadAnswer);
    exponent = *parsed;
    mantissa = text.substr(0, e);
  }

  const bool negative = mantissa.starts_with('-');
  if (negative) mantissa.remove_prefix(1);
  if (mantissa.empty() || mantissa.front() == '+') return std::unexpected(kBadAnswer);
  const std::size_t dot = mantissa.find('.');
  std::string_view integer = mantissa.substr(0, dot);
  std::string_view fraction;
  if (dot != std::string_view::npos) {
    fraction = mantissa.substr(dot + 1);
    if (!text::all_ascii_digits(fraction)) return std::unexpected(kBadAnswer);  // also refuses a second "."
  }
  if (!text::all_ascii_digits(integer)) return std::unexpected(kBadAnswer);

  // Joining both parts drops the dot, and the scale remembers where it was. For "1.5e-3" the
  // digits are "15" and the scale is 1 + 3 = 4, which is 0.0015.
  std::string digits = strip_leading_zeros(std::string(integer) + std::string(fraction));
  std::int64_t scale = static_cast<std::int64_t>(fraction.size()) - exponent;
  // A negative scale means the exponent reaches past the last digit, so the value is a whole
  // number and the zeros are written out. For "2.5e3" the scale is 1 - 3 = -2, and "25" becomes
  // "2500" at scale 0.
  if (scale < 0) {
    // Zero stays the single digit "0" whatever its exponent.
    if (digits != "0") digits.append(static_cast<std::size_t>(-scale), '0');
    scale = 0;
  }
  // Must come before the cast below, which would cut a large scale down to eight bits.
  if (digits.size() > kMoneyMaxDigits || scale > static_cast<std::int64_t>(kMoneyMaxScale)) {
    return std::unexpected(kBadAnswer);
  }
  // Tested only now because the sign does not matter for zero: "-0.00" is accepted and stored as
  // plain 0 with scale 2.
  if (negative && digits != "0") return std::unexpected(kBadAnswer);
  return MoneyAmount{std::move(digits), static_cast<std::uint8_t>(scale)};
}

std::expected<json::Value, ApiErrorCode> summarize_settlement(const json::Value& basket) {
  if (!basket.is_object()) return std::unexpected(kBadAnswer);
  Settlement settlement;
  if (auto step = settlement.add_payment_member(basket); !step) return std::unexpected(step.error());
  if (auto step = settlement.add_wallet_member(basket); !step) return std::unexpected(step.error());
  if (auto step = settlement.add_gift_cards_member(basket); !step) return std::unexpected(step.error());
  if (auto step = settlement.add_bills(basket); !step) return std::unexpected(step.error());
  json::Value summary = settlement.result();
  // Measured on the canonical text. Long digit strings alone do not reach an error earlier, so
  // this is the last limit before the summary leaves.
  if (json::write_canonical(summary).size() > kSettlementSummaryMaxBytes) return std::unexpected(kBadAnswer);
  return summary;
}

std::expected<json::Value, ApiErrorCode> settlement_summary_of_answer(const json::Value& answer) {
  const json::Value* basket = answer.find("basket");
  if (basket == nullptr) return std::unexpected(kBadAnswer);
  return summarize_settlement(*basket);
}

std::expected<SettlementSnapshot, sync::SyncErrorCode> build_settlement_snapshot(std::string_view shop_id,
                                                                                 std::string_view basket_id,
                                                                                 const json::Value& answer,
                                                                                 const json::Value& summary) {
  const json::Value* basket = answer.find("basket");
  if (basket == nullptr || !basket->is_object()) return std::unexpected(kBadSnapshot);
  const auto id = read_id_text(basket->find("id"));
  const auto shop = read_id_text(basket->find("shop_id"));
  // The comparison is by text, so leading zeros count: "042" is not "42". It comes before anything
  // is copied, so an answer about another order or shop yields no snapshot.
  if (!id || *id != basket_id || !shop || *shop != shop_id) return std::unexpected(kBadSnapshot);

  SettlementSnapshot snapshot;
  const json::Value* complete = summary.find("complete");
  if (complete == nullptr || !complete->is_bool()) return std::unexpected(kBadSnapshot);
  snapshot.complete = complete->as_bool();

  auto updated_at = read_updated_at(*basket);
  if (!updated_at) return std::unexpected(updated_at.error());
  snapshot.source_updated_at = std::move(*updated_at);

  // Pairs each name that result() writes with its field. The names differ on the two sides, so
  // renaming a total there without changing this table would leave the field silently empty.
  const std::pair<std::string_view, std::optional<SettlementMoneyPart>*> parts[] = {
      {"customer_wallet", &snapshot.customer_wallet},
      {"gift_cards", &snapshot.gift_card},
      {"payment", &snapshot.customer_payment},
      {"quorvane_fee", &snapshot.fee},
  };
  for (const auto& [name, target] : parts) {
    auto part = read_money_part(summary, name);
    if (!part) return std::unexpected(part.error());
    *target = std::move(*part);
  }

  read_payment_method(*basket, snapshot);
  // Takes the whole answer, not just the basket or the summary, so values that were left out of
  // the fields above are still in the payload.
  snapshot.payload = json::write_canonical(answer);
  return snapshot;
}

}  // namespace qv::api
