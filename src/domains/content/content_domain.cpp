/*
 * Adds the content resources to the sync registry first and installs the blog guards only after
 * that has succeeded, so a refused registration leaves the guard registry untouched.
 */
#include "domains/content/content_domain.h"

#include <utility>

#include "domains/content/blog_guards.h"
#include "domains/content/content_pages.h"

namespace qv::content {

std::expected<void, sync::SyncErrorCode> register_content_domain(sync::DomainRegistry& registry,
                                                                 sync::ApiGuardRegistry& guards,
                                                                 std::optional<BlogServices> blog) {
  if (auto pages = register_content_pages(registry); !pages) return pages;
  if (blog) install_blog_guards(guards, std::move(*blog));
  return {};
}

}  // namespace qv::content
