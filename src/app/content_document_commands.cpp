/*
 * Serves the canonical document and shop domain reads, with the three commands differing only in
 * request type and domain function. The shared template blocks until the domain function returns,
 * then resolves with its value or rejects with its sync code.
 */
#include "app/content_document_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/content/content_commands_docs.h"

namespace qv::app::commands {
namespace {

// Read is deduced from the function pointer passed in, so a domain function that doesn't accept
// these services, this request and the stop token fails the build.
template <class Request, class Read>
void answer(const CommandCall& call, AppServices& services, const Request& request, Read read) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  // Built only after the null check, because it dereferences all three pointers.
  const content::ContentDocumentServices document_services{*services.auth, *services.sync, location,
                                                           *services.payload_keyring};
  auto answer = read(document_services, request, services.shutdown.get_token());
  // The domain's own code goes to the page unchanged; the Internal code above is for missing
  // services.
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void local_canonical_documents(CommandCall call, AppServices& services,
                               sync::LocalCanonicalDocumentsRequest request) {
  answer(call, services, request, &content::local_canonical_documents);
}

void local_canonical_document(CommandCall call, AppServices& services,
                              sync::LocalCanonicalDocumentRequest request) {
  answer(call, services, request, &content::local_canonical_document);
}

void local_shop_domains(CommandCall call, AppServices& services,
                        sync::LocalMetadataRequest request) {
  answer(call, services, request, &content::local_shop_domains);
}

}  // namespace qv::app::commands
