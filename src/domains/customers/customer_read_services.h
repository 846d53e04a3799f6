#pragma once
// What the customers domain's local reads run with: the sign-in service,
// the registries every local command shares, where the account databases
// live and the payload keyring. `location` is asked for on every read: the
// shell resolves the account folders when a command runs.

#include <functional>
#include <memory>

#include "auth/auth_service.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"

namespace qv::customers {

struct CustomerReadServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
};

}  // namespace qv::customers
