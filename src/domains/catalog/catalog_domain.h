#pragma once
// The catalog domain's part in a sync run: the page parser and projection
// writer of each of its core resources ("products", "product-variants",
// "categories", "product-data", "vendors"). Their forbidden purge and the
// retention of product statistics are the store's (resources.def,
// storage::finish_resource_sync).

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::catalog {

// Registers the domain's resources; the registry's failure when one of them
// already has handlers.
std::expected<void, sync::SyncErrorCode> register_catalog_domain(sync::DomainRegistry& registry);

}  // namespace qv::catalog
