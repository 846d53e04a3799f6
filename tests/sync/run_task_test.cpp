// The run task: the resource driver on its own (how many resources run at
// once, which failures stop the others, the scope check), the run close, and
// whole runs against the fake platform and a real account database: a clean
// run, a refused resource with its cascade and the rate-limit hold, a scope
// the account lacks, a cancelled run still waiting for its permit, a failed
// preparation. Every run announces its end exactly once.

#include "sync/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/sync_engine_harness.h"
#include "core/json.h"
#include "sync/resource_catalog.h"
#include "sync/run_planning.h"

namespace qv::sync {
namespace {

using test::int_at;
using test::kAccount;
using test::kShop;
using test::numbered_records;
using test::run_sql;
using test::text_at;

using Result = std::expected<void, SyncErrorCode>;

// Fills in only the names. The scope and the dependencies stay at their defaults, and a test that
// needs a scope sets it on the entry afterwards.
ResourcePlan plan_of(std::initializer_list<std::string_view> names) {
  ResourcePlan plan;
  for (const std::string_view name : names) {
    WireResource entry;
    entry.name = std::string(name);
    entry.response_key = entry.name;
    plan.push_back(entry);
  }
  return plan;
}

// With a code, picks the resources that failed with exactly that code; without one, those that
// succeeded. The names are sorted because outcomes come in completion order, which can change from
// one test run to the next.
std::vector<std::string> names_in(const std::vector<ResourceOutcome>& outcomes, std::optional<SyncErrorCode> code) {
  std::vector<std::string> names;
  for (const ResourceOutcome& outcome : outcomes) {
    const bool match = code ? !outcome.result && outcome.result.error() == *code : outcome.result.has_value();
    if (match) names.push_back(outcome.resource);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// The driver

TEST(ResourceDriverTest, RunsAtMostFourAtOnceAndAnswersInCompletionOrder) {
  // Ten resources are more than the driver may run at once, so the limit is really reached.
  const ResourcePlan plan = plan_of({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
  std::mutex mutex;
  int running = 0;
  int most = 0;
  const ResourceRunner run = [&](std::size_t position) -> Result {
    {
      // The lock covers only the counting. If it were held through the sleep, the runners would
      // wait for each other and the highest count would be 1 whatever the driver did.
      std::lock_guard lock(mutex);
      most = std::max(most, ++running);
    }
    // The first resource takes longest, so it finishes after later ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(position == 0 ? 400 : 100));
    std::lock_guard lock(mutex);
    --running;
    return {};
  };
  // Without a scope check every resource may run, and without a width the driver uses its default,
  // which the next checks show to be four.
  const auto outcomes = drive_resource_syncs(plan, RunCancelFlag(), {}, run);
  ASSERT_EQ(outcomes.size(), plan.size());
  EXPECT_EQ(most, 4);
  // With r0 to r3 started together, r1 to r3 are done after about 100 ms and r0 after 400 ms, so
  // r0 cannot come first if outcomes are listed as they finish.
  EXPECT_NE(outcomes.front().resource, "r0");
  EXPECT_EQ(names_in(outcomes, std::nullopt).size(), plan.size());
}

// The first resource fails with a different code in each round. Some codes mean that going on is
// pointless and set the shared cancel flag; the others concern that one resource, and the rest
// still run.
TEST(ResourceDriverTest, OnlyHardFailuresCancelTheResourcesStartedLater) {
  struct Case {
    SyncErrorCode first;
    bool stops_others;
  };
  const Case cases[] = {
      {SyncErrorCode::Network, true},          {SyncErrorCode::Database, true},
      {SyncErrorCode::Cancelled, true},        {SyncErrorCode::Unauthorized, true},
      {SyncErrorCode::Forbidden, false},       {SyncErrorCode::InvalidResponse, false},
      {SyncErrorCode::ResponseTooLarge, false},
  };
  const ResourcePlan plan = plan_of({"a", "b", "c"});
  for (const Case& c : cases) {
    // Each round needs a new flag, because a flag set by a hard failure would stop the next round
    // before its first resource.
    const RunCancelFlag cancel;
    std::atomic<int> ran{0};
    const ResourceRunner run = [&](std::size_t position) -> Result {
      ++ran;
      if (position == 0) return std::unexpected(c.first);
      return {};
    };
    // A width of 1 runs the resources strictly one after another, so b and c have certainly not
    // begun when a fails. With more lanes they could already be running and the count would depend
    // on timing.
    const auto outcomes = drive_resource_syncs(plan, cancel, {}, run, 1);
    // A resource that was never run still gets an outcome, so the caller can close every planned
    // resource.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(cancel.is_set(), c.stops_others) << fmt::format("{}", c.first);
    // For Network, a runs and fails and b and c are answered as Cancelled without a call, so the
    // count is 1. For Forbidden all three are called and only a fails.
    EXPECT_EQ(ran.load(), c.stops_others ? 1 : 3) << fmt::format("{}", c.first);
    for (const ResourceOutcome& outcome : outcomes) {
      if (outcome.resource == "a") continue;
      // Success is turned into an empty optional, so that one comparison covers both the cancelled
      // and the successful rounds.
      EXPECT_EQ(outcome.result ? std::nullopt : std::optional(outcome.result.error()),
                c.stops_others ? std::optional(SyncErrorCode::Cancelled) : std::nullopt)
          << outcome.resource;
    }
  }
}

// The scope check is asked by position before the runner. A resource it turns down ends as
// Forbidden, and its runner is never called.
TEST(ResourceDriverTest, AResourceOutsideTheGrantedScopesIsRefusedWithoutRunning) {
  ResourcePlan plan = plan_of({"a", "b"});
  plan[0].scope = "orders.read";
  plan[1].scope = "shop.read";
  const std::optional<auth::ScopeSet> granted = auth::ScopeSet{"shop.read"};
  std::atomic<int> ran{0};
  const RunCancelFlag cancel;
  const auto outcomes = drive_resource_syncs(
      plan, cancel, [&](std::size_t position) { return resource_scope_granted(granted, plan[position]); },
      [&](std::size_t) -> Result {
        ++ran;
        return {};
      });
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(names_in(outcomes, SyncErrorCode::Forbidden), std::vector<std::string>{"a"});
  // A missing scope is not a hard failure: the flag stays clear and b, whose scope is granted,
  // still runs.
  EXPECT_FALSE(cancel.is_set());
  // Unknown scopes allow every resource.
  EXPECT_TRUE(resource_scope_granted(std::nullopt, plan[0]));
}

// ---------------------------------------------------------------------------
// Whole runs

constexpr std::string_view kManifest = R"({"total":6,"resources":[
  {"name":"resources","response_key":"resources","scope":"shop.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":""},
  {"name":"shop","response_key":"shop","scope":"shop.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":"","sync_mode":"full-snapshot"},
  {"name":"products","response_key":"products","scope":"products.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":""},
  {"name":"product-variants","response_key":"product-variants","scope":"products.read",
   "permission_region":"shop","dependencies":["products"],"supports_deleted":false,"description":"",
   "pagination":"keyset-v1"},
  {"name":"product-data","response_key":"product-data","scope":"products.read",
   "permission_region":"shop","dependencies":["products"],"supports_deleted":false,"description":""},
  {"name":"items","response_key":"items","scope":"items.read","permission_region":"shop",
   "dependencies":[],"supports_deleted":false,"description":""}]})";

// Calls run_sync_task directly, with the input that a start would hand over. The rows, the
// registry entry and the slot are set up by input_for, so each test can bend one part of the input
// before the run.
class RunTaskTest : public test::SyncEngineHarness {
 protected:
  void SetUp() override {
    test::SyncEngineHarness::SetUp();
    // A fatal assertion or a skip in the base SetUp returns only from that function, so it has to
    // be checked here before the harness is used.
    if (IsSkipped() || HasFatalFailure()) return;
    auto document = json::parse(kManifest);
    ASSERT_TRUE(document);
    auto catalog = parse_wire_manifest(std::move(*document));
    ASSERT_TRUE(catalog);
    // The plans are made from this catalog and not from a fetched manifest, so the requests seen
    // by the platform are those of the run itself.
    catalog_ = std::move(*catalog);
    load_shop(R"([{"name":"products"},{"name":"product-variants","pagination":"keyset-v1"},{"name":"items"}])",
              R"({"products":)" + numbered_records(120) + R"(,"product-variants":)" + numbered_records(30) +
                  R"(,"items":)" + numbered_records(5) + "}");
  }

  // The input a run start hands over for `names` (and what they depend
  // on), with the run's rows written and its registry entry and slot taken.
  RunTaskInput input_for(std::string_view run_id, std::vector<std::string> names) {
    // Dependencies are added here: asking for product-variants and items gives three resources,
    // with products among them.
    auto plan = resolve_requested_resources(catalog_, std::span<const std::string>(names));
    EXPECT_TRUE(plan);
    auto cascade = build_forbidden_cascade(catalog_, *plan);
    EXPECT_TRUE(cascade);
    std::vector<std::string> planned;
    std::vector<StartingWatermark> watermarks;
    // Each planned resource gets one watermark without a time, the state of a shop that has never
    // been synced. Preparation relies on there being one per name, as the test with a doubled name
    // shows.
    for (const WireResource& entry : *plan) {
      planned.push_back(entry.name);
      watermarks.push_back({entry.name, std::nullopt});
    }
    // The run's rows are written before the task gets the input, because the task only updates
    // them and closes a run that already exists.
    start_run(run_id, planned);
    // The registry guard and the slot are moved into the input below, so the task owns them and
    // gives them back when it ends. The flag in the registry and in the input shares its state
    // with cancel_, which is how a test can cancel a run that is already going.
    auto guard = shared_->active_runs.register_active_run(scope(), std::string(run_id), cancel_);
    EXPECT_TRUE(guard);
    auto slot = shared_->operation_slots.acquire_operation_slot(kAccount);
    EXPECT_TRUE(slot);
    RunServices services{shared_, permits_, client_, keyring_, nullptr, events_.sink()};
    // The values are given by position, so a new field in RunTaskInput has to be added here in the
    // same place.
    return RunTaskInput{std::move(services), run_connection(), access(), std::string(kAccount),
                        std::string(kShop), std::string(run_id), std::move(*plan), std::move(*cascade),
                        std::move(watermarks), cancel_, std::move(*guard), std::move(*slot)};
  }

  static ScopeKey scope() { return ScopeKey{std::string(kAccount), std::string(kShop)}; }

  // The run's end was announced once, in the given way, and the task gave
  // back everything it held.
  void expect_ended(std::string_view run_id, std::string_view event) {
    // Both events are counted, so a run that announces the right end and then the other one fails
    // as well.
    EXPECT_EQ(events_.count("sync://completed"), event == "sync://completed" ? 1u : 0u) << run_id;
    EXPECT_EQ(events_.count("sync://failed"), event == "sync://failed" ? 1u : 0u) << run_id;
    auto entry = shared_->active_runs.find(scope());
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->has_value());
    EXPECT_EQ(shared_->operation_slots.in_flight_count(kAccount), 0u);
    // This holds only for permits made with the default count. The tests that replace them with a
    // single permit check the registry and the slot themselves.
    EXPECT_EQ(permits_->available(), kRunPermitCount);
  }

  // The column is put into the query as it is, so a test may also pass an expression that joins
  // two columns.
  std::optional<std::string> run_column(std::string_view column, std::string_view run_id) {
    return run_text(column, run_id);
  }

  ResourceCatalog catalog_;
  // The input copies this pointer, so a test that wants fewer permits has to replace it before it
  // calls input_for.
  std::shared_ptr<RunPermits> permits_ = std::make_shared<RunPermits>();
  RunCancelFlag cancel_;
};

// The task runs on the test's own thread and returns only when the run has ended, so no wait is
// needed before the rows are read.
TEST_F(RunTaskTest, ARunWhoseResourcesAllSucceedIsAnnouncedCompletedOnce) {
  run_sync_task(input_for("run-a", {"product-variants", "items"}));

  expect_ended("run-a", "sync://completed");
  EXPECT_EQ(run_column("status", "run-a"), "succeeded");
  for (const std::string_view resource : {"products", "product-variants", "items"}) {
    EXPECT_EQ(resource_text("phase", "run-a", resource), "complete") << resource;
  }
  // The counts are those loaded in SetUp for the three planned resources, so a page that was
  // skipped or stored twice under another key would show.
  EXPECT_EQ(rows("products"), 120);
  EXPECT_EQ(rows("product-variants"), 30);
  EXPECT_EQ(rows("items"), 5);
  EXPECT_GE(events_.count("sync://progress"), 4u);
}

// Products answers 403. This refusal closes products, takes along product-variants, which depends
// on it, and leaves items alone.
TEST_F(RunTaskTest, ARefusedResourceClosesWithItsCascadeAndTakesTheHold) {
  script(R"("resource":"products","status":403,"json":{"error":true})");
  // The hold is put in before the run, as if a rate limit had been met earlier, to see where the
  // run leaves its time.
  shared_->rate_limit_holds.put(scope(), "2030-01-01T00:00:00.000Z");

  run_sync_task(input_for("run-a", {"product-variants", "items"}));

  expect_ended("run-a", "sync://failed");
  EXPECT_EQ(resource_text("phase", "run-a", "products"), "failed");
  EXPECT_EQ(resource_text("error_code", "run-a", "products"), "sync_forbidden");
  EXPECT_EQ(resource_text("next_retry_at", "run-a", "products"), "2030-01-01T00:00:00.000Z");
  // The time has moved to the failed resource as next_retry_at, and taking the hold again finds
  // nothing: it is used once.
  EXPECT_FALSE(shared_->rate_limit_holds.take(scope()));
  // The refusal does not stop the others; the dependent resource's data
  // goes with the refused one.
  EXPECT_EQ(resource_text("phase", "run-a", "items"), "complete");
  EXPECT_EQ(rows("items"), 5);
  EXPECT_EQ(rows("product-variants"), 0);
  EXPECT_EQ(checkpoint_text("error_code", "products"), "sync_forbidden");
  // The dependent resource has the refusal on its own checkpoint, although it was products that
  // the platform refused.
  EXPECT_EQ(checkpoint_text("error_code", "product-variants"), "sync_forbidden");
  // One resource succeeded, so the run is stored as partial, yet it is announced with the failed
  // event. The completed event is not used for a partial run.
  EXPECT_EQ(run_column("status", "run-a"), "partial");
  EXPECT_GE(events_.count("sync://progress"), 1u);
}

// Items needs items.read and the account has only products.read. The run refuses it by comparing
// the scopes, and the platform never sees a request for it.
TEST_F(RunTaskTest, AScopeTheAccountLacksIsRefusedWithoutARequest) {
  RunTaskInput input = input_for("run-a", {"items"});
  input.access.granted_scopes = auth::ScopeSet{"products.read"};
  run_sync_task(std::move(input));

  expect_ended("run-a", "sync://failed");
  EXPECT_EQ(resource_text("error_code", "run-a", "items"), "sync_forbidden");
  for (const auto& [resource, query] : requests()) EXPECT_NE(resource, "items");
  // With no successful resource beside the refused one, the run is failed and not partial.
  EXPECT_EQ(run_column("status", "run-a"), "failed");
}

// A 404 is stored as sync_server_error, and the code of the resource also becomes the code of the
// run.
TEST_F(RunTaskTest, AHardFailureEndsTheRunAsFailed) {
  script(R"("resource":"items","status":404,"json":{"error":true})");
  run_sync_task(input_for("run-a", {"items"}));

  expect_ended("run-a", "sync://failed");
  EXPECT_EQ(resource_text("phase", "run-a", "items"), "failed");
  EXPECT_EQ(resource_text("error_code", "run-a", "items"), "sync_server_error");
  EXPECT_EQ(run_column("status", "run-a"), "failed");
  EXPECT_EQ(run_column("error_code", "run-a"), "sync_server_error");
}

// The only permit is held by the test, so the run cannot get past its wait. Cancelling must end it
// there, close all planned resources and leave the platform without a request.
TEST_F(RunTaskTest, ARunCancelledWhileWaitingForAPermitClosesEveryResource) {
  permits_ = std::make_shared<RunPermits>(1);
  auto held = permits_->acquire();
  ASSERT_TRUE(held);
  RunTaskInput input = input_for("run-a", {"product-variants", "items"});

  // Written on the task's thread and read here while that thread is alive, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread task([&] {
    run_sync_task(std::move(input));
    done = true;
  });
  // Gives the task time to reach the wait. The run is already stored as running at that point,
  // since its rows were written before the task began.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(run_column("status", "run-a"), "running");
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel_.set();
  task.join();
  // The permit is still held, so ending within this time shows that the wait looks at the flag and
  // does not sleep until a permit comes free.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::milliseconds(750));
  // Released only after the join. If it were given back earlier, the run could take it and begin
  // its work instead of being cancelled in the wait.
  held->release();

  EXPECT_EQ(events_.count("sync://failed"), 1u);
  EXPECT_EQ(events_.count("sync://completed"), 0u);
  for (const std::string_view resource : {"products", "product-variants", "items"}) {
    EXPECT_EQ(resource_text("phase", "run-a", resource), "cancelled") << resource;
    EXPECT_EQ(resource_text("error_code", "run-a", resource), "sync_cancelled") << resource;
  }
  EXPECT_EQ(run_column("status", "run-a"), "cancelled");
  EXPECT_TRUE(requests().empty());
  auto entry = shared_->active_runs.find(scope());
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->has_value());
  EXPECT_EQ(shared_->operation_slots.in_flight_count(kAccount), 0u);
}

// What a run announced, with the payloads, in order; `on_event` (when set)
// runs on the run's thread right after an event was recorded.
class PayloadLog {
 public:
  // The sink keeps a pointer to this log, so the log has to outlive the run that sends to it.
  SyncEventSink sink() {
    return [this](std::string_view event, std::string payload) {
      std::function<void(std::string_view, const std::string&)> hook;
      {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(event), payload);
        // The hook is copied under the lock and called after it is released. A hook that asked for
        // events() while the lock was held would lock the same mutex twice on one thread, which
        // std::mutex does not allow.
        hook = on_event;
      }
      if (hook) hook(event, payload);
    };
  }
  // Hands out a copy, so the caller can go through it without the lock while more events are
  // recorded.
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::function<void(std::string_view, const std::string&)> on_event;  // set before the run

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;  // guarded by mutex_
};

// "resource phase errorCode" of every resource of a status payload.
std::vector<std::string> resource_phases(const std::string& payload) {
  std::vector<std::string> out;
  const json::Value status = test::parsed(payload);
  const json::Value* resources = status.find("resources");
  // A payload without the list gives one odd entry instead of an empty vector. The callers loop
  // over the entries, and an empty loop would pass without checking anything.
  if (resources == nullptr || !resources->is_array()) return {"no resources"};
  for (const json::Value& resource : resources->as_array()) {
    out.push_back(test::text_at(resource, {"resource"}) + " " + test::text_at(resource, {"phase"}) + " " +
                  test::text_at(resource, {"errorCode"}));
  }
  return out;
}

// The run's terminal event: exactly one "sync://completed" or
// "sync://failed", sent last.
std::pair<std::string, std::string> terminal_event(const PayloadLog& log) {
  const auto events = log.events();
  std::size_t terminal = 0;
  // Every event other than progress counts as terminal, so one with an unexpected name is noticed
  // too.
  for (const auto& [event, payload] : events) terminal += event != "sync://progress" ? 1 : 0;
  EXPECT_EQ(terminal, 1u);
  // Needed because the checks above do not stop the function, and back() on an empty vector is
  // undefined.
  if (events.empty()) return {};
  EXPECT_NE(events.back().first, "sync://progress");
  return events.back();
}

// A stop while the run waits for a permit: at shutdown the run is left to
// the next start's sweep without an event; for an account change it is
// closed and announced.
TEST_F(RunTaskTest, AStopWhileWaitingForAPermitIsAnnouncedOnlyForAnAccountChange) {
  // One permit, held by the test through both rounds, keeps each run in its wait until it is
  // stopped.
  permits_ = std::make_shared<RunPermits>(1);
  auto held = permits_->acquire();
  ASSERT_TRUE(held);
  for (const bool account_change : {false, true}) {
    SCOPED_TRACE(account_change ? "account change" : "shutdown");
    const std::string run_id = account_change ? "run-b" : "run-a";
    cancel_ = RunCancelFlag();  // each run its own flag
    PayloadLog log;
    // Keeps the account quiesced until the round is over. A token left in the if block below would
    // be destroyed before the run has seen the stop.
    std::optional<QuiesceToken> quiesce;
    RunTaskInput input = input_for(run_id, {"items"});
    input.services.events = log.sink();
    std::stop_source stop;
    // The lambda takes no token of its own, so the run listens to the stop source above and not to
    // the one inside the jthread. It is mutable because it moves the captured input on into the
    // task.
    std::jthread task([&stop, input = std::move(input)]() mutable {
      run_sync_task(std::move(input), stop.get_token());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (account_change) {
      // The account is quiesced before the stop is requested. The stop alone does not say why; the
      // run tells an account change from a shutdown by the quiesced account, so in the other order
      // it could take the wrong way out.
      auto token = shared_->operation_slots.quiesce(kAccount);
      ASSERT_TRUE(token);
      quiesce.emplace(std::move(*token));
    }
    stop.request_stop();
    task.join();

    if (account_change) {
      const auto [event, payload] = terminal_event(log);
      EXPECT_EQ(event, "sync://failed");
      EXPECT_EQ(resource_phases(payload), std::vector<std::string>{"items cancelled account_quiesced"});
      EXPECT_EQ(test::text_at(test::parsed(payload), {"lastRun", "id"}), run_id);
      EXPECT_EQ(run_column("status || ' ' || error_code", run_id), "cancelled account_quiesced");
    } else {
      EXPECT_TRUE(log.events().empty());
      EXPECT_EQ(resource_text("phase", run_id, "items"), "discovering");
      // After a shutdown stop the rows stay open, running and discovering, which is the state that
      // the next start's sweep turns into failed.
      EXPECT_EQ(run_column("status", run_id), "running");
    }
    // A stop also sets the run's cancel flag, in both rounds, so work that only looks at the flag
    // ends as well.
    EXPECT_TRUE(cancel_.is_set());
    EXPECT_TRUE(requests().empty());
    auto entry = shared_->active_runs.find(scope());
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->has_value());
    EXPECT_EQ(shared_->operation_slots.in_flight_count(kAccount), 0u);
  }
}

// Sign-out or an account switch stops the run after its first applied page:
// the run still ends with one "sync://failed" whose resources are all in a
// final phase, left the way the account change leaves them.
TEST_F(RunTaskTest, ARunStoppedForAnAccountChangeEndsWithOneFailedEvent) {
  PayloadLog log;
  std::stop_source stop;
  std::optional<QuiesceToken> quiesce;
  log.on_event = [&](std::string_view, const std::string& payload) {
    // Acts on the first payload that shows a resource being applied and ignores all later ones,
    // since quiescing and stopping are meant to happen once, in the middle of the run.
    if (stop.stop_requested() || payload.find("\"applying\"") == std::string::npos) return;
    auto token = shared_->operation_slots.quiesce(kAccount);
    ASSERT_TRUE(token);
    quiesce.emplace(std::move(*token));
    stop.request_stop();
  };
  RunTaskInput input = input_for("run-a", {"product-variants", "items"});
  input.services.events = log.sink();
  run_sync_task(std::move(input), stop.get_token());
  // Without this, a run that never showed the applying phase would finish normally and the checks
  // below would not be about a stopped run.
  ASSERT_TRUE(stop.stop_requested());

  const auto [event, payload] = terminal_event(log);
  EXPECT_EQ(event, "sync://failed");
  const json::Value status = test::parsed(payload);
  EXPECT_EQ(test::text_at(status, {"activeRun"}), "null");
  EXPECT_EQ(test::text_at(status, {"lastRun", "id"}), "run-a");
  EXPECT_EQ(test::text_at(status, {"lastRun", "status"}), "cancelled");
  EXPECT_EQ(test::text_at(status, {"lastRun", "errorCode"}), "account_quiesced");
  for (const std::string& resource : resource_phases(payload)) {
    // Entries read like "items complete null", so the spaces around the phase keep it from
    // matching part of another word. A resource that had finished before the stop stays complete;
    // the others carry the code of the account change.
    EXPECT_TRUE(resource.find(" complete ") != std::string::npos ||
                resource.find(" cancelled account_quiesced") != std::string::npos)
        << resource;
  }
  // The payload and the table are checked separately: the event could list final phases while the
  // rows were still open.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_run_resources WHERE run_id = 'run-a'"
                         " AND phase NOT IN ('complete', 'failed', 'cancelled')"),
            0);
  auto entry = shared_->active_runs.find(scope());
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->has_value());
}

// cancel_sync sets the flag and marks the run in the database; the closing
// event names this run, after every cut resource reached its final phase.
TEST_F(RunTaskTest, ACancelledRunsFailedEventShowsEveryResourceFinal) {
  PayloadLog log;
  // Events can be sent from the run's own threads, so the mark that lets the hook act only once is
  // atomic.
  std::atomic<bool> cancelled{false};
  log.on_event = [&](std::string_view, const std::string& payload) {
    if (cancelled || payload.find("\"applying\"") == std::string::npos) return;
    cancelled = true;
    cancel_.set();
    // The hook opens its own connection to the account file instead of using db(), because it may
    // run on another thread than the test.
    storage::Database other = test::open_account_file(file_);
    run_sql(other, "UPDATE sync_runs SET cancel_requested = 1 WHERE id = 'run-a'");
  };
  RunTaskInput input = input_for("run-a", {"product-variants", "items"});
  input.services.events = log.sink();
  run_sync_task(std::move(input));
  ASSERT_TRUE(cancelled);

  const auto [event, payload] = terminal_event(log);
  EXPECT_EQ(event, "sync://failed");
  EXPECT_EQ(test::text_at(test::parsed(payload), {"lastRun", "id"}), "run-a");
  // Here the cut resources carry sync_cancelled, where an account change leaves account_quiesced,
  // so the code tells the two kinds of stop apart.
  for (const std::string& resource : resource_phases(payload)) {
    EXPECT_TRUE(resource.find(" complete ") != std::string::npos ||
                resource.find(" cancelled sync_cancelled") != std::string::npos)
        << resource;
  }
}

TEST_F(RunTaskTest, AFailedPreparationClosesTheRunWithItsCode) {
  RunTaskInput input = input_for("run-a", {"items"});
  // The plan has items once and the watermarks have it twice, so preparation fails before any
  // resource is started.
  input.watermarks.push_back({"items", std::nullopt});  // named twice
  run_sync_task(std::move(input));

  expect_ended("run-a", "sync://failed");
  EXPECT_EQ(resource_text("phase", "run-a", "items"), "failed");
  // Items never ran, and still it is closed with the code of the failed preparation, so no row of
  // the run is left open.
  EXPECT_EQ(resource_text("error_code", "run-a", "items"), "sync_database_error");
  EXPECT_EQ(run_column("error_code", "run-a"), "sync_database_error");
  EXPECT_TRUE(requests().empty());
}

// Calls the close step on its own with a finished resource, one that already has an error code and
// one untouched, to see what closing may change.
TEST_F(RunTaskTest, ClosingARunKeepsEarlierCodesAndReportsItsOwnFailure) {
  start_run("run-a", {"a", "b", "c"});
  run_sql(db(), "UPDATE sync_run_resources SET phase = 'complete' WHERE resource = 'a'");
  run_sql(db(), "UPDATE sync_run_resources SET phase = 'downloading', error_code = 'sync_timeout'"
                " WHERE resource = 'b'");
  close_sync_run(store(), "run-a", kAccount, kShop, SyncErrorCode::Cancelled);

  EXPECT_EQ(resource_text("phase", "run-a", "a"), "complete");
  EXPECT_EQ(resource_text("phase", "run-a", "b"), "cancelled");
  // The close gives its own code only to open resources that have none: b keeps its timeout, while
  // c gets sync_cancelled.
  EXPECT_EQ(resource_text("error_code", "run-a", "b"), "sync_timeout");
  EXPECT_EQ(resource_text("phase", "run-a", "c"), "cancelled");
  EXPECT_EQ(resource_text("error_code", "run-a", "c"), "sync_cancelled");
  // The run's closing event is the one without a resource, which is how it is told apart from
  // events about single resources.
  EXPECT_EQ(int_at(db(),
                   "SELECT COUNT(*) FROM sync_events WHERE run_id = 'run-a' AND resource IS NULL"
                   " AND level = 'warning' AND code = 'sync_cancelled'"),
            1);
  EXPECT_NE(run_column("status", "run-a"), "running");

  // A second close changes no resource and writes no further event.
  close_sync_run(store(), "run-a", kAccount, kShop, SyncErrorCode::Network);
  // The code and the level are left out of this count on purpose of the check: an event with the
  // second close's network code would make it 2.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_events WHERE run_id = 'run-a' AND resource IS NULL"), 1);

  testing::internal::CaptureStderr();
  close_sync_run(store(), "run-missing", kAccount, kShop, SyncErrorCode::Network);
  // A run that does not exist makes the close fail, and the failure is reported as one line on
  // standard error. The whole line is compared, so a change to its fields or their order fails
  // here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sync warning code=sync_run_close_failed resource=none stage=run_close cause=sync_invalid_request\n");
}

}  // namespace
}  // namespace qv::sync
