// The communications upsert over a migrated account database: the recency
// guard, the sealed pair judged by its header only, the scope checks that
// write nothing, and the seven further unique keys that let a record
// deleted and created again under a new id replace its old row (unless that
// row is newer).

#include "domains/communications/communications_upsert.h"
#include "domains/communications/assistant_workspace.h"
#include "domains/communications/communications_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sealed_payload.h"
#include "support/database_helpers.h"
#include "support/sync_run_fixture.h"

namespace qv::communications {
namespace {

using Kind = CommunicationsResourceKind;
using test::kAccount;
using test::kShop;
using test::text_at;

// All records share this one 64-character hash, so tests tell stored copies apart by id, time or
// an own column, not by hash.
const std::string kHash(64, 'a');

// A record of `kind` with every own column at a value its CHECK accepts
// (texts "x", flags false, counts 0, optional values NULL), then
// `overrides`.
CommunicationsRecord record(Kind kind, std::string id, std::string updated_at,
                            std::vector<std::pair<std::string_view, ColumnValue>> overrides = {}) {
  CommunicationsRecord r;
  r.kind = kind;
  r.id = std::move(id);
  r.shop_id = std::string(kShop);
  const CommunicationsResource& resource = communications_resource(kind);
  // values runs parallel to resource.columns: values[i] belongs to columns[i]. Every branch of the
  // switch must append exactly one entry, or the overrides below would land on the wrong column.
  for (const ColumnSpec& column : resource.columns) {
    switch (column.type) {
      case ColumnType::Text: r.values.emplace_back(std::string("x")); break;
      case ColumnType::Flag: r.values.emplace_back(false); break;
      case ColumnType::Count: r.values.emplace_back(std::int64_t{0}); break;
      default: r.values.emplace_back(std::monostate{}); break;
    }
    // The text placeholder "x" is no date, so this one column gets a real one. back() is the entry
    // the switch has just appended.
    if (column.name == "stat_date") r.values.back() = std::string("2024-05-01");
  }
  // Overrides are matched by column name and replace the default in place. A name the kind doesn't
  // have changes nothing and raises no error, so a misspelled override leaves the test running on
  // the default.
  for (auto& [name, value] : overrides) {
    for (std::size_t i = 0; i < resource.columns.size(); ++i) {
      if (resource.columns[i].name == name) r.values[i] = std::move(value);
    }
  }
  r.remote_updated_at = std::move(updated_at);
  // Kinds that require a creation time also get a lifetime, set far ahead so that the record isn't
  // expired. Other kinds leave both unset, which a test can then fill in itself.
  if (resource.requires_created_at()) {
    r.remote_created_at = "2024-05-01T00:00:00.000Z";
    r.lifetime = "2099-01-01T00:00:00.000Z";
  }
  r.payload_hash = kHash;
  // Kinds with a sensitive part start with one, because an envelope is refused for a record that
  // has none. Tests that need a record without it reset the field.
  if (resource.has_sensitive_part()) r.sensitive.emplace(std::string("framed plaintext"));
  return r;
}

// A sealed envelope's bytes with a consistent header for `total` bytes.
storage::SealedPayload envelope(std::size_t total, std::uint32_t key_version = 1) {
  storage::SealedPayload bytes(total, 0x5A);
  // The explicit length 8 keeps the trailing NUL in the view; built from the literal alone, it
  // would end after seven characters.
  const std::string_view magic("QRVSEAL\0", 8);
  for (std::size_t i = 0; i < magic.size() && i < total; ++i) bytes[i] = static_cast<std::uint8_t>(magic[i]);
  // The header fields below end at byte 17, so a shorter buffer returns before the fixed offsets
  // are written.
  if (total < 18) return bytes;
  bytes[8] = 1;
  bytes[9] = 1;
  // Big-endian, highest byte first: version 1 becomes 0, 0, 0, 1 in bytes 10 to 13.
  for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<std::uint8_t>(key_version >> (24 - 8 * i));
  // 42 bytes of the total are not ciphertext: a total of 100 gives 58, and 58 gives 16. Below 42
  // the length is held at 0, since the unsigned subtraction would wrap to a huge value.
  const auto ciphertext = static_cast<std::uint32_t>(total >= 42 ? total - 42 : 0);
  for (int i = 0; i < 4; ++i) bytes[14 + i] = static_cast<std::uint8_t>(ciphertext >> (24 - 8 * i));
  return bytes;
}

// Runs the single-record upsert against the fixture's database with the shop fixed to kShop, so a
// test reaches a scope mismatch by changing the record's shop_id or passing another account.
class CommunicationsUpsertTest : public test::SyncRunFixture {
 protected:
  // sealed is taken by value so that its bytes outlive the view made from them, which is used
  // until the call returns. Without an envelope the view stays empty and the key version is still
  // passed on.
  CommsResult<std::uint64_t> upsert(const CommunicationsRecord& r,
                                    std::optional<storage::SealedPayload> sealed = std::nullopt,
                                    std::uint32_t key_version = 1, std::string_view account = kAccount) {
    std::optional<crypto::ByteView> view;
    if (sealed) view = crypto::ByteView(*sealed);
    return upsert_communications_projection(db(), account, kShop, r, view, key_version);
  }

  // "id:updated" of every row of `table`, by id.
  std::string rows(std::string_view table) {
    // The inner SELECT puts the rows in id order before they are joined into one string.
    // group_concat over no rows gives NULL, not an empty string, hence the fallback. The table
    // name is concatenated because SQL parameters can't stand for identifiers.
    return text_at(db(), "SELECT group_concat(id || ':' || remote_updated_at, ' ') FROM (SELECT * FROM " +
                             std::string(table) + " ORDER BY id)")
        .value_or("<none>");
  }
};

TEST_F(CommunicationsUpsertTest, EqualTimeReplacesAndRefreshesOlderChangesNothing) {
  ASSERT_EQ(upsert(record(Kind::Bots, "7", "2024-05-02T10:00:00.000Z", {{"call_count", std::int64_t{1}}})), 1u);
  // Backdates the sync stamp so that a refresh is visible; two writes in quick succession could
  // otherwise carry the same time.
  test::run_sql(db(), "UPDATE bot_projections SET last_synced_at = '2000-01-01 00:00:00'");

  // Same remote time, new count: the write wins, so the row reads count 2 and a stamp later than
  // the backdated one, "2 1".
  EXPECT_EQ(upsert(record(Kind::Bots, "7", "2024-05-02T10:00:00.000Z", {{"call_count", std::int64_t{2}}})), 1u);
  EXPECT_EQ(text_at(db(), "SELECT call_count || ' ' || (last_synced_at > '2000-01-01 00:00:00') FROM bot_projections"),
            "2 1");

  test::run_sql(db(), "UPDATE bot_projections SET last_synced_at = '2000-01-01 00:00:00'");
  // One day older than the stored row: 0 rows are reported, and both the count of 2 and the
  // backdated stamp survive. A skipped record therefore doesn't count as a sync of the row.
  EXPECT_EQ(upsert(record(Kind::Bots, "7", "2024-05-01T10:00:00.000Z", {{"call_count", std::int64_t{3}}})), 0u);
  EXPECT_EQ(text_at(db(), "SELECT call_count || ' ' || last_synced_at FROM bot_projections"),
            "2 2000-01-01 00:00:00");
}

TEST_F(CommunicationsUpsertTest, LifetimeColumnsAndAbsentValuesAreWritten) {
  // The decimal is stored as text, so "-0" must come back with its sign rather than be normalised
  // as a number.
  CommunicationsRecord tombstone = record(Kind::EmailCampaigns, "9", "2024-05-03T00:00:00.000Z",
                                          {{"amount_buy_decimal", std::string("-0")}});
  // The same lifetime field lands in deleted_at for email campaigns and in retention_expires_at
  // for request logs, as the two queries below show.
  tombstone.lifetime = "2024-05-03T00:00:00.000Z";
  tombstone.sensitive.reset();
  ASSERT_EQ(upsert(tombstone), 1u);
  // In SQL, joining anything with NULL gives NULL, so the columns expected to be NULL are wrapped
  // in COALESCE; otherwise the whole string would be lost.
  EXPECT_EQ(text_at(db(), "SELECT amount_buy_decimal || '|' || deleted_at || '|' || COALESCE(approval_status, 'NULL')"
                          " || '|' || COALESCE(remote_created_at, 'NULL') FROM email_campaign_projections"),
            "-0|2024-05-03T00:00:00.000Z|NULL|NULL");
  ASSERT_EQ(upsert(record(Kind::McpRequestLogs, "5", "2024-05-03T00:00:00.000Z")), 1u);
  EXPECT_EQ(text_at(db(), "SELECT remote_created_at || '|' || retention_expires_at || '|' ||"
                          " COALESCE(status_code, 'NULL') FROM mcp_request_log_projections"),
            "2024-05-01T00:00:00.000Z|2099-01-01T00:00:00.000Z|NULL");
}

// The envelopes hold filler bytes instead of real ciphertext, so a case can only be accepted if
// the upsert leaves the body unopened and checks size, header and key version.
TEST_F(CommunicationsUpsertTest, EnvelopeHeaderIsJudgedWithoutOpeningIt) {
  struct Case {
    std::string_view name;
    storage::SealedPayload bytes;
    std::uint32_t key_version;
    bool accepted;
  };
  storage::SealedPayload bad_magic = envelope(100);
  bad_magic[0] = 'X';
  storage::SealedPayload bad_length = envelope(100);
  // Byte 17 is the lowest byte of the big-endian length. Clearing it turns 58 into 0 while the
  // buffer still has 100 bytes, so header and size disagree.
  bad_length[17] = 0;  // ciphertext length no longer 58
  // Each refused case breaks one rule. For key version 0, header and argument agree on 0, so the
  // refusal is for the zero itself and not for a mismatch; the next case covers the mismatch with
  // 1 against 2.
  const std::vector<Case> cases{
      {"57 bytes", envelope(57), 1, false},
      {"58 bytes: header and tag of an empty plaintext", envelope(58), 1, true},
      {"the largest", envelope(kMaxCommunicationsEnvelopeBytes), 1, true},
      {"one byte more", envelope(kMaxCommunicationsEnvelopeBytes + 1), 1, false},
      {"key version 0", envelope(100, 0), 0, false},
      {"key version other than the header's", envelope(100, 1), 2, false},
      {"magic", bad_magic, 1, false},
      {"ciphertext length", bad_length, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own id and driver. The driver is a unique key for bots, so with a shared
    // one an accepted row would replace the row of an earlier case.
    const std::string id = std::to_string(++n);
    const auto written = upsert(record(Kind::Bots, id, "2024-05-01T00:00:00.000Z",
                                       {{"driver", std::string("driver-") + id}}),
                                c.bytes, c.key_version);
    if (c.accepted) {
      EXPECT_EQ(written, 1u);
      // The stored length must equal the envelope's full size, header included; a refused envelope
      // must leave no row behind, not even one without a payload.
      EXPECT_EQ(test::int_at(db(), "SELECT length(secure_payload) FROM bot_projections WHERE id = ?1", id),
                static_cast<std::int64_t>(c.bytes.size()));
    } else {
      EXPECT_EQ(written, std::unexpected(SyncErrorCode::InvalidRequest));
      EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM bot_projections WHERE id = ?1", id), 0);
    }
  }
}

TEST_F(CommunicationsUpsertTest, NewerRecordWithoutEnvelopeClearsTheSealedPair) {
  ASSERT_EQ(upsert(record(Kind::TemplateMessages, "3", "2024-05-01T00:00:00.000Z"), envelope(80)), 1u);
  EXPECT_EQ(test::int_at(db(), "SELECT secure_key_version FROM template_message_projections"), 1);
  // The newer record still holds its plaintext part but comes without an envelope. The old payload
  // must not survive beside the new columns, and payload and key version have to become NULL
  // together.
  ASSERT_EQ(upsert(record(Kind::TemplateMessages, "3", "2024-05-02T00:00:00.000Z")), 1u);
  EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM template_message_projections"
                               " WHERE secure_payload IS NULL AND secure_key_version IS NULL"),
            1);
}

TEST_F(CommunicationsUpsertTest, ScopeAndStrayEnvelopesAreRefusedWithNothingWritten) {
  const std::string longest(512, 'a');
  // Registers the longest account id and its shop first, so the accepted call below has an
  // existing scope to write into.
  test::run_sql(db(), "INSERT INTO accounts (id) VALUES (?1)", longest);
  test::run_sql(db(), "INSERT INTO account_shops (account_id, shop_id) VALUES (?1, ?2)", longest, kShop);
  EXPECT_EQ(upsert(record(Kind::Bots, "1", "2024-05-01T00:00:00.000Z", {{"driver", std::string("a")}}),
                   std::nullopt, 1, longest),
            1u);
  const auto refused = std::unexpected(SyncErrorCode::InvalidRequest);
  // 512 characters is the longest account id accepted, 513 the shortest one refused for its
  // length.
  EXPECT_EQ(upsert(record(Kind::Bots, "2", "2024-05-01T00:00:00.000Z"), std::nullopt, 1, std::string(513, 'a')),
            refused);
  EXPECT_EQ(upsert(record(Kind::Bots, "2", "2024-05-01T00:00:00.000Z"), std::nullopt, 1, ""), refused);
  // The explicit length 7 carries the NUL and the two characters after it into the call; without
  // it the view would stop at "acct".
  EXPECT_EQ(upsert(record(Kind::Bots, "2", "2024-05-01T00:00:00.000Z"), std::nullopt, 1,
                   std::string_view("acct\0-1", 7)),
            refused);

  CommunicationsRecord other_shop = record(Kind::Bots, "2", "2024-05-01T00:00:00.000Z");
  // The record now names another shop than the one passed to the call. The two must agree, or a
  // row could be filed under the wrong shop.
  other_shop.shop_id = std::string(test::kOtherShop);
  EXPECT_EQ(upsert(other_shop), refused);

  // No sensitive kind, or a record that never had a part.
  EXPECT_EQ(upsert(record(Kind::NotificationChannels, "2", "2024-05-01T00:00:00.000Z"), envelope(80)), refused);
  // Bots can have a sensitive part, but this record has none, so the envelope has nothing it could
  // belong to and is refused, just as for a kind without such parts.
  CommunicationsRecord partless = record(Kind::Bots, "2", "2024-05-01T00:00:00.000Z");
  partless.sensitive.reset();
  EXPECT_EQ(upsert(partless, envelope(80)), refused);

  EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM notification_channel_projections"), 0);
  // Only the row written under the 512-character account is left; none of the refused calls with
  // id 2 added anything.
  EXPECT_EQ(rows("bot_projections"), "1:2024-05-01T00:00:00.000Z");
  test::run_sql(db(), "DELETE FROM bot_projections");

  // A value outside its column's bounds reaches SQLite and fails there.
  EXPECT_EQ(upsert(record(Kind::MailService, "4", "2024-05-01T00:00:00.000Z", {{"port", std::int64_t{0}}})),
            std::unexpected(SyncErrorCode::Database));
}

// Each table with a further unique key: a record meeting a stored row of
// the same key under another id replaces it when not older, and is skipped
// (0 rows, no failure) when older.
TEST_F(CommunicationsUpsertTest, FurtherUniqueKeysLetARecreatedRecordReplaceItsOldRow) {
  // key holds the overrides that give two records of a kind the same unique key; everything else
  // comes from the defaults in record().
  struct Case {
    Kind kind;
    std::string_view table;
    std::vector<std::pair<std::string_view, ColumnValue>> key;
  };
  // An empty key list means that scope and default values already make the two records collide.
  // For daily statistics the connection has to be given, because rows with a NULL connection don't
  // collide.
  const std::vector<Case> cases{
      {Kind::MailTemplates, "mail_template_projections", {{"code", std::string("welcome")}}},
      {Kind::MailService, "mail_service_projections", {}},
      {Kind::SmsService, "sms_service_projections", {}},
      {Kind::NotificationChannels,
       "notification_channel_projections",
       {{"owner_user_id", std::string("500")}, {"channel", std::string("email")}}},
      {Kind::Bots, "bot_projections", {{"driver", std::string("telegram")}}},
      {Kind::ShopConnects, "shop_connect_projections", {{"connect_id", std::string("300")}}},
      {Kind::McpRequestDailyStats,
       "mcp_request_daily_stat_projections",
       {{"connection_id", std::string("8400")}, {"stat_date", std::string("2024-05-01")}}},
  };
  // Each case has its own table, whose state goes from id 1 (May 2) to id 2 (May 3), stays there
  // when id 1 returns with May 2, and ends as id 3 (May 3). Comparing the full row list shows that
  // the old row is gone and not merely joined by the new one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(upsert(record(c.kind, "1", "2024-05-02T00:00:00.000Z", c.key)), 1u);
    // Created again, later: the old row goes.
    EXPECT_EQ(upsert(record(c.kind, "2", "2024-05-03T00:00:00.000Z", c.key)), 1u);
    EXPECT_EQ(rows(c.table), "2:2024-05-03T00:00:00.000Z");
    // An older copy of the deleted one: skipped, the newer row stays.
    EXPECT_EQ(upsert(record(c.kind, "1", "2024-05-02T00:00:00.000Z", c.key)), 0u);
    EXPECT_EQ(rows(c.table), "2:2024-05-03T00:00:00.000Z");
    // The same time replaces, as the recency guard does.
    EXPECT_EQ(upsert(record(c.kind, "3", "2024-05-03T00:00:00.000Z", c.key)), 1u);
    EXPECT_EQ(rows(c.table), "3:2024-05-03T00:00:00.000Z");
  }
}

TEST_F(CommunicationsUpsertTest, ARecordTooOldForItsOwnRowRemovesNothing) {
  const auto driver = [](std::string_view name) {
    return std::vector<std::pair<std::string_view, ColumnValue>>{{"driver", std::string(name)}};
  };
  ASSERT_EQ(upsert(record(Kind::Bots, "1", "2024-05-01T00:00:00.000Z", driver("telegram"))), 1u);
  // The incoming copy of bot 2 is dated May 5: newer than bot 1 (May 1), whose driver it claims,
  // but older than its own row (May 9). Comparing it with bot 1 alone would delete that row for a
  // record that is then skipped, so the check against its own row has to prevent the removal as
  // well.
  ASSERT_EQ(upsert(record(Kind::Bots, "2", "2024-05-09T00:00:00.000Z", driver("discord"))), 1u);
  // Bot 2 moved to telegram long ago; its own row is newer, so bot 1 stays.
  EXPECT_EQ(upsert(record(Kind::Bots, "2", "2024-05-05T00:00:00.000Z", driver("telegram"))), 0u);
  EXPECT_EQ(rows("bot_projections"), "1:2024-05-01T00:00:00.000Z 2:2024-05-09T00:00:00.000Z");
}

TEST_F(CommunicationsUpsertTest, DailyStatisticsWithoutAConnectionAreNotLimited) {
  // SQLite treats NULLs in a unique index as distinct, so two rows of the same stat_date without a
  // connection can stand side by side.
  const std::vector<std::pair<std::string_view, ColumnValue>> no_connection{{"connection_id", std::monostate{}}};
  ASSERT_EQ(upsert(record(Kind::McpRequestDailyStats, "1", "2024-05-02T00:00:00.000Z", no_connection)), 1u);
  ASSERT_EQ(upsert(record(Kind::McpRequestDailyStats, "2", "2024-05-03T00:00:00.000Z", no_connection)), 1u);
  EXPECT_EQ(rows("mcp_request_daily_stat_projections"), "1:2024-05-02T00:00:00.000Z 2:2024-05-03T00:00:00.000Z");
}

TEST_F(CommunicationsUpsertTest, APageSumsItsRowsAndStopsAtTheFirstFailure) {
  // The second record is an older copy of the first and is skipped without failing the page, so
  // the sum is 1 + 0 + 1 = 2.
  std::vector<CommunicationsRecord> page{
      record(Kind::Bots, "1", "2024-05-02T00:00:00.000Z", {{"driver", std::string("a")}}),
      record(Kind::Bots, "1", "2024-05-01T00:00:00.000Z", {{"driver", std::string("a")}}),
      record(Kind::Bots, "2", "2024-05-02T00:00:00.000Z", {{"driver", std::string("b")}}),
  };
  // Envelopes match records by position, with an empty entry for a record that has none. Both
  // lists must have the same length: two envelopes for three records are refused.
  std::vector<std::optional<storage::SealedPayload>> envelopes(3);
  envelopes[2] = envelope(64);
  EXPECT_EQ(upsert_communications_projections(db(), kAccount, kShop, page, envelopes, 1), 2u);

  EXPECT_EQ(upsert_communications_projections(db(), kAccount, kShop, page,
                                              std::span(envelopes).first(2), 1),
            std::unexpected(SyncErrorCode::InvalidRequest));

  // The failing record sits in the middle, with bot 3 behind it. The absence of bot 3 afterwards
  // shows that nothing past the failure was written.
  page[1].shop_id = std::string(test::kOtherShop);
  page.push_back(record(Kind::Bots, "3", "2024-05-02T00:00:00.000Z", {{"driver", std::string("c")}}));
  // Keeps the two lists equally long, so that the refusal comes from the foreign shop and not from
  // the length check.
  envelopes.emplace_back();
  EXPECT_EQ(upsert_communications_projections(db(), kAccount, kShop, page, envelopes, 1),
            std::unexpected(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM bot_projections WHERE id = '3'"), 0);
}

// The page writer prunes the shop's request logs after a page of them, in
// the page's transaction, and counts the pruned rows on the run.
TEST_F(CommunicationsUpsertTest, RequestLogPagesPruneUnderTheShopsRetention) {
  // The run lists both resources because the test writes pages of each under the same run id.
  start_run("run-1", {"mcp-request-logs", "mcp-connections"});
  test::run_sql(db(), "UPDATE sync_preferences SET mcp_log_retention_hours = 0");
  // Wraps rows of one shop into a page as the page writer expects it. The context only points to
  // wire and views the shop, so both must stay alive until the write returns.
  const auto write = [&](std::string_view resource, std::string_view shop, std::vector<CommunicationsRow> rows) {
    sync::WireResource wire;
    wire.name = std::string(resource);
    wire.response_key = wire.name;
    sync::PageContext context;
    context.run_id = "run-1";
    context.account_id = kAccount;
    context.shop_id = shop;
    context.resource = &wire;
    // record() puts every row in kShop; the rows have to follow the page's shop, or the scope
    // check would refuse them before pruning is reached.
    for (CommunicationsRow& row : rows) row.record.shop_id = std::string(shop);
    sync::TypedPage page;
    page.rows = std::move(rows);
    sync::RejectionCounts warnings;
    return write_communications_page(db(), context, page, warnings);
  };
  const auto log = [](std::string id) {
    return CommunicationsRow{record(Kind::McpRequestLogs, std::move(id), "2024-05-01T00:00:00.000Z"), std::nullopt};
  };

  // Retention 0 keeps none: the page's own rows go again before the commit.
  EXPECT_EQ(write("mcp-request-logs", kShop, {log("1"), log("2")}), 2u);
  EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM mcp_request_log_projections"), 0);
  // Both rows still count as written, and the run separately counts the same two as deleted.
  EXPECT_EQ(run_text("records_deleted", "run-1"), "2");

  // Other resources prune nothing.
  EXPECT_EQ(write("mcp-connections", kShop,
                  {CommunicationsRow{record(Kind::McpConnections, "9", "2024-05-01T00:00:00.000Z"), std::nullopt}}),
            1u);
  EXPECT_EQ(run_text("records_deleted", "run-1"), "2");

  // Rows of another resource than the page's.
  EXPECT_EQ(write("mcp-connections", kShop, {log("3")}), std::unexpected(SyncErrorCode::InvalidRequest));

  // A shop without a readable preference cannot keep request logs.
  test::run_sql(db(), "DELETE FROM sync_preferences WHERE shop_id = ?1", test::kOtherShop);
  EXPECT_EQ(write("mcp-request-logs", test::kOtherShop, {log("4")}), std::unexpected(SyncErrorCode::Database));
}

// A request log written through the page writer is found by the search
// at once, under the folding of its new text when it changes, and the
// folding stored for it is the one the row's own text gets.
TEST_F(CommunicationsUpsertTest, RequestLogPagesAreSearchedByTheirFoldedTexts) {
  start_run("run-1", {"mcp-request-logs"});
  // With -1 the log stays although it is dated 2024; a retention that pruned it would leave the
  // search nothing to find.
  test::run_sql(db(), "UPDATE sync_preferences SET mcp_log_retention_hours = -1");
  // Each call writes id 1 again, so a second call updates the same row. Its time must not be
  // earlier than the stored one, or the recency guard would skip it.
  const auto write = [&](std::string updated_at, std::string agent_name) {
    sync::WireResource wire;
    wire.name = "mcp-request-logs";
    wire.response_key = wire.name;
    sync::PageContext context;
    context.run_id = "run-1";
    context.account_id = kAccount;
    context.shop_id = kShop;
    context.resource = &wire;
    sync::TypedPage page;
    page.rows = std::vector<CommunicationsRow>{CommunicationsRow{
        record(Kind::McpRequestLogs, "1", std::move(updated_at), {{"agent_name", std::move(agent_name)}}),
        std::nullopt}};
    sync::RejectionCounts warnings;
    return write_communications_page(db(), context, page, warnings);
  };
  // Returns the total as the text between the quotes in the answer; the searched marker is 9
  // characters long, hence the offset. A failed read gives "error" and a missing field "none", so
  // either shows up as a plain mismatch in the comparison.
  const auto total = [&](std::string search) {
    sync::LocalAiMcpRequest r;
    r.expected_account_id = std::string(kAccount);
    r.shop_id = std::string(kShop);
    r.section = "activity";
    r.search = std::move(search);
    auto answer = read_ai_mcp_workspace(db(), r, kAccount, kShop, AiMcpSection::Activity, time::now());
    if (!answer) return std::string("error");
    const auto at = answer->find("\"total\":\"");
    return at == std::string::npos ? std::string("none") : answer->substr(at + 9, answer->find('"', at + 9) - at - 9);
  };
  // Folds the row's own text again in SQL and compares it with the stored folding. The function
  // must be registered on this connection before the query can name it. Column order, separators
  // and the empty string for NULL have to match what the writer folds, and IS yields 0 or 1 even
  // if the stored text is NULL.
  const auto stored_is_the_rows_folding = [&] {
    EXPECT_TRUE(ensure_unicode_lower_function(db()));
    return test::int_at(db(),
                        "SELECT t.folded IS qv_unicode_lower(COALESCE(l.agent_name, '') || ' ' ||"
                        " COALESCE(l.agent_slug, '') || ' ' || COALESCE(l.tool_name, '') || ' ' ||"
                        " COALESCE(l.mcp_method, '') || ' ' || COALESCE(l.operation, '') || ' ' ||"
                        " COALESCE(l.risk, '')) FROM mcp_request_log_projections AS l"
                        " JOIN mcp_request_log_search_texts AS t ON t.text_id = l.search_text_id") == 1;
  };

  EXPECT_EQ(total("ärzte"), "0");
  ASSERT_EQ(write("2024-05-01T00:00:00.000Z", "Ärzte-Bot"), 1u);
  EXPECT_TRUE(stored_is_the_rows_folding());
  // The capitals match only if search and stored text are folded alike beyond ASCII; SQLite's
  // built-in lower() leaves Ä unchanged by default.
  EXPECT_EQ(total("ÄRZTE"), "1");
  // A later time lets the renamed log replace the stored one. The old name must then stop
  // matching, which shows that the folded text follows the row.
  ASSERT_EQ(write("2024-05-02T00:00:00.000Z", "\u0130zmir-Bot"), 1u);
  EXPECT_TRUE(stored_is_the_rows_folding());
  EXPECT_EQ(total("ärzte"), "0");
  EXPECT_EQ(total("\u0130ZMIR"), "1");
  EXPECT_EQ(total("izmir"), "0");  // İ lowers to i and a combining dot
}

}  // namespace
}  // namespace qv::communications
