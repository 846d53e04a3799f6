/*
 * Handles private bytes so that outgrown blocks are wiped before release and JSON text is measured
 * before it is written.
 */
#include "domains/catalog/private_text.h"

#include <algorithm>
#include <span>

#include "core/crypto.h"
#include "core/wiped_json.h"
#include "sync/wire_fields.h"

namespace qv::catalog {

void grow_wiped(std::vector<std::uint8_t>& buffer, std::size_t needed) {
  if (needed <= buffer.capacity()) return;
  // A capacity of 100 with 120 needed reserves max(120, 200) = 200, so the copy below needs no
  // second allocation.
  std::vector<std::uint8_t> bigger;
  bigger.reserve(std::max(needed, buffer.capacity() * 2));
  bigger.assign(buffer.begin(), buffer.end());
  // Covers the whole capacity, because bytes beyond the current size may remain from longer
  // content.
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
  json::write_canonical_wiped(value, out, static_cast<std::size_t>(size.written()));
  return {};
}

}  // namespace qv::catalog
