/*
 * Builds and starts the update service and answers the update commands through it. Each command
 * fetches the service from the holder in the application's services, passes it the calling
 * window's label and address, and turns the result into one reply. The service has to be started
 * and stored first; until then the commands are rejected for the missing service.
 */
#include "app/update_commands.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/app_config.h"
#include "app/storage_commands.h"
#include "auth/http_clients.h"
#include "storage/account_paths.h"

namespace qv::app {

namespace {

using update::UpdateErrorCode;
using update::UpdateResult;
using update::UpdateState;

// The calling webview as the update checks see it; an address the shell
// could not read arrives empty.
update::UpdateCaller caller_of(const CommandCall& call) {
  // The address is passed as a view, not a copy, so the result must not outlive the call's own
  // text. An empty address becomes nullopt, which keeps "unknown" apart from a real address.
  return update::UpdateCaller{
      .window_label = call.window_label,
      .url = call.url.empty() ? std::nullopt : std::optional<std::string_view>(call.url),
  };
}

// The running service, or the call refused the way the shell refuses a
// command whose managed value was never registered.
std::shared_ptr<update::UpdateService> service_or_reject(CommandCall& call, const AppServices& services) {
  // A missing holder and an empty one are treated alike. The returned shared_ptr keeps the service
  // alive until the command is done, even if the holder lets go of it meanwhile. On null the call
  // has already been rejected, so the caller must not reply again.
  auto service = services.update ? services.update->get() : nullptr;
  if (!service) {
    call.reply.reject(invalid_args_error(kUpdateServiceKey, call.command, kUpdateServiceMissing));
  }
  return service;
}

// The code goes out as a JSON string, quotes included, and not as an object with code and message
// like the sync errors.
void reject_code(CommandCall& call, UpdateErrorCode code) {
  call.reply.reject(json_string(update::update_error_code_string(code)));
}

// The result type of the service method picks the overload: a state is serialized, while a void
// success (below) resolves with the JSON literal null.
void answer(CommandCall& call, const UpdateResult<UpdateState>& result) {
  if (!result) return reject_code(call, result.error());
  call.reply.resolve(update::update_state_json(*result));
}

void answer(CommandCall& call, const UpdateResult<void>& result) {
  if (!result) return reject_code(call, result.error());
  call.reply.resolve("null");
}

}  // namespace

update::UpdateServiceSettings app_update_service_settings(const AppServices& services) {
  update::UpdateServiceSettings settings;
  if (auto folders = resolve_app_data_folders(services)) {
    // If either lookup fails, shell_data_folder keeps its default and the settings are still
    // returned.
    if (auto local = storage::local_app_folder(*folders)) settings.shell_data_folder = *local;
  }
  settings.user_agent = auth::desktop_user_agent();
  settings.interface_origin = {.scheme = std::string(kAppScheme), .local_host = std::string(kLocalHost)};
  // The sink is tested at each emit, so the callback is set and callable even when the application
  // has no event sink.
  settings.emit = [events = services.events](std::string_view event, std::string payload) {
    if (events) events->emit(event, std::move(payload));
  };
#ifdef QV_TEST_BUILD
  settings.extra_ca_file = services.options.ca_file;
  // Tests reach nothing but loopback: without a trust file naming a test
  // release server, the background checks would go to the built-in origin.
  const char* trust_file = std::getenv(std::string(update::kTrustFileVariable).c_str());
  // A variable that is set but empty counts as unset and also turns the background checks off.
  settings.background_checks = trust_file != nullptr && *trust_file != '\0';
#endif
  return settings;
}

void start_app_update_service(AppServices& services) {
  // Returning when a service is already held is what makes repeated calls harmless; without a
  // holder there is nowhere to keep one.
  if (!services.update || services.update->get()) return;
  // A start error is dropped here and shows up later, when service_or_reject finds the holder
  // empty.
  if (auto service = update::start_update_service(app_update_service_settings(services))) {
    services.update->set(std::move(service));
  }
}

}  // namespace qv::app

namespace qv::app::commands {

// When service_or_reject returns null it has already replied, so the body simply ends. The other
// update commands rely on the same rule to send one reply per call.
void update_get_state(CommandCall call, AppServices& services) {
  if (auto service = service_or_reject(call, services)) answer(call, service->update_get_state(caller_of(call)));
}

void update_check(CommandCall call, AppServices& services) {
  if (auto service = service_or_reject(call, services)) answer(call, service->update_check(caller_of(call)));
}

void update_begin(CommandCall call, AppServices& services) {
  if (auto service = service_or_reject(call, services)) answer(call, service->update_begin(caller_of(call)));
}

void update_cancel(CommandCall call, AppServices& services) {
  if (auto service = service_or_reject(call, services)) answer(call, service->update_cancel(caller_of(call)));
}

void update_defer(CommandCall call, AppServices& services) {
  if (auto service = service_or_reject(call, services)) answer(call, service->update_defer(caller_of(call)));
}

void update_install_pending(CommandCall call, AppServices& services) {
  if (auto service = service_or_reject(call, services)) {
    answer(call, service->update_install_pending(caller_of(call)));
  }
}

}  // namespace qv::app::commands
