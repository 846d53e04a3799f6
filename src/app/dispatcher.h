#pragma once
// The command dispatcher: matches the name the page called against the 82
// command names (command_table.def, in table order) and runs the body bound
// to it, either at once on the calling thread (inline commands) or as a task
// of its own on the application's thread pool (every other command). The
// application binds the bodies of the command table (command_table.h); tests
// and tools may bind bodies of their own with register_command.
//
// Matching: a name of fewer than 10 or more than 31 bytes, or of 26 bytes,
// names no command and is not compared at all; otherwise only the names of
// that byte length are candidates, compared exactly (case-sensitive, no
// trimming) in table order.
//
// Completion: every call the dispatcher takes is answered exactly once
// through its ReplyHandle. A body may answer later from any thread (it may
// keep a copy of call.reply). A body that throws is answered with an error
// text; one that ends without answering and keeps no copy of the handle is
// answered by the handle's drop rule (platform::kDroppedReplyError).
//
// Page arguments: a body that takes one calls take_request / take_text /
// take_optional_u16 below, which apply the one rule shared by every command
// and give the exact rejection value on failure.
//
// Threads: register_command only before the first dispatch, on one thread;
// dispatch from any thread afterwards (the table is then read-only).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/capabilities.h"
#include "core/concurrency.h"
#include "core/json.h"
#include "platform/webview_host.h"
#include "contract/request_records.h"

namespace qv::app {

struct AppServices;

// ---- The call -----------------------------------------------------------

// A payload that is a raw byte body rather than JSON arguments.
struct RawBytes {
  std::string bytes;
};

// The page's arguments: normally a JSON object of named arguments. Any
// other JSON value (null included: "no payload") is a non-object payload.
using Payload = std::variant<json::Value, RawBytes>;

struct CommandCall {
  std::string command;       // as called; compared byte for byte
  Payload payload;
  // The keys that the text of the payload's "request" object gave more than
  // once (the payload keeps the later value of each); see read_page_arguments.
  std::vector<std::string> repeated_request_keys;
  std::string window_label;  // the calling window
  std::string url;           // the calling webview's current address
  platform::ReplyHandle reply;
};

// ---- Registration ---------------------------------------------------------

enum class CommandMode : std::uint8_t {
  Inline,  // the body runs inside dispatch(), on the caller's thread
  Task,    // the body runs on a pool thread; dispatch() returns at once
};

// A command body. It owns the call and answers call.reply exactly once.
using CommandHandler = std::function<void(CommandCall call, AppServices& services)>;

// One row of the command table: the name, how it runs and its body (with the
// page argument already taken); no body when the command is not built yet.
using CommandBody = void (*)(CommandCall call, AppServices& services);
struct CommandRow {
  std::string_view name;
  CommandMode mode = CommandMode::Task;
  CommandBody body = nullptr;
};
// Row i names kCommandNames[i].
using CommandTable = std::array<CommandRow, kCommandCount>;

// ---- Matching -------------------------------------------------------------

inline constexpr std::size_t kMinCommandNameLength = 10;
inline constexpr std::size_t kMaxCommandNameLength = 31;

// The position of `name` in kCommandNames (capabilities.h), or nothing when
// it names no command. Allocates nothing.
std::optional<std::size_t> find_command(std::string_view name) noexcept;

// ---- The dispatcher -------------------------------------------------------

class Dispatcher {
 public:
  // `services` and `pool` must outlive the dispatcher and every task it
  // started (AppContext keeps that order). Without a table the dispatcher
  // starts with no body (register_command binds them); with one, with the
  // body of every row that has one.
  Dispatcher(AppServices& services, ThreadPool& pool);
  Dispatcher(AppServices& services, ThreadPool& pool, const CommandTable& table);

  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Binds the body of one table command. Refused (with a developer message)
  // when the name is not one of the 82 or already has a body.
  std::expected<void, std::string> register_command(std::string_view name, CommandMode mode,
                                                    CommandHandler handler);
  bool is_registered(std::string_view name) const noexcept;

  // True when the dispatcher took the call: an inline command has been
  // answered, a task command's task has been queued. False for a name that
  // names no command or whose body is not registered: the call is then left
  // untouched (not moved from, not answered) and the caller answers it,
  // normally with not_found_error(call.command).
  bool dispatch(CommandCall&& call);

 private:
  struct Entry {
    CommandMode mode = CommandMode::Task;
    CommandHandler handler;  // empty: not registered
  };

  AppServices& services_;
  ThreadPool& pool_;
  std::array<Entry, kCommandCount> entries_;
};

// Binds the command table's rows of the commands the application answers
// about itself: app_health and read_runtime_config (both inline, both ignore
// the payload). Refused like register_command when one already has a body.
std::expected<void, std::string> register_shell_commands(Dispatcher& dispatcher);

// ---- Error values (JSON string values, ready for ReplyHandle::reject) -----

// `text` as a JSON string value: the form of every plain-text answer.
std::string json_string(std::string_view text);

// Characters of a command name that an error text quotes.
inline constexpr std::size_t kMaxQuotedCommandChars = 128;

// A command name as caller-facing errors quote it: whole up to
// kMaxQuotedCommandChars characters, otherwise its first ones followed by
// "...".
std::string quoted_command_name(std::string_view command);

// "Command {quoted_command_name(command)} not found"
std::string not_found_error(std::string_view command);
// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view detail);

// ---- Page arguments -------------------------------------------------------
// Each returns the argument, or the JSON value to reject the call with (the
// invalid_args_error text). Rule, for key K of command C:
//  - a raw byte payload fails: "command C expected a value for key K but the
//    IPC call used a bytes payload";
//  - a JSON object with member K: the member is read (record reader, text,
//    u16); a reading error's message is the detail;
//  - otherwise (not an object, or no member K): a required argument fails
//    with "command C missing required key K"; the optional u16 is none, as
//    is a null member.

inline constexpr std::string_view kRequestKey = "request";
inline constexpr std::string_view kAccountIdKey = "accountId";
inline constexpr std::string_view kCodeKey = "code";
inline constexpr std::string_view kMaxPagesKey = "maxPages";

namespace detail {
// The member named `key`, nullptr when the payload is not an object or has
// no such member; the rejection value for a raw byte payload.
std::expected<const json::Value*, std::string> page_member(const CommandCall& call,
                                                           std::string_view key);
}  // namespace detail

// The page's argument text read once for the dispatcher: the payload, and
// the keys its "request" object repeats, which the payload cannot show.
struct PageArguments {
  json::Value payload;
  std::vector<std::string> repeated_request_keys;
};
// The text's own parse error when it is not JSON.
std::expected<PageArguments, json::ParseError> read_page_arguments(std::string_view text);

// The "request" member read as `Record` (a record of request_records.def).
template <class Record>
std::expected<Record, std::string> take_request(const CommandCall& call) {
  auto member = detail::page_member(call, kRequestKey);
  if (!member) return std::unexpected(std::move(member).error());
  if (*member == nullptr) {
    return std::unexpected(invalid_args_error(
        kRequestKey, call.command,
        "command " + call.command + " missing required key " + std::string(kRequestKey)));
  }
  auto record = sync::read_request<Record>(**member, call.repeated_request_keys);
  if (!record) return std::unexpected(invalid_args_error(kRequestKey, call.command, record.error()));
  return std::move(*record);
}

// A required text argument ("accountId", "code").
std::expected<std::string, std::string> take_text(const CommandCall& call, std::string_view key);

// An optional unsigned 16-bit argument ("maxPages"); absent or null: none.
std::expected<std::optional<std::uint16_t>, std::string> take_optional_u16(
    const CommandCall& call, std::string_view key);

}  // namespace qv::app
