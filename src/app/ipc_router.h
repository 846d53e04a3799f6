#pragma once
// The shell's path for every IPC call from the page, in this order:
//  1. the permission check (check_call): a refused call is rejected with
//     "Command {name} not allowed by ACL";
//  2. the shell's own plugin commands ("plugin:<plugin>|<command>"):
//     - opener|open_url: the address must pass check_open_url, then the
//       opener starts it; resolves null;
//     - notification|is_permission_granted (bool), |request_permission
//       ("granted"/"denied"), |notify (null);
//     - window|close, minimize, start_dragging, toggle_maximize (null),
//       is_maximized (bool), acting on the calling window;
//     - event|listen (a listener id), unlisten, emit, emit_to (null): answered
//       without doing anything, because the page's bridge receives events
//       natively (window.__QUORVANE_IPC__.listen) and nothing on the native
//       side listens to events from the page;
//     - every other granted plugin command is rejected with "Command {name}
//       is not available in this application";
//  3. the command dispatcher; a name it does not take is rejected with
//     "Command {name} not found".
// Every rejection value is a JSON string.
//
// Threads: the main thread (the notifier and the window controls need it);
// task commands continue on the pool.

#include <optional>
#include <string_view>

#include "platform/webview_host.h"

namespace qv::platform {
class Notifier;
class Opener;
}  // namespace qv::platform

namespace qv::app {

class Dispatcher;

// The window operations the page may ask for; the application implements it
// over platform::Host. Each returns false (nothing for is_maximized) when
// there is no window with that label.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual bool close(std::string_view label) = 0;
  virtual bool minimize(std::string_view label) = 0;
  virtual bool start_dragging(std::string_view label) = 0;
  virtual bool toggle_maximize(std::string_view label) = 0;
  virtual std::optional<bool> is_maximized(std::string_view label) = 0;
};

struct IpcShell {
  Dispatcher& dispatcher;
  const platform::Opener& opener;
  platform::Notifier* notifier;  // nullptr: notifications are unavailable
  WindowControl& windows;
};

// Answers `call` (now or, for task commands, from their task).
void route_ipc_call(platform::IpcCall call, IpcShell& shell);

}  // namespace qv::app
