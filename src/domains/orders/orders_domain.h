#pragma once
// The orders domain's part in a sync run: the page steps of "baskets" and
// "basket-items" (order_projections.h).

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::orders {

// Registers the domain's resources; the registry's failure when one of them
// already has handlers.
std::expected<void, sync::SyncErrorCode> register_orders_domain(sync::DomainRegistry& registry);

}  // namespace qv::orders
