/*
 * Reduces one staff list entry to a fixed record, in two stages with different strictness.
 * Identity comes first: a wrong shop or an unusable id refuses the entry. After that each field is
 * read separately, and a bad one only sets its own state to Invalid. The override map has its own
 * all-or-nothing reader, whose error is likewise turned into a field state.
 */
#include "records/staff_member.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "storage/json_fields.h"

namespace qv::sync {
namespace {

// Twenty areas with two modes each make 40 possible keys, the value of kStaffOverrideMaxMembers; a
// new area means raising that limit by two. The order here does not matter to the search.
constexpr std::string_view kAreas[] = {
    "DASHBOARD", "PRODUCTS", "BLOG",       "ORDERS",       "CHANNELS",   "ACCOUNTING", "INCENTIVES",
    "MARKETING", "LOGISTIC", "CUSTOMERS",  "CATEGORIES",   "PAGES",      "ACCESS",     "APPLICATIONS",
    "AUTOMATION", "SETTINGS", "COMMUNITY", "POS",          "WHOLESALER", "MARKETPLACE",
};

// Splits at the first hyphen and compares case-sensitively. "ORDERS-WRITE" passes;
// "ORDERS-READ-WRITE" leaves the mode "READ-WRITE" and fails, as does "ORDERS-" with its empty
// mode.
bool is_permission_key(std::string_view key) {
  const auto hyphen = key.find('-');
  if (hyphen == std::string_view::npos) return false;
  const std::string_view area = key.substr(0, hyphen);
  const std::string_view mode = key.substr(hyphen + 1);
  return (mode == "READ" || mode == "WRITE") &&
         std::find(std::begin(kAreas), std::end(kAreas), area) != std::end(kAreas);
}

// At most 4096 bytes and no control character (the parser guarantees UTF-8,
// has_control refuses anything else anyway).
bool acceptable_text(std::string_view s) {
  return s.size() <= kStaffTextMaxBytes && !text::has_control(s);
}

// The default result means Missing. Null is Known without a value, and text that is too long is
// Invalid, never shortened.
StaffTextField read_staff_text_field(const json::Object& entry, std::string_view name) {
  const json::Value* v = entry.find(name);
  if (v == nullptr) return {};
  if (v->is_null()) return {StaffFieldState::Known, std::nullopt};
  if (v->is_string() && acceptable_text(v->as_string())) {
    return {StaffFieldState::Known, std::string(v->as_string())};
  }
  return {StaffFieldState::Invalid, std::nullopt};
}

StaffTextField read_user_id(const json::Object& entry) {
  const json::Value* v = entry.find("user_id");
  if (v == nullptr) return {};
  if (v->is_null()) return {StaffFieldState::Known, std::nullopt};
  if (auto id = storage::json_positive_id_text(*v)) return {StaffFieldState::Known, std::move(id)};
  return {StaffFieldState::Invalid, std::nullopt};
}

}  // namespace

std::string_view staff_field_state_text(StaffFieldState state) noexcept {
  switch (state) {
    case StaffFieldState::Missing: return "missing";
    case StaffFieldState::Known: return "known";
    case StaffFieldState::Invalid: return "invalid";
  }
  // Reached only by a value outside the enumerators, which a cast could produce.
  return "invalid";
}

std::array<std::pair<std::string_view, StaffFieldState>, 6> staff_field_states(const StaffMember& m) {
  return {{{"email", m.email.state},
           {"level", m.level.state},
           {"name", m.name.state},
           {"override", m.override.state},
           {"updatedAt", m.updated_at.state},
           {"userId", m.user_id.state}}};
}

std::expected<std::optional<StaffOverride>, SyncErrorCode> normalize_staff_override(const json::Value& value) {
  constexpr auto kInvalid = SyncErrorCode::InvalidResponse;
  // This is a success holding an empty optional, not an error; the empty array below gives an
  // engaged but empty map instead.
  if (value.is_null()) return std::nullopt;
  // The platform writes an empty map as an empty array.
  if (value.is_array()) {
    if (!value.as_array().empty()) return std::unexpected(kInvalid);
    return StaffOverride{};
  }
  if (!value.is_object() || value.as_object().size() > kStaffOverrideMaxMembers) {
    return std::unexpected(kInvalid);
  }
  StaffOverride result;
  for (const auto& [key, granted] : value.as_object()) {
    // One unknown key or non-boolean grant refuses the whole map, so a caller never gets a partial
    // set of permissions.
    if (!is_permission_key(key) || !granted.is_bool()) return std::unexpected(kInvalid);
    result.emplace(std::string(key.view()), granted.as_bool());
  }
  return result;
}

std::expected<StaffMember, SyncErrorCode> normalize_staff_member(const json::Value& entry, std::string_view shop_id,
                                                                 bool pending) {
  constexpr auto kRefused = SyncErrorCode::InvalidResponse;
  if (!entry.is_object()) return std::unexpected(kRefused);
  const json::Object& object = entry.as_object();

  // An absent or null shop is accepted. Otherwise the texts must be identical, so `shop_id` has to
  // be in the form json_positive_id_text gives.
  if (const json::Value* shop = object.find("shop_id"); shop != nullptr && !shop->is_null()) {
    const auto text = storage::json_positive_id_text(*shop);
    if (!text || *text != shop_id) return std::unexpected(kRefused);
  }
  const json::Value* id = object.find("id");
  auto id_text = id == nullptr ? std::nullopt : storage::json_positive_id_text(*id);
  if (!id_text) return std::unexpected(kRefused);

  StaffMember member;
  member.id = std::move(*id_text);
  // For an invite the state stays Missing even if the entry carries a "user_id".
  if (!pending) member.user_id = read_user_id(object);
  member.name = read_staff_text_field(object, "name");
  member.email = read_staff_text_field(object, "email");
  member.level = read_staff_text_field(object, "level");
  member.updated_at = read_staff_text_field(object, "updated_at");
  if (const json::Value* override_value = object.find("override")) {
    auto read = normalize_staff_override(*override_value);
    // A null override arrives here as a successful read and becomes Known without a value; only a
    // failed read gives Invalid, and the member is still returned.
    member.override = read ? StaffOverrideField{StaffFieldState::Known, std::move(*read)}
                           : StaffOverrideField{StaffFieldState::Invalid, std::nullopt};
  }
  return member;
}

}  // namespace qv::sync
