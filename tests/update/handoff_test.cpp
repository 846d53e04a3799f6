// The application's side: the start-up hand-off decisions over real state
// files (with the release check and the helper launch scripted), the health
// acknowledgement, and the helper launch with a shell script playing the
// helper.

#include "update/handoff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "staged_update_fixture.h"
#include "support/temp_dir.h"
#include "update/helper_install.h"
#include "update/payload_checks.h"
#include "update/test_package.h"
#include "update/update_folders.h"

namespace qv::update {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using namespace std::chrono_literals;

// Reduces a result to its code so that one EXPECT_EQ covers success and failure. The value of a
// successful result is dropped, which also lets it take UpdateResult<void>.
template <class T>
UpdateErrorCode code_of(const UpdateResult<T>& r) {
  return r ? UpdateErrorCode::Success : r.error();
}

// Members are built in declaration order, and the test depends on it: data is made from temp, and
// data_env and config_env from both. The variables are therefore set before SetUp asks for the
// update root. Moving a ScopedEnv above the path it uses would read an unbuilt member.
class HandoffTest : public ::testing::Test {
 public:  // the case tables arrange through it
  qv::test::TempDir temp;
  fs::path data = temp.path() / "data";
  ScopedEnv data_env{"XDG_DATA_HOME", data.string()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", (temp.path() / "config").string()};
  ScopedEnv nonce_env{"QUORVANE_UPDATE_HEALTH_NONCE", std::nullopt};
  test::StagedUpdate staged;
  fs::path root;
  fs::path op;
  // Lives in the fixture because the arranging lambda returns before the hand-off runs. A lock
  // kept in the lambda would be released by then and the hand-off would not meet it.
  std::optional<OwnedFile> held_lock;  // as a running helper holds it

  void SetUp() override {
    // Stops when no temporary folder was made. With an empty path, data would be the relative path
    // "data" and the test would write into the working directory.
    ASSERT_FALSE(temp.path().empty());
    root = *disk::update_root_from_env();
    op = *disk::operation_dir(root, staged.pending().nonce);
    fs::create_directories(op);
    const std::string payload = "the package";
    // The same bytes go to disk and to set_payload, so the staged update describes the file that
    // is really there. The row with a changed payload breaks exactly this agreement.
    test::write_file(op / "payload.tar.zst", payload);
    staged.set_payload(payload);
  }

  // The inputs of an ordinary start by the build that queued the update: no nonce, installing
  // allowed, usable trust and the matching data folder. The table rows change them from here, so a
  // new field needs a value that lets the queued row reach its launch.
  HandoffInputs inputs() {
    TrustSettings trust;
    trust.origin = "https://updates.example/";
    trust.keys = staged.keys();
    return HandoffInputs{.health_nonce = std::nullopt,
                         .install_allowed = true,
                         .trust = trust,
                         .shell_data_folder = data / "com.quorvane.desktop",
                         .identity = staged.pending().previous};
  }

  // Works on a copy, so staged keeps its own phase for the next case. A failed ASSERT here leaves
  // only this function, and the calling lambda goes on.
  void write_record(UpdatePhase phase) {
    disk::Pending pending = staged.pending();
    pending.phase = phase;
    ASSERT_TRUE(disk::write_pending_update(root, pending));
  }

  // Reads with the staged keys, not with the trust a row may have spoiled, so a record refused by
  // the hand-off can still be examined. Ready is also the answer when the record is missing or
  // unreadable. A row expecting Ready thus accepts a removed record as well as one in that phase.
  UpdatePhase phase_on_disk() {
    auto record = disk::read_pending_update(root, staged.keys());
    // The result is tested before the optional inside it: the first says whether the read worked,
    // the second whether there was a record.
    return record && *record ? (*record)->phase : UpdatePhase::Ready;
  }
};

// Stands in for the two actions that would reach outside the test. launch_result starts as
// success, while answer starts empty, and calling an empty std::function throws, so it must be set
// before the hand-off runs.
struct Scripted {
  std::vector<HelperMode> launched;
  int refetches = 0;
  UpdateResult<void> launch_result{};
  std::function<UpdateResult<ReleaseManifest>()> answer;

  // The lambdas hold this and read answer and launch_result when called. The Scripted object must
  // therefore stay in place for as long as the actions are used.
  HandoffActions actions() {
    return HandoffActions{
        .refetch =
            [this](const InstalledIdentity&, const TrustSettings&) {
              ++refetches;
              return answer();
            },
        .launch =
            [this](const fs::path&, const disk::Pending&, HelperMode mode) {
              // Noted before the result is returned, so a launch that fails still appears in
              // launched. The two rows with a failing launch rely on that.
              launched.push_back(mode);
              return launch_result;
            },
    };
  }
};

// Runs the hand-off once per row and compares three things: whether the application goes on, which
// helper modes were launched and in what order, and what the record says afterwards. The last two
// catch a right outcome reached with an unwanted side effect.
TEST_F(HandoffTest, Decisions) {
  using O = HandoffOutcome;
  using M = HelperMode;
  const std::string nonce(test::kStagedNonce);
  struct Case {
    const char* name;
    std::function<void(HandoffTest&, HandoffInputs&, Scripted&)> arrange;
    HandoffOutcome outcome;
    std::vector<HelperMode> launched;
    UpdatePhase phase_after;  // of pending.json, when there is one
  };
  // Makes the arrange step for rows where only the phase matters. The phase is captured by value
  // because the returned lambda is used long after this call has ended.
  const auto phase = [](UpdatePhase p) {
    return [p](HandoffTest& t, HandoffInputs&, Scripted&) { t.write_record(p); };
  };
  const Case cases[] = {
      {"no record",
       [](HandoffTest&, HandoffInputs&, Scripted&) {},
       O::Continue,
       {},
       UpdatePhase::Ready},
      {"policy refuses",
       [](HandoffTest& t, HandoffInputs& in, Scripted&) {
         t.write_record(UpdatePhase::Queued);
         in.install_allowed = false;
       },
       O::Continue,
       {},
       UpdatePhase::Queued},
      {"policy refuses, nonce set",
       [nonce](HandoffTest& t, HandoffInputs& in, Scripted&) {
         // A refusal with a nonce present ends in Exit, where the row above gives Continue.
         // Nothing is launched in either, and the record keeps its phase.
         t.write_record(UpdatePhase::AwaitingHealth);
         in.install_allowed = false;
         in.health_nonce = nonce;
       },
       O::Exit,
       {},
       UpdatePhase::AwaitingHealth},
      {"trust unusable",
       [](HandoffTest& t, HandoffInputs& in, Scripted&) {
         t.write_record(UpdatePhase::Queued);
         in.trust = std::unexpected(UpdateErrorCode::TrustNotConfigured);
       },
       O::Continue,
       {},
       UpdatePhase::Queued},
      {"roots differ (development identifier)",
       [](HandoffTest& t, HandoffInputs& in, Scripted&) {
         // With matching folders an Installing record leads to Exit and a recovery launch, as a
         // later row shows. Here the differing data folder must win, so the record is left alone
         // and the application goes on.
         t.write_record(UpdatePhase::Installing);
         in.shell_data_folder = t.data / "com.quorvane.desktop.development";
       },
       O::Continue,
       {},
       UpdatePhase::Installing},
      {"roots differ, nonce set",
       [nonce](HandoffTest& t, HandoffInputs& in, Scripted&) {
         t.write_record(UpdatePhase::AwaitingHealth);
         // An empty data folder counts as differing too. Together with the nonce this gives Exit,
         // not Continue.
         in.shell_data_folder.clear();
         in.health_nonce = nonce;
       },
       O::Exit,
       {},
       UpdatePhase::AwaitingHealth},
      {"record signed by another key",
       [](HandoffTest& t, HandoffInputs& in, Scripted&) {
         t.write_record(UpdatePhase::Queued);
         // Only the public key is swapped for one from a fresh StagedUpdate; the rest of the key
         // entry stays. The refusal therefore comes from the signature not matching, and the
         // record is neither used nor removed.
         in.trust->keys[0].public_key = test::StagedUpdate().keys()[0].public_key;
       },
       O::Continue,
       {},
       UpdatePhase::Queued},
      {"own nonce while awaiting health",
       [nonce](HandoffTest& t, HandoffInputs& in, Scripted&) {
         // The matching nonce is what separates the new build's first start from an interrupted
         // one. The same phase without it, or with another nonce, launches recovery. The hand-off
         // only lets the application go on here; the health report is written by
         // acknowledge_update_health.
         t.write_record(UpdatePhase::AwaitingHealth);
         in.health_nonce = nonce;
       },
       O::Continue,
       {},
       UpdatePhase::AwaitingHealth},
      {"other nonce while awaiting health",
       [](HandoffTest& t, HandoffInputs& in, Scripted&) {
         t.write_record(UpdatePhase::AwaitingHealth);
         in.health_nonce = std::string(32, 'f');
       },
       O::Exit,
       {M::Recovery},
       UpdatePhase::AwaitingHealth},
      {"interrupted while installing",
       phase(UpdatePhase::Installing),
       O::Exit,
       {M::Recovery},
       UpdatePhase::Installing},
      {"awaiting health without nonce",
       phase(UpdatePhase::AwaitingHealth),
       O::Exit,
       {M::Recovery},
       UpdatePhase::AwaitingHealth},
      {"failed", phase(UpdatePhase::Failed), O::Exit, {M::Recovery}, UpdatePhase::Failed},
      {"failed recovery launch still exits",
       [](HandoffTest& t, HandoffInputs&, Scripted& s) {
         t.write_record(UpdatePhase::Failed);
         // A recovery that cannot be launched still ends in Exit, because the record says Failed.
         // Compare the queued row with a failing launch, which gives Continue.
         s.launch_result = std::unexpected(UpdateErrorCode::RecoveryRequired);
       },
       O::Exit,
       {M::Recovery},
       UpdatePhase::Failed},
      {"failed after a failed recovery restore",
       [](HandoffTest& t, HandoffInputs&, Scripted&) {
         t.write_record(UpdatePhase::Failed);
         // The mark turns the Exit and recovery launch of a plain Failed record into Continue.
         // Without it, a restore that keeps failing would be launched again at every start and the
         // application would never open.
         ASSERT_TRUE(mark_restore_failed(t.root, t.staged.pending()));
       },
       O::Continue,
       {},
       UpdatePhase::Failed},
      {"lock held by a helper",
       [](HandoffTest& t, HandoffInputs&, Scripted&) {
         t.write_record(UpdatePhase::Installing);
         // Takes the real operation lock, as a helper at work would. An Installing record then no
         // longer means an interruption, so the expected result is Exit without a second helper.
         auto lock = disk::acquire_update_operation_lock(t.root);
         ASSERT_TRUE(lock);
         t.held_lock = std::move(*lock);
       },
       O::Exit,
       {},
       UpdatePhase::Installing},
      {"queued and current",
       phase(UpdatePhase::Queued),
       O::Exit,
       {M::Installation},
       UpdatePhase::Queued},
      {"queued, launch fails",
       [](HandoffTest& t, HandoffInputs&, Scripted& s) {
         t.write_record(UpdatePhase::Queued);
         // The installation has not begun when its helper fails to launch, so the application goes
         // on and the record stays Queued.
         s.launch_result = std::unexpected(UpdateErrorCode::AutomaticInstallUnavailable);
       },
       O::Continue,
       {M::Installation},
       UpdatePhase::Queued},
      {"queued by another build",
       [](HandoffTest& t, HandoffInputs& in, Scripted&) {
         t.write_record(UpdatePhase::Queued);
         // Only the build number is changed; version, channel and architecture still match the
         // identity that queued the update. That alone must prevent the launch.
         in.identity.build = 4;
       },
       O::Continue,
       {},
       UpdatePhase::Queued},
      {"queued, payload changed",
       [](HandoffTest& t, HandoffInputs&, Scripted&) {
         t.write_record(UpdatePhase::Queued);
         // The last letter changes from e to f and the length stays at 11 bytes, so comparing
         // sizes would not notice it. The contents have to be checked.
         test::write_file(t.op / "payload.tar.zst", "the packagf");
       },
       O::Continue,
       {},
       UpdatePhase::Queued},
      {"queued, release check fails",
       [](HandoffTest& t, HandoffInputs&, Scripted& s) {
         t.write_record(UpdatePhase::Queued);
         // A check that gives no answer leaves the update Queued. The three rows after this one
         // get an answer that contradicts the record, and there the phase read back is Ready.
         s.answer = [] {
           return UpdateResult<ReleaseManifest>(std::unexpected(UpdateErrorCode::Offline));
         };
       },
       O::Continue,
       {},
       UpdatePhase::Queued},
      {"queued, another release now",
       [](HandoffTest& t, HandoffInputs&, Scripted& s) {
         t.write_record(UpdatePhase::Queued);
         ReleaseManifest other = t.staged.pending().manifest;
         other.release.id = "01HZX3Q7K8M9N0P1Q2R3S4T5V7";
         s.answer = [other] { return UpdateResult<ReleaseManifest>(other); };
       },
       O::Continue,
       {},
       UpdatePhase::Ready},
      {"queued, same id but other text",
       [](HandoffTest& t, HandoffInputs&, Scripted& s) {
         t.write_record(UpdatePhase::Queued);
         ReleaseManifest other = t.staged.pending().manifest;
         // The id stays the same and only the notes differ, so comparing ids would let this
         // through. The manifest that was queued must be the one offered now.
         other.release.release_notes = "Other notes";
         s.answer = [other] { return UpdateResult<ReleaseManifest>(other); };
       },
       O::Continue,
       {},
       UpdatePhase::Ready},
      {"queued, no longer offered",
       [](HandoffTest& t, HandoffInputs&, Scripted& s) {
         t.write_record(UpdatePhase::Queued);
         ReleaseManifest other = t.staged.pending().manifest;
         // The release itself is unchanged but is no longer offered, which is enough to drop the
         // queued update.
         other.update_available = false;
         s.answer = [other] { return UpdateResult<ReleaseManifest>(other); };
       },
       O::Continue,
       {},
       UpdatePhase::Ready},
      {"ready", phase(UpdatePhase::Ready), O::Continue, {}, UpdatePhase::Ready},
      {"healthy", phase(UpdatePhase::Healthy), O::Continue, {}, UpdatePhase::Healthy},
      {"rolled back", phase(UpdatePhase::RolledBack), O::Continue, {}, UpdatePhase::RolledBack},
  };
  // The rows share one folder, so whatever an earlier row may have left is undone first: the
  // record, the failed-restore mark, the held lock and the altered payload. A new row that touches
  // another file needs its reset here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root / "pending.json");
    fs::remove(op / "restore-failed");
    held_lock.reset();
    test::write_file(op / "payload.tar.zst", "the package");
    HandoffInputs in = inputs();
    Scripted scripted;
    const ReleaseManifest current = staged.pending().manifest;
    // By default the release check returns the queued manifest itself, which is what lets the
    // plain queued row launch. It is set before arrange runs so that a row can replace it.
    scripted.answer = [current] { return UpdateResult<ReleaseManifest>(current); };
    c.arrange(*this, in, scripted);

    EXPECT_EQ(run_update_handoff(in, scripted.actions()), c.outcome);
    EXPECT_EQ(scripted.launched, c.launched);
    EXPECT_EQ(phase_on_disk(), c.phase_after);
  }
}

// The first row is the one success; the other rows spoil one input or one part of the record and
// must leave no health report behind.
TEST_F(HandoffTest, HealthAcknowledgement) {
  const std::string nonce(test::kStagedNonce);
  const fs::path executable = temp.path() / "quorvane-desktop";
  test::write_file(executable, "#!/bin/sh\n", fs::perms::owner_all);
  const fs::path health = root / "health.json";
  // Starts from the previous identity and changes only version and build, so channel and
  // architecture are those the update was made for. Build 7 is also the number the report is
  // expected to carry.
  InstalledIdentity new_build = staged.pending().previous;
  new_build.version = "0.5.0";
  new_build.build = 7;

  struct Case {
    const char* name;
    std::function<void(HandoffInputs&, disk::Pending&)> arrange;
    UpdateErrorCode code;
  };
  const Case cases[] = {
      {"the new build", [](HandoffInputs&, disk::Pending&) {}, UpdateErrorCode::Success},
      {"policy refuses", [](HandoffInputs& in, disk::Pending&) { in.install_allowed = false; },
       UpdateErrorCode::RecoveryRequired},
      {"trust unusable",
       [](HandoffInputs& in, disk::Pending&) {
         // An unusable trust passes its own code on, while the other refusals in this table end in
         // RecoveryRequired.
         in.trust = std::unexpected(UpdateErrorCode::TrustNotConfigured);
       },
       UpdateErrorCode::TrustNotConfigured},
      {"not awaiting health",
       [](HandoffInputs&, disk::Pending& p) { p.phase = UpdatePhase::Installing; },
       UpdateErrorCode::RecoveryRequired},
      {"other nonce",
       [](HandoffInputs& in, disk::Pending&) { in.health_nonce = std::string(32, 'f'); },
       UpdateErrorCode::RecoveryRequired},
      {"old build given the nonce",
       [this](HandoffInputs& in, disk::Pending&) { in.identity = staged.pending().previous; },
       UpdateErrorCode::RecoveryRequired},
      {"other version", [](HandoffInputs& in, disk::Pending&) { in.identity.version = "0.5.1"; },
       UpdateErrorCode::RecoveryRequired},
      {"other channel", [](HandoffInputs& in, disk::Pending&) { in.identity.channel = "beta"; },
       UpdateErrorCode::RecoveryRequired},
      {"other architecture",
       [](HandoffInputs& in, disk::Pending&) { in.identity.architecture = "arm64"; },
       UpdateErrorCode::RecoveryRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row succeeds and leaves a report. Without this removal the later check that no
    // report exists would fail on that leftover.
    fs::remove(health);
    HandoffInputs in = inputs();
    in.health_nonce = nonce;
    in.identity = new_build;
    disk::Pending pending = staged.pending();
    pending.phase = UpdatePhase::AwaitingHealth;
    // Runs before the record is written, because some rows change the record and not the inputs.
    c.arrange(in, pending);
    ASSERT_TRUE(disk::write_pending_update(root, pending));
    ::setenv("QUORVANE_UPDATE_HEALTH_NONCE", nonce.c_str(), 1);

    EXPECT_EQ(code_of(acknowledge_update_health(in, executable)), c.code);
    if (c.code == UpdateErrorCode::Success) {
      EXPECT_EQ(disk::read_health_record(root, pending), UpdateResult<bool>(true));
      // The variable must be gone after a success, so that processes started later do not inherit
      // a nonce that has been used.
      EXPECT_EQ(std::getenv("QUORVANE_UPDATE_HEALTH_NONCE"), nullptr);
    } else {
      EXPECT_FALSE(fs::exists(health));
    }
  }

  // Without a nonce nothing is read or written; without a record it fails.
  HandoffInputs in = inputs();
  // Passes although the executable does not exist and the last row's record is still there, which
  // shows that a missing nonce ends the work before either is looked at.
  EXPECT_TRUE(acknowledge_update_health(in, temp.path() / "missing"));
  fs::remove(root / "pending.json");
  in.health_nonce = nonce;
  EXPECT_EQ(code_of(acknowledge_update_health(in, executable)), UpdateErrorCode::RecoveryRequired);
  in.identity = new_build;
  EXPECT_EQ(code_of(acknowledge_update_health(in, temp.path() / "missing")),
            UpdateErrorCode::RecoveryRequired);
}

// ---- Launching the helper ----------------------------------------------

class LaunchTest : public HandoffTest {
 protected:
  fs::path install;
  // Written by the script only after its read of the answer has ended, so its existence marks the
  // end of the handshake.
  fs::path report = temp.path() / "helper-report";

  // The base SetUp must come first, as it checks the temporary folder and creates op. The
  // registered version has to be the one the staged update replaces; with 0.4.1 the launch is
  // refused.
  void SetUp() override {
    HandoffTest::SetUp();
    install = *disk::install_directory();
    ASSERT_TRUE(disk::write_app_registration(install, "0.4.2"));
  }

  // The installed executable, playing the helper it is copied to: it
  // records its arguments, prints `ready` (with the nonce for %s) and
  // records the line it is answered.
  fs::path install_script(const std::string& ready) {
    const fs::path exe = install / "quorvane-desktop";
    // The second argument is the nonce. The doubled backslashes in `ready` reach the shell as \n
    // and are expanded by its printf. The answer goes to a .tmp file and is then renamed, so a
    // report that exists is complete. A read that meets end of input does not stop the script: it
    // would still leave an empty report, so no report means the script was ended while waiting.
    const std::string script =
        "#!/bin/sh\necho \"$@\" > '" + report.string() + ".args'\nprintf '" + ready +
        "' \"$2\"\nread line\nprintf '%s' "
        "\"$line\" > '" +
        report.string() + ".tmp'\nmv '" + report.string() + ".tmp' '" + report.string() + "'\n";
    test::write_file(exe, script, fs::perms::owner_all);
    return exe;
  }

  // The helper goes on by itself after the launch has returned, so its report may come later.
  // Waits up to 500 times 10 ms, about 5 s, and then gives a text that makes the comparison fail
  // readably.
  std::string wait_for_report() {
    for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(report) ? test::read_file(report) : "(none)";
  }
};

TEST_F(LaunchTest, InstallationHandshakeCopiesTheExecutableAndCommits) {
  const fs::path exe = install_script("READY %s\\r\\n");
  // The ready line ends in a carriage return and a line feed here, and must be accepted like one
  // with a plain line feed. Ten seconds leave room for a slow machine.
  HelperLaunchOptions options{.running_executable = exe, .ready_timeout = 10s};
  ASSERT_EQ(
      code_of(launch_update_helper(root, staged.pending(), HelperMode::Installation, options)),
      UpdateErrorCode::Success);
  EXPECT_EQ(wait_for_report(), "COMMIT " + staged.pending().nonce);
  // The arguments are written before the ready line, so this file is complete once the report
  // exists. The process id is that of the launching process, here the test itself.
  EXPECT_EQ(test::read_file(report.string() + ".args"), "--quorvane-update-helper " +
                                                            staged.pending().nonce + " " +
                                                            std::to_string(::getpid()) + "\n");
  EXPECT_EQ(test::read_file(op / "helper"), test::read_file(exe));
}

TEST_F(LaunchTest, Refusals) {
  const fs::path exe = install_script("READY %s\\n");
  const fs::path elsewhere = temp.path() / "copy" / "quorvane-desktop";
  // Has the same bytes as the installed executable, so only its location can be the reason for the
  // refusal.
  test::write_file(elsewhere, test::read_file(exe), fs::perms::owner_all);
  const disk::Pending& pending = staged.pending();

  // Run from a copy outside the install folder.
  EXPECT_EQ(code_of(launch_update_helper(root, pending, HelperMode::Installation,
                                         {.running_executable = elsewhere})),
            UpdateErrorCode::AutomaticInstallUnavailable);
  // Recovery needs the helper copy made by an installation.
  EXPECT_EQ(code_of(launch_update_helper(root, pending, HelperMode::Recovery,
                                         {.running_executable = exe})),
            UpdateErrorCode::RecoveryRequired);
  // Neither refusal may leave a helper copy, since a later recovery would take it for one made by
  // an installation.
  EXPECT_FALSE(fs::exists(op / "helper"));
  // A registration for another version.
  ASSERT_TRUE(disk::write_app_registration(install, "0.4.1"));
  EXPECT_EQ(code_of(launch_update_helper(root, pending, HelperMode::Installation,
                                         {.running_executable = exe})),
            UpdateErrorCode::AutomaticInstallUnavailable);
  ASSERT_TRUE(disk::write_app_registration(install, "0.4.2"));
  EXPECT_FALSE(fs::exists(report)) << "no COMMIT so far";
}

TEST_F(LaunchTest, WrongOrMissingReadyLineKillsTheHelper) {
  struct Case {
    const char* name;
    std::optional<std::string> ready;  // nothing: `script` instead
    std::string script;
  };
  // The ready line must match exactly: four zeros before the nonce or a space before READY are
  // enough to refuse it. The last two rows cover a helper that ends early and one that stays
  // silent, where only the timeout can end the wait.
  const Case cases[] = {
      {"other nonce", "READY 0000%s\\n", ""},
      {"leading space", " READY %s\\n", ""},
      {"ends without a line", std::nullopt, "#!/bin/sh\nexit 0\n"},
      {"never writes", std::nullopt, "#!/bin/sh\nsleep 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts without the copy and the report of the row before, so a result cannot come from an
    // earlier helper.
    fs::remove(op / "helper");
    fs::remove(report);
    fs::path exe = install / "quorvane-desktop";
    if (c.ready) {
      exe = install_script(*c.ready);
    } else {
      test::write_file(exe, c.script, fs::perms::owner_all);
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(code_of(launch_update_helper(root, staged.pending(), HelperMode::Installation,
                                           {.running_executable = exe, .ready_timeout = 500ms})),
              UpdateErrorCode::RecoveryRequired);
    // The silent helper sleeps for 30 s and the timeout is 500 ms. Staying below 5 s shows that
    // the launch does not wait for the helper to end by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Gives a helper that was wrongly left alive time to write its report. Checking at once could
    // pass merely because the script had not got that far.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(report)) << "the helper got no COMMIT";
  }
}

}  // namespace
}  // namespace qv::update
