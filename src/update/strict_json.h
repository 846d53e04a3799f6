#pragma once
// Strict reading of the updater's JSON inputs: built-in settings, server
// answers and state files. A document is accepted only when it parses with
// no repeated member name and no data after the value; an object reader then
// refuses a missing member, a member of the wrong type and, unless told to
// skip them, a member it does not know.
//
// The reader collects its first failure and hands out placeholder values
// after it, so a record is read as a straight list of calls and judged once
// by `finish`:
//
//   strict::ObjectReader r(value);
//   Thing t{.name = r.text("name"), .size = r.u64("size")};
//   if (!r.finish()) return fail;
//
// Pure; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv::update::strict {

struct ReadError {
  std::string message;  // for developers: names the member, never holds input values
};

inline constexpr std::size_t kDefaultMaxDepth = 128;

// The whole text as one JSON value. Refuses syntax errors, invalid UTF-8,
// repeated member names, nesting deeper than `max_depth` and trailing data.
std::expected<json::Value, ReadError> parse(std::string_view text,
                                            std::size_t max_depth = kDefaultMaxDepth);

// What an object reader does with members no getter asked for.
enum class UnknownMembers : std::uint8_t { Refuse, Skip };

// Reads the members of one object. Every getter names a member once; asking
// for the same name twice is a programming error. A value that is not an
// object fails at construction. `value` must outlive the reader.
class ObjectReader {
 public:
  explicit ObjectReader(const json::Value& value,
                        UnknownMembers unknown = UnknownMembers::Refuse);

  // Required members.
  std::string text(std::string_view name);
  bool boolean(std::string_view name);
  std::uint64_t u64(std::string_view name);
  std::uint8_t u8(std::string_view name);
  std::vector<std::string> text_list(std::string_view name);
  // The member's object or list value; nullptr (and a failure) when it is
  // absent or of another kind.
  const json::Value* object(std::string_view name);
  const json::Array* list(std::string_view name);

  // Members that must be present but may be null.
  std::optional<std::string> nullable_text(std::string_view name);
  std::optional<std::uint64_t> nullable_u64(std::string_view name);

  // Members that may be absent or null.
  std::optional<std::string> optional_text(std::string_view name);
  std::optional<std::uint64_t> optional_u64(std::string_view name);

  // Marks a failure found by the caller (a nested record that did not read).
  void fail(std::string message);

  bool ok() const noexcept { return !error_; }
  // The first failure, or a member that no getter asked for (when refused).
  std::expected<void, ReadError> finish() const;

 private:
  const json::Value* member(std::string_view name, bool required);
  const json::Value* typed(std::string_view name, json::Kind kind, bool required, bool nullable);

  const json::Object* object_ = nullptr;
  UnknownMembers unknown_;
  std::vector<std::string> asked_;
  std::optional<ReadError> error_;
};

// A JSON number text that is a plain unsigned decimal integer within
// `max`: no sign, fraction or exponent.
std::optional<std::uint64_t> unsigned_number(const json::Value& value,
                                             std::uint64_t max = UINT64_MAX) noexcept;

}  // namespace qv::update::strict
