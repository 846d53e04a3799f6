#pragma once
// Small per-operation records: the identity a request must prove, the local
// change to apply after a successful write, the snapshot an order read
// refreshes. Each function answers "no match" (nullopt) for operations it
// does not cover, its record for its own, or InvalidRequest.
//
// Pure functions, callable from any thread. Texts in the records are owned.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "api/operation_catalogue.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

template <typename T>
using RecordAnswer = std::expected<std::optional<T>, ApiErrorCode>;

struct CustomerProfileWrite {
  std::string shop_id;
  std::optional<std::string> customer_id;  // absent when creating
  bool needs_identity = false;
  bool needs_private_fields = false;

  bool operator==(const CustomerProfileWrite&) const = default;
};

struct ReviewUpdateRequest {
  std::string expected_account_id;  // as sent, untrimmed
  std::string shop_id;
  std::string review_id;
  std::optional<std::string> customer_id;  // only when the body holds a string

  bool operator==(const ReviewUpdateRequest&) const = default;
};

struct BlogAuthorRequest {
  std::string shop_id;
  std::optional<std::string> article_id;  // update only
  std::optional<std::string> user_id;     // update only

  bool operator==(const BlogAuthorRequest&) const = default;
};

struct OrderLocalChange {
  enum class Reject : std::uint8_t { Unchanged, Set, Cleared };
  std::optional<std::string> delivery_state;
  std::optional<std::string> status;
  Reject reject = Reject::Unchanged;
  std::string reject_reason;  // meaningful when reject is Set

  bool operator==(const OrderLocalChange&) const = default;
};

struct OrderSnapshotTarget {
  std::string shop_id;
  std::string basket_id;

  bool operator==(const OrderSnapshotTarget&) const = default;
};

// `body` is null when the page sent none.
RecordAnswer<CustomerProfileWrite> customer_profile_write(std::string_view operation, const sync::TextMap& params,
                                                          const json::Object* body);

// Exactly "shop_id" and "vat_id".
std::expected<void, ApiErrorCode> check_tax_override_delete(const sync::TextMap& params);

RecordAnswer<ReviewUpdateRequest> review_update_request(std::string_view operation, const sync::TextMap& params,
                                                        const json::Object* body);

// The untrimmed expected account id of the lottery writes.
RecordAnswer<std::string> lottery_write_account(std::string_view operation, const json::Object* body);

// The request's expected account id, checked: non-blank, at most 128 bytes,
// no blank at either end, no control character. Operations that must prove
// the account refuse a request without one; others get nullopt.
std::expected<std::optional<std::string>, ApiErrorCode> validated_expected_account_id(
    std::string_view operation, std::optional<std::string_view> expected_account_id);

RecordAnswer<BlogAuthorRequest> blog_author_request(std::string_view operation, const sync::TextMap& params,
                                                    const json::Object* body);

// The shop whose buyer-identity preference governs the read.
std::optional<std::string> order_identity_shop(std::string_view operation, const sync::TextMap& params);

// `reject_text` is the body's "reject" when it was a string.
std::optional<OrderLocalChange> order_local_change(std::string_view operation,
                                                   std::optional<std::string_view> reject_text,
                                                   const json::Value& answer);

RecordAnswer<OrderSnapshotTarget> order_snapshot_target(std::string_view operation, const sync::TextMap& params);

// The JSON body sent for a call operation: none for GET, for
// "incentive.lottery.delete" and for a DELETE that declares no parameters;
// otherwise the page's body (the empty object when it sent none) without
// the client-only "expected_account_id" of the lottery writes and the
// review update.
std::optional<json::Object> build_request_body(const ApiOperation& operation, json::Object body);

}  // namespace qv::api
