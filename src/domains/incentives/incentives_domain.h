#pragma once
// The incentives domain's part in a sync run: the page parser, sealing step
// and projection writer of the seven incentive resources.

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::incentives {

// The registry's failure when one of the resources already has handlers.
std::expected<void, sync::SyncErrorCode> register_incentives_domain(sync::DomainRegistry& registry);

}  // namespace qv::incentives
