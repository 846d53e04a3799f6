#pragma once
// The logistics domain's part in a sync run: the page parsers, sealing steps and
// projection writers it registers per resource.

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::logistics {

// Registers the domain's resources; the registry's failure when one of them
// already has handlers.
std::expected<void, sync::SyncErrorCode> register_logistics_domain(sync::DomainRegistry& registry);

}  // namespace qv::logistics
