#include "api/result_shaping.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "api/settlement.h"
#include "core/text.h"

namespace qv::api {
namespace {

constexpr auto kBadAnswer = ApiErrorCode::InvalidResponse;
constexpr std::size_t kProfileBodyMaxBytes = 4'194'304;
constexpr std::size_t kUploadTextMaxBytes = 16'384;

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) noexcept {
  return std::find(options.begin(), options.end(), s) != options.end();
}

// A missing step of the response key is a malformed answer for these.
bool is_strict(std::string_view operation) noexcept {
  return one_of(operation, {"shop.menu.read", "shop.email.list", "shop.staff.list", "shop.domain.list",
                            "shop.client.list", "shop.sms.defaults", "shop.sms.service.read",
                            "shop.notification.list", "shop.email.service.read", "shop.language.pack.read",
                            "shop.email.template.read"});
}

// Calls `visit` with each segment of a dotted path; stops when it answers
// false and reports whether every segment was visited.
template <typename Visit>
bool for_each_segment(std::string_view path, Visit visit) {
  while (true) {
    const std::size_t dot = path.find('.');
    if (!visit(path.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    path.remove_prefix(dot + 1);
  }
}

// The member reached along `path`, or nullptr when a step is missing.
const json::Value* find_path(const json::Value& value, std::string_view path) {
  const json::Value* current = &value;
  const bool found = for_each_segment(path, [&current](std::string_view segment) {
    current = current->is_object() ? current->find(segment) : nullptr;
    return current != nullptr;
  });
  return found ? current : nullptr;
}

// Moves the value found along the response key out of the answer.
std::optional<json::Value> descend(json::Value answer, std::string_view key) {
  json::Value current = std::move(answer);
  const bool found = for_each_segment(key, [&current](std::string_view segment) {
    json::Value* member = current.is_object() ? current.as_object().find(segment) : nullptr;
    if (member == nullptr) return false;
    json::Value next = std::move(*member);
    current = std::move(next);
    return true;
  });
  if (!found) return std::nullopt;
  return std::optional<json::Value>(std::move(current));
}

// A JSON number or string of 1 to 128 ASCII digits not beginning with "0".
std::optional<std::string_view> digit_id_text(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  std::string_view text;
  if (v->is_number()) {
    text = v->number_text();
  } else if (v->is_string()) {
    text = v->as_string();
  } else {
    return std::nullopt;
  }
  if (text.size() > 128 || !text::all_ascii_digits(text) || text.front() == '0') return std::nullopt;
  return text;
}

template <typename Each>
json::Value map_elements(json::Value value, Each each) {
  if (value.is_array()) {
    for (json::Value& element : value.as_array()) element = each(element);
    return value;
  }
  return each(value);
}

std::expected<json::Value, ApiErrorCode> shape_profile_save(json::Value result) {
  if (!result.is_object()) return std::unexpected(kBadAnswer);
  json::Object& page = result.as_object();
  for (const std::string_view name : {"id", "shop_id"}) {
    const auto id = digit_id_text(page.find(name));
    if (!id) return std::unexpected(kBadAnswer);
    page.set(name, json::Value(std::string(*id)));
  }
  const json::Value* body = page.find("body");
  if (body == nullptr || !body->is_string() || body->as_string().size() > kProfileBodyMaxBytes) {
    return std::unexpected(kBadAnswer);
  }
  const json::Value* type = page.find("type");
  if (type == nullptr || !type->is_string() || !is_shop_profile_type(type->as_string())) {
    return std::unexpected(kBadAnswer);
  }
  return result;
}

std::expected<json::Value, ApiErrorCode> shape_tax_override_delete(const json::Value& result) {
  const json::Value* success = result.find("success");
  if (success == nullptr || !success->is_bool() || !success->as_bool()) return std::unexpected(kBadAnswer);
  const auto id = digit_id_text(result.find("id"));
  if (!id) return std::unexpected(kBadAnswer);
  return json::Value(json::Object{{"success", true}, {"id", std::string(*id)}});
}

// The page reads these ids as text whatever the platform sent.
json::Value id_as_text(json::Value result) {
  if (!result.is_object()) return result;
  json::Value* id = result.as_object().find("id");
  if (id != nullptr && id->is_number()) *id = json::Value(std::string(id->number_text()));
  return result;
}

bool is_usable_id(const json::Value* id) {
  return id != nullptr && !id->is_null() && !(id->is_string() && id->as_string().empty());
}

}  // namespace

json::Value project_value_fields(const json::Value& value, std::span<const std::string_view> paths,
                                 bool keep_nulls) {
  json::Object out;
  for (const std::string_view path : paths) {
    const json::Value* found = find_path(value, path);
    if (found == nullptr || (found->is_null() && !keep_nulls)) continue;
    json::Object* branch = &out;
    std::string_view last;
    for_each_segment(path, [&](std::string_view segment) {
      if (segment.data() + segment.size() == path.data() + path.size()) {
        last = segment;
        return true;
      }
      json::Value* next = branch->find(segment);
      if (next == nullptr) next = &branch->set(segment, json::Object{});
      // Only objects are ever created on the way, and a copied member
      // reached by a longer path was an object itself.
      if (!next->is_object()) *next = json::Object{};
      branch = &next->as_object();
      return true;
    });
    branch->set(last, *found);
  }
  return out;
}

json::Value project_result(json::Value value, ResultFields fields) {
  if (!fields) return value;
  const auto each = [&fields](const json::Value& v) { return project_value_fields(v, *fields, false); };
  return map_elements(std::move(value), each);
}

json::Value project_result_keep_nulls(json::Value value, ResultFields fields) {
  if (!fields || value.is_null()) return value;
  const auto each = [&fields](const json::Value& v) { return project_value_fields(v, *fields, true); };
  return map_elements(std::move(value), each);
}

void normalize_error_member(json::Value& value) {
  if (!value.is_object()) return;
  json::Object& object = value.as_object();
  const json::Value* error = object.find("error");
  if (error == nullptr) return;
  bool reported = false;
  switch (error->kind()) {
    case json::Kind::Bool: reported = error->as_bool(); break;
    case json::Kind::String: reported = !text::trim(error->as_string()).empty(); break;
    case json::Kind::Number:
    case json::Kind::Array:
    case json::Kind::Object: reported = true; break;
    case json::Kind::Null: break;
  }
  object.erase("error");
  if (reported) object.set("error", true);
}

void shape_notification_channels(json::Array& channels) {
  for (json::Value& channel : channels) {
    if (!channel.is_object()) continue;
    const json::Value* name = channel.find("channel");
    const bool telegram = name != nullptr && name->is_string() && name->as_string() == "Telegram";
    json::Value* info = channel.as_object().find("info");
    if (info == nullptr || !info->is_object()) continue;
    const bool connected = is_usable_id(info->find("id"));
    json::Object kept;
    for (auto& [member, member_value] : info->as_object()) {
      if (member == "webhook" || member == "name" || (telegram && member == "id")) {
        kept.set(member, std::move(member_value));
      }
    }
    kept.set("connected", connected);
    *info = std::move(kept);
  }
}

bool is_shop_profile_type(std::string_view type) noexcept {
  return one_of(type, {"terms", "privacy", "about-us", "contact-us"});
}

std::expected<json::Value, ApiErrorCode> map_uploaded_file_entry(const json::Value& entry) {
  const auto fitting = [](const json::Value* v) {
    return v != nullptr && v->is_string() && !v->as_string().empty() &&
           v->as_string().size() <= kUploadTextMaxBytes && !text::has_control(v->as_string());
  };
  const json::Value* path = entry.find("path");
  const json::Value* url = entry.find("url");
  if (!fitting(path) || !fitting(url)) return std::unexpected(kBadAnswer);
  return json::Value(json::Object{{"path", std::string(path->as_string())}, {"url", std::string(url->as_string())}});
}

std::expected<json::Value, ApiErrorCode> shape_operation_result(json::Value answer, const ApiOperation& operation) {
  const std::string_view name = operation.name;
  const bool strict = is_strict(name);
  json::Value result;
  if (!operation.response_key) {
    result = std::move(answer);
  } else if (auto found = descend(std::move(answer), *operation.response_key)) {
    result = std::move(*found);
  } else if (strict) {
    return std::unexpected(kBadAnswer);
  }
  const ResultFields& fields = operation.result_fields;

  if (name == "shop.domain.list") {
    result = project_result_keep_nulls(std::move(result), fields);
    if (result.is_array()) {
      for (json::Value& element : result.as_array()) normalize_error_member(element);
    } else {
      normalize_error_member(result);
    }
    return result;
  }
  if (name == "shop.profile.save") return shape_profile_save(project_result(std::move(result), fields));
  if (name == "shop.notification.list") {
    result = project_result_keep_nulls(std::move(result), fields);
    if (result.is_array()) shape_notification_channels(result.as_array());
    return result;
  }
  // The summary is computed from the whole basket; the field list does not
  // apply.
  if (name == "order.settlement.read") return summarize_settlement(result);
  if (name == "finance.tax.override.delete") return shape_tax_override_delete(result);
  if (one_of(name, {"customers.club.set", "customers.club.delete", "customers.review.update",
                    "incentive.lottery.create", "incentive.lottery.update", "incentive.lottery.delete"})) {
    return id_as_text(project_result(std::move(result), fields));
  }
  return strict ? project_result_keep_nulls(std::move(result), fields) : project_result(std::move(result), fields);
}

}  // namespace qv::api
