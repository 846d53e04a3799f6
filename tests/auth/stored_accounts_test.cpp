/*
 * Exercises how sign-in sessions and the account index are named, turned into JSON, validated and
 * loaded from a credential store. The first tests call the text and name functions directly, while
 * the fixture tests go through StoredAccounts on top of an in-memory store state. Those tests
 * usually prepare entries with one StoredAccounts and then load with a newly made one over the
 * same state, as a program start would. The load tests separate two outcomes: a session that
 * cannot be used is dropped and the index is rewritten, but a bad index or a failing read fails
 * the whole load and leaves the entries as they were.
 */
#include "auth/stored_accounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/chunked_credential_store.h"
#include "credential_test_support.h"

namespace qv::auth {
namespace {

using namespace test_support;
using Op = test::CredentialOp;

// Shared by session_for and make_accounts, so a session from the helper matches the configuration
// under test until a case changes its binding.
constexpr std::string_view kBinding = "binding-test";
constexpr std::string_view kRequired = "articles backoffice:shop:read";
// One scope more than kRequired, which shows that validation asks for the required scopes to be
// present and accepts further ones.
constexpr std::string_view kGranted = "articles backoffice:shop:read backoffice:shop:write";

// Maps success to nullopt, so one EXPECT_EQ can check both the outcome and the code. A call that
// unexpectedly succeeds then shows up as a mismatch instead of an access to a missing error.
template <class T>
std::optional<AuthErrorCode> error_of(const std::expected<T, AuthErrorCode>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Builds a session that passes validation, with tokens derived from the id, so that a mix-up
// between two accounts makes the equality checks fail. For "42" the tokens are "access-42" and
// "refresh-42".
StoredSession session_for(std::string id) {
  StoredSession session;
  session.credential_binding = std::string(kBinding);
  session.access_token = SecretText("access-" + id);
  session.refresh_token = SecretText("refresh-" + id);
  session.token_type = "Bearer";
  session.expires_at = 1900000000;
  session.scope = std::string(kGranted);
  // The move has to come after the two token lines, which still read id.
  session.user.id = std::move(id);
  session.user.name = "Merchant";
  session.user.email = "m@example.com";
  session.user.email_verified = true;
  return session;
}

Bytes text_bytes(std::string_view text) { return to_bytes(crypto::as_bytes(text)); }

// ---------------------------------------------------------------- names and ids

TEST(StoredAccounts, SessionEntryNameIsTheDigestOfTheAccountId) {
  // SHA-256 of "abc" in base64url without padding.
  EXPECT_EQ(session_entry_name("abc"), "session-v2-ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  // The length does not depend on the id: the 11 characters of "session-v2-" plus 43 base64url
  // characters for a 32-byte digest make 54, even for a 128-byte id.
  EXPECT_EQ(session_entry_name(std::string(128, 'x')).size(), 54u);
  EXPECT_NE(session_entry_name("abc"), session_entry_name("abd"));
}

// Normalizing strips white space at both ends and then applies the limits. White space in the
// middle splits by kind: "a b" is kept, while "a\tb" is refused because a tab is a control
// character. "\xC2\x80" is well-formed UTF-8 for U+0080, so it is refused as a control character
// and not as bad encoding.
TEST(StoredAccounts, AccountIdsAreTrimmedAndBounded) {
  const struct {
    const char* name;
    std::string input;
    // nullopt means that the input must be refused with NotAuthenticated.
    std::optional<std::string> result;
  } cases[] = {
      {"plain", "42", "42"},
      {"surrounding white space", " \t42\n", "42"},
      {"inner space kept", "a b", "a b"},
      {"128 bytes", std::string(128, 'a'), std::string(128, 'a')},
      {"129 bytes", std::string(129, 'a'), std::nullopt},
      {"empty", "", std::nullopt},
      {"only white space", "   ", std::nullopt},
      {"tab inside", "a\tb", std::nullopt},
      {"delete character", "a\x7f", std::nullopt},
      {"C1 control", "a\xC2\x80", std::nullopt},
      {"invalid UTF-8", "a\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = normalize_account_id(c.input);
    if (c.result) {
      EXPECT_EQ(id, *c.result);
    } else {
      EXPECT_EQ(error_of(id), AuthErrorCode::NotAuthenticated);
    }
  }
}

// ---------------------------------------------------------------- record text

TEST(StoredSessionText, WritesKeysInOrderAndReadsBackTheSameSession) {
  StoredSession full = session_for("42");
  full.user.avatar = "https://www.quorvane.com/users/42/profile/avatar/small";
  full.user.two_factor_enabled = true;
  // Compares the exact text, so key order, the absence of blanks and the camel-case user keys are
  // part of the stored format. Changing any of them fails here even if the reader would still
  // accept the result.
  EXPECT_EQ(serialize_stored_session(full).view(),
            R"({"schema_version":1,"credential_binding":"binding-test","access_token":"access-42",)"
            R"("refresh_token":"refresh-42","token_type":"Bearer","expires_at":1900000000,)"
            R"("scope":"articles backoffice:shop:read backoffice:shop:write","user":{"id":"42",)"
            R"("name":"Merchant","email":"m@example.com",)"
            R"("avatar":"https://www.quorvane.com/users/42/profile/avatar/small","premium":false,)"
            R"("emailVerified":true,"twoFactorEnabled":true}})");

  StoredSession minimal;
  minimal.credential_binding = "b";
  minimal.access_token = SecretText(std::string_view("t\"\\\n"));
  minimal.token_type = "bearer";
  minimal.user.id = "u";
  minimal.user.premium = true;
  // Absent optional values are written as null and not left out, so a record has the same keys
  // whatever the session holds.
  EXPECT_EQ(serialize_stored_session(minimal).view(),
            R"({"schema_version":1,"credential_binding":"b","access_token":"t\"\\\n",)"
            R"("refresh_token":null,"token_type":"bearer","expires_at":null,"scope":null,)"
            R"("user":{"id":"u","name":null,"email":null,"avatar":null,"premium":true,)"
            R"("emailVerified":false,"twoFactorEnabled":false}})");

  // An expiry below zero must survive as a signed number; reading it as unsigned would refuse or
  // change it.
  StoredSession negative = session_for("7");
  negative.expires_at = -5;
  for (const StoredSession* session : {&full, &minimal, &negative}) {
    // Kept in a named variable because the parser is handed a view of its characters.
    const SecretText text = serialize_stored_session(*session);
    const auto parsed = parse_stored_session(crypto::as_bytes(text.view()));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, *session);
  }
}

// A stored session text with one member replaced, removed or added.
std::string session_text(std::vector<std::pair<std::string, std::optional<std::string>>> changes = {}) {
  // A vector and not a map, so the members stay in the order given here. Values are raw JSON text,
  // which is why strings carry their own quotes and a case can put a number or null where text
  // belongs. The user has no twoFactorEnabled key, so the reader's default for it is exercised
  // too.
  std::vector<std::pair<std::string, std::string>> members = {
      {"schema_version", "1"},
      {"credential_binding", "\"binding-test\""},
      {"access_token", "\"tok\""},
      {"refresh_token", "\"ref\""},
      {"token_type", "\"bearer\""},
      {"expires_at", "1900000000"},
      {"scope", "\"articles backoffice:shop:read\""},
      {"user", R"({"id":"42","name":null,"email":null,"avatar":null,"premium":false,"emailVerified":true})"},
  };
  // A value of nullopt removes the member, a known key is replaced in place, and a new key goes to
  // the end. The tests for the size limit rely on that last rule.
  for (auto& [key, value] : changes) {
    auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (!value) {
      // Removing a key that is not there changes nothing.
      if (it != members.end()) members.erase(it);
    } else if (it != members.end()) {
      it->second = *value;
    } else {
      members.emplace_back(key, *value);
    }
  }
  std::string text = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) text += ",";
    text += "\"" + members[i].first + "\":" + members[i].second;
  }
  return text + "}";
}

TEST(StoredSessionText, ReaderRules) {
  const std::string base = session_text();
  std::string at_limit = session_text({{"pad", "\"\""}});
  // "pad" is the last member, so the text ends in `"}` and size() - 2 is the position just before
  // the closing quote. Filling there lengthens the string value and keeps the JSON valid, and the
  // count brings the total to exactly kMaxStoredRecordBytes.
  at_limit.insert(at_limit.size() - 2, kMaxStoredRecordBytes - at_limit.size(), 'p');
  std::string over_limit = at_limit;
  // One more byte inside the same string, so the size is the sole difference from the accepted
  // text.
  over_limit.insert(over_limit.size() - 2, "p");

  // Reading checks shape and types, not meaning: schema 2 is accepted here and turned down by
  // validation. Numbers are tested one past their range: 4294967296 is 2^32 and
  // 9223372036854775808 is 2^63. The user may also be an array in key order, where six values
  // leave out the two-factor flag and five are too few. The repeated key is spliced in by hand
  // because session_text would replace the member instead of adding a second one.
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"complete", base, true},
      {"65,536 bytes", at_limit, true},
      {"65,537 bytes", over_limit, false},
      {"unknown key ignored", session_text({{"extra", "[1,2]"}}), true},
      {"no refresh token, expiry or scope",
       session_text({{"refresh_token", std::nullopt}, {"expires_at", std::nullopt}, {"scope", std::nullopt}}),
       true},
      {"null refresh token", session_text({{"refresh_token", "null"}}), true},
      {"negative expiry", session_text({{"expires_at", "-1"}}), true},
      {"schema 2 reads (and fails validation later)", session_text({{"schema_version", "2"}}), true},
      {"user as an array of seven", session_text({{"user", R"(["42",null,"e@x",null,true,true,true])"}}), true},
      {"user as an array of six", session_text({{"user", R"(["42","n",null,null,false,false])"}}), true},
      {"user with an unknown key", session_text({{"user", R"({"id":"42","premium":false,"emailVerified":true,"x":1})"}}),
       true},
      {"no schema", session_text({{"schema_version", std::nullopt}}), false},
      {"no binding", session_text({{"credential_binding", std::nullopt}}), false},
      {"no access token", session_text({{"access_token", std::nullopt}}), false},
      {"no token type", session_text({{"token_type", std::nullopt}}), false},
      {"no user", session_text({{"user", std::nullopt}}), false},
      {"null access token", session_text({{"access_token", "null"}}), false},
      {"numeric refresh token", session_text({{"refresh_token", "5"}}), false},
      {"negative schema", session_text({{"schema_version", "-1"}}), false},
      {"schema beyond 32 bits", session_text({{"schema_version", "4294967296"}}), false},
      {"fractional schema", session_text({{"schema_version", "1.0"}}), false},
      {"fractional expiry", session_text({{"expires_at", "1.5"}}), false},
      {"expiry as text", session_text({{"expires_at", "\"1900000000\""}}), false},
      {"expiry beyond 64 bits", session_text({{"expires_at", "9223372036854775808"}}), false},
      {"repeated key", base.substr(0, base.size() - 1) + ",\"access_token\":\"again\"}", false},
      {"repeated key inside the user",
       session_text({{"user", R"({"id":"42","id":"43","premium":false,"emailVerified":true})"}}), false},
      {"user without premium", session_text({{"user", R"({"id":"42","emailVerified":true})"}}), false},
      {"user with a numeric id", session_text({{"user", R"({"id":42,"premium":false,"emailVerified":true})"}}),
       false},
      {"user with a numeric name",
       session_text({{"user", R"({"id":"42","name":5,"premium":false,"emailVerified":true})"}}), false},
      {"user as an array of five", session_text({{"user", R"(["42",null,null,null,true])"}}), false},
      {"an array", "[]", false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_stored_session(crypto::as_bytes(c.text));
    if (c.valid) {
      EXPECT_TRUE(parsed.has_value());
    } else {
      // A bad session text has its own code, CredentialCorrupt, whereas a bad index text gives
      // CredentialStore. A load treats them differently as well: it drops a session that is not
      // JSON but fails on such an index.
      EXPECT_EQ(error_of(parsed), AuthErrorCode::CredentialCorrupt);
    }
  }

  // Covers both ways for a value to be missing, a key left out and an explicit null. Each must
  // give an empty optional and not an empty string or zero.
  const auto minimal = parse_stored_session(crypto::as_bytes(session_text(
      {{"refresh_token", std::nullopt}, {"expires_at", "null"}, {"scope", std::nullopt}})));
  ASSERT_TRUE(minimal.has_value());
  EXPECT_FALSE(minimal->refresh_token.has_value());
  EXPECT_FALSE(minimal->expires_at.has_value());
  EXPECT_FALSE(minimal->scope.has_value());
  // The default user has no such key, so false comes from the reader.
  EXPECT_FALSE(minimal->user.two_factor_enabled);
}

TEST(AccountIndexText, WritesKeysInOrderAndReadsBack) {
  StoredAccountIndex index;
  index.credential_binding = "b";
  index.active_account_id = "a";
  index.account_ids = {"a", "b"};
  EXPECT_EQ(serialize_account_index(index),
            R"({"schema_version":1,"credential_binding":"b","active_account_id":"a","account_ids":["a","b"]})");
  EXPECT_EQ(parse_account_index(crypto::as_bytes(serialize_account_index(index))), index);

  // With no account there is no active id, written as null, while the id list is still written as
  // an empty array.
  StoredAccountIndex empty;
  empty.credential_binding = "b";
  EXPECT_EQ(serialize_account_index(empty),
            R"({"schema_version":1,"credential_binding":"b","active_account_id":null,"account_ids":[]})");
  EXPECT_EQ(parse_account_index(crypto::as_bytes(serialize_account_index(empty))), empty);

  // The active id may be left out, but the id list may not: a missing list is an error and is not
  // taken as "no accounts". In the last case the padding alone is 65,536 bytes, so the text around
  // it pushes the record over the limit.
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"no active key", R"({"schema_version":1,"credential_binding":"b","account_ids":[]})", true},
      {"unknown key ignored", R"({"schema_version":1,"credential_binding":"b","account_ids":[],"x":{}})", true},
      {"no ids", R"({"schema_version":1,"credential_binding":"b"})", false},
      {"no binding", R"({"schema_version":1,"account_ids":[]})", false},
      {"no schema", R"({"credential_binding":"b","account_ids":[]})", false},
      {"numeric id", R"({"schema_version":1,"credential_binding":"b","account_ids":[1]})", false},
      {"numeric active id", R"({"schema_version":1,"credential_binding":"b","active_account_id":1,"account_ids":[]})",
       false},
      {"repeated key", R"({"schema_version":1,"credential_binding":"b","account_ids":[],"account_ids":[]})", false},
      {"over 65,536 bytes",
       R"({"schema_version":1,"credential_binding":"b","account_ids":[],"p":")" + std::string(65536, 'p') + "\"}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_account_index(crypto::as_bytes(c.text));
    if (c.valid) {
      EXPECT_TRUE(parsed.has_value());
    } else {
      EXPECT_EQ(error_of(parsed), AuthErrorCode::CredentialStore);
    }
  }
}

// ---------------------------------------------------------------- validation

// Members are public so the table-driven set-ups below can reach them.
class StoredAccountsTest : public testing::Test {
 public:
  // Each call gives an object with its own store over h_.state, so nothing that accounts_ may keep
  // in memory can hide an entry that was not written. Passing another scope text tests a different
  // configuration against the same data.
  StoredAccounts make_accounts(std::string_view required = kRequired) const {
    return StoredAccounts(h_.fresh_store(), std::string(kBinding), std::string(required));
  }

  // The entry is filed under the session's own user id. write_session does not validate, and the
  // load tests depend on that to store sessions without scope or with another binding.
  void put_session(const StoredSession& session) {
    ASSERT_TRUE(accounts_.write_session(session.user.id, session));
  }
  // Writes an index as given, valid or not.
  void put_index(std::vector<std::string> ids, std::optional<std::string> active,
                 std::string_view binding = kBinding) {
    StoredAccountIndex index;
    index.credential_binding = std::string(binding);
    index.account_ids = std::move(ids);
    index.active_account_id = std::move(active);
    const std::string text = serialize_account_index(index);
    // Goes through credential_write because save_account_index refuses an invalid index and would
    // never let the faulty ones reach the store.
    ASSERT_TRUE(accounts_.credential_write(kAccountIndexEntry, crypto::as_bytes(text)));
  }
  // Gives nullopt when the read fails, when the entry is absent and when its text does not parse,
  // so a test that needs to tell these apart has to look at the store itself. The index is parsed
  // but not validated.
  std::optional<StoredAccountIndex> stored_index() {
    auto bytes = accounts_.credential_read(kAccountIndexEntry);
    if (!bytes || !*bytes) return std::nullopt;
    auto index = parse_account_index((*bytes)->view());
    if (!index) return std::nullopt;
    return *index;
  }
  // A failing read counts as not stored, the same as an absent entry.
  bool stored(std::string_view entry) {
    auto bytes = accounts_.credential_read(entry);
    return bytes && bytes->has_value();
  }

  // Must stay declared before accounts_, whose initializer calls make_accounts and so already uses
  // h_.
  CredentialHarness h_;
  StoredAccounts accounts_ = make_accounts();
};

// Every case starts from a fresh valid session and changes one thing, so an error can be put down
// to that change. Missing and empty differ for the refresh token: none at all is fine, an empty
// one is refused. A missing scope is the opposite of what the reader does, which accepts it. The
// token type is compared without regard to case but not trimmed, so "BEARER" passes and "bearer "
// fails.
TEST_F(StoredAccountsTest, SessionValidation) {
  using Change = std::function<void(StoredSession&)>;
  const struct {
    const char* name;
    Change change;
    std::optional<AuthErrorCode> error;
  } cases[] = {
      {"complete", [](StoredSession&) {}, std::nullopt},
      {"schema 2", [](StoredSession& s) { s.schema_version = 2; }, AuthErrorCode::CredentialStore},
      {"other binding", [](StoredSession& s) { s.credential_binding = "other"; },
       AuthErrorCode::CredentialStore},
      {"empty access token", [](StoredSession& s) { s.access_token = SecretText(); },
       AuthErrorCode::CredentialStore},
      {"access token of 16,384 bytes", [](StoredSession& s) { s.access_token = SecretText(std::string(16384, 't')); },
       std::nullopt},
      {"access token of 16,385 bytes", [](StoredSession& s) { s.access_token = SecretText(std::string(16385, 't')); },
       AuthErrorCode::CredentialStore},
      {"no refresh token", [](StoredSession& s) { s.refresh_token.reset(); }, std::nullopt},
      {"empty refresh token", [](StoredSession& s) { s.refresh_token = SecretText(); },
       AuthErrorCode::CredentialStore},
      {"refresh token of 16,385 bytes",
       [](StoredSession& s) { s.refresh_token = SecretText(std::string(16385, 'r')); },
       AuthErrorCode::CredentialStore},
      {"token type in capitals", [](StoredSession& s) { s.token_type = "BEARER"; }, std::nullopt},
      {"token type with a trailing space", [](StoredSession& s) { s.token_type = "bearer "; },
       AuthErrorCode::CredentialStore},
      {"other token type", [](StoredSession& s) { s.token_type = "mac"; }, AuthErrorCode::CredentialStore},
      {"empty user id", [](StoredSession& s) { s.user.id = ""; }, AuthErrorCode::CredentialStore},
      {"user id of 128 bytes", [](StoredSession& s) { s.user.id = std::string(128, 'u'); }, std::nullopt},
      {"user id of 129 bytes", [](StoredSession& s) { s.user.id = std::string(129, 'u'); },
       AuthErrorCode::CredentialStore},
      {"user id with a tab", [](StoredSession& s) { s.user.id = "a\tb"; }, AuthErrorCode::CredentialStore},
      {"no scope", [](StoredSession& s) { s.scope.reset(); }, AuthErrorCode::CredentialStore},
      {"scope without a required read scope",
       [](StoredSession& s) { s.scope = "backoffice:shop:read backoffice:shop:write"; },
       AuthErrorCode::CredentialStore},
      {"scope text with a quote", [](StoredSession& s) { s.scope = "articles \"backoffice:shop:read\""; },
       AuthErrorCode::CredentialStore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredSession session = session_for("42");
    c.change(session);
    EXPECT_EQ(error_of(accounts_.validate_stored_session(session)), c.error);
  }

  // A required scope text that does not parse is a configuration fault.
  EXPECT_EQ(error_of(make_accounts("").validate_stored_session(session_for("42"))),
            AuthErrorCode::Configuration);

  // The older single session also needs an id that normalizes.
  EXPECT_TRUE(accounts_.validate_legacy_session(session_for(" 42 ")));
  // Trimming leaves nothing of the three spaces, so the older session has no id to be filed under.
  EXPECT_EQ(error_of(accounts_.validate_legacy_session(session_for("   "))), AuthErrorCode::CredentialStore);
  // The same id passes here, as this check does not trim: three spaces are neither empty, nor too
  // long, nor control characters.
  EXPECT_TRUE(accounts_.validate_stored_session(session_for("   ")));
}

TEST_F(StoredAccountsTest, IndexValidationAllowsTwentyDistinctAccounts) {
  // Numbering starts at 100, so ids(20) runs from "acct-100" to "acct-119". The active id of the
  // twenty-account case is therefore the last one listed.
  auto ids = [](std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("acct-" + std::to_string(100 + i));
    return out;
  };
  const struct {
    const char* name;
    std::vector<std::string> ids;
    std::optional<std::string> active;
    std::string binding;
    bool valid;
  } cases[] = {
      {"empty", {}, std::nullopt, std::string(kBinding), true},
      {"empty with an active id", {}, "a", std::string(kBinding), false},
      {"twenty", ids(20), "acct-119", std::string(kBinding), true},
      {"twenty-one", ids(21), "acct-100", std::string(kBinding), false},
      {"repeated id", {"a", "a"}, "a", std::string(kBinding), false},
      {"active id not listed", {"a", "b"}, "c", std::string(kBinding), false},
      {"id with a control character", {"a\x01"}, std::nullopt, std::string(kBinding), false},
      {"id that trims to a valid one", {" a "}, " a ", std::string(kBinding), true},
      {"other binding", {"a"}, "a", "other", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredAccountIndex index;
    index.credential_binding = c.binding;
    index.account_ids = c.ids;
    index.active_account_id = c.active;
    // Taken anew for each case, since the valid ones add writes of their own.
    const std::size_t writes = h_.state->count(Op::Write);
    if (c.valid) {
      EXPECT_TRUE(accounts_.validate_account_index(index));
      EXPECT_TRUE(accounts_.save_account_index(index));
      // The index is stored as given: " a " counts as valid because it trims to "a", yet it is
      // kept with its blanks.
      EXPECT_EQ(stored_index(), index);
    } else {
      EXPECT_EQ(error_of(accounts_.validate_account_index(index)), AuthErrorCode::CredentialStore);
      EXPECT_EQ(error_of(accounts_.save_account_index(index)), AuthErrorCode::CredentialStore);
      // Validation has to come before the write, so that a refused index cannot replace a good
      // one.
      EXPECT_EQ(h_.state->count(Op::Write), writes);
    }
  }

  StoredAccountIndex schema_two;
  schema_two.credential_binding = std::string(kBinding);
  schema_two.schema_version = 2;
  EXPECT_EQ(error_of(accounts_.validate_account_index(schema_two)), AuthErrorCode::CredentialStore);
}

TEST_F(StoredAccountsTest, BuildsTheIndexFromTheSessionsInIdOrder) {
  SessionMap sessions;
  // Inserted out of order on purpose; the index must list the ids sorted whatever the order of
  // sign-in.
  for (const char* id : {"b", "a", "c"}) sessions.emplace(id, session_for(id));
  const StoredAccountIndex index = accounts_.build_account_index(sessions, "c");
  EXPECT_EQ(index.schema_version, 1u);
  EXPECT_EQ(index.credential_binding, kBinding);
  EXPECT_EQ(index.account_ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(index.active_account_id, "c");
}

TEST_F(StoredAccountsTest, CredentialWriteRefusesRecordsOver64KiBWithoutCallingTheStore) {
  const Bytes big(kMaxStoredRecordBytes + 1, 'x');
  EXPECT_EQ(error_of(accounts_.credential_write("accounts-v2", big)), AuthErrorCode::CredentialStore);
  // The size is checked before anything reaches the store, so an oversized record cannot leave
  // part of itself behind.
  EXPECT_EQ(h_.state->calls(), 0u);
  // Exactly the limit is accepted. The bytes are not JSON, which shows that this layer checks the
  // size and not the content.
  EXPECT_TRUE(accounts_.credential_write("accounts-v2", Bytes(kMaxStoredRecordBytes, 'x')));
}

// ---------------------------------------------------------------- loading

TEST_F(StoredAccountsTest, LoadsNothingFromAnEmptyStoreOrIndexAndWritesNothing) {
  const auto loaded = make_accounts().load_credential_store();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->sessions.empty());
  EXPECT_EQ(loaded->active_account_id, std::nullopt);
  EXPECT_EQ(h_.state->count(Op::Write), 0u);

  // An index that lists no account is already right: not rewritten at each start.
  put_index({}, std::nullopt);
  // Counted after put_index, which writes itself; the load must add nothing to this number.
  const std::size_t writes = h_.state->count(Op::Write);
  const auto again = make_accounts().load_credential_store();
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->sessions.empty());
  EXPECT_EQ(h_.state->count(Op::Write), writes);
}

TEST_F(StoredAccountsTest, LoadsTwentyAccountsAndKeepsTheActiveOneWithoutRewriting) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    ids.push_back("acct-" + std::to_string(10 + i));
    put_session(session_for(ids.back()));
  }
  // "acct-17" is neither the first nor the last of "acct-10" to "acct-29", so a load that fell
  // back to the smallest id would be noticed.
  put_index(ids, "acct-17");
  const std::size_t writes = h_.state->count(Op::Write);

  const auto loaded = make_accounts().load_credential_store();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->sessions.size(), 20u);
  EXPECT_EQ(loaded->active_account_id, "acct-17");
  EXPECT_EQ(loaded->sessions.at("acct-13"), session_for("acct-13"));
  EXPECT_EQ(h_.state->count(Op::Write), writes);
}

TEST_F(StoredAccountsTest, LoadDropsUnusableSessionsAndRewritesTheIndex) {
  // Begins like a chunk manifest but continues with broken JSON, so the damage is in the entry
  // itself. In the "{" case the entry reads back well and its content is what fails to parse.
  const std::string damaged_manifest = std::string(kChunkManifestPrefix) + "{broken";
  using Setup = std::function<void(StoredAccountsTest&)>;
  const struct {
    const char* name;
    // Runs after "a" and "c" are stored and before the index is written. The first case does
    // nothing, which leaves "b" listed without an entry.
    Setup break_b;
  } cases[] = {
      {"session entry missing", [](StoredAccountsTest&) {}},
      {"session filed under another id",
       [](StoredAccountsTest& t) {
         // Written by hand because put_session would file this session under "z". The load has to
         // compare the id inside the record with the one the index lists.
         StoredSession other = session_for("z");
         const SecretText text = serialize_stored_session(other);
         ASSERT_TRUE(t.accounts_.credential_write(session_entry_name("b"), crypto::as_bytes(text.view())));
       }},
      {"session without scope",
       [](StoredAccountsTest& t) {
         StoredSession s = session_for("b");
         s.scope.reset();
         t.put_session(s);
       }},
      {"session lacking a read scope",
       [](StoredAccountsTest& t) {
         StoredSession s = session_for("b");
         s.scope = "articles";
         t.put_session(s);
       }},
      {"session of another configuration",
       [](StoredAccountsTest& t) {
         StoredSession s = session_for("b");
         s.credential_binding = "other";
         t.put_session(s);
       }},
      {"session that is not JSON",
       [](StoredAccountsTest& t) {
         ASSERT_TRUE(t.accounts_.credential_write(session_entry_name("b"), text_bytes("{")));
       }},
      {"damaged session entry",
       [damaged_manifest](StoredAccountsTest& t) { t.h_.put_text(session_entry_name("b"), damaged_manifest); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredAccountsTest& t = *this;
    // Each case needs an empty state. accounts_ has to be made again right after, because its
    // store was created for the previous state.
    t.h_.state = std::make_shared<test::MemoryCredentialState>();
    t.accounts_ = make_accounts();
    put_session(session_for("a"));
    put_session(session_for("c"));
    c.break_b(t);
    // Lists "b" as active, so each case tests both the removal of an account and the choice of a
    // new active one.
    put_index({"a", "b", "c"}, "b");

    const auto loaded = make_accounts().load_credential_store();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->sessions.size(), 2u);
    EXPECT_TRUE(loaded->sessions.contains("a") && loaded->sessions.contains("c"));
    // The active account was dropped: the smallest remaining id takes over.
    EXPECT_EQ(loaded->active_account_id, "a");
    const auto index = stored_index();
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->account_ids, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(index->active_account_id, "a");
    // Looks at the raw entry because stored() also answers false for an entry that cannot be read,
    // and so could not show that the damaged one was really deleted.
    EXPECT_FALSE(h_.raw(entry_name(session_entry_name("b"))));
  }
}

// An index that cannot be relied on gives no ground for deciding which sessions to drop, so the
// load must stop before changing anything, even though the session of "a" is usable.
TEST_F(StoredAccountsTest, InvalidIndexFailsTheLoadAndDeletesNothing) {
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back("acct-" + std::to_string(10 + i));
  const struct {
    const char* name;
    std::vector<std::string> ids;
    std::optional<std::string> active;
    std::string binding;
  } cases[] = {
      {"twenty-one accounts", many, "acct-10", std::string(kBinding)},
      {"repeated id", {"a", "a"}, "a", std::string(kBinding)},
      {"active id not listed", {"a"}, "b", std::string(kBinding)},
      {"other configuration", {"a"}, "a", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h_.state = std::make_shared<test::MemoryCredentialState>();
    accounts_ = make_accounts();
    put_session(session_for("a"));
    put_index(c.ids, c.active, c.binding);
    // A copy of all entries, so the comparison after the load also catches a changed value and not
    // just a missing entry.
    const auto entries = h_.state->entries();

    EXPECT_EQ(error_of(make_accounts().load_credential_store()), AuthErrorCode::CredentialStore);
    EXPECT_EQ(h_.state->entries(), entries);
  }

  h_.state = std::make_shared<test::MemoryCredentialState>();
  accounts_ = make_accounts();
  // Bypasses put_index, which can write nothing but well-formed index text.
  ASSERT_TRUE(accounts_.credential_write(kAccountIndexEntry, text_bytes("not json")));
  EXPECT_EQ(error_of(make_accounts().load_credential_store()), AuthErrorCode::CredentialStore);
}

TEST_F(StoredAccountsTest, StoreFailureWhileReadingASessionFailsTheLoad) {
  put_session(session_for("a"));
  put_session(session_for("b"));
  put_index({"a", "b"}, "a");
  const auto entries = h_.state->entries();
  // Set after the entries are written and aimed at one session. A failed read must not be taken
  // for a missing session, or a passing store problem would delete the account and rewrite the
  // index without it.
  h_.state->fail_read(kAuthCredentialService, entry_name(session_entry_name("b")));

  EXPECT_EQ(error_of(make_accounts().load_credential_store()), AuthErrorCode::CredentialStore);
  h_.state->clear_faults();
  EXPECT_EQ(h_.state->entries(), entries);
}

TEST_F(StoredAccountsTest, MissingActiveIdMakesTheSmallestAccountActive) {
  put_session(session_for("b"));
  put_session(session_for("a"));
  put_index({"a", "b"}, std::nullopt);

  const auto loaded = make_accounts().load_credential_store();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->active_account_id, "a");
  // The choice is also saved, so the next start finds an active id in the index.
  EXPECT_EQ(stored_index()->active_account_id, "a");
}

TEST_F(StoredAccountsTest, MigratesAValidOlderSession) {
  const StoredSession legacy = session_for("42");
  const SecretText text = serialize_stored_session(legacy);
  // There is no index at this point; the older entry is all the store holds.
  ASSERT_TRUE(accounts_.credential_write(kLegacySessionEntry, crypto::as_bytes(text.view())));

  const auto loaded = make_accounts().load_credential_store();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->active_account_id, "42");
  EXPECT_EQ(loaded->sessions.at("42"), legacy);
  EXPECT_FALSE(stored(kLegacySessionEntry));
  const auto index = stored_index();
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->account_ids, std::vector<std::string>{"42"});
  EXPECT_EQ(index->active_account_id, "42");

  // The next start finds the migrated state and changes nothing.
  const std::size_t writes = h_.state->count(Op::Write);
  // The older entry is gone by now, so this load finds the session only if the migration stored it
  // under its own entry name.
  const auto again = make_accounts().load_credential_store();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->sessions.at("42"), legacy);
  EXPECT_EQ(h_.state->count(Op::Write), writes);
}

TEST_F(StoredAccountsTest, DeletesAnInvalidOlderSessionWithoutWritingAnIndex) {
  StoredSession legacy = session_for("   ");  // an id that does not normalize
  const SecretText text = serialize_stored_session(legacy);
  ASSERT_TRUE(accounts_.credential_write(kLegacySessionEntry, crypto::as_bytes(text.view())));

  const auto loaded = make_accounts().load_credential_store();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->sessions.empty());
  EXPECT_FALSE(stored(kLegacySessionEntry));
  EXPECT_FALSE(stored(kAccountIndexEntry));
  // Zero entries also rules out a session entry left over from a migration that was begun and
  // given up.
  EXPECT_EQ(h_.state->entry_count(), 0u);
}

TEST_F(StoredAccountsTest, SessionsSurviveARoundTripThroughTheStore) {
  StoredSession session = session_for("merchant@example.com");
  // Both tokens have the greatest length validation allows, so the record exceeds 32 KiB while
  // staying below the 65,536-byte limit. The load must return it unchanged, which tests the store
  // with a large value.
  session.access_token = SecretText(std::string(16384, 'a'));
  session.refresh_token = SecretText(std::string(16384, 'r'));
  put_session(session);
  put_index({"merchant@example.com"}, "merchant@example.com");

  const auto loaded = make_accounts().load_credential_store();
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->sessions.at("merchant@example.com"), session);
}

}  // namespace
}  // namespace qv::auth
