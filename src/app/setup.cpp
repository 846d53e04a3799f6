#include "app/setup.h"

#include <cstdlib>

#include "app/cli.h"
#include "auth/http_clients.h"
#include "core/http.h"
#include "core/text.h"
#include "update/handoff.h"
#include "update/installer_download.h"
#include "update/trust.h"

namespace qv::app {

std::optional<std::string> read_health_nonce() {
  const std::string name(kHealthNonceVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

namespace {

update::HandoffInputs handoff_inputs(const SetupInputs& inputs) {
  return update::HandoffInputs{
      .health_nonce = inputs.health_nonce,
      .install_allowed = inputs.install_allowed,
      .trust = update::configured_trust_settings(),
      .shell_data_folder = inputs.shell_data_folder,
      .identity = update::running_installed_identity(),
  };
}

update::UpdateResult<http::Client> update_client(const SetupInputs& inputs) {
#ifdef QV_TEST_BUILD
  if (inputs.update_ca_file) {
    return update::build_update_http_client(auth::desktop_user_agent(), *inputs.update_ca_file);
  }
#else
  (void)inputs;
#endif
  return update::build_update_http_client(auth::desktop_user_agent());
}

}  // namespace

HandOver decide_update_handover(const SetupInputs& inputs) {
  update::HandoffActions actions{
      .refetch = [&inputs](const update::InstalledIdentity& identity,
                           const update::TrustSettings& trust)
          -> update::UpdateResult<update::ReleaseManifest> {
        auto client = update_client(inputs);
        if (!client) return std::unexpected(client.error());
        return update::refetch_release_for_install(identity, trust, *client);
      },
      .launch =
          [](const std::filesystem::path& root, const update::disk::Pending& pending,
             update::HelperMode mode) { return update::launch_update_helper(root, pending, mode); },
  };
  return update::run_update_handoff(handoff_inputs(inputs), actions) == update::HandoffOutcome::Exit
             ? HandOver::Quit
             : HandOver::NormalStart;
}

std::expected<void, std::string> acknowledge_update_health(const SetupInputs& inputs) {
  if (!inputs.health_nonce) return {};
  if (!update::acknowledge_update_health(handoff_inputs(inputs))) {
    return std::unexpected(std::string(kHealthAcknowledgementFailed));
  }
  return {};
}

SetupInputs current_setup_inputs() {
  return SetupInputs{.health_nonce = read_health_nonce(),
                     .install_allowed = update::configured_install_policy_allows(),
                     .windows = kWindows};
}

std::expected<void, std::string> run_setup(SetupShell& shell, const SetupInputs& inputs,
                                           const std::function<void()>& start_background_tasks) {
  // Step A: decided before any window exists. Quitting only asks the event
  // loop to end, so nothing may be started after this.
  const HandOver hand_over = inputs.hand_over ? inputs.hand_over() : decide_update_handover(inputs);
  if (hand_over == HandOver::Quit) {
    shell.quit(0);
    return {};
  }

  // Step B.
  const WindowConfig* entry = nullptr;
  for (const WindowConfig& window : inputs.windows) {
    if (window.label == kMainWindowLabel) {
      entry = &window;
      break;
    }
  }
  if (entry == nullptr) return std::unexpected(std::string(kMainWindowMissing));

  if (auto created = shell.create_window(*entry); !created) return created;
  // The page draws its own title bar; a window manager that refuses to drop
  // the frame only costs looks.
  (void)shell.set_decorations(entry->label, false);

  // The media cache's index must exist before any page can ask for an image;
  // this blocks the main thread, as nothing is shown yet.
  if (inputs.open_shared_media_database) {
    if (auto opened = inputs.open_shared_media_database(); !opened) return opened;
  }

  auto healthy =
      inputs.acknowledge_health ? inputs.acknowledge_health() : acknowledge_update_health(inputs);
  if (!healthy) return healthy;

  // Shown only now, after the checks above, so a failed start never flashes
  // a window.
  (void)shell.show(entry->label);
  if (start_background_tasks) start_background_tasks();
  return {};
}

void focus_main_window(SetupShell& shell) {
  (void)shell.show(kMainWindowLabel);
  (void)shell.unminimize(kMainWindowLabel);
  (void)shell.focus(kMainWindowLabel);
}

}  // namespace qv::app
