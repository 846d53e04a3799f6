// Sync engine throughput, end to end, against its floor.
//
// The fake platform (tests/fixtures/fake_platform.py, loopback HTTPS) serves
// one canonical-only resource of about 1 KiB records, made on demand by its
// generator. A real sync run (run_sync_task: permit, preparation, the page
// loop with its fetch, page checks, canonical text, record keys, sealing,
// the page transactions and status events, the end of the resource)
// mirrors it into a fresh account database on disk, once with 20,000
// records and once with 100,000.
//
// The floor: the same sealed rows, read back from the mirrored database,
// written into another fresh database with the mirror's record statements
// (the upsert, then the seen mark where the upsert wrote nothing), one
// transaction per page of 100, and nothing else.
//
// Prints each run's throughput and peak resident memory (the peak is reset
// before each run, so the two peaks show whether memory grows with the
// record count), then
//   account_db_create_ms <N>
// the median time to create and migrate a new account database, and
//   sync_records_per_second <N> overhead_vs_raw_insert <R>
// where R is the end-to-end seconds over the raw-insert seconds of the
// 100,000-record run.
//
// Then the typed resources against the canonical-only one: the shop's
// 20,000 baskets (orders) and 100,000 basket items (order lines) made by
// tests/fixtures/order_records.py, which the orders domain parses, seals
// (the buyer identity is mirrored, the default) and writes projection rows
// for, are loaded into the fake platform beside 120,000 generated
// canonical-only records of the typed records' mean size. A run syncs up to
// four resources at once on its one connection, so the time of one resource
// inside a run that also syncs the others says little about that resource;
// hence two runs of the same number of records, each into a fresh account
// database: the typed resources alone, then the canonical-only one alone.
// The output ends with
//   typed_vs_canonical_ratio <R>
// where R is the typed run's records per second over the canonical-only
// run's.
//
// Usage: bench_sync [--stages] [large-count [small-count]]
// --stages also times the fetch and the record building of the large run on
// their own (a second pass over the fake platform, not part of the run).
// The counts are those of the first two runs; the typed comparison always
// has its own fixed size.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/auth_service.h"
#include "core/http.h"
#include "core/json.h"
#include "domains/orders/orders_domain.h"
#include "platform/credential_store.h"
#include "storage/account_store.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "support/fake_platform.h"
#include "support/memory_credential_backend.h"
#include "support/temp_dir.h"
#include "session/command_prologue.h"
#include "sync/domain_seam.h"
#include "sync/lossless_mirror.h"
#include "sync/page_client.h"
#include "session/registries.h"
#include "sync/resource_catalog.h"
#include "sync/resource_sync.h"
#include "sync/run_planning.h"
#include "sync/run_start.h"
#include "sync/run_task.h"

namespace {

using namespace qv;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAccount = "bench-account";
// The order fixture's records name this shop, and the orders domain checks it.
constexpr std::string_view kShop = "101";
constexpr std::string_view kResource = "items";
constexpr std::string_view kToken = "at-bench";
constexpr std::uint64_t kRecordBytes = 1024;
constexpr std::uint64_t kDefaultLarge = 100'000;
constexpr std::uint64_t kDefaultSmall = 20'000;

constexpr std::string_view kManifestEntries = R"([
  {"name":"resources","response_key":"resources","scope":"shop.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":""},
  {"name":"shop","response_key":"shop","scope":"shop.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":"","sync_mode":"full-snapshot"},
  {"name":"items","response_key":"items","scope":"items.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":""}])";


constexpr std::string_view kReadRowsSql =
    "SELECT record_key, identity_kind, remote_updated_at, tombstone, payload_envelope,"
    "   payload_key_version"
    " FROM canonical_sync_records WHERE account_id = ? AND shop_id = ? AND resource = ?"
    " ORDER BY rowid";

constexpr std::size_t kPageRecords = sync::kSyncPageLimit;

constexpr std::string_view kOrders = "baskets";
constexpr std::string_view kOrderLines = "basket-items";
constexpr std::uint64_t kOrderCount = 20'000;
constexpr std::uint64_t kOrderLineCount = 100'000;
constexpr std::uint64_t kTypedCanonicalCount = kOrderCount + kOrderLineCount;

[[noreturn]] void die(std::string_view what) {
  std::fprintf(stderr, "bench_sync: %.*s\n", static_cast<int>(what.size()), what.data());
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

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Peak resident memory (Linux) -------------------------------------------

// VmHWM of this process in KiB; 0 when unreadable.
std::uint64_t peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Sets the peak back to the current resident size, so the next reading is
// the peak of what runs in between. False when the kernel refuses.
bool reset_peak_rss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// ---- Set-up -----------------------------------------------------------------

template <class... Args>
void run_sql(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt || !stmt->bind_all(args...).run()) die(fmt::format("statement failed: {}", sql));
}

// A fresh account database under its own folder, opened as a command opens
// it, with the account, the shop and its sync preferences.
struct BenchDatabase {
  test::TempDir folder;
  sync::AccountStoreLocation location;

  BenchDatabase() {
    if (folder.path().empty()) die("cannot make a temporary folder");
    location.folders.local_base = folder.path() / "local";
    location.folders.roaming_base = folder.path() / "roaming";
    location.folders.identifier = "com.quorvane.desktop.bench";
    storage::AccountStore store = open();
    storage::Database& db = store.database();
    run_sql(db, "INSERT INTO accounts (id) VALUES (?)", kAccount);
    run_sql(db, "INSERT INTO shops (id, name) VALUES (?, 'bench')", kShop);
    run_sql(db, "INSERT INTO account_shops (account_id, shop_id) VALUES (?, ?)", kAccount, kShop);
    run_sql(db,
            "INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch,"
            "   sync_on_reconnect, sensitive_mirror_enabled) VALUES (?, ?, 30, 1, 1, 1)",
            kAccount, kShop);
  }

  storage::AccountStore open() const {
    return must(sync::open_account_store_at(location, kAccount), "cannot open the account database");
  }
};

// The rows the run start writes before its task: a raised run generation,
// the running run, one resource row and one checkpoint per resource.
void write_run_rows(storage::Database& db, std::string_view run_id, const sync::ResourcePlan& plan) {
  auto tx = must(storage::Transaction::begin(db), "cannot begin");
  run_sql(db,
          "UPDATE sync_preferences SET run_generation = run_generation + 1"
          " WHERE account_id = ?1 AND shop_id = ?2",
          kAccount, kShop);
  run_sql(db,
          "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status, generation, started_at)"
          " SELECT ?1, account_id, shop_id, 'manual', 'running', run_generation, CURRENT_TIMESTAMP"
          " FROM sync_preferences WHERE account_id = ?2 AND shop_id = ?3",
          run_id, kAccount, kShop);
  for (const sync::WireResource& entry : plan) {
    run_sql(db, "INSERT INTO sync_run_resources (run_id, resource, phase) VALUES (?1, ?2, 'discovering')",
            run_id, entry.name);
    run_sql(db, "INSERT INTO sync_checkpoints (account_id, shop_id, resource) VALUES (?1, ?2, ?3)",
            kAccount, kShop, entry.name);
  }
  must(tx.commit(), "cannot commit the run rows");
}

std::int64_t count_rows(storage::Database& db, std::string_view resource = kResource) {
  auto stmt = must(db.prepare("SELECT COUNT(*) FROM canonical_sync_records WHERE resource = ?"),
                   "cannot count");
  stmt.bind_all(resource);
  if (auto step = stmt.step(); !step || *step != storage::StepResult::Row) die("cannot count");
  return stmt.row().integer(0);
}

// Rows of a projection table (a fixed name of this program) for the shop.
std::int64_t count_projection_rows(storage::Database& db, std::string_view table) {
  auto stmt = must(db.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE account_id = ? AND shop_id = ?", table)),
                   "cannot count the projection rows");
  stmt.bind_all(kAccount, kShop);
  if (auto step = stmt.step(); !step || *step != storage::StepResult::Row) die("cannot count");
  return stmt.row().integer(0);
}

// The output of `python3 tests/fixtures/order_records.py <arguments>`.
std::string order_fixture_output(std::string_view arguments) {
  const std::string command = fmt::format("cd '{}/tests/fixtures' && {} order_records.py {}", QV_SOURCE_DIR,
                                          test::fake_platform_detail::python(), arguments);
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) die("cannot run order_records.py");
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) die("order_records.py failed");
  return out;
}

std::int64_t envelope_bytes(storage::Database& db) {
  auto stmt = must(db.prepare("SELECT COALESCE(SUM(length(payload_envelope)), 0)"
                              " FROM canonical_sync_records WHERE resource = ?"),
                   "cannot sum");
  stmt.bind_all(kResource);
  if (auto step = stmt.step(); !step || *step != storage::StepResult::Row) die("cannot sum");
  return stmt.row().integer(0);
}

// Everything the runs share: the fake platform, its control client, the
// sync client, the registries and a payload keyring over memory credentials.
class Bench {
 public:
  Bench() {
    server_ = must(test::FakePlatform::start(), "cannot start the fake platform");
    http::ClientOptions control;
    control.ca_file = server_->ca_file();
    control_.emplace(must(http::Client::create(control), "cannot make the control client"));

    http::ClientOptions options = sync::sync_client_options();
    options.ca_file = server_->ca_file();
    client_ = std::make_shared<const sync::SyncClient>(
        must(sync::SyncClient::create(server_->origin(), shared_->rate_limit_holds, options),
             "cannot make the sync client"));

    auto credentials = std::make_shared<platform::CredentialStore>(
        std::make_unique<test::MemoryCredentialBackend>(credentials_));
    keyring_ = must(storage::PayloadKeyring::create(
                        "qv-bench", std::make_unique<storage::CredentialPayloadKeyStore>(std::move(credentials))),
                    "cannot make the keyring");
  }

  // Loads `count` generated records into the fake platform's shop.
  void load(std::uint64_t count) {
    control("/__test/sync/data",
            fmt::format(R"({{"shop":"{}","tokens":["{}"],"resources":{},"generate":{{"{}":)"
                        R"({{"count":{},"record_bytes":{}}}}}}})",
                        kShop, kToken, kManifestEntries, kResource, count, kRecordBytes));
  }

  // Loads the fixture's shop of `orders` baskets and `lines` basket items,
  // and beside them `canonical` generated records of the typed records'
  // mean size under kResource; answers that size in bytes.
  std::uint64_t load_orders(std::uint64_t orders, std::uint64_t lines, std::uint64_t canonical) {
    const json::Value fixture =
        must(json::parse(order_fixture_output(fmt::format("generate {} {}", orders, lines))),
             "the order fixture is not JSON");
    const json::Value* records = fixture.find("records");
    const json::Value* resources = fixture.find("resources");
    if (records == nullptr || resources == nullptr || !resources->is_array()) die("the order fixture has no records");
    std::uint64_t typed_bytes = 0;
    std::uint64_t typed_count = 0;
    for (const std::string_view name : {kOrders, kOrderLines}) {
      const json::Value* list = records->find(name);
      if (list == nullptr || !list->is_array()) die("the order fixture lacks a typed resource");
      for (const json::Value& record : list->as_array()) typed_bytes += json::write_canonical(record).size();
      typed_count += list->as_array().size();
    }
    if (typed_count != orders + lines) die("the order fixture made another number of records");
    const std::uint64_t record_bytes = typed_bytes / typed_count;

    // The fixture's manifest (its shop and typed entries) with the
    // canonical-only resource last, served for this program's shop.
    std::string manifest = "[";
    for (const json::Value& entry : resources->as_array()) {
      json::write_canonical(entry, manifest);
      manifest += ',';
    }
    manifest += fmt::format(R"({{"name":"{0}","response_key":"{0}","scope":"items.read",)"
                            R"("permission_region":"shop","dependencies":[],"supports_deleted":false,)"
                            R"("description":""}}])",
                            kResource);
    control("/__test/sync/data",
            fmt::format(R"({{"shop":"{}","tokens":["{}"],"resources":{},"records":{},)"
                        R"("generate":{{"{}":{{"count":{},"record_bytes":{}}}}}}})",
                        kShop, kToken, manifest, json::write_canonical(*records), kResource, canonical,
                        record_bytes));
    return record_bytes;
  }

  struct RunResult {
    double seconds = 0;
    std::uint64_t peak_kib = 0;
    std::uint64_t progress_events = 0;
  };

  // One whole run of the resource into `database`: the manifest and the
  // run rows first (the start's part, not timed), then the run task.
  // `resources` are requested in that order (the plan puts dependencies
  // first); `domains` null keeps every resource canonical only.
  RunResult sync_into(const BenchDatabase& database,
                      std::span<const std::string_view> resources = std::span<const std::string_view>(&kResource, 1),
                      std::shared_ptr<const sync::DomainRegistry> domains = nullptr) {
    auth::AccountAccess access;
    access.account_id = std::string(kAccount);
    access.access_token = auth::SecretText(kToken);
    access.generation = 1;

    const sync::ResourceCatalog catalog =
        must(sync::fetch_resource_manifest(*client_, access, kShop), "cannot fetch the manifest");
    const std::vector<std::string> requested(resources.begin(), resources.end());
    sync::ResourcePlan plan = must(sync::resolve_requested_resources(catalog, std::span<const std::string>(requested)),
                                   "cannot plan");
    sync::ForbiddenCascade cascade = must(sync::build_forbidden_cascade(catalog, plan), "cannot build the cascade");
    const std::string run_id = must(sync::new_run_id(), "cannot make a run id");
    std::vector<sync::StartingWatermark> watermarks;
    for (const sync::WireResource& entry : plan) watermarks.push_back({entry.name, std::nullopt});

    storage::AccountStore run_store = database.open();
    write_run_rows(run_store.database(), run_id, plan);

    const sync::RunCancelFlag cancel;
    const sync::ScopeKey scope{std::string(kAccount), std::string(kShop)};
    auto guard = must(shared_->active_runs.register_active_run(scope, run_id, cancel), "cannot register");
    auto slot = must(shared_->operation_slots.acquire_operation_slot(kAccount), "no operation slot");

    auto events = std::make_shared<EventCounts>();
    // The status of a failed run, for the message; the failure is the run's
    // last event, sent after its resources' threads have ended.
    auto failure = std::make_shared<std::string>();
    sync::SyncEventSink sink = [events, failure](std::string_view event, std::string payload) {
      if (event == "sync://failed") *failure = std::move(payload);
      if (event == "sync://progress") ++events->progress;
      if (event == "sync://completed") ++events->completed;
      if (event == "sync://failed") ++events->failed;
    };
    sync::RunServices services{shared_, permits_, client_, keyring_, nullptr, std::move(sink), std::move(domains)};
    sync::RunTaskInput input{std::move(services), std::move(run_store), std::move(access),
                             std::string(kAccount), std::string(kShop), run_id, std::move(plan),
                             std::move(cascade), std::move(watermarks), cancel, std::move(guard),
                             std::move(slot)};

    if (!reset_peak_rss()) std::fprintf(stderr, "bench_sync: peak memory cannot be reset here\n");
    const auto start = Clock::now();
    sync::run_sync_task(std::move(input));
    RunResult result;
    result.seconds = seconds_since(start);
    result.peak_kib = peak_rss_kib();
    result.progress_events = events->progress;
    if (events->completed != 1 || events->failed != 0) {
      if (!failure->empty()) std::fprintf(stderr, "bench_sync: the run's last status: %s\n", failure->c_str());
      die("the run did not complete");
    }
    return result;
  }

  struct Stages {
    double fetch = 0;  // page requests, bodies read and checked
    double build = 0;  // canonical text, record keys and sealing
  };

  // The run's first two stages on their own, page by page, without the
  // database: where the end-to-end time goes besides the writes.
  Stages time_stages(std::uint64_t expected) {
    const auto key = must(storage::load_payload_key(*keyring_, kAccount), "cannot read the payload key");
    if (!key) die("the run left no payload key");
    const sync::RunCancelFlag cancel;
    const sync::SyncPageResource resource{kResource, kResource, false, false, false};
    Stages stages;
    std::uint64_t offset = 0;
    for (;;) {
      const sync::PagePosition position{sync::PagePosition::Offset{offset, std::nullopt}};
      auto start = Clock::now();
      const sync::SyncPage page = must(
          sync::fetch_sync_page(cancel.token(), *client_, kToken, kAccount, kShop, resource, position), "cannot fetch");
      stages.fetch += seconds_since(start);
      start = Clock::now();
      must(sync::build_canonical_record(*keyring_, *key, kAccount, kShop, kResource, page.records),
           "cannot build the records");
      stages.build += seconds_since(start);
      offset += page.records.size();
      if (page.records.size() < kPageRecords) break;
    }
    if (offset != expected) die("the stages saw another number of records");
    return stages;
  }

 private:
  struct EventCounts {
    std::atomic<std::uint64_t> progress{0};
    std::atomic<std::uint64_t> completed{0};
    std::atomic<std::uint64_t> failed{0};
  };

  void control(std::string_view path, std::string body) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = server_->url(path);
    request.body = std::move(body);
    request.headers.add("Content-Type", "application/json");
    auto response = control_->send(request);
    if (!response || response->status != 200) die(fmt::format("control call {} failed", path));
  }

  std::shared_ptr<test::MemoryCredentialState> credentials_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<test::FakePlatform> server_;
  std::optional<http::Client> control_;
  std::shared_ptr<sync::SyncShared> shared_ = std::make_shared<sync::SyncShared>();
  std::shared_ptr<sync::RunPermits> permits_ = std::make_shared<sync::RunPermits>();
  std::shared_ptr<const sync::SyncClient> client_;
  std::shared_ptr<const storage::PayloadKeyring> keyring_;
};

// ---- The floor ----------------------------------------------------------------

struct SealedRow {
  std::string record_key;
  std::string identity_kind;
  std::optional<std::string> remote_updated_at;
  std::int64_t tombstone = 0;
  storage::Bytes envelope;
  std::int64_t key_version = 0;
};

// Writes the rows of `source` into `target` a page at a time with the
// mirror's record statements, one transaction per page; answers the seconds
// spent in those transactions only (reading the source is not counted).
double raw_insert(const BenchDatabase& source, const BenchDatabase& target, std::string_view run_id,
                  std::uint64_t expected) {
  storage::AccountStore from = source.open();
  storage::AccountStore to = target.open();
  storage::Database& in = from.database();
  storage::Database& out = to.database();

  auto read = must(in.prepare(kReadRowsSql), "cannot read the sealed rows");
  read.bind_all(kAccount, kShop, kResource);
  std::vector<SealedRow> page(kPageRecords);
  std::uint64_t total = 0;
  double seconds = 0;
  for (bool more = true; more;) {
    std::size_t n = 0;
    while (n < page.size()) {
      auto step = read.step();
      if (!step) die("cannot read the sealed rows");
      if (*step == storage::StepResult::Done) {
        more = false;
        break;
      }
      const storage::Row row = read.row();
      SealedRow& r = page[n++];
      r.record_key.assign(row.text(0));
      r.identity_kind.assign(row.text(1));
      if (row.type(2) == storage::ColumnType::Null) {
        r.remote_updated_at.reset();
      } else {
        r.remote_updated_at.emplace(row.text(2));
      }
      r.tombstone = row.integer(3);
      const storage::ByteView blob = row.blob(4);
      r.envelope.assign(blob.begin(), blob.end());
      r.key_version = row.integer(5);
    }
    if (n == 0) break;

    const auto start = Clock::now();
    auto tx = must(storage::Transaction::begin(out), "cannot begin");
    for (std::size_t i = 0; i < n; ++i) {
      const SealedRow& r = page[i];
      run_sql(out, sync::kCanonicalUpsertSql, kAccount, kShop, kResource, r.record_key, r.identity_kind,
              r.remote_updated_at, r.tombstone, storage::ByteView(r.envelope), r.key_version, run_id);
      if (out.changes() == 0) {
        run_sql(out, sync::kCanonicalMarkSeenSql, run_id, kAccount, kShop, kResource, r.record_key);
        if (out.changes() != 1) die("a row was not marked");
      }
    }
    must(tx.commit(), "cannot commit");
    seconds += seconds_since(start);
    total += n;
  }
  if (total != expected) die("the floor wrote another number of rows");
  return seconds;
}

std::uint64_t count_arg(int argc, char** argv, int index, std::uint64_t fallback) {
  if (argc <= index) return fallback;
  const std::uint64_t value = std::strtoull(argv[index], nullptr, 10);
  if (value == 0) die("counts must be positive numbers");
  return value;
}

double mib(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

// Median milliseconds for a command's first open of a new account: the
// folders, the file and every migration, each repetition in a fresh folder.
double account_db_create_ms() {
  constexpr int kRepetitions = 7;
  std::vector<double> times;
  for (int i = 0; i < kRepetitions; ++i) {
    test::TempDir folder;
    if (folder.path().empty()) die("cannot make a temporary folder");
    sync::AccountStoreLocation location;
    location.folders.local_base = folder.path() / "local";
    location.folders.roaming_base = folder.path() / "roaming";
    location.folders.identifier = "com.quorvane.desktop.bench";
    const auto started = std::chrono::steady_clock::now();
    {
      storage::AccountStore store =
          must(sync::open_account_store_at(location, kAccount), "cannot create the account database");
    }
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                        .count());
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool stages = false;
  if (argc > 1 && std::string_view(argv[1]) == "--stages") {
    stages = true;
    --argc;
    ++argv;
  }
  const std::uint64_t large = count_arg(argc, argv, 1, kDefaultLarge);
  const std::uint64_t small = count_arg(argc, argv, 2, kDefaultSmall);

  Bench bench;
  std::fprintf(stdout, "peak RSS after set-up: %.1f MiB\n", mib(peak_rss_kib()));

  std::uint64_t small_peak = 0;
  for (const bool is_small : {true, false}) {
    const std::uint64_t count = is_small ? small : large;
    bench.load(count);
    BenchDatabase database;
    sync::reset_page_loop_stage_times();
    const Bench::RunResult run = bench.sync_into(database);
    const sync::PageLoopStageTimes loop = sync::page_loop_stage_times();
    {
      storage::AccountStore check = database.open();
      if (count_rows(check.database()) != static_cast<std::int64_t>(count)) die("rows missing after the run");
      std::fprintf(stdout,
                   "sync %llu records (%.0f bytes sealed each): %.3f s, %.0f records/s,"
                   " peak RSS %.1f MiB, %llu progress events\n",
                   static_cast<unsigned long long>(count),
                   static_cast<double>(envelope_bytes(check.database())) / static_cast<double>(count),
                   run.seconds, static_cast<double>(count) / run.seconds, mib(run.peak_kib),
                   static_cast<unsigned long long>(run.progress_events));
    }
    if (is_small) {
      small_peak = run.peak_kib;
      continue;
    }

    BenchDatabase floor;
    const double raw = raw_insert(database, floor, "sync_00000000000000000000000000000000", count);
    std::fprintf(stdout, "raw insert %llu sealed rows (one transaction per %zu): %.3f s, %.0f records/s\n",
                 static_cast<unsigned long long>(count), kPageRecords, raw, static_cast<double>(count) / raw);
    if (stages) {
      const Bench::Stages parts = bench.time_stages(count);
      std::fprintf(stdout,
                   "stages of %llu records: fetch and read pages %.3f s, canonical text, keys and sealing"
                   " %.3f s, raw insert %.3f s; end to end %.3f s, %.3f s beyond the three\n",
                   static_cast<unsigned long long>(count), parts.fetch, parts.build, raw, run.seconds,
                   run.seconds - parts.fetch - parts.build - raw);
      // The run's own page loop: fetch and prepare run on the fetching
      // thread beside write and progress, so their sum exceeds the run.
      const auto secs = [](std::uint64_t ns) { return static_cast<double>(ns) / 1e9; };
      std::fprintf(stdout,
                   "page loop of %llu pages: fetch %.3f s, prepare (text, keys, seal) %.3f s,"
                   " write %.3f s, progress %.3f s\n",
                   static_cast<unsigned long long>(loop.pages), secs(loop.fetch_ns), secs(loop.prepare_ns),
                   secs(loop.write_ns), secs(loop.progress_ns));
    }
    std::fprintf(stdout, "peak RSS %llu records %.1f MiB, %llu records %.1f MiB\n",
                 static_cast<unsigned long long>(small), mib(small_peak),
                 static_cast<unsigned long long>(large), mib(run.peak_kib));
    std::fprintf(stdout, "account_db_create_ms %.0f\n", account_db_create_ms());
    std::fprintf(stdout, "sync_records_per_second %.0f overhead_vs_raw_insert %.2f\n",
                 static_cast<double>(count) / run.seconds, run.seconds / raw);
  }

  // Typed against canonical only: two runs of the same number of records
  // from the same shop data, each into a fresh database.
  {
    const std::uint64_t typed_count = kOrderCount + kOrderLineCount;
    const std::uint64_t record_bytes = bench.load_orders(kOrderCount, kOrderLineCount, kTypedCanonicalCount);
    auto domains = std::make_shared<sync::DomainRegistry>();
    must(orders::register_orders_domain(*domains), "cannot register the orders domain");

    BenchDatabase typed_database;
    const std::string_view typed_resources[] = {kOrders, kOrderLines};
    const Bench::RunResult typed = bench.sync_into(typed_database, typed_resources, std::move(domains));
    {
      storage::AccountStore check = typed_database.open();
      storage::Database& db = check.database();
      if (count_rows(db, kOrders) != static_cast<std::int64_t>(kOrderCount) ||
          count_rows(db, kOrderLines) != static_cast<std::int64_t>(kOrderLineCount)) {
        die("canonical rows missing after the typed run");
      }
      if (count_projection_rows(db, "order_projections_v2") != static_cast<std::int64_t>(kOrderCount) ||
          count_projection_rows(db, "order_item_projections") != static_cast<std::int64_t>(kOrderLineCount)) {
        die("projection rows missing after the typed run");
      }
    }

    BenchDatabase canonical_database;
    const Bench::RunResult canonical = bench.sync_into(canonical_database);
    {
      storage::AccountStore check = canonical_database.open();
      if (count_rows(check.database()) != static_cast<std::int64_t>(kTypedCanonicalCount)) {
        die("rows missing after the canonical-only run");
      }
    }

    const double typed_rate = static_cast<double>(typed_count) / typed.seconds;
    const double canonical_rate = static_cast<double>(kTypedCanonicalCount) / canonical.seconds;
    std::fprintf(stdout,
                 "typed run, %s %llu + %s %llu records: %.3f s, %.0f records/s, peak RSS %.1f MiB,"
                 " %llu progress events\n",
                 std::string(kOrders).c_str(), static_cast<unsigned long long>(kOrderCount),
                 std::string(kOrderLines).c_str(), static_cast<unsigned long long>(kOrderLineCount), typed.seconds,
                 typed_rate, mib(typed.peak_kib), static_cast<unsigned long long>(typed.progress_events));
    std::fprintf(stdout,
                 "canonical-only run, %llu records (%llu bytes each, the typed mean): %.3f s, %.0f records/s,"
                 " peak RSS %.1f MiB, %llu progress events\n",
                 static_cast<unsigned long long>(kTypedCanonicalCount), static_cast<unsigned long long>(record_bytes),
                 canonical.seconds, canonical_rate, mib(canonical.peak_kib),
                 static_cast<unsigned long long>(canonical.progress_events));
    std::fprintf(stdout, "typed_vs_canonical_ratio %.2f\n", typed_rate / canonical_rate);
  }
  return 0;
}
