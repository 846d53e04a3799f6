/*
 * Builds and searches the plaintext that holds an incentive's sensitive fields. The builder writes
 * the header, appends the present fields in tag order through one append function, and closes with
 * a zero byte; the finder walks the same layout until it meets the code. While it is built, the
 * text lives in one payload object, whose buffer is wiped before it is released or replaced.
 */
#include "domains/incentives/incentive_payload.h"

#include <algorithm>
#include <utility>

#include "core/expected.h"

namespace qv::incentives {
namespace {

constexpr std::size_t kFieldHeaderBytes = 5;  // tag and length
constexpr std::uint64_t kMaxFieldBytes = 0xFFFF'FFFFull;

// Four bytes fill the result, so 00 00 01 2C gives 300. Without the unsigned cast, a byte of 0x80
// or more could be sign-extended and set the higher bits.
std::uint32_t read_big_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

}  // namespace

IncentiveSensitivePayload::IncentiveSensitivePayload(IncentiveSensitivePayload&& other) noexcept
    : bytes_(std::move(other.bytes_)) {
  // A short string may sit inside the object itself, so a move can leave its characters behind;
  // clearing the source wipes them.
  other.clear();
}

IncentiveSensitivePayload& IncentiveSensitivePayload::operator=(IncentiveSensitivePayload&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.clear();
  }
  return *this;
}

IncentiveResult<void> append_incentive_sensitive_field(IncentiveSensitivePayload& payload, IncentivePayloadTag tag,
                                                       std::optional<std::string_view> value) {
  if (!value) return {};
  const std::uint64_t length = value->size();
  const std::uint64_t so_far = payload.size();
  // Testing the length alone first keeps the sum from wrapping. After the 40-byte header the
  // longest value that fits is 4194258 bytes.
  if (length > kMaxFieldBytes || so_far + kFieldHeaderBytes + length > kIncentivePayloadMaxBytes - 1) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  std::string& out = payload.buffer();
  if (out.capacity() < so_far + kFieldHeaderBytes + length + 1) {
    // Grown by hand so the old buffer is wiped before it is released.
    std::string grown;
    // The extra byte is for the closing zero, so adding that later does not reallocate and leave
    // an unwiped copy. With capacity 256, 40 bytes held and a 300-byte value, 346 are needed and
    // 512 reserved.
    grown.reserve(std::max<std::size_t>(out.capacity() * 2, so_far + kFieldHeaderBytes + length + 1));
    grown.append(out);
    crypto::wipe_allocation(out);
    out.swap(grown);
  }
  out.push_back(static_cast<char>(tag));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  out.append(*value);
  return {};
}

IncentiveResult<std::optional<IncentiveSensitivePayload>> build_incentive_sensitive_payload(
    const IncentiveSensitiveFields& fields) {
  if (!fields.any()) return std::optional<IncentiveSensitivePayload>();
  IncentiveSensitivePayload payload;
  payload.buffer().reserve(kIncentivePayloadInitialCapacity);
  payload.buffer().append(kIncentivePayloadLabel);
  payload.buffer().push_back('\0');
  const auto view = [](const OptText& text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    // A present but empty text becomes a field of length zero, not an absent one.
    return std::string_view(*text);
  };
  QV_TRY_VOID(append_incentive_sensitive_field(payload, IncentivePayloadTag::Code, view(fields.code)));
  QV_TRY_VOID(append_incentive_sensitive_field(payload, IncentivePayloadTag::Note, view(fields.note)));
  QV_TRY_VOID(append_incentive_sensitive_field(payload, IncentivePayloadTag::PrivateAttributes,
                                               view(fields.private_attributes)));
  QV_TRY_VOID(append_incentive_sensitive_field(payload, IncentivePayloadTag::AiAgent, view(fields.ai_agent)));
  payload.buffer().push_back('\0');
  if (payload.size() > kIncentivePayloadMaxBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  return std::optional<IncentiveSensitivePayload>(std::move(payload));
}

PayloadCode find_incentive_payload_code(std::string_view plaintext) noexcept {
  if (plaintext.size() < kIncentivePayloadHeaderBytes || plaintext.substr(0, kIncentivePayloadLabel.size()) !=
                                                              kIncentivePayloadLabel ||
      plaintext[kIncentivePayloadLabel.size()] != '\0') {
    return {};
  }
  std::size_t at = kIncentivePayloadHeaderBytes;
  while (true) {
    if (at >= plaintext.size()) return {PayloadCodeState::Malformed, {}};  // no closing byte
    const auto tag = static_cast<unsigned char>(plaintext[at]);
    if (tag == 0) return {PayloadCodeState::NoCode, {}};
    if (plaintext.size() - at < kFieldHeaderBytes) return {PayloadCodeState::Malformed, {}};
    const std::uint32_t length = read_big_endian(plaintext.substr(at + 1, 4));
    at += kFieldHeaderBytes;
    // Comparing with the bytes left avoids adding an unchecked length to the position. For a
    // two-byte code right after the header, the tag is at 40 and the value at 45 and 46.
    if (plaintext.size() - at < length) return {PayloadCodeState::Malformed, {}};
    if (tag == static_cast<unsigned char>(IncentivePayloadTag::Code)) {
      return {PayloadCodeState::Found, plaintext.substr(at, length)};
    }
    at += length;
  }
}

}  // namespace qv::incentives
