// Catalog, content, order and operations reads against a large shop.
//
// A synthetic shop is written straight into a fresh account database (made
// the way a command makes it: the account store's creation and migrations):
// 100,000 products of which 5 % are deleted, 500,000 variants spread with a
// long tail up to one product holding 20,000, 5,000 categories and 10,000
// vendors, with the sync checkpoints a finished run leaves. Around the
// products: 100,000 extra pricings (most naming a vendor, some deleted), the
// rows of every workspace section for one product past each section's cap,
// for a typical product and for 2,000 others, a year of hourly statistics
// for the typical product, and a media copy of 1,000 items sealed under the
// account's key (kept in memory). Beside the catalog, the shop's content:
// 50,000 live pages and 50,000 live blog articles (and their tombstones) in
// their projections, 100,000 mirrored records of one resource and a few
// pages of several MiB, sealed as the sync engine seals them. Beside both,
// the shop's orders: 200,000 orders with 1,000,000 lines, their bills,
// returns, deliveries, customers (most with a sealed identity), order-detail
// snapshots, sealed order parts and pending changes, and 10,000 rows of each
// other operations table. Beside those, the shop's assistant connections:
// 40 connections, 200,000 request logs over 29 days and 14,600 daily
// statistics, the activity log read under a retention of 24 hours, of 720
// hours and until removed. And the shop's incentives: 100,000 over the seven
// kinds (50,000 discount codes, 20,000 coupons, 10,000 offers, 8,000
// cashbacks, 5,000 lotteries with sealed records, 5,000 gift-card types,
// 2,000 campaigns; one in twenty tombstoned), each kind paged at its first,
// middle and last page of 20 and of 200. And ten shops' audience stream
// copies of 20,000 users each (records of about 1.2 KB, sealed and stored
// by the refresh's writer), one of them read whole with and without a
// search, sorted by name and by id both ways. Then every read is timed four
// ways:
//
//   cold  as a command runs it (a new connection to the account database,
//         the read, the answer's text, the connection closed), with the
//         database file dropped from the operating system's cache before
//         each call, so every page it touches comes from the disk;
//   warm  as a command runs it, the file cached, as between two calls of a
//         working session: through the command prologue, which leases a
//         connection the previous call left in the pool;
//   read  the read alone on a connection already open: the queries and the
//         answer, without the open every command pays (the customer and
//         staff reads lease their own connection as their commands do, so
//         theirs is the warm call, shown twice);
//   busy  warm, while another connection writes pages of 100 products (the
//         raw record and the projection upsert of each, one transaction per
//         page, back to back) as a products page of a sync run does.
//
// Prints one line per read and case with p50 and p99 in milliseconds for
// each way, the time to load the first 50,000 products 200 a call as the
// product screen does (and the same on one connection kept open), the page
// documents' opening (below), and then one line per figure: the worst p99
// of its cases, over the ways it names. Beside each, its budget; nothing
// here asserts them.
//
//   orders_page_p99_ms               10 ms  local_orders 200 a page, first, middle and last,
//                                           with and without the open orders; warm and read
//   orders_page_busy_p99_ms          15 ms  the same cases, busy
//   orders_page_50_p99_ms             5 ms  local_orders 50 a page; warm and read
//   inbox_reads_p99_ms              100 ms  local_customer_contacts and _comments; warm and read
//   inbox_reads_busy_p99_ms         150 ms  the same cases, busy
//   stream_audience_p99_ms           50 ms  local_stream_audience; warm and read
//   canonical_documents_p99_ms       10 ms  local_canonical_documents 100 a page at any depth
//                                           (and its query alone); warm and read
//   assistant_search_p99_ms         100 ms  the assistant activity searches; warm and read
//   assistant_full_last_page_p99_ms  50 ms  the assistant activity, every row at 720 hours,
//                                           last page; warm and read
//   vendor_offers_last_page_p99_ms   10 ms  local_product_vendor_offers 200 a page, last; warm
//                                           and read (it counts in reads_p99_ms too)
//   ai_mcp_activity_full_p99_ms     150 ms  every assistant activity page whose window holds
//                                           more than 20,000 logs (its exact total counts
//                                           them all); warm, read and busy
//   ai_mcp_activity_search_p99_ms           the assistant searches; warm, read and busy
//   shop_data_range_p99_ms           50 ms  local_shop_data_range, pages of up to 2,048
//                                           statistics rows of 67 counters; warm, read, busy
//   product_load_ms                2000 ms  the first 50,000 products 200 a call, warm (each
//                                           call through the pooled connection)
//   reads_peak_rss_mib              300 MiB the process's peak resident memory while the
//                                           reads run (the high-water mark is reset as they
//                                           start, the shop written or found kept)
//   reads_p99_ms                     10 ms  every other read, any offset; warm, read and busy
//
// The table's budgets are for a warm pooled connection unless they say
// "beside a writer", hence which ways a figure takes; the busy calls of the
// other cases are on their own lines. Cold calls wait on the disk whatever
// the queries do, so they are shown but count in no figure.
//
// Samples: 3 cold calls a case; warm, read and busy each up to 100 calls,
// or fewer once a second is spent and 10 are in. The p99 of fewer than 100
// samples is their maximum, which is what a case slower than 10 ms reports.
//
// Then the large pages are opened as local_page_document opens them, and
// the throughput is printed in MiB/s.
//
// Usage: bench_reads [--plans] [--keep <folder>] [--only <text> [--busy]] [--quick]
// --plans prints the query plan of every statement the reads ran.
// --keep <folder> keeps the shop there for the next run: the database, the
// answers the cases expect (shop-facts), the account's payload key
// (payload-key, mode 0600: a throwaway key made for this benchmark, which
// seals nothing but the synthetic shop) and a stamp of the schema's
// migrations and the generator's version (shop-stamp). A run finding the
// same stamp there reuses the shop; otherwise it writes the shop again.
// The busy calls' writer changes products in place as a sync does; the
// cases' answers stay the same.
// --only <text> runs only the cases whose name holds the text, on an open
// connection, many times (and the document opening when the text is part of
// "page document"). With --busy, those cases are then also timed warm while
// the busy calls' writer runs.
// --quick runs every case a few times only: a check that every case runs
// and answers what it should, not figures to compare.

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_service.h"
#include "auth/chunked_credential_store.h"
#include "auth/http_clients.h"
#include "auth/scope_text.h"
#include "auth/stored_accounts.h"
#include "core/http.h"
#include "core/json.h"
#include "core/process_memory.h"
#include "domains/catalog/catalog_projections.h"
#include "domains/catalog/catalog_reads.h"
#include "domains/catalog/product_insights_read.h"
#include "domains/catalog/product_media_cache.h"
#include "domains/catalog/product_workspace_read.h"
#include "domains/catalog/product_list_runs.h"
#include "domains/communications/assistant_workspace.h"
#include "domains/content/canonical_documents.h"
#include "domains/content/content_commands.h"
#include "domains/content/content_list_runs.h"
#include "domains/content/content_reads.h"
#include "domains/content/document_opener.h"
#include "domains/content/page_document.h"
#include "domains/customers/customer_list.h"
#include "domains/customers/customer_list_runs.h"
#include "domains/customers/inbox_access.h"
#include "domains/customers/inbox_reads.h"
#include "domains/customers/review_sources_cache.h"
#include "domains/customers/review_sources_read.h"
#include "domains/shop_settings/shop_data_store.h"
#include "domains/shop_settings/staff_cache.h"
#include "domains/shop_settings/staff_read.h"
#include "domains/shop_settings/staff_source.h"
#include "domains/incentives/incentive_list.h"
#include "domains/incentives/incentive_list_runs.h"
#include "domains/incentives/stream_cache.h"
#include "domains/logistics/operations_list.h"
#include "domains/orders/order_list.h"
#include "domains/orders/order_list_opening.h"
#include "core/crypto.h"
#include "platform/credential_store.h"
#include "session/command_prologue.h"
#include "storage/account_paths.h"
#include "storage/account_store.h"
#include "records/inbox_sanitizers.h"
#include "storage/canonical_records.h"
#include "storage/feature_cache.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "support/memory_credential_backend.h"
#include "sync/lossless_mirror.h"
#include "support/temp_dir.h"


namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

// A user id, as the signed-in account's id is: the inbox and review source
// reads check the session, and the review sources' viewer must be a
// positive id.
constexpr std::string_view kAccount = "7001";
constexpr std::string_view kShop = "1001";
constexpr std::string_view kRuntimeNamespace = "bench-reads-namespace";

constexpr int kProducts = 100'000;
constexpr int kVariants = 500'000;
constexpr int kGiantVariants = 20'000;
constexpr int kCategories = 5'000;
constexpr int kVendors = 10'000;
constexpr int kDeletedPercent = 5;
constexpr int kWriterPageRecords = 100;
constexpr int kPageLoadRecords = 50'000;
constexpr int kPageLoadLimit = 200;
// The records around one product: extra pricings over the whole shop (the
// vendor offers list them all), statistics rows, sealed media.
constexpr int kExtraPricings = 100'000;
constexpr int kExtraPricingVendorPercent = 95;
constexpr int kExtraPricingDeletedPercent = 5;
constexpr int kWorkspaceBackgroundProducts = 2'000;
constexpr int kDataRowsPerDay = 24;
constexpr int kDataDays = 365;
constexpr int kDataBackgroundProducts = 200;
constexpr int kDataBackgroundRows = 100;
constexpr int kDataWindowStartDay = 200;
constexpr int kDataWindowDays = 120;
constexpr int kMediaImages = 900;
constexpr int kMediaVideos = 100;

// Calls per case and way. Every cold call reads from the disk what it
// touches, which says little more after a few; the other ways stop once
// way_budget_ms is spent and min_samples calls are in, so a slow case costs
// seconds, not minutes.
struct Samples {
  int cold = 3;
  int warm = 100;
  double way_budget_ms = 1'000;
  int min_samples = 10;
};
constexpr Samples kSamples{};
// --quick: enough calls to see every case run and answer.
constexpr Samples kQuickSamples{1, 3, 0, 3};
// With --only, each case runs up to 2,000 calls, or stops after this long
// once its minimum is in.
constexpr int kOnlySamples = 2'000;
constexpr double kOnlyBudgetMs = 10'000;
constexpr int kOnlyMinSamples = 20;

// Instants of the shop's records lie in the year before this one (ms).
constexpr std::int64_t kEpochMs = 1'766'000'000'000;

// The temporary folders the run made. std::exit runs no destructor of a
// live frame, so a failing run removes them here: each holds a database of
// a few GiB.
std::vector<std::filesystem::path>& temporary_folders() {
  static std::vector<std::filesystem::path> folders;
  return folders;
}

[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "bench_reads: %.*s\n", static_cast<int>(what.size()), what.data());
  for (const std::filesystem::path& folder : temporary_folders()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::exit(1);
}

template <class T, class E>
T must(std::expected<T, E> value, std::string_view what) {
  if (!value) die(what);
  return std::move(*value);
}

template <class E>
void must(std::expected<void, E> value, std::string_view what) {
  if (!value) die(what);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fixed-width UTC form stored timestamps use, so text order is time order.
std::string timestamp(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unix_ms % 1000));
}

// When deleted records were deleted, after every update of the shop's records.
const std::string kTombstoneAt = timestamp(kEpochMs + 400LL * 24 * 3600 * 1000);

std::string product_id(int index) { return std::to_string(1'000'000 + index); }
std::string variant_id(int index) { return std::to_string(5'000'000 + index); }
std::string category_id(int index) { return std::to_string(200'000 + index); }
std::string vendor_id(int index) { return std::to_string(300'000 + index); }

// ---- The database -------------------------------------------------------------

template <class... Args>
void run_sql(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) die(fmt::format("statement failed: {}: {}", sql, stmt.error().message));
  if (auto done = stmt->bind_all(args...).run(); !done) {
    die(fmt::format("statement failed: {}: {}", sql, done.error().message));
  }
}

// ---- A kept shop ----------------------------------------------------------------

// Bumped whenever a loader changes what it writes or what it returns, so a
// shop kept by an earlier generator is written again.
constexpr int kGeneratorVersion = 1;

// What a kept shop was made by: the generator and the account schema's
// migrations (the last version and the digest over every version and text).
std::string shop_stamp() {
  const std::span<const storage::Migration> migrations = storage::account_migrations();
  const std::string digest = storage::schema_snapshot_digest(migrations);
  if (digest.empty() || migrations.empty()) die("cannot digest the account migrations");
  return fmt::format("bench_reads generator {} schema {} {}\n", kGeneratorVersion, migrations.back().version,
                     digest);
}

// The files beside a kept shop's folders.
constexpr std::string_view kStampFile = "shop-stamp";
constexpr std::string_view kFactsFile = "shop-facts";
constexpr std::string_view kKeyFile = "payload-key";

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Written whole to a new file of the given mode, then renamed over `path`.
void write_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path partial = path.string() + ".partial";
  ::unlink(partial.c_str());
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) die(fmt::format("cannot write {}", path.string()));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die(fmt::format("cannot write {}", path.string()));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(partial.c_str(), path.c_str()) != 0) {
    die(fmt::format("cannot write {}", path.string()));
  }
}

// An account database, made and opened as a command makes and opens it: a
// fresh one, or with --keep the one an earlier run kept when its stamp is
// this run's (`reused`).
struct BenchDatabase {
  std::optional<test::TempDir> temp;
  std::filesystem::path root;
  bool kept = false;
  bool reused = false;
  sync::AccountStoreLocation location;
  mutable sync::SyncShared shared;

  explicit BenchDatabase(const std::optional<std::filesystem::path>& keep) {
    if (keep) {
      root = *keep;
      kept = true;
      std::error_code failed;
      std::filesystem::create_directories(root, failed);
      if (failed) die("cannot make the --keep folder");
      reused = read_small_file(root / kStampFile) == shop_stamp() &&
               std::filesystem::exists(root / kFactsFile, failed) && std::filesystem::exists(root / kKeyFile, failed);
      if (!reused) {
        // Only what an earlier run made there goes, and only from a folder
        // that holds nothing else; the stamp first, so a run stopped midway
        // leaves nothing that passes for a kept shop.
        for (const auto& entry : std::filesystem::directory_iterator(root, failed)) {
          const std::string name = entry.path().filename().string();
          const bool ours = name == "local" || name == "roaming" || name.starts_with(kStampFile) ||
                            name.starts_with(kFactsFile) || name.starts_with(kKeyFile);
          if (!ours) die(fmt::format("the --keep folder holds {}, which no run of this benchmark made", name));
        }
        if (failed) die("cannot list the --keep folder");
        for (const std::string_view name : {kStampFile, kFactsFile, kKeyFile}) {
          std::filesystem::remove(root / name, failed);
          if (failed) die("cannot clear the --keep folder");
        }
        for (const std::string_view name : {"local", "roaming"}) {
          std::filesystem::remove_all(root / name, failed);
          if (failed) die("cannot clear the --keep folder");
        }
      }
    } else {
      temp.emplace();
      root = temp->path();
      if (!root.empty()) temporary_folders().push_back(root);
    }
    if (root.empty()) die("cannot make a temporary folder");
    location.folders.local_base = root / "local";
    location.folders.roaming_base = root / "roaming";
    location.folders.identifier = "com.quorvane.desktop.bench";
  }

  // A local command's scope, as a read command enters it: its connection
  // comes from (and goes back to) the pool kept in `shared`.
  sync::LocalCommandScope enter() const {
    return must(sync::enter_local_command(shared, location, kAccount), "cannot enter a local command");
  }

  storage::AccountStore open() const {
    return must(sync::open_account_store_at(location, kAccount), "cannot open the account database");
  }

  std::filesystem::path file() const {
    const auto paths = must(storage::account_database_paths(location.folders, location.legacy, kAccount),
                            "cannot derive the account paths");
    return paths.database_file;
  }
};

// ---- The synthetic shop ---------------------------------------------------------

constexpr std::string_view kAdjectives[] = {
    "apple",  "Amber",  "arctic", "Bold",   "bright", "Classic", "coastal", "Cozy",  "crisp",  "Daily",
    "deep",   "Dusty",  "Eco",    "elegant", "Fresh", "golden",  "Grand",   "handy", "Heavy",  "ivory",
    "Light",  "linen",  "Lunar",  "matte",  "Mini",   "modern",  "Natural", "noble", "Olive",  "Pure",
    "quiet",  "Royal",  "rustic", "Silver", "smooth", "Solid",   "sunny",   "Tiny",  "urban",  "Velvet",
    "vivid",  "Warm",   "wild",   "Young",  "zesty",  "Zen"};
constexpr std::string_view kNouns[] = {
    "backpack", "Banana",  "basket",  "Blanket", "bottle", "Bowl",    "candle", "Cap",     "chair",
    "Clock",    "coat",    "Cup",     "desk",    "Dress",  "duvet",   "Gift card", "glove", "Hat",
    "jacket",   "Jar",     "kettle",  "Lamp",    "mug",    "Notebook", "pan",   "Pillow",  "plate",
    "Poster",   "ring",    "Rug",     "scarf",   "Shirt",  "shoe",    "Soap",   "sock",    "Spoon",
    "table",    "Tea set", "towel",   "Tray",    "vase",   "Wallet",  "watch",  "Wool hat"};
constexpr std::string_view kColours[] = {"Red", "blue", "Green", "black", "White", "Sand", "navy"};
constexpr std::string_view kSizes[] = {"XS", "S", "M", "L", "XL", "XXL"};

// How many variants each product gets: mostly a handful, some none, a few
// hundreds to thousands, and one product with kGiantVariants; kVariants in all.
std::vector<int> variant_counts(std::mt19937_64& rng, int giant) {
  std::vector<int> counts(kProducts, 0);
  std::geometric_distribution<int> small(0.22);
  std::uniform_int_distribution<int> pick(0, kProducts - 1);
  std::uniform_int_distribution<int> tail(300, 3000);
  long total = 0;
  for (int i = 0; i < kProducts; ++i) {
    counts[i] = std::min(small(rng), 60);
    total += counts[i];
  }
  for (int n = 0; n < 40; ++n) {
    const int i = pick(rng);
    total -= counts[i];
    counts[i] = tail(rng);
    total += counts[i];
  }
  total -= counts[giant];
  counts[giant] = kGiantVariants;
  total += kGiantVariants;
  while (total != kVariants) {
    const int i = pick(rng);
    if (i == giant) continue;
    if (total < kVariants) {
      ++counts[i];
      ++total;
    } else if (counts[i] > 0 && counts[i] < 300) {
      --counts[i];
      --total;
    }
  }
  return counts;
}

constexpr std::string_view kInsertProductSql =
    "INSERT INTO product_projections (account_id, shop_id, id, vendor_id, sku, title, category,"
    "   product_type, state, price, compare_at_price, currency, stock, variants, image_url,"
    "   remote_updated_at, last_synced_at, deleted_at, payload_json)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,"
    "   '2026-12-18 05:00:00', ?17, ?18)";

constexpr std::string_view kInsertVariantSql =
    "INSERT INTO product_variant_projections (account_id, shop_id, id, product_id, parent_id, sku,"
    "   color, style, volume, weight, pack, variant_type, has_independent_pricing, price_decimal,"
    "   currency, quantity_decimal, image_url, is_enabled, lead_hours, payload_hash,"
    "   remote_created_at, remote_updated_at, last_synced_at, deleted_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
    "   ?20, ?21, ?22, '2026-12-18 05:00:00', ?23)";

constexpr std::string_view kInsertCategorySql =
    "INSERT INTO category_projections (account_id, shop_id, id, parent_id, name, title, description,"
    "   icon_url, sort_order, is_featured, product_count, child_count, payload_hash,"
    "   remote_updated_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

constexpr std::string_view kInsertVendorSql =
    "INSERT INTO vendor_projections (account_id, shop_id, id, is_enabled, status_code, name,"
    "   icon_reference, slug, is_business, business_name, remote_created_at, remote_updated_at,"
    "   deleted_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// Stands in for every payload hash: the reads never look at one.
constexpr std::string_view kFakeHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string product_title(std::mt19937_64& rng) {
  std::uniform_int_distribution<std::size_t> adjective(0, std::size(kAdjectives) - 1);
  std::uniform_int_distribution<std::size_t> noun(0, std::size(kNouns) - 1);
  std::uniform_int_distribution<int> number(0, 9999);
  std::uniform_int_distribution<int> form(0, 9);
  std::string title = fmt::format("{} {}", kAdjectives[adjective(rng)], kNouns[noun(rng)]);
  // Three in ten titles repeat often, so equal titles fall back to the id.
  if (form(rng) >= 3) title += fmt::format(" {}", number(rng));
  return title;
}

// The detail document a product keeps in payload_json, about 1 KiB.
std::string product_detail(const std::string& id, const std::string& title, int index) {
  return fmt::format(
      R"({{"brand":"Brand {}","categoryId":"{}","commission":2.5,"condition":"new","cons":["none"],)"
      R"("detailVersion":1,"discount":0,"extra":{{"care":"Wash cold","origin":"PT"}},)"
      R"("gpc":10001234,"gtin":"{:013}","hsn":"6109","leadHours":24,"limitMax":10,"limitMin":1,)"
      R"("message":null,"mpn":"MPN-{}","original":true,"priceLabel":"per piece","pricingMode":"fixed",)"
      R"("productType":"physical","pros":["soft","durable","easy care"],)"
      R"("publicAttributes":{{"material":"cotton","fit":"regular"}},"rate":4.5,"rateCount":{},)"
      R"("returnWarranty":true,"ribbon":null,"sku":"SKU-{}","spec":{{"weight":"350 g","size":"M",)"
      R"("material":"100 % cotton","pattern":"plain"}},"specOrder":["weight","size","material","pattern"],)"
      R"("status":"published","taxId":"7","title":"{}","titleEn":"{}","unit":"piece","unitFloat":false,)"
      R"("video":null,"warranty":"2 years"}})",
      index % 500, category_id(index % kCategories), 4'000'000'000'000LL + index, id, index % 977, id,
      title, title);
}

struct Shop {
  int giant = 0;               // index of the product with kGiantVariants
  std::string typical_product;  // a live product with a few variants
  std::string giant_product;
  std::int64_t live_products = 0;
  std::string variants_watermark;
  std::vector<std::string> titles;  // by product index
  std::vector<char> deleted;        // by product index
  std::string workspace_product;    // a live product with more rows in every section than it shows
  std::string media_product;        // a live product with a sealed media copy
  std::int64_t vendor_offers = 0;   // live extra pricings that name a vendor
  std::int64_t data_in_window = 0;  // the typical product's statistics rows in the window
};

// ---- The records around one product ----------------------------------------------

// Rows of each workspace section for the typical product, and for the
// workspace product more than each section shows (its cap), so every
// section is cut.
struct SectionCounts {
  int articles = 0;
  int extra_prices = 0;
  int cross_sells = 0;
  int virtual_items = 0;
  int subscription_prices = 0;
  int contents = 0;
  int images = 0;
  int videos = 0;
  int ratings = 0;
};
constexpr SectionCounts kTypicalSections{2, 6, 3, 4, 2, 1, 6, 1, 3};
constexpr SectionCounts kFullSections{40, 400, 80, 400, 100, 100, 400, 40, 40};
// Section member and cap, as the workspace answers them.
constexpr std::pair<std::string_view, std::size_t> kSectionCaps[] = {
    {"articles", 16},           {"extraPrices", 256},        {"crossSells", 32},
    {"virtualInventory", 256},  {"subscriptionPrices", 64},  {"membershipContents", 64},
    {"images", 256},            {"videos", 16},              {"ratings", 16}};

std::string record_id(int& next) { return std::to_string(7'000'000 + next++); }

// The rows of every section but the extra prices (written with the shop's
// extra pricings) for one product.
void write_sections(storage::Database& db, std::mt19937_64& rng, const std::string& product,
                    const SectionCounts& counts, int& next) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  std::uniform_int_distribution<int> target(0, kProducts - 1);
  const auto updated = [&] { return timestamp(kEpochMs + minutes(rng) * 60'000LL); };
  for (int k = 0; k < counts.articles; ++k) {
    run_sql(db,
            "INSERT INTO product_article_projections (account_id, shop_id, id, product_id, is_published,"
            "   is_private, content_available, slug, title, description, language, faqs_json, payload_hash,"
            "   remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, 1, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
            kAccount, kShop, record_id(next), product, percent(rng) < 80 ? 1 : 0, fmt::format("article-{}", k),
            fmt::format("How to care for it, part {}", k), "A short summary of the article.",
            k % 3 == 0 ? "en" : "pt", percent(rng) < 50 ? std::optional<std::string>(R"([{"q":"?","a":"!"}])")
                                                        : std::nullopt,
            kFakeHash, updated());
  }
  for (int k = 0; k < counts.cross_sells; ++k) {
    run_sql(db,
            "INSERT INTO product_cross_sell_projections (account_id, shop_id, id, product_id,"
            "   target_product_id, discount_percent_decimal, message, action_code, payload_hash,"
            "   remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '10', 'Goes well with it', 'add', ?6, ?7)",
            kAccount, kShop, record_id(next), product, product_id(target(rng)), kFakeHash, updated());
  }
  for (int k = 0; k < counts.virtual_items; ++k) {
    run_sql(db,
            "INSERT INTO virtual_item_projections (account_id, shop_id, id, product_id, variant_id,"
            "   status_code, has_basket_assignment, has_buyer_assignment, has_deliverable_data, reserved_at,"
            "   payload_hash, remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, ?10, ?11)",
            kAccount, kShop, record_id(next), product,
            percent(rng) < 50 ? std::optional(variant_id(k)) : std::nullopt, k % 4 == 0 ? "sold" : "available",
            percent(rng) < 20 ? 1 : 0, percent(rng) < 10 ? 1 : 0,
            percent(rng) < 15 ? std::optional(updated()) : std::nullopt, kFakeHash, updated());
  }
  for (int k = 0; k < counts.subscription_prices; ++k) {
    run_sql(db,
            "INSERT INTO subscription_price_projections (account_id, shop_id, id, product_id, is_enabled,"
            "   title, price_decimal, currency, period_code, gateway_code, payload_hash, remote_updated_at,"
            "   deleted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '9.90', 'EUR', 'monthly', 'card', ?7, ?8, ?9)",
            kAccount, kShop, record_id(next), product, percent(rng) < 80 ? 1 : 0, fmt::format("Plan {}", k),
            kFakeHash, updated(), percent(rng) < 10 ? std::optional(kTombstoneAt) : std::nullopt);
  }
  for (int k = 0; k < counts.contents; ++k) {
    run_sql(db,
            "INSERT INTO product_content_projections (account_id, shop_id, id, product_id, is_available,"
            "   title, should_mail, is_queued, rating_decimal, payload_hash, remote_updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, '4.5', ?7, ?8)",
            kAccount, kShop, record_id(next), product, percent(rng) < 80 ? 1 : 0, fmt::format("Lesson {}", k),
            kFakeHash, updated());
  }
  for (int k = 0; k < counts.images; ++k) {
    run_sql(db,
            "INSERT INTO product_image_projections (account_id, shop_id, id, product_id, path_reference,"
            "   sort_order, size_bytes, width, height, alt_text, payload_hash, remote_updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 120000, 1200, 900, 'Front view', ?7, ?8)",
            kAccount, kShop, record_id(next), product, fmt::format("products/{}/{}.jpg", product, k), k, kFakeHash,
            updated());
  }
  for (int k = 0; k < counts.videos; ++k) {
    run_sql(db,
            "INSERT INTO product_video_projections (account_id, shop_id, id, product_id, path_reference,"
            "   sort_order, size_bytes, is_flagged, payload_hash, remote_updated_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 4000000, 0, ?7, ?8)",
            kAccount, kShop, record_id(next), product, fmt::format("products/{}/{}.mp4", product, k), k, kFakeHash,
            updated());
  }
  for (int k = 0; k < counts.ratings; ++k) {
    run_sql(db,
            "INSERT INTO product_rating_projections (account_id, shop_id, id, product_id, name, value_sum,"
            "   score_count, payload_hash, remote_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            kAccount, kShop, record_id(next), product, fmt::format("criterion {}", k), 40 + k, 10 + k, kFakeHash,
            updated());
  }
}

// The shop's extra pricings (most naming a vendor, some tombstoned, spread
// over products and vendors, the workspace and typical products' own among
// them), the workspace sections of those two products and of others, and a
// year of hourly statistics for the typical product beside a little for
// others.
void load_product_records(storage::Database& db, std::mt19937_64& rng, Shop& shop) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  std::uniform_int_distribution<int> product(0, kProducts - 1);
  std::uniform_int_distribution<int> vendor(0, kVendors - 1);
  std::uniform_int_distribution<int> variant(0, kVariants - 1);
  constexpr std::string_view kQuantities[] = {"1", "2", "10", "25.5", "100"};
  int next = 0;
  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    for (int n = 0; n < kExtraPricings; ++n) {
      // The two products' own rows are all live, so their sections' totals are known.
      const bool own = n < kFullSections.extra_prices + kTypicalSections.extra_prices;
      std::string pid = n < kFullSections.extra_prices ? shop.workspace_product
                        : own                          ? shop.typical_product
                                                       : product_id(product(rng));
      while (!own && (pid == shop.workspace_product || pid == shop.typical_product)) pid = product_id(product(rng));
      const bool named = percent(rng) < kExtraPricingVendorPercent;
      const bool gone = !own && percent(rng) < kExtraPricingDeletedPercent;
      const std::string updated = timestamp(kEpochMs + minutes(rng) * 60'000LL);
      run_sql(db,
              "INSERT INTO product_extra_pricing_projections (account_id, shop_id, id, product_id, variant_id,"
              "   vendor_id, vendor_product_id, minimum_quantity_decimal, price_decimal, commission_decimal,"
              "   discount_decimal, payload_hash, remote_updated_at, deleted_at)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, '2.5', '0', ?10, ?11, ?12)",
              kAccount, kShop, record_id(next), pid,
              percent(rng) < 40 ? std::nullopt : std::optional(variant_id(variant(rng))),
              named ? std::optional(vendor_id(vendor(rng))) : std::nullopt,
              named ? std::optional(fmt::format("VP-{}", n)) : std::nullopt,
              kQuantities[static_cast<std::size_t>(n) % std::size(kQuantities)], fmt::format("{}.90", 5 + n % 200),
              kFakeHash, updated, gone ? std::optional(kTombstoneAt) : std::nullopt);
      if (named && !gone) ++shop.vendor_offers;
    }
    write_sections(db, rng, shop.workspace_product, kFullSections, next);
    write_sections(db, rng, shop.typical_product, kTypicalSections, next);
    for (int n = 0; n < kWorkspaceBackgroundProducts; ++n) {
      const int i = product(rng);
      if (product_id(i) == shop.workspace_product || product_id(i) == shop.typical_product) continue;
      write_sections(db, rng, product_id(i), kTypicalSections, next);
    }
    must(tx.commit(), "cannot commit the product records");
  }

  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    const std::int64_t window_from = kEpochMs + kDataWindowStartDay * 24LL * 3600 * 1000;
    const std::int64_t window_to = window_from + kDataWindowDays * 24LL * 3600 * 1000;
    const auto insert = [&](const std::string& pid, std::int64_t observed_ms) {
      // One row in ten has no creation time and is placed by its update.
      const bool created = percent(rng) >= 10;
      const std::string observed = timestamp(observed_ms);
      run_sql(db,
              "INSERT INTO product_data_projections (account_id, shop_id, id, product_id, count_decimal, sell,"
              "   send, views, likes, powers, favorites, wishlist, comments, comments_approved, ratings,"
              "   rating_star_decimal, reselling_shops, reselling_count, remote_created_at, remote_updated_at)"
              " VALUES (?1, ?2, ?3, ?4, '12', ?5, 1, ?6, 3, 0, 2, 1, 0, 0, 1, '4.5', 0, 0, ?7, ?8)",
              kAccount, kShop, record_id(next), pid, percent(rng), 10 * percent(rng),
              created ? std::optional(observed) : std::nullopt, observed);
    };
    for (std::int64_t h = 0; h < std::int64_t{kDataDays} * kDataRowsPerDay; ++h) {
      const std::int64_t at = kEpochMs + h * (24LL * 3600 * 1000 / kDataRowsPerDay);
      insert(shop.typical_product, at);
      if (at >= window_from && at < window_to) ++shop.data_in_window;
    }
    for (int n = 0; n < kDataBackgroundProducts; ++n) {
      const std::string pid = product_id(product(rng));
      if (pid == shop.typical_product) continue;
      for (int k = 0; k < kDataBackgroundRows; ++k) insert(pid, kEpochMs + minutes(rng) * 60'000LL);
    }
    must(tx.commit(), "cannot commit the statistics");
  }
}

// A media copy of kMediaImages images and kMediaVideos videos, sealed and
// written by the refresh's own steps under the account's key.
void seal_media_copy(storage::Database& db, const storage::PayloadKeyring& keyring, const std::string& product) {
  const storage::PayloadKey key = must(storage::create_payload_key(keyring, kAccount), "cannot make the payload key");
  std::string answer = R"({"images":[)";
  for (int k = 0; k < kMediaImages; ++k) {
    if (k > 0) answer += ',';
    answer += fmt::format(
        R"({{"id":"{}","path":"https://cdn.example.test/p/{}/{}.jpg","order":{},"size":120000,"width":1200,)"
        R"("height":900,"alt":"View {}","variant_id":null,"created_at":"2026-01-02T03:04:05Z",)"
        R"("updated_at":"2026-02-03T04:05:06Z"}})",
        8'000'000 + k, product, k, k, k);
  }
  answer += R"(],"videos":[)";
  for (int k = 0; k < kMediaVideos; ++k) {
    if (k > 0) answer += ',';
    answer += fmt::format(
        R"({{"id":"{}","path":"https://cdn.example.test/p/{}/{}.mp4","thumbnail_path":)"
        R"("https://cdn.example.test/p/{}/{}.jpg","order":{},"size":4000000,"flagged":0}})",
        9'000'000 + k, product, k, product, k, k);
  }
  answer += "]}";
  const json::Value parsed = must(json::parse(answer), "cannot parse the media answer");
  const std::vector<catalog::ProductMediaCacheRow> rows =
      must(catalog::build_product_media_cache(keyring, key, kAccount, kShop, product,
                                              parsed.find("images")->as_array(), parsed.find("videos")->as_array()),
           "cannot seal the media copy");
  must(catalog::write_media_copy(db, kAccount, kShop, product, rows, "2026-12-18T05:00:00Z", kMediaImages,
                                 kMediaVideos),
       "cannot write the media copy");
}

// Writes the shop in one transaction per table, rows in key order.
Shop load_shop(storage::Database& db, std::mt19937_64& rng, const storage::PayloadKeyring& keyring) {
  Shop shop;
  if (!db.exec("PRAGMA cache_size = -262144")) die("cannot grow the cache");
  run_sql(db, "INSERT INTO accounts (id) VALUES (?)", kAccount);
  run_sql(db, "INSERT INTO shops (id, name) VALUES (?, 'bench')", kShop);
  run_sql(db, "INSERT INTO account_shops (account_id, shop_id) VALUES (?, ?)", kAccount, kShop);

  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  std::uniform_real_distribution<double> price(1.0, 400.0);
  std::uniform_int_distribution<int> stock(0, 500);
  std::uniform_int_distribution<int> vendor(0, kVendors - 1);
  std::uniform_int_distribution<int> category(0, kCategories - 1);

  shop.giant = 4'321;
  const std::vector<int> counts = variant_counts(rng, shop.giant);
  std::vector<char>& deleted = shop.deleted;
  deleted.assign(kProducts, 0);
  shop.titles.resize(kProducts);
  std::vector<std::string> product_updated(kProducts);

  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare_cached(kInsertProductSql), "cannot prepare the product insert");
    for (int i = 0; i < kProducts; ++i) {
      const std::string id = product_id(i);
      const std::string& title = shop.titles[i] = product_title(rng);
      deleted[i] = i != shop.giant && percent(rng) < kDeletedPercent;
      product_updated[i] = timestamp(kEpochMs + minutes(rng) * 60'000LL + i % 1000);
      const std::optional<std::string> vendor_ref =
          percent(rng) < 70 ? std::optional(vendor_id(vendor(rng))) : std::nullopt;
      // A list price above the price for some products, none for the rest.
      const double compare_at = percent(rng) < 40 ? price(rng) + 10.0 : 0.0;
      const std::optional<std::string> deleted_at = deleted[i] ? std::optional(kTombstoneAt) : std::nullopt;
      stmt.bind_all(kAccount, kShop, id, vendor_ref, fmt::format("SKU-{}", i), title,
                    category_id(category(rng)), "physical", percent(rng) < 90 ? "active" : "draft",
                    price(rng), compare_at > 0 ? std::optional(compare_at) : std::nullopt, "EUR",
                    static_cast<double>(stock(rng)), counts[i],
                    fmt::format("https://cdn.example.test/p/{}/main.jpg", id), product_updated[i],
                    deleted_at, product_detail(id, title, i));
      if (!stmt.run()) die("cannot insert a product");
      stmt.reset();
      if (!deleted[i]) ++shop.live_products;
    }
    // A sync's product writer cuts the list into runs page by page; one
    // call does the same for the whole load.
    must(catalog::rebalance_product_list_runs(db, kAccount, kShop), "cannot cut the product list");
    must(tx.commit(), "cannot commit the products");
  }

  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare_cached(
                         "INSERT INTO raw_records (account_id, shop_id, resource, remote_id,"
                         "   remote_updated_at, schema_version, deleted_at, payload_json, payload_hash,"
                         "   seen_run_id)"
                         " VALUES (?1, ?2, 'products', ?3, ?4, 1, ?5, ?6, ?7, 'sync_bench')"),
                     "cannot prepare the raw insert");
    for (int i = 0; i < kProducts; ++i) {
      const std::string id = product_id(i);
      stmt.bind_all(kAccount, kShop, id, product_updated[i],
                    deleted[i] ? std::optional(kTombstoneAt) : std::nullopt,
                    fmt::format(R"({{"id":"{}","price":12.5,"stock":3,"title":"product {}"}})", id, i),
                    kFakeHash);
      if (!stmt.run()) die("cannot insert a raw record");
      stmt.reset();
    }
    must(tx.commit(), "cannot commit the raw records");
  }

  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare_cached(kInsertVariantSql), "cannot prepare the variant insert");
    std::uniform_int_distribution<std::size_t> colour(0, std::size(kColours) - 1);
    std::uniform_int_distribution<std::size_t> size(0, std::size(kSizes) - 1);
    std::string newest;
    int next = 0;
    for (int p = 0; p < kProducts; ++p) {
      const std::string pid = product_id(p);
      std::optional<std::string> first;
      for (int k = 0; k < counts[p]; ++k) {
        const std::string id = variant_id(next++);
        const bool independent = percent(rng) < 30;
        const std::string updated = timestamp(kEpochMs + minutes(rng) * 60'000LL);
        if (updated > newest) newest = updated;
        const std::optional<std::string> sku =
            percent(rng) < 85 ? std::optional(fmt::format("SKU-{}-{}", p, k)) : std::nullopt;
        const std::optional<std::string> pack =
            percent(rng) < 10 ? std::optional(std::to_string(2 + k % 10)) : std::nullopt;
        stmt.bind_all(kAccount, kShop, id, pid, k > 0 && percent(rng) < 20 ? first : std::nullopt, sku,
                      std::string(kColours[colour(rng)]), std::nullopt,
                      percent(rng) < 50 ? std::optional(std::string(kSizes[size(rng)])) : std::nullopt,
                      std::nullopt, pack, std::nullopt, independent ? 1 : 0,
                      independent ? std::optional(fmt::format("{}.5", 5 + k % 90)) : std::nullopt, "EUR",
                      std::to_string(k % 40), std::nullopt, percent(rng) < 90 ? 1 : 0, -1, kFakeHash,
                      updated, updated,
                      percent(rng) < 2 ? std::optional(kTombstoneAt) : std::nullopt);
        if (!stmt.run()) die("cannot insert a variant");
        stmt.reset();
        if (!first) first = id;
      }
    }
    if (next != kVariants) die("the variant counts do not add up");
    shop.variants_watermark = newest;
    must(tx.commit(), "cannot commit the variants");
  }

  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare_cached(kInsertCategorySql), "cannot prepare the category insert");
    std::uniform_int_distribution<int> order(0, 50);
    for (int c = 0; c < kCategories; ++c) {
      // Fifty roots, then each category under an earlier one.
      const std::optional<std::string> parent =
          c < 50 ? std::nullopt : std::optional(category_id(std::uniform_int_distribution<int>(0, c - 1)(rng)));
      const std::string title = fmt::format("{} {}", kAdjectives[c % std::size(kAdjectives)],
                                            kNouns[(c / 7) % std::size(kNouns)]);
      stmt.bind_all(kAccount, kShop, category_id(c), parent, fmt::format("cat-{}", c), title,
                    fmt::format("Everything {} for the home and the road.", title),
                    percent(rng) < 50 ? std::optional(fmt::format("https://cdn.example.test/c/{}.png", c))
                                      : std::nullopt,
                    order(rng), percent(rng) < 5 ? 1 : 0, percent(rng) * 20, c < 50 ? 99 : 0, kFakeHash,
                    timestamp(kEpochMs + minutes(rng) * 60'000LL));
      if (!stmt.run()) die("cannot insert a category");
      stmt.reset();
    }
    must(tx.commit(), "cannot commit the categories");
  }

  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare_cached(kInsertVendorSql), "cannot prepare the vendor insert");
    for (int v = 0; v < kVendors; ++v) {
      const int kind = percent(rng);
      // Some business names are empty texts: those sort by the vendor's name.
      const std::optional<std::string> business =
          kind < 25 ? std::optional(fmt::format("{} Trading {}", kNouns[v % std::size(kNouns)], v))
          : kind < 30 ? std::optional(std::string())
                      : std::nullopt;
      const std::string updated = timestamp(kEpochMs + minutes(rng) * 60'000LL);
      stmt.bind_all(kAccount, kShop, vendor_id(v), percent(rng) < 90 ? 1 : 0, "active",
                    fmt::format("{} {} {}", kAdjectives[v % std::size(kAdjectives)],
                                kNouns[(v / 3) % std::size(kNouns)], v),
                    fmt::format("vendors/{}/icon.png", v), fmt::format("vendor-{}", v), kind < 30 ? 1 : 0,
                    business, updated, updated,
                    percent(rng) < 3 ? std::optional(kTombstoneAt) : std::nullopt);
      if (!stmt.run()) die("cannot insert a vendor");
      stmt.reset();
    }
    must(tx.commit(), "cannot commit the vendors");
  }

  // The checkpoints a finished run leaves: every resource synchronized
  // without warnings, the variants' watermark at their newest update.
  for (const std::string_view resource :
       {"products", "product-variants", "categories", "vendors", "product-articles", "product-extra-pricings",
        "product-cross-sells", "virtual-items", "subscription-prices", "product-contents", "product-images",
        "product-videos", "product-ratings", "product-data"}) {
    run_sql(db,
            "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at,"
            "   last_remote_updated_at) VALUES (?1, ?2, ?3, '2026-12-18T05:00:00.000Z', ?4)",
            kAccount, kShop, resource,
            resource == "product-variants" ? std::optional(shop.variants_watermark) : std::nullopt);
  }

  shop.giant_product = product_id(shop.giant);
  for (int i = 0; i < kProducts; ++i) {
    if (!deleted[i] && counts[i] >= 3 && counts[i] <= 8) {
      shop.typical_product = product_id(i);
      break;
    }
  }
  const auto live_from = [&](int start) {
    for (int i = start; i < kProducts; ++i) {
      if (!deleted[i] && i != shop.giant && product_id(i) != shop.typical_product) return product_id(i);
    }
    die("no live product to hang records on");
  };
  shop.workspace_product = live_from(kProducts / 3);
  shop.media_product = live_from(kProducts / 3 * 2);
  load_product_records(db, rng, shop);
  seal_media_copy(db, keyring, shop.media_product);
  // No ANALYZE: the application never runs it, so the planner here works
  // without statistics, as it does on a user's database.
  if (!db.exec("PRAGMA wal_checkpoint(TRUNCATE)")) die("cannot checkpoint");
  return shop;
}

// ---- The shop's content -----------------------------------------------------------

constexpr int kContentPages = 50'000;
constexpr int kContentBlogArticles = 50'000;
constexpr int kContentTombstonePercent = 5;
// Articles that are unpublished or private: listed with no title, first.
constexpr int kHiddenArticlePercent = 10;
constexpr int kCanonicalRecords = 100'000;
constexpr std::string_view kCanonicalResource = "faqs";
// The sizes of the page documents opened for the throughput figure.
constexpr std::size_t kDocumentMiB[] = {1, 4, 12};
constexpr int kDocumentSamples = 20;

std::string content_id(int base, int index) { return std::to_string(base + index); }
std::string document_page_id(std::size_t mib) { return std::to_string(9'900'000 + mib); }

struct ContentShop {
  std::int64_t live_pages = 0;
  std::int64_t live_articles = 0;
  std::int64_t live_canonical = 0;
  std::vector<std::size_t> document_bytes;  // the plaintext of each document, by kDocumentMiB
};

storage::PayloadKey account_key(const storage::PayloadKeyring& keyring) {
  std::optional<storage::PayloadKey> key = must(storage::load_payload_key(keyring, kAccount), "cannot load the key");
  if (!key) die("the account has no key");
  return std::move(*key);
}

// A record sealed and stored as the sync engine's lossless mirror does it.
void mirror_record(storage::Database& db, const storage::PayloadKeyring& keyring,
                   const storage::PayloadKey& key, std::string_view resource, const std::string& id,
                   const std::string& text, std::optional<std::string> updated_at, bool tombstone) {
  const std::string record_key =
      must(storage::canonical_record_key_for_id(resource, id), "cannot derive a record key");
  const storage::SealContext context =
      storage::canonical_seal_context(kAccount, kShop, resource, record_key, 1);
  const storage::SealedPayload envelope =
      must(storage::seal_payload(keyring, key, context, crypto::as_bytes(text)), "cannot seal a record");
  run_sql(db, sync::kCanonicalUpsertSql, kAccount, kShop, resource, record_key, "remote-id", updated_at,
          std::int64_t{tombstone ? 1 : 0}, envelope, std::int64_t{1}, "bench-run");
}

// A page record of about `bytes` bytes of JSON: a block tree as content, the
// rendered html, a style sheet, and the page's images.
std::string large_page_record(const std::string& id, std::size_t bytes) {
  std::string blocks;
  std::string html;
  for (int k = 0; blocks.size() + html.size() < bytes * 9 / 10; ++k) {
    if (k > 0) blocks += ',';
    blocks += fmt::format(
        R"({{"type":"section","id":"s{}","style":{{"padding":"{}px","background":"#f{}f{}f{}"}},)"
        R"("children":[{{"type":"heading","level":2,"text":"Section {} of the summer collection"}},)"
        R"({{"type":"paragraph","text":"Light fabrics, easy care and a fit that works from morning to night. )"
        R"(Each piece is made to last and to be worn again and again, season after season."}}]}})",
        k, 8 + k % 24, k % 10, k % 7, k % 5, k);
    html += fmt::format(
        R"(<section id=\"s{}\"><h2>Section {} of the summer collection<\/h2><p>Light fabrics, easy care )"
        R"(and a fit that works from morning to night.<\/p><img src=\"https://cdn.example.test/p/{}.jpg\"><\/section>)",
        k, k, k);
  }
  std::string images;
  for (int k = 0; k < 200; ++k) {
    if (k > 0) images += ',';
    images += fmt::format(
        R"({{"id":"{}","path":"https://cdn.example.test/pages/{}/{}.jpg","size":120000,"width":1600,)"
        R"("height":900,"alt":"Picture {}"}})",
        8'800'000 + k, id, k, k);
  }
  return fmt::format(
      R"({{"id":"{}","user_id":"1","name":"Summer collection {}","title":"Summer collection",)"
      R"("description":"Everything for the warm months.","published":1,"direction":"ltr","color":"#ffffff",)"
      R"("image":"https://cdn.example.test/pages/{}/cover.jpg","background":"#fafafa","content":[{}],)"
      R"("html":"{}","css":{{"body":{{"margin":0,"font-family":"sans-serif"}},"h2":{{"font-size":"2em"}}}},)"
      R"("seo":{{"title":"Summer collection","description":"Everything for the warm months."}},)"
      R"("embedded_page_ids":["9900001","9900002"],"cluster_id":null,"visits":12345,"note":null,)"
      R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-06-01T10:00:00Z","images":[{}],"videos":[]}})",
      id, id, id, blocks, html, images);
}

// Pages and blog articles as their projections hold them, the mirrored
// records of one resource, and a few large pages in the mirror.
ContentShop load_content(storage::Database& db, std::mt19937_64& rng, const storage::PayloadKeyring& keyring) {
  ContentShop content;
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  const auto updated = [&] { return timestamp(kEpochMs + minutes(rng) * 60'000LL); };
  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare(
                         "INSERT INTO page_projections (account_id, shop_id, id, user_id, is_published,"
                         "   content_available, name, color, image_reference, description, direction, title,"
                         "   content_json, visits, payload_hash, remote_updated_at, deleted_at, last_synced_at)"
                         " VALUES (?1, ?2, ?3, '1', ?4, ?5, ?6, '#ffffff', ?7, ?8, ?9, ?10, ?11, ?12, ?13,"
                         "   ?14, ?15, '2026-12-18 05:00:00')"),
                     "cannot prepare the page insert");
    for (int i = 0; content.live_pages < kContentPages; ++i) {
      const bool gone = percent(rng) < kContentTombstonePercent;
      const bool available = !gone && percent(rng) < 80;
      const std::string title = product_title(rng);
      const std::string id = content_id(2'000'000, i);
      stmt.bind_all(kAccount, kShop, id, std::int64_t{available ? 1 : 0}, std::int64_t{available ? 1 : 0},
                    gone ? std::nullopt : std::optional(title + " page"),
                    gone ? std::nullopt : std::optional(fmt::format("pages/{}/cover.jpg", id)),
                    gone ? std::nullopt : std::optional<std::string>("A page of the shop."),
                    gone ? std::nullopt : std::optional<std::string>("ltr"),
                    gone ? std::nullopt : std::optional(title),
                    available ? std::optional<std::string>(R"([{"type":"paragraph"}])") : std::nullopt,
                    std::int64_t{percent(rng) * 13}, kFakeHash, updated(),
                    gone ? std::optional(kTombstoneAt) : std::nullopt);
      if (!stmt.run()) die("cannot insert a page");
      stmt.reset();
      if (!gone) ++content.live_pages;
    }
    // Cut into runs as the content writer leaves them after a sync.
    must(content::rebalance_content_list_runs(db, kAccount, kShop, content::ContentKind::Pages),
         "cannot cut the page list");
    must(tx.commit(), "cannot commit the pages");
  }
  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    auto stmt = must(db.prepare(
                         "INSERT INTO blog_article_projections (account_id, shop_id, id, user_id, parent_id,"
                         "   parent_type, is_published, is_private, content_available, slug, title, body,"
                         "   description, image_reference, like_count, comments_count, new_comments_count,"
                         "   views, language, payload_hash, remote_updated_at, deleted_at, last_synced_at)"
                         " VALUES (?1, ?2, ?3, '1', ?4, 'shop-blog', ?5, 0, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,"
                         "   0, ?13, 'en', ?14, ?15, ?16, '2026-12-18 05:00:00')"),
                     "cannot prepare the article insert");
    for (int i = 0; content.live_articles < kContentBlogArticles; ++i) {
      const bool gone = percent(rng) < kContentTombstonePercent;
      const bool available = !gone && percent(rng) >= kHiddenArticlePercent;
      const std::string title = product_title(rng);
      const std::string id = content_id(3'000'000, i);
      const auto shown = [&](std::string text) { return available ? std::optional(std::move(text)) : std::nullopt; };
      stmt.bind_all(kAccount, kShop, id, content_id(3'900'000, i % 40), std::int64_t{available ? 1 : 0},
                    shown(fmt::format("article-{}", id)), shown("How to choose a " + title),
                    shown("<p>The article's body.</p>"), shown("A short summary of the article."),
                    shown(fmt::format("blogs/{}/cover.jpg", id)), std::int64_t{percent(rng)},
                    std::int64_t{percent(rng) / 10}, std::int64_t{percent(rng) * 31}, kFakeHash, updated(),
                    gone ? std::optional(kTombstoneAt) : std::nullopt);
      if (!stmt.run()) die("cannot insert a blog article");
      stmt.reset();
      if (!gone) ++content.live_articles;
    }
    must(content::rebalance_content_list_runs(db, kAccount, kShop, content::ContentKind::Blogs),
         "cannot cut the article list");
    must(tx.commit(), "cannot commit the blog articles");
  }
  const storage::PayloadKey key = account_key(keyring);
  {
    auto tx = must(storage::Transaction::begin(db), "cannot begin");
    for (int i = 0; i < kCanonicalRecords; ++i) {
      const std::string id = content_id(4'000'000, i);
      const bool gone = percent(rng) < kContentTombstonePercent;
      // One record in fifty carries no update time, as some servers send.
      const std::optional<std::string> at = percent(rng) < 2 ? std::nullopt : std::optional(updated());
      const std::string text = fmt::format(
          R"({{"id":{},"shop_id":{},"question":"How long does delivery to region {} take?",)"
          R"("answer":"Orders leave the warehouse within {} working days and arrive two to five days later. )"
          R"(Tracking is sent by mail as soon as the parcel leaves.","category":"shipping","order":{},)"
          R"("published":true,"created_at":"2026-01-02T03:04:05Z","updated_at":{},"deleted_at":{}}})",
          id, kShop, i % 97, 1 + i % 3, i, at ? fmt::format("\"{}\"", *at) : "null",
          gone ? fmt::format("\"{}\"", kTombstoneAt) : "null");
      mirror_record(db, keyring, key, kCanonicalResource, id, text, at, gone);
      if (!gone) ++content.live_canonical;
    }
    for (const std::size_t mib : kDocumentMiB) {
      const std::string id = document_page_id(mib);
      const std::string text = large_page_record(id, mib << 20);
      content.document_bytes.push_back(text.size());
      mirror_record(db, keyring, key, "pages", id, text, "2026-06-01T10:00:00.000Z", false);
    }
    must(tx.commit(), "cannot commit the mirrored records");
  }
  if (!db.exec("PRAGMA wal_checkpoint(TRUNCATE)")) die("cannot checkpoint");
  return content;
}

// ---- Cold reads -----------------------------------------------------------------

// Drops the database file (and its journal) from the operating system's page
// cache; the data must be on disk first, which the checkpoint and fsync see to.
void evict_from_os_cache(const std::filesystem::path& file) {
  for (const std::string suffix : {"", "-wal"}) {
    const std::string path = file.string() + suffix;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// ---- The shop's orders --------------------------------------------------------------

// A large shop's order book: 200,000 orders (2 % deleted, a tenth open, a
// few undated) with 1,000,000 lines (a long tail up to 60 per order; a tenth
// titled with the platform's placeholder so the product's title stands in),
// a bill per order and some with two, 50,000 returns, a delivery per order
// and a second for some, 60,000 customers of which 60 % carry a sealed
// identity, order-detail snapshots for a fifth of the orders, a sealed part
// (guest e-mail and chat) for a fifth, and 2,000 pending changes of the
// merchant.
constexpr int kOrders = 200'000;
constexpr int kOrderLines = 1'000'000;
constexpr int kOrderCustomers = 60'000;
constexpr int kOrderReturns = 50'000;
constexpr int kOrderOverlays = 2'000;
constexpr int kOrderDeletedPercent = 2;
constexpr int kOrderOpenPercent = 10;
constexpr int kOrderUndatedPermille = 5;
// The operations kinds beside the orders' own bills, deliveries and
// returns: rows of each of the other tables.
constexpr int kOperationsRows = 10'000;

std::string order_id(int index) { return std::to_string(10'000'000 + index); }

// An amount in cents as a canonical decimal text: "5", "5.5", "5.05".
std::string money_text(int cents) {
  if (cents % 100 == 0) return std::to_string(cents / 100);
  if (cents % 10 == 0) return fmt::format("{}.{}", cents / 100, (cents % 100) / 10);
  return fmt::format("{}.{:02}", cents / 100, cents % 100);
}
std::string order_line_id(int index) { return std::to_string(20'000'000 + index); }
std::string customer_id(int index) { return std::to_string(30'000'000 + index); }

struct OrderShop {
  std::int64_t live = 0;       // live orders
  std::int64_t not_open = 0;   // live orders whose status is not "open"
};

void seal_text(const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view scope,
               const std::string& record_key, std::string_view plaintext, storage::Bytes& out) {
  const storage::SealContext context{std::string(kAccount), std::string(kShop), std::string(scope), record_key, 1};
  out = must(storage::seal_payload(keyring, key, context,
                                   crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                                    plaintext.size())),
             "cannot seal an order part");
}

OrderShop load_orders(storage::Database& db, std::mt19937_64& rng, const storage::PayloadKeyring& keyring) {
  OrderShop out;
  const storage::PayloadKey key = account_key(keyring);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> permille(0, 999);
  std::uniform_int_distribution<int> product(0, kProducts - 1);
  std::uniform_int_distribution<int> cents(100, 99'999);
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  std::uniform_int_distribution<int> customer(0, kOrderCustomers - 1);
  static constexpr std::string_view kStatuses[] = {"paid", "paid", "paid", "paid", "paid", "reserved", "reserved",
                                                   "canceled", "cod"};
  static constexpr std::string_view kFulfillment[] = {"check-queue", "order-confirmed", "preparing", "shipped",
                                                      "delivered"};
  const auto at = [&](int minute) { return timestamp(kEpochMs + minute * 60'000LL); };

  auto tx = must(storage::Transaction::begin(db), "cannot begin the orders");
  {
    auto stmt = must(db.prepare("INSERT INTO customer_projections (account_id, shop_id, id, source, name_masked,"
                                "   email_masked, is_subscribed, has_access, is_banned, payload_hash, remote_updated_at,"
                                "   buyer_identity_secure_payload, buyer_identity_secure_key_version)"
                                " VALUES (?1, ?2, ?3, 'customer', ?4, ?5, 0, 1, 0, ?6, ?7, ?8, ?9)"),
                     "cannot prepare the customer insert");
    for (int i = 0; i < kOrderCustomers; ++i) {
      const std::string id = customer_id(i);
      std::optional<storage::Bytes> identity;
      if (percent(rng) < 60) {
        identity.emplace();
        seal_text(keyring, key, "customer-buyer-identity", id,
                  fmt::format(R"({{"user_id":"{}","name":"Buyer {}","email":"buyer{}@example.com","phone":"+1 555 {:04}"}})",
                              40'000 + i, i, i, i % 10'000),
                  *identity);
      }
      stmt.bind_all(kAccount, kShop, id, fmt::format("B*** {}", i % 100), "b***@e***.com", kFakeHash,
                    at(minutes(rng)), identity, identity ? std::optional<std::int64_t>(1) : std::nullopt);
      if (!stmt.run()) die("cannot insert a customer");
      stmt.reset();
    }
  }
  {
    static constexpr std::string_view kTypes[] = {"Motorbike", "Car", "CargoSmall", "Cargo", "Truck", "PostFast",
                                                  "Post", "Airplane", "Bicycle", "Global", "Pickup"};
    for (std::size_t t = 0; t < std::size(kTypes); ++t) {
      run_sql(db,
              "INSERT INTO transportation_projections (account_id, shop_id, id, transportation_type, currency,"
              "   title, payload_hash, remote_updated_at) VALUES (?1, ?2, ?3, ?4, 'EUR', ?5, ?6, ?7)",
              kAccount, kShop, std::to_string(900 + t), kTypes[t], fmt::format("{} delivery", kTypes[t]), kFakeHash,
              at(0));
    }
  }

  auto order_stmt = must(
      db.prepare("INSERT INTO order_projections_v2 (account_id, shop_id, id, order_type, reference, status,"
                 "   payment_status, fulfillment_status, amount_decimal, currency, channel, item_count, placed_at,"
                 "   remote_updated_at, last_synced_at, deleted_at, customer_id, stack, discount_decimal,"
                 "   delivery_price_decimal, tax_decimal, tax_included, destination_country, destination_state,"
                 "   destination_city, is_pickup, guest_email_masked, chat_message_count, chat_awaiting_reply,"
                 "   chat_last_at, payment_rail, secure_payload, secure_key_version, club_level)"
                 " VALUES (?1, ?2, ?3, 'physical', ?4, ?5, ?6, ?7, ?8, 'EUR', 'web', ?9, ?10, ?11,"
                 "   '2026-12-18 05:00:00', ?12, ?13, 0, ?14, '4.5', ?15, 1, 'DE', 'Bavaria', ?16, 0, ?17, ?18, ?19,"
                 "   ?20, 'stripe', ?21, ?22, ?23)"),
      "cannot prepare the order insert");
  auto line_stmt = must(
      db.prepare("INSERT INTO order_item_projections (account_id, shop_id, order_id, id, product_id, title,"
                 "   quantity_decimal, unit_amount_decimal, line_amount_decimal, currency, image_url,"
                 "   remote_updated_at, last_synced_at, unit_discount_decimal, vendor_cost_decimal, vendor_id)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'EUR', ?10, ?11, '2026-12-18 05:00:00', ?12, ?13, ?14)"),
      "cannot prepare the line insert");
  auto bill_stmt = must(
      db.prepare("INSERT INTO bill_projections (account_id, shop_id, id, order_id, bill_type, status, has_payment,"
                 "   has_issued_order, payload_hash, remote_created_at, remote_updated_at, deleted_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, ?11)"),
      "cannot prepare the bill insert");
  auto delivery_stmt = must(
      db.prepare("INSERT INTO transportation_order_projections (account_id, shop_id, id, transportation_id,"
                 "   basket_id, status, scheduled_at, sent_at, amount_decimal, distance_decimal, currency,"
                 "   payload_hash, remote_created_at, remote_updated_at, deleted_at)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, '12.5', 'EUR', ?10, ?11, ?11, ?12)"),
      "cannot prepare the delivery insert");
  auto snapshot_stmt = must(
      db.prepare("INSERT INTO order_detail_snapshots (account_id, shop_id, order_id, payload_envelope,"
                 "   payload_key_version, customer_wallet_paid_decimal, customer_wallet_currency,"
                 "   customer_payment_decimal, customer_payment_currency, quorvane_fee_decimal,"
                 "   quorvane_fee_currency, settlement_complete, card_brand, card_tail, card_country,"
                 "   card_network, card_blockchain, payment_method)"
                 " VALUES (?1, ?2, ?3, ?4, 1, '1.5', 'EUR', ?5, 'EUR', '0.75', ?6, 1, 'visa', '**** 4242', 'DE',"
                 "   'visa', 0, 'card')"),
      "cannot prepare the snapshot insert");
  const storage::Bytes snapshot_envelope(96, 0x5A);

  std::vector<std::string> line_ids;  // for the returns
  line_ids.reserve(kOrderLines);
  int next_line = 0;
  int next_bill = 0;
  int next_delivery = 0;
  // Lines per order: about five, a long tail up to 60, adjusted one line at
  // a time on random orders until they add up to kOrderLines.
  std::vector<int> line_counts(kOrders);
  {
    std::discrete_distribution<int> lines_per_order({0, 8, 14, 16, 15, 12, 10, 8, 6, 4, 3, 2, 2});
    std::int64_t sum = 0;
    for (int& n : line_counts) {
      n = permille(rng) == 0 ? 60 : lines_per_order(rng);
      sum += n;
    }
    std::uniform_int_distribution<int> pick(0, kOrders - 1);
    while (sum != kOrderLines) {
      int& n = line_counts[static_cast<std::size_t>(pick(rng))];
      if (sum < kOrderLines && n < 12) {
        ++n;
        ++sum;
      } else if (sum > kOrderLines && n > 1 && n < 60) {
        --n;
        --sum;
      }
    }
  }
  for (int i = 0; i < kOrders; ++i) {
    const std::string id = order_id(i);
    const bool deleted = percent(rng) < kOrderDeletedPercent;
    const bool open = percent(rng) < kOrderOpenPercent;
    const std::string_view status = open ? std::string_view("open") : kStatuses[static_cast<std::size_t>(i) % 9];
    const int placed_minute = minutes(rng);
    const bool undated = permille(rng) < kOrderUndatedPermille;
    const int amount = cents(rng);
    const int lines = line_counts[static_cast<std::size_t>(i)];
    const bool sealed_part = percent(rng) < 20;
    std::optional<storage::Bytes> part;
    if (sealed_part) {
      part.emplace();
      seal_text(keyring, key, "baskets", id,
                fmt::format(R"({{"chat":[{{"body":"Is order {} on its way?","date":"2026-01-02 10:00:00",)"
                            R"("user_name":"Buyer"}},{{"body":"Yes, it ships today.","officer":true}}],)"
                            R"("guest_email":"guest{}@example.com"}})",
                            id, i),
                *part);
    }
    const bool has_customer = percent(rng) < 75;
    order_stmt.bind_all(kAccount, kShop, id, fmt::format("#{}", i), status,
                        open ? "pending" : (status == "canceled" ? "canceled" : "paid"),
                        kFulfillment[static_cast<std::size_t>(i) % 5],
                        money_text(amount), std::int64_t{lines},
                        undated ? std::nullopt : std::optional(at(placed_minute)), at(placed_minute + 30),
                        deleted ? std::optional(kTombstoneAt) : std::nullopt,
                        has_customer ? std::optional(customer_id(customer(rng))) : std::nullopt,
                        percent(rng) < 30 ? std::optional<std::string>("2.5") : std::nullopt,
                        money_text(amount / 10), fmt::format("City {}", i % 500),
                        has_customer ? std::nullopt : std::optional<std::string>("g***@e***.com"),
                        std::int64_t{sealed_part ? 2 : 0}, std::int64_t{sealed_part ? 1 : 0},
                        sealed_part ? std::optional(at(placed_minute + 10)) : std::nullopt, part,
                        part ? std::optional<std::int64_t>(1) : std::nullopt,
                        percent(rng) < 10 ? std::optional<std::string>("gold") : std::nullopt);
    if (!order_stmt.run()) die("cannot insert an order");
    order_stmt.reset();
    if (!deleted) {
      ++out.live;
      if (!open) ++out.not_open;
    }

    for (int l = 0; l < lines; ++l) {
      const std::string line_id = order_line_id(next_line++);
      const int p = product(rng);
      const bool placeholder = percent(rng) < 10;
      const int unit = cents(rng);
      line_stmt.bind_all(kAccount, kShop, id, line_id, product_id(p),
                         placeholder ? fmt::format("Product {}", product_id(p)) : fmt::format("Item {}", p),
                         std::string(l % 3 == 0 ? "2" : "1"), money_text(unit), money_text(unit * (l % 3 == 0 ? 2 : 1)),
                         percent(rng) < 50 ? std::optional<std::string>() : std::optional(fmt::format("img/{}.jpg", p)),
                         at(placed_minute + 30),
                         percent(rng) < 20 ? std::optional<std::string>("1") : std::nullopt,
                         percent(rng) < 30 ? std::optional<std::string>("3.25") : std::nullopt,
                         percent(rng) < 30 ? std::optional(vendor_id(p % kVendors)) : std::nullopt);
      if (!line_stmt.run()) die("cannot insert an order line");
      line_stmt.reset();
      line_ids.push_back(line_id);
    }

    const int bills = percent(rng) < 10 ? 2 : 1;
    for (int b = 0; b < bills; ++b) {
      bill_stmt.bind_all(kAccount, kShop, std::to_string(40'000'000 + next_bill++), id,
                         b == 0 ? "order" : "refund", "paid", std::int64_t{1}, std::int64_t{b == 0 ? 1 : 0},
                         kFakeHash, at(placed_minute + 5 + b),
                         deleted ? std::optional(kTombstoneAt) : std::nullopt);
      if (!bill_stmt.run()) die("cannot insert a bill");
      bill_stmt.reset();
    }
    const int deliveries = percent(rng) < 10 ? 2 : 1;
    for (int d = 0; d < deliveries; ++d) {
      delivery_stmt.bind_all(kAccount, kShop, std::to_string(50'000'000 + next_delivery++),
                             std::to_string(900 + (i + d) % 11), id, d == 0 ? "DELIVERED" : "PENDING",
                             at(placed_minute + 60 * 24), at(placed_minute + 60 * 25), "4.5", kFakeHash,
                             at(placed_minute + 60 + d), deleted ? std::optional(kTombstoneAt) : std::nullopt);
      if (!delivery_stmt.run()) die("cannot insert a delivery");
      delivery_stmt.reset();
    }
    if (percent(rng) < 20) {
      snapshot_stmt.bind_all(kAccount, kShop, id, snapshot_envelope, money_text(amount),
                             // Some fees are settled in another currency.
                             percent(rng) < 10 ? "USD" : "EUR");
      if (!snapshot_stmt.run()) die("cannot insert an order snapshot");
      snapshot_stmt.reset();
    }
  }
  if (next_line != kOrderLines) die("the order lines do not add up");

  {
    auto stmt = must(db.prepare("INSERT INTO basket_item_return_projections (account_id, shop_id, id, item_id,"
                                "   state, has_image, has_video, has_voice, payload_hash, remote_created_at,"
                                "   remote_updated_at) VALUES (?1, ?2, ?3, ?4, 'Requested', ?5, 0, 0, ?6, ?7, ?7)"),
                     "cannot prepare the return insert");
    std::uniform_int_distribution<std::size_t> pick(0, line_ids.size() - 1);
    for (int r = 0; r < kOrderReturns; ++r) {
      stmt.bind_all(kAccount, kShop, std::to_string(60'000'000 + r), line_ids[pick(rng)],
                    std::int64_t{percent(rng) < 40 ? 1 : 0}, kFakeHash, at(minutes(rng)));
      if (!stmt.run()) die("cannot insert a return");
      stmt.reset();
    }
  }
  {
    // Pending changes of the merchant, most stamped with their order's stamp.
    std::uniform_int_distribution<int> pick(0, kOrders - 1);
    std::set<int> chosen;
    while (static_cast<int>(chosen.size()) < kOrderOverlays) chosen.insert(pick(rng));
    for (const int i : chosen) {
      run_sql(db,
              "INSERT INTO order_local_writes (account_id, shop_id, order_id, based_on_remote_updated_at,"
              "   delivery_state, status, reject_reason)"
              " SELECT account_id, shop_id, id, remote_updated_at, 'SentOrder', NULL, ?4"
              " FROM order_projections_v2 WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3",
              kAccount, kShop, order_id(i), i % 4 == 0 ? std::optional<std::string>("LackOfInventory") : std::nullopt);
    }
  }
  run_sql(db,
          "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_remote_updated_at, last_success_at)"
          " VALUES (?1, ?2, 'basket-items', ?3, ?4)"
          " ON CONFLICT (account_id, shop_id, resource) DO UPDATE SET"
          "   last_remote_updated_at = excluded.last_remote_updated_at, last_success_at = excluded.last_success_at",
          kAccount, kShop, at(340 * 24 * 60), at(360 * 24 * 60));
  run_sql(db, "INSERT OR IGNORE INTO sync_preferences (account_id, shop_id, sensitive_mirror_enabled)"
              " VALUES (?1, ?2, 1)",
          kAccount, kShop);
  must(tx.commit(), "cannot commit the orders");
  return out;
}

// ---- The shop's customer list ----------------------------------------------------------

// 100,000 customers beside the order book's own, as the customer list pages
// them: most recently active first, the key the first of last purchase,
// last login and creation time (some have none of the three), a tenth
// deleted, and 40 % carrying a sealed buyer identity.
constexpr int kListCustomers = 100'000;

struct CustomerShop {
  std::int64_t live = 0;  // the order book's customers included
};

CustomerShop load_customers(storage::Database& db, std::mt19937_64& rng, const storage::PayloadKeyring& keyring) {
  CustomerShop out;
  const storage::PayloadKey key = account_key(keyring);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  const auto at = [&](int minute) { return timestamp(kEpochMs + minute * 60'000LL); };
  auto tx = must(storage::Transaction::begin(db), "cannot begin the customers");
  auto stmt = must(db.prepare("INSERT INTO customer_projections (account_id, shop_id, id, source, name_masked,"
                              "   email_masked, phone_masked, country_code, loyalty_level, is_subscribed, currency,"
                              "   last_login_at, last_purchase_at, chips, has_access, is_banned,"
                              "   public_attributes_json, payload_hash, remote_created_at, remote_updated_at,"
                              "   deleted_at, buyer_identity_secure_payload, buyer_identity_secure_key_version)"
                              " VALUES (?1, ?2, ?3, 'customer', ?4, ?5, ?6, 'DE', ?7, ?8, 'EUR', ?9, ?10, ?11, 1, 0,"
                              "   ?12, ?13, ?14, ?15, ?16, ?17, ?18)"),
                   "cannot prepare the list customer insert");
  static constexpr std::string_view kLevels[] = {"BRONZE", "SILVER", "GOLD", "PLATINUM", "DIAMOND"};
  for (int i = 0; i < kListCustomers; ++i) {
    const std::string id = std::to_string(50'000'000 + i);
    const int kind = percent(rng);
    std::optional<std::string> login;
    std::optional<std::string> purchase;
    std::optional<std::string> created;
    if (kind < 50) purchase = at(minutes(rng));
    if (kind < 80) login = at(minutes(rng));
    if (kind < 95) created = at(minutes(rng));
    const bool deleted = percent(rng) < 10;
    std::optional<storage::Bytes> identity;
    if (percent(rng) < 40) {
      identity.emplace();
      seal_text(keyring, key, "customer-buyer-identity", id,
                fmt::format(R"({{"user_id":"{}","name":"Client {}","email":"client{}@example.com","phone":"+1 555 {:04}"}})",
                            900'000 + i, i, i, i % 10'000),
                *identity);
    }
    std::optional<std::string> level;
    if (i % 3 != 0) level = std::string(kLevels[i % 5]);
    stmt.bind_all(kAccount, kShop, id, fmt::format("C\u2022\u2022\u2022 {}", i % 100), "c\u2022\u2022\u2022@e\u2022\u2022\u2022.com",
                  "+1 \u2022\u2022\u2022", level, std::int64_t{i % 2}, login, purchase, std::int64_t{i % 500},
                  std::string(R"({"tier":)") + std::to_string(i % 4) + "}", kFakeHash, created,
                  at(minutes(rng)), deleted ? std::optional<std::string>(at(0)) : std::nullopt, identity,
                  identity ? std::optional<std::int64_t>(1) : std::nullopt);
    if (!stmt.run()) die("cannot insert a list customer");
    stmt.reset();
  }
  // Cut into runs as the customer writer leaves them after a sync (the
  // order book's customers, written before, included).
  must(customers::rebalance_customer_list_runs(db, kAccount, kShop), "cannot cut the customer list");
  must(tx.commit(), "cannot commit the customers");
  auto count = must(db.prepare("SELECT COUNT(*) FROM customer_projections"
                               " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"),
                    "cannot count the customers");
  count.bind_all(kAccount, kShop);
  if (count.step().value_or(storage::StepResult::Done) != storage::StepResult::Row) die("cannot count the customers");
  out.live = count.row().integer(0);
  return out;
}

// Rows of every operations table the orders do not fill already, each
// column of a NOT NULL rule given a plain value of its type and the sort
// columns of the lists filled. Checks are off while they go in: the lists
// read the typed columns only.
void load_operations(storage::Database& db, std::mt19937_64& rng) {
  static constexpr std::string_view kTables[] = {"warehouse_projections", "logistic_profile_projections",
                                                 "box_projections",       "tax_profile_projections",
                                                 "vat_override_projections", "valuation_projections"};
  static constexpr std::string_view kSortTexts[] = {"title", "name", "label", "profile_type"};
  std::uniform_int_distribution<int> minutes(0, 360 * 24 * 60);
  must(db.exec("PRAGMA ignore_check_constraints = ON"), "cannot switch the checks off");
  auto tx = must(storage::Transaction::begin(db), "cannot begin the operations");
  for (std::size_t t = 0; t < std::size(kTables); ++t) {
    struct Column {
      std::string name;
      std::string type;
      bool not_null;
    };
    std::vector<Column> columns;
    {
      auto info = must(db.prepare("SELECT name, upper(type), \"notnull\", dflt_value IS NULL FROM pragma_table_info(?1)"),
                       "cannot read a table's columns");
      info.bind_all(kTables[t]);
      for (;;) {
        const auto step = must(info.step(), "cannot read a table's columns");
        if (step == storage::StepResult::Done) break;
        const std::string name(info.row().text(0));
        const bool sort_text = std::ranges::find(kSortTexts, name) != std::end(kSortTexts);
        const bool required = info.row().integer(2) != 0 && info.row().integer(3) != 0;
        if (name == "account_id" || name == "shop_id" || name == "id" || required || sort_text ||
            name == "remote_created_at" || name == "last_synced_at") {
          columns.push_back({name, std::string(info.row().text(1)), required});
        }
      }
    }
    // The statement's text is made from the table's own column names, read
    // from the schema above: no outside text reaches it.
    std::string sql = fmt::format("INSERT INTO {} (", kTables[t]);
    std::string params;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      sql += (c ? ", " : "") + columns[c].name;
      params += fmt::format("{}?{}", c ? ", " : "", c + 1);
    }
    sql += ") VALUES (" + params + ")";
    auto stmt = must(db.prepare(sql), "cannot prepare an operations insert");
    for (int i = 0; i < kOperationsRows; ++i) {
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const Column& col = columns[c];
        const int index = static_cast<int>(c + 1);
        if (col.name == "account_id") {
          stmt.bind(index, kAccount);
        } else if (col.name == "shop_id") {
          stmt.bind(index, kShop);
        } else if (col.name == "id") {
          stmt.bind(index, std::to_string(70'000'000 + static_cast<int>(t) * 100'000 + i));
        } else if (std::ranges::find(kSortTexts, col.name) != std::end(kSortTexts)) {
          stmt.bind(index, fmt::format("{} {}", kNouns[static_cast<std::size_t>(i) % std::size(kNouns)], i));
        } else if (col.name.ends_with("_id")) {
          // References are distinct per row: some tables keep them unique.
          stmt.bind(index, std::to_string(80'000'000 + i));
        } else if (col.name.ends_with("_at")) {
          stmt.bind(index, timestamp(kEpochMs + minutes(rng) * 60'000LL));
        } else if (col.name.ends_with("_json")) {
          stmt.bind(index, "[]");
        } else if (col.name == "payload_hash") {
          stmt.bind(index, kFakeHash);
        } else if (col.type.find("INT") != std::string::npos) {
          stmt.bind(index, std::int64_t{i % 2});
        } else if (col.type.find("REAL") != std::string::npos) {
          stmt.bind(index, 1.5);
        } else if (col.type.find("BLOB") != std::string::npos) {
          stmt.bind(index, storage::Bytes(64, 0x5A));
        } else if (col.name.ends_with("_decimal")) {
          stmt.bind(index, "12.5");
        } else {
          stmt.bind(index, "EUR");
        }
      }
      if (!stmt.run()) die(fmt::format("cannot insert into {}", kTables[t]));
      stmt.reset();
    }
  }
  must(tx.commit(), "cannot commit the operations");
  must(db.exec("PRAGMA ignore_check_constraints = OFF"), "cannot switch the checks on");
}

// Reads the whole file once, so that its pages are in the OS cache.
void load_into_os_cache(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot read the database file");
  std::vector<char> buffer(1 << 20);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// ---- The reads ------------------------------------------------------------------

using ReadResult = std::expected<std::string, sync::SyncErrorCode>;
using ReadFn = std::function<ReadResult(storage::Database&)>;

// A figure line: the worst p99 of its cases over the ways it takes (see the
// table at the top).
enum class FigureWays : std::uint8_t { WarmRead, Busy, All };

struct Figure {
  std::string_view name;
  FigureWays ways;
};

constexpr Figure kOrdersPageFigure{"orders_page_p99_ms", FigureWays::WarmRead};
constexpr Figure kOrdersPageBusyFigure{"orders_page_busy_p99_ms", FigureWays::Busy};
constexpr Figure kOrdersPage50Figure{"orders_page_50_p99_ms", FigureWays::WarmRead};
constexpr Figure kInboxFigure{"inbox_reads_p99_ms", FigureWays::WarmRead};
constexpr Figure kInboxBusyFigure{"inbox_reads_busy_p99_ms", FigureWays::Busy};
constexpr Figure kStreamFigure{"stream_audience_p99_ms", FigureWays::WarmRead};
constexpr Figure kCanonicalFigure{"canonical_documents_p99_ms", FigureWays::WarmRead};
constexpr Figure kAssistantSearchFigure{"assistant_search_p99_ms", FigureWays::WarmRead};
constexpr Figure kAssistantLastPageFigure{"assistant_full_last_page_p99_ms", FigureWays::WarmRead};
constexpr Figure kVendorOffersLastFigure{"vendor_offers_last_page_p99_ms", FigureWays::WarmRead};
constexpr Figure kAssistantFullFigure{"ai_mcp_activity_full_p99_ms", FigureWays::All};
constexpr Figure kAssistantSearchAllFigure{"ai_mcp_activity_search_p99_ms", FigureWays::All};
constexpr Figure kShopDataFigure{"shop_data_range_p99_ms", FigureWays::All};
constexpr Figure kReadsFigure{"reads_p99_ms", FigureWays::All};
// In the order they are printed; reads_p99_ms ends the run, printed last.
constexpr Figure kFigures[] = {kOrdersPageFigure,      kOrdersPageBusyFigure,     kOrdersPage50Figure,
                               kInboxFigure,           kInboxBusyFigure,          kStreamFigure,
                               kCanonicalFigure,       kAssistantSearchFigure,    kAssistantLastPageFigure,
                               kVendorOffersLastFigure, kAssistantFullFigure,     kAssistantSearchAllFigure,
                               kShopDataFigure,        kReadsFigure};

struct ReadCase {
  std::string name;
  ReadFn read;
  // Checks the first answer so a fast wrong answer cannot pass for a fast read.
  std::function<bool(const json::Value&)> check;
  // Runs before the case's calls, untimed: a shop setting the read depends on.
  std::function<void()> setup;
  // The figures the case counts in; none: reads_p99_ms alone.
  std::vector<Figure> figures;
  // The read leases its own connection from the pool, as its command does,
  // and leaves the one it is handed alone: its read alone is its warm call.
  bool own_connection = false;
};

std::optional<std::int64_t> integer_member(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  if (m == nullptr || !m->is_number()) return std::nullopt;
  return std::strtoll(std::string(m->number_text()).c_str(), nullptr, 10);
}

bool true_member(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  return m != nullptr && m->is_bool() && m->as_bool();
}

std::size_t array_size(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  return m != nullptr && m->is_array() ? m->as_array().size() : static_cast<std::size_t>(-1);
}

ReadFn products_read(std::uint32_t limit, std::uint32_t offset) {
  return [=](storage::Database& db) {
    const auto bounds = catalog::product_page_bounds(limit, offset);
    if (!bounds) return ReadResult(std::unexpected(bounds.error()));
    return catalog::read_local_products(db, kAccount, kShop, *bounds);
  };
}

ReadFn detail_read(std::string id) {
  return [id = std::move(id)](storage::Database& db) {
    return catalog::read_local_product_detail(db, kAccount, kShop, id);
  };
}

ReadFn categories_read() {
  return [](storage::Database& db) { return catalog::read_local_categories(db, kAccount, kShop); };
}

ReadFn vendors_read() {
  return [](storage::Database& db) { return catalog::read_local_vendors(db, kAccount, kShop); };
}

ReadFn workspace_read(std::string id) {
  return [id = std::move(id)](storage::Database& db) {
    return catalog::read_local_product_workspace(db, kAccount, kShop, id);
  };
}

ReadFn vendor_offers_read(std::uint32_t limit, std::uint32_t offset) {
  return [=](storage::Database& db) {
    const auto bounds = catalog::product_page_bounds(limit, offset);
    if (!bounds) return ReadResult(std::unexpected(bounds.error()));
    return catalog::read_local_product_vendor_offers(db, kAccount, kShop, bounds->limit, bounds->offset);
  };
}

ReadFn data_range_read(std::string id, std::string from, std::string to, std::uint32_t offset) {
  return [id = std::move(id), from = std::move(from), to = std::move(to), offset](storage::Database& db) {
    const auto window =
        catalog::product_data_window(from, to, catalog::kMaxProductDataPageLimit, offset);
    if (!window) return ReadResult(std::unexpected(window.error()));
    return catalog::read_local_product_data_range(db, kAccount, kShop, id, *window);
  };
}

// What local_product_media runs once its command holds the connection: the
// key comes from the keyring on every call, as it does there.
ReadFn media_read(const storage::PayloadKeyring& keyring, std::string id) {
  return [&keyring, id = std::move(id)](storage::Database& db) {
    return catalog::read_product_media_copy(db, keyring, kAccount, kShop, id);
  };
}

ReadFn content_read(content::ContentKind kind, std::uint32_t limit, std::uint32_t offset) {
  return [=](storage::Database& db) {
    const auto bounds = content::content_page_bounds(limit, offset);
    if (!bounds) return ReadResult(std::unexpected(bounds.error()));
    return content::read_local_content(db, kAccount, kShop, kind, *bounds);
  };
}

// What local_orders runs once its command holds the shop's lock and the
// connection: the page in one snapshot, its sealed parts opened with the key
// loaded from the keyring on every call (the shop mirrors buyer
// identities), and the answer's text.
ReadFn orders_read(const storage::PayloadKeyring& keyring, std::uint32_t limit, std::uint32_t offset,
                   bool include_open) {
  return [&keyring, limit, offset, include_open](storage::Database& db) -> ReadResult {
    auto page = orders::read_local_orders_page(db, kAccount, kShop, limit, offset, include_open);
    if (!page) return std::unexpected(page.error());
    orders::open_order_sensitive_payload(keyring, kAccount, kShop, true, page->items);
    return orders::write_local_orders_page(*page);
  };
}

// What local_customers runs once its command holds the shop's lock, the
// connection and the shop's preferences: the page in one snapshot, the
// identities opened (the key loaded from the keyring on every call) when
// the mirror is on, and the answer's text.
ReadFn customers_read(const storage::PayloadKeyring& keyring, std::uint32_t limit, std::uint32_t offset,
                      bool mirror) {
  return [&keyring, limit, offset, mirror](storage::Database& db) -> ReadResult {
    auto page = customers::read_local_customers_page(db, kAccount, kShop, limit, offset);
    if (!page) return std::unexpected(page.error());
    customers::attach_customer_identities(keyring, kAccount, kShop, mirror, page->items);
    return customers::write_local_customers_page(*page);
  };
}

ReadFn operations_read(logistics::OperationsKind kind, std::uint32_t limit, std::uint32_t offset) {
  return [=](storage::Database& db) {
    return logistics::read_local_operations(db, kAccount, kShop, kind, limit, offset);
  };
}

// What local_canonical_documents runs once its command holds the
// connection: the key comes from the keyring on every call, as it does there.
ReadFn canonical_documents_read(const storage::PayloadKeyring& keyring, std::uint32_t limit,
                                std::uint32_t offset) {
  return [&keyring, limit, offset](storage::Database& db) {
    auto key = storage::load_payload_key(keyring, kAccount);
    const storage::PayloadKey* key_pointer = key && *key ? &**key : nullptr;
    return content::read_canonical_documents(db, keyring, key_pointer, kAccount, kShop, kCanonicalResource,
                                             limit, offset);
  };
}

// The query part of local_canonical_documents alone: the guards, the count
// and the page of sealed rows, nothing opened. Beside the whole read, it
// tells how much of a page is the query and how much the opening.
ReadFn canonical_records_query(std::uint32_t limit, std::uint32_t offset) {
  return [=](storage::Database& db) -> ReadResult {
    auto page = storage::load_canonical_record_page(db, kAccount, kShop, kCanonicalResource, limit, offset);
    if (!page) return std::unexpected(page.error());
    return fmt::format(R"({{"total":{},"rows":{}}})", page->total, page->rows.size());
  };
}

struct Stats {
  double p50 = 0;
  double p99 = 0;
};

Stats stats_of(std::vector<double> ms) {
  std::ranges::sort(ms);
  const auto rank = [&](double q) {
    const std::size_t i = static_cast<std::size_t>(q * static_cast<double>(ms.size()) + 0.999999);
    return ms[std::min(ms.size(), std::max<std::size_t>(i, 1)) - 1];
  };
  return {rank(0.50), rank(0.99)};
}

enum class Way : std::uint8_t { Cold, Warm, ReadAlone };

// One call as a command makes it (Warm: a pooled connection; Cold: a new
// connection, closed after), or with ReadAlone the read on `open` only.
double timed_call(const BenchDatabase& database, storage::Database* open, const ReadCase& c, bool check,
                  Way way) {
  const auto start = Clock::now();
  std::string answer;
  if (open != nullptr) {
    answer = must(c.read(*open), fmt::format("{} failed", c.name));
  } else if (way == Way::Warm) {
    sync::LocalCommandScope scope = database.enter();
    answer = must(c.read(scope.database()), fmt::format("{} failed", c.name));
  } else {
    storage::AccountStore store = database.open();
    answer = must(c.read(store.database()), fmt::format("{} failed", c.name));
  }
  const double ms = ms_since(start);
  if (check) {
    const auto parsed = json::parse(answer);
    if (!parsed || !c.check(*parsed)) {
      die(fmt::format("{} answered something unexpected: {:.300}", c.name, answer));
    }
  }
  return ms;
}

// At most `samples` calls; with a budget, no more calls once it is spent
// and `min_samples` have been made.
Stats measure(const BenchDatabase& database, const ReadCase& c, int samples, Way way, double budget_ms = 0,
              int min_samples = 0) {
  if (c.setup) c.setup();
  const auto started = Clock::now();
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(samples));
  const std::filesystem::path file = database.file();
  std::optional<storage::AccountStore> store;
  if (way == Way::ReadAlone) {
    store.emplace(database.open());
    must(c.read(store->database()), fmt::format("{} failed", c.name));  // statements prepared
  }
  for (int i = 0; i < samples; ++i) {
    if (budget_ms > 0 && i >= min_samples && ms_since(started) > budget_ms) break;
    if (way == Way::Cold) evict_from_os_cache(file);
    ms.push_back(timed_call(database, store ? &store->database() : nullptr, c, i == 0, way));
  }
  return stats_of(std::move(ms));
}

// ---- Opening documents ------------------------------------------------------------

// Opens each large page as local_page_document does once it holds the sealed
// row: the page is projected (the envelope opened, the JSON parsed, the
// page's members read) and written as the answer's document. The row's read
// is timed apart, as the command gives its connection back before opening.
void measure_document_opening(const BenchDatabase& database, const storage::PayloadKeyring& keyring,
                              const ContentShop& content) {
  storage::AccountStore store = database.open();
  const storage::PayloadKey key = account_key(keyring);
  for (std::size_t d = 0; d < std::size(kDocumentMiB); ++d) {
    const std::string id = document_page_id(kDocumentMiB[d]);
    const double mib = static_cast<double>(content.document_bytes[d]) / (1024.0 * 1024.0);
    std::vector<double> row_ms;
    std::vector<double> open_ms;
    std::vector<double> project_ms;
    for (int i = 0; i < kDocumentSamples; ++i) {
      auto start = Clock::now();
      auto row = must(storage::load_canonical_record(store.database(), kAccount, kShop, "pages", id),
                      "cannot read a page row");
      if (!row) die("a large page is not in the mirror");
      row_ms.push_back(ms_since(start));

      // The generic opener alone: open, parse, check. Its value goes before
      // the projection, which the command runs without it.
      {
        start = Clock::now();
        const content::CanonicalDocument opened = content::open_canonical_document(
            keyring, &key, kAccount, kShop, "pages", content::kCanonicalKeyVersion, *row);
        open_ms.push_back(ms_since(start));
        if (opened.outcome != content::CanonicalOutcome::Opened) die("a large page does not open");
      }

      // As the command does it: the row handed to the projection (which
      // drops its envelope once opened), and what a large document freed
      // given back after the answer.
      start = Clock::now();
      const bool large = row->payload_envelope.size() > content::kLargeDocumentBytes;
      std::optional<content::EditorDocument<content::PageDocument>> page =
          content::project_page_document(keyring, &key, kAccount, kShop, std::move(*row));
      row.reset();
      if (!page->document) die("a large page is not ready");
      json::Writer w;
      content::write_page_document(w, *page->document);
      const std::string answer = w.take();
      page.reset();
      if (large) core::release_freed_memory();
      project_ms.push_back(ms_since(start));
      if (answer.size() < content.document_bytes[d] / 2) die("a large page answered too little");
    }
    const Stats row = stats_of(row_ms);
    const Stats open = stats_of(open_ms);
    const Stats project = stats_of(project_ms);
    std::fprintf(stdout,
                 "page document %.1f MiB: row read p50 %.2f ms | opener p50 %.2f ms (%.0f MiB/s) |"
                 " local_page_document's projection and answer p50 %.2f p99 %.2f ms (%.0f MiB/s)\n",
                 mib, row.p50, open.p50, mib / (open.p50 / 1000.0), project.p50, project.p99,
                 mib / (project.p50 / 1000.0));
  }
}

// ---- The writer -------------------------------------------------------------------

// The newest update time of the shop's products, in ms.
std::int64_t newest_product_update_ms(storage::Database& db) {
  auto stmt = must(db.prepare("SELECT MAX(remote_updated_at) FROM product_projections"
                              " WHERE account_id = ?1 AND shop_id = ?2"),
                   "cannot read the newest product update");
  stmt.bind_all(kAccount, kShop);
  if (stmt.step().value_or(storage::StepResult::Done) != storage::StepResult::Row) {
    die("cannot read the newest product update");
  }
  const std::string text(stmt.row().text(0));
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms) != 7) {
    die(fmt::format("a product's update time is not a timestamp: {}", text));
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(::timegm(&tm)) * 1000 + ms;
}

// Writes pages of 100 products on its own connection until stopped, with the
// products page's projection writer (each product's raw record and
// projection row), one transaction per page, as a sync run's page loop does.
class Writer {
 public:
  // Tombstones are sent again as tombstones, so the number of live products
  // stays what it was; the large product is left alone, so the page
  // measured for it stays the one holding it.
  Writer(const BenchDatabase& database, const Shop& shop) : database_(database), shop_(shop) {}

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::uint64_t pages() const { return pages_; }
  Stats page_stats() const { return stats_of(page_ms_); }

 private:
  void run() {
    storage::AccountStore store = database_.open();
    storage::Database& db = store.database();
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> pick(0, kProducts - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    // The products' updates as a later sync sends them: past every stored
    // one, those an earlier run's writer left in a kept shop included, so
    // each row written replaces the stored row.
    std::int64_t clock_ms =
        std::max<std::int64_t>(kEpochMs + 366LL * 24 * 3600 * 1000, newest_product_update_ms(db) + 1);
    const catalog::ProjectionScope scope{kAccount, kShop, "sync_writer"};
    std::vector<catalog::ProductProjection> rows(kWriterPageRecords);
    while (!stop_) {
      for (catalog::ProductProjection& row : rows) {
        int i = pick(rng);
        while (i == shop_.giant) i = pick(rng);
        row.id = product_id(i);
        // One product in five comes back retitled, which moves it in the
        // title index under the readers; never past the large product, so
        // the page measured for it keeps holding it.
        row.title = shop_.titles[i];
        if (percent(rng) < 20) {
          std::string fresh = product_title(rng);
          if (lists_before(fresh, row.id) == lists_before(shop_.titles[i], row.id)) {
            row.title = std::move(fresh);
          }
        }
        row.sku = fmt::format("SKU-{}", i);
        row.category = category_id(i % kCategories);
        row.product_type = "physical";
        row.state = "active";
        row.price = 13.5;
        row.currency = "EUR";
        row.stock = 4;
        row.variants = 3;
        row.remote_updated_at = timestamp(clock_ms++);
        row.deleted_at.reset();
        if (shop_.deleted[i]) row.deleted_at = row.remote_updated_at;
        row.payload_json = product_detail(row.id, row.title, i);
        row.raw_payload_json =
            fmt::format(R"({{"id":"{}","price":13.5,"stock":4,"title":"{}"}})", row.id, row.title);
        row.payload_hash = std::string(kFakeHash);
      }
      const auto start = Clock::now();
      auto tx = must(storage::Transaction::begin(db), "the writer cannot begin");
      must(catalog::write_product_projections(db, scope, rows), "the writer cannot write a page");
      must(tx.commit(), "the writer cannot commit");
      page_ms_.push_back(ms_since(start));
      ++pages_;
    }
  }

  // Whether a product with this title and id comes before the large one in
  // the list (title without regard to ASCII case, then id).
  bool lists_before(const std::string& title, const std::string& id) const {
    const std::string& giant_title = shop_.titles[static_cast<std::size_t>(shop_.giant)];
    const auto lower = [](std::string text) {
      for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return text;
    };
    const std::string a = lower(title);
    const std::string b = lower(giant_title);
    return a != b ? a < b : id < shop_.giant_product;
  }

  const BenchDatabase& database_;
  const Shop& shop_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> pages_{0};
  std::vector<double> page_ms_;  // the writer thread's own until joined
};

// ---- The shop's assistant connections ------------------------------------------------

// What the assistant (MCP) screen reads: 40 connections, 200,000 request
// logs made over the 29 days before the reads' clock (in time order, spread
// evenly over the connections, one in ten an error, each kept by the
// platform for 30 days after it was made), and a year of daily statistics
// for every connection. The activity pages are read under each retention a
// merchant can choose that shows logs: a day, 30 days, and until removed.
constexpr int kAssistantConnections = 40;
constexpr int kAssistantLogs = 200'000;
constexpr std::int64_t kAssistantLogDays = 29;
constexpr int kAssistantStatDays = 365;
constexpr int kAssistantErrorEvery = 10;
constexpr std::int64_t kAssistantPlatformKeepDays = 30;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// The most a page may hold.
constexpr std::uint32_t kAssistantPageLimit = communications::kAiMcpMaxLimit;
// Windows of at most this many rows count in reads_p99_ms; a larger one (the
// whole log) has its own figure, its exact total counting every row.
constexpr std::int64_t kAssistantCountedWindow = 20'000;
// The instant the reads measure the log windows from: 18:00:00.500 UTC, a
// year after the shop's other records, so today already holds 18 hours of
// logs and the half second shows the cut to the second.
constexpr std::int64_t kAssistantNowMs = (kEpochMs / kDayMs + 380) * kDayMs + 18 * 3'600'000LL + 500;
constexpr time::Instant kAssistantNow{kAssistantNowMs / 1000,
                                      static_cast<std::uint32_t>(kAssistantNowMs % 1000) * 1'000'000U};
// The connection whose agent's name the search finds: only its logs carry a
// non-ASCII capital, which SQLite's lower() would not fold.
constexpr int kAssistantSearchedConnection = 0;
constexpr std::string_view kAssistantSearch = "  ÄRZTE ";
constexpr int kAssistantFilteredConnection = 7;

std::string assistant_connection_id(int index) { return std::to_string(880'000 + index); }

struct AssistantLog {
  std::int64_t created_ms = 0;
  int connection = 0;
  bool error = false;
};

struct AssistantShop {
  std::vector<AssistantLog> logs;  // in the order they were made
  std::string today;               // the clock's day, "YYYY-MM-DD"
};

std::string day_text(std::int64_t unix_ms) { return timestamp(unix_ms).substr(0, 10); }

AssistantShop load_assistant(storage::Database& db) {
  AssistantShop shop;
  // Its own generator, so the records written before keep their values.
  std::mt19937_64 rng(26);
  std::uniform_int_distribution<int> percent(0, 99);
  const std::int64_t today_ms = kAssistantNowMs / kDayMs * kDayMs;
  shop.today = day_text(today_ms);
  const std::string synced = timestamp(kAssistantNowMs - 600'000);
  auto tx = must(storage::Transaction::begin(db), "cannot begin the assistant records");
  for (int k = 0; k < kAssistantConnections; ++k) {
    const bool searched = k == kAssistantSearchedConnection;
    const std::string last = timestamp(kAssistantNowMs - (k + 1) * 60'000LL);
    run_sql(db,
            "INSERT INTO mcp_connection_projections (account_id, shop_id, id, agent_slug, agent_name, auth_method,"
            "   connection_status, is_verified, scopes_json, scope_count, approved_at, last_request_at,"
            "   last_used_at, payload_hash, remote_created_at, remote_updated_at, last_synced_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, '[\"orders:read\",\"products:read\",\"products:write\"]', 3,"
            "   ?8, ?9, ?9, ?10, ?8, ?9, ?11)",
            kAccount, kShop, assistant_connection_id(k),
            searched ? std::string("aerzte-bot") : fmt::format("agent-{}", k),
            searched ? std::string("Ärzte-Bot") : fmt::format("{} assistant {}", kAdjectives[k], k),
            k % 3 == 0 ? "token" : "oauth", k % 10 == 9 ? "revoked" : "active",
            timestamp(kAssistantNowMs - 200 * kDayMs), last, kFakeHash, synced);
  }

  {
    std::uniform_int_distribution<std::int64_t> made(kAssistantNowMs - kAssistantLogDays * kDayMs,
                                                     kAssistantNowMs - 1'000);
    std::uniform_int_distribution<int> connection(0, kAssistantConnections - 1);
    std::vector<std::int64_t> times(kAssistantLogs);
    for (std::int64_t& t : times) t = made(rng);
    std::ranges::sort(times);
    struct Tool {
      std::string_view name;
      std::string_view method;
      bool write;
    };
    static constexpr Tool kTools[] = {
        {"list_orders", "tools/call", false},    {"get_order", "tools/call", false},
        {"list_products", "tools/call", false},  {"search_products", "tools/call", false},
        {"get_customer", "tools/call", false},   {"update_stock", "tools/call", true},
        {"update_product", "tools/call", true},  {"create_discount", "tools/call", true},
        {"tools", "tools/list", false},          {"shop_settings", "resources/read", false}};
    static constexpr std::int64_t kErrorCodes[] = {403, 429, 500};
    std::uniform_int_distribution<std::size_t> tool(0, std::size(kTools) - 1);
    std::uniform_int_distribution<int> duration(5, 2'000);
    auto stmt = must(db.prepare("INSERT INTO mcp_request_log_projections (account_id, shop_id, id, connection_id,"
                                "   agent_slug, agent_name, auth_method, mcp_method, tool_name, operation, risk,"
                                "   status_code, is_success, duration_ms, payload_hash, remote_created_at,"
                                "   remote_updated_at, retention_expires_at, last_synced_at)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16,"
                                "   ?16, ?17, ?18)"),
                     "cannot prepare the request log insert");
    shop.logs.reserve(kAssistantLogs);
    for (int i = 0; i < kAssistantLogs; ++i) {
      const AssistantLog log{times[static_cast<std::size_t>(i)], connection(rng), i % kAssistantErrorEvery == 3};
      const bool searched = log.connection == kAssistantSearchedConnection;
      const Tool& t = kTools[tool(rng)];
      stmt.bind_all(kAccount, kShop, std::to_string(90'000'000 + i), assistant_connection_id(log.connection),
                    searched ? std::string("aerzte-bot") : fmt::format("agent-{}", log.connection),
                    searched ? std::string("Ärzte-Bot")
                             : fmt::format("{} assistant {}", kAdjectives[log.connection], log.connection),
                    log.connection % 3 == 0 ? "token" : "oauth", t.method, t.name, t.write ? "write" : "read",
                    t.write ? (percent(rng) < 30 ? "high" : "medium") : "low",
                    log.error ? kErrorCodes[static_cast<std::size_t>(i / kAssistantErrorEvery) % 3] : 200,
                    std::int64_t{log.error ? 0 : 1},
                    percent(rng) == 0 ? std::nullopt : std::optional<std::int64_t>(duration(rng)), kFakeHash,
                    timestamp(log.created_ms), timestamp(log.created_ms + kAssistantPlatformKeepDays * kDayMs),
                    synced);
      if (!stmt.run()) die("cannot insert a request log");
      stmt.reset();
      shop.logs.push_back(log);
    }
  }

  {
    std::uniform_int_distribution<int> requests(0, 400);
    auto stmt = must(db.prepare("INSERT INTO mcp_request_daily_stat_projections (account_id, shop_id, id,"
                                "   connection_id, agent_slug, stat_date, total_count, success_count, error_count,"
                                "   read_count, write_count, payload_hash, remote_updated_at, last_synced_at)"
                                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"),
                     "cannot prepare the daily statistics insert");
    for (int k = 0; k < kAssistantConnections; ++k) {
      for (int d = 0; d < kAssistantStatDays; ++d) {
        const std::int64_t total = requests(rng);
        const std::int64_t errors = total / kAssistantErrorEvery;
        const std::int64_t reads = total * 7 / 10;
        stmt.bind_all(kAccount, kShop, std::to_string(91'000'000 + k * kAssistantStatDays + d),
                      assistant_connection_id(k),
                      k == kAssistantSearchedConnection ? std::string("aerzte-bot") : fmt::format("agent-{}", k),
                      day_text(today_ms - d * kDayMs), total, total - errors, errors, reads, total - reads,
                      kFakeHash,
                      // A day's figures are last updated just after it ends; today's by the last sync.
                      timestamp(std::min(today_ms - (d - 1) * kDayMs + 300'000, kAssistantNowMs - 600'000)),
                      synced);
        if (!stmt.run()) die("cannot insert a daily statistic");
        stmt.reset();
      }
    }
  }
  for (const std::string_view resource : {"mcp-connections", "mcp-request-logs", "mcp-request-daily-stats"}) {
    run_sql(db,
            "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at) VALUES (?1, ?2, ?3, ?4)"
            " ON CONFLICT (account_id, shop_id, resource) DO UPDATE SET last_success_at = excluded.last_success_at",
            kAccount, kShop, resource, synced);
  }
  run_sql(db, "INSERT OR IGNORE INTO sync_preferences (account_id, shop_id) VALUES (?1, ?2)", kAccount, kShop);
  must(tx.commit(), "cannot commit the assistant records");
  if (!db.exec("PRAGMA wal_checkpoint(TRUNCATE)")) die("cannot checkpoint");
  return shop;
}

// The retention a case reads under, written straight into the preference:
// changing it as the application does would also prune the logs the next
// setting shows.
void set_assistant_retention(const BenchDatabase& database, std::int64_t hours) {
  storage::AccountStore store = database.open();
  run_sql(store.database(),
          "UPDATE sync_preferences SET mcp_log_retention_hours = ?1 WHERE account_id = ?2 AND shop_id = ?3", hours,
          kAccount, kShop);
}

// What local_ai_mcp_workspace runs once its command holds the shop's lock
// and the connection, at the bench's clock.
ReadFn assistant_read(sync::LocalAiMcpRequest request) {
  return [request = std::move(request)](storage::Database& db) -> ReadResult {
    const auto section = communications::parse_ai_mcp_section(request.section);
    if (!section) return std::unexpected(section.error());
    return communications::read_ai_mcp_workspace(db, request, kAccount, kShop, *section, kAssistantNow);
  };
}

std::optional<std::string> text_member(const json::Value& v, std::string_view name) {
  const json::Value* m = v.find(name);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return std::string(m->as_string());
}

// A page of `total` rows at `offset`: the total as the digits the answer
// carries, every fetched row opened.
std::function<bool(const json::Value&)> assistant_page_check(std::int64_t total, std::uint32_t offset) {
  const auto expected = static_cast<std::size_t>(std::clamp<std::int64_t>(total - offset, 0, kAssistantPageLimit));
  return [total, expected](const json::Value& v) {
    return text_member(v, "total") == std::to_string(total) && text_member(v, "unopened") == "0" &&
           array_size(v, "items") == expected;
  };
}

// The activity filters of the cases.
struct AssistantFilter {
  std::string_view label;
  bool errors = false;
  bool one_connection = false;
  bool one_day = false;
  bool search = false;
};

// The logs a filter selects under a retention, counted from the logs as
// written: a log is inside a window of N hours when it was made at or after
// the clock's second less N hours (each is kept by the platform past the
// clock), and on the day when it was made that day.
std::int64_t assistant_window(const AssistantShop& shop, std::int64_t retention_hours, const AssistantFilter& f) {
  if (retention_hours == 0) return 0;
  const std::int64_t second_ms = kAssistantNowMs / 1000 * 1000;
  const std::int64_t from_ms =
      retention_hours < 0 ? std::numeric_limits<std::int64_t>::min() : second_ms - retention_hours * 3'600'000;
  const std::int64_t today_ms = kAssistantNowMs / kDayMs * kDayMs;
  return std::ranges::count_if(shop.logs, [&](const AssistantLog& log) {
    return log.created_ms >= from_ms && (!f.errors || log.error) &&
           (!f.one_connection || log.connection == kAssistantFilteredConnection) &&
           (!f.one_day || (log.created_ms >= today_ms && log.created_ms < today_ms + kDayMs)) &&
           (!f.search || log.connection == kAssistantSearchedConnection);
  });
}

// A window of more than kAssistantCountedWindow rows counts in the full
// log's figure; the last page of every row at 720 hours in its own besides.
std::vector<Figure> assistant_figures(std::int64_t total, bool every_row_last_page) {
  std::vector<Figure> figures;
  if (total > kAssistantCountedWindow) figures.push_back(kAssistantFullFigure);
  if (every_row_last_page) figures.push_back(kAssistantLastPageFigure);
  return figures;
}

void add_assistant_cases(std::vector<ReadCase>& cases, const BenchDatabase& database, const AssistantShop& shop) {
  const auto request = [](std::string_view section, std::uint32_t offset) {
    sync::LocalAiMcpRequest r;
    r.expected_account_id = std::string(kAccount);
    r.shop_id = std::string(kShop);
    r.section = std::string(section);
    r.limit = kAssistantPageLimit;
    r.offset = offset;
    return r;
  };
  const auto last_page = [](std::int64_t total) {
    return static_cast<std::uint32_t>(total > 0 ? (total - 1) / kAssistantPageLimit * kAssistantPageLimit : 0);
  };
  static constexpr AssistantFilter kFilters[] = {
      {"unfiltered"}, {"errors", true}, {"one connection", false, true}, {"one day", false, false, true}};
  for (const std::int64_t retention : {24, 720, -1}) {
    const auto setup = [&database, retention] { set_assistant_retention(database, retention); };
    for (const AssistantFilter& f : kFilters) {
      const std::int64_t total = assistant_window(shop, retention, f);
      std::vector<std::pair<std::string_view, std::uint32_t>> offsets{{"first", 0U}};
      if (total > 100'000) offsets.emplace_back("deep", 100'000U);
      if (last_page(total) > 0) offsets.emplace_back("last", last_page(total));
      for (const auto& [label, offset] : offsets) {
        sync::LocalAiMcpRequest r = request("activity", offset);
        if (f.errors) r.result_filter = "error";
        if (f.one_connection) r.connection_id = assistant_connection_id(kAssistantFilteredConnection);
        if (f.one_day) {
          r.date_from = shop.today;
          r.date_to = shop.today;
        }
        cases.push_back({fmt::format("local_ai_mcp_workspace activity retention {} {} ({} rows) offset {} ({})",
                                     retention, f.label, total, offset, label),
                         assistant_read(std::move(r)), assistant_page_check(total, offset), setup,
                         assistant_figures(total, retention == 720 && !f.errors && !f.one_connection &&
                                                      !f.one_day && label == "last")});
      }
    }
    if (retention == 720) continue;
    const std::int64_t found = assistant_window(shop, retention, {"search", false, false, false, true});
    sync::LocalAiMcpRequest r = request("activity", 0);
    r.search = std::string(kAssistantSearch);
    cases.push_back({fmt::format("local_ai_mcp_workspace activity retention {} search ({} of {} rows)", retention,
                                 found, assistant_window(shop, retention, {"unfiltered"})),
                     assistant_read(std::move(r)), assistant_page_check(found, 0), setup,
                     {kAssistantSearchFigure, kAssistantSearchAllFigure}});
  }

  cases.push_back({"local_ai_mcp_workspace connections", assistant_read(request("connections", 0)),
                   assistant_page_check(kAssistantConnections, 0)});
  constexpr std::int64_t kStats = std::int64_t{kAssistantConnections} * kAssistantStatDays;
  for (const auto& [label, offset] : {std::pair{"first", 0U},
                                      std::pair{"middle", static_cast<std::uint32_t>(kStats / 2)},
                                      std::pair{"last", last_page(kStats)}}) {
    cases.push_back({fmt::format("local_ai_mcp_workspace daily-stats ({} rows) offset {} ({})", kStats, offset,
                                 label),
                     assistant_read(request("daily-stats", offset)), assistant_page_check(kStats, offset)});
  }
  {
    sync::LocalAiMcpRequest r = request("daily-stats", 0);
    r.connection_id = assistant_connection_id(kAssistantFilteredConnection);
    cases.push_back({fmt::format("local_ai_mcp_workspace daily-stats one connection ({} rows)", kAssistantStatDays),
                     assistant_read(std::move(r)), assistant_page_check(kAssistantStatDays, 0)});
  }
  {
    constexpr int kDays = 30;
    sync::LocalAiMcpRequest r = request("daily-stats", 0);
    r.date_from = day_text(kAssistantNowMs / kDayMs * kDayMs - (kDays - 1) * kDayMs);
    r.date_to = shop.today;
    cases.push_back({fmt::format("local_ai_mcp_workspace daily-stats {} days ({} rows)", kDays,
                                 kDays * kAssistantConnections),
                     assistant_read(std::move(r)), assistant_page_check(kDays * kAssistantConnections, 0)});
  }
}

// ---- Query plans ----------------------------------------------------------------

int collect_statement(unsigned kind, void* context, void* statement, void*) {
  if (kind == SQLITE_TRACE_STMT) {
    auto& texts = *static_cast<std::set<std::string>*>(context);
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) texts.insert(sql);
  }
  return 0;
}

// Runs every read once, records the statements they prepared, and prints the
// plan SQLite chooses for each.
// ---- The shop's incentives ------------------------------------------------------

// What the incentive screens read: 100,000 incentives over the seven kinds,
// one in twenty tombstoned. The discount codes and coupons carry sealed
// codes and the lotteries sealed canonical records, so every page opens
// what its command opens.
struct IncentiveCount {
  incentives::IncentiveKind kind;
  int rows;
};
constexpr IncentiveCount kIncentiveCounts[] = {
    {incentives::IncentiveKind::DiscountCodes, 50'000}, {incentives::IncentiveKind::Coupons, 20'000},
    {incentives::IncentiveKind::Offers, 10'000},        {incentives::IncentiveKind::Cashbacks, 8'000},
    {incentives::IncentiveKind::Lotteries, 5'000},      {incentives::IncentiveKind::GiftCardTypes, 5'000},
    {incentives::IncentiveKind::Campaigns, 2'000}};
constexpr int kIncentiveTombstoneEvery = 20;

std::string incentive_id(incentives::IncentiveKind kind, int index) {
  return std::to_string(40'000'000 + static_cast<int>(kind) * 1'000'000 + index);
}

std::string incentive_code_plaintext(const std::string& code) {
  std::string out = "quorvane.desktop.incentive-sensitive.v1";
  out.push_back('\0');
  out.push_back('\1');
  const auto n = static_cast<std::uint32_t>(code.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xff));
  out += code;
  out.push_back('\0');
  return out;
}

// The live rows of each kind, by kind index.
using IncentiveLive = std::array<std::int64_t, incentives::kIncentiveKindCount>;

IncentiveLive load_incentives(storage::Database& db, const storage::PayloadKeyring& keyring) {
  IncentiveLive live{};
  std::mt19937_64 rng(2710);
  const storage::PayloadKey key = account_key(keyring);
  auto tx = must(storage::Transaction::begin(db), "cannot begin the incentive records");
  for (const IncentiveCount& count : kIncentiveCounts) {
    const std::string table(incentives::incentive_query_spec(count.kind).table);
    const std::string_view kind_text = incentives::incentive_kind_text(count.kind);
    const bool sealed = count.kind == incentives::IncentiveKind::DiscountCodes ||
                        count.kind == incentives::IncentiveKind::Coupons;
    const bool dated = static_cast<int>(count.kind) <= static_cast<int>(incentives::IncentiveKind::Cashbacks);
    const std::string_view label = count.kind == incentives::IncentiveKind::Campaigns ? "name" : "title";
    // Every other required column takes its type's plain value.
    std::string columns = "account_id, shop_id, id, remote_updated_at, deleted_at";
    std::string values = "?1, ?2, ?3, ?4, ?5";
    if (dated) columns += ", starts_at", values += ", ?6";
    if (count.kind >= incentives::IncentiveKind::Lotteries) columns += ", " + std::string(label), values += ", ?6";
    if (sealed) columns += ", secure_payload, secure_key_version", values += ", ?7, ?8";
    {
      auto info = must(db.prepare("SELECT name, type FROM pragma_table_info('" + table +
                                  "') WHERE \"notnull\" = 1 AND dflt_value IS NULL"),
                       "cannot read a table's columns");
      for (;;) {
        const auto step = must(info.step(), "cannot read a table's columns");
        if (step == storage::StepResult::Done) break;
        const std::string name(info.row().text(0));
        if (columns.find(name) != std::string::npos) continue;
        columns += ", " + name;
        if (name == "payload_hash") {
          values += ", '" + std::string(kFakeHash) + "'";
        } else if (name == "currency") {
          values += ", 'EUR'";
        } else if (name == "color") {
          values += ", 'red'";
        } else if (info.row().text(1) == "INTEGER") {
          values += ", 1";
        } else {
          values += ", '5'";
        }
      }
    }
    const std::string sql = "INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")";
    for (int i = 0; i < count.rows; ++i) {
      const std::string id = incentive_id(count.kind, i);
      const bool tombstone = i % kIncentiveTombstoneEvery == 7;
      const std::string updated = timestamp(kEpochMs + static_cast<std::int64_t>(rng() % 300) * kDayMs);
      // One in fifty without a start, the rest over three years.
      const std::optional<std::string> starts =
          rng() % 50 == 0 ? std::nullopt
                          : std::optional<std::string>(timestamp(kEpochMs - static_cast<std::int64_t>(rng() % 1100) * kDayMs));
      const std::string title = fmt::format("{} {} {}", kAdjectives[rng() % std::size(kAdjectives)],
                                            kNouns[rng() % std::size(kNouns)], i);
      const std::optional<std::string> deleted = tombstone ? std::optional<std::string>(kTombstoneAt) : std::nullopt;
      std::optional<storage::Bytes> envelope;
      if (sealed && !tombstone) {
        const storage::SealContext context{std::string(kAccount), std::string(kShop), std::string(kind_text), id, 1};
        const storage::SealedPayload payload = must(
            storage::seal_payload(keyring, key, context, crypto::as_bytes(incentive_code_plaintext("CODE" + id))),
            "cannot seal a code");
        envelope = storage::Bytes(payload);
      }
      auto stmt = must(db.prepare_cached(sql), "cannot prepare an incentive row");
      stmt.bind(1, kAccount).bind(2, kShop).bind(3, id).bind(4, updated).bind(5, deleted);
      if (dated) stmt.bind(6, starts);
      if (count.kind >= incentives::IncentiveKind::Lotteries) stmt.bind(6, title);
      if (sealed) {
        stmt.bind(7, envelope);
        if (envelope) {
          stmt.bind(8, std::int64_t{1});
        } else {
          stmt.bind(8, storage::Null{});
        }
      }
      must(stmt.run(), "cannot write an incentive row");
      if (count.kind == incentives::IncentiveKind::Lotteries) {
        const std::string record = fmt::format(
            R"({{"amount":"10.50","bronze_club":false,"card_type_id":null,"chance":"12.5","color":"red",)"
            R"("currency":"EUR","deleted_at":{},"description":null,"diamond_club":false,"discount":5,)"
            R"("discount_limit":0,"enable":true,"free_for_first":false,"gold_club":true,"id":{},"no_club":true,)"
            R"("platinum_club":false,"product_id":"12","quantity":100,"shop_id":{},"silver_club":false,)"
            R"("title":"{}","variant_id":null}})",
            tombstone ? "\"" + kTombstoneAt + "\"" : "null", id, kShop, title);
        mirror_record(db, keyring, key, "lotteries", id, record, updated, tombstone);
      }
      if (!tombstone) ++live[static_cast<std::size_t>(count.kind)];
    }
    // As the incentive writer does after each page.
    must(incentives::rebalance_incentive_list_runs(db, kAccount, kShop, kind_text), "cannot cut a list into runs");
  }
  must(tx.commit(), "cannot commit the incentive records");
  return live;
}

// What local_incentives runs once its command holds the connection: the key
// comes from the keyring on every call, as it does there.
ReadFn incentives_read(const storage::PayloadKeyring& keyring, incentives::IncentiveKind kind, std::uint32_t limit,
                       std::uint32_t offset) {
  return [&keyring, kind, limit, offset](storage::Database& db) -> ReadResult {
    auto page = incentives::read_local_incentives_page(db, kAccount, kShop, kind, limit, offset);
    if (!page) return std::unexpected(page.error());
    auto key = storage::load_payload_key(keyring, kAccount);
    const storage::PayloadKey* key_pointer = key && *key ? &**key : nullptr;
    if (kind == incentives::IncentiveKind::Lotteries) {
      if (auto filled = incentives::read_lottery_edit_details(db, keyring, key_pointer, kAccount, kShop, page->items);
          !filled) {
        return std::unexpected(filled.error());
      }
    }
    incentives::open_incentive_codes_with_key(keyring, key_pointer, kAccount, kShop, page->items);
    return incentives::write_local_incentives_page(*page);
  };
}

void add_incentive_cases(std::vector<ReadCase>& cases, const storage::PayloadKeyring& keyring,
                         const IncentiveLive& live) {
  for (const IncentiveCount& count : kIncentiveCounts) {
    const std::int64_t total = live[static_cast<std::size_t>(count.kind)];
    const bool coded = count.kind == incentives::IncentiveKind::DiscountCodes ||
                       count.kind == incentives::IncentiveKind::Coupons;
    const bool lottery = count.kind == incentives::IncentiveKind::Lotteries;
    for (const std::uint32_t limit : {20U, 200U}) {
      for (const auto& [label, offset] : {std::pair{"first", 0U},
                                          std::pair{"middle", static_cast<std::uint32_t>(total / 2)},
                                          std::pair{"last", static_cast<std::uint32_t>(total - limit)}}) {
        cases.push_back({fmt::format("local_incentives {} limit {} offset {} ({})",
                                     incentives::incentive_kind_text(count.kind), limit, offset, label),
                         incentives_read(keyring, count.kind, limit, offset),
                         [=](const json::Value& v) {
                           if (integer_member(v, "total") != total || array_size(v, "items") != limit) return false;
                           const json::Value& first = v.find("items")->as_array()[0];
                           if (coded) return first.find("code") != nullptr && first.find("code")->is_string();
                           if (lottery) return first.find("editDetails") != nullptr && first.find("editDetails")->is_object();
                           return true;
                         }});
      }
    }
  }
}

// ---- The audience stream copies ------------------------------------------------

// Ten shops' audience copies at the refresh's cap of 20,000 users each, the
// records about 1.2 KB of JSON, sealed and stored by the refresh's own
// writer. The read opens the whole copy of its shop on every call, so its
// figure has a line of its own.
constexpr int kStreamShops = 10;
constexpr int kStreamUsers = 20'000;
constexpr int kStreamSources = 40;
// One user in kStreamSearchEvery has an e-mail address at the searched
// domain, written in capitals so the search's lower-casing matters.
constexpr int kStreamSearchEvery = 10;
constexpr std::string_view kStreamSearch = "  Mail-3.Example ";

std::string stream_shop_id(int shop) { return shop == 0 ? std::string(kShop) : std::to_string(2'000 + shop); }

std::string stream_user_json(std::mt19937_64& rng, int index) {
  const std::string id = std::to_string(60'000'000 + index);
  const std::string name = fmt::format("{} {} {}", kAdjectives[rng() % std::size(kAdjectives)],
                                       kNouns[rng() % std::size(kNouns)], index);
  const int domain = index % kStreamSearchEvery;
  const std::string email = fmt::format("user.{}@{}.example", index, domain == 3 ? "MAIL-3" : "mail-" + std::to_string(domain));
  const std::string created = timestamp(kEpochMs + static_cast<std::int64_t>(rng() % (300LL * 24 * 3600)) * 1000);
  const std::string updated = timestamp(kEpochMs + static_cast<std::int64_t>(rng() % (330LL * 24 * 3600)) * 1000);
  std::string answers;
  for (int i = 0; i < 8; ++i) {
    if (i > 0) answers += ",";
    answers += fmt::format(R"({{"question":"Question number {} of the sign-up form","answer":"{} {}"}})", i,
                           kNouns[rng() % std::size(kNouns)], rng() % 100'000);
  }
  return fmt::format(
      R"({{"id":{},"uid":"uid-{}-{}","name":"{}","email":"{}","phone":"+4915{:08}",)"
      R"("agents":[{{"agent":"telegram","chat_id":{}}},{{"agent":"web-form","form_id":{}}}],)"
      R"("tags":["{}","{}","newsletter"],)"
      R"("device":{{"os":"Android 14","browser":"Chrome 126.0.6478.71","model":"Pixel 8","lang":"de-DE"}},)"
      R"("data":{{"answers":[{}],"source_url":"https://shop.example/landing/{}?utm_source=stream"}},)"
      R"("created_at":"{}","updated_at":"{}","deleted_at":null,"stream_id":{}}})",
      id, index, rng() % 1'000'000, name, email, rng() % 100'000'000, rng() % 1'000'000'000,
      rng() % 1'000, kAdjectives[rng() % std::size(kAdjectives)], kNouns[rng() % std::size(kNouns)], answers,
      index, created, updated, index % kStreamSources);
}

// Writes every shop's copy as refresh_stream_cache writes it.
void load_stream_audience(storage::Database& db, const storage::PayloadKeyring& keyring) {
  std::mt19937_64 rng(3107);
  const storage::PayloadKey key = account_key(keyring);
  std::size_t bytes = 0;
  for (int shop = 0; shop < kStreamShops; ++shop) {
    const std::string shop_id = stream_shop_id(shop);
    if (shop > 0) {
      run_sql(db, "INSERT INTO shops (id, name) VALUES (?, 'bench ' || ?1)", shop_id);
      run_sql(db, "INSERT INTO account_shops (account_id, shop_id) VALUES (?, ?)", kAccount, shop_id);
    }
    std::vector<json::Value> users;
    users.reserve(kStreamUsers);
    for (int i = 0; i < kStreamUsers; ++i) {
      const std::string text = stream_user_json(rng, shop * kStreamUsers + i);
      bytes += text.size();
      users.push_back(must(json::parse(text), "a stream user does not parse"));
    }
    std::vector<json::Value> sources;
    for (int i = 0; i < kStreamSources; ++i) {
      sources.push_back(must(json::parse(fmt::format(
                                 R"({{"id":{},"agent":"telegram","access_key":"key-{:032}","created_at":"{}"}})",
                                 70'000 + i, rng() % 1'000'000'000, timestamp(kEpochMs + i * kDayMs))),
                             "a stream source does not parse"));
    }
    std::vector<incentives::StreamCacheRecord> records;
    for (const auto& [kind, elements] : {std::pair{std::string_view("user"), &users},
                                         std::pair{std::string_view("source"), &sources}}) {
      auto rows = must(incentives::build_sealed_marketing_rows(keyring, key, kAccount, shop_id,
                                                               incentives::kStreamSealScope,
                                                               std::string(kind) + "/", *elements),
                       "cannot seal the stream records");
      for (incentives::SealedMarketingRow& row : rows) records.push_back({kind, std::move(row)});
    }
    must(incentives::replace_stream_cache(db, kAccount, shop_id, records, timestamp(kEpochMs + 400 * kDayMs),
                                          kStreamUsers),
         "cannot write a stream copy");
  }
  std::fprintf(stdout, "audience streams: %d shops of %d users (%.2f KB a record on average)", kStreamShops,
               kStreamUsers, static_cast<double>(bytes) / (1024.0 * kStreamShops * kStreamUsers));
}

// What local_stream_audience runs once its command holds the connection: the
// rows read (none when a copy is kept), the connection's work done, the key
// loaded (the rows read again if the copy was kept under another key) and
// every row opened.
ReadFn stream_audience_read(const storage::PayloadKeyring& keyring, incentives::StreamAudienceQuery query) {
  return [&keyring, query](storage::Database& db) -> ReadResult {
    auto rows = incentives::read_stream_cache_rows(db, kAccount, kShop);
    if (!rows) return std::unexpected(rows.error());
    const std::optional<storage::PayloadKey> key = incentives::load_payload_key_if_any(keyring, kAccount);
    const std::string key_identity = sync::kept_key_identity(keyring, key ? &*key : nullptr);
    if (rows->kept && rows->kept_key_identity != key_identity) {
      rows = incentives::read_stream_cache_rows(db, kAccount, kShop, key_identity);
      if (!rows) return std::unexpected(rows.error());
    }
    return incentives::answer_stream_audience(keyring, key ? &*key : nullptr, kAccount, kShop, std::move(*rows),
                                              query);
  };
}

void add_stream_audience_cases(std::vector<ReadCase>& cases, const storage::PayloadKeyring& keyring) {
  for (const bool search : {false, true}) {
    for (const auto& [sort_name, sort_key] :
         {std::pair{"name", incentives::StreamSortKey::Name}, std::pair{"id", incentives::StreamSortKey::Id}}) {
      for (const bool descending : {false, true}) {
        sync::LocalStreamAudienceRequest request;
        request.expected_account_id = std::string(kAccount);
        request.shop_id = std::string(kShop);
        if (search) request.search = std::string(kStreamSearch);
        request.sort_by = std::string(sort_name);
        request.sort_desc = descending;
        request.limit = 100;
        const incentives::StreamAudienceQuery query =
            must(incentives::check_stream_audience_request(request), "a stream query is refused");
        const std::int64_t total = search ? kStreamUsers / kStreamSearchEvery : kStreamUsers;
        cases.push_back({fmt::format("local_stream_audience {} users{} sorted by {} {}", kStreamUsers,
                                     search ? fmt::format(" searched ({} found)", total) : "", sort_name,
                                     descending ? "descending" : "ascending"),
                         stream_audience_read(keyring, query),
                         [=](const json::Value& v) {
                           return integer_member(v, "total") == total &&
                                  integer_member(v, "cachedTotal") == kStreamUsers &&
                                  integer_member(v, "unopened") == 0 && array_size(v, "items") == 100 &&
                                  array_size(v, "sources") == static_cast<std::size_t>(kStreamSources);
                         },
                         {}, {kStreamFigure}});
      }
    }
  }
}

// ---- The support inbox and the review sources ----------------------------------

// The shop's inbox caches at the refresh's caps: 20,000 contacts and 20,000
// comments, each kind about 32 MiB of item JSON with names and messages in
// several scripts, sealed under the kind's scope and committed as the
// refresh commits them. Every read opens the whole kind, so the inbox
// figure has a line of its own. Beside them, a review sources snapshot of
// the most sources a list may hold.
constexpr int kInboxItems = 20'000;
constexpr std::size_t kInboxItemBytes = 1'670;
constexpr std::uint32_t kInboxLimit = 200;
constexpr std::uint32_t kInboxLastOffset = kInboxItems - kInboxLimit;
constexpr std::string_view kInboxRefreshedAt = "2026-05-01T08:00:00.000Z";
// One item in kInboxSearchEvery holds each searched word, written in
// capitals so the search's lower-casing matters: an ASCII one and one in
// Cyrillic.
constexpr int kInboxSearchEvery = 10;
constexpr std::string_view kInboxAsciiSearch = " Parcel-7 ";
constexpr std::string_view kInboxAsciiMark = "PARCEL-7";
constexpr std::string_view kInboxWideSearch = "  Ёлка ";
constexpr std::string_view kInboxWideMark = "ЁЛКА";
constexpr int kReviewSources = 1'000;

constexpr std::string_view kInboxNames[] = {
    "Jürgen Größe", "Łukasz Żółw", "Søren Ærø", "Zoë Brontë", "Ana Muñoz", "Ελένη Παππά",
    "Олена Коваленко", "山田 太郎", "José Ñúñez", "Çağrı Öztürk", "François Lefèvre", "Þóra Guðmundsdóttir"};
constexpr std::string_view kInboxTexts[] = {
    "Grüße aus München, die Lieferung ist noch nicht angekommen.",
    "Привет! Где мой заказ? Трек-номер не обновляется уже неделю.",
    "こんにちは。注文した商品のサイズを交換できますか？",
    "Bonjour, la taille ne convient pas, puis-je l'échanger ?",
    "Hola, ¿cuándo llegará mi pedido? Gracias de antemano.",
    "Καλησπέρα, το προϊόν έφτασε χαλασμένο.",
    "Dziękuję za szybką odpowiedź, wszystko w porządku.",
    "Merhaba, faturamı e-posta ile alabilir miyim?"};
constexpr std::string_view kInboxPadding = " Vielen Dank und schöne Grüße";

// Pads `json` (an object's text ending in `"}`, `"}]}` or the like) to
// exactly `bytes` bytes by growing the string that ends at `end` from the
// back, whole characters only, the rest with spaces.
std::string padded_item(std::string json, std::size_t end) {
  if (json.size() > kInboxItemBytes) die("an inbox item is larger than its size");
  std::string pad;
  while (json.size() + pad.size() < kInboxItemBytes) {
    const std::size_t room = kInboxItemBytes - json.size() - pad.size();
    if (room >= kInboxPadding.size()) {
      pad.append(kInboxPadding);
    } else {
      pad.append(room, ' ');
    }
  }
  json.insert(end, pad);
  return json;
}

struct InboxExpect {
  std::int64_t state = 0;   // contacts "waiting", comments "active"
  std::int64_t ascii = 0;
  std::int64_t wide = 0;
};

struct InboxShop {
  InboxExpect contacts;
  InboxExpect comments;
};

// The searched words of item `index`, each after a space.
std::string inbox_marks(int index, InboxExpect& expect) {
  std::string out;
  if (index % kInboxSearchEvery == 7) {
    out += fmt::format(" {}", kInboxAsciiMark);
    ++expect.ascii;
  }
  if (index % kInboxSearchEvery == 3) {
    out += fmt::format(" {}", kInboxWideMark);
    ++expect.wide;
  }
  return out;
}

std::string inbox_time(std::mt19937_64& rng) {
  // Minutes only, so that creation times tie now and then.
  return timestamp(kEpochMs + static_cast<std::int64_t>(rng() % (300LL * 24 * 60)) * 60'000);
}

std::string contact_item(std::mt19937_64& rng, int index, InboxExpect& expect) {
  const bool closed = index % 3 == 2;
  const bool waiting = index % 3 == 1;
  if (waiting && !closed) ++expect.state;
  const std::string_view name = kInboxNames[rng() % std::size(kInboxNames)];
  std::string messages;
  for (int m = 0; m < 3; ++m) {
    messages += fmt::format(R"({}{{"officer":{},"user_id":{},"user":"{}","message":"{}","date":"{}"}})",
                            m > 0 ? "," : "", m == 1 ? "true" : "false", 80'000'000 + index,
                            m == 1 ? std::string_view("Kundendienst Åse") : name,
                            kInboxTexts[rng() % std::size(kInboxTexts)], inbox_time(rng));
  }
  // The last message ends with the searched words and the padding.
  const std::string last =
      fmt::format(R"(,{{"officer":false,"user_id":{},"user":"{}","message":"{}{}","date":"{}"}})",
                  80'000'000 + index, name, kInboxTexts[rng() % std::size(kInboxTexts)],
                  inbox_marks(index, expect), inbox_time(rng));
  std::string json = fmt::format(
      R"({{"id":{},"shop_id":{},"user_id":{},"name":"{} {}","email":"kunde.{}@post.example",)"
      R"("phone":"+4930{:08}","category":"Lieferung","waiting":{},"closed":{},"rate":{},)"
      R"("created_at":"{}","updated_at":"{}","messages":[{})",
      90'000'000 + index, kShop, 80'000'000 + index, name, index, index, rng() % 100'000'000,
      waiting ? "true" : "false", closed ? "true" : "false", index % 6, inbox_time(rng), inbox_time(rng), messages);
  json += last;
  const std::size_t end = json.size() - std::string_view(R"(","date":"2026-01-01T00:00:00.000Z"})").size();
  json += "]}";
  return padded_item(std::move(json), end);
}

std::string comment_item(std::mt19937_64& rng, int index, InboxExpect& expect) {
  const bool deleted = index % 5 == 0;
  if (!deleted) ++expect.state;
  const std::string_view name = kInboxNames[rng() % std::size(kInboxNames)];
  const std::string deleted_at = deleted ? fmt::format(R"("{}")", inbox_time(rng)) : "null";
  const std::string reply = index % 4 == 0 ? fmt::format(R"("{}")", kInboxTexts[rng() % std::size(kInboxTexts)])
                                           : "null";
  std::string json = fmt::format(
      R"({{"id":{},"article_id":{},"user_id":{},)"
      R"("user":{{"id":{},"name":"{}","email":"leser.{}@post.example","phone":"+4940{:08}","verified":true}},)"
      R"("reply":{},"reviewed":{},"likes":{},"created_at":"{}","updated_at":"{}","deleted_at":{},)"
      R"("body":"{} {} {}{})",
      95'000'000 + index, 500 + index % 300, 85'000'000 + index, 85'000'000 + index, name, index,
      rng() % 100'000'000, reply, index % 2 == 0 ? "true" : "false", rng() % 500, inbox_time(rng),
      inbox_time(rng), deleted_at, kInboxTexts[rng() % std::size(kInboxTexts)],
      kInboxTexts[rng() % std::size(kInboxTexts)], kInboxTexts[rng() % std::size(kInboxTexts)],
      inbox_marks(index, expect));
  const std::size_t end = json.size();
  json += "\"}";
  return padded_item(std::move(json), end);
}

// Seals every item under the kind's scope and commits them as the refresh
// does: a claimed generation, then commit_customer_inbox_refresh.
void commit_inbox_kind(storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey& key,
                       sync::InboxKind kind, const std::vector<std::string>& items) {
  std::vector<storage::InboxRecord> records;
  records.reserve(items.size());
  for (const std::string& item : items) {
    const json::Value parsed = must(json::parse(item), "an inbox item does not parse");
    const std::string id(must(sync::inbox_json_id_text(parsed.find("id")), "an inbox item has no id"));
    const storage::SealContext context{std::string(kAccount), std::string(kShop),
                                       std::string(customers::inbox_seal_scope(kind)), id,
                                       storage::kPayloadKeyVersion};
    records.push_back(
        {id, must(storage::seal_payload(keyring, key, context,
                                        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(item.data()),
                                                         item.size())),
                  "cannot seal an inbox item")});
  }
  const std::int64_t generation = must(storage::next_customer_inbox_generation(db, kAccount, kShop, kind),
                                       "cannot claim an inbox generation");
  must(storage::commit_customer_inbox_refresh(db, kAccount, kShop, kind, generation, records, kInboxRefreshedAt,
                                              static_cast<std::int64_t>(items.size())),
       "cannot commit an inbox kind");
}

// The review sources snapshot: every page of 200 as the list answers it,
// sealed and committed with the cache's own statements.
void commit_review_sources(storage::Database& db, const storage::PayloadKeyring& keyring,
                           const storage::PayloadKey& key) {
  json::Array pages;
  for (int first = 0; first < kReviewSources; first += static_cast<int>(customers::kReviewSourcesPageSize)) {
    std::string page = "{\"sources\":[";
    const int end = std::min<int>(kReviewSources, first + static_cast<int>(customers::kReviewSourcesPageSize));
    for (int i = first; i < end; ++i) {
      page += fmt::format(
          R"({}{{"id":{},"shop_id":{},"source":"{}","count":"{}","syncing":{},)"
          R"("synced_at":"{}","error":null}})",
          i > first ? "," : "", 40'000 + i, kShop, i % 2 == 0 ? "google" : "facebook", i * 7 % 1000,
          i % 9 == 0 ? "true" : "false", timestamp(kEpochMs + static_cast<std::int64_t>(i) * 3'600'000));
    }
    page += fmt::format("],\"total\":{}}}", kReviewSources);
    pages.push_back(must(json::parse(page), "a review sources page does not parse"));
  }
  const customers::ReviewSourcesSource source{std::move(pages)};
  must(customers::validate_review_sources_source(source, kShop), "the review sources do not validate");
  const std::string text = must(customers::serialize_review_sources_pages(source), "cannot write the review sources");
  const storage::SealContext context{std::string(kAccount), std::string(kShop),
                                     std::string(customers::kReviewSourcesSealScope),
                                     std::string(customers::kReviewSourcesRecordKey), storage::kPayloadKeyVersion};
  const storage::SealedPayload sealed =
      must(storage::seal_payload(keyring, key, context,
                                 crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
           "cannot seal the review sources");
  const std::int64_t generation = must(customers::bump_review_sources_generation(db, kAccount, kShop),
                                       "cannot claim a review sources generation");
  must(customers::commit_review_sources_snapshot(db, kAccount, kShop, generation,
                                                 storage::Bytes(sealed.begin(), sealed.end()), kInboxRefreshedAt),
       "cannot commit the review sources");
}

InboxShop load_inbox(storage::Database& db, const storage::PayloadKeyring& keyring) {
  std::mt19937_64 rng(2024);
  const storage::PayloadKey key = account_key(keyring);
  InboxShop shop;
  std::size_t bytes[2] = {0, 0};
  for (const sync::InboxKind kind : {sync::InboxKind::Contacts, sync::InboxKind::Comments}) {
    const bool contacts = kind == sync::InboxKind::Contacts;
    std::vector<std::string> items;
    items.reserve(kInboxItems);
    for (int i = 0; i < kInboxItems; ++i) {
      items.push_back(contacts ? contact_item(rng, i, shop.contacts) : comment_item(rng, i, shop.comments));
      bytes[contacts ? 0 : 1] += items.back().size();
    }
    commit_inbox_kind(db, keyring, key, kind, items);
  }
  commit_review_sources(db, keyring, key);
  if (!db.exec("PRAGMA wal_checkpoint(TRUNCATE)")) die("cannot checkpoint");
  std::fprintf(stdout,
               "inbox: %d contacts (%.1f MiB of item JSON) and %d comments (%.1f MiB), %d review sources",
               kInboxItems, static_cast<double>(bytes[0]) / (1024.0 * 1024.0), kInboxItems,
               static_cast<double>(bytes[1]) / (1024.0 * 1024.0), kReviewSources);
  return shop;
}

// The account signed in as an earlier run of the program leaves it: one
// stored session granting every requested scope, over in-memory
// credentials. The inbox and review source reads check it on every call.
std::shared_ptr<auth::AuthService> sign_in_bench_account(std::string_view runtime_namespace) {
  auth::AuthConfig config;
  config.client_id = std::string(auth::kBuiltinClientId);
  config.redirect_uri = std::string(auth::kBuiltinRedirectUri);
  std::string scopes;
  for (const std::string_view scope : auth::kRequestedScopes) {
    if (!scopes.empty()) scopes.push_back(' ');
    scopes.append(scope);
  }
  std::string read_scopes;
  for (const std::string_view scope : auth::kReadScopes) {
    if (!read_scopes.empty()) read_scopes.push_back(' ');
    read_scopes.append(scope);
  }
  config.requested_scope_text = scopes;
  config.required_scope_text = read_scopes;
  config.runtime_namespace = std::string(runtime_namespace);
  config.configured = true;
  // Nothing listens there: the bench never asks for a token.
  const std::string origin = "https://127.0.0.1:9";
  config.auth_origin = origin + "/";
  config.api_origin = origin + "/";
  config.authorize_url = origin + "/oauth/authorize";
  config.token_url = origin + "/oauth/token";

  const auto credentials = std::make_shared<auth::ChunkedCredentialStore>(
      config.runtime_namespace,
      std::make_shared<platform::CredentialStore>(
          std::make_unique<test::MemoryCredentialBackend>(std::make_shared<test::MemoryCredentialState>())));
  auth::StoredAccounts accounts(credentials, config.runtime_namespace, config.required_scope_text);
  auth::StoredSession session;
  session.credential_binding = config.runtime_namespace;
  session.access_token = auth::SecretText(std::string("bench-access-token"));
  session.token_type = "Bearer";
  const auto scope_set = auth::parse_scope_set(scopes);
  if (!scope_set) die("cannot parse the scopes");
  session.scope = auth::normalize_scope_text(*scope_set);
  session.user.id = std::string(kAccount);
  session.user.email_verified = true;
  must(accounts.write_session(kAccount, session), "cannot store the session");
  auth::SessionMap sessions;
  sessions.emplace(std::string(kAccount), std::move(session));
  must(accounts.save_account_index(accounts.build_account_index(sessions, std::string(kAccount))),
       "cannot store the account index");
  auto client = must(http::Client::create(auth::sign_in_client_options()), "cannot make the sign-in client");
  auth::AuthServiceParts parts;
  parts.credentials = credentials;
  parts.open_browser = [](std::string_view) { return false; };
  return std::make_shared<auth::AuthService>(config, std::move(client), std::move(parts));
}

// The services the customer reads run with; they open their own connections
// (the one a case is handed is left alone) through the same pool.
struct InboxServices {
  std::shared_ptr<auth::AuthService> auth;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
  const BenchDatabase* database = nullptr;

  customers::CustomerReadServices services() const {
    return {*auth, database->shared, [location = database->location] { return location; }, keyring};
  }
};

bool inbox_page_ok(const json::Value& v, std::int64_t total, std::uint32_t offset) {
  const std::int64_t expected = std::clamp<std::int64_t>(total - offset, 0, kInboxLimit);
  return integer_member(v, "total") == total && integer_member(v, "cachedTotal") == kInboxItems &&
         integer_member(v, "unopened") == 0 && integer_member(v, "invalid") == 0 && true_member(v, "complete") &&
         array_size(v, "items") == static_cast<std::size_t>(expected);
}

void add_inbox_cases(std::vector<ReadCase>& cases, const InboxServices& inbox, const InboxShop& shop) {
  struct Filter {
    std::string label;
    std::string search;
    bool state = false;
    std::int64_t contacts = kInboxItems;
    std::int64_t comments = kInboxItems;
  };
  const std::vector<Filter> filters = {
      {"unfiltered", "", false},
      {"by state", "", true, shop.contacts.state, shop.comments.state},
      {"ASCII search", std::string(kInboxAsciiSearch), false, shop.contacts.ascii, shop.comments.ascii},
      {"non-ASCII search", std::string(kInboxWideSearch), false, shop.contacts.wide, shop.comments.wide},
  };
  for (const sync::InboxKind kind : {sync::InboxKind::Contacts, sync::InboxKind::Comments}) {
    const bool contacts = kind == sync::InboxKind::Contacts;
    for (const Filter& filter : filters) {
      for (const std::string_view sort : {"newest", "oldest"}) {
        // The last page only where the filter keeps every item.
        std::vector<std::uint32_t> offsets = {0};
        if (filter.label == "unfiltered") offsets.push_back(kInboxLastOffset);
        for (const std::uint32_t offset : offsets) {
          const std::int64_t total = contacts ? filter.contacts : filter.comments;
          ReadFn read;
          if (contacts) {
            sync::ContactsRequest request;
            request.expected_account_id = std::string(kAccount);
            request.shop_id = std::string(kShop);
            request.limit = kInboxLimit;
            request.offset = offset;
            request.search = filter.search;
            request.state = filter.state ? "waiting" : "all";
            request.sort = std::string(sort);
            read = [&inbox, request](storage::Database&) {
              return customers::local_customer_contacts(inbox.services(), request);
            };
          } else {
            sync::CommentsRequest request;
            request.expected_account_id = std::string(kAccount);
            request.shop_id = std::string(kShop);
            request.limit = kInboxLimit;
            request.offset = offset;
            request.search = filter.search;
            request.state = filter.state ? "active" : "all";
            request.sort = std::string(sort);
            read = [&inbox, request](storage::Database&) {
              return customers::local_customer_comments(inbox.services(), request);
            };
          }
          cases.push_back({fmt::format("{} {} {} ({} found) {} limit {} offset {}",
                                       contacts ? "local_customer_contacts" : "local_customer_comments",
                                       kInboxItems, filter.label, total, sort, kInboxLimit, offset),
                           std::move(read),
                           [=](const json::Value& v) { return inbox_page_ok(v, total, offset); }, {},
                           {kInboxFigure, kInboxBusyFigure}, true});
        }
      }
    }
  }
  sync::ReviewSourcesRequest request;
  request.expected_account_id = std::string(kAccount);
  request.shop_id = std::string(kShop);
  cases.push_back({fmt::format("local_review_sources {} sources", kReviewSources),
                   [&inbox, request](storage::Database&) {
                     return customers::local_review_sources(inbox.services(), request);
                   },
                   [](const json::Value& v) {
                     return integer_member(v, "unopened") == 0 && integer_member(v, "invalid") == 0 &&
                            array_size(v, "items") == static_cast<std::size_t>(kReviewSources);
                   },
                   {}, {}, true});
}

constexpr int kStaffMembers = 500;
constexpr int kStaffInvites = 20;

// One staff list page as the platform answers it: `count` entries from
// `first`, each made by `entry`.
std::string staff_page(int first, int count, int total, const std::function<std::string(int)>& entry) {
  std::string page = "{\"staff\":[";
  for (int i = first; i < first + count; ++i) page += (i > first ? "," : "") + entry(i);
  return page + fmt::format("],\"total\":{},\"staff_count\":{}}}", total, kStaffMembers);
}

// ---- Shop statistics ---------------------------------------------------------------

// Two years of hourly statistics rows (17,520) for the shop and as many for
// a second shop beside it, read in windows of 30, 85 and 732 days at offsets
// 0 and 2048, pages of up to 2,048 rows. Each page carries 2,048 rows of 67
// counters, so the figure has a line of its own.
constexpr int kShopDataHours = 17'520;
constexpr std::string_view kShopDataOtherShop = "3001";
constexpr std::int64_t kHourMs = 3'600'000;
// The newest row's hour; the windows end one hour after it.
const std::int64_t kShopDataLastMs = kEpochMs + 800LL * 24 * kHourMs;

void load_shop_data(storage::Database& db) {
  run_sql(db, "INSERT OR IGNORE INTO shops (id) VALUES (?)", kShopDataOtherShop);
  run_sql(db, "INSERT OR IGNORE INTO account_shops (account_id, shop_id) VALUES (?, ?)", kAccount, kShopDataOtherShop);
  std::mt19937_64 rng(29);
  for (const std::string_view shop : {kShop, kShopDataOtherShop}) {
    auto tx = must(storage::Transaction::begin(db, storage::TransactionMode::Immediate), "cannot begin");
    std::vector<shop_settings::ShopDataRow> rows;
    rows.reserve(kShopDataHours);
    for (int i = 0; i < kShopDataHours; ++i) {
      shop_settings::ShopDataRow row;
      row.shop_id = std::string(shop);
      row.id = std::to_string(40'000'000 + i);
      for (std::int64_t& counter : row.counters) counter = static_cast<std::int64_t>(rng() % 5'000);
      if (i % 3 != 0) row.social = sync::SocialCounts{{"facebook", i % 97}, {"x-com", i % 13}};
      row.created_at = timestamp(kShopDataLastMs - static_cast<std::int64_t>(kShopDataHours - 1 - i) * kHourMs);
      row.updated_at = row.created_at;
      rows.push_back(std::move(row));
    }
    must(shop_settings::write_shop_data_rows(db, kAccount, shop, rows), "cannot write the shop statistics");
    must(tx.commit(), "cannot commit the shop statistics");
  }
}

ReadFn shop_data_range_read(std::string from, std::string to, std::uint32_t offset) {
  return [from = std::move(from), to = std::move(to), offset](storage::Database& db) {
    const auto window = shop_settings::shop_data_window(from, to, shop_settings::kMaxShopDataPageLimit, offset);
    if (!window) return ReadResult(std::unexpected(window.error()));
    return shop_settings::read_local_shop_data_range(db, kAccount, kShop, *window);
  };
}

void add_shop_data_cases(std::vector<ReadCase>& cases) {
  const std::int64_t end_ms = kShopDataLastMs + kHourMs;
  for (const int days : {30, 85, 732}) {
    const std::int64_t total = std::min<std::int64_t>(static_cast<std::int64_t>(days) * 24, kShopDataHours);
    for (const std::uint32_t offset : {0u, 2048u}) {
      const std::int64_t expected = std::clamp<std::int64_t>(total - offset, 0, 2048);
      cases.push_back({fmt::format("local_shop_data_range shop_data {} days offset {}", days, offset),
                       shop_data_range_read(timestamp(end_ms - days * 24 * kHourMs), timestamp(end_ms), offset),
                       [=](const json::Value& v) {
                         return integer_member(v, "total") == total &&
                                array_size(v, "items") == static_cast<std::size_t>(expected);
                       },
                       {}, {kShopDataFigure}});
    }
  }
}

// The staff snapshot (500 members in pages of 100, 20 invites), sealed and
// committed with the cache's own statements; its read as the page asks for
// it below.
void load_staff(storage::Database& db, const storage::PayloadKeyring& keyring) {
  shop_settings::StaffSource source;
  const auto member = [](int i) {
    const std::string user = i == 0 ? std::string(kAccount) : std::to_string(80'000 + i);
    return fmt::format(
        R"({{"id":{},"shop_id":{},"user_id":{},"name":"Member {}","email":"member{}@example.com","level":"{}",)"
        R"("override":{},"updated_at":"{}"}})",
        60'000 + i, kShop, user, i, i,
        i == 0 ? "ADMIN" : "EMPLOYEE", i % 3 == 0 ? "[]" : R"({"ORDERS-WRITE":true,"PRODUCTS-READ":true})",
        timestamp(kEpochMs + static_cast<std::int64_t>(i) * 60'000));
  };
  const auto invite = [](int i) {
    return fmt::format(R"({{"id":{},"shop_id":{},"name":null,"email":"invite{}@example.com","level":"VIEWER",)"
                       R"("override":null,"updated_at":"{}"}})",
                       90'000 + i, kShop, i, timestamp(kEpochMs + static_cast<std::int64_t>(i) * 60'000));
  };
  for (int first = 0; first < kStaffMembers; first += static_cast<int>(shop_settings::kStaffPageSize)) {
    source.members.push_back(must(
        json::parse(staff_page(first, std::min<int>(100, kStaffMembers - first), kStaffMembers, member)),
        "a staff page does not parse"));
  }
  source.invites.push_back(
      must(json::parse(staff_page(0, kStaffInvites, kStaffInvites, invite)), "an invite page does not parse"));
  must(shop_settings::validate_staff_source(source, kShop), "the staff list does not validate");
  const std::string text = shop_settings::serialize_staff_source(source);
  const storage::SealContext context{std::string(kAccount), std::string(kShop),
                                     std::string(shop_settings::kStaffSealScope),
                                     std::string(shop_settings::kStaffRecordKey), storage::kPayloadKeyVersion};
  const storage::SealedPayload sealed =
      must(storage::seal_payload(keyring, account_key(keyring), context,
                                 crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
           "cannot seal the staff list");
  const std::int64_t generation = must(shop_settings::bump_staff_management_generation(db, kAccount, kShop),
                                       "cannot claim a staff generation");
  if (must(shop_settings::commit_staff_snapshot(db, kAccount, kShop, generation,
                                                storage::Bytes(sealed.begin(), sealed.end()), kInboxRefreshedAt),
           "cannot commit the staff list") != 1) {
    die("the staff list was not committed");
  }
}

void add_staff_cases(std::vector<ReadCase>& cases, const InboxServices& inbox) {
  sync::StaffManagementRequest request;
  request.expected_account_id = std::string(kAccount);
  request.shop_id = std::string(kShop);
  cases.push_back({fmt::format("local_staff_management {} members {} invites", kStaffMembers, kStaffInvites),
                   [&inbox, request](storage::Database&) {
                     const shop_settings::StaffServices services{
                         *inbox.auth, inbox.database->shared,
                         [location = inbox.database->location] { return location; }, inbox.keyring};
                     return shop_settings::local_staff_management(services, request);
                   },
                   [](const json::Value& v) {
                     return true_member(v, "complete") && integer_member(v, "invalid") == 0 &&
                            array_size(v, "members") == static_cast<std::size_t>(kStaffMembers) &&
                            array_size(v, "invites") == static_cast<std::size_t>(kStaffInvites);
                   },
                   {}, {}, true});
}

// ---- What a kept shop's cases expect -----------------------------------------------

// What the loaders return: the totals, titles, ids and flags the cases check
// their answers against. A kept shop keeps them in its facts file.
struct ShopFacts {
  Shop shop;
  ContentShop content;
  OrderShop orders;
  CustomerShop customers;
  AssistantShop assistant;
  IncentiveLive incentives{};
  InboxShop inbox;
};

// The structs kept, and each one's members, listed once for writing and
// reading: `io` is a FactsWriter or a FactsReader.
template <class T>
constexpr bool kFactsStruct =
    std::is_same_v<T, Shop> || std::is_same_v<T, ContentShop> || std::is_same_v<T, OrderShop> ||
    std::is_same_v<T, CustomerShop> || std::is_same_v<T, AssistantLog> || std::is_same_v<T, AssistantShop> ||
    std::is_same_v<T, InboxExpect> || std::is_same_v<T, InboxShop> || std::is_same_v<T, ShopFacts>;

template <class IO, class T>
  requires kFactsStruct<T>
void fields(IO& io, T& s) {
  if constexpr (std::is_same_v<T, Shop>) {
    io(s.giant, s.typical_product, s.giant_product, s.live_products, s.variants_watermark, s.titles, s.deleted,
       s.workspace_product, s.media_product, s.vendor_offers, s.data_in_window);
  } else if constexpr (std::is_same_v<T, ContentShop>) {
    io(s.live_pages, s.live_articles, s.live_canonical, s.document_bytes);
  } else if constexpr (std::is_same_v<T, OrderShop>) {
    io(s.live, s.not_open);
  } else if constexpr (std::is_same_v<T, CustomerShop>) {
    io(s.live);
  } else if constexpr (std::is_same_v<T, AssistantLog>) {
    io(s.created_ms, s.connection, s.error);
  } else if constexpr (std::is_same_v<T, AssistantShop>) {
    io(s.logs, s.today);
  } else if constexpr (std::is_same_v<T, InboxExpect>) {
    io(s.state, s.ascii, s.wide);
  } else if constexpr (std::is_same_v<T, InboxShop>) {
    io(s.contacts, s.comments);
  } else {
    io(s.shop, s.content, s.orders, s.customers, s.assistant, s.incentives, s.inbox);
  }
}

// What writing and reading have alike: several members in turn, a fixed
// list's elements, a struct's members. `IO` adds numbers, texts and lists.
template <class IO>
struct FactsVisitor {
  template <class... T>
    requires(sizeof...(T) > 1)
  void operator()(T&... values) {
    (io()(values), ...);
  }
  template <class T, std::size_t N>
  void operator()(std::array<T, N>& list) {
    for (T& element : list) io()(element);
  }
  template <class T>
    requires requires(IO& io, T& value) { fields(io, value); }
  void operator()(T& value) {
    fields(io(), value);
  }
  IO& io() { return static_cast<IO&>(*this); }
};

// Numbers as 8 bytes in the machine's order (the file never leaves it),
// texts and lists after their length.
struct FactsWriter : FactsVisitor<FactsWriter> {
  using FactsVisitor::operator();
  std::string out;

  template <std::integral T>
  void operator()(const T& value) {
    const auto number = static_cast<std::int64_t>(value);
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
  }
  void operator()(const std::string& text) {
    (*this)(text.size());
    out += text;
  }
  template <class T>
  void operator()(std::vector<T>& list) {
    (*this)(list.size());
    for (T& element : list) (*this)(element);
  }
};

struct FactsReader : FactsVisitor<FactsReader> {
  using FactsVisitor::operator();
  std::string_view in;

  explicit FactsReader(std::string_view bytes) : in(bytes) {}

  template <std::integral T>
  void operator()(T& value) {
    std::int64_t number = 0;
    if (in.size() < sizeof number) die("the kept shop's facts are cut short");
    std::memcpy(&number, in.data(), sizeof number);
    in.remove_prefix(sizeof number);
    value = static_cast<T>(number);
  }
  void operator()(std::string& text) {
    const std::size_t size = count();
    text.assign(in.substr(0, size));
    in.remove_prefix(size);
  }
  template <class T>
  void operator()(std::vector<T>& list) {
    list.resize(count());
    for (T& element : list) (*this)(element);
  }

  // A length, never more than the bytes left (each element takes one at least).
  std::size_t count() {
    std::size_t size = 0;
    (*this)(size);
    if (size > in.size()) die("the kept shop's facts are cut short");
    return size;
  }
};

void write_facts(const BenchDatabase& database, ShopFacts& facts) {
  FactsWriter writer;
  writer(facts);
  write_file(database.root / kFactsFile, writer.out, 0644);
}

ShopFacts read_facts(const BenchDatabase& database) {
  const std::optional<std::string> bytes = read_small_file(database.root / kFactsFile);
  if (!bytes) die("cannot read the kept shop's facts");
  ShopFacts facts;
  FactsReader reader(*bytes);
  reader(facts);
  if (!reader.in.empty()) die("the kept shop's facts are longer than this run reads");
  return facts;
}

// The account's payload key beside a kept shop: it was made for this
// benchmark's synthetic shop and seals nothing else, so it may sit in a file
// (mode 0600, the kept folder only) where the application keeps its keys in
// the Secret Service. A fresh run makes the key and writes it there; a
// reusing run puts the same bytes into its in-memory key store, so the
// sealed records open.
void keep_payload_key(const BenchDatabase& database, const storage::PayloadKeyring& keyring) {
  const storage::PayloadKey key = must(storage::create_payload_key(keyring, kAccount), "cannot make the payload key");
  const crypto::ByteView bytes = key.bytes();
  write_file(database.root / kKeyFile,
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 0600);
}

void restore_payload_key(const BenchDatabase& database, const storage::PayloadKeyring& keyring) {
  const std::filesystem::path path = database.root / kKeyFile;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) die("cannot read the kept payload key");
  crypto::SecretBytes bytes(storage::kPayloadKeyBytes);
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  char more = 0;
  const bool whole = n == static_cast<ssize_t>(bytes.size()) && ::read(fd, &more, 1) == 0;
  ::close(fd);
  if (!whole) die("the kept payload key is not a key");
  const std::string id = must(storage::payload_key_id(keyring, kAccount, storage::kPayloadKeyVersion),
                              "cannot name the payload key");
  must(keyring.key_store().store(id, bytes.view()), "cannot store the kept payload key");
}

void print_plans(const BenchDatabase& database, const std::vector<ReadCase>& cases) {
  storage::AccountStore store = database.open();
  storage::Database& db = store.database();
  std::set<std::string> texts;
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, collect_statement, &texts);
  for (const ReadCase& c : cases) {
    if (c.setup) c.setup();
    must(c.read(db), "a read failed");
  }
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  for (const std::string& sql : texts) {
    std::fprintf(stdout, "plan of: %s\n", sql.c_str());
    auto stmt = db.prepare("EXPLAIN QUERY PLAN " + sql);
    if (!stmt) {
      std::fprintf(stdout, "  (cannot explain)\n");
      continue;
    }
    for (;;) {
      auto step = stmt->step();
      if (!step || *step == storage::StepResult::Done) break;
      std::fprintf(stdout, "  %s\n", std::string(stmt->row().text(3)).c_str());
    }
  }
}

// Writes the whole shop, as the loaders write it, and returns what the
// cases expect of it.
ShopFacts write_shop(const BenchDatabase& database, const storage::PayloadKeyring& keyring) {
  ShopFacts facts;
  std::mt19937_64 rng(19);
  {
    const auto start = Clock::now();
    storage::AccountStore store = database.open();
    facts.shop = load_shop(store.database(), rng, keyring);
    facts.content = load_content(store.database(), rng, keyring);
    const Shop& shop = facts.shop;
    const ContentShop& content = facts.content;
    std::fprintf(stdout,
                 "shop: %d products (%lld live), %d variants (one product with %d), %d categories,"
                 " %d vendors; written in %.1f s, database %.0f MiB\n",
                 kProducts, static_cast<long long>(shop.live_products), kVariants, kGiantVariants,
                 kCategories, kVendors, ms_since(start) / 1000.0,
                 static_cast<double>(std::filesystem::file_size(database.file())) / (1024.0 * 1024.0));
    std::fprintf(stdout,
                 "content: %lld live pages, %lld live blog articles, %d mirrored \"%s\" records (%lld live),"
                 " page documents of %zu, %zu and %zu MiB\n",
                 static_cast<long long>(content.live_pages), static_cast<long long>(content.live_articles),
                 kCanonicalRecords, std::string(kCanonicalResource).c_str(),
                 static_cast<long long>(content.live_canonical), kDocumentMiB[0], kDocumentMiB[1], kDocumentMiB[2]);
    const auto orders_start = Clock::now();
    facts.orders = load_orders(store.database(), rng, keyring);
    load_operations(store.database(), rng);
    const auto customers_start = Clock::now();
    facts.customers = load_customers(store.database(), rng, keyring);
    std::fprintf(stdout, "customers: %lld live (%d more for the customer list); written in %.1f s\n",
                 static_cast<long long>(facts.customers.live), kListCustomers, ms_since(customers_start) / 1000.0);
    std::fprintf(stdout,
                 "orders: %d orders (%lld live, %lld not open), %d lines, %d customers, %d returns, %d pending"
                 " changes, %d rows of each other operations table; written in %.1f s, database %.0f MiB\n",
                 kOrders, static_cast<long long>(facts.orders.live), static_cast<long long>(facts.orders.not_open),
                 kOrderLines, kOrderCustomers, kOrderReturns, kOrderOverlays, kOperationsRows,
                 ms_since(orders_start) / 1000.0,
                 static_cast<double>(std::filesystem::file_size(database.file())) / (1024.0 * 1024.0));
  }
  {
    const auto start = Clock::now();
    storage::AccountStore store = database.open();
    facts.assistant = load_assistant(store.database());
    std::fprintf(stdout,
                 "assistant: %d connections, %d request logs over %lld days (one in %d an error), %d daily"
                 " statistics; written in %.1f s\n",
                 kAssistantConnections, kAssistantLogs, static_cast<long long>(kAssistantLogDays),
                 kAssistantErrorEvery, kAssistantConnections * kAssistantStatDays, ms_since(start) / 1000.0);
  }
  {
    const auto start = Clock::now();
    storage::AccountStore store = database.open();
    facts.incentives = load_incentives(store.database(), keyring);
    std::fprintf(stdout,
                 "incentives: 100000 rows over seven kinds (one in %d tombstoned), sealed codes and lottery"
                 " records; written in %.1f s\n",
                 kIncentiveTombstoneEvery, ms_since(start) / 1000.0);
  }
  {
    const auto start = Clock::now();
    storage::AccountStore store = database.open();
    load_stream_audience(store.database(), keyring);
    std::fprintf(stdout, "; written in %.1f s\n", ms_since(start) / 1000.0);
  }
  {
    const auto start = Clock::now();
    storage::AccountStore store = database.open();
    facts.inbox = load_inbox(store.database(), keyring);
    load_staff(store.database(), keyring);
    std::fprintf(stdout, "; written in %.1f s\n", ms_since(start) / 1000.0);
  }
  {
    const auto start = Clock::now();
    storage::AccountStore store = database.open();
    load_shop_data(store.database());
    std::fprintf(stdout, "shop statistics: %d hourly rows in each of two shops; written in %.1f s\n",
                 kShopDataHours, ms_since(start) / 1000.0);
  }
  return facts;
}

// A line of /proc/self/status in MiB: VmHWM (the peak resident memory) or
// VmRSS (the resident memory now).
double status_mib(std::string_view field) {
  const std::optional<std::string> status = read_small_file("/proc/self/status");
  if (!status) return -1;
  const std::size_t at = status->find(fmt::format("\n{}:", field));
  if (at == std::string::npos) return -1;
  return static_cast<double>(std::strtoll(status->c_str() + at + field.size() + 2, nullptr, 10)) / 1024.0;
}

// Starts the peak over from the memory the process holds now, once what the
// shop's writing freed is given back to the system.
void reset_peak_rss() {
  ::malloc_trim(0);
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, "5", 1) != 1) die("cannot reset the peak resident memory");
  ::close(fd);
}

// Which steps raised the peak resident memory, and by how much, so that
// reads_peak_rss_mib can be traced to the reads behind it.
// Beside each rise: what stayed resident after the step, how much of that
// SQLite's allocations (page caches, statements) held, and how much the
// allocator holds of what was freed (resident, or parts of it, until it is
// given back).
class PeakRises {
 public:
  void start() { last_ = status_mib("VmHWM"); }
  void after(std::string_view step) {
    const double now = status_mib("VmHWM");
    if (now > last_) {
      const double sqlite_mib = static_cast<double>(sqlite3_memory_used()) / (1024.0 * 1024.0);
      const double held_free_mib = static_cast<double>(::mallinfo2().fordblks) / (1024.0 * 1024.0);
      rises_.push_back({now - last_, now, status_mib("VmRSS"), sqlite_mib, held_free_mib, std::string(step)});
    }
    last_ = std::max(last_, now);
  }
  void print(std::size_t most) {
    std::ranges::sort(rises_, [](const Rise& a, const Rise& b) { return a.rise > b.rise; });
    for (std::size_t i = 0; i < std::min(most, rises_.size()); ++i) {
      const Rise& r = rises_[i];
      std::fprintf(stdout,
                   "peak resident memory rose %.0f MiB (to %.0f MiB; %.0f MiB resident after, SQLite %.0f MiB,"
                   " freed but held by the allocator %.0f MiB) at: %s\n",
                   r.rise, r.to, r.resident_after, r.sqlite_after, r.held_free, r.step.c_str());
    }
  }

 private:
  struct Rise {
    double rise = 0;
    double to = 0;
    // After the step: resident, SQLite's, freed and held by the allocator.
    double resident_after = 0, sqlite_after = 0, held_free = 0;
    std::string step;
  };
  double last_ = 0;
  std::vector<Rise> rises_;
};

}  // namespace

int main(int argc, char** argv) {
  // As the application's main() sets it.
  core::configure_process_memory();
  bool plans = false;
  bool quick = false;
  std::optional<std::filesystem::path> keep;
  // Runs only the cases whose name holds this text, warm and alone, many
  // times: for profiling one read.
  std::optional<std::string> only;
  bool only_busy = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--plans") {
      plans = true;
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--busy") {
      only_busy = true;
    } else {
      die("usage: bench_reads [--plans] [--keep <folder>] [--only <text of a case name> [--busy]] [--quick]");
    }
  }
  const Samples samples = quick ? kQuickSamples : kSamples;

  const auto run_start = Clock::now();
  BenchDatabase database(keep);
  // The account's payload key lives in memory: there is no Secret Service
  // here, and what is timed is the read, not the key store.
  const std::shared_ptr<const storage::PayloadKeyring> keyring = must(
      storage::PayloadKeyring::create(
          std::string(kRuntimeNamespace),
          std::make_unique<storage::CredentialPayloadKeyStore>(std::make_shared<platform::CredentialStore>(
              std::make_unique<test::MemoryCredentialBackend>(std::make_shared<test::MemoryCredentialState>())))),
      "cannot make the payload keyring");
  ShopFacts facts;
  if (database.reused) {
    restore_payload_key(database, *keyring);
    facts = read_facts(database);
    std::fprintf(stdout, "shop: kept in %s, database %.0f MiB\n", database.root.c_str(),
                 static_cast<double>(std::filesystem::file_size(database.file())) / (1024.0 * 1024.0));
  } else {
    if (database.kept) keep_payload_key(database, *keyring);
    const auto start = Clock::now();
    facts = write_shop(database, *keyring);
    if (database.kept) {
      write_facts(database, facts);
      // Last: only a whole shop is ever reused.
      write_file(database.root / kStampFile, shop_stamp(), 0644);
    }
    std::fprintf(stdout, "shop written in %.1f s\n", ms_since(start) / 1000.0);
  }
  const Shop& shop = facts.shop;
  const ContentShop& content = facts.content;
  const OrderShop& order_shop = facts.orders;
  const CustomerShop& customer_shop = facts.customers;
  const InboxServices inbox{sign_in_bench_account(kRuntimeNamespace), keyring, &database};

  const std::int64_t live = shop.live_products;
  const auto page_check = [live](std::uint32_t limit, std::uint32_t offset) {
    const std::int64_t expected = std::clamp<std::int64_t>(live - offset, 0, limit);
    return [=](const json::Value& v) {
      return integer_member(v, "total") == live && array_size(v, "items") == static_cast<std::size_t>(expected);
    };
  };

  std::vector<ReadCase> cases;
  const std::uint32_t middle = static_cast<std::uint32_t>(live / 2);
  for (const std::uint32_t limit : {20U, 200U}) {
    const std::uint32_t last = static_cast<std::uint32_t>(live - limit);
    for (const auto& [label, offset] :
         {std::pair{"first", 0U}, std::pair{"middle", middle}, std::pair{"last", last}}) {
      cases.push_back({fmt::format("local_products limit {} offset {} ({})", limit, offset, label),
                       products_read(limit, offset), page_check(limit, offset)});
    }
  }
  // The page that holds the product with kGiantVariants variants.
  {
    storage::AccountStore store = database.open();
    auto stmt = must(store.database().prepare(
                         "SELECT COUNT(*) FROM product_projections AS p, product_projections AS g"
                         " WHERE p.account_id = ?1 AND p.shop_id = ?2 AND p.deleted_at IS NULL"
                         "   AND g.account_id = ?1 AND g.shop_id = ?2 AND g.id = ?3"
                         "   AND (p.title < g.title COLLATE NOCASE"
                         "        OR (p.title = g.title COLLATE NOCASE AND p.id < g.id))"),
                     "cannot find the large product's position");
    stmt.bind_all(kAccount, kShop, shop.giant_product);
    if (auto step = stmt.step(); !step || *step != storage::StepResult::Row) die("cannot find the position");
    const auto position = static_cast<std::uint32_t>(stmt.row().integer(0));
    const std::uint32_t offset = position - position % 200;
    auto check = [page = page_check(200, offset)](const json::Value& v) {
      if (!page(v)) return false;
      // The large product's variant items are cut, and the answer says so.
      const auto& items = v.find("items")->as_array();
      return std::ranges::any_of(items, [](const json::Value& item) {
        return true_member(item, "variantItemsTruncated");
      });
    };
    cases.push_back({fmt::format("local_products limit 200 offset {} (holds the {}-variant product)", offset,
                                 kGiantVariants),
                     products_read(200, offset), check});
  }
  cases.push_back({"local_product_detail typical product", detail_read(shop.typical_product),
                   [](const json::Value& v) {
                     const json::Value* p = v.find("product");
                     return p != nullptr && p->is_object() && array_size(*p, "variants") >= 3;
                   }});
  cases.push_back({fmt::format("local_product_detail {}-variant product", kGiantVariants),
                   detail_read(shop.giant_product), [](const json::Value& v) {
                     const json::Value* p = v.find("product");
                     return p != nullptr && p->is_object() && array_size(*p, "variants") == 2000 &&
                            true_member(*p, "variantsTruncated");
                   }});
  cases.push_back({"local_categories", categories_read(), [](const json::Value& v) {
                     return array_size(v, "items") == static_cast<std::size_t>(kCategories) &&
                            !true_member(v, "itemsTruncated");
                   }});
  cases.push_back({"local_vendors", vendors_read(), [](const json::Value& v) {
                     return array_size(v, "vendors") == 500 && true_member(v, "vendorsTruncated");
                   }});


  const auto section = [](const json::Value& v, std::string_view member) -> const json::Value* {
    const json::Value* workspace = v.find("workspace");
    if (workspace == nullptr || !workspace->is_object()) return nullptr;
    const json::Value* s = workspace->find(member);
    if (s == nullptr || !s->is_object()) return nullptr;
    const json::Value* state = s->find("state");
    return state != nullptr && state->is_string() && state->as_string() == "ready" ? s : nullptr;
  };
  cases.push_back({"local_product_workspace every section past its cap", workspace_read(shop.workspace_product),
                   [section](const json::Value& v) {
                     return std::ranges::all_of(kSectionCaps, [&](const auto& cap) {
                       const json::Value* s = section(v, cap.first);
                       return s != nullptr && array_size(*s, "items") == cap.second && true_member(*s, "hasMore");
                     });
                   }});
  cases.push_back({"local_product_workspace typical product", workspace_read(shop.typical_product),
                   [section](const json::Value& v) {
                     const json::Value* images = section(v, "images");
                     const json::Value* prices = section(v, "extraPrices");
                     return images != nullptr && prices != nullptr &&
                            array_size(*images, "items") == static_cast<std::size_t>(kTypicalSections.images) &&
                            array_size(*prices, "items") ==
                                static_cast<std::size_t>(kTypicalSections.extra_prices) &&
                            !true_member(*images, "hasMore");
                   }});

  const std::int64_t offers = shop.vendor_offers;
  for (const std::uint32_t limit : {100U, 200U}) {
    const std::uint32_t last = static_cast<std::uint32_t>(offers - limit);
    for (const auto& [label, offset] : {std::pair{"first", 0U},
                                        std::pair{"middle", static_cast<std::uint32_t>(offers / 2)},
                                        std::pair{"last", last}}) {
      const std::int64_t expected = std::clamp<std::int64_t>(offers - offset, 0, limit);
      std::vector<Figure> figures;
      if (limit == 200 && offset == last) figures = {kReadsFigure, kVendorOffersLastFigure};
      cases.push_back({fmt::format("local_product_vendor_offers limit {} offset {} ({})", limit, offset, label),
                       vendor_offers_read(limit, offset),
                       [=](const json::Value& v) {
                         return integer_member(v, "total") == offers &&
                                array_size(v, "items") == static_cast<std::size_t>(expected);
                       },
                       {}, std::move(figures)});
    }
  }

  {
    const std::int64_t from_ms = kEpochMs + kDataWindowStartDay * 24LL * 3600 * 1000;
    const std::string from = timestamp(from_ms);
    const std::string to = timestamp(from_ms + kDataWindowDays * 24LL * 3600 * 1000);
    const std::int64_t in_window = shop.data_in_window;
    for (const std::uint32_t offset : {0U, catalog::kMaxProductDataPageOffset}) {
      const std::int64_t expected =
          std::clamp<std::int64_t>(in_window - offset, 0, catalog::kMaxProductDataPageLimit);
      cases.push_back({fmt::format("local_product_data_range {} days limit {} offset {}", kDataWindowDays,
                                   catalog::kMaxProductDataPageLimit, offset),
                       data_range_read(shop.typical_product, from, to, offset), [=](const json::Value& v) {
                         return integer_member(v, "total") == in_window &&
                                array_size(v, "items") == static_cast<std::size_t>(expected);
                       }});
    }
  }

  cases.push_back({fmt::format("local_product_media {} sealed rows", kMediaImages + kMediaVideos),
                   media_read(*keyring, shop.media_product), [](const json::Value& v) {
                     return integer_member(v, "unopened") == 0 &&
                            array_size(v, "images") == static_cast<std::size_t>(kMediaImages) &&
                            array_size(v, "videos") == static_cast<std::size_t>(kMediaVideos);
                   }});

  // The content lists as the content view pages them (50 a page, and the
  // most a page may hold), and the mirrored records of one resource.
  for (const auto& [kind, total] : {std::pair{content::ContentKind::Pages, content.live_pages},
                                    std::pair{content::ContentKind::Blogs, content.live_articles}}) {
    for (const std::uint32_t limit : {50U, content::kMaxContentPageLimit}) {
      for (const auto& [label, offset] : {std::pair{"first", 0U},
                                          std::pair{"middle", static_cast<std::uint32_t>(total / 2)},
                                          std::pair{"last", static_cast<std::uint32_t>(total - limit)}}) {
        const std::int64_t expected = std::clamp<std::int64_t>(total - offset, 0, limit);
        cases.push_back({fmt::format("local_content {} limit {} offset {} ({})", content::content_kind_name(kind),
                                     limit, offset, label),
                         content_read(kind, limit, offset), [=](const json::Value& v) {
                           return integer_member(v, "total") == total &&
                                  array_size(v, "items") == static_cast<std::size_t>(expected);
                         }});
      }
    }
  }
  {
    const std::int64_t total = content.live_canonical;
    constexpr std::uint32_t kLimit = 100;
    const std::uint32_t last_page = static_cast<std::uint32_t>((total - 1) / kLimit * kLimit);
    for (const auto& [label, offset] : {std::pair{"first", 0U},
                                        std::pair{"middle", static_cast<std::uint32_t>(total / 2 / kLimit * kLimit)},
                                        std::pair{"last", last_page}}) {
      const std::int64_t expected = std::clamp<std::int64_t>(total - offset, 0, kLimit);
      cases.push_back({fmt::format("local_canonical_documents {} limit {} offset {} ({})", kCanonicalResource,
                                   kLimit, offset, label),
                       canonical_documents_read(*keyring, kLimit, offset),
                       [=](const json::Value& v) {
                         return integer_member(v, "total") == total && integer_member(v, "unopened") == 0 &&
                                array_size(v, "items") == static_cast<std::size_t>(expected);
                       },
                       {}, {kCanonicalFigure}});
      cases.push_back({fmt::format("local_canonical_documents {} limit {} offset {} ({}), the query alone",
                                   kCanonicalResource, kLimit, offset, label),
                       canonical_records_query(kLimit, offset),
                       [=](const json::Value& v) {
                         return integer_member(v, "total") == total && integer_member(v, "rows") == expected;
                       },
                       {}, {kCanonicalFigure}});
    }
  }

  // The order list as the order screens page it (50 a page, and the most a
  // page may hold), without and with the open orders.
  for (const bool include_open : {false, true}) {
    const std::int64_t total = include_open ? order_shop.live : order_shop.not_open;
    for (const std::uint32_t limit : {50U, orders::kMaxOrderPageLimit}) {
      for (const auto& [label, offset] : {std::pair{"first", 0U},
                                          std::pair{"middle", static_cast<std::uint32_t>(total / 2)},
                                          std::pair{"last", static_cast<std::uint32_t>(total - limit)}}) {
        const std::int64_t expected = std::clamp<std::int64_t>(total - offset, 0, limit);
        cases.push_back({fmt::format("local_orders limit {} offset {} ({}){}", limit, offset, label,
                                     include_open ? " with open" : ""),
                         orders_read(*keyring, limit, offset, include_open),
                         [=](const json::Value& v) {
                           return integer_member(v, "total") == total &&
                                  array_size(v, "items") == static_cast<std::size_t>(expected);
                         },
                         {},
                         limit == orders::kMaxOrderPageLimit
                             ? std::vector<Figure>{kOrdersPageFigure, kOrdersPageBusyFigure}
                             : std::vector<Figure>{kOrdersPage50Figure}});
      }
    }
  }
  // The customer list as its screen pages it, with the identities left
  // masked (mirror off) and opened (mirror on).
  for (const bool mirror : {false, true}) {
    const std::int64_t total = customer_shop.live;
    constexpr std::uint32_t kLimit = customers::kDefaultCustomerPageLimit;
    for (const auto& [label, offset] : {std::pair{"first", 0U},
                                        std::pair{"middle", static_cast<std::uint32_t>(total / 2)},
                                        std::pair{"last", static_cast<std::uint32_t>(total - kLimit)}}) {
      cases.push_back({fmt::format("local_customers limit {} offset {} ({}) {}", kLimit, offset, label,
                                   mirror ? "opened" : "masked"),
                       customers_read(*keyring, kLimit, offset, mirror), [=](const json::Value& v) {
                         return integer_member(v, "total") == total && array_size(v, "items") == kLimit;
                       }});
    }
  }
  // Every operations list at its first, middle and last page of 100.
  {
    storage::AccountStore store = database.open();
    for (std::size_t k = 0; k < logistics::kOperationsKindCount; ++k) {
      const auto kind = static_cast<logistics::OperationsKind>(k);
      const std::string name(logistics::operations_kind_name(kind));
      const auto first = must(logistics::read_local_operations(store.database(), kAccount, kShop, kind, 1, 0),
                              "cannot count an operations list");
      const auto parsed = json::parse(first);
      if (!parsed) die("an operations list answered something unreadable");
      const std::int64_t total = integer_member(*parsed, "total").value_or(-1);
      if (total <= 0) die(fmt::format("the operations list {} is empty", name));
      constexpr std::uint32_t kLimit = logistics::kDefaultOperationsPageLimit;
      const auto last = static_cast<std::uint32_t>(std::max<std::int64_t>(total - kLimit, 0));
      for (const auto& [label, offset] : {std::pair{"first", 0U},
                                          std::pair{"middle", static_cast<std::uint32_t>(total / 2)},
                                          std::pair{"last", last}}) {
        const std::int64_t expected = std::clamp<std::int64_t>(total - offset, 0, kLimit);
        cases.push_back({fmt::format("local_operations {} limit {} offset {} ({})", name, kLimit, offset, label),
                         operations_read(kind, kLimit, offset), [=](const json::Value& v) {
                           return integer_member(v, "total") == total &&
                                  array_size(v, "items") == static_cast<std::size_t>(expected);
                         }});
      }
    }
  }

  add_assistant_cases(cases, database, facts.assistant);
  add_incentive_cases(cases, *keyring, facts.incentives);
  add_stream_audience_cases(cases, *keyring);
  add_inbox_cases(cases, inbox, facts.inbox);
  add_staff_cases(cases, inbox);
  add_shop_data_cases(cases);

  if (plans) print_plans(database, cases);
  // The worst p99 of each figure's cases, by the figure's place in kFigures.
  std::array<std::optional<double>, std::size(kFigures)> worst;
  const auto add_figure = [&worst](const Figure& figure, double p99) {
    const auto* it = std::ranges::find(kFigures, figure.name, &Figure::name);
    std::optional<double>& value = worst[static_cast<std::size_t>(it - std::begin(kFigures))];
    value = std::max(value.value_or(0), p99);
  };
  // A case's p99s in its figures: `busy` is null when only the read alone ran.
  const auto count_case = [&add_figure](const ReadCase& c, const Stats& warm, const Stats& alone,
                                        const Stats* busy) {
    const std::vector<Figure> reads_only{kReadsFigure};
    for (const Figure& figure : c.figures.empty() ? reads_only : c.figures) {
      const double warm_read = std::max(warm.p99, alone.p99);
      if (figure.ways == FigureWays::WarmRead) {
        add_figure(figure, warm_read);
      } else if (busy == nullptr) {
        if (figure.ways == FigureWays::All) add_figure(figure, warm_read);
      } else {
        add_figure(figure, figure.ways == FigureWays::All ? std::max(warm_read, busy->p99) : busy->p99);
      }
    }
  };
  const auto print_figures = [&worst] {
    for (std::size_t f = 0; f < std::size(kFigures); ++f) {
      if (kFigures[f].name == kReadsFigure.name || !worst[f]) continue;
      std::fprintf(stdout, "%.*s %.2f\n", static_cast<int>(kFigures[f].name.size()), kFigures[f].name.data(),
                   *worst[f]);
    }
  };
  reset_peak_rss();
  std::fprintf(stdout, "resident memory as the reads start: %.0f MiB\n", status_mib("VmRSS"));
  PeakRises peak_rises;
  peak_rises.start();
  if (only) {
    load_into_os_cache(database.file());
    std::vector<Stats> alone_stats;
    for (const ReadCase& c : cases) {
      if (c.name.find(*only) == std::string::npos) continue;
      const Stats alone =
          measure(database, c, kOnlySamples, Way::ReadAlone, kOnlyBudgetMs, kOnlyMinSamples);
      std::fprintf(stdout, "%s: read p50 %.2f p99 %.2f\n", c.name.c_str(), alone.p50, alone.p99);
      if (!only_busy) count_case(c, alone, alone, nullptr);
      alone_stats.push_back(alone);
      peak_rises.after(c.name);
    }
    if (only_busy) {
      Writer writer(database, shop);
      writer.start();
      std::size_t at = 0;
      for (const ReadCase& c : cases) {
        if (c.name.find(*only) == std::string::npos) continue;
        const Stats busy = measure(database, c, kOnlySamples, Way::Warm, kOnlyBudgetMs, kOnlyMinSamples);
        std::fprintf(stdout, "%s: busy p50 %.2f p99 %.2f\n", c.name.c_str(), busy.p50, busy.p99);
        count_case(c, alone_stats[at], alone_stats[at], &busy);
        ++at;
      }
      writer.stop();
      peak_rises.after("the busy reads");
    }
    print_figures();
    if (std::string_view("page document").find(*only) != std::string_view::npos) {
      measure_document_opening(database, *keyring, content);
      peak_rises.after("the page documents");
    }
    peak_rises.print(10);
    const sync::KeptTotals kept = sync::kept_totals();
    std::fprintf(stdout, "kept opened copies at the end: %zu, %.1f MiB\n", kept.sets,
                 static_cast<double>(kept.bytes) / (1024.0 * 1024.0));
    std::fprintf(stdout, "reads_peak_rss_mib %.0f\n", status_mib("VmHWM"));
    return 0;
  }

  // The cost every call pays before its read, and how much of it is SQLite
  // reading the schema, which it does on every new connection.
  {
    std::vector<double> store_ms;
    std::vector<double> close_ms;
    std::vector<double> schema_ms;
    const std::filesystem::path file = database.file();
    for (int i = 0; i < samples.warm; ++i) {
      auto start = Clock::now();
      {
        std::optional<storage::AccountStore> store(database.open());
        store_ms.push_back(ms_since(start));
        start = Clock::now();
        store.reset();
        close_ms.push_back(ms_since(start));
      }
      start = Clock::now();
      {
        auto db = must(storage::Database::open(file, storage::OpenMode::ReadOnly), "cannot open the file");
        auto stmt = must(db.prepare("SELECT 1 FROM sqlite_schema LIMIT 1"), "cannot read the schema");
        must(stmt.step(), "cannot read the schema");
        schema_ms.push_back(ms_since(start));
      }
    }
    const Stats open = stats_of(store_ms);
    const Stats close = stats_of(close_ms);
    const Stats schema = stats_of(schema_ms);
    std::fprintf(stdout,
                 "open_account_store (part of every cold call below) p50 %.2f p99 %.2f, closing it p50 %.2f"
                 " p99 %.2f; a bare connection reading the schema p50 %.2f p99 %.2f\n",
                 open.p50, open.p99, close.p50, close.p99, schema.p50, schema.p99);
  }

  std::vector<Stats> cold;
  std::vector<Stats> warm;
  std::vector<Stats> alone;
  for (const ReadCase& c : cases) {
    cold.push_back(measure(database, c, samples.cold, Way::Cold));
    peak_rises.after(c.name + " (cold)");
  }
  // Everything after the cold calls finds the whole file in the OS cache.
  load_into_os_cache(database.file());
  const auto timed = [&database, &samples](const ReadCase& c, Way way) {
    return measure(database, c, samples.warm, way, samples.way_budget_ms, samples.min_samples);
  };
  for (const ReadCase& c : cases) {
    warm.push_back(timed(c, Way::Warm));
    alone.push_back(c.own_connection ? warm.back() : timed(c, Way::ReadAlone));
    peak_rises.after(c.name);
  }

  // The first 50,000 products, 200 a call, as the product screen loads them;
  // once as commands (each through the prologue's pooled connection) and
  // once on one open connection.
  struct PageLoad {
    double total_ms = 0;
    Stats calls;
  };
  const auto load_pages = [&database](storage::Database* open) {
    std::vector<double> calls;
    const auto start = Clock::now();
    for (int offset = 0; offset < kPageLoadRecords; offset += kPageLoadLimit) {
      const auto call = Clock::now();
      const ReadFn read = products_read(kPageLoadLimit, static_cast<std::uint32_t>(offset));
      if (open != nullptr) {
        must(read(*open), "a page of the full load failed");
      } else {
        sync::LocalCommandScope scope = database.enter();
        must(read(scope.database()), "a page of the full load failed");
      }
      calls.push_back(ms_since(call));
    }
    return PageLoad{ms_since(start), stats_of(std::move(calls))};
  };
  const PageLoad page_load = load_pages(nullptr);
  PageLoad page_load_open;
  {
    storage::AccountStore store = database.open();
    page_load_open = load_pages(&store.database());
  }

  std::vector<Stats> busy;
  Writer writer(database, shop);
  writer.start();
  for (const ReadCase& c : cases) busy.push_back(timed(c, Way::Warm));
  writer.stop();
  const Stats pages = writer.page_stats();

  std::fprintf(stdout,
               "per call, ms: cold = new connection, file evicted from the OS cache; warm = pooled connection;"
               " read = the read alone on an open connection; busy = warm while a writer runs\n");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::fprintf(stdout,
                 "%-66s cold p50 %6.2f p99 %6.2f | warm p50 %6.2f p99 %6.2f | read p50 %6.2f p99 %6.2f"
                 " | busy p50 %6.2f p99 %6.2f\n",
                 cases[i].name.c_str(), cold[i].p50, cold[i].p99, warm[i].p50, warm[i].p99, alone[i].p50,
                 alone[i].p99, busy[i].p50, busy[i].p99);
    count_case(cases[i], warm[i], alone[i], &busy[i]);
  }
  std::fprintf(stdout, "writer during busy reads: %llu pages of %d products, page p50 %.2f p99 %.2f ms\n",
               static_cast<unsigned long long>(writer.pages()), kWriterPageRecords, pages.p50, pages.p99);
  std::fprintf(stdout, "load %d products %d per call (%d calls, warm): %.0f ms, call p50 %.2f p99 %.2f\n",
               kPageLoadRecords, kPageLoadLimit, kPageLoadRecords / kPageLoadLimit, page_load.total_ms,
               page_load.calls.p50, page_load.calls.p99);
  std::fprintf(stdout, "the same on one open connection: %.0f ms, call p50 %.2f p99 %.2f\n",
               page_load_open.total_ms, page_load_open.calls.p50, page_load_open.calls.p99);
  peak_rises.after("the busy reads and the product load");
  measure_document_opening(database, *keyring, content);
  peak_rises.after("the page documents");
  const double peak_mib = status_mib("VmHWM");
  peak_rises.print(10);
  const sync::KeptTotals kept = sync::kept_totals();
  std::fprintf(stdout, "kept opened copies at the end: %zu, %.1f MiB\n", kept.sets,
               static_cast<double>(kept.bytes) / (1024.0 * 1024.0));
  print_figures();
  std::fprintf(stdout, "product_load_ms %.0f\n", page_load.total_ms);
  std::fprintf(stdout, "reads_peak_rss_mib %.0f\n", peak_mib);
  std::fprintf(stderr, "bench_reads: the whole run took %.0f s\n", ms_since(run_start) / 1000.0);
  // Cold calls wait on the disk, whatever the queries do; they are shown
  // above and left out of every figure.
  const std::size_t reads_at = std::size(kFigures) - 1;
  std::fprintf(stdout, "reads_p99_ms %.2f\n", worst[reads_at].value_or(0));
  return 0;
}
