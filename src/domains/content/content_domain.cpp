#include "domains/content/content_domain.h"

namespace qv::content {

std::expected<void, sync::SyncErrorCode> register_content_domain(sync::DomainRegistry&,
                                                                 sync::ApiGuardRegistry&) {
  return {};
}

}  // namespace qv::content
