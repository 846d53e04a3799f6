// The image cache's resolve, in process, against the fake platform.
//
// One MediaCacheService (its four download permits, the media HTTP client)
// over a fresh data home in the temporary folder, its shared index created
// and migrated first as start-up does. The fake platform
// (tests/fixtures/fake_platform.py, loopback HTTPS) serves the CDN host's
// generated images, /app/gen/<n>.png: 8 x 8 PNGs of about 120 bytes, a
// different file for every n.
//
// Misses: 1,000 distinct addresses resolved by 16 threads at once, so the
// permits, not the callers, bound the downloads. Each resolve does the
// whole miss path: approval and key, the database path checks and an index
// connection (from the service's pool, or newly opened), the lookup, the
// source lock, the download (TLS, streaming, hashing, sniffing, fsync), the
// storing phase under the maintenance lock (idle expiry, reconciliation of
// the whole object store, budget, promotion, upsert, reconciliation again).
// The first resolve also starts the cache. The storing phases run one at a
// time and each reconciliation lists every object, so a storing phase costs
// more the fuller the store is.
// For scale, the floor: 1,000 other images fetched by the same kind of
// client, four at a time, with nothing done with the bytes.
//
// Hits: the 1,000 cached addresses resolved in a loop by several threads for
// a few seconds; each hit runs the database path checks, takes a kept index
// connection, looks the entry up (writing only when its last use is due,
// which it is not in a run of a few minutes) and checks the object file's
// size.
//
// Prints the misses' wall time, rate and per-resolve latency, the floor,
// the hits' rate and latency, and last
//   media_hits_per_second <N>
//
// Usage: bench_media [miss-count [hit-seconds]]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "media_cache/media_cache_service.h"
#include "media_cache/media_errors.h"
#include "media_cache/media_index.h"
#include "storage/account_paths.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCdnHost = "media-cdn.quorvane.test";
constexpr std::string_view kSiteHost = "site.quorvane.test";
constexpr std::size_t kDefaultMisses = 1'000;
constexpr double kDefaultHitSeconds = 3.0;
constexpr unsigned kMissThreads = 16;
// More callers than permits for the misses; for the hits, a page's worth of
// images asked for at once, capped by the cores.
constexpr unsigned kMaxHitThreads = 8;

[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "bench_media: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string generated_address(std::size_t n) {
  return "https://" + std::string(kCdnHost) + "/app/gen/" + std::to_string(n) + ".png";
}

// Milliseconds at quantile q of sorted durations (seconds).
double quantile_ms(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)] * 1000.0;
}

struct Latencies {
  std::vector<double> seconds;
  void sort() { std::sort(seconds.begin(), seconds.end()); }
  void print(const char* label) const {
    std::fprintf(stdout, "%s latency p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n", label,
                 quantile_ms(seconds, 0.50), quantile_ms(seconds, 0.90), quantile_ms(seconds, 0.99),
                 quantile_ms(seconds, 1.0));
  }
};

// Runs `work(thread, index)` for indexes 0..count-1 handed out to `threads`
// threads; gathers each call's duration.
template <class Work>
Latencies run_spread(std::size_t count, unsigned threads, Work work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<double>> per_thread(threads);
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
          const auto start = Clock::now();
          work(t, i);
          per_thread[t].push_back(seconds_since(start));
        }
      });
    }
  }
  Latencies all;
  for (auto& part : per_thread) all.seconds.insert(all.seconds.end(), part.begin(), part.end());
  all.sort();
  return all;
}

// The downloads the fake received, by path (its call log).
std::size_t fake_requests_under(const http::Client& client, const test::FakePlatform& fake,
                                std::string_view prefix) {
  http::Request request;
  request.url = fake.url("/__test/media/calls");
  request.max_response_bytes = 256 * 1024 * 1024;
  auto response = client.send(request);
  if (!response || response->status != 200) die("the fake's call log cannot be read");
  auto log = json::parse(response->body);
  const json::Value* requests = log ? log->find("requests") : nullptr;
  if (requests == nullptr || !requests->is_array()) die("the fake's call log is not readable");
  std::size_t n = 0;
  for (const json::Value& entry : requests->as_array()) {
    const json::Value* path = entry.find("path");
    if (path != nullptr && path->is_string() && path->as_string().starts_with(prefix)) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t misses = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kDefaultMisses;
  const double hit_seconds = argc > 2 ? std::strtod(argv[2], nullptr) : kDefaultHitSeconds;
  if (misses == 0 || hit_seconds <= 0) die("usage: bench_media [miss-count [hit-seconds]]");

  auto started = test::FakePlatform::start();
  if (!started) die("the fake platform did not start: " + started.error());
  const std::unique_ptr<test::FakePlatform> fake = std::move(*started);

  const test::TempDir home;
  if (home.path().empty()) die("no temporary folder");
  const storage::AppDataFolders folders{
      .local_base = home.path() / "data",
      .roaming_base = home.path() / "config",
      .identifier = "com.quorvane.desktop.bench",
  };
  // Start-up's step: the index exists before the first resolve.
  const auto database = media_cache::checked_shared_database_path(folders);
  if (!database) die("no shared database path");
  if (!media_cache::open_shared_database(*database)) die("the shared database cannot be created");
  const media_cache::MediaCacheFolders cache_folders = media_cache::media_cache_folders(folders);

  media_cache::MediaCacheSettings settings;
  settings.cdn_host = kCdnHost;
  settings.site_host = kSiteHost;
  settings.loopback_routes.emplace_back(std::string(kCdnHost), fake->port());
  media_cache::MediaClientOptions client_options;
  client_options.ca_file = fake->ca_file();
  auto created = media_cache::MediaCacheService::create(settings, client_options);
  if (!created) die("the media service cannot be built: " + created.error().message);
  const std::shared_ptr<media_cache::MediaCacheService> service = std::move(*created);

  http::ClientOptions control_options;
  control_options.ca_file = fake->ca_file();
  auto control = http::Client::create(control_options);
  if (!control) die("no control client");

  auto resolve = [&](std::size_t n, bool want_hit) {
    sync::MediaCacheRequest request;
    request.source_url = generated_address(n);
    auto resolved = service->resolve_media(cache_folders, request);
    if (!resolved) {
      die("resolve of " + request.source_url + " failed: " +
          std::string(media_cache::media_cache_error_name(resolved.error())));
    }
    if (resolved->cache_hit != want_hit) die(request.source_url + ": unexpected cacheHit");
  };

  std::fprintf(stdout, "images: %zu distinct 8 x 8 PNGs from the loopback fake, %zu download permits\n",
               misses, media_cache::kDownloadPermits);

  // ---- Misses ----
  const auto miss_start = Clock::now();
  Latencies miss_latency = run_spread(misses, kMissThreads, [&](unsigned, std::size_t i) { resolve(i, false); });
  const double miss_seconds = seconds_since(miss_start);
  const std::size_t downloads = fake_requests_under(*control, *fake, "/app/gen/");
  if (downloads != misses) {
    die("the fake saw " + std::to_string(downloads) + " downloads for " + std::to_string(misses) + " misses");
  }
  std::fprintf(stdout, "misses: %zu resolves from %u threads in %.3f s, %.0f resolves/s\n", misses,
               kMissThreads, miss_seconds, static_cast<double>(misses) / miss_seconds);
  miss_latency.print("miss");

  // ---- The floor: the same kind of fetch, four at a time, nothing stored ----
  {
    auto client = media_cache::build_media_http_client(client_options);
    if (!client) die("no media client for the floor");
    const auto floor_start = Clock::now();
    Latencies floor_latency =
        run_spread(misses, static_cast<unsigned>(media_cache::kDownloadPermits), [&](unsigned, std::size_t i) {
          http::Request request;
          request.url = generated_address(misses + i);
          request.connect_to.push_back(std::string(kCdnHost) + ":443:127.0.0.1:" + std::to_string(fake->port()));
          auto response = client->send(request);
          if (!response || response->status != 200) die("floor fetch failed: " + request.url);
        });
    const double floor_seconds = seconds_since(floor_start);
    std::fprintf(stdout, "floor: %zu plain fetches, %zu at a time, in %.3f s, %.0f fetches/s (misses at %.2fx)\n",
                 misses, media_cache::kDownloadPermits, floor_seconds,
                 static_cast<double>(misses) / floor_seconds, miss_seconds / floor_seconds);
    floor_latency.print("floor");
  }

  // ---- Hits ----
  const unsigned hit_threads = std::clamp(std::thread::hardware_concurrency(), 2u, kMaxHitThreads);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> hits{0};
  std::vector<std::vector<double>> hit_times(hit_threads);
  const auto hit_start = Clock::now();
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < hit_threads; ++t) {
      pool.emplace_back([&, t] {
        // Each thread walks the cached addresses from its own place.
        std::size_t n = (misses / hit_threads) * t;
        while (!stop.load(std::memory_order_relaxed)) {
          const auto start = Clock::now();
          resolve(n % misses, true);
          hit_times[t].push_back(seconds_since(start));
          hits.fetch_add(1, std::memory_order_relaxed);
          ++n;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(hit_seconds));
    stop = true;
  }
  const double hit_elapsed = seconds_since(hit_start);
  if (fake_requests_under(*control, *fake, "/app/gen/") != 2 * misses) die("a hit downloaded");
  Latencies hit_latency;
  for (auto& part : hit_times) hit_latency.seconds.insert(hit_latency.seconds.end(), part.begin(), part.end());
  hit_latency.sort();
  const double hits_per_second = static_cast<double>(hits.load()) / hit_elapsed;
  std::fprintf(stdout, "hits: %llu resolves from %u threads in %.3f s\n",
               static_cast<unsigned long long>(hits.load()), hit_threads, hit_elapsed);
  hit_latency.print("hit");
  std::fprintf(stdout, "media_hits_per_second %.0f\n", hits_per_second);
  return 0;
}
