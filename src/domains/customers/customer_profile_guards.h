#pragma once
// The customers domain's answer to the API client's check before
// customer-profile writes: the profile read from the local mirror, reduced
// to what the check decides on (the document state, whether the identity
// and the private fields are mirrored, and whether a named customer's
// profile came out).
//
// The read takes the account's operation slot and the shop's lock shared
// and releases both before it returns: the API client takes the same
// shop's lock for its local write after the check, and a guard still held
// there would make the write wait on itself.
//
// Threads: blocking; called from the operation's task.

#include <memory>

#include "domains/customers/customer_read_services.h"
#include "records/api_guard_registry.h"
#include "records/api_guards.h"

namespace qv::customers {

std::shared_ptr<sync::CustomerProfileGuards> make_customer_profile_guards(CustomerReadServices services);

// Installs the profile guard into the API client's registry.
void install_customer_profile_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services);

}  // namespace qv::customers
