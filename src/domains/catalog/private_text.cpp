#include "domains/catalog/private_text.h"

#include <algorithm>
#include <span>

#include "core/crypto.h"
#include "sync/wire_fields.h"

namespace qv::catalog {
namespace {

// The canonical writer takes its room in steps of up to 1 KiB past what it
// has written, so it needs that much beyond the text itself.
constexpr std::size_t kCanonicalWriterRoom = 1'024 + 8;

}  // namespace

void grow_wiped(std::vector<std::uint8_t>& buffer, std::size_t needed) {
  if (needed <= buffer.capacity()) return;
  std::vector<std::uint8_t> bigger;
  bigger.reserve(std::max(needed, buffer.capacity() * 2));
  bigger.assign(buffer.begin(), buffer.end());
  crypto::wipe(std::span<std::uint8_t>(buffer.data(), buffer.capacity()));
  buffer.swap(bigger);
}

std::expected<void, sync::SyncErrorCode> write_private_canonical(const json::Value& value, std::size_t cap,
                                                                 std::string& out) {
  sync::RecordLimitCounter size(cap);
  if (!sync::write_json_capped(value, size)) {
    return std::unexpected(size.overflowed() ? sync::SyncErrorCode::ResponseTooLarge
                                             : sync::SyncErrorCode::InvalidResponse);
  }
  // Emptied and wiped first: a block too small for the text is released
  // by the reserve, and must not take the earlier text with it.
  crypto::wipe_allocation(out);
  out.reserve(static_cast<std::size_t>(size.written()) + kCanonicalWriterRoom);
  json::write_canonical(value, out);
  return {};
}

}  // namespace qv::catalog
