#include "api/operation_records.h"

#include <algorithm>
#include <initializer_list>

#include "core/text.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::api {
namespace {

constexpr auto kRefused = ApiErrorCode::InvalidRequest;

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) noexcept {
  return std::find(options.begin(), options.end(), s) != options.end();
}

const std::string* param(const sync::TextMap& params, std::string_view key) {
  const auto it = params.find(key);
  return it == params.end() ? nullptr : &it->second;
}

bool has_any(const json::Object* body, std::initializer_list<std::string_view> keys) {
  return body != nullptr &&
         std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return body->contains(key); });
}

// The body's "expected_account_id" when it is a string not blank once trimmed.
std::optional<std::string> expected_account(const json::Object* body) {
  const json::Value* id = body == nullptr ? nullptr : body->find("expected_account_id");
  if (id == nullptr || !id->is_string() || text::trim(id->as_string()).empty()) return std::nullopt;
  return std::string(id->as_string());
}

std::optional<std::string> answer_text(const json::Value& answer, std::string_view name) {
  const json::Value* v = answer.find(name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

}  // namespace

RecordAnswer<CustomerProfileWrite> customer_profile_write(std::string_view op, const sync::TextMap& params,
                                                          const json::Object* body) {
  if (!one_of(op, {"customers.profile.create", "customers.profile.update", "customers.profile.access",
                   "customers.profile.ban", "customers.profile.chips"})) {
    return std::nullopt;
  }
  const bool create = op == "customers.profile.create";
  const std::string* shop = param(params, "shop_id");
  const std::string* customer = param(params, "customer_id");
  if (params.size() != (create ? 1u : 2u) || shop == nullptr || (!create && customer == nullptr)) {
    return std::unexpected(kRefused);
  }
  if (!storage::parse_positive_id(*shop) || (!create && !storage::parse_positive_id(*customer))) {
    return std::unexpected(kRefused);
  }
  CustomerProfileWrite record;
  record.shop_id = *shop;
  if (!create) record.customer_id = *customer;
  record.needs_identity = create || has_any(body, {"name", "email", "phone"});
  record.needs_private_fields = has_any(body, {"segments", "address", "billing", "sex", "birthday"});
  return record;
}

std::expected<void, ApiErrorCode> check_tax_override_delete(const sync::TextMap& params) {
  if (params.size() != 2 || !params.contains("shop_id") || !params.contains("vat_id")) {
    return std::unexpected(kRefused);
  }
  return {};
}

RecordAnswer<ReviewUpdateRequest> review_update_request(std::string_view op, const sync::TextMap& params,
                                                        const json::Object* body) {
  if (op != "customers.review.update") return std::nullopt;
  auto account = expected_account(body);
  const std::string* shop = param(params, "shop_id");
  const std::string* review = param(params, "review_id");
  if (!account || shop == nullptr || review == nullptr) return std::unexpected(kRefused);
  const json::Value* customer = body->find("customer_id");
  if (customer == nullptr || !(customer->is_null() || customer->is_string())) return std::unexpected(kRefused);
  ReviewUpdateRequest record{std::move(*account), *shop, *review, std::nullopt};
  if (customer->is_string()) record.customer_id = std::string(customer->as_string());
  return record;
}

RecordAnswer<std::string> lottery_write_account(std::string_view op, const json::Object* body) {
  if (!one_of(op, {"incentive.lottery.create", "incentive.lottery.update", "incentive.lottery.delete"})) {
    return std::nullopt;
  }
  auto account = expected_account(body);
  if (!account) return std::unexpected(kRefused);
  return std::move(*account);
}

namespace {

// Operations whose request must carry the account the page believes active.
bool requires_expected_account(std::string_view op) {
  static constexpr std::string_view kNamed[] = {
      "finance.tax.set", "finance.tax.read", "finance.tax.codes", "finance.tax.providers",
      "finance.tax.candidates", "finance.tax.override.set", "finance.tax.override.delete",
      "finance.tax.profile.create", "finance.tax.profile.delete", "finance.tax.profile.statistic",
      "finance.tax.profile.auto-create", "shop.font.create", "shop.font.update", "shop.font.delete",
      "shop.font.catalogue", "shop.verification.page", "shop.verification.upload", "shop.profile.save",
      "shop.profile.image.upload", "shop.blog.create", "shop.blog.update", "shop.blog.image.upload",
      "shop.blog.tags.replace", "shop.blog.author.update", "shop.blog.authors.eligible",
      "shop.blog-category.create", "shop.blog-category.update", "shop.blog-category.icon.upload",
      "shop.email.template.render", "shop.email.template.save-with-images", "customers.review.avatar.replace",
      // customer inbox
      "customers.comment.list", "customers.comment.detail", "customers.comment.reply",
      "customers.comment.review", "customers.comment.delete", "customers.comment.restore",
      "customers.contact.list", "customers.contact.reply", "customers.contact.close", "customers.contact.delete",
      // customer profiles
      "customers.profile.create", "customers.profile.update", "customers.profile.access", "customers.profile.ban",
      "customers.profile.chips",
      // staff management
      "staff.management.invite", "staff.management.override", "staff.management.remove",
      "staff.management.revoke-invite",
      // review sources
      "reviews.sources.list", "reviews.sources.read", "reviews.sources.check", "reviews.sources.import",
  };
  return std::find(std::begin(kNamed), std::end(kNamed), op) != std::end(kNamed);
}

bool clean_account_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || text::trim(id) != id) return false;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const auto cp = text::decode_next(id, pos);
    if (!cp || *cp <= 0x1F || (*cp >= 0x7F && *cp <= 0x9F)) return false;
  }
  return true;
}

// A positive id text (1 to 20 digits, no leading zero, within 64 bits).
std::optional<std::string> positive_id(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

std::optional<std::string> positive_id_param(const sync::TextMap& params, std::string_view key) {
  const std::string* text = param(params, key);
  if (text == nullptr) return std::nullopt;
  const json::Value value(*text);
  return positive_id(&value);
}

}  // namespace

std::expected<std::optional<std::string>, ApiErrorCode> validated_expected_account_id(
    std::string_view op, std::optional<std::string_view> expected_account_id) {
  if (expected_account_id) {
    if (!clean_account_id(*expected_account_id)) return std::unexpected(kRefused);
    return std::string(*expected_account_id);
  }
  if (requires_expected_account(op)) return std::unexpected(kRefused);
  return std::nullopt;
}

RecordAnswer<BlogAuthorRequest> blog_author_request(std::string_view op, const sync::TextMap& params,
                                                    const json::Object* body) {
  if (op == "shop.blog.author.update") {
    auto shop = positive_id_param(params, "shop_id");
    auto article = positive_id_param(params, "article_id");
    auto user = positive_id(body == nullptr ? nullptr : body->find("user_id"));
    if (params.size() != 2 || !shop || !article || !user) return std::unexpected(kRefused);
    return BlogAuthorRequest{std::move(*shop), std::move(article), std::move(user)};
  }
  if (op == "shop.blog.authors.eligible") {
    auto shop = positive_id_param(params, "shop_id");
    if (params.size() != 1 || !shop) return std::unexpected(kRefused);
    return BlogAuthorRequest{std::move(*shop), std::nullopt, std::nullopt};
  }
  return std::nullopt;
}

std::optional<std::string> order_identity_shop(std::string_view op, const sync::TextMap& params) {
  if (op != "order.buyer.read" && op != "order.receiver.read") return std::nullopt;
  const std::string* shop = param(params, "shop_id");
  return shop == nullptr ? std::nullopt : std::optional<std::string>(*shop);
}

std::optional<OrderLocalChange> order_local_change(std::string_view op, std::optional<std::string_view> reject_text,
                                                   const json::Value& answer) {
  OrderLocalChange change;
  if (op == "order.state.set" || op == "order.delivery.returned") {
    change.delivery_state = answer_text(answer, "delivery_state");
  } else if (op == "order.cod.confirm" || op == "order.dir.confirm") {
    change.status = answer_text(answer, "status");
  } else if (op == "order.reject.set") {
    if (reject_text) {
      change.reject = OrderLocalChange::Reject::Set;
      change.reject_reason = std::string(*reject_text);
    }
  } else if (op == "order.reject.clear") {
    change.reject = OrderLocalChange::Reject::Cleared;
  } else {
    return std::nullopt;
  }
  return change;
}

RecordAnswer<OrderSnapshotTarget> order_snapshot_target(std::string_view op, const sync::TextMap& params) {
  if (!one_of(op, {"order.buyer.read", "order.payment.read", "order.vendors.read", "order.service.read",
                   "order.receiver.read", "order.settlement.read"})) {
    return std::nullopt;
  }
  const std::string* shop = param(params, "shop_id");
  const std::string* basket = param(params, "basket_id");
  if (shop == nullptr || basket == nullptr) return std::unexpected(kRefused);
  return OrderSnapshotTarget{*shop, *basket};
}

std::optional<json::Object> build_request_body(const ApiOperation& operation, json::Object body) {
  const std::string_view name = operation.name;
  if (name == "incentive.lottery.create" || name == "incentive.lottery.update" ||
      name == "incentive.lottery.delete" || name == "customers.review.update") {
    body.erase("expected_account_id");
  }
  if (operation.method == HttpMethod::Get || name == "incentive.lottery.delete" ||
      (operation.method == HttpMethod::Delete && operation.params.empty())) {
    return std::nullopt;
  }
  return body;
}

}  // namespace qv::api
