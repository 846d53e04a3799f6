#include "domains/customers/inbox_kept.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <utility>

#include "domains/communications/assistant_workspace.h"
#include "records/article_comment.h"

namespace qv::customers {
namespace {

// What one record contributes before it is copied into the arena.
struct BuiltItem {
  bool valid = false;
  std::string record;
  std::string search;
  std::optional<std::string> category;
  std::optional<std::string> created_at;
  std::string id;
  bool closed = false;
  bool waiting = false;
  bool reviewed = false;
  bool deleted = false;

  std::size_t bytes() const {
    return record.size() + search.size() + (category ? category->size() : 0);
  }
  void wipe() noexcept {
    crypto::wipe_allocation(record);
    crypto::wipe_allocation(search);
    if (category) crypto::wipe_allocation(*category);
    if (created_at) crypto::wipe_allocation(*created_at);
    crypto::wipe_allocation(id);
  }
};

void add_searched(std::string& search, const std::optional<std::string>& field) {
  if (field) search += communications::unicode_lower_case(*field);
  search.push_back('\0');
}

// The searched fields of a sanitized record, in the order the list filter
// tests them, and the record as the list writes it.
void build_contact(BuiltItem& out, sync::CustomerContact contact) {
  for (const std::optional<std::string>* field : {&contact.name, &contact.email, &contact.phone}) {
    add_searched(out.search, *field);
  }
  for (const sync::ContactMessage& m : contact.messages) add_searched(out.search, m.message);
  json::Writer w;
  sync::write_contact_record(w, contact);
  out.record = w.take();
  out.category = std::move(contact.category);
  out.closed = contact.closed;
  out.waiting = contact.waiting;
  out.created_at = std::move(contact.created_at);
  out.id = std::move(contact.id);
}

void build_comment(BuiltItem& out, sync::ArticleComment comment) {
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
  out.created_at = std::move(comment.created_at);
  out.id = std::move(comment.id);
}

bool contains(std::string_view haystack, std::string_view search) {
  return haystack.find(search) != std::string_view::npos;
}

}  // namespace

std::string_view kept_inbox_cache(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? "inbox/comments" : "inbox/contacts";
}

std::shared_ptr<KeptInboxList> build_kept_inbox_list(InboxKind kind, const OpenedInbox& inbox,
                                                     std::string_view shop_id) {
  const std::size_t count = inbox.records.size();
  std::vector<BuiltItem> built(count);
  std::atomic<std::size_t> bytes{0};
  for_each_inbox_row(count, [&](std::size_t i) {
    BuiltItem& out = built[i];
    if (kind == InboxKind::Contacts) {
      auto contact = sync::sanitize_contact_ticket(inbox.records[i], shop_id);
      if (!contact) return;
      build_contact(out, std::move(*contact));
    } else {
      auto comment = sync::sanitize_article_comment(inbox.records[i]);
      if (!comment) return;
      build_comment(out, std::move(*comment));
    }
    out.valid = true;
    bytes.fetch_add(out.bytes(), std::memory_order_relaxed);
  });
  const auto wipe_all = [&] { for_each_inbox_row(count, [&](std::size_t i) { built[i].wipe(); }); };
  if (bytes.load() > sync::kept_set_cap()) {
    wipe_all();
    return nullptr;
  }

  auto list = std::make_shared<KeptInboxList>();
  list->unopened = inbox.unopened;
  std::vector<std::size_t> order;
  order.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (built[i].valid) {
      order.push_back(i);
    } else {
      ++list->invalid;
    }
  }
  // Ids are unique within a kind, so the order is total.
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return created_then_id(built[a], built[b]); });
  list->items.reserve(order.size());
  for (const std::size_t i : order) {
    const BuiltItem& b = built[i];
    KeptInboxItem item;
    item.record = list->arena.keep(b.record);
    item.search = list->arena.keep(b.search);
    if (b.category) {
      item.has_category = true;
      item.category = list->arena.keep(*b.category);
    }
    item.closed = b.closed;
    item.waiting = b.waiting;
    item.reviewed = b.reviewed;
    item.deleted = b.deleted;
    list->items.push_back(item);
  }
  wipe_all();
  return list;
}

bool kept_contact_matches(const KeptInboxItem& item, std::string_view search, std::string_view state,
                          std::string_view category) {
  if (state == "open" && (item.closed || item.waiting)) return false;
  if (state == "waiting" && (!item.waiting || item.closed)) return false;
  if (state == "closed" && !item.closed) return false;
  if (!category.empty() && (!item.has_category || item.category != category)) return false;
  return search.empty() || contains(item.search, search);
}

bool kept_comment_matches(const KeptInboxItem& item, std::string_view search, std::string_view state,
                          std::string_view review) {
  if (state == "deleted" && !item.deleted) return false;
  if (state == "active" && item.deleted) return false;
  if (review == "reviewed" && !item.reviewed) return false;
  if (review == "unreviewed" && item.reviewed) return false;
  return search.empty() || contains(item.search, search);
}

}  // namespace qv::customers
