#pragma once
// The content domain's part in a sync run and in the API client's local
// checks: pages, popups, blogs, menus and page elements, and the canonical
// documents the page reads back.

#include <expected>

#include "contract/sync_error.h"
#include "records/api_guard_registry.h"
#include "sync/domain_seam.h"

namespace qv::content {

// Registers the domain's resources and its API guards; the registry's
// failure when one of them is already claimed.
std::expected<void, sync::SyncErrorCode> register_content_domain(sync::DomainRegistry& registry,
                                                                 sync::ApiGuardRegistry& guards);

}  // namespace qv::content
