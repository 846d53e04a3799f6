/*
 * Checks the records that an update keeps in one root folder: the pending update, the device
 * state, the health record and the operation lock. Tests write through the API and compare raw
 * bytes, or plant raw bytes and read them through the API, so the writers and the readers are each
 * held to a fixed text. Pending records pass through JSON parsing and then through validation
 * against the keys that the caller hands in. Failures are compared as error codes, with a success
 * folded into the same enumeration. The later tests cover failed writes, symbolic links in the
 * path and the lock between processes.
 */
#include "update/state_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "staged_update_fixture.h"
#include "update/update_folders.h"

namespace qv::update::disk {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;

using test::kStagedNonce;
// The nonce that the staged update carries, so text built from it can be found in the JSON of
// sample_pending.
constexpr std::string_view kNonce = kStagedNonce;

// Returned by value, because the StagedUpdate behind it is gone when the call ends. Its signing
// key goes with it, so tests that verify a signature take both the record and the keys from one
// StagedUpdate.
Pending sample_pending() { return test::StagedUpdate().pending(); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not a failure.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes straight to the target, past the record writer, so a test can plant text that the writer
// would not produce. The temporary stream closes at the end of the statement, which puts the bytes
// in place for the next read.
void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Drops the value of a successful result, so a test that needs the value has to keep the result
// itself.
template <class T>
UpdateErrorCode code_of(const UpdateResult<T>& r) {
  return r ? UpdateErrorCode::Success : r.error();
}

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // A pattern that is not found is reported and the text comes back unchanged. Without the report,
  // a case whose pattern no longer matches would quietly test the good record; without the check
  // below, replace would throw for npos.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// GoogleTest makes a new fixture object for each test, so no record, link or lock file carries
// over. The record and the keys of staged_ belong together and verify against each other.
class StateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body. With an empty path root_ would
    // be relative and the tests would write into the working directory.
    ASSERT_FALSE(tmp_.path().empty());
    root_ = tmp_.path() / "desktop-updates" / "release";
    ASSERT_TRUE(ensure_update_dir(root_));
  }
  // No temporary file of a record write is left behind.
  void expect_no_temp_files() {
    // rfind with position 0 can match at the start alone, so this is a prefix test: ".tmp1" gives
    // 0 and fails, "pending.json" gives npos and passes.
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_NE(entry.path().filename().string().rfind(".tmp", 0), 0u) << entry.path();
    }
  }

  TempDir tmp_;
  fs::path root_;
  test::StagedUpdate staged_;
};

TEST_F(StateFilesTest, PendingRoundTripsCompactInTheWritersMemberOrder) {
  const Pending pending = staged_.pending();
  ASSERT_TRUE(write_pending_update(root_, pending));
  const std::string text = slurp(root_ / "pending.json");
  // Holds as long as the fixture's own texts contain no space, as with the notes "Fixes".
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
  // Member order of the record, the identity, the manifest and the release.
  const char* order[] = {
      "\"schema_version\":1,\"nonce\"", "\"previous\":{\"version\":\"0.4.2\",\"build\":3,",
      "\"platform\":\"linux\",\"architecture\":\"x64\",\"packageType\":\"tar.zst\",\"channel\"",
      "\"manifest\":{\"schema_version\":1,\"current_version\":\"0.4.2\",\"current_build\":3,"
      "\"update_available\":true,\"release\":{\"id\"",
      "\"build_number\":7,\"release_notes\":\"Fixes\",\"mandatory\":false,"
      "\"minimum_supported_version\":null,\"published_at\"",
      "\"integrity_warnings\":[],\"download_url\"", "\"phase\":\"queued\"}",
  };
  // Each search starts at the previous hit, so a piece that occurs earlier in the text does not
  // count and the list order is enforced. The position kept is the start of the hit, not its end,
  // so neighbouring pieces may overlap.
  std::size_t at = 0;
  for (const char* piece : order) {
    const auto found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << text;
    at = found;
  }
  // Reading validates the record as well, so success here also shows that the signature still
  // verifies after the trip through JSON.
  auto read = read_pending_update(root_, staged_.keys());
  ASSERT_TRUE(read) << update_error_code_string(read.error());
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, pending);
  expect_no_temp_files();
}

TEST_F(StateFilesTest, NoPendingFileIsNoneAndRemovingNothingSucceeds) {
  // The result has three outcomes: an error, a success without a record and a success with one.
  // The outer check rules out the error, the inner one tells the other two apart.
  auto read = read_pending_update(root_, staged_.keys());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(remove_pending_update(root_));
  // A root that does not exist yet reads as no record too.
  auto elsewhere = read_pending_update(tmp_.path() / "nothing-here", staged_.keys());
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->has_value());

  ASSERT_TRUE(write_pending_update(root_, staged_.pending()));
  ASSERT_TRUE(remove_pending_update(root_));
  EXPECT_FALSE(fs::exists(root_ / "pending.json"));
}

TEST_F(StateFilesTest, RecordOfTheLimitPassesAndOneByteMoreIsRefused) {
  // Reading: a valid record padded with white space to the limit reads; one
  // byte more is refused before it is parsed.
  const Pending& pending = staged_.pending();
  std::string text = pending_to_json(pending);
  // The subtraction below is unsigned, so a record already above the limit would wrap round to a
  // huge count.
  ASSERT_LT(text.size(), kMaxRecordBytes);
  text += std::string(kMaxRecordBytes - text.size(), ' ');
  put(root_ / "pending.json", text);
  auto read = read_pending_update(root_, staged_.keys());
  ASSERT_TRUE(read) << update_error_code_string(read.error());
  EXPECT_EQ(**read, pending);
  // The same text with one space less has just been read, so the size is the one thing that can
  // cause this refusal.
  put(root_ / "pending.json", text + " ");
  EXPECT_EQ(code_of(read_pending_update(root_, staged_.keys())),
            UpdateErrorCode::RecoveryRequired);

  std::string device = device_state_to_json(DeviceState{});
  device += std::string(kMaxRecordBytes - device.size(), ' ');
  put(root_ / "device.json", device);
  EXPECT_TRUE(read_device_state(root_));
  put(root_ / "device.json", device + " ");
  EXPECT_EQ(code_of(read_device_state(root_)), UpdateErrorCode::RecoveryRequired);

  // Writing (which does not validate): a record of the limit is written, one
  // byte more is disk_error and leaves the earlier file as it was.
  Pending large = pending;
  // An empty text and not null, so that base already counts the two quotes. Each 'n' then adds
  // exactly one byte, as it needs no escape: with a base of 900 the notes get kMaxRecordBytes -
  // 900 characters.
  large.manifest.release.release_notes = "";
  const std::size_t base = pending_to_json(large).size();
  large.manifest.release.release_notes = std::string(kMaxRecordBytes - base, 'n');
  ASSERT_EQ(pending_to_json(large).size(), kMaxRecordBytes);
  ASSERT_TRUE(write_pending_update(root_, large));
  EXPECT_EQ(slurp(root_ / "pending.json"), pending_to_json(large));
  Pending larger = large;
  larger.manifest.release.release_notes->push_back('n');
  EXPECT_EQ(code_of(write_pending_update(root_, larger)), UpdateErrorCode::DiskError);
  EXPECT_EQ(slurp(root_ / "pending.json"), pending_to_json(large));
  expect_no_temp_files();
}

// Each case changes one place in a record that parses, so that change alone decides the outcome.
// No keys are passed, so this is about the form of the text and not about its signature.
TEST(PendingJsonTest, StrictReaderCases) {
  const std::string good = pending_to_json(sample_pending());
  ASSERT_TRUE(pending_from_json(good));
  // Kept as exact text, so that it can be cut out for the missing member and put in a second time
  // for the repeated one.
  const std::string nonce_member = "\"nonce\":\"" + std::string(kNonce) + "\"";
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // Only the first match is replaced, so the pattern with the opening brace hits the record's own
  // schema_version and not the manifest's. 256 is one above the 8-bit range, where plain narrowing
  // would give 0. 7.0 equals 7 in value but is refused for the way it is written. A phase may be a
  // string or an object with the phase as its one name, and then the value has to be null.
  const Case cases[] = {
      {"sixth member", replaced(good, "\"phase\"", "\"extra\":1,\"phase\""), false},
      {"repeated member", replaced(good, "\"phase\"", nonce_member + ",\"phase\""), false},
      {"repeated release member", replaced(good, "\"id\":", "\"byte_size\":1,\"id\":"), false},
      {"unknown release member", replaced(good, "\"id\":", "\"color\":1,\"id\":"), false},
      {"missing member", replaced(good, nonce_member + ",", ""), false},
      {"missing nullable release member", replaced(good, "\"minimum_supported_version\":null,", ""),
       false},
      {"wrong type", replaced(good, "\"build_number\":7", "\"build_number\":\"7\""), false},
      {"fractional number", replaced(good, "\"build_number\":7", "\"build_number\":7.0"), false},
      {"negative number", replaced(good, "\"byte_size\":1234", "\"byte_size\":-1"), false},
      {"schema_version above 8 bits",
       replaced(good, "{\"schema_version\":1", "{\"schema_version\":256"), false},
      {"unknown phase", replaced(good, "\"queued\"", "\"paused\""), false},
      {"phase as an object", replaced(good, "\"queued\"", "{\"queued\":null}"), true},
      {"phase object with a value", replaced(good, "\"queued\"", "{\"queued\":1}"), false},
      {"trailing data", good + "{}", false},
      {"identity skips unknown members",
       replaced(good, "\"previous\":{", "\"previous\":{\"extra\":true,"), true},
      {"identity without build", replaced(good, "\"build\":3,", ""), true},
      {"identity without channel", replaced(good, ",\"channel\":\"alpha\"}", "}"), false},
      {"not an object", "\"text\"", false},
  };
  for (const auto& c : cases) {
    auto r = pending_from_json(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.what;
    if (!r) {
      EXPECT_EQ(r.error(), UpdateErrorCode::RecoveryRequired) << c.what;
    }
  }
}

TEST(PendingJsonTest, ArrayFormHoldsTheMembersInOrder) {
  const Pending p = sample_pending();
  // Built from the object form's member texts.
  const std::string object = pending_to_json(p);
  // Gives the text between the end of `from` and the next `to` after it, so "previous": up to
  // ,"manifest": yields the whole identity object with its braces. Both markers have to occur in
  // the object form.
  const auto cut = [&](std::string_view from, std::string_view to) {
    const auto a = object.find(from) + from.size();
    return object.substr(a, object.find(to, a) - a);
  };
  const std::string previous = cut("\"previous\":", ",\"manifest\":");
  const std::string manifest = cut("\"manifest\":", ",\"phase\":");
  // Position replaces the member name, so the order has to be schema_version, nonce, previous,
  // manifest, phase. The two inner records stay in object form.
  const std::string array = "[1,\"" + std::string(kNonce) + "\"," + previous + "," + manifest +
                            ",\"queued\"]";
  auto r = pending_from_json(array);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, p);
  // Four elements are too few and six too many: the array form has exactly five.
  EXPECT_FALSE(pending_from_json(replaced(array, ",\"queued\"]", "]")));
  EXPECT_FALSE(pending_from_json(replaced(array, ",\"queued\"]", ",\"queued\",1]")));
}

TEST(ValidatePendingTest, EachRuleAndTheCodesOfTheTrustLayer) {
  struct Case {
    const char* what;
    // Changes the record or the keys; `resign` signs the release again.
    void (*change)(Pending&, std::vector<TrustedKey>&);
    // Without it a change to the release leaves the old signature in place, which is what the case
    // of the changed byte_size relies on.
    bool resign;
    UpdateErrorCode code;
  };
  using Keys = std::vector<TrustedKey>;
  const Case cases[] = {
      {"valid", [](Pending&, Keys&) {}, false, UpdateErrorCode::Success},
      {"schema 2", [](Pending& p, Keys&) { p.schema_version = 2; }, false,
       UpdateErrorCode::RecoveryRequired},
      {"uppercase nonce", [](Pending& p, Keys&) { p.nonce = "00112233445566778899AABBCCDDEEFF"; },
       false, UpdateErrorCode::RecoveryRequired},
      {"identity refused", [](Pending& p, Keys&) { p.previous.platform = "windows"; }, false,
       UpdateErrorCode::UnsupportedTarget},
      {"field changed after signing",
       [](Pending& p, Keys&) { p.manifest.release.byte_size += 1; }, false,
       UpdateErrorCode::VerificationFailed},
      {"no trusted key", [](Pending&, Keys& k) { k.clear(); }, false,
       UpdateErrorCode::TrustNotConfigured},
      {"revoked key", [](Pending&, Keys& k) { k[0].revoked = true; }, false,
       UpdateErrorCode::UnknownKey},
      {"no update available", [](Pending& p, Keys&) { p.manifest.update_available = false; }, false,
       UpdateErrorCode::RecoveryRequired},
      {"previous without build",
       [](Pending& p, Keys&) {
         // Parsing lets an identity without a build through; it is refused here, where the build
         // has to be compared with that of the release.
         p.previous.build.reset();
         p.manifest.current_build.reset();
       },
       false, UpdateErrorCode::RecoveryRequired},
      {"same build",
       [](Pending& p, Keys&) {
         // The release is build 7, so a previous build of 7 leaves nothing to update to. Both
         // copies of the current build change together, so that they still agree with each other.
         p.previous.build = 7;
         p.manifest.current_build = 7;
       },
       false, UpdateErrorCode::RecoveryRequired},
      {"older release",
       [](Pending& p, Keys&) {
         // A step from 8 down to 7. The signature is untouched and still good, so a valid
         // signature alone does not allow a downgrade.
         p.previous.build = 8;
         p.manifest.current_build = 8;
       },
       false, UpdateErrorCode::RecoveryRequired},
      {"newer release signed", [](Pending& p, Keys&) { p.manifest.release.build_number = 9; },
       true, UpdateErrorCode::Success},
  };
  for (const auto& c : cases) {
    // Made anew for each case, since the change edits the record and the keys in place. A shared
    // set would carry a cleared list or a revoked key into the next case.
    test::StagedUpdate staged;
    Keys keys = staged.keys();
    c.change(staged.pending(), keys);
    // Has to follow the change: a signature made before it would cover the old release.
    if (c.resign) staged.sign();
    EXPECT_EQ(code_of(validate_pending_update(staged.pending(), keys)), c.code) << c.what;
  }
}

TEST_F(StateFilesTest, ReadPendingRunsTheValidation) {
  Pending p = staged_.pending();
  p.schema_version = 2;
  // The writer takes schema 2 without complaint, so the refusal that follows comes from the read.
  ASSERT_TRUE(write_pending_update(root_, p));
  EXPECT_EQ(code_of(read_pending_update(root_, staged_.keys())),
            UpdateErrorCode::RecoveryRequired);
  ASSERT_TRUE(write_pending_update(root_, staged_.pending()));
  // The file is valid by now and the empty key list alone makes the read fail. The validator's own
  // code reaches the caller, not a general RecoveryRequired.
  EXPECT_EQ(code_of(read_pending_update(root_, {})), UpdateErrorCode::TrustNotConfigured);
}

// A record that cannot be verified with the keys at hand (a later build that
// dropped the key which signed it) is none once its update has finished, and
// refused while it is still under way; the file is kept either way.
TEST_F(StateFilesTest, FinishedRecordsNeedNoVerifiableSignature) {
  test::StagedUpdate other_key;  // its own, different signing key
  // Failed is grouped with the phases still under way: an unverifiable record in that phase is
  // refused, unlike one that was rolled back.
  const struct {
    UpdatePhase phase;
    bool none;
  } cases[] = {
      {UpdatePhase::Healthy, true},       {UpdatePhase::RolledBack, true},
      {UpdatePhase::Ready, false},        {UpdatePhase::Queued, false},
      {UpdatePhase::Installing, false},   {UpdatePhase::AwaitingHealth, false},
      {UpdatePhase::Failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(update_phase_string(c.phase)));
    Pending p = staged_.pending();
    // Changed without signing again. The read with the matching keys at the end of the loop
    // succeeds, so the phase is not covered by the signature.
    p.phase = c.phase;
    ASSERT_TRUE(write_pending_update(root_, p));
    auto read = read_pending_update(root_, other_key.keys());
    if (c.none) {
      ASSERT_TRUE(read);
      EXPECT_FALSE(read->has_value());
    } else {
      EXPECT_FALSE(read);
    }
    EXPECT_TRUE(fs::exists(root_ / "pending.json"));
    // With the key that signed it, the record reads as it is.
    auto trusted = read_pending_update(root_, staged_.keys());
    ASSERT_TRUE(trusted && trusted->has_value());
    EXPECT_EQ((*trusted)->phase, c.phase);
  }
}

TEST_F(StateFilesTest, DeviceStateReadsAndRanges) {
  auto missing = read_device_state(root_);
  ASSERT_TRUE(missing);
  // A missing file stands for the default state, whereas a file that exists but is empty is
  // refused, as the last case below shows.
  EXPECT_EQ(*missing, DeviceState{});
  auto none = highest_healthy_build(root_);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  struct Case {
    const char* text;
    // Without a value the text has to be refused.
    std::optional<DeviceState> expected;
  };
  // schema_version is required, the other two may be null or left out. Builds run from 1 to
  // 9007199254740991, which is 2^53 - 1; 0 is refused, so "no build yet" has to be null or absent.
  // The array form may stop early, as in [1], but [] lacks the schema version.
  const Case cases[] = {
      {R"({"schema_version":1})", DeviceState{}},
      {R"({"schema_version":1,"highest_healthy_build":null,"deferred_release":null})",
       DeviceState{}},
      {R"({"deferred_release":"r1","schema_version":1,"highest_healthy_build":1})",
       DeviceState{1, 1, "r1"}},
      {R"({"schema_version":1,"highest_healthy_build":9007199254740991})",
       DeviceState{1, 9007199254740991ULL, std::nullopt}},
      {R"([1,5,"r2"])", DeviceState{1, 5, "r2"}},
      {R"([1])", DeviceState{}},
      {R"({"schema_version":1,"highest_healthy_build":0})", std::nullopt},
      {R"({"schema_version":1,"highest_healthy_build":9007199254740992})", std::nullopt},
      {R"({"schema_version":2})", std::nullopt},
      {R"({"highest_healthy_build":5})", std::nullopt},
      {R"({"schema_version":1,"extra":1})", std::nullopt},
      {R"({"schema_version":1,"schema_version":1})", std::nullopt},
      {R"({"schema_version":1,"deferred_release":5})", std::nullopt},
      {R"([1,5,"r2",4])", std::nullopt},
      {R"([])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    put(root_ / "device.json", c.text);
    auto r = read_device_state(root_);
    if (c.expected) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      EXPECT_EQ(code_of(r), UpdateErrorCode::RecoveryRequired) << c.text;
    }
  }

  const DeviceState state{1, 42, "01RELEASE"};
  ASSERT_TRUE(write_device_state(root_, state));
  // The writer has one fixed member order, while the reader also accepted deferred_release in
  // front of schema_version above.
  EXPECT_EQ(slurp(root_ / "device.json"),
            R"({"schema_version":1,"highest_healthy_build":42,"deferred_release":"01RELEASE"})");
  auto highest = highest_healthy_build(root_);
  ASSERT_TRUE(highest);
  EXPECT_EQ(*highest, std::optional<std::uint64_t>(42));
}

TEST_F(StateFilesTest, DeferredOnlyForTheSameOptionalRelease) {
  ASSERT_TRUE(write_device_state(root_, DeviceState{1, std::nullopt, "r1"}));
  SignedRelease release;
  release.id = "r1";
  // Whole results are compared, because a result used as a condition tells only that there was no
  // error: EXPECT_TRUE would also pass for an answer of false.
  EXPECT_EQ(is_release_deferred(root_, release), UpdateResult<bool>(true));
  release.id = "r2";
  EXPECT_EQ(is_release_deferred(root_, release), UpdateResult<bool>(false));
  // A mandatory release is never deferred, and device.json is not even read.
  put(root_ / "device.json", "not json");
  release.mandatory = true;
  EXPECT_EQ(is_release_deferred(root_, release), UpdateResult<bool>(false));
  // The file is still broken. That the read fails once the release is optional shows that the
  // success before came from skipping the file.
  release.mandatory = false;
  EXPECT_EQ(code_of(is_release_deferred(root_, release)), UpdateErrorCode::RecoveryRequired);
}

TEST_F(StateFilesTest, HealthRecordMatchesOnlyThePendingNonceAndBuild) {
  Pending pending = sample_pending();
  // No health file is a plain "not healthy yet" and not an error.
  EXPECT_EQ(read_health_record(root_, pending), UpdateResult<bool>(false));
  ASSERT_TRUE(write_health_record(root_, kNonce, 7));
  EXPECT_EQ(slurp(root_ / "health.json"), "[\"" + std::string(kNonce) + "\",7]");
  EXPECT_EQ(read_health_record(root_, pending), UpdateResult<bool>(true));
  // The file stays as written and the pending side moves: first build 8 against the recorded 7,
  // then, with the build restored, another nonce. Each mismatch is thus tested alone.
  pending.manifest.release.build_number = 8;
  EXPECT_EQ(read_health_record(root_, pending), UpdateResult<bool>(false));
  pending = sample_pending();
  pending.nonce = "ffffffffffffffffffffffffffffffff";
  EXPECT_EQ(read_health_record(root_, pending), UpdateResult<bool>(false));

  // A well-formed record of another update gives false, a malformed one gives an error. The form
  // is strict: an array of exactly two elements, the nonce as text first and then a build that is
  // not negative. Unlike the other records, it has no object form.
  for (const char* bad : {R"(["00112233445566778899aabbccddeeff",7,1])",
                          R"({"nonce":"00112233445566778899aabbccddeeff","build":7})",
                          R"(["00112233445566778899aabbccddeeff"])", R"([7,"x"])",
                          R"(["00112233445566778899aabbccddeeff",-7])"}) {
    put(root_ / "health.json", bad);
    EXPECT_EQ(code_of(read_health_record(root_, sample_pending())),
              UpdateErrorCode::RecoveryRequired)
        << bad;
  }
}

TEST_F(StateFilesTest, FailedWriteLeavesNoTemporaryFileAndTheTargetAlone) {
  // A folder where the record should be: the rename fails.
  fs::create_directory(root_ / "device.json");
  EXPECT_EQ(code_of(write_device_state(root_, DeviceState{})), UpdateErrorCode::DiskError);
  EXPECT_TRUE(fs::is_directory(root_ / "device.json"));
  expect_no_temp_files();
}

TEST_F(StateFilesTest, LinksAreRefusedForEveryReadAndWrite) {
  const fs::path outside = tmp_.path() / "outside";
  fs::create_directory(outside);
  put(outside / "pending.json", pending_to_json(sample_pending()));
  // Well formed, so a reader that followed the link would succeed and be noticed.
  put(outside / "device.json", device_state_to_json(DeviceState{}));

  // The record files themselves are links.
  for (const char* name : {"pending.json", "device.json", "health.json", "update-operation.lock"}) {
    // Nothing named health.json or update-operation.lock exists in the outside folder, so these
    // two links dangle. They have to be refused too, not taken for missing files or created
    // through the link.
    fs::create_symlink(outside / name, root_ / name);
  }
  // The braced list runs the calls from first to last. Each is expected to be refused without a
  // trace, so the remove, for one, does not change what the calls after it find.
  const auto all_codes = [&](const fs::path& root) {
    return std::vector<UpdateErrorCode>{
        code_of(read_pending_update(root, staged_.keys())),
        code_of(write_pending_update(root, sample_pending())),
        code_of(remove_pending_update(root)),
        code_of(read_device_state(root)),
        code_of(write_device_state(root, DeviceState{})),
        code_of(read_health_record(root, sample_pending())),
        code_of(write_health_record(root, kNonce, 7)),
        code_of(acquire_update_operation_lock(root)),
    };
  };
  for (const auto code : all_codes(root_)) EXPECT_EQ(code, UpdateErrorCode::RecoveryRequired);
  EXPECT_TRUE(fs::is_symlink(root_ / "pending.json")) << "a refused remove deletes nothing";

  // A link placed at desktop-updates.
  const fs::path base = tmp_.path() / "linked";
  // The folders behind the link exist, so the path resolves and a refusal cannot be due to a
  // missing root.
  fs::create_directories(outside / "desktop-updates" / "release");
  fs::create_directory(base);
  fs::create_directory_symlink(outside / "desktop-updates", base / "desktop-updates");
  for (const auto code : all_codes(base / "desktop-updates" / "release")) {
    EXPECT_EQ(code, UpdateErrorCode::RecoveryRequired);
  }
  // The writes and the lock have to be refused before they create anything behind the link.
  EXPECT_TRUE(fs::is_empty(outside / "desktop-updates" / "release"));
}

TEST_F(StateFilesTest, LockIsExclusiveAcrossFileDescriptionsAndProcesses) {
  auto first = acquire_update_operation_lock(root_);
  ASSERT_TRUE(first) << update_error_code_string(first.error());

  // A second open file description in this process.
  EXPECT_EQ(code_of(acquire_update_operation_lock(root_)), UpdateErrorCode::Busy);

  // Another process.
  const auto child_code = [&]() {
    const pid_t pid = ::fork();
    // The child leaves through _exit, which skips destructors and exit handlers, so it does not
    // clean up the folder that the parent still uses. Status 0 means that the lock was taken; an
    // error is sent as its code plus one, so that no error can look like 0.
    if (pid == 0) {
      auto lock = acquire_update_operation_lock(root_);
      ::_exit(lock ? 0 : static_cast<int>(lock.error()) + 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status has a meaning only if the child ended normally and was not killed by a
    // signal.
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(child_code(), static_cast<int>(UpdateErrorCode::Busy) + 1);

  first->close();
  // The lock file outlives the lock. If it were deleted on release, one process could hold the old
  // file while another locked a new one of the same name.
  EXPECT_TRUE(fs::exists(root_ / "update-operation.lock"));
  EXPECT_EQ(child_code(), 0) << "free again once the holder closed it";
  // The child that took the lock has exited, which closed its descriptors and freed the lock
  // again.
  EXPECT_TRUE(acquire_update_operation_lock(root_));
  EXPECT_EQ(fs::file_size(root_ / "update-operation.lock"), 0u);
}

// Taking the lock does not create the root. A missing root is an error here, while reading a
// pending update from one counts as no record.
TEST(LockTest, MissingRootIsDiskError) {
  EXPECT_EQ(code_of(acquire_update_operation_lock("/nonexistent-qv-root/release")),
            UpdateErrorCode::DiskError);
}

}  // namespace
}  // namespace qv::update::disk
