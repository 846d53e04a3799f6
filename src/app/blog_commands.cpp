#include "app/blog_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/content/blog_document.h"
#include "domains/content/blog_tags.h"

namespace qv::app::commands {
namespace {

template <class Request, class Run>
void answer(const CommandCall& call, AppServices& services, const Request& request, Run run) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const content::BlogServices blog{*services.auth, *services.sync,
                                   [&services] { return account_store_location(services); },
                                   services.payload_keyring};
  auto answer = run(blog, request, std::stop_token{});
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void local_blog_document(CommandCall call, AppServices& services, sync::LocalBlogDocumentRequest request) {
  answer(call, services, request, &content::local_blog_document);
}

void local_blog_tags(CommandCall call, AppServices& services, sync::LocalBlogTagsRequest request) {
  answer(call, services, request, &content::local_blog_tags);
}

}  // namespace qv::app::commands
