#pragma once
// The normalizer of the order resource "baskets": one record of a page
// checked field by field and turned into the values of one
// `order_projections_v2` row plus the plaintext of the order's sealed part
// (the guest buyer's e-mail and the recent chat). A record that breaks a
// rule is refused whole with one code and counted once in the page's
// `ProjectionRejectionTally`.
//
// Privacy: street, postal code, receiver name, phone and geolocation are
// never read; the guest e-mail reaches a column only as its display mask;
// the payment type only as a known gateway alias.
//
// Pure: no storage, no clock, no state between records. Callable from any
// thread; a tally belongs to one page.

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "core/crypto.h"
#include "core/json.h"

namespace qv::orders {

using sync::SyncErrorCode;

// One kind of refused record: the wire key (or "record", "expected_shop",
// "receiver_info.<member>"), the JSON type found there ("missing" when the
// key is absent) and the reason. The texts are static.
struct OrderRejectionKey {
  std::string_view field;
  std::string_view type;
  std::string_view reason;

  auto operator<=>(const OrderRejectionKey&) const = default;
  bool operator==(const OrderRejectionKey&) const = default;
};

// Refused records of one page per key, in byte order of field, type,
// reason.
using ProjectionRejectionTally = std::map<OrderRejectionKey, std::uint64_t>;

// A plaintext that must not outlive its use: its bytes are overwritten
// before the memory is released. The buffer is sized before it is written,
// so it never moves and leaves no stray copy behind.
class SensitivePlaintext {
 public:
  SensitivePlaintext() = default;
  // Takes over `text`, whose capacity must already hold it.
  explicit SensitivePlaintext(std::string text) noexcept : text_(std::move(text)) {}
  SensitivePlaintext(const SensitivePlaintext& other);
  SensitivePlaintext& operator=(const SensitivePlaintext& other);
  SensitivePlaintext(SensitivePlaintext&& other) noexcept;
  SensitivePlaintext& operator=(SensitivePlaintext&& other) noexcept;
  ~SensitivePlaintext();

  std::string_view text() const noexcept { return text_; }
  crypto::ByteView bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
  }
  bool operator==(const SensitivePlaintext& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

// The values of one order row (column names of order_projections_v2).
// Identifiers are canonical id texts, timestamps canonical timestamps,
// amounts canonical decimal texts.
struct NormalizedOrder {
  std::string id;
  std::optional<std::string> order_type;
  std::optional<std::string> reference;
  std::optional<std::string> status;
  std::optional<std::string> payment_status;
  std::optional<std::string> fulfillment_status;
  std::string amount_decimal;
  std::optional<std::string> currency;
  std::optional<std::string> channel;
  std::uint64_t item_count = 0;
  std::optional<std::string> placed_at;
  std::string remote_updated_at;
  std::optional<std::string> discount_decimal;
  std::optional<std::string> delivery_price_decimal;
  std::optional<std::string> tax_decimal;
  std::optional<std::string> tax_shipping_decimal;
  std::optional<bool> tax_included;
  std::optional<std::int64_t> stack;
  std::optional<std::string> customer_id;
  std::optional<std::string> guest_email_masked;
  std::optional<std::string> subscription_id;
  std::optional<std::string> reject_reason;
  std::optional<std::string> rejected_at;
  bool withdrawn = false;
  std::optional<std::string> withdrawn_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> destination_country;
  std::optional<std::string> destination_state;
  std::optional<std::string> destination_city;
  std::optional<bool> is_pickup;
  std::optional<std::string> user_id;
  std::uint64_t chat_message_count = 0;
  bool chat_awaiting_reply = false;
  std::optional<std::string> chat_last_at;
  std::optional<std::string> payment_rail;
  std::optional<std::string> discount_code_id;
  std::optional<std::string> coupon_id;
  std::optional<std::string> lottery_id;
  std::optional<std::string> affiliate_id;
  std::optional<std::string> campaign_link_id;
  std::optional<std::string> club_level;
  std::optional<std::string> deleted_at;
  // Compact JSON of {"chat": [...], "guest_email": ...} (members present
  // only when set); none when the order has neither.
  std::optional<SensitivePlaintext> sensitive;

  bool operator==(const NormalizedOrder&) const = default;
};

// Checks `record` against the order rules for the run's shop `shop_id`.
// A refusal is InvalidResponse, or ResponseTooLarge for a record whose
// compact JSON passes 1 MiB, and adds 1 to its key in `tally` (Internal,
// with the tally unchanged, when that count is already 2^64 - 1).
std::expected<NormalizedOrder, SyncErrorCode> normalize_order_record(const json::Value& record,
                                                                     std::string_view shop_id,
                                                                     ProjectionRejectionTally& tally);

// The alias of a payment type: the text lower-cased among the aliases,
// else the text as sent among the gateway class names (the first row of a
// class listed twice); none when neither matches.
std::optional<std::string_view> payment_rail_alias(std::string_view payment_type);

// The stored form of a wire order status, delivery state or rejection code
// (ASCII letters lower-cased, then looked up in the normalizer's tables); a
// value the tables do not know is kept as written. The order list shows a
// pending change in the form of the projection it stands in for.
std::string order_status_form(std::string_view status);
std::string order_delivery_form(std::string_view delivery_state);
std::string order_reject_form(std::string_view reject_reason);

// The order summary document stored as the order's raw record: compact
// JSON of the 35 projection members in byte order of their names (never
// the sealed part); the raw record's payload hash is its SHA-256.
std::string order_summary_document(const NormalizedOrder& order);

}  // namespace qv::orders
