#pragma once
// What the catalog's end-to-end tests share on top of the sign-in fixture:
// a command with a "request" argument, a run of the whole catalog shop to
// its end, and the records a run reported as left out.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "core/json.h"
#include "signin_fixture.h"

namespace qv::test {

class CatalogDriverTest : public SignInEndToEnd {
 protected:
  json::Value command(int id, std::string_view name, std::string_view request_json,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    driver_->call(id, name, std::string(R"({"request":)") + std::string(request_json) + "}");
    const auto answer = driver_->answer(id, limit);
    EXPECT_TRUE(answer) << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  // Starts a run of the whole shop and waits for its end; its final status,
  // "<none>" when it did not end in time.
  std::string sync_shop(int id) {
    using namespace std::chrono_literals;
    const json::Value started = command(id, "start_sync", R"({"accountId":"42","shopId":"101"})");
    const std::string run_id = text_at(started, {"ok", "activeRun", "id"});
    EXPECT_NE(run_id, "<absent>") << json::write_canonical(started);
    const auto ended = driver_->wait_for(
        [&](const json::Value& line) {
          const std::string event = text_at(line, {"event"});
          return (event == "sync://completed" || event == "sync://failed") &&
                 text_at(line, {"payload", "lastRun", "id"}) == run_id;
        },
        120s);
    EXPECT_TRUE(ended) << driver_->stdout_text() << driver_->stderr_text();
    return ended ? text_at(*ended, {"payload", "lastRun", "status"}) : "<none>";
  }

  // Records of `resource` the driver reported as left out, by warning code.
  std::map<std::string, long> refused_records(std::string_view resource) {
    std::map<std::string, long> out;
    static const std::regex line(R"(sync warning code=(\S+) resource=(\S+) .*affected_records=(\d+))");
    std::istringstream lines(driver_->stderr_text());
    for (std::string text; std::getline(lines, text);) {
      std::smatch m;
      if (std::regex_search(text, m, line) && m[2].str() == resource) out[m[1].str()] += std::stol(m[3].str());
    }
    return out;
  }
};

}  // namespace qv::test
