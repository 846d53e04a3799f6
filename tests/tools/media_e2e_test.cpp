// The image cache end to end: the built driver, its media requests sent to
// the fake platform's loopback port for every media host, resolves images
// through `media_cache_resolve` and leaves them in its data home. What the
// page relies on is checked where it lands: the object file behind the
// answered path, the fake's call log (one download per address, refused
// redirect targets never asked for), the "tmp" and "objects" folders after
// a refusal, the index after a driver killed mid-download, and the storage
// report.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/http.h"
#include "core/json.h"
#include "core/whatwg_url.h"
#include "media_cache/media_cache_service.h"
#include "signin_fixture.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kCdnHost = "media-cdn.quorvane.test";
constexpr std::string_view kSiteHost = "site.quorvane.test";
// Every host the fake answers for as media is routed to it, whether or not
// a test means to fetch from it: a request the cache should never have made
// then shows in the call log instead of leaving the machine.
constexpr std::string_view kRoutedHosts[] = {
    "media-cdn.quorvane.test", "site.quorvane.test",   "images.shopfront.test",
    "other.shopfront.test",    "unapproved.example.test", "storage.quorvane.com",
    "www.quorvane.com",        "cdn.example.test"};

// How the fake's call log tells the test's own fetches from the driver's.
constexpr std::string_view kReferenceAgent = "media-e2e-reference";

const std::string kCdn = "https://media-cdn.quorvane.test";
// A shop's public host takes any query, so the slow route's rate can be set.
const std::string kShop = "https://images.shopfront.test";

std::size_t entries_in(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Every regular file below `dir`.
std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(it->path());
  }
  return out;
}

std::string sha256_of(std::string_view bytes) {
  auto digest = crypto::sha256_hex(crypto::as_bytes(bytes));
  return digest ? *digest : std::string("<no digest>");
}

class MediaEndToEnd : public SignInEndToEnd {
 protected:
  fs::path app_data() const { return data_home_.path() / "data" / "com.quorvane.desktop.development"; }
  fs::path cache_root() const { return app_data() / "media-cache" / "v1"; }
  fs::path tmp_dir() const { return cache_root() / "tmp"; }
  fs::path objects_dir() const { return cache_root() / "objects"; }
  fs::path index_path() const {
    return app_data() / "shared-databases" / "v1" / "public-media-cache.db";
  }

  // The driver as the application would run it against the fake: the
  // platform's two media hosts renamed to the fake's, each media host
  // routed to the fake's port.
  void start_media_driver() {
    std::vector<std::string> args{"--auth-origin",   platform_->origin(),
                                  "--api-origin",    platform_->origin(),
                                  "--ca-file",       platform_->ca_file().string(),
                                  "--data-home",     data_home_.path().string(),
                                  "--opener",        opener_.string(),
                                  "--media-cdn-host", std::string(kCdnHost),
                                  "--media-site-host", std::string(kSiteHost)};
    for (const std::string_view host : kRoutedHosts) {
      args.push_back("--media-route");
      args.push_back(std::string(host) + "=" + std::to_string(platform_->port()));
    }
    driver_ = DriverProcess::start(QV_DRIVER_PATH, args);
    ASSERT_NE(driver_, nullptr);
  }

  // Account 42 signed in through the browser; the stored account is what
  // a restarted driver finds.
  void sign_in() {
    ASSERT_EQ(control("/__test/shops", R"({"shops":[{"id":"101","name":"north","title":"North","currency":"EUR"}]})")
                  .status,
              200);
    start_media_driver();
    begin(next_id_++);
    const auto flow = driver_->event("quorvane-auth-flow");
    ASSERT_TRUE(flow) << driver_->stderr_text();
    ASSERT_EQ(text_at(*flow, {"payload", "status"}), "authenticated");
  }

  static std::string resolve_args(std::string_view address, std::optional<std::string_view> revision) {
    json::Writer w;
    w.begin_object().key("request").begin_object().member("sourceUrl", address);
    if (revision) w.member("cacheRevision", *revision);
    w.end_object().end_object();
    return w.take();
  }

  // Sends a resolve without waiting; its id.
  int send_resolve(std::string_view address, std::optional<std::string_view> revision = std::nullopt) {
    const int id = next_id_++;
    driver_->call(id, "media_cache_resolve", resolve_args(address, revision));
    return id;
  }

  json::Value answer_of(int id, std::chrono::milliseconds limit = 60s) {
    const auto answer = driver_->answer(id, limit);
    EXPECT_TRUE(answer) << "no answer to " << id << "\n" << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  json::Value resolve(std::string_view address, std::optional<std::string_view> revision = std::nullopt) {
    return answer_of(send_resolve(address, revision));
  }

  json::Value calls() {
    auto parsed = json::parse(control("/__test/media/calls").body);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : json::Value();
  }

  // Requests the driver made for https://HOST/PATH (the query aside); the
  // test's own reference fetches are not counted.
  int requests_for(std::string_view url) {
    const json::Value log = calls();
    const json::Value* requests = log.find("requests");
    if (requests == nullptr || !requests->is_array()) return -1;
    int n = 0;
    for (const json::Value& request : requests->as_array()) {
      if ("https://" + text_at(request, {"host"}) + text_at(request, {"path"}) == url &&
          text_at(request, {"user_agent"}) != kReferenceAgent) {
        ++n;
      }
    }
    return n;
  }

  // What the fake serves for `url` to anyone asking for that host.
  std::string served_bytes(const std::string& url) {
    const auto parsed = url::parse_whatwg_url(url);
    EXPECT_TRUE(parsed) << url;
    if (!parsed) return {};
    http::Request request;
    request.url = url;
    request.headers.set("User-Agent", std::string(kReferenceAgent));
    request.max_response_bytes = 16 * 1024 * 1024;
    request.connect_to.push_back(parsed->host + ":443:127.0.0.1:" +
                                 std::to_string(platform_->port()));
    auto response = client_->send(request);
    EXPECT_TRUE(response && response->status == 200) << url;
    return response ? response->body : std::string();
  }

  // Rows of the shared index; -1 when it cannot be read.
  long index_rows(std::string_view where = "") {
    auto db = storage::Database::open(index_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db) << index_path();
    if (!db) return -1;
    auto stmt = db->prepare("SELECT COUNT(*) FROM media_cache_entries" +
                            (where.empty() ? std::string() : " WHERE " + std::string(where)));
    if (!stmt) return -1;
    auto step = stmt->step();
    if (!step || *step != storage::StepResult::Row) return -1;
    return static_cast<long>(stmt->row().integer(0));
  }

  long index_rows_for(std::string_view address) {
    const auto parsed = url::parse_whatwg_url(address);
    EXPECT_TRUE(parsed);
    if (!parsed) return -1;
    auto key = media_cache::media_source_key(*parsed, std::nullopt);
    EXPECT_TRUE(key);
    if (!key) return -1;
    return index_rows("source_key = '" + *key + "'");
  }

  // The object file an answer names, checked against the store's layout and
  // the bytes the fake serves for `address`.
  void expect_stored(const json::Value& answer, const std::string& address, std::string_view extension,
                     std::string_view media_type) {
    SCOPED_TRACE(address);
    ASSERT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer) << driver_->stderr_text();
    const fs::path path = text_at(answer, {"ok", "path"});
    EXPECT_EQ(text_at(answer, {"ok", "mediaType"}), media_type);
    std::error_code ec;
    ASSERT_TRUE(fs::is_regular_file(path, ec)) << path;
    EXPECT_EQ(text_at(answer, {"ok", "byteLength"}), std::to_string(fs::file_size(path)));
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes, served_bytes(address));
    const std::string hash = sha256_of(bytes);
    const fs::path expected =
        fs::canonical(cache_root()) / "objects" / hash.substr(0, 2) / (hash + "." + std::string(extension));
    EXPECT_EQ(path, expected);
  }

  int next_id_ = 1;
};

void expect_rejection(const json::Value& answer, std::string_view code, std::string_view message,
                      bool retryable) {
  const json::Value* error = answer.find("error");
  ASSERT_NE(error, nullptr) << json::write_canonical(answer);
  ASSERT_TRUE(error->is_object()) << json::write_canonical(answer);
  EXPECT_EQ(text_at(*error, {"code"}), code) << json::write_canonical(answer);
  if (!message.empty()) {
    EXPECT_EQ(text_at(*error, {"message"}), message);
  }
  EXPECT_EQ(text_at(*error, {"retryable"}), retryable ? "true" : "false") << json::write_canonical(answer);
  // No detail of the underlying failure reaches the page.
  EXPECT_EQ(error->as_object().size(), 3u) << json::write_canonical(answer);
}

TEST_F(MediaEndToEnd, WithoutAnAccountEveryAddressIsRefusedBeforeTheCacheIsTouched) {
  start_media_driver();
  const std::vector<std::string> addresses{
      kCdn + "/app/img/cat-640x480.png",
      "",
      "   ",
      "not an address",
      "http://10.0.0.1/x.png",
      kCdn + "/private/x-8x8.png",
      std::string(5000, 'a'),
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address.substr(0, 80));
    expect_rejection(resolve(address), "not_authenticated", "Sign in before loading workspace media.", false);
  }
  // A revision that could never be keyed changes nothing either.
  expect_rejection(resolve(kCdn + "/app/img/cat-640x480.png", "tab\there"), "not_authenticated",
                   "Sign in before loading workspace media.", false);

  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
  EXPECT_FALSE(fs::exists(cache_root()));
  EXPECT_EQ(index_rows(), 0);
  const json::Value log = calls();
  ASSERT_NE(log.find("requests"), nullptr);
  EXPECT_TRUE(log.find("requests")->as_array().empty()) << json::write_canonical(log);
}

TEST_F(MediaEndToEnd, AnImageIsDownloadedOnceAndThenAnsweredFromTheIndex) {
  sign_in();
  const std::string address = kCdn + "/app/img/cat-640x480.png";
  const json::Value first = resolve(address);
  expect_stored(first, address, "png", "image/png");
  EXPECT_EQ(text_at(first, {"ok", "cacheHit"}), "false");

  const json::Value second = resolve(address);
  ASSERT_NE(second.find("ok"), nullptr) << json::write_canonical(second);
  EXPECT_EQ(text_at(second, {"ok", "cacheHit"}), "true");
  EXPECT_EQ(text_at(second, {"ok", "path"}), text_at(first, {"ok", "path"}));
  EXPECT_EQ(text_at(second, {"ok", "mediaType"}), "image/png");
  EXPECT_EQ(text_at(second, {"ok", "byteLength"}), text_at(first, {"ok", "byteLength"}));

  EXPECT_EQ(requests_for("https://media-cdn.quorvane.test/app/img/cat-640x480.png"), 1);
  EXPECT_EQ(index_rows(), 1);
  EXPECT_EQ(entries_in(tmp_dir()), 0u);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(MediaEndToEnd, TenSimultaneousCallsForANewAddressDownloadItOnce) {
  sign_in();
  // About four seconds of body: every call is in the driver before the
  // first download ends.
  const std::string address = kShop + "/photos/bad/slow.png?rate=1000";
  std::vector<int> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(send_resolve(address));

  int downloads = 0, hits = 0;
  std::string path;
  for (const int id : ids) {
    const json::Value answer = answer_of(id);
    ASSERT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer) << driver_->stderr_text();
    (text_at(answer, {"ok", "cacheHit"}) == "true" ? hits : downloads) += 1;
    if (path.empty()) path = text_at(answer, {"ok", "path"});
    EXPECT_EQ(text_at(answer, {"ok", "path"}), path);
    EXPECT_EQ(text_at(answer, {"ok", "byteLength"}), "4096");
  }
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(hits, 9);

  const json::Value log = calls();
  ASSERT_NE(log.find("requests"), nullptr);
  ASSERT_EQ(log.find("requests")->as_array().size(), 1u) << json::write_canonical(log);
  EXPECT_EQ(text_at(log.find("requests")->as_array()[0], {"ended"}), "complete");
  EXPECT_EQ(index_rows(), 1);
  EXPECT_EQ(files_below(objects_dir()).size(), 1u);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(MediaEndToEnd, RefusedImagesLeaveNothingInTheCache) {
  sign_in();
  struct Case {
    std::string address;
    std::string code;
    bool retryable;
    // Addresses the fake must never have been asked for.
    std::vector<std::string> never_requested;
  };
  const std::string bad = kCdn + "/app/bad/";
  const std::string redirect = kCdn + "/app/redirect/";
  const std::vector<Case> cases{
      {kCdn + "/private/x-8x8.png", "media_cache_source_rejected", false,
       {"https://media-cdn.quorvane.test/private/x-8x8.png"}},
      {"http://media-cdn.quorvane.test/app/img/x-8x8.png", "media_cache_source_rejected", false,
       {"https://media-cdn.quorvane.test/app/img/x-8x8.png"}},
      // The route opens the fake's port to the routed names only, never to
      // an address that names it.
      {"https://127.0.0.1:" + std::to_string(platform_->port()) + "/app/img/x-8x8.png",
       "media_cache_source_rejected", false, {"https://127.0.0.1/app/img/x-8x8.png"}},
      {bad + "status-404.png", "media_cache_unsupported_image", false, {}},
      {bad + "empty.png", "media_cache_unsupported_image", false, {}},
      {bad + "status-503.png", "media_cache_server_error", true, {}},
      {bad + "declared-8388609.png", "media_cache_response_too_large", false, {}},
      {bad + "chunked-8388609.png", "media_cache_response_too_large", false, {}},
      {bad + "gif-type.png", "media_cache_unsupported_image", false, {}},
      {kCdn + "/app/img/wide-5000x20.png", "media_cache_unsupported_image", false, {}},
      // From a shop's host to a CDN path no rule approves: the redirect is
      // not followed, and its 302 is no image.
      {kShop + "/photos/redirect/to-unapproved-path.png", "media_cache_unsupported_image", false,
       {"https://media-cdn.quorvane.test/private/redirected-16x16.png"}},
      // To a name the approval refuses: stopped without a request.
      {kShop + "/photos/redirect/to-unapproved-host.png", "media_cache_unsupported_image", false,
       {"https://images.shop.local/app/img/redirected-16x16.png"}},
      {redirect + "chain-3.png", "media_cache_network_error", true,
       {"https://media-cdn.quorvane.test/app/redirect/chain-0.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    expect_rejection(resolve(c.address), c.code, "", c.retryable);
    EXPECT_EQ(entries_in(tmp_dir()), 0u);
    EXPECT_TRUE(files_below(objects_dir()).empty());
    EXPECT_EQ(index_rows(), 0);
    for (const std::string& url : c.never_requested) EXPECT_EQ(requests_for(url), 0) << url;
  }
  // The chain was followed as far as allowed: two redirects, no third.
  EXPECT_EQ(requests_for("https://media-cdn.quorvane.test/app/redirect/chain-1.png"), 1);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// Closing the window (the driver's input) ends a download that drips data at
// once: the process exits long before the transfer's 45 s time-out, so it
// does not hold the single-instance claim of a relaunch.
TEST_F(MediaEndToEnd, AStalledDownloadDoesNotHoldTheExit) {
  sign_in();
  const std::string slow = kShop + "/photos/bad/slow.png?rate=1&seconds=60";
  send_resolve(slow);
  bool started = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !started && std::chrono::steady_clock::now() < deadline;) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(tmp_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".part") started = true;
    }
    if (!started) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(started) << "no download began in " << tmp_dir();
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(driver_->finish(40s), 0) << driver_->stderr_text();
  const auto took = std::chrono::steady_clock::now() - closed;
  // A second in a plain build; the sanitizers' exit and a loaded machine
  // are given room, still far below the transfer's own time-out.
  EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(index_rows_for(slow), 0);
}

TEST_F(MediaEndToEnd, ADownloadCutShortByTheProcessIsClearedByTheNextStart) {
  sign_in();
  const std::string kept = kCdn + "/app/img/kept-32x32.png";
  ASSERT_EQ(text_at(resolve(kept), {"ok", "cacheHit"}), "false");

  // Four thousand bytes at fifty a second: the driver is killed long before
  // the body ends.
  const std::string slow = kShop + "/photos/bad/slow.png?rate=50&seconds=60";
  const int id = send_resolve(slow);
  std::optional<fs::path> part;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !part && std::chrono::steady_clock::now() < deadline;) {
    std::error_code ec;
    for (auto it = fs::directory_iterator(tmp_dir(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".part") part = it->path();
    }
    if (!part) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(part) << "no download began in " << tmp_dir();
  driver_->finish(0ms);  // SIGKILL: nothing of the process gets to clean up
  EXPECT_FALSE(driver_->answer(id, 0ms)) << "answered before it was killed";
  EXPECT_TRUE(fs::exists(*part));
  EXPECT_EQ(index_rows_for(slow), 0);
  EXPECT_EQ(index_rows(), 1);

  // The next process: its first resolve starts the cache, which clears the
  // leftover, and stores the new image beside the kept one.
  start_media_driver();
  const std::string fresh = kCdn + "/app/img/after-crash-24x24.png";
  const json::Value stored = resolve(fresh);
  expect_stored(stored, fresh, "png", "image/png");
  EXPECT_EQ(text_at(stored, {"ok", "cacheHit"}), "false");
  EXPECT_FALSE(fs::exists(*part));
  EXPECT_EQ(entries_in(tmp_dir()), 0u);
  EXPECT_EQ(text_at(resolve(kept), {"ok", "cacheHit"}), "true");
  EXPECT_EQ(index_rows(), 2);
  EXPECT_EQ(files_below(objects_dir()).size(), 2u);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(MediaEndToEnd, TheStorageReportCountsTheObjectFiles) {
  sign_in();
  struct Image {
    std::string address;
    std::optional<std::string> revision;
    std::string extension;
    std::string media_type;
  };
  const std::vector<Image> images{
      {kCdn + "/app/img/report-48x40.png", std::nullopt, "png", "image/png"},
      {"https://site.quorvane.test/users/42/profile/avatar/big", std::nullopt, "png", "image/png"},
      {kShop + "/photos/report-30x20.jpg", std::nullopt, "jpg", "image/jpeg"},
      {"https://other.shopfront.test/img/report-16x16.webp", std::nullopt, "webp", "image/webp"},
      // A new revision of the same address: downloaded again, and the same
      // bytes stay one object.
      {kCdn + "/app/img/report-48x40.png", "2", "png", "image/png"},
  };
  for (const Image& image : images) {
    const json::Value answer = resolve(image.address, image.revision);
    expect_stored(answer, image.address, image.extension, image.media_type);
    EXPECT_EQ(text_at(answer, {"ok", "cacheHit"}), "false");
  }
  EXPECT_EQ(index_rows(), 5);

  std::uint64_t bytes = 0;
  const std::vector<fs::path> objects = files_below(objects_dir());
  for (const fs::path& file : objects) bytes += fs::file_size(file);
  ASSERT_EQ(objects.size(), 4u);

  driver_->call(next_id_, "get_storage_usage");
  const json::Value usage = answer_of(next_id_++);
  ASSERT_NE(usage.find("ok"), nullptr) << json::write_canonical(usage);
  EXPECT_EQ(text_at(usage, {"ok", "media", "bytes"}), std::to_string(bytes)) << json::write_canonical(usage);
  EXPECT_EQ(text_at(usage, {"ok", "media", "objectCount"}), "4") << json::write_canonical(usage);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
