#include "app/setup.h"

#include <cstdlib>

#include "app/cli.h"
#include "core/text.h"
#include "update/update.h"

namespace qv::app {

std::optional<std::string> read_health_nonce() {
  const std::string name(kHealthNonceVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

HandOver decide_update_handover(const std::optional<std::string>& nonce,
                                bool install_allowed) noexcept {
  // Not allowed: a launch that carries a nonce cannot be honoured.
  if (!install_allowed) return nonce ? HandOver::Quit : HandOver::NormalStart;
  // Allowed: the hand-over would go on with the trust settings and the
  // pending record, which this build does not have (no trust policy, no
  // installer), so it is abandoned, and abandoning decides by the nonce alone.
  return nonce ? HandOver::Quit : HandOver::NormalStart;
}

std::expected<void, std::string> acknowledge_update_health(
    const std::optional<std::string>& nonce) {
  if (!nonce) return {};
  return std::unexpected(std::string(kHealthAcknowledgementFailed));
}

SetupInputs current_setup_inputs() {
  return SetupInputs{.health_nonce = read_health_nonce(),
                     .install_allowed = update::install_policy_allows(),
                     .windows = kWindows};
}

std::expected<void, std::string> run_setup(SetupShell& shell, const SetupInputs& inputs,
                                           const std::function<void()>& start_background_tasks) {
  // Step A: decided before any window exists. Quitting only asks the event
  // loop to end, so nothing may be started after this.
  if (decide_update_handover(inputs.health_nonce, inputs.install_allowed) == HandOver::Quit) {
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

  if (auto healthy = acknowledge_update_health(inputs.health_nonce); !healthy) return healthy;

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
