#include "contract/identifiers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::sync {
namespace {

using namespace std::string_view_literals;

// expected == nullopt means refused with the check's own code.
struct Case {
  std::string input;
  std::optional<std::string> expected;
};

void expect_cases(std::expected<std::string, SyncErrorCode> (*check)(std::string_view),
                  SyncErrorCode failure, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const auto result = check(c.input);
    if (c.expected) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), failure);
    }
  }
}

TEST(ValidateAccountId, TrimsUnicodeWhiteSpaceBoundsBytesAndRefusesControls) {
  expect_cases(validate_account_id, SyncErrorCode::NotAuthenticated,
               {
                   {"acc-1", "acc-1"},
                   {"  acc-1\t\n", "acc-1"},
                   {"\u3000acc\u00A0", "acc"},
                   {"Zoë Müller", "Zoë Müller"},  // inner blank and non-ASCII stay
                   {"", std::nullopt},
                   {" \t ", std::nullopt},
                   {"\u3000\u00A0\u2028", std::nullopt},
                   {"ab\tcd", std::nullopt},
                   {"ab\ncd", std::nullopt},
                   {std::string("ab\0cd", 5), std::nullopt},
                   {"ab\x7F" "cd", std::nullopt},
                   {"ab\u0085cd", std::nullopt},  // a control character inside
                   {"\u0085ab\u0085", "ab"},      // white space at the ends
                   {"ab\u009Fcd", std::nullopt},
                   {"ab\xC3", std::nullopt},  // truncated UTF-8
                   {std::string(128, 'a'), std::string(128, 'a')},
                   {std::string(129, 'a'), std::nullopt},
                   {"  " + std::string(128, 'a') + "  ", std::string(128, 'a')},
               });
}

TEST(ValidateAccountId, LengthIsCountedInBytesNotCharacters) {
  std::string two_byte_64;
  for (int i = 0; i < 64; ++i) two_byte_64 += "é";  // 128 bytes
  std::string three_byte_43;
  for (int i = 0; i < 43; ++i) three_byte_43 += "€";  // 129 bytes
  expect_cases(validate_account_id, SyncErrorCode::NotAuthenticated,
               {{two_byte_64, two_byte_64}, {three_byte_43, std::nullopt}});
}

TEST(ValidateShopId, AllowsAsciiLettersDigitsUnderscoreAndHyphenOnly) {
  expect_cases(validate_shop_id, SyncErrorCode::InvalidShopId,
               {
                   {"shop_01-A", "shop_01-A"},
                   {"  shop_01-A \u3000", "shop_01-A"},
                   {std::string(128, 'x'), std::string(128, 'x')},
                   {std::string(129, 'x'), std::nullopt},
                   {"", std::nullopt},
                   {"   ", std::nullopt},
                   {"shop.1", std::nullopt},
                   {"shop 1", std::nullopt},
                   {"shop/1", std::nullopt},
                   {"café", std::nullopt},
                   {"shop\t1", std::nullopt},
               });
}

TEST(ValidateNumericId, AcceptsOneToEighteenDigitsWithoutLeadingZero) {
  expect_cases(validate_numeric_id, SyncErrorCode::InvalidRequest,
               {
                   {"42", "42"},
                   {"  42\t", "42"},
                   {"\u00A0" "7\u3000", "7"},
                   {"999999999999999999", "999999999999999999"},  // 18 digits
                   {"1000000000000000000", std::nullopt},           // 19 digits
                   {"0", std::nullopt},
                   {"007", std::nullopt},
                   {"-5", std::nullopt},
                   {"+5", std::nullopt},
                   {"4 2", std::nullopt},
                   {"4.2", std::nullopt},
                   {"1e3", std::nullopt},
                   {"", std::nullopt},
                   {" ", std::nullopt},
                   {"١٢", std::nullopt},  // digits outside ASCII
               });
}

}  // namespace
}  // namespace qv::sync
