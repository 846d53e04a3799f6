#pragma once
// The blog article reads, as the command table runs them:
//   local_blog_document  "request": {"expectedAccountId", "shopId", "articleId"}
//   local_blog_tags      "request": {"expectedAccountId", "shopId", "articleId"}
// Each resolves with the content domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_blog_document(CommandCall call, AppServices& services, sync::LocalBlogDocumentRequest request);
void local_blog_tags(CommandCall call, AppServices& services, sync::LocalBlogTagsRequest request);

}  // namespace qv::app::commands
