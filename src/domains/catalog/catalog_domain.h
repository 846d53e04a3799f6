#pragma once
// The catalog domain's part in a sync run: the page parsers it registers per
// resource. Its pages write no projection rows yet, so a page counts the
// canonical records it changed.

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::catalog {

// Registers the domain's resources; the registry's failure when one of them
// already has handlers.
std::expected<void, sync::SyncErrorCode> register_catalog_domain(sync::DomainRegistry& registry);

}  // namespace qv::catalog
