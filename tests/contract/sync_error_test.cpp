/*
 * Pins down how a synchronization error code becomes text, a command error and JSON, and how
 * stored text is turned back into a code text. One hand-written table drives most of the checks:
 * its rows follow the numeric order of the enum, and each is sent through naming, formatting,
 * error building, serializing and reading back. Fixed JSON strings fix the member order, and
 * separate cases cover stored texts that do not match exactly. The way back is not symmetric,
 * since the migration history text is replaced by the internal one.
 */
#include "contract/sync_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"

namespace qv::sync {
namespace {

using namespace std::string_view_literals;

// What one code is expected to yield. A code has two spellings that must not be mixed up: for
// Timeout, variant is "Timeout" and text is "sync_timeout".
struct CodeRow {
  SyncErrorCode code;
  // The enumerator's own name, as fmt prints it.
  std::string_view variant;
  // The text that goes into the "code" member of the JSON answer and that is read back from
  // storage.
  std::string_view text;
  std::string_view message;
  // True for Network, RateLimited, Server and Timeout only.
  bool retryable;
};

// Written out independently of the table in the source, so a row that drifts
// there shows up here.
constexpr CodeRow kExpected[] = {
    {SyncErrorCode::AuthenticationChanged, "AuthenticationChanged", "sync_authentication_changed",
     "The signed-in account changed while synchronization was running.", false},
    {SyncErrorCode::Cancelled, "Cancelled", "sync_cancelled", "Synchronization was cancelled.", false},
    {SyncErrorCode::Configuration, "Configuration", "sync_not_configured",
     "Synchronization is not configured for this build.", false},
    {SyncErrorCode::Database, "Database", "sync_database_error",
     "The local database could not apply synchronization data.", false},
    {SyncErrorCode::Forbidden, "Forbidden", "sync_forbidden",
     "This account cannot read one or more requested resources for the selected shop.", false},
    {SyncErrorCode::Internal, "Internal", "sync_internal_error", "Synchronization could not be started.",
     false},
    {SyncErrorCode::InvalidRequest, "InvalidRequest", "sync_invalid_request",
     "The synchronization request is not supported.", false},
    {SyncErrorCode::InvalidResponse, "InvalidResponse", "sync_invalid_server_response",
     "Quorvane returned an invalid synchronization response.", false},
    {SyncErrorCode::InvalidShopId, "InvalidShopId", "sync_invalid_shop",
     "The selected shop identifier is invalid.", false},
    {SyncErrorCode::MigrationHistory, "MigrationHistory", "sync_migration_history",
     "The local workspace schema could not be continued and was rebuilt.", false},
    {SyncErrorCode::Network, "Network", "sync_network_error",
     "Quorvane could not be reached. Check your connection and retry.", true},
    {SyncErrorCode::NotAuthenticated, "NotAuthenticated", "not_authenticated",
     "Sign in before synchronizing this shop.", false},
    {SyncErrorCode::RateLimited, "RateLimited", "sync_rate_limited",
     "Quorvane is rate limiting synchronization. Retry later.", true},
    {SyncErrorCode::ResponseTooLarge, "ResponseTooLarge", "sync_response_too_large",
     "The synchronization response exceeded the safety limit.", false},
    {SyncErrorCode::Server, "Server", "sync_server_error", "Quorvane could not complete synchronization.",
     true},
    {SyncErrorCode::ShopNotAvailable, "ShopNotAvailable", "sync_shop_not_available",
     "The selected shop is not available to the signed-in account.", false},
    {SyncErrorCode::Timeout, "Timeout", "sync_timeout", "Synchronization timed out.", true},
    {SyncErrorCode::Unauthorized, "Unauthorized", "sync_session_expired",
     "The Quorvane session expired. Sign in again.", false},
    {SyncErrorCode::UnsafeLocalPath, "UnsafeLocalPath", "sync_unsafe_local_path",
     "The local data folder is unsafe to use: part of its path is a link or is not a folder.", false},
};

// Covers the outward forms of a code in one pass, so adding a code needs a new row at the matching
// position.
TEST(SyncErrorCode, EveryCodeHasItsNumberTextMessageAndRetryFlag) {
  // Stops the test when a code lacks a row, because the loop runs over the rows and would not
  // notice the gap.
  ASSERT_EQ(std::size(kExpected), kSyncErrorCodeCount);
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    const CodeRow& row = kExpected[i];
    SCOPED_TRACE(row.variant);
    // The position in the table is the expected number, for example 10 for Network. Inserting an
    // enumerator in the middle shifts the later ones and fails here unless the table gets a row in
    // the same place.
    EXPECT_EQ(static_cast<std::size_t>(row.code), i);
    EXPECT_EQ(sync_error_code_name(row.code), row.text);
    // The helper and the fmt formatter have to agree, and both give the enumerator name rather
    // than the code text.
    EXPECT_EQ(fmt_sync_error_code(row.code), row.variant);
    EXPECT_EQ(fmt::format("{}", row.code), row.variant);
    const SyncCommandError error = sync_command_error(row.code);
    EXPECT_EQ(error.code, row.text);
    EXPECT_EQ(error.message, row.message);
    EXPECT_EQ(error.retryable, row.retryable);
  }
}

// Codes are stored in one byte wherever a result carries them.
static_assert(sizeof(SyncErrorCode) == 1);

// Compares the exact bytes, so member order, spacing and the unquoted boolean are all fixed. One
// retryable and one non-retryable code are used to show both values.
TEST(SyncCommandError, SerializesCodeMessageRetryableInThatOrder) {
  EXPECT_EQ(serialize_sync_command_error(sync_command_error(SyncErrorCode::Timeout)),
            R"({"code":"sync_timeout","message":"Synchronization timed out.","retryable":true})");
  EXPECT_EQ(serialize_sync_command_error(sync_command_error(SyncErrorCode::NotAuthenticated)),
            R"({"code":"not_authenticated","message":"Sign in before synchronizing this shop.","retryable":false})");
}

TEST(SyncCommandError, SerializedAnswerParsesToExactlyThreeTypedMembers) {
  for (const CodeRow& row : kExpected) {
    // Parsing checks that each message gives valid JSON, which the two fixed strings above show
    // only for their own codes.
    const auto parsed = json::parse(serialize_sync_command_error(sync_command_error(row.code)));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_TRUE(parsed->is_object());
    // The exact size makes an additional member fail, not just a missing one.
    EXPECT_EQ(parsed->as_object().size(), 3u);
    ASSERT_NE(parsed->find("retryable"), nullptr);
    EXPECT_TRUE(parsed->find("retryable")->is_bool());
    EXPECT_EQ(parsed->find("code")->as_string(), row.text);
  }
}

// The write function adds one complete object as the value of a key already written. The caller
// opens and closes the outer object.
TEST(SyncCommandError, WriterFormNestsInsideALargerAnswer) {
  json::Writer writer;
  writer.begin_object().key("error");
  write_sync_command_error(writer, sync_command_error(SyncErrorCode::Unauthorized));
  writer.end_object();
  EXPECT_EQ(writer.text(),
            R"({"error":{"code":"sync_session_expired","message":"The Quorvane session expired. Sign in again.","retryable":false}})");
}

// Matching is exact in case, spaces and length. "sync_completed_with_warnings" is kept although it
// belongs to no row of the table, and "sync_migration_history" is folded although it does.
TEST(CanonicalSyncErrorCode, KeepsKnownTextsAndFoldsEverythingElseToInternal) {
  struct Case {
    std::string_view stored;
    std::string_view expected;
  };
  // The sv suffix on the last input keeps the characters after the embedded zero. Without it the
  // view would end at the zero, equal "sync_forbidden" and be kept.
  const Case cases[] = {
      {"sync_forbidden", "sync_forbidden"},
      {"not_authenticated", "not_authenticated"},
      {"sync_session_expired", "sync_session_expired"},
      {"sync_completed_with_warnings", "sync_completed_with_warnings"},
      {"sync_migration_history", "sync_internal_error"},
      {"SYNC_FORBIDDEN", "sync_internal_error"},
      {" sync_forbidden", "sync_internal_error"},
      {"sync_forbidden ", "sync_internal_error"},
      {"", "sync_internal_error"},
      {"Forbidden", "sync_internal_error"},
      {"sync_forbidden\0x"sv, "sync_internal_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored));
    EXPECT_EQ(canonical_sync_error_code(c.stored), c.expected);
  }
}

TEST(CanonicalSyncErrorCode, EveryCodeButMigrationHistoryReadsBackAsItself) {
  for (const CodeRow& row : kExpected) {
    const std::string copy(row.text);  // the result must not point into the input
    const std::string_view back = canonical_sync_error_code(copy);
    if (row.code == SyncErrorCode::MigrationHistory) {
      EXPECT_EQ(back, "sync_internal_error");
    } else {
      EXPECT_EQ(back, row.text);
      // Equal text alone would also hold if the input were handed back, and that view would dangle
      // once the copy is destroyed. Comparing the addresses tells the two apart.
      EXPECT_NE(back.data(), copy.data());
    }
  }
}

}  // namespace
}  // namespace qv::sync
