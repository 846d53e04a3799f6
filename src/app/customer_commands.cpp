/*
 * Binds the customer list and profile reads to answer_local_read, naming CustomerReadServices as
 * the services type and passing the domain function that does the read.
 */
#include "app/customer_commands.h"

#include "app/local_read_command.h"
#include "domains/customers/customer_list.h"
#include "domains/customers/customer_profile.h"

namespace qv::app::commands {

void local_customers(CommandCall call, AppServices& services, sync::LocalPageRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_customers);
}

// Request and domain function have to agree on LocalCustomerProfileRequest.
void local_customer_profile(CommandCall call, AppServices& services, sync::LocalCustomerProfileRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_customer_profile);
}

}  // namespace qv::app::commands
