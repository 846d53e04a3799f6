/*
 * Turns JSON text into a value and reads objects from it member by member, keeping the first
 * failure instead of stopping at it. The scalar, object and list getters go through `typed`, which
 * checks the kind, and `typed` goes through `member`, which notes the name and looks it up. After
 * a failure the getters still return empty or zero values, so nothing read counts until `finish`
 * has succeeded. `finish` compares the object with the noted names and therefore has to come after
 * the last getter.
 */
#include "update/strict_json.h"

#include <algorithm>
#include <cassert>
#include <charconv>

#include <fmt/format.h>

namespace qv::update::strict {

std::expected<json::Value, ReadError> parse(std::string_view text, std::size_t max_depth) {
  json::ParseOptions options;
  options.max_depth = max_depth;
  // The reader looks a name up with a single `find` and would see just one of several values, so
  // repeats have to be refused at parse time.
  options.reject_duplicate_names = true;
  auto value = json::parse(text, options);
  if (!value) return std::unexpected(ReadError{value.error().message});
  return std::move(*value);
}

std::optional<std::uint64_t> unsigned_number(const json::Value& value, std::uint64_t max) noexcept {
  if (!value.is_number()) return std::nullopt;
  // Works on the digits as text, so large values are not rounded through a double. The digit check
  // turns away "-1", "1.0" and "1e3".
  const std::string_view digits = value.number_text();
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // 18446744073709551616 is one too large for 64 bits and comes back as an error in `ec`; 256 with
  // a `max` of 255 converts and is stopped by the last test.
  if (ec != std::errc{} || end != digits.data() + digits.size() || n > max) return std::nullopt;
  return n;
}

ObjectReader::ObjectReader(const json::Value& value, UnknownMembers unknown) : unknown_(unknown) {
  if (value.is_object()) {
    // Points into the caller's value without copying. For anything but an object the pointer stays
    // null and `member` returns nullptr for each name.
    object_ = &value.as_object();
  } else {
    fail(fmt::format("expected an object, found {}", json::kind_name(value.kind())));
  }
}

void ObjectReader::fail(std::string message) {
  // Later failures are dropped, so the message reported is the earliest one.
  if (!error_) error_ = ReadError{std::move(message)};
}

const json::Value* ObjectReader::member(std::string_view name, bool required) {
  assert(std::find(asked_.begin(), asked_.end(), name) == asked_.end());
  // Noted before the lookup, so a name counts as known even when its member turns out to have the
  // wrong kind.
  asked_.emplace_back(name);
  if (!object_) return nullptr;
  const json::Value* found = object_->find(name);
  if (!found && required) fail(fmt::format("member \"{}\" is missing", name));
  return found;
}

const json::Value* ObjectReader::typed(std::string_view name, json::Kind kind, bool required,
                                       bool nullable) {
  const json::Value* found = member(name, required);
  if (!found) return nullptr;
  // Has to precede the kind check, which would report an allowed null as a mismatch. A nullptr
  // result can thus mean absent, null or failed; `error_` tells them apart.
  if (found->is_null() && nullable) return nullptr;
  if (found->kind() != kind) {
    fail(fmt::format("member \"{}\" is {}, expected {}", name, json::kind_name(found->kind()),
                     json::kind_name(kind)));
    return nullptr;
  }
  return found;
}

std::string ObjectReader::text(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::String, true, false);
  return v ? std::string(v->as_string()) : std::string();
}

bool ObjectReader::boolean(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::Bool, true, false);
  return v && v->as_bool();
}

std::uint64_t ObjectReader::u64(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::Number, true, false);
  if (!v) return 0;
  const auto n = unsigned_number(*v);
  // The kind was right, so this reports a sign, fraction, exponent or overflow.
  if (!n) fail(fmt::format("member \"{}\" is not an unsigned 64-bit integer", name));
  return n.value_or(0);
}

std::uint8_t ObjectReader::u8(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::Number, true, false);
  if (!v) return 0;
  // The limit makes the narrowing cast below lossless: 255 passes, 256 fails.
  const auto n = unsigned_number(*v, UINT8_MAX);
  if (!n) fail(fmt::format("member \"{}\" is not an unsigned 8-bit integer", name));
  return static_cast<std::uint8_t>(n.value_or(0));
}

std::vector<std::string> ObjectReader::text_list(std::string_view name) {
  std::vector<std::string> out;
  const json::Array* items = list(name);
  if (!items) return out;
  out.reserve(items->size());
  for (const json::Value& item : *items) {
    if (!item.is_string()) {
      fail(fmt::format("member \"{}\" holds a {}, expected strings", name,
                       json::kind_name(item.kind())));
      // One wrong item discards the strings gathered so far; no partial list gets out.
      return {};
    }
    out.emplace_back(item.as_string());
  }
  return out;
}

const json::Value* ObjectReader::object(std::string_view name) {
  return typed(name, json::Kind::Object, true, false);
}

const json::Array* ObjectReader::list(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::Array, true, false);
  return v ? &v->as_array() : nullptr;
}

std::optional<std::string> ObjectReader::nullable_text(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::String, true, true);
  // Both a null member and a failed read end here; `finish` separates the two.
  if (!v) return std::nullopt;
  return std::string(v->as_string());
}

std::optional<std::uint64_t> ObjectReader::nullable_u64(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::Number, true, true);
  if (!v) return std::nullopt;
  const auto n = unsigned_number(*v);
  if (!n) fail(fmt::format("member \"{}\" is not an unsigned 64-bit integer", name));
  return n;
}

std::optional<std::string> ObjectReader::optional_text(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::String, false, true);
  if (!v) return std::nullopt;
  return std::string(v->as_string());
}

std::optional<std::uint64_t> ObjectReader::optional_u64(std::string_view name) {
  const json::Value* v = typed(name, json::Kind::Number, false, true);
  if (!v) return std::nullopt;
  const auto n = unsigned_number(*v);
  if (!n) fail(fmt::format("member \"{}\" is not an unsigned 64-bit integer", name));
  return n;
}

std::expected<void, ReadError> ObjectReader::finish() const {
  if (error_) return std::unexpected(*error_);
  if (unknown_ == UnknownMembers::Refuse && object_) {
    for (const auto& [name, value] : *object_) {
      // The message leaves the name out because it comes from the input.
      if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) {
        return std::unexpected(ReadError{"an unknown member is present"});
      }
    }
  }
  return {};
}

}  // namespace qv::update::strict
