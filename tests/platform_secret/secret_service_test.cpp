// The credential store against a real Secret Service. Every run of this
// binary goes through scripts/with-secret-service, which gives it a private
// session bus and a fresh keyring; nothing here touches a user's keyring.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/credential_store.h"

namespace qv::platform {
namespace {

// Copies the secret into a plain vector, which EXPECT_EQ can compare and print. The braces hold
// two pointers, which cannot become bytes, so the range constructor is chosen and not the
// initializer list.
std::vector<std::uint8_t> to_vector(const crypto::SecretBytes& secret) {
  return {secret.data(), secret.data() + secret.size()};
}

// Yields 256 bytes, from 255 down to a final 0. The counter is an int because an unsigned byte is
// never below zero, so the loop would not end.
std::vector<std::uint8_t> every_byte_value() {
  std::vector<std::uint8_t> out;
  for (int i = 255; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

std::vector<std::uint8_t> largest_secret() {
  std::vector<std::uint8_t> out(kMaxCredentialBlobBytes);
  // Multiplying by 131 alone repeats every 256 bytes, so the high bits of the index are mixed in
  // to make neighbouring blocks differ. Index 1 gives 131, while index 257 gives 131 ^ 1 = 130. A
  // swapped or repeated block would therefore show up in the comparison.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 8));
  return out;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class SecretServiceTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also keeps the test body from running, so a run without a bus address is
  // reported as skipped and not as failed. Only the presence of the variable is checked, not
  // whether a bus answers there.
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "no session bus: run through scripts/with-secret-service";
    }
  }

  // Keeps the three outcomes of a read apart: an error, a success holding an empty optional when
  // there is no entry, and a success holding the bytes. Callers must check both layers before they
  // dereference twice.
  std::expected<std::optional<std::vector<std::uint8_t>>, CredentialError> read(
      std::string_view service, std::string_view user) {
    auto read = store.read(service, user);
    if (!read) return std::unexpected(read.error());
    if (!read->has_value()) return std::optional<std::vector<std::uint8_t>>();
    return std::optional(to_vector(**read));
  }

  // gtest builds a new fixture for each test, so each one gets its own store, created before SetUp
  // runs. The entries themselves live in the keyring that the tests share, which is why each test
  // uses service names of its own.
  CredentialStore store{make_secret_service_backend()};
};

// Secrets are binary: no byte may be lost to a text conversion or a C string.
TEST_F(SecretServiceTest, SecretsRoundTripByteForByte) {
  struct Case {
    const char* label;
    std::string user;
    std::vector<std::uint8_t> secret;
  };
  // The cases share one service and differ by user name, so a later write does not replace an
  // earlier one. The last name repeats a three-byte character, making it three times
  // kMaxCredentialUserChars in bytes. It is accepted only if the limit is not counted in bytes.
  const std::vector<Case> cases = {
      {"zero and 0xff bytes", "binary", {0x00, 0xff, 0x00, 0x41, 0xfe, 0x00}},
      {"only zero bytes", "zeros", std::vector<std::uint8_t>(32, 0)},
      {"every byte value", "all-bytes", every_byte_value()},
      {"invalid UTF-8", "not-text", {0xc3, 0x28, 0xed, 0xa0, 0x80, 0xf8}},
      {"largest allowed secret", "largest", largest_secret()},
      {"longest user name", repeat("\xe8\xaa\x9e", kMaxCredentialUserChars), {7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto written = store.write("qv.test.roundtrip", c.user, c.secret);
    // The streamed detail is evaluated only when the assertion fails. That matters, because
    // calling error() on a successful result is undefined.
    ASSERT_TRUE(written.has_value()) << written.error().detail;
    auto read_back = read("qv.test.roundtrip", c.user);
    ASSERT_TRUE(read_back.has_value()) << read_back.error().detail;
    ASSERT_TRUE(read_back->has_value());
    EXPECT_EQ(**read_back, c.secret);
  }
}

TEST_F(SecretServiceTest, MissingEntryReadsAsNoEntry) {
  // Absence is a normal answer: the call succeeds and the optional inside is empty.
  auto missing = read("qv.test.missing", "nobody");
  ASSERT_TRUE(missing.has_value()) << missing.error().detail;
  EXPECT_FALSE(missing->has_value());
}

TEST_F(SecretServiceTest, WritingAgainReplacesTheEntry) {
  const std::vector<std::uint8_t> first = {1, 2, 3, 4};
  // Shorter than the first value and ending in zero, so bytes left over from the old secret or a
  // cut at the zero would both be noticed.
  const std::vector<std::uint8_t> second = {9, 0};
  ASSERT_TRUE(store.write("qv.test.overwrite", "user", first).has_value());
  ASSERT_TRUE(store.write("qv.test.overwrite", "user", second).has_value());
  auto read_back = read("qv.test.overwrite", "user");
  ASSERT_TRUE(read_back.has_value() && read_back->has_value());
  EXPECT_EQ(**read_back, second);
  auto users = store.list_users("qv.test.overwrite");
  ASSERT_TRUE(users.has_value()) << users.error().detail;
  // Compared as a vector and not as a set, so a second item stored beside the first would fail
  // here as a duplicate name.
  EXPECT_EQ(*users, std::vector<std::string>{"user"});
}

TEST_F(SecretServiceTest, RemoveReportsWhetherAnEntryExisted) {
  ASSERT_TRUE(store.write("qv.test.remove", "user", std::vector<std::uint8_t>{5}).has_value());
  // A second user under the same service shows that removal matches the user as well. Deleting by
  // service alone would take this entry too, and the last check would fail.
  ASSERT_TRUE(store.write("qv.test.remove", "other", std::vector<std::uint8_t>{6}).has_value());
  auto removed = store.remove("qv.test.remove", "user");
  ASSERT_TRUE(removed.has_value()) << removed.error().detail;
  EXPECT_TRUE(*removed);
  // Removing what is already gone is a success that answers false, not an error.
  auto again = store.remove("qv.test.remove", "user");
  ASSERT_TRUE(again.has_value()) << again.error().detail;
  EXPECT_FALSE(*again);

  auto gone = read("qv.test.remove", "user");
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  auto kept = read("qv.test.remove", "other");
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_EQ(**kept, std::vector<std::uint8_t>{6});
}

TEST_F(SecretServiceTest, ListingKeepsServicesApart) {
  const std::vector<std::uint8_t> secret = {1};
  for (const char* user : {"alpha", "beta", "\xd0\xb6-gamma"}) {
    ASSERT_TRUE(store.write("qv.test.list-a", user, secret).has_value());
  }
  ASSERT_TRUE(store.write("qv.test.list-b", "delta", secret).has_value());
  // Same user name under another service: a separate entry.
  ASSERT_TRUE(store.write("qv.test.list-b", "alpha", std::vector<std::uint8_t>{2}).has_value());

  auto a = store.list_users("qv.test.list-a");
  ASSERT_TRUE(a.has_value()) << a.error().detail;
  // Turned into a set because the order of the listing is not part of what is tested.
  EXPECT_EQ(std::set<std::string>(a->begin(), a->end()),
            (std::set<std::string>{"alpha", "beta", "\xd0\xb6-gamma"}));
  auto b = store.list_users("qv.test.list-b");
  ASSERT_TRUE(b.has_value()) << b.error().detail;
  EXPECT_EQ(std::set<std::string>(b->begin(), b->end()), (std::set<std::string>{"alpha", "delta"}));
  auto none = store.list_users("qv.test.list-c");
  ASSERT_TRUE(none.has_value()) << none.error().detail;
  EXPECT_TRUE(none->empty());

  // The entry of the same name under list-b was written later and holds 2. Reading 1 here shows
  // that the later write did not reach across services.
  auto alpha_a = read("qv.test.list-a", "alpha");
  ASSERT_TRUE(alpha_a.has_value() && alpha_a->has_value());
  EXPECT_EQ(**alpha_a, secret);
}

// With no Secret Service to reach, every call fails; a read in particular
// must not answer "no entry". Runs in a child process that has not yet
// connected to the real bus.
TEST(SecretServiceUnreachableTest, CallsFailInsteadOfReportingNoEntry) {
  // The threadsafe style runs the test binary again for the child instead of carrying on from a
  // fork, so the child inherits no connection opened by earlier tests. The changed bus address
  // stays in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 only if read, write and list all failed as
  // Unavailable and the read error carries a detail. Each result is tested for failure before its
  // error() is looked at, since the && chain stops at the first success.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus", 1);
        CredentialStore store(make_secret_service_backend());
        auto read = store.read("qv.test.unreachable", "user");
        auto written = store.write("qv.test.unreachable", "user", std::vector<std::uint8_t>{1});
        auto listed = store.list_users("qv.test.unreachable");
        const bool all_unavailable =
            !read && read.error().kind == CredentialErrorKind::Unavailable && !written &&
            written.error().kind == CredentialErrorKind::Unavailable && !listed &&
            listed.error().kind == CredentialErrorKind::Unavailable && !read.error().detail.empty();
        std::exit(all_unavailable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv::platform
