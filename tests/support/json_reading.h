#pragma once
// Reading JSON answers in tests: a text parsed with a test failure when it
// is not JSON (or not an object, where one is wanted), and one value picked
// by its path of member names.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace qv::test {

// The parsed text; a null value (and a failed check) when it is not JSON.
inline json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// The parsed text as an object; an empty object (and a failed check) when
// it is not a JSON object.
inline json::Object parsed_object(std::string_view text) {
  json::Value value = parsed(text);
  EXPECT_TRUE(value.is_object()) << text;
  return value.is_object() ? std::move(value.as_object()) : json::Object();
}

// The value at `path`: a string as its text, a number as written, anything
// else in canonical JSON; "<absent>" when a member on the way is missing.
inline std::string text_at(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* at = &value;
  for (const std::string_view name : path) {
    at = at->find(name);
    if (at == nullptr) return "<absent>";
  }
  if (at->is_string()) return std::string(at->as_string());
  if (at->is_number()) return std::string(at->number_text());
  return json::write_canonical(*at);
}

}  // namespace qv::test
