#pragma once
// The setup step: runs once on the main thread when the event loop has
// started. Before any window exists it decides whether an update in progress
// must be handed over (the application then quits with code 0 and starts
// nothing); otherwise it creates the main window hidden and without native
// decorations, opens the shared media database, confirms the health of a
// just-installed update, only then shows the window, and last starts the
// background tasks.
//
// Also the single-instance callback that brings the main window forward when
// the program is started a second time.
//
// Threads: the main thread only (the one running the event loop).

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_config.h"

namespace qv::app {

// The shell operations the setup step and the single-instance callback use.
// The application implements it over the webview host; each window operation
// returns false when there is no window with that label.
class SetupShell {
 public:
  virtual ~SetupShell() = default;
  // Creates the window of a configuration entry (hidden when the entry says
  // so). The error is the shell's text.
  virtual std::expected<void, std::string> create_window(const WindowConfig& entry) = 0;
  virtual bool set_decorations(std::string_view label, bool decorated) = 0;
  virtual bool show(std::string_view label) = 0;
  virtual bool unminimize(std::string_view label) = 0;
  virtual bool focus(std::string_view label) = 0;
  // Ends the event loop with `code`.
  virtual void quit(int code) = 0;
};

// Error texts of the setup step.
inline constexpr std::string_view kMainWindowMissing = "main window configuration is missing";
inline constexpr std::string_view kHealthAcknowledgementFailed =
    "update health acknowledgement failed";

// The health nonce of a just-installed update: the variable
// QUORVANE_UPDATE_HEALTH_NONCE when it is set and its value is valid UTF-8.
std::optional<std::string> read_health_nonce();

enum class HandOver : bool {
  Quit,         // quit with code 0 before any window exists
  NormalStart,  // go on to create the main window
};

struct SetupInputs;

// Step A, the update hand-over (update/handoff.h): a queued update goes to
// the helper process and an interrupted one to a recovery helper, after
// which this process quits; so does a start carrying a health nonce that
// cannot be honoured. Everything else starts normally.
HandOver decide_update_handover(const SetupInputs& inputs);

// Confirms the health of a just-installed update (writes its health report).
// Without a nonce there is nothing to confirm; any failure is the text
// kHealthAcknowledgementFailed, so the new build does not finish starting
// and the helper restores the old one.
std::expected<void, std::string> acknowledge_update_health(const SetupInputs& inputs);

struct SetupInputs {
  std::optional<std::string> health_nonce;
  bool install_allowed = false;
  std::span<const WindowConfig> windows;  // the configuration's window list
  // Opens and migrates the shared media database once the main window
  // exists, before the update health is confirmed; its error text is fatal.
  // Unset: nothing to open.
  std::function<std::expected<void, std::string>()> open_shared_media_database;
  // The shell's data folder (the user's data folder joined with the shell's
  // identifier); empty when unknown, which skips the hand-over.
  std::filesystem::path shell_data_folder;
  // Extra trust anchors of the update client; honoured by test builds only.
  std::optional<std::filesystem::path> update_ca_file;
  // Replace Step A and the health acknowledgement (tests); unset: the real
  // ones above.
  std::function<HandOver()> hand_over;
  std::function<std::expected<void, std::string>()> acknowledge_health;
};

// The inputs of this process: the environment's nonce, the configured install
// policy and the compiled-in window list (start-up adds its folders).
SetupInputs current_setup_inputs();

// Runs Step A, then (unless it quits) Step B. An error is fatal for the
// process; the caller reports it.
//
// `start_background_tasks` (the sync scheduler) is Step B's last step: it is
// called once the main window is shown, and never when Step A quits or
// Step B fails, so a process on its way out starts nothing.
std::expected<void, std::string> run_setup(SetupShell& shell, const SetupInputs& inputs,
                                           const std::function<void()>& start_background_tasks);

// The single-instance callback: show, unminimize and focus the main window,
// in that order; a failure of one does not stop the next. Without a main
// window nothing happens.
void focus_main_window(SetupShell& shell);

}  // namespace qv::app
