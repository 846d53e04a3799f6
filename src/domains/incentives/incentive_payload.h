#pragma once
// The plaintext sealed into an incentive row's `secure_payload`: the purpose
// label and a zero byte, then tagged fields (tag byte, 32-bit big-endian
// length, bytes) in the order code 1, note 2, private attributes 3, AI agent
// 4, each at most once and left out when absent, then one closing zero
// byte. At most 4 MiB in all.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "domains/incentives/incentive_records.h"

namespace qv::incentives {

inline constexpr std::string_view kIncentivePayloadLabel = "quorvane.desktop.incentive-sensitive.v1";
inline constexpr std::size_t kIncentivePayloadHeaderBytes = 40;  // the label and its zero byte
inline constexpr std::size_t kIncentivePayloadMaxBytes = 4'194'304;
inline constexpr std::size_t kIncentivePayloadInitialCapacity = 256;

enum class IncentivePayloadTag : std::uint8_t { Code = 1, Note = 2, PrivateAttributes = 3, AiAgent = 4 };

// The built plaintext, wiped whenever its buffer lets the bytes go.
class IncentiveSensitivePayload {
 public:
  IncentiveSensitivePayload() = default;
  IncentiveSensitivePayload(IncentiveSensitivePayload&& other) noexcept;
  IncentiveSensitivePayload& operator=(IncentiveSensitivePayload&& other) noexcept;
  IncentiveSensitivePayload(const IncentiveSensitivePayload&) = delete;
  IncentiveSensitivePayload& operator=(const IncentiveSensitivePayload&) = delete;
  ~IncentiveSensitivePayload() { clear(); }

  crypto::ByteView bytes() const noexcept { return crypto::as_bytes(bytes_); }
  std::string_view view() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  void clear() noexcept { crypto::wipe_allocation(bytes_); }

  std::string& buffer() noexcept { return bytes_; }

 private:
  std::string bytes_;
};

// Appends one field to the plaintext being built; nothing for an absent
// value. A value of 2^32 bytes or more, or one after which the closing byte
// would no longer fit in 4 MiB: ResponseTooLarge, nothing appended.
IncentiveResult<void> append_incentive_sensitive_field(IncentiveSensitivePayload& payload, IncentivePayloadTag tag,
                                                       std::optional<std::string_view> value);

// None when all four fields are absent; ResponseTooLarge past 4 MiB.
IncentiveResult<std::optional<IncentiveSensitivePayload>> build_incentive_sensitive_payload(
    const IncentiveSensitiveFields& fields);

// How a reader finds the code in an opened plaintext.
enum class PayloadCodeState : std::uint8_t {
  NotPayload,  // shorter than the header, or another label
  Malformed,   // a field runs past the end
  NoCode,      // well formed, no tag 1
  Found,
};

// The value of the first tag-1 field, found by walking the fields from the
// header; other tags are skipped by their length. `code` views into
// `plaintext`.
struct PayloadCode {
  PayloadCodeState state = PayloadCodeState::NotPayload;
  std::string_view code;
};
PayloadCode find_incentive_payload_code(std::string_view plaintext) noexcept;

}  // namespace qv::incentives
