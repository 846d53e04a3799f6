/*
 * Drives the installer download from redirect check to staged update, using temporary folders and
 * a local release server. The first tests call single steps with tables of accepted and refused
 * input: the redirect target, the download URL, size and digest, the attempt folder and staging.
 * The transfer tests share one server and one random payload; a test scripts the redirect and the
 * CDN, calls run(), then compares the Outcome and the server's request log with what it expects. A
 * case that reuses the server has to reset it first, then set the redirect and the CDN, and run
 * last.
 */
#include "update/installer_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/json.h"
#include "support/release_server.h"
#include "support/temp_dir.h"
#include "update/state_files.h"
#include "update/staged_update_fixture.h"

namespace qv::update {
namespace {

using Code = UpdateErrorCode;
namespace fs = std::filesystem;

const std::string kSha(64, 'a');
// The digest is part of the key, so a test that changes one has to rebuild the other.
const std::string kKey = "desktop-application-releases/linux/x64/tar.zst/alpha/4/" + kSha + ".tar.zst";

// The check compares text and does not normalise URLs: a location passes when it equals an https
// base followed by the key, byte for byte. Spellings that a URL parser treats as equal are refused
// too, such as an uppercase host, port 443 written out, or %72 in place of the letter r.
TEST(CheckDownloadLocationTest, OnlyABaseJoinedWithTheKeyExactly) {
  // The http base is in the list, so the refusal of its location below comes from the scheme and
  // not from an unknown host. The second base has a path, which lets a row with the right host but
  // without /releases/ show that the path counts as well.
  const std::vector<std::string> bases = {"http://plain.example/", "https://cdn.example/releases/",
                                          "https://cdn2.example/"};
  struct Case {
    std::string location;
    bool accepted;
  };
  const Case cases[] = {
      {"https://cdn.example/releases/" + kKey, true},
      {"https://cdn2.example/" + kKey, true},
      {"https://CDN.example/releases/" + kKey, false},
      {"https://cdn.example/Releases/" + kKey, false},
      {"https://cdn.example/releases/desktop-application-%72eleases/linux/x64/tar.zst/alpha/4/" + kSha + ".tar.zst", false},
      {"https://cdn.example:443/releases/" + kKey, false},
      {"https://cdn.example./releases/" + kKey, false},
      {"https://cdn.example/releases/./" + kKey, false},
      {"https://cdn.example/releases\\" + kKey, false},
      {"https://cdn.example/releases/" + kKey + "?sig=1", false},
      {"https://cdn.example/releases/" + kKey + "#top", false},
      {"https://user@cdn.example/releases/" + kKey, false},
      {"http://plain.example/" + kKey, false},
      {"https://cdn.example/" + kKey, false},
      {"https://other.example/releases/" + kKey, false},
      {"cdn.example/releases/" + kKey, false},
  };
  for (const Case& c : cases) {
    auto result = check_download_location(bases, kKey, c.location);
    EXPECT_EQ(result.has_value(), c.accepted) << c.location;
    // One comparison covers both outcomes: an accepted location comes back unchanged, and a
    // refused one yields the error's string.
    EXPECT_EQ(result ? *result : update_error_code_string(result.error()),
              c.accepted ? c.location : "verification_failed");
  }
  // A key that would leave the base's path is never joined.
  EXPECT_FALSE(check_download_location(bases, "/abs", "https://cdn2.example/abs"));
  // With no bases configured nothing can match, not even a location that the table above accepts.
  EXPECT_FALSE(check_download_location({}, kKey, "https://cdn2.example/" + kKey));
}

// The slash that ends the origin and the one that starts the path become a single slash, and an
// explicit port such as 8443 is kept.
TEST(ResolveDownloadUrlTest, APathOnTheOrigin) {
  const std::string path = "/application/desktop/v1/downloads/01HZZZZZZZZZZZZZZZZZZZZZZZ";
  EXPECT_EQ(resolve_download_url("https://updates.example/", path).value(), "https://updates.example" + path);
  EXPECT_EQ(resolve_download_url("https://updates.example:8443/", path).value(),
            "https://updates.example:8443" + path);
  // A path that starts with two slashes names a new host under the URL rules, and some parsers
  // read a backslash as a slash, so either could lead away from the origin. An empty path and one
  // without a leading slash are refused with the same code.
  for (const std::string_view bad : {"relative/path", "//evil.example/x", "", "/a\\b"}) {
    EXPECT_EQ(resolve_download_url("https://updates.example/", bad).error(), Code::InvalidManifest) << bad;
  }
  // The path is a good one here, so the refusal comes from the http origin alone.
  EXPECT_EQ(resolve_download_url("http://updates.example/", path).error(), Code::InvalidManifest);
}

// Random content differs from the zeros of a freshly sized file, so a block that was not written
// shows up in a comparison.
std::string random_payload(std::size_t size) {
  std::string out(size, '\0');
  std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and this helper
  // returns a string.
  EXPECT_TRUE(crypto::random_bytes(bytes));
  return out;
}

// Gives the digest in lowercase hex, the form the manifest needs. The result is dereferenced
// without a check, so a failure to hash is not reported here as an error.
std::string sha_hex(std::string_view bytes) {
  return *crypto::sha256_hex(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A file that cannot be opened reads as an empty string, so compare the result with content that
// is not empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both the length and the digest text have to match exactly, and each mismatch gives the same
// VerificationFailed.
TEST(VerifyDownloadedPayloadTest, SizeAndDigestMustBothMatch) {
  ::qv::test::TempDir dir;
  const std::string payload = random_payload(150 * 1024);  // more than one 64 KiB block
  std::string upper = sha_hex(payload);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string content;
    std::uint64_t size;
    std::string sha;
    bool accepted;
  };
  // The longer and shorter rows keep the digest of the real payload and change the file, while
  // "other bytes" keeps the length so that the digest alone can catch it. The uppercase and
  // 63-character digests go with the right file, which shows that the digest text is neither
  // case-folded nor matched in part.
  const Case cases[] = {
      {"exact", payload, payload.size(), sha_hex(payload), true},
      {"uppercase digest", payload, payload.size(), upper, false},
      {"one byte longer", payload + "x", payload.size(), sha_hex(payload), false},
      {"one byte shorter", payload.substr(1), payload.size(), sha_hex(payload), false},
      {"other bytes", random_payload(payload.size()), payload.size(), sha_hex(payload), false},
      {"short digest", payload, payload.size(), sha_hex(payload).substr(1), false},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.path() / "payload";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading. The truncation matters because the rows share one path:
    // without it, a shorter row would keep the last byte of a longer one.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    OwnedFile fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.fd(), 0);
    SignedRelease release;
    release.byte_size = c.size;
    release.sha256 = c.sha;
    auto result = verify_downloaded_payload(fd.fd(), release);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name;
    if (!result) {
      EXPECT_EQ(result.error(), Code::VerificationFailed) << c.name;
    }
  }
}

// Follows an attempt through its life: created with its final size, moved under the nonce as the
// operation folder, and after that no longer removable through the attempt.
TEST(DownloadAttemptTest, FolderFileAndMoveToTheOperationFolder) {
  ::qv::test::TempDir root;
  // The payload file has the full 12345 bytes before anything is downloaded. Its size therefore
  // says nothing about how much has arrived.
  auto attempt = create_download_attempt(root.path(), 12345);
  ASSERT_TRUE(attempt);
  EXPECT_TRUE(std::regex_match(attempt->name, std::regex("attempt-[a-z0-9]{6}"))) << attempt->name;
  EXPECT_EQ(::qv::test::mode_of(attempt->folder()), 0700u);
  EXPECT_EQ(::qv::test::mode_of(attempt->folder() / "payload"), 0600u);
  EXPECT_EQ(fs::file_size(attempt->folder() / "payload"), 12345u);

  // A second attempt in the same root gets its own random name, so removing it leaves the first
  // one alone.
  auto second = create_download_attempt(root.path(), 1);
  ASSERT_TRUE(second);
  EXPECT_NE(second->name, attempt->name);
  remove_download_attempt(*second);
  EXPECT_FALSE(fs::exists(second->folder()));

  auto nonce = new_operation_nonce();
  ASSERT_TRUE(nonce);
  EXPECT_TRUE(std::regex_match(*nonce, std::regex("[0-9a-f]{32}")));
  // Taken before the move, so the old path can still be checked whatever the attempt reports
  // afterwards.
  const fs::path attempt_folder = attempt->folder();
  auto moved = move_attempt_to_operation(*attempt, *nonce);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, root.path() / *nonce);
  EXPECT_FALSE(fs::exists(attempt_folder));
  // The move renames the file as well as the folder: "payload" becomes "payload.tar.zst", and the
  // old name is gone.
  EXPECT_EQ(fs::file_size(*moved / "payload.tar.zst"), 12345u);
  EXPECT_FALSE(fs::exists(*moved / "payload"));
  remove_download_attempt(*attempt);  // no longer the attempt's: nothing happens
  EXPECT_TRUE(fs::exists(*moved));

  // An operation folder of that name already there is never replaced.
  auto third = create_download_attempt(root.path(), 1);
  ASSERT_TRUE(third);
  // The nonce was used by the first attempt above, so its folder exists and the move has to fail.
  EXPECT_EQ(move_attempt_to_operation(*third, *nonce).error(), Code::DiskError);
}

// The root itself has to be a real folder. The link points to a usable one, and the last check
// shows that nothing was created through it before the refusal.
TEST(DownloadAttemptTest, RootThatIsALinkOrMissingIsRefused) {
  ::qv::test::TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  EXPECT_EQ(create_download_attempt(dir.path() / "link", 1).error(), Code::DiskError);
  EXPECT_EQ(create_download_attempt(dir.path() / "missing", 1).error(), Code::DiskError);
  EXPECT_TRUE(fs::is_empty(dir.path() / "real"));
}

// The success path of staging. Afterwards the attempt folder is gone, the payload lies under the
// operation's nonce, and the stored pending update equals the returned one.
TEST(StageUpdatePayloadTest, VerifiedAttemptBecomesTheReadyOperation) {
  ::qv::test::TempDir root;
  test::StagedUpdate staged;
  const std::string bytes = random_payload(4096);
  staged.set_payload(bytes);
  const disk::Pending& signed_pending = staged.pending();

  auto attempt = create_download_attempt(root.path(), bytes.size());
  ASSERT_TRUE(attempt);
  // Written through the attempt's own descriptor at offset 0, where a transfer would put it.
  // Staging then finds bytes that match the signed size and digest.
  ASSERT_EQ(::pwrite(attempt->payload.fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  // Staging takes the lock by reference and needs it held. On success it releases the lock, which
  // shows below as descriptor -1; on failure the caller keeps it.
  auto lock = disk::acquire_update_operation_lock(root.path());
  ASSERT_TRUE(lock);
  const fs::path attempt_folder = attempt->folder();

  auto pending = stage_update_payload(root.path(), signed_pending.previous, signed_pending.manifest, *attempt,
                                      staged.keys(), *lock);
  ASSERT_TRUE(pending) << update_error_code_string(pending.error());
  EXPECT_EQ(pending->phase, UpdatePhase::Ready);
  EXPECT_EQ(pending->previous, signed_pending.previous);
  EXPECT_EQ(pending->manifest, signed_pending.manifest);
  EXPECT_EQ(lock->fd(), -1) << "the update lock is given back";
  EXPECT_FALSE(fs::exists(attempt_folder));
  EXPECT_EQ(read_file(root.path() / pending->nonce / "payload.tar.zst"), bytes);
  auto stored = disk::read_pending_update(root.path(), staged.keys());
  // Two levels to check: the read has to succeed, and it has to have found a pending update. An
  // absent one is not an error.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, *pending);
}

// A failed staging must leave things as they were: no pending.json is written, the attempt folder
// stays, and the lock is still held by the caller.
TEST(StageUpdatePayloadTest, FieldChangedAfterSigningStagesNothing) {
  ::qv::test::TempDir root;
  test::StagedUpdate staged;
  staged.set_payload("payload");
  ReleaseManifest changed = staged.pending().manifest;
  // Flipping one flag is enough, because the signature covers it. The digest, size and key still
  // agree with each other.
  changed.release.mandatory = !changed.release.mandatory;
  // 7 is the length of the text "payload" set above, so the file size agrees with the manifest.
  auto attempt = create_download_attempt(root.path(), 7);
  ASSERT_TRUE(attempt);
  auto lock = disk::acquire_update_operation_lock(root.path());
  ASSERT_TRUE(lock);
  auto pending = stage_update_payload(root.path(), staged.pending().previous, changed, *attempt, staged.keys(), *lock);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error(), Code::VerificationFailed);
  EXPECT_TRUE(fs::exists(attempt->folder())) << "left for the caller to remove";
  EXPECT_FALSE(fs::exists(root.path() / "pending.json"));
  EXPECT_NE(lock->fd(), -1);
}

// ------------------------------------------------------------ transfers

class TransferTest : public ::testing::Test {
 protected:
  // Starting the server once keeps the suite fast. If the start fails, the assertion returns with
  // server_ still null, and SetUp then fails each test instead of using the null pointer.
  static void SetUpTestSuite() {
    auto started = ::qv::test::ReleaseServer::start();
    ASSERT_TRUE(started) << started.error();
    server_ = started->release();
    payload_ = new std::string(random_payload(200 * 1024));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete payload_;
    server_ = nullptr;
  }

  // Leaves a state in which a plain run can succeed once the CDN has its payload: manifest,
  // checksum header and Location agree on the same digest and key. A test then breaks the one part
  // it is about.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    server_->control("/__test/reset");
    // The client is given the test server's CA file, since the bases must be https and the
    // server's certificate has to verify.
    auto client = build_update_http_client("QuorvaneDesktop/test", server_->ca_file());
    ASSERT_TRUE(client);
    client_.emplace(std::move(*client));
    sha_ = sha_hex(*payload_);
    key_ = "desktop-application-releases/linux/x64/tar.zst/alpha/4/" + sha_ + ".tar.zst";
    // Five bases, /cdn0/ to /cdn4/. The redirect goes to the first one.
    for (int i = 0; i <= 4; ++i) bases_.push_back(server_->url("/cdn" + std::to_string(i) + "/"));
    manifest_.update_available = true;
    manifest_.release.byte_size = payload_->size();
    manifest_.release.sha256 = sha_;
    manifest_.release.object_key = key_;
    redirect_to(307, sha_, bases_[0] + key_);
  }

  // An empty checksum or location leaves that header out, which is how a case tests a missing
  // header. Status 307 with both gives a headers array of two [name, value] pairs.
  void redirect_to(int status, const std::string& checksum, const std::string& location) {
    json::Writer w;
    w.begin_object().member("status", status).key("headers").begin_array();
    if (!checksum.empty()) w.begin_array().string("x-checksum-sha256").string(checksum).end_array();
    if (!location.empty()) w.begin_array().string("Location").string(location).end_array();
    w.end_array().end_object();
    server_->control("/__test/download", w.take());
  }
  // `settings` are members of the CDN control besides the payload.
  void cdn(std::string settings) {
    std::string b64;
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto& p = *payload_;
    // Base64 by hand: three bytes form 24 bits, which give four characters of 6 bits. The payload
    // has 204800 bytes, 68266 full groups and two bytes over, so the last group ends in one "=".
    for (std::size_t i = 0; i < p.size(); i += 3) {
      std::uint32_t n = static_cast<std::uint8_t>(p[i]) << 16;
      if (i + 1 < p.size()) n |= static_cast<std::uint8_t>(p[i + 1]) << 8;
      if (i + 2 < p.size()) n |= static_cast<std::uint8_t>(p[i + 2]);
      b64 += kAlphabet[(n >> 18) & 63];
      b64 += kAlphabet[(n >> 12) & 63];
      b64 += i + 1 < p.size() ? kAlphabet[(n >> 6) & 63] : '=';
      b64 += i + 2 < p.size() ? kAlphabet[n & 63] : '=';
    }
    // The settings follow payload_b64 inside the same JSON object and so need a comma in front. An
    // empty string adds none and leaves the payload as the one member.
    if (!settings.empty()) settings = "," + settings;
    server_->control("/__test/cdn", "{\"payload_b64\":\"" + b64 + "\"" + settings + "}");
  }

  // What a run leaves behind. It holds copies, because the attempt and its folder belong to run()
  // and end with it.
  struct Outcome {
    UpdateResult<void> result;
    std::string file;
    // Holds the progress calls that asked to be shown, with their time; last_progress also follows
    // the calls that were held back.
    std::vector<std::pair<std::uint64_t, std::chrono::steady_clock::time_point>> emitted;
    std::optional<std::chrono::steady_clock::time_point> verifying_at;
    std::uint64_t last_progress = 0;
  };

  // Performs one transfer into a fresh attempt folder and waits for it to end. A test that passes
  // no cancel gets one that is not triggered.
  Outcome run(DownloadLimits limits = {}, const DownloadCancel* cancel = nullptr,
              std::function<void(std::uint64_t)> on_progress = {}) {
    Outcome out;
    ::qv::test::TempDir root;
    auto attempt = create_download_attempt(root.path(), payload_->size());
    EXPECT_TRUE(attempt);
    if (!attempt) return out;
    DownloadCancel own_cancel;
    TransferRequest request;
    // The request holds plain pointers to the client, the manifest, the bases and the cancel
    // object, which have to outlive the call. Here they are fixture members, locals or the
    // caller's.
    request.client = &*client_;
    request.redirect_url = server_->url("/application/desktop/v1/downloads/01HZZZZZZZZZZZZZZZZZZZZZZZ");
    request.manifest = &manifest_;
    request.cdn_bases = &bases_;
    // Stands for the manifest validation that follows a verified download. The counter shows
    // whether the transfer got that far, and refuse_ makes the validation fail with a chosen code.
    request.validate = [this](const ReleaseManifest&) -> UpdateResult<void> {
      ++validations_;
      if (refuse_) return std::unexpected(*refuse_);
      return {};
    };
    request.payload_fd = attempt->payload.fd();
    request.cancel = cancel != nullptr ? cancel : &own_cancel;
    request.observer.progress = [&](std::uint64_t bytes, bool emit) {
      out.last_progress = bytes;
      if (emit) out.emitted.emplace_back(bytes, std::chrono::steady_clock::now());
      if (on_progress) on_progress(bytes);
    };
    request.observer.verifying = [&](std::uint64_t) { out.verifying_at = std::chrono::steady_clock::now(); };
    request.limits = limits;
    out.result = transfer_installer(request);
    // Read on failure too, so a test can check the file's size after a refused transfer.
    out.file = read_file(attempt->folder() / "payload");
    return out;
  }

  // Range and If-Range of each CDN request that reached the payload ("" for none).
  std::vector<std::pair<std::string, std::string>> payload_requests() {
    std::vector<std::pair<std::string, std::string>> out;
    // The log has to live as long as the loops below, which hold references into it.
    json::Value log = server_->requests();
    for (const json::Value& r : log.find("requests")->as_array()) {
      // Drops the first request, which goes to the release server's download path and not to a
      // CDN.
      if (!r.find("path")->as_string().starts_with("/cdn")) continue;
      std::string range, if_range;
      for (const json::Value& h : r.find("headers")->as_array()) {
        const auto name = h.as_array()[0].as_string();
        if (name == "Range") range = h.as_array()[1].as_string();
        if (name == "If-Range") if_range = h.as_array()[1].as_string();
      }
      out.emplace_back(range, if_range);
    }
    return out;
  }

  static ::qv::test::ReleaseServer* server_;
  static std::string* payload_;
  std::optional<http::Client> client_;
  std::string sha_;
  std::string key_;
  std::vector<std::string> bases_;
  ReleaseManifest manifest_;
  // When set, the validation callback returns this code; when empty, it accepts.
  std::optional<Code> refuse_;
  int validations_ = 0;
};

::qv::test::ReleaseServer* TransferTest::server_ = nullptr;
std::string* TransferTest::payload_ = nullptr;

// One request for the redirect and one for the payload, without a Range, and the manifest is
// validated once after the bytes are checked.
TEST_F(TransferTest, StraightDownloadIsVerifiedAndValidatedAgain) {
  cdn(R"("etag":"\"v1\"")");
  Outcome out = run();
  ASSERT_TRUE(out.result) << update_error_code_string(out.result.error());
  EXPECT_EQ(out.file, *payload_);
  EXPECT_EQ(validations_, 1);
  ASSERT_TRUE(out.verifying_at);
  EXPECT_EQ(out.last_progress, payload_->size());
  const auto requests = payload_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "");
  // Both requests carry the updater's user agent; the CDN request asks for
  // the bytes as stored.
  json::Value log = server_->requests();
  ASSERT_EQ(log.find("requests")->as_array().size(), 2u);
  for (const json::Value& r : log.find("requests")->as_array()) {
    std::string agent, encoding;
    for (const json::Value& h : r.find("headers")->as_array()) {
      if (h.as_array()[0].as_string() == "User-Agent") agent = h.as_array()[1].as_string();
      if (h.as_array()[0].as_string() == "Accept-Encoding") encoding = h.as_array()[1].as_string();
    }
    EXPECT_EQ(agent, "QuorvaneDesktop/test");
    if (r.find("path")->as_string().starts_with("/cdn")) {
      EXPECT_EQ(encoding, "identity");
    }
  }
  // A newline in the user agent would start a new header line, so the client is not built.
  EXPECT_EQ(build_update_http_client("bad\nagent").error(), Code::CheckFailed);
}

// Resuming needs a strong ETag. If-Range then makes the server send the rest only if the object is
// unchanged; a weak or missing tag means starting again from the first byte.
TEST_F(TransferTest, InterruptedTransfers) {
  // A dropped body ends after 40 percent: 204800 * 4 / 10 = 81920, so a resume asks for
  // "bytes=81920-".
  const std::string cut = std::to_string(payload_->size() * 4 / 10);
  using Requests = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::string cdn;
    Requests requests;
  };
  // A changed tag costs a third request, because the partial answer cannot be used. A full 200
  // answer to a resume costs none, as its body is taken from the start. A refused connection
  // delivers no bytes, so the next request has no Range.
  const Case cases[] = {
      {"strong tag resumes with Range and If-Range", R"("etag":"\"v1\"","drops":1)",
       {{"", ""}, {"bytes=" + cut + "-", "\"v1\""}}},
      {"weak tag starts over", R"("etag":"W/\"v1\"","drops":1)", {{"", ""}, {"", ""}}},
      {"no tag starts over", R"("drops":1)", {{"", ""}, {"", ""}}},
      {"changed tag on resume restarts at once", R"("etag":"\"v1\"","drops":1,"resume":"change_etag")",
       {{"", ""}, {"bytes=" + cut + "-", "\"v1\""}, {"", ""}}},
      {"200 to a resume restarts", R"("etag":"\"v1\"","drops":1,"resume":"full")",
       {{"", ""}, {"bytes=" + cut + "-", "\"v1\""}}},
      {"two drops", R"("etag":"\"v1\"","drops":2)",
       {{"", ""}, {"bytes=" + cut + "-", "\"v1\""}, {"bytes=" + cut + "-", "\"v1\""}}},
      {"two refused connections", R"("etag":"\"v1\"","fail_connections":2)", {{"", ""}, {"", ""}, {"", ""}}},
  };
  DownloadLimits fast;
  // The waits double from twice the base, so 5 ms gives 10 ms and then 20 ms.
  fast.retry_base = std::chrono::milliseconds(5);
  for (const Case& c : cases) {
    // The reset empties the request log, which has to hold this case's requests alone, and the
    // redirect is then set up again.
    server_->control("/__test/reset");
    redirect_to(307, sha_, bases_[0] + key_);
    cdn(c.cdn);
    Outcome out = run(fast);
    ASSERT_TRUE(out.result) << c.name << ": " << update_error_code_string(out.result.error());
    EXPECT_EQ(out.file, *payload_) << c.name;
    EXPECT_EQ(payload_requests(), c.requests) << c.name;
  }
}

// Three tries are the limit, as the request count shows. The code depends on the kind of failure:
// a body that broke off gives DownloadFailed, a connection that failed gives CheckFailed.
TEST_F(TransferTest, RetriesRunOut) {
  DownloadLimits fast;
  fast.retry_base = std::chrono::milliseconds(5);
  struct Case {
    const char* name;
    std::string cdn;
    Code code;
  };
  const Case cases[] = {
      {"three broken bodies", R"("etag":"\"v1\"","drops":3)", Code::DownloadFailed},
      {"three transport failures", R"("etag":"\"v1\"","fail_connections":3)", Code::CheckFailed},
  };
  for (const Case& c : cases) {
    server_->control("/__test/reset");
    redirect_to(307, sha_, bases_[0] + key_);
    cdn(c.cdn);
    Outcome out = run(fast);
    ASSERT_FALSE(out.result) << c.name;
    EXPECT_EQ(out.result.error(), c.code) << c.name << ": " << update_error_code_string(out.result.error());
    EXPECT_EQ(payload_requests().size(), 3u) << c.name;
  }
}

TEST_F(TransferTest, RetryWaitsGrow) {
  cdn(R"("etag":"\"v1\"","fail_connections":2)");
  DownloadLimits limits;
  limits.retry_base = std::chrono::milliseconds(100);  // waits 200 ms, then 400 ms
  const auto start = std::chrono::steady_clock::now();
  Outcome out = run(limits);
  ASSERT_TRUE(out.result);
  // A lower bound alone, 200 + 400 = 600 ms, since a slow machine can take longer but must not
  // take less.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
}

// Answers that end the transfer with an error. A wrong status has its own code, whereas a bad
// checksum header, Location or body gives VerificationFailed.
TEST_F(TransferTest, RedirectRequestAndResponseChecks) {
  std::string upper = sha_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string base_upper = bases_[0];
  // Changes the case of the path and not of the host, since URL paths are case-sensitive and this
  // names another place.
  base_upper.replace(base_upper.find("/cdn0/"), 6, "/CDN0/");
  struct Case {
    const char* name;
    int status;
    std::string checksum;
    std::string location;
    std::string cdn;
    Code code;
  };
  const Case cases[] = {
      {"redirect request 404", 404, "", "", "", Code::NoRelease},
      {"redirect request 200", 200, sha_, bases_[0] + key_, "", Code::DownloadFailed},
      {"redirect request 302", 302, sha_, bases_[0] + key_, "", Code::DownloadFailed},
      {"uppercase checksum", 307, upper, bases_[0] + key_, "", Code::VerificationFailed},
      {"no checksum", 307, "", bases_[0] + key_, "", Code::VerificationFailed},
      {"Location not a base", 307, sha_, server_->url("/elsewhere/") + key_, "", Code::VerificationFailed},
      {"Location case differs", 307, sha_, base_upper + key_, "", Code::VerificationFailed},
      {"four CDN redirects", 307, sha_, bases_[0] + key_, R"("redirects":4)", Code::VerificationFailed},
      {"compressed body", 307, sha_, bases_[0] + key_, R"("headers":[["Content-Encoding","gzip"]])",
       Code::VerificationFailed},
      {"one byte too many", 307, sha_, bases_[0] + key_, R"("extra_bytes":"x")", Code::VerificationFailed},
      {"resume without a length", 307, sha_, bases_[0] + key_, R"("etag":"\"v1\"","drops":1,"chunked":true)",
       Code::VerificationFailed},
  };
  for (const Case& c : cases) {
    server_->control("/__test/reset");
    redirect_to(c.status, c.checksum, c.location);
    cdn(c.cdn);
    Outcome out = run();
    ASSERT_FALSE(out.result) << c.name;
    EXPECT_EQ(out.result.error(), c.code) << c.name << ": " << update_error_code_string(out.result.error());
    // The file had its full size from the start, so an unchanged size shows that the extra byte
    // was not written after the end.
    EXPECT_EQ(out.file.size(), payload_->size()) << c.name << ": nothing written past the length";
  }
  // The counter runs on through the loop, so zero means that none of the cases reached the
  // validation.
  EXPECT_EQ(validations_, 0);
}

// The upper edge of the redirect limit; the table above refuses four.
TEST_F(TransferTest, ThreeCdnRedirectsAreFollowed) {
  cdn(R"("etag":"\"v1\"","redirects":3)");
  Outcome out = run();
  ASSERT_TRUE(out.result) << update_error_code_string(out.result.error());
  EXPECT_EQ(out.file, *payload_);
}

TEST_F(TransferTest, DigestMismatchAndLateValidationFail) {
  manifest_.release.sha256 = std::string(64, 'b');
  // The header, the Location and the manifest agree on the wrong digest, so the transfer passes
  // the redirect checks and fails when the received bytes are hashed.
  redirect_to(307, manifest_.release.sha256, bases_[0] + "desktop-application-releases/linux/x64/tar.zst/alpha/4/" +
                                                 manifest_.release.sha256 + ".tar.zst");
  manifest_.release.object_key = "desktop-application-releases/linux/x64/tar.zst/alpha/4/" + manifest_.release.sha256 + ".tar.zst";
  cdn("");
  Outcome mismatch = run();
  ASSERT_FALSE(mismatch.result);
  EXPECT_EQ(mismatch.result.error(), Code::VerificationFailed);

  // Puts the real digest, key and redirect back, so the second run fails in the validation alone.
  // Its code is passed on unchanged.
  SetUp();
  cdn("");
  refuse_ = Code::UnknownKey;
  Outcome refused = run();
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.result.error(), Code::UnknownKey);
}

// A silent connection counts as a broken body once chunk_gap has passed. The server stalls for 3
// s, so finishing within 2.5 s shows that the transfer gave up after 300 ms and resumed.
TEST_F(TransferTest, ChunkGapCountsAsABrokenBodyAndResumes) {
  cdn(R"("etag":"\"v1\"","drops":1,"stall_seconds":3)");
  DownloadLimits limits;
  limits.chunk_gap = std::chrono::milliseconds(300);
  limits.retry_base = std::chrono::milliseconds(5);
  const auto start = std::chrono::steady_clock::now();
  Outcome out = run(limits);
  ASSERT_TRUE(out.result) << update_error_code_string(out.result.error());
  EXPECT_EQ(out.file, *payload_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(TransferTest, OverallLimitEndsTheRunWithTimeout) {
  cdn(R"("etag":"\"v1\"","drops":1,"stall_seconds":5)");
  DownloadLimits limits;
  // The overall limit of 700 ms ends the run during the 5 s stall. Unlike a chunk gap, it is not
  // followed by another try.
  limits.overall = std::chrono::milliseconds(700);
  const auto start = std::chrono::steady_clock::now();
  Outcome out = run(limits);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), Code::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(TransferTest, CancelAbandonsTheRequestInFlight) {
  cdn(R"("etag":"\"v1\"","drops":1,"stall_seconds":5)");
  DownloadCancel cancel;
  std::once_flag once;
  // Declared after cancel and once, so it is destroyed first. Its destructor joins the thread,
  // which therefore cannot use them after their end.
  std::jthread canceller;
  const auto start = std::chrono::steady_clock::now();
  Outcome out = run({}, &cancel, [&](std::uint64_t bytes) {
    if (bytes > 0) {
      // Progress is reported many times, but one thread is enough. It waits 100 ms so that the
      // cancel arrives while the server stalls and no new bytes come in to wake the transfer.
      std::call_once(once, [&] {
        canceller = std::jthread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          cancel.request();
        });
      });
    }
  });
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), Code::Canceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(TransferTest, ProgressEventsAreThrottledAndVerifyingFollowsAtOnce) {
  cdn(R"("etag":"\"v1\"","chunked":true)");
  DownloadLimits limits;
  limits.progress_interval = std::chrono::milliseconds(100);
  Outcome out = run(limits);
  ASSERT_TRUE(out.result);
  // Compares neighbouring shown events. With fewer than two the loop has nothing to check, which a
  // fast transfer may well cause.
  for (std::size_t i = 1; i < out.emitted.size(); ++i) {
    EXPECT_GE(out.emitted[i].second - out.emitted[i - 1].second, std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(out.verifying_at);
  EXPECT_EQ(out.last_progress, payload_->size()) << "the last value reaches the state even when held back";
}

}  // namespace
}  // namespace qv::update
