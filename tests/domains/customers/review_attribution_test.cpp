// A review's avatar attribution read from the sealed canonical mirror: the
// outcome of each mirror and record state, the fingerprint (checked against
// Python's hashlib), the replacement check that insists on the revision and
// fingerprint the page saw, the grants, and the hold an accepted check keeps
// on the shop until it is dropped.

#include "domains/customers/review_attribution.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "../content/sealed_mirror_fixture.h"
#include "auth/auth_config.h"
#include "core/json.h"
#include "domains/customers/synced_record.h"
#include "domains/customers/review_guards.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"

namespace qv::customers {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
// Has to match the id inside kReview: a record stored under one id with another inside reads as
// source_unavailable.
constexpr std::string_view kReviewId = "61001";
// The accepted form of a run id: "sync_" and 32 hex digits. Read as the reviews revision.
constexpr std::string_view kRun = "sync_0123456789abcdef0123456789abcdef";

// The baseline that can be replaced as it stands; the variants below change one or two members of
// it, so a different outcome comes from that change.
constexpr std::string_view kReview = R"({
  "id": 61001, "shop_id": "77", "reviewer_name": "Ada L.", "customer_id": "40001",
  "reviewer_avatar": "reviews/77/a.png", "deleted_at": null, "body": "Great tea."})";

// Makes a variant of kReview. `removed` is erased first, then `members`, JSON members without the
// outer braces, are set over the rest, so a name given in both ends up present.
std::string review_with(std::string_view members, std::string_view removed = {}) {
  auto value = json::parse(kReview);
  EXPECT_TRUE(value);
  if (!removed.empty()) value->as_object().erase(removed);
  if (!members.empty()) {
    auto extra = json::parse("{" + std::string(members) + "}");
    EXPECT_TRUE(extra) << members;
    if (extra) {
      for (const auto& [name, member] : extra->as_object()) value->as_object().set(name, member);
    }
  }
  return json::write_canonical(*value);
}

// What a command prints on standard output, trailing line feed removed.
std::string command_output(const std::string& command) {
  // Stays empty when popen fails, so a caller has to check the size before it relies on the text.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose returns the command's exit status, so a command that fails also fails the test
    // instead of passing off partial output as the answer.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Runs the review reads and checks against one sealed mirror, for one account and shop. A test
// stores records and completes the reviews resource itself, in the state it needs; the helpers
// then read or authorize against whatever is stored at that moment.
class ReviewAttributionTest : public test::SealedMirrorTest {
 protected:
  ReviewAttributionTest() : SealedMirrorTest("review-attribution-test-namespace", kAccount, kShop) {}

  // The location callback captures this fixture, so the services must not be used after the
  // fixture is gone.
  CustomerReadServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  // Run id and state go in as given, which lets a case store a malformed run or an unfinished
  // state.
  void complete_reviews(std::string_view run = kRun, std::string_view state = "complete") {
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_resource_state"
                  " (account_id, shop_id, resource, state, last_complete_run_id) VALUES (?1, ?2, 'reviews', ?3, ?4)",
                  kAccount, kShop, state, run);
  }

  // With `write` set, the session also needs the reviews write grant, or the answer is Forbidden.
  std::expected<ReviewAttribution, sync::SyncErrorCode> read(bool write = false,
                                                             std::string_view review = kReviewId) {
    return read_review_attribution(services(), kAccount, kShop, review, write);
  }

  // The read's answer as the page receives it, or "error:<code>".
  std::string view(std::string_view review = kReviewId) {
    sync::ReviewAvatarRequest request;
    request.expected_account_id = std::string(kAccount);
    request.shop_id = std::string(kShop);
    request.review_id = std::string(review);
    auto answer = local_review_avatar(services(), request);
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // Folds both outcomes into one text, so a test can compare success and refusal in the same way.
  // The review is fixed; only what the page claims to have seen varies.
  std::string authorize(std::string_view revision, std::string_view fingerprint) {
    auto answer = authorize_review_avatar_replace(services(), kAccount, kShop, kReviewId, revision, fingerprint);
    return answer ? "ok" : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The records a review write is checked against, opened as the guard
  // opens them.
  std::unique_ptr<sync::LocalReviewRecords> review_records() {
    // This handle on the guard ends with the statement, so the records must stay usable without
    // it.
    auto records = make_review_guards(services())->open_review_records(kAccount, kShop);
    EXPECT_TRUE(records);
    return records ? std::move(*records) : nullptr;
  }

  // The fingerprint of what is stored now, or an empty text when the read fails or gives none. A
  // test that compares two of them checks the length first, as two empty texts would be equal.
  std::string fingerprint() {
    auto answer = read();
    EXPECT_TRUE(answer);
    return answer && answer->source_fingerprint ? *answer->source_fingerprint : "";
  }
};

// A fingerprint needs a usable record and a stored run id, even a malformed one: "run-1" still
// gives "fp". `complete` needs the state "complete" and a well-formed run id, in either letter
// case. An unusable record gives source_unavailable without a fingerprint, while a flaw in the
// name, customer or avatar keeps the fingerprint and changes only the reason and can_replace.
TEST_F(ReviewAttributionTest, EachMirrorAndRecordStateHasItsOutcome) {
  // Length is judged differently by member: the avatar of 8193 bytes gives avatar_unavailable and
  // leaves can_replace unset, while the name of 101 characters gives attribution_normalized and
  // sets can_replace to false.
  const std::string long_avatar(8193, 'a');
  const std::string long_name(101, 'n');
  const struct {
    std::string why;
    std::string record;        // empty: no record stored
    // Changes how the row is stored, not the JSON in it: a tombstone mark, a seal for shop 78, or
    // key version 2.
    test::SealOptions seal;
    std::string_view run;      // empty: the reviews resource never completed
    // Takes effect only with a non-empty `run`; otherwise no state row is written.
    std::string_view state;
    // complete, blockReason, canReplace, fingerprint set, attributionKnown, avatarKnown
    std::string expected;
  } cases[] = {
      {"never completed, record stored", std::string(kReview), {}, "", "", "false null-fp source_incomplete null"},
      {"backfill under a run", std::string(kReview), {}, kRun, "backfill", "false fp source_incomplete null"},
      {"run id of another form", std::string(kReview), {}, "run-1", "complete", "false fp source_incomplete null"},
      {"upper-case run id", std::string(kReview), {}, "sync_0123456789ABCDEF0123456789ABCDEF", "complete",
       "true fp none true"},
      {"review absent", "", {}, kRun, "complete", "true null-fp source_unavailable null"},
      {"tombstone", std::string(kReview), {.tombstone = 1}, kRun, "complete",
       "true null-fp source_unavailable null"},
      {"sealed for another shop", std::string(kReview), {.sealed_for_shop = "78"}, kRun, "complete",
       "true null-fp source_unavailable null"},
      {"key version 2", std::string(kReview), {.stored_version = 2}, kRun, "complete",
       "true null-fp source_unavailable null"},
      {"another id inside", review_with(R"("id": 61002)"), {}, kRun, "complete",
       "true null-fp source_unavailable null"},
      {"another shop inside", review_with(R"("shop_id": 78)"), {}, kRun, "complete",
       "true null-fp source_unavailable null"},
      {"deleted inside", review_with(R"("deleted_at": "2024-06-20")"), {}, kRun, "complete",
       "true null-fp source_unavailable null"},
      {"no shop member", review_with("", "shop_id"), {}, kRun, "complete", "true fp none true"},
      {"reviewer name absent", review_with("", "reviewer_name"), {}, kRun, "complete",
       "true fp attribution_unavailable null"},
      {"customer absent", review_with("", "customer_id"), {}, kRun, "complete",
       "true fp attribution_unavailable null"},
      {"control character in the name", review_with(R"("reviewer_name": "Ada\u0085L.")"), {}, kRun, "complete",
       "true fp attribution_unavailable null"},
      {"customer 007", review_with(R"("customer_id": "007")"), {}, kRun, "complete",
       "true fp attribution_unavailable null"},
      {"avatar of 8193 bytes", review_with(R"("reviewer_avatar": ")" + long_avatar + "\""), {}, kRun, "complete",
       "true fp avatar_unavailable null"},
      {"avatar a number", review_with(R"("reviewer_avatar": 5)"), {}, kRun, "complete",
       "true fp avatar_unavailable null"},
      {"leading space", review_with(R"("reviewer_name": " Ada")"), {}, kRun, "complete",
       "true fp attribution_normalized false"},
      {"empty name", review_with(R"("reviewer_name": "")"), {}, kRun, "complete",
       "true fp attribution_normalized false"},
      {"101 characters", review_with(R"("reviewer_name": ")" + long_name + "\""), {}, kRun, "complete",
       "true fp attribution_normalized false"},
      {"name and customer null", review_with(R"("reviewer_name": null, "customer_id": null)"), {}, kRun, "complete",
       "true fp none true"},
      {"clean", std::string(kReview), {}, kRun, "complete", "true fp none true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The cases share one database, so both tables are emptied first. A record left from the case
    // before would be found by "review absent".
    test::run_sql(db(), "DELETE FROM canonical_sync_records");
    test::run_sql(db(), "DELETE FROM canonical_sync_resource_state");
    if (!c.record.empty()) store_record("reviews", kReviewId, c.record, c.seal);
    // No row at all is a state of its own: it gives "null-fp", where a row in backfill with a run
    // gives "fp".
    if (!c.run.empty()) complete_reviews(c.run, c.state);
    const auto answer = read();
    // A blocked review is still an answer, with its reason inside, and not an error. A failure
    // here ends the whole table, because ASSERT returns from the test body.
    ASSERT_TRUE(answer) << sync::sync_error_code_name(answer.error());
    // can_replace has three states, and unset is written as "null" to keep it apart from a
    // definite false. A name with a leading space, for example, reads "true fp
    // attribution_normalized false".
    const std::string got = std::string(answer->complete ? "true" : "false") + " " +
                            (answer->source_fingerprint ? "fp" : "null-fp") + " " +
                            answer->block_reason.value_or("none") + " " +
                            (answer->can_replace ? (*answer->can_replace ? "true" : "false") : "null");
    EXPECT_EQ(got, c.expected);
    if (answer->block_reason == std::optional<std::string>(kSourceUnavailable)) {
      // Not evaluated: nothing of the record is answered.
      EXPECT_FALSE(answer->attribution_known || answer->avatar_known || answer->reviewer_name ||
                   answer->customer_id || answer->avatar_reference);
    }
  }
}

// Compares literal JSON, so the order of the members and the written nulls are part of what is
// checked. The first view has completed reviews but no stored record.
TEST_F(ReviewAttributionTest, TheViewWritesEveryMemberInOrder) {
  complete_reviews();
  EXPECT_EQ(view(), R"({"accountId":"4242","shopId":"77","reviewId":"61001","reviewsRevision":")" +
                        std::string(kRun) +
                        R"(","sourceFingerprint":null,"complete":true,"reviewerName":null,"customerId":null,)"
                        R"("avatarReference":null,"attributionKnown":false,"avatarKnown":false,"canReplace":null,)"
                        R"("blockReason":"source_unavailable"})");
  // A null customer is a known value: attributionKnown stays true and canReplace is true. Removing
  // the member instead gives attribution_unavailable, as the table above shows.
  store_record("reviews", kReviewId, review_with(R"("customer_id": null)"));
  const std::string answered = view();
  // Matching starts after the fingerprint, which this test does not predict. The leading quote
  // closes the fingerprint's text, so a null fingerprint would not match.
  EXPECT_NE(answered.find(R"(","complete":true,"reviewerName":"Ada L.","customerId":null,)"
                          R"("avatarReference":"reviews/77/a.png","attributionKnown":true,"avatarKnown":true,)"
                          R"("canReplace":true,"blockReason":null})"),
            std::string::npos)
      << answered;
  // A leading zero is refused, not dropped, although 061001 and 61001 are the same number.
  EXPECT_EQ(view("061001"), "error:sync_invalid_request");
  EXPECT_EQ(view("61a"), "error:sync_invalid_request");
}

TEST_F(ReviewAttributionTest, TheFingerprintIsTheSha256OfTheStoredSourceAsHashlibComputesIt) {
  store_record("reviews", kReviewId, kReview);
  complete_reviews();
  // The two switches are given different values, 0 and 1, so hashing them in the wrong order would
  // change the digest.
  test::run_sql(db(),
                "INSERT INTO sync_preferences (account_id, shop_id, sensitive_mirror_enabled,"
                " other_sensitive_mirror_enabled) VALUES (?1, ?2, 0, 1)",
                kAccount, kShop);
  const auto key = storage::canonical_record_key_for_id("reviews", kReviewId);
  ASSERT_TRUE(key);
  // Hex lets the binary envelope travel as a command argument, and bytes.fromhex turns it back.
  // The query needs no WHERE because this test stores a single record.
  const auto envelope = test::text_at(db(), "SELECT hex(payload_envelope) FROM canonical_sync_records");
  ASSERT_TRUE(envelope);
  // envelope, record key, run id, key version as 8 bytes little-endian, identity switch, private switch.
  const std::string expected = command_output(
      "python3 -c 'import hashlib, struct, sys; e, k, r = sys.argv[1:4]; "
      "print(hashlib.sha256(bytes.fromhex(e) + k.encode() + r.encode() + struct.pack(\"<Q\", 1) + "
      "bytes([0, 1])).hexdigest())' " +
      *envelope + " " + *key + " " + std::string(kRun));
  // A SHA-256 is 32 bytes, so 64 hex digits. This stops an empty output from being compared below.
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(fingerprint(), expected);
}

// Two kinds of refusal are kept apart: a malformed revision or fingerprint is
// sync_invalid_request, and a well-formed one that no longer matches the store is sync_cancelled.
TEST_F(ReviewAttributionTest, TheReplacementInsistsOnTheRevisionAndFingerprintThePageSaw) {
  store_record("reviews", kReviewId, kReview);
  complete_reviews();
  // Leaves the switches at their column defaults, and gives the UPDATE further down a row to
  // change.
  test::run_sql(db(), "INSERT INTO sync_preferences (account_id, shop_id) VALUES (?1, ?2)", kAccount, kShop);
  const std::string seen = fingerprint();
  ASSERT_EQ(seen.size(), 64u);

  // Differs from `seen` only if the digest has a letter; 64 hex digits without one would turn up
  // about once in ten trillion digests.
  std::string upper = seen;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string upper_run(kRun);
  // Starts after the five characters of "sync_", so the prefix stays lower case and the id stays
  // well formed.
  for (std::size_t i = 5; i < upper_run.size(); ++i) {
    upper_run[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper_run[i])));
  }
  EXPECT_EQ(authorize(kRun, seen), "ok");
  EXPECT_EQ(authorize(kRun, upper), "error:sync_invalid_request");
  // Has the right prefix but 4 digits in place of 32, so it counts as malformed, not as stale.
  EXPECT_EQ(authorize("sync_0123", seen), "error:sync_invalid_request");
  // Well formed, but not the revision stored.
  EXPECT_EQ(authorize(upper_run, seen), "error:sync_cancelled");

  // Switching a mirror preference changes what the page's copy came from.
  test::run_sql(db(), "UPDATE sync_preferences SET other_sensitive_mirror_enabled = 1");
  // Record and run are the same as before, so the switch alone accounts for the new fingerprint.
  EXPECT_NE(fingerprint(), seen);
  EXPECT_EQ(authorize(kRun, seen), "error:sync_cancelled");
  // Reading again is enough to recover: the revision did not change, and the fresh fingerprint is
  // accepted.
  EXPECT_EQ(authorize(kRun, fingerprint()), "ok");

  // A name that is not a clean display text is answered, but never sent.
  store_record("reviews", kReviewId, review_with(R"("reviewer_name": " Ada")"));
  // Revision and fingerprint are both current here, so the refusal comes from the leading space in
  // the name.
  EXPECT_EQ(authorize(kRun, fingerprint()), "error:sync_invalid_request");
}

// Null members are sent as empty texts and not left out, so the form has both names either way.
TEST_F(ReviewAttributionTest, TheFieldsNameTheReviewerWithEmptyTextsForNone) {
  store_record("reviews", kReviewId, review_with(R"("reviewer_name": null, "customer_id": null)"));
  complete_reviews();
  auto accepted = authorize_review_avatar_replace(services(), kAccount, kShop, kReviewId, kRun, fingerprint());
  ASSERT_TRUE(accepted);
  const auto fields = review_avatar_replace_fields(*accepted);
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (std::map<std::string, std::string>{{"customer_id", ""}, {"reviewer_name", ""}}));

  // Only the flag changes, which shows that the form builder checks can_replace itself, even on an
  // attribution that was accepted before.
  ReviewAttribution refused = *accepted;
  refused.can_replace = false;
  EXPECT_EQ(review_avatar_replace_fields(refused).error(), sync::SyncErrorCode::InvalidRequest);
}

TEST_F(ReviewAttributionTest, AWriteNeedsTheWriteGrantAndAReadDoesNot) {
  store_record("reviews", kReviewId, kReview);
  complete_reviews();
  // The new session lacks the reviews write grant. Both reads below meet the same record and
  // state, so the grant alone decides between them.
  sign_in({account_}, account_,
          {.scope = test::joined_scopes(auth::kRequestedScopes, std::string_view(kReviewsWriteScope))});
  EXPECT_TRUE(read(false));
  EXPECT_EQ(read(true).error(), sync::SyncErrorCode::Forbidden);
}

// No review is stored in this test, so these errors do not depend on finding one.
TEST_F(ReviewAttributionTest, TheShopAndItsReviewsMustBeAvailable) {
  complete_reviews();
  EXPECT_EQ(read_review_attribution(services(), "5151", kShop, kReviewId, false).error(),
            sync::SyncErrorCode::AuthenticationChanged);
  EXPECT_EQ(read_review_attribution(services(), kAccount, "78", kReviewId, false).error(),
            sync::SyncErrorCode::ShopNotAvailable);
  // The account id is not trimmed: a leading space makes the request invalid instead of naming
  // account 4242.
  EXPECT_EQ(read_review_attribution(services(), " 4242", kShop, kReviewId, false).error(),
            sync::SyncErrorCode::InvalidRequest);
  // A forbidden resource is an error, unlike backfill, which still gives an answer marked
  // incomplete.
  test::run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'forbidden'");
  EXPECT_EQ(read().error(), sync::SyncErrorCode::Forbidden);
}

TEST_F(ReviewAttributionTest, AnAcceptedReplacementHoldsTheShopUntilDropped) {
  store_record("reviews", kReviewId, kReview);
  complete_reviews();
  auto guards = make_review_guards(services());
  // The five members are filled by position and are all texts, so a swapped pair would compile:
  // account, shop, review, revision, fingerprint.
  sync::ReviewAvatarReplaceRequest request{std::string(kAccount), std::string(kShop), std::string(kReviewId),
                                           std::string(kRun), fingerprint()};
  auto accepted = guards->authorize_review_avatar_replace(request, {});
  ASSERT_TRUE(accepted) << sync::sync_error_code_name(accepted.error());
  EXPECT_EQ(accepted->target.reviewer_name, std::optional<std::string>("Ada L."));
  EXPECT_EQ(accepted->target.customer_id, std::optional<std::string>("40001"));
  const auto fields = guards->review_avatar_form_fields(*accepted);
  ASSERT_TRUE(fields);
  EXPECT_EQ(*fields, (std::map<std::string, std::string>{{"customer_id", "40001"}, {"reviewer_name", "Ada L."}}));

  const sync::ScopeKey scope{std::string(kAccount), std::string(kShop)};
  // The deadline is already now, so the attempt does not wait: it fails with Timeout while the
  // accepted check holds the shop.
  EXPECT_EQ(shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive, {}, SteadyClock::now()).error(),
            sync::SyncErrorCode::Timeout);
  // Only the hold is dropped and `accepted` itself lives on. The same lock call then succeeds, so
  // the Timeout above came from the hold.
  accepted->hold.reset();
  EXPECT_TRUE(shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive, {}, SteadyClock::now()));
}

// No completed run is recorded here, and the records are found all the same: these lookups do not
// depend on the state of the reviews resource.
TEST_F(ReviewAttributionTest, TheReviewRecordsReadWhatAReviewWriteTargets) {
  store_record("reviews", kReviewId, review_with("", "reviewer_name"));
  store_record("reviews", "61002", review_with(R"("id": 61002, "deleted_at": "2024-06-20")"));
  store_record("reviews", "61003", review_with(R"("id": 61003, "rating": 900)"));
  store_record("customers", "40001", R"({"id": 40001, "shop_id": 77})");
  const auto records = review_records();
  ASSERT_TRUE(records);
  const auto review = records->review(kReviewId);
  // The outer check is for a failed read, the inner one for a review that was not found.
  ASSERT_TRUE(review && *review);
  EXPECT_EQ((*review)->id, "61001");
  EXPECT_EQ((*review)->customer_id, std::optional<std::string>("40001"));
  // The name was removed from the record, not set to null; this flag reports whether the member is
  // there.
  EXPECT_FALSE((*review)->has_reviewer_name);
  EXPECT_TRUE((*review)->has_customer_id);
  // 61002 is deleted, 61003 has a rating of 900 and 61004 was never stored. Each reads as no
  // review, not as an error.
  for (const std::string_view gone : {"61002", "61003", "61004"}) {
    const auto none = records->review(gone);
    ASSERT_TRUE(none) << gone;
    EXPECT_FALSE(*none) << gone;
  }
  const auto customer = records->customer("40001");
  ASSERT_TRUE(customer && *customer);
  EXPECT_EQ(json::write_canonical(**customer), R"({"id":40001,"shop_id":77})");
  EXPECT_FALSE(*records->customer("40002"));
}

// The platform sends some ids as JSON strings ("61001" for 61001); the sync
// keeps such a record under the "string" identity, and every read of a
// review or customer by its id finds it there too.
TEST_F(ReviewAttributionTest, RecordsWhoseIdCameAsTextAreFoundByTheirDigits) {
  complete_reviews();
  // Stored first under the number identity, to have a fingerprint to compare with later.
  store_record("reviews", kReviewId, std::string(kReview));
  const auto as_number = read();
  ASSERT_TRUE(as_number && as_number->source_fingerprint);
  // Without this the read below could find the numeric record and pass without the text one.
  test::run_sql(db(), "DELETE FROM canonical_sync_records");

  test::store_as_synced(db(), *keyring_, kAccount, kShop, "reviews", review_with(R"("id": "61001")"));
  test::store_as_synced(db(), *keyring_, kAccount, kShop, "customers", R"({"id": "40002", "shop_id": 77})");
  const auto as_text = read();
  ASSERT_TRUE(as_text) << sync::sync_error_code_name(as_text.error());
  EXPECT_EQ(as_text->block_reason, std::nullopt);
  EXPECT_EQ(as_text->can_replace, std::optional<bool>(true));
  EXPECT_EQ(as_text->reviewer_name, std::optional<std::string>("Ada L."));
  ASSERT_TRUE(as_text->source_fingerprint);
  // The record key and the envelope both go into the hash, so a page that saw the numeric record
  // cannot replace against this one.
  EXPECT_NE(*as_text->source_fingerprint, *as_number->source_fingerprint) << "the stored key is another";

  const auto records = review_records();
  ASSERT_TRUE(records);
  const auto review = records->review(kReviewId);
  ASSERT_TRUE(review && *review);
  // The id comes back as digits whichever way it was stored.
  EXPECT_EQ((*review)->id, "61001");
  const auto customer = records->customer("40002");
  ASSERT_TRUE(customer && *customer);
  // The customer's JSON is handed on unchanged in type: the id stays a text here, where 40001 in
  // the test above stays a number.
  EXPECT_EQ(json::write_canonical(**customer), R"({"id":"40002","shop_id":77})");
}

}  // namespace
}  // namespace qv::customers
