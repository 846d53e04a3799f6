#pragma once
// The rules a shop's staff list must pass, page by page while it is fetched
// and as a whole every time the stored snapshot is used: each page continues
// the pages before it (same total, same staff count, entries in rising id
// order, full pages of 100 but the last), every entry is one of this shop's,
// and an account that sees only itself got only itself. Also the snapshot's
// plaintext (`StaffSource`): its writing, its reading back and the
// comparison of two downloads.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "contract/sync_error.h"
#include "core/json.h"

namespace qv::shop_settings {

inline constexpr std::size_t kMaxStaffListBytes = 16777216;
inline constexpr std::uint64_t kMaxStaffMembers = 5000;
inline constexpr std::uint64_t kMaxStaffInvites = 20;
inline constexpr std::uint64_t kStaffPageSize = 100;

// The snapshot's plaintext: every answer page of the member list and of the
// pending-invite list, each kept whole as received.
struct StaffSource {
  json::Array members;
  json::Array invites;
};

// One list (members or invites) while its pages are accepted; starts empty.
struct StaffListProgress {
  bool pending = false;
  std::optional<std::uint64_t> total;
  // Unset before the first page; then null (the account sees only itself)
  // or the shop's member count.
  std::optional<std::optional<std::uint64_t>> staff_count;
  std::optional<std::uint64_t> last_id;
  std::unordered_set<std::string> seen_ids;
  std::uint64_t offset = 0;  // entries accepted so far: the next request's offset
  json::Array pages;
  std::size_t pages_bytes = 2;  // compact JSON of `pages`
};

// A JSON number written as a plain unsigned decimal that fits 64 bits.
std::optional<std::uint64_t> staff_unsigned(const json::Value* value);

// Checks `page` as the next page of the list and on success adds it to
// `progress`: true once the list is complete. InvalidResponse for a page
// outside the rules (a refused entry included), ResponseTooLarge when the
// accepted pages pass kMaxStaffListBytes. A refused page leaves `progress`
// as it was.
std::expected<bool, sync::SyncErrorCode> check_staff_page(StaffListProgress& progress, std::string_view shop_id,
                                                          json::Value page);

// Both lists replayed through fresh passes (each complete at its last page
// only), equal staff counts on their first pages, every member naming a user
// and, when the count is known, as many distinct users as it says; at most
// kMaxStaffListBytes written.
std::expected<void, sync::SyncErrorCode> validate_staff_source(const StaffSource& source, std::string_view shop_id);

// When the first member page's "staff_count" is null or absent, every member
// entry must be the viewer's own. InvalidResponse otherwise, or when the
// viewer id is no positive id.
std::expected<void, sync::SyncErrorCode> check_self_visible_members(const json::Array& member_pages,
                                                                    std::string_view viewer_user_id);

// True when the two downloads differ anywhere (numbers by their text).
bool staff_sources_differ(const StaffSource& a, const StaffSource& b);

// {"members":[...],"invites":[...]} compactly, pages as stored.
std::string serialize_staff_source(const StaffSource& source);

// The plaintext read back: exactly the two members, each an array. None for
// any other shape. Whatever of the parsed text is not handed back is wiped.
std::optional<StaffSource> parse_staff_source(std::string_view plaintext);

// Overwrites every text of the pages, before a source read back from the
// plaintext is released.
void wipe_staff_source(StaffSource& source) noexcept;

}  // namespace qv::shop_settings
