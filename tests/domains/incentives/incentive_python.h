#pragma once
// Runs incentive_expected.py over a list of inputs and answers its output
// lines, one per input: what Python's hashlib, decimal, json and struct make
// of them, apart from the code under test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "domains/incentives/incentive_fields.h"

namespace qv::incentives::test {

inline std::vector<std::string> python_expected(std::string_view mode, const std::string& json_list) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("incentive-expected-" + std::string(mode) + "-" + std::to_string(::getpid()) + ".json");
  std::ofstream(path, std::ios::binary) << json_list;
  const std::string command = "python3 '" QV_SOURCE_DIR "/tests/domains/incentives/incentive_expected.py' " +
                              std::string(mode) + " '" + path.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  std::filesystem::remove(path);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// A JSON list of texts.
inline std::string json_text_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string(out, items[i]);
  }
  return out + "]";
}

}  // namespace qv::incentives::test
