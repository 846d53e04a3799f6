/*
 * Checks the UTF-8 and Unicode helpers: character classes, trimming, validation, replacement of
 * bad bytes, and stepping through text in either direction. The inputs concentrate on range edges
 * and on malformed bytes, since most of these functions must decode before they can classify.
 * Failed decoding shows up differently by function: decoders and the counter return an empty
 * optional, trim stops, and has_control answers true.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::text {
namespace {

TEST(TextWhiteSpace, MatchesTheUnicodeWhiteSpaceSet) {
  // The list holds both ends of the runs U+0009 to U+000D and U+2000 to U+200A; the second loop
  // steps just outside them, for example to U+0008 and U+200B.
  for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                      0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
  // Neighbours of the ranges and look-alikes that are not white space.
  for (char32_t cp : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x200B, 0x200D, 0x2027, 0x202A, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
  }
}

// The control and white space sets overlap: tab and U+0085 belong to both, while U+2028 is white
// space but no control.
TEST(TextControl, CoversC0DeleteAndC1) {
  for (char32_t cp : {0x00, 0x09, 0x1F, 0x7F, 0x85, 0x9F}) EXPECT_TRUE(is_control(cp));
  for (char32_t cp : {0x20, 0x7E, 0xA0, 0x2028}) EXPECT_FALSE(is_control(cp));
}

TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Trimming goes by whole characters, not bytes: U+3000 takes three bytes and U+00A0 two. White
  // space inside the text stays, and input made only of white space becomes empty.
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\u3000\u00A0id\u2003\u0085", "id"},
      {" \u3000 ", ""},
      {"a\u3000b", "a\u3000b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
      {"\u00E9 ", "\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(TextTrim, StopsAtInvalidUtf8) {
  // A stray continuation byte or a cut-off sequence at an end stays in place.
  EXPECT_EQ(trim(" \x80 "), "\x80");
  // E3 80 are the first two of the three bytes E3 80 80 that encode U+3000.
  EXPECT_EQ(trim(" a\xE3\x80"), "a\xE3\x80");
  // Half of U+3000 must not be mistaken for white space.
  EXPECT_EQ(trim("\x80\x80 "), "\x80\x80");
}

TEST(TextUtf8, InvalidBytesBecomeReplacementCharacters) {
  // One U+FFFD (EF BF BD) stands in for each bad byte, so the three surrogate bytes give three of
  // them. The literals are split before "b" because a hex escape would otherwise take that letter
  // as another digit.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                              // truncated
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // each byte of a cut sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::replace_invalid_utf8(c.in), c.out);
    EXPECT_TRUE(text::is_valid_utf8(text::replace_invalid_utf8(c.in)));
  }
}

TEST(TextUtf8, ValidityAndCharacterCount) {
  struct Case {
    std::string input;
    // Characters, not bytes: the row with U+00E9, U+4E2D and U+1F600 is 2 + 3 + 4 = 9 bytes and
    // counts 3. An empty value marks invalid input, and the same column supplies the expected
    // answer of is_valid_utf8.
    std::optional<std::size_t> count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u00E9\u4E2D\U0001F600", 3},
      {"\x7F", 1},
      {"\xC2\x80", 1},
      {"\xF4\x8F\xBF\xBF", 1},           // U+10FFFF
      {"\xC0\xAF", std::nullopt},        // overlong "/"
      {"\xE0\x80\xAF", std::nullopt},    // overlong "/"
      {"\xF0\x80\x80\xAF", std::nullopt},  // overlong "/"
      {"\xED\xA0\x80", std::nullopt},    // surrogate U+D800
      {"\xF4\x90\x80\x80", std::nullopt},  // U+110000
      {"\xF8\x88\x80\x80\x80", std::nullopt},
      {"\xFF", std::nullopt},
      {"\x80", std::nullopt},
      {"a\xE4\xB8", std::nullopt},  // truncated at the end
      {"\xE4" "a" "\xAD", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(char_count(c.input), c.count) << testing::PrintToString(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.count.has_value()) << testing::PrintToString(c.input);
  }
}

TEST(TextUtf8, DecodeNextAndPrevWalkTheSameCharacters) {
  // The four characters take 1, 2, 3 and 4 bytes, so each encoded length is stepped over in both
  // directions.
  const std::string s = "a\u00E9\u4E2D\U0001F600";
  // decode_next moves this offset past the character it returns, which is what ends the loop.
  std::size_t pos = 0;
  std::u32string forward;
  while (pos < s.size()) forward.push_back(*decode_next(s, pos));
  EXPECT_EQ(forward, U"a\u00E9\u4E2D\U0001F600");

  // An exclusive end: decode_prev reads the character that finishes just before it and moves it
  // back to that character's first byte. Inserting at the front restores reading order.
  std::size_t end = s.size();
  std::u32string backward;
  while (end > 0) backward.insert(backward.begin(), *decode_prev(s, end));
  EXPECT_EQ(backward, forward);
}

TEST(TextUtf8, FailedDecodeLeavesPositionUnchanged) {
  const std::string_view s = "a\xE4\xB8";
  // Offset 1 is where the cut-off sequence begins. Because a failure moves nothing, a caller
  // looping over text that may be invalid has to advance or stop by itself.
  std::size_t pos = 1;
  EXPECT_FALSE(decode_next(s, pos));
  EXPECT_EQ(pos, 1u);
  std::size_t end = s.size();
  EXPECT_FALSE(decode_prev(s, end));
  EXPECT_EQ(end, s.size());
  // Five continuation bytes: the walk back must not read before the start.
  const std::string_view tail = "\x80\x80\x80\x80\x80";
  end = tail.size();
  EXPECT_FALSE(decode_prev(tail, end));
  // Being at the end also gives an empty result, so callers tell it from bad bytes by comparing
  // the position with the size.
  pos = s.size();
  EXPECT_FALSE(decode_next(s, pos));
}

// Because bad UTF-8 counts as a hit, a false result also means the text is valid UTF-8 as far as
// these cases go.
TEST(TextControl, HasControlIncludesInvalidUtf8) {
  EXPECT_FALSE(has_control(""));
  EXPECT_FALSE(has_control("plain text \u00E9 \u3000"));
  EXPECT_TRUE(has_control("a\tb"));
  // The explicit length keeps the NUL inside the view; built from the bare literal, the view would
  // end after "a".
  EXPECT_TRUE(has_control(std::string_view("a\0b", 3)));
  EXPECT_TRUE(has_control("a\u0085b"));  // C1 control in two bytes
  EXPECT_TRUE(has_control("a\x7F"));
  EXPECT_TRUE(has_control("a\xC0\xAF"));
}

TEST(TextDigits, AsciiOnlyAndNonEmpty) {
  EXPECT_TRUE(all_ascii_digits("0123456789"));
  EXPECT_FALSE(all_ascii_digits(""));
  EXPECT_FALSE(all_ascii_digits("12a"));
  EXPECT_FALSE(all_ascii_digits(" 1"));
  EXPECT_FALSE(all_ascii_digits("\uFF11"));  // fullwidth digit one
  EXPECT_TRUE(is_ascii_digit('7'));
  // '/' and ':' are the ASCII neighbours of '0' and '9', so these two lines catch a range that is
  // one too wide.
  EXPECT_FALSE(is_ascii_digit('/'));
  EXPECT_FALSE(is_ascii_digit(':'));
}

}  // namespace
}  // namespace qv::text
