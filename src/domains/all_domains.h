#pragma once
// Every shop domain's registration in one call, for the application's
// composition: it runs once, after the services exist and before the sync
// service starts its first run or the page sends its first command.

#include <expected>
#include <functional>
#include <memory>

#include "auth/auth_service.h"
#include "contract/sync_error.h"
#include "records/api_guard_registry.h"
#include "records/platform_call.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"
#include "sync/domain_seam.h"

namespace qv::domains {

// What the domains' API guards read the local mirror with. `location` is
// asked for on every read: the shell resolves the account folders then.
struct LocalReadServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
};

// What a domain plugs into: the sync engine's per-resource handlers, the
// API client's local guards and cache denials, and the platform call its
// cache refreshers use (domains never include the API client). Without
// `local_reads` no guard that reads the mirror is installed (and the API
// client refuses the operations that need one).
struct DomainWiring {
  sync::DomainRegistry& resources;
  sync::ApiGuardRegistry& api_guards;
  const sync::PlatformCall& platform_call;
  const LocalReadServices* local_reads = nullptr;
};

// Registers each domain in turn; the first failure (a resource claimed
// twice: a composition error) is returned.
std::expected<void, sync::SyncErrorCode> register_all_domains(const DomainWiring& wiring);

}  // namespace qv::domains
