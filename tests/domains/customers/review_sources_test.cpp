// The review sources cache: the page rules a download must pass, the
// generation protocol of its row, the view read from the sealed snapshot,
// the action preflight, the denial (every deny path under a watchdog, so a
// deny that waits on its own lock fails instead of hanging) and the refresh
// against a scripted platform.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../content/sealed_mirror_fixture.h"
#include "auth/auth_config.h"
#include "core/json.h"
#include "core/time.h"
#include "domains/customers/review_source_guards.h"
#include "domains/customers/review_sources_cache.h"
#include "domains/customers/review_sources_read.h"
#include "domains/customers/review_sources_refresh.h"
#include "support/database_helpers.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
// A run id the view accepts: sync_ and 32 hex digits in either case.
constexpr std::string_view kRun = "sync_0123456789abcdef0123456789ABCDEF";

std::string code_text(SyncErrorCode code) { return "error:" + std::string(sync::sync_error_code_name(code)); }

// Runs `body` on its own thread; a call that does not end within the limit
// (a deny waiting on its own caller's lock) fails the test and ends the
// process instead of hanging it.
template <class Body>
auto within_watchdog(Body body) {
  // std::launch::async forces a real thread. A deferred task would start only in get(), on the
  // calling thread, and the time limit could not apply.
  auto future = std::async(std::launch::async, std::move(body));
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock: the call did not end";
    std::fprintf(stderr, "review sources watchdog: a call did not end\n");
    // Returning is no way out here: the destructor of a future from std::async waits for its task,
    // so the stuck call would hang the test anyway. _Exit ends the process without running
    // destructors.
    std::_Exit(1);
  }
  return future.get();
}

// The extra members follow the default ones and may name one of them again: the parser keeps the
// later value, so a syncing of "yes" replaces the false before it. The count is text while id and
// shop_id are numbers. The preflight test measures its import pause from the synced_at written
// here, so the two have to agree.
std::string source_json(std::uint64_t id, std::string_view extra = {}, std::string_view shop = "77") {
  std::string out = "{\"id\":" + std::to_string(id) + ",\"shop_id\":" + std::string(shop) +
                    ",\"source\":\"google\",\"count\":\"12\",\"syncing\":false,"
                    "\"synced_at\":\"2024-05-01T10:00:00Z\",\"error\":null";
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// Text that does not parse fails the test but yields a null value, so the caller goes on. The
// failure prints the text, which for view() can be a refusal's code.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// One list page of these ids with this total.
json::Value page_of(const std::vector<std::uint64_t>& ids, std::uint64_t total, std::string_view shop = "77") {
  // The total is written as given and not derived from the ids, so a case can make the two
  // disagree.
  std::string text = "{\"sources\":[";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + source_json(ids[i], {}, shop);
  return parsed(text + "],\"total\":" + std::to_string(total) + "}");
}

std::vector<std::uint64_t> id_range(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

// ---------------------------------------------------------------- page rules

struct PageCase {
  const char* name;
  std::vector<json::Value> pages;
  // The outcome after each page: "more", "complete" or the refusal's code.
  std::vector<std::string> outcomes;
};

// A pass takes pages of 200 until the total is reached, with at most 1000 sources. For 450 the
// pages hold 200, 200 and 50; a second page of 199 is refused because 250 were still due. The
// total must be a number and stay the same. Ids must rise strictly, across pages too: in the
// falling case the first page ends at 209 and the second brings 100, although the counts add up to
// 201.
TEST(ReviewSourcePages, EachPassFollowsThePageRules) {
  const std::vector<PageCase> cases = {
      {"no sources", {page_of({}, 0)}, {"complete"}},
      {"450 sources", {page_of(id_range(1, 200), 450), page_of(id_range(201, 200), 450), page_of(id_range(401, 50), 450)},
       {"more", "more", "complete"}},
      {"1000 sources",
       {page_of(id_range(1, 200), 1000), page_of(id_range(201, 200), 1000), page_of(id_range(401, 200), 1000),
        page_of(id_range(601, 200), 1000), page_of(id_range(801, 200), 1000)},
       {"more", "more", "more", "more", "complete"}},
      {"total 1001", {page_of(id_range(1, 200), 1001)}, {code_text(SyncErrorCode::InvalidResponse)}},
      {"short page", {page_of(id_range(1, 200), 450), page_of(id_range(201, 199), 450)},
       {"more", code_text(SyncErrorCode::InvalidResponse)}},
      {"changed total", {page_of(id_range(1, 200), 450), page_of(id_range(201, 200), 451)},
       {"more", code_text(SyncErrorCode::InvalidResponse)}},
      {"ids 5,7,7", {page_of({5, 7, 7}, 3)}, {code_text(SyncErrorCode::InvalidResponse)}},
      {"ids 5,9,8", {page_of({5, 9, 8}, 3)}, {code_text(SyncErrorCode::InvalidResponse)}},
      {"falling across pages", {page_of(id_range(10, 200), 201), page_of({100}, 201)},
       {"more", code_text(SyncErrorCode::InvalidResponse)}},
      {"another shop's source", {page_of({5}, 1, "78")}, {code_text(SyncErrorCode::InvalidResponse)}},
      {"total as text", {parsed("{\"sources\":[],\"total\":\"0\"}")}, {code_text(SyncErrorCode::InvalidResponse)}},
  };
  for (const PageCase& c : cases) {
    ReviewSourcePageState state;
    std::vector<std::string> outcomes;
    for (const json::Value& page : c.pages) {
      auto answer = validate_review_source_page(state, kShop, page);
      // The answer has three forms: true when the total is reached, false when more pages are due,
      // or an error. A refusal ends the pass, so a case lists no outcome after one.
      outcomes.push_back(answer ? (*answer ? "complete" : "more") : code_text(answer.error()));
      if (!answer) break;
    }
    EXPECT_EQ(outcomes, c.outcomes) << c.name;
  }
}

TEST(ReviewSourcePages, ARefusedPageLeavesThePassAsItWas) {
  ReviewSourcePageState state;
  ASSERT_TRUE(validate_review_source_page(state, kShop, page_of(id_range(1, 200), 250)));
  // This page is both short and falling. Had its 300 been kept as the last id, the page from 201
  // to 250 would be refused next; it completes the pass because a refusal changes nothing in the
  // state.
  EXPECT_FALSE(validate_review_source_page(state, kShop, page_of({300, 299}, 250)));
  EXPECT_EQ(state.seen, 200U);
  EXPECT_EQ(state.pages.size(), 1U);
  auto last = validate_review_source_page(state, kShop, page_of(id_range(201, 50), 250));
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last);
}

TEST(ReviewSourcePages, AStoredSnapshotMustCompleteAtItsLastPageOnly) {
  // Judges a whole snapshot at once. An empty list, a pass that stops short of its total and a
  // page after the completing one are refused. The accepted snapshot completes with its second
  // page, 200 and 1 making 201.
  const auto check = [](std::vector<json::Value> pages) {
    ReviewSourcesSource source{json::Array(std::move(pages))};
    auto answer = validate_review_sources_source(source, kShop);
    return answer ? std::string("ok") : code_text(answer.error());
  };
  EXPECT_EQ(check({}), code_text(SyncErrorCode::InvalidResponse));
  EXPECT_EQ(check({page_of({1, 2}, 3)}), code_text(SyncErrorCode::InvalidResponse));
  EXPECT_EQ(check({page_of({1}, 1), page_of({}, 1)}), code_text(SyncErrorCode::InvalidResponse));
  EXPECT_EQ(check({page_of(id_range(1, 200), 201), page_of({201}, 201)}), "ok");
  // The snapshot keeps each page whole, members the reader ignores too.
  ReviewSourcesSource source{json::Array{parsed("{\"sources\":[],\"total\":0,\"extra\":{\"a\":1}}")}};
  // The text is canonical, with members sorted by name, so extra comes first although it was
  // parsed last.
  EXPECT_EQ(*serialize_review_sources_pages(source), "{\"pages\":[{\"extra\":{\"a\":1},\"sources\":[],\"total\":0}]}");
}

// ---------------------------------------------------------------- the store

class ReviewSourcesTest : public test::SealedMirrorTest {
 protected:
  explicit ReviewSourcesTest(bool payload_key = true)
      : SealedMirrorTest("review-sources-test-namespace", kAccount, kShop, payload_key) {}

  CustomerReadServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  std::int64_t value(std::string_view column) {
    // COALESCE turns both a missing row and a NULL column into -1, so neither can pass for a 0
    // that was written. The argument goes into the SQL as it is, which lets has_envelope() pass a
    // whole expression.
    return test::scalar(db(), "SELECT COALESCE((SELECT " + std::string(column) +
                                  " FROM review_sources_cache WHERE account_id = '4242' AND shop_id = '77'), -1)");
  }
  bool has_envelope() { return value("payload_envelope IS NOT NULL") == 1; }

  storage::Bytes seal(std::string_view plaintext) {
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    if (!key || !*key) return {};
    // The reader has to open the envelope under this same context, hence the cache's own scope and
    // record key constants. The 1 at the end goes with the payload_key_version of 1 that
    // store_plaintext writes.
    const storage::SealContext context{account_, shop_, std::string(kReviewSourcesSealScope),
                                       std::string(kReviewSourcesRecordKey), 1};
    auto sealed = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    EXPECT_TRUE(sealed);
    return sealed ? storage::Bytes(sealed->begin(), sealed->end()) : storage::Bytes{};
  }

  // A committed snapshot of these pages at `generation`.
  void store_snapshot(std::vector<json::Value> pages, std::int64_t generation = 1) {
    const ReviewSourcesSource source{json::Array(std::move(pages))};
    store_plaintext(*serialize_review_sources_pages(source), generation);
  }
  // Takes the text as it is, so a test can store a shape that the serializer would not write. Both
  // generation columns get ?3, which makes the row a committed success at its current generation,
  // and denied is set back to 0.
  void store_plaintext(std::string_view plaintext, std::int64_t generation = 1) {
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO review_sources_cache (account_id, shop_id, generation,"
                  " last_success_generation, denied, payload_envelope, payload_key_version, refreshed_at)"
                  " VALUES (?1, ?2, ?3, ?3, 0, ?4, 1, '2024-06-01T08:00:00.000Z')",
                  account_, shop_, generation, seal(plaintext));
  }

  // The mirror's shop singleton, sealed as the sync engine seals it.
  void store_shop(std::string_view record, std::string_view state = "complete") {
    // The singleton has one key per shop, so a second call replaces the first record. The state
    // goes into a separate row, which lets a test keep a good record under a resource that is not
    // complete.
    auto record_key = storage::canonical_record_key("shop", "singleton", shop_);
    ASSERT_TRUE(record_key);
    auto key = storage::load_payload_key(*keyring_, account_);
    ASSERT_TRUE(key && *key);
    const auto context = storage::canonical_seal_context(account_, shop_, "shop", *record_key, 1);
    auto envelope = storage::seal_payload(
        *keyring_, **key, context, crypto::ByteView(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
    ASSERT_TRUE(envelope);
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
                  " identity_kind, remote_updated_at, tombstone, payload_envelope, payload_key_version, seen_run_id)"
                  " VALUES (?1, ?2, 'shop', ?3, 'singleton', '2024-05-01T00:00:00.000Z', 0, ?4, 1, 'run-1')",
                  account_, shop_, *record_key, storage::Bytes(*envelope));
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
                  " last_complete_run_id) VALUES (?1, ?2, 'shop', ?3, ?4)",
                  account_, shop_, state, kRun);
  }
  void reviews_state(std::string_view state, std::string_view run) {
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
                  " last_complete_run_id) VALUES (?1, ?2, 'reviews', ?3, ?4)",
                  account_, shop_, state, run);
  }
  // Signs in again with every scope but `scope`, which the sign-in then
  // stops requiring.
  void sign_in_without(std::string_view scope) {
    // The requirement has to be dropped before the sign-in, which would otherwise ask for the
    // scope it no longer gets. Two lists change: what the configuration requires and what the new
    // sign-in is granted.
    config_.required_scope_text = test::joined_scopes(auth::kReadScopes, scope);
    sign_in({account_}, account_, {.scope = test::joined_scopes(auth::kRequestedScopes, scope)});
  }

  std::string read() {
    sync::ReviewSourcesRequest request;
    request.expected_account_id = account_;
    request.shop_id = shop_;
    auto answer = within_watchdog([&] { return local_review_sources(services(), request); });
    return answer ? *answer : code_text(answer.error());
  }
  json::Value view() { return parsed(read()); }

  // Answers ok: and the provider, or a dash when the grant names none. The clock is passed in so
  // that the import pause can be tested to the second.
  std::string authorize(std::string_view action, std::optional<std::string_view> source,
                        std::optional<std::string_view> revision, time::Instant now = time::now(),
                        bool ignore_denied = false) {
    auto grant = within_watchdog([&] {
      return authorize_review_source_action(services(), kAccount, kShop, ignore_denied, action, source, revision,
                                            [now] { return now; });
    });
    if (!grant) return code_text(grant.error());
    return "ok:" + grant->provider.value_or("-");
  }
};

TEST_F(ReviewSourcesTest, OnlyTheLatestGenerationCommitsAndOldDenialsChangeNothing) {
  storage::Database& d = db();
  // Each bump returns the new generation, counting from 1 when there is no row yet, so after four
  // of them the next two give 5 and 6.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(bump_review_sources_generation(d, kAccount, kShop));
  const auto five = bump_review_sources_generation(d, kAccount, kShop);
  const auto six = bump_review_sources_generation(d, kAccount, kShop);
  ASSERT_EQ(five, 5);
  ASSERT_EQ(six, 6);
  const storage::Bytes envelope = seal("{\"pages\":[{\"sources\":[],\"total\":0}]}");
  // Generation 5 is no longer the latest once 6 exists, so its commit is cancelled and the last
  // success stays at 0.
  EXPECT_EQ(commit_review_sources_snapshot(d, kAccount, kShop, 5, envelope, "t5").error(), SyncErrorCode::Cancelled);
  EXPECT_EQ(value("last_success_generation"), 0);
  ASSERT_TRUE(commit_review_sources_snapshot(d, kAccount, kShop, 6, envelope, "t6"));
  EXPECT_EQ(value("last_success_generation"), 6);
  // A refusal observed at 5 predates the success at 6.
  ASSERT_TRUE(apply_review_sources_denial(d, kAccount, kShop, 5));
  EXPECT_EQ(value("denied"), 0);
  EXPECT_TRUE(has_envelope());
  // The last success is 6, so a refusal seen at 6 is not older and applies: it drops the envelope,
  // resets the success to 0 and moves the generation to 7. A download still holding 6 can then no
  // longer commit.
  ASSERT_TRUE(apply_review_sources_denial(d, kAccount, kShop, 6));
  EXPECT_EQ(value("denied"), 1);
  EXPECT_FALSE(has_envelope());
  EXPECT_EQ(value("generation"), 7);
  EXPECT_EQ(value("last_success_generation"), 0);
}

TEST_F(ReviewSourcesTest, ADenialWithAnOlderGenerationLeavesANewerSnapshot) {
  store_snapshot({page_of({5}, 1)}, 4);
  // An outdated denial still reports success. It writes nothing, since 3 is below the success at
  // 4.
  EXPECT_TRUE(within_watchdog([&] { return deny_review_sources_cache(services(), kAccount, kShop, 3); }));
  EXPECT_EQ(value("denied"), 0);
  EXPECT_EQ(value("generation"), 4);
  EXPECT_TRUE(has_envelope());
}

TEST_F(ReviewSourcesTest, TheViewOfAnEmptyCacheWritesEveryMemberInOrder) {
  // Compared as text because a parsed value would not show the order of the members. With no row,
  // complete is false and revision is null; without a shop record canImport is null, which means
  // unknown and not refused.
  EXPECT_EQ(read(),
            "{\"accountId\":\"4242\",\"shopId\":\"77\",\"viewerUserId\":\"4242\",\"revision\":null,"
            "\"refreshedAt\":null,\"reviewsRevision\":null,\"complete\":false,\"unopened\":0,\"invalid\":0,"
            "\"canImport\":null,\"canConnect\":null,\"items\":[]}");
  sign_in_without(kReviewsWriteScopeText);
  // A missing write grant settles canImport as false without the owner being known, while
  // canConnect stays null.
  const json::Value without = view();
  EXPECT_EQ(*without.find("canImport"), json::Value(false));
  EXPECT_TRUE(without.find("canConnect")->is_null());
}

// Ownership is confirmed only if the record is for this shop, its user_id equals the account as
// text or as a number, and the shop resource is complete. Otherwise both permissions are null and
// not false, so a different owner looks the same as an unknown one.
TEST_F(ReviewSourcesTest, TheViewerOwnsTheShopOnlyWhenTheShopRecordSaysSo) {
  struct OwnerCase {
    const char* name;
    std::string record;
    std::string state;
    bool owner;
  };
  const std::vector<OwnerCase> cases = {
      {"owner", R"({"id":77,"user_id":"4242","name":"Tea"})", "complete", true},
      {"another owner", R"({"id":77,"user_id":4243})", "complete", false},
      {"another shop", R"({"id":78,"user_id":4242})", "complete", false},
      {"shop not complete", R"({"id":77,"user_id":4242})", "backfill", false},
  };
  for (const OwnerCase& c : cases) {
    store_shop(c.record, c.state);
    const json::Value v = view();
    const json::Value expected = c.owner ? json::Value(true) : json::Value();
    EXPECT_EQ(*v.find("canImport"), expected) << c.name;
    EXPECT_EQ(*v.find("canConnect"), expected) << c.name;
  }
}

// Only the first case is shown. The second run id is four characters too long, the third ends in
// g, which is no hex digit, and the fourth is well formed but its resource is still in backfill.
TEST_F(ReviewSourcesTest, TheReviewsRevisionIsACompleteRunIdOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(kRun), "complete"},
      {std::string(kRun) + "0000", "complete"},
      {"sync_0123456789abcdef0123456789abcdeg", "complete"},
      {std::string(kRun), "backfill"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    reviews_state(cases[i].second, cases[i].first);
    const json::Value v = view();
    const json::Value* revision = v.find("reviewsRevision");
    if (i == 0) {
      EXPECT_EQ(*revision, json::Value(std::string(kRun)));
    } else {
      EXPECT_TRUE(revision->is_null()) << cases[i].first << " " << cases[i].second;
    }
  }
}

TEST_F(ReviewSourcesTest, StoredSourcesAreListedWithTheirFieldStates) {
  // The syncing of source 9 is not a boolean. One bad member does not remove the source: it is
  // listed without syncing, its fieldStates says invalid, and the view counts 1 invalid and is not
  // complete.
  store_snapshot({parsed("{\"sources\":[" + source_json(5) + "," + source_json(9, "\"syncing\":\"yes\"") +
                         "],\"total\":2}")},
                 3);
  const json::Value v = view();
  EXPECT_EQ(*v.find("revision"), json::Value("3"));
  EXPECT_EQ(*v.find("refreshedAt"), json::Value("2024-06-01T08:00:00.000Z"));
  EXPECT_EQ(*v.find("invalid"), json::Value(1));
  EXPECT_EQ(*v.find("complete"), json::Value(false));
  const json::Array& items = v.find("items")->as_array();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(*items[0].find("id"), json::Value("5"));
  EXPECT_EQ(*items[0].find("syncing"), json::Value(false));
  EXPECT_EQ(items[1].find("syncing"), nullptr);
  EXPECT_EQ(*items[1].find("fieldStates")->find("syncing"), json::Value("invalid"));
}

TEST_F(ReviewSourcesTest, ASnapshotThatFailsItsRulesOrShapeShowsNoItems) {
  struct SnapshotCase {
    const char* name;
    std::string plaintext;
    int unopened;
    int invalid;
  };
  // Both pages parse, but the first already reaches its total of 1. That breaks the page rules, so
  // the snapshot counts as invalid, while the objects with a wrong member or trailing text count
  // as unopened.
  const std::string first_complete = "{\"pages\":[" + json::write_canonical(page_of({1}, 1)) + "," +
                                     json::write_canonical(page_of({}, 1)) + "]}";
  const std::vector<SnapshotCase> cases = {
      {"first page already complete", first_complete, 0, 1},
      {"unknown member", R"({"pages":[{"sources":[],"total":0}],"more":1})", 1, 0},
      {"repeated member", R"({"pages":[],"pages":[{"sources":[],"total":0}]})", 1, 0},
      {"trailing text", R"({"pages":[{"sources":[],"total":0}]} x)", 1, 0},
      {"list in an array", R"([[{"sources":[],"total":0}]])", 0, 0},
  };
  for (const SnapshotCase& c : cases) {
    store_plaintext(c.plaintext, 2);
    const json::Value v = view();
    EXPECT_EQ(*v.find("unopened"), json::Value(c.unopened)) << c.name;
    EXPECT_EQ(*v.find("invalid"), json::Value(c.invalid)) << c.name;
    EXPECT_TRUE(v.find("items")->as_array().empty()) << c.name;
    // complete follows from the two counts alone. The snapshot written as an array adds to
    // neither, so it shows no items and is still complete.
    EXPECT_EQ(*v.find("complete"), json::Value(c.unopened == 0 && c.invalid == 0)) << c.name;
  }
}

TEST_F(ReviewSourcesTest, AReadWithoutTheReviewsGrantDeniesTheCache) {
  store_snapshot({page_of({5}, 1)}, 2);
  // The snapshot is in place before the grant goes, which shows that the read does more than
  // refuse: it marks the row denied, drops the envelope and resets the last success.
  sign_in_without(kReviewsReadScopeText);
  EXPECT_EQ(read(), code_text(SyncErrorCode::Forbidden));
  EXPECT_EQ(value("denied"), 1);
  EXPECT_FALSE(has_envelope());
  EXPECT_EQ(value("last_success_generation"), 0);
}

TEST_F(ReviewSourcesTest, EveryReadOfADeniedCacheDeniesAgain) {
  store_snapshot({page_of({5}, 1)}, 2);
  // With no generation given, the denial takes a new one by a bump, so the stored success cannot
  // outdate it: 2 becomes 3 with the bump and 4 with the denial. The refused read below repeats
  // both steps, which gives 6.
  ASSERT_TRUE(within_watchdog([&] { return deny_review_sources_cache(services(), kAccount, kShop, std::nullopt); }));
  // The bump, then the denial itself.
  EXPECT_EQ(value("generation"), 4);
  EXPECT_EQ(read(), code_text(SyncErrorCode::Forbidden));
  EXPECT_EQ(value("generation"), 6);
  // A forbidden mark in the sync state refuses the read and writes nothing.
  reviews_state("forbidden", kRun);
  EXPECT_EQ(read(), code_text(SyncErrorCode::Forbidden));
  EXPECT_EQ(value("generation"), 6);
  // The refresh's own "read" lets the denied cache through.
  test::run_sql(db(), "DELETE FROM canonical_sync_resource_state");
  // With the forbidden mark deleted, the denied row is what is left to refuse the read, and
  // ignore_denied passes it.
  EXPECT_EQ(authorize("read", std::nullopt, std::nullopt, time::now(), true), "ok:-");
  EXPECT_EQ(authorize("read", std::nullopt, std::nullopt), code_text(SyncErrorCode::Forbidden));
}

TEST_F(ReviewSourcesTest, ThePreflightChecksTheSourceAndTheImportPause) {
  const time::Instant synced = *time::parse_rfc3339("2024-05-01T10:00:00Z");
  const auto after = [&](std::int64_t seconds) { return *time::add_seconds(synced, seconds); };
  store_shop(R"({"id":77,"user_id":4242})");
  // Each source after 5 has one member changed: another provider, a running sync, no sync time and
  // an unreadable one. The stored generation is 8, the revision that a source action has to name.
  store_snapshot({parsed("{\"sources\":[" + source_json(5) + "," + source_json(6, "\"source\":\"yelp\"") + "," +
                         source_json(7, "\"syncing\":true") + "," + source_json(8, "\"synced_at\":null") + "," +
                         source_json(9, "\"synced_at\":\"yesterday\"") + "],\"total\":5}")},
                 8);
  struct PreflightCase {
    const char* action;
    std::optional<std::string_view> source;
    std::optional<std::string_view> revision;
    std::int64_t seconds_after_sync;
    std::string expected;
  };
  // A revision of 07 is malformed and gives InvalidRequest, while 7 is well formed but outdated
  // and gives Cancelled, as does source 4, which is not in the snapshot. The pause holds for
  // imports and not for checks: source 5 can be checked at once, but imported only from 300
  // seconds after its sync, not at 299. A running sync blocks source 7 even after an hour, a null
  // sync time lets source 8 through at once, and an unreadable one gives InvalidResponse.
  const std::vector<PreflightCase> cases = {
      {"read", std::nullopt, std::nullopt, 0, "ok:-"},
      {"check", "5", "8", 0, "ok:google"},
      {"check", "5", "07", 0, code_text(SyncErrorCode::InvalidRequest)},
      {"check", "5", "7", 0, code_text(SyncErrorCode::Cancelled)},
      {"check", "5", std::nullopt, 0, code_text(SyncErrorCode::InvalidRequest)},
      {"check", "4", "8", 0, code_text(SyncErrorCode::Cancelled)},
      {"check", "6", "8", 0, code_text(SyncErrorCode::InvalidRequest)},
      {"remove", "5", "8", 0, code_text(SyncErrorCode::InvalidRequest)},
      {"import", "5", "8", 299, code_text(SyncErrorCode::InvalidRequest)},
      {"import", "5", "8", 300, "ok:google"},
      {"import", "7", "8", 3600, code_text(SyncErrorCode::InvalidRequest)},
      {"import", "8", "8", 0, "ok:google"},
      {"import", "9", "8", 3600, code_text(SyncErrorCode::InvalidResponse)},
  };
  for (const PreflightCase& c : cases) {
    EXPECT_EQ(authorize(c.action, c.source, c.revision, after(c.seconds_after_sync)), c.expected)
        << c.action << " " << c.source.value_or("-") << " " << c.revision.value_or("-") << " +"
        << c.seconds_after_sync;
  }
  // Ownership unconfirmed leaves canImport null, which passes; without the
  // grant it is false, which refuses.
  test::run_sql(db(), "DELETE FROM canonical_sync_records");
  EXPECT_EQ(authorize("import", "5", "8", after(300)), "ok:google");
  sign_in_without(kReviewsWriteScopeText);
  EXPECT_EQ(authorize("import", "5", "8", after(300)), code_text(SyncErrorCode::Forbidden));
}

TEST_F(ReviewSourcesTest, TheApiGuardReleasesItsHoldAndItsDenialApplies) {
  store_snapshot({page_of({5}, 1)}, 2);
  auto guards = make_review_source_guards(services());
  auto granted = within_watchdog([&] {
    return guards->authorize_review_source_action(kAccount, kShop, sync::ReviewSourceAction::Check, "2", "5");
  });
  ASSERT_TRUE(granted) << sync::sync_error_code_name(granted.error());
  EXPECT_EQ(granted->provider, std::optional<std::string>("google"));
  EXPECT_EQ(granted->generation, std::optional<std::int64_t>(2));
  EXPECT_EQ(granted->held, nullptr);
  const sync::ScopeKey scope{account_, shop_};
  // The lock gets no time to wait, so it is granted only if the guard has left no hold on the
  // scope. In the next check, 99 stands for a count that could not be read, so that fails too
  // instead of passing as 0.
  EXPECT_TRUE(shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive, {}, SteadyClock::now()));
  EXPECT_EQ(shared_.operation_slots.in_flight_count(account_).value_or(99), 0U);

  within_watchdog([&] {
    // The generation comes first here, unlike in the free function of the same name. 2 is the
    // snapshot's own generation, so the denial is not outdated and applies.
    guards->deny_review_sources_cache(2, kAccount, kShop);
    return 0;
  });
  EXPECT_EQ(value("denied"), 1);
  // "read" lets the denied cache through; "check" denies it again.
  EXPECT_TRUE(within_watchdog([&] {
    return guards->authorize_review_source_action(kAccount, kShop, sync::ReviewSourceAction::Read, std::nullopt,
                                                  std::nullopt);
  }));
  const auto generation = value("generation");
  EXPECT_EQ(within_watchdog([&] {
              return guards->authorize_review_source_action(kAccount, kShop, sync::ReviewSourceAction::Check, "2",
                                                            "5");
            }).error(),
            SyncErrorCode::Forbidden);
  // The refused check denies the cache once more, a bump and then the denial, hence 2.
  EXPECT_EQ(value("generation"), generation + 2);
}

// ---------------------------------------------------------------- refresh

// The platform's list as the refresh asks for it, with scripted faults.
struct FakeSources {
  // These ids make three pages of 200, 200 and 50, so a refresh that reads the list twice takes
  // six calls. They have to rise, or the page rules refuse them.
  std::vector<std::uint64_t> ids = id_range(1001, 450);
  std::string shop = "77";
  int calls = 0;
  // Called before a page is served: may change the list, or answer a
  // failure for the call number.
  std::function<std::optional<sync::ApiErrorCode>(int call)> fault;
  std::optional<std::uint64_t> total_override;

  std::expected<json::Value, sync::ApiErrorCode> serve(const sync::ApiRequest& request) {
    // Counted before the fault is asked, so the first call is number 1. A change that the fault
    // makes already shows in the page of that same call.
    ++calls;
    EXPECT_EQ(request.operation, "reviews.sources.list");
    EXPECT_EQ(request.query.at("limit"), "200");
    EXPECT_EQ(request.query.at("sortBy"), "id");
    EXPECT_EQ(request.query.at("sortDesc"), "false");
    if (fault) {
      if (auto code = fault(calls)) return std::unexpected(*code);
    }
    const std::uint64_t offset = std::stoull(request.query.at("offset"));
    std::vector<std::uint64_t> slice;
    for (std::uint64_t i = offset; i < ids.size() && i < offset + 200; ++i) slice.push_back(ids[i]);
    return page_of(slice, total_override.value_or(ids.size()), shop);
  }
};

class ReviewSourcesRefreshTest : public ReviewSourcesTest {
 protected:
  ReviewSourcesRefreshServices refresh_services(FakeSources& fake, ReviewSourcesRefreshHooks hooks = {}) {
    ReviewSourcesRefreshServices s{services(), nullptr, nullptr, std::move(hooks), {}};
    s.platform_call = [&fake](sync::ApiRequest request, std::stop_token) { return fake.serve(request); };
    // ScopeNotGranted falls to Network in this mapping. When a refresh answers Forbidden for it,
    // the refresh has recognised the refusal itself.
    s.api_error = [](sync::ApiErrorCode code) {
      return code == sync::ApiErrorCode::Forbidden ? SyncErrorCode::Forbidden : SyncErrorCode::Network;
    };
    return s;
  }

  std::string refresh(FakeSources& fake, ReviewSourcesRefreshHooks hooks = {}) {
    sync::ReviewSourcesRequest request;
    request.expected_account_id = account_;
    request.shop_id = shop_;
    const ReviewSourcesRefreshServices s = refresh_services(fake, std::move(hooks));
    auto answer = within_watchdog([&] { return refresh_review_sources_cache(s, request); });
    return answer ? *answer : code_text(answer.error());
  }

  std::string stored_envelope() {
    // The sealed bytes are compared as hex: the same text before and after means that the old
    // envelope is still in place.
    return test::text_of(db(), "SELECT hex(payload_envelope) FROM review_sources_cache");
  }
};

TEST_F(ReviewSourcesRefreshTest, ARefreshStoresTheListReadTwiceAndAnswersTheView) {
  FakeSources fake;
  const std::string answer = refresh(fake);
  const json::Value v = parsed(answer);
  EXPECT_EQ(fake.calls, 6);
  EXPECT_EQ(*v.find("revision"), json::Value("1"));
  EXPECT_EQ(*v.find("complete"), json::Value(true));
  const json::Array& items = v.find("items")->as_array();
  ASSERT_EQ(items.size(), 450U);
  EXPECT_EQ(*items.front().find("id"), json::Value("1001"));
  EXPECT_EQ(*items.back().find("id"), json::Value("1450"));
  const std::string refreshed = std::string(v.find("refreshedAt")->as_string());
  EXPECT_EQ(refreshed.size(), 24U) << refreshed;
  EXPECT_EQ(refreshed.back(), 'Z');
  EXPECT_EQ(refreshed[19], '.');
  EXPECT_EQ(read(), answer);

  // An empty list is one page, and a later refresh clears a denial.
  ASSERT_TRUE(within_watchdog([&] { return deny_review_sources_cache(services(), kAccount, kShop, std::nullopt); }));
  fake.ids.clear();
  fake.calls = 0;
  const json::Value empty = parsed(refresh(fake));
  EXPECT_EQ(fake.calls, 2);
  EXPECT_TRUE(empty.find("items")->as_array().empty());
  EXPECT_EQ(value("denied"), 0);
}

TEST_F(ReviewSourcesRefreshTest, AFailedRefreshKeepsThePreviousSnapshot) {
  FakeSources fake;
  // rfind with position 0 can match only at the start, so this checks that the answer is a view
  // and not an error text.
  ASSERT_NE(refresh(fake).rfind("{", 0), std::string::npos);
  const std::string before = stored_envelope();
  struct FailureCase {
    const char* name;
    std::function<void(FakeSources&)> script;
    SyncErrorCode code;
  };
  // Call 4 opens the second read. The source added there leaves that read consistent in itself,
  // with 451 throughout, but different from the first, so the refresh is Cancelled and not an
  // InvalidResponse. In the next case the total goes from 450 to 451 at call 2, inside one read,
  // and breaks the page rules.
  const std::vector<FailureCase> cases = {
      {"a source added between the reads",
       [](FakeSources& f) {
         f.fault = [&f](int call) -> std::optional<sync::ApiErrorCode> {
           if (call == 4) f.ids.push_back(5000);
           return std::nullopt;
         };
       },
       SyncErrorCode::Cancelled},
      {"a changed total",
       [](FakeSources& f) {
         f.fault = [&f](int call) -> std::optional<sync::ApiErrorCode> {
           if (call == 2) f.total_override = 451;
           return std::nullopt;
         };
       },
       SyncErrorCode::InvalidResponse},
      {"another shop's sources", [](FakeSources& f) { f.shop = "78"; }, SyncErrorCode::InvalidResponse},
      {"a network failure",
       [](FakeSources& f) {
         f.fault = [](int call) { return call == 2 ? std::optional(sync::ApiErrorCode::NetworkError) : std::nullopt; };
       },
       SyncErrorCode::Network},
  };
  for (const FailureCase& c : cases) {
    FakeSources failing;
    c.script(failing);
    EXPECT_EQ(refresh(failing), code_text(c.code)) << c.name;
    EXPECT_EQ(stored_envelope(), before) << c.name;
    EXPECT_EQ(value("last_success_generation"), 1) << c.name;
    EXPECT_EQ(value("denied"), 0) << c.name;
  }
}

TEST_F(ReviewSourcesRefreshTest, APlatformRefusalDeniesTheStoredSnapshot) {
  FakeSources fake;
  ASSERT_NE(refresh(fake).rfind("{", 0), std::string::npos);
  // The row is already denied when the second code has its turn, so that round shows that a
  // refresh still asks the platform and that a new refusal leaves the row denied.
  for (const sync::ApiErrorCode code : {sync::ApiErrorCode::Forbidden, sync::ApiErrorCode::ScopeNotGranted}) {
    FakeSources refusing;
    refusing.fault = [code](int) { return std::optional(code); };
    EXPECT_EQ(refresh(refusing), code_text(SyncErrorCode::Forbidden));
    EXPECT_EQ(value("denied"), 1);
    EXPECT_FALSE(has_envelope());
    EXPECT_EQ(value("last_success_generation"), 0);
  }
}

TEST_F(ReviewSourcesRefreshTest, OfTwoOverlappingRefreshesOnlyTheLaterOneStores) {
  // The later refresh runs inside the earlier one, once between its reads
  // and once after its downloads finished: the earlier loses either way.
  for (const bool after_downloads : {false, true}) {
    FakeSources early;
    FakeSources late;
    late.ids = id_range(2001, 3);
    std::string late_answer;
    ReviewSourcesRefreshHooks hooks;
    // The nested refresh takes no hooks, so it does not start another. It draws a later generation
    // than the early one, which then cannot commit even with all its downloads complete.
    auto run_late = [&] { late_answer = refresh(late); };
    (after_downloads ? hooks.before_commit : hooks.between_fetches) = run_late;
    EXPECT_EQ(refresh(early, hooks), code_text(SyncErrorCode::Cancelled));
    const json::Value v = parsed(late_answer);
    ASSERT_TRUE(v.is_object()) << late_answer;
    EXPECT_EQ(v.find("items")->as_array().size(), 3U);
    const json::Value stored = view();
    EXPECT_EQ(stored.find("items")->as_array().size(), 3U);
  }
}

TEST_F(ReviewSourcesRefreshTest, ADenialDuringTheDownloadWins) {
  FakeSources fake;
  ReviewSourcesRefreshHooks hooks;
  // The hook runs inside the refresh, so a scope lock held across the downloads would make this
  // denial wait and trip the watchdog. The denial also moves the generation on, so the refresh can
  // no longer commit and ends as Cancelled.
  hooks.between_fetches = [&] {
    EXPECT_TRUE(within_watchdog([&] { return deny_review_sources_cache(services(), kAccount, kShop, std::nullopt); }));
  };
  EXPECT_EQ(refresh(fake, hooks), code_text(SyncErrorCode::Cancelled));
  EXPECT_EQ(value("denied"), 1);
}

class ReviewSourcesWithoutKeyTest : public ReviewSourcesTest {
 protected:
  ReviewSourcesWithoutKeyTest() : ReviewSourcesTest(false) {}
};

TEST_F(ReviewSourcesWithoutKeyTest, AStoredEnvelopeWithoutTheKeyIsUnopened) {
  // seal() needs the payload key, which this fixture does not have, so the row is written directly
  // with filler bytes. An envelope without its key counts as unopened, and the view is still
  // answered instead of an error.
  test::run_sql(db(),
                "INSERT INTO review_sources_cache (account_id, shop_id, generation, last_success_generation,"
                " payload_envelope, payload_key_version, refreshed_at) VALUES (?1, ?2, 1, 1, ?3, 1, 't')",
                account_, shop_, storage::Bytes(80, 7));
  const json::Value v = view();
  EXPECT_EQ(*v.find("unopened"), json::Value(1));
  EXPECT_EQ(*v.find("complete"), json::Value(false));
  EXPECT_TRUE(v.find("items")->as_array().empty());
}

}  // namespace
}  // namespace qv::customers
