#pragma once
// The local reads of the shop's support inbox, each answered from the
// sealed cache the inbox refresh fills (inbox_access.h opens it):
//   local_customer_contacts  one filtered, ordered page of support contacts
//   local_customer_contact   one cached contact with its messages
//   local_customer_comments  one filtered, ordered page of article comments
//   local_customer_comment   one cached comment, with its article and
//                            product when a matching comment detail is kept
// Every answer carries the snapshot's revision and the counters that tell
// the page how much of the snapshot it could use (`unopened`, `invalid`,
// `complete`). Nothing is written and nothing is asked of the platform. The
// two lists keep what they opened of a cache generation (inbox_kept.h), so
// the next list read of that generation only filters and pages.
//
// Search: trimmed of Unicode white space and lower-cased with ICU's full
// mapping (root locale); the searched fields are lowered the same way.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "domains/customers/customer_read_services.h"
#include "domains/customers/inbox_access.h"
#include "records/inbox_sanitizers.h"

namespace qv::customers {

inline constexpr std::uint32_t kInboxMaxLimit = 200;
inline constexpr std::uint32_t kInboxMaxOffset = 1000000;
inline constexpr std::size_t kInboxSearchMaxBytes = 1024;
inline constexpr std::size_t kInboxSearchMaxChars = 256;
inline constexpr std::size_t kContactCategoryMaxBytes = 512;
inline constexpr std::size_t kContactCategoryMaxChars = 128;

// The list queries' shared rules: limit 1 to 200, offset at most 1,000,000,
// a search of at most 1,024 bytes and 256 characters none of which is in
// U+0000..U+001F or U+007F..U+009F, and a sort of "newest" or "oldest".
// InvalidRequest otherwise.
std::expected<void, SyncErrorCode> validate_inbox_query(std::uint32_t limit, std::uint32_t offset,
                                                        std::string_view search, std::string_view sort);

// The search as the filters compare it: trimmed, then lower-cased.
std::string prepare_inbox_search(std::string_view search);

// The list filters as rules over what a record shows of itself, shared by
// the reads over sanitized records and those over a kept list. `search` is
// prepared (an empty one keeps everything); `holds_search()` tells whether
// one of the record's searched fields holds it, and is asked only when the
// other rules keep the record.
struct ContactFilterFacts {
  bool closed = false;
  bool waiting = false;
  std::optional<std::string_view> category;
};
// `state` one of "all", "open", "waiting", "closed"; an empty `category`
// filters nothing.
template <class HoldsSearch>
bool contact_filter_rule(const ContactFilterFacts& facts, std::string_view search, std::string_view state,
                         std::string_view category, HoldsSearch holds_search) {
  if (state == "open" && (facts.closed || facts.waiting)) return false;
  if (state == "waiting" && (!facts.waiting || facts.closed)) return false;
  if (state == "closed" && !facts.closed) return false;
  if (!category.empty() && facts.category != category) return false;
  return search.empty() || holds_search();
}

struct CommentFilterFacts {
  bool deleted = false;
  bool reviewed = false;
};
// `state` one of "all", "deleted", "active"; `review` one of "all",
// "reviewed", "unreviewed".
template <class HoldsSearch>
bool comment_filter_rule(const CommentFilterFacts& facts, std::string_view search, std::string_view state,
                         std::string_view review, HoldsSearch holds_search) {
  if (state == "deleted" && !facts.deleted) return false;
  if (state == "active" && facts.deleted) return false;
  if (review == "reviewed" && !facts.reviewed) return false;
  if (review == "unreviewed" && facts.reviewed) return false;
  return search.empty() || holds_search();
}

// `search` is prepared; `state` one of "all", "open", "waiting", "closed";
// an empty `category` filters nothing.
bool match_contact_filter(const sync::CustomerContact& contact, std::string_view search, std::string_view state,
                          std::string_view category);
// `search` is prepared; `state` one of "all", "deleted", "active"; `review`
// one of "all", "reviewed", "unreviewed".
bool match_comment_filter(const sync::ArticleComment& comment, std::string_view search, std::string_view state,
                          std::string_view review);

// Ascending: no creation time first, then creation time bytewise, then the
// id's length, then the id's bytes.
bool contact_order(const sync::CustomerContact& a, const sync::CustomerContact& b);
bool compare_comments(const sync::ArticleComment& a, const sync::ArticleComment& b);

std::expected<std::string, SyncErrorCode> local_customer_contacts(const CustomerReadServices& services,
                                                                  const sync::ContactsRequest& request,
                                                                  std::stop_token stop = {},
                                                                  const InboxReadHooks& hooks = {});

std::expected<std::string, SyncErrorCode> local_customer_contact(const CustomerReadServices& services,
                                                                 const sync::ContactRequest& request,
                                                                 std::stop_token stop = {});

std::expected<std::string, SyncErrorCode> local_customer_comments(const CustomerReadServices& services,
                                                                  const sync::CommentsRequest& request,
                                                                  std::stop_token stop = {},
                                                                  const InboxReadHooks& hooks = {});

// One cached comment: {accountId, shopId, commentId, revision, refreshedAt,
// unopened, invalid, complete, record}. The record is the cached list item,
// with the article and product of the kept comment detail (and
// contextComplete true) only when that detail still equals the list item;
// null when the comment is not cached.
std::expected<std::string, SyncErrorCode> read_customer_comment(const CustomerReadServices& services,
                                                                std::string_view expected_account_id,
                                                                std::string_view shop_id,
                                                                std::string_view comment_id,
                                                                const InboxReadHooks& hooks = {});

std::expected<std::string, SyncErrorCode> local_customer_comment(const CustomerReadServices& services,
                                                                 const sync::CommentRequest& request,
                                                                 std::stop_token stop = {});

}  // namespace qv::customers
