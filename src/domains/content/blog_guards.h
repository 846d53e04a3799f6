#pragma once
// The content domain's answers to the API client's checks before blog
// writes and the blog image upload: the article document (and whether it
// is ready) and the article's tags, read from the local mirror.
//
// None of them hands a lock to the API client: each read takes the
// account's operation slot and the shop's lock shared, and releases both
// before it returns. The client takes the same shop's lock for its local
// write after the check; a guard still held there would make the write
// wait on itself.
//
// Threads: blocking; called from the operation's task.

#include <memory>

#include "domains/content/blog_document.h"
#include "domains/content/blog_tags.h"
#include "records/api_guard_registry.h"
#include "records/api_guards.h"

namespace qv::content {

std::shared_ptr<sync::BlogGuards> make_blog_guards(BlogServices services);

// Installs the blog guards into the API client's registry.
void install_blog_guards(sync::ApiGuardRegistry& registry, BlogServices services);

}  // namespace qv::content
