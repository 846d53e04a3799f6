/*
 * Checks that the platform's answer confirms the requested staff or customer-profile change and
 * builds the small JSON object that goes to the page. Both mappers take the same path: the
 * parameters are validated first and yield the ids asked for, then the answer's ids are compared
 * with them as canonical text, and only the confirmed id or count goes into a fresh object. A
 * fault in the parameters is therefore reported before the answer is looked at, with a different
 * code from a fault in the answer.
 */
#include "api/profile_answers.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "api/operation_records.h"
#include "core/text.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::api {
namespace {

constexpr auto kBadRequest = ApiErrorCode::InvalidRequest;
constexpr auto kBadAnswer = ApiErrorCode::InvalidResponse;
constexpr std::uint64_t kMaxChips = 1000;

// The change a staff operation asked for, from its parameters.
struct StaffTarget {
  std::string shop_id;
  std::optional<std::string> target_id;  // permission or invitation; none when inviting
};

// The parameter shape every staff operation must have: `shop_id`,
// `cache_revision` and, except when inviting, the id of the record changed.
std::expected<StaffTarget, ApiErrorCode> staff_target(std::string_view operation, const sync::TextMap& params) {
  // Stays empty for an invite, and that emptiness then switches off the id rules below: two
  // parameters are expected instead of three and no target id is stored.
  std::string_view id_key;
  if (operation == "staff.management.override" || operation == "staff.management.remove") {
    id_key = "permission_id";
  } else if (operation == "staff.management.revoke-invite") {
    id_key = "invite_id";
  } else if (operation != "staff.management.invite") {
    return std::unexpected(kBadRequest);
  }
  if (params.size() != (id_key.empty() ? 2u : 3u)) return std::unexpected(kBadRequest);
  for (const auto& [key, value] : params) {
    if (key == "shop_id" || (!id_key.empty() && key == id_key)) {
      if (!storage::parse_positive_id(value)) return std::unexpected(kBadRequest);
    } else if (key == "cache_revision") {
      if (!storage::parse_positive_id_i64(value)) return std::unexpected(kBadRequest);
    } else {
      return std::unexpected(kBadRequest);
    }
  }
  // With the count fixed and every key known, all required keys are there.
  StaffTarget target{params.find("shop_id")->second, std::nullopt};
  if (!id_key.empty()) target.target_id = params.find(id_key)->second;
  return target;
}

// A member holding a positive id (JSON number or string) in canonical form.
// Parameters are canonical too, so equal ids have equal texts.
std::optional<std::string> positive_id(const json::Value* owner, std::string_view name) {
  // A null owner gives none, so the callers can pass the result of object_member on without
  // testing it first.
  const json::Value* v = owner == nullptr ? nullptr : owner->find(name);
  if (v == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*v);
}

bool confirms_success(const json::Value& answer) {
  const json::Value* success = answer.find("success");
  // Only the JSON boolean true counts; a number 1 or the string "true" does not.
  return success != nullptr && success->is_bool() && success->as_bool();
}

const json::Value* object_member(const json::Value& answer, std::string_view name) {
  const json::Value* member = answer.find(name);
  return member != nullptr && member->is_object() ? member : nullptr;
}

json::Value confirmation(std::string_view id_name, std::string id) {
  return json::Object{{"success", true}, {json::Text(id_name), json::Value(std::move(id))}};
}

}  // namespace

std::expected<json::Value, ApiErrorCode> map_staff_answer(json::Value answer, std::string_view operation,
                                                          const sync::TextMap& params) {
  auto target = staff_target(operation, params);
  if (!target) return std::unexpected(target.error());
  if (!confirms_success(answer)) return std::unexpected(kBadAnswer);

  if (operation == "staff.management.invite") {
    const json::Value* invite = object_member(answer, "invite");
    const auto id = positive_id(invite, "id");
    const auto shop = positive_id(invite, "shop_id");
    // The request has no invitation id to compare with, so the answer's id only has to be a
    // positive id, while the shop must match. An empty optional never equals a string, so a
    // missing shop_id is refused too.
    if (!id || shop != target->shop_id) return std::unexpected(kBadAnswer);
    return confirmation("inviteId", *id);
  }
  if (operation == "staff.management.override") {
    const json::Value* permission = object_member(answer, "permission");
    const auto shop = positive_id(permission, "shop_id");
    const auto id = positive_id(permission, "id");
    // target_id is always set for this operation, so a missing id in the answer compares unequal.
    // That is what makes reading *id below valid; two empty optionals would compare equal.
    if (shop != target->shop_id || id != target->target_id) return std::unexpected(kBadAnswer);
    return confirmation("id", *id);
  }
  // remove and revoke-invite confirm with the id of the record itself.
  const auto id = positive_id(&answer, "id");
  if (id != target->target_id) return std::unexpected(kBadAnswer);
  return confirmation("id", *id);
}

std::expected<json::Value, ApiErrorCode> map_customer_profile_answer(json::Value answer, std::string_view operation,
                                                                     const sync::TextMap& params) {
  auto write = customer_profile_write(operation, params, nullptr);
  if (!write) return std::unexpected(write.error());
  // An operation for which no profile write is derived is a request fault, not a bad answer.
  if (!*write) return std::unexpected(kBadRequest);
  const CustomerProfileWrite& target = **write;

  if (operation == "customers.profile.chips") {
    const json::Value* chips = answer.find("chips");
    if (chips == nullptr || !chips->is_number()) return std::unexpected(kBadAnswer);
    // A whole number written without sign, fraction or exponent.
    const std::string_view text = chips->number_text();
    std::uint64_t count = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    // "1000" passes and "1001" does not. For "12.0" or "1e3" the digit test fails, and a number
    // too large for 64 bits is caught by ec.
    if (!text::all_ascii_digits(text) || ec != std::errc{} || end != text.data() + text.size() ||
        count > kMaxChips) {
      return std::unexpected(kBadAnswer);
    }
    return json::Value(json::Object{{"chips", json::Value(count)}});
  }

  if (!confirms_success(answer)) return std::unexpected(kBadAnswer);
  const json::Value* customer = object_member(answer, "customer");
  const auto id = positive_id(customer, "id");
  const auto shop = positive_id(customer, "shop_id");
  if (!id || shop != target.shop_id) return std::unexpected(kBadAnswer);
  // Without a customer id in the request there is nothing to compare, so whichever positive id the
  // answer gives is reported.
  if (target.customer_id && *id != *target.customer_id) return std::unexpected(kBadAnswer);
  return confirmation("customerId", *id);
}

}  // namespace qv::api
