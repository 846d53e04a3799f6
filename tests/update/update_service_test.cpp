/*
 * Tests the update service from its pure helpers up to whole downloads from the loopback server.
 * The service tests follow one path: script the server or plant a record, start a service, call
 * its page commands, then compare the returned state with the events, the request count and the
 * files on disk. Table tests start a service per row on the same folder, clock and event log, so
 * they stop it at the end of the row, and rows that could disturb each other clear what the last
 * one left. Time limits are crossed by moving the fixture's clock, not by waiting.
 */
#include "update/update_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "update/update_service_fixture.h"
#include "update/update_state.h"

namespace qv::update::test {
namespace {

using Code = UpdateErrorCode;
using Transfer = UpdateTransferStatus;
using Check = UpdateCheckStatus;

// ---- Pure pieces -------------------------------------------------------------

TEST(UpdateStateJsonTest, MembersInOrderWithNullsForTheAbsent) {
  // Compared as raw text, because parsing would lose the order of the members and this half is
  // about that order. Optionals without a value must appear as null, not be left out.
  UpdateState state;
  state.identity = InstalledIdentity{"0.4.2", std::nullopt, "linux", "x64", "", "alpha"};
  state.installation_block = Code::TrustNotConfigured;
  EXPECT_EQ(update_state_json(state),
            R"({"revision":0,"deferred":false,"identity":{"version":"0.4.2","build":null,"platform":"linux",)"
            R"("architecture":"x64","packageType":null,"channel":"alpha"},"check":"idle","transfer":"idle",)"
            R"("release":null,"error":null,"installationBlock":"trust_not_configured","downloadedBytes":0,)"
            R"("totalBytes":null,"lastCheckedAt":null,"retryAt":null})");

  state.revision = 4;
  state.deferred = true;
  state.check = Check::Available;
  state.transfer = Transfer::RolledBack;
  state.release = ReleaseSummary{"0.5.0", 7, std::nullopt, "2026-12-01T10:00:00Z", 1234, true, false};
  state.error = Code::DownloadFailed;
  state.installation_block.reset();
  state.downloaded_bytes = 10;
  state.total_bytes = 1234;
  state.last_checked_at = "2026-12-19T10:00:00+00:00";
  const json::Value value = ::qv::test::parsed(update_state_json(state));
  EXPECT_EQ(text_of(value, "check"), "available");
  EXPECT_EQ(text_of(value, "transfer"), "rolled_back");
  EXPECT_EQ(text_of(value, "error"), "download_failed");
  // The members are in alphabetical order here because text_of writes canonical JSON, which says
  // nothing about the order the service wrote them in.
  EXPECT_EQ(text_of(value, "release"),
            R"({"belowSupportedVersion":false,"build":7,"byteSize":1234,"mandatory":true,"notes":null,)"
            R"("publishedAt":"2026-12-01T10:00:00Z","version":"0.5.0"})");
  EXPECT_EQ(text_of(value, "totalBytes"), "1234");
  EXPECT_EQ(text_of(value, "retryAt"), "null");
}

// The fraction has the fewest groups of three digits that hold the time exactly: none for whole
// seconds, .500 for 500 ms, .000120 for 120 us and nine digits for 7 ns.
TEST(UpdateTimeTextTest, ShortestExactFractionAndUtcOffset) {
  using namespace std::chrono;
  const auto day = sys_days(year(2026) / 12 / 19);
  struct Case {
    system_clock::time_point at;
    std::optional<std::string> text;
  };
  // The 1969 row lies before the epoch, at -999 ms. Its seconds must be rounded down to -1 with 1
  // ms left over; rounding toward zero would give second 0 and a negative fraction. The 7 ns row
  // compiles only where system_clock counts nanoseconds.
  const Case cases[] = {
      {day + 17h + 16min + 2s, "2026-12-19T17:16:02+00:00"},
      {day + 2s + 500ms, "2026-12-19T00:00:02.500+00:00"},
      {day + 2s + 120us, "2026-12-19T00:00:02.000120+00:00"},
      {day + 2s + 7ns, "2026-12-19T00:00:02.000000007+00:00"},
      {sys_days(year(1969) / 12 / 31) + 23h + 59min + 59s + 1ms, "1969-12-31T23:59:59.001+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(update_time_text(c.at), c.text);
  EXPECT_EQ(update_time_text_after(day, 120), "2026-12-19T00:02:00+00:00");
  // 300,000 years of 365 days are 9,460,800,000,000 s, past the last year std::chrono::year can
  // hold (32767), and UINT64_MAX does not fit a signed 64-bit count at all. Both must give no text
  // instead of a wrapped date.
  EXPECT_EQ(update_time_text_after(day, 300'000ULL * 365 * 86'400), std::nullopt);
  EXPECT_EQ(update_time_text_after(day, UINT64_MAX), std::nullopt);
}

TEST(BuildReleaseSummaryTest, BelowSupportedVersionBySemVerPrecedence) {
  SignedRelease release;
  release.version = "0.5.0";
  release.build_number = 7;
  release.release_notes = "Fixes";
  release.published_at = "2026-12-01T10:00:00Z";
  release.byte_size = 99;
  release.mandatory = true;
  struct Case {
    std::optional<std::string> minimum;
    std::string installed;
    bool below;
  };
  // A pre-release ranks below its release, so 0.4.2 is not below 0.4.2-rc.1 but the reverse is.
  // Build metadata (+5) does not count, and numbers compare as numbers, so 0.4.9 is below 0.4.10.
  // "v0.5.0" and "0.4.02" are not valid SemVer, and a version that cannot be compared counts as
  // not below.
  const Case cases[] = {
      {"0.5.0", "0.4.2", true},      {"0.4.2-rc.1", "0.4.2", false}, {"0.4.2+5", "0.4.2", false},
      {std::nullopt, "0.4.2", false}, {"0.4.2", "0.4.2-rc.1", true},  {"v0.5.0", "0.4.2", false},
      {"0.5.0", "0.4.02", false},     {"0.4.10", "0.4.9", true},
  };
  for (const Case& c : cases) {
    release.minimum_supported_version = c.minimum;
    const ReleaseSummary summary = build_release_summary(release, c.installed);
    EXPECT_EQ(summary.below_supported_version, c.below) << c.minimum.value_or("none") << " " << c.installed;
    // Comparing the whole summary shows that the other fields are carried over unchanged, whatever
    // the minimum version says.
    EXPECT_EQ(summary, (ReleaseSummary{"0.5.0", 7, "Fixes", "2026-12-01T10:00:00Z", 99, true, c.below}));
  }
}

TEST(CheckUpdateCallerTest, OnlyTheMainWindowsOwnInterface) {
  const AppInterfaceOrigin origin{.scheme = "quorvane", .local_host = "localhost"};
  struct Case {
    std::string_view label;
    std::optional<std::string_view> url;
    bool accepted;
  };
  // The label must match exactly, case included. With the app's own scheme, whose case does not
  // matter, the host is not compared. With http or https the host must be exactly localhost in any
  // case, and an explicit port is refused. The scheme is compared whole, so "quorvane-render" does
  // not pass for "quorvane".
  const Case cases[] = {
      {"main", "quorvane://localhost/index.html", true},
      {"main", "quorvane://other/index.html", true},
      {"main", "QUORVANE://localhost/", true},
      {"main", "http://localhost/index.html", true},
      {"main", "https://localhost/#/settings", true},
      {"main", "https://LOCALHOST/", true},
      {"main", "https://localhost:8443/", false},
      {"main", "https://localhost.evil.example/", false},
      {"main", "https://evil.example/?localhost", false},
      {"main", "quorvane-render://localhost/", false},
      {"main", "file:///index.html", false},
      {"main", "not a url", false},
      {"main", std::nullopt, false},
      {"settings", "quorvane://localhost/index.html", false},
      {"Main", "quorvane://localhost/index.html", false},
  };
  for (const Case& c : cases) {
    const auto result = check_update_caller(UpdateCaller{c.label, c.url}, origin);
    EXPECT_EQ(result.has_value(), c.accepted) << c.label << " " << c.url.value_or("<none>");
    // The error is read just for refused callers, since an accepted result holds none.
    if (!result) {
      EXPECT_EQ(result.error(), Code::InvalidRequest);
    }
  }
}

// The second argument picks one of eleven delays by its remainder: 15 s plus n % 11 s. So 10 gives
// 25 s, 11 wraps round to 15 s, and 65535, with a remainder of 8, gives 23 s.
TEST(FirstCheckDelayTest, FifteenToTwentyFiveSeconds) {
  const UpdateLoopTiming timing;
  EXPECT_EQ(first_check_delay(timing, 0), 15s);
  EXPECT_EQ(first_check_delay(timing, 10), 25s);
  EXPECT_EQ(first_check_delay(timing, 11), 15s);
  EXPECT_EQ(first_check_delay(timing, 65535), 15s + std::chrono::seconds(65535 % 11));
  EXPECT_EQ(timing.period, 6h);
}

// ---- Start-up ----------------------------------------------------------------

TEST_F(UpdateServiceTest, BuiltInTrustSettingsBlockInstallingBeforeAnyFile) {
  // SetUp has pointed the variable at its trust file. That setting is ended first, and the
  // variable is then held unset for the rest of the test, so the service falls back to its
  // built-in settings.
  trust_env_.reset();
  ScopedEnv no_file(std::string(kTrustFileVariable).c_str(), std::nullopt);
  auto service = start();
  ASSERT_NE(service, nullptr);
  auto state = service->update_get_state(kPage);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->revision, 0u);
  EXPECT_EQ(state->check, Check::Idle);
  EXPECT_EQ(state->transfer, Transfer::Idle);
  EXPECT_EQ(state->installation_block, Code::TrustNotConfigured);
  EXPECT_EQ(state->identity, running_installed_identity());
  // Taken after the start, so that just the effect of the two refused commands is compared.
  const auto before = root_entries();
  // Nothing is staged or offered here, which by itself would answer InvalidRequest.
  // TrustNotConfigured shows that the trust block is tested first.
  EXPECT_EQ(service->update_install_pending(kPage).error(), Code::TrustNotConfigured);
  EXPECT_EQ(service->update_begin(kPage).error(), Code::TrustNotConfigured);
  EXPECT_EQ(root_entries(), before) << "nothing is touched";
  // Neither the start nor a refused command sends an event.
  EXPECT_EQ(events_->size(), 0u);
}

TEST_F(UpdateServiceTest, StartWithEachPhaseOfAStagedUpdate) {
  struct Case {
    UpdatePhase phase;
    Check check;
    Transfer transfer;
    bool offered;  // update_defer then passes its release checks
  };
  // Update phases that are still under way, and the failed one, show their release as available.
  // The two finished phases leave the check idle. Installing and AwaitingHealth both appear to the
  // page as verifying.
  const Case cases[] = {
      {UpdatePhase::Ready, Check::Available, Transfer::Ready, true},
      {UpdatePhase::Queued, Check::Available, Transfer::Queued, true},
      {UpdatePhase::Installing, Check::Available, Transfer::Verifying, true},
      {UpdatePhase::AwaitingHealth, Check::Available, Transfer::Verifying, true},
      {UpdatePhase::Healthy, Check::Idle, Transfer::Healthy, false},
      {UpdatePhase::RolledBack, Check::Idle, Transfer::RolledBack, false},
      {UpdatePhase::Failed, Check::Available, Transfer::Error, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(update_phase_string(c.phase)));
    // Staged without a payload file, so the release and both byte counts expected below must come
    // from the record alone. Each row overwrites the pending.json of the one before.
    stage(c.phase, false);
    auto service = start_update_service(settings());
    ASSERT_NE(service, nullptr);
    const UpdateState state = service->update_state_snapshot();
    EXPECT_EQ(state.check, c.check);
    EXPECT_EQ(state.transfer, c.transfer);
    ASSERT_TRUE(state.release);
    EXPECT_EQ(state.release->build, 7u);
    EXPECT_EQ(state.total_bytes, payload_.size());
    EXPECT_EQ(state.downloaded_bytes, payload_.size());
    EXPECT_EQ(state.installation_block, std::nullopt);
    // A failed installation says only recovery can repair it.
    EXPECT_EQ(state.error, c.phase == UpdatePhase::Failed ? std::optional(Code::RecoveryRequired) : std::nullopt);
    // Only an error transfer lets update_defer reach its offered-release test.
    if (c.transfer == Transfer::Error) {
      EXPECT_TRUE(service->update_defer(kPage));
    }
    // The next row plants another record in the same folder, so this service must be finished with
    // it first.
    service->stop();
  }
}

// An update folder that cannot be used turns updates off where the page can
// see it: every command answers recovery_required and nothing is requested.
TEST_F(UpdateServiceTest, UnusableUpdateFolderIsShownAsRecoveryRequired) {
  fs::create_directories(shell_data_);
  fs::create_directory(home_.path() / "elsewhere");
  // A symlink cannot be created over an existing name, so whatever is there goes first. The link
  // replaces the parent of root_, so a service that followed it would write into "elsewhere".
  fs::remove_all(shell_data_ / "desktop-updates");
  fs::create_directory_symlink(home_.path() / "elsewhere", shell_data_ / "desktop-updates");
  // A newer release is ready to be served, so the zero requests counted at the end show that the
  // service did not ask, not that there was nothing to find.
  answer_checks({release_answer()});
  auto service = start();
  ASSERT_NE(service, nullptr);
  const UpdateState state = service->update_state_snapshot();
  EXPECT_EQ(state.installation_block, Code::RecoveryRequired);
  EXPECT_EQ(state.error, Code::RecoveryRequired);
  // A check reports the block inside a state it returns successfully, while the four commands
  // below fail with the code itself.
  auto checked = service->update_check(kPage);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->installation_block, Code::RecoveryRequired);
  EXPECT_EQ(service->update_begin(kPage).error(), Code::RecoveryRequired);
  EXPECT_EQ(service->update_cancel(kPage).error(), Code::RecoveryRequired);
  EXPECT_EQ(service->update_defer(kPage).error(), Code::RecoveryRequired);
  EXPECT_EQ(service->update_install_pending(kPage).error(), Code::RecoveryRequired);
  EXPECT_EQ(check_requests(), 0u);
  // No lock file, folder or record was written through the link.
  EXPECT_TRUE(fs::is_empty(home_.path() / "elsewhere"));
}

// A signing key rotated out: this build trusts only the new key, and the
// record of the update that brought it here was signed with the old one.
// The finished record is kept but not needed, and the next release, signed
// with the new key, is offered, downloaded and staged over it.
TEST_F(UpdateServiceTest, RotatedKeyLeavesAFinishedRecordBehindAndUpdatesGoOn) {
  // Must come before staged_ is replaced below: stage() writes the record of staged_, which is
  // still the one signed with the old key.
  stage(UpdatePhase::Healthy, false);
  test::StagedUpdate rotated("release-key-2");
  for_this_build(rotated);
  // Replaces the trust file from SetUp, so the old key is no longer in the list that the service
  // starts with.
  write_trust_file(true, rotated.keys());
  // One answer for the check and one for the re-fetch that update_begin makes before it downloads.
  answer_checks({manifest_answer(rotated.pending().manifest), manifest_answer(rotated.pending().manifest)});
  staged_ = rotated;  // the download serves the rotated release
  serve_download();

  auto service = start();
  ASSERT_NE(service, nullptr) << "the leftover record does not stop the service";
  // A healthy record whose signature can be verified shows as Healthy after the start. This one
  // cannot be, so it is passed over and the state is plain idle.
  EXPECT_EQ(service->update_state_snapshot().transfer, Transfer::Idle);
  ASSERT_EQ(service->update_check(kPage).value().check, Check::Available);
  auto begun = service->update_begin(kPage);
  ASSERT_TRUE(begun) << update_error_code_string(begun.error());
  // Read with the new key alone, so a result here means that the old record has been replaced. The
  // first test below is for the read itself, the second for a record being there.
  auto pending = disk::read_pending_update(root_, rotated.keys());
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->phase, UpdatePhase::Ready);
  EXPECT_EQ((*pending)->manifest.release.signing_key_id, "release-key-2");
}

// Unlike the unusable folder above, which gives a service in a blocked state, these give no
// service at all. Each bad file is removed before the next is written, so every null has a single
// cause: a cut-off pending record, a device record with a duplicate member, then a trust file
// without its members.
TEST_F(UpdateServiceTest, UnreadableRecordsOrTrustLeaveNoService) {
  ASSERT_TRUE(disk::ensure_update_dir(root_));
  std::ofstream(root_ / "pending.json") << "{";
  EXPECT_EQ(start_update_service(settings()), nullptr);
  fs::remove(root_ / "pending.json");
  std::ofstream(root_ / "device.json") << R"({"schema_version":1,"schema_version":1})";
  EXPECT_EQ(start_update_service(settings()), nullptr);
  fs::remove(root_ / "device.json");
  std::ofstream(trust_file_, std::ios::trunc) << "{}";
  EXPECT_EQ(start_update_service(settings()), nullptr);
}

// ---- Checks ------------------------------------------------------------------

TEST_F(UpdateServiceTest, CheckFindsTheNewerReleaseAndEveryEventHasTheNextRevision) {
  answer_checks({release_answer()});
  auto service = start();
  auto state = service->update_check(kPage);
  ASSERT_TRUE(state) << update_error_code_string(state.error());
  EXPECT_EQ(state->check, Check::Available);
  ASSERT_TRUE(state->release);
  EXPECT_EQ(state->release->version, "0.5.0");
  EXPECT_EQ(state->last_checked_at, "2026-12-19T10:00:00+00:00");
  EXPECT_EQ(state->retry_at, std::nullopt);
  // A check that reaches the server changes the state twice, to checking and then to its result,
  // so the first one ends at revision 2 with two events.
  EXPECT_EQ(state->revision, 2u);
  const auto states = events_->states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(text_of(states[0], "check"), "checking");
  EXPECT_EQ(text_of(states[0], "revision"), "1");
  EXPECT_EQ(text_of(states[1], "check"), "available");
  EXPECT_EQ(text_of(states[1], "revision"), "2");

  // Within 30 s the next check is skipped: same state, no request, no event.
  advance(29s);
  // The whole state is compared, revision included, so a skipped check may not touch anything.
  EXPECT_EQ(service->update_check(kPage).value(), *state);
  EXPECT_EQ(check_requests(), 1u);
  EXPECT_EQ(events_->size(), 2u);
  // 29 s and 2 s make 31 s since the first check, just past the limit.
  advance(2s);
  ASSERT_TRUE(service->update_check(kPage));
  EXPECT_EQ(check_requests(), 2u);
  EXPECT_EQ(events_->size(), 4u);

  // One caller has the wrong address and the other the wrong window label. Both are refused before
  // anything changes, even for a plain read of the state.
  EXPECT_EQ(service->update_check(UpdateCaller{"main", "https://evil.example/"}).error(), Code::InvalidRequest);
  EXPECT_EQ(service->update_get_state(UpdateCaller{"other", "quorvane://localhost/"}).error(), Code::InvalidRequest);
  EXPECT_EQ(events_->size(), 4u);
}

TEST_F(UpdateServiceTest, AReleaseNotAboveTheRunningAndHealthyBuildsIsNeverOffered) {
  struct Case {
    const char* name;
    std::uint64_t build;
    std::optional<std::uint64_t> highest_healthy;
    bool update_available;
    Check check;
  };
  // A build must be above both the running one and the highest one recorded as healthy; being
  // equal is not enough, as 7 against 7 shows. The server's own "no update" wins over any build
  // number, even 9.
  const Case cases[] = {
      {"newer", 7, std::nullopt, true, Check::Available},
      {"same build", *running_installed_identity().build, std::nullopt, true, Check::UpToDate},
      {"not above the healthy build", 7, 7, true, Check::UpToDate},
      {"above the healthy build", 8, 7, true, Check::Available},
      {"no update, even with a newer release", 9, std::nullopt, false, Check::UpToDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->control("/__test/reset");
    // Drops the device.json of an earlier row, whose healthy build would otherwise still count in
    // this one.
    fs::remove_all(root_);
    if (c.highest_healthy) {
      ASSERT_TRUE(disk::ensure_update_dir(root_));
      ASSERT_TRUE(disk::write_device_state(root_, disk::DeviceState{1, c.highest_healthy, std::nullopt}));
    }
    staged_.pending().manifest.release.build_number = c.build;
    staged_.pending().manifest.update_available = c.update_available;
    // The signature must be renewed after the edits and before release_answer() copies the
    // manifest, or the check would end in a verification failure instead of the result the row is
    // about.
    staged_.sign();
    answer_checks({release_answer()});
    auto service = start_update_service(settings());
    ASSERT_NE(service, nullptr);
    auto state = service->update_check(kPage);
    ASSERT_TRUE(state) << update_error_code_string(state.error());
    EXPECT_EQ(state->check, c.check);
    EXPECT_EQ(state->release.has_value(), c.check == Check::Available);
    // Nothing can be downloaded unless it was offered.
    if (c.check != Check::Available) {
      EXPECT_EQ(service->update_begin(kPage).error(), Code::InvalidRequest);
    }
    service->stop();
  }
}

TEST_F(UpdateServiceTest, FailedChecksSetRetryTimesAndSuspension) {
  struct Case {
    const char* name;
    std::string answer;
    Check check;
    std::optional<Code> error;
    std::string retry_at;
    std::chrono::seconds next_allowed;  // 0: never again in this process
  };
  // A 404 means that there is no release and is not an error. Without a Retry-After header the
  // next try is shown 60 s ahead; with 120 it is at 10:02:00. The two 422 answers show a retry
  // time as well, yet stop checks for the rest of the process, because the same request would be
  // refused again.
  const Case cases[] = {
      {"404", answer(404, R"({"error":{"code":"release_not_found"}})"), Check::NoRelease, std::nullopt,
       "2026-12-19T10:01:00+00:00", 60s},
      {"429", answer(429, "", R"([["Retry-After","120"]])"), Check::Error, Code::RateLimited,
       "2026-12-19T10:02:00+00:00", 120s},
      {"503", answer(503, R"({"error":{"code":"release_unavailable"}})"), Check::Error, Code::ServerUnavailable,
       "2026-12-19T10:01:00+00:00", 60s},
      {"422 invalid_target", answer(422, R"({"error":{"code":"invalid_target"}})"), Check::Error,
       Code::UnsupportedTarget, "2026-12-19T10:01:00+00:00", 0s},
      {"422 invalid_request", answer(422, R"({"error":{"code":"invalid_request"}})"), Check::Error,
       Code::InvalidRequest, "2026-12-19T10:01:00+00:00", 0s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->control("/__test/reset");
    // The expected times are absolute, so each row must start at 10:00:00 again.
    offset_->store(0);
    answer_checks({c.answer});
    auto service = start_update_service(settings());
    ASSERT_NE(service, nullptr);
    auto state = service->update_check(kPage);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->check, c.check);
    EXPECT_EQ(state->error, c.error);
    EXPECT_EQ(state->last_checked_at, "2026-12-19T10:00:00+00:00");
    EXPECT_EQ(state->retry_at, c.retry_at);
    // Goes to one second before the limit, such as 119 s of 120, where the check must still be
    // skipped; the 2 s added further down then pass it. For the rows that suspend checks, a whole
    // day makes no difference.
    advance(c.next_allowed == 0s ? 86'400s : c.next_allowed - 1s);
    EXPECT_EQ(service->update_check(kPage).value(), *state) << "skipped";
    EXPECT_EQ(check_requests(), 1u);
    if (c.next_allowed != 0s) {
      advance(2s);
      ASSERT_TRUE(service->update_check(kPage));
      EXPECT_EQ(check_requests(), 2u);
    }
    service->stop();
  }
}

TEST_F(UpdateServiceTest, AFieldChangedAfterSigningIsAFailedCheck) {
  // Edits a copy and does not sign it again, so the signature still belongs to the old notes.
  ReleaseManifest changed = staged_.pending().manifest;
  changed.release.release_notes = "Changed after signing";
  answer_checks({manifest_answer(changed)});
  auto service = start();
  auto state = service->update_check(kPage);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->check, Check::Error);
  EXPECT_EQ(state->error, Code::VerificationFailed);
  // The rejected release is not shown, and so update_begin has nothing to start from.
  EXPECT_EQ(state->release, std::nullopt);
  EXPECT_EQ(service->update_begin(kPage).error(), Code::InvalidRequest);
}

TEST_F(UpdateServiceTest, HealthyPhaseIsPromotedAndTheNextCheckClearsIt) {
  stage(UpdatePhase::AwaitingHealth, false);
  answer_checks({answer(404, R"({"error":{"code":"release_not_found"}})")});
  auto service = start();
  EXPECT_EQ(service->update_state_snapshot().transfer, Transfer::Verifying);
  // Still waiting for its health report: no check runs.
  EXPECT_EQ(service->update_check(kPage).value().transfer, Transfer::Verifying);
  EXPECT_EQ(check_requests(), 0u);
  // Rewrites the record under the running service, as the health report would. The next check must
  // therefore read it from disk again instead of relying on what it loaded at the start.
  stage(UpdatePhase::Healthy, false);
  // The clock has not moved since the skipped check, so a check that sends no request does not
  // start the 30 s wait.
  auto state = service->update_check(kPage);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->transfer, Transfer::Idle);
  EXPECT_EQ(state->check, Check::NoRelease);
  EXPECT_EQ(check_requests(), 1u);
}

// A failed restore stays visible and blocks a new download until recovery
// has resolved it; checks still say what they find.
TEST_F(UpdateServiceTest, FailedRestoreOutlivesChecksUntilRecoveryResolvesIt) {
  stage(UpdatePhase::Failed, false);
  // One answer for each of the three checks below; the update_begin between them is refused.
  answer_checks({answer(503, "{}"), release_answer(), release_answer()});
  serve_download();
  auto service = start();
  // Both fields count: an error transfer alone could also come from a failed download.
  const auto recovery = [&](const UpdateState& state) {
    return state.transfer == Transfer::Error && state.error == Code::RecoveryRequired;
  };
  ASSERT_TRUE(recovery(service->update_state_snapshot()));

  auto failed = service->update_check(kPage);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->check, Check::Error);
  EXPECT_TRUE(recovery(*failed)) << "a failed check does not hide it";
  // The failed check set a wait of 60 s. After the successful one further down, 31 s are enough.
  advance(61s);
  auto found = service->update_check(kPage);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->check, Check::Available);
  EXPECT_TRUE(recovery(*found)) << "a check that finds a release does not clear it";
  // The check has just offered a release, so the refusal comes from the failed record. Starting a
  // download would overwrite what recovery still needs.
  EXPECT_EQ(service->update_begin(kPage).error(), Code::RecoveryRequired);
  auto pending = disk::read_pending_update(root_, staged_.keys());
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->phase, UpdatePhase::Failed) << "the failed record is kept";

  // Recovery (another process) rolled back: the next check clears the state.
  stage(UpdatePhase::RolledBack, false);
  advance(31s);
  auto resolved = service->update_check(kPage);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->transfer, Transfer::Idle);
  EXPECT_EQ(resolved->error, std::nullopt);
  EXPECT_EQ(resolved->check, Check::Available);
}

TEST_F(UpdateServiceTest, BackgroundLoopChecksSoonAfterStartAndStopsAtOnce) {
  answer_checks({answer(404, R"({"error":{"code":"release_not_found"}})")});
  UpdateServiceSettings s = settings();
  // Undoes the ten hours from settings(). With ten steps of 1 ms at most, the first check comes 50
  // to 60 ms after the start, in real time.
  s.loop_timing.first_wait = 50ms;
  s.loop_timing.first_wait_step = 1ms;
  service_ = start_update_service(std::move(s));
  ASSERT_NE(service_, nullptr);
  // No command is called here, so this event can only come from the loop.
  EXPECT_TRUE(events_->wait_for([](const json::Value& v) { return text_of(v, "check") == "no_release"; }));
  // Times both the stop and the release of the service, as either could be the one to wait for the
  // loop.
  const auto before = std::chrono::steady_clock::now();
  service_->stop();
  service_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "the 6 hour wait is abandoned";
}

// ---- Deferral ----------------------------------------------------------------

TEST_F(UpdateServiceTest, DeferralIsRecordedAndOnlyManualChecksIgnoreIt) {
  answer_checks({release_answer()});
  auto service = start();
  EXPECT_EQ(service->update_defer(kPage).error(), Code::InvalidRequest) << "nothing offered yet";
  ASSERT_TRUE(service->update_check(kPage));
  // The check has sent events of its own, so the deferral is counted from here.
  const std::size_t events = events_->size();
  ASSERT_TRUE(service->update_defer(kPage));
  EXPECT_TRUE(service->update_state_snapshot().deferred);
  EXPECT_EQ(events_->size(), events + 1);
  auto device = disk::read_device_state(root_);
  ASSERT_TRUE(device);
  // What is stored is the id of the release, not a plain flag, so it stands for this release
  // alone.
  EXPECT_EQ(device->deferred_release, staged_.pending().manifest.release.id);

  // Without this step the check would be skipped and return the old state, in which the release is
  // deferred anyway, and the test would prove nothing.
  advance(31s);
  // The background check must come before the manual one, because the manual one clears the flag.
  auto background = service->check_for_update(false);
  ASSERT_TRUE(background);
  EXPECT_TRUE(background->deferred);
  advance(31s);
  auto manual = service->update_check(kPage);
  ASSERT_TRUE(manual);
  EXPECT_FALSE(manual->deferred);
}

TEST_F(UpdateServiceTest, MandatoryReleaseOrAWaitingUpdateCannotBeDeferred) {
  // The flag is part of the signed manifest, so the release is signed again before it is served.
  staged_.pending().manifest.release.mandatory = true;
  staged_.sign();
  answer_checks({release_answer()});
  auto service = start();
  ASSERT_TRUE(service->update_check(kPage));
  EXPECT_EQ(service->update_defer(kPage).error(), Code::InvalidRequest);
  EXPECT_FALSE(service->update_state_snapshot().deferred);
  // The second service works in the same folder, so the first must be stopped before the new
  // record is planted.
  service->stop();

  stage(UpdatePhase::Ready);
  auto waiting = start_update_service(settings());
  ASSERT_NE(waiting, nullptr);
  // Busy and not InvalidRequest: the release could be deferred, but its update is already waiting
  // to be installed.
  EXPECT_EQ(waiting->update_defer(kPage).error(), Code::Busy);
  waiting->stop();
}

// ---- Cancel and install ------------------------------------------------------

TEST_F(UpdateServiceTest, CancelRemovesAWaitingUpdateAndIsBusyOtherwise) {
  struct Case {
    std::optional<UpdatePhase> phase;
    bool canceled;
  };
  // Only an update that waits, ready or queued, can be canceled. Once the installer has started,
  // or when the update is finished, failed or absent, the answer is Busy.
  const Case cases[] = {
      {std::nullopt, false},          {UpdatePhase::Ready, true},       {UpdatePhase::Queued, true},
      {UpdatePhase::Installing, false}, {UpdatePhase::Healthy, false},  {UpdatePhase::RolledBack, false},
      {UpdatePhase::Failed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase ? std::string(update_phase_string(*c.phase)) : "none");
    fs::remove_all(root_);
    if (c.phase) stage(*c.phase);
    auto service = start_update_service(settings());
    ASSERT_NE(service, nullptr);
    // All rows share one event log, so events are counted from this point.
    const std::size_t events = events_->size();
    auto result = service->update_cancel(kPage);
    if (c.canceled) {
      ASSERT_TRUE(result) << update_error_code_string(result.error());
      const UpdateState state = service->update_state_snapshot();
      EXPECT_EQ(state.transfer, Transfer::Canceled);
      EXPECT_EQ(state.downloaded_bytes, 0u);
      EXPECT_EQ(state.total_bytes, std::nullopt);
      EXPECT_FALSE(fs::exists(root_ / "pending.json"));
      EXPECT_EQ(events_->size(), events + 1);
    } else {
      EXPECT_EQ(result.error(), Code::Busy);
      EXPECT_EQ(events_->size(), events);
      // A refused cancel leaves the record as it was: still there if the row staged one, absent in
      // the first row.
      EXPECT_EQ(fs::exists(root_ / "pending.json"), c.phase.has_value());
    }
    service->stop();
  }
}

TEST_F(UpdateServiceTest, CancelIsBusyWhileAnotherProcessHoldsTheUpdateLock) {
  stage(UpdatePhase::Ready);
  auto service = start();
  // The test takes the lock itself in place of another process and holds it to the end. A ready
  // update can otherwise be canceled, so the two Busy answers come from the lock.
  auto held = disk::acquire_update_operation_lock(root_);
  ASSERT_TRUE(held);
  EXPECT_EQ(service->update_cancel(kPage).error(), Code::Busy);
  EXPECT_EQ(service->update_install_pending(kPage).error(), Code::Busy);
  EXPECT_TRUE(fs::exists(root_ / "pending.json"));
}

TEST_F(UpdateServiceTest, InstallPendingQueuesAVerifiedReadyUpdate) {
  // Five situations follow, each with its own service, which is stopped before the next record is
  // written.
  auto nothing = start();
  EXPECT_EQ(nothing->update_install_pending(kPage).error(), Code::InvalidRequest);
  nothing->stop();

  stage(UpdatePhase::Queued);
  auto queued = start_update_service(settings());
  EXPECT_EQ(queued->update_install_pending(kPage).error(), Code::Busy);
  queued->stop();

  // A payload that is not the signed one is refused and stays ready.
  stage(UpdatePhase::Ready);
  // Same length as the signed payload, so comparing sizes cannot notice the change and the content
  // itself has to be checked.
  std::ofstream(root_ / staged_.pending().nonce / "payload.tar.zst", std::ios::binary | std::ios::trunc)
      << std::string(payload_.size(), 'x');
  auto tampered = start_update_service(settings());
  EXPECT_EQ(tampered->update_install_pending(kPage).error(), Code::VerificationFailed);
  EXPECT_EQ(disk::read_pending_update(root_, staged_.keys()).value()->phase, UpdatePhase::Ready);
  tampered->stop();

  // Writes the right payload back over the altered one, along with a new ready record.
  stage(UpdatePhase::Ready);
  auto ready = start_update_service(settings());
  const std::size_t events = events_->size();
  ASSERT_TRUE(ready->update_install_pending(kPage));
  EXPECT_EQ(ready->update_state_snapshot().transfer, Transfer::Queued);
  // The queued phase must be on disk and not just in the state, as the installing step works from
  // the record.
  EXPECT_EQ(disk::read_pending_update(root_, staged_.keys()).value()->phase, UpdatePhase::Queued);
  EXPECT_EQ(events_->size(), events + 1);
  ready->stop();

  // An install policy that refuses is answered before any file.
  write_trust_file(false);
  stage(UpdatePhase::Ready);
  auto refused = start_update_service(settings());
  EXPECT_EQ(refused->update_install_pending(kPage).error(), Code::AutomaticInstallUnavailable);
  refused->stop();
}

// ---- Download ----------------------------------------------------------------

TEST_F(UpdateServiceTest, BeginStagesTheVerifiedDownload) {
  // One scripted answer is enough: the server gives it to the check and again to the re-fetch by
  // update_begin.
  answer_checks({release_answer()});
  serve_download();
  auto service = start();
  EXPECT_EQ(service->update_begin(kPage).error(), Code::InvalidRequest) << "nothing offered yet";
  ASSERT_TRUE(service->update_check(kPage));
  // Returns when the update is staged or has failed, so the state and the files can be compared
  // straight away.
  auto begun = service->update_begin(kPage);
  ASSERT_TRUE(begun) << update_error_code_string(begun.error());

  const UpdateState state = service->update_state_snapshot();
  EXPECT_EQ(state.transfer, Transfer::Ready);
  EXPECT_EQ(state.error, std::nullopt);
  EXPECT_EQ(state.downloaded_bytes, payload_.size());
  EXPECT_EQ(state.total_bytes, payload_.size());
  auto pending = disk::read_pending_update(root_, staged_.keys());
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->phase, UpdatePhase::Ready);
  EXPECT_EQ((*pending)->manifest, staged_.pending().manifest);
  std::ifstream in(root_ / (*pending)->nonce / "payload.tar.zst", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload_);
  // The folder in which a download is made has an "attempt-" name and must be gone once the
  // payload is in its final place.
  for (const std::string& entry : root_entries()) EXPECT_FALSE(entry.starts_with("attempt-")) << entry;

  // Revisions have no gaps; downloading, then verifying, then ready.
  const auto states = events_->states();
  // The log is numbered from 1 without a gap, so the page can tell from the revision whether it
  // has missed a state.
  for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(text_of(states[i], "revision"), std::to_string(i + 1));
  EXPECT_EQ(text_of(states.back(), "transfer"), "ready");
  EXPECT_EQ(text_of(states[states.size() - 2], "transfer"), "verifying");

  // A staged update blocks a second download and background checks.
  EXPECT_EQ(service->update_begin(kPage).error(), Code::Busy);
  // Moves past the 30 s limit, so that the staged update is the reason why the background check
  // does nothing.
  advance(31s);
  EXPECT_EQ(service->check_for_update(false).value(), service->update_state_snapshot());
  EXPECT_EQ(check_requests(), 2u) << "the check and begin's re-fetch";
}

TEST_F(UpdateServiceTest, BeginFailuresLeaveNothingStaged) {
  struct Case {
    const char* name;
    std::function<void()> change;  // after the check offered the release
    Code code;
  };
  // Each change runs after a good check has offered the release, so the failure belongs to
  // update_begin: in its re-fetch, in the verification of the payload, or in the request for the
  // download address.
  const Case cases[] = {
      {"re-fetched release changed after signing",
       [this] {
         ReleaseManifest changed = staged_.pending().manifest;
         changed.release.release_notes = "Changed";
         answer_checks({manifest_answer(changed)});
       },
       Code::VerificationFailed},
      {"payload is not the signed one",
       [this] {
         // Flips one bit and keeps the length. The manifest is not signed again, so its checksum
         // is still that of the original bytes.
         payload_[10] = static_cast<char>(payload_[10] ^ 1);
         serve_download();
       },
       Code::VerificationFailed},
      {"redirect request answers 404",
       [] { server_->control("/__test/download", answer(404, "")); },
       Code::NoRelease},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->control("/__test/reset");
    fs::remove_all(root_);
    // The second row alters payload_, and the next row needs the signed bytes again for
    // serve_download. They are put back at the end of the row.
    const std::string original = payload_;
    answer_checks({release_answer()});
    serve_download();
    auto service = start_update_service(settings());
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(service->update_check(kPage));
    c.change();
    EXPECT_EQ(service->update_begin(kPage).error(), c.code);
    const UpdateState state = service->update_state_snapshot();
    EXPECT_EQ(state.transfer, Transfer::Error);
    EXPECT_EQ(state.error, c.code);
    EXPECT_EQ(state.downloaded_bytes, 0u);
    EXPECT_EQ(state.total_bytes, std::nullopt);
    // The lock file is allowed to stay behind; nothing else is.
    for (const std::string& entry : root_entries()) {
      EXPECT_EQ(entry, "update-operation.lock") << "no folder, no pending.json";
    }
    service->stop();
    payload_ = original;
  }
}

TEST_F(UpdateServiceTest, CancelDuringTheDownloadEndsItCanceled) {
  answer_checks({release_answer()});
  // The CDN breaks off at 40 % and then holds the connection.
  serve_download(R"("drops":1,"stall_seconds":30)");
  auto service = start();
  ASSERT_TRUE(service->update_check(kPage));
  // Written by the second thread and read after the join, so it needs no lock.
  std::optional<UpdateResult<void>> begun;
  // update_begin blocks until the download ends, so it gets its own thread. Until the join the
  // checks are EXPECTs: a fatal ASSERT would return with the thread still running, and destroying
  // a joinable std::thread ends the process.
  std::thread run([&] { begun = service->update_begin(kPage); });
  // Progress events are throttled; the state has the bytes either way.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polls the state until the first bytes have arrived. The deadline keeps a download that does
  // not start from hanging the test.
  while (service->update_state_snapshot().downloaded_bytes == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const UpdateState during = service->update_state_snapshot();
  EXPECT_EQ(during.transfer, Transfer::Downloading);
  EXPECT_GT(during.downloaded_bytes, 0u);
  EXPECT_EQ(during.total_bytes, payload_.size());
  EXPECT_EQ(service->update_install_pending(kPage).error(), Code::Busy) << "the download holds the permit";
  EXPECT_EQ(service->update_defer(kPage).error(), Code::Busy);
  EXPECT_EQ(service->update_check(kPage).value().transfer, Transfer::Downloading) << "skipped, not an error";
  const std::size_t events = events_->size();
  // The stalled connection would be held for 30 s, so finishing within 10 s shows that the cancel
  // ended it.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(service->update_cancel(kPage));
  EXPECT_GE(events_->size(), events + 1) << "the cancel itself emits";
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the stalled request is abandoned";
  ASSERT_TRUE(begun);
  EXPECT_EQ(begun->error(), Code::Canceled);
  const UpdateState state = service->update_state_snapshot();
  EXPECT_EQ(state.transfer, Transfer::Canceled);
  // A cancel is not shown as an error, although update_begin itself returns Canceled to its
  // caller.
  EXPECT_EQ(state.error, std::nullopt);
  EXPECT_EQ(state.downloaded_bytes, 0u);
  EXPECT_EQ(state.total_bytes, std::nullopt);
  EXPECT_EQ(root_entries(), (std::vector<std::string>{"update-operation.lock"}));
  // A canceled download may start again.
  server_->control("/__test/reset");
  answer_checks({release_answer()});
  serve_download();
  EXPECT_TRUE(service->update_begin(kPage));
}

}  // namespace
}  // namespace qv::update::test
