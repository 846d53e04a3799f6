#include "app/dispatcher.h"

#include <fmt/format.h>

#include <charconv>
#include <exception>
#include <utility>

#include "app/services.h"
#include "core/text.h"
#include "session/registries.h"

namespace qv::app {

namespace {

// ---- Matching table -------------------------------------------------------

constexpr std::size_t kLengthSlots = kMaxCommandNameLength - kMinCommandNameLength + 1;

// Table positions grouped by name length, table order kept inside a group;
// group L spans [kGroupStart[L], kGroupStart[L + 1]).
struct LengthIndex {
  std::array<std::uint8_t, kCommandCount> positions{};
  std::array<std::uint8_t, kLengthSlots + 1> group_start{};
};

constexpr LengthIndex make_length_index() {
  LengthIndex index;
  std::size_t n = 0;
  for (std::size_t slot = 0; slot < kLengthSlots; ++slot) {
    index.group_start[slot] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
      if (kCommandNames[i].size() == slot + kMinCommandNameLength) {
        index.positions[n++] = static_cast<std::uint8_t>(i);
      }
    }
  }
  index.group_start[kLengthSlots] = static_cast<std::uint8_t>(n);
  return index;
}

constexpr LengthIndex kLengthIndex = make_length_index();

// Every name must fall into some group, or it could never be matched.
static_assert(kLengthIndex.group_start[kLengthSlots] == kCommandCount,
              "a command name is shorter than 10 or longer than 31 bytes");

// Runs one body; whatever happens inside, the call ends up answered.
void run_body(const CommandHandler& handler, CommandCall call, AppServices& services) {
  // A copy keeps the call open past a throwing body, so the answer below can
  // still be given; if the body answered, reject() is a no-op.
  const platform::ReplyHandle reply = call.reply;
  std::string command = call.command;
  // Each body is one task for the shop locks' re-entry check: a body that
  // asks again for a shop's lock it still holds is caught in debug builds.
  sync::ScopeLocks::TaskScope task;
  try {
    handler(std::move(call), services);
  } catch (const std::exception&) {
    reply.reject(json_string(fmt::format("command {} failed unexpectedly", command)));
  } catch (...) {
    reply.reject(json_string(fmt::format("command {} failed unexpectedly", command)));
  }
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

}  // namespace

// ---- Matching -------------------------------------------------------------

std::optional<std::size_t> find_command(std::string_view name) noexcept {
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) {
    return std::nullopt;
  }
  const std::size_t slot = name.size() - kMinCommandNameLength;
  for (std::size_t k = kLengthIndex.group_start[slot]; k < kLengthIndex.group_start[slot + 1];
       ++k) {
    const std::size_t position = kLengthIndex.positions[k];
    if (kCommandNames[position] == name) return position;
  }
  return std::nullopt;
}

// ---- Dispatcher -----------------------------------------------------------

Dispatcher::Dispatcher(AppServices& services, ThreadPool& pool)
    : services_(services), pool_(pool) {}

Dispatcher::Dispatcher(AppServices& services, ThreadPool& pool, const CommandTable& table)
    : Dispatcher(services, pool) {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (table[i].body != nullptr) entries_[i] = Entry{table[i].mode, table[i].body};
  }
}

std::expected<void, std::string> Dispatcher::register_command(std::string_view name,
                                                              CommandMode mode,
                                                              CommandHandler handler) {
  const auto position = find_command(name);
  if (!position) return std::unexpected(fmt::format("`{}` is not a command name", name));
  if (!handler) return std::unexpected(fmt::format("empty body for command `{}`", name));
  Entry& entry = entries_[*position];
  if (entry.handler) return std::unexpected(fmt::format("command `{}` registered twice", name));
  entry = Entry{mode, std::move(handler)};
  return {};
}

bool Dispatcher::is_registered(std::string_view name) const noexcept {
  const auto position = find_command(name);
  return position && static_cast<bool>(entries_[*position].handler);
}

bool Dispatcher::dispatch(CommandCall&& call) {
  const auto position = find_command(call.command);
  if (!position) return false;
  const Entry& entry = entries_[*position];
  if (!entry.handler) return false;

  if (entry.mode == CommandMode::Inline) {
    run_body(entry.handler, std::move(call), services_);
    return true;
  }

  const platform::ReplyHandle reply = call.reply;
  std::string command = call.command;
  const bool queued = pool_.submit(
      [&handler = entry.handler, &services = services_, call = std::move(call)]() mutable {
        run_body(handler, std::move(call), services);
      });
  if (!queued) {
    reply.reject(json_string(
        fmt::format("command {} was not started: the application is shutting down", command)));
  }
  return true;
}

// ---- Errors ---------------------------------------------------------------

std::string json_string(std::string_view text) {
  std::string out;
  json::write_string_literal(text, out);
  return out;
}

std::string quoted_command_name(std::string_view command) {
  // The name is whatever the caller sent: quoting it whole would let one
  // call make an answer line of any size. A cut falls between characters so
  // the message stays valid text; a byte that starts no character counts as
  // one.
  std::size_t end = 0;
  for (std::size_t quoted = 0; quoted < kMaxQuotedCommandChars && end < command.size(); ++quoted) {
    if (!text::decode_next(command, end)) ++end;
  }
  if (end == command.size()) return std::string(command);
  return std::string(command.substr(0, end)) + "...";
}

std::string not_found_error(std::string_view command) {
  return json_string(fmt::format("Command {} not found", quoted_command_name(command)));
}

std::string invalid_args_error(std::string_view key, std::string_view command,
                               std::string_view detail) {
  return json_string(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail));
}

// ---- Page arguments -------------------------------------------------------

namespace detail {

std::expected<const json::Value*, std::string> page_member(const CommandCall& call,
                                                           std::string_view key) {
  if (std::holds_alternative<RawBytes>(call.payload)) {
    return std::unexpected(invalid_args_error(
        key, call.command,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    call.command, key)));
  }
  return std::get<json::Value>(call.payload).find(key);
}

}  // namespace detail

std::expected<PageArguments, json::ParseError> read_page_arguments(std::string_view text) {
  // Most calls repeat nothing, and the strict parse then gives the payload
  // at once; only a text with a repeat somewhere is read again to find out
  // whether the repeat is one the request record sees.
  json::ParseOptions strict;
  strict.reject_duplicate_names = true;
  auto payload = json::parse(text, strict);
  if (payload) return PageArguments{std::move(*payload), {}};
  if (payload.error().code != json::ParseErrorCode::DuplicateName) return std::unexpected(std::move(payload).error());
  payload = json::parse(text);
  if (!payload) return std::unexpected(std::move(payload).error());
  const std::string_view request_path[] = {kRequestKey};
  auto repeated = json::repeated_member_names(text, request_path);
  if (!repeated) return std::unexpected(std::move(repeated).error());
  return PageArguments{std::move(*payload), std::move(*repeated)};
}

std::expected<std::string, std::string> take_text(const CommandCall& call, std::string_view key) {
  auto member = detail::page_member(call, key);
  if (!member) return std::unexpected(std::move(member).error());
  const json::Value* value = *member;
  if (value == nullptr) {
    return std::unexpected(invalid_args_error(key, call.command, missing_key_detail(call.command, key)));
  }
  if (!value->is_string()) {
    return std::unexpected(invalid_args_error(
        key, call.command, sync::type_error_message(*value, "a string")));
  }
  return std::string(value->as_string());
}

std::expected<std::optional<std::uint16_t>, std::string> take_optional_u16(
    const CommandCall& call, std::string_view key) {
  auto member = detail::page_member(call, key);
  if (!member) return std::unexpected(std::move(member).error());
  const json::Value* value = *member;
  if (value == nullptr || value->is_null()) return std::optional<std::uint16_t>{};
  if (!value->is_number()) {
    return std::unexpected(invalid_args_error(
        key, call.command, sync::type_error_message(*value, "u16")));
  }
  // Judged by the written form, like every count: digits only, in range.
  const std::string_view text = value->number_text();
  std::uint16_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  const bool digits_only =
      !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits_only || ec != std::errc{} || end != text.data() + text.size()) {
    return std::unexpected(invalid_args_error(key, call.command, "invalid number"));
  }
  return std::optional<std::uint16_t>{out};
}

}  // namespace qv::app
