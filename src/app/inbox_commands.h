#pragma once
// The support inbox's reads and the comment detail refresh, as the command
// table runs them:
//   local_customer_contacts         "request": {"expectedAccountId", "shopId",
//                                   "limit", "offset", "search", "state",
//                                   "category", "sort"}
//   local_customer_contact          "request": {"expectedAccountId", "shopId",
//                                   "contactId"}
//   local_customer_comments         "request": {"expectedAccountId", "shopId",
//                                   "limit", "offset", "search", "state",
//                                   "review", "sort"}
//   local_customer_comment          "request": {"expectedAccountId", "shopId",
//                                   "commentId"}
//   refresh_customer_comment_cache  "request": {"expectedAccountId", "shopId",
//                                   "commentId"}
// Each resolves with the customers domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_customer_contacts(CommandCall call, AppServices& services, sync::ContactsRequest request);
void local_customer_contact(CommandCall call, AppServices& services, sync::ContactRequest request);
void local_customer_comments(CommandCall call, AppServices& services, sync::CommentsRequest request);
void local_customer_comment(CommandCall call, AppServices& services, sync::CommentRequest request);
void refresh_customer_comment_cache(CommandCall call, AppServices& services, sync::CommentRequest request);

}  // namespace qv::app::commands
