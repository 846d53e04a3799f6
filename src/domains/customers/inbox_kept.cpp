#include "domains/customers/inbox_kept.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "core/wiped_json.h"
#include "domains/communications/assistant_workspace.h"
#include "domains/customers/inbox_reads.h"
#include "records/article_comment.h"

namespace qv::customers {
namespace {

void wipe_text(std::optional<std::string>& text) noexcept {
  if (text) crypto::wipe_allocation(*text);
}

// A sanitized record's texts are plaintext too: wiped before it goes.
void wipe_record(sync::CustomerContact& c) noexcept {
  crypto::wipe_allocation(c.id);
  crypto::wipe_allocation(c.shop_id);
  for (std::optional<std::string>* text :
       {&c.user_id, &c.officer_id, &c.mention_id, &c.name, &c.email, &c.phone, &c.url, &c.category, &c.closed_at,
        &c.notify_at, &c.created_at, &c.updated_at, &c.last_message_preview, &c.last_message_at}) {
    wipe_text(*text);
  }
  for (sync::ContactMessage& m : c.messages) {
    for (std::optional<std::string>* text : {&m.user_id, &m.user, &m.message, &m.date, &m.link, &m.product_id}) {
      wipe_text(*text);
    }
  }
}

void wipe_record(sync::ArticleComment& c) noexcept {
  crypto::wipe_allocation(c.id);
  crypto::wipe_allocation(c.article_id);
  crypto::wipe_allocation(c.body);
  for (std::optional<std::string>* text : {&c.user_id, &c.reply, &c.created_at, &c.updated_at, &c.deleted_at}) {
    wipe_text(*text);
  }
  if (c.user) {
    crypto::wipe_allocation(c.user->id);
    for (std::optional<std::string>* text : {&c.user->name, &c.user->email, &c.user->phone}) wipe_text(*text);
  }
}

// What one record contributes before it is copied into the arena; the
// builder's own buffers, wiped once the record is kept.
struct BuiltItem {
  std::string record;
  std::string search;
  std::optional<std::string_view> category;
  std::optional<std::string_view> created_at;
  std::string_view id;
  bool closed = false;
  bool waiting = false;
  bool reviewed = false;
  bool deleted = false;

  std::size_t bytes() const {
    return record.size() + search.size() + (category ? category->size() : 0) +
           (created_at ? created_at->size() : 0) + id.size();
  }
  void wipe() noexcept {
    crypto::wipe_allocation(record);
    crypto::wipe_allocation(search);
  }
};

void add_searched(std::string& search, const std::optional<std::string>& field) {
  if (field) search += communications::unicode_lower_case(*field);
  search.push_back('\0');
}

// The searched fields of a sanitized record, in the order the list filter
// tests them, and the record as the list writes it. The views point into
// `contact`.
void build_item(BuiltItem& out, const sync::CustomerContact& contact) {
  for (const std::optional<std::string>* field : {&contact.name, &contact.email, &contact.phone}) {
    add_searched(out.search, *field);
  }
  for (const sync::ContactMessage& m : contact.messages) add_searched(out.search, m.message);
  json::Writer w;
  sync::write_contact_record(w, contact);
  out.record = w.take();
  if (contact.category) out.category = *contact.category;
  out.closed = contact.closed;
  out.waiting = contact.waiting;
  if (contact.created_at) out.created_at = *contact.created_at;
  out.id = contact.id;
}

void build_item(BuiltItem& out, const sync::ArticleComment& comment) {
  out.search = communications::unicode_lower_case(comment.body);
  out.search.push_back('\0');
  add_searched(out.search, comment.reply);
  if (comment.user) {
    add_searched(out.search, comment.user->name);
    add_searched(out.search, comment.user->email);
    add_searched(out.search, comment.user->phone);
  }
  json::Writer w;
  sync::write_comment_record(w, comment);
  out.record = w.take();
  out.reviewed = comment.reviewed;
  out.deleted = comment.deleted_at.has_value();
  if (comment.created_at) out.created_at = *comment.created_at;
  out.id = comment.id;
}

bool contains(std::string_view haystack, std::string_view search) {
  return haystack.find(search) != std::string_view::npos;
}

enum class RowOutcome : std::uint8_t { Unopened, Invalid, Kept };

// One row's place in the list being built: its outcome and, once kept, its
// item and the keys the list is ordered by (views into the arena).
struct BuildSlot {
  RowOutcome outcome = RowOutcome::Unopened;
  KeptInboxItem item;
  std::optional<std::string_view> created_at;
  std::string_view id;
};

// Sanitizes one opened record and, when it is valid, keeps it: its texts
// go into the arena (under `arena_lock`, the arena being shared by the
// threads), and every temporary copy is wiped before it is freed.
template <class Record>
void keep_record(std::expected<Record, SyncErrorCode> sanitized, BuildSlot& slot, KeptInboxList& list,
                 std::mutex& arena_lock, std::atomic<std::size_t>& bytes) {
  if (!sanitized) {
    slot.outcome = RowOutcome::Invalid;
    return;
  }
  BuiltItem built;
  build_item(built, *sanitized);
  const std::size_t total = bytes.fetch_add(built.bytes(), std::memory_order_relaxed) + built.bytes();
  if (total <= sync::kept_set_cap()) {
    const std::lock_guard lock(arena_lock);
    slot.item.record = list.arena.keep(built.record);
    slot.item.search = list.arena.keep(built.search);
    if (built.category) {
      slot.item.has_category = true;
      slot.item.category = list.arena.keep(*built.category);
    }
    if (built.created_at) slot.created_at = list.arena.keep(*built.created_at);
    slot.id = list.arena.keep(built.id);
  }
  slot.item.closed = built.closed;
  slot.item.waiting = built.waiting;
  slot.item.reviewed = built.reviewed;
  slot.item.deleted = built.deleted;
  slot.outcome = RowOutcome::Kept;
  built.wipe();
  wipe_record(*sanitized);
}

}  // namespace

std::string_view kept_inbox_cache(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? "inbox/comments" : "inbox/contacts";
}

std::shared_ptr<KeptInboxList> build_kept_inbox_list(InboxKind kind, std::size_t rows, const InboxRowSource& source,
                                                     std::int64_t unopened, std::string_view shop_id) {
  auto list = std::make_shared<KeptInboxList>();
  std::vector<BuildSlot> slots(rows);
  std::mutex arena_lock;
  std::atomic<std::size_t> bytes{0};
  for_each_inbox_row(rows, [&](std::size_t i) {
    // Past the cap nothing more is opened: the list will not be kept.
    if (bytes.load(std::memory_order_relaxed) > sync::kept_set_cap()) return;
    std::optional<json::Value> opened;
    const json::Value* record = source(i, opened);
    if (record != nullptr) {
      if (kind == InboxKind::Contacts) {
        keep_record(sync::sanitize_contact_ticket(*record, shop_id), slots[i], *list, arena_lock, bytes);
      } else {
        keep_record(sync::sanitize_article_comment(*record), slots[i], *list, arena_lock, bytes);
      }
    }
    if (opened) json::wipe_strings(*opened);
  });
  // `list` goes with its arena wiped.
  if (bytes.load() > sync::kept_set_cap()) return nullptr;

  list->unopened = unopened;
  std::vector<std::uint32_t> order;
  order.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    switch (slots[i].outcome) {
      case RowOutcome::Unopened: ++list->unopened; break;
      case RowOutcome::Invalid: ++list->invalid; break;
      case RowOutcome::Kept: order.push_back(static_cast<std::uint32_t>(i)); break;
    }
  }
  // Ids are unique within a kind, so the order is total.
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) { return created_then_id(slots[a], slots[b]); });
  list->items.reserve(order.size());
  for (const std::uint32_t i : order) list->items.push_back(slots[i].item);
  // The slots' keys are views into the arena; the items are copies of
  // views and flags, yet derived from plaintext.
  sync::wipe_vector(slots);
  return list;
}

std::shared_ptr<KeptInboxList> build_kept_inbox_list(InboxKind kind, const OpenedInbox& inbox,
                                                     std::string_view shop_id) {
  return build_kept_inbox_list(
      kind, inbox.records.size(),
      [&](std::size_t i, std::optional<json::Value>&) { return &inbox.records[i]; }, inbox.unopened, shop_id);
}

bool kept_contact_matches(const KeptInboxItem& item, std::string_view search, std::string_view state,
                          std::string_view category) {
  ContactFilterFacts facts{item.closed, item.waiting, std::nullopt};
  if (item.has_category) facts.category = item.category;
  return contact_filter_rule(facts, search, state, category, [&] { return contains(item.search, search); });
}

bool kept_comment_matches(const KeptInboxItem& item, std::string_view search, std::string_view state,
                          std::string_view review) {
  return comment_filter_rule({item.deleted, item.reviewed}, search, state, review,
                             [&] { return contains(item.search, search); });
}

}  // namespace qv::customers
