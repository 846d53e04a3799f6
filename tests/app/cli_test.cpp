/*
 * Drives the helper modes of the program from argument parsing to exit code. Most tests call
 * run_helper_mode with a HelperEnvironment of four fakes: scripted input, captured output, process
 * control and update steps. They then compare the recorded calls, since the order of the steps is
 * the contract. A mode checks support, arguments, lock and pending record, shakes hands with the
 * parent if one is named, waits for it to end, and only then installs or restores. The last tests
 * use the real update steps, real Linux processes and real standard input.
 */
#include "app/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace qv::app {
namespace {

using update::UpdateErrorCode;
using update::UpdatePhase;
using namespace std::chrono_literals;

// ---- Grammar --------------------------------------------------------------

TEST(LaunchModeTest, OnlyTheExactFlagAsFirstArgumentSelectsAHelperMode) {
  struct Case {
    std::vector<std::string> args;
    LaunchMode mode;
  };
  // The list starts with the first argument, not with the program's name. A flag in second place,
  // in other case, with a suffix or with "=1" therefore starts the ordinary application.
  const Case cases[] = {
      {{}, LaunchMode::Application},
      {{"--quorvane-update-helper"}, LaunchMode::UpdateHelper},
      {{"--quorvane-update-helper", "op", "1"}, LaunchMode::UpdateHelper},
      {{"--quorvane-recover-update", "op"}, LaunchMode::RecoverUpdate},
      {{"--QUORVANE-UPDATE-HELPER", "op", "1"}, LaunchMode::Application},
      {{"--quorvane-update-helperx", "op", "1"}, LaunchMode::Application},
      {{"--quorvane-recover-update=1"}, LaunchMode::Application},
      {{" --quorvane-recover-update"}, LaunchMode::Application},
      {{"--quorvane-update-helper\xff"}, LaunchMode::Application},
      {{"file.txt", "--quorvane-update-helper"}, LaunchMode::Application},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(select_launch_mode(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(ProcessIdTest, DigitsWithOneOptionalPlusInU32Range) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> pid;
  };
  // 4294967295 is 2^32 - 1, the largest value that fits; one more is refused instead of wrapping
  // to 0. Zero parses, as this function checks only the form: opening process 0 fails later, in
  // open_process.
  const Case cases[] = {
      {"1", 1u},
      {"+42", 42u},
      {"007", 7u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", {}},
      {"99999999999999999999999", {}},
      {"", {}},
      {"+", {}},
      {"++1", {}},
      {"-1", {}},
      {"1a", {}},
      {" 1", {}},
      {"1 ", {}},
      {"0x10", {}},
      {"\xd9\xa1", {}},  // Arabic-Indic digit one
  };
  for (const Case& c : cases) EXPECT_EQ(parse_process_id(c.text), c.pid) << c.text;
}

// ---- A scripted parent ---------------------------------------------------

class ScriptedInput final : public LineReader {
 public:
  std::string data;
  bool fail = false;
  // Counted even when the read fails, so a test can prove that the input was never touched.
  int reads = 0;

  // Returns the line with its line feed, as the handshake code has to strip it itself. With
  // "COMMIT op-2\nCOMMIT op-1\n" the feed is at index 11, so the first call returns 12 characters
  // and the next starts at 12. At the end of the data the result is an empty string, not an error.
  std::expected<std::string, std::error_code> read_line() override {
    ++reads;
    if (fail) return std::unexpected(std::make_error_code(std::errc::io_error));
    const std::size_t end = data.find('\n', pos_);
    const std::size_t stop = end == std::string::npos ? data.size() : end + 1;
    std::string line = data.substr(pos_, stop - pos_);
    pos_ = stop;
    return line;
  }

 private:
  std::size_t pos_ = 0;
};

class CapturedOutput final : public LineWriter {
 public:
  std::string written;
  bool fail = false;
  // A failing write records nothing, so an empty written text means that the parent was told
  // nothing.
  bool write_and_flush(std::string_view text) override {
    if (fail) return false;
    written.append(text);
    return true;
  }
};

// Kept apart from the handles, because they are destroyed during the run and the tests look at the
// log afterwards.
struct ProcessLog {
  std::vector<std::uint32_t> opened;
  std::vector<std::chrono::milliseconds> waits;
  int closed = 0;
  std::vector<std::pair<std::filesystem::path, std::string>> spawned;
};

class FakeParent final : public ProcessHandle {
 public:
  FakeParent(ProcessLog& log, WaitOutcome outcome) : log_(log), outcome_(outcome) {}
  // The destructor is the only way a handle is closed, so this count shows whether the mode let go
  // of the parent.
  ~FakeParent() override { ++log_.closed; }
  WaitOutcome wait_for_exit(std::chrono::milliseconds timeout) override {
    log_.waits.push_back(timeout);
    return outcome_;
  }

 private:
  // Refers to the log inside FakeProcesses, so a handle must not outlive the object that opened
  // it.
  ProcessLog& log_;
  WaitOutcome outcome_;
};

class FakeProcesses final : public ProcessControl {
 public:
  ProcessLog log;
  bool openable = true;
  WaitOutcome outcome = WaitOutcome::Exited;

  std::unique_ptr<ProcessHandle> open_process(std::uint32_t pid) override {
    // Logged before the outcome is decided, so a failed attempt shows up as well.
    log.opened.push_back(pid);
    if (!openable) return nullptr;
    return std::make_unique<FakeParent>(log, outcome);
  }
  bool spawn_detached(const std::filesystem::path& executable,
                      std::string_view removed_variable) override {
    // Nothing is started. The log keeps the program and the name of the variable to be left out of
    // its environment.
    log.spawned.emplace_back(executable, std::string(removed_variable));
    return true;
  }
};

// Records the call and returns the scripted failure, if any.
#define QV_STEP(name)       \
  calls.emplace_back(name); \
  if (auto f = failures.find(name); f != failures.end()) return std::unexpected(f->second)

// The update module with every step succeeding unless told otherwise; keeps
// the order of the calls.
class FakeUpdate final : public UpdateSteps {
 public:
  // Each step adds its name before it looks for a scripted failure, so a step that fails is still
  // the last entry.
  std::vector<std::string> calls;
  // Maps a step's name to the code it should fail with. The less<> comparator lets the macro
  // search with a plain literal.
  std::map<std::string, UpdateErrorCode, std::less<>> failures;
  // Plays the part of the record on disk: reading returns a copy and writing replaces it. A phase
  // changed only in the mode's own copy does not appear here.
  std::optional<update::disk::Pending> record;
  std::optional<UpdatePhase> install_leaves_phase;  // phase after a failed install
  // Stays empty until the step is called, so "not called" differs from "called with false".
  std::optional<bool> recovery_register_flag;
  std::uint64_t disk_space_asked = 0;
  int lock_fd = -1;
  int payload_fd = -1;
  bool lock_open_during_install = false;
  bool payload_open_at_handshake = false;

  // The default record passes every check for operation "op-1": the nonce fits, the previous
  // identity equals the installed one, and the phase is Queued. Tests then spoil one property at a
  // time.
  FakeUpdate() {
    update::disk::Pending pending;
    pending.nonce = "op-1";
    pending.previous = identity();
    pending.manifest.release.id = "r1";
    pending.manifest.release.build_number = 7;
    pending.manifest.release.byte_size = 1234;
    pending.phase = UpdatePhase::Queued;
    record = pending;
  }

  // Used both as the installed identity and as the record's previous one, so the two agree unless
  // a test changes the record. The build number is absent, and a record that has one counts as
  // different.
  static update::InstalledIdentity identity() {
    return {"0.4.2", std::nullopt, "linux", "x86_64", "unpackaged", "development"};
  }

  Result<update::TrustSettings> parse_trust_policy() override {
    QV_STEP("parse_trust_policy");
    return update::TrustSettings{.origin = "https://downloads.example/",
                                 .cdn_bases = {},
                                 .keys = {{"key-1", "a2V5", false}},
                                 .windows_publishers_sha256 = {}};
  }
  update::InstalledIdentity installed_identity() override {
    // Logged by hand because the macro returns an unexpected value, which this return type cannot
    // hold.
    calls.emplace_back("installed_identity");
    return identity();
  }
  Result<void> check_update_support(const update::InstalledIdentity&,
                                    const update::TrustSettings&) override {
    QV_STEP("check_update_support");
    return {};
  }
  Result<Path> update_root_from_env() override {
    QV_STEP("update_root_from_env");
    return Path("/updates");
  }
  Result<update::OwnedFile> acquire_update_operation_lock(const Path&) override {
    QV_STEP("acquire_update_operation_lock");
    // A real descriptor, so the tests can ask the system whether the lock is still held. The
    // number is kept because ownership moves to the caller.
    update::OwnedFile lock(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    lock_fd = lock.fd();
    return lock;
  }
  Result<std::optional<update::disk::Pending>> read_pending_update(const Path&,
                                                             const update::TrustSettings&) override {
    QV_STEP("read_pending_update");
    return record;
  }
  Result<void> write_pending_update(const Path&, const update::disk::Pending& pending) override {
    QV_STEP("write_pending_update");
    record = pending;
    return {};
  }
  Result<void> find_installed_app(const Path&, const update::disk::Pending&,
                                  const update::TrustSettings&) override {
    QV_STEP("find_installed_app");
    return {};
  }
  Result<update::OwnedFile> verify_staged_payload(const Path&, const update::disk::Pending&,
                                                  const update::TrustSettings&) override {
    QV_STEP("verify_staged_payload");
    // As with the lock, the number outlives the object and later shows whether the mode closed the
    // file.
    update::OwnedFile payload(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    payload_fd = payload.fd();
    return payload;
  }
  Result<void> check_install_disk_space(std::uint64_t bytes) override {
    QV_STEP("check_install_disk_space");
    disk_space_asked = bytes;
    return {};
  }
  Result<void> run_update_helper_install(const Path&, update::disk::Pending& pending,
                                         const update::TrustSettings&) override {
    // Written out instead of using the macro, because the state of the lock must be sampled and
    // the phase changed before the failure is returned.
    calls.emplace_back("run_update_helper_install");
    lock_open_during_install = is_open(lock_fd);
    if (auto f = failures.find("run_update_helper_install"); f != failures.end()) {
      // pending is the caller's object, so this is how the mode learns how far the install got.
      // The stored record keeps its old phase unless the mode writes it back.
      if (install_leaves_phase) pending.phase = *install_leaves_phase;
      return std::unexpected(f->second);
    }
    return {};
  }
  Result<void> restore_previous_app(const Path&, update::disk::Pending&, const update::TrustSettings&) override {
    QV_STEP("restore_previous_app");
    return {};
  }
  Result<void> set_recovery_run_value(const Path&, const update::disk::Pending&,
                                      bool register_run) override {
    // Stored ahead of the macro, which may return, so the flag is known even when the step is told
    // to fail.
    recovery_register_flag = register_run;
    QV_STEP("set_recovery_run_value");
    return {};
  }
  Result<Path> install_directory() override {
    QV_STEP("install_directory");
    return Path("/opt/quorvane");
  }
  Result<void> mark_restore_failed(const Path&, const update::disk::Pending&) override {
    QV_STEP("mark_restore_failed");
    return {};
  }

  // F_GETFD fails on a closed descriptor. The initial -1 counts as closed, so a step that never
  // ran does not look like a held lock.
  static bool is_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }
};
#undef QV_STEP

// The installed identity is read twice: first for the support check, then after the record has
// been read, when it is compared with the record's previous identity.
const std::vector<std::string> kCommonSteps = {
    "parse_trust_policy",
    "installed_identity",
    "check_update_support",
    "update_root_from_env",
    "acquire_update_operation_lock",
    "read_pending_update",
    "installed_identity",
};

std::vector<std::string> with_common(std::vector<std::string> tail) {
  std::vector<std::string> all = kCommonSteps;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

class HelperModeTest : public ::testing::Test {
 protected:
  ScriptedInput input;
  CapturedOutput output;
  FakeProcesses processes;
  FakeUpdate steps;
  // Holds references to the four members above, so tests may change or even reassign them after
  // construction and the mode sees the new state.
  HelperEnvironment env{input, output, processes, steps};

  UpdateErrorCode run(LaunchMode mode, std::vector<std::string> args) {
    return run_helper_mode(mode, args, env);
  }
  UpdateErrorCode run_install() {
    return run(LaunchMode::UpdateHelper, {std::string(kUpdateHelperFlag), "op-1", "4242"});
  }
};

TEST_F(HelperModeTest, InstallRunsEveryStepInOrderAfterTheParentEnded) {
  // The answer is scripted before the run, although the mode prints READY before it reads this
  // line.
  input.data = "COMMIT op-1\n";
  const UpdateErrorCode code = run_install();

  EXPECT_EQ(code, UpdateErrorCode::Success);
  EXPECT_EQ(helper_exit_code(code), 0);
  EXPECT_EQ(steps.calls, with_common({"find_installed_app", "verify_staged_payload",
                                      "check_install_disk_space", "run_update_helper_install"}));
  // The figure is the manifest's byte_size, set to 1234 in the default record.
  EXPECT_EQ(steps.disk_space_asked, 1234u);
  EXPECT_EQ(output.written, "READY op-1\n");
  EXPECT_EQ(processes.log.opened, std::vector<std::uint32_t>{4242});
  // The mode waits once, for 30 seconds; a parent that runs longer gives Busy, as the handshake
  // cases show.
  EXPECT_EQ(processes.log.waits, std::vector<std::chrono::milliseconds>{30'000ms});
  EXPECT_EQ(processes.log.closed, 1);
  EXPECT_TRUE(steps.lock_open_during_install) << "the lock is held until the mode ends";
  // The lock must span the whole mode and no more: released earlier, another operation could start
  // during the install; kept longer, the next one would find it taken.
  EXPECT_FALSE(FakeUpdate::is_open(steps.lock_fd)) << "and released when it ends";
  EXPECT_FALSE(FakeUpdate::is_open(steps.payload_fd)) << "the verified installer is closed";
  EXPECT_TRUE(processes.log.spawned.empty());
}

TEST_F(HelperModeTest, HandshakeWithTheParent) {
  // The defaults describe a parent that behaves, so each case names only what differs. The code
  // has no default and must be given.
  struct Case {
    const char* name;
    std::string input;
    bool read_error = false;
    bool parent_openable = true;
    WaitOutcome wait = WaitOutcome::Exited;
    bool write_fails = false;
    UpdateErrorCode code;
  };
  // White space is removed only at the end of the line; the rest must equal "COMMIT " and the
  // operation id exactly. A bad or missing answer needs recovery, while a parent that gave the
  // right answer but did not end in time gives Busy.
  const Case cases[] = {
      {.name = "line feed", .input = "COMMIT op-1\n", .code = UpdateErrorCode::Success},
      {.name = "carriage return and line feed",
       .input = "COMMIT op-1\r\n",
       .code = UpdateErrorCode::Success},
      {.name = "no line end before end of input",
       .input = "COMMIT op-1",
       .code = UpdateErrorCode::Success},
      {.name = "trailing Unicode white space",
       .input = "COMMIT op-1 \t\xc2\xa0\r\n",
       .code = UpdateErrorCode::Success},
      {.name = "only the first line counts",
       .input = "COMMIT op-2\nCOMMIT op-1\n",
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "lower case", .input = "commit op-1\n", .code = UpdateErrorCode::RecoveryRequired},
      {.name = "leading blank",
       .input = " COMMIT op-1\n",
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "other operation",
       .input = "COMMIT op-2\n",
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "operation id as prefix",
       .input = "COMMIT op-10\n",
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "two blanks", .input = "COMMIT  op-1\n", .code = UpdateErrorCode::RecoveryRequired},
      {.name = "READY echoed", .input = "READY op-1\n", .code = UpdateErrorCode::RecoveryRequired},
      {.name = "end of input", .input = "", .code = UpdateErrorCode::RecoveryRequired},
      {.name = "read error",
       .input = "COMMIT op-1\n",
       .read_error = true,
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "parent cannot be opened",
       .input = "COMMIT op-1\n",
       .parent_openable = false,
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "READY cannot be written",
       .input = "COMMIT op-1\n",
       .write_fails = true,
       .code = UpdateErrorCode::RecoveryRequired},
      {.name = "parent still running",
       .input = "COMMIT op-1\n",
       .wait = WaitOutcome::TimedOut,
       .code = UpdateErrorCode::Busy},
      {.name = "wait failed",
       .input = "COMMIT op-1\n",
       .wait = WaitOutcome::Failed,
       .code = UpdateErrorCode::Busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput in;
    in.data = c.input;
    in.fail = c.read_error;
    CapturedOutput out;
    out.fail = c.write_fails;
    // New fakes for each case keep the logs of one from counting in the next.
    FakeProcesses procs;
    procs.openable = c.parent_openable;
    procs.outcome = c.wait;
    FakeUpdate up;
    HelperEnvironment e{in, out, procs, up};

    const auto code = run_helper_mode(
        LaunchMode::UpdateHelper,
        std::vector<std::string>{std::string(kUpdateHelperFlag), "op-1", "+4242"}, e);

    EXPECT_EQ(code, c.code);
    EXPECT_EQ(helper_exit_code(code), c.code == UpdateErrorCode::Success ? 0 : 1);
    // The install is the last step of a good run, so looking at the last call is enough.
    const bool installed = !up.calls.empty() && up.calls.back() == "run_update_helper_install";
    EXPECT_EQ(installed, c.code == UpdateErrorCode::Success)
        << "installs only after the parent ended";
    // READY depends only on opening the parent and on the write, not on the answer: a wrong COMMIT
    // line still finds it printed. Opening comes first so that the parent is already held when it
    // is told to go on.
    EXPECT_EQ(out.written, c.parent_openable && !c.write_fails ? "READY op-1\n" : "")
        << "READY only once the parent is held open";
    EXPECT_EQ(procs.log.closed, c.parent_openable ? 1 : 0) << "the parent is closed in every case";
  }
}

TEST_F(HelperModeTest, ArgumentsAreCheckedAfterSupportAndBeforeAnythingElse) {
  const std::string helper(kUpdateHelperFlag);
  const std::string recover(kRecoverUpdateFlag);
  struct Case {
    LaunchMode mode;
    std::vector<std::string> args;
    bool accepted;
  };
  // The install needs the id and the parent, so exactly two arguments after the flag; recovery may
  // leave out the parent. An id such as "op-\xff", which is not valid UTF-8, is refused as well.
  const Case cases[] = {
      {LaunchMode::UpdateHelper, {helper}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1"}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1", "4242", "extra"}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1", ""}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1", "-1"}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1", "42x"}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1", "4294967296"}, false},
      {LaunchMode::UpdateHelper, {helper, "op-\xff", "4242"}, false},
      {LaunchMode::UpdateHelper, {helper, "op-1", "+4242"}, true},
      {LaunchMode::RecoverUpdate, {recover}, false},
      {LaunchMode::RecoverUpdate, {recover, "op-1"}, true},
      {LaunchMode::RecoverUpdate, {recover, "op-1", "4242"}, true},
      {LaunchMode::RecoverUpdate, {recover, "op-1", "+"}, false},
      {LaunchMode::RecoverUpdate, {recover, "op-1", "4242", "x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ScriptedInput in;
    in.data = "COMMIT op-1\n";
    CapturedOutput out;
    FakeProcesses procs;
    FakeUpdate up;
    HelperEnvironment e{in, out, procs, up};
    const auto code = run_helper_mode(c.mode, c.args, e);
    if (c.accepted) {
      EXPECT_EQ(code, UpdateErrorCode::Success);
    } else {
      EXPECT_EQ(code, UpdateErrorCode::InvalidRequest);
      // Bad arguments stop the mode before it asks for the update folder or takes the lock, so a
      // mistyped call cannot disturb an update that is under way.
      EXPECT_EQ(up.calls, (std::vector<std::string>{"parse_trust_policy", "installed_identity",
                                                    "check_update_support"}));
      EXPECT_EQ(out.written, "") << "nothing is printed";
    }
  }
}

TEST_F(HelperModeTest, UnsupportedBuildStopsAtSupportWhateverTheArguments) {
  steps.failures["check_update_support"] = UpdateErrorCode::TrustNotConfigured;
  // The arguments are incomplete on purpose. Were they checked first, the result would be
  // InvalidRequest.
  EXPECT_EQ(run(LaunchMode::UpdateHelper, {std::string(kUpdateHelperFlag)}),
            UpdateErrorCode::TrustNotConfigured);
  EXPECT_EQ(steps.calls.back(), "check_update_support");
}

TEST_F(HelperModeTest, AFailingStepEndsTheModeWithItsCode) {
  struct Case {
    std::string step;
    UpdateErrorCode code;
  };
  // Listed in the order in which the steps run. installed_identity is missing because it has no
  // way to fail, and the support check has its own test above.
  const Case cases[] = {
      {"parse_trust_policy", UpdateErrorCode::UnknownKey},
      {"update_root_from_env", UpdateErrorCode::DiskError},
      {"acquire_update_operation_lock", UpdateErrorCode::Busy},
      {"read_pending_update", UpdateErrorCode::InvalidManifest},
      {"find_installed_app", UpdateErrorCode::InstalledMetadataMissing},
      {"verify_staged_payload", UpdateErrorCode::VerificationFailed},
      {"check_install_disk_space", UpdateErrorCode::DiskError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ScriptedInput in;
    in.data = "COMMIT op-1\n";
    CapturedOutput out;
    FakeProcesses procs;
    FakeUpdate up;
    up.failures[c.step] = c.code;
    HelperEnvironment e{in, out, procs, up};
    const auto code = run_helper_mode(
        LaunchMode::UpdateHelper,
        std::vector<std::string>{std::string(kUpdateHelperFlag), "op-1", "4242"}, e);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(up.calls.back(), c.step) << "nothing runs after the failed step";
    // The parent is contacted only after all these steps, so it is never asked to commit to an
    // update that already failed its checks.
    EXPECT_TRUE(procs.log.opened.empty()) << "no handshake";
  }
}

TEST_F(HelperModeTest, RecordThatDoesNotMatchNeedsRecovery) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas capture nothing and get the fake as an
    // argument.
    void (*change)(FakeUpdate&);
  };
  // The record must agree with the command line and with the installed build. Only Queued may be
  // installed: even Ready, which a failed install goes back to, is refused here.
  const Case cases[] = {
      {"no pending record", [](FakeUpdate& u) { u.record.reset(); }},
      {"other nonce", [](FakeUpdate& u) { u.record->nonce = "op-2"; }},
      {"nonce differs in case", [](FakeUpdate& u) { u.record->nonce = "OP-1"; }},
      {"previous build number present", [](FakeUpdate& u) { u.record->previous.build = 3; }},
      {"previous version differs", [](FakeUpdate& u) { u.record->previous.version = "0.4.1"; }},
      {"previous channel differs", [](FakeUpdate& u) { u.record->previous.channel = "beta"; }},
      {"phase not queued", [](FakeUpdate& u) { u.record->phase = UpdatePhase::Ready; }},
      {"phase installing", [](FakeUpdate& u) { u.record->phase = UpdatePhase::Installing; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput in;
    in.data = "COMMIT op-1\n";
    CapturedOutput out;
    FakeProcesses procs;
    FakeUpdate up;
    c.change(up);
    HelperEnvironment e{in, out, procs, up};
    const auto code = run_helper_mode(
        LaunchMode::UpdateHelper,
        std::vector<std::string>{std::string(kUpdateHelperFlag), "op-1", "4242"}, e);
    EXPECT_EQ(code, UpdateErrorCode::RecoveryRequired);
    // The mismatch is found before the handshake, so the parent gets no READY.
    EXPECT_TRUE(procs.log.opened.empty());
    EXPECT_EQ(out.written, "");
  }
}

TEST_F(HelperModeTest, FailedInstallHandsTheUpdateBackAndRestartsTheApp) {
  input.data = "COMMIT op-1\n";
  // No phase is scripted for after the failure, so the record is still Queued and nothing counts
  // as changed on disk. That is the one case in which the mode itself restarts the application.
  steps.failures["run_update_helper_install"] = UpdateErrorCode::NativeSignatureFailed;

  const UpdateErrorCode code = run_install();

  EXPECT_EQ(code, UpdateErrorCode::NativeSignatureFailed);
  EXPECT_EQ(helper_exit_code(code), 1);
  ASSERT_TRUE(steps.record.has_value());
  // Going back to Ready lets the update be tried again; left at Queued, it would look like an
  // install still to be run.
  EXPECT_EQ(steps.record->phase, UpdatePhase::Ready);
  // The phase is written back before the folder is looked up, so the restarted application finds a
  // record it can use.
  EXPECT_EQ(steps.calls.back(), "install_directory");
  ASSERT_EQ(processes.log.spawned.size(), 1u);
  EXPECT_EQ(processes.log.spawned[0].first,
            std::filesystem::path("/opt/quorvane") / "quorvane-desktop");
  // The variable is left out so that the old build does not start as if it were the updated one
  // reporting its health.
  EXPECT_EQ(processes.log.spawned[0].second, "QUORVANE_UPDATE_HEALTH_NONCE");
}

// Once the install has changed the phase, the application is started only by
// a restore; a failed restore is marked so the next start shows it.
TEST_F(HelperModeTest, FailedInstallThatMovedThePhaseOnStartsNothing) {
  // The mark needs both the phase Failed and the code RecoveryRequired. Failed with Busy means
  // that the installer would not stop, and no restore has failed.
  const struct {
    UpdatePhase phase;
    UpdateErrorCode code;
    bool marked;
  } cases[] = {
      {UpdatePhase::Failed, UpdateErrorCode::RecoveryRequired, true},  // the restore failed
      {UpdatePhase::Failed, UpdateErrorCode::Busy, false},  // the installer would not stop
      {UpdatePhase::Installing, UpdateErrorCode::DiskError, false},
      {UpdatePhase::AwaitingHealth, UpdateErrorCode::RecoveryRequired, false},
  };
  for (const auto& c : cases) {
    // The fixture's members are replaced in place. env refers to them, so it needs no rebuilding,
    // but the scripted input must be filled again.
    input = ScriptedInput{};
    input.data = "COMMIT op-1\n";
    steps = FakeUpdate{};
    processes = FakeProcesses{};
    steps.failures["run_update_helper_install"] = c.code;
    steps.install_leaves_phase = c.phase;

    EXPECT_EQ(run_install(), c.code);
    // Handing the record back as Ready would hide that the install had already begun to change
    // things.
    EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "write_pending_update"), 0);
    EXPECT_TRUE(processes.log.spawned.empty()) << update::update_phase_string(c.phase);
    EXPECT_EQ(std::count(steps.calls.begin(), steps.calls.end(), "mark_restore_failed"), c.marked ? 1 : 0)
        << update::update_phase_string(c.phase);
  }
}

TEST_F(HelperModeTest, FailedInstallThatWasRolledBackStartsNoSecondCopy) {
  input.data = "COMMIT op-1\n";
  steps.failures["run_update_helper_install"] = UpdateErrorCode::RecoveryRequired;
  // RolledBack means that the restore finished its work. The code is still the install's, so the
  // caller learns of the failure.
  steps.install_leaves_phase = UpdatePhase::RolledBack;

  EXPECT_EQ(run_install(), UpdateErrorCode::RecoveryRequired);
  EXPECT_TRUE(processes.log.spawned.empty()) << "the restore started the old build";
}

TEST_F(HelperModeTest, FailedInstallWithoutInstallFolderStartsNothing) {
  input.data = "COMMIT op-1\n";
  steps.failures["run_update_helper_install"] = UpdateErrorCode::DiskError;
  // Both steps of the clean-up fail here as well. Neither may replace the first error, and without
  // a folder there is no program to start.
  steps.failures["write_pending_update"] = UpdateErrorCode::DiskError;
  steps.failures["install_directory"] = UpdateErrorCode::UnsupportedTarget;

  EXPECT_EQ(run_install(), UpdateErrorCode::DiskError) << "the install's own code is reported";
  EXPECT_TRUE(processes.log.spawned.empty());
}

TEST_F(HelperModeTest, RecoveryWithoutParentChoosesItsStepByPhase) {
  struct Case {
    UpdatePhase phase;
    const char* step;
  };
  // The first three phases may leave a half-changed installation, so the old build is put back. In
  // the others there is nothing to restore, and only the entry that would run recovery again is
  // removed.
  const Case cases[] = {
      {UpdatePhase::Installing, "restore_previous_app"},
      {UpdatePhase::AwaitingHealth, "restore_previous_app"},
      {UpdatePhase::Failed, "restore_previous_app"},
      {UpdatePhase::Ready, "set_recovery_run_value"},
      {UpdatePhase::Queued, "set_recovery_run_value"},
      {UpdatePhase::Healthy, "set_recovery_run_value"},
      {UpdatePhase::RolledBack, "set_recovery_run_value"},
  };
  for (const Case& c : cases) {
    for (const bool step_fails : {false, true}) {
      SCOPED_TRACE(std::string(update::update_phase_string(c.phase)) +
                   (step_fails ? " failing" : ""));
      ScriptedInput in;
      CapturedOutput out;
      FakeProcesses procs;
      FakeUpdate up;
      up.record->phase = c.phase;
      if (step_fails) up.failures[c.step] = UpdateErrorCode::DiskError;
      HelperEnvironment e{in, out, procs, up};
      const auto code =
          run_helper_mode(LaunchMode::RecoverUpdate,
                          std::vector<std::string>{std::string(kRecoverUpdateFlag), "op-1"}, e);
      EXPECT_EQ(code, step_fails ? UpdateErrorCode::DiskError : UpdateErrorCode::Success);
      const bool restores = std::string_view(c.step) == "restore_previous_app";
      if (restores && step_fails) {
        // A failed restore is remembered: phase failed and the mark that
        // lets the next start show it instead of running recovery again.
        std::vector<std::string> tail = {c.step};
        // The phase is written only when it changes. From Installing the tail is restore, write,
        // mark; from Failed it is restore and mark.
        if (c.phase != UpdatePhase::Failed) tail.emplace_back("write_pending_update");
        tail.emplace_back("mark_restore_failed");
        EXPECT_EQ(up.calls, with_common(tail));
        EXPECT_EQ(up.record->phase, UpdatePhase::Failed);
      } else {
        EXPECT_EQ(up.calls, with_common({c.step}));
        EXPECT_EQ(up.record->phase, c.phase);
      }
      if (std::string_view(c.step) == "set_recovery_run_value") {
        EXPECT_EQ(up.recovery_register_flag, false) << "the removing form";
      }
      EXPECT_EQ(out.written, "") << "no handshake without a parent";
      // The input is empty in these cases, so a mode that tried to read would also fail; the count
      // shows that it did not even try.
      EXPECT_EQ(in.reads, 0);
    }
  }
}

TEST_F(HelperModeTest, RecoveryWithParentRestoresAfterTheHandshakeWhateverThePhase) {
  input.data = "COMMIT op-1\r\n";
  // Without a parent, Ready would only remove the run value, as the previous test shows. Naming a
  // parent asks for the restore itself.
  steps.record->phase = UpdatePhase::Ready;
  const auto code = run(LaunchMode::RecoverUpdate, {std::string(kRecoverUpdateFlag), "op-1", "99"});
  EXPECT_EQ(code, UpdateErrorCode::Success);
  EXPECT_EQ(steps.calls, with_common({"restore_previous_app"}));
  EXPECT_EQ(output.written, "READY op-1\n");
  EXPECT_EQ(processes.log.opened, std::vector<std::uint32_t>{99});
}

TEST_F(HelperModeTest, RecoveryWithParentStillRunningRestoresNothing) {
  input.data = "COMMIT op-1\n";
  processes.outcome = WaitOutcome::TimedOut;
  const auto code = run(LaunchMode::RecoverUpdate, {std::string(kRecoverUpdateFlag), "op-1", "99"});
  EXPECT_EQ(code, UpdateErrorCode::Busy);
  // No step follows the common ones: while the parent still runs, its files may be in use and must
  // not be replaced.
  EXPECT_EQ(steps.calls, with_common({}));
}

// ---- The real update module ------------------------------------------------

TEST(HelperModeThisBuildTest, BothModesEndAtTheSupportCheck) {
  const std::vector<std::vector<std::string>> arg_lists = {
      {std::string(kUpdateHelperFlag), "op-1", "4242"},
      {std::string(kUpdateHelperFlag)},
      {std::string(kRecoverUpdateFlag), "op-1"},
      {std::string(kRecoverUpdateFlag), "op-1", "bad"},
  };
  for (const auto& args : arg_lists) {
    ScriptedInput in;
    in.data = "COMMIT op-1\n";
    CapturedOutput out;
    FakeProcesses procs;
    // The real steps, not the fake. All four lists must end with the same code, even the
    // incomplete and the malformed one, since support is checked before the arguments.
    SystemUpdateSteps steps;
    HelperEnvironment e{in, out, procs, steps};
    // The mode is chosen from the list itself, so the test covers the way from the first argument
    // to the exit code.
    const auto code = run_helper_mode(select_launch_mode(args), args, e);
    EXPECT_EQ(code, UpdateErrorCode::TrustNotConfigured) << args[0];
    EXPECT_EQ(helper_exit_code(code), 1);
    EXPECT_EQ(out.written, "");
    EXPECT_TRUE(procs.log.opened.empty());
  }
}

// ---- This system -----------------------------------------------------------

TEST(LinuxProcessControlTest, WaitsForAnOpenedProcessToEnd) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs none of the test program's exit handlers and
  // flushes none of its buffered output a second time.
  if (child == 0) {
    ::usleep(100'000);
    ::_exit(0);
  }
  LinuxProcessControl control;
  // Opening works even if the child has already ended: until waitpid collects it, its id stays
  // taken and cannot pass to another process.
  auto handle = control.open_process(static_cast<std::uint32_t>(child));
  ASSERT_NE(handle, nullptr);
  // The end must be noticed while the child is still uncollected, because waitpid comes only
  // afterwards.
  EXPECT_EQ(handle->wait_for_exit(10'000ms), WaitOutcome::Exited);
  ::waitpid(child, nullptr, 0);
}

TEST(LinuxProcessControlTest, AProcessStillRunningTimesOut) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // This child sleeps until the SIGKILL below, so the wait cannot end early because the process is
  // gone.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  LinuxProcessControl control;
  auto handle = control.open_process(static_cast<std::uint32_t>(child));
  ASSERT_NE(handle, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(handle->wait_for_exit(150ms), WaitOutcome::TimedOut);
  // Only the lower bound is checked; an upper one would fail on a busy machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(LinuxProcessControlTest, IdsThatNameNoProcessCannotBeOpened) {
  // Used if the file cannot be opened. The kernel gives out ids below pid_max, so pid_max + 1
  // names no process.
  std::uint32_t pid_max = 4'194'304;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  LinuxProcessControl control;
  EXPECT_EQ(control.open_process(0), nullptr);
  EXPECT_EQ(control.open_process(pid_max + 1), nullptr);
  // Converted to a signed pid_t this would become -1, which many process calls read as something
  // other than a single process.
  EXPECT_EQ(control.open_process(4294967295u), nullptr) << "beyond pid_t";
}

TEST(LinuxProcessControlTest, RelaunchLeavesOutTheNonceAndThePipes) {
  const test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& dir = temp.path();
  const auto report = dir / "report";
  const auto exe = dir / "quorvane-desktop";
  {
    // The inner block closes the file before the start. Linux refuses to execute a file that is
    // still open for writing, and the text might not be flushed yet.
    std::ofstream script(exe);
    // The script writes to a temporary name and then renames it, so the report appears only when
    // complete. The links of descriptors 0 and 1 are read first, in the shell itself, because the
    // braces below have their output redirected.
    script << "#!/bin/sh\n"
              "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
              "{ env; echo \"stdin=$in\"; echo \"stdout=$out\"; } > \"$QV_TEST_REPORT.tmp\"\n"
              "mv \"$QV_TEST_REPORT.tmp\" \"$QV_TEST_REPORT\"\n";
  }
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  ::setenv("QV_TEST_REPORT", report.c_str(), 1);
  ::setenv("QUORVANE_UPDATE_HEALTH_NONCE", "nonce-1", 1);
  ::setenv("QUORVANE_UPDATE_HEALTH_NONCE_KEEP", "kept", 1);

  LinuxProcessControl control;
  // The variables are set in this process because the new program inherits them, and are removed
  // right after the start so that later tests do not see them.
  const bool started = control.spawn_detached(exe, kHealthNonceVariable);
  ::unsetenv("QUORVANE_UPDATE_HEALTH_NONCE");
  ::unsetenv("QUORVANE_UPDATE_HEALTH_NONCE_KEEP");
  ::unsetenv("QV_TEST_REPORT");
  ASSERT_TRUE(started);

  // The program runs detached and cannot be waited for, so its report is polled for at most 500
  // times 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(report); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  const std::string env = text.str();

  ASSERT_FALSE(env.empty()) << "the relaunched program did not run";
  // The "=" ends the name. Without it the search would also find the _KEEP variable, which must
  // survive.
  EXPECT_EQ(env.find("QUORVANE_UPDATE_HEALTH_NONCE="), std::string::npos);
  EXPECT_NE(env.find("QUORVANE_UPDATE_HEALTH_NONCE_KEEP=kept"), std::string::npos)
      << "only the exact variable is removed";
  // With its streams on /dev/null, the new program does not hold the pipes to the parent open.
  EXPECT_NE(env.find("stdin=/dev/null"), std::string::npos);
  EXPECT_NE(env.find("stdout=/dev/null"), std::string::npos);
}

TEST(StdinLineReaderTest, ReadsOneLineAndNothingBeyondIt) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string sent = "COMMIT op-1\r\nrest";
  // Pipe buffers take these few bytes at once, so one thread can write and then read. Closing the
  // write end afterwards is what lets the third read see the end of input.
  ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(fds[1]);
  // The real standard input is kept and put back before the first check on the results, because a
  // failing ASSERT leaves the function at once.
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);

  StdinLineReader reader;
  const auto first = reader.read_line();
  // "rest" must still be there: a reader that took more than one line from the descriptor and
  // dropped the surplus would lose it. It has no line feed and is ended by the end of input.
  const auto second = reader.read_line();
  const auto third = reader.read_line();

  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, "COMMIT op-1\r\n");
  EXPECT_EQ(*second, "rest");
  EXPECT_EQ(*third, "") << "end of input";
}

}  // namespace
}  // namespace qv::app
