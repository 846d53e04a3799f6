// Property checks for the JSON parser and canonical writer, run over a
// checked-in corpus and a bounded, seeded mutation loop. `qv_fuzz_json` is
// the entry point a coverage-guided fuzzer can drive with the same checks.

#include "core/json.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qv::json::ParseErrorCode;
using qv::json::ParseOptions;

// Returns the first property the input breaks, or "" when all hold.
std::string check_json_input(std::string_view input) {
  const auto lenient = qv::json::parse(input);
  const auto strict = qv::json::parse(input, ParseOptions{.reject_duplicate_names = true});

  if (strict) {
    if (!lenient) return "strict mode accepted what lenient mode refused";
    if (!(*strict == *lenient)) return "strict and lenient values differ";
  } else if (strict.error().code != ParseErrorCode::DuplicateName) {
    // Strict mode only adds a reason to refuse; any other error is shared.
    if (lenient) return "lenient mode accepted a document strict mode found invalid";
    if (lenient.error().code != strict.error().code) return "modes report different errors";
  }

  // simdjson's DOM parser validates the whole document; it is the oracle for
  // well-formedness. It refuses numbers a double cannot hold, which we keep
  // as text, so those verdicts are not comparable.
  thread_local simdjson::dom::parser dom;
  const simdjson::padded_string padded(input);
  simdjson::dom::element ignored;
  const auto dom_error = dom.parse(padded).get(ignored);
  const bool dom_comparable =
      dom_error != simdjson::NUMBER_ERROR;
  if (dom_comparable) {
    if (dom_error == simdjson::SUCCESS && !lenient &&
        lenient.error().code != ParseErrorCode::DepthExceeded) {
      return "refused a document simdjson DOM accepts: " + lenient.error().message;
    }
    if (dom_error != simdjson::SUCCESS && lenient) {
      return std::string("accepted a document simdjson DOM refuses: ") +
             simdjson::error_message(dom_error);
    }
  }

  if (!lenient) {
    if (lenient.error().message.empty()) return "error without a message";
    return {};
  }

  const std::string canonical = qv::json::write_canonical(*lenient);
  const auto reparsed = qv::json::parse(canonical, ParseOptions{.reject_duplicate_names = true});
  if (!reparsed) return "canonical text does not parse: " + reparsed.error().message;
  if (!(*reparsed == *lenient)) return "canonical text parses to a different value";
  if (qv::json::write_canonical(*reparsed) != canonical) return "canonical text is not stable";
  return {};
}

}  // namespace

// libFuzzer-style entry: aborts on a broken property, returns 0 otherwise.
int qv_fuzz_json(const std::uint8_t* data, std::size_t size) {
  const std::string problem =
      check_json_input(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "qv_fuzz_json: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

namespace {

struct CorpusFile {
  std::string name;
  std::string bytes;
};

std::vector<CorpusFile> load_corpus() {
  std::vector<CorpusFile> files;
  const std::filesystem::path dir = std::filesystem::path(QV_SOURCE_DIR) / "tests/fuzz/json";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files.push_back({entry.path().filename().string(), bytes.str()});
  }
  // Directory order is not stable; the mutation loop must be.
  std::sort(files.begin(), files.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
  return files;
}

TEST(JsonFuzz, CorpusReplay) {
  const auto corpus = load_corpus();
  ASSERT_FALSE(corpus.empty());
  for (const auto& file : corpus) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(check_json_input(file.bytes), "");
    // The file name says what the parser must make of it.
    const bool valid = file.name.starts_with("valid-");
    ASSERT_TRUE(valid || file.name.starts_with("invalid-")) << "unexpected corpus file name";
    EXPECT_EQ(qv::json::parse(file.bytes).has_value(), valid);
  }
}

// Bytes and fragments that steer mutations toward the parser's edge cases.
constexpr std::array<std::string_view, 28> kFragments = {
    "{",      "}",      "[",       "]",       ",",       ":",        "\"",
    "\\",     "\\u",    "\\ud800", "\\udc00", "\\u0000", "\\ud83d\\ude00", "1e999",
    "-0",     "0.",     "01",      "true",    "null",    "\"a\":",   "\"a\":1,",
    "\xff",   "\xc3",   "\xed\xa0\x80", "\x01", " ",      "[[[[[[[[", "12345678901234567890",
};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::string mutate(std::string s, const std::vector<CorpusFile>& corpus) {
    const std::size_t steps = 1 + below(4);
    for (std::size_t i = 0; i < steps; ++i) {
      switch (below(6)) {
        case 0:  // flip a bit
          if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
          break;
        case 1:  // insert a random byte
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(below(s.size() + 1)),
                   static_cast<char>(below(256)));
          break;
        case 2: {  // delete a range
          if (s.empty()) break;
          const std::size_t at = below(s.size());
          s.erase(at, 1 + below(std::min<std::size_t>(8, s.size() - at)));
          break;
        }
        case 3:  // insert a fragment
          s.insert(below(s.size() + 1), kFragments[below(kFragments.size())]);
          break;
        case 4: {  // splice with another corpus entry
          const std::string& other = corpus[below(corpus.size())].bytes;
          s = s.substr(0, below(s.size() + 1)) + other.substr(below(other.size() + 1));
          break;
        }
        default: {  // duplicate a range in place
          if (s.empty()) break;
          const std::size_t at = below(s.size());
          const std::size_t len = 1 + below(std::min<std::size_t>(16, s.size() - at));
          s.insert(at, s.substr(at, len));
          break;
        }
      }
    }
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(JsonFuzz, SeededMutationsKeepTheProperties) {
  const auto corpus = load_corpus();
  ASSERT_FALSE(corpus.empty());
  Mutator mutator(0x5eed0f1750cafeULL);
  // Fixed work so that runs are comparable; the clock only guards against a
  // very slow machine.
  constexpr int kIterations = 60000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int accepted = 0;
  int run = 0;
  for (; run < kIterations && std::chrono::steady_clock::now() < deadline; ++run) {
    const std::string input = mutator.mutate(corpus[mutator.below(corpus.size())].bytes, corpus);
    const std::string problem = check_json_input(input);
    if (!problem.empty()) {
      std::string shown;
      for (unsigned char c : input.substr(0, 2000)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        shown += buf;
      }
      FAIL() << problem << "\ninput (" << input.size() << " bytes): " << shown;
    }
    if (qv::json::parse(input)) ++accepted;
  }
  // A mutator that only produced garbage would test nothing interesting.
  EXPECT_GT(accepted, run / 50) << "accepted " << accepted << " of " << run;
}

TEST(JsonFuzz, EntryPointReturnsZero) {
  const std::string_view inputs[] = {"", "[1,{\"a\":\"\\u0001\"}]", "\xff", "[[[["};
  for (std::string_view in : inputs) {
    EXPECT_EQ(qv_fuzz_json(reinterpret_cast<const std::uint8_t*>(in.data()), in.size()), 0);
  }
}

}  // namespace
