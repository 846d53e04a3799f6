#include "contract/identifiers.h"

#include <cstddef>

#include "core/text.h"

namespace qv::sync {
namespace {

constexpr std::size_t kMaxAccountIdBytes = 128;
constexpr std::size_t kMaxShopIdBytes = 128;
constexpr std::size_t kMaxNumericIdBytes = 18;

bool is_shop_id_byte(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || text::is_ascii_digit(c) || c == '_' ||
         c == '-';
}

}  // namespace

std::expected<std::string, SyncErrorCode> validate_account_id(std::string_view input) {
  const std::string_view id = text::trim(input);
  // has_control also refuses invalid UTF-8, which cannot be walked safely.
  if (id.empty() || id.size() > kMaxAccountIdBytes || text::has_control(id))
    return std::unexpected(SyncErrorCode::NotAuthenticated);
  return std::string(id);
}

std::expected<std::string, SyncErrorCode> validate_shop_id(std::string_view input) {
  const std::string_view id = text::trim(input);
  if (id.empty() || id.size() > kMaxShopIdBytes) return std::unexpected(SyncErrorCode::InvalidShopId);
  for (char c : id) {
    if (!is_shop_id_byte(c)) return std::unexpected(SyncErrorCode::InvalidShopId);
  }
  return std::string(id);
}

std::expected<std::string, SyncErrorCode> validate_numeric_id(std::string_view input) {
  const std::string_view id = text::trim(input);
  if (id.size() > kMaxNumericIdBytes || !text::all_ascii_digits(id) || id.front() == '0')
    return std::unexpected(SyncErrorCode::InvalidRequest);
  return std::string(id);
}

}  // namespace qv::sync
