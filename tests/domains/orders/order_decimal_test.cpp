// The order decimal arithmetic: the canonical form of every amount, the
// exact line amount, and the readers built on them. Besides the tables of
// hand-picked cases, fifteen hundred generated inputs of each kind are
// checked against Python's decimal module (decimal_oracle.py).

#include "domains/orders/order_decimal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/json_reading.h"

namespace qv::orders {
namespace {

using test::parsed;

std::string Show(const std::optional<std::string>& r) { return r ? *r : "<none>"; }
std::string Show(const sync::OptionalText& r) {
  if (!r) return "!" + std::string(sync::sync_error_code_name(r.error()));
  return Show(*r);
}
std::string Show(const sync::FieldResult<std::string>& r) {
  return r ? *r : "!" + std::string(sync::sync_error_code_name(r.error()));
}

// What Show returns for a reader that refused its member with the invalid response code.
const std::string kBad = "!sync_invalid_server_response";

TEST(OrderDecimal, NormalizesToTheCanonicalFormOrRefuses) {
  // The longest text in the table: 64 ones with the point moved 128 places right make 64 + 128 =
  // 192 characters. The same value with a minus sign needs 193 and is refused.
  const std::string ones192 = std::string(64, '1') + std::string(128, '0');
  // Limits apply to the text as received, before it is tidied. "0e999" is refused for its exponent
  // although its value is zero, and 65 zeros are refused although they would shrink to "0". The
  // exponent may take five characters with its sign, so "1e+0128" passes. Spaces are not trimmed,
  // and a point needs a digit on at least one side: ".5" and "5." pass, "." does not.
  for (const auto& [input, expected] : std::vector<std::pair<std::string, std::string>>{
           {"12.50", "12.5"},
           {"00012.3400", "12.34"},
           {"5.000", "5"},
           {".5", "0.5"},
           {"5.", "5"},
           {"+5", "5"},
           {"-0", "0"},
           {"-0.000", "0"},
           {"-0.5", "-0.5"},
           {"1e3", "1000"},
           {"1E+3", "1000"},
           {"1.20e1", "12"},
           {"12.5e-3", "0.0125"},
           {"5e-3", "0.005"},
           {"100e-1", "10"},
           {"1e128", "1" + std::string(128, '0')},
           {"1e-128", "0." + std::string(127, '0') + "1"},
           {"1e129", "<none>"},
           {"0e999", "<none>"},
           {"1e+0128", "1" + std::string(128, '0')},
           {"1e+00128", "<none>"},  // six characters of exponent
           {"1e-00", "1"},
           {" 5", "<none>"},
           {"5 ", "<none>"},
           {"1\t5", "<none>"},
           {"5\n", "<none>"},
           {"1,5", "<none>"},
           {"1_000", "<none>"},
           {"--5", "<none>"},
           {"+-5", "<none>"},
           {"1.2.3", "<none>"},
           {"1e", "<none>"},
           {"1e+", "<none>"},
           {"e5", "<none>"},
           {".", "<none>"},
           {"+", "<none>"},
           {"-", "<none>"},
           {"", "<none>"},
           {"1e2e3", "<none>"},
           {"1e2.5", "<none>"},
           {"0x10", "<none>"},
           {"\xD9\xA1", "<none>"},  // ARABIC-INDIC DIGIT ONE
           {std::string(64, '1'), std::string(64, '1')},
           {std::string(65, '0'), "<none>"},  // leading zeros count
           {std::string(64, '1') + "e128", ones192},
           {"-" + std::string(64, '1') + "e128", "<none>"},  // 193 characters
           {std::string(129, '0'), "<none>"},
           {std::string(62, '0') + "1." + std::string(63, '0'), "<none>"},  // 127 bytes, 126 digits
       }) {
    EXPECT_EQ(Show(normalize_order_decimal(input)), expected) << input;
  }
}

TEST(OrderDecimal, SplitsCanonicalUnsignedTexts) {
  // The split gives the digits without the point and the number of digits after it. Leading zeros
  // stay, so "0.005" becomes "0005" with 3, and 0005 / 10^3 is the value again.
  EXPECT_EQ(split_unsigned_decimal("12.5"), (UnsignedSplit{"125", 1}));
  EXPECT_EQ(split_unsigned_decimal("0.005"), (UnsignedSplit{"0005", 3}));
  EXPECT_EQ(split_unsigned_decimal("7"), (UnsignedSplit{"7", 0}));
  // Unlike the normaliser, the split accepts no ".5" and no sign, not even one hidden behind the
  // point as in "1.-5".
  for (const std::string_view refused : {"-1", "1.2.3", "", ".5", "1a", "1.-5"}) {
    EXPECT_EQ(split_unsigned_decimal(refused), std::nullopt) << refused;
  }
}

// A received amount wins even when it is "0" or disagrees with price times quantity. The product
// is taken only when the amount is missing, and without a price there is no result.
TEST(OrderDecimal, LineAmountIsTheExplicitOneElseTheExactProduct) {
  const auto none = std::optional<std::string>{};
  auto text = [](std::string s) { return std::optional<std::string>(std::move(s)); };
  struct Case {
    std::optional<std::string> line_amount, unit_price;
    std::string quantity, expected;
  };
  // 2.5 x 3 is 75 with one decimal place, so "7.5"; 0.001 x 1000 is 1.000, tidied to "1". Twenty
  // nines squared has 40 digits, more than a 64-bit integer or a double can hold exactly, so this
  // row catches arithmetic that is not done on the digits.
  for (const Case& c : std::vector<Case>{
           {text("7"), text("2"), "3", "7"},
           {text("0"), text("2"), "3", "0"},
           {none, text("2.5"), "3", "7.5"},
           {none, text("2.50"), "3", "7.5"},
           {none, text("0.5"), "0.5", "0.25"},
           {none, text("0.001"), "1000", "1"},
           {none, text("2"), "0", "0"},
           {none, none, "3", "<none>"},
           {none, text("99999999999999999999"), "99999999999999999999", "9999999999999999999800000000000000000001"},
           // 65 nines squared has 130 digits: past what the normaliser takes.
           {none, text(std::string(65, '9')), std::string(65, '9'), "<none>"},
           {none, text("-2"), "3", "<none>"},
       }) {
    EXPECT_EQ(Show(compute_order_item_line_amount(c.line_amount, c.unit_price, c.quantity)), c.expected)
        << Show(c.line_amount) << " " << Show(c.unit_price) << " " << c.quantity;
  }
}

// The optional reader keeps two outcomes apart: an absent, null or negative member gives no value,
// while a wrong type or unreadable text is an error. "-0" becomes "0" and so does not count as
// negative.
TEST(OrderDecimal, MemberReadersTakeNumbersAndShortStringsAndDropNegatives) {
  // An empty first text stands for an object without the member. The digit limit holds inside
  // strings too: 63 zeros and a 7 are 64 digits and read as "7", one more zero is an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "<none>"},
      {"null", "<none>"},
      {R"("12.50")", "12.5"},
      {"1E+3", "1000"},
      {"0.0050", "0.005"},
      {R"("-3")", "<none>"},
      {"-0.5", "<none>"},
      {R"("-0")", "0"},
      {R"("abc")", kBad},
      {R"("")", kBad},
      {"true", kBad},
      {"[]", kBad},
      {"{}", kBad},
      {"\"" + std::string(63, '0') + "7\"", "7"},
      {"\"" + std::string(64, '0') + "7\"", kBad},  // 65 digits
      {"\"" + std::string(129, '7') + "\"", kBad},
  };
  for (const auto& [member, expected] : cases) {
    const json::Value object = parsed(member.empty() ? "{}" : R"({"v":)" + member + "}");
    EXPECT_EQ(Show(json_unsigned_decimal(object.find("v"))), expected) << member;
  }
  // The required reader turns the three cases that gave no value above, absent, null and negative,
  // into the error.
  for (const auto& [member, expected] : std::vector<std::pair<std::string, std::string>>{
           {"", kBad}, {"null", kBad}, {R"("-3")", kBad}, {"2.50", "2.5"}, {R"("0")", "0"}}) {
    const json::Value object = parsed(member.empty() ? "{}" : R"({"v":)" + member + "}");
    EXPECT_EQ(Show(json_required_unsigned_decimal(object.find("v"))), expected) << member;
  }
}

// Runs the script with python3 and returns all it printed. If the pipe cannot be opened the text
// is empty, and the case counts in the test below then fail.
std::string oracle_output() {
  const auto script = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "domains" / "orders" / "decimal_oracle.py";
  const std::string command = "python3 " + script.string();
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[8192];
  // The buffer is not null-terminated, so each append passes the number of bytes read.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A script that exits with an error fails the test here even if its output looks complete.
  // ASSERT_EQ cannot stand here, as it needs a function returning void.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    out.push_back(line.substr(start, tab - start));
  }
  // The rest after the last tab, or the whole line if it has none; the result therefore has at
  // least one element.
  out.push_back(line.substr(start));
  return out;
}

TEST(OrderDecimal, AgreesWithPythonsDecimalOnGeneratedCases) {
  std::istringstream lines(oracle_output());
  std::size_t normalized = 0, multiplied = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = fields(line);
    if (f.size() == 3 && f[0] == "N") {
      ++normalized;
      EXPECT_EQ(Show(normalize_order_decimal(f[1])), f[2]) << f[1];
    } else if (f.size() == 4 && f[0] == "L") {
      ++multiplied;
      // No explicit amount is passed, because it would win and the product would not be computed.
      EXPECT_EQ(Show(compute_order_item_line_amount(std::nullopt, f[1], f[2])), f[3]) << f[1] << " x " << f[2];
    } else {
      ADD_FAILURE() << "unreadable oracle line: " << line;
    }
  }
  // The oracle writes 1,500 cases of each kind; fewer means it broke off.
  EXPECT_EQ(normalized, 1500u);
  EXPECT_EQ(multiplied, 1500u);
}

}  // namespace
}  // namespace qv::orders
