/*
 * Turns small JSON pages and hand-made counters into calls of the page helpers and checks what
 * comes back: rows, warning counts, error codes, the newest-record marker and sealed bytes. The
 * page tests run a scope check over whole pages and then the shared record loop, whose parser is
 * scripted so that chosen records fail with chosen codes. The counter test starts from maps
 * already at their limit, and the sealing test opens its own output to show which record it
 * belongs to. Every test builds its own state, so none depends on another having run first.
 */
#include "sync/record_pages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/record_page_checks.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"

namespace qv::sync {
namespace {

constexpr std::string_view kShop = "42";

using test::parsed;
using test::counts_text;

// ---- page scope

TEST(PageRecordsScope, ShopIdOfEveryRecord) {
  // A well-formed id of another shop and a value of the wrong kind give different codes, so the
  // expectation is the printed code name and not just a yes or no.
  struct Case {
    std::string page;
    std::string expected;
  };
  // A missing or null shop_id passes, as does an empty page. One bad record fails the page even
  // after good ones, and so does an element that is no object.
  for (const Case& c : std::vector<Case>{
           {R"([{"shop_id":42},{"shop_id":"42"},{},{"shop_id":null}])", "ok"},
           {R"([])", "ok"},
           {R"([{"shop_id":42},{"shop_id":"043"}])", "sync_invalid_shop"},
           {R"([{"shop_id":43}])", "sync_invalid_shop"},
           {R"([{"shop_id":"+42"}])", "sync_invalid_shop"},
           {R"([{"shop_id":42.0}])", "sync_invalid_shop"},
           {R"([{"shop_id":true}])", "sync_invalid_server_response"},
           {R"([{"shop_id":[42]}])", "sync_invalid_server_response"},
           {R"([{"shop_id":42},7])", "sync_invalid_server_response"}}) {
    const json::Value page = parsed(c.page);
    const auto result = check_page_records_scope(page.as_array(), kShop);
    EXPECT_EQ(result ? "ok" : std::string(sync_error_code_name(result.error())), c.expected) << c.page;
  }
}

// ---- the common loop

TEST(RecordPageLoop, SoftCodesCountedPerCodeOtherCodesFailThePage) {
  // The scripted parser ignores the record values, so just their number matters: an outcome list
  // needs six entries to match the six records.
  const json::Value page = parsed(R"([1,2,3,4,5,6])");
  // Record n fails with the code at n - 1, or gives n.
  auto run = [&](std::vector<std::optional<SyncErrorCode>> outcomes, ProjectionRejections* details = nullptr,
                 std::optional<ProjectionRejectionKey> detail = std::nullopt) {
    // Declared outside the parser lambda so that it counts across the records of one page, and
    // starts at zero again for the next run.
    std::size_t index = 0;
    return parse_record_page<int>(
        page.as_array(),
        [&](const json::Value&) -> std::expected<int, RecordFailure> {
          // The increment comes before the row is made, so the outcome is read at 0 and the row is
          // numbered 1.
          const auto outcome = outcomes[index++];
          if (outcome) return std::unexpected(RecordFailure{*outcome, detail});
          return static_cast<int>(index);
        },
        details);
  };
  using enum SyncErrorCode;
  // Records 2 and 5 share a code and give 2, records 3 and 4 give one each, and records 1 and 6
  // become rows.
  const auto mixed = run({std::nullopt, InvalidResponse, ResponseTooLarge, InvalidShopId, InvalidResponse,
                          std::nullopt});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->rows, (std::vector<int>{1, 6}));
  // InvalidShopId is counted under sync_record_scope_mismatch, not under its own code name. The
  // text is ordered by name: the too-large record came before the mismatch but is printed after
  // it.
  EXPECT_EQ(counts_text(mixed->rejections),
            "sync_invalid_server_response=2;sync_record_scope_mismatch=1;sync_response_too_large=1;");

  // A hard code in the fifth record discards the four rows already made.
  for (const SyncErrorCode hard : {Internal, InvalidRequest, Configuration, Database}) {
    const auto failed = run({std::nullopt, std::nullopt, std::nullopt, std::nullopt, hard, std::nullopt});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), hard);
  }

  // A page of nothing but bad records gives no rows and the counts.
  const auto all_bad = run(std::vector<std::optional<SyncErrorCode>>(6, InvalidResponse));
  // Losing all six records is still a successful page; the counts are what tells the caller.
  ASSERT_TRUE(all_bad);
  EXPECT_TRUE(all_bad->rows.empty());
  EXPECT_EQ(counts_text(all_bad->rejections), "sync_invalid_server_response=6;");

  // Soft failures with a detail count it too; hard ones record none.
  const ProjectionRejectionKey slug{ProjectionField::Slug, ProjectionValueType::Null,
                                    ProjectionReason::InvalidString};
  ProjectionRejections details;
  const auto detailed = run({InvalidResponse, std::nullopt, InvalidResponse, std::nullopt, std::nullopt, std::nullopt},
                            &details, slug);
  ASSERT_TRUE(detailed);
  // Records 1 and 3 carry the same key, so they add up in one entry instead of making two.
  EXPECT_EQ(details, (ProjectionRejections{{slug, 2}}));
  ProjectionRejections untouched;
  EXPECT_FALSE(run({Internal, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, &untouched,
                   slug));
  EXPECT_TRUE(untouched.empty());
}

TEST(RecordPageLoop, CountOverflowIsInternal) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // One more would wrap the 64-bit count to zero, so the call must refuse and leave the stored
  // count as it was.
  RejectionCounts counts{{"sync_invalid_server_response", kMax}};
  const auto overflow = count_page_warning(counts, "sync_invalid_server_response");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), SyncErrorCode::Internal);
  EXPECT_EQ(counts.at("sync_invalid_server_response"), kMax);
  // One full counter does not block the others, and a code not yet in the map starts at 1.
  EXPECT_TRUE(count_page_warning(counts, "sync_response_too_large"));
  EXPECT_EQ(counts.at("sync_response_too_large"), 1u);

  const ProjectionRejectionKey key{};
  ProjectionRejections details{{key, kMax}};
  EXPECT_EQ(add_projection_rejection(details, key).error(), SyncErrorCode::Internal);
  EXPECT_EQ(details.at(key), kMax);
  // The detail overflowing stops the record before its warning is counted.
  RejectionCounts untouched;
  EXPECT_EQ(leave_record_out(untouched, {SyncErrorCode::InvalidResponse, key}, &details).error(),
            SyncErrorCode::Internal);
  EXPECT_TRUE(untouched.empty());
}

// ---- helpers of the projection writers

TEST(RemoteMarker, NewestByTimeThenIdAsText) {
  std::optional<RemoteMarker> marker;
  marker = max_remote_marker(marker, "10", "2024-05-01T10:00:00.000Z");
  // The marker holds the time first and the id second, the reverse of the arguments of
  // max_remote_marker.
  EXPECT_EQ(marker, (RemoteMarker{"2024-05-01T10:00:00.000Z", "10"}));
  // Same time: "9" is greater than "10" as text.
  marker = max_remote_marker(marker, "9", "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(marker->record_id, "9");
  marker = max_remote_marker(marker, "10", "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(marker->record_id, "9");
  // An older time never replaces; a newer one does whatever its id.
  marker = max_remote_marker(marker, "99", "2024-04-30T23:59:59.999Z");
  EXPECT_EQ(marker->record_id, "9");
  marker = max_remote_marker(marker, "1", "2024-05-01T10:00:00.001Z");
  EXPECT_EQ(marker, (RemoteMarker{"2024-05-01T10:00:00.001Z", "1"}));
  // A prefix is smaller.
  marker = max_remote_marker(marker, "1", "2024-05-01T10:00:00.001");
  // Times are compared as text too: without its final Z the same instant is a prefix of the stored
  // one and loses, although the ids are equal.
  EXPECT_EQ(marker->remote_updated_at, "2024-05-01T10:00:00.001Z");
}

// Answers each call with KeyStoreUnavailable, so the sealing test has to bring its own key and
// cannot lean on a stored one.
class NoKeyStore final : public storage::PayloadKeyStore {
 public:
  std::expected<std::optional<crypto::SecretBytes>, storage::SecurePayloadError> load(std::string_view) override {
    return std::unexpected(storage::SecurePayloadError::KeyStoreUnavailable);
  }
  std::expected<void, storage::SecurePayloadError> store(std::string_view, crypto::ByteView) override {
    return std::unexpected(storage::SecurePayloadError::KeyStoreUnavailable);
  }
  std::expected<void, storage::SecurePayloadError> remove(std::string_view) override {
    return std::unexpected(storage::SecurePayloadError::KeyStoreUnavailable);
  }
};

TEST(SealRecordPart, SealsForTheRecordAndMapsFailures) {
  auto keyring = storage::PayloadKeyring::create("ns", std::make_unique<NoKeyStore>());
  ASSERT_TRUE(keyring);
  // The key id is derived for acct-1. Using the same key for acct-2 further down must therefore
  // fail.
  const auto key_id = storage::payload_key_id(**keyring, "acct-1", storage::kPayloadKeyVersion);
  ASSERT_TRUE(key_id);
  std::vector<std::uint8_t> raw(32, 0x11);
  auto key = storage::PayloadKey::from_bytes(*key_id, crypto::SecretBytes(crypto::ByteView(raw)));
  ASSERT_TRUE(key);

  const auto sealed =
      seal_record_part(**keyring, *key, "acct-1", "42", "customers", "7", crypto::as_bytes("secret part"));
  ASSERT_TRUE(sealed);
  // Opening needs the same account, shop, resource and record key as sealing. The last member has
  // no matching argument in seal_record_part, so it is spelled out here.
  const storage::SealContext context{"acct-1", "42", "customers", "7", 1};
  const auto opened = storage::open_sealed_payload(**keyring, *key, context, *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text(), "secret part");
  // Sealed for record 7: another record key does not open it.
  EXPECT_FALSE(storage::open_sealed_payload(**keyring, *key, {"acct-1", "42", "customers", "8", 1}, *sealed));

  // A refused context is the server's data; a key of another account is too.
  EXPECT_EQ(seal_record_part(**keyring, *key, "acct-1", "42", "customers", "", crypto::as_bytes("x")).error(),
            SyncErrorCode::InvalidResponse);
  EXPECT_EQ(seal_record_part(**keyring, *key, "acct-2", "42", "customers", "7", crypto::as_bytes("x")).error(),
            SyncErrorCode::InvalidResponse);

  // Codes that blame the record's data map to the rejected warning; Configuration and Internal,
  // which do not, map to the encryption_failed one.
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::InvalidResponse), "sync_sensitive_payload_rejected");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::InvalidShopId), "sync_sensitive_payload_rejected");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::ResponseTooLarge), "sync_sensitive_payload_rejected");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::Configuration),
            "sync_sensitive_payload_encryption_failed");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::Internal), "sync_sensitive_payload_encryption_failed");
}

}  // namespace
}  // namespace qv::sync

