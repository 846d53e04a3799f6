#pragma once
// The customers domain's part in a sync run and in the API client's local
// checks: the page parsers, sealing steps and projection writers it
// registers per resource, and the guards that read the customer mirror.

#include <expected>
#include <optional>

#include "contract/sync_error.h"
#include "domains/customers/customer_read_services.h"
#include "records/api_guard_registry.h"
#include "sync/domain_seam.h"

namespace qv::customers {

// Registers the domain's resources and, given what they read with, its API
// guards (the review, customer inbox and customer profile checks); the
// registry's failure when one of the resources already has handlers.
std::expected<void, sync::SyncErrorCode> register_customers_domain(
    sync::DomainRegistry& registry, sync::ApiGuardRegistry& guards,
    std::optional<CustomerReadServices> reads = std::nullopt);

}  // namespace qv::customers
