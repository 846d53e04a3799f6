#include "app/customer_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/customers/customer_list.h"
#include "domains/customers/customer_profile.h"

namespace qv::app::commands {
namespace {

template <class Request, class Run>
void answer(const CommandCall& call, AppServices& services, const Request& request, Run run) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const customers::CustomerReadServices reads{*services.auth, *services.sync,
                                              [&services] { return account_store_location(services); },
                                              services.payload_keyring};
  auto answer = run(reads, request, std::stop_token{});
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void local_customers(CommandCall call, AppServices& services, sync::LocalPageRequest request) {
  answer(call, services, request, &customers::local_customers);
}

void local_customer_profile(CommandCall call, AppServices& services, sync::LocalCustomerProfileRequest request) {
  answer(call, services, request, &customers::local_customer_profile);
}

}  // namespace qv::app::commands
