#pragma once
// Parsed answers, stored records and opened sealed payloads hold copies of
// tokens or private values in their string values. These helpers overwrite
// those bytes before the tree is released.
// The tree must be owned by the caller, not const and never shared: writing
// through the views of its own bytes is then safe.
//
// Threads: the calling thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "core/json.h"

namespace qv::json {

inline void wipe_strings(Value& value) {
  if (value.is_string()) {
    const std::string_view text = value.as_string();
    crypto::wipe(const_cast<char*>(text.data()), text.size());
  } else if (value.is_object()) {
    for (auto& member : value.as_object()) wipe_strings(member.second);
  } else if (value.is_array()) {
    for (auto& element : value.as_array()) wipe_strings(element);
  }
}

// Wipes the tree's strings when it leaves scope, whichever way it leaves.
class WipeTree {
 public:
  explicit WipeTree(Value& value) noexcept : value_(value) {}
  ~WipeTree() { wipe_strings(value_); }
  WipeTree(const WipeTree&) = delete;
  WipeTree& operator=(const WipeTree&) = delete;

 private:
  Value& value_;
};

// What the canonical writer asks for beyond the text it has written: room
// up to 1 KiB ahead (Sink::room in core/json.cpp), and a little more.
inline constexpr std::size_t kCanonicalWriterRoom = 1'024 + 8;

// Room enough to write the canonical text of `value` without the string
// growing: each byte of a string or name may take a six-byte escape, plus
// the writer's own room.
inline std::size_t canonical_text_room(const Value& value) {
  const auto bound = [](const auto& self, const Value& v) -> std::size_t {
    const auto text = [](std::string_view t) { return 2 + 6 * t.size(); };
    switch (v.kind()) {
      case Kind::Null: return 4;
      case Kind::Bool: return 5;
      case Kind::Number: return v.number_text().size();
      case Kind::String: return text(v.as_string());
      case Kind::Array: {
        std::size_t size = 2 + v.as_array().size();
        for (const Value& item : v.as_array()) size += self(self, item);
        return size;
      }
      case Kind::Object: {
        std::size_t size = 2 + v.as_object().size();
        for (const auto& [name, item] : v.as_object()) {
          size += text(std::string_view(name.data(), name.size())) + 1 + self(self, item);
        }
        return size;
      }
    }
    return 0;
  };
  return bound(bound, value) + kCanonicalWriterRoom;
}

// Writes the canonical text of `value` into `out` in place of what `out`
// held, into a block sized for it before the first byte is written: a
// block outgrown midway would be freed with the start of the text still in
// it. What `out` held is wiped first. A caller that has measured the text
// (`text_bytes`) reserves just that; otherwise an upper bound is taken. The
// caller wipes the text when done (crypto::wipe_allocation).
inline void write_canonical_wiped(const Value& value, std::string& out,
                                  std::optional<std::size_t> text_bytes = std::nullopt) {
  crypto::wipe_allocation(out);
  out.reserve(text_bytes ? *text_bytes + kCanonicalWriterRoom : canonical_text_room(value));
  write_canonical(value, out);
}

}  // namespace qv::json
