#pragma once
// The communications domain's part in a sync run: the page parser, sealing
// step and projection writer of each of its fifteen resources (e-mail
// campaigns, mail and SMS templates and services, notification channels and
// notifications, bots, template messages, shop connections with their
// orders and logs, and the assistant connections, request logs and daily
// statistics).

#include <expected>

#include "contract/sync_error.h"
#include "sync/domain_seam.h"

namespace qv::communications {

// The registry's failure when one of the resources already has handlers.
std::expected<void, sync::SyncErrorCode> register_communications_domain(sync::DomainRegistry& registry);

}  // namespace qv::communications
