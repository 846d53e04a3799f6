#pragma once
// The content domain's local read commands, as the command table runs them:
//   local_content         "request": {"expectedAccountId", "shopId", "kind",
//                         "limit", "offset"}
//   local_page_document   "request": {"expectedAccountId", "shopId", "pageId"}
//   local_popup_document  "request": {"expectedAccountId", "shopId",
//                         "popupId"}
// Each resolves with the content domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_content(CommandCall call, AppServices& services, sync::LocalContentPageRequest request);
void local_page_document(CommandCall call, AppServices& services,
                         sync::LocalPageDocumentRequest request);
void local_popup_document(CommandCall call, AppServices& services,
                          sync::LocalPopupDocumentRequest request);

}  // namespace qv::app::commands
