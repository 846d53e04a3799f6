#pragma once
// Parsed answers, stored records and opened sealed payloads hold copies of
// tokens or private values in their string values. These helpers overwrite
// those bytes before the tree is released.
// The tree must be owned by the caller, not const and never shared: writing
// through the views of its own bytes is then safe.
//
// Threads: the calling thread only.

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

}  // namespace qv::json
