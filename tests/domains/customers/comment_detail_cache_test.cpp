// The comment detail cache against a scripted platform call: what the
// refresh stores and answers, the 32-detail cap and its order, a comments
// refresh or denial racing the download, a detail that no longer matches the
// cached comment, and the inbox guards the API client calls (which must let
// the shop go before they answer, so a denial after them cannot wait on
// them).

#include "domains/customers/comment_detail_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "domains/customers/inbox_cache_fixture.h"
#include "domains/customers/inbox_guards.h"
#include "domains/customers/inbox_reads.h"

namespace qv::customers::test {
namespace {

using namespace std::chrono_literals;
using sync::ApiErrorCode;

// Drives the refresh of a single comment's detail and the inbox guards, with a lambda playing the
// platform. A refresh goes from the cached comments list to the platform call and then to the
// store, and tests step in through during_call or the before_commit hook to change the list in
// between. The list has to be committed before any refresh, and each later commit empties the
// stored details. The guard tests run on a second thread with a deadline, so a lock left held ends
// the run with a message instead of hanging it.
SyncErrorCode map_api_error(ApiErrorCode code) {
  return code == ApiErrorCode::Forbidden ? SyncErrorCode::Forbidden : SyncErrorCode::Server;
}

// Starts with a comma because it is handed to comment_json as extra members that follow others in
// the same object.
constexpr std::string_view kContext =
    R"(,"article":{"id":5,"title":"Green tea","parent_id":null},"product":null)";

// Tests script the platform by filling details, then check what was asked and what was stored. The
// lambda reads these members when it is called, so changes made between two refreshes take effect.
class CommentDetailCacheTest : public InboxCacheTest {
 protected:
  // The platform's detail answer for each id; a missing id is refused.
  std::map<std::string, std::string> details;
  // One line per platform call, written before the answer is chosen, so refused calls show up too
  // and an empty list proves that the platform was not reached.
  std::vector<std::string> asked;
  // Runs while the download is under way, after the request is logged and before the answer is
  // looked up. Left empty, it is skipped.
  std::function<void()> during_call;

  sync::PlatformCall platform = [this](sync::ApiRequest request, std::stop_token) -> std::expected<json::Value, ApiErrorCode> {
    asked.push_back(request.operation + " " + request.params["shop_id"] + "/" + request.params["comment_id"] + " as " +
                    request.expected_account_id.value_or("-"));
    if (during_call) during_call();
    const auto found = details.find(request.params["comment_id"]);
    if (found == details.end()) return std::unexpected(ApiErrorCode::NotFound);
    auto value = json::parse(found->second);
    EXPECT_TRUE(value) << found->second;
    return std::move(*value);
  };

  // Gives the answer or the error's text as one string. The hooks let a test act at a later point
  // than during_call can.
  std::string refresh(std::string_view id, const CommentDetailHooks& hooks = {}) {
    const CustomerReadServices reads = services();
    const CommentDetailServices s{reads, platform, &map_api_error};
    auto answer = refresh_customer_comment_cache(s, sync::CommentRequest{account_, shop_, std::string(id)}, {}, hooks);
    return answer ? *answer : code_of(answer.error());
  }
  std::string read(std::string_view id) {
    auto answer = read_customer_comment(services(), account_, shop_, id);
    return answer ? *answer : code_of(answer.error());
  }
  // The stored detail ids, oldest row first.
  std::string stored() {
    // The inner query fixes the row order before the ids are joined. Over an empty table
    // group_concat still returns one row, holding NULL, which is why the column type is checked
    // and answered as an empty string.
    auto stmt = db().prepare("SELECT group_concat(id, ',') FROM (SELECT id FROM customer_comment_details ORDER BY rowid)");
    auto step = stmt->step();
    return step && *step == storage::StepResult::Row && stmt->row().type(0) != storage::ColumnType::Null
               ? std::string(stmt->row().text(0))
               : "";
  }
  // Wraps the comment the way the platform answers it, under "comment". By default it carries the
  // article and product that the list items lack.
  void detail_of(std::string_view id, std::string_view extra = kContext) {
    details[std::string(id)] = R"({"comment":)" + comment_json(id, extra) + "}";
  }
};

TEST_F(CommentDetailCacheTest, BeforeAnyCommentsRefreshTheDetailIsRefused) {
  detail_of("21");
  // The platform has an answer ready for 21, so the refusal can only come from the absent comments
  // list. The empty log below shows that it falls before any call.
  EXPECT_EQ(refresh("21"), code_of(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(refresh("021"), code_of(SyncErrorCode::InvalidRequest));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(stored(), "");
}

TEST_F(CommentDetailCacheTest, ARefreshStoresTheDetailAndAnswersTheCommentWithItsContext) {
  commit(InboxKind::Comments, {comment_json("21"), comment_json("22")});
  detail_of("21");
  const std::string answer = refresh("21");
  EXPECT_EQ(asked, (std::vector<std::string>{"customers.comment.detail 77/21 as 4242"}));
  EXPECT_EQ(answer,
            R"({"accountId":"4242","shopId":"77","commentId":"21","revision":"1",)"
            R"("refreshedAt":"2024-06-01T10:00:00Z","unopened":0,"invalid":0,"complete":true,"record":)"
            R"({"id":"21","articleId":"5","userId":null,"user":null,"body":"Nice tea","reply":null,)"
            R"("reviewed":false,"likes":0,"createdAt":null,"updatedAt":null,"deletedAt":null,)"
            R"("article":{"id":"5","title":"Green tea","image":null,"parentId":null,"parentType":null,"slug":null},)"
            R"("product":null,"contextComplete":true}})");
  // The refresh answers exactly what a later read of the cache gives, so a caller need not read
  // again.
  EXPECT_EQ(read("21"), answer);
  EXPECT_EQ(count("SELECT revision FROM customer_comment_details"), 1);
  // Comment 22 is in the list but has no detail, so it is shown with its context marked
  // incomplete. Comment 23 is not in the list, and the answer is a null record, not an error.
  EXPECT_EQ(qv::test::text_at(qv::test::parsed(read("22")), {"record", "contextComplete"}), "false");
  EXPECT_EQ(qv::test::text_at(qv::test::parsed(read("23")), {"record"}), "null");

  // The next committed comments refresh drops every detail.
  commit(InboxKind::Comments, {comment_json("21")});
  // Even the detail of 21 goes, although that comment is still in the new list.
  EXPECT_EQ(stored(), "");
}

TEST_F(CommentDetailCacheTest, TheAnswerMustBeTheRequestedComment) {
  commit(InboxKind::Comments, {comment_json("21")});
  // The first four answers break in shape or identity and count as invalid. The last is a
  // well-formed comment 21 whose padding alone is 4,194,100 characters, which gives an error of
  // its own.
  const struct {
    std::string label;
    std::string answer;
    SyncErrorCode code;
  } cases[] = {
      {"no comment member", R"({"detail":{}})", SyncErrorCode::InvalidResponse},
      {"comment not an object", R"({"comment":[21]})", SyncErrorCode::InvalidResponse},
      {"another comment", R"({"comment":)" + comment_json("22") + "}", SyncErrorCode::InvalidResponse},
      {"refused by the sanitizer", R"({"comment":{"id":21,"article_id":5}})", SyncErrorCode::InvalidResponse},
      {"too large", R"({"comment":)" + comment_json("21", ",\"padding\":\"" + std::string(4194100, 'x') + "\"") + "}",
       SyncErrorCode::ResponseTooLarge},
  };
  for (const auto& c : cases) {
    details["21"] = c.answer;
    EXPECT_EQ(refresh("21"), code_of(c.code)) << c.label;
  }
  // With no scripted answer the platform lambda returns NotFound, which map_api_error turns into
  // Server.
  details.clear();
  EXPECT_EQ(refresh("21"), code_of(SyncErrorCode::Server)) << "the platform's refusal, mapped";
  EXPECT_EQ(stored(), "");
}

TEST_F(CommentDetailCacheTest, AtMostThirtyTwoDetailsStayInTheOrderFirstStored) {
  std::vector<std::string> records;
  for (int i = 1; i <= 34; ++i) {
    records.push_back(comment_json(std::to_string(i)));
    detail_of(std::to_string(i));
  }
  // The list is committed once, before the refreshes, because a commit in between would drop the
  // details gathered so far.
  commit(InboxKind::Comments, records);
  for (int i = 1; i <= 32; ++i) ASSERT_NE(refresh(std::to_string(i)).substr(0, 6), "error:") << i;
  // Storing 1 again keeps its place: it is still the oldest.
  ASSERT_NE(refresh("1").substr(0, 6), "error:");
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details"), 32);
  // Makes room by removing 1. Had storing 1 again moved it to the end, 2 would have gone here
  // instead, and the check for id '1' would fail.
  ASSERT_NE(refresh("33").substr(0, 6), "error:");
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details"), 32);
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details WHERE id = '1'"), 0) << "the oldest went";
  // The next oldest, 2, now goes as well, leaving 3 to 34, which is again 32 details.
  ASSERT_NE(refresh("34").substr(0, 6), "error:");
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details WHERE id IN ('1', '2')"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details WHERE id IN ('3', '33', '34')"), 3);
}

TEST_F(CommentDetailCacheTest, ADetailThatDiffersFromTheListItemIsKeptButNotShown) {
  commit(InboxKind::Comments, {comment_json("21")});
  // The list item has 0 likes and the detail has 3, so the two no longer describe the same state
  // of the comment.
  detail_of("21", std::string(R"(,"likes":3)") + std::string(kContext));
  const json::Value answer = qv::test::parsed(refresh("21"));
  // The list wins: its 0 likes are shown, and the detail's article is withheld with the context
  // marked incomplete. The row itself stays stored.
  EXPECT_EQ(qv::test::text_at(answer, {"record", "likes"}), "0");
  EXPECT_EQ(qv::test::text_at(answer, {"record", "article"}), "null");
  EXPECT_EQ(qv::test::text_at(answer, {"record", "contextComplete"}), "false");
  EXPECT_EQ(stored(), "21");
}

TEST_F(CommentDetailCacheTest, ACommentsRefreshOrDenialDuringTheDownloadCancelsTheStore) {
  commit(InboxKind::Comments, {comment_json("21")});
  detail_of("21");
  // A refresh that has claimed its generation but not committed yet.
  during_call = [&] { ASSERT_TRUE(storage::next_customer_inbox_generation(db(), account_, shop_, InboxKind::Comments)); };
  // Claiming a generation is enough to cancel: no newer list has been committed yet, but one is on
  // its way.
  EXPECT_EQ(refresh("21"), code_of(SyncErrorCode::Cancelled));
  EXPECT_EQ(stored(), "");

  // Without this reset, the old hook would claim another generation during the next download and
  // hide what before_commit is meant to show.
  during_call = nullptr;
  commit(InboxKind::Comments, {comment_json("21")});
  CommentDetailHooks hooks;
  // Commits a whole new list after the download and just before the store, so the check has to
  // hold up to the moment of writing. The comment is the same as before, yet the store is still
  // cancelled.
  hooks.before_commit = [&] { commit(InboxKind::Comments, {comment_json("21")}); };
  EXPECT_EQ(refresh("21", hooks), code_of(SyncErrorCode::Cancelled));
  EXPECT_EQ(stored(), "");

  during_call = [&] {
    ASSERT_TRUE(mark_customer_inbox_forbidden(services(), account_, shop_, InboxKind::Comments, std::nullopt));
  };
  EXPECT_EQ(refresh("21"), code_of(SyncErrorCode::Forbidden)) << "the denied kind is refused on the way back";
  EXPECT_EQ(stored(), "");
}

// ---- The guards the API client calls

template <class Body>
auto within_deadline(Body body) {
  // A detached thread is used because the future of std::async would wait in its destructor, so a
  // stuck guard would block the very test that is meant to report it.
  std::packaged_task<decltype(body())()> task(std::move(body));
  auto result = task.get_future();
  std::thread(std::move(task)).detach();
  if (result.wait_for(20s) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the guard did not return within 20 s\n");
    // Ending the process is needed here: the body refers to the caller's locals, and returning
    // would let them go while the stuck thread may still use them.
    std::abort();
  }
  return result.get();
}

TEST_F(CommentDetailCacheTest, TheInboxGuardAnswersTheGenerationAndHoldsNothing) {
  commit(InboxKind::Contacts, {contact_json("11")});
  auto guards = make_customer_inbox_guards(services());
  const sync::InboxTarget contacts{std::string(shop_), InboxKind::Contacts};
  auto allowed = within_deadline([&] { return guards->authorize_customer_inbox(account_, contacts, false); });
  ASSERT_TRUE(allowed);
  EXPECT_EQ(*allowed, std::optional<std::int64_t>(1));
  const sync::ScopeKey scope{account_, shop_};
  // The deadline is the present moment, so the lock is granted only if nobody holds the shop now;
  // a guard that still held it would fail this check at once.
  EXPECT_TRUE(shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive, {}, SteadyClock::now()))
      << "released before answering";

  // The platform refused the write: the denial runs right after the guard.
  within_deadline([&] {
    // Passes on the generation the guard answered, as the API client does after a refusal.
    guards->mark_customer_inbox_forbidden(*allowed, account_, shop_, InboxKind::Contacts);
    return 0;
  });
  // The denial has moved the contacts' generation from 1 to 2, the value the cache read below is
  // given.
  EXPECT_EQ(state_of(InboxKind::Contacts), "2/1/1");
  auto denied = guards->authorize_customer_inbox(account_, contacts, false);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), SyncErrorCode::Forbidden);
  // A cache read (the refresher's own list call) may reopen a denied kind.
  auto cached_read = guards->authorize_customer_inbox(account_, contacts, true);
  ASSERT_TRUE(cached_read);
  EXPECT_EQ(*cached_read, std::optional<std::int64_t>(2));

  // Without the grant the guard marks and refuses, without waiting on itself.
  revoke(InboxKind::Comments);
  // The old guards were built over the services from before revoke, so they are made anew to see
  // the missing grant.
  guards = make_customer_inbox_guards(services());  // over the new sign-in service
  const sync::InboxTarget comments{std::string(shop_), InboxKind::Comments};
  auto refused = within_deadline([&] { return guards->authorize_customer_inbox(account_, comments, false); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Forbidden);
  // The guard has recorded the denial itself; no separate call to mark comments as forbidden was
  // made here.
  EXPECT_EQ(state_of(InboxKind::Comments), "2/0/1");
}

}  // namespace
}  // namespace qv::customers::test
