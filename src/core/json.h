#pragma once
// The program's one JSON value type.
//
// - Numbers keep their exact wire text: ids of 20 digits and decimals never
//   pass through a double. `Value::number_text()` is that text.
// - Objects keep their members sorted in byte order of their names; a name
//   repeated in the input keeps its last value (strict parsing refuses it).
// - `write_canonical` is the single canonical writer: compact, members in
//   byte order, numbers exactly as received. Record keys of content-hashed
//   records depend on its bytes, so nothing else may produce canonical text.
// - `Writer` writes answers for the page with members in the order the code
//   gives them.
//
// - Strings, numbers and member names are `Text`s and read as
//   std::string_view: views of the value's own bytes, valid while it lives
//   unchanged.
//
// Thread-safety: values are plain data; a const Value may be read from many
// threads at once.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <iosfwd>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::json {

class Value;
namespace detail {
class ValueBuilder;
}

// The text of a string, a number or a member name. Up to 23 bytes live in
// place and longer texts on the heap, so the names, ids and short values
// that make up most documents cost no allocation. Reads as a
// std::string_view; the bytes are always followed by a NUL.
class Text {
 public:
  Text() noexcept { set_inline_size(0); }
  Text(std::string_view s) { assign(s.data(), s.size()); }
  Text(const char* s) : Text(std::string_view(s)) {}
  Text(const std::string& s) : Text(std::string_view(s)) {}
  Text(const Text& other) {
    const std::string_view bytes = other.view();
    assign(bytes.data(), bytes.size());
  }
  Text(Text&& other) noexcept { take(other); }
  Text& operator=(const Text& other) {
    if (this != &other) *this = Text(other);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~Text() { release(); }

  std::string_view view() const noexcept {
    if (!on_heap()) return {raw_, kInline - static_cast<unsigned char>(raw_[kTag])};
    const char* p;
    std::size_t n;
    std::memcpy(&p, raw_, sizeof p);
    std::memcpy(&n, raw_ + sizeof p, sizeof n);
    return {p, n};
  }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* c_str() const noexcept { return data(); }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  explicit operator std::string() const { return str(); }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }

 private:
  friend class detail::ValueBuilder;  // the parser fills texts from its buffer

  // In place, the last byte holds kInline - size, which is the NUL when the
  // text fills the place. On the heap it holds kHeap, and the first bytes a
  // pointer and a size.
  static constexpr std::size_t kBytes = 24;
  static constexpr std::size_t kTag = kBytes - 1;
  static constexpr std::size_t kInline = kBytes - 1;  // most bytes in place
  static constexpr unsigned char kHeap = 0xFF;

  bool on_heap() const noexcept { return static_cast<unsigned char>(raw_[kTag]) == kHeap; }
  void set_inline_size(std::size_t n) noexcept {
    raw_[n] = '\0';
    raw_[kTag] = static_cast<char>(kInline - n);
  }
  void assign(const char* s, std::size_t n) {
    if (n <= kInline) {
      std::memcpy(raw_, s, n);
      set_inline_size(n);
    } else {
      assign_heap(s, n);
    }
  }
  // For sources that may be read kBytes past `s`: one fixed-size copy.
  void assign_padded(const char* s, std::size_t n) {
    if (n <= kInline) {
      std::memcpy(raw_, s, kBytes);
      set_inline_size(n);
    } else {
      assign_heap(s, n);
    }
  }
  void assign_heap(const char* s, std::size_t n);
  // Nothing points into a Text, so its bytes move as they are.
  void take(Text& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.set_inline_size(0);
  }
  void release() noexcept {
    if (on_heap()) ::operator delete(const_cast<char*>(view().data()));
  }

  alignas(char*) char raw_[kBytes];
};

std::ostream& operator<<(std::ostream& os, const Text& text);

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

std::string_view kind_name(Kind kind);  // "null", "boolean", "number", ...

using Array = std::vector<Value>;

// Members sorted by name (byte order), names unique.
class Object {
 public:
  using Member = std::pair<Text, Value>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);  // later duplicates win

  // nullptr when absent.
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Inserts or replaces; keeps the order.
  Value& set(Text name, Value value);
  bool erase(std::string_view name);

  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }
  iterator begin() { return members_.begin(); }
  iterator end() { return members_.end(); }

  // For builders that already hold members in byte order with unique names
  // (the parser): adopts them without re-sorting. Precondition checked in
  // debug builds only.
  static Object from_sorted_unique(std::vector<Member> members);
  // Sorts stably by name and keeps the last of each repeated name.
  static Object from_unsorted(std::vector<Member> members);

  bool operator==(const Object& other) const;

 private:
  std::vector<Member> members_;
};

struct NumberTag {};

class Value {
 public:
  Value() noexcept : kind_(Kind::Null) {}
  Value(std::nullptr_t) noexcept : kind_(Kind::Null) {}
  Value(bool b) noexcept : kind_(Kind::Bool), bool_(b) {}
  Value(std::string s) : kind_(Kind::String), text_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), text_(s) {}
  Value(const char* s) : kind_(Kind::String), text_(s) {}
  Value(Array a);
  Value(Object o);
  // Integers become numbers written in plain decimal.
  Value(int v) : Value(static_cast<std::int64_t>(v)) {}
  Value(std::int64_t v);
  Value(std::uint64_t v);
  Value(unsigned v) : Value(static_cast<std::uint64_t>(v)) {}

  // A number from its wire text. The text must be a JSON number (checked,
  // returns nullopt otherwise).
  static std::optional<Value> number(std::string_view text);
  // Unchecked variant for callers that validated the text already.
  static Value number_unchecked(std::string text);

  Value(const Value& other);
  Value(Value&& other) noexcept { take(other); }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { destroy(); }

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_number() const noexcept { return kind_ == Kind::Number; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }

  // Accessors; calling one for the wrong kind is a programming error
  // (asserted; returns a static empty value in release builds).
  bool as_bool() const noexcept;
  std::string_view as_string() const noexcept;    // String
  std::string_view number_text() const noexcept;  // Number: the wire text
  const Array& as_array() const noexcept;
  Array& as_array() noexcept;
  const Object& as_object() const noexcept;
  Object& as_object() noexcept;

  // Object member lookup; nullptr when this is not an object or the member
  // is absent.
  const Value* find(std::string_view name) const noexcept;

  // Structural equality; numbers compare by text.
  bool operator==(const Value& other) const;

 private:
  friend class detail::ValueBuilder;  // the parser builds values in place

  // Ends the lifetime of the active member; leaves Null.
  void destroy() noexcept {
    switch (kind_) {
      case Kind::String:
      case Kind::Number: text_.~Text(); break;
      case Kind::Array: array_.~Array(); break;
      case Kind::Object: object_.~Object(); break;
      default: break;
    }
    kind_ = Kind::Null;
  }
  // Moves other's content into this value, which holds nothing (Null or
  // just destroyed); `other` is left Null.
  void take(Value& other) noexcept;

  Kind kind_;
  bool bool_ = false;
  // The member named by kind_ is alive; none for Null and Bool.
  union {
    Text text_;  // String, Number
    Array array_;
    Object object_;
  };
};

inline void Value::take(Value& other) noexcept {
  kind_ = other.kind_;
  bool_ = other.bool_;
  switch (kind_) {
    case Kind::String:
    case Kind::Number: ::new (&text_) Text(std::move(other.text_)); break;
    case Kind::Array: ::new (&array_) Array(std::move(other.array_)); break;
    case Kind::Object: ::new (&object_) Object(std::move(other.object_)); break;
    default: break;
  }
  other.destroy();
}

// ---------------------------------------------------------------- parsing

// Hard bound on ParseOptions::max_depth that keeps recursion off the end of
// the stack.
inline constexpr std::size_t kMaxDepthCeiling = 1024;

struct ParseOptions {
  // Deepest nesting of arrays and objects accepted; deeper input is an error.
  // `[]` has depth 1. The parser recurses once per level, so values above
  // kMaxDepthCeiling are treated as that ceiling.
  std::size_t max_depth = 128;
  // Refuse an object that repeats a member name.
  bool reject_duplicate_names = false;
};

enum class ParseErrorCode : std::uint8_t {
  Syntax,         // not JSON
  Utf8,           // invalid UTF-8
  DepthExceeded,  // nesting beyond ParseOptions::max_depth
  DuplicateName,  // strict mode only
  TooLarge,       // input beyond what the parser can take
};

struct ParseError {
  ParseErrorCode code;
  std::string message;  // for developers; never contains the input
};

// Callable from any thread; each thread keeps its own parser buffers.
std::expected<Value, ParseError> parse(std::string_view text,
                                       const ParseOptions& options = {});

// The member names that `text` repeats in one object, which a parsed Value
// cannot show: the object is the one reached from the root by `path`, each
// step a member name followed to its last occurrence (the one a parsed Value
// keeps). The names come unescaped, in byte order, each once; none when the
// path leads to no object. Meant for text that parse() accepted already;
// other text gives a Syntax error.
std::expected<std::vector<std::string>, ParseError> repeated_member_names(
    std::string_view text, std::span<const std::string_view> path);

// True when `text` is a JSON number token (RFC 8259 grammar).
bool is_number_text(std::string_view text) noexcept;

// ---------------------------------------------------------------- writing

// Compact canonical text: members in byte order, no white space, numbers as
// received, escapes for '"', '\\', \b \t \n \f \r and \u00XX (lowercase hex)
// for other characters below U+0020; everything else as UTF-8.
std::string write_canonical(const Value& value);
void write_canonical(const Value& value, std::string& out);

// The shortest text that reads back as `value` (a double the page reads as a
// JSON number): whole values below 1e16 end in ".0", values from 1e16 up or
// below 1e-5 take an exponent ("1e16", "1.5e-7"), the rest are plain
// decimals. `value` must be finite.
std::string shortest_double_text(double value);

// Appends a JSON string literal with the canonical escapes.
void write_string_literal(std::string_view text, std::string& out);

// Streaming writer for answers whose member order the code chooses.
//   Writer w; w.begin_object(); w.key("code"); w.string("x"); w.end_object();
// Misuse (a value where a key is due, unbalanced ends) is a programming error.
class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& null();
  Writer& boolean(bool b);
  Writer& string(std::string_view s);
  Writer& integer(std::int64_t v);
  Writer& unsigned_integer(std::uint64_t v);
  Writer& number_text(std::string_view text);  // trusted number text
  Writer& value(const Value& v);               // written canonically
  Writer& raw(std::string_view json_text);     // already valid JSON

  // Shorthands: key followed by a value.
  Writer& member(std::string_view name, std::string_view s) { return key(name).string(s); }
  Writer& member(std::string_view name, const char* s) { return key(name).string(s); }
  Writer& member(std::string_view name, const std::string& s) { return key(name).string(s); }
  Writer& member(std::string_view name, bool b) { return key(name).boolean(b); }
  Writer& member(std::string_view name, std::int64_t v) { return key(name).integer(v); }
  Writer& member(std::string_view name, int v) { return key(name).integer(v); }
  Writer& member(std::string_view name, std::uint64_t v) { return key(name).unsigned_integer(v); }
  Writer& member(std::string_view name, const Value& v) { return key(name).value(v); }
  Writer& member_null(std::string_view name) { return key(name).null(); }

  // The member with the value, or null when there is none: an absent value
  // is still written, so readers always find every member.
  template <class T>
  Writer& optional_member(std::string_view name, const std::optional<T>& v) {
    return v ? member(name, *v) : member_null(name);
  }
  // A value too rich for `member`: `write(*this, *v)` writes it, and null
  // stands in when there is none.
  template <class T, class WriteFn>
  Writer& optional_value(const std::optional<T>& v, WriteFn&& write) {
    if (!v) return null();
    write(*this, *v);
    return *this;
  }

  // Room for an answer whose size is known roughly, so a large one is not
  // copied each time it outgrows its buffer.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct Frame {
    bool object;  // else array
    bool first;   // nothing written in it yet
  };
  void before_value();
  std::string out_;
  std::vector<Frame> frames_;  // open containers, innermost last
  bool after_key_ = false;
};

}  // namespace qv::json
