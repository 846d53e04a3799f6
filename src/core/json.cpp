#include "core/json.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <tuple>

namespace qv::json {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "unknown";
}

// ---------------------------------------------------------------- Object

namespace {

struct MemberLess {
  bool operator()(const Object::Member& m, std::string_view name) const noexcept {
    return std::string_view(m.first) < name;
  }
};

}  // namespace

Object::Object(std::initializer_list<Member> members)
    : Object(from_unsorted(std::vector<Member>(members))) {}

const Value* Object::find(std::string_view name) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), name, MemberLess{});
  if (it == members_.end() || it->first != name) return nullptr;
  return &it->second;
}

Value* Object::find(std::string_view name) {
  return const_cast<Value*>(std::as_const(*this).find(name));
}

Value& Object::set(std::string name, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(name),
                             MemberLess{});
  if (it != members_.end() && it->first == name) {
    it->second = std::move(value);
    return it->second;
  }
  return members_.emplace(it, std::move(name), std::move(value))->second;
}

bool Object::erase(std::string_view name) {
  auto it = std::lower_bound(members_.begin(), members_.end(), name, MemberLess{});
  if (it == members_.end() || it->first != name) return false;
  members_.erase(it);
  return true;
}

Object Object::from_sorted_unique(std::vector<Member> members) {
  assert(std::adjacent_find(members.begin(), members.end(),
                            [](const Member& a, const Member& b) {
                              return !(a.first < b.first);
                            }) == members.end());
  Object o;
  o.members_ = std::move(members);
  return o;
}

Object Object::from_unsorted(std::vector<Member> members) {
  // Stable, so that among equal names the last one given ends up last.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = std::next(it);
    if (next != members.end() && next->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
  Object o;
  o.members_ = std::move(members);
  return o;
}

bool Object::operator==(const Object& other) const { return members_ == other.members_; }

// ---------------------------------------------------------------- Value

namespace {

template <class Int>
std::string integer_text(Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace

Value::Value(Array a) : kind_(Kind::Array), array_(std::move(a)) {}
Value::Value(Object o) : kind_(Kind::Object), object_(std::move(o)) {}
Value::Value(std::int64_t v) : kind_(Kind::Number), text_(integer_text(v)) {}
Value::Value(std::uint64_t v) : kind_(Kind::Number), text_(integer_text(v)) {}

std::optional<Value> Value::number(std::string_view text) {
  if (!is_number_text(text)) return std::nullopt;
  return number_unchecked(std::string(text));
}

Value Value::number_unchecked(std::string text) {
  Value v(std::move(text));
  v.kind_ = Kind::Number;
  return v;
}

Value::Value(const Value& other) : kind_(other.kind_), bool_(other.bool_) {
  switch (kind_) {
    case Kind::String:
    case Kind::Number: ::new (&text_) std::string(other.text_); break;
    case Kind::Array: ::new (&array_) Array(other.array_); break;
    case Kind::Object: ::new (&object_) Object(other.object_); break;
    default: break;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  // `other` may live inside this value (v = std::move(v.as_array()[0])), so
  // take it out before releasing what this value owns.
  Value taken(std::move(other));
  destroy();
  take(taken);
  return *this;
}

namespace {

const std::string& empty_string() {
  static const std::string s;
  return s;
}

}  // namespace

bool Value::as_bool() const noexcept {
  assert(kind_ == Kind::Bool);
  return kind_ == Kind::Bool && bool_;
}

const std::string& Value::as_string() const noexcept {
  assert(kind_ == Kind::String);
  return kind_ == Kind::String ? text_ : empty_string();
}

const std::string& Value::number_text() const noexcept {
  assert(kind_ == Kind::Number);
  return kind_ == Kind::Number ? text_ : empty_string();
}

const Array& Value::as_array() const noexcept {
  assert(kind_ == Kind::Array);
  static const Array empty;
  return kind_ == Kind::Array ? array_ : empty;
}

Array& Value::as_array() noexcept {
  assert(kind_ == Kind::Array);
  if (kind_ == Kind::Array) return array_;
  // Misuse in a release build writes into a throwaway.
  thread_local Array scratch;
  scratch.clear();
  return scratch;
}

const Object& Value::as_object() const noexcept {
  assert(kind_ == Kind::Object);
  static const Object empty;
  return kind_ == Kind::Object ? object_ : empty;
}

Object& Value::as_object() noexcept {
  assert(kind_ == Kind::Object);
  if (kind_ == Kind::Object) return object_;
  // Misuse in a release build writes into a throwaway.
  thread_local Object scratch;
  scratch = Object();
  return scratch;
}

const Value* Value::find(std::string_view name) const noexcept {
  if (kind_ != Kind::Object) return nullptr;
  return object_.find(name);
}

bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return bool_ == other.bool_;
    case Kind::Number:
    case Kind::String: return text_ == other.text_;
    case Kind::Array: return array_ == other.array_;
    case Kind::Object: return object_ == other.object_;
  }
  return false;
}

// ---------------------------------------------------------------- numbers

bool is_number_text(std::string_view t) noexcept {
  const std::size_t n = t.size();
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < n && t[k] >= '0' && t[k] <= '9'; };
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (digit(i)) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

// ---------------------------------------------------------------- parsing

namespace detail {

// Builds values in place, so that the parser moves each one at most once.
// Every target must be Null.
class ValueBuilder {
 public:
  static void set_text(Value& v, Kind kind, std::string_view text) {
    ::new (&v.text_) std::string(text);
    v.kind_ = kind;
  }
  static void set_bool(Value& v, bool b) {
    v.bool_ = b;
    v.kind_ = Kind::Bool;
  }
  static void set_array(Value& v, Array&& items) {
    ::new (&v.array_) Array(std::move(items));
    v.kind_ = Kind::Array;
  }
  static void set_object(Value& v, std::vector<Object::Member>&& sorted_unique) {
    ::new (&v.object_) Object(Object::from_sorted_unique(std::move(sorted_unique)));
    v.kind_ = Kind::Object;
  }
};

}  // namespace detail

namespace {

namespace od = simdjson::ondemand;
using detail::ValueBuilder;

// Inputs above this leave no oversized buffers behind in the thread's
// parser state.
constexpr std::size_t kKeepBuffersUpTo = std::size_t{16} << 20;

// A member name prepared for sorting: its first eight bytes as a big-endian
// number decide most comparisons without a call to memcmp.
struct SortKey {
  std::uint64_t prefix;
  std::string_view name;
  std::uint32_t index;

  // Position breaks ties, which makes the sort stable.
  bool operator<(const SortKey& o) const noexcept {
    if (prefix != o.prefix) return prefix < o.prefix;
    if (const int c = name.compare(o.name); c != 0) return c < 0;
    return index < o.index;
  }
};

std::uint64_t name_prefix(std::string_view name) noexcept {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
  std::uint64_t prefix = 0;
  for (unsigned char b : bytes) prefix = (prefix << 8) | b;
  return prefix;
}

// Per-thread parser state, reused across documents so that a parse does not
// reallocate simdjson's buffers or the builder stacks every time.
struct ParseState {
  ParseState() { reset_parser(); }

  // simdjson counts the document itself as a level and, in debug builds,
  // asserts on its own depth bound; keep that above ours.
  void reset_parser() {
    parser = od::parser();
    // A failure here resurfaces as an error from the next iterate().
    if (parser.allocate(0, kMaxDepthCeiling + 8) != simdjson::SUCCESS) return;
  }

  void release_if_large(std::size_t len) {
    if (len <= kKeepBuffersUpTo) return;
    reset_parser();
    input.reset();
    input_capacity = 0;
    std::vector<Value>().swap(values);
    std::vector<Object::Member>().swap(members);
    std::vector<SortKey>().swap(order);
  }

  od::parser parser;
  std::unique_ptr<char[]> input;
  std::size_t input_capacity = 0;
  std::vector<Value> values;            // elements of the open arrays
  std::vector<Object::Member> members;  // members of the open objects
  std::vector<SortKey> order;           // sort scratch
};

// JSON white space, the only thing simdjson leaves after a scalar token.
std::string_view trim_token(std::string_view token) noexcept {
  std::size_t n = token.size();
  while (n > 0) {
    const char c = token[n - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    --n;
  }
  return token.substr(0, n);
}

// A \u escape of an unpaired surrogate would decode to ED A0..BF xx, which is
// not UTF-8. Raw input bytes were validated already, so only escapes can
// produce it.
bool has_encoded_surrogate(std::string_view s) noexcept {
  const char* p = s.data();
  const char* end = p + s.size();
  while (true) {
    p = static_cast<const char*>(std::memchr(p, '\xED', static_cast<std::size_t>(end - p)));
    if (p == nullptr || end - p < 2) return false;
    if (static_cast<unsigned char>(p[1]) >= 0xA0) return true;
    ++p;
  }
}

ParseErrorCode code_for(simdjson::error_code err) noexcept {
  switch (err) {
    case simdjson::UTF8_ERROR: return ParseErrorCode::Utf8;
    case simdjson::DEPTH_ERROR: return ParseErrorCode::DepthExceeded;
    case simdjson::CAPACITY:
    case simdjson::MEMALLOC: return ParseErrorCode::TooLarge;
    default: return ParseErrorCode::Syntax;
  }
}

class Builder {
 public:
  Builder(ParseState& state, const ParseOptions& options)
      : state_(state),
        max_depth_(std::min(options.max_depth, kMaxDepthCeiling)),
        strict_(options.reject_duplicate_names) {}

  ParseError take_error() { return std::move(error_); }

  bool fail(ParseErrorCode code, std::string message) {
    error_ = ParseError{code, std::move(message)};
    return false;
  }
  bool fail(simdjson::error_code err) { return fail(code_for(err), simdjson::error_message(err)); }

  bool document(od::document& doc, std::string_view input, Value& out) {
    od::json_type type;
    if (auto err = doc.type().get(type)) return fail(err);
    switch (type) {
      case od::json_type::array: {
        if (max_depth_ < 1) return depth_exceeded();
        od::array a;
        if (auto err = doc.get_array().get(a)) return fail(err);
        if (!array(a, 1, out)) return false;
        break;
      }
      case od::json_type::object: {
        if (max_depth_ < 1) return depth_exceeded();
        od::object o;
        if (auto err = doc.get_object().get(o)) return fail(err);
        if (!object(o, 1, out)) return false;
        break;
      }
      case od::json_type::string: {
        std::string_view s;
        if (auto err = doc.get_string().get(s)) return fail(err);
        if (has_encoded_surrogate(s)) return bad_surrogate();
        ValueBuilder::set_text(out, Kind::String, s);
        break;
      }
      default: {
        std::string_view token;
        if (auto err = doc.raw_json_token().get(token)) return fail(err);
        // A lone scalar must be the only token; its raw text then runs to the
        // end of the input.
        if (token.data() + token.size() != input.data() + input.size()) {
          return fail(ParseErrorCode::Syntax, "trailing content");
        }
        return scalar_token(type, token, out);
      }
    }
    // The iterator reports OUT_OF_BOUNDS once every token was consumed.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return fail(ParseErrorCode::Syntax, "trailing content");
    }
    return true;
  }

 private:
  bool depth_exceeded() { return fail(ParseErrorCode::DepthExceeded, "nesting too deep"); }
  bool bad_surrogate() { return fail(ParseErrorCode::Utf8, "unpaired surrogate escape"); }

  // Numbers and literals: the raw token, validated here because simdjson
  // checks number syntax only when it converts a number. The token is left
  // for the enclosing iterator to skip.
  bool scalar_token(od::json_type type, std::string_view token, Value& out) {
    token = trim_token(token);
    switch (type) {
      case od::json_type::number:
        if (!is_number_text(token)) return fail(ParseErrorCode::Syntax, "invalid number");
        ValueBuilder::set_text(out, Kind::Number, token);
        return true;
      case od::json_type::boolean:
        if (token == "true") {
          ValueBuilder::set_bool(out, true);
        } else if (token == "false") {
          ValueBuilder::set_bool(out, false);
        } else {
          return fail(ParseErrorCode::Syntax, "invalid literal");
        }
        return true;
      case od::json_type::null:
        if (token != "null") return fail(ParseErrorCode::Syntax, "invalid literal");
        return true;
      default:
        return fail(ParseErrorCode::Syntax, "unexpected token");
    }
  }

  // Most strings hold no escape: their text is then the raw token between
  // the quotes (stage 1 validated UTF-8 and refused control characters).
  // The token must still be consumed: skipping an unconsumed string that is
  // followed by ':' would take it for a member name.
  bool string(od::value& v, Value& out) {
    const std::string_view token = trim_token(v.raw_json_token());
    if (token.size() >= 2 && token.back() == '"' &&
        std::memchr(token.data(), '\\', token.size()) == nullptr) {
      od::raw_json_string raw;
      if (auto err = v.get_raw_json_string().get(raw)) return fail(err);
      ValueBuilder::set_text(out, Kind::String, token.substr(1, token.size() - 2));
      return true;
    }
    std::string_view s;
    if (auto err = v.get_string().get(s)) return fail(err);
    if (has_encoded_surrogate(s)) return bad_surrogate();
    ValueBuilder::set_text(out, Kind::String, s);
    return true;
  }

  // A member name; unescaped by simdjson only when it holds an escape. Stage 1
  // guarantees the closing quote, so the scan stops inside the input.
  bool member_name(od::field& field, std::string_view& name) {
    const char* begin = reinterpret_cast<const char*>(field.key().raw());
    const char* p = begin;
    while (*p != '"' && *p != '\\') ++p;
    if (*p == '"') {
      name = std::string_view(begin, static_cast<std::size_t>(p - begin));
      return true;
    }
    if (auto err = field.unescaped_key().get(name)) return fail(err);
    if (has_encoded_surrogate(name)) return bad_surrogate();
    return true;
  }

  // Builds `v`, which sits inside a container at `depth`, into `out` (Null).
  // Containers are built into `out` only after their children, so `out` may
  // not live in the builder stacks.
  bool container(od::value& v, od::json_type type, std::size_t depth, Value& out) {
    if (depth + 1 > max_depth_) return depth_exceeded();
    if (type == od::json_type::array) {
      od::array a;
      if (auto err = v.get_array().get(a)) return fail(err);
      return array(a, depth + 1, out);
    }
    od::object o;
    if (auto err = v.get_object().get(o)) return fail(err);
    return object(o, depth + 1, out);
  }

  // Scalars are built straight into their slot in the builder stacks.
  bool scalar(od::value& v, od::json_type type, Value& out) {
    if (type == od::json_type::string) return string(v, out);
    return scalar_token(type, v.raw_json_token(), out);
  }

  static bool is_container(od::json_type type) {
    return type == od::json_type::array || type == od::json_type::object;
  }

  bool array(od::array arr, std::size_t depth, Value& out) {
    auto& values = state_.values;
    const std::size_t mark = values.size();
    for (auto element : arr) {
      od::value v;
      if (auto err = std::move(element).get(v)) return fail(err);
      od::json_type type;
      if (auto err = v.type().get(type)) return fail(err);
      if (is_container(type)) {
        Value nested;
        if (!container(v, type, depth, nested)) return false;
        values.emplace_back(std::move(nested));
      } else if (!scalar(v, type, values.emplace_back())) {
        return false;
      }
    }
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(mark);
    ValueBuilder::set_array(
        out, Array(std::make_move_iterator(first), std::make_move_iterator(values.end())));
    values.erase(first, values.end());
    return true;
  }

  bool object(od::object obj, std::size_t depth, Value& out) {
    auto& members = state_.members;
    const std::size_t mark = members.size();
    for (auto field_result : obj) {
      od::field field;
      if (auto err = std::move(field_result).get(field)) return fail(err);
      std::string_view name;
      if (!member_name(field, name)) return false;
      od::value& v = field.value();
      od::json_type type;
      if (auto err = v.type().get(type)) return fail(err);
      if (is_container(type)) {
        Value nested;
        if (!container(v, type, depth, nested)) return false;
        members.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                             std::forward_as_tuple(std::move(nested)));
      } else {
        auto& member = members.emplace_back(std::piecewise_construct,
                                            std::forward_as_tuple(name), std::forward_as_tuple());
        if (!scalar(v, type, member.second)) return false;
      }
    }
    std::vector<Object::Member> sorted;
    if (!sort_members(mark, sorted)) return false;
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(mark), members.end());
    ValueBuilder::set_object(out, std::move(sorted));
    return true;
  }

  // Moves members[mark..] into `sorted` in byte order of their names, the
  // last of a repeated name winning. Sorting small keys keeps the members
  // themselves from being moved more than once.
  bool sort_members(std::size_t mark, std::vector<Object::Member>& sorted) {
    auto& members = state_.members;
    const std::size_t n = members.size() - mark;
    Object::Member* first = members.data() + mark;

    bool in_order = true;
    for (std::size_t i = 1; i < n && in_order; ++i) {
      in_order = first[i - 1].first < first[i].first;
    }
    if (in_order) {
      sorted.assign(std::make_move_iterator(first), std::make_move_iterator(first + n));
      return true;
    }

    auto& order = state_.order;
    order.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view name = first[i].first;
      order.push_back({name_prefix(name), name, static_cast<std::uint32_t>(i)});
    }
    std::sort(order.begin(), order.end());
    std::size_t unique = n;
    for (std::size_t i = 1; i < n; ++i) {
      if (order[i - 1].name == order[i].name) {
        if (strict_) return fail(ParseErrorCode::DuplicateName, "duplicate member name");
        --unique;
      }
    }
    sorted.reserve(unique);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n && order[i + 1].name == order[i].name) continue;
      sorted.push_back(std::move(first[order[i].index]));
    }
    return true;
  }

  ParseState& state_;
  std::size_t max_depth_;
  bool strict_;
  ParseError error_{ParseErrorCode::Syntax, {}};
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options) {
  thread_local ParseState state;

  if (text.size() > state.parser.max_capacity()) {
    return std::unexpected(ParseError{ParseErrorCode::TooLarge, "document too large"});
  }
  // simdjson reads a little past the end of its input; give it a padded copy.
  const std::size_t need = text.size() + simdjson::SIMDJSON_PADDING;
  if (state.input_capacity < need) {
    state.input = std::make_unique_for_overwrite<char[]>(need);
    state.input_capacity = need;
  }
  if (!text.empty()) std::memcpy(state.input.get(), text.data(), text.size());
  std::memset(state.input.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  const std::string_view input(state.input.get(), text.size());

  std::expected<Value, ParseError> result;
  try {
    Builder builder(state, options);
    od::document doc;
    bool ok;
    if (auto err = state.parser.iterate(input.data(), input.size(), need).get(doc)) {
      ok = builder.fail(err);
    } else {
      ok = builder.document(doc, input, *result);
    }
    if (!ok) result = std::unexpected(builder.take_error());
  } catch (const std::bad_alloc&) {
    // simdjson runs in error-code mode; building the tree is the only thing
    // that can throw, and only when memory runs out.
    result = std::unexpected(ParseError{ParseErrorCode::TooLarge, "out of memory"});
  }
  state.values.clear();
  state.members.clear();
  state.release_if_large(text.size());
  return result;
}

// ---------------------------------------------------------------- writing

namespace {

// 0: copied as is; otherwise the letter after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  return t;
}();

// True when one of the eight bytes in `x` needs an escape: below 0x20, '"'
// or '\\' (exact as a whole-word test).
constexpr bool needs_escape(std::uint64_t x) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHigh;
  return (below_space | has_zero(x ^ (kOnes * '"')) | has_zero(x ^ (kOnes * '\\'))) != 0;
}

// Length of the longest prefix of s[0..n) that is copied as is.
std::size_t plain_run(const char* s, std::size_t n) noexcept {
  std::size_t i = 0;
  for (std::uint64_t x; i + 8 <= n; i += 8) {
    std::memcpy(&x, s + i, 8);
    if (needs_escape(x)) break;
  }
  while (i < n && kEscape[static_cast<unsigned char>(s[i])] == 0) ++i;
  return i;
}

// Writes the escape for `c` (kEscape[c] != 0) at `p`; returns its end.
char* put_escape(char* p, unsigned char c) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  const char esc = kEscape[c];
  *p++ = '\\';
  *p++ = esc;
  if (esc == 'u') {
    *p++ = '0';
    *p++ = '0';
    *p++ = kHex[c >> 4];
    *p++ = kHex[c & 0xF];
  }
  return p;
}

// Appends to a string through a raw pointer: canonical text is mostly short
// pieces, where std::string's checks on every append would dominate. The
// string is cut back to the written length when the sink goes away.
class Sink {
 public:
  explicit Sink(std::string& s) : s_(s), used_(s.size()) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { s_.resize(used_); }

  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }

  void put_string(std::string_view text) {
    const std::size_t n = text.size();
    const char* in = text.data();
    // Invariant: room for the rest of the text and the closing quote.
    char* p = room(n + 2);
    *p++ = '"';
    std::size_t i = 0;
    while (i < n) {
      for (std::uint64_t x; i + 8 <= n; i += 8, p += 8) {
        std::memcpy(&x, in + i, 8);
        if (needs_escape(x)) break;
        std::memcpy(p, &x, 8);
      }
      for (const std::size_t stop = std::min(n, i + 8); i < stop; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (kEscape[c] == 0) {
          *p++ = static_cast<char>(c);
          continue;
        }
        commit(p);
        p = put_escape(room(n - i + 6), c);
      }
    }
    *p++ = '"';
    commit(p);
  }

  void put_value(const Value& v) {
    switch (v.kind()) {
      case Kind::Null: put("null"); return;
      case Kind::Bool: put(v.as_bool() ? std::string_view("true") : "false"); return;
      case Kind::Number: put(v.number_text()); return;
      case Kind::String: put_string(v.as_string()); return;
      case Kind::Array: {
        put('[');
        bool first = true;
        for (const Value& item : v.as_array()) {
          if (!first) put(',');
          first = false;
          put_value(item);
        }
        put(']');
        return;
      }
      case Kind::Object: {
        put('{');
        bool first = true;
        for (const auto& [name, item] : v.as_object()) {
          if (!first) put(',');
          first = false;
          put_string(name);
          put(':');
          put_value(item);
        }
        put('}');
        return;
      }
    }
  }

 private:
  // Room for n more bytes at the write position. Growth is by a bounded
  // step, so that a Writer appending many small values to a long text does
  // not clear a large tail each time; std::string grows its capacity
  // geometrically underneath.
  char* room(std::size_t n) {
    if (s_.size() - used_ < n) s_.resize(used_ + std::max<std::size_t>(n, 1024));
    return s_.data() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - s_.data()); }

  std::string& s_;
  std::size_t used_;
};

}  // namespace

void write_string_literal(std::string_view text, std::string& out) {
  const char* in = text.data();
  std::size_t n = text.size();
  out += '"';
  while (true) {
    const std::size_t run = plain_run(in, n);
    out.append(in, run);
    if (run == n) break;
    char escape[6];
    const char* end = put_escape(escape, static_cast<unsigned char>(in[run]));
    out.append(escape, static_cast<std::size_t>(end - escape));
    in += run + 1;
    n -= run + 1;
  }
  out += '"';
}

void write_canonical(const Value& value, std::string& out) { Sink(out).put_value(value); }

std::string write_canonical(const Value& value) {
  std::string out;
  write_canonical(value, out);
  return out;
}

// ---------------------------------------------------------------- Writer

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value inside an object must follow a key.
  assert(frames_.empty() || !frames_.back().object);
  if (!frames_.empty()) {
    if (!frames_.back().first) out_ += ',';
    frames_.back().first = false;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  frames_.push_back({true, true});
  return *this;
}

Writer& Writer::end_object() {
  assert(!frames_.empty() && frames_.back().object && !after_key_);
  frames_.pop_back();
  out_ += '}';
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  frames_.push_back({false, true});
  return *this;
}

Writer& Writer::end_array() {
  assert(!frames_.empty() && !frames_.back().object);
  frames_.pop_back();
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view name) {
  assert(!frames_.empty() && frames_.back().object && !after_key_);
  if (!frames_.empty()) {
    if (!frames_.back().first) out_ += ',';
    frames_.back().first = false;
  }
  write_string_literal(name, out_);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  write_string_literal(s, out_);
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
  return *this;
}

Writer& Writer::number_text(std::string_view text) {
  assert(is_number_text(text));
  before_value();
  out_ += text;
  return *this;
}

Writer& Writer::value(const Value& v) {
  before_value();
  write_canonical(v, out_);
  return *this;
}

Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

}  // namespace qv::json
