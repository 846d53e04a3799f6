// The incentive sensitive plaintext: its layout against one built with
// Python's struct, the order and presence of its tags, the 4 MiB bound, and
// the reader's walk to the code over well-formed and malformed plaintexts.

#include "domains/incentives/incentive_payload.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "incentive_python.h"

namespace qv::incentives {
namespace {

// Two digits per byte, high half first, so the 49-byte payload below becomes 98 characters.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// All four parameters have the same type, so swapped arguments would still compile; the order is
// code, note, private attributes, agent.
IncentiveSensitiveFields fields(OptText code, OptText note, OptText private_attributes, OptText ai_agent) {
  IncentiveSensitiveFields f;
  f.code = std::move(code);
  f.note = std::move(note);
  f.private_attributes = std::move(private_attributes);
  f.ai_agent = std::move(ai_agent);
  return f;
}

// An absent field is written as null and an empty one as "", so the Python side can tell them
// apart.
std::string field_json(const OptText& text) {
  if (!text) return "null";
  std::string out;
  append_json_string(out, *text);
  return out;
}

TEST(IncentivePayload, LayoutMatchesPythonStruct) {
  // The cases cover a lone first field, a lone last field, all four with a non-ASCII character, a
  // lone middle field, and none at all.
  const std::vector<IncentiveSensitiveFields> cases = {
      fields("ABC", std::nullopt, std::nullopt, std::nullopt),                  // 49 bytes in all
      fields(std::nullopt, std::nullopt, std::nullopt, R"({"agent":1})"),        // only tag 4
      fields("SPRING-10", R"(["n"])", R"({"p":1})", R"({"s":"ü"})"),             // all four, in tag order
      fields(std::nullopt, R"({"why":"x"})", std::nullopt, std::nullopt),
      fields(std::nullopt, std::nullopt, std::nullopt, std::nullopt),             // no payload
  };
  std::string list = "[";
  std::vector<std::string> ours;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& f = cases[i];
    if (i > 0) list += ',';
    list += R"({"code":)" + field_json(f.code) + R"(,"note":)" + field_json(f.note) +
            R"(,"private_attributes":)" + field_json(f.private_attributes) + R"(,"ai_agent":)" +
            field_json(f.ai_agent) + "}";
    auto built = build_incentive_sensitive_payload(f);
    ASSERT_TRUE(built);
    // With no field set the builder succeeds but yields no payload; "-" marks that result and must
    // match what the Python side prints for it.
    ours.push_back(*built ? hex((*built)->view()) : "-");
  }
  list += "]";
  // All cases go over in one list and come back in the same order, so the sizes are compared
  // before the entries are indexed.
  const auto expected = test::python_expected("payload", list);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << i;
  // 40 header bytes, 5 for tag and length, 3 for "ABC" and 1 closing byte make 49.
  EXPECT_EQ(ours[0].size(), 2u * 49u);
}

TEST(IncentivePayload, LargestNormalizedPayloadFitsAndTheBoundHolds) {
  const std::string document(1'048'576, 'd');
  auto built = build_incentive_sensitive_payload(fields(std::string(256, 'c'), document, document, document));
  ASSERT_TRUE(built && *built);
  // 40 + (5 + 256) + 3 * (5 + 1048576) + 1 = 3146045, which is below the 4194304-byte bound.
  EXPECT_EQ((*built)->size(), 3'146'045u);

  // 40 + 5 + L + 1 = 4 MiB is the largest single field.
  const std::size_t largest = kIncentivePayloadMaxBytes - kIncentivePayloadHeaderBytes - 5 - 1;
  auto at_bound = build_incentive_sensitive_payload(fields(std::nullopt, std::string(largest, 'n'), std::nullopt,
                                                           std::nullopt));
  ASSERT_TRUE(at_bound && *at_bound);
  EXPECT_EQ((*at_bound)->size(), kIncentivePayloadMaxBytes);
  auto past = build_incentive_sensitive_payload(fields(std::nullopt, std::string(largest + 1, 'n'), std::nullopt,
                                                       std::nullopt));
  // One byte more and the builder reports an error; it does not shorten the field.
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), SyncErrorCode::ResponseTooLarge);

  // A refused field appends nothing.
  IncentiveSensitivePayload payload;
  // The header is put in by hand because this part calls the append step directly, without the
  // builder.
  payload.buffer() = std::string(kIncentivePayloadLabel) + std::string(1, '\0');
  EXPECT_FALSE(append_incentive_sensitive_field(payload, IncentivePayloadTag::Note, std::string(largest + 1, 'n')));
  EXPECT_EQ(payload.size(), kIncentivePayloadHeaderBytes);
  // An absent field counts as success and adds no bytes, not even a tag with length zero.
  EXPECT_TRUE(append_incentive_sensitive_field(payload, IncentivePayloadTag::Note, std::nullopt));
  EXPECT_EQ(payload.size(), kIncentivePayloadHeaderBytes);
}

TEST(IncentivePayload, ReaderWalksToTheCode) {
  const std::string header = std::string(kIncentivePayloadLabel) + std::string(1, '\0');
  // Encodes a field independently of the builder: field(1, "ABC") is 01, then 00 00 00 03, then
  // the three letters.
  const auto field = [](char tag, std::string_view value) {
    std::string out(1, tag);
    const auto n = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
    return out + std::string(value);
  };
  struct Case {
    std::string_view label;
    std::string plaintext;
    PayloadCodeState state;
    std::string_view code;
  };
  const std::string end(1, '\0');
  // NotPayload means the 40-byte header does not match; Malformed means the header is right but
  // the walk runs out of bytes. Unknown tag 9 is stepped over by its length. In "code length past
  // the end" the first 5 bytes promise 3 letters and 2 follow. The truncated length passes its
  // size explicitly, since the literal contains zeros.
  const Case cases[] = {
      {"code first", header + field(1, "ABC") + field(2, "[1]") + end, PayloadCodeState::Found, "ABC"},
      {"code after other tags", header + field(3, "{}") + field(9, "xx") + field(1, "Z") + end,
       PayloadCodeState::Found, "Z"},
      {"no code", header + field(2, "[1]") + field(3, "{}") + end, PayloadCodeState::NoCode, ""},
      {"code length past the end", header + field(1, "ABC").substr(0, 5) + "AB", PayloadCodeState::Malformed, ""},
      {"truncated length", header + std::string("\x01\x00\x00", 3), PayloadCodeState::Malformed, ""},
      {"no closing byte", header + field(2, "[1]"), PayloadCodeState::Malformed, ""},
      {"other label", "quorvane.desktop.incentive-sensitive.v2" + end + field(1, "A") + end,
       PayloadCodeState::NotPayload, ""},
      {"label without its zero byte", std::string(kIncentivePayloadLabel) + "x" + end, PayloadCodeState::NotPayload,
       ""},
      {"too short", header.substr(0, 39), PayloadCodeState::NotPayload, ""},
  };
  for (const Case& c : cases) {
    const PayloadCode found = find_incentive_payload_code(c.plaintext);
    EXPECT_EQ(found.state, c.state) << c.label;
    // The code is empty for every state but Found, so a malformed plaintext must not hand back a
    // partial code such as "AB".
    EXPECT_EQ(found.code, c.code) << c.label;
  }
}

}  // namespace
}  // namespace qv::incentives
