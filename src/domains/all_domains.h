#pragma once
// Every shop domain's registration in one call, for the application's
// composition: it runs once, after the services exist and before the sync
// service starts its first run or the page sends its first command.

#include <expected>

#include "contract/sync_error.h"
#include "records/api_guard_registry.h"
#include "records/platform_call.h"
#include "sync/domain_seam.h"

namespace qv::domains {

// What a domain plugs into: the sync engine's per-resource handlers, the
// API client's local guards and cache denials, and the platform call its
// cache refreshers use (domains never include the API client).
struct DomainWiring {
  sync::DomainRegistry& resources;
  sync::ApiGuardRegistry& api_guards;
  const sync::PlatformCall& platform_call;
};

// Registers each domain in turn; the first failure (a resource claimed
// twice: a composition error) is returned.
std::expected<void, sync::SyncErrorCode> register_all_domains(const DomainWiring& wiring);

}  // namespace qv::domains
