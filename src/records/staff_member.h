#pragma once
// One entry of a shop's staff list (a member or a pending invite) as the
// platform sends it, reduced to a fixed record. The entry's identity (its id
// and, when it names one, its shop) must hold or the entry is refused; every
// other field is read on its own and carries a state that says whether it was
// missing, known or unusable, so one odd field never hides the whole entry.
//
// Ids are read by their exact text (a JSON number by its wire text), so a
// 20-digit id never passes through a double.
//
// Pure functions; callable from any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "contract/sync_error.h"

namespace qv::sync {

enum class StaffFieldState : std::uint8_t {
  Missing,  // the member is absent (always so for an invite's user id)
  Known,    // the member was read: a value, or null
  Invalid,  // the member is present but unusable; the field has no value
};

// "missing", "known" or "invalid".
std::string_view staff_field_state_text(StaffFieldState state) noexcept;

// Permission key ("ORDERS-WRITE", "ACCESS-READ", ...) to its grant, in byte
// order of the keys.
using StaffOverride = std::map<std::string, bool, std::less<>>;

inline constexpr std::size_t kStaffTextMaxBytes = 4096;
inline constexpr std::size_t kStaffOverrideMaxMembers = 40;

// A text field: a value only when known and not null.
struct StaffTextField {
  StaffFieldState state = StaffFieldState::Missing;
  std::optional<std::string> value;

  bool operator==(const StaffTextField&) const = default;
};

// The override field: a value only when known and not null.
struct StaffOverrideField {
  StaffFieldState state = StaffFieldState::Missing;
  std::optional<StaffOverride> value;

  bool operator==(const StaffOverrideField&) const = default;
};

struct StaffMember {
  std::string id;
  StaffTextField user_id;  // members only; stays missing for an invite
  StaffTextField name;
  StaffTextField email;
  StaffTextField level;
  StaffOverrideField override;
  StaffTextField updated_at;  // as sent; not read as a time

  bool operator==(const StaffMember&) const = default;
};

// The six field names in byte order, each with its state.
std::array<std::pair<std::string_view, StaffFieldState>, 6> staff_field_states(const StaffMember& member);

// An entry that is not an object, names another shop in a non-null
// "shop_id", or has no positive "id" is refused with InvalidResponse.
// `pending` reads the entry as an invite: its "user_id" is not read.
std::expected<StaffMember, SyncErrorCode> normalize_staff_member(const json::Value& entry,
                                                                 std::string_view shop_id, bool pending);

// JSON null gives none; an empty array an empty override; an object of at
// most 40 members mapping permission keys (one of the 20 areas, "-", "READ"
// or "WRITE") to booleans gives that override. Anything else is
// InvalidResponse.
std::expected<std::optional<StaffOverride>, SyncErrorCode> normalize_staff_override(const json::Value& value);

}  // namespace qv::sync
