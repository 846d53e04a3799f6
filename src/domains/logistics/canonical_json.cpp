#include "domains/logistics/canonical_json.h"

#include <utility>
#include <vector>

namespace qv::logistics {

json::Value canonical_json_copy(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Array: {
      json::Array copy;
      copy.reserve(value.as_array().size());
      for (const json::Value& element : value.as_array()) copy.push_back(canonical_json_copy(element));
      return json::Value(std::move(copy));
    }
    case json::Kind::Object: {
      // json::Object already keeps its members sorted by name bytes; sorting
      // again here keeps the rule true should that ever change.
      std::vector<json::Object::Member> members;
      members.reserve(value.as_object().size());
      for (const auto& [name, member] : value.as_object()) members.emplace_back(name, canonical_json_copy(member));
      return json::Value(json::Object::from_unsorted(std::move(members)));
    }
    default: return value;
  }
}

}  // namespace qv::logistics
