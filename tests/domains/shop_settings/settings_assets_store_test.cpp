// The settings-assets cache store: which requests are admitted, the query
// key (against Python's hashlib), the page checks, sealing and loading, and
// the generation rules of claims, commits, refusals and the sync engine's
// purge.

#include "domains/shop_settings/settings_assets_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "freed_text_watch.h"
#include "storage/forbidden_purge.h"
#include "support/json_reading.h"
#include "support/scoped_store.h"
#include "support/signed_in_account.h"

namespace qv::shop_settings {
namespace {

using sync::SettingsAssetsKind;
using sync::SyncErrorCode;
using test::parsed;

// Exercises the settings-assets store from request to stored page: a request becomes a query key,
// a page is checked, sealed under the account's payload key, committed at a claimed generation and
// loaded again. Free helpers build requests, pages and catalogues that pass the checks, and cases
// then bend one part of them. StoreFixture owns a database and a keyring and chains the store
// calls. A claim has to come before a commit, because the commit names the generation the claim
// returned. Outcomes are compared as short texts, an error name or a line of generation, refusal
// and page counts.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr auto kVerifications = SettingsAssetsKind::Verifications;
constexpr auto kFonts = SettingsAssetsKind::Fonts;

// The defaults are admitted for both kinds. Fonts refuse a limit of 25, an offset of 1 or a search
// of "a", so font cases stay with request() unless they want a refusal.
sync::SettingsAssetsRequest request(std::uint32_t limit = 20, std::uint32_t offset = 0, std::string search = {}) {
  sync::SettingsAssetsRequest r;
  r.expected_account_id = std::string(kAccount);
  r.shop_id = std::string(kShop);
  r.limit = limit;
  r.offset = offset;
  r.search = std::move(search);
  return r;
}

// Reads no more than success or the error, so it also takes results that carry no value. "ok" does
// not tell whether an optional inside the result is filled: a load that finds no row is "ok" too.
template <class T>
std::string code_of(const std::expected<T, SyncErrorCode>& result) {
  return result ? "ok" : std::string(sync::sync_error_code_name(result.error()));
}

// One verification page in its normalized form.
json::Value verification_page(std::uint32_t limit, std::uint32_t offset, std::string_view search,
                              std::string_view item_id = "11", std::string_view shop = kShop) {
  // Members left out here, such as domain and createdAt, come back as null in the page a load
  // returns.
  json::Object item;
  item.set("id", std::string(item_id));
  item.set("shopId", std::string(shop));
  item.set("file", "apple-developer-merchantid-domain-association");
  json::Object page;
  page.set("items", json::Array{json::Value(std::move(item))});
  // Makes the single item the last one of the whole list: offset 0 gives total 1, offset 20 gives
  // total 21. Widening before the addition keeps it out of 32-bit arithmetic.
  page.set("total", std::uint64_t{offset} + 1);
  page.set("limit", std::uint64_t{limit});
  page.set("offset", std::uint64_t{offset});
  page.set("search", std::string(search));
  return json::Value(std::move(page));
}

TEST(SettingsAssetsRequests, AdmitsWithinTheBounds) {
  struct Case {
    std::string_view label;
    sync::SettingsAssetsRequest request;
    SettingsAssetsKind kind;
    bool admitted;
  };
  // 256 characters of four bytes each, 1024 bytes in all. This search is admitted while 257
  // one-byte letters are refused, which shows that the limit counts characters and not bytes.
  const std::string four_byte_256 = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += "\xF0\x9F\x98\x80";
    return s;
  }();
  // Both sides of each numeric bound are listed: limits 200 and 201, offsets 1000000 and 1000001.
  // U+0085 is a control character written as two bytes, so a check of single ASCII control bytes
  // would miss it. The byte FF occurs in no valid UTF-8 text.
  const Case cases[] = {
      {"defaults", request(), kVerifications, true},
      {"limit 0", request(0), kVerifications, false},
      {"limit 200", request(200), kVerifications, true},
      {"limit 201", request(201), kVerifications, false},
      {"offset 1000000", request(20, 1000000), kVerifications, true},
      {"offset 1000001", request(20, 1000001), kVerifications, false},
      {"search of 256 four-byte characters", request(20, 0, four_byte_256), kVerifications, true},
      {"search of 257 characters", request(20, 0, std::string(257, 'a')), kVerifications, false},
      {"search with a tab", request(20, 0, "a\tb"), kVerifications, false},
      {"search with U+0085", request(20, 0, "a\xC2\x85"), kVerifications, false},
      {"search not UTF-8", request(20, 0, "a\xFF"), kVerifications, false},
      {"font defaults", request(), kFonts, true},
      {"font limit 25", request(25), kFonts, false},
      {"font offset 1", request(20, 1), kFonts, false},
      {"font search", request(20, 0, "a"), kFonts, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_settings_assets_request(c.request, c.kind).has_value(), c.admitted) << c.label;
    // The key function has to refuse the same requests as the check, so that no row can be filed
    // under a request that is out of bounds.
    EXPECT_EQ(settings_assets_query_key(c.request, c.kind).has_value(), c.admitted) << c.label;
  }
}

// What Python's hashlib makes of json.dumps([kind, limit, offset, search])
// written compactly with raw UTF-8, one line per input.
std::vector<std::string> python_query_keys(const std::string& json_list) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's input.
  const auto path = std::filesystem::temp_directory_path() /
                    ("settings-assets-keys-" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary, destroyed at the end of this statement. The text is therefore
  // flushed and the file closed before Python opens it.
  std::ofstream(path, std::ios::binary) << json_list;
  // The searches travel in the file and not on the command line, so their quotes and backslashes
  // never meet the shell. ensure_ascii=False keeps raw UTF-8 and the separators drop the spaces;
  // either difference would change the hashed bytes.
  const std::string command =
      "python3 -c 'import hashlib,json,sys\n"
      "for q in json.load(open(sys.argv[1],encoding=\"utf-8\")):\n"
      "  print(hashlib.sha256(json.dumps(q,ensure_ascii=False,separators=(\",\",\":\")).encode()).hexdigest())' '" +
      path.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // fread adds no terminator, so exactly the n bytes read are appended. A count of 0 ends the
    // loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // A non-zero status means that the shell or Python failed. If the pipe never opens, the output
    // stays empty and the caller's comparison fails for want of lines.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  std::filesystem::remove(path);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(SettingsAssetsQueryKey, MatchesPythonHashlib) {
  struct Case {
    SettingsAssetsKind kind;
    sync::SettingsAssetsRequest request;
  };
  // The first two cases differ in the kind alone. The later ones bring in what JSON must escape, a
  // quote and a backslash, and what it must leave raw, two-byte and four-byte UTF-8.
  const Case cases[] = {
      {kVerifications, request()},
      {kFonts, request()},
      {kVerifications, request(200, 1000000, "abc")},
      {kVerifications, request(20, 0, "ABC")},
      {kVerifications, request(20, 0, R"(say "hi" \ bye)")},
      {kVerifications, request(20, 0, "caf\xC3\xA9 \xF0\x9F\x98\x80")},
  };
  json::Array inputs;
  std::vector<std::string> ours;
  for (const Case& c : cases) {
    // The order kind, limit, offset, search is part of the hashed text, so a swap here would give
    // other keys for all the cases.
    inputs.push_back(json::Value(json::Array{json::Value(sync::settings_assets_kind_text(c.kind)),
                                             json::Value(c.request.limit), json::Value(c.request.offset),
                                             json::Value(c.request.search)}));
    const auto key = settings_assets_query_key(c.request, c.kind);
    ASSERT_TRUE(key.has_value());
    // A SHA-256 digest has 32 bytes, which is 64 hexadecimal digits.
    EXPECT_EQ(key->size(), 64u);
    ours.push_back(*key);
  }
  // Both lists follow the order of the cases, so this compares key by key and also fails when the
  // counts differ.
  EXPECT_EQ(ours, python_query_keys(json::write_canonical(json::Value(std::move(inputs)))));
  // The kind and the letter case each make another key.
  EXPECT_NE(ours[0], ours[1]);
  EXPECT_NE(ours[2], ours[3]);
}

TEST(SettingsAssetsPageCheck, RefusesWhatDoesNotAnswerTheRequest) {
  struct Case {
    std::string_view label;
    json::Value page;
    std::uint32_t limit;  // asked for, with offset 0
    std::string_view search;
    bool passes;
  };
  // Builds items with the ids "1" to "count" by taking the one item out of a page made for each
  // id, so no two items share an id.
  const auto items_of = [](int count) {
    json::Array items;
    for (int i = 1; i <= count; ++i) {
      // The item is copied into the array before the temporary page it belongs to is destroyed at
      // the end of the statement.
      items.push_back(verification_page(20, 0, "", std::to_string(i)).find("items")->as_array()[0]);
    }
    return items;
  };
  // Takes the page by value and changes that copy, so the shared page below stays as it is for the
  // other cases. Calls can be nested to replace two members.
  const auto with = [](json::Value page, std::string_view name, json::Value value) {
    page.as_object().set(name, std::move(value));
    return page;
  };
  const json::Value asked = verification_page(20, 0, "abc");
  // The limit, offset and search a page echoes must equal those asked for. The 21 items come with
  // a total of 21, so the refusal is due to the count exceeding the limit and not to a total that
  // is too small. An empty page passes although its total is 1. The total may reach 2^53 - 1, the
  // end of the range in which a double holds every integer exactly.
  const Case cases[] = {
      {"as asked", asked, 20, "abc", true},
      {"limit 20 echoed when 25 was asked", asked, 25, "abc", false},
      {"search in another case", verification_page(20, 0, "ABC"), 20, "abc", false},
      {"another offset", verification_page(20, 20, "abc"), 20, "abc", false},
      {"21 items", with(with(asked, "items", items_of(21)), "total", 21), 20, "abc", false},
      {"20 items", with(with(asked, "items", items_of(20)), "total", 20), 20, "abc", true},
      {"no items", with(asked, "items", json::Array{}), 20, "abc", true},
      {"total 2^53 - 1", with(asked, "total", *json::Value::number("9007199254740991")), 20, "abc", true},
      {"total 2^53", with(asked, "total", *json::Value::number("9007199254740992")), 20, "abc", false},
      {"id of 18 digits", verification_page(20, 0, "abc", "123456789012345678"), 20, "abc", true},
      {"id of 19 digits", verification_page(20, 0, "abc", "1234567890123456789"), 20, "abc", false},
      {"id with a leading zero", verification_page(20, 0, "abc", "011"), 20, "abc", false},
      {"empty id", verification_page(20, 0, "abc", ""), 20, "abc", false},
      {"id with a leading space", verification_page(20, 0, "abc", " 11"), 20, "abc", false},
      {"another shop's item", verification_page(20, 0, "abc", "11", "78"), 20, "abc", false},
      {"limit as text", with(asked, "limit", "20"), 20, "abc", false},
  };
  for (const Case& c : cases) {
    // The offset asked for is 0 in all cases, so the page that echoes offset 20 is refused for
    // that alone.
    const auto normalized = normalize_settings_assets_page(kVerifications, c.page, c.limit, 0, c.search, kShop);
    EXPECT_EQ(normalized.has_value(), c.passes) << c.label;
  }
}

// Builds a catalogue of shop 77 with font ids counted from 1, every font carrying the same number
// of identical faces. The size comes in as text so that values around 2^53 enter the JSON with
// their exact digits.
json::Value catalogue(std::size_t fonts, std::size_t faces, std::string_view max_file_size = "5") {
  json::Array face_list;
  for (std::size_t i = 0; i < faces; ++i) {
    face_list.push_back(parsed(R"({"weight":400,"style":"normal","sources":[]})"));
  }
  json::Array font_list;
  for (std::size_t i = 0; i < fonts; ++i) {
    json::Object font = test::parsed_object(
        R"({"shopId":"77","name":"A","family":"qv-font-a","fallback":"serif","faces":[]})");
    font.set("id", std::to_string(i + 1));
    // Each font receives its own copy of the list, which stays whole for the next round.
    font.set("faces", face_list);
    font_list.push_back(json::Value(std::move(font)));
  }
  json::Object quota = test::parsed_object(R"({"limit":10,"used":1,"remaining":9,"canAdd":true})");
  quota.set("maxFileSize", *json::Value::number(max_file_size));
  json::Object out;
  out.set("fonts", std::move(font_list));
  out.set("quota", std::move(quota));
  return json::Value(std::move(out));
}

TEST(SettingsAssetsPageCheck, CataloguesAreBounded) {
  struct Case {
    std::string_view label;
    json::Value value;
    bool passes;
  };
  // One quantity at a time goes past its bound: 1001 fonts have no faces at all, and 19 faces sit
  // in a single font. The file size has the same upper end as a page's total, 2^53 - 1.
  const Case cases[] = {
      {"1000 fonts", catalogue(1000, 0), true},
      {"1001 fonts", catalogue(1001, 0), false},
      {"18 faces", catalogue(1, 18), true},
      {"19 faces", catalogue(1, 19), false},
      {"max file size 2^53 - 1", catalogue(1, 1, "9007199254740991"), true},
      {"max file size 2^53", catalogue(1, 1, "9007199254740992"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_settings_assets_page(kFonts, c.value, 20, 0, "", kShop).has_value(), c.passes) << c.label;
  }
  // The catalogue passes as built; after one font is moved to shop 78 the whole catalogue is
  // refused, and the font is not merely dropped.
  json::Value foreign = catalogue(1, 1);
  foreign.as_object().find("fonts")->as_array()[0].as_object().set("shopId", "78");
  EXPECT_FALSE(normalize_settings_assets_page(kFonts, foreign, 20, 0, "", kShop));
}

// A migrated account database with the shop linked and the account's key.
class StoreFixture {
 public:
  // A constructor cannot use fatal assertions, so failures are recorded and the setup stops early.
  // In that case keyring_ stays null, which is what SetUp of the test class looks for.
  StoreFixture() {
    EXPECT_TRUE(store_.ok());
    if (!store_.ok()) return;
    store_.link_shop(kAccount, kShop);
    keyring_ = test::memory_payload_keyring("settings-assets-store-test", key_state_);
    EXPECT_NE(keyring_, nullptr);
    if (keyring_) { EXPECT_TRUE(storage::create_payload_key(*keyring_, kAccount)); }
  }

  storage::Database& db() { return store_.db(); }

  // Loads the key afresh on each call and moves it out, so the caller owns it. The result has two
  // layers: the outer one tells whether the read worked, the inner one whether the account has a
  // key.
  storage::PayloadKey key() {
    auto loaded = storage::load_payload_key(*keyring_, kAccount);
    EXPECT_TRUE(loaded && *loaded);
    return std::move(**loaded);
  }

  // Seals and commits the verification page of `r` at `generation`.
  std::expected<void, SyncErrorCode> commit(std::int64_t generation, const sync::SettingsAssetsRequest& r,
                                            std::string_view fetched_at = "2025-03-01T08:15:00.000Z",
                                            SettingsAssetsKind kind = kVerifications) {
    // Dereferenced without a check, so the request must be one that is admitted for the kind; for
    // fonts that means request() with its defaults.
    const std::string query_key = *settings_assets_query_key(r, kind);
    // A font page is a fixed catalogue that takes nothing from the request. A verification page
    // repeats the request's limit, offset and search, as a later load of the same request expects.
    const json::Value page = kind == kFonts ? *normalize_settings_assets_page(kFonts, catalogue(1, 1), 20, 0, "", kShop)
                                            : verification_page(r.limit, r.offset, r.search);
    // The account, shop, kind and query key given here must be those of the commit below, or the
    // stored row could not be opened for its request.
    auto envelope = seal_settings_assets_page(*keyring_, key(), kAccount, kShop, kind, query_key, page);
    EXPECT_TRUE(envelope);
    return commit_settings_assets_page(db(), kAccount, kShop, kind, generation, query_key, *envelope, fetched_at);
  }

  // Generations count per kind from 1, so six claims of verifications leave that kind at 6 and
  // fonts untouched. A failed claim marks the test as failed and answers -1.
  std::int64_t claim(SettingsAssetsKind kind = kVerifications) {
    auto claimed = claim_settings_assets_generation(db(), kAccount, kShop, kind);
    EXPECT_TRUE(claimed);
    return claimed.value_or(-1);
  }

  // "generation/denied/last_success/verification pages/font pages".
  std::string state(SettingsAssetsKind kind = kVerifications) {
    const std::string kind_text(sync::settings_assets_kind_text(kind));
    // There is no row until the kind is first claimed or refused. The three numbers then shrink to
    // the single word "none", which gives texts such as "none/1/0".
    const auto access = store_.text(
        "SELECT generation || '/' || denied || '/' || last_success_generation FROM settings_assets_access "
        "WHERE account_id = ? AND shop_id = ? AND kind = ?",
        kAccount, kShop, kind_text);
    // The two page counts cover the whole table and do not depend on the kind asked for. The
    // states of both kinds in one fixture therefore end alike, as in "1/0/1/1/0" and "none/1/0".
    return access.value_or("none") + "/" +
           std::to_string(store_.count("SELECT COUNT(*) FROM settings_assets_cache WHERE kind = 'verifications'")) +
           "/" + std::to_string(store_.count("SELECT COUNT(*) FROM settings_assets_cache WHERE kind = 'fonts'"));
  }

  test::ScopedStore store_;
  // Members are destroyed in reverse order, so the keyring goes before this state, and the
  // database goes last.
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
};

// The framework builds a new object for each test, so every test starts with its own database and
// key.
class SettingsAssetsStoreTest : public ::testing::Test, protected StoreFixture {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies can dereference
  // keyring_ without asking again.
  void SetUp() override { ASSERT_NE(keyring_, nullptr); }
};

TEST_F(SettingsAssetsStoreTest, GenerationRules) {
  struct Case {
    std::string_view label;
    // Runs the steps; answers the code of the step the case is about.
    std::function<std::string(StoreFixture&)> steps;
    std::string code;
    std::string verifications;  // state() afterwards
    std::string fonts;          // state(kFonts) afterwards
  };
  // Each expected text reads as generation, refused flag, last successful generation, then the two
  // page counts. "7/1/6/0/1" is generation 7, refused, last success at 6, no verification page and
  // one font page.
  const Case cases[] = {
      {"first refresh",
       [](StoreFixture& t) { return code_of(t.commit(t.claim(), request())); }, "ok", "1/0/1/1/0",
       "none/1/0"},
      {"an overtaken claim stores nothing",
       [](StoreFixture& t) {
         for (int i = 0; i < 4; ++i) t.claim();
         // Four claims came before, so this one is 5 and the next is 6. The commit at 5 is no
         // longer the latest claim: it is cancelled, and the state shows generation 6 with no
         // success and no page.
         const std::int64_t five = t.claim();
         t.claim();
         return code_of(t.commit(five, request()));
       },
       "sync_cancelled", "6/0/0/0/0", "none/0/0"},
      {"the sync engine's refusal between claim and commit",
       [](StoreFixture& t) {
         // Gives fonts a page and a success at generation 1, so that the purge has something to
         // remove.
         EXPECT_TRUE(t.commit(t.claim(kFonts), request(), "2025-03-01T08:00:00.000Z", kFonts));
         t.claim();
         const std::int64_t font = t.claim(kFonts);
         // The purge moves both kinds on by one, verifications from 1 to 2 and fonts from 2 to 3,
         // marks both refused and deletes the font page. The claim held from before is 2, so the
         // commit after it is cancelled. The last success of fonts stays 1.
         EXPECT_TRUE(storage::purge_forbidden_resource(t.db(), kAccount, kShop, "sms-templates"));
         return code_of(t.commit(font, request(), "2025-03-01T08:00:00.000Z", kFonts));
       },
       "sync_cancelled", "2/1/0/0/0", "3/1/1/0/0"},
      {"a late refusal after a newer commit",
       [](StoreFixture& t) {
         for (int i = 0; i < 4; ++i) t.claim();
         const std::int64_t five = t.claim();
         // Claims 6 and commits there, so the refusal that follows belongs to the older generation
         // 5. It answers "ok" but changes nothing: the page and the open state of generation 6
         // remain.
         EXPECT_TRUE(t.commit(t.claim(), request()));
         return code_of(deny_settings_assets(t.db(), kAccount, kShop, kVerifications, five));
       },
       "ok", "6/0/6/1/0", "none/1/0"},
      {"a refusal after the last commit",
       [](StoreFixture& t) {
         EXPECT_TRUE(t.commit(t.claim(kFonts), request(), "2025-03-01T08:00:00.000Z", kFonts));
         for (int i = 0; i < 5; ++i) t.claim();
         EXPECT_TRUE(t.commit(t.claim(), request()));
         // A second page under the generation of the commit before it. One claim may carry several
         // commits, and the refusal at 7 then removes both pages while the font page stays.
         EXPECT_TRUE(t.commit(6, request(20, 20)));
         return code_of(deny_settings_assets(t.db(), kAccount, kShop, kVerifications, t.claim()));
       },
       "ok", "7/1/6/0/1", "1/0/1/0/1"},
      {"a refused kind stays refused while claims go on",
       [](StoreFixture& t) {
         EXPECT_TRUE(deny_settings_assets(t.db(), kAccount, kShop, kVerifications, t.claim()));
         // A new claim raises the generation to 2 but leaves the refused flag set, so the read
         // still answers "sync_forbidden".
         t.claim();
         return code_of(read_settings_assets_denied(t.db(), kAccount, kShop, kVerifications));
       },
       "sync_forbidden", "2/1/0/0/0", "none/0/0"},
      {"a commit reopens a refused kind",
       [](StoreFixture& t) {
         EXPECT_TRUE(deny_settings_assets(t.db(), kAccount, kShop, kVerifications, t.claim()));
         // The refusal was at generation 1 and this commit is at 2. It clears the flag along with
         // storing the page, so the read of the refusal is "ok" again.
         EXPECT_TRUE(t.commit(t.claim(), request()));
         return code_of(read_settings_assets_denied(t.db(), kAccount, kShop, kVerifications));
       },
       "ok", "2/0/2/1/0", "none/1/0"},
  };
  for (const Case& c : cases) {
    // Every case gets its own database, so generations start from 1 in each and the order of the
    // cases does not matter.
    StoreFixture fresh;
    // The steps must run before the states are read, since both states describe what the steps
    // left behind.
    EXPECT_EQ(c.steps(fresh), c.code) << c.label;
    EXPECT_EQ(fresh.state(), c.verifications) << c.label;
    EXPECT_EQ(fresh.state(kFonts), c.fonts) << c.label;
  }
}

TEST_F(SettingsAssetsStoreTest, ThirtyThreeQueriesLeaveThirtyTwo) {
  // Fetch times rise with the offset, but offsets 1 and 2 share one time:
  // of those two the greater query key goes first.
  const std::int64_t generation = claim();
  std::vector<std::string> keys;
  // Collects 33 keys but commits the first 32 pages alone; the last key is kept for the page that
  // overflows the limit.
  for (std::uint32_t offset = 0; offset < 33; ++offset) {
    // The number fills the minute field: offset 0 is fetched at 08:00, offsets 1 and 2 both at
    // 08:01, offset 3 at 08:03, and so on up to 08:31.
    const std::uint32_t second = offset == 2 ? 1 : offset;
    char fetched[32];
    std::snprintf(fetched, sizeof fetched, "2025-03-01T08:%02u:00.000Z", second);
    keys.push_back(*settings_assets_query_key(request(20, offset), kVerifications));
    if (offset < 32) { ASSERT_TRUE(commit(generation, request(20, offset), fetched)) << offset; }
  }
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache"), 32);
  // The 33rd, written with the oldest time of all, is kept; offset 0 goes.
  ASSERT_TRUE(commit(generation, request(20, 32), "2025-03-01T07:00:00.000Z"));
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache"), 32);
  // Trimming by time alone would drop the page just written, since 07:00 is earlier than all the
  // others. The commit spares its own page and removes the next oldest, offset 0 at 08:00.
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache WHERE query_key = ?", keys[32]), 1);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache WHERE query_key = ?", keys[0]), 0);
  // A page fetched again is replaced in place; now the tied pair is the
  // oldest, and of the two the greater key goes next.
  ASSERT_TRUE(commit(generation, request(20, 32), "2025-03-01T08:40:00.000Z"));
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache"), 32);
  EXPECT_EQ(store_.text("SELECT fetched_at FROM settings_assets_cache WHERE query_key = ?", keys[32]),
            "2025-03-01T08:40:00.000Z");
  // Which of the two offsets has the greater key depends on their hashes, so it is worked out here
  // and not written down as a fixed offset.
  const std::string greater = std::max(keys[1], keys[2]);
  const std::string smaller = std::min(keys[1], keys[2]);
  ASSERT_TRUE(commit(generation, request(20, 33), "2025-03-01T09:00:00.000Z"));
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache"), 32);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache WHERE query_key = ?", greater), 0);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache WHERE query_key = ?", smaller), 1);
}

TEST_F(SettingsAssetsStoreTest, LoadsOnlyWhatOpensForTheRequest) {
  ASSERT_TRUE(commit(claim(), request(20, 0, "abc")));
  const std::string query_key = *settings_assets_query_key(request(20, 0, "abc"), kVerifications);
  // Derives the key and passes the request from the same argument, so the row looked up and the
  // request it is opened for cannot drift apart.
  const auto load = [&](const sync::SettingsAssetsRequest& r) {
    return load_settings_assets_page(db(), *keyring_, kAccount, kShop, kVerifications,
                                     *settings_assets_query_key(r, kVerifications), r);
  };
  const auto loaded = load(request(20, 0, "abc"));
  // The outer check is for an error, the inner one for a row that was found.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(json::write_canonical((*loaded)->value),
            R"({"items":[{"createdAt":null,"domain":null,"domainId":null,)"
            R"("file":"apple-developer-merchantid-domain-association","folder":null,"id":"11","shopId":"77",)"
            R"("updatedAt":null}],"limit":20,"offset":0,"search":"abc","total":1})");
  EXPECT_EQ((*loaded)->fetched_at, "2025-03-01T08:15:00.000Z");
  EXPECT_EQ(code_of(load(request(20, 20, "abc"))), "ok");
  // A request with no stored row is not a failure: the result is "ok" and the optional inside it
  // is empty.
  EXPECT_FALSE(*load(request(20, 20, "abc")));

  // The row of one request opened for another does not open.
  const auto row = read_settings_assets_row(db(), kAccount, kShop, kVerifications, query_key);
  ASSERT_TRUE(row && *row);
  const storage::PayloadKey k = key();
  // The key is the right one and the row is intact; the search "abd" in place of "abc" is all that
  // differs.
  EXPECT_EQ(code_of(open_settings_assets_page(*keyring_, &k, kAccount, kShop, kVerifications, request(20, 0, "abd"),
                                              **row)),
            "sync_not_configured");
  EXPECT_EQ(code_of(open_settings_assets_page(*keyring_, nullptr, kAccount, kShop, kVerifications,
                                              request(20, 0, "abc"), **row)),
            "sync_not_configured");

  // The envelope is untouched; the row merely names a key version that the keyring does not hold.
  store_.run("UPDATE settings_assets_cache SET payload_key_version = 2");
  EXPECT_EQ(code_of(load(request(20, 0, "abc"))), "sync_not_configured");
  // The version goes back to 1, so this time the envelope itself is what fails to open.
  store_.run("UPDATE settings_assets_cache SET payload_key_version = 1, payload_envelope = zeroblob(80)");
  EXPECT_EQ(code_of(load(request(20, 0, "abc"))), "sync_not_configured");
  // Lets the next updates store values that the table's own checks would turn away.
  store_.exec("PRAGMA ignore_check_constraints = ON");
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold. The envelope is still the 80 zero
  // bytes, yet the answer is now a database error, so the version is judged before the opening is
  // tried.
  store_.run("UPDATE settings_assets_cache SET payload_key_version = 4294967296");
  EXPECT_EQ(code_of(load(request(20, 0, "abc"))), "sync_database_error");
  store_.run("UPDATE settings_assets_cache SET payload_key_version = 'x'");
  EXPECT_EQ(code_of(load(request(20, 0, "abc"))), "sync_database_error");
  store_.exec("PRAGMA ignore_check_constraints = OFF");
  // A failed load leaves the row.
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM settings_assets_cache"), 1);
}

// The opened page is parsed into a tree of its plaintext's values; a value
// the answer does not carry must be wiped before the load frees its copy.
// The load runs on this thread, whose parser buffers a first load sized.
TEST_F(SettingsAssetsStoreTest, TheLoadWipesWhatItOpenedBeforeFreeingIt) {
  if (!test::FreedTextWatch::available()) GTEST_SKIP() << "needs the address sanitizer's allocator hooks";
  constexpr std::string_view kNote = "private-note-3b8d51f0";
  const sync::SettingsAssetsRequest r = request();
  const std::string query_key = *settings_assets_query_key(r, kVerifications);
  json::Value page = verification_page(r.limit, r.offset, r.search);
  // Sealing keeps this extra member and the load drops it from its answer, so its text exists in
  // the opened plaintext but has no place in the result.
  page.as_object().set("note", std::string(kNote));
  auto envelope = seal_settings_assets_page(*keyring_, key(), kAccount, kShop, kVerifications, query_key, page);
  ASSERT_TRUE(envelope);
  ASSERT_TRUE(commit_settings_assets_page(db(), kAccount, kShop, kVerifications, claim(), query_key, *envelope,
                                          "2025-03-01T08:15:00.000Z"));
  const auto load = [&] { return load_settings_assets_page(db(), *keyring_, kAccount, kShop, kVerifications, query_key, r); };
  // Run before the watch starts, so that the parser buffers have their size by the time frees are
  // looked at.
  ASSERT_TRUE(load());
  std::size_t hits = 0;
  {
    // From here to the end of the block, memory freed with the note still in it counts as a hit.
    // The page above also holds the note, but it outlives the watch and so adds no hit.
    test::FreedTextWatch watch(kNote);
    const auto loaded = load();
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(json::write_canonical((*loaded)->value).find(kNote), std::string::npos);
    // Taken while the watch is still alive, because the check stands after the block.
    hits = watch.hits();
  }
  EXPECT_EQ(hits, 0u);
}

TEST_F(SettingsAssetsStoreTest, SealsUpToTheSizeLimit) {
  // A search of the right length makes the page's text exactly the limit.
  const std::string base = json::write_canonical(verification_page(20, 0, ""));
  // The length given must be at least that of the base text, or the unsigned subtraction would
  // wrap. The letter 'a' takes one byte and needs no escape, so each one adds exactly one byte to
  // the page's text.
  const auto page_of = [&](std::size_t bytes) {
    json::Value page = verification_page(20, 0, "");
    page.as_object().set("search", std::string(bytes - base.size(), 'a'));
    return page;
  };
  // Confirms the arithmetic first; otherwise a pass below could come from a page shorter than the
  // limit.
  ASSERT_EQ(json::write_canonical(page_of(kMaxSettingsAssetsPageBytes)).size(), kMaxSettingsAssetsPageBytes);
  // The key belongs to the empty search, while the page carries a very long one. Sealing measures
  // the page's text and does not hold the search to the 256 characters a request may have.
  const std::string query_key = *settings_assets_query_key(request(), kVerifications);
  const auto sealed = seal_settings_assets_page(*keyring_, key(), kAccount, kShop, kVerifications, query_key,
                                                page_of(kMaxSettingsAssetsPageBytes));
  ASSERT_TRUE(sealed);
  // The database must take an envelope of the largest page as well, not just the sealing.
  EXPECT_TRUE(commit_settings_assets_page(db(), kAccount, kShop, kVerifications, claim(), query_key, *sealed,
                                          "2025-03-01T08:15:00.000Z"));
  // One byte more is refused while sealing, so there is no envelope to commit.
  EXPECT_EQ(code_of(seal_settings_assets_page(*keyring_, key(), kAccount, kShop, kVerifications, query_key,
                                              page_of(kMaxSettingsAssetsPageBytes + 1))),
            "sync_response_too_large");
}

}  // namespace
}  // namespace qv::shop_settings
