/*
 * Answers the contacts and comments reads from the local cache, as lists and as single records, in
 * JSON. A read validates its request, loads the inbox with an authorization, sanitizes or maps the
 * records while counting the refused ones, writes the answer, and passes a last access check
 * before the text is returned. Lists go one of two ways: they filter and page a kept list, or they
 * sanitize, match, sort and write the opened records. Both ways must give the same text, so they
 * share the filter rules, the order and the meaning of the counts. Single reads walk the loaded
 * records directly and use no kept list.
 */
#include "domains/customers/inbox_reads.h"

#include <algorithm>
#include <ranges>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/json.h"
#include "core/process_memory.h"
#include "core/text.h"
#include "domains/communications/assistant_workspace.h"
#include "domains/customers/inbox_kept.h"
#include "records/article_comment.h"

namespace qv::customers {
namespace {

using sync::ArticleComment;
using sync::ArticleCommentDetail;
using sync::CustomerContact;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

// At most `max_bytes` bytes and `max_chars` characters of valid UTF-8, none
// of them a control character.
bool bounded_plain_text(std::string_view s, std::size_t max_bytes, std::size_t max_chars) {
  // The byte limit goes first because it costs nothing: the character count and the control scan
  // then never walk an overlong text.
  if (s.size() > max_bytes) return false;
  const auto chars = text::char_count(s);
  if (!chars || *chars > max_chars) return false;
  return !text::has_control(s);
}

// Lowers the field on the spot, so `search` must already be lowered: "ann" is found in "Anna",
// while "Ann" would not be. A field that is absent does not match, not even an empty search.
bool contains_lowered(const std::optional<std::string>& field, std::string_view search) {
  return field && communications::unicode_lower_case(*field).find(search) != std::string::npos;
}

// Orders, reverses for "newest", and keeps the page of `offset`/`limit`.
// The records are reached through pointers, so sorting moves no record.
template <class Record, class Less>
std::vector<const Record*> order_and_page(std::vector<const Record*> kept, Less less, std::string_view sort,
                                          std::uint32_t offset, std::uint32_t limit) {
  // The sort is always ascending; the order comes from `less` alone, and records it holds equal
  // stay in input order.
  std::ranges::stable_sort(kept, [&](const Record* a, const Record* b) { return less(*a, *b); });
  // Reversing the whole result, rather than sorting with an opposite comparison, makes "newest"
  // the exact mirror of "oldest". The kept list relies on that: it stores one ascending order and
  // reads it from the end.
  if (sort == "newest") std::ranges::reverse(kept);
  std::vector<const Record*> page;
  // An offset at or past the end gives an empty page, not an error. With 5 records, offset 4 and
  // limit 10, the end is min(5, 14) = 5 and the page holds one record. The sum is taken in size_t,
  // wider than the 32-bit operands on 64-bit targets.
  if (offset < kept.size()) {
    const std::size_t end = std::min<std::size_t>(kept.size(), std::size_t{offset} + limit);
    page.reserve(end - offset);
    for (std::size_t i = offset; i < end; ++i) page.push_back(std::move(kept[i]));
  }
  return page;
}

// The members every inbox answer starts with.
void write_snapshot_members(json::Writer& w, std::string_view account_id, std::string_view shop_id,
                            const OpenedInbox& inbox) {
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.optional_member("revision", inbox.revision);
  w.optional_member("refreshedAt", inbox.refreshed_at);
}

// Complete means that the cache has a revision, no row failed to open, no record was refused, and
// the valid records are as many as the cache's total. The last test stands on its own: a total of
// 10 with 9 valid records and no failures is still incomplete. answer_kept_list repeats this rule
// over the kept counts, so a change here belongs there too.
bool is_complete(const OpenedInbox& inbox, std::int64_t invalid, std::size_t valid) {
  return inbox.revision.has_value() && inbox.unopened == 0 && invalid == 0 &&
         inbox.total == static_cast<std::int64_t>(valid);
}

// The contact record with its messages.
void write_contact_with_messages(json::Writer& w, const CustomerContact& c) {
  // Used for the single contact only; the lists write their items through
  // sync::write_contact_record. The message index is the one stored in the message, not its
  // position in this array.
  w.begin_object();
  sync::write_contact_members(w, c);
  w.key("messages").begin_array();
  for (const sync::ContactMessage& m : c.messages) {
    w.begin_object();
    w.key("index").unsigned_integer(m.index);
    w.member("officer", m.officer);
    w.optional_member("userId", m.user_id);
    w.optional_member("user", m.user);
    w.optional_member("message", m.message);
    w.optional_member("date", m.date);
    w.optional_member("link", m.link);
    w.optional_member("productId", m.product_id);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// The final check, then the answer: the authorization goes with it either
// way before the text leaves.
std::expected<std::string, SyncErrorCode> answer_after_check(const CustomerReadServices& services,
                                                             std::string_view account_id, std::string_view shop_id,
                                                             InboxKind kind, LoadedInbox loaded, std::string answer) {
  // By now the answer is fully built. If access is refused against the loaded authorization and
  // revision, the error returns instead and the text is dropped with this call's parameters.
  // `loaded` is taken by value so that its authorization can be moved into the check.
  QV_TRY(InboxAuthorization authorization,
         check_customer_inbox_access(services, account_id, shop_id, kind, std::move(loaded.authorization),
                                     loaded.inbox.revision));
  authorization.release();
  return answer;
}

}  // namespace

std::expected<void, SyncErrorCode> validate_inbox_query(std::uint32_t limit, std::uint32_t offset,
                                                        std::string_view search, std::string_view sort) {
  // The values are unsigned, so only zero needs a lower test, and it is refused for the limit
  // alone: offset 0 is the first page.
  if (limit < 1 || limit > kInboxMaxLimit || offset > kInboxMaxOffset) return invalid_request();
  // Measured as sent, before trimming, so surrounding blanks count toward both limits. Refusing
  // control characters also keeps a zero byte out of the search, on which the kept list depends:
  // it joins the searched fields with zero bytes, and a match could otherwise span two of them.
  if (!bounded_plain_text(search, kInboxSearchMaxBytes, kInboxSearchMaxChars)) return invalid_request();
  // The answers only compare with "newest" and take anything else as ascending, so an unknown word
  // has to be stopped here.
  if (sort != "newest" && sort != "oldest") return invalid_request();
  return {};
}

// Both list ways call this, so a search means the same in each. A search of blanks alone becomes
// the empty string; " Anna " becomes "anna".
std::string prepare_inbox_search(std::string_view search) {
  const std::string_view trimmed = text::trim(search);
  return trimmed.empty() ? std::string() : communications::unicode_lower_case(trimmed);
}

bool match_contact_filter(const CustomerContact& contact, std::string_view search, std::string_view state,
                          std::string_view category) {
  // The category stays empty when the contact has none, which keeps "no category" apart from an
  // empty one. When present it is a view into `contact`, so the facts must not outlive it.
  ContactFilterFacts facts{contact.closed, contact.waiting, std::nullopt};
  if (contact.category) facts.category = *contact.category;
  // The text test is handed over as a callable, so the costly lowering happens only if the shared
  // rule asks for it. The fields tested here must remain those build_item collects for a kept
  // contact; otherwise a search would find different records depending on whether the list was
  // kept.
  return contact_filter_rule(facts, search, state, category, [&] {
    for (const std::optional<std::string>* field : {&contact.name, &contact.email, &contact.phone}) {
      if (contains_lowered(*field, search)) return true;
    }
    // Message texts come last, as there can be many of them; the search stops at the first field
    // that matches.
    return std::ranges::any_of(contact.messages,
                               [&](const sync::ContactMessage& m) { return contains_lowered(m.message, search); });
  });
}

bool match_comment_filter(const ArticleComment& comment, std::string_view search, std::string_view state,
                          std::string_view review) {
  // A comment counts as deleted when it has a deletion time, whatever that text says. The fields
  // tested below are the ones build_item joins for a kept comment: body, reply, and the user's
  // name, email and phone.
  return comment_filter_rule({comment.deleted_at.has_value(), comment.reviewed}, search, state, review, [&] {
    if (communications::unicode_lower_case(comment.body).find(search) != std::string::npos) return true;
    if (contains_lowered(comment.reply, search)) return true;
    if (!comment.user) return false;
    return contains_lowered(comment.user->name, search) || contains_lowered(comment.user->email, search) ||
           contains_lowered(comment.user->phone, search);
  });
}

// A kept list is sorted by the same template, which is what keeps the pages of both ways alike.
// For equal creation times id "9" comes before "10", the shorter text being the smaller number.
// Contacts without a creation time lead in "oldest" and therefore close "newest".
bool contact_order(const CustomerContact& a, const CustomerContact& b) { return created_then_id(a, b); }

bool compare_comments(const ArticleComment& a, const ArticleComment& b) { return created_then_id(a, b); }

namespace {

// What both lists take from their request beside the filters.
struct InboxListQuery {
  // The search as the request sent it; the answer functions trim and lower it themselves. The
  // texts are views into the request, which must live until the answer is built.
  std::string_view search;
  std::string_view sort;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
};

// The body both lists share once the cache is opened: every opened record
// through the kind's sanitizer (a refusal only counts as invalid), the
// filter, the order and the page, the answer, then the final check.
template <typename Record, typename Sanitize, typename Match, typename Order, typename Write>
std::expected<std::string, SyncErrorCode> answer_inbox_list(const CustomerReadServices& services,
                                                            std::string_view account_id, std::string_view shop_id,
                                                            InboxKind kind, LoadedInbox loaded,
                                                            const InboxListQuery& query, Sanitize sanitize,
                                                            Match match, Order order, Write write) {
  // Sanitizing and matching each record are independent of the others and
  // take most of a read of a large copy, so they run over the rows in
  // parallel; every result lands in its record's own slot.
  const std::string search = prepare_inbox_search(query.search);
  // Fixed for the whole call: the vectors below are sized once and never grow, so the threads can
  // write their slots and the pointers taken later stay valid.
  const std::size_t count = loaded.inbox.records.size();
  std::vector<std::optional<Record>> records(count);
  // One char per row, not vector<bool>: that packs several flags into one byte, and threads
  // writing neighbouring rows would race.
  std::vector<char> matched(count, 0);
  for_each_inbox_row(count, [&](std::size_t i) {
    auto record = sanitize(loaded.inbox.records[i]);
    // A refused record leaves its slot empty, which the count below reads as invalid.
    if (!record) return;
    // Matched before the record is moved into its slot, since the move leaves the local copy
    // emptied.
    matched[i] = match(*record, search) ? 1 : 0;
    records[i] = std::move(*record);
  });
  std::int64_t invalid = 0;
  std::size_t valid = 0;
  std::vector<const Record*> kept;
  // Runs on one thread after the parallel part, so the counters need no atomics and the pointers
  // are collected in row order.
  for (std::size_t i = 0; i < count; ++i) {
    if (!records[i]) {
      ++invalid;
      continue;
    }
    // Counted whether or not the record matches: completeness describes the cache, not the filter.
    ++valid;
    if (matched[i] != 0) kept.push_back(&*records[i]);
  }
  const bool complete = is_complete(loaded.inbox, invalid, valid);
  // The number of matches before paging, taken here because `kept` is moved away on the next line.
  const std::size_t total = kept.size();
  const std::vector<const Record*> page = order_and_page(std::move(kept), order, query.sort, query.offset, query.limit);

  json::Writer w;
  w.begin_object();
  write_snapshot_members(w, account_id, shop_id, loaded.inbox);
  w.key("total").unsigned_integer(total);
  w.member("cachedTotal", loaded.inbox.total);
  w.member("unopened", loaded.inbox.unopened);
  w.member("invalid", invalid);
  w.member("complete", complete);
  w.key("limit").unsigned_integer(query.limit);
  w.key("offset").unsigned_integer(query.offset);
  w.key("items").begin_array();
  // The page points into `records`, so the writing has to be finished before the slots are reset
  // below.
  for (const Record* record : page) write(w, *record);
  w.end_array();
  w.end_object();
  // Freeing tens of thousands of parsed records is a large part of a read;
  // it is spread over the threads too, before the final check.
  for_each_inbox_row(count, [&](std::size_t i) {
    // Both the sanitized record and its opened JSON go. The vector keeps its size and the inbox
    // its revision, which the final check still needs.
    records[i].reset();
    loaded.inbox.records[i] = json::Value();
  });
  return answer_after_check(services, account_id, shop_id, kind, std::move(loaded), w.take());
}

// The same answer from a kept list: its items are already sanitized,
// ordered and written, so only the filter and the page remain.
template <typename Match>
std::expected<std::string, SyncErrorCode> answer_kept_list(const CustomerReadServices& services,
                                                           std::string_view account_id, std::string_view shop_id,
                                                           InboxKind kind, LoadedInbox loaded,
                                                           const KeptInboxList& kept, const InboxListQuery& query,
                                                           Match match) {
  const std::string search = prepare_inbox_search(query.search);
  const std::size_t count = kept.items.size();
  std::vector<std::uint32_t> kept_positions;
  // Without a search the filter is left with flags and the category, too little work to be worth
  // spreading over threads.
  if (search.empty()) {
    kept_positions.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (match(kept.items[i], search)) kept_positions.push_back(static_cast<std::uint32_t>(i));
    }
  } else {
    // A search reads every item's text: spread over the threads.
    std::vector<char> matched(count, 0);
    for_each_inbox_row(count, [&](std::size_t i) { matched[i] = match(kept.items[i], search) ? 1 : 0; });
    // The positions are gathered in ascending order here as in the branch above; the paging below
    // counts on that.
    for (std::size_t i = 0; i < count; ++i) {
      if (matched[i] != 0) kept_positions.push_back(static_cast<std::uint32_t>(i));
    }
  }
  const std::size_t total = kept_positions.size();
  // The rule of is_complete over the kept counts. A kept list holds valid records only, so `count`
  // stands for the valid ones. The total and the revision come from this load, not from the kept
  // list.
  const bool complete = loaded.inbox.revision.has_value() && kept.unopened == 0 && kept.invalid == 0 &&
                        loaded.inbox.total == static_cast<std::int64_t>(count);
  OpenedInbox& inbox = loaded.inbox;
  // Assigned, not added: the kept count already includes the rows its builder was told had failed
  // before.
  inbox.unopened = kept.unopened;

  json::Writer w;
  w.begin_object();
  write_snapshot_members(w, account_id, shop_id, inbox);
  w.key("total").unsigned_integer(total);
  w.member("cachedTotal", inbox.total);
  w.member("unopened", inbox.unopened);
  w.member("invalid", kept.invalid);
  w.member("complete", complete);
  w.key("limit").unsigned_integer(query.limit);
  w.key("offset").unsigned_integer(query.offset);
  w.key("items").begin_array();
  if (query.offset < total) {
    const std::size_t end = std::min<std::size_t>(total, std::size_t{query.offset} + query.limit);
    const bool newest = query.sort == "newest";
    // The same page order_and_page would cut, without reversing anything. With 5 matches, offset 1
    // and limit 2, "newest" takes positions 3 and 2, "oldest" 1 and 2. The index cannot wrap,
    // because i stays below total.
    for (std::size_t i = query.offset; i < end; ++i) {
      // The stored text is already a finished JSON item, so it is copied in unparsed and
      // unescaped. It is a view into the list's arena, so the caller has to hold the list until
      // the writer is done.
      w.raw(kept.items[kept_positions[newest ? total - 1 - i : i]].record);
    }
  }
  w.end_array();
  w.end_object();
  return answer_after_check(services, account_id, shop_id, kind, std::move(loaded), w.take());
}

// A list read that keeps its opened records: the kept list of this
// generation and key when there is one, else one built from the sealed rows
// (each opened, sanitized and kept in turn) and kept for the next read; the
// whole read when nothing may be kept.
template <typename Record, typename Sanitize, typename Match, typename KeptMatch, typename Order, typename Write>
std::expected<std::string, SyncErrorCode> answer_list_keeping(const CustomerReadServices& services,
                                                              std::string_view account_id, std::string_view shop_id,
                                                              InboxKind kind, LoadedInbox loaded, InboxKeep& keep,
                                                              const InboxListQuery& query, Sanitize sanitize,
                                                              Match match, KeptMatch kept_match, Order order,
                                                              Write write) {
  // Null when nothing was found or when the set is of another type; both lead to a build or the
  // whole read. The cast cannot tell contacts from comments, as both are KeptInboxList: only the
  // cache name in `keep.owner` separates them.
  std::shared_ptr<const KeptInboxList> kept = std::dynamic_pointer_cast<const KeptInboxList>(keep.found);
  // If the rows are not sealed, no list is built and the whole read below takes the records from
  // `loaded.inbox`.
  if (!kept && keep.rows_sealed) {
    const storage::PayloadKey* key = keep.key ? &*keep.key : nullptr;
    // A reference into `loaded`, so it may be used only until `loaded` is moved into one of the
    // answers.
    const std::string& opener = loaded.authorization.account_id;
    const std::string_view scope = inbox_seal_scope(kind);
    std::shared_ptr<KeptInboxList> built = build_kept_inbox_list(
        kind, keep.sealed_rows.size(),
        [&](std::size_t i, std::optional<json::Value>& opened) -> const json::Value* {
          // The record is left in the builder's `opened`, and the pointer returned refers to it.
          // That lets the builder wipe it right after the row, so the opened rows do not pile up
          // in memory.
          opened = open_inbox_record(*services.keyring, key, opener, shop_id, scope, keep.sealed_rows[i]);
          return opened ? &*opened : nullptr;
        },
        loaded.inbox.unopened, shop_id);
    if (built) {
      // The set is filed under the generation, key identity and epoch carried by `keep`. This read
      // retains its own shared pointer, so the list stays alive for the answer even if the store
      // drops it meanwhile.
      sync::keep_set(keep.owner, keep.generation, keep.key_identity, built, keep.epoch);
      kept = std::move(built);
    } else {
      // Too large to keep: this read goes the whole way over the rows.
      open_inbox_rows(loaded.inbox, keep.sealed_rows, *services.keyring, key, opener, shop_id, kind);
    }
    // Swapping with an empty vector frees the rows' memory at once, where clear() would keep the
    // capacity. Neither way needs the sealed rows any more.
    std::vector<InboxRecordRow>().swap(keep.sealed_rows);
    // What the build freed is given back before the answer is written.
    if (kept) core::release_freed_memory();
  }
  // Whichever answer runs takes `loaded` over, and with it the authorization for the final check.
  if (kept) return answer_kept_list(services, account_id, shop_id, kind, std::move(loaded), *kept, query, kept_match);
  return answer_inbox_list<Record>(services, account_id, shop_id, kind, std::move(loaded), query, sanitize, match,
                                   order, write);
}

}  // namespace

std::expected<std::string, SyncErrorCode> local_customer_contacts(const CustomerReadServices& services,
                                                                  const sync::ContactsRequest& request,
                                                                  std::stop_token, const InboxReadHooks& hooks) {
  // The request is checked in full before the load, so a malformed one is refused without touching
  // the cache.
  QV_TRY_VOID(validate_inbox_query(request.limit, request.offset, request.search, request.sort));
  if (request.state != "all" && request.state != "open" && request.state != "waiting" && request.state != "closed") {
    return invalid_request();
  }
  // Unlike the state, a category is free text, so only its size and characters are checked, not
  // its value.
  if (!bounded_plain_text(request.category, kContactCategoryMaxBytes, kContactCategoryMaxChars)) {
    return invalid_request();
  }
  InboxKeep keep;
  // Set before the load, which receives `keep`, and used again when a built list is stored.
  // Contacts and comments have different names here, which keeps one kind's list from answering
  // for the other.
  keep.owner.cache = std::string(kept_inbox_cache(InboxKind::Contacts));
  QV_TRY(LoadedInbox loaded, load_customer_inbox(services, request.expected_account_id, request.shop_id,
                                                 InboxKind::Contacts, std::nullopt, hooks, &keep));
  // The two sanitizing and matching routes differ only in what they read: a full contact for the
  // whole read, a reduced item for a kept list. Both matchers get the same state and category, and
  // the search already prepared.
  return answer_list_keeping<CustomerContact>(
      services, request.expected_account_id, request.shop_id, InboxKind::Contacts, std::move(loaded), keep,
      {request.search, request.sort, request.limit, request.offset},
      [&](const json::Value& record) { return sync::sanitize_contact_ticket(record, request.shop_id); },
      [&](const CustomerContact& contact, std::string_view search) {
        return match_contact_filter(contact, search, request.state, request.category);
      },
      [&](const KeptInboxItem& item, std::string_view search) {
        return kept_contact_matches(item, search, request.state, request.category);
      },
      contact_order, [](json::Writer& w, const CustomerContact& contact) { sync::write_contact_record(w, contact); });
}

// Finds one contact by id in the loaded records, without the kept list. An id that is not found is
// no error: the answer is still written, with `found` empty, and its counts tell whether the cache
// was complete enough to trust the absence.
std::expected<std::string, SyncErrorCode> local_customer_contact(const CustomerReadServices& services,
                                                                 const sync::ContactRequest& request,
                                                                 std::stop_token) {
  if (!sync::parse_inbox_positive_id(request.contact_id)) return invalid_request();
  QV_TRY(LoadedInbox loaded, load_customer_inbox(services, request.expected_account_id, request.shop_id,
                                                 InboxKind::Contacts, std::nullopt));
  std::optional<CustomerContact> found;
  std::size_t valid = 0;
  std::int64_t invalid = 0;
  // Goes on after the contact is found, because the counts and `complete` cover all the loaded
  // records. Stopping early would leave `valid` short of the total and report a full cache as
  // incomplete.
  for (const json::Value& record : loaded.inbox.records) {
    auto contact = sync::sanitize_contact_ticket(record, request.shop_id);
    if (!contact) {
      ++invalid;
      continue;
    }
    ++valid;
    // The first record with the id wins; a later one is counted but does not replace it.
    if (!found && contact->id == request.contact_id) found = std::move(*contact);
  }

  json::Writer w;
  w.begin_object();
  w.member("accountId", request.expected_account_id);
  w.member("shopId", request.shop_id);
  w.member("contactId", request.contact_id);
  w.optional_member("revision", loaded.inbox.revision);
  w.optional_member("refreshedAt", loaded.inbox.refreshed_at);
  w.member("unopened", loaded.inbox.unopened);
  w.member("invalid", invalid);
  w.member("complete", is_complete(loaded.inbox, invalid, valid));
  w.key("record");
  w.optional_value(found, write_contact_with_messages);
  w.end_object();
  return answer_after_check(services, request.expected_account_id, request.shop_id, InboxKind::Contacts,
                            std::move(loaded), w.take());
}

std::expected<std::string, SyncErrorCode> local_customer_comments(const CustomerReadServices& services,
                                                                  const sync::CommentsRequest& request,
                                                                  std::stop_token, const InboxReadHooks& hooks) {
  QV_TRY_VOID(validate_inbox_query(request.limit, request.offset, request.search, request.sort));
  // The state and review words are closed sets, checked exactly and in lower case before anything
  // is loaded.
  if (request.state != "all" && request.state != "deleted" && request.state != "active") return invalid_request();
  if (request.review != "all" && request.review != "reviewed" && request.review != "unreviewed") {
    return invalid_request();
  }
  InboxKeep keep;
  // The comments' own name, so that this read never picks up a contacts list.
  keep.owner.cache = std::string(kept_inbox_cache(InboxKind::Comments));
  QV_TRY(LoadedInbox loaded, load_customer_inbox(services, request.expected_account_id, request.shop_id,
                                                 InboxKind::Comments, std::nullopt, hooks, &keep));
  return answer_list_keeping<ArticleComment>(
      services, request.expected_account_id, request.shop_id, InboxKind::Comments, std::move(loaded), keep,
      {request.search, request.sort, request.limit, request.offset},
      [](const json::Value& record) { return sync::sanitize_article_comment(record); },
      [&](const ArticleComment& comment, std::string_view search) {
        return match_comment_filter(comment, search, request.state, request.review);
      },
      [&](const KeptInboxItem& item, std::string_view search) {
        return kept_comment_matches(item, search, request.state, request.review);
      },
      compare_comments, [](json::Writer& w, const ArticleComment& comment) { sync::write_comment_record(w, comment); });
}

// Reads one comment and, when the cache also holds a fetched detail for it, prefers that detail if
// it still agrees with the cached list. The id goes to the load as well, so that the detail can
// come along with the records.
std::expected<std::string, SyncErrorCode> read_customer_comment(const CustomerReadServices& services,
                                                                std::string_view expected_account_id,
                                                                std::string_view shop_id,
                                                                std::string_view comment_id,
                                                                const InboxReadHooks& hooks) {
  if (!sync::parse_inbox_positive_id(comment_id)) return invalid_request();
  QV_TRY(LoadedInbox loaded,
         load_customer_inbox(services, expected_account_id, shop_id, InboxKind::Comments, comment_id, hooks));

  std::optional<ArticleCommentDetail> candidate;
  std::size_t valid = 0;
  std::int64_t invalid = 0;
  for (const json::Value& record : loaded.inbox.records) {
    // The last argument is false for a record from the list and true for the separate detail
    // below.
    auto mapped = sync::map_article_comment(record, shop_id, false);
    if (!mapped) {
      ++invalid;
      continue;
    }
    ++valid;
    // Compared before the move, and only until a match is found; the loop still runs on for the
    // counts.
    if (!candidate && mapped->comment.id == comment_id) candidate = std::move(*mapped);
  }
  // A detail alone is not enough: without a cached comment of this id it is ignored and the record
  // stays empty. One that differs is passed over uncounted, and the cached comment is answered.
  if (loaded.inbox.detail) {
    auto detail = sync::map_article_comment(*loaded.inbox.detail, shop_id, true);
    if (!detail) {
      // A refused detail makes the answer incomplete even if the list is whole: with a total of 3
      // and 3 valid records, `invalid` becomes 1. An accepted detail is not added to `valid`,
      // which would make it 4 and break the comparison with the total.
      ++invalid;
    } else if (candidate && detail->comment == candidate->comment) {
      // Only a detail that still shows the cached comment lends its context:
      // one fetched before an edit would pair a stale body with it.
      candidate = std::move(*detail);
    }
  }

  json::Writer w;
  w.begin_object();
  w.member("accountId", expected_account_id);
  w.member("shopId", shop_id);
  w.member("commentId", comment_id);
  w.optional_member("revision", loaded.inbox.revision);
  w.optional_member("refreshedAt", loaded.inbox.refreshed_at);
  w.member("unopened", loaded.inbox.unopened);
  w.member("invalid", invalid);
  w.member("complete", is_complete(loaded.inbox, invalid, valid));
  w.key("record");
  // Writes either the cached comment or the detail that replaced it; both have the same type, so
  // the shape does not depend on the source.
  w.optional_value(candidate, sync::write_comment_detail_record);
  w.end_object();
  return answer_after_check(services, expected_account_id, shop_id, InboxKind::Comments, std::move(loaded),
                            w.take());
}

// The plain request form of read_customer_comment, for callers that have no hooks to pass.
std::expected<std::string, SyncErrorCode> local_customer_comment(const CustomerReadServices& services,
                                                                 const sync::CommentRequest& request,
                                                                 std::stop_token) {
  return read_customer_comment(services, request.expected_account_id, request.shop_id, request.comment_id);
}

}  // namespace qv::customers
