#include "sync/domain_seam.h"

namespace qv::sync {

std::expected<void, SyncErrorCode> DomainRegistry::register_resource(std::string_view resource,
                                                                     ResourceHandlers handlers) {
  if (!handlers.parse) return std::unexpected(SyncErrorCode::Internal);
  if (!handlers_.try_emplace(std::string(resource), std::move(handlers)).second) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  return {};
}

const ResourceHandlers* DomainRegistry::find(std::string_view resource) const {
  const auto found = handlers_.find(resource);
  return found == handlers_.end() ? nullptr : &found->second;
}

}  // namespace qv::sync
