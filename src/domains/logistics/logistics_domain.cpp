#include "domains/logistics/logistics_domain.h"

namespace qv::logistics {

std::expected<void, sync::SyncErrorCode> register_logistics_domain(sync::DomainRegistry&) { return {}; }

}  // namespace qv::logistics
