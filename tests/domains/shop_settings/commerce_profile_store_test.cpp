// The commerce-profile store over a migrated account database: no recency
// guard, tombstones keep their rows, deleted records leave the tables
// without a deletion mark, the sealed pair judged by its header
// only, the scope checks that write nothing, the further unique keys across
// page sequences (recreated, recreated older, an old tombstone after, both
// in one page), the page steps through the domain seam, and the purge.

#include "domains/shop_settings/commerce_profile_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/resource_registry.h"
#include "domains/shop_settings/commerce_profile_pages.h"
#include "storage/forbidden_purge.h"
#include "storage/sealed_payload.h"
#include "support/database_helpers.h"
#include "support/sync_run_fixture.h"

namespace qv::shop_settings {
namespace {

using Kind = CommerceProfileKind;
using test::kAccount;
using test::kShop;
using test::text_at;

// All records share this hash, so a test that sees a row replaced also shows that an equal hash
// does not stop the write.
const std::string kHash(64, 'a');

// Builds a live record with the fewest fields its kind needs. The row type put into fields must
// match kind, since later helpers take it out with std::get, which throws on another type. Fixed
// values such as vat_id 9 and profile type about make two records of one kind compete for the same
// unique key unless a test changes them.
CommerceProfileRecord record(Kind kind, std::string id, std::string updated_at) {
  CommerceProfileRecord r;
  r.kind = kind;
  r.id = std::move(id);
  r.shop_id = std::string(kShop);
  switch (kind) {
    case Kind::TaxProfiles: r.fields = TaxProfileRow{.name = "n"}; break;
    case Kind::Vats: r.fields = VatOverrideRow{.vat_id = "9"}; break;
    case Kind::Bills: r.fields = BillRow{}; break;
    case Kind::BasketItemReturns: r.fields = BasketItemReturnRow{}; break;
    case Kind::LotteryOrders: r.fields = LotteryOrderRow{.lottery_id = "5"}; break;
    case Kind::ShopProfiles: r.fields = ShopProfileRow{.profile_type = "about"}; break;
    case Kind::ShopPreferences: r.fields = ShopPreferenceRow{}; break;
    case Kind::Faqs: r.fields = FaqRow{}; break;
  }
  r.remote_updated_at = std::move(updated_at);
  r.payload_hash = kHash;
  // The plaintext and the flag are set separately. The store tests turn them off one by one,
  // because the flag alone says whether a sealed part may be written beside the record.
  r.sensitive.emplace(std::string("plaintext"));
  r.has_sensitive_part = true;
  return r;
}

// Works on its own copy and sets only the mirror flag. For a table with a deletion mark the caller
// must also set deleted_at, as the bill case below does.
CommerceProfileRecord deleted(CommerceProfileRecord r) {
  r.deleted_in_mirror = true;
  return r;
}

// Envelope bytes with a consistent header for `total` bytes.
storage::SealedPayload envelope(std::size_t total, std::uint32_t key_version = 1) {
  // Header numbers are written highest byte first: key version in bytes 10 to 13, ciphertext
  // length in bytes 14 to 17. The length is the total less 42, so envelope(100) ends its header
  // with 0, 0, 0, 58. The rest is filler that no key could open, which is enough because the store
  // reads only the header.
  storage::SealedPayload bytes(total, 0x5A);
  // The explicit length 8 keeps the closing zero byte as part of the magic; without it the view
  // would end after seven characters.
  const std::string_view magic("QRVSEAL\0", 8);
  for (std::size_t i = 0; i < magic.size() && i < total; ++i) bytes[i] = static_cast<std::uint8_t>(magic[i]);
  // The header takes 18 bytes, so a shorter buffer is returned before the writes below could run
  // past its end.
  if (total < 18) return bytes;
  bytes[8] = 1;
  bytes[9] = 1;
  for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<std::uint8_t>(key_version >> (24 - 8 * i));
  // Totals from 18 to 41 give length 0, since the unsigned subtraction would otherwise wrap to a
  // huge number.
  const auto ciphertext = static_cast<std::uint32_t>(total >= 42 ? total - 42 : 0);
  for (int i = 0; i < 4; ++i) bytes[14 + i] = static_cast<std::uint8_t>(ciphertext >> (24 - 8 * i));
  return bytes;
}

// Wraps the store's one write function in two forms, page for records without a sealed part and
// sealed for one record with its envelope. Both return the number of changed rows or an error, and
// both add to the same left_out_ counts.
class CommerceProfileStoreTest : public test::SyncRunFixture {
 protected:
  // One page of records, none sealed.
  FieldResult<std::uint64_t> page(const std::vector<CommerceProfileRecord>& records,
                                  std::string_view account = kAccount) {
    std::vector<CommerceProfileWrite> writes;
    // Each write points at the caller's record and does not copy it, so the vector must stay
    // unchanged until the upsert returns.
    for (const CommerceProfileRecord& r : records) writes.push_back({&r, std::nullopt});
    return upsert_commerce_profile_records(db(), account, kShop, writes, left_out_);
  }
  FieldResult<std::uint64_t> sealed(const CommerceProfileRecord& r, const storage::SealedPayload& bytes,
                                    std::uint32_t key_version = 1) {
    // The sealed part is only a view of the bytes. The key version is passed beside the envelope,
    // so a test can make it disagree with the one in the header.
    const CommerceProfileWrite write{&r, CommerceProfileSealedPart{crypto::ByteView(bytes), key_version}};
    return upsert_commerce_profile_records(db(), kAccount, kShop, std::span(&write, 1), left_out_);
  }

  // "id:updated" of every row of `table`, by id.
  std::string rows(std::string_view table) {
    // SQLite counts from 1, so characters 9 and 10 of 2024-05-02T00:00:00.000Z are the day: row 2
    // reads as 2:02. The inner ORDER BY keeps the text the same whatever order the rows were
    // written in.
    return text_at(db(), "SELECT group_concat(id || ':' || substr(remote_updated_at, 9, 2), ' ') FROM (SELECT * FROM " +
                             std::string(table) + " ORDER BY id)")
        .value_or("<none>");
  }

  // What the writes above left out.
  sync::RejectionCounts left_out_;
};

// The type is part of the key a shop profile must hold alone, so two ids of the same type compete
// for one row. The day must have two digits, because it is pasted into the timestamp.
CommerceProfileRecord profile(std::string id, std::string day, std::string type = "about") {
  auto r = record(Kind::ShopProfiles, std::move(id), "2024-05-" + day + "T00:00:00.000Z");
  std::get<ShopProfileRow>(r.fields).profile_type = std::move(type);
  return r;
}
// Preferences have no field that tells them apart, so any two ids in one shop compete for the same
// row.
CommerceProfileRecord preference(std::string id, std::string day) {
  return record(Kind::ShopPreferences, std::move(id), "2024-05-" + day + "T00:00:00.000Z");
}
// The vat_id stays at the 9 that record() sets, so only profile_id decides whether two overrides
// share a key. No profile at all counts as one value of that key.
CommerceProfileRecord vat(std::string id, std::string day, std::optional<std::string> profile_id = std::nullopt) {
  auto r = record(Kind::Vats, std::move(id), "2024-05-" + day + "T00:00:00.000Z");
  std::get<VatOverrideRow>(r.fields).profile_id = std::move(profile_id);
  return r;
}

TEST_F(CommerceProfileStoreTest, EveryRecordReplacesItsRowAndTombstonesKeepTheirs) {
  ASSERT_EQ(page({record(Kind::TaxProfiles, "1", "2024-05-02T00:00:00.000Z")}), 1u);
  test::run_sql(db(), "UPDATE tax_profile_projections SET last_synced_at = '2000-01-01 00:00:00'");
  // Same id and hash but an earlier time. It still replaces the row and counts as one change, as
  // there is no recency guard for a record's own row.
  auto older = record(Kind::TaxProfiles, "1", "2024-05-01T00:00:00.000Z");
  std::get<TaxProfileRow>(older.fields).name = "older";
  EXPECT_EQ(page({older}), 1u);
  EXPECT_EQ(text_at(db(), "SELECT name || ' ' || remote_updated_at || ' ' || (last_synced_at > '2000')"
                          " FROM tax_profile_projections"),
            "older 2024-05-01T00:00:00.000Z 1");

  // Every optional column gets a value and both flags are true, so that the tombstone after it has
  // something to clear in each of them.
  auto live = record(Kind::Bills, "5", "2024-05-01T00:00:00.000Z");
  live.fields = BillRow{"3", "invoice", "physical", "paid", true, true};
  live.public_attributes_json = "{}";
  ASSERT_EQ(sealed(live, envelope(80)), 1u);
  auto tomb = record(Kind::Bills, "5", "2024-05-02T00:00:00.000Z");
  tomb.deleted_at = "2024-05-02T00:00:00.000Z";
  tomb.sensitive.reset();
  tomb.has_sensitive_part = false;
  ASSERT_EQ(page({tomb}), 1u);
  // COALESCE gives none only when all seven columns are NULL, so a single value left behind would
  // show up in the text. The two flags join to 00. What remains of the bill is its row and the
  // deletion time.
  EXPECT_EQ(text_at(db(), "SELECT deleted_at || '|' || COALESCE(order_id, bill_type, order_type, status,"
                          " public_attributes_json, secure_payload, secure_key_version, 'none') || '|' ||"
                          " has_payment || has_issued_order FROM bill_projections"),
            "2024-05-02T00:00:00.000Z|none|00");

  // Every table takes its columns in binding order.
  for (const CommerceProfileResource& resource : commerce_profile_resources()) {
    SCOPED_TRACE(resource.name);
    ASSERT_EQ(page({record(resource.kind, "77", "2024-05-03T00:00:00.000Z")}), 1u);
    // A hash found under payload_hash shows that the values line up with the columns; a list
    // shifted by one would put it elsewhere.
    EXPECT_EQ(text_at(db(), "SELECT payload_hash FROM " + std::string(resource.table) + " WHERE id = '77'"), kHash);
  }
}

// Tables without a deletion mark would list a deleted record as live: the
// record removes its row instead, and a deleted record never seen before
// writes nothing.
TEST_F(CommerceProfileStoreTest, DeletedRecordsLeaveTablesWithoutADeletionMark) {
  auto tax = [](std::string id, std::string day) {
    return record(Kind::TaxProfiles, std::move(id), "2024-05-" + day + "T00:00:00.000Z");
  };
  ASSERT_EQ(page({tax("1", "01"), tax("2", "02")}), 2u);
  // Removing row 1 is one change. Record 3 was never stored, so its deletion changes nothing and
  // adds nothing to the count.
  EXPECT_EQ(page({deleted(tax("1", "03")), deleted(tax("3", "03"))}), 1u);
  EXPECT_EQ(rows("tax_profile_projections"), "2:02");

  ASSERT_EQ(page({vat("1", "01"), vat("2", "02", "7")}), 2u);
  // The deletion goes by id: the override for profile 7 leaves and the one without a profile
  // stays.
  EXPECT_EQ(page({deleted(vat("2", "03", "7"))}), 1u);
  EXPECT_EQ(rows("vat_override_projections"), "1:01");

  // A table with a deletion mark keeps the row, marked.
  auto bill = record(Kind::Bills, "5", "2024-05-01T00:00:00.000Z");
  ASSERT_EQ(page({bill}), 1u);
  // Both the mirror flag and deleted_at are set here. Because bills have a deletion mark, the row
  // stays and takes the later day.
  auto tomb = deleted(record(Kind::Bills, "5", "2024-05-02T00:00:00.000Z"));
  tomb.deleted_at = "2024-05-02T00:00:00.000Z";
  tomb.sensitive.reset();
  tomb.has_sensitive_part = false;
  EXPECT_EQ(page({tomb}), 1u);
  EXPECT_EQ(rows("bill_projections"), "5:02");
}

TEST_F(CommerceProfileStoreTest, EnvelopesAreJudgedByTheirHeader) {
  struct Case {
    std::string_view name;
    storage::SealedPayload bytes;
    std::uint32_t key_version;
    bool accepted;
  };
  storage::SealedPayload bad_magic = envelope(100);
  bad_magic[0] = 'X';
  storage::SealedPayload bad_length = envelope(100);
  // Byte 17 is the lowest byte of the ciphertext length, 58 for this envelope. With 0 there the
  // header no longer agrees with the real size.
  bad_length[17] = 0;
  // At 58 bytes the header announces 16 bytes of ciphertext and passes; at 57 it announces 15 and
  // is refused. Key version 0 is refused even though header and argument agree, and version 1 in
  // the header does not pass as 2. None of this opens the payload.
  const std::vector<Case> cases{
      {"57 bytes", envelope(57), 1, false},
      {"58 bytes", envelope(58), 1, true},
      {"the largest", envelope(kMaxCommerceProfileEnvelopeBytes), 1, true},
      {"one byte more", envelope(kMaxCommerceProfileEnvelopeBytes + 1), 1, false},
      {"key version 0", envelope(100, 0), 0, false},
      {"inner version 1, given 2", envelope(100, 1), 2, false},
      {"magic", bad_magic, 1, false},
      {"ciphertext length", bad_length, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own id, so the row count of a refused case cannot be met by a row an
    // earlier case wrote.
    const std::string id = std::to_string(++n);
    const auto written = sealed(record(Kind::Faqs, id, "2024-05-01T00:00:00.000Z"), c.bytes, c.key_version);
    if (c.accepted) {
      EXPECT_EQ(written, 1u);
      EXPECT_EQ(test::int_at(db(), "SELECT length(secure_payload) FROM faq_projections WHERE id = ?1", id),
                static_cast<std::int64_t>(c.bytes.size()));
    } else {
      EXPECT_EQ(written, std::unexpected(SyncErrorCode::InvalidRequest));
      EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM faq_projections WHERE id = ?1", id), 0);
    }
  }
  // A live record without a sealed part clears the one stored.
  ASSERT_EQ(page({record(Kind::Faqs, "2", "2024-05-01T00:00:00.000Z")}), 1u);
  EXPECT_EQ(text_at(db(), "SELECT COALESCE(secure_payload, secure_key_version, 'none') FROM faq_projections"
                          " WHERE id = '2'"),
            "none");

  // Beside a tombstone or a record that never had a plaintext.
  auto tomb = record(Kind::Faqs, "20", "2024-05-01T00:00:00.000Z");
  tomb.deleted_at = "2024-05-01T00:00:00.000Z";
  EXPECT_EQ(sealed(tomb, envelope(80)), std::unexpected(SyncErrorCode::InvalidRequest));
  auto partless = record(Kind::Faqs, "21", "2024-05-01T00:00:00.000Z");
  // The plaintext from record() is still there; only the flag is off, and that is enough for the
  // refusal.
  partless.has_sensitive_part = false;
  EXPECT_EQ(sealed(partless, envelope(80)), std::unexpected(SyncErrorCode::InvalidRequest));
}

TEST_F(CommerceProfileStoreTest, ScopeIsCheckedBeforeAnythingIsWritten) {
  const auto refused = std::unexpected(SyncErrorCode::InvalidRequest);
  // The account must not be overlong, empty or start with a space, nor hold a zero byte. The
  // length 7 keeps the characters after the zero, which a plain literal would cut off.
  for (const std::string& account : {std::string(513, 'a'), std::string(), std::string(" acct-1"),
                                     std::string("acct\0-1", 7)}) {
    EXPECT_EQ(page({record(Kind::Faqs, "1", "2024-05-01T00:00:00.000Z")}, account), refused);
  }
  auto other = record(Kind::Faqs, "1", "2024-05-01T00:00:00.000Z");
  other.shop_id = std::string(test::kOtherShop);
  // A record from another shop is InvalidResponse, since the fault lies in the data received,
  // while a bad account above is InvalidRequest, a fault of the call.
  EXPECT_EQ(page({other}), std::unexpected(SyncErrorCode::InvalidResponse));
  // The first failure ends the page; the record before it was written in
  // the caller's transaction, the one after it was not attempted.
  EXPECT_EQ(page({record(Kind::Faqs, "2", "2024-05-01T00:00:00.000Z"), other,
                  record(Kind::Faqs, "3", "2024-05-01T00:00:00.000Z")}),
            std::unexpected(SyncErrorCode::InvalidResponse));
  // Row 2 shows that the store does not undo earlier writes of a failed page. A caller that wants
  // all or nothing must roll back its own transaction.
  EXPECT_EQ(rows("faq_projections"), "2:01");
  // A column CHECK fails the statement.
  auto huge = record(Kind::Faqs, "4", "2024-05-01T00:00:00.000Z");
  // The store passes this priority on and the table's own CHECK stops it, hence Database and not
  // one of the two Invalid codes.
  std::get<FaqRow>(huge.fields).priority = 1'000'000'001;
  EXPECT_EQ(page({huge}), std::unexpected(SyncErrorCode::Database));
}

// Pages in order, each a list of records; `want` the rows afterwards and
// the changed counts of the pages.
struct Sequence {
  std::string_view name;
  std::string_view table;
  std::vector<std::vector<CommerceProfileRecord>> pages;
  // One number per page. A record that takes over another's key counts as one change; the row it
  // pushes out is not counted as well.
  std::vector<std::uint64_t> changed;
  std::string_view want;
  std::uint64_t left_out = 0;  // records that lost their key, counted as warnings
};

TEST_F(CommerceProfileStoreTest, FurtherUniqueKeysAcrossPages) {
  // Against a stored row, a newer or equally old record takes the key, and an older one is skipped
  // and counted as left out. Within one page the later record wins whatever its time. In the last
  // case, page one stores 1 for profile 7 and 2 without a profile; record 3 then wants profile 7
  // but is older than 1, so page two changes 0 rows and leaves one out. A late deletion of a
  // displaced id finds no row and must not touch the one that took its place.
  const std::vector<Sequence> sequences{
      {"profile recreated newer", "shop_profile_projections", {{profile("1", "01")}, {profile("2", "02")}}, {1, 1},
       "2:02"},
      {"profile recreated older is skipped", "shop_profile_projections",
       {{profile("1", "02")}, {profile("2", "01")}}, {1, 0}, "1:02", 1},
      {"recreated at the same time", "shop_profile_projections", {{profile("1", "02")}, {profile("2", "02")}},
       {1, 1}, "2:02"},
      {"old tombstone after", "shop_profile_projections",
       {{profile("1", "01")}, {profile("2", "02")}, {deleted(profile("1", "03"))}}, {1, 1, 0}, "2:02"},
      {"both in one page, the later wins though older", "shop_profile_projections",
       {{profile("1", "03"), profile("2", "02")}}, {2}, "2:02"},
      {"another type is another key", "shop_profile_projections",
       {{profile("1", "01"), profile("2", "01", "terms")}}, {2}, "1:01 2:01"},
      {"a record keeps its own row when its key moves", "shop_profile_projections",
       {{profile("1", "01")}, {profile("1", "02", "terms"), profile("2", "01")}}, {1, 2}, "1:02 2:01"},
      {"preferences recreated newer", "shop_preference_projections",
       {{preference("1", "01")}, {preference("2", "02")}}, {1, 1}, "2:02"},
      {"preferences recreated older", "shop_preference_projections",
       {{preference("1", "02")}, {preference("2", "01")}}, {1, 0}, "1:02", 1},
      {"preferences: a deleted record in the page takes nothing", "shop_preference_projections",
       {{preference("1", "01"), preference("2", "02"), deleted(preference("1", "03"))}}, {2}, "2:02"},
      {"vat without profile recreated", "vat_override_projections", {{vat("1", "01")}, {vat("2", "02")}}, {1, 1},
       "2:02"},
      {"vat recreated older", "vat_override_projections", {{vat("1", "02")}, {vat("2", "01")}}, {1, 0}, "1:02", 1},
      {"vat with and without a profile", "vat_override_projections",
       {{vat("1", "02", "7"), vat("2", "01")}, {vat("3", "01", "7")}}, {2, 0}, "1:02 2:01", 1},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    // The sequences reuse the ids 1 and 2, so rows left by the one before would change the result.
    test::run_sql(db(), "DELETE FROM " + std::string(s.table));
    // The counts add up over calls. They are cleared per sequence and not per page, since left_out
    // covers all pages of a sequence.
    left_out_.clear();
    std::vector<std::uint64_t> changed;
    for (const auto& records : s.pages) {
      auto written = page(records);
      ASSERT_TRUE(written) << sync::sync_error_code_name(written.error());
      changed.push_back(*written);
    }
    EXPECT_EQ(changed, s.changed);
    EXPECT_EQ(rows(s.table), s.want);
    // With nothing left out the map must be empty; an entry with the count 0 would not compare
    // equal.
    const sync::RejectionCounts want_left_out =
        s.left_out == 0 ? sync::RejectionCounts{} : sync::RejectionCounts{{"sync_invalid_server_response", s.left_out}};
    EXPECT_EQ(left_out_, want_left_out);
  }
}

TEST_F(CommerceProfileStoreTest, PageStepsSealAndWriteThroughTheSeam) {
  sync::DomainRegistry registry;
  ASSERT_TRUE(register_commerce_profile_pages(registry));
  // The steps are reached by resource name through the registry, in the order parse, seal,
  // project, and each works on the same typed page the one before it left.
  const sync::ResourceHandlers* handlers = registry.find("faqs");
  ASSERT_NE(handlers, nullptr);
  // The second question has no user_id. It is rejected and counted by itself, so the page still
  // parses and only the first record yields a marker.
  auto records = json::parse(
      R"([{"id":1,"shop_id":1001,"updated_at":"2024-05-01T00:00:00Z","user_id":1,"question":"q?","priority":3},)"
      R"({"id":2,"shop_id":1001,"updated_at":"2024-05-01T00:00:00Z","question":"no user"}])");
  ASSERT_TRUE(records);
  sync::PageParseContext parse_context{.resource = "faqs", .shop_id = kShop};
  auto typed = handlers->parse(records->as_array(), parse_context);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->rejections.at("sync_invalid_server_response"), 1u);
  ASSERT_EQ(typed->markers.size(), 1u);

  // Without a key the plaintext is dropped and nothing is counted.
  sync::WireResource faqs;
  faqs.name = "faqs";
  sync::PageContext context{.account_id = kAccount, .shop_id = kShop, .resource = &faqs};
  sync::RejectionCounts warnings;
  ASSERT_TRUE(handlers->seal(context, *typed, warnings));
  EXPECT_TRUE(warnings.empty());
  // Sealing removes the plaintext from the typed page itself, so the project step that follows has
  // none to write.
  EXPECT_FALSE(typed->rows_as<CommerceProfileRow>()->front().record.sensitive);
  auto changed = handlers->project(db(), context, *typed, warnings);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1u);
  // The priority is a plain column and is stored without a key; only the sealed part is missing.
  EXPECT_EQ(text_at(db(), "SELECT priority || ' ' || COALESCE(secure_payload, 'NULL') FROM faq_projections"),
            "3 NULL");

  // Rows of another kind are refused.
  faqs.name = "bills";
  EXPECT_EQ(handlers->project(db(), context, *typed, warnings), std::unexpected(SyncErrorCode::InvalidRequest));
}

TEST_F(CommerceProfileStoreTest, PurgeEmptiesOneTableForTheShop) {
  for (const CommerceProfileResource& resource : commerce_profile_resources()) {
    ASSERT_EQ(page({record(resource.kind, "1", "2024-05-01T00:00:00.000Z")}), 1u);
    auto tomb = record(resource.kind, "2", "2024-05-01T00:00:00.000Z");
    if (resource.tombstones) tomb.deleted_at = "2024-05-01T00:00:00.000Z";
    // The second record needs a key of its own here and for the vats below, or it would push out
    // or lose to the first one and the table would hold one row instead of two.
    if (resource.kind == Kind::ShopProfiles) std::get<ShopProfileRow>(tomb.fields).profile_type = "terms";
    if (resource.kind == Kind::Vats) std::get<VatOverrideRow>(tomb.fields).vat_id = "10";
    // A shop can hold only one preferences row, so a second record is not written and the expected
    // count below is 1.
    if (resource.kind != Kind::ShopPreferences) { ASSERT_EQ(page({tomb}), 1u); }
  }
  ASSERT_TRUE(purge_commerce_profile_resource(db(), kAccount, kShop, "faqs"));
  for (const CommerceProfileResource& resource : commerce_profile_resources()) {
    SCOPED_TRACE(resource.name);
    // Only faqs is emptied. Every other table keeps both rows, including tombstones, and
    // preferences its single one.
    const std::int64_t want = resource.kind == Kind::Faqs ? 0 : (resource.kind == Kind::ShopPreferences ? 1 : 2);
    EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM " + std::string(resource.table)), want);
  }
  // A name the store does not accept is an error and not a purge of nothing, so a misspelt
  // resource cannot pass as done.
  EXPECT_EQ(purge_commerce_profile_resource(db(), kAccount, kShop, "shop-profile"),
            std::unexpected(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(purge_commerce_profile_resource(db(), " acct-1", kShop, "bills"),
            std::unexpected(SyncErrorCode::InvalidRequest));

  // The forbidden purge of the sync run clears the table named here.
  for (const CommerceProfileResource& resource : commerce_profile_resources()) {
    SCOPED_TRACE(resource.name);
    // The sync registry and the store each name a table for the resource. The two must agree,
    // because the purge below finds its table by the resource name alone.
    const sync::ResourceSpec* spec = sync::find_resource_spec(resource.name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->family, sync::PurgeFamily::CommerceProfile);
    EXPECT_EQ(spec->tables, resource.table);
    // Also runs for faqs, which is already empty by now: purging a table without rows still
    // succeeds.
    ASSERT_TRUE(storage::purge_forbidden_resource(db(), kAccount, kShop, resource.name));
    EXPECT_EQ(test::int_at(db(), "SELECT COUNT(*) FROM " + std::string(resource.table)), 0);
  }
}

}  // namespace
}  // namespace qv::shop_settings
