#include "contract/request_records.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/expected.h"
#include "core/text.h"

namespace qv::sync {
namespace {

using ReadStatus = std::expected<void, std::string>;

enum class Presence : std::uint8_t {
  Required,   // absent: refused
  Optional,   // absent or null: not given; the array form still needs its element
  Defaulted,  // absent: the member's initializer; may be left off the array's end
  DefaultedOrNull,  // as Defaulted, and null also takes the initializer
};

bool takes_default(Presence presence) noexcept {
  return presence == Presence::Defaulted || presence == Presence::DefaultedOrNull;
}

enum class UnknownKeys : std::uint8_t { Ignore, Refuse };
// How a record treats a key of its own that the page's text gives twice.
enum class RepeatedKeys : std::uint8_t { KeepLast, Refuse };

template <class R>
struct FieldSpec {
  std::string_view key;
  Presence presence;
  ReadStatus (*read)(const json::Value& value, R& record);
};

template <class R>
struct RecordSpec {
  std::string_view name;
  UnknownKeys unknown_keys;
  RepeatedKeys repeated_keys;
  std::span<const FieldSpec<R>> fields;
};

template <class R>
struct RecordTraits;  // one specialization per record, generated below

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

template <class T>
concept Record = requires { T::kName; };

// ------------------------------------------------------------ messages

// Found strings are quoted with their quotes, backslashes and control
// characters escaped, so a message never carries raw control bytes.
void append_quoted(std::string_view s, std::string& out) {
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> cp = text::decode_next(s, pos);
    if (!cp) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      pos = start + 1;
      continue;
    }
    switch (*cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (text::is_control(*cp)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(*cp));
        } else {
          out.append(s.substr(start, pos - start));
        }
    }
  }
  out += '"';
}

std::string found_text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case json::Kind::Number: return "number";
    case json::Kind::String: {
      std::string out = "string ";
      append_quoted(value.as_string(), out);
      return out;
    }
    case json::Kind::Array: return "sequence";
    case json::Kind::Object: return "map";
  }
  return "value";
}

std::string type_error(const json::Value& found, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", found_text(found), wanted);
}

std::string invalid_number() { return "invalid number"; }

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <class Names>
std::string one_of(const Names& names) {
  std::string out;
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  if (names.size() > 2) out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
  }
  return out;
}

template <class R>
std::string unknown_field(std::string_view key, std::span<const FieldSpec<R>> fields) {
  if (fields.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  std::vector<std::string_view> keys;
  keys.reserve(fields.size());
  for (const FieldSpec<R>& f : fields) keys.push_back(f.key);
  return fmt::format("unknown field `{}`, expected {}", key, one_of(keys));
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> variants) {
  return fmt::format("unknown variant `{}`, expected {}", text, one_of(variants));
}

// ------------------------------------------------------------ value kinds

template <class R>
std::expected<R, std::string> read_record(const json::Value& value, std::span<const std::string> repeated_keys);

template <class E>
constexpr std::span<const std::string_view> enum_texts() {
  if constexpr (std::is_same_v<E, SyncTrigger>) return kSyncTriggerTexts;
  else if constexpr (std::is_same_v<E, CaptureStatus>) return kCaptureStatusTexts;
  else if constexpr (std::is_same_v<E, ExportFormat>) return kExportFormatTexts;
  else static_assert(sizeof(E) == 0, "no texts for this enumeration");
}

template <class E>
ReadStatus read_enum_text(std::string_view text, E& out) {
  const std::span<const std::string_view> texts = enum_texts<E>();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) {
      out = static_cast<E>(i);
      return {};
    }
  }
  return std::unexpected(unknown_variant(text, texts));
}

// An enumeration is its text, or an object whose single member is named by
// the text and holds null.
template <class E>
ReadStatus read_enum(const json::Value& value, E& out) {
  if (value.is_string()) return read_enum_text(value.as_string(), out);
  if (!value.is_object()) return std::unexpected(type_error(value, "string or map"));
  const json::Object& object = value.as_object();
  if (object.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
  const auto& [name, inner] = *object.begin();
  QV_TRY_VOID(read_enum_text(name, out));
  if (!inner.is_null()) return std::unexpected(type_error(inner, "unit"));
  return {};
}

// Counts and whole numbers are judged by their written text: no fraction, no
// exponent, and within range.
ReadStatus read_u32(const json::Value& value, std::uint32_t& out) {
  if (!value.is_number()) return std::unexpected(type_error(value, "u32"));
  const std::string_view t = value.number_text();
  if (!text::all_ascii_digits(t)) return std::unexpected(invalid_number());
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::unexpected(invalid_number());
  return {};
}

ReadStatus read_i64(const json::Value& value, std::int64_t& out) {
  if (!value.is_number()) return std::unexpected(type_error(value, "i64"));
  const std::string_view t = value.number_text();
  const std::string_view digits = std::string_view(t).substr(!t.empty() && t.front() == '-' ? 1 : 0);
  if (!text::all_ascii_digits(digits)) return std::unexpected(invalid_number());
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::unexpected(invalid_number());
  return {};
}

ReadStatus read_f64(const json::Value& value, double& out) {
  if (!value.is_number()) return std::unexpected(type_error(value, "f64"));
  const std::string_view t = value.number_text();
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::unexpected(invalid_number());
  return {};
}

template <class T>
std::string wanted_text() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else if constexpr (kIsVector<T>) return "a sequence";
  else if constexpr (std::is_same_v<T, TextMap> || std::is_same_v<T, json::Object>) return "a map";
  else if constexpr (Record<T>) return fmt::format("struct {}", T::kName);
  else static_assert(sizeof(T) == 0, "no wanted text for this kind");
}

template <class T>
ReadStatus read_value(const json::Value& value, T& out) {
  if constexpr (kIsOptional<T>) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    return read_value(value, out.emplace());
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return std::unexpected(type_error(value, wanted_text<T>()));
    out = value.as_string();
    return {};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_bool()) return std::unexpected(type_error(value, wanted_text<T>()));
    out = value.as_bool();
    return {};
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_u32(value, out);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_i64(value, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(value, out);
  } else if constexpr (std::is_enum_v<T>) {
    return read_enum(value, out);
  } else if constexpr (kIsVector<T>) {
    if (!value.is_array()) return std::unexpected(type_error(value, wanted_text<T>()));
    const json::Array& items = value.as_array();
    out.clear();
    out.reserve(items.size());
    for (const json::Value& item : items) QV_TRY_VOID(read_value(item, out.emplace_back()));
    return {};
  } else if constexpr (std::is_same_v<T, TextMap>) {
    if (!value.is_object()) return std::unexpected(type_error(value, wanted_text<T>()));
    out.clear();
    for (const auto& [name, item] : value.as_object()) {
      std::string text;
      QV_TRY_VOID(read_value(item, text));
      out.emplace_hint(out.end(), name, std::move(text));
    }
    return {};
  } else if constexpr (std::is_same_v<T, json::Object>) {
    if (!value.is_object()) return std::unexpected(type_error(value, wanted_text<T>()));
    out = value.as_object();
    return {};
  } else if constexpr (Record<T>) {
    // A nested record's repeats are not known: its value keeps the later.
    QV_TRY(out, read_record<T>(value, {}));
    return {};
  } else {
    static_assert(sizeof(T) == 0, "no reader for this kind");
  }
}

template <class R, auto Member>
ReadStatus read_member(const json::Value& value, R& record) {
  return read_value(value, record.*Member);
}

template <class P>
struct MemberType;
template <class C, class T>
struct MemberType<T C::*> {
  using type = T;
};

template <class R, auto Member, Presence P>
consteval FieldSpec<R> make_field(std::string_view key) {
  using T = typename MemberType<decltype(Member)>::type;
  static_assert((P == Presence::Optional) == kIsOptional<T>,
                "optional keys are exactly the std::optional members");
  return FieldSpec<R>{key, P, &read_member<R, Member>};
}

// ------------------------------------------------------------ records

template <class R>
std::expected<R, std::string> read_object(const RecordSpec<R>& spec, const json::Object& object,
                                          std::span<const std::string> repeated_keys) {
  R record{};
  std::uint64_t seen = 0;
  // Members come in byte order of their keys, so the first failure reported
  // is that of the smallest key.
  for (const auto& [key, value] : object) {
    std::size_t index = 0;
    while (index < spec.fields.size() && spec.fields[index].key != key) ++index;
    if (index == spec.fields.size()) {
      if (spec.unknown_keys == UnknownKeys::Refuse) return std::unexpected(unknown_field(key, spec.fields));
      continue;
    }
    // The key itself is refused, whatever either of its values holds.
    if (spec.repeated_keys == RepeatedKeys::Refuse && std::ranges::find(repeated_keys, key) != repeated_keys.end())
      return std::unexpected(fmt::format("duplicate field `{}`", spec.fields[index].key));
    seen |= std::uint64_t{1} << index;
    if (value.is_null() && spec.fields[index].presence == Presence::DefaultedOrNull) continue;
    QV_TRY_VOID(spec.fields[index].read(value, record));
  }
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if ((seen & (std::uint64_t{1} << i)) == 0 && spec.fields[i].presence == Presence::Required)
      return std::unexpected(fmt::format("missing field `{}`", spec.fields[i].key));
  }
  return record;
}

template <class R>
std::expected<R, std::string> read_array(const RecordSpec<R>& spec, const json::Array& items) {
  R record{};
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (i >= items.size()) {
      if (takes_default(spec.fields[i].presence)) continue;
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                         items.size(), spec.name, spec.fields.size(),
                                         spec.fields.size() == 1 ? "" : "s"));
    }
    if (items[i].is_null() && spec.fields[i].presence == Presence::DefaultedOrNull) continue;
    QV_TRY_VOID(spec.fields[i].read(items[i], record));
  }
  if (items.size() > spec.fields.size())
    return std::unexpected(
        fmt::format("invalid length {}, expected fewer elements in array", items.size()));
  return record;
}

template <class R>
std::expected<R, std::string> read_record(const json::Value& value, std::span<const std::string> repeated_keys) {
  const RecordSpec<R>& spec = RecordTraits<R>::kSpec;
  if (value.is_object()) return read_object(spec, value.as_object(), repeated_keys);
  if (value.is_array()) return read_array(spec, value.as_array());
  return std::unexpected(type_error(value, wanted_text<R>()));
}

#define QV_SHAPE_BEGIN(shape) \
  template <class R>          \
  constexpr FieldSpec<R> shape##_fields[] = {
#define QV_FIELD(type, member, key, presence, init) make_field<R, &R::member, Presence::presence>(key),
#define QV_SHAPE_END(shape) \
  }                         \
  ;
#define QV_RECORD(name, shape, unknown_keys, repeated_keys)                                        \
  template <>                                                                                       \
  struct RecordTraits<name> {                                                                       \
    static_assert(std::size(shape##_fields<name>) <= 64, "presence is tracked in 64 bits");         \
    static constexpr RecordSpec<name> kSpec{#name, UnknownKeys::unknown_keys,                       \
                                            RepeatedKeys::repeated_keys, shape##_fields<name>};     \
  };
#define QV_PART_RECORD(name, shape, unknown_keys) QV_RECORD(name, shape, unknown_keys, KeepLast)
#include "contract/request_records.def"
#undef QV_SHAPE_BEGIN
#undef QV_FIELD
#undef QV_SHAPE_END
#undef QV_RECORD
#undef QV_PART_RECORD

template <class R>
std::expected<void, std::string> check_record(const json::Value& value, std::span<const std::string> repeated_keys) {
  auto record = read_record<R>(value, repeated_keys);
  if (!record) return std::unexpected(std::move(record).error());
  return {};
}

constexpr RequestRecordInfo kRequestRecords[] = {
#define QV_SHAPE_BEGIN(shape)
#define QV_FIELD(type, member, key, presence, init)
#define QV_SHAPE_END(shape)
#define QV_RECORD(name, shape, unknown_keys, repeated_keys) {#name, &check_record<name>},
#define QV_PART_RECORD(name, shape, unknown_keys)
#include "contract/request_records.def"
#undef QV_SHAPE_BEGIN
#undef QV_FIELD
#undef QV_SHAPE_END
#undef QV_RECORD
#undef QV_PART_RECORD
};

}  // namespace

template <class Record>
std::expected<Record, std::string> read_request(const json::Value& value, std::span<const std::string> repeated_keys) {
  return read_record<Record>(value, repeated_keys);
}

#define QV_SHAPE_BEGIN(shape)
#define QV_FIELD(type, member, key, presence, init)
#define QV_SHAPE_END(shape)
#define QV_RECORD(name, shape, unknown_keys, repeated_keys) \
  template std::expected<name, std::string> read_request<name>(const json::Value&, std::span<const std::string>);
#define QV_PART_RECORD(name, shape, unknown_keys) QV_RECORD(name, shape, unknown_keys, KeepLast)
#include "contract/request_records.def"
#undef QV_SHAPE_BEGIN
#undef QV_FIELD
#undef QV_SHAPE_END
#undef QV_RECORD
#undef QV_PART_RECORD

std::string type_error_message(const json::Value& found, std::string_view wanted) {
  return type_error(found, wanted);
}

std::span<const RequestRecordInfo> request_record_infos() noexcept { return kRequestRecords; }

const RequestRecordInfo* find_request_record(std::string_view name) noexcept {
  for (const RequestRecordInfo& info : kRequestRecords) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

}  // namespace qv::sync
