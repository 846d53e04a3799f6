#pragma once
// The reading rules the customer, review, shop-log and webhook normalizers
// share on top of sync/wire_fields.h: strict booleans, enumerations, nested
// documents kept as canonical JSON, country and currency codes, the display
// masks of names and phone numbers, the plaintext of a sealed part, and the
// payload hash of a projection row.
//
// Every failure is InvalidResponse unless a reader says otherwise; a failure
// never names the member.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "core/crypto.h"
#include "core/json.h"
#include "sync/sync_warnings.h"
#include "sync/wire_fields.h"

namespace qv::customers {

using sync::SyncErrorCode;
template <class T>
using AutomationResult = std::expected<T, SyncErrorCode>;
using OptText = std::optional<std::string>;

// Caps of a nested document and of a sealed part, as compact canonical text.
inline constexpr std::size_t kNestedDocumentMaxBytes = 2'097'152;
inline constexpr std::size_t kSensitivePartMaxBytes = 4'194'304;
// A buyer identity's sealed envelope (plaintext + 58) must fit a 4,096-byte
// column.
inline constexpr std::size_t kBuyerIdentityMaxBytes = 4'038;

// The plaintext of one sealed part: compact canonical JSON. The bytes are
// overwritten with zeros whenever the buffer lets them go, so a part that
// was sealed, dropped or never stored leaves nothing readable behind.
class PlainPart {
 public:
  PlainPart() = default;
  PlainPart(const PlainPart& other);
  PlainPart(PlainPart&& other) noexcept;
  PlainPart& operator=(const PlainPart& other);
  PlainPart& operator=(PlainPart&& other) noexcept;
  ~PlainPart() { clear(); }

  // Writes `value` canonically into a buffer sized for it up front. Past
  // `cap` bytes: ResponseTooLarge, with nothing written.
  static AutomationResult<PlainPart> canonical(const json::Value& value, std::size_t cap);

  std::string_view text() const noexcept { return text_; }
  crypto::ByteView bytes() const noexcept { return crypto::as_bytes(text_); }
  std::size_t size() const noexcept { return text_.size(); }
  void clear() noexcept { crypto::wipe_allocation(text_); }

  bool operator==(const PlainPart& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

// The member's boolean; absent, null or any other kind fails.
AutomationResult<bool> require_json_bool(const json::Object& object, std::string_view name);

// read_json_nonempty_text with none turned into a failure.
AutomationResult<std::string> read_json_required_text(const json::Object& object, std::string_view name,
                                                      std::size_t cap);

// A text of at most 64 bytes equal to one entry of `allowed` (case
// matters). Required: none fails; optional: absent, null or "" is none.
AutomationResult<std::string> read_json_required_enum_text(const json::Object& object, std::string_view name,
                                                           std::initializer_list<std::string_view> allowed);
AutomationResult<OptText> read_json_optional_enum_text(const json::Object& object, std::string_view name,
                                                       std::initializer_list<std::string_view> allowed);

// Absent, null or a kind other than an array (or, with `objects_allowed`,
// an object): none, not a failure. Otherwise the member, provided its
// compact canonical text is at most 2 MiB (else ResponseTooLarge). Objects
// of the value model already hold their members in byte order with a
// repeated name's last value, so the member is its own canonical copy.
AutomationResult<const json::Value*> read_json_optional_container(const json::Object& object,
                                                                  std::string_view name, bool objects_allowed);

// "public_attributes" as a container (objects allowed) in compact canonical
// text, or none.
AutomationResult<OptText> read_public_attributes_json(const json::Object& object);

// "country": none, or exactly two ASCII letters, returned upper-cased.
AutomationResult<OptText> read_country_code(const json::Object& object);
// "currency": none, or 3..16 bytes of ASCII letters, digits and "-", letters
// returned upper-cased.
AutomationResult<OptText> read_customer_currency(const json::Object& object);

// At most four white-space separated words, each its first character and
// "…", joined by one space; none for a text of white space only.
std::optional<std::string> mask_person_name(std::string_view text);
// "••••" followed by the last two ASCII digits of the text, in their order.
std::string mask_phone_number(std::string_view text);

// Lowercase hex SHA-256 over the text's length as 8 bytes big-endian
// followed by the text. Internal when the digest fails.
AutomationResult<std::string> projection_payload_hash(std::string_view row_json);

// The JSON type name a rejection reports for a member (nullptr: "missing").
sync::ProjectionValueType projection_value_type(const json::Value* value) noexcept;

}  // namespace qv::customers
