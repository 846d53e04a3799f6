// Order detail snapshots written into a real account database in a private
// folder, for an account signed in through an in-memory credential store
// with its payload key in another: the sealed answer and its readable
// columns, the rule that keeps a newer stored answer, the card columns a
// read without a card keeps, and what is refused before anything is written.

#include "api/order_snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "support/database_helpers.h"
#include "support/signed_in_account.h"
#include "core/crypto.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "session/registries.h"

namespace qv::api {
namespace {

using namespace std::chrono_literals;
using sync::SyncErrorCode;
using test::int_at;
using test::run_sql;
using test::text_at;

// These ids are text because the SQL binds, the seal context and the scope key take them as text.
// The fixture signs in kAccount and links it to kShop, and column() and opened_payload() look rows
// up under this pair, so a test that changes either one must also change how it reads back.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOrder = "9001";

using test::parsed;

// A detail read's answer for the order: its update time (none: no member),
// a card or not, and the cardholder's name that must stay sealed.
json::Value answer_of(std::optional<std::string_view> updated_at, bool with_card = true,
                      std::string_view order = kOrder) {
  // The order id goes in without quotes, so it becomes a JSON number, while shop_id is a JSON
  // text. It must therefore be a valid JSON number: an id such as "0900" cannot be built here, and
  // the test that refuses it passes an answer for the default order instead.
  std::string text = R"({"basket": {"id": )" + std::string(order) + R"(, "shop_id": "77")";
  // With no time the member is left out altogether, not written as null. The text is pasted in
  // unescaped, which lets a test pass a value such as "yesterday" but not one with a quote in it.
  if (updated_at) text += R"(, "updated_at": ")" + std::string(*updated_at) + "\"";
  text += R"(, "payment": {"method": "card", "holder": "Jane Buyer")";
  // Without a card the payment still has its method and holder, so payment_method can be filled
  // while the card columns have no new source.
  if (with_card) {
    text += R"(, "card": {"brand": "Visa", "card_no": "**** 4242", "country": "us", "bank": "Bank",
                          "network": "visa", "blockchain": false})";
  }
  text += "}}}";
  return parsed(text);
}

// A settlement summary paying `payment` USD, with a gift card total unless
// told otherwise.
json::Value summary_of(std::string_view payment, bool complete = true, bool with_gift_card = true) {
  // Amounts are JSON texts and several end in a zero, so that the stored decimals show the
  // trimming: 2.50 is read back as 2.5 and 0.10 as 0.1. The wallet is in EUR while the rest is in
  // USD, so a currency taken from the wrong part would show.
  std::string text = std::string(R"({"complete": )") + (complete ? "true" : "false") +
                     R"(, "payment": {"amount": ")" + std::string(payment) + R"(", "currency": "USD"})" +
                     R"(, "quorvane_fee": {"amount": "0.10", "currency": "USD"})" +
                     R"(, "customer_wallet": {"amount": "7", "currency": "EUR"})";
  if (with_gift_card) text += R"(, "gift_cards": {"amount": "2.50", "currency": "USD"})";
  return parsed(text + "}");
}

// The account signed in (its token never needs a refresh, and the origins
// are never contacted: the checks read only the stored accounts) with its
// payload key in another in-memory store.
class OrderSnapshotsTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  OrderSnapshotsTest() : SignedInAccount("snapshots-test-namespace") {}

  // A fatal assertion here makes GoogleTest skip the test body, so no test runs with a missing
  // folder or a null keyring_.
  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    keyring_ = test::memory_payload_keyring(config_.runtime_namespace, key_state_);
    ASSERT_TRUE(keyring_);
    sign_in({std::string(kAccount)}, std::string(kAccount));
  }

  // auth_ is inherited, and members of a derived class are destroyed before those of its base.
  // Without this reset it would outlive shared_, keyring_ and store_, which calls made through it
  // are handed.
  void TearDown() override { auth_.reset(); }

  // A second connection to the account's database, which starts as a copy
  // of the migrated template with the account linked to the shop.
  storage::Database& db() {
    // The first call places the database and links the shop, and later calls return the same
    // connection. A link that a test deletes therefore stays deleted when store() calls db()
    // again.
    if (!store_) {
      store_ = place_account_database(kAccount);
      // A function that returns a reference has nothing to give back on failure, and the fatal
      // assertions of GoogleTest need a void function, so the whole test program stops here.
      if (!store_) std::abort();
      test::link_account_shop(store_->database(), kAccount, kShop);
    }
    return store_->database();
  }

  // The defaults describe a write that should succeed: the signed-in account, its linked shop and
  // an empty stop token that can never ask for a stop. Each test then overrides just the argument
  // it is about.
  std::expected<void, SyncErrorCode> store(const json::Value& answer, const json::Value& summary,
                                           std::string_view order = kOrder, std::string_view shop = kShop,
                                           std::string_view account = kAccount, std::stop_token stop = {}) {
    db();  // the database exists before the first write
    // shared_ and keyring_ are the fixture's own objects, so after the call a test can count the
    // slots still in flight, hold the scope lock itself, or load the key that the write made.
    return store_order_detail_snapshot(*auth_, shared_, *keyring_, location_, account, shop, order, answer,
                                       summary, std::move(stop));
  }

  // One column of the order's row as text; none for NULL or no row.
  std::optional<std::string> column(std::string_view name, std::string_view order = kOrder) {
    // The name is pasted into the SQL because an expression cannot be bound. That also permits
    // "hex(payload_envelope)", but it means that only literals from the tests belong here. A
    // missing row and a NULL look the same, so a test expecting none should also check a column
    // that has a value.
    return text_at(db(),
                   "SELECT " + std::string(name) +
                       " FROM order_detail_snapshots WHERE account_id = ?1 AND shop_id = ?2 AND order_id = ?3",
                   kAccount, kShop, order);
  }

  // Counts rows under any account, shop or order, so a row written under the wrong id is noticed
  // too.
  std::int64_t snapshot_rows() { return int_at(db(), "SELECT COUNT(*) FROM order_detail_snapshots"); }

  // Two different absences are told apart: a keyring that cannot be read fails the test through
  // EXPECT_TRUE, while a readable keyring without a key gives a plain nullopt, which the refusal
  // tests expect.
  std::optional<storage::PayloadKey> payload_key() {
    auto key = storage::load_payload_key(*keyring_, kAccount);
    EXPECT_TRUE(key);
    return key ? std::move(*key) : std::nullopt;
  }

  // The stored envelope opened with the account's key for `record_key`;
  // none when it does not open.
  std::optional<std::string> opened_payload(std::string_view record_key = kOrder) {
    // The row read is that of kOrder whatever record_key says; record_key goes only into the seal
    // context. Passing "9002" thus tries the same envelope under another order's identity, which
    // must not open.
    auto key = payload_key();
    if (!key) return std::nullopt;
    auto stmt = db().prepare(
        "SELECT payload_envelope FROM order_detail_snapshots WHERE account_id = ?1 AND shop_id = ?2"
        " AND order_id = ?3");
    EXPECT_TRUE(stmt);
    // A failed step is turned into Done, so an error and a missing row both end as "nothing
    // opened".
    if (!stmt || stmt->bind_all(kAccount, kShop, kOrder).step().value_or(storage::StepResult::Done) !=
                     storage::StepResult::Row) {
      return std::nullopt;
    }
    // All parts of this context must equal those used when sealing, or the envelope does not open.
    // A change to the writer's context has to be repeated here.
    const storage::SealContext context{std::string(kAccount), std::string(kShop), "order-detail",
                                       std::string(record_key), 1};
    auto plain = storage::open_sealed_payload(*keyring_, *key, context, stmt->row().blob(0));
    if (!plain) return std::nullopt;
    // The text is copied because `plain` ends with this function.
    return std::string(plain->text());
  }

  // Every caller expects 0, so 99 makes the test fail when the count itself cannot be had, instead
  // of passing as if nothing were in flight.
  std::uint64_t slots_in_flight() { return shared_.operation_slots.in_flight_count(kAccount).value_or(99); }

  // Declared before keyring_, so it is initialized before SetUp hands it to the keyring and is
  // destroyed after it.
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
};

TEST_F(OrderSnapshotsTest, StoresTheSealedAnswerBesideItsSummary) {
  const json::Value answer = answer_of("2024-03-05T10:11:12.345Z");
  ASSERT_TRUE(store(answer, summary_of("12.50")));

  // The whole answer opens with the account's key, and only for this order.
  EXPECT_EQ(opened_payload(), json::write_canonical(answer));
  EXPECT_EQ(opened_payload("9002"), std::nullopt);
  EXPECT_EQ(column("payload_key_version"), "1");

  // Several values differ from the input on purpose: 12.50 is stored as 12.5, "us" as "US", and
  // the booleans true and false as 1 and 0. The update time already has milliseconds and comes
  // back unchanged.
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> expected = {
      {"customer_wallet_paid_decimal", "7"}, {"customer_wallet_currency", "EUR"},
      {"gift_card_paid_decimal", "2.5"},     {"gift_card_currency", "USD"},
      {"customer_payment_decimal", "12.5"},  {"customer_payment_currency", "USD"},
      {"quorvane_fee_decimal", "0.1"},       {"quorvane_fee_currency", "USD"},
      {"settlement_complete", "1"},          {"source_updated_at", "2024-03-05T10:11:12.345Z"},
      {"card_brand", "Visa"},                {"card_tail", "**** 4242"},
      {"card_country", "US"},                {"card_bank", "Bank"},
      {"card_network", "visa"},              {"card_blockchain", "0"},
      {"payment_method", "card"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(column(name), value) << name;
  // The fetch time comes from the clock, so only its presence can be checked.
  EXPECT_NE(column("fetched_at"), std::nullopt);
  // The cardholder exists only inside the envelope.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM order_detail_snapshots WHERE instr(payload_envelope, 'Jane') > 0"), 0);
  EXPECT_EQ(slots_in_flight(), 0u);
}

// The table fixes the rule: a stored answer is kept only when it has a time and the incoming one
// has an earlier time or none. Equal times replace. With 10:00:00 stored, 09:59:59.999 is one
// millisecond too early and leaves the row alone, though the call still succeeds.
TEST_F(OrderSnapshotsTest, ANewerStoredAnswerIsKept) {
  const struct {
    const char* name;
    std::optional<std::string_view> stored;
    std::optional<std::string_view> incoming;
    bool replaced;
  } cases[] = {
      {"equal time", "2024-03-05T10:00:00Z", "2024-03-05T10:00:00Z", true},
      {"later time", "2024-03-05T10:00:00Z", "2024-03-05T10:00:00.001Z", true},
      {"earlier time", "2024-03-05T10:00:00Z", "2024-03-05T09:59:59.999Z", false},
      {"no time incoming", "2024-03-05T10:00:00Z", std::nullopt, false},
      {"no time stored, earlier incoming", std::nullopt, "2001-01-01T00:00:00Z", true},
      {"no time on either", std::nullopt, std::nullopt, true},
  };
  int order = 9100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an order of its own, 9101 to 9106, so no case sees a row left by the one
    // before.
    const std::string id = std::to_string(++order);
    ASSERT_TRUE(store(answer_of(c.stored, true, id), summary_of("10"), id));
    const auto first_envelope = column("hex(payload_envelope)", id);
    const auto first_fetch = column("fetched_at", id);
    // Two writes can fall within the same clock reading, so comparing fetch times would prove
    // little. A marker word settles it: if "earlier" is still there after the second call, the row
    // was not written.
    run_sql(db(), "UPDATE order_detail_snapshots SET fetched_at = 'earlier' WHERE order_id = ?1", id);

    // The later read succeeds either way.
    ASSERT_TRUE(store(answer_of(c.incoming, true, id), summary_of("20", false, false), id));
    // The second summary changes the amount to 20, is incomplete and has no gift card total, so
    // every column checked below shows which of the two answers it came from.
    if (c.replaced) {
      EXPECT_NE(column("hex(payload_envelope)", id), first_envelope);
      EXPECT_EQ(column("customer_payment_decimal", id), "20");
      EXPECT_EQ(column("settlement_complete", id), "0");
      // Totals follow the newer answer, also where it has none.
      EXPECT_EQ(column("gift_card_paid_decimal", id), std::nullopt);
      EXPECT_EQ(column("gift_card_currency", id), std::nullopt);
      EXPECT_NE(column("fetched_at", id), "earlier");
    } else {
      // A refused replacement leaves the row whole: envelope, totals and fetch time all stay those
      // of the first answer, never a mix of both.
      EXPECT_EQ(column("hex(payload_envelope)", id), first_envelope);
      EXPECT_EQ(column("customer_payment_decimal", id), "10");
      EXPECT_EQ(column("gift_card_paid_decimal", id), "2.5");
      EXPECT_EQ(column("fetched_at", id), "earlier");
    }
    EXPECT_NE(first_fetch, std::nullopt);
  }
  // Six cases with two writes each leave six rows, so the second write updates the row in place.
  EXPECT_EQ(snapshot_rows(), 6);
}

TEST_F(OrderSnapshotsTest, AReadWithoutACardKeepsTheStoredCard) {
  ASSERT_TRUE(store(answer_of("2024-03-05T10:00:00Z"), summary_of("10")));
  ASSERT_TRUE(store(answer_of("2024-03-05T11:00:00Z", /*with_card=*/false), summary_of("20")));
  EXPECT_EQ(column("customer_payment_decimal"), "20");
  // A time given in whole seconds is stored with milliseconds, 11:00:00Z becoming 11:00:00.000Z.
  EXPECT_EQ(column("source_updated_at"), "2024-03-05T11:00:00.000Z");
  EXPECT_EQ(column("card_brand"), "Visa");
  EXPECT_EQ(column("card_tail"), "**** 4242");
  EXPECT_EQ(column("card_country"), "US");
  EXPECT_EQ(column("card_bank"), "Bank");
  EXPECT_EQ(column("card_network"), "visa");
  EXPECT_EQ(column("card_blockchain"), "0");
  EXPECT_EQ(column("payment_method"), "card");
  // The envelope holds exactly the newer answer, without a card, while the card columns still come
  // from the older one. The two may therefore disagree, and the columns cannot be rebuilt from the
  // envelope alone.
  EXPECT_EQ(opened_payload(), json::write_canonical(answer_of("2024-03-05T11:00:00Z", false)));

  // A card that is present replaces the stored one.
  json::Value other = answer_of("2024-03-05T12:00:00Z");
  // Each find() result is used unchecked, which holds because answer_of() adds the card by
  // default. The 12:00 time matters too: an answer earlier than the stored 11:00 would be dropped,
  // card and all.
  json::Object& card = other.as_object().find("basket")->as_object().find("payment")->as_object().find("card")->as_object();
  card.set("brand", json::Value("Mastercard"));
  card.set("blockchain", json::Value(true));
  ASSERT_TRUE(store(other, summary_of("20")));
  EXPECT_EQ(column("card_brand"), "Mastercard");
  EXPECT_EQ(column("card_blockchain"), "1");
}

TEST_F(OrderSnapshotsTest, ABadCurrencyWritesNothing) {
  ASSERT_TRUE(store(answer_of("2024-03-05T10:00:00Z"), summary_of("10")));
  const auto envelope = column("hex(payload_envelope)");
  // One fault at a time: lower case, nine letters, two letters, and a character that is no letter.
  // The answer is an hour newer than the stored one, so its age cannot be what stops the write.
  for (const std::string_view currency : {"usd", "USDOLLARS", "US", "U$D"}) {
    SCOPED_TRACE(currency);
    json::Value summary = summary_of("20");
    summary.as_object().find("payment")->as_object().set("currency", json::Value(currency));
    const auto done = store(answer_of("2024-03-05T11:00:00Z"), summary);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), SyncErrorCode::InvalidResponse);
    EXPECT_EQ(column("customer_payment_decimal"), "10");
    EXPECT_EQ(column("hex(payload_envelope)"), envelope);
  }
  EXPECT_EQ(slots_in_flight(), 0u);
}

// The write's own checks, for callers that did not build the summary through
// the settlement reader.
TEST_F(OrderSnapshotsTest, TheWriteChecksItsValuesBeforeTheDatabase) {
  SettlementSnapshot good;
  good.customer_payment = SettlementMoneyPart{"12.5", "USD"};
  // Filler bytes stand in for an envelope, since this call takes one already sealed and the test
  // never opens it.
  const storage::Bytes envelope(58, 0x5A);
  const auto with_payment = [&](std::string amount, std::string currency) {
    SettlementSnapshot s = good;
    s.customer_payment = SettlementMoneyPart{std::move(amount), std::move(currency)};
    return s;
  };
  // The error tells whose value was bad: an order id or key version gives InvalidRequest, a money
  // part gives InvalidResponse. Ids may have up to 128 digits. Amounts must already be trimmed, so
  // 12.50 is refused here although store() accepts it in a summary.
  const struct {
    const char* name;
    std::string order;
    SettlementSnapshot snapshot;
    std::uint32_t key_version;
    std::optional<SyncErrorCode> error;
  } cases[] = {
      {"good", "9001", good, 1, std::nullopt},
      {"128 digits", std::string(128, '1'), good, 1, std::nullopt},
      {"key version 0", "9001", good, 0, SyncErrorCode::InvalidRequest},
      {"129 digits", std::string(129, '1'), good, 1, SyncErrorCode::InvalidRequest},
      {"order not digits", "90a1", good, 1, SyncErrorCode::InvalidRequest},
      {"empty order", "", good, 1, SyncErrorCode::InvalidRequest},
      {"lower-case currency", "9001", with_payment("12.5", "usd"), 1, SyncErrorCode::InvalidResponse},
      {"currency of 9", "9001", with_payment("12.5", "USDOLLARS"), 1, SyncErrorCode::InvalidResponse},
      {"amount with a trailing zero", "9001", with_payment("12.50", "USD"), 1, SyncErrorCode::InvalidResponse},
      {"negative amount", "9001", with_payment("-1", "USD"), 1, SyncErrorCode::InvalidResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto done = insert_order_detail_snapshot(db(), kAccount, kShop, c.order, c.snapshot, envelope, c.key_version);
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), *c.error);
    } else {
      EXPECT_TRUE(done);
    }
    // Neither a success nor a refusal may leave a transaction open on the caller's connection.
    EXPECT_FALSE(db().in_transaction());
  }
  // The two accepted cases have different order ids, so each leaves its own row.
  EXPECT_EQ(snapshot_rows(), 2);
}

TEST_F(OrderSnapshotsTest, AShopNoLongerLinkedWritesNothing) {
  ASSERT_TRUE(store(answer_of("2024-03-05T10:00:00Z"), summary_of("10")));
  run_sql(db(), "DELETE FROM account_shops WHERE account_id = ?1 AND shop_id = ?2", kAccount, kShop);
  const auto done = store(answer_of("2024-03-05T11:00:00Z"), summary_of("20"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), SyncErrorCode::ShopNotAvailable);
  // Zero and not one: the snapshot stored while the shop was linked is gone as well, so it does
  // not outlive the link.
  EXPECT_EQ(snapshot_rows(), 0);
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(OrderSnapshotsTest, RefusalsBeforeTheStoreLeaveNoKeyAndNoRow) {
  // Each case spoils one argument and leaves the others good, so the code names the check that
  // refused it.
  const struct {
    const char* name;
    std::string_view account;
    std::string_view shop;
    std::string_view order;
    json::Value answer;
    SyncErrorCode code;
  } cases[] = {
      {"another account", "4343", kShop, kOrder, answer_of(std::nullopt), SyncErrorCode::AuthenticationChanged},
      {"bad shop", kAccount, "7 7", kOrder, answer_of(std::nullopt), SyncErrorCode::InvalidShopId},
      {"bad order", kAccount, kShop, "0900", answer_of(std::nullopt), SyncErrorCode::InvalidRequest},
      {"answer of another order", kAccount, kShop, kOrder, answer_of(std::nullopt, true, "9002"),
       SyncErrorCode::InvalidResponse},
      {"update time that does not read", kAccount, kShop, kOrder, answer_of("yesterday"),
       SyncErrorCode::InvalidResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto done = store(c.answer, summary_of("10"), c.order, c.shop, c.account);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.code);
  }
  // No key may exist after these refusals: a key is made only for a write that has passed its
  // checks.
  EXPECT_FALSE(payload_key().has_value());
  EXPECT_EQ(snapshot_rows(), 0);

  // Signing out comes last because it ends the session that the cases above depend on.
  sign_in({}, std::nullopt);
  EXPECT_EQ(store(answer_of(std::nullopt), summary_of("10")).error(), SyncErrorCode::NotAuthenticated);
  EXPECT_FALSE(payload_key().has_value());
}

TEST_F(OrderSnapshotsTest, NoKeyIsMadeOverSealedDataItCouldNotOpen) {
  // A snapshot left by a key that is gone.
  run_sql(db(),
          "INSERT INTO order_detail_snapshots (account_id, shop_id, order_id, payload_envelope,"
          " payload_key_version, settlement_complete) VALUES (?1, ?2, '9002', zeroblob(58), 1, 0)",
          kAccount, kShop);
  // The blocking row belongs to order 9002 while this write is for 9001, so any sealed row of the
  // account is enough to stop a new key. Making one would hide that the old data can no longer be
  // opened.
  const auto done = store(answer_of(std::nullopt), summary_of("10"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), SyncErrorCode::Configuration);
  EXPECT_FALSE(payload_key().has_value());
  EXPECT_EQ(snapshot_rows(), 1);

  // Without it the key is made once and used from then on.
  run_sql(db(), "DELETE FROM order_detail_snapshots");
  ASSERT_TRUE(store(answer_of(std::nullopt), summary_of("10")));
  const auto key = payload_key();
  ASSERT_TRUE(key);
  ASSERT_TRUE(store(answer_of(std::nullopt), summary_of("11")));
  // The same id and bytes after a second write show that the key was reused. A fresh key for each
  // write would leave earlier envelopes unreadable.
  EXPECT_EQ(payload_key()->id(), key->id());
  EXPECT_TRUE(std::ranges::equal(payload_key()->bytes(), key->bytes()));
  EXPECT_EQ(opened_payload(), json::write_canonical(answer_of(std::nullopt)));
}

TEST_F(OrderSnapshotsTest, WaitsForAShopRewriteButNotForReaders) {
  db();
  const sync::ScopeKey scope{std::string(kAccount), std::string(kShop)};
  {
    // Finishing while this lock is held shows that store() does not ask for the scope exclusively.
    // The block must end before the next one, or the exclusive lock would wait for this thread's
    // own shared lock.
    auto reader = shared_.scope_locks.lock(scope, FairRwLock::Mode::Shared);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(store(answer_of(std::nullopt), summary_of("10")));
  }
  {
    auto rewrite = shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive);
    ASSERT_TRUE(rewrite);
    std::stop_source give_up;
    // This thread holds the exclusive lock while it calls store(), so nothing but the stop request
    // can end the wait. A store() that ignored the lock would succeed and fail the assertion
    // below. The jthread joins when the block ends, before give_up is destroyed.
    std::jthread canceller([&give_up] {
      std::this_thread::sleep_for(50ms);
      give_up.request_stop();
    });
    const auto done = store(answer_of(std::nullopt), summary_of("20"), kOrder, kShop, kAccount, give_up.get_token());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), SyncErrorCode::Cancelled);
  }
  EXPECT_EQ(column("customer_payment_decimal"), "10");
  EXPECT_EQ(slots_in_flight(), 0u);
}

}  // namespace
}  // namespace qv::api
