#pragma once
// The body shared by the commands that answer from the local mirror with a
// read whose services are {auth, sync, where the account stores live,
// payload keyring}: the read's JSON text is the answer, its sync code the
// refusal. A composition without one of those services refuses with
// Internal instead of reading.
//
// Threads: the command's task (the read blocks).

#include <stop_token>
#include <utility>

#include "app/command_rejections.h"
#include "app/dispatcher.h"
#include "app/services.h"
#include "app/storage_commands.h"

namespace qv::app::commands {

template <class Services, class Request, class Read>
void answer_local_read(const CommandCall& call, AppServices& services, const Request& request, Read read) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const Services reads{*services.auth, *services.sync, [&services] { return account_store_location(services); },
                       services.payload_keyring};
  auto answer = read(reads, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
