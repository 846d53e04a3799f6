// Fuzzing of request-record decoding. `qv_fuzz_request_records` has the shape
// of a libFuzzer entry point so a coverage-guided driver can link it; the
// GoogleTest below replays the checked-in corpus and then runs a bounded,
// seeded mutation loop, so every test run exercises the decoders too.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "contract/request_records.h"

namespace {

using qv::json::Value;

// Problems that are not crashes: a refusal must carry a message the command
// surface can put into its JSON answer.
std::optional<std::string> check_all_readers(const Value& value) {
  // Each reader gets the same value with an empty list of repeated names, so a reader also meets
  // values shaped for other records. A refusal is a normal outcome here and only its message is
  // judged. The first bad message ends the loop, with the record's name in front.
  for (const qv::sync::RequestRecordInfo& info : qv::sync::request_record_infos()) {
    const auto result = info.check(value, {});
    if (result) continue;
    if (result.error().empty()) return std::string(info.name) + ": empty message";
    // Refusals can quote strings and key names from the input, so a quote that cut a multi-byte
    // character in half would show up here.
    if (!qv::text::is_valid_utf8(result.error()))
      return std::string(info.name) + ": message is not UTF-8";
  }
  return std::nullopt;
}

// Readers run on the value itself and then on its `request` member, so both a bare record and one
// wrapped as {"request":{...}} reach them. Only one level is unwrapped.
std::optional<std::string> check_value(const Value& value) {
  if (auto problem = check_all_readers(value)) return problem;
  if (const Value* request = value.find("request")) return check_all_readers(*request);
  return std::nullopt;
}

std::optional<std::string> fuzz_one(std::string_view input) {
  // Text the parser refuses counts as no problem. A caller that must tell "not JSON" from "read
  // well" has to parse the text itself, as both tests do.
  const auto value = qv::json::parse(input);
  return value ? check_value(*value) : std::nullopt;
}

}  // namespace

// A driver notices crashes, not return values, so a bad message is turned into a trap. The text is
// printed first because nothing after the trap runs.
extern "C" int qv_fuzz_request_records(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto problem = fuzz_one(input)) {
    std::fprintf(stderr, "request record fuzz: %s\n", problem->c_str());
    __builtin_trap();
  }
  return 0;
}

namespace {

// Mutated inputs go back into the pool, so without a cap inserts and splices would compound from
// round to round. Byte mutations are cut to this size; tree mutations above it are dropped.
constexpr std::size_t kMaxInputBytes = 2048;
constexpr std::size_t kMaxPool = 512;
// The loop ends at the time or the iteration limit, whichever comes first. The seed fixes the
// sequence of inputs and the clock only how far it gets, so a slower machine runs a shorter
// stretch of the same sequence.
constexpr auto kMutationBudget = std::chrono::seconds(2);
constexpr std::size_t kMaxIterations = 2'000'000;

std::vector<std::string> load_corpus() {
  std::vector<std::filesystem::path> paths;
  // The iterator throws when the directory does not exist, so a wrong path fails the test instead
  // of giving an empty corpus. Subdirectories are not entered.
  for (const auto& entry : std::filesystem::directory_iterator(QV_SOURCE_DIR "/tests/fuzz/records")) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());  // a fixed order keeps the seeded run repeatable
  std::vector<std::string> corpus;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return corpus;
}

std::string hex(std::string_view bytes) {
  std::string out;
  // The loop variable must be unsigned: as a negative char, a byte such as 0xe2 would shift to a
  // negative index. 0x1f gives index 1 and then 15, hence "1f".
  for (unsigned char c : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Fragments that steer mutations toward the readers' interesting paths.
constexpr std::array<std::string_view, 40> kDictionary = {
    R"("expectedAccountId")", R"("accountId")", R"("shopId")", R"("limit")", R"("offset")",
    R"("trigger")", R"("resources")", R"("includeOpen")", R"("files")", R"("params")",
    R"("body")", R"("context")", R"("format")", R"("captureStatus")", R"("scaleFactor")",
    R"("request")", R"("manual")", R"({"retry":null})", R"({"":null})", "null",
    "true", "false", "-1", "0", "4294967295",
    "4294967296", "9223372036854775808", "-9223372036854775809", "1.5", "1e400",
    "-0", "[]", "{}", "[", "]",
    "{", "}", ",", ":", R"("\u0000\ud83d\ude00\"")",
};

// Keys, texts and numbers the readers look for, for the structural mutations.
constexpr std::array<std::string_view, 24> kKeys = {
    "expectedAccountId", "accountId", "shopId", "limit", "offset", "trigger",
    "resources", "includeOpen", "kind", "customerId", "search", "state",
    "operation", "params", "body", "files", "key", "fileName",
    "contentBase64", "context", "format", "captureStatus", "scaleFactor", "request",
};
constexpr std::array<std::string_view, 8> kTexts = {
    "manual", "retry", "Manual", "xlsx", "attached", "", "\x01\"", "42",
};
// These sit on and just past the edges of u32 and i64, and 1e400 is beyond a double. They are kept
// as text because several fit no integer type.
constexpr std::array<std::string_view, 11> kNumbers = {
    "0", "-0", "1", "-1", "4294967295", "4294967296", "9223372036854775807", "-9223372036854775809",
    "1.5", "2e3", "1e400",
};

// One generator serves all choices, the test's own picks through `below` included. An added or
// removed draw therefore changes every input that follows it.
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  // Replaces one node of `value` (reached by a random walk) with a random
  // value, so the readers see well-formed JSON of unexpected shapes.
  void mutate_value(Value& value, int depth = 0) {
    // Each level goes deeper with a chance of two in three, down to depth 6. Scalars and empty
    // arrays have nothing to enter and fall through to the replacement at the end.
    if (depth < 6 && below(3) != 0) {
      if (value.is_array() && !value.as_array().empty()) {
        mutate_value(value.as_array()[below(value.as_array().size())], depth + 1);
        return;
      }
      if (value.is_object()) {
        qv::json::Object& object = value.as_object();
        // A non-empty object has a member's value mutated three times in four, and otherwise loses
        // a member or has one set, with equal chance. An empty object can only have one set.
        if (!object.empty() && below(4) != 0) {
          auto it = object.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(below(object.size())));
          mutate_value(it->second, depth + 1);
        } else if (below(2) == 0 && !object.empty()) {
          auto it = object.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(below(object.size())));
          // The name is copied first because it lives in the entry being erased.
          object.erase(std::string(it->first));
        } else {
          object.set(std::string(kKeys[below(kKeys.size())]), random_value(depth + 1));
        }
        return;
      }
    }
    value = random_value(depth);
  }

  Value random_value(int depth) {
    // Arrays and objects are the last two cases, so drawing from 5 instead of 7 at depth 4 leaves
    // only scalars and ends the recursion.
    switch (below(depth < 4 ? 7 : 5)) {
      case 0: return Value();
      case 1: return Value(below(2) == 0);
      case 2: return *Value::number(kNumbers[below(kNumbers.size())]);
      case 3: return Value(std::string(kTexts[below(kTexts.size())]));
      case 4: return Value(std::string(kKeys[below(kKeys.size())]));
      case 5: {
        qv::json::Array items;
        for (std::size_t n = below(5); n > 0; --n) items.push_back(random_value(depth + 1));
        return Value(std::move(items));
      }
      default: {
        qv::json::Object object;
        for (std::size_t n = below(5); n > 0; --n)
          object.set(std::string(kKeys[below(kKeys.size())]), random_value(depth + 1));
        return Value(std::move(object));
      }
    }
  }

  // The result lies in [0, n). For n = 0 the bound n - 1 would wrap to the largest size, so 0 is
  // returned instead; that is no valid index, and callers check for empty input before indexing.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // One to four changes are stacked, each on the result of the last, and the outcome need not be
  // JSON. `pool` must not be empty, since splicing indexes into it.
  std::string mutate(std::string input, const std::vector<std::string>& pool) {
    const std::size_t rounds = 1 + below(4);
    for (std::size_t r = 0; r < rounds; ++r) {
      switch (below(6)) {
        case 0:  // overwrite a byte
          if (!input.empty()) input[below(input.size())] = static_cast<char>(below(256));
          break;
        case 1: {  // insert a dictionary fragment
          const std::string_view piece = kDictionary[below(kDictionary.size())];
          input.insert(below(input.size() + 1), piece);
          break;
        }
        case 2: {  // delete a range
          if (input.empty()) break;
          const std::size_t at = below(input.size());
          // `at` is below the size, so at least one byte remains. With 20 bytes and `at` 17, the
          // minimum is 3 and one to three bytes go.
          input.erase(at, 1 + below(std::min<std::size_t>(16, input.size() - at)));
          break;
        }
        case 3: {  // duplicate a range in place
          if (input.empty()) break;
          const std::size_t at = below(input.size());
          const std::string piece = input.substr(at, 1 + below(32));
          input.insert(below(input.size() + 1), piece);
          break;
        }
        case 4: {  // splice with another pool entry
          const std::string& other = pool[below(pool.size())];
          input = input.substr(0, below(input.size() + 1)) + other.substr(below(other.size() + 1));
          break;
        }
        default: {  // replace a digit with a number at a range edge
          // The search starts at a random place and the round changes nothing if no digit follows.
          // Only one digit is replaced: 12 can become -12 or 42949672952.
          const std::size_t at = input.find_first_of("0123456789", below(input.size() + 1));
          if (at != std::string::npos) input.replace(at, 1, kNumbers[below(kNumbers.size())]);
          break;
        }
      }
    }
    if (input.size() > kMaxInputBytes) input.resize(kMaxInputBytes);
    return input;
  }

 private:
  std::mt19937_64 rng_;
};

TEST(RequestRecordsFuzz, CorpusReplaysCleanly) {
  const std::vector<std::string> corpus = load_corpus();
  ASSERT_FALSE(corpus.empty()) << "no corpus under tests/fuzz/records";
  for (const std::string& input : corpus) {
    SCOPED_TRACE(input);
    // Without this check a damaged corpus file would pass unnoticed, because `fuzz_one` reports
    // nothing for text that does not parse.
    ASSERT_TRUE(qv::json::parse(input).has_value()) << "corpus entries are meant to be JSON";
    const auto problem = fuzz_one(input);
    EXPECT_FALSE(problem.has_value()) << *problem;
    qv_fuzz_request_records(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
}

TEST(RequestRecordsFuzz, SeededMutationsNeitherCrashNorProduceBadMessages) {
  std::vector<std::string> pool = load_corpus();
  ASSERT_FALSE(pool.empty());
  Mutator mutator(0x5eed'0f'4ec0'4d5ULL);
  const auto deadline = std::chrono::steady_clock::now() + kMutationBudget;
  std::size_t iterations = 0;
  std::size_t parsed = 0;
  for (; iterations < kMaxIterations && std::chrono::steady_clock::now() < deadline; ++iterations) {
    std::string input = pool[mutator.below(pool.size())];
    if (mutator.below(2) == 0) {
      input = mutator.mutate(std::move(input), pool);
    } else if (auto tree = qv::json::parse(input)) {
      mutator.mutate_value(*tree);
      input = qv::json::write_canonical(*tree);
      // An oversized tree is dropped, not cut, since cutting would break the JSON. The round still
      // counts as an iteration.
      if (input.size() > kMaxInputBytes) continue;
    }
    const auto value = qv::json::parse(input);
    if (!value) continue;
    ++parsed;
    const auto problem = check_value(*value);
    // Hex keeps control bytes and broken UTF-8 readable in the log, so the input can be rebuilt
    // exactly.
    ASSERT_FALSE(problem.has_value()) << *problem << "\ninput (hex): " << hex(input);
    // Inputs that still parse keep their structure for later rounds, so the
    // loop spends its time inside the readers rather than the parser.
    if (pool.size() < kMaxPool) {
      pool.push_back(std::move(input));
    } else {
      pool[mutator.below(pool.size())] = std::move(input);
    }
  }
  RecordProperty("iterations", static_cast<int>(iterations));
  RecordProperty("parsed", static_cast<int>(parsed));
  // A run in which nothing parsed would otherwise pass without having tested a reader.
  EXPECT_GT(parsed, 0u);
}

}  // namespace
