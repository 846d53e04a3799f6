#pragma once
// The contacts and comments lists kept between reads (records/kept_records.h
// keeps them): every opened record of one cache generation, sanitized once,
// reduced to what the list filters on, its place in the list order and the
// record as the list writes it. A read whose cache generation and key are
// those of the kept list only filters and pages it; its answer is the one
// the whole read would have given, byte for byte.
//
// The kept texts are plaintext: they live in the set's arena, wiped when
// the set is dropped (the generation moved, the account was quiesced, or
// the caps made room).
//
// Threads: a kept list is built on one thread (its opening and sanitizing
// spread over the opening pool) and read by any number of threads at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domains/customers/inbox_access.h"
#include "records/inbox_sanitizers.h"
#include "records/kept_records.h"

namespace qv::customers {

// The lists' order, ascending: by creation time (none first), then by id
// as a number would order (length, then bytes). `Record` has an optional
// text `created_at` and a text `id`.
template <class Record>
bool created_then_id(const Record& a, const Record& b) {
  if (a.created_at != b.created_at) {
    if (!a.created_at) return true;
    if (!b.created_at) return false;
    return *a.created_at < *b.created_at;
  }
  if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
  return a.id < b.id;
}

// One valid record of a kept list.
struct KeptInboxItem {
  std::string_view record;    // the list's item, as written
  // The searched fields lowered, each followed by a zero byte (a search
  // never holds one, so no match spans two fields).
  std::string_view search;
  std::string_view category;  // contacts
  bool has_category = false;
  bool closed = false;        // contacts
  bool waiting = false;       // contacts
  bool reviewed = false;      // comments
  bool deleted = false;       // comments
};

class KeptInboxList final : public sync::KeptSet {
 public:
  KeptInboxList() = default;
  ~KeptInboxList() override { sync::wipe_vector(items); }
  std::size_t kept_bytes() const noexcept override {
    return sizeof(*this) + arena.bytes() + items.capacity() * sizeof(KeptInboxItem);
  }

  // The valid records, ascending by creation time (none first), then id.
  std::vector<KeptInboxItem> items;
  std::int64_t unopened = 0;
  std::int64_t invalid = 0;
  sync::KeptArena arena;
};

// The cache name a kind's list is kept under.
std::string_view kept_inbox_cache(InboxKind kind) noexcept;

// Row `i` of a list being built: a pointer to its opened record, or null
// when the row does not open. A source that opens the row itself leaves
// the record in `opened`, which the builder wipes once the record is kept.
using InboxRowSource = std::function<const json::Value*(std::size_t i, std::optional<json::Value>& opened)>;

// The kept list of `rows` rows: each record through the kind's sanitizer
// (`shop_id` for contacts) and into the list as soon as it is opened, so
// only the rows being worked on are ever open at once; refusals are
// counted as invalid, rows that do not open as unopened (beside
// `unopened`, those the caller counted before). Null when the list would
// be larger than a kept set may be (the read then goes the whole way).
std::shared_ptr<KeptInboxList> build_kept_inbox_list(InboxKind kind, std::size_t rows, const InboxRowSource& source,
                                                     std::int64_t unopened, std::string_view shop_id);

// The same over records opened already.
std::shared_ptr<KeptInboxList> build_kept_inbox_list(InboxKind kind, const OpenedInbox& inbox,
                                                     std::string_view shop_id);

// The filters of the two lists over a kept item; `search` prepared.
bool kept_contact_matches(const KeptInboxItem& item, std::string_view search, std::string_view state,
                          std::string_view category);
bool kept_comment_matches(const KeptInboxItem& item, std::string_view search, std::string_view state,
                          std::string_view review);

}  // namespace qv::customers
