// The resource page loop: the page acceptance arithmetic and the resume
// cursor document on their own, then whole resources against the fake
// platform's sync routes and a real account database: clean passes, what a
// failing or cancelled page leaves, the newer-or-equal rule, when a pass may
// delete what it did not see, the shop check of records, the one token
// renewal, warnings and the watermark.

#include "sync/resource_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/sync_engine_harness.h"
#include "storage/run_bookkeeping.h"
#include "core/expected.h"
#include "sync/lossless_mirror.h"

namespace qv::sync {
namespace {

using test::int_at;
using test::kAccount;
using test::kShop;
using test::numbered_records;
using test::run_sql;
using test::text_at;

// ---------------------------------------------------------------------------
// Page acceptance

struct PageSketch {
  // Just a number, since these tests are about counting and need no record contents.
  std::size_t records;
  std::uint64_t total;
  // Keyset pages: has_more and the next cursor ("" = none).
  std::optional<std::pair<bool, std::string>> keyset = std::nullopt;
  std::uint64_t too_deep = 0;  // records left out of the page for nesting
};

SyncPage page_of(const PageSketch& sketch) {
  SyncPage page;
  // Fills the page with default JSON values.
  page.records.resize(sketch.records);
  page.total = sketch.total;
  page.too_deep_records = sketch.too_deep;
  if (sketch.keyset) {
    // Starts without a cursor and gets one just when the sketch names it, so kDone becomes a last
    // page with no next cursor. A sketch without keyset leaves the page's continuation unset,
    // which a keyset listing refuses.
    SyncPageContinuation more{sketch.keyset->first, std::nullopt};
    if (!sketch.keyset->second.empty()) more.next_cursor = sketch.keyset->second;
    page.keyset = more;
  }
  return page;
}

std::pair<bool, std::string> more(std::string cursor) { return {true, std::move(cursor)}; }
const std::pair<bool, std::string> kDone{false, ""};

TEST(ResourceListingTest, AcceptsPagesByTheCountingRules) {
  struct Case {
    std::string_view name;
    // Cursor listings follow stricter rules than offset ones: the total may not change between
    // pages, a cursor may not come back, and the last page must bring the records seen exactly to
    // the total.
    bool keyset;
    std::vector<PageSketch> pages;
    // One letter per page: 'c' accepted and more to come, 'l' accepted as
    // the last page, 'x' refused.
    std::string_view expected;
  };
  // A page is full at 100 records. An offset listing ends when the records seen reach the largest
  // total given so far, or at a short page that is not empty. In the shrinking case 200 records
  // are seen after page two: against 150 that would be too many, against the kept 300 a third page
  // is due. Records left out for nesting count as received, so 99 and 1 fill a page, while 2 and 2
  // exceed a total of 3.
  const Case cases[] = {
      {"offset pages up to a short last page", false, {{100, 250}, {100, 250}, {50, 250}}, "ccl"},
      {"a full page that reaches the total is the last", false, {{100, 200}, {100, 200}}, "cl"},
      {"a growing total keeps paging", false, {{100, 250}, {100, 300}, {100, 300}}, "ccl"},
      {"a shrinking total keeps the larger", false, {{100, 300}, {100, 150}, {100, 150}}, "ccl"},
      {"an empty page before the total", false, {{100, 250}, {100, 250}, {0, 250}}, "ccx"},
      {"an empty first page of nothing", false, {{0, 0}}, "l"},
      {"a short page ends the listing early", false, {{40, 250}}, "l"},
      {"more records than the total", false, {{5, 3}}, "x"},
      {"records left out for nesting still fill the page", false,
       {{100, 250}, {99, 250, std::nullopt, 1}, {50, 250}}, "ccl"},
      {"and still count against the total", false, {{2, 3, std::nullopt, 2}}, "x"},
      {"keyset pages to the last", true, {{100, 250, more("c1")}, {100, 250, more("c2")}, {50, 250, kDone}}, "ccl"},
      {"the cursor just used again", true, {{100, 300, more("c1")}, {100, 300, more("c1")}}, "cx"},
      {"an earlier cursor again", true,
       {{100, 400, more("c1")}, {100, 400, more("c2")}, {100, 400, more("c1")}}, "ccx"},
      {"a keyset total that changes", true, {{100, 250, more("c1")}, {100, 251, more("c2")}}, "cx"},
      {"a last keyset page short of the total", true, {{100, 250, more("c1")}, {100, 250, kDone}}, "cx"},
      {"more to come after an empty page", true, {{0, 5, more("c1")}}, "x"},
      {"more to come with nothing left", true, {{100, 100, more("c1")}}, "x"},
      {"a keyset page without its continuation", true, {{10, 10}}, "x"},
      {"an empty keyset resource", true, {{0, 0, kDone}}, "l"},
  };
  for (const Case& c : cases) {
    // One listing per case, carried from page to page: it remembers the records seen, the total
    // and the cursors, and so can notice c1 coming back after c2.
    ResourceListing listing;
    listing.keyset = c.keyset;
    std::string got;
    for (const PageSketch& sketch : c.pages) {
      const auto accepted = accept_sync_page(listing, page_of(sketch));
      if (!accepted) {
        EXPECT_EQ(accepted.error(), SyncErrorCode::InvalidResponse) << c.name;
        got += 'x';
        // A refused page ends the listing, so an 'x' can stand just at the end of the expected
        // letters.
        break;
      }
      got += accepted->last ? 'l' : 'c';
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(ResourceListingTest, MovesTheOffsetTotalAndCursor) {
  ResourceListing offset;
  ASSERT_TRUE(accept_sync_page(offset, page_of({100, 300})));
  // The second page claims a smaller total than the first, so the checks below can tell the larger
  // one from the latest one.
  ASSERT_TRUE(accept_sync_page(offset, page_of({100, 150})));
  EXPECT_EQ(offset.offset, 200u);
  // The start of the page accepted last, while offset above is where the next one begins.
  EXPECT_EQ(offset.page_offset, 100u);
  EXPECT_EQ(offset.records_seen, 200u);
  EXPECT_EQ(offset.total, 300u);
  EXPECT_EQ(offset.pages_fetched, 2u);
  const PagePosition next = next_page_position(offset, "2024-01-01T00:00:00.000Z");
  ASSERT_TRUE(std::holds_alternative<PagePosition::Offset>(next.at));
  EXPECT_EQ(std::get<PagePosition::Offset>(next.at).offset, 200u);

  ResourceListing keyset;
  keyset.keyset = true;
  // Before a page has been accepted there is no cursor to send, so the first keyset request is a
  // position of its own.
  EXPECT_TRUE(std::holds_alternative<PagePosition::KeysetStart>(next_page_position(keyset, std::nullopt).at));
  ASSERT_TRUE(accept_sync_page(keyset, page_of({100, 150, more("c1")})));
  const PagePosition cursor = next_page_position(keyset, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<PagePosition::KeysetCursor>(cursor.at));
  EXPECT_EQ(std::get<PagePosition::KeysetCursor>(cursor.at).cursor, "c1");
  ASSERT_TRUE(accept_sync_page(keyset, page_of({50, 150, kDone})));
  // The last page clears the cursor, so c1 cannot be sent once more.
  EXPECT_FALSE(keyset.cursor);
}

TEST(ResourceListingTest, ResumeCursorDocuments) {
  // The third argument says that the page was the last one and appears negated as hasMore. An
  // offset document has nextOffset instead of hasMore, pageOffset and pagination. The comparison
  // is of exact text, so the alphabetical member order and the lack of spaces are part of the
  // expectation.
  EXPECT_EQ(resume_cursor_document("products", true, true, 250, std::nullopt),
            R"({"hasMore":false,"pageOffset":250,"pagination":"keyset-v1","protocol":"database_sync_v1",)"
            R"("resource":"products","reusable":false,"updatedAt":null})");
  EXPECT_EQ(resume_cursor_document("products", true, false, 100, "2024-01-01T00:00:00.000Z"),
            R"({"hasMore":true,"pageOffset":100,"pagination":"keyset-v1","protocol":"database_sync_v1",)"
            R"("resource":"products","reusable":false,"updatedAt":"2024-01-01T00:00:00.000Z"})");
  EXPECT_EQ(resume_cursor_document("items", false, false, 100, std::nullopt),
            R"({"nextOffset":100,"protocol":"database_sync_v1","resource":"items","reusable":false,)"
            R"("updatedAt":null})");
}

// ---------------------------------------------------------------------------
// Whole resources

WireResource entry(std::string name, ResourceMode mode = ResourceMode::OffsetIncremental) {
  // Built by hand without going through a manifest, so just the members set here differ from the
  // defaults of WireResource.
  WireResource resource;
  resource.name = name;
  resource.response_key = name;
  resource.scope = "shop.read";
  resource.permission_region = "shop";
  resource.mode = mode;
  return resource;
}

// A scripted page answer of `resource`: its records and total.
std::string page_reply(std::string_view resource, std::string_view records_json, int total) {
  // The name is used twice: to say which resource the answer is for, and as the key of the record
  // array inside it. Doubled braces print as single ones. The result is a run of members without
  // outer braces, the form script is given throughout.
  return fmt::format(R"("resource":"{}","json":{{"{}":{},"total":{}}})", resource, resource, records_json, total);
}

// A page parser standing in for a domain's: a record with an id, an update
// time and a non-empty "status" becomes a row; any other record is left out
// and counted.
struct StandInRow {
  std::string id;
  std::string updated_at;
};

FieldResult<ParsedPage<StandInRow>> parse_stand_in_page(std::span<const json::Value> records,
                                                        std::string_view) {
  return parse_record_page<StandInRow>(records, [](const json::Value& record) -> FieldResult<StandInRow> {
    const json::Object& o = record.as_object();
    StandInRow row;
    // A failed read returns its code from the lambda, and parse_record_page then decides whether
    // that costs the record or the page.
    QV_TRY(row.id, read_json_required_positive_id(o, "id"));
    QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
    QV_TRY(const std::string status, read_json_required_text(o, "status", 128));
    // An empty text is a valid string for the reader, so it has to be refused here. The watermark
    // test for vendors relies on this to lose one chosen record.
    if (status.empty()) return std::unexpected(SyncErrorCode::InvalidResponse);
    return row;
  });
}

class ResourceSyncTest : public test::SyncEngineHarness {
 protected:
  struct Options {
    // None asks for a full pass, which may delete records it did not see; a time makes the pass
    // incremental.
    std::optional<std::string> watermark;
    // Handed over by value while the test keeps its own copy and sets that one during the pass, so
    // the copies have to share one state.
    RunCancelFlag cancel;
    AccessRenewal renew;
  };

  ResourceSyncTest() {
    // Vendors have a page parser from the start, while items have no handlers unless a test
    // registers some, so both ways through the page loop are covered.
    EXPECT_TRUE(domains_.register_resource("vendors", {.parse = shop_rows_parser(&parse_stand_in_page)}));
  }

  std::expected<void, SyncErrorCode> sync(std::string_view run_id, const WireResource& resource,
                                          Options options = {}) {
    RunStore store(run_connection());
    // The input holds plain pointers to the store, the resource and members of the fixture. They
    // stay valid because sync_resource has returned before anything here goes out of scope.
    ResourceSyncInput input;
    input.resource = &resource;
    input.starting_watermark = options.watermark;
    input.access = access();
    input.account_id = kAccount;
    input.shop_id = kShop;
    input.run_id = run_id;
    input.store = &store;
    input.client = client_.get();
    input.renew = options.renew;
    input.events = events_.sink();
    input.keyring = keyring_.get();
    input.key = &*key_;
    input.cancel = options.cancel;
    input.domains = &domains_;
    return sync_resource(input);
  }

  std::int64_t pages_applied(std::string_view run_id, std::string_view resource) {
    return int_at(db(), "SELECT pages_applied FROM sync_run_resources WHERE run_id = ?1 AND resource = ?2",
                  run_id, resource);
  }

  // The column is part of the SQL text because an expression such as hex(payload_envelope) cannot
  // be a bound parameter; the resource and the key are bound.
  std::optional<std::string> record_column(std::string_view column, std::string_view resource,
                                           std::string_view record_key) {
    // `column` is a fixed expression from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(column) +
                       " FROM canonical_sync_records WHERE resource = ?1 AND record_key = ?2",
                   resource, record_key);
  }

  // GoogleTest makes a new fixture for each test, so handlers registered in one do not reach
  // another. Several of them capture locals of the test body and may run just while that body
  // does.
  DomainRegistry domains_;
};

TEST_F(ResourceSyncTest, ACleanFullPassStoresOneRowPerIdentityAndTheCheckpoint) {
  // 247 dated records, id 1 once more, one record without an id and one
  // whose update time is not a time: 250 records, 249 identities.
  std::string records = numbered_records(247);
  // Takes off the closing bracket so that three more records can be appended; the added text
  // closes the array again.
  records.pop_back();
  // The second copy of id 1 falls together with the first, while the record without an id keeps a
  // row of its own: 247 + 1 + 1 = 249.
  records += R"(,{"id":1,"updated_at":"2024-01-01T08:00:00Z"},{"label":"no id"},)"
             R"({"id":"late","updated_at":"9999 not a time"}])";
  struct Case {
    ResourceMode mode;
    // For a cursor page the expected text stops after "cursor=", and just that much of the request
    // is compared.
    std::vector<std::string> queries;  // without the cursor texts
  };
  const Case cases[] = {
      {ResourceMode::OffsetIncremental,
       {"limit=100&offset=0", "limit=100&offset=100", "limit=100&offset=200"}},
      {ResourceMode::KeysetIncremental, {"limit=100", "limit=100&cursor=", "limit=100&cursor="}},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string run_id = "run-" + std::to_string(++run);
    const bool keyset = c.mode == ResourceMode::KeysetIncremental;
    // Starts the platform afresh for each mode, so that the request log checked below holds the
    // three requests of this pass and not those of the previous one.
    control_call(http::Method::Post, "/__test/sync/reset", "");
    load_shop(keyset ? R"([{"name":"items","pagination":"keyset-v1"}])" : R"([{"name":"items"}])",
              R"({"items":)" + records + "}");
    run_sql(db(), "DELETE FROM canonical_sync_records");
    start_run(run_id, {"items"});
    // The event sink keeps counting across both modes, so the difference is what gets compared.
    const std::size_t events_before = events_.count("sync://progress");

    ASSERT_TRUE(sync(run_id, entry("items", c.mode))) << run_id;

    const auto log = requests();
    // Must hold before the loop, which uses the log's index for the expected queries as well.
    ASSERT_EQ(log.size(), c.queries.size()) << run_id;
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].second.substr(0, c.queries[i].size()), c.queries[i]) << run_id << " " << i;
    }
    EXPECT_EQ(rows("items"), 249) << run_id;
    EXPECT_EQ(resource_text("phase", run_id, "items"), "complete");
    // 250 records at 100 a page make three pages, the last one with 50.
    EXPECT_EQ(pages_applied(run_id, "items"), 3);
    EXPECT_EQ(events_.count("sync://progress") - events_before, 3u);
    // The newest time that reads as a time, less one second.
    EXPECT_EQ(checkpoint_text("checkpoint_cursor", "items"),
              R"({"inclusive":true,"protocol":"database_sync_v1","updatedAt":"2024-09-23T07:59:59.000Z"})");
    EXPECT_EQ(checkpoint_text("last_remote_updated_at", "items"), "2024-09-23T07:59:59.000Z");
    // The resume cursor describes an unfinished pass and is gone once the pass completes.
    EXPECT_EQ(checkpoint_text("resume_cursor", "items"), std::nullopt);
  }
}

TEST_F(ResourceSyncTest, AFailedPageKeepsTheEarlierPagesAndTheirResumeCursor) {
  struct Case {
    ResourceMode mode;
    std::string_view first_page_members;  // what page 1 adds to its answer
    std::string_view resume_cursor;
  };
  const Case cases[] = {
      {ResourceMode::OffsetIncremental, "",
       R"({"nextOffset":100,"protocol":"database_sync_v1","resource":"items","reusable":false,)"
       R"("updatedAt":"2023-12-31T00:00:00.000Z"})"},
      {ResourceMode::KeysetIncremental, R"(,"has_more":true,"next_cursor":"c1")",
       R"({"hasMore":true,"pageOffset":100,"pagination":"keyset-v1","protocol":"database_sync_v1",)"
       R"("resource":"items","reusable":false,"updatedAt":"2023-12-31T00:00:00.000Z"})"},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string run_id = "run-" + std::to_string(++run);
    // The row count below covers the whole resource, so rows of the previous case would spoil it.
    run_sql(db(), "DELETE FROM canonical_sync_records");
    start_run(run_id, {"items"});
    // Scripted answers are served in the order they are queued: a full first page, then the
    // failure. The total of 250 is what makes the loop ask for a second page.
    script(fmt::format(R"("resource":"items","json":{{"items":{},"total":250{}}})", numbered_records(100),
                       c.first_page_members));
    script(R"("resource":"items","status":404,"json":{"error":true})");

    // The watermark is given so that it can be found again as updatedAt in the resume cursor.
    EXPECT_EQ(sync(run_id, entry("items", c.mode), {.watermark = "2023-12-31T00:00:00.000Z"}).error(),
              SyncErrorCode::Server);
    // Each page is committed by itself, so the failure of the second takes nothing from the first.
    EXPECT_EQ(rows("items"), 100);
    EXPECT_EQ(pages_applied(run_id, "items"), 1);
    // Both forms point at 100, the first record not yet stored.
    EXPECT_EQ(checkpoint_text("resume_cursor", "items"), c.resume_cursor);
    EXPECT_NE(resource_text("phase", run_id, "items"), "complete");
  }
}

TEST_F(ResourceSyncTest, AnOlderIncomingCopyOnlyMarksTheStoredOneSeen) {
  load_shop(R"([{"name":"items"}])", R"({"items":[{"id":1,"updated_at":"2024-05-01T00:00:00Z","v":"new"}]})");
  start_run("run-a", {"items"});
  ASSERT_TRUE(sync("run-a", entry("items")));
  // The JSON kind of the id goes into the key along with its text.
  const std::string key = *canonical_record_key("items", "number", "1");
  // Plants a time far in the past, because two passes within one second could otherwise store the
  // same text and hide whether the row was touched.
  run_sql(db(), "UPDATE canonical_sync_records SET last_synced_at = '2000-01-01 00:00:00'");
  // Kept as hex so that the whole envelope can be compared: sealing the payload again or storing
  // the older copy would show up as other bytes.
  const auto envelope = record_column("hex(payload_envelope)", "items", key);
  ASSERT_TRUE(envelope);

  load_shop(R"([{"name":"items"}])", R"({"items":[{"id":1,"updated_at":"2024-04-01T00:00:00Z","v":"old"}]})");
  start_run("run-b", {"items"});
  ASSERT_TRUE(sync("run-b", entry("items")));

  EXPECT_EQ(rows("items"), 1);
  EXPECT_EQ(record_column("hex(payload_envelope)", "items", key), envelope);
  EXPECT_EQ(record_column("remote_updated_at", "items", key), "2024-05-01T00:00:00.000Z");
  // The mark has to move although the content does not: this is a full pass, which deletes records
  // not seen by its own run, and the record is still listed by the platform.
  EXPECT_EQ(record_column("seen_run_id", "items", key), "run-b");
  EXPECT_NE(record_column("last_synced_at", "items", key), "2000-01-01 00:00:00");
}

// A page counts the records it stored, with or without a page parser; a
// copy older than the stored one changes nothing and is not counted.
TEST_F(ResourceSyncTest, EveryPageCountsTheRecordsItChanged) {
  // A format template with two places, the id and the day. Doubled braces come out as single ones,
  // and fmt::runtime is needed because the text is not a compile-time format.
  const std::string vendor =
      R"({{"id":{},"shop_id":"1001","enable":true,"status":"active","name":"V","icon":null,"slug":null,)"
      R"("business":false,"business_name":null,"updated_at":"2024-05-0{}T00:00:00Z"}})";
  // Day 3 gives the third vendor its first date, and day 1 later makes it older than the stored
  // copy.
  auto vendors = [&](int third_day) {
    return "[" + fmt::format(fmt::runtime(vendor), 1, 1) + "," + fmt::format(fmt::runtime(vendor), 2, 2) + "," +
           fmt::format(fmt::runtime(vendor), 3, third_day) + "]";
  };
  struct Case {
    std::string_view resource;  // "vendors" has a page parser, "items" none
    std::string first;
    std::string second;  // record 3 older than its stored copy
  };
  // In the second pass records 1 and 2 come with the very times already stored, so they show that
  // an equal time counts as a change.
  const Case cases[] = {
      {"items", numbered_records(3),
       R"([{"id":1,"updated_at":"2024-01-01T08:00:00Z"},{"id":2,"updated_at":"2024-01-02T08:00:00Z"},)"
       R"({"id":3,"updated_at":"2023-01-01T08:00:00Z"}])"},
      {"vendors", vendors(3), vendors(1)},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    const std::string name(c.resource);
    // The two passes run on the same table, since the second needs the copies stored by the first.
    for (const std::string* records : {&c.first, &c.second}) {
      const std::string run_id = "run-" + std::to_string(++run);
      load_shop(R"([{"name":")" + name + R"("}])", R"({")" + name + R"(":)" + *records + "}");
      start_run(run_id, {name});
      ASSERT_TRUE(sync(run_id, entry(name)));
      // Three new records in the first pass; in the second the third one is older, which leaves 2.
      EXPECT_EQ(int_at(db(), "SELECT records_changed FROM sync_runs WHERE id = ?1", run_id),
                records == &c.first ? 3 : 2);
    }
  }
}

TEST_F(ResourceSyncTest, OnlyACompleteListingDeletesWhatItDidNotSee) {
  load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(250) + "}");
  start_run("run-a", {"items"});
  ASSERT_TRUE(sync("run-a", entry("items")));
  ASSERT_EQ(rows("items"), 250);

  // A full pass whose first page comes back short while the platform counts
  // 250: the listing ended early, so the records it never reached stay.
  start_run("run-b", {"items"});
  // The ids start at 1000 and so do not meet the 250 stored ones: 250 + 40 = 290 when nothing is
  // deleted. Ending early is no error, it just takes away the right to delete.
  script(page_reply("items", numbered_records(40, 1000), 250));
  ASSERT_TRUE(sync("run-b", entry("items")));
  EXPECT_EQ(rows("items"), 290);

  // A complete listing of 10 records removes everything else.
  load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(10) + "}");
  start_run("run-c", {"items"});
  ASSERT_TRUE(sync("run-c", entry("items")));
  // The listing reached its total of 10, so a record it did not name is known to be gone; 280 of
  // the 290 rows go.
  EXPECT_EQ(rows("items"), 10);

  // An incremental pass never deletes.
  load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(3) + "}");
  start_run("run-d", {"items"});
  // With a watermark the platform is asked for changes, so a record missing from the answer proves
  // nothing. Seven of the ten rows are not seen and stay.
  ASSERT_TRUE(sync("run-d", entry("items"), {.watermark = "2023-01-01T00:00:00.000Z"}));
  EXPECT_EQ(rows("items"), 10);
}

TEST_F(ResourceSyncTest, RecordsMustBelongToTheRunsShop) {
  struct Case {
    std::string_view shop_id;  // JSON text
    std::optional<SyncErrorCode> error;
  };
  // The shop is 1001. "01001" and 1001.0 have the same value but another spelling and count as a
  // foreign shop, while true and an array are not ids at all and give the other code.
  const Case cases[] = {
      {"1001", std::nullopt},
      {R"("1001")", std::nullopt},
      {"null", std::nullopt},
      {R"("01001")", SyncErrorCode::InvalidShopId},
      {R"("1002")", SyncErrorCode::InvalidShopId},
      {"1001.0", SyncErrorCode::InvalidShopId},
      {"true", SyncErrorCode::InvalidResponse},
      {"[1001]", SyncErrorCode::InvalidResponse},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string run_id = "run-" + std::to_string(++run);
    run_sql(db(), "DELETE FROM canonical_sync_records");
    // The record in question comes last on the page; nothing of the page is
    // written when it fails.
    load_shop(R"([{"name":"items"}])",
              fmt::format(R"({{"items":[{{"id":1}},{{"id":2,"shop_id":{}}}]}})", c.shop_id));
    start_run(run_id, {"items"});
    const auto result = sync(run_id, entry("items"));
    if (c.error) {
      ASSERT_FALSE(result) << c.shop_id;
      EXPECT_EQ(result.error(), *c.error) << c.shop_id;
      // The first record has no shop_id and would be acceptable alone, yet it is not stored
      // either.
      EXPECT_EQ(rows("items"), 0) << c.shop_id;
    } else {
      EXPECT_TRUE(result) << c.shop_id;
      EXPECT_EQ(rows("items"), 2) << c.shop_id;
    }
  }
}

TEST_F(ResourceSyncTest, CancellationDuringASlowPageEndsWithinASecondWithoutThePage) {
  start_run("run-a", {"items"});
  script(page_reply("items", numbered_records(100), 250));
  // The delay is far longer than the second allowed below, so waiting for this answer to arrive
  // would fail the test.
  script(R"("resource":"items","delay_seconds":5,"json":{"items":[],"total":250})");
  RunCancelFlag cancel;

  // Written by the worker and read after join, which orders the two. The done flag is polled while
  // the worker still runs and is atomic for that reason.
  std::optional<std::expected<void, SyncErrorCode>> result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = sync("run-a", entry("items"), {.cancel = cancel});
    done = true;
  });
  // Limits the wait for the first page's progress event, so a pass that never gets that far does
  // not hang the test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (events_.count("sync://progress") == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Gives the loop time to get from the finished first page into the request for the slow second
  // one, so that the cancellation meets a transfer under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(done.load());
  const auto cancelled_at = std::chrono::steady_clock::now();
  cancel.set();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(1));

  ASSERT_TRUE(result);
  EXPECT_EQ(result->error(), SyncErrorCode::Cancelled);
  EXPECT_EQ(rows("items"), 100);
  EXPECT_EQ(pages_applied("run-a", "items"), 1);
  // One request for each page: the one broken off is not sent again.
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(ResourceSyncTest, ARunThatMayNoLongerWriteStopsTheResource) {
  load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(3) + "}");

  // The cancel flag set before the first page: nothing is asked for.
  start_run("run-a", {"items"});
  RunCancelFlag cancel;
  cancel.set();
  EXPECT_EQ(sync("run-a", entry("items"), {.cancel = cancel}).error(), SyncErrorCode::Cancelled);
  EXPECT_TRUE(requests().empty());

  // A newer run of the shop started: the page's transaction refuses.
  run_sql(db(), "UPDATE sync_preferences SET run_generation = run_generation + 1");
  // No cancel flag is set this time, so the same code now comes from the write being refused and
  // not from the check before the first request.
  EXPECT_EQ(sync("run-a", entry("items")).error(), SyncErrorCode::Cancelled);
  EXPECT_EQ(rows("items"), 0);
  EXPECT_EQ(pages_applied("run-a", "items"), 0);
}

TEST_F(ResourceSyncTest, TheTokenIsRenewedOncePerResource) {
  start_run("run-a", {"items"});
  script(page_reply("items", numbered_records(100), 250));
  script(R"("resource":"items","status":401,"json":{"error":true})");
  // Answers the repeat of the page that was refused: records 101 to 200 follow the first hundred.
  script(page_reply("items", numbered_records(100, 101), 250));
  script(R"("resource":"items","status":401,"json":{"error":true})");
  int renewals = 0;
  // Gets the access that was turned down, which has to be the original token.
  const AccessRenewal renew = [&](const auth::AccountAccess& refused, std::stop_token) {
    ++renewals;
    EXPECT_EQ(refused.access_token.view(), kToken);
    return std::expected<auth::AccountAccess, auth::AuthErrorCode>(access("at-renewed"));
  };

  // The second 401 comes after a renewal has been used, so it ends the resource.
  EXPECT_EQ(sync("run-a", entry("items"), {.renew = renew}).error(), SyncErrorCode::Unauthorized);
  EXPECT_EQ(renewals, 1);
  // First page, refused second page, the same page with the new token, refused third page.
  EXPECT_EQ(requests().size(), 4u);
  EXPECT_EQ(rows("items"), 200);

  // A renewal that answers for another account ends the resource.
  start_run("run-b", {"items"});
  script(R"("resource":"items","status":401,"json":{"error":true})");
  const AccessRenewal foreign = [&](const auth::AccountAccess&, std::stop_token) {
    auth::AccountAccess other = access("at-renewed");
    // The database and the key belong to the first account, so records fetched for another one
    // must not reach them; the pass ends with its own code for that.
    other.account_id = "acct-2";
    return std::expected<auth::AccountAccess, auth::AuthErrorCode>(other);
  };
  EXPECT_EQ(sync("run-b", entry("items"), {.renew = foreign}).error(), SyncErrorCode::AuthenticationChanged);
}

// A resource with handlers: its parser's rejected details are printed with
// the page's offset, its sealing step runs before the page transaction and
// may count warnings, and its projection writer's count is the page's.
TEST_F(ResourceSyncTest, DomainHandlersRunInTheirOrder) {
  std::vector<std::string> steps;
  const ProjectionRejectionKey slug{ProjectionField::Slug, ProjectionValueType::Null, ProjectionReason::InvalidString};
  ResourceHandlers handlers;
  handlers.parse = [&](std::span<const json::Value> records, const PageParseContext& context) {
    steps.push_back("parse");
    // Reports a detail for each of the three records although the parser below keeps them all.
    // These details feed the printed line and not the warning count, which stays at the 1 from the
    // sealing step.
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_TRUE(add_projection_rejection(*context.projection_rejections, slug));
    return as_typed_page(parse_record_page<StandInRow>(records, [](const json::Value& record) -> FieldResult<StandInRow> {
      const json::Object& o = record.as_object();
      StandInRow row;
      QV_TRY(row.id, read_json_required_positive_id(o, "id"));
      QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
      return row;
    }));
  };
  handlers.seal = [&](const PageContext& context, TypedPage& page, RejectionCounts& warnings) {
    steps.push_back("seal");
    EXPECT_EQ(page.rows_as<StandInRow>()->size(), context.records.size());
    return add_rejection_count(warnings, kWarningSensitivePayloadRejected, 1);
  };
  handlers.project = [&](storage::Database&, const PageContext&, const TypedPage&, RejectionCounts&) {
    steps.push_back("project");
    // Deliberately not the three records of the page, so the number found in sync_runs shows whose
    // count was used.
    return std::expected<std::uint64_t, SyncErrorCode>(7);
  };
  ASSERT_TRUE(domains_.register_resource("items", std::move(handlers)));

  load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(3) + "}");
  start_run("run-a", {"items"});
  // Starts after the setup so that just the output of the pass is caught, and is ended before the
  // first assertion that could leave the test.
  testing::internal::CaptureStderr();
  const auto synced = sync("run-a", entry("items"));
  const std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(synced);
  EXPECT_EQ(steps, (std::vector<std::string>{"parse", "seal", "project"}));
  EXPECT_NE(lines.find("sync projection rejection resource=items field=slug type=null reason=invalid_string"
                       " page_offset=0 affected_records=3"),
            std::string::npos)
      << lines;
  EXPECT_EQ(int_at(db(), "SELECT records_changed FROM sync_runs WHERE id = 'run-a'"), 7);
  EXPECT_EQ(int_at(db(), "SELECT warning_count FROM sync_run_resources WHERE run_id = 'run-a'"), 1);
  EXPECT_EQ(rows("items"), 3);
}

// The next page is fetched and prepared while a page is written: pages
// still commit in order, and when a page fails or the run is cancelled
// during its write, nothing of the page prepared meanwhile is written and
// the resume cursor stays at the last committed page.
TEST_F(ResourceSyncTest, APagePreparedAheadIsWrittenOnlyAfterTheOneBeforeIt) {
  struct Case {
    std::string_view name;
    int fail_page;    // the projection writer fails on this page (0: never)
    int cancel_page;  // the run is cancelled while this page is written (0: never)
    std::optional<SyncErrorCode> error;
    std::vector<std::uint64_t> projected;  // `completed` of each projection write, in order
    std::int64_t canonical_rows;
    std::int64_t pages_applied;
    std::string_view resume_cursor_offset;
  };
  // Each row of the table states what is left behind. When the projection of page two fails, 200
  // canonical rows are expected but just one applied page and a cursor at 100: the canonical rows
  // of that page stay, its progress does not count. A cancellation during page one lets that page
  // finish, so its 100 rows and its cursor are there and page two never reaches the writer.
  const Case cases[] = {
      {"every page", 0, 0, std::nullopt, {100, 200, 250}, 250, 3, ""},
      {"the second page fails", 2, 0, SyncErrorCode::Database, {100, 200}, 200, 1, "100"},
      {"cancelled while the first page is written", 0, 1, SyncErrorCode::Cancelled, {100}, 100, 1, "100"},
  };
  std::vector<std::uint64_t> projected;
  // The handlers are registered once and serve all cases, so they look up the running case through
  // this pointer.
  const Case* current = nullptr;
  RunCancelFlag cancel;
  ResourceHandlers handlers;
  handlers.parse = [](std::span<const json::Value> records, const PageParseContext&) {
    return as_typed_page(parse_record_page<StandInRow>(records, [](const json::Value& record) -> FieldResult<StandInRow> {
      StandInRow row;
      QV_TRY(row.id, read_json_required_positive_id(record.as_object(), "id"));
      return row;
    }));
  };
  handlers.project = [&](storage::Database&, const PageContext& context, const TypedPage&,
                         RejectionCounts&) -> std::expected<std::uint64_t, SyncErrorCode> {
    // Records the running total before deciding on failure, so the page that fails is listed too:
    // 100, 200.
    projected.push_back(context.completed);
    // The writer is called once a page and the list is emptied for each case, so its length is the
    // page number.
    const int page = static_cast<int>(projected.size());
    if (page == current->cancel_page) {
      cancel.set();
      // Leaves the fetching side time to prepare the next page meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (page == current->fail_page) return std::unexpected(SyncErrorCode::Database);
    return context.records.size();
  };
  ASSERT_TRUE(domains_.register_resource("items", std::move(handlers)));

  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    projected.clear();
    // A new flag and not the old one: the copy set during a case stays set and would stop the next
    // one at once.
    cancel = RunCancelFlag{};
    const std::string run_id = "run-" + std::to_string(++run);
    run_sql(db(), "DELETE FROM canonical_sync_records");
    // Clears what the previous case left, so a cursor found after the pass was written by it.
    run_sql(db(), "UPDATE sync_checkpoints SET resume_cursor = NULL");
    start_run(run_id, {"items"});
    load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(250) + "}");

    const auto synced = sync(run_id, entry("items"), {.cancel = cancel});
    if (c.error) {
      ASSERT_FALSE(synced);
      EXPECT_EQ(synced.error(), *c.error);
    } else {
      EXPECT_TRUE(synced);
    }
    EXPECT_EQ(projected, c.projected);
    EXPECT_EQ(rows("items"), c.canonical_rows);
    EXPECT_EQ(pages_applied(run_id, "items"), c.pages_applied);
    // The complete pass has no expected offset and skips this check.
    if (!c.resume_cursor_offset.empty()) {
      // updatedAt is null because these passes start without a watermark.
      EXPECT_EQ(checkpoint_text("resume_cursor", "items"),
                fmt::format(R"({{"nextOffset":{},"protocol":"database_sync_v1","resource":"items",)"
                            R"("reusable":false,"updatedAt":null}})",
                            c.resume_cursor_offset));
    }
  }
}

TEST_F(ResourceSyncTest, ALeftOutRecordKeepsTheStartingWatermark) {
  const std::string vendor =
      R"({{"id":{},"shop_id":"1001","enable":true,"status":"{}","name":"V","icon":null,"slug":null,)"
      R"("business":false,"business_name":null,"updated_at":"2024-05-0{}T00:00:00Z"}})";
  struct Case {
    std::string_view third_status;  // "" is refused by the vendor parser
    std::int64_t warnings;
    std::string_view watermark_after;
  };
  // With all three stored, the newest time is 2024-05-03T00:00:00 and the watermark lands one
  // second earlier, on the day before. With the third refused, it stays where it was.
  const Case cases[] = {
      {"active", 0, "2024-05-02T23:59:59.000Z"},
      {"", 1, "2024-01-01T00:00:00.000Z"},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string run_id = "run-" + std::to_string(++run);
    const std::string records = "[" + fmt::format(fmt::runtime(vendor), 1, "active", 1) + "," +
                                fmt::format(fmt::runtime(vendor), 2, "active", 2) + "," +
                                fmt::format(fmt::runtime(vendor), 3, c.third_status, 3) + "]";
    load_shop(R"([{"name":"vendors"}])", R"({"vendors":)" + records + "}");
    start_run(run_id, {"vendors"});
    // Puts the same time into the checkpoint that is passed as the starting watermark, so "not
    // moved" is a definite value to compare with.
    run_sql(db(), "UPDATE sync_checkpoints SET last_remote_updated_at = '2024-01-01T00:00:00.000Z'");

    ASSERT_TRUE(sync(run_id, entry("vendors"), {.watermark = "2024-01-01T00:00:00.000Z"})) << run_id;
    EXPECT_EQ(int_at(db(), "SELECT warning_count FROM sync_run_resources WHERE run_id = ?1", run_id), c.warnings);
    // The warning must also be logged as an event with its code, once for the one record lost.
    EXPECT_EQ(int_at(db(),
                     "SELECT COUNT(*) FROM sync_events WHERE run_id = ?1 AND level = 'warning'"
                     " AND code = 'sync_invalid_server_response'",
                     run_id),
              c.warnings);
    // The canonical copy keeps every record, the rejected one included.
    EXPECT_EQ(rows("vendors"), 3);
    EXPECT_EQ(checkpoint_text("last_remote_updated_at", "vendors"), c.watermark_after) << run_id;
  }
}

// A warning holds the watermark back only for a record that is not in the
// mirror: a record the parser or the writer left out is asked for again
// from the same watermark, one stored with a warning is not.
TEST_F(ResourceSyncTest, OnlyARecordLeftOutHoldsTheWatermark) {
  // Names the step that raises the single warning and whether the record is still stored, which is
  // what decides about the watermark.
  enum class Warned { Nothing, ParserLeftOut, ParserKept, SealFailed, WriterLeftOut };
  struct Case {
    std::string_view name;
    Warned warned;
    std::int64_t warnings;
    std::string_view watermark_after;
  };
  constexpr std::string_view kStart = "2023-12-31T00:00:00.000Z";
  // The third record's time, 08:00:00 on 3 January, less one second.
  constexpr std::string_view kAdvanced = "2024-01-03T07:59:59.000Z";
  // The four warned cases have the same count of 1, so the count alone cannot explain which of
  // them move the watermark.
  const Case cases[] = {
      {"a clean pass", Warned::Nothing, 0, kAdvanced},
      {"the parser leaves a record out", Warned::ParserLeftOut, 1, kStart},
      {"the parser stores a record with a warning", Warned::ParserKept, 1, kAdvanced},
      {"a part could not be sealed", Warned::SealFailed, 1, kAdvanced},
      {"the writer leaves a record out", Warned::WriterLeftOut, 1, kStart},
  };
  const Case* current = nullptr;
  ResourceHandlers handlers;
  handlers.parse = [&](std::span<const json::Value> records, const PageParseContext&) -> FieldResult<TypedPage> {
    auto parsed = parse_record_page<StandInRow>(records, [&](const json::Value& record) -> FieldResult<StandInRow> {
      const json::Object& o = record.as_object();
      StandInRow row;
      QV_TRY(row.id, read_json_required_positive_id(o, "id"));
      QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
      // Drops the middle record while the newer third one is stored. Moving on to the third one's
      // time would mean that record 2 is not asked for again.
      if (current->warned == Warned::ParserLeftOut && row.id == "2") return std::unexpected(SyncErrorCode::InvalidResponse);
      return row;
    });
    QV_TRY(TypedPage typed, as_typed_page(std::move(parsed)));
    // Goes into a map of its own beside the page's rejections, which is how a warning about a
    // stored record stays apart from one about a lost record.
    if (current->warned == Warned::ParserKept) QV_TRY_VOID(count_page_warning(typed.kept_warnings, kWarningInvalidServerResponse));
    return typed;
  };
  handlers.seal = [&](const PageContext&, TypedPage&, RejectionCounts& warnings) -> std::expected<void, SyncErrorCode> {
    // The record itself is stored without the part, so this warning does not hold the watermark.
    if (current->warned == Warned::SealFailed) return count_page_warning(warnings, kWarningSensitivePayloadRejected);
    return {};
  };
  handlers.project = [&](storage::Database&, const PageContext& context, const TypedPage&,
                         RejectionCounts& warnings) -> std::expected<std::uint64_t, SyncErrorCode> {
    // The same kind of map as in the sealing step, but a warning counted by the writer stands for
    // a record it left out.
    if (current->warned == Warned::WriterLeftOut) QV_TRY_VOID(count_page_warning(warnings, kWarningInvalidServerResponse));
    return context.records.size();
  };
  ASSERT_TRUE(domains_.register_resource("items", std::move(handlers)));
  load_shop(R"([{"name":"items"}])", R"({"items":)" + numbered_records(3) + "}");

  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = &c;
    const std::string run_id = "run-" + std::to_string(++run);
    start_run(run_id, {"items"});
    // An earlier case may have moved the checkpoint on, so the starting time is put back after
    // each start_run.
    run_sql(db(), "UPDATE sync_checkpoints SET last_remote_updated_at = ?1", kStart);
    ASSERT_TRUE(sync(run_id, entry("items"), {.watermark = std::string(kStart)}));
    EXPECT_EQ(int_at(db(), "SELECT warning_count FROM sync_run_resources WHERE run_id = ?1", run_id), c.warnings);
    EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_events WHERE run_id = ?1 AND level = 'warning'", run_id),
              c.warnings);
    EXPECT_EQ(checkpoint_text("last_remote_updated_at", "items"), c.watermark_after);
  }
}

}  // namespace
}  // namespace qv::sync
