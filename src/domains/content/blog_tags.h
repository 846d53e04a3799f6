#pragma once
// The tags of one blog article, from the one mirrored "blog-article-tags"
// record whose id is the article's. The record is trusted only when the
// resource is complete in the mirror, the record was seen by the resource's
// last complete run, its identity is unambiguous (a record stored once with
// a numeric and once with a text id is refused), its tag list is complete
// and well-formed, and the article and shop blog it names are present and
// consistent with it. Each failed condition is an answer state, never an
// error.
//
//   local_blog_tags {"expectedAccountId", "shopId", "articleId"}
//   -> {accountId, shopId, articleId, wrapperId, manifestState, state,
//       tags, missingFields, checkpoint}
//
// Like the blog document, the read releases the shop's lock and the slot
// before it returns.
//
// Threads: blocking; call from a command or operation task.

#include <array>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/content/blog_document.h"
#include "records/api_guards.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "sync/resource_catalog.h"

namespace qv::content {

inline constexpr std::size_t kMaxBlogTags = 10000;
inline constexpr std::size_t kMaxBlogTagsJson = 4194304;

struct BlogTag {
  std::string id;
  std::string pivot_id;
  std::string shop_id;
  std::string tag;
  bool identity_unique = false;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

struct BlogTagMembership {
  std::string wrapper_id;
  std::vector<BlogTag> tags;
};

struct BlogTagsAnswer {
  std::string account_id;
  std::string shop_id;
  std::string article_id;
  std::optional<std::string> wrapper_id;  // set only when ready
  std::string manifest_state;
  std::string state;
  std::vector<BlogTag> tags;  // only when ready
  std::vector<std::string> missing_fields;
  std::optional<std::string> checkpoint;
};

// The text when it is at most 1020 bytes and has fewer than 256 characters.
std::optional<std::string> validate_blog_tag_text(std::optional<std::string_view> text);

// The stored record's membership, or none when any rule fails (the single
// code "tags.completeMembership").
std::optional<BlogTagMembership> parse_blog_tag_membership(const json::Value& value, std::string_view shop_id,
                                                           std::string_view article_id);

// The two keys a record of `resource` with id `id` may be stored under (its
// id a JSON number, or the same digits as a JSON text). InvalidResponse
// when the manifest does not list the resource.
std::expected<std::array<std::string, 2>, sync::SyncErrorCode> blog_record_key_candidates(
    const sync::ResourceCatalog& manifest, std::string_view resource, std::string_view id);

// The read in one transaction of `db`; the caller checked the session and
// the identifiers and holds the slot and the shop's lock.
std::expected<BlogTagsAnswer, sync::SyncErrorCode> read_blog_tags_in(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id, std::string_view article_id);

// The whole read, with the session checked three times as the blog document
// does; everything held is released before it returns.
std::expected<BlogTagsAnswer, sync::SyncErrorCode> read_blog_tags(const BlogServices& services,
                                                                  std::string_view expected_account_id,
                                                                  std::string_view shop_id,
                                                                  std::string_view article_id,
                                                                  std::stop_token stop = {});

std::string write_blog_tags(const BlogTagsAnswer& answer);

std::expected<std::string, sync::SyncErrorCode> local_blog_tags(const BlogServices& services,
                                                                const sync::LocalBlogTagsRequest& request,
                                                                std::stop_token stop = {});

// The tags as the API client's check before "replace tags" reads them.
std::expected<sync::BlogTagsDocument, sync::SyncErrorCode> read_blog_tags_for_api(const BlogServices& services,
                                                                                std::string_view account_id,
                                                                                std::string_view shop_id,
                                                                                std::string_view article_id);

}  // namespace qv::content
