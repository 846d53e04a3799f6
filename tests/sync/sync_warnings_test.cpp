// Warnings of a sync run: the vocabulary checks, the counting, the flush of
// a resource's counts into `sync_events` rows and standard-error lines on a
// real database with a running run, and the projection rejection line.

#include "sync/sync_warnings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/sync_run_fixture.h"

namespace qv::sync {
namespace {

using test::kAccount;
using test::kShop;

constexpr std::string_view kRun = "sync_0123456789abcdef0123456789abcdef";
// Top of the unsigned range that the counts and the running total are kept in. Tests start one
// below it, so that adding 1 still fits and adding more does not.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// 2^63 = 9223372036854775808 fits the unsigned count and offset but is one past the largest signed
// 64-bit integer. It is the smallest value that can be counted and printed but not stored.
constexpr std::uint64_t kAboveSigned = std::uint64_t{1} << 63;

// Splits captured output at newlines. The final newline adds no entry, so "a\nb\n" gives two lines
// and an empty text gives none, which lets a test read an empty vector as nothing printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Spells the expected line by hand instead of calling the code under test, so a change of field
// order or spelling there fails the tests.
std::string warning_line(std::string_view code, std::string_view resource, std::string_view stage,
                         std::uint64_t offset, std::uint64_t count) {
  return "sync warning code=" + std::string(code) + " resource=" + std::string(resource) +
         " stage=" + std::string(stage) + " page_offset=" + std::to_string(offset) +
         " affected_records=" + std::to_string(count);
}

// The line that follows a warning line when its row could not be stored. It carries neither the
// warning's own code nor the page offset, so its position right after the warning line is what
// ties the two together.
std::string failure_line(std::string_view resource, std::string_view stage, std::string_view cause) {
  return "sync warning code=sync_diagnostic_storage_failed resource=" + std::string(resource) +
         " stage=" + std::string(stage) + " cause=" + std::string(cause);
}

// Holds what a page loop would keep between flushes. The running total survives from one flush to
// the next, while the captured lines are replaced by every flush, so a test that flushes twice
// sees the lines of the second.
class FlushSyncWarningsTest : public test::SyncRunFixture {
 protected:
  void SetUp() override {
    SyncRunFixture::SetUp();
    // The run covers these two resources and no others. The case that flushes "customers" relies
    // on that to get a refusal.
    start_run(kRun, {"products", "orders"});
  }

  // Flushes `counts` as the page loop does after a page of `resource`,
  // keeping what went to standard error.
  std::expected<void, SyncErrorCode> flush(RejectionCounts& counts, std::uint64_t page_offset,
                                           std::string_view resource = "products") {
    ::testing::internal::CaptureStderr();
    // Both `counts` and the total are changed by the call: the flush empties the first and raises
    // the second. Run, account and shop stay fixed, so a test varies the resource, the offset and
    // the counts.
    auto result = flush_sync_warnings(db(), {kRun, kAccount, kShop, resource}, page_offset, counts,
                                      warning_total_);
    // Ends the capture begun before the flush. Nothing may return between the two, because
    // googletest aborts when a second capture of the same stream starts while one is open.
    lines_ = lines_of(::testing::internal::GetCapturedStderr());
    return result;
  }

  // resource|level|code|stage|affected_records|page_offset, oldest first.
  std::vector<std::string> events() {
    // One text per row lets a test compare the whole table at once. In SQL a null operand makes
    // the whole concatenation null, hence the coalesce around the offset. Ordering by id shows the
    // order in which the rows were inserted.
    return test::texts_of(db(),
                          "SELECT resource || '|' || level || '|' || code || '|' || stage || '|' ||"
                          " affected_records || '|' || coalesce(page_offset, 'null')"
                          " FROM sync_events ORDER BY id");
  }

  // Tests may set this before a flush, to check that the flush adds to it or to bring it near its
  // upper limit.
  std::uint64_t warning_total_ = 0;
  std::vector<std::string> lines_;
};

// The codes are added in the reverse of the expected order, so the result shows that rows and
// lines follow the code text and not the order of adding. The total is 1 + 3 = 4 records, not the
// 2 rows.
TEST_F(FlushSyncWarningsTest, OnePageWritesOneRowAndOneLinePerCodeInCodeOrder) {
  RejectionCounts counts;
  ASSERT_TRUE(add_rejection_count(counts, kWarningResponseTooLarge, 1));
  ASSERT_TRUE(add_rejection_count(counts, kWarningInvalidServerResponse, 3));
  // Set-up may already have raised the revision, so the check is on the difference.
  const std::int64_t before = revision();

  ASSERT_TRUE(flush(counts, 200));

  EXPECT_EQ(events(), (std::vector<std::string>{
                          "products|warning|sync_invalid_server_response|response_validation|3|200",
                          "products|warning|sync_response_too_large|response_validation|1|200",
                      }));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        warning_line(kWarningInvalidServerResponse, "products", kStageResponseValidation, 200, 3),
                        warning_line(kWarningResponseTooLarge, "products", kStageResponseValidation, 200, 1),
                    }));
  EXPECT_EQ(warning_total_, 4u);
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(revision(), before + 2) << "each stored warning raises the revision";
}

// The first flush leaves `counts` empty, so the second page reports 5 for the repeated code and
// not 2 + 5 = 7. The total keeps going over both pages: 2 + 5 + 1 = 8.
TEST_F(FlushSyncWarningsTest, EveryPageGetsItsOwnRowsAndTheTotalSumsThem) {
  RejectionCounts counts;
  ASSERT_TRUE(add_rejection_count(counts, kWarningInvalidServerResponse, 2));
  ASSERT_TRUE(flush(counts, 0));
  ASSERT_TRUE(add_rejection_count(counts, kWarningInvalidServerResponse, 5));
  ASSERT_TRUE(add_rejection_count(counts, kWarningRecordScopeMismatch, 1));
  ASSERT_TRUE(flush(counts, 100));

  EXPECT_EQ(events(), (std::vector<std::string>{
                          "products|warning|sync_invalid_server_response|response_validation|2|0",
                          "products|warning|sync_invalid_server_response|response_validation|5|100",
                          "products|warning|sync_record_scope_mismatch|scope_validation|1|100",
                      }));
  EXPECT_EQ(warning_total_, 8u);
}

// An empty tally succeeds without a row, a line or a new revision, so a caller can flush after a
// page without testing for rejections first.
TEST_F(FlushSyncWarningsTest, PageWithoutRejectionsWritesNothing) {
  RejectionCounts counts;
  const std::int64_t before = revision();
  ASSERT_TRUE(flush(counts, 50));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(warning_total_, 0u);
  EXPECT_EQ(revision(), before);
}

TEST_F(FlushSyncWarningsTest, WarningOfACancelledRunIsReportedAndStillCounted) {
  // Sets the flag straight in the table while the run is already going, so it is the storing of
  // the row that meets the cancellation.
  test::run_sql(db(), "UPDATE sync_runs SET cancel_requested = 1 WHERE id = ?1", kRun);
  RejectionCounts counts;
  ASSERT_TRUE(add_rejection_count(counts, kWarningSensitivePayloadRejected, 2));
  // Read after the update above, so that only the effect of the flush is measured.
  const std::int64_t before = revision();

  ASSERT_TRUE(flush(counts, 10, "orders"));

  EXPECT_TRUE(events().empty());
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        warning_line(kWarningSensitivePayloadRejected, "orders",
                                     kStageSensitivePayloadEncryption, 10, 2),
                        failure_line("orders", kStageSensitivePayloadEncryption, "sync_cancelled"),
                    }));
  EXPECT_EQ(warning_total_, 2u);
  EXPECT_EQ(revision(), before) << "the rolled-back row raised nothing";
}

// Rows that cannot be stored: each is reported with its cause, the flush
// goes on, and the count still reaches the total.
TEST_F(FlushSyncWarningsTest, UnstorableWarningsAreReportedWithTheirCause) {
  // `stored` is not simply the absence of a cause: a count of zero has no cause and no row either.
  struct Case {
    std::string_view name;
    std::string code;
    std::string_view resource;
    std::uint64_t count;
    std::uint64_t offset;
    std::optional<std::string_view> cause;  // none: stored, or nothing to store
    bool stored;
  };
  // The causes fall into groups. A code or resource name that fails the vocabulary check gives
  // sync_invalid_request. A valid resource that the run does not cover gives sync_cancelled, the
  // same cause as a cancelled run. A count or offset of 2^63 gives sync_invalid_server_response. A
  // zero count still prints its warning line.
  const std::vector<Case> cases = {
      {"allowed", std::string(kWarningParentRecordUnavailable), "products", 4, 0, std::nullopt, true},
      {"unknown code", "sync_made_up", "products", 1, 0, "sync_invalid_request", false},
      {"code with trailing space", "sync_response_too_large ", "products", 1, 0,
       "sync_invalid_request", false},
      {"invalid resource name", std::string(kWarningInvalidServerResponse), "Products", 1, 0,
       "sync_invalid_request", false},
      {"manifest resource", std::string(kWarningInvalidServerResponse), "resources", 1, 0,
       "sync_invalid_request", false},
      {"resource outside the run", std::string(kWarningInvalidServerResponse), "customers", 1, 0,
       "sync_cancelled", false},
      {"count of zero", std::string(kWarningInvalidServerResponse), "products", 0, 0, std::nullopt,
       false},
      {"count above the signed range", std::string(kWarningInvalidServerResponse), "products",
       kAboveSigned, 0, "sync_invalid_server_response", false},
      {"offset above the signed range", std::string(kWarningInvalidServerResponse), "products", 1,
       kAboveSigned, "sync_invalid_server_response", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, and the row count below is meant for the current case alone.
    test::exec_ok(db(), "DELETE FROM sync_events");
    // A start other than zero tells adding to the total apart from overwriting it.
    warning_total_ = 7;
    // Filled directly instead of through add_rejection_count, so a case can put any code and any
    // count in the map.
    RejectionCounts counts{{c.code, c.count}};

    ASSERT_TRUE(flush(counts, c.offset, c.resource));

    // A code outside the vocabulary falls back to the response validation stage, so the made-up
    // codes have a stage to print as well.
    const std::string_view stage = warning_stage(c.code);
    std::vector<std::string> expected_lines{warning_line(c.code, c.resource, stage, c.offset, c.count)};
    if (c.cause) expected_lines.push_back(failure_line(c.resource, stage, *c.cause));
    EXPECT_EQ(lines_, expected_lines);
    EXPECT_EQ(events().size(), c.stored ? 1u : 0u);
    EXPECT_EQ(warning_total_, 7 + c.count);
    EXPECT_TRUE(counts.empty());
  }
}

// In code order the entries are 1, 5 and 1. The first brings the total from kMax - 1 to kMax; the
// second is stored and printed, but adding its 5 would overflow, so the flush ends before the
// third. Storing therefore comes before adding, and an error return does not mean that nothing was
// written.
TEST_F(FlushSyncWarningsTest, TotalOverflowEndsTheFlushAndDropsTheRest) {
  RejectionCounts counts;
  ASSERT_TRUE(add_rejection_count(counts, kWarningInvalidServerResponse, 1));
  ASSERT_TRUE(add_rejection_count(counts, kWarningRecordScopeMismatch, 5));
  ASSERT_TRUE(add_rejection_count(counts, kWarningResponseTooLarge, 1));
  warning_total_ = kMax - 1;

  const auto result = flush(counts, 0);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SyncErrorCode::Internal);
  EXPECT_EQ(warning_total_, kMax) << "the entry that overflowed is not added";
  EXPECT_TRUE(counts.empty());
  // The two entries taken before the overflow were stored; the last was not.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "products|warning|sync_invalid_server_response|response_validation|1|0",
                          "products|warning|sync_record_scope_mismatch|scope_validation|5|0",
                      }));
  // Two warning lines and no failure line: the overflow is told by the returned error alone.
  EXPECT_EQ(lines_.size(), 2u);
}

// Adding 0 still creates an entry. The sum may reach kMax exactly, as (kMax - 1) + 1 does; one
// more is refused and leaves the stored count as it was.
TEST(RejectionCountsTest, AddCreatesTheEntryAndRefusesAnOverflow) {
  RejectionCounts counts;
  ASSERT_TRUE(add_rejection_count(counts, kWarningResponseTooLarge, 0));
  EXPECT_EQ(counts, (RejectionCounts{{std::string(kWarningResponseTooLarge), 0}}));
  ASSERT_TRUE(add_rejection_count(counts, kWarningResponseTooLarge, kMax - 1));
  ASSERT_TRUE(add_rejection_count(counts, kWarningResponseTooLarge, 1));
  EXPECT_EQ(counts.at(std::string(kWarningResponseTooLarge)), kMax);

  const auto overflow = add_rejection_count(counts, kWarningResponseTooLarge, 1);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), SyncErrorCode::Internal);
  EXPECT_EQ(counts.at(std::string(kWarningResponseTooLarge)), kMax);
}

TEST(WarningVocabularyTest, CodesAndStagesPassOnlyExactly) {
  const std::vector<std::string_view> codes = {
      kWarningInvalidServerResponse,       kWarningResponseTooLarge,
      kWarningRecordScopeMismatch,         kWarningParentRecordUnavailable,
      kWarningSensitivePayloadUnavailable, kWarningSensitivePayloadRejected,
      kWarningSensitivePayloadEncryptionFailed,
  };
  const std::vector<std::string_view> stages = {kStageResponseValidation, kStageScopeValidation,
                                                kStageSensitivePayloadEncryption};
  // Code and stage are checked independently: all 21 pairs pass, including those where the stage
  // is not the one warning_stage gives for the code.
  for (std::string_view code : codes) {
    for (std::string_view stage : stages) {
      EXPECT_TRUE(check_warning_code_stage(code, stage)) << code << " " << stage;
    }
  }
  struct Refused {
    std::string_view code;
    std::string_view stage;
  };
  // Near misses by a trailing space, by letter case and by one missing letter rule out a check
  // that trims, folds case or compares prefixes.
  for (const Refused& r : std::vector<Refused>{
           {"sync_response_too_large ", kStageResponseValidation},
           {"SYNC_RESPONSE_TOO_LARGE", kStageResponseValidation},
           {"sync_response_too_larg", kStageResponseValidation},
           {"", kStageResponseValidation},
           {kWarningResponseTooLarge, "resource_sync"},
           {kWarningResponseTooLarge, "Response_validation"},
       }) {
    const auto checked = check_warning_code_stage(r.code, r.stage);
    // Has to stop the test on a success, because reading error() from a result that holds a value
    // is undefined behaviour.
    ASSERT_FALSE(checked) << "'" << r.code << "' '" << r.stage << "'";
    EXPECT_EQ(checked.error(), SyncErrorCode::InvalidRequest);
  }
}

TEST(WarningVocabularyTest, StagesAndRecordFailuresMapByTheTables) {
  EXPECT_EQ(warning_stage(kWarningInvalidServerResponse), kStageResponseValidation);
  EXPECT_EQ(warning_stage(kWarningResponseTooLarge), kStageResponseValidation);
  EXPECT_EQ(warning_stage(kWarningRecordScopeMismatch), kStageScopeValidation);
  EXPECT_EQ(warning_stage(kWarningParentRecordUnavailable), kStageScopeValidation);
  EXPECT_EQ(warning_stage(kWarningSensitivePayloadUnavailable), kStageSensitivePayloadEncryption);
  EXPECT_EQ(warning_stage(kWarningSensitivePayloadRejected), kStageSensitivePayloadEncryption);
  EXPECT_EQ(warning_stage(kWarningSensitivePayloadEncryptionFailed), kStageSensitivePayloadEncryption);
  // An unknown code gets a default stage and no error, so this lookup cannot serve as a vocabulary
  // check.
  EXPECT_EQ(warning_stage("anything else"), kStageResponseValidation);

  EXPECT_EQ(record_failure_warning_code(SyncErrorCode::InvalidResponse), kWarningInvalidServerResponse);
  EXPECT_EQ(record_failure_warning_code(SyncErrorCode::ResponseTooLarge), kWarningResponseTooLarge);
  EXPECT_EQ(record_failure_warning_code(SyncErrorCode::InvalidShopId), kWarningRecordScopeMismatch);
  // These failures have no warning code, so they cannot be tallied as a rejected record.
  EXPECT_EQ(record_failure_warning_code(SyncErrorCode::Database), std::nullopt);
  EXPECT_EQ(record_failure_warning_code(SyncErrorCode::Internal), std::nullopt);
}

TEST(ProjectionRejectionLineTest, NamesTheKeysNumbers) {
  // The last two arguments are the affected records and then the page offset, the reverse of the
  // printed order: 2, 0 prints page_offset=0 affected_records=2.
  EXPECT_EQ(log_projection_rejection("product-articles",
                                     {ProjectionField::Slug, ProjectionValueType::Null,
                                      ProjectionReason::InvalidString},
                                     2, 0),
            "sync projection rejection resource=product-articles field=slug type=null "
            "reason=invalid_string page_offset=0 affected_records=2");
  // The ends of each list, and a number outside it.
  EXPECT_EQ(log_projection_rejection("webhooks",
                                     {ProjectionField::ProjectionHash, ProjectionValueType::Object,
                                      ProjectionReason::Internal},
                                     1, 300),
            "sync projection rejection resource=webhooks field=projection_hash type=object "
            "reason=internal page_offset=300 affected_records=1");
  EXPECT_EQ(projection_field_name(ProjectionField::Record), "record");
  EXPECT_EQ(projection_field_name(ProjectionField::NewCommentsCount), "new_comments_count");
  EXPECT_EQ(projection_value_type_name(ProjectionValueType::Missing), "missing");
  EXPECT_EQ(projection_reason_name(ProjectionReason::InvalidShape), "invalid_shape");
  EXPECT_EQ(projection_reason_name(ProjectionReason::RecordBounds), "record_bounds");
  // Numbers without an enumerator get a printable word, so a line can still be built. If either
  // enum grows to include its number here, the check needs a higher one.
  EXPECT_EQ(projection_field_name(static_cast<ProjectionField>(35)), "unknown");
  EXPECT_EQ(projection_reason_name(static_cast<ProjectionReason>(14)), "unknown");
}

}  // namespace
}  // namespace qv::sync
