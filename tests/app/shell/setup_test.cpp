// The setup step and the single-instance callback against a scripted shell:
// what happens to the main window, in which order, and when the step quits
// or fails instead.

#include "app/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace qv::app {
namespace {

// Writes its operations into one list, calls, to which the tests' hooks also add entries.
// Comparing that list checks both which steps ran and their order.
class FakeShell final : public SetupShell {
 public:
  // The attempt is logged before the error check, so a refused creation still shows in calls. The
  // label joins windows only on success.
  std::expected<void, std::string> create_window(const WindowConfig& entry) override {
    calls.push_back("create " + std::string(entry.label) + (entry.visible ? " visible" : " hidden"));
    if (create_error) return std::unexpected(*create_error);
    windows.insert(std::string(entry.label));
    return {};
  }
  // The value is part of the operation's name, so failing must hold "decorations off" or
  // "decorations on" to hit this call.
  bool set_decorations(std::string_view label, bool decorated) override {
    return record(decorated ? "decorations on" : "decorations off", label);
  }
  bool show(std::string_view label) override { return record("show", label); }
  bool unminimize(std::string_view label) override { return record("unminimize", label); }
  bool focus(std::string_view label) override { return record("focus", label); }
  // Just logs and returns, so any step that ran after quitting would show up in calls.
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }

  std::vector<std::string> calls;
  std::set<std::string> windows;
  // When set, create_window fails with this text.
  std::optional<std::string> create_error;
  std::set<std::string> failing;  // operations that report failure

 private:
  // Logs first, then reports success only if the window exists and the operation is not listed in
  // failing. The key in failing is the name without the label, such as "show".
  bool record(const std::string& operation, std::string_view label) {
    calls.push_back(operation + " " + std::string(label));
    return windows.contains(std::string(label)) && !failing.contains(operation);
  }
};

using Calls = std::vector<std::string>;

// run_setup with a background task that shows up in the shell's calls.
std::expected<void, std::string> setup(FakeShell& shell, const SetupInputs& inputs) {
  return run_setup(shell, inputs, [&shell] { shell.calls.push_back("start background tasks"); });
}

// The window is created hidden and loses its decorations before it is shown, so the user never
// sees it with a frame.
TEST(SetupTest, NormalStartShowsTheUndecoratedWindowThenStartsTheBackgroundTasks) {
  FakeShell shell;
  ASSERT_TRUE(setup(shell, {.health_nonce = {}, .install_allowed = false, .windows = kWindows}));
  EXPECT_EQ(shell.calls,
            (Calls{"create main hidden", "decorations off main", "show main", "start background tasks"}));
}

// No acknowledge_health hook is set here. UpdateStepsRunInTheirPlaces uses the same nonce with its
// hooks set, and there the start goes on to create the window.
TEST(SetupTest, HealthNonceThatCannotBeHonouredQuitsBeforeAnyWindow) {
  for (const bool allowed : {false, true}) {
    FakeShell shell;
    // Quitting counts as success for the caller: the result holds no error, and just the log tells
    // it from a normal start.
    ASSERT_TRUE(setup(shell, {.health_nonce = "op-1", .install_allowed = allowed, .windows = kWindows}));
    // Quitting only asks the loop to end: a background task started here
    // would still run in a process that is on its way out.
    EXPECT_EQ(shell.calls, Calls{"quit 0"}) << "install allowed: " << allowed;
  }
}

TEST(SetupTest, FailuresOfStepB) {
  // A copy of a real entry with nothing but the label changed, so the missing main label is the
  // sole reason for the failure.
  WindowConfig other = kWindows[0];
  other.label = "other";
  const WindowConfig only_other[] = {other};

  FakeShell no_entry;
  EXPECT_EQ(setup(no_entry, {.health_nonce = {}, .install_allowed = false, .windows = only_other}),
            std::unexpected(std::string(kMainWindowMissing)));
  // The lookup fails before the shell is touched at all.
  EXPECT_TRUE(no_entry.calls.empty());

  FakeShell refused;
  // The shell's own text must come back unchanged as the error of the setup step.
  refused.create_error = "the toolkit said no";
  EXPECT_EQ(setup(refused, {.health_nonce = {}, .install_allowed = false, .windows = kWindows}),
            std::unexpected(std::string("the toolkit said no")));
  EXPECT_EQ(refused.calls, Calls{"create main hidden"}) << "nothing is shown after a failure";
}

TEST(SetupTest, TheSharedMediaDatabaseOpensAfterTheWindowAndBeforeItIsShown) {
  FakeShell shell;
  SetupInputs inputs{.health_nonce = {}, .install_allowed = false, .windows = kWindows};
  // The hook logs into the same list as the shell, which fixes its place between the window steps.
  inputs.open_shared_media_database = [&shell]() -> std::expected<void, std::string> {
    shell.calls.push_back("open shared media database");
    return {};
  };
  ASSERT_TRUE(setup(shell, inputs));
  EXPECT_EQ(shell.calls, (Calls{"create main hidden", "decorations off main", "open shared media database",
                                "show main", "start background tasks"}));

  FakeShell failing;
  // Replaces the earlier hook, which referred to the first shell. This one logs nothing, so the
  // list below ends at the step before it.
  inputs.open_shared_media_database = []() -> std::expected<void, std::string> {
    return std::unexpected(std::string("shared media database could not be initialized"));
  };
  EXPECT_EQ(setup(failing, inputs), std::unexpected(std::string("shared media database could not be initialized")));
  EXPECT_EQ(failing.calls, (Calls{"create main hidden", "decorations off main"}))
      << "a failed start shows nothing and starts nothing";
}

// Both operations return false here, yet the result and the list equal those of a normal start.
TEST(SetupTest, CosmeticWindowFailuresAreIgnored) {
  FakeShell shell;
  shell.failing = {"decorations off", "show"};
  EXPECT_TRUE(setup(shell, {.health_nonce = {}, .install_allowed = false, .windows = kWindows}));
  EXPECT_EQ(shell.calls,
            (Calls{"create main hidden", "decorations off main", "show main", "start background tasks"}));
}

// Default inputs carry no nonce, so there is nothing to confirm and the call succeeds. With a
// nonce it fails whichever way install_allowed is set.
TEST(SetupTest, HealthAcknowledgementNeedsNothingWithoutNonceAndFailsWithOne) {
  EXPECT_TRUE(acknowledge_update_health(SetupInputs{}));
  // A nonce this start cannot confirm: the shell gave no data folder, so
  // there is no update record to confirm it against.
  for (const bool allowed : {false, true}) {
    EXPECT_EQ(acknowledge_update_health(
                  SetupInputs{.health_nonce = "op-1", .install_allowed = allowed, .windows = kWindows}),
              std::unexpected(std::string(kHealthAcknowledgementFailed)))
        << "install allowed: " << allowed;
  }
}

// Three runs share one shell and one set of inputs. The hooks capture hand_over and acknowledged
// by reference, so changing those variables changes the next run without rebuilding the hooks.
TEST(SetupTest, UpdateStepsRunInTheirPlaces) {
  FakeShell shell;
  SetupInputs inputs{.health_nonce = "op-1", .install_allowed = true, .windows = kWindows};
  HandOver hand_over = HandOver::NormalStart;
  // A default-constructed expected<void> holds success, which is what the first run needs.
  std::expected<void, std::string> acknowledged;
  inputs.hand_over = [&] {
    shell.calls.push_back("hand over");
    return hand_over;
  };
  inputs.open_shared_media_database = [&shell]() -> std::expected<void, std::string> {
    shell.calls.push_back("open shared media database");
    return {};
  };
  inputs.acknowledge_health = [&] {
    shell.calls.push_back("acknowledge health");
    return acknowledged;
  };

  // Handing over comes before any window exists, and health is confirmed after the database has
  // opened but before the window is shown.
  ASSERT_TRUE(setup(shell, inputs));
  EXPECT_EQ(shell.calls, (Calls{"hand over", "create main hidden", "decorations off main",
                                "open shared media database", "acknowledge health", "show main",
                                "start background tasks"}));

  // Clears just the log. "main" stays in windows from the first run, and inserting it again
  // changes nothing.
  shell.calls.clear();
  acknowledged = std::unexpected(std::string(kHealthAcknowledgementFailed));
  EXPECT_EQ(setup(shell, inputs), acknowledged);
  EXPECT_EQ(shell.calls, (Calls{"hand over", "create main hidden", "decorations off main",
                                "open shared media database", "acknowledge health"}))
      << "a build that cannot confirm its health shows nothing and starts nothing";

  shell.calls.clear();
  // acknowledged still holds the error from the second run, so success here also shows that the
  // health step is not reached.
  hand_over = HandOver::Quit;
  EXPECT_TRUE(setup(shell, inputs));
  EXPECT_EQ(shell.calls, (Calls{"hand over", "quit 0"}));
}

// The environment belongs to the whole process, so the test first removes any inherited value and
// removes its own at the end.
TEST(SetupTest, HealthNonceMustBeValidUtf8) {
  const char* name = "QUORVANE_UPDATE_HEALTH_NONCE";
  ::unsetenv(name);
  EXPECT_EQ(read_health_nonce(), std::nullopt);
  ::setenv(name, "op-\xc3\xa9", 1);
  // The bytes c3 a9 are one valid two-byte UTF-8 character, and the value comes back byte for
  // byte.
  EXPECT_EQ(read_health_nonce(), "op-\xc3\xa9");
  ::setenv(name, "", 1);
  EXPECT_EQ(read_health_nonce(), "") << "set but empty still counts as present";
  ::setenv(name, "op-\xff", 1);
  // The byte ff never occurs in UTF-8. Such a value reads as if the variable were not set, unlike
  // the empty one above.
  EXPECT_EQ(read_health_nonce(), std::nullopt);
  ::unsetenv(name);
}

TEST(FocusMainWindowTest, ShowsUnminimizesAndFocusesInOrderWhateverFails) {
  FakeShell shell;
  // The window is entered by hand because no setup step runs here. Without it, focus would report
  // failure as well.
  shell.windows = {"main"};
  shell.failing = {"show", "unminimize"};
  focus_main_window(shell);
  // Neither false result stops the sequence: focus is still tried after show and unminimize have
  // failed.
  EXPECT_EQ(shell.calls, (Calls{"show main", "unminimize main", "focus main"}));
}

}  // namespace
}  // namespace qv::app
