/*
 * Decides whether staff pages form one coherent list, whether they come fresh from the platform or
 * from a stored snapshot. A single routine holds the page rules: the download path hands it each
 * page to keep, while whole-source validation replays pages through a new progress record and
 * keeps only the sizes. Validation then adds the rules that span both lists, such as equal staff
 * counts and the joint size limit. The rest writes, parses, compares and wipes the plaintext, and
 * the byte counting must stay in step with that writing.
 */
#include "domains/shop_settings/staff_source.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/wiped_json.h"
#include "records/staff_member.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

constexpr auto kRefused = SyncErrorCode::InvalidResponse;

// Takes digits only: "250" gives 250, while "2.5e2", "-1" and an empty text give none, as does
// 18446744073709551616, one past the 64-bit range.
std::optional<std::uint64_t> decimal_u64(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// "staff_count": present, and null or a count of at most kMaxStaffMembers.
std::optional<std::optional<std::uint64_t>> read_staff_count(const json::Value& page) {
  const json::Value* count = page.find("staff_count");
  if (count == nullptr) return std::nullopt;
  // Two levels of empty: the inner one is a null count and acceptable, the outer one refuses the
  // page. Callers must test the outer level first.
  if (count->is_null()) return std::optional<std::uint64_t>();
  const auto value = staff_unsigned(count);
  if (!value || *value > kMaxStaffMembers) return std::nullopt;
  return std::optional<std::uint64_t>(*value);
}

// Declared early for replay_list; the body follows in the reopened unnamed namespace, after
// staff_unsigned.
std::expected<bool, SyncErrorCode> accept_staff_page(StaffListProgress& progress, std::string_view shop_id,
                                                     const json::Value& page, json::Value* keep);

// The list's pages through a fresh pass: the compact JSON size of the list.
std::expected<std::size_t, SyncErrorCode> replay_list(const json::Array& pages, std::string_view shop_id,
                                                      bool pending) {
  // Even an empty list has one page, with total 0, so no pages at all means a broken source.
  if (pages.empty()) return std::unexpected(kRefused);
  StaffListProgress progress;
  progress.pending = pending;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QV_TRY(const bool done, accept_staff_page(progress, shop_id, pages[i], nullptr));
    // Completion must fall exactly on the last page. With a total of 250 the results run false,
    // false, true; a missing third page or an extra fourth one is refused.
    if (done != (i + 1 == pages.size())) return std::unexpected(kRefused);
  }
  return progress.pages_bytes;
}

bool same_pages(const json::Array& a, const json::Array& b) {
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The brackets and commas written here are the ones pages_bytes counts: 2 from the start and 1 for
// each page after the first. Change one and the other must follow.
void append_pages(const json::Array& pages, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i != 0) out.push_back(',');
    json::write_canonical(pages[i], out);
  }
  out.push_back(']');
}

}  // namespace

// Accepts a null pointer so that callers can pass the result of find directly; a missing field
// then reads like a wrong one.
std::optional<std::uint64_t> staff_unsigned(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return decimal_u64(value->number_text());
}

namespace {

// The page rules; the accepted page is kept only when `keep` is given (a
// stored source being checked again needs its sizes, not a copy).
std::expected<bool, SyncErrorCode> accept_staff_page(StaffListProgress& progress, std::string_view shop_id,
                                                     const json::Value& page, json::Value* keep) {
  if (!page.is_object()) return std::unexpected(kRefused);
  const json::Value* staff = page.find("staff");
  if (staff == nullptr || !staff->is_array()) return std::unexpected(kRefused);
  const std::uint64_t limit = progress.pending ? kMaxStaffInvites : kMaxStaffMembers;
  const auto total = staff_unsigned(page.find("total"));
  if (!total || *total > limit) return std::unexpected(kRefused);
  const auto staff_count = read_staff_count(page);
  if (!staff_count) return std::unexpected(kRefused);
  // The first page sets the total and the staff count, and every later page must repeat both.
  if (progress.total && *progress.total != *total) return std::unexpected(kRefused);
  if (progress.staff_count && *progress.staff_count != *staff_count) return std::unexpected(kRefused);

  const json::Array& entries = staff->as_array();
  // Both terms are bounded (5000 and 100 at most here), so the sum cannot
  // overflow.
  if (entries.size() > kStaffPageSize || progress.offset + entries.size() > *total) {
    return std::unexpected(kRefused);
  }
  const std::uint64_t offset = progress.offset + entries.size();
  // Every page but the last is full: a short page that does not end the list
  // means entries went missing between the pages.
  if (offset != *total && entries.size() != kStaffPageSize) return std::unexpected(kRefused);

  // Checked against copies, so a refused page leaves the progress as it was.
  std::optional<std::uint64_t> last_id = progress.last_id;
  std::vector<std::string> accepted;
  accepted.reserve(entries.size());
  for (const json::Value& entry : entries) {
    // The normalized member serves only to check the entry and obtain its id; the page itself is
    // kept as received.
    auto member = sync::normalize_staff_member(entry, shop_id, progress.pending);
    if (!member) return std::unexpected(kRefused);
    const auto id = decimal_u64(member->id);
    // Compared as numbers, since as text "10" would sort before "9". last_id carries over from the
    // previous page, so the order also holds across the page border.
    if (!id || (last_id && *id <= *last_id)) return std::unexpected(kRefused);
    // Rising ids cannot repeat within the list; the set guards it anyway.
    if (progress.seen_ids.contains(member->id)) return std::unexpected(kRefused);
    last_id = *id;
    accepted.push_back(std::move(member->id));
  }

  std::string text;
  json::write_canonical(page, text);
  const std::size_t page_bytes = text.size();
  // The text holds the page's private values again.
  crypto::wipe_allocation(text);
  // The extra byte is the comma before every page but the first. Pages of 300 and 200 bytes give 2
  // + 300 = 302, then 302 + 200 + 1 = 503. It depends on progress.total still being unset for the
  // first page.
  const std::size_t bytes = progress.pages_bytes + page_bytes + (progress.total ? 1 : 0);
  if (bytes > kMaxStaffListBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);

  // Every check is done by now; no refusal may be added below this point, or a refused page would
  // leave the progress half changed.
  progress.total = *total;
  progress.staff_count = *staff_count;
  progress.last_id = last_id;
  for (std::string& id : accepted) progress.seen_ids.insert(std::move(id));
  progress.offset = offset;
  // `keep` points at the same object as `page`, so the move empties what `staff` and `entries`
  // refer to. Nothing after it may read them.
  if (keep != nullptr) progress.pages.push_back(std::move(*keep));
  progress.pages_bytes = bytes;
  return offset == *total;
}

}  // namespace

std::expected<bool, SyncErrorCode> check_staff_page(StaffListProgress& progress, std::string_view shop_id,
                                                    json::Value page) {
  // The page goes in twice, as the value to check and as the one to move from once accepted.
  return accept_staff_page(progress, shop_id, page, &page);
}

std::expected<void, SyncErrorCode> validate_staff_source(const StaffSource& source, std::string_view shop_id) {
  // The replays come first because the code below leans on them: they prove that each list has a
  // page and that each page has a "staff" array, which is then used without a test.
  QV_TRY(const std::size_t member_bytes, replay_list(source.members, shop_id, false));
  QV_TRY(const std::size_t invite_bytes, replay_list(source.invites, shop_id, true));
  // Both present after the replays.
  const json::Value* member_count = source.members.front().find("staff_count");
  const json::Value* invite_count = source.invites.front().find("staff_count");
  if (member_count == nullptr || invite_count == nullptr || !(*member_count == *invite_count)) {
    return std::unexpected(kRefused);
  }
  // Counts users, not entries: five entries naming four different users agree with a staff count
  // of 4.
  std::set<std::string, std::less<>> users;
  for (const json::Value& page : source.members) {
    for (const json::Value& entry : page.find("staff")->as_array()) {
      const json::Value* user = entry.find("user_id");
      auto id = user == nullptr ? std::nullopt : storage::json_positive_id_text(*user);
      if (!id) return std::unexpected(kRefused);
      users.insert(std::move(*id));
    }
  }
  // A null count yields no number here, so the comparison is skipped for an account that sees only
  // itself.
  if (const auto count = staff_unsigned(member_count); count && *count != users.size()) {
    return std::unexpected(kRefused);
  }
  // What serialize_staff_source writes around the two lists.
  constexpr std::size_t kFrame = std::string_view("{\"members\":,\"invites\":}").size();
  // Each list may fit the limit alone and still exceed it together with the other and the 23 bytes
  // of frame.
  if (kFrame + member_bytes + invite_bytes > kMaxStaffListBytes) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  return {};
}

std::expected<void, SyncErrorCode> check_self_visible_members(const json::Array& member_pages,
                                                              std::string_view viewer_user_id) {
  // Tested before the shortcuts, so a bad viewer id is refused even when there is no page to
  // compare.
  if (!storage::parse_positive_id(viewer_user_id)) return std::unexpected(kRefused);
  if (member_pages.empty()) return {};
  const json::Value* count = member_pages.front().find("staff_count");
  if (count != nullptr && !count->is_null()) return {};
  for (const json::Value& page : member_pages) {
    const json::Value* staff = page.find("staff");
    if (staff == nullptr || !staff->is_array()) return std::unexpected(kRefused);
    for (const json::Value& entry : staff->as_array()) {
      const json::Value* user = entry.is_object() ? entry.find("user_id") : nullptr;
      const auto id = user == nullptr ? std::nullopt : storage::json_positive_id_text(*user);
      // An entry without a usable user id gives an empty optional, which never equals the
      // viewer's, so it is refused as well.
      if (id != std::optional<std::string>(viewer_user_id)) return std::unexpected(kRefused);
    }
  }
  return {};
}

bool staff_sources_differ(const StaffSource& a, const StaffSource& b) {
  return !same_pages(a.members, b.members) || !same_pages(a.invites, b.invites);
}

std::string serialize_staff_source(const StaffSource& source) {
  std::string out = "{\"members\":";
  append_pages(source.members, out);
  out += ",\"invites\":";
  append_pages(source.invites, out);
  out.push_back('}');
  return out;
}

std::optional<StaffSource> parse_staff_source(std::string_view plaintext) {
  json::ParseOptions options;
  options.reject_duplicate_names = true;
  // Must be declared before the wipe guard: locals are destroyed in reverse order, so the guard
  // still finds the tree alive.
  auto parsed = json::parse(plaintext, options);
  if (!parsed) return std::nullopt;
  // Runs after the pages were moved out into the answer.
  json::WipeTree wipe(*parsed);
  if (!parsed->is_object()) return std::nullopt;
  json::Object& object = parsed->as_object();
  // With duplicate names rejected, a size of 2 and both names found leave no room for an unknown
  // member.
  if (object.size() != 2) return std::nullopt;
  json::Value* members = object.find("members");
  json::Value* invites = object.find("invites");
  if (members == nullptr || invites == nullptr || !members->is_array() || !invites->is_array()) {
    return std::nullopt;
  }
  // Moving the arrays out takes their pages from the tree before the guard runs, so the wipe does
  // not reach the texts handed back. Wiping those falls to the caller, through wipe_staff_source.
  return StaffSource{std::move(members->as_array()), std::move(invites->as_array())};
}

void wipe_staff_source(StaffSource& source) noexcept {
  for (json::Array* pages : {&source.members, &source.invites}) {
    for (json::Value& page : *pages) json::wipe_strings(page);
  }
}

}  // namespace qv::shop_settings
