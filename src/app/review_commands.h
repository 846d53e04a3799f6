#pragma once
// The review reads of the customers domain, as the command table runs them:
//   local_customer_reviews  "request": {"expectedAccountId", "shopId",
//                           "limit", "offset"}
//   local_review_avatar     "request": {"expectedAccountId", "shopId",
//                           "reviewId"}
// Each resolves with the domain's answer and rejects with {"code",
// "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_customer_reviews(CommandCall call, AppServices& services, sync::LocalPageRequest request);
void local_review_avatar(CommandCall call, AppServices& services, sync::ReviewAvatarRequest request);

}  // namespace qv::app::commands
