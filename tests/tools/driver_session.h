#pragma once
// The headless driver's protocol: JSON lines on standard input and output.
//
//   in:  {"id": 1, "command": "app_health", "args": {...}}
//        "args" is the page's payload; without it the call has no payload
//        (read like any payload that is not an object).
//   out: {"id": 1, "ok": <answer>} or {"id": 1, "error": <rejection value>},
//        one per command, in the order the commands finish;
//        {"event": "<name>", "payload": <value>} per event;
//        {"id": <id, or null when unreadable>, "error": "<text>"} for a line
//        that is not such a command. Lines holding only blanks are skipped.
//
// Every call goes to the dispatcher as the page of the window "main" on the
// application's origin; a name the dispatcher does not take is answered
// "Command {name} not found".

#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/services.h"

namespace qv::driver {

// Writes whole lines, one at a time, from any thread.
class LineOutput {
 public:
  // `write` receives each line with its line feed; it is called under the
  // output's mutex, never by two threads at once.
  explicit LineOutput(std::function<void(std::string_view)> write);
  void write_line(std::string line);

 private:
  std::mutex mutex_;
  std::function<void(std::string_view)> write_;  // guarded by mutex_
};

// Events as {"event": ..., "payload": ...} lines.
class LineEventSink final : public app::EventSink {
 public:
  explicit LineEventSink(std::shared_ptr<LineOutput> output);
  void emit(std::string_view event, std::string payload_json) override;

 private:
  std::shared_ptr<LineOutput> output_;
};

// Reads commands until the end of `input`, calls `input_closed` (when set),
// then waits until every command it started has answered. The calling
// thread reads; answers are written from whichever thread gives them.
void run_session(std::istream& input, LineOutput& output, app::Dispatcher& dispatcher,
                 const std::function<void()>& input_closed = {});

}  // namespace qv::driver
