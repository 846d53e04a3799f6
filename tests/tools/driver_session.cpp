/*
 * Turns input lines into dispatcher calls, and their replies and events into output lines.
 * run_session reads on the calling thread; handle_line answers a bad line itself, or counts a good
 * one in the shared Pending and dispatches it. The reply callback, on whichever thread it runs,
 * writes the answer and then lowers that count. When input ends, run_session waits for the count
 * to reach zero, since replies hold a reference to the output. Events go through the same kind of
 * LineOutput, whose mutex keeps lines from mixing.
 */
#include "driver_session.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <optional>
#include <utility>

#include "app/app_config.h"
#include "core/json.h"

namespace qv::driver {

namespace {

// Answers and payloads are compact JSON from our writers; a raw line break
// can only be white space there, and must not split an output line.
std::string one_line(std::string json_text) {
  std::replace_if(
      json_text.begin(), json_text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return json_text;
}

// `id_json` goes in raw, so it must already be JSON: `null` or the canonical text of the id.
// `text` is plain and gets quoted by the writer.
std::string error_line(std::string_view id_json, std::string_view text) {
  json::Writer w;
  w.begin_object().key("id").raw(id_json).member("error", text).end_object();
  return w.take();
}

// Commands started and not yet answered.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;  // guarded by mutex_
};

// getline removes only the line feed, so a blank line ending in CR LF still holds a carriage
// return here.
bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

const std::string& main_window_url() {
  static const std::string url = std::string(app::kAppOrigin) + "/index.html";
  return url;
}

void handle_line(std::string_view line, LineOutput& output, app::Dispatcher& dispatcher,
                 const std::shared_ptr<Pending>& pending) {
  auto parsed = json::parse(line);
  if (!parsed) return output.write_line(error_line("null", "malformed input line: not JSON"));
  if (!parsed->is_object()) {
    return output.write_line(error_line("null", "malformed input line: not a JSON object"));
  }
  const json::Value* id = parsed->find("id");
  if (id == nullptr || !(id->is_number() || id->is_string())) {
    return output.write_line(
        error_line("null", "malformed input line: `id` must be a number or a string"));
  }
  std::string id_json = json::write_canonical(*id);
  const json::Value* command = parsed->find("command");
  if (command == nullptr || !command->is_string()) {
    return output.write_line(
        error_line(id_json, "malformed input line: `command` must be a string"));
  }
  json::Value payload;  // null: no payload
  if (const json::Value* args = parsed->find("args")) payload = *args;
  // The page's repeats inside "request", which the parsed line cannot show.
  const std::string_view request_path[] = {"args", app::kRequestKey};
  auto repeated = json::repeated_member_names(line, request_path);

  // Counted before dispatch, because the reply may come before dispatch returns; `done` would then
  // take the unsigned count below zero.
  pending->add();
  platform::ReplyHandle reply(
      [&output, pending, id_json](bool ok, std::string answer) {
        json::Writer w;
        w.begin_object().key("id").raw(id_json).key(ok ? "ok" : "error").raw(one_line(std::move(answer)));
        w.end_object();
        // Written before `done`: the other way round, wait_idle could return and the output go
        // away with this answer still unwritten.
        output.write_line(w.take());
        pending->done();
      });
  app::CommandCall call{
      .command = std::string(command->as_string()),
      .payload = std::move(payload),
      .repeated_request_keys = repeated ? std::move(*repeated) : std::vector<std::string>{},
      .window_label = std::string(app::kMainWindowLabel),
      .url = main_window_url(),
      .reply = std::move(reply),
  };
  // A refused call is read again here, so this relies on dispatch leaving it unmoved when it
  // returns false. The rejection goes through the same callback and so lowers the count too.
  if (!dispatcher.dispatch(std::move(call))) call.reply.reject(app::not_found_error(call.command));
}

}  // namespace

LineOutput::LineOutput(std::function<void(std::string_view)> write) : write_(std::move(write)) {}

void LineOutput::write_line(std::string line) {
  line += '\n';
  std::lock_guard lock(mutex_);
  write_(line);
}

LineEventSink::LineEventSink(std::shared_ptr<LineOutput> output) : output_(std::move(output)) {}

void LineEventSink::emit(std::string_view event, std::string payload_json) {
  json::Writer w;
  w.begin_object().member("event", event).key("payload").raw(one_line(std::move(payload_json)));
  w.end_object();
  output_->write_line(w.take());
}

void run_session(std::istream& input, LineOutput& output, app::Dispatcher& dispatcher,
                 const std::function<void()>& input_closed) {
  auto pending = std::make_shared<Pending>();
  std::string line;
  while (std::getline(input, line)) {
    if (is_blank(line)) continue;
    handle_line(line, output, dispatcher, pending);
  }
  if (input_closed) input_closed();
  pending->wait_idle();
}

}  // namespace qv::driver
