#include "app/ipc_router.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "app/app_config.h"
#include "app/capabilities.h"
#include "app/dispatcher.h"
#include "app/url_scope.h"
#include "core/json.h"
#include "platform/notifications.h"
#include "platform/opener.h"

namespace qv::app {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void reject_text(const platform::ReplyHandle& reply, std::string_view text) {
  reply.reject(json_string(text));
}

// "plugin:<plugin>|<command>" split in two; nothing for any other name.
struct PluginName {
  std::string_view plugin;
  std::string_view command;
};

std::optional<PluginName> split_plugin_name(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  name.remove_prefix(kPluginPrefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginName{name.substr(0, bar), name.substr(bar + 1)};
}

// A text member of an object payload; nothing when absent or not text.
std::optional<std::string> text_member(const json::Value& payload, std::string_view key) {
  const json::Value* member = payload.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return std::string(member->as_string());
}

void open_url(const platform::IpcCall& call, const json::Value& payload, IpcShell& shell) {
  const auto address = text_member(payload, "url");
  if (!address) return reject_text(call.reply, "open_url needs the text argument `url`");
  // Opening with a chosen program is not something the page may ask for: it
  // would hand the address to an arbitrary executable.
  if (const json::Value* with = payload.find("with"); with != nullptr && !with->is_null()) {
    return reject_text(call.reply, "open_url does not accept `with`");
  }
  auto checked = check_open_url(*address);
  if (!checked) return reject_text(call.reply, checked.error());
  auto opened = shell.opener.open(*checked);
  if (!opened) {
    return reject_text(call.reply, fmt::format("could not open url: {}",
                                               platform::open_error_name(opened.error().code)));
  }
  call.reply.resolve("null");
}

// The notification's title and body: `options` is either the title text or
// an object with "title" and optionally "body".
std::optional<platform::Notification> notification_of(const json::Value& payload) {
  const json::Value* options = payload.find("options");
  if (options == nullptr) return std::nullopt;
  if (options->is_string()) return platform::Notification{std::string(options->as_string()), ""};
  if (!options->is_object()) return std::nullopt;
  auto title = text_member(*options, "title");
  if (!title) return std::nullopt;
  return platform::Notification{std::move(*title), text_member(*options, "body").value_or("")};
}

void notification_command(const platform::IpcCall& call, std::string_view command,
                          const json::Value& payload, IpcShell& shell) {
  platform::Notifier* notifier = shell.notifier;
  if (command == "is_permission_granted") {
    call.reply.resolve(notifier != nullptr && notifier->is_permission_granted() ? "true" : "false");
  } else if (command == "request_permission") {
    const auto permission =
        notifier != nullptr ? notifier->request_permission() : platform::NotificationPermission::denied;
    call.reply.resolve(json_string(platform::notification_permission_name(permission)));
  } else if (command == "notify") {
    auto notification = notification_of(payload);
    if (!notification) return reject_text(call.reply, "notify needs `options` with a text `title`");
    if (notifier == nullptr) return reject_text(call.reply, "notifications are not available");
    auto sent = notifier->notify(*notification);
    if (!sent) {
      return reject_text(call.reply, fmt::format("notification not sent: {}",
                                                 platform::notify_error_name(sent.error().code)));
    }
    call.reply.resolve("null");
  } else {
    reject_text(call.reply, fmt::format("Command {} is not available in this application", call.command));
  }
}

void window_command(const platform::IpcCall& call, std::string_view command,
                    const json::Value& payload, IpcShell& shell) {
  // The page controls its own window only.
  const auto label = text_member(payload, "label").value_or(call.window_label);
  if (label != call.window_label) {
    return reject_text(call.reply, "a window command may only act on the calling window");
  }
  const std::string missing = fmt::format("window {} not found", label);
  if (command == "is_maximized") {
    const auto maximized = shell.windows.is_maximized(label);
    if (!maximized) return reject_text(call.reply, missing);
    call.reply.resolve(*maximized ? "true" : "false");
    return;
  }
  bool found = false;
  if (command == "close") found = shell.windows.close(label);
  else if (command == "minimize") found = shell.windows.minimize(label);
  else if (command == "start_dragging") found = shell.windows.start_dragging(label);
  else if (command == "toggle_maximize") found = shell.windows.toggle_maximize(label);
  else {
    return reject_text(call.reply,
                       fmt::format("Command {} is not available in this application", call.command));
  }
  if (!found) return reject_text(call.reply, missing);
  call.reply.resolve("null");
}

void event_command(const platform::IpcCall& call, std::string_view command) {
  // The bridge delivers native events to the page by itself, so a listener
  // registered here has nothing to attach to; the page only needs an id it
  // can hand back to unlisten.
  static std::atomic<std::uint64_t> next_listener_id{1};
  if (command == "listen") {
    call.reply.resolve(std::to_string(next_listener_id.fetch_add(1)));
  } else {
    call.reply.resolve("null");
  }
}

void plugin_command(const platform::IpcCall& call, const PluginName& name,
                    const json::Value& payload, IpcShell& shell) {
  if (name.plugin == "opener" && name.command == "open_url") return open_url(call, payload, shell);
  if (name.plugin == "notification") return notification_command(call, name.command, payload, shell);
  if (name.plugin == "window") return window_command(call, name.command, payload, shell);
  if (name.plugin == "event") return event_command(call, name.command);
  reject_text(call.reply, fmt::format("Command {} is not available in this application", call.command));
}

}  // namespace

void route_ipc_call(platform::IpcCall call, IpcShell& shell) {
  const bool local = platform::is_app_origin(call.url, kAppScheme, kLocalHost);
  auto allowed = check_call(call.command, call.window_label, local);
  if (!allowed) return reject_text(call.reply, allowed.error());

  auto payload = read_page_arguments(call.payload);
  if (!payload) {
    return reject_text(call.reply,
                       fmt::format("invalid arguments for command {}: not JSON", call.command));
  }

  if (const auto plugin = split_plugin_name(call.command)) {
    return plugin_command(call, *plugin, payload->payload, shell);
  }

  CommandCall command{
      .command = std::move(call.command),
      .payload = std::move(payload->payload),
      .repeated_request_keys = std::move(payload->repeated_request_keys),
      .window_label = std::move(call.window_label),
      .url = std::move(call.url),
      .reply = std::move(call.reply),
  };
  if (!shell.dispatcher.dispatch(std::move(command))) {
    command.reply.reject(not_found_error(command.command));
  }
}

}  // namespace qv::app
