#pragma once
// The content domain's document commands, as the command table runs them:
//   local_canonical_documents "request": {"expectedAccountId", "shopId",
//                             "resource", "limit", "offset"}
//   local_canonical_document  "request": {"expectedAccountId", "shopId",
//                             "resource", "recordId"}
//   local_shop_domains        "request": {"expectedAccountId", "shopId"}
// Each resolves with the content domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_canonical_documents(CommandCall call, AppServices& services,
                               sync::LocalCanonicalDocumentsRequest request);
void local_canonical_document(CommandCall call, AppServices& services,
                              sync::LocalCanonicalDocumentRequest request);
void local_shop_domains(CommandCall call, AppServices& services,
                        sync::LocalMetadataRequest request);

}  // namespace qv::app::commands
