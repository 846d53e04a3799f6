#include "core/json.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qv::json {

// ---------------------------------------------------------------- Text

void Text::assign_heap(const char* s, std::size_t n) {
  char* p = static_cast<char*>(::operator new(n + 1));
  std::memcpy(p, s, n);
  p[n] = '\0';
  std::memcpy(raw_, &p, sizeof p);
  std::memcpy(raw_ + sizeof p, &n, sizeof n);
  raw_[kTag] = static_cast<char>(kHeap);
}

std::ostream& operator<<(std::ostream& os, const Text& text) { return os << text.view(); }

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

Value& Object::set(Text name, Value value) {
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
    case Kind::Number: ::new (&text_) Text(other.text_); break;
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

bool Value::as_bool() const noexcept {
  assert(kind_ == Kind::Bool);
  return kind_ == Kind::Bool && bool_;
}

std::string_view Value::as_string() const noexcept {
  assert(kind_ == Kind::String);
  return kind_ == Kind::String ? text_.view() : std::string_view();
}

std::string_view Value::number_text() const noexcept {
  assert(kind_ == Kind::Number);
  return kind_ == Kind::Number ? text_.view() : std::string_view();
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

namespace {

bool is_digit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// End of the run of ASCII digits at p (at most `end`). Eight bytes at a
// time: ids of twenty digits are the common long numbers.
const char* skip_digits(const char* p, const char* end) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      // A byte is a digit when its high nibble is 3 and adding 6 leaves it
      // there; the high bit of each byte of `bad` marks one that is not.
      const std::uint64_t bad = ((x & (kOnes * 0xF0)) ^ (kOnes * 0x30)) |
                                (((x + kOnes * 0x06) & (kOnes * 0xF0)) ^ (kOnes * 0x30));
      const std::uint64_t marks = (((bad & (kOnes * 0x7F)) + kOnes * 0x7F) | bad) & kHigh;
      if (marks != 0) return p + (std::countr_zero(marks) >> 3);
      p += 8;
    }
  }
  while (p != end && is_digit(*p)) ++p;
  return p;
}

// The RFC 8259 number grammar.
bool number_text_valid(std::string_view t) noexcept {
  const char* p = t.data();
  const char* const end = p + t.size();
  if (p != end && *p == '-') ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    p = skip_digits(p + 1, end);
  } else {
    return false;
  }
  if (p != end && *p == '.') {
    ++p;
    if (p == end || !is_digit(*p)) return false;
    p = skip_digits(p + 1, end);
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    p = skip_digits(p + 1, end);
  }
  return p == end;
}

}  // namespace

bool is_number_text(std::string_view t) noexcept { return number_text_valid(t); }

// ---------------------------------------------------------------- parsing

namespace detail {

// Builds values in place, so that the parser moves each one at most once.
// Every target must be Null.
class ValueBuilder {
 public:
  static void set_text(Value& v, Kind kind, std::string_view text, bool padded) {
    set_text(*::new (&v.text_) Text(), text, padded);
    v.kind_ = kind;
  }
  // `t` is empty; `padded` says the bytes after `text` may be read.
  static void set_text(Text& t, std::string_view text, bool padded) {
    if (padded) {
      t.assign_padded(text.data(), text.size());
    } else {
      t.assign(text.data(), text.size());
    }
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
  static void adopt(Value& v, Value& from) noexcept { v.take(from); }
};

}  // namespace detail

namespace {

namespace od = simdjson::ondemand;
using detail::ValueBuilder;

// Texts are copied out of the padded input a whole Text at a time, and names
// compared a word at a time, reading past their end into the padding.
static_assert(simdjson::SIMDJSON_PADDING >= sizeof(Text) && sizeof(Text) >= 8);

// Inputs above this leave no oversized buffers behind in the thread's
// parser state.
constexpr std::size_t kKeepBuffersUpTo = std::size_t{16} << 20;

// A value read from the input before its container knows how many it holds.
// Scalars wait as views of their text, so that each is built once, straight
// into its final slot; containers are built already and wait in
// ParseState::nested. Views point into the padded input or into simdjson's
// string buffer, both alive until the parse returns.
struct Pending {
  std::string_view name;  // member name; unused for array elements
  std::string_view text;  // String, Number
  std::uint32_t nested;   // Array, Object: index into ParseState::nested
  Kind kind;
  bool flag;  // Bool
};

// A stack of trivially copyable entries, kept across parses, whose push is
// small enough to inline.
template <class T>
class ScratchStack {
 public:
  std::size_t size() const noexcept { return size_; }
  T* data() noexcept { return data_.get(); }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  // A zeroed entry on top.
  T& push() {
    if (size_ == capacity_) grow();
    T* slot = data_.get() + size_++;
    *slot = T{};
    return *slot;
  }
  void truncate(std::size_t n) noexcept { size_ = n; }
  void clear() noexcept { size_ = 0; }
  void release() noexcept {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  [[gnu::noinline]] void grow() {
    const std::size_t capacity = std::max<std::size_t>(256, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A member name for sorting: its first eight bytes as a big-endian number
// decide most comparisons without a call to memcmp. The name itself is
// looked up by index only on a tie.
struct SortKey {
  std::uint64_t prefix;
  std::uint32_t index;
};

// Reads the first eight bytes of `name` (zeros past its end) as a big-endian
// number, which orders like the bytes. Names inside the padded input are
// read with one load: at least the padding follows them.
std::uint64_t name_prefix(std::string_view name, bool in_input) noexcept {
  const std::size_t n = name.size();
  std::uint64_t word = 0;
  if (n >= 8 || in_input) {
    std::memcpy(&word, name.data(), 8);
  } else {
    char bytes[8] = {};
    std::memcpy(bytes, name.data(), n);
    std::memcpy(&word, bytes, 8);
  }
  if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
  if (n < 8) word &= n == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - n));
  return word;
}

// Byte equality of two names of the same length, eight bytes at a time;
// both must lie inside the padded input, which lets the last load run past
// their end.
bool same_input_bytes(const char* a, const char* b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    std::uint64_t diff = x ^ y;
    // Only the bytes before the end count: the low ones of a little-endian
    // load.
    if (n - i < 8) diff &= (std::uint64_t{1} << (8 * (n - i))) - 1;
    if (diff != 0) return false;
  }
  return true;
}

// Member orders found by sorting, by shape (the names in the order read).
// The objects of a page mostly repeat a few shapes; comparing the names with
// those of the last object of the same look is cheaper than sorting again.
// Names are views into the padded input, so the cache lives for one parse.
struct ShapeCache {
  static constexpr int kSlotBits = 6;  // slots are picked by the top bits of a hash
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // Bound on the names kept per parse, so that a document of many shapes
  // does not copy every name it sorts.
  static constexpr std::size_t kMaxNames = 8192;

  struct Slot {
    std::uint32_t count = 0;  // members as read; 0 for an empty slot
    std::uint32_t kept = 0;   // members after dropping repeated names
    std::uint32_t names = 0;  // offset of `count` names in `names`
    std::uint32_t order = 0;  // offset of `kept` positions in `order`
  };

  void clear() {
    if (names.empty()) return;
    slots.fill(Slot{});
    names.clear();
    order.clear();
  }

  std::array<Slot, kSlots> slots{};
  std::vector<std::string_view> names;
  std::vector<std::uint32_t> order;  // positions, as read, in sorted order
};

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

  void clear() {
    pending.clear();
    nested.clear();
    shapes.clear();
  }

  void release_if_large(std::size_t len) {
    if (len <= kKeepBuffersUpTo) return;
    reset_parser();
    input.reset();
    input_capacity = 0;
    pending.release();
    std::vector<Value>().swap(nested);
    std::vector<SortKey>().swap(order);
    shapes = ShapeCache();
  }

  od::parser parser;
  std::unique_ptr<char[]> input;
  std::size_t input_capacity = 0;
  ScratchStack<Pending> pending;  // children of the open containers
  std::vector<Value> nested;     // finished containers not yet placed
  std::vector<SortKey> order;    // sort scratch
  ShapeCache shapes;
};

// The first backslash in [from, end), or end.
const char* find_backslash(const char* from, const char* end) noexcept {
  const void* found = std::memchr(from, '\\', static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// JSON white space, the only thing simdjson leaves after a scalar token.
std::string_view trim_token(std::string_view token) noexcept {
  std::size_t n = token.size();
  while (n > 0 && is_space(token[n - 1])) --n;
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
  Builder(ParseState& state, std::string_view input, const ParseOptions& options)
      : state_(state),
        input_begin_(input.data()),
        input_end_(input.data() + input.size()),
        next_backslash_(find_backslash(input.data(), input_end_)),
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
        ValueBuilder::set_text(out, Kind::String, s, false);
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
        Pending p{};
        if (!scalar_token(token, p)) return false;
        place(p, out);
        return true;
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
  bool duplicate_name() { return fail(ParseErrorCode::DuplicateName, "duplicate member name"); }

  // Numbers and literals: the raw token, validated here because simdjson
  // checks number syntax only when it converts a number. The token is left
  // for the enclosing iterator to skip.
  bool scalar_token(std::string_view token, Pending& p) {
    token = trim_token(token);
    switch (token.front()) {
      case 't':
      case 'f':
        if (token == "true") {
          p.flag = true;
        } else if (token != "false") {
          return fail(ParseErrorCode::Syntax, "invalid literal");
        }
        p.kind = Kind::Bool;
        return true;
      case 'n':
        if (token != "null") return fail(ParseErrorCode::Syntax, "invalid literal");
        p.kind = Kind::Null;
        return true;
      default:
        if (!number_text_valid(token)) return fail(ParseErrorCode::Syntax, "invalid number");
        p.kind = Kind::Number;
        p.text = token;
        return true;
    }
  }

  // Whether [begin, end) holds a backslash. Calls come in document order, so
  // the next backslash of the input only ever moves forward: most documents
  // hold few, and most strings are then taken as they are without reading
  // their bytes here.
  bool has_backslash(const char* begin, const char* end) noexcept {
    while (next_backslash_ < begin) {
      next_backslash_ = find_backslash(next_backslash_ + 1, input_end_);
    }
    return next_backslash_ < end;
  }

  // A string value from its raw token, which runs from the opening quote to
  // the next structural character: the closing quote ends it, save for
  // white space. Without a backslash inside, the text is the bytes between
  // the quotes (stage 1 validated UTF-8 and refused control characters).
  // The string must still be consumed: skipping an unconsumed string that
  // is followed by ':' would take it for a member name.
  bool string(od::value& v, std::string_view token, Pending& p) {
    p.kind = Kind::String;
    token = trim_token(token);
    if (token.size() >= 2 && token.back() == '"') {
      const char* begin = token.data() + 1;
      const char* end = token.data() + token.size() - 1;
      if (!has_backslash(begin, end)) {
        od::raw_json_string raw;
        if (auto err = v.get_raw_json_string().get(raw)) return fail(err);
        p.text = std::string_view(begin, static_cast<std::size_t>(end - begin));
        return true;
      }
    }
    if (auto err = v.get_string().get(p.text)) return fail(err);
    if (has_encoded_surrogate(p.text)) return bad_surrogate();
    return true;
  }

  // A member name. Its closing quote is the last one before the ':' that
  // precedes the value (simdjson checked the ':'), found from the value's
  // start without reading the name; simdjson unescapes only names that hold
  // a backslash.
  bool member_name(od::field& field, const char* value_start, std::string_view& name) {
    const char* begin = reinterpret_cast<const char*>(field.key().raw());
    const char* end = value_start - 1;
    while (is_space(*end)) --end;
    --end;  // the ':'
    while (is_space(*end)) --end;
    if (!has_backslash(begin, end)) {
      name = std::string_view(begin, static_cast<std::size_t>(end - begin));
      return true;
    }
    if (auto err = field.unescaped_key().get(name)) return fail(err);
    if (has_encoded_surrogate(name)) return bad_surrogate();
    return true;
  }

  // Reads `v`, a child of a container at `depth`, onto the pending stack;
  // `token` is its raw token, whose first byte tells the kind. Scalars are
  // written straight into their stack entry, field by field: a Pending
  // assembled elsewhere and copied in costs a stalled load.
  bool child(od::value& v, std::string_view token, std::string_view name, std::size_t depth) {
    switch (token.front()) {
      case '{': return container(v, od::json_type::object, name, depth);
      case '[': return container(v, od::json_type::array, name, depth);
      case '"': {
        Pending& p = state_.pending.push();
        p.name = name;
        return string(v, token, p);
      }
      default: {
        Pending& p = state_.pending.push();
        p.name = name;
        return scalar_token(token, p);
      }
    }
  }

  bool container(od::value& v, od::json_type type, std::string_view name, std::size_t depth) {
    if (depth + 1 > max_depth_) return depth_exceeded();
    Value built;
    if (type == od::json_type::array) {
      od::array a;
      if (auto err = v.get_array().get(a)) return fail(err);
      if (!array(a, depth + 1, built)) return false;
    } else {
      od::object o;
      if (auto err = v.get_object().get(o)) return fail(err);
      if (!object(o, depth + 1, built)) return false;
    }
    auto& nested = state_.nested;
    Pending& p = state_.pending.push();
    p.name = name;
    p.kind = built.kind();
    p.nested = static_cast<std::uint32_t>(nested.size());
    nested.push_back(std::move(built));
    return true;
  }

  // Builds `p` into `slot`, which is Null.
  void place(const Pending& p, Value& slot) {
    switch (p.kind) {
      case Kind::Null: break;
      case Kind::Bool: ValueBuilder::set_bool(slot, p.flag); break;
      case Kind::Number:
      case Kind::String: ValueBuilder::set_text(slot, p.kind, p.text, in_input(p.text)); break;
      case Kind::Array:
      case Kind::Object: ValueBuilder::adopt(slot, state_.nested[p.nested]); break;
    }
  }

  // Drops the children of the container that started at these marks; its
  // nested containers were moved out already (or are dropped with it).
  void pop(std::size_t pending_mark, std::size_t nested_mark) {
    state_.pending.truncate(pending_mark);
    auto& nested = state_.nested;
    nested.erase(nested.begin() + static_cast<std::ptrdiff_t>(nested_mark), nested.end());
  }

  bool array(od::array arr, std::size_t depth, Value& out) {
    const std::size_t mark = state_.pending.size();
    const std::size_t nested_mark = state_.nested.size();
    for (auto element : arr) {
      if (auto err = element.error()) return fail(err);
      od::value& v = element.value_unsafe();
      if (!child(v, v.raw_json_token(), {}, depth)) return false;
    }
    auto& pending = state_.pending;
    Array items;
    items.reserve(pending.size() - mark);
    for (std::size_t i = mark; i < pending.size(); ++i) place(pending[i], items.emplace_back());
    pop(mark, nested_mark);
    ValueBuilder::set_array(out, std::move(items));
    return true;
  }

  bool object(od::object obj, std::size_t depth, Value& out) {
    const std::size_t mark = state_.pending.size();
    const std::size_t nested_mark = state_.nested.size();
    for (auto field_result : obj) {
      if (auto err = field_result.error()) return fail(err);
      od::field& field = field_result.value_unsafe();
      od::value& v = field.value();
      const std::string_view token = v.raw_json_token();
      std::string_view name;
      if (!member_name(field, token.data(), name)) return false;
      if (!child(v, token, name, depth)) return false;
    }
    std::vector<Object::Member> members;
    if (!build_members(mark, members)) return false;
    pop(mark, nested_mark);
    ValueBuilder::set_object(out, std::move(members));
    return true;
  }

  void add_member(std::vector<Object::Member>& members, const Pending& p) {
    auto& member = members.emplace_back();
    ValueBuilder::set_text(member.first, p.name, in_input(p.name));
    place(p, member.second);
  }

  bool in_input(std::string_view name) const noexcept {
    return name.data() >= input_begin_ && name.data() + name.size() <= input_end_;
  }
  std::uint64_t prefix(std::string_view name) const noexcept {
    return name_prefix(name, in_input(name));
  }

  // `cached` (inside the input) against `name`.
  bool same_name(std::string_view cached, std::string_view name) const noexcept {
    if (cached.size() != name.size()) return false;
    if constexpr (std::endian::native == std::endian::little) {
      if (in_input(name)) return same_input_bytes(cached.data(), name.data(), name.size());
    }
    return std::memcmp(cached.data(), name.data(), name.size()) == 0;
  }

  // Builds pending[mark..] into `members` in byte order of their names, the
  // last of a repeated name winning, reserving their room once.
  bool build_members(std::size_t mark, std::vector<Object::Member>& members) {
    const Pending* first = state_.pending.data() + mark;
    const std::size_t n = state_.pending.size() - mark;
    if (n == 0) return true;

    // Members that come in strictly increasing order are taken as they are.
    const std::uint64_t prefix0 = prefix(first[0].name);
    std::uint64_t last = prefix0;
    std::size_t ordered = 1;
    for (; ordered < n; ++ordered) {
      const std::uint64_t next = prefix(first[ordered].name);
      if (next < last || (next == last && !(first[ordered - 1].name < first[ordered].name))) break;
      last = next;
    }
    if (ordered == n) {
      members.reserve(n);
      for (std::size_t i = 0; i < n; ++i) add_member(members, first[i]);
      return true;
    }

    // An object of a shape sorted before takes the order found then.
    ShapeCache& shapes = state_.shapes;
    const std::uint64_t look = (prefix0 ^ (prefix(first[1].name) >> 1) ^ n) * 0x9E3779B97F4A7C15ULL;
    ShapeCache::Slot& slot = shapes.slots[look >> (64 - ShapeCache::kSlotBits)];
    if (slot.count == n) {
      const std::string_view* names = shapes.names.data() + slot.names;
      std::size_t i = 0;
      while (i < n && same_name(names[i], first[i].name)) ++i;
      if (i == n) {
        // Strict parses fail on the first repeat and never keep its shape.
        assert(!strict_ || slot.kept == n);
        members.reserve(slot.kept);
        const std::uint32_t* order = shapes.order.data() + slot.order;
        for (std::size_t k = 0; k < slot.kept; ++k) add_member(members, first[order[k]]);
        return true;
      }
    }

    auto& order = state_.order;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      order[i] = {prefix(first[i].name), static_cast<std::uint32_t>(i)};
    }
    // Position breaks ties, which makes the sort stable: the last of a
    // repeated name ends up last among its equals.
    std::sort(order.begin(), order.end(), [first](const SortKey& a, const SortKey& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      if (const int c = first[a.index].name.compare(first[b.index].name); c != 0) return c < 0;
      return a.index < b.index;
    });

    // Only names inside the input are kept: the cache compares them a word
    // at a time.
    bool cacheable = shapes.names.size() + n <= ShapeCache::kMaxNames;
    for (std::size_t i = 0; i < n && cacheable; ++i) cacheable = in_input(first[i].name);
    const std::size_t order_at = shapes.order.size();

    members.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const SortKey& key = order[i];
      if (i + 1 < n && key.prefix == order[i + 1].prefix &&
          first[key.index].name == first[order[i + 1].index].name) {
        if (strict_) return duplicate_name();
        continue;
      }
      add_member(members, first[key.index]);
      if (cacheable) shapes.order.push_back(key.index);
    }
    if (cacheable) {
      slot.count = static_cast<std::uint32_t>(n);
      slot.kept = static_cast<std::uint32_t>(members.size());
      slot.names = static_cast<std::uint32_t>(shapes.names.size());
      slot.order = static_cast<std::uint32_t>(order_at);
      for (std::size_t i = 0; i < n; ++i) shapes.names.push_back(first[i].name);
    }
    return true;
  }

  ParseState& state_;
  // The padded input: names inside it may be read a word past their end.
  const char* input_begin_;
  const char* input_end_;
  // The first backslash at or after the last text checked; input_end_ when
  // none is left.
  const char* next_backslash_;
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
    Builder builder(state, input, options);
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
  state.clear();
  state.release_if_large(text.size());
  return result;
}

std::expected<std::vector<std::string>, ParseError> repeated_member_names(
    std::string_view text, std::span<const std::string_view> path) {
  // The tree parser keeps every member as written, repeats included; its
  // keys are views into the parser, copied before it goes.
  simdjson::dom::parser parser;
  simdjson::dom::element at;
  if (parser.parse(text.data(), text.size()).get(at) != simdjson::SUCCESS) {
    return std::unexpected(ParseError{ParseErrorCode::Syntax, "not JSON"});
  }
  for (const std::string_view step : path) {
    simdjson::dom::object object;
    if (at.get_object().get(object) != simdjson::SUCCESS) return {};
    std::optional<simdjson::dom::element> last;
    for (const auto member : object) {
      if (member.key == step) last = member.value;
    }
    if (!last) return {};
    at = *last;
  }
  simdjson::dom::object object;
  if (at.get_object().get(object) != simdjson::SUCCESS) return {};
  std::vector<std::string_view> names;
  names.reserve(object.size());
  for (const auto member : object) names.push_back(member.key);
  std::sort(names.begin(), names.end());
  std::vector<std::string> repeated;
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i] == names[i - 1] && (repeated.empty() || repeated.back() != names[i])) {
      repeated.emplace_back(names[i]);
    }
  }
  return repeated;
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

// ---------------------------------------------------------------- numbers

std::string shortest_double_text(double value) {
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits and their exponent, laid out below.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp_text = sci.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  }
  // value = 0.digits x 10^point
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  const int zeros_after = point - length;
  if (zeros_after >= 0 && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(zeros_after), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace qv::json
