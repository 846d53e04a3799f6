#pragma once
// The content domain's part in a sync run and in the API client's local
// checks: pages, popups, blogs, menus and page elements, and the canonical
// documents the page reads back.

#include <expected>
#include <optional>

#include "contract/sync_error.h"
#include "domains/content/blog_document.h"
#include "records/api_guard_registry.h"
#include "sync/domain_seam.h"

namespace qv::content {

// Registers the domain's resources and, given what they read with, its API
// guards (the blog article, author, tags and image checks); the registry's
// failure when one of the resources is already claimed.
std::expected<void, sync::SyncErrorCode> register_content_domain(sync::DomainRegistry& registry,
                                                                 sync::ApiGuardRegistry& guards,
                                                                 std::optional<BlogServices> blog = std::nullopt);

}  // namespace qv::content
