/*
 * Checks one page of a staff list against the request that asked for it and passes the answer on
 * unchanged. check_staff_list first examines the parameters and the query, where any fault is
 * InvalidRequest, and read_query turns the query into numbers. Only then does answer_fits compare
 * the answer with those numbers, and a mismatch there is InvalidResponse.
 */
#include "api/staff_list_check.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "storage/validators.h"
#include "records/staff_member.h"

namespace qv::api {
namespace {

constexpr std::uint64_t kMaxStaffEntries = 5000;
constexpr std::uint64_t kMaxPageSize = 100;

// Decimal digits only (no sign), value within max.
std::optional<std::uint64_t> unsigned_decimal(std::string_view s, std::uint64_t max) {
  if (!text::all_ascii_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports overflow through ec, so a number too long for 64 bits is refused rather
  // than wrapped.
  if (ec != std::errc{} || ptr != s.data() + s.size() || value > max) return std::nullopt;
  return value;
}

// A JSON number written as a plain unsigned integer within max.
std::optional<std::uint64_t> unsigned_number(const json::Value* v, std::uint64_t max) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return unsigned_decimal(v->number_text(), max);
}

const std::string* entry(const sync::TextMap& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

struct PageRequest {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  bool pending = false;
};

std::optional<PageRequest> read_query(const sync::TextMap& query) {
  // An unknown key refuses the query, so a new option has to be added here before it can be used.
  for (const auto& [key, _] : query) {
    if (key != "offset" && key != "limit" && key != "sortBy" && key != "sortDesc" && key != "pending") {
      return std::nullopt;
    }
  }
  const std::string* offset = entry(query, "offset");
  const std::string* limit = entry(query, "limit");
  const std::string* sort_by = entry(query, "sortBy");
  const std::string* sort_desc = entry(query, "sortDesc");
  const std::string* pending = entry(query, "pending");
  if (offset == nullptr || limit == nullptr || sort_by == nullptr || sort_desc == nullptr) return std::nullopt;
  const auto offset_value = unsigned_decimal(*offset, kMaxStaffEntries);
  const auto limit_value = unsigned_decimal(*limit, kMaxPageSize);
  // An offset of 0 is the first page, but a limit of 0 would ask for nothing and is refused.
  if (!offset_value || !limit_value || *limit_value == 0) return std::nullopt;
  // A single sort order is accepted, by ascending id.
  if (*sort_by != "id" || *sort_desc != "false") return std::nullopt;
  if (pending != nullptr && *pending != "true" && *pending != "false") return std::nullopt;
  // A missing "pending" means the same as "false".
  return PageRequest{*offset_value, *limit_value, pending != nullptr && *pending == "true"};
}

bool answer_fits(const json::Value& answer, const PageRequest& request, std::string_view shop_id) {
  if (!answer.is_object()) return false;
  const json::Value* staff = answer.find("staff");
  if (staff == nullptr || !staff->is_array()) return false;
  const auto total = unsigned_number(answer.find("total"), kMaxStaffEntries);
  const std::uint64_t count = staff->as_array().size();
  // Both terms are bounded by 5000, so the sum cannot overflow.
  if (!total || count > request.limit || *total < request.offset + count) return false;
  const json::Value* staff_count = answer.find("staff_count");
  // The member must be present, but null is accepted as its value.
  if (staff_count == nullptr || !(staff_count->is_null() || unsigned_number(staff_count, kMaxStaffEntries))) {
    return false;
  }
  for (const json::Value& member : staff->as_array()) {
    // Used only as a test; the normalized form is dropped. One entry that cannot be normalized for
    // this shop and pending state fails the whole page.
    if (!sync::normalize_staff_member(member, shop_id, request.pending)) return false;
  }
  return true;
}

}  // namespace

std::expected<json::Value, ApiErrorCode> check_staff_list(json::Value answer, const sync::TextMap& params,
                                                          const sync::TextMap& query) {
  const std::string* shop = entry(params, "shop_id");
  // The size test makes shop_id the only parameter allowed.
  if (params.size() != 1 || shop == nullptr || !storage::parse_positive_id(*shop)) {
    return std::unexpected(ApiErrorCode::InvalidRequest);
  }
  const auto request = read_query(query);
  if (!request) return std::unexpected(ApiErrorCode::InvalidRequest);
  if (!answer_fits(answer, *request, *shop)) return std::unexpected(ApiErrorCode::InvalidResponse);
  return answer;
}

}  // namespace qv::api
