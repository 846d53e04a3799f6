/*
 * Checks and reshapes single members of a JSON record, masks names and phone numbers, and names
 * the type of a value. The optional readers can answer none, which the required ones turn into
 * InvalidResponse. PlainPart holds canonical JSON plaintext and clears the old text when it is
 * moved from or assigned to. The functions share no changing state, so they can be called in any
 * order.
 */
#include "domains/customers/customer_automation_fields.h"

#include <array>
#include <utility>

#include "core/expected.h"
#include "core/text.h"

namespace qv::customers {
namespace {

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

constexpr std::size_t kEnumMaxBytes = 64;
constexpr std::size_t kCountryMaxBytes = 2;
constexpr std::size_t kCurrencyMaxBytes = 16;
constexpr std::size_t kMaskedNameWords = 4;

// Compared by byte range, so the result does not depend on the locale and no byte of a multi-byte
// character counts as a letter.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// ---- PlainPart ---------------------------------------------------------------

PlainPart::PlainPart(const PlainPart& other) {
  text_.reserve(other.text_.size());
  text_.append(other.text_);
}

// A short string lives inside the string object, so moving it copies the characters; the source is
// therefore cleared as well.
PlainPart::PlainPart(PlainPart&& other) noexcept : text_(std::move(other.text_)) { other.clear(); }

PlainPart& PlainPart::operator=(const PlainPart& other) {
  if (this != &other) {
    // The self-assignment test has to come first, since clearing would destroy the very text about
    // to be copied.
    clear();
    text_.reserve(other.text_.size());
    text_.append(other.text_);
  }
  return *this;
}

PlainPart& PlainPart::operator=(PlainPart&& other) noexcept {
  if (this != &other) {
    // Cleared before the swap, so the source receives an emptied buffer, not the old text.
    clear();
    text_.swap(other.text_);
    other.clear();
  }
  return *this;
}

AutomationResult<PlainPart> PlainPart::canonical(const json::Value& value, std::size_t cap) {
  // Counted first, so the text is written once into a buffer that never
  // grows (a grown string would leave a copy of the plaintext behind).
  sync::RecordLimitCounter counter(cap);
  if (!sync::write_json_capped(value, counter)) {
    return std::unexpected(counter.overflowed() ? SyncErrorCode::ResponseTooLarge : SyncErrorCode::InvalidResponse);
  }
  PlainPart part;
  part.text_.reserve(static_cast<std::size_t>(counter.written()));
  json::write_canonical(value, part.text_);
  // Both passes must agree on the length: a longer text could have outgrown the reserved buffer,
  // and the cap was tested on the counted length only.
  if (part.text_.size() != counter.written()) return invalid();
  return part;
}

// ---- Readers -------------------------------------------------------------------

AutomationResult<bool> require_json_bool(const json::Object& object, std::string_view name) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr || !value->is_bool()) return invalid();
  return value->as_bool();
}

AutomationResult<std::string> read_json_required_text(const json::Object& object, std::string_view name,
                                                      std::size_t cap) {
  QV_TRY(OptText text, sync::read_json_nonempty_text(object, name, cap));
  if (!text) return invalid();
  return std::move(*text);
}

AutomationResult<OptText> read_json_optional_enum_text(const json::Object& object, std::string_view name,
                                                       std::initializer_list<std::string_view> allowed) {
  QV_TRY(OptText text, sync::read_json_nonempty_text(object, name, kEnumMaxBytes));
  if (!text) return OptText{};
  for (std::string_view entry : allowed) {
    // Matched byte for byte, so case matters. A text outside the set fails and does not pass as
    // none.
    if (*text == entry) return text;
  }
  return invalid();
}

AutomationResult<std::string> read_json_required_enum_text(const json::Object& object, std::string_view name,
                                                           std::initializer_list<std::string_view> allowed) {
  QV_TRY(OptText text, read_json_optional_enum_text(object, name, allowed));
  if (!text) return invalid();
  return std::move(*text);
}

// A null pointer means the member is missing or of another kind, including an object when only
// arrays are allowed; that is not an error. Otherwise the result points into `object`, which must
// outlive it. The counter measures the document without keeping its text.
AutomationResult<const json::Value*> read_json_optional_container(const json::Object& object,
                                                                  std::string_view name, bool objects_allowed) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr) return nullptr;
  if (!value->is_array() && !(objects_allowed && value->is_object())) return nullptr;
  sync::RecordLimitCounter counter(kNestedDocumentMaxBytes);
  if (!sync::write_json_capped(*value, counter)) {
    return std::unexpected(counter.overflowed() ? SyncErrorCode::ResponseTooLarge : SyncErrorCode::InvalidResponse);
  }
  return value;
}

AutomationResult<OptText> read_public_attributes_json(const json::Object& object) {
  QV_TRY(const json::Value* value, read_json_optional_container(object, "public_attributes", true));
  if (value == nullptr) return OptText{};
  return OptText{json::write_canonical(*value)};
}

AutomationResult<OptText> read_country_code(const json::Object& object) {
  QV_TRY(OptText text, sync::read_json_nonempty_text(object, "country", kCountryMaxBytes));
  if (!text) return OptText{};
  // The cap alone would let one byte through. "us" becomes "US", while "é", also two bytes in
  // UTF-8, fails the letter test.
  if (text->size() != 2 || !ascii_letter((*text)[0]) || !ascii_letter((*text)[1])) return invalid();
  for (char& c : *text) c = ascii_upper(c);
  return text;
}

AutomationResult<OptText> read_customer_currency(const json::Object& object) {
  QV_TRY(OptText text, sync::read_json_nonempty_text(object, "currency", kCurrencyMaxBytes));
  if (!text) return OptText{};
  // At least 3 bytes of ASCII letters, digits or hyphens: "usd" becomes "USD" and "us" fails.
  if (text->size() < 3) return invalid();
  for (char& c : *text) {
    if (!ascii_letter(c) && !text::is_ascii_digit(c) && c != '-') return invalid();
    c = ascii_upper(c);
  }
  return text;
}

// ---- Masks ---------------------------------------------------------------------

std::optional<std::string> mask_person_name(std::string_view text) {
  // Keeps the first character of each of the first four words: "Anna Maria Lee" gives "A… M… L…".
  // A fifth word ends the loop and leaves no trace in the mask. Empty or all-blank text gives
  // none.
  std::string mask;
  std::size_t words = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size() && words <= kMaskedNameWords) {
    const std::size_t start = pos;
    const auto cp = text::decode_next(text, pos);
    if (!cp) {
      // A byte that starts no character: shown as U+FFFD so the mask stays
      // valid UTF-8.
      ++pos;
    }
    if (cp && text::is_white_space(*cp)) {
      in_word = false;
      continue;
    }
    if (in_word) continue;
    in_word = true;
    if (++words > kMaskedNameWords) break;
    if (!mask.empty()) mask += ' ';
    // Copies all bytes of the character just decoded, so "Éva" gives "É…" and not half a
    // character.
    mask += cp ? text.substr(start, pos - start) : std::string_view("\xEF\xBF\xBD");
    mask += "\xE2\x80\xA6";  // …
  }
  if (mask.empty()) return std::nullopt;
  return mask;
}

// Scans from the end and stops at two digits, skipping anything else: "555-0142" collects 2, then
// 4, and gives "••••42". Text without digits still gives the four bullets.
std::string mask_phone_number(std::string_view text) {
  std::array<char, 2> digits{};
  std::size_t found = 0;
  for (std::size_t i = text.size(); i > 0 && found < digits.size(); --i) {
    if (text::is_ascii_digit(text[i - 1])) digits[found++] = text[i - 1];
  }
  std::string mask = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // ••••
  // Collected from the end: put back in the order they stand in the text.
  for (std::size_t i = found; i > 0; --i) mask += digits[i - 1];
  return mask;
}

// ---- Hashes and rejection types ---------------------------------------------------

AutomationResult<std::string> projection_payload_hash(std::string_view row_json) {
  // Hashes the text exactly as given, so equal rows give equal hashes only if the caller writes
  // them the same way.
  return sync::length_framed_sha256_hex(row_json);
}

sync::ProjectionValueType projection_value_type(const json::Value* value) noexcept {
  using T = sync::ProjectionValueType;
  // An absent member is Missing, while a member holding JSON null is Null.
  if (value == nullptr) return T::Missing;
  switch (value->kind()) {
    case json::Kind::Null: return T::Null;
    case json::Kind::Bool: return T::Boolean;
    case json::Kind::Number: return T::Number;
    case json::Kind::String: return T::String;
    case json::Kind::Array: return T::Array;
    case json::Kind::Object: return T::Object;
  }
  return T::Missing;
}

}  // namespace qv::customers
