#pragma once
// The customers domain's part in a sync run: the page parsers, sealing steps and
// projection writers it registers per resource.

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::customers {

// Registers the domain's resources; the registry's failure when one of them
// already has handlers.
std::expected<void, sync::SyncErrorCode> register_customers_domain(sync::DomainRegistry& registry);

}  // namespace qv::customers
