/*
 * Tests the download of one image from the response head to the finished temporary file, first
 * piece by piece and then over HTTPS. The head check and the file writer run without a network;
 * the fixture after them starts one fake platform for its suite and routes the media host names to
 * its loopback port. A successful download hands its temporary file to the caller, so tests remove
 * that file before they expect an empty "tmp". The fake counts requests per address, which lets a
 * test prove that a refused redirect target was not fetched. The last tests cover the service on
 * top of the downloader and the rule for connection addresses.
 */
#include "media_cache/download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cache_files.h"
#include "core/crypto.h"
#include "core/json.h"
#include "core/text.h"
#include "image_bytes.h"
#include "media_cache/media_cache_service.h"
#include "media_cache/media_index.h"
#include "media_cache/object_store.h"
#include "support/fake_platform.h"
#include "support/fake_platform_control.h"

namespace qv::media_cache {
namespace {

using namespace test;
using K = MediaCacheErrorKind;

// Folds a result into one comparable value: empty for success, the error kind otherwise. An empty
// failure in a table row therefore means that the input has to be accepted.
std::optional<K> failure_of(const MediaResult<void>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// ---- The response head ----------------------------------------------------------

TEST(CheckMediaResponseTest, CasesTable) {
  // The url is the address the response finally came from, after redirects, and it is judged again
  // together with the status and headers.
  struct Case {
    std::string name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string url;
    std::optional<K> failure;
  };
  const std::string ok_url = "https://images.example.com/a.png";
  // A declared length outside 1 to 8388608 is refused as too large, zero included. A length that
  // cannot be read, such as "ten" or a number beyond 64 bits, counts as not declared and passes,
  // which leaves the limit to the writer that counts real bytes. The 5xx rows carry no type and
  // still expect the server error, so the status is judged ahead of the type.
  const std::vector<Case> cases = {
      {"png", 200, {{"Content-Type", "image/png"}, {"Content-Length", "10"}}, ok_url, {}},
      {"206 is a success", 206, {{"Content-Type", "image/webp"}}, ok_url, {}},
      {"jpg with a parameter", 200, {{"Content-Type", "image/JPG; charset=binary"}}, ok_url, {}},
      {"final address refused", 200, {{"Content-Type", "image/png"}},
       "https://10.0.0.1/a.png", K::UnsafeSource},
      {"final address unparsable", 200, {{"Content-Type", "image/png"}}, "", K::UnsafeSource},
      {"404", 404, {{"Content-Type", "image/png"}}, ok_url, K::UnsupportedMedia},
      {"stopped redirect", 302, {{"Content-Type", "image/png"}}, ok_url, K::UnsupportedMedia},
      {"503", 503, {}, ok_url, K::Server},
      {"599", 599, {}, ok_url, K::Server},
      {"declared 0", 200, {{"Content-Type", "image/png"}, {"Content-Length", "0"}}, ok_url,
       K::ResponseTooLarge},
      {"declared 8388608", 200, {{"Content-Type", "image/png"}, {"Content-Length", "8388608"}},
       ok_url, {}},
      {"declared +8388609", 200,
       {{"Content-Type", "image/png"}, {"Content-Length", "+8388609"}}, ok_url,
       K::ResponseTooLarge},
      {"declared beyond 64 bits", 200,
       {{"Content-Type", "image/png"}, {"Content-Length", "99999999999999999999999"}}, ok_url, {}},
      {"unreadable length", 200, {{"Content-Type", "image/png"}, {"Content-Length", "ten"}},
       ok_url, {}},
      {"no type", 200, {}, ok_url, K::UnsupportedMedia},
      {"gif", 200, {{"Content-Type", "image/gif"}}, ok_url, K::UnsupportedMedia},
      {"octet stream", 200, {{"Content-Type", "application/octet-stream"}}, ok_url,
       K::UnsupportedMedia},
      {"type with a control byte", 200, {{"Content-Type", "image/png\x01"}}, ok_url,
       K::UnsupportedMedia},
  };
  const MediaCacheSettings settings;
  for (const Case& c : cases) {
    // Built anew for each row, so that no header carries over from the row before.
    http::Headers headers;
    for (const auto& [name, value] : c.headers) headers.add(name, value);
    EXPECT_EQ(failure_of(check_media_response(c.status, headers, c.url, settings)), c.failure)
        << c.name;
  }
}

// ---- The body writer ------------------------------------------------------------------

class ImageFileWriterTest : public ::testing::Test {
 protected:
  // Also gives 0 when "tmp" does not exist, because the directory walk then ends at once with an
  // error code.
  std::size_t temp_files() { return entries_below(tree.cache_root / "tmp"); }
  // GoogleTest constructs the fixture anew for each test, so every test works in its own temporary
  // folder.
  CacheTree tree;
};

// Follows the normal life of a writer: create, append in pieces, finish, destroy. The hash and
// length have to match the whole body however it was cut up.
TEST_F(ImageFileWriterTest, WritesHashesAndSniffsTheBody) {
  const std::string bytes = jpeg_bytes(320, 200, 1000);
  auto created = ImageFileWriter::create(tree.cache_root);
  ASSERT_TRUE(created);
  // Held in an optional so that the test can destroy the writer at a chosen moment, before it
  // reads the file back.
  auto writer = std::make_optional(std::move(*created));
  const fs::path temp = writer->temp_path();
  EXPECT_TRUE(is_temp_file_name(temp.filename().string()));
  // In uneven chunks, as a transfer delivers them.
  ASSERT_TRUE(writer->append(std::string_view(bytes).substr(0, 7)));
  // An empty chunk is allowed and adds nothing; the hash comparison below would show any effect.
  ASSERT_TRUE(writer->append(""));
  ASSERT_TRUE(writer->append(std::string_view(bytes).substr(7)));
  auto image = writer->finish();
  ASSERT_TRUE(image) << media_cache_error_name(image.error());
  EXPECT_EQ(image->temp_path, temp);
  // Extension and media type are derived from the bytes alone, since the writer has been given no
  // declared type.
  EXPECT_EQ(image->extension, "jpg");
  EXPECT_EQ(image->media_type, "image/jpeg");
  EXPECT_EQ(image->byte_length, bytes.size());
  // Hashed here in one go, which checks that the writer's digest over chunks of 7, 0 and the
  // remaining bytes gives the same value.
  EXPECT_EQ(image->object_hash, *crypto::sha256_hex(crypto::as_bytes(bytes)));
  writer.reset();  // a finished file is the caller's
  EXPECT_EQ(read_file(temp), bytes);
  // Read and write for the owner, no access for anyone else.
  EXPECT_EQ(qv::test::mode_of(temp), 0600u);
}

// The limit is inclusive: 8388608 bytes pass and 8388609 do not.
TEST_F(ImageFileWriterTest, ACapOfEightMebibytes) {
  {
    // Exactly at the cap: accepted (a PNG padded to 8 MiB).
    auto writer = ImageFileWriter::create(tree.cache_root);
    ASSERT_TRUE(writer);
    const std::string bytes = png_bytes(100, 100, kMaxImageBytes);
    ASSERT_TRUE(writer->append(bytes));
    auto image = writer->finish();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->byte_length, kMaxImageBytes);
    // The finished file is no longer the writer's to delete. Left in place, it would be counted by
    // the check for an empty "tmp" in the next block.
    ASSERT_TRUE(remove_temp_file(tree.cache_root, image->temp_path));
  }
  {
    // One byte more: refused at once, and nothing of that chunk is written.
    auto writer = ImageFileWriter::create(tree.cache_root);
    ASSERT_TRUE(writer);
    // Leaves room for exactly 10 bytes, so the 11 that follow bring the total to 8388609.
    ASSERT_TRUE(writer->append(png_bytes(100, 100, kMaxImageBytes - 10)));
    EXPECT_EQ(failure_of(writer->append(std::string(11, 'x'))), K::ResponseTooLarge);
    // The writer is still alive at this point, so the file was removed by the refusal itself and
    // not by the destructor.
    EXPECT_EQ(temp_files(), 0u);
    // A refusal is final. Even one more byte is answered with an internal error, because the
    // writer no longer has a file to write to.
    EXPECT_EQ(failure_of(writer->append("x")), K::Internal);
  }
}

// Covers the two ways a body is given up: finish refuses it, or the writer is destroyed before
// finish is called. Both have to leave "tmp" empty.
TEST_F(ImageFileWriterTest, RefusedBodiesLeaveNoFile) {
  // A side of 4097 is too long even with a single row of pixels. The pixel count is limited
  // separately: 4000 x 4001 is 16,004,000 and is refused, although both sides are allowed by
  // themselves.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"gif", "GIF89a" + std::string(64, 'g')},
      {"too wide", png_bytes(4097, 1)},
      {"too many pixels", png_bytes(4000, 4001)},
      {"zero height", png_bytes(10, 0)},
      {"lossless signature", webp_lossless_bytes(64, 64, '\x2E')},
  };
  for (const auto& [name, bytes] : cases) {
    auto writer = ImageFileWriter::create(tree.cache_root);
    ASSERT_TRUE(writer) << name;
    // Appending accepts any bytes below the cap; whether they form a supported image is decided in
    // finish.
    ASSERT_TRUE(writer->append(bytes)) << name;
    auto image = writer->finish();
    ASSERT_FALSE(image) << name;
    EXPECT_EQ(image.error(), K::UnsupportedMedia) << name;
    // Counted while the writer is still in scope, so finish has already deleted the refused file.
    EXPECT_EQ(temp_files(), 0u) << name;
  }
  {
    // Dropped half-way (the transfer failed): the file goes with the writer.
    auto writer = ImageFileWriter::create(tree.cache_root);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->append("partial"));
    // Shows that the file really existed, without which the zero after the block would prove
    // nothing.
    EXPECT_EQ(temp_files(), 1u);
  }
  EXPECT_EQ(temp_files(), 0u);
}

// A symbolic link in place of "tmp" must not redirect the download elsewhere. Creation fails with
// a storage error and the folder behind the link stays empty.
TEST_F(ImageFileWriterTest, AnUnsafeTmpDirectoryRefusesTheDownload) {
  // The root has to exist before the link can be placed in it, and it must not contain "tmp" yet,
  // or the symlink call would fail.
  ASSERT_TRUE(prepare_cache_root(tree.cache_root));
  ASSERT_EQ(::symlink(tree.outside.c_str(), (tree.cache_root / "tmp").c_str()), 0);
  auto writer = ImageFileWriter::create(tree.cache_root);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), K::Storage);
  EXPECT_EQ(entries_below(tree.outside), 0u);
}

// ---- Over HTTPS, against the fake platform's image routes -----------------------------

constexpr std::string_view kCdn = "https://media-cdn.quorvane.test";
// This host and the one above are the two names that SetUp puts into the settings. The shop host
// below is neither, so the rule for ordinary public hosts applies to it.
constexpr std::string_view kSite = "https://site.quorvane.test";
constexpr std::string_view kShop = "https://images.shopfront.test";

// One fake platform for the suite; every media host name is routed to it.
class MediaDownloadTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. If the start fails, the pointer stays null and
  // SetUp then fails each test before its body runs.
  static void SetUpTestSuite() {
    auto started = qv::test::FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    // The pointer is released from its owner because it has to outlive this function;
    // TearDownTestSuite deletes it.
    server_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Order matters: the control connection needs the running server, and the reset goes through
  // that connection. The settings, routes and client are then made fresh for each test.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(control.connect(*server_));
    // Clears what earlier tests left in the shared fake, so that request counts start from zero.
    control.call(http::Method::Post, "/__test/media/reset");
    settings.cdn_host = "media-cdn.quorvane.test";
    settings.site_host = "site.quorvane.test";
    for (const char* host : {"media-cdn.quorvane.test", "site.quorvane.test",
                             "images.shopfront.test", "other.shopfront.test",
                             "unapproved.example.test"}) {
      // Maps the name to the fake's port on loopback. Without a route, the connection rule refuses
      // loopback addresses.
      settings.loopback_routes.emplace_back(host, server_->port());
    }
    MediaClientOptions options;
    // Hands the client the fake's CA file, so that the fake's certificate can be verified during
    // the TLS handshake.
    options.ca_file = server_->ca_file();
    auto built = build_media_http_client(options);
    ASSERT_TRUE(built) << built.error().message;
    client.emplace(std::move(*built));
  }

  // Reports an address that does not parse as a test failure and returns an internal error, so the
  // caller still gets a result it can inspect.
  MediaResult<DownloadedImage> download(const std::string& address) {
    const auto parsed = url::parse_whatwg_url(address);
    EXPECT_TRUE(parsed) << address;
    if (!parsed) return std::unexpected(K::Internal);
    // The client holds a value here, because SetUp stops the test when building it fails.
    return download_image(*client, *parsed, tree.cache_root, settings);
  }

  // How often the fake saw "https://<host><path>".
  std::int64_t requests_for(const std::string& address) {
    // Each call fetches the current record from the fake. An address without an entry gives 0, and
    // so does an answer without a "urls" object, so a test that expects 0 should also check an
    // address that was requested.
    const json::Value calls = control.call(http::Method::Get, "/__test/media/calls");
    const json::Value* urls = calls.find("urls");
    if (urls == nullptr) return 0;
    const json::Value* count = urls->find(address);
    if (count == nullptr || !count->is_number()) return 0;
    return text::parse_int64(count->number_text()).value_or(0);
  }

  // Shared by all tests of the suite and owned through this raw pointer; the members after it
  // belong to a single test.
  static qv::test::FakePlatform* server_;
  qv::test::PlatformControl control;
  CacheTree tree;
  // A test may change these before it downloads, as the proxy test does when it drops the routes.
  MediaCacheSettings settings;
  std::optional<http::Client> client;
};

qv::test::FakePlatform* MediaDownloadTest::server_ = nullptr;

// Runs complete downloads, from the parsed address to the file on disk. Each row ends with an
// empty "tmp", so the rows do not depend on one another.
TEST_F(MediaDownloadTest, CasesTable) {
  struct Expected {
    std::string_view extension;
    std::string_view media_type;
  };
  // Exactly one of image and failure has to be set. The loop picks its branch by image and reads
  // failure without a check in the other one.
  struct Case {
    std::string url;
    std::optional<Expected> image;  // else `failure`
    std::optional<K> failure;
  };
  const Expected png{"png", "image/png"};
  const Expected jpg{"jpg", "image/jpeg"};
  const Expected webp{"webp", "image/webp"};
  const std::string cdn(kCdn);
  const std::string bad = cdn + "/app/bad/";
  const std::string redirect = cdn + "/app/redirect/";
  // The two large PNG rows bracket the pixel limit: 4096 x 3906 is 15,998,976 and passes, 4000 x
  // 4001 is 16,004,000 and fails. Redirects end in two different errors: a refused target leaves
  // the redirect status as the answer, which is no image and gives UnsupportedMedia, while a third
  // redirect breaks off the transfer and gives Network.
  const std::vector<Case> cases = {
      {cdn + "/app/img/cat-640x480.png", png, {}},
      {cdn + "/repository/img/cat-640x480.jpg", jpg, {}},
      {cdn + "/instagram/img/cat-640x480.webp", webp, {}},
      {cdn + "/app/img/cat-64x64.lossless.webp", webp, {}},
      {cdn + "/app/img/cat-64x64.extended.webp", webp, {}},
      {std::string(kSite) + "/users/42/profile/avatar/big", png, {}},
      {std::string(kSite) + "/cdn-id/shops/7/logo-32x32.png?size=64", png, {}},
      {std::string(kShop) + "/photos/any-path-16x16.png?w=1", png, {}},
      {cdn + "/app/img/a-4096x3906.png", png, {}},
      {cdn + "/app/img/b-4000x4001.png", {}, K::UnsupportedMedia},
      {cdn + "/app/img/wide-5000x20.png", {}, K::UnsupportedMedia},
      // The type comes from the bytes; the declared one only gates.
      {bad + "jpeg-as-png.png", jpg, {}},
      {bad + "gif-type.png", {}, K::UnsupportedMedia},
      {bad + "octet-type.png", {}, K::UnsupportedMedia},
      {bad + "no-type.png", {}, K::UnsupportedMedia},
      // Sizes around the cap.
      {bad + "zero-length.png", {}, K::ResponseTooLarge},
      {bad + "declared-8388609.png", {}, K::ResponseTooLarge},
      {bad + "chunked-8388609.png", {}, K::ResponseTooLarge},
      {bad + "exact-8388608.png", png, {}},
      {bad + "chunked-8388608.png", png, {}},
      {bad + "empty.png", {}, K::UnsupportedMedia},
      {bad + "long-length.png", {}, K::Network},
      // Statuses and image checks.
      {bad + "status-404.png", {}, K::UnsupportedMedia},
      {bad + "status-503.png", {}, K::Server},
      {bad + "sof-beyond-262144.jpg", {}, K::UnsupportedMedia},
      // The frame's sides end inside the window but its segment does not.
      {bad + "sof-end-at-262144.jpg", {}, K::UnsupportedMedia},
      {bad + "lossless-bad-signature.webp", {}, K::UnsupportedMedia},
      // Redirects.
      {redirect + "to-approved.png", png, {}},
      {redirect + "to-other-public.png", png, {}},
      {redirect + "to-unapproved-path.png", {}, K::UnsupportedMedia},
      {redirect + "chain-2.png", png, {}},
      // (A query is refused on the CDN host, so the status variant runs on a
      // shop's host.)
      {std::string(kShop) + "/photos/redirect/chain-2.png?status=307", png, {}},
      {std::string(kShop) + "/photos/redirect/chain-3.png?status=308", {}, K::Network},
      {redirect + "chain-3.png", {}, K::Network},
      // A redirect status without a target is an answer, not a network fault.
      {redirect + "no-location.png", {}, K::UnsupportedMedia},
      {std::string(kShop) + "/photos/redirect/no-location.png?status=301", {}, K::UnsupportedMedia},
      {std::string(kShop) + "/photos/redirect/no-location.png?status=308", {}, K::UnsupportedMedia},
  };
  for (const Case& c : cases) {
    // Adds the address to each failure inside the loop, including those from assertions that print
    // no name themselves.
    SCOPED_TRACE(c.url);
    auto result = download(c.url);
    if (c.image) {
      ASSERT_TRUE(result) << media_cache_error_name(result.error());
      EXPECT_EQ(result->extension, c.image->extension);
      EXPECT_EQ(result->media_type, c.image->media_type);
      // Length and hash are compared with what is on disk, not with what the fake meant to send.
      const auto bytes = read_file(result->temp_path);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(result->byte_length, bytes->size());
      EXPECT_EQ(result->object_hash, *crypto::sha256_hex(crypto::as_bytes(*bytes)));
      // The caller owns a downloaded file, so it has to go before the check at the end of the
      // loop.
      EXPECT_TRUE(remove_temp_file(tree.cache_root, result->temp_path));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.failure);
    }
    // Nothing of a download stays in "tmp" but what was handed over.
    EXPECT_EQ(entries_below(tree.cache_root / "tmp"), 0u);
  }
}

// The CONNECT proxy of tests/fixtures, tunnelling every host to `port` on
// loopback; stopped with the object.
class LoopbackProxy {
 public:
  // Starts the script as a child process whose standard output is a pipe, then reads the port from
  // the first line it prints. The constructor cannot return an error: when something goes wrong
  // the port stays or becomes 0, which the user of the class has to check.
  LoopbackProxy(int port, std::filesystem::path log) : log_(std::move(log)) {
    int out[2];
    // Returns with the process id still -1 and the port still 0, so the destructor has nothing to
    // stop.
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = std::string(QV_SOURCE_DIR) + "/tests/fixtures/connect_proxy.py";
      const std::string target = std::to_string(port);
      ::execlp("python3", "python3", script.c_str(), target.c_str(), log_.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // Blocks until the script has printed a full line. The parent has closed its own write end by
    // now, so a child that dies early produces end of file instead of an endless wait.
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    // An empty or non-numeric line becomes 0, the same value as for a proxy that was not started.
    port_ = std::atoi(line.c_str());
  }
  ~LoopbackProxy() {
    // The guard is essential: after a failed pipe or fork the id is -1, and kill with -1 signals
    // every process the user may signal. Waiting after the kill collects the child, so that no
    // zombie remains.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // Reads the file again on each call; a log that does not exist yet gives an empty string.
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Office proxies sit on loopback or the LAN: the proxy's own address is not
// put to the private-address rule, the image host is.
TEST_F(MediaDownloadTest, ImagesLoadThroughAProxyOnALoopbackAddress) {
  LoopbackProxy proxy(server_->port(), tree.temp.path() / "proxy.log");
  ASSERT_GT(proxy.port(), 0);
  // The client was already built in SetUp, so this test also relies on the proxy variables being
  // looked up when a request is made.
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  ::setenv("HTTPS_PROXY", address.c_str(), 1);
  settings.loopback_routes.clear();  // the proxy takes every request to the fake
  auto image = download(std::string(kCdn) + "/app/img/proxied-16x16.png");
  ::setenv("NO_PROXY", "quorvane.test", 1);
  // The host is a subdomain of the name in NO_PROXY, so this request skips the proxy. With the
  // routes cleared, it has no way to the fake.
  auto bypassed = download(std::string(kCdn) + "/app/img/bypassed-16x16.png");
  ::unsetenv("NO_PROXY");
  ::unsetenv("HTTPS_PROXY");
  // The assertions wait until both variables are unset. A failing ASSERT returns from the test at
  // once and would otherwise leave the proxy setting behind for later tests in the process.
  ASSERT_TRUE(image) << media_cache_error_name(image.error());
  EXPECT_TRUE(remove_temp_file(tree.cache_root, image->temp_path));
  // One line proves two things: the bypassed request did not reach the proxy, and the proxy was
  // given the host name and not a resolved address.
  EXPECT_EQ(proxy.log(), "media-cdn.quorvane.test:443\n");
  // Without the proxy the name leads nowhere here.
  ASSERT_FALSE(bypassed);
  EXPECT_EQ(bypassed.error(), K::Network);
}

// Looks at the fake's counts, because the error alone does not show whether the target was
// contacted.
TEST_F(MediaDownloadTest, RefusedRedirectTargetsAreNeverRequested) {
  auto stopped = download(std::string(kCdn) + "/app/redirect/to-unapproved-path.png");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), K::UnsupportedMedia);
  EXPECT_EQ(requests_for(std::string(kCdn) + "/private/redirected-16x16.png"), 0);
  ASSERT_FALSE(download(std::string(kCdn) + "/app/redirect/chain-3.png"));
  // The trace is chain-3, then chain-2 as the first redirect and chain-1 as the second. The third,
  // to chain-0, is refused before it is sent. The count of 1 also shows that the record works,
  // which gives the zero below its meaning.
  EXPECT_EQ(requests_for(std::string(kCdn) + "/app/redirect/chain-1.png"), 1);
  EXPECT_EQ(requests_for(std::string(kCdn) + "/app/redirect/chain-0.png"), 0);
}

TEST_F(MediaDownloadTest, SendsTheDesktopUserAgent) {
  ASSERT_TRUE(download(std::string(kCdn) + "/app/img/agent-8x8.png"));
  const json::Value calls = control.call(http::Method::Get, "/__test/media/calls");
  const json::Value* requests = calls.find("requests");
  ASSERT_TRUE(requests != nullptr && requests->is_array());
  // Holds because SetUp reset the record and this test makes a single request.
  ASSERT_EQ(requests->as_array().size(), 1u);
  const json::Value& request = requests->as_array().front();
  // An exact match that includes the version, so it has to change together with the version the
  // client sends.
  EXPECT_EQ(qv::test::text_at(request, {"user_agent"}), "QuorvaneDesktop/0.4.2 (+https://www.quorvane.com)");
  EXPECT_EQ(qv::test::text_at(request, {"method"}), "GET");
}

// Runs the service with a client it builds itself from the same settings and CA file, and follows
// one address from a miss to a hit.
TEST_F(MediaDownloadTest, TheServiceResolvesThroughTheMediaClient) {
  ASSERT_TRUE(open_shared_database(tree.database));
  MediaClientOptions options;
  options.ca_file = server_->ca_file();
  auto service = MediaCacheService::create(settings, options);
  ASSERT_TRUE(service);
  const MediaCacheFolders folders{tree.cache_root, tree.database};
  const std::string address = std::string(kCdn) + "/app/img/service-32x32.png";
  sync::MediaCacheRequest request{{address, std::nullopt}};

  auto first = (*service)->resolve_media(folders, request);
  ASSERT_TRUE(first) << media_cache_error_name(first.error());
  EXPECT_FALSE(first->cache_hit);
  EXPECT_EQ(first->media_type, "image/png");
  // The path now names the stored object, and its size on disk has to agree with the reported
  // length.
  EXPECT_EQ(fs::file_size(first->path), first->byte_length);
  auto second = (*service)->resolve_media(folders, request);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->cache_hit);
  // Two calls but one request: the second answer came from the cache without asking the server
  // again.
  EXPECT_EQ(requests_for(address), 1);

  // Reuses the request with a new address that is not cached yet, so the service has to download.
  // The downloader's error reaches the caller unchanged.
  request.source_url = std::string(kCdn) + "/app/redirect/to-unapproved-path.png";
  auto stopped = (*service)->resolve_media(folders, request);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), K::UnsupportedMedia);
}

// Checks the rule for the address and port of a connection. It is not given the host name, so a
// loopback route counts here by its port alone.
TEST(MediaConnectionAllowedTest, OnlyPublicAddressesAndRoutedLoopbackPorts) {
  MediaCacheSettings settings;
  settings.loopback_routes = {{"images.shopfront.test", 4443}};
  const std::vector<std::tuple<std::string, int, bool>> cases = {
      {"8.8.8.8", 443, true},
      {"2001:4860:4860::8888", 443, true},
      {"127.0.0.1", 4443, true},
      {"127.0.0.1", 443, false},
      {"127.0.0.2", 4443, false},
      {"::1", 4443, false},
      {"::ffff:127.0.0.1", 4443, false},
      {"10.0.0.1", 4443, false},
  };
  for (const auto& [address, port, allowed] : cases) {
    EXPECT_EQ(media_connection_allowed(address, port, settings), allowed) << address << ":" << port;
  }
  // Default settings have no routes, so the address and port accepted above are refused here.
  EXPECT_FALSE(media_connection_allowed("127.0.0.1", 4443, MediaCacheSettings{}));
}

}  // namespace
}  // namespace qv::media_cache
