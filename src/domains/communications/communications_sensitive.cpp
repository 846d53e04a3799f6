#include "domains/communications/communications_sensitive.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sync/wire_fields.h"

namespace qv::communications {
namespace {

constexpr std::size_t kKindLengthBytes = 4;
constexpr std::size_t kJsonLengthBytes = 8;

// The bytes a string takes as a canonical JSON literal, quotes included.
std::size_t literal_size(std::string_view s) {
  std::size_t n = 2;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
      case '\\':
      case '\b':
      case '\t':
      case '\n':
      case '\f':
      case '\r': n += 2; break;
      default: n += c < 0x20 ? 6 : 1;
    }
  }
  return n;
}

void append_big_endian(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = bytes; i > 0; --i) out.push_back(static_cast<char>((value >> ((i - 1) * 8)) & 0xFF));
}

}  // namespace

CommsResult<std::optional<CommunicationsSensitivePayload>> build_sensitive_payload(
    std::string_view kind, std::span<const SensitiveMember> members) {
  if (std::none_of(members.begin(), members.end(), [](const SensitiveMember& m) { return m.present(); })) {
    return std::optional<CommunicationsSensitivePayload>{};
  }
  std::vector<const SensitiveMember*> ordered;
  ordered.reserve(members.size());
  for (const SensitiveMember& member : members) ordered.push_back(&member);
  std::sort(ordered.begin(), ordered.end(),
            [](const SensitiveMember* a, const SensitiveMember* b) { return a->name < b->name; });

  const std::size_t header = kSensitivePurposeBytes + kKindLengthBytes + kind.size() + kJsonLengthBytes;
  if (header > kSensitivePayloadMaxBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  sync::RecordLimitCounter counter(kSensitivePayloadMaxBytes - header);
  auto count = [&]() -> std::expected<void, std::string_view> {
    if (auto r = counter.write(1); !r) return r;  // "{"
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const SensitiveMember& m = *ordered[i];
      // "," before all but the first, the name, ":"
      if (auto r = counter.write((i > 0 ? 1 : 0) + literal_size(m.name) + 1); !r) return r;
      if (const auto* text = std::get_if<std::string_view>(&m.value)) {
        if (auto r = counter.write(literal_size(*text)); !r) return r;
      } else if (const auto* part = std::get_if<const json::Value*>(&m.value)) {
        if (auto r = sync::write_json_capped(**part, counter); !r) return r;
      } else {
        if (auto r = counter.write(4); !r) return r;  // null
      }
    }
    return counter.write(1);  // "}"
  };
  if (!count()) {
    return std::unexpected(counter.overflowed() ? SyncErrorCode::ResponseTooLarge : SyncErrorCode::InvalidResponse);
  }
  const std::size_t json_size = static_cast<std::size_t>(counter.written());

  std::string framed;
  // The canonical writer asks for at least 1 KiB of room at a time; with
  // that much slack the buffer never moves.
  framed.reserve(header + json_size + 1024);
  framed.append(kSensitivePurpose);
  append_big_endian(framed, kind.size(), kKindLengthBytes);
  framed.append(kind);
  append_big_endian(framed, json_size, kJsonLengthBytes);
  framed.push_back('{');
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const SensitiveMember& m = *ordered[i];
    if (i > 0) framed.push_back(',');
    json::write_string_literal(m.name, framed);
    framed.push_back(':');
    if (const auto* text = std::get_if<std::string_view>(&m.value)) {
      json::write_string_literal(*text, framed);
    } else if (const auto* part = std::get_if<const json::Value*>(&m.value)) {
      json::write_canonical(**part, framed);
    } else {
      framed.append("null");
    }
  }
  framed.push_back('}');
  if (framed.size() != header + json_size) {
    CommunicationsSensitivePayload discard(std::move(framed));
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return std::optional<CommunicationsSensitivePayload>{CommunicationsSensitivePayload(std::move(framed))};
}

}  // namespace qv::communications
