// Starting sync runs against the fake platform's sync routes and a real
// account database: what a start writes and answers, a second start of a
// running shop, the refusals that leave nothing behind, the token renewal
// after a refused manifest, the runs an earlier process left open, and the
// two store steps (the manifest record, the run rows) on their own.

#include "sync/run_start.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/sealed_payload.h"
#include "sync/lossless_mirror.h"
#include "session/payload_keys.h"
#include "sync_service_fixture.h"

namespace qv::sync {
namespace {

using test::int_at;
using test::run_sql;
using test::text_at;
using test::texts_of;
using test::sync_service::kAccount;
using test::sync_service::kOtherShop;
using test::sync_service::kShop;
using test::sync_service::kUnlinkedShop;
using test::sync_service::manifest_entry;
using test::sync_service::records;
using test::sync_service::standard_manifest;

// Each test asks for a start through the fixture's service and app, then reads the account
// database directly, so it checks the committed rows as well as the answer. Starts leave a run
// working in the background; a test that got one waits for its event and for idle before it reads
// final rows or starts the shop again.
class RunStartTest : public test::sync_service::SyncServiceFixture {
 protected:
  // A refusal comes back as the error of the expected value, so tests can name it in the failure
  // text with sync_error_code_name.
  std::expected<storage::SyncStatus, SyncErrorCode> start(const StartSyncRequest& request) {
    return start_sync_run(*service_, app(), request);
  }

  // Counts runs in every status, finished ones included, but only those of kAccount. A second
  // start that joins a running run leaves this at 1; a start after that run's end makes it 2.
  std::int64_t run_count(std::string_view shop = kShop) {
    return int_at(db(), "SELECT COUNT(*) FROM sync_runs WHERE account_id = ?1 AND shop_id = ?2", kAccount, shop);
  }

  // The run's resource rows in the order they were written.
  std::vector<std::string> run_resources(std::string_view run_id) {
    // A step that fails is read as Done, so a database error shows up as a list that is too short
    // and fails the caller's comparison instead of looping. The check on the statement is an
    // EXPECT with a return, because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    std::vector<std::string> names;
    auto stmt = db().prepare("SELECT resource FROM sync_run_resources WHERE run_id = ?1 ORDER BY rowid");
    EXPECT_TRUE(stmt);
    if (!stmt) return names;
    stmt->bind_all(run_id);
    while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      names.emplace_back(stmt->row().text(0));
    }
    return names;
  }

  // Nothing of a refused start is left in the registries.
  void expect_nothing_held(std::string_view shop = kShop) {
    // The lookup has two layers: the outer value says that the registry could be read, the inner
    // one whether the shop has an entry. Only the first is asserted, since the second cannot be
    // read without it.
    const auto entry = shared_->active_runs.find(ScopeKey{std::string(kAccount), std::string(shop)});
    ASSERT_TRUE(entry);
    EXPECT_FALSE(*entry);
    // A failed count becomes 99, which can never equal 0, so an unreadable slot registry fails the
    // check instead of passing as empty.
    EXPECT_EQ(shared_->operation_slots.in_flight_count(kAccount).value_or(99), 0u);
  }
};

// Follows one start from the answer to the stored result: first the status given while the run is
// active, then the rows after it has ended, and last the manifest record, which is unsealed to
// compare its content.
TEST_F(RunStartTest, AStartWritesTheRunAnswersItsStatusAndTheRunCompletes) {
  load_standard_shop();
  const auto status = start(start_request());
  ASSERT_TRUE(status) << sync_error_code_name(status.error());

  // The answer already shows the new run.
  ASSERT_TRUE(status->active_run);
  // The id is copied out of the answer because the rows, the checkpoint of the manifest record and
  // the event checks below are all tied to this one run.
  const std::string run_id = status->active_run->id;
  EXPECT_TRUE(std::regex_match(run_id, std::regex("sync_[0-9a-f]{32}"))) << run_id;
  EXPECT_EQ(status->active_run->trigger, "manual");
  EXPECT_EQ(status->active_run->status, "running");
  EXPECT_EQ(status->account_id, kAccount);
  EXPECT_EQ(status->shop_id, kShop);

  // The event is awaited first and idle second. Reading the rows before both have passed could
  // catch the run in the middle of its work, and the failed count after them would miss a late
  // event.
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(events_.count("sync://failed"), 0u);
  EXPECT_EQ(text_at(db(), "SELECT status FROM sync_runs WHERE id = ?1", run_id), "succeeded");
  // The shop had no preferences, so its first run gets generation 1, the same number that
  // run_generation shows in the preferences row below.
  EXPECT_EQ(int_at(db(), "SELECT generation FROM sync_runs WHERE id = ?1", run_id), 1);
  // Every resource but the manifest's own, dependencies first.
  EXPECT_EQ(run_resources(run_id), (std::vector<std::string>{"shop", "items", "notes"}));
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = 'items'"), 150);
  // The shop got default preferences with the mirror on.
  EXPECT_EQ(texts_of(db(),
                     "SELECT interval_minutes || ' ' || sync_on_launch || ' ' || sync_on_reconnect || ' ' ||"
                     " sensitive_mirror_enabled || ' ' || run_generation FROM sync_preferences"
                     " WHERE shop_id = '77'"),
            std::vector<std::string>{"30 1 1 1 1"});

  // The manifest is the one sealed content record of "resources", seen by
  // the run, and opens to the manifest as received.
  auto stmt = db().prepare(
      "SELECT record_key, identity_kind, tombstone, payload_key_version, seen_run_id, payload_envelope"
      " FROM canonical_sync_records WHERE account_id = '4242' AND shop_id = '77' AND resource = 'resources'");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step().value_or(storage::StepResult::Done), storage::StepResult::Row);
  // The columns are read by their place in the SELECT: 0 is record_key, 1 identity_kind, 2
  // tombstone, 3 payload_key_version, 4 seen_run_id and 5 payload_envelope. A change to the column
  // list has to move these numbers too. All of them are read before the statement is stepped
  // again.
  const storage::Row row = stmt->row();
  EXPECT_EQ(row.text(1), "content-hash");
  EXPECT_EQ(row.integer(2), 0);
  EXPECT_EQ(row.integer(3), 1);
  EXPECT_EQ(row.text(4), run_id);
  const auto key = get_or_create_payload_key(*keyring_, db(), kAccount);
  ASSERT_TRUE(key);
  // The record key in the context is taken from the row just read, not from a fixed text, because
  // it belongs to a content record whose key the test does not know beforehand.
  const storage::SealContext context{std::string(kAccount), std::string(kShop), "canonical/resources",
                                     std::string(row.text(0)), 1};
  const auto opened = storage::open_sealed_payload(*keyring_, *key, context, row.blob(5));
  ASSERT_TRUE(opened);
  const std::string plaintext(reinterpret_cast<const char*>(opened->view().data()), opened->view().size());
  // The total of 4 counts the manifest's own entry with shop, items and notes, while the run above
  // has only three resource rows because it leaves "resources" out.
  const auto manifest = json::parse(R"({"resources":)" + standard_manifest() + R"(,"total":4})");
  ASSERT_TRUE(manifest);
  // The stored text is compared with the canonical writing of the parsed manifest, not with the
  // text that was sent, so spacing and member order on the wire do not matter, but a lost or added
  // field does.
  EXPECT_EQ(plaintext, json::write_canonical(*manifest));
  // The fallback is Row here and Done in the first step: in both places a failed step turns into
  // the answer the check does not want. Done proves that there is exactly one manifest record.
  EXPECT_EQ(stmt->step().value_or(storage::StepResult::Row), storage::StepResult::Done);
}

// While a shop has a run, another start is not an error and not a new run: it answers the status
// of the one that is going. The test then shows that this lasts only as long as the run.
TEST_F(RunStartTest, ASecondStartOfARunningShopAnswersTheRunningRun) {
  load_standard_shop();
  // The items' first page comes late, so the run is still going.
  script(R"("shop":"77","resource":"items","delay_seconds":1.5,"json":{"items":)" + records(2) + R"(,"total":2})");
  const auto first = start(start_request());
  ASSERT_TRUE(first && first->active_run);
  const auto second = start(start_request(kShop, SyncTrigger::Scheduled));
  ASSERT_TRUE(second) << sync_error_code_name(second.error());
  ASSERT_TRUE(second->active_run);
  EXPECT_EQ(second->active_run->id, first->active_run->id);
  // The second request asked for Scheduled, but the answer describes the run that exists, which
  // was started by hand.
  EXPECT_EQ(second->active_run->trigger, "manual");
  EXPECT_EQ(run_count(), 1);
  // One manifest request for two starts means that the second was answered before it fetched
  // anything.
  EXPECT_EQ(manifest_requests(), 1u);

  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(text_at(db(), "SELECT status FROM sync_runs WHERE id = ?1", first->active_run->id), "succeeded");
  // Once it has ended, the shop starts again.
  const auto third = start(start_request());
  ASSERT_TRUE(third && third->active_run);
  EXPECT_NE(third->active_run->id, first->active_run->id);
  // The wait is for the second completed event in total. The log still holds the first run's
  // event, so waiting for one would return at once, before the third start's run has ended.
  ASSERT_TRUE(events_.wait_for("sync://completed", 2));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(run_count(), 2);
  // Generation 2 follows directly on the first run's 1: the start that joined the running run used
  // up no number.
  EXPECT_EQ(int_at(db(), "SELECT generation FROM sync_runs WHERE id = ?1", third->active_run->id), 2);
}

// Each case must be refused with its own code and leave the registry entry, the operation slot and
// the tables as if it had never been asked.
TEST_F(RunStartTest, RefusedStartsWriteNoRunAndHoldNothing) {
  load_standard_shop();
  // The unlinked shop is loaded on the platform too, so its manifest can be fetched and the
  // refusal comes from the missing link to the account, not from missing data.
  load_standard_shop(kUnlinkedShop);
  struct Case {
    const char* name;
    StartSyncRequest request;
    SyncErrorCode code;
  };
  using Names = std::vector<std::string>;
  // The first five cases fail on the requested list, the next three on the account or the shop id,
  // and the last on the link between the two. That grouping decides the number of manifest
  // requests checked at the end.
  const Case cases[] = {
      {"an empty list", start_request(kShop, SyncTrigger::Manual, Names{}), SyncErrorCode::InvalidRequest},
      {"the manifest's own name", start_request(kShop, SyncTrigger::Manual, Names{"resources"}),
       SyncErrorCode::InvalidRequest},
      {"an unknown name", start_request(kShop, SyncTrigger::Manual, Names{"orders"}), SyncErrorCode::InvalidRequest},
      {"an invalid name", start_request(kShop, SyncTrigger::Manual, Names{"Items!"}), SyncErrorCode::InvalidRequest},
      {"a name twice", start_request(kShop, SyncTrigger::Manual, Names{"items", "items"}),
       SyncErrorCode::InvalidRequest},
      {"a blank account", start_request(kShop, SyncTrigger::Manual, std::nullopt, "  "),
       SyncErrorCode::NotAuthenticated},
      {"another account", start_request(kShop, SyncTrigger::Manual, std::nullopt, "5151"),
       SyncErrorCode::AuthenticationChanged},
      {"an invalid shop", start_request("7 7"), SyncErrorCode::InvalidShopId},
      {"a shop not linked to the account", start_request(kUnlinkedShop), SyncErrorCode::ShopNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = start(c.request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.code);
    // Registry entries are kept by account and shop, so the unlinked case has to look under its
    // own shop; a look under kShop would pass whatever that start had left behind.
    expect_nothing_held(c.request.shop_id == kUnlinkedShop ? kUnlinkedShop : kShop);
  }
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM sync_runs"), 0);
  // The run transaction writes checkpoints as well as the run row, so both tables must be empty to
  // show that no part of it was committed.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM sync_checkpoints"), 0);
  // Nothing is fetched before the identifiers and the session pass.
  EXPECT_EQ(manifest_requests(), 6u);
}

// Covers manifests that arrive but cannot be planned from, and one that the platform refuses to
// hand out. Neither kind may leave a held shop, a run or a stored manifest.
TEST_F(RunStartTest, AManifestThePlatformGetsWrongEndsTheStart) {
  struct Case {
    const char* name;
    std::string resources;
    SyncErrorCode code;
  };
  // In the loop case a needs b and b needs a, so no order puts every dependency first. The shop
  // entry is present there, so that this case cannot be refused for the same reason as the one
  // before it.
  const Case cases[] = {
      {"no shop entry", "[" + manifest_entry("resources") + "," + manifest_entry("items") + "]",
       SyncErrorCode::InvalidResponse},
      {"a dependency loop",
       "[" + manifest_entry("resources") + "," + manifest_entry("shop") + "," + manifest_entry("a", {"b"}) + "," +
           manifest_entry("b", {"a"}) + "]",
       SyncErrorCode::InvalidResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_shop(kShop, c.resources, "{}");
    const auto answer = start(start_request());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.code);
    expect_nothing_held();
  }
  // Refused by the platform itself.
  script(R"("resource":"resources","status":403,"json":{"error":true})");
  const auto refused = start(start_request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Forbidden);
  expect_nothing_held();
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM sync_runs"), 0);
  // Not even the manifest record is there: a manifest that fails these checks is refused before it
  // is stored.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM canonical_sync_records"), 0);
}

// Asking for notes alone plans items before it, because notes depends on items. Nothing in that
// chain needs shop, so shop is neither planned nor mirrored.
TEST_F(RunStartTest, ARequestedResourceBringsItsDependenciesAndTheTrigger) {
  load_standard_shop();
  const auto status = start(start_request(kShop, SyncTrigger::Scheduled, std::vector<std::string>{"notes"}));
  ASSERT_TRUE(status && status->active_run);
  const std::string run_id = status->active_run->id;
  EXPECT_EQ(run_resources(run_id), (std::vector<std::string>{"items", "notes"}));
  // The column name is quoted because TRIGGER is a keyword in SQL.
  EXPECT_EQ(text_at(db(), "SELECT \"trigger\" FROM sync_runs WHERE id = ?1", run_id), "scheduled");
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  // No shop record at all shows that the run kept to its plan instead of fetching the whole
  // manifest.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = 'shop'"), 0);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = 'notes'"), 3);
}

// A 401 on the manifest leads to one token renewal and one repeat, never to a second renewal. With
// one scripted refusal the repeat succeeds; with two the start ends as Unauthorized.
TEST_F(RunStartTest, ARefusedManifestTokenIsRenewedOnce) {
  struct Case {
    const char* name;
    int refusals;
    std::optional<SyncErrorCode> code;  // none: the start succeeds
  };
  const Case cases[] = {
      {"renewed and accepted", 1, std::nullopt},
      {"refused again", 2, SyncErrorCode::Unauthorized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The resets come before the sign-in and the scripts, so each case starts with the old token
    // and its counts include nothing from the case before.
    control_call(http::Method::Post, "/__test/sync/reset", "");
    control_call(http::Method::Post, "/__test/reset", "");
    sign_in({std::string(kAccount)}, std::string(kAccount));
    load_standard_shop();
    script(R"("resource":"resources","status":401,"json":{"error":true,"message":"Unauthenticated."})",
           c.refusals);
    script_token_refresh();

    const auto status = start(start_request());
    // Both cases expect the same counts, one renewal and two manifest requests, since the second
    // refusal must not set off another round.
    EXPECT_EQ(token_requests(), 1);
    EXPECT_EQ(manifest_requests(), 2u);
    if (c.code) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), *c.code);
      expect_nothing_held();
      continue;
    }
    ASSERT_TRUE(status) << sync_error_code_name(status.error());
    ASSERT_TRUE(events_.wait_for("sync://completed"));
    ASSERT_TRUE(wait_until_idle());
    // The renewed token served the second manifest request and the run.
    const auto requests = sync_requests();
    // More than two requests are needed for the loop to prove anything about the run: 0 is the
    // refused manifest, 1 its repeat, and the run's own requests begin at 2.
    ASSERT_GT(requests.size(), 2u);
    EXPECT_EQ(requests[0].second, "Bearer at-4242");
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].second, "Bearer at-renewed");
  }
}

// Rows that say running, with no live run behind them, are closed in two ways: by a sweep of the
// whole account at its first start, and by the run transaction for the shop being started.
TEST_F(RunStartTest, RunsLeftOpenByAnEarlierProcessAreFailed) {
  load_standard_shop();
  // Runs of both shops that an ended process left running, with one
  // resource finished and one not.
  test::exec_ok(db(), R"sql(
    INSERT INTO sync_preferences (account_id, shop_id, run_generation) VALUES ('4242', '77', 1), ('4242', '78', 1);
    INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, generation, started_at)
      VALUES ('sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', '4242', '77', 'manual', 'running', 1, CURRENT_TIMESTAMP),
             ('sync_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', '4242', '78', 'manual', 'running', 1, CURRENT_TIMESTAMP);
    INSERT INTO sync_run_resources (run_id, resource, phase) VALUES
      ('sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'shop', 'complete'),
      ('sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'items', 'discovering'),
      ('sync_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'items', 'discovering');
  )sql");
  // Only shop 77 is started, yet the checks below expect the run of shop 78 to be failed as well,
  // because the sweep goes by account.
  const auto first = start(start_request());
  ASSERT_TRUE(first) << sync_error_code_name(first.error());
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(texts_of(db(), "SELECT status || ' ' || error_code FROM sync_runs WHERE id IN"
                           " ('sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 'sync_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb') ORDER BY id"),
            (std::vector<std::string>{"failed interrupted_previous_process", "failed interrupted_previous_process"}));
  // Only the resource that had not finished is failed. The one that was complete keeps its phase.
  EXPECT_EQ(texts_of(db(), "SELECT resource || ' ' || phase FROM sync_run_resources"
                           " WHERE run_id = 'sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' ORDER BY resource"),
            (std::vector<std::string>{"items failed", "shop complete"}));
  // The account is now marked as swept, which is why the row added next is not picked up by
  // another sweep.
  EXPECT_TRUE(service_->swept_accounts().contains(kAccount));

  // Swept once per process; a leftover of the shop found later is failed by
  // the next start's own run transaction.
  run_sql(db(),
          "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status, generation, started_at)"
          " VALUES ('sync_cccccccccccccccccccccccccccccccc', '4242', '77', 'manual', 'running', 1, CURRENT_TIMESTAMP)");
  run_sql(db(),
          "INSERT INTO sync_run_resources (run_id, resource, phase)"
          " VALUES ('sync_cccccccccccccccccccccccccccccccc', 'items', 'discovering')");
  // The leftover row says running, but this start is not answered with it: what counts as a
  // running shop is the registry of live runs, not the table.
  const auto second = start(start_request());
  ASSERT_TRUE(second) << sync_error_code_name(second.error());
  ASSERT_TRUE(events_.wait_for("sync://completed", 2));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(text_at(db(), "SELECT status || ' ' || error_code FROM sync_runs"
                          " WHERE id = 'sync_cccccccccccccccccccccccccccccccc'"),
            "failed interrupted_previous_process");
  EXPECT_EQ(text_at(db(), "SELECT phase FROM sync_run_resources WHERE run_id = 'sync_cccccccccccccccccccccccccccccccc'"),
            "failed");
}

// ---------------------------------------------------------------------------
// The store steps on their own

TEST_F(RunStartTest, TheRunTransactionResetsCheckpointsAndReadsWatermarks) {
  // Each seeded value has its own expected outcome: generation 4 and revision 9 must go up by one,
  // the cursor and the error must be cleared, and the last remote time must come back as the
  // starting watermark of items.
  test::exec_ok(db(), R"sql(
    INSERT INTO sync_preferences (account_id, shop_id, run_generation, revision) VALUES ('4242', '77', 4, 9);
    INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_remote_updated_at, resume_cursor, error_code)
      VALUES ('4242', '77', 'items', '2024-01-01T00:00:00.000Z', '{"nextOffset":100}', 'sync_network_error');
  )sql");
  // Builds a plan from bare names, with no dependencies or scopes, since the run transaction takes
  // the resources in the order it is given.
  const auto catalog_resources = [](std::vector<std::string> names) {
    ResourcePlan plan;
    for (std::string& name : names) {
      WireResource resource;
      // The name is copied before the next line moves it away; in the other order it would be
      // taken from a moved-from string.
      resource.name = name;
      resource.response_key = std::move(name);
      plan.push_back(std::move(resource));
    }
    return plan;
  };
  const ResourcePlan plan = catalog_resources({"items", "notes"});

  const auto watermarks =
      create_sync_run(db(), "sync_11111111111111111111111111111111", kAccount, kShop, SyncTrigger::Retry, plan);
  ASSERT_TRUE(watermarks) << sync_error_code_name(watermarks.error());
  // The watermarks come in plan order. Items has the seeded time, and notes, which had no
  // checkpoint, has none.
  EXPECT_EQ(*watermarks, (std::vector<StartingWatermark>{{"items", "2024-01-01T00:00:00.000Z"}, {"notes", std::nullopt}}));
  // IFNULL is needed because joining a NULL with || makes the whole text NULL. The notes row did
  // not exist before, so the transaction also creates missing checkpoints.
  EXPECT_EQ(texts_of(db(), "SELECT resource || ' ' || IFNULL(resume_cursor, '-') || ' ' || IFNULL(error_code, '-') ||"
                           " ' ' || protocol_version FROM sync_checkpoints ORDER BY resource"),
            (std::vector<std::string>{"items - - 1", "notes - - 1"}));
  EXPECT_EQ(text_at(db(), "SELECT run_generation || ' ' || revision FROM sync_preferences WHERE shop_id = '77'"),
            "5 10");
  EXPECT_EQ(text_at(db(), "SELECT \"trigger\" || ' ' || status || ' ' || generation || ' ' || progress"
                          " FROM sync_runs WHERE id = 'sync_11111111111111111111111111111111'"),
            "retry running 5 0.0");

  // A second run of the shop fails the first as left over; a shop without
  // preferences gets the defaults.
  ASSERT_TRUE(create_sync_run(db(), "sync_22222222222222222222222222222222", kAccount, kShop, SyncTrigger::Manual, plan));
  EXPECT_EQ(text_at(db(), "SELECT status || ' ' || error_code FROM sync_runs"
                          " WHERE id = 'sync_11111111111111111111111111111111'"),
            "failed interrupted_previous_process");
  // Both resources of the first run were still open, so both are failed: items and notes make 2.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_run_resources WHERE run_id = 'sync_11111111111111111111111111111111'"
                         " AND phase = 'failed' AND error_code = 'interrupted_previous_process'"),
            2);
  // The other shop has no preferences row. The defaults are written and the run counted in the
  // same call, so run_generation is already 1.
  ASSERT_TRUE(create_sync_run(db(), "sync_33333333333333333333333333333333", kAccount, kOtherShop,
                              SyncTrigger::Manual, plan));
  EXPECT_EQ(text_at(db(), "SELECT interval_minutes || ' ' || sync_on_launch || ' ' || sensitive_mirror_enabled ||"
                          " ' ' || run_generation FROM sync_preferences WHERE shop_id = '78'"),
            "30 1 1 1");

  // A shop not linked to the account: nothing is written.
  const auto unlinked = create_sync_run(db(), "sync_44444444444444444444444444444444", kAccount, kUnlinkedShop,
                                        SyncTrigger::Manual, plan);
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error(), SyncErrorCode::ShopNotAvailable);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM sync_runs WHERE shop_id = '79'"), 0);
  // A linked shop without preferences is given a row, so its absence here shows that the defaults
  // are not left behind by a refused run.
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM sync_preferences WHERE shop_id = '79'"), 0);
}

// Calls the store step directly with made-up run ids that have no rows in sync_runs: it only notes
// the id as the run that saw the record.
TEST_F(RunStartTest, TheManifestRecordIsReplacedAndMustBeContent) {
  // The extra text goes in after the total and has to bring its own leading comma, so an empty
  // text leaves a plain manifest.
  const auto catalog_of = [](std::string_view extra) {
    auto document = json::parse(R"({"resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                                R"(],"total":2)" + std::string(extra) + "}");
    EXPECT_TRUE(document);
    auto catalog = parse_wire_manifest(std::move(*document));
    EXPECT_TRUE(catalog);
    return std::move(*catalog);
  };
  const auto store = [&](const ResourceCatalog& catalog, std::string_view run_id, std::string_view shop = kShop) {
    return store_resource_manifest(shared_->scope_locks, *auth_, *keyring_, db(), catalog, kAccount, shop, run_id);
  };

  ASSERT_TRUE(store(catalog_of(""), "sync_11111111111111111111111111111111"));
  ASSERT_TRUE(store(catalog_of(R"(,"note":"second")"), "sync_22222222222222222222222222222222"));
  // The two manifests differ in content, and still one row is left, seen by the second run.
  // Storing takes the place of the earlier manifest instead of adding a record beside it.
  EXPECT_EQ(texts_of(db(), "SELECT seen_run_id FROM canonical_sync_records WHERE resource = 'resources'"),
            std::vector<std::string>{"sync_22222222222222222222222222222222"});

  struct Case {
    const char* name;
    std::string extra;
    SyncErrorCode code;
  };
  // Both documents get through parse_wire_manifest, so it is the store step that has to refuse a
  // manifest which would not be kept as a content record.
  const Case cases[] = {
      {"an id makes it a remote record", R"(,"id":1)", SyncErrorCode::InvalidRequest},
      {"a deletion time makes it a tombstone", R"(,"deleted_at":"2024-01-01T00:00:00Z")",
       SyncErrorCode::InvalidRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = store(catalog_of(c.extra), "sync_33333333333333333333333333333333");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.code);
  }
  const auto unlinked = store(catalog_of(""), "sync_33333333333333333333333333333333", kUnlinkedShop);
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error(), SyncErrorCode::ShopNotAvailable);
  // The refusals kept the stored manifest as it was.
  EXPECT_EQ(texts_of(db(), "SELECT seen_run_id FROM canonical_sync_records WHERE resource = 'resources'"),
            std::vector<std::string>{"sync_22222222222222222222222222222222"});

  // Another account signed in meanwhile.
  sign_in({std::string(kAccount), "5151"}, std::string("5151"));
  // The first account is still among those signed in, but no longer the current one. The step
  // checks the session itself, because the account can change between the fetch and the write.
  const auto changed = store(catalog_of(""), "sync_44444444444444444444444444444444");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), SyncErrorCode::AuthenticationChanged);
}

// Two ids are made to show that they differ, and the pattern must match the whole text, so a
// longer id or an uppercase digit fails.
TEST(RunIdTest, IsSyncAnd32LowercaseHexDigits) {
  const std::regex form("sync_[0-9a-f]{32}");
  const auto first = new_run_id();
  const auto second = new_run_id();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::regex_match(*first, form)) << *first;
  EXPECT_TRUE(std::regex_match(*second, form)) << *second;
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(is_well_formed_run_id(*first));
}

}  // namespace
}  // namespace qv::sync
