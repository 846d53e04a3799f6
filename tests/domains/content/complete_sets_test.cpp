// The reads that answer a whole set from the mirror only when the mirror can
// show the set is complete: the resource state they share (manifest, state
// row, runs, counts), the shop's web domains, and an article's tags with the
// article and shop blog they name. Each state is a row of a table over one
// mirror that starts out complete.

#include "domains/content/shop_domains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domains/content/blog_tags.h"
#include "domains/content/content_commands_docs.h"
#include "sealed_mirror_fixture.h"
#include "support/json_reading.h"
#include "sync/lossless_mirror.h"

namespace qv::content {
namespace {

// Account and shop that the stored rows and the default requests belong to. Cases that need a
// foreign shop use 78. A typical test stores a manifest and records, calls complete() so that the
// bookkeeping agrees with them, changes one thing and then compares the answer of a read as text.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "complete-sets-test-namespace";
// The run that last completed every resource of the fixture.
constexpr std::string_view kRun = "run-2";

// One entry of the stored manifest.
struct Entry {
  // Written as both the name and the response_key of the entry. It is pasted into the JSON
  // unescaped, so it must not hold quotes or backslashes.
  std::string_view name;
  // A run of JSON members without braces, placed last in the entry. The default describes a full
  // snapshot; the case that passes "incremental" instead turns a ready resource into an incomplete
  // one. Being a view, it needs text that outlives the entry, such as a literal.
  std::string_view mode = R"("sync_mode":"full-snapshot","pagination":"keyset-v1")";
};

// A manifest of "resources", "shop" and `entries`.
std::string manifest_text(const std::vector<Entry>& entries) {
  // These two entries come first whatever the caller lists, and their sync_mode is null. A test
  // that names one resource therefore gets a manifest of three.
  std::vector<Entry> all{{"resources", R"("sync_mode":null)"}, {"shop", R"("sync_mode":null)"}};
  all.insert(all.end(), entries.begin(), entries.end());
  std::string list;
  for (const Entry& e : all) {
    if (!list.empty()) list += ',';
    list += R"({"name":")" + std::string(e.name) + R"(","response_key":")" + std::string(e.name) +
            R"(","scope":"content.read","permission_region":"content","dependencies":[],)"
            R"("supports_deleted":true,"description":"",)" +
            std::string(e.mode) + "}";
  }
  // The total is taken from the list itself, so the two agree: one entry passed in gives
  // "total":3. The malformed-manifest case writes its own text because this function cannot
  // produce a wrong total.
  return R"({"total":)" + std::to_string(all.size()) + R"(,"resources":[)" + list + "]}";
}

// `base` (a JSON object) with `members` replacing or adding members, and the
// members named in `drop` taken out.
std::string merged(std::string_view base, std::string_view members, std::vector<std::string_view> drop = {}) {
  // Works on a parsed copy, so a test can state just the member it changes. For example,
  // merged(kDomain, "\"id\":8") is the same domain with id 8 and so a second record.
  json::Value value = test::parsed(base);
  if (!members.empty()) {
    for (auto& [name, member] : test::parsed_object("{" + std::string(members) + "}")) {
      value.as_object().set(name, member);
    }
  }
  // Dropping comes after merging, so a name given in both lists ends up absent. An absent member
  // is a different case from a null one: a domain with a null ssl_proxy_state is accepted, one
  // without the member is not.
  json::Object kept;
  for (const auto& [name, member] : value.as_object()) {
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) kept.set(name, member);
  }
  return json::write_canonical(json::Value(std::move(kept)));
}

// How a record is stored beside its payload.
struct Stored {
  // Stored as 1 or 0 beside the payload. complete() counts the rows with 0, so a deleted record
  // does not raise the number the run is said to have delivered.
  bool tombstone = false;
  // Goes into the row alone and plays no part in sealing here. A value of 2 thus gives a payload
  // sealed as usual whose row names another key version, which the reads treat as not opened.
  std::int64_t key_version = 1;
  std::string seal_shop = std::string(kShop);  // another shop: does not open here
  // complete() leaves this column as it is. A live record still marked run-1 is one the last
  // complete run did not deliver, and that is enough to make the resource incomplete.
  std::string seen_run = std::string(kRun);
};

// Fixture that writes the mirror's tables directly and turns the answers of the reads into short
// strings. The writers must run in order: records first, then complete(), because complete()
// copies the live count of that moment into the run.
class CompleteSetsTest : public test::SealedMirrorTest {
 protected:
  CompleteSetsTest() : SealedMirrorTest(kNamespace, kAccount, kShop) {}

  // Seals `record` as the sync engine does, its record key (and so its
  // identity, a number id or a text one) included.
  void store(std::string_view resource, std::string_view record, const Stored& options = {}) {
    // The result can fail and can also be empty, hence the two checks. A failed ASSERT leaves this
    // helper but not the test that called it, so later expectations still run.
    auto key = storage::load_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key && *key);
    const json::Value value = test::parsed(record);
    // The builder takes a span of records, here a span of one, which is why the first built row is
    // the one stored. The shop used for sealing comes from the options, while the insert below
    // files the row under kShop. With seal_shop 78 the reads find the row but cannot open it.
    auto built = sync::build_canonical_record(*keyring_, **key, kAccount, options.seal_shop, resource,
                                              std::span<const json::Value>(&value, 1));
    ASSERT_TRUE(built) << record;
    const sync::CanonicalRecord& row = built->front();
    // Storing a record again under the same id replaces its row, and the cases that alter one
    // record depend on that. The id 42 and the id "42" have different record keys, so they stand
    // side by side as two rows.
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
                  " identity_kind, remote_updated_at, tombstone, payload_envelope, payload_key_version,"
                  " seen_run_id) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8, ?9)",
                  kAccount, kShop, resource, row.record_key, sync::identity_kind_name(row.identity_kind),
                  std::int64_t{options.tombstone ? 1 : 0}, row.payload_envelope, options.key_version,
                  options.seen_run);
  }
  // The manifest is filed as record "1", so a second call replaces the first manifest instead of
  // adding another. The case with two manifests has to use record "2" directly.
  void store_manifest(const std::vector<Entry>& entries, const test::SealOptions& options = {}) {
    store_record("resources", "1", manifest_text(entries), options);
  }

  // The resource's last run, kRun, delivered every live record the mirror
  // holds now; its state row says complete and its checkpoint succeeded.
  void complete(std::string_view resource) {
    // Counted at the time of the call. Adding or removing live records of the resource afterwards
    // leaves the run's numbers behind, so such a case must call complete() again unless the
    // mismatch is what it tests.
    const std::int64_t live = count(
        "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = ?1 AND tombstone = 0", resource);
    // Ignored when the run is already there, since tests call complete() more than once on the
    // same mirror and all of those calls share kRun.
    test::run_sql(db(),
                  "INSERT OR IGNORE INTO sync_runs (id, account_id, shop_id, \"trigger\", status)"
                  " VALUES (?1, ?2, ?3, 'manual', 'succeeded')",
                  kRun, kAccount, kShop);
    // Replaced, not ignored, so that a repeated call refreshes the count. After the sole tags
    // record is deleted, for instance, completed and total go from 1 to 0.
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO sync_run_resources (run_id, resource, phase, completed, total)"
                  " VALUES (?1, ?2, 'complete', ?3, ?3)",
                  kRun, resource, live);
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
                  " last_complete_run_id) VALUES (?1, ?2, ?3, 'complete', ?4)",
                  kAccount, kShop, resource, kRun);
    // This fixed time is what a ready answer returns as its checkpoint, so the expected texts can
    // spell it out in full.
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO sync_checkpoints (account_id, shop_id, resource, last_success_at)"
                  " VALUES (?1, ?2, ?3, '2024-06-01T00:00:00.000Z')",
                  kAccount, kShop, resource);
  }

  // A run other than kRun that includes `resource`, in `status`.
  void other_run(std::string_view resource, std::string_view status) {
    // The id is fixed, and each case that uses this adds one such run to its mirror. The state row
    // still points to kRun, so a queued, running or waiting run hides an otherwise complete set,
    // while a failed one changes nothing.
    test::run_sql(db(),
                  "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status)"
                  " VALUES ('run-3', ?1, ?2, 'manual', ?3)",
                  kAccount, kShop, status);
    test::run_sql(db(), "INSERT INTO sync_run_resources (run_id, resource) VALUES ('run-3', ?1)", resource);
  }

  // The cases of a table share one database within one test. Without this step the rows changed by
  // one case would still be there for the next.
  void forget_everything() {
    ASSERT_TRUE(db().exec("DELETE FROM canonical_sync_records; DELETE FROM canonical_sync_resource_state;"
                          " DELETE FROM sync_runs; DELETE FROM sync_checkpoints;"));
  }

  // Returns the first column of the first row. A failed step is mapped to Done, so it fails the
  // expectation just as an empty result would; a statement that cannot be prepared gives -1, which
  // no real count can equal.
  template <class... Args>
  std::int64_t count(std::string_view sql, const Args&... args) {
    auto stmt = db().prepare(sql);
    EXPECT_TRUE(stmt);
    if (!stmt) return -1;
    stmt->bind_all(args...);
    EXPECT_EQ(stmt->step().value_or(storage::StepResult::Done), storage::StepResult::Row);
    return stmt->row().integer(0);
  }
  void sql(std::string_view text) { test::run_sql(db(), text); }

  // "manifest_state state", or "error:<code>".
  std::string manifest_state(std::string_view resource, bool with_key = true) {
    // Setup failures come back as text, because gtest's ASSERT macros cannot be used in a function
    // that returns a value. Such text matches no expected state, so the comparison in the test
    // fails and shows the reason.
    auto key = storage::load_payload_key(*keyring_, kAccount);
    if (!key || !*key) return "no key";
    // The read combines the manifest, the state row, the runs and the counts. Inside one
    // transaction these are seen as of a single moment.
    auto tx = storage::Transaction::begin(db(), storage::TransactionMode::Deferred);
    if (!tx) return "no transaction";
    // A null key stands for an account whose payload key is not at hand. The 1 is the same number
    // that store() writes as the key version by default.
    auto state = read_resource_manifest_state(db(), *keyring_, with_key ? &**key : nullptr, 1, kAccount, kShop,
                                              resource);
    if (!state) return "error:" + std::string(sync::sync_error_code_name(state.error()));
    return state->manifest_state + " " + state->state;
  }

  ContentDocumentServices document_services() { return {*auth_, shared_, location_, *keyring_}; }
  BlogServices blog_services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  std::string domains(std::string_view shop = kShop) {
    sync::LocalMetadataRequest request;
    request.expected_account_id = std::string(kAccount);
    request.shop_id = std::string(shop);
    return text_of(local_shop_domains(document_services(), request));
  }
  // Gives strings such as "ready 0 1" for one good domain and "unopened 1 null" when that domain
  // cannot be used.
  std::string domains_outcome() { return outcome(domains(), "state", "unopened", "total"); }

  std::string tags(std::string_view article = "42", std::string_view shop = kShop) {
    sync::LocalBlogTagsRequest request;
    request.expected_account_id = std::string(kAccount);
    request.shop_id = std::string(shop);
    request.article_id = std::string(article);
    return text_of(local_blog_tags(blog_services(), request));
  }
  // The middle part is the list of missing fields as JSON, so a full match looks like "ready []
  // 7", where 7 is the shop blog the tags belong to.
  std::string tags_outcome() { return outcome(tags(), "state", "missingFields", "wrapperId"); }

 private:
  // Errors become text as well, so that a test can compare a success and a failure with the same
  // kind of expectation.
  static std::string text_of(const std::expected<std::string, sync::SyncErrorCode>& answer) {
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }
  // The three members of an answer, space-separated, or its error.
  static std::string outcome(const std::string& text, std::string_view a, std::string_view b, std::string_view c) {
    // Error text is not JSON, so it has to be returned before the parse below.
    if (text.starts_with("error:")) return text;
    const json::Value v = test::parsed(text);
    return test::text_at(v, {a}) + " " + test::text_at(v, {b}) + " " + test::text_at(v, {c});
  }
};

// ---- The resource state ---------------------------------------------------------

constexpr std::string_view kDomain =
    R"({"id":7,"shop_id":"77","domain":"shop.example","home":null,"primary":true,"enable":true,)"
    R"("approved":true,"indexed":false,"https":true,"externally_hosted":false,"ssl":true,"ssl_proxy":false,)"
    R"("ssl_proxy_state":null,"expire_at":"2025-01-01","check_at":null,"issue_at":null,)"
    R"("created_at":"2024-01-01","updated_at":"2024-02-02","note":"not read"})";

TEST_F(CompleteSetsTest, ResourceStatesFollowTheManifestTheStateRowTheRunsAndTheCounts) {
  // Two domains, both delivered by the last run: "ready". Each case changes
  // one thing of that mirror.
  const auto ready_mirror = [&] {
    // Two live domains, 7 and 8, are stored before complete(), so the run records 2 of 2. The
    // cases about counts below start from that number.
    store_manifest({{"domains"}});
    store("domains", kDomain);
    store("domains", merged(kDomain, R"("id":8)"));
    complete("domains");
  };
  struct Case {
    std::string_view what;
    std::function<void()> change;
    std::string_view state;
  };
  // The table goes from the manifest to the state row and checkpoint, then to other runs and last
  // to the counts. Setting both numbers to 1 disagrees with two live records; setting completed
  // alone gives 1 of 2. A third live record from run-1 makes three against the recorded two, but a
  // deleted one is not counted and the state stays ready.
  const std::vector<Case> cases{
      {"complete", [] {}, "supported ready"},
      {"no manifest", [&] { sql("DELETE FROM canonical_sync_records WHERE resource = 'resources'"); },
       "unknown manifest-unconfirmed"},
      {"two manifests", [&] { store_record("resources", "2", manifest_text({{"domains"}})); },
       "unknown manifest-unconfirmed"},
      {"a manifest under another key version", [&] { store_manifest({{"domains"}}, {.stored_version = 2}); },
       "unknown manifest-unconfirmed"},
      {"a manifest sealed for another shop", [&] { store_manifest({{"domains"}}, {.sealed_for_shop = "78"}); },
       "unknown manifest-unconfirmed"},
      {"a deleted manifest", [&] { store_manifest({{"domains"}}, {.tombstone = 1}); },
       "unknown manifest-unconfirmed"},
      {"a malformed manifest", [&] { store_record("resources", "1", R"({"total":1,"resources":[]})"); },
       "unknown manifest-unconfirmed"},
      {"domains not listed", [&] { store_manifest({{"pages"}}); }, "unsupported unsupported"},
      {"domains synchronized incrementally",
       [&] { store_manifest({{"domains", R"("sync_mode":"incremental","pagination":"keyset-v1")"}}); },
       "supported incomplete"},
      {"no state row yet", [&] { sql("DELETE FROM canonical_sync_resource_state"); }, "supported unsynced"},
      {"a state row that says forbidden", [&] { sql("UPDATE canonical_sync_resource_state SET state = 'forbidden'"); },
       "error:sync_forbidden"},
      {"a state row still backfilling", [&] { sql("UPDATE canonical_sync_resource_state SET state = 'backfill'"); },
       "supported incomplete"},
      {"no checkpoint row", [&] { sql("DELETE FROM sync_checkpoints"); }, "supported incomplete"},
      {"no complete run",
       [&] { sql("UPDATE canonical_sync_resource_state SET last_complete_run_id = NULL"); }, "supported incomplete"},
      {"a run queued", [&] { other_run("domains", "queued"); }, "supported incomplete"},
      {"a run running", [&] { other_run("domains", "running"); }, "supported incomplete"},
      {"a run waiting to retry", [&] { other_run("domains", "waiting_retry"); }, "supported incomplete"},
      {"a finished later run", [&] { other_run("domains", "failed"); }, "supported ready"},
      {"a run of another resource", [&] { other_run("pages", "running"); }, "supported ready"},
      {"the last run delivered fewer records",
       [&] { sql("UPDATE sync_run_resources SET completed = 1, total = 1"); }, "supported incomplete"},
      {"the last run did not finish the resource",
       [&] { sql("UPDATE sync_run_resources SET completed = 1"); }, "supported incomplete"},
      {"the last run is still applying", [&] { sql("UPDATE sync_run_resources SET phase = 'applying'"); },
       "supported incomplete"},
      {"a live record seen by an older run",
       [&] { store("domains", merged(kDomain, R"("id":9)"), {.seen_run = "run-1"}); }, "supported incomplete"},
      {"a deleted record seen by an older run",
       [&] { store("domains", merged(kDomain, R"("id":9)"), {.tombstone = true, .seen_run = "run-1"}); },
       "supported ready"},
  };
  for (const Case& c : cases) {
    forget_everything();
    ready_mirror();
    // The change must come last: it edits the complete mirror that was just rebuilt. The table
    // holds functions for this reason, since nothing in it touches the database until the loop
    // calls it.
    c.change();
    EXPECT_EQ(manifest_state("domains"), c.state) << c.what;
  }
  // Without the payload key nothing opens, the manifest included.
  forget_everything();
  ready_mirror();
  EXPECT_EQ(manifest_state("domains", false), "unknown manifest-unconfirmed");
}

// ---- The shop's domains ----------------------------------------------------------

TEST_F(CompleteSetsTest, DomainsOfAShopNeverSynchronizedAreUnconfirmed) {
  // With no manifest at all, items and total are null and not an empty list, because the mirror
  // cannot say that the shop has no domains.
  EXPECT_EQ(domains(), R"({"accountId":"4242","shopId":"77","manifestState":"unknown",)"
                       R"("state":"manifest-unconfirmed","items":null,"total":null,"unopened":0,"checkpoint":null})");
  // Now a manifest can be read and does not list domains. That is a definite "unsupported", though
  // the list is still null.
  store_manifest({{"pages"}});
  EXPECT_EQ(domains(), R"({"accountId":"4242","shopId":"77","manifestState":"unsupported",)"
                       R"("state":"unsupported","items":null,"total":null,"unopened":0,"checkpoint":null})");
}

TEST_F(CompleteSetsTest, ReadyDomainsComeInRecordKeyOrderMemberByMember) {
  store_manifest({{"domains"}});
  // Completing the resource with no domain stored records 0 of 0. This is the one way to an empty
  // list with total 0: the mirror can show that nothing is missing.
  complete("domains");
  EXPECT_EQ(domains(), R"({"accountId":"4242","shopId":"77","manifestState":"supported","state":"ready",)"
                       R"("items":[],"total":0,"unopened":0,"checkpoint":"2024-06-01T00:00:00.000Z"})");

  store("domains", kDomain);
  // A text id next to the number id 7, so that both kinds of identity appear in one list.
  store("domains", merged(kDomain, R"("id":"12","domain":"a.example","primary":false,"home":"h")"));
  // Needed again: the first call recorded 0 records, and two live ones would not match it.
  complete("domains");
  const std::string text = domains();
  const json::Value answer = test::parsed(text);
  ASSERT_EQ(test::text_at(answer, {"state"}), "ready") << text;
  EXPECT_EQ(test::text_at(answer, {"total"}), "2");
  // The number id's key and the text id's key decide the order.
  auto key_7 = storage::canonical_record_key_for_id("domains", "7");
  auto key_12 = storage::canonical_record_key("domains", storage::kIdentityKindString, "12");
  ASSERT_TRUE(key_7 && key_12);
  const bool first_is_7 = *key_7 < *key_12;
  // The expected members carry the answer's own names, the number id 7 has become text, and
  // "note", which the read does not use, is left out.
  const std::string domain_7 =
      R"({"id":"7","shopId":"77","domain":"shop.example","home":null,"isPrimary":true,"isEnabled":true,)"
      R"("isApproved":true,"isIndexed":false,"usesHttps":true,"isExternallyHosted":false,"hasSsl":true,)"
      R"("usesSslProxy":false,"sslProxyState":null,"expiresAt":"2025-01-01","checkedAt":null,"issuedAt":null,)"
      R"("createdAt":"2024-01-01","updatedAt":"2024-02-02"})";
  const json::Value& items = *answer.find("items");
  ASSERT_EQ(items.as_array().size(), 2u);
  // In record-key order, whatever the domain names.
  EXPECT_EQ(json::write_canonical(items.as_array()[first_is_7 ? 0 : 1]), json::write_canonical(test::parsed(domain_7)));
  // Takes the position the first check did not, so the two lines together cover both items in
  // either order.
  EXPECT_EQ(test::text_at(items.as_array()[first_is_7 ? 1 : 0], {"id"}), "12");
  EXPECT_EQ(test::text_at(answer, {"checkpoint"}), "2024-06-01T00:00:00.000Z");
}

TEST_F(CompleteSetsTest, ADomainThatBreaksARuleIsCountedAndHoldsTheList) {
  struct Case {
    std::string record;
    std::string_view outcome;
    Stored stored = {};
  };
  const std::vector<Case> cases{
      {merged(kDomain, R"("ssl_proxy_state":null)"), "ready 0 1"},
      {merged(kDomain, R"("home":")" + std::string(8192, 'h') + R"(")"), "ready 0 1"},
      {merged(kDomain, R"("primary":1)"), "unopened 1 null"},
      {merged(kDomain, R"("shop_id":78)"), "unopened 1 null"},
      {merged(kDomain, R"("domain":"")"), "unopened 1 null"},
      {merged(kDomain, R"("domain":"a\tb")"), "unopened 1 null"},
      {merged(kDomain, R"("domain":"a\u0085b")"), "unopened 1 null"},
      {merged(kDomain, R"("id":"07")"), "unopened 1 null"},
      {merged(kDomain, {}, {"ssl_proxy_state"}), "unopened 1 null"},
      {merged(kDomain, R"("home":")" + std::string(8193, 'h') + R"(")"), "unopened 1 null"},
      {merged(kDomain, R"("expire_at":")" + std::string(129, '1') + R"(")"), "unopened 1 null"},
      {merged(kDomain, R"("deleted_at":"2024-05-01T00:00:00Z")"), "unopened 1 null"},
      {std::string(kDomain), "unopened 1 null", {.key_version = 2}},
      {std::string(kDomain), "unopened 1 null", {.seal_shop = "78"}},
  };
  for (const Case& c : cases) {
    forget_everything();
    store_manifest({{"domains"}});
    store("domains", c.record, c.stored);
    // Called after the record is stored, so the resource itself counts as complete. What remains
    // to decide the outcome is the record, and a single bad one makes the total null.
    complete("domains");
    EXPECT_EQ(domains_outcome(), c.outcome) << c.record;
  }
}

TEST_F(CompleteSetsTest, DomainRequestsThatCannotBeReadAreErrors) {
  store_manifest({{"domains"}});
  complete("domains");
  // Shop ids must be plain decimal numbers: no leading zero, spaces or letters, not empty and not
  // 0. The last value is 2 to the power of 64, one more than an unsigned 64-bit number can hold.
  for (std::string_view shop : {"0123", " 77", "77 ", "abc", "", "0", "18446744073709551616"}) {
    EXPECT_EQ(domains(shop), "error:sync_invalid_shop") << shop;
  }
  // Well formed but not a shop this account has here, hence a different error from the ids above.
  EXPECT_EQ(domains("78"), "error:sync_shop_not_available");
  // An error kept in the checkpoint is returned as the answer's error, even though the manifest,
  // the run and the counts still say complete.
  sql("UPDATE sync_checkpoints SET error_code = 'sync_forbidden'");
  EXPECT_EQ(domains(), "error:sync_forbidden");
}

// ---- An article's tags ------------------------------------------------------------

constexpr std::string_view kTags =
    R"({"id":42,"shop_id":"77","parent_type":"shop-blog","parent_id":"7","tags_complete":true,"tags":[)"
    R"({"id":1,"pivot_id":"11","shop_id":77,"tag":"b","identity_unique":true,"created_at":null,"updated_at":"u"},)"
    R"({"id":2,"pivot_id":12,"shop_id":"77","tag":"a","identity_unique":false,"created_at":"c","updated_at":null},)"
    R"({"id":1,"pivot_id":"11","shop_id":"77","tag":"b","identity_unique":true,"created_at":null,"updated_at":null}]})";
// The parent id is a number here and text in the tags record and in the shop blog. The ready cases
// show that 7 and "7" are matched as the same id.
constexpr std::string_view kArticle =
    R"({"id":42,"shop_id":77,"parent_id":7,"parent_type":"shop-blog","title":"t"})";
constexpr std::string_view kWrapper = R"({"id":"7","shop_id":"77"})";

// The tags record with its first tag's `members` changed.
std::string with_first_tag(std::string_view members, std::vector<std::string_view> drop = {}) {
  json::Value tags = test::parsed(kTags);
  // A reference into the parsed record, so the assignment below changes the first tag in place and
  // leaves the other two as they were.
  json::Value& first = tags.as_object().find("tags")->as_array().front();
  first = test::parsed(merged(json::write_canonical(first), members, std::move(drop)));
  return json::write_canonical(tags);
}

TEST_F(CompleteSetsTest, ReadyTagsKeepTheStoredOrderAndAnswerTheRequestedShop) {
  store_manifest({{"blogs"}, {"shop-blogs"}, {"blog-article-tags"}});
  store("blog-article-tags", kTags);
  store("blogs", kArticle);
  store("shop-blogs", kWrapper);
  // The tags alone are completed. The article and the shop blog have no state row of their own,
  // and the answer is still ready.
  complete("blog-article-tags");
  // The tags come back as b, a, b: not sorted, and with the repeated id 1 kept. Ids stored as
  // numbers are answered as text, so shop 77 and shop "77" look the same.
  EXPECT_EQ(tags(), R"({"accountId":"4242","shopId":"77","articleId":"42","wrapperId":"7",)"
                    R"("manifestState":"supported","state":"ready","tags":[)"
                    R"({"id":"1","pivotId":"11","shopId":"77","tag":"b","identityUnique":true,"createdAt":null,)"
                    R"("updatedAt":"u"},)"
                    R"({"id":"2","pivotId":"12","shopId":"77","tag":"a","identityUnique":false,"createdAt":"c",)"
                    R"("updatedAt":null},)"
                    R"({"id":"1","pivotId":"11","shopId":"77","tag":"b","identityUnique":true,"createdAt":null,)"
                    R"("updatedAt":null}],"missingFields":[],"checkpoint":"2024-06-01T00:00:00.000Z"})");
}

TEST_F(CompleteSetsTest, TagStatesFollowTheResourceTheRecordAndTheRecordsItNames) {
  const auto ready_mirror = [&] {
    store_manifest({{"blogs"}, {"shop-blogs"}, {"blog-article-tags"}});
    store("blog-article-tags", kTags);
    store("blogs", kArticle);
    store("shop-blogs", kWrapper);
    complete("blog-article-tags");
  };
  struct Case {
    std::string_view what;
    std::function<void()> change;
    std::string_view outcome;
  };
  // The longest tag that is accepted. The table's functions hold it by reference, so it must live
  // as long as they do.
  const std::string long_tag(255, 't');
  // Groups follow the order in which an answer can fail: resource state, tags record, membership
  // rules, then the article and its shop blog. A failed resource state reports no missing field,
  // while broken rules name one. Cases that replace the record under its own id keep the live
  // count at 1 and need no new complete().
  const std::vector<Case> cases{
      {"all checks pass", [] {}, "ready [] 7"},
      // The resource state, whatever records there are.
      {"resource not synchronized yet", [&] { sql("DELETE FROM canonical_sync_resource_state"); },
       "unsynced [] null"},
      {"resource not listed", [&] { store_manifest({{"blogs"}, {"shop-blogs"}}); }, "unsupported [] null"},
      {"no manifest", [&] { sql("DELETE FROM canonical_sync_records WHERE resource = 'resources'"); },
       "manifest-unconfirmed [] null"},
      {"a run in progress", [&] { other_run("blog-article-tags", "running"); }, "incomplete [] null"},
      // The tags record.
      {"no tags record",
       [&] {
         sql("DELETE FROM canonical_sync_records WHERE resource = 'blog-article-tags'");
         // Brings the count down to 0, so the resource is complete and the answer can be
         // "missing". Without it the old count of 1 would make the resource incomplete.
         complete("blog-article-tags");
       },
       "missing [] null"},
      {"the tags of another article only",
       [&] {
         sql("DELETE FROM canonical_sync_records WHERE resource = 'blog-article-tags'");
         store("blog-article-tags", merged(kTags, R"("id":43)"));
         complete("blog-article-tags");
       },
       "missing [] null"},
      {"stored once with a number id and once with a text id",
       [&] {
         // Now two live rows claim article 42. The count is renewed to 2 so that the doubt about
         // the identity is reported and not a mismatch of counts.
         store("blog-article-tags", merged(kTags, R"("id":"42")"));
         complete("blog-article-tags");
       },
       R"(incomplete ["tags.ambiguousIdentity"] null)"},
      {"stored with a text id alone",
       [&] {
         // The number id row has to go first, or this would be the ambiguous case above.
         sql("DELETE FROM canonical_sync_records WHERE resource = 'blog-article-tags'");
         store("blog-article-tags", merged(kTags, R"("id":"42")"));
         complete("blog-article-tags");
       },
       "ready [] 7"},
      {"the text id one deleted",
       [&] {
         // The extra row is deleted, so a single live record for the article remains and nothing
         // is ambiguous.
         store("blog-article-tags", merged(kTags, R"("id":"42")"), {.tombstone = true});
         complete("blog-article-tags");
       },
       "ready [] 7"},
      {"sealed under another key version",
       [&] { store("blog-article-tags", kTags, {.key_version = 2}); }, "unopened [] null"},
      {"sealed for another shop", [&] { store("blog-article-tags", kTags, {.seal_shop = "78"}); },
       "unopened [] null"},
      {"a deleted payload",
       [&] { store("blog-article-tags", merged(kTags, R"("deleted_at":"2024-05-01T00:00:00Z")")); },
       "missing [] null"},
      // The membership rules.
      {"a list not declared complete", [&] { store("blog-article-tags", merged(kTags, R"("tags_complete":false)")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"completeness as text", [&] { store("blog-article-tags", merged(kTags, R"("tags_complete":"true")")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"no completeness", [&] { store("blog-article-tags", merged(kTags, {}, {"tags_complete"})); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"another parent type", [&] { store("blog-article-tags", merged(kTags, R"("parent_type":"shop-blogs")")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"the record of another shop", [&] { store("blog-article-tags", merged(kTags, R"("shop_id":78)")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a tag of another shop", [&] { store("blog-article-tags", with_first_tag(R"("shop_id":"78")")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a tag without created_at", [&] { store("blog-article-tags", with_first_tag({}, {"created_at"})); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a created_at of 129 bytes",
       [&] { store("blog-article-tags", with_first_tag(R"("created_at":")" + std::string(129, '1') + R"(")")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a created_at with a line feed", [&] { store("blog-article-tags", with_first_tag(R"("created_at":"a\nb")")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a tag of 255 characters",
       [&] { store("blog-article-tags", with_first_tag(R"("tag":")" + long_tag + R"(")")); }, "ready [] 7"},
      {"an empty tag", [&] { store("blog-article-tags", with_first_tag(R"("tag":"")")); }, "ready [] 7"},
      {"a tag of 256 characters",
       [&] { store("blog-article-tags", with_first_tag(R"("tag":")" + long_tag + R"(t")")); },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a tag of 1021 bytes in fewer characters",
       [&] {
         std::string wide;
         for (int i = 0; i < 255; ++i) wide += "\xF0\x9F\x98\x80";  // 4 bytes each: 1020
         store("blog-article-tags", with_first_tag(R"("tag":")" + wide + R"(a")"));
       },
       R"(incomplete ["tags.completeMembership"] null)"},
      {"a tag without identity_unique", [&] { store("blog-article-tags", with_first_tag({}, {"identity_unique"})); },
       R"(incomplete ["tags.completeMembership"] null)"},
      // The article and the shop blog it names.
      {"the article deleted", [&] { store("blogs", kArticle, {.tombstone = true}); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"the article's payload deleted",
       [&] { store("blogs", merged(kArticle, R"("deleted_at":"2024-05-01T00:00:00Z")")); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"the article under another shop blog", [&] { store("blogs", merged(kArticle, R"("parent_id":"8")")); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"the article of another parent type", [&] { store("blogs", merged(kArticle, R"("parent_type":"shop")")); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"the article stored twice", [&] { store("blogs", merged(kArticle, R"("id":"42")")); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"the article not opened", [&] { store("blogs", kArticle, {.key_version = 2}); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"the article with a text id alone",
       [&] {
         // Removed first, because an article stored under both kinds of id is refused. No
         // complete() follows, as the blogs resource was not completed in this mirror to begin
         // with.
         sql("DELETE FROM canonical_sync_records WHERE resource = 'blogs'");
         store("blogs", merged(kArticle, R"("id":"42")"));
       },
       "ready [] 7"},
      {"no shop blog", [&] { sql("DELETE FROM canonical_sync_records WHERE resource = 'shop-blogs'"); },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"a shop blog of another shop", [&] { store("shop-blogs", merged(kWrapper, R"("shop_id":"78")")); },
       R"(incomplete ["tags.ownedParent"] null)"},
      // The manifest must list the records it names once they are looked
      // up; an article that already fails is answered first.
      {"shop blogs not listed", [&] { store_manifest({{"blogs"}, {"blog-article-tags"}}); },
       "error:sync_invalid_server_response"},
      {"shop blogs not listed, the article deleted",
       [&] {
         store_manifest({{"blogs"}, {"blog-article-tags"}});
         store("blogs", kArticle, {.tombstone = true});
       },
       R"(incomplete ["tags.ownedParent"] null)"},
      {"a shop blog's checkpoint forbidden",
       [&] {
         // Inserted and not updated: the mirror has a checkpoint for the tags but none for the
         // shop blogs.
         sql("INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
             " VALUES ('4242', '77', 'shop-blogs', 'sync_forbidden')");
       },
       "error:sync_forbidden"},
  };
  for (const Case& c : cases) {
    forget_everything();
    ready_mirror();
    c.change();
    EXPECT_EQ(tags_outcome(), c.outcome) << c.what;
  }
  // The last case left its forbidden checkpoint behind, so the mirror is rebuilt before the
  // requests are tried.
  forget_everything();
  ready_mirror();
  // A leading zero is refused in both ids, but with different errors: the article id makes the
  // request invalid, the shop id has an error of its own.
  EXPECT_EQ(tags("042"), "error:sync_invalid_request");
  EXPECT_EQ(tags("42", "077"), "error:sync_invalid_shop");
  EXPECT_EQ(tags("42", "78"), "error:sync_shop_not_available");
}

TEST_F(CompleteSetsTest, ListsOfMoreTagsThanTheBoundAreNotComplete) {
  store_manifest({{"blogs"}, {"shop-blogs"}, {"blog-article-tags"}});
  store("blogs", kArticle);
  store("shop-blogs", kWrapper);
  std::string many;
  // The loop includes the bound itself and so writes kMaxBlogTags + 1 tags, one too many. They are
  // all alike, which is no obstacle, since repeated tags are kept in a ready answer; the number
  // alone is at fault.
  for (std::size_t i = 0; i <= kMaxBlogTags; ++i) {
    if (i > 0) many += ',';
    many += R"({"id":1,"pivot_id":1,"shop_id":77,"tag":"t","identity_unique":true,"created_at":null,"updated_at":null})";
  }
  store("blog-article-tags", merged(kTags, R"("tags":[)" + many + "]"));
  // The count concerns records, not tags: however long the list, the run delivered one record.
  complete("blog-article-tags");
  EXPECT_EQ(tags_outcome(), R"(incomplete ["tags.completeMembership"] null)");
}

}  // namespace
}  // namespace qv::content
