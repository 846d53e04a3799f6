/*
 * Both blog reads go through answer_local_read, which receives the request, the content function
 * to run and the services type it works with; only request type and function differ.
 */
#include "app/blog_commands.h"

#include "app/local_read_command.h"
#include "domains/content/blog_document.h"
#include "domains/content/blog_tags.h"

namespace qv::app::commands {

void local_blog_document(CommandCall call, AppServices& services, sync::LocalBlogDocumentRequest request) {
  answer_local_read<content::BlogServices>(call, services, request, &content::local_blog_document);
}

void local_blog_tags(CommandCall call, AppServices& services, sync::LocalBlogTagsRequest request) {
  answer_local_read<content::BlogServices>(call, services, request, &content::local_blog_tags);
}

}  // namespace qv::app::commands
