/*
 * Drives the credential store over an in-memory backend while the tests keep their own handle on
 * that backend's state. Requests go through the store; entries are planted, faults injected and
 * calls counted on the shared state, so a test can tell what the store refused by itself from what
 * the backend answered. Results come in layers: the outer one says whether the operation worked,
 * and for a read an inner optional says whether there was an entry. The last two tests are about
 * threads: backend calls, and the backend's destruction, have to happen on one worker thread that
 * belongs to the store.
 */
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_credential_backend.h"

namespace qv::platform {
namespace {

using test::CredentialOp;
using test::MemoryCredentialBackend;
using test::MemoryCredentialState;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The pattern makes misplaced bytes visible: a size of 4 gives 1, 8, 15, 22. Values wrap modulo
// 256, and because 7 is odd they repeat only after 256 positions.
std::vector<std::uint8_t> bytes_of_size(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

std::vector<std::uint8_t> to_vector(const crypto::SecretBytes& secret) {
  return {secret.data(), secret.data() + secret.size()};
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before the store, whose initialiser reads it. The backend disappears into
  // the store, so this shared pointer is the test's only way to look behind it. GoogleTest builds
  // a new fixture for each test, so call counts start afresh.
  std::shared_ptr<MemoryCredentialState> state = std::make_shared<MemoryCredentialState>();
  CredentialStore store{std::make_unique<MemoryCredentialBackend>(state)};
};

TEST(CredentialErrorNameTest, EveryKindHasItsOwnName) {
  std::set<std::string_view> names;
  for (auto kind : {CredentialErrorKind::Unavailable, CredentialErrorKind::InvalidArgument,
                    CredentialErrorKind::TooLarge}) {
    names.insert(credential_error_name(kind));
  }
  // Comparing whole sets also catches two kinds that share a name, because the set would then hold
  // only two entries.
  EXPECT_EQ(names, (std::set<std::string_view>{"unavailable", "invalid_argument", "too_large"}));
}

// Names are checked for every operation that takes them, before the backend
// is reached.
TEST_F(CredentialStoreTest, NameLimitsAreCheckedBeforeTheBackend) {
  struct Case {
    const char* label;
    std::string service;
    std::string user;
    bool accepted;
  };
  // The limit of 513 applies to decoded characters: 513 four-byte characters are 2052 bytes and
  // pass, while 514 ASCII letters are only 514 bytes and fail. The strings with a zero byte need
  // their explicit length, because construction from a plain literal stops at the zero and would
  // leave "a", an accepted name.
  const std::vector<Case> cases = {
      {"one character", "svc", "a", true},
      // Characters are counted, not bytes: 513 three-byte characters fit.
      {"513 CJK characters", "svc", repeat("\xe8\xaa\x9e", 513), true},
      {"513 four-byte characters", "svc", repeat("\xf0\x9f\x94\x91", 513), true},
      {"514 CJK characters", "svc", repeat("\xe8\xaa\x9e", 514), false},
      {"514 ASCII characters", "svc", std::string(514, 'u'), false},
      {"empty user", "svc", "", false},
      {"invalid UTF-8 in user", "svc", "ab\xff", false},
      {"truncated UTF-8 in user", "svc", "ab\xe8\xaa", false},
      {"newline in user", "svc", "a\nb", false},
      {"zero byte in user", "svc", std::string("a\0b", 3), false},
      {"C1 control in user", "svc", "a\xc2\x85", false},
      {"DEL in user", "svc", "a\x7f", false},
      {"empty service", "", "user", false},
      {"invalid UTF-8 in service", "svc\xc0\xaf", "user", false},
      {"tab in service", "s\tvc", "user", false},
      {"zero byte in service", std::string("s\0vc", 4), "user", false},
  };
  const std::vector<std::uint8_t> secret = {1, 2, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case because the count keeps growing. An accepted name must add exactly
    // three calls, a refused one none.
    const std::size_t calls_before = state->calls();
    // All three operations run before anything is asserted, so a bad name is tried on each of
    // them. For a good name the order matters: the read needs the written entry, and the removal
    // leaves nothing behind for the next case.
    auto written = store.write(c.service, c.user, secret);
    auto read = store.read(c.service, c.user);
    auto removed = store.remove(c.service, c.user);
    if (c.accepted) {
      // The checks before a dereference are ASSERT, not EXPECT, so the test stops before it
      // touches a result that holds no value.
      ASSERT_TRUE(written.has_value()) << written.error().detail;
      ASSERT_TRUE(read.has_value());
      ASSERT_TRUE(read->has_value());
      EXPECT_EQ(to_vector(**read), secret);
      ASSERT_TRUE(removed.has_value());
      EXPECT_TRUE(*removed);
      EXPECT_EQ(state->calls(), calls_before + 3);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind, CredentialErrorKind::InvalidArgument);
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind, CredentialErrorKind::InvalidArgument);
      ASSERT_FALSE(removed.has_value());
      EXPECT_EQ(removed.error().kind, CredentialErrorKind::InvalidArgument);
      EXPECT_EQ(state->calls(), calls_before);
    }
  }
}

TEST_F(CredentialStoreTest, ListingChecksTheServiceName) {
  // One name for each kind of refusal: empty, a control character, invalid UTF-8.
  for (const std::string& service : {std::string(), std::string("s\nvc"), std::string("\xff")}) {
    auto listed = store.list_users(service);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().kind, CredentialErrorKind::InvalidArgument);
  }
  EXPECT_EQ(state->calls(), 0u);
}

TEST_F(CredentialStoreTest, SecretSizeLimit) {
  struct Case {
    std::size_t size;
    bool accepted;
  };
  // The limit is inclusive, so it is tested at the maximum and one byte above. A secret of zero
  // bytes is valid and is stored like any other.
  for (const auto& c : {Case{0, true}, Case{1, true}, Case{kMaxCredentialBlobBytes, true},
                        Case{kMaxCredentialBlobBytes + 1, false}, Case{65536, false}}) {
    SCOPED_TRACE(c.size);
    // Without this, the entry stored at the maximum size would still be there when the next,
    // refused size checks that nothing was written.
    state->erase("svc", "user");
    const auto secret = bytes_of_size(c.size);
    auto written = store.write("svc", "user", secret);
    if (c.accepted) {
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(state->entry("svc", "user"), secret);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind, CredentialErrorKind::TooLarge);
      EXPECT_FALSE(state->contains("svc", "user"));
    }
  }
}

// A failed read must never look like a missing entry: a caller that creates
// a fresh key on "no entry" would otherwise orphan everything sealed before.
TEST_F(CredentialStoreTest, ReadHasThreeDistinctOutcomes) {
  // Zero bytes at the start and inside would cut the secret short if any step treated it as a C
  // string.
  const std::vector<std::uint8_t> secret = {0x00, 0xff, 0x10, 0x00, 0x80};
  state->put("svc", "present", secret);
  state->put("svc", "broken", secret);
  state->fail_read("svc", "broken");

  auto present = store.read("svc", "present");
  ASSERT_TRUE(present.has_value());
  ASSERT_TRUE(present->has_value());
  EXPECT_EQ(to_vector(**present), secret);

  auto missing = store.read("svc", "missing");
  ASSERT_TRUE(missing.has_value());
  // The outer result succeeded and the inner optional is empty: this pair is what "no entry" looks
  // like to a caller.
  EXPECT_FALSE(missing->has_value());

  auto broken = store.read("svc", "broken");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, CredentialErrorKind::Unavailable);
}

TEST_F(CredentialStoreTest, EntriesRoundTripOverwriteAndRemove) {
  const std::vector<std::uint8_t> first = {1, 0, 255};
  // Shorter than the first secret, so bytes left over from it would show up in the comparison.
  const std::vector<std::uint8_t> second = {9};
  ASSERT_TRUE(store.write("svc", "user", first).has_value());
  ASSERT_TRUE(store.write("svc", "user", second).has_value());
  auto read = store.read("svc", "user");
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_EQ(to_vector(**read), second);

  auto removed = store.remove("svc", "user");
  ASSERT_TRUE(removed.has_value());
  EXPECT_TRUE(*removed);
  // Removing an absent entry is a success that reports false, not an error.
  auto again = store.remove("svc", "user");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
}

TEST_F(CredentialStoreTest, ListingKeepsServicesApart) {
  state->put("svc-a", "one", bytes_of_size(1));
  state->put("svc-a", "two", bytes_of_size(2));
  state->put("svc-b", "three", bytes_of_size(3));
  auto listed = store.list_users("svc-a");
  ASSERT_TRUE(listed.has_value());
  // Compared as sets, so the test does not depend on the order of the listing.
  EXPECT_EQ(std::set<std::string>(listed->begin(), listed->end()),
            (std::set<std::string>{"one", "two"}));
  auto none = store.list_users("svc-c");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(CredentialStoreTest, InjectedFaultsSurfaceAsUnavailable) {
  state->put("svc", "user", bytes_of_size(4));
  // Fails a single call, the second, so the read has to stay ahead of the write. The third call
  // works again.
  state->fail_call(2);

  EXPECT_TRUE(store.read("svc", "user").has_value());  // call 1
  auto failed_write = store.write("svc", "user", bytes_of_size(8));  // call 2
  ASSERT_FALSE(failed_write.has_value());
  EXPECT_EQ(failed_write.error().kind, CredentialErrorKind::Unavailable);
  EXPECT_EQ(state->entry("svc", "user"), bytes_of_size(4));  // untouched
  EXPECT_TRUE(store.write("svc", "user", bytes_of_size(8)).has_value());  // call 3

  state->fail_all(true);
  auto read = store.read("svc", "user");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind, CredentialErrorKind::Unavailable);
  auto removed = store.remove("svc", "user");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().kind, CredentialErrorKind::Unavailable);
  auto listed = store.list_users("svc");
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().kind, CredentialErrorKind::Unavailable);
  // The removal that failed must have left the entry in place.
  EXPECT_TRUE(state->contains("svc", "user"));

  state->fail_all(false);
  EXPECT_TRUE(store.read("svc", "user").has_value());
}

TEST_F(CredentialStoreTest, CallsFromManyThreadsAllRunOnOneWorkerThread) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  std::set<std::thread::id> caller_ids;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it. The other locals are captured by
    // reference, which holds because every thread is joined before they go out of scope.
    callers.emplace_back([&, t] {
      const std::string user = "user-" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        // Each thread has its own user and each round its own bytes, so another thread's secret or
        // one from an earlier round would count as a failure.
        const std::vector<std::uint8_t> secret = {static_cast<std::uint8_t>(t),
                                                  static_cast<std::uint8_t>(round)};
        if (!store.write("svc", user, secret)) ++failures;
        auto read = store.read("svc", user);
        if (!read || !read->has_value() || to_vector(**read) != secret) ++failures;
      }
    });
  }
  for (auto& caller : callers) {
    // Read before the join, since a joined thread reports only the default id.
    caller_ids.insert(caller.get_id());
    caller.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // 8 threads, 40 rounds and 2 calls a round make 640 backend calls.
  EXPECT_EQ(state->calls(), static_cast<std::size_t>(kThreads * kRounds * 2));
  const auto workers = state->call_threads();
  ASSERT_EQ(workers.size(), 1u);
  EXPECT_FALSE(caller_ids.contains(*workers.begin()));
  EXPECT_NE(*workers.begin(), std::this_thread::get_id());
}

// The backend is released on the thread that used it: the Secret Service
// backend holds a connection that belongs to that thread.
TEST(CredentialStoreLifetimeTest, BackendIsDestroyedOnTheWorkerThread) {
  // Lives outside the store because the backend writes its last field while being destroyed.
  struct Probe {
    std::thread::id called_on;
    std::thread::id destroyed_on;
  };
  // Forwards to an in-memory backend and notes thread ids on the way. Only the listing records its
  // caller, so the test has to make that call.
  class ProbeBackend final : public CredentialBackend {
   public:
    explicit ProbeBackend(Probe& probe) : probe_(probe) {}
    ~ProbeBackend() override { probe_.destroyed_on = std::this_thread::get_id(); }
    std::expected<std::optional<crypto::SecretBytes>, CredentialError> read(
        std::string_view service, std::string_view user) override {
      return inner_.read(service, user);
    }
    std::expected<void, CredentialError> write(std::string_view service, std::string_view user,
                                               std::span<const std::uint8_t> secret) override {
      return inner_.write(service, user, secret);
    }
    std::expected<bool, CredentialError> remove(std::string_view service,
                                                std::string_view user) override {
      return inner_.remove(service, user);
    }
    std::expected<std::vector<std::string>, CredentialError> list_users(
        std::string_view service) override {
      probe_.called_on = std::this_thread::get_id();
      return inner_.list_users(service);
    }

   private:
    Probe& probe_;
    MemoryCredentialBackend inner_;
  };
  Probe probe;
  {
    // The inner scope destroys the store before the probe is read.
    CredentialStore store(std::make_unique<ProbeBackend>(probe));
    ASSERT_TRUE(store.list_users("svc").has_value());
  }
  // Guards the next check: if neither id had been recorded, two default ids would compare equal.
  EXPECT_NE(probe.called_on, std::thread::id());
  EXPECT_EQ(probe.destroyed_on, probe.called_on);
}

}  // namespace
}  // namespace qv::platform
