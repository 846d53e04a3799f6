/*
 * Answers the assistant workspace read: it checks the services, runs the domain read on the
 * calling thread and turns the outcome into one resolve or reject.
 */
#include "app/communications_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/communications/assistant_workspace.h"

namespace qv::app::commands {

void local_ai_mcp_workspace(CommandCall call, AppServices& services, sync::LocalAiMcpRequest request) {
  if (services.auth == nullptr || services.sync == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  // The store location is passed as a callable, so it is worked out only if the read asks for it;
  // the closure refers to services and must not outlive it.
  const communications::AiMcpServices reads{*services.auth, *services.sync,
                                            [&services] { return account_store_location(services); }, {}};
  auto answer = communications::local_ai_mcp_workspace(reads, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
