#pragma once
// The desktop application's start-up: the sign-in configuration and the
// services, the native HTTP clients, the application context (built on a
// thread with an 8 MiB stack), the single-instance guard, the webview host
// with the shell's schemes and IPC, the setup step, and the event loop.
//
// A failure before the event loop runs, or of the setup step, is fatal: the
// message and the underlying error go to standard error and the process ends
// at once, abnormally, with no clean-up.
//
// Threads: run() on the process's main thread; it becomes the event loop's
// thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "auth/auth_config.h"
#include "app/services.h"
#include "app/setup.h"
#include "auth/http_clients.h"
#include "core/http.h"
#include "platform/single_instance.h"

namespace qv::app {

// ---- Fatal start-up failures ---------------------------------------------

// kHttpClientFailed (services.h): the sign-in client, built with the services.
inline constexpr std::string_view kSyncClientFailed = "failed to initialize the native sync client";
inline constexpr std::string_view kMediaClientFailed =
    "failed to initialize the native media cache client";
inline constexpr std::string_view kContextThreadFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kRunFailed =
    "error while running the Quorvane desktop application";

struct StartupFailure {
  std::string_view message;  // one of the texts above
  std::string detail;        // the underlying error, for developers
};

// Writes "<message>: <detail>" and a line feed to standard error and aborts.
[[noreturn]] void fatal_startup(const StartupFailure& failure);

// ---- Native HTTP clients --------------------------------------------------

// "QuorvaneDesktop/<version> (+<the platform's web site>)", carried by every
// client the services build.
using auth::desktop_user_agent;

// The services build each native client once (build_app_services: sign-in,
// sync, media cache) and fail with "<message of that client>: <detail>";
// this splits such an error into the fatal start-up failure of that client,
// anything else being a run failure.
StartupFailure services_failure(std::string error);

// The sync side's configuration, checked before the window is built: its API
// origin (the sync base address, ending in "/") and its namespace. Failures
// carry the sync message with the SyncErrorCode variant name (Configuration
// for an API origin that is not a plain https origin, InvalidResponse for a
// namespace that is not 1 to 512 bytes without NUL and surrounding white
// space).
std::expected<std::string, StartupFailure> check_native_configuration(const auth::AuthConfig& config);

// ---- The context thread ---------------------------------------------------

inline constexpr std::size_t kContextThreadStackBytes = 8u * 1024u * 1024u;

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// The error is the system's reason when the thread cannot be created.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work);

// ---- The application --------------------------------------------------------

// The setup step as the application runs it once the event loop has started:
// run_setup with the shared media database of `services` to open and their
// sync scheduler as its background task, so the scheduler starts only after
// a normal start has shown the main window. Main thread.
std::expected<void, std::string> run_application_setup(SetupShell& shell, AppServices& services,
                                                       SetupInputs inputs);

// Runs the desktop application; returns the event loop's exit code (0 also
// when the launch was handed to a running instance). `launch` is only handed
// to an instance that is already running.
int run(const platform::LaunchInfo& launch);

}  // namespace qv::app
