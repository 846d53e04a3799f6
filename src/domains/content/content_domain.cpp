#include "domains/content/content_domain.h"

#include "domains/content/content_pages.h"

namespace qv::content {

std::expected<void, sync::SyncErrorCode> register_content_domain(sync::DomainRegistry& registry,
                                                                 sync::ApiGuardRegistry&) {
  if (auto pages = register_content_pages(registry); !pages) return pages;
  return {};
}

}  // namespace qv::content
