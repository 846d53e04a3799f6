#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/app_config.h"
#include "app/app_context.h"
#include "app/assets.h"
#include "app/media_commands.h"
#include "app/services.h"
#include "app/setup.h"
#include "app/shell_wiring.h"
#include "app/sync_commands.h"
#include "app/update_commands.h"
#include "core/diagnostics.h"
#include "core/text.h"
#include "platform/known_folders.h"
#include "platform/webview_host.h"
#include "contract/sync_error.h"

namespace qv::app {

namespace {

using namespace std::chrono_literals;

static_assert(auth::kUserAgentVersion == kPackageInfo.version,
              "the user agent names the application version");
constexpr std::size_t kNamespaceMaxBytes = 512;

// The application takes no options; a test build started by the update
// tests also trusts the anchors named by kTestCaFileVariable (the test
// release server's CA), as the driver does with --ca-file.
ServiceOptions application_service_options() {
  ServiceOptions options;
#ifdef QV_TEST_BUILD
  const char* file = std::getenv(std::string(kTestCaFileVariable).c_str());
  if (file != nullptr && *file != '\0') options.ca_file = file;
#endif
  return options;
}

// 1 to 512 bytes, no NUL, no white space at either end: what the payload
// keys' context accepts.
bool is_usable_namespace(std::string_view text) {
  return !text.empty() && text.size() <= kNamespaceMaxBytes &&
         text.find('\0') == std::string_view::npos && text::is_valid_utf8(text) &&
         text::trim(text).size() == text.size();
}

StartupFailure sync_failure(sync::SyncErrorCode code) {
  return StartupFailure{kSyncClientFailed, std::string(sync::fmt_sync_error_code(code))};
}

std::string shared_context_policy() {
  std::vector<std::string> hashes;
  for (const std::string_view hash : script_hashes()) hashes.emplace_back(hash);
  return render_content_security_policy(hashes);
}

// A sign-in or sync client that cannot be built is that client's failure,
// with its error; any other failure of the services ends the run.
}  // namespace

StartupFailure services_failure(std::string error) {
  for (const std::string_view message : {kHttpClientFailed, kSyncClientFailed, kMediaClientFailed}) {
    const std::string prefix = std::string(message) + ": ";
    if (error.starts_with(prefix)) return StartupFailure{message, error.substr(prefix.size())};
  }
  return StartupFailure{kRunFailed, std::move(error)};
}

namespace {

// What the context thread builds: the command surface and the page policy.
struct GeneratedContext {
  std::unique_ptr<AppContext> app;
  std::string content_security_policy;
};

// Main thread only: the shell that the single-instance callback may reach.
// Null before the shell is wired and after it is torn down.
struct ShellSlot {
  Shell* shell = nullptr;
};

}  // namespace

void fatal_startup(const StartupFailure& failure) {
  std::string line(failure.message);
  line.append(": ").append(failure.detail).push_back('\n');
  diagnostics::write_fully(STDERR_FILENO, line);
  std::abort();
}

std::expected<std::string, StartupFailure> check_native_configuration(const auth::AuthConfig& config) {
  auto api_base = auth::parse_builtin_origin(config.api_origin);
  if (!api_base) return std::unexpected(sync_failure(sync::SyncErrorCode::Configuration));
  if (!is_usable_namespace(config.runtime_namespace))
    return std::unexpected(sync_failure(sync::SyncErrorCode::InvalidResponse));
  return std::move(*api_base);
}

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int error = ::pthread_attr_init(&attributes); error != 0)
    return std::unexpected(std::string(std::strerror(error)));
  int error = ::pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    error = ::pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
          (*static_cast<const std::function<void()>*>(argument))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  ::pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(std::string(std::strerror(error)));
  ::pthread_join(thread, nullptr);
  return {};
}

std::expected<void, std::string> run_application_setup(SetupShell& shell, AppServices& services,
                                                       SetupInputs inputs) {
  inputs.open_shared_media_database = [&services] { return open_shared_media_database(services); };
  // The update service comes last: its failure leaves the rest running.
  return run_setup(shell, inputs, [&services] {
    start_sync_scheduler(services);
    start_app_update_service(services);
  });
}

int run(const platform::LaunchInfo& launch) {
  // Needed only when the window is made; ready long before.
  auto page_fonts = std::async(std::launch::async, fitted_font_script).share();
  // Events reach the page once the host exists; the services are built first.
  auto events = std::make_shared<MainWindowEvents>();
  auto services = build_app_services(application_service_options(), events);
  if (!services) fatal_startup(services_failure(std::move(services).error()));

  if (auto checked = check_native_configuration(services->auth->config()); !checked) {
    fatal_startup(checked.error());
  }

  // The command surface and the page policy, built on a thread of its own
  // with a large stack while this thread waits.
  GeneratedContext context;
  std::optional<std::string> context_error;
  auto built = run_on_thread_with_stack(kContextThreadStackBytes, [&] {
    try {
      context.app = std::make_unique<AppContext>(std::move(*services));
      context.content_security_policy = shared_context_policy();
    } catch (const std::exception& error) {
      context_error = error.what();
    }
  });
  if (!built) fatal_startup({kContextThreadFailed, std::move(built).error()});
  if (context_error) fatal_startup({kContextThreadFailed, std::move(*context_error)});

  const ServiceOptions& options = context.app->services().options;
  auto known = platform::resolve_known_folders(options.data_home);
  if (!known) {
    fatal_startup({kRunFailed, fmt::format("{}: {} {}", folder_error_name(known.error().code),
                                           known.error().path, known.error().detail)});
  }
  auto folders = platform::ensure_app_folders(*known, application_identifier());
  if (!folders) {
    fatal_startup({kRunFailed, fmt::format("{}: {} {}", folder_error_name(folders.error().code),
                                           folders.error().path, folders.error().detail)});
  }

  // A second start hands its launch to the running instance and ends here.
  auto slot = std::make_shared<ShellSlot>();
  auto claim = platform::claim_single_instance(
      known->runtime_dir, application_identifier(), launch, [slot](platform::LaunchInfo) {
        platform::Host::post_to_main([slot] {
          if (slot->shell != nullptr) focus_main_window(*slot->shell);
        });
      });
  if (!claim) {
    fatal_startup({kRunFailed, fmt::format("single instance: {}: {}",
                                           single_instance_error_name(claim.error().code),
                                           claim.error().detail)});
  }
  if (claim->handed_over()) return 0;

  auto host = platform::Host::init(platform::HostOptions{
      .app_scheme = std::string(kAppScheme),
      .app_host = std::string(kLocalHost),
      .data_dir = folders->data / "webview",
      .cache_dir = folders->cache / "webview",
      .web_extension_dir = {},
  });
  if (!host) fatal_startup({kRunFailed, host.error().message});

  auto shell = Shell::wire(**host, *context.app,
                           ShellSettings{
                               .content_security_policy = context.content_security_policy,
                               .media_objects_dir = folders->data / "media-cache" / "v1" / "objects",
                               .application_id = std::string(application_identifier()),
                               .page_font_script = page_fonts,
                           });
  if (!shell) fatal_startup({kRunFailed, std::move(shell).error()});
  events->attach(host->get());
  slot->shell = shell->get();

  // The setup step runs once the event loop has started.
  SetupInputs setup_inputs = current_setup_inputs();
  setup_inputs.shell_data_folder = folders->data;
  setup_inputs.update_ca_file = options.ca_file;
  platform::Host::post_to_main([shell = shell->get(), app = context.app.get(),
                                setup_inputs = std::move(setup_inputs)] {
    auto done = run_application_setup(*shell, app->services(), setup_inputs);
    if (!done) fatal_startup({kRunFailed, std::move(done).error()});
  });
  const int code = (*host)->run();

  slot->shell = nullptr;
  events->detach();
  shell->reset();
  // A running download would otherwise hold the shutdown for its 30 minutes.
  if (context.app->services().update) context.app->services().update->stop();
  context.app->shutdown();
  host->reset();
  return code;
}

}  // namespace qv::app
