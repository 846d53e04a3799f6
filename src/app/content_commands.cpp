/*
 * Runs the content domain's page and document reads through one shared template. Each command
 * passes its request and a domain function to answer, which checks the services, gathers them into
 * one bundle, calls the function and settles the reply.
 */
#include "app/content_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/content/content_commands.h"

namespace qv::app::commands {
namespace {

// Runs one content read with the services and answers the page.
template <class Request, class Read>
void answer(const CommandCall& call, AppServices& services, const Request& request, Read read) {
  // These pointers are dereferenced below, so a missing service has to end the call here, with the
  // Internal code.
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  // Resolved for each call, before the read starts, and kept in a local that lives until the read
  // has returned.
  const sync::AccountStoreLocation location = account_store_location(services);
  const content::ContentCommandServices content_services{*services.auth, *services.sync, location,
                                                         *services.payload_keyring};
  // The token comes from the application's shutdown source, which lets a read notice a stop
  // request while it runs.
  auto answer = read(content_services, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void local_content(CommandCall call, AppServices& services, sync::LocalContentPageRequest request) {
  answer(call, services, request, &content::local_content);
}

void local_page_document(CommandCall call, AppServices& services,
                         sync::LocalPageDocumentRequest request) {
  answer(call, services, request, &content::local_page_document);
}

void local_popup_document(CommandCall call, AppServices& services,
                          sync::LocalPopupDocumentRequest request) {
  answer(call, services, request, &content::local_popup_document);
}

}  // namespace qv::app::commands
