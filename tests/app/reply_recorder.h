#pragma once
// Test helper: a ReplyHandle whose answers are recorded, with a wait that
// gives up after a few seconds instead of hanging the test.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview_host.h"

namespace qv::test {

struct Answer {
  bool ok;
  std::string json;
  bool operator==(const Answer&) const = default;
};

class ReplyRecorder {
 public:
  platform::ReplyHandle handle() {
    return platform::ReplyHandle([this](bool ok, std::string json) {
      std::lock_guard lock(mutex_);
      answers_.push_back({ok, std::move(json)});
      changed_.notify_all();
    });
  }

  // The first answer, once there is one; nothing after the timeout.
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }

  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;  // guarded by mutex_
};

inline Answer resolved(std::string json) { return {true, std::move(json)}; }
inline Answer rejected(std::string json) { return {false, std::move(json)}; }

}  // namespace qv::test
