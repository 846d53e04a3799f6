// The staff cache row's generation protocol: claims, commits, the refresh's
// wipe, the denial (with and without an observed generation) and the sync
// engine's purge, as a table of row states before and after.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../content/sealed_mirror_fixture.h"
#include "domains/shop_settings/staff_cache.h"
#include "domains/shop_settings/staff_read.h"
#include "storage/forbidden_purge.h"
#include "support/database_helpers.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

// Replays scripted steps against one cache row in the fixture's database and compares the row's
// text afterwards. A starting row is written straight into the table, the functions under test
// then run in order, and every outcome becomes text, so that a count, a claimed number and an
// error code compare alike. The second test covers the state load, which has to tell an absent
// row, a denied row and a foreign shop apart.
class StaffCacheTest : public test::SealedMirrorTest {
 protected:
  StaffCacheTest() : SealedMirrorTest("staff-cache-test-namespace", "4242", "77") {}

  StaffServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  // generation|last success|denied|snapshot ("sealed" or "-"), or "none".
  std::string row() {
    // The subquery yields NULL when no row matches, which COALESCE turns into 'none'. A NULL
    // operand makes the whole concatenation NULL, so a row with a NULL counter would read as
    // 'none' too.
    return test::text_of(db(),
                         "SELECT COALESCE((SELECT generation || '|' || last_success_generation || '|' || denied || '|' ||"
                         " CASE WHEN payload_envelope IS NULL THEN '-' ELSE 'sealed' END"
                         " FROM staff_management_cache WHERE account_id = '4242' AND shop_id = '77'), 'none')");
  }
  // A row as given; a served row carries a snapshot.
  void set_row(std::int64_t generation, std::int64_t last_success, bool denied) {
    // A denied row, or one without a success, gets no snapshot: 4, 0, false stays empty, while 7,
    // 6, false is served.
    const bool served = !denied && last_success > 0;
    // ?6 decides envelope, key version and time together, so they are set or NULL as one. The 60
    // zero bytes are filler: row() asks merely whether the envelope is NULL.
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO staff_management_cache (account_id, shop_id, generation,"
                  " last_success_generation, denied, payload_envelope, payload_key_version, refreshed_at)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, CASE WHEN ?6 THEN zeroblob(60) END, CASE WHEN ?6 THEN 1 END,"
                  " CASE WHEN ?6 THEN '2024-05-01T10:20:30.000Z' END)",
                  account_, shop_, generation, last_success, std::int64_t{denied ? 1 : 0},
                  std::int64_t{served ? 1 : 0});
  }
};

struct Step {
  enum Kind { Claim, Commit, Wipe, Deny, Purge } kind;
  std::optional<std::int64_t> generation;  // the claim committed or wiped, the observed denial
  std::string result;                      // claimed generation, changed rows, "ok" or the code
};

struct GenerationCase {
  const char* name;
  std::optional<std::array<std::int64_t, 3>> before;  // generation, last success, denied
  std::vector<Step> steps;
  std::string after;
};

// A claim adds one to the generation and reports it; a commit or wipe whose claim has been
// overtaken changes 0 rows. From 4, two claims give 5 and 6, so the commit of 5 finds 6 and
// reports 0. A denial at the current generation adds one as well: 7 becomes 8, which is why the
// commit of 7 then changes nothing. Without a generation on a new shop it claims 1 and denies at
// 2.
TEST_F(StaffCacheTest, TheGenerationsOrderClaimsCommitsWipesAndDenials) {
  const std::vector<GenerationCase> cases{
      {"first refresh", std::nullopt, {{Step::Claim, {}, "1"}, {Step::Commit, 1, "1"}}, "1|1|0|sealed"},
      {"of claims 5 and 6 only 6 commits",
       std::array<std::int64_t, 3>{4, 0, 0},
       {{Step::Claim, {}, "5"}, {Step::Claim, {}, "6"}, {Step::Commit, 5, "0"}, {Step::Commit, 6, "1"}},
       "6|6|0|sealed"},
      {"a denial observed before a newer commit changes nothing",
       std::array<std::int64_t, 3>{6, 6, 0}, {{Step::Deny, 5, "ok"}}, "6|6|0|sealed"},
      {"a denial of an already denied row does not climb",
       std::array<std::int64_t, 3>{7, 0, 1}, {{Step::Deny, 5, "ok"}}, "7|0|1|-"},
      {"a denial at the current generation cancels the refresh in flight",
       std::array<std::int64_t, 3>{7, 6, 0}, {{Step::Deny, 7, "ok"}, {Step::Commit, 7, "0"}}, "8|0|1|-"},
      {"a denial without a generation on a new shop claims first",
       std::nullopt, {{Step::Deny, {}, "ok"}}, "2|0|1|-"},
      {"the wipe keeps the claim, which still commits",
       std::array<std::int64_t, 3>{3, 3, 0},
       {{Step::Claim, {}, "4"}, {Step::Wipe, 4, "1"}, {Step::Commit, 4, "1"}}, "4|4|0|sealed"},
      {"a wipe after a newer commit changes nothing",
       std::array<std::int64_t, 3>{5, 5, 0}, {{Step::Wipe, 4, "0"}}, "5|5|0|sealed"},
      {"the purge denies without touching the last success",
       std::array<std::int64_t, 3>{4, 4, 0}, {{Step::Purge, {}, "ok"}}, "5|4|1|-"},
  };
  for (const GenerationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case whose `before` is empty would start on the previous case's row.
    test::run_sql(db(), "DELETE FROM staff_management_cache");
    if (c.before) set_row((*c.before)[0], (*c.before)[1], (*c.before)[2] != 0);
    for (const Step& step : c.steps) {
      std::string got;
      const auto code = [](SyncErrorCode e) { return std::string(sync::sync_error_code_name(e)); };
      switch (step.kind) {
        case Step::Claim: {
          auto claimed = bump_staff_management_generation(db(), account_, shop_);
          got = claimed ? std::to_string(*claimed) : code(claimed.error());
          break;
        }
        case Step::Commit: {
          // The generation is dereferenced unchecked, so Commit and Wipe steps have to carry one.
          auto changed = commit_staff_snapshot(db(), account_, shop_, *step.generation, storage::Bytes(60, 7),
                                               "2024-05-01T10:20:30.000Z");
          got = changed ? std::to_string(*changed) : code(changed.error());
          break;
        }
        case Step::Wipe: {
          auto changed = wipe_staff_snapshot(db(), account_, shop_, *step.generation);
          got = changed ? std::to_string(*changed) : code(changed.error());
          break;
        }
        case Step::Deny: {
          // Passed on as an optional: empty stands for a denial that observed no generation.
          auto denied = deny_staff_management_cache(services(), account_, shop_, step.generation);
          got = denied ? "ok" : code(denied.error());
          break;
        }
        case Step::Purge: {
          auto purged = storage::purge_forbidden_resource(db(), account_, shop_, "shop");
          got = purged ? "ok" : code(purged.error());
          break;
        }
      }
      EXPECT_EQ(got, step.result);
    }
    EXPECT_EQ(row(), c.after);
  }
}

// The last argument decides what a denied row means: with false the load fails as Forbidden, with
// true it returns the state with its flag set. A row that does not exist is a default state, not
// an error.
TEST_F(StaffCacheTest, TheStateReadsTheRowAndItsShop) {
  auto none = load_staff_management_state(db(), account_, shop_, false);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, StaffCacheState{});

  set_row(7, 0, true);
  EXPECT_EQ(load_staff_management_state(db(), account_, shop_, false).error(), SyncErrorCode::Forbidden);
  auto allowed = load_staff_management_state(db(), account_, shop_, true);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->generation, 7);
  EXPECT_TRUE(allowed->denied);

  EXPECT_EQ(load_staff_management_state(db(), account_, "78", true).error(), SyncErrorCode::ShopNotAvailable);
  // Nothing to deny on a shop that is not the account's: no row appears.
  EXPECT_TRUE(deny_staff_management_cache(services(), account_, "78", std::nullopt));
  EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM staff_management_cache WHERE shop_id = '78'"), 0);
  // The leading zero makes the id malformed, which is reported, whereas denying the foreign shop
  // 78 succeeds and does nothing.
  EXPECT_EQ(deny_staff_management_cache(services(), account_, "078", std::nullopt).error(),
            SyncErrorCode::InvalidRequest);
}

}  // namespace
}  // namespace qv::shop_settings
