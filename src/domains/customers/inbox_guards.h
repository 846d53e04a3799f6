#pragma once
// The customers domain's answer to the API client around its customer-inbox
// operations: the check before one is sent (the account may see that inbox
// kind of the shop; answers the kind's cache generation) and the denial
// after the platform refused one (the kind is marked denied and purged).
//
// The check takes the account's operation slot and the shop's lock shared
// and lets both go before it answers: the API client holds nothing while a
// request is in flight, and the denial that may follow takes the same lock
// exclusive. A cache read (a refresher's list or detail call) may reopen a
// denied kind, so for it the denied flag is not checked.
//
// Threads: blocking; called from the operation's task.

#include <memory>

#include "domains/customers/customer_read_services.h"
#include "records/api_guard_registry.h"
#include "records/api_guards.h"

namespace qv::customers {

std::shared_ptr<sync::CustomerInboxGuards> make_customer_inbox_guards(CustomerReadServices services);

// Installs the inbox guard and the inbox denial into the API client's
// registry.
void install_customer_inbox_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services);

}  // namespace qv::customers
