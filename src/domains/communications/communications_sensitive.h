#pragma once
// The sensitive part of a communications record: the members that must not
// be stored in the clear, framed for sealing.
//
// Layout, byte for byte:
//   purpose label  48 bytes  "quorvane.desktop.communications-ai-sensitive.v1" and one NUL
//   kind length     4 bytes  unsigned 32-bit big-endian
//   kind            the resource's sensitive kind, ASCII
//   JSON length     8 bytes  unsigned 64-bit big-endian
//   JSON            canonical JSON of one object holding every member of the
//                   resource's list (absent values as null)
// At most 4,194,304 bytes in all. The label keeps a plaintext of this kind
// from being mistaken for another's once opened.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "domains/communications/communications_record.h"

namespace qv::communications {

inline constexpr std::size_t kSensitivePurposeBytes = 48;
inline constexpr std::string_view kSensitivePurpose{"quorvane.desktop.communications-ai-sensitive.v1\0",
                                                    kSensitivePurposeBytes};
inline constexpr std::size_t kSensitivePayloadMaxBytes = 4'194'304;

// One member of the sensitive object: absent, a text, or a JSON part (an
// array or object, written canonically). Views into the wire record or the
// normalizer's locals; they must outlive the build.
struct SensitiveMember {
  std::string_view name;
  std::variant<std::monostate, std::string_view, const json::Value*> value;

  bool present() const noexcept { return !std::holds_alternative<std::monostate>(value); }
};

inline SensitiveMember sensitive_text(std::string_view name, const std::optional<std::string>& text) {
  if (!text) return {name, std::monostate{}};
  return {name, std::string_view(*text)};
}
// The member views the text: a temporary would dangle.
SensitiveMember sensitive_text(std::string_view name, std::optional<std::string>&& text) = delete;
inline SensitiveMember sensitive_text(std::string_view name, std::nullopt_t) { return {name, std::monostate{}}; }
inline SensitiveMember sensitive_part(std::string_view name, const json::Value* part) {
  if (part == nullptr) return {name, std::monostate{}};
  return {name, part};
}

// None when every member is absent. Otherwise the framed part with the
// members in ascending byte order of their names. Past 4,194,304 bytes:
// ResponseTooLarge; a writer failure: InvalidResponse. The size is counted
// before anything is written, and the text is written once into a buffer
// that does not grow, so no stray copy of it is left in freed memory.
CommsResult<std::optional<CommunicationsSensitivePayload>> build_sensitive_payload(
    std::string_view kind, std::span<const SensitiveMember> members);

}  // namespace qv::communications
