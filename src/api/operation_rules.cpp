#include "api/operation_rules.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

#include "core/text.h"
#include "storage/validators.h"

namespace qv::api {
namespace {

constexpr CheckAnswer kRefused = ApiErrorCode::InvalidRequest;
constexpr CheckAnswer kAccepted = std::nullopt;

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) noexcept {
  return std::find(options.begin(), options.end(), s) != options.end();
}

bool present_not_null(const json::Object& body, std::string_view name) {
  const json::Value* v = body.find(name);
  return v != nullptr && !v->is_null();
}

bool non_blank_text(const json::Value* v) {
  return v != nullptr && v->is_string() && is_non_blank(v->as_string());
}

bool is_bool_member(const json::Object& body, std::string_view name) {
  const json::Value* v = body.find(name);
  return v != nullptr && v->is_bool();
}

std::optional<double> number_value(const json::Value& v) {
  if (!is_finite_number(v)) return std::nullopt;
  const std::string_view text = v.number_text();
  double out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return out;
}

bool number_within(const json::Value& v, double low, double high) {
  const auto n = number_value(v);
  return n && *n >= low && *n <= high;
}

// A JSON integer: a number written without fraction or exponent.
std::optional<std::int64_t> integer_value(const json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const std::string_view text = v.number_text();
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// 1 to 20 digits, no leading zero, not 0, fits 64 bits.
bool canonical_id_text(std::string_view text) noexcept { return storage::parse_positive_id(text).has_value(); }

bool canonical_id(const json::Value* v) {
  if (v == nullptr) return false;
  if (v->is_string()) return canonical_id_text(v->as_string());
  if (v->is_number()) return canonical_id_text(v->number_text());
  return false;
}

bool currency_text(const json::Value& v) {
  return v.is_string() && check_path_value(PathValueKind::Currency, v.as_string());
}

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Absolute http(s) URL with a host and no user name or password.
bool web_link(std::string_view url) {
  if (url.empty() || text::has_control(url)) return false;
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(url[0])) return false;
  std::string scheme;
  for (const char c : url.substr(0, colon)) scheme.push_back(lower(c));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  if (authority.find_first_of(" \t\r\n\\") != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with("[")) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return false;
    return true;
  }
  const std::size_t port = host.find(':');
  if (port != std::string_view::npos) {
    const std::string_view digits = host.substr(port + 1);
    if (!digits.empty() && !text::all_ascii_digits(digits)) return false;
    host = host.substr(0, port);
  }
  return !host.empty();
}

}  // namespace

// ---------------------------------------------------------------- products

CheckAnswer check_ribbon_body(std::string_view op, const json::Object& body) {
  if (op != "product.ribbon.save") return kAccepted;
  const json::Value* mode_value = body.find("mode");
  const json::Value* items = body.find("items");
  if (mode_value == nullptr || !mode_value->is_string() || items == nullptr) return kRefused;
  for (const std::string_view name : {"count", "shipping", "billing"}) {
    const json::Value* v = body.find(name);
    if (v == nullptr || !(v->is_null() || v->is_bool())) return kRefused;
  }
  const std::string_view mode = mode_value->as_string();
  if (one_of(mode, {"SubPhysical", "SubFile", "SubVirtual", "SubService"})) {
    if (!items->is_array() || items->as_array().empty()) return kRefused;
  } else if (!items->is_null()) {
    return kRefused;
  }
  if (mode == "Membership" && !body.find("count")->is_null()) return kRefused;
  if (!one_of(mode, {"SubService", "SubPhysical", "SubBox"}) && !body.find("shipping")->is_null()) return kRefused;
  if (json_text_size(json::Value(body)) > 65536) return kRefused;
  return kAccepted;
}

CheckAnswer check_product_saves(std::string_view op, const json::Object& body) {
  if (op == "product.ribbon.save") return check_ribbon_body(op, body);
  if (op == "product.outputs.virtual.save") return body.contains("outputs") ? kAccepted : kRefused;
  if (op == "product.outputs.service.save") {
    const json::Value* outputs = body.find("outputs");
    return outputs != nullptr && outputs->is_object() ? kAccepted : kRefused;
  }
  if (op == "product.extra.save") {
    for (const std::string_view name : {"lead", "limit_min", "limit_max", "bulk"}) {
      if (!present_not_null(body, name)) return kRefused;
    }
    const auto low = integer_value(*body.find("limit_min"));
    const auto high = integer_value(*body.find("limit_max"));
    if (!low || !high) return kRefused;
    // A maximum of 0 means "no maximum".
    return *high == 0 || *high >= *low ? kAccepted : kRefused;
  }
  if (op == "product.thresholds.save") {
    if (!is_bool_member(body, "custom")) return kRefused;
    for (const std::string_view name : {"progress", "carts"}) {
      const json::Value* v = body.find(name);
      if (v != nullptr && !v->is_null() && !number_within(*v, 0, 1)) return kRefused;
    }
    return kAccepted;
  }
  if (op == "product.buyer-form.save") {
    return body.contains("message") && body.contains("inputs") ? kAccepted : kRefused;
  }
  return kAccepted;
}

// ---------------------------------------------------------------- customers and incentives

CheckAnswer check_faq_body(std::string_view op, const json::Object& body) {
  if (op != "customers.faq.create" && op != "customers.faq.update") return kAccepted;
  if (body.empty()) return kRefused;
  for (const std::string_view name : {"question", "answer"}) {
    const json::Value* v = body.find(name);
    if (v != nullptr && !non_blank_text(v)) return kRefused;
  }
  const json::Value* priority = body.find("priority");
  if (priority != nullptr && priority->is_null()) return kRefused;
  return kAccepted;
}

CheckAnswer check_club_body(std::string_view op, const json::Object& body) {
  if (op != "customers.club.set") return kAccepted;
  if (body.size() < 2) return kRefused;
  for (const auto& [name, value] : body) {
    if (value.is_null() && std::string_view(name) != "description") return kRefused;
  }
  const json::Value* currency = body.find("currency");
  if (currency != nullptr && !currency_text(*currency)) return kRefused;
  return kAccepted;
}

CheckAnswer check_lottery_body(std::string_view op, const json::Object& body) {
  if (!one_of(op, {"incentive.lottery.create", "incentive.lottery.update", "incentive.lottery.delete"})) {
    return kAccepted;
  }
  if (!non_blank_text(body.find("expected_account_id"))) return kRefused;
  if (op == "incentive.lottery.update" && body.size() == 1) return kRefused;
  for (const auto& [name_text, value] : body) {
    const std::string_view name = name_text;
    if (value.is_null()) {
      if (!one_of(name, {"product_id", "variant_id", "card_type_id"})) return kRefused;
      continue;
    }
    if (one_of(name, {"description", "title", "color"}) && !non_blank_text(&value)) return kRefused;
    if (one_of(name, {"discount", "chance"}) && !number_within(value, 0, 100)) return kRefused;
  }
  const json::Value* currency = body.find("currency");
  if (currency != nullptr && !currency_text(*currency)) return kRefused;
  const json::Value* mode = body.find("prize_mode");
  if (mode != nullptr && mode->is_string()) {
    struct Prize {
      std::string_view mode;
      std::string_view own;
      std::initializer_list<std::string_view> allowed;
    };
    static const Prize kPrizes[] = {
        {"amount", "amount", {"amount"}},
        {"product", "product_id", {"product_id", "variant_id"}},
        {"discount", "discount", {"discount", "discount_limit"}},
        {"gift_card", "card_type_id", {"card_type_id"}},
    };
    const auto* prize = std::find_if(std::begin(kPrizes), std::end(kPrizes),
                                     [&](const Prize& p) { return p.mode == mode->as_string(); });
    if (prize == std::end(kPrizes)) return kRefused;
    if (!present_not_null(body, prize->own)) return kRefused;
    for (const std::string_view name :
         {"amount", "discount", "discount_limit", "product_id", "variant_id", "card_type_id"}) {
      if (body.contains(name) && !one_of(name, prize->allowed)) return kRefused;
    }
  }
  return kAccepted;
}

// ---------------------------------------------------------------- blog

CheckAnswer check_blog_category_body(std::string_view op, const json::Object& body) {
  if (op != "shop.blog-category.create" && op != "shop.blog-category.update") return kAccepted;
  const json::Value* category = body.find("category");
  const json::Value* description = body.find("description");
  if (!non_blank_text(category) || !check_bounded_text(*category, 64, 1024, false, false)) return kRefused;
  if (!non_blank_text(description) || !check_bounded_text(*description, 255, 8192, true, false)) return kRefused;
  const json::Value* star = body.find("star");
  if (star != nullptr && !star->is_bool()) return kRefused;
  return kAccepted;
}

CheckAnswer check_blog_article_body(std::string_view op, const json::Object& body) {
  if (op != "shop.blog.create" && op != "shop.blog.update") return kAccepted;
  for (const std::string_view name :
       {"shop_id", "title", "body", "description", "page_title", "slug", "image", "lang", "published", "private",
        "schedule_at", "category", "cluster_id", "faqs_json", "structures_json"}) {
    if (!body.contains(name)) return kRefused;
  }
  if (!canonical_id(body.find("shop_id"))) return kRefused;
  const json::Value* article = body.find("article_id");
  if (op == "shop.blog.create" ? article != nullptr : !canonical_id(article)) return kRefused;
  struct TextRule {
    std::string_view name;
    std::size_t max_chars;
    std::size_t max_bytes;
    bool line_breaks;
    bool null_allowed;
  };
  static constexpr TextRule kTexts[] = {
      {"title", 128, 512, false, false},        {"body", 65535, 262140, true, false},
      {"description", 256, 1024, true, true},   {"page_title", 128, 512, false, true},
      {"slug", 255, 1020, false, true},         {"image", 16384, 16384, false, true},
      {"lang", 64, 64, false, true},
  };
  for (const TextRule& rule : kTexts) {
    if (!check_bounded_text(*body.find(rule.name), rule.max_chars, rule.max_bytes, rule.line_breaks,
                            rule.null_allowed)) {
      return kRefused;
    }
  }
  if (!non_blank_text(body.find("title")) || !non_blank_text(body.find("body"))) return kRefused;
  if (!is_bool_member(body, "published") || !is_bool_member(body, "private")) return kRefused;
  for (const std::string_view name : {"category", "cluster_id"}) {
    const json::Value* v = body.find(name);
    if (!v->is_null() && !canonical_id(v)) return kRefused;
  }
  const json::Value* schedule = body.find("schedule_at");
  if (!schedule->is_null() && !(schedule->is_string() && check_schedule_time(schedule->as_string()))) {
    return kRefused;
  }
  if (auto answer = check_json_text_field(*body.find("faqs_json"), true)) return answer;
  if (auto answer = check_json_text_field(*body.find("structures_json"), false)) return answer;
  return kAccepted;
}

CheckAnswer check_blog_author_body(std::string_view op, const json::Object& body) {
  if (op != "shop.blog.author.update") return kAccepted;
  const json::Value* user = body.find("user_id");
  if (body.size() != 1 || user == nullptr || !user->is_string()) return kRefused;
  return canonical_id_text(user->as_string()) ? kAccepted : kRefused;
}

CheckAnswer check_blog_tags_body(std::string_view op, const json::Object& body) {
  if (op != "shop.blog.tags.replace") return kAccepted;
  const json::Value* tags = body.find("tags");
  if (body.size() != 1 || tags == nullptr || !tags->is_array()) return kRefused;
  const json::Array& list = tags->as_array();
  if (list.size() > 1000 || json_text_size(*tags) > 262144) return kRefused;
  std::set<std::string_view> seen;
  for (const json::Value& tag : list) {
    if (!tag.is_string() || !check_tag_text(tag.as_string())) return kRefused;
    if (!seen.insert(tag.as_string()).second) return kRefused;
  }
  return kAccepted;
}

// ---------------------------------------------------------------- inbox

CheckAnswer check_inbox_body(std::string_view op, const json::Object& body) {
  constexpr std::size_t kMaxMessageBytes = 262140;
  if (op == "customers.comment.reply" || op == "customers.comment.delete") {
    const json::Value* reply = body.find("reply");
    if (!non_blank_text(reply) || reply->as_string().size() > kMaxMessageBytes) return kRefused;
    return kAccepted;
  }
  if (op == "customers.comment.review") return is_bool_member(body, "reviewed") ? kAccepted : kRefused;
  if (op == "customers.contact.close") return is_bool_member(body, "close") ? kAccepted : kRefused;
  if (op == "customers.contact.reply") {
    const json::Value* message = body.find("message");
    const bool has_message = message != nullptr && !message->is_null();
    if (has_message && (!message->is_string() || message->as_string().size() > kMaxMessageBytes)) return kRefused;
    const json::Value* product = body.find("product");
    const bool has_product = product != nullptr && !product->is_null();
    if (has_product && !(product->is_string() && canonical_id_text(product->as_string()))) return kRefused;
    if (!has_product && !non_blank_text(message)) return kRefused;
    const json::Value* mail = body.find("mail");
    if (mail != nullptr && !mail->is_bool()) return kRefused;
    const json::Value* link = body.find("link");
    if (link != nullptr && !link->is_null() && !(link->is_string() && web_link(link->as_string()))) {
      return kRefused;
    }
    return kAccepted;
  }
  return kAccepted;
}

// ---------------------------------------------------------------- customer profiles

CheckAnswer check_customer_profile_body(std::string_view op, const json::Object& body) {
  if (!one_of(op, {"customers.profile.create", "customers.profile.update", "customers.profile.access",
                   "customers.profile.ban", "customers.profile.chips"})) {
    return kAccepted;
  }
  if (body.empty()) return kRefused;
  for (const auto& [name_text, value] : body) {
    const std::string_view name = name_text;
    bool ok = false;
    if (name == "name") {
      ok = check_profile_text(value, 255, false, true);
    } else if (name == "email" || name == "phone") {
      ok = check_profile_text(value, 255, true, false);
    } else if (name == "level") {
      ok = value.is_null() || (value.is_string() && check_club_level(value.as_string()));
    } else if (name == "chips") {
      const auto n = integer_value(value);
      ok = n && *n >= 0 && *n <= 1000;
    } else if (name == "access" || name == "banned") {
      ok = value.is_bool();
    } else if (name == "address" || name == "billing") {
      ok = check_customer_address(value);
    } else if (name == "currency") {
      ok = value.is_null() ||
           (value.is_string() && value.as_string().size() >= 3 && value.as_string().size() <= 8 &&
            std::all_of(value.as_string().begin(), value.as_string().end(),
                        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }));
    } else if (name == "birthday") {
      ok = value.is_null() || (value.is_string() && check_birthday(value.as_string()));
    } else if (name == "segments") {
      ok = value.is_null() || check_segments(value);
    } else if (name == "sex") {
      ok = value.is_null() || (value.is_string() && check_sex(value.as_string()));
    }
    if (!ok) return kRefused;
  }
  if (op == "customers.profile.create" && !non_blank_text(body.find("email")) &&
      !non_blank_text(body.find("phone"))) {
    return kRefused;
  }
  return kAccepted;
}

// ---------------------------------------------------------------- staff

CheckAnswer check_staff_body(std::string_view op, const json::Object& body,
                             StaffOverrideAccepted override_accepted) {
  if (!one_of(op, {"staff.management.invite", "staff.management.override", "staff.management.remove",
                   "staff.management.revoke-invite"})) {
    return kAccepted;
  }
  const json::Value* override_value = body.find("override");
  if (override_value != nullptr && !override_value->is_null() &&
      (override_accepted == nullptr || !override_accepted(*override_value))) {
    return kRefused;
  }
  if (op == "staff.management.invite") {
    const json::Value* email = body.find("email");
    if (email == nullptr || !email->is_string()) return kRefused;
    const std::string_view address = email->as_string();
    if (address.empty() || address.size() > 254 || address.find('@') == std::string_view::npos ||
        address.front() == '@' || address.back() == '@') {
      return kRefused;
    }
    std::size_t pos = 0;
    while (pos < address.size()) {
      const auto cp = text::decode_next(address, pos);
      if (!cp || text::is_white_space(*cp)) return kRefused;
    }
    const json::Value* level = body.find("level");
    if (level == nullptr || !level->is_string() || !check_staff_role(level->as_string())) return kRefused;
  }
  return kAccepted;
}

// ---------------------------------------------------------------- others

CheckAnswer check_review_source_body(std::string_view op, const json::Object& body) {
  if (!one_of(op, {"reviews.sources.list", "reviews.sources.read", "reviews.sources.check",
                   "reviews.sources.import"})) {
    return kAccepted;
  }
  return body.empty() ? kAccepted : kRefused;
}

CheckAnswer check_page_content(std::string_view op, const json::Object& body) {
  if (op != "page.create" && op != "page.update") return kAccepted;
  const json::Value* content = body.find("content");
  if (content == nullptr) return kAccepted;
  if (!content->is_object()) return kRefused;
  const json::Value* sections = content->find("sections");
  const json::Value* style = content->find("style");
  if (sections == nullptr || !sections->is_array()) return kRefused;
  if (style == nullptr || !(style->is_array() || style->is_object())) return kRefused;
  return kAccepted;
}

}  // namespace qv::api
