#include "records/api_guards.h"

namespace qv::sync {

std::string_view staff_action_name(StaffAction action) noexcept {
  switch (action) {
    case StaffAction::Read: return "read";
    case StaffAction::Invite: return "invite";
    case StaffAction::Override: return "override";
    case StaffAction::Remove: return "remove";
    case StaffAction::RevokeInvite: return "revoke-invite";
  }
  return "read";
}

std::string_view review_source_action_name(ReviewSourceAction action) noexcept {
  switch (action) {
    case ReviewSourceAction::Read: return "read";
    case ReviewSourceAction::Check: return "check";
    case ReviewSourceAction::Import: return "import";
  }
  return "read";
}

}  // namespace qv::sync
