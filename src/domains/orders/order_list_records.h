#pragma once
// The records of one page of the local order list (`local_orders`): the
// page, its orders and what each order carries (lines, bills, returns, the
// latest delivery, the payment card, the opened chat). The list read fills
// them, the sealed parts are opened into them, and write_local_orders_page
// (order_list.h) writes them as the command's answer.
//
// Plain data; no threads of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace qv::orders {

struct LocalOrderChatMessage {
  std::string body;
  std::optional<std::string> author;
  std::optional<std::string> at;
  bool from_merchant = false;

  bool operator==(const LocalOrderChatMessage&) const = default;
};

struct LocalOrderItem {
  std::string id;
  std::optional<std::string> product_id;
  std::string title;  // the product's title stands in for a placeholder
  double quantity = 0;
  std::optional<double> unit_amount;
  std::optional<std::string> image_url;  // the line's image, else the product's
  std::optional<double> offer_amount;
  std::optional<double> unit_discount;
  std::optional<double> cross_discount;
  std::optional<double> vendor_cost;
  std::optional<std::string> vendor_id;
  std::optional<std::string> vendor_name;

  bool operator==(const LocalOrderItem&) const = default;
};

struct LocalOrderBill {
  std::string id;
  std::optional<std::string> bill_type;
  std::optional<std::string> status;
  bool has_payment = false;
  bool has_issued_order = false;
  std::optional<std::string> created_at;

  bool operator==(const LocalOrderBill&) const = default;
};

struct LocalOrderReturn {
  std::string id;
  std::optional<std::string> item_id;
  std::optional<std::string> item_title;
  std::optional<std::string> state;
  bool has_evidence = false;
  std::optional<std::string> created_at;

  bool operator==(const LocalOrderReturn&) const = default;
};

struct LocalOrderDelivery {
  std::string id;
  std::string status;
  std::optional<std::string> method;
  std::optional<std::string> method_type;
  std::optional<std::string> scheduled_at;
  std::optional<std::string> sent_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> returned_at;
  std::optional<std::string> paid_at;
  std::string amount_decimal;    // as stored
  std::string distance_decimal;  // as stored
  std::string currency;

  bool operator==(const LocalOrderDelivery&) const = default;
};

struct LocalOrderCard {
  std::optional<std::string> brand;
  std::optional<std::string> tail;  // masked when stored
  std::optional<std::string> country;
  std::optional<std::string> bank;
  std::optional<std::string> network;
  bool blockchain = false;
  std::optional<std::string> method;

  bool operator==(const LocalOrderCard&) const = default;
};

// A sealed column as read, kept only until it is opened; never answered.
struct SealedColumnInput {
  std::optional<storage::Bytes> envelope;
  std::optional<std::uint32_t> key_version;

  bool operator==(const SealedColumnInput&) const = default;
};

// An order's answer in four runs of members, each the text from the value
// of its first member to the end of its last: "amount" to
// "subscriptionId", "rejectedAt" to "chatLastAt", "placedAt" to
// "lastSyncedAt", and "items" to "card".
struct LocalOrderKeptTexts {
  std::string amount;
  std::string rejected_at;
  std::string placed_at;
  std::string details;
};

struct LocalOrderRecord {
  std::string id;
  std::optional<std::string> reference;
  std::optional<std::string> order_type;
  std::optional<std::string> status;
  std::optional<std::string> payment_status;
  std::optional<std::string> fulfillment_status;
  std::optional<std::string> customer_id;
  std::optional<std::string> user_id;
  std::optional<std::string> customer_name;
  std::optional<std::string> customer_email;
  std::optional<std::string> customer_phone;
  bool customer_identity_masked = true;
  double amount = 0;
  std::string amount_decimal;
  std::optional<double> discount;
  std::optional<double> delivery_price;
  std::optional<double> tax;
  std::optional<double> tax_shipping;
  std::optional<bool> tax_included;
  std::optional<double> customer_wallet_paid;
  std::optional<double> gift_card_paid;
  std::optional<double> customer_payment;
  std::optional<double> quorvane_fee;
  std::optional<bool> settlement_complete;
  std::optional<std::string> currency;
  std::optional<std::string> channel;
  std::optional<std::int64_t> stack;
  std::optional<std::string> subscription_id;
  std::optional<std::string> reject_reason;
  std::optional<std::string> rejected_at;
  bool withdrawn = false;
  std::optional<std::string> withdrawn_at;
  std::optional<std::string> delivered_at;
  std::optional<std::string> destination;
  std::optional<std::string> destination_country;
  std::optional<bool> is_pickup;
  std::uint64_t item_count = 0;
  std::optional<std::string> payment_rail;
  std::optional<std::string> discount_code_id;
  std::optional<std::string> discount_code_name;
  std::optional<std::string> coupon_id;
  std::optional<std::string> coupon_name;
  std::optional<std::string> lottery_id;
  std::optional<std::string> lottery_name;
  std::optional<std::string> affiliate_id;
  std::optional<std::string> campaign_link_id;
  std::optional<std::string> club_level;
  std::uint64_t chat_message_count = 0;
  bool chat_awaiting_reply = false;
  std::optional<std::string> chat_last_at;
  std::vector<LocalOrderChatMessage> chat_messages;
  std::optional<std::string> placed_at;
  std::optional<std::string> remote_updated_at;
  std::string last_synced_at;
  bool items_complete = false;
  std::vector<LocalOrderItem> items;
  std::vector<LocalOrderBill> bills;
  std::vector<LocalOrderReturn> returns;
  std::optional<LocalOrderDelivery> delivery;
  std::optional<LocalOrderCard> card;
  // The members no call changes, as the answer writes them (the kept texts
  // of order_list.h). When set, they are written in place of the fields
  // they stand for, which then stay empty: a record read from its kept
  // texts carries only what the pending change, `itemsComplete` and the
  // opening of the sealed parts need.
  std::optional<LocalOrderKeptTexts> kept;

  // The sealed inputs of the opening step: the customer's identity and the
  // order's own sealed part (guest e-mail and chat).
  SealedColumnInput buyer_identity;
  SealedColumnInput order_part;
};

struct LocalOrdersPage {
  std::string account_id;
  std::string shop_id;
  std::uint64_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  std::vector<LocalOrderRecord> items;
};

}  // namespace qv::orders
