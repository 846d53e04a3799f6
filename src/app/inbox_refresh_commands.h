#pragma once
// The refreshes of the shop's support inbox caches, as the command table
// runs them:
//   refresh_customer_contacts_cache  "request": {"expectedAccountId", "shopId"}
//   refresh_customer_comments_cache  "request": {"expectedAccountId", "shopId"}
// Each resolves with {"accountId", "shopId", "revision", "refreshedAt",
// "total", "complete"} and rejects with {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void refresh_customer_contacts_cache(CommandCall call, AppServices& services, sync::InboxScopeRequest request);
void refresh_customer_comments_cache(CommandCall call, AppServices& services, sync::InboxScopeRequest request);

}  // namespace qv::app::commands
