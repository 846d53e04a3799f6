#include "app/inbox_commands.h"

#include <stop_token>
#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/local_read_command.h"
#include "app/storage_commands.h"
#include "domains/customers/comment_detail_cache.h"
#include "domains/customers/inbox_reads.h"

namespace qv::app::commands {
namespace {

// The reads take only their request; the hooks stay the defaults.
template <auto Read, class Request>
std::expected<std::string, sync::SyncErrorCode> read_only(const customers::CustomerReadServices& services,
                                                          const Request& request, std::stop_token stop) {
  return Read(services, request, stop, {});
}

}  // namespace

void local_customer_contacts(CommandCall call, AppServices& services, sync::ContactsRequest request) {
  answer_local_read<customers::CustomerReadServices>(
      call, services, request, &read_only<&customers::local_customer_contacts, sync::ContactsRequest>);
}

void local_customer_contact(CommandCall call, AppServices& services, sync::ContactRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_customer_contact);
}

void local_customer_comments(CommandCall call, AppServices& services, sync::CommentsRequest request) {
  answer_local_read<customers::CustomerReadServices>(
      call, services, request, &read_only<&customers::local_customer_comments, sync::CommentsRequest>);
}

void local_customer_comment(CommandCall call, AppServices& services, sync::CommentRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_customer_comment);
}

void refresh_customer_comment_cache(CommandCall call, AppServices& services, sync::CommentRequest request) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const customers::CustomerReadServices reads{
      *services.auth, *services.sync, [&services] { return account_store_location(services); },
      services.payload_keyring};
  const customers::CommentDetailServices detail{reads, services.platform_call, &api::sync_error_from_api_error};
  auto answer = customers::refresh_customer_comment_cache(detail, request);
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
