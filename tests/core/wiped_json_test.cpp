// Private text written as canonical JSON: the text is the canonical
// writer's, and it is written into the one block reserved for it, so no
// outgrown block holding part of it is ever freed.

#include "core/wiped_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::json {
namespace {

Value parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : Value();
}

TEST(WriteCanonicalWiped, WritesTheCanonicalTextWithoutOutgrowingItsBlock) {
  std::string escapes;
  for (int i = 0; i < 3000; ++i) escapes += "\\u0001\\n\\\"";
  std::string members;
  for (int i = 0; i < 400; ++i) members += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":[1,true,null]";
  const std::vector<std::string> texts{
      "{}",
      "[]",
      R"({"name":"Ada","email":"ada@example.test","n":-1.50e3,"ok":false,"none":null})",
      // Every byte of a long text escaped six wide, and a text of names.
      "{\"note\":\"" + escapes + "\"}",
      "{\"\\u0002" + std::string(2000, 'x') + "\":\"" + std::string(5000, 'y') + "\"}",
      // Many short members, so the writer asks for room again and again.
      "{" + members + "}",
  };
  std::string out = "a secret that was here before";
  for (const std::string& text : texts) {
    const Value value = parsed(text);
    write_canonical_wiped(value, out);
    EXPECT_EQ(out, write_canonical(value));
    // Reserved once, exactly: a block outgrown midway would have doubled.
    std::string fresh;
    write_canonical_wiped(value, fresh);
    EXPECT_EQ(fresh.capacity(), canonical_text_room(value)) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace qv::json
