#pragma once
// Opened sealed records kept in memory between reads of one cache, so that a
// read whose cache has not changed only filters, orders and pages what is
// kept instead of opening, parsing and checking every record again.
//
// What is kept is plaintext: it lives in a KeptArena, whose every byte is
// overwritten before it is freed. A kept set is registered under its owner
// (account, shop, cache name) with two stamps: the generation of the cache
// it was opened from (the cache's own notion: a revision, a digest of its
// rows) and the identity of the key it was opened with. A lookup answers it
// only when both stamps are equal; an entry found with another generation
// is dropped there and then. Everything of an account is dropped when the
// account is quiesced (switch, sign-out), and a set larger than its cap is
// never kept: its read goes the whole way as before. When all kept sets
// together pass the total cap, the least recently used go first.
//
// Dropping an entry never waits for a read that still uses it: the read
// holds its own reference, and the memory is wiped when the last one goes.
//
// Threads: every function may be called from any thread at once; the
// registry's map is guarded by one mutex, held only around map operations
// (never while a set is built, wiped or freed).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/crypto.h"
#include "storage/payload_keyring.h"

namespace qv::sync {

// Bytes into which kept plaintext is copied. Views into it stay valid as
// long as the arena lives (it grows by new blocks, never by moving one).
// Wipes every block on destruction. Single owner; build it on one thread,
// then share it read-only.
class KeptArena {
 public:
  KeptArena() = default;
  KeptArena(const KeptArena&) = delete;
  KeptArena& operator=(const KeptArena&) = delete;
  ~KeptArena();

  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text);
  // Bytes allocated for the arena's blocks.
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t used = 0;
  };
  std::vector<Block> blocks_;
  std::size_t bytes_ = 0;
};

// Overwrites a vector's whole allocation (for kept index arrays whose
// elements were derived from plaintext).
template <class T>
void wipe_vector(std::vector<T>& values) noexcept {
  static_assert(std::is_trivially_destructible_v<T>);
  crypto::wipe(static_cast<void*>(values.data()), values.capacity() * sizeof(T));
}

// A kept set: what a cache's read derived from its opened records. The
// destructor of a derived set must leave no plaintext behind (its arena
// does that for what it holds).
class KeptSet {
 public:
  virtual ~KeptSet() = default;
  // Memory the set holds, in bytes, for the caps.
  virtual std::size_t kept_bytes() const noexcept = 0;
};

// The identity of a payload key as the stamps compare it: a digest of the
// keyring's namespace and the key's bytes (the key cannot be recovered from
// it). Empty without a key.
std::string kept_key_identity(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key);

struct KeptOwner {
  std::string account_id;
  std::string shop_id;
  std::string cache;  // e.g. "inbox/contacts"

  bool operator==(const KeptOwner&) const = default;
};

struct KeptFound {
  std::shared_ptr<const KeptSet> set;
  std::string key_identity;
};

// Largest set one cache keeps, and what all kept sets may hold together.
inline constexpr std::size_t kKeptSetMaxBytes = std::size_t{96} << 20;
inline constexpr std::size_t kKeptTotalMaxBytes = std::size_t{192} << 20;

// The set kept for `owner` at `generation`, whatever key it was opened with
// (the caller compares KeptFound::key_identity). A set of another
// generation is dropped.
std::optional<KeptFound> find_kept_set(const KeptOwner& owner, std::string_view generation);

// The epoch to hand to keep_set: a set built from what was read after it
// was taken is refused when its account was released in between.
std::uint64_t kept_epoch() noexcept;

// Keeps `set` for `owner` in place of what was kept, unless it is larger
// than the per-set cap (false, nothing kept) or the owner's account was
// released since `epoch` (false). Older sets go when the total passes its
// cap.
bool keep_set(const KeptOwner& owner, std::string generation, std::string key_identity,
              std::shared_ptr<const KeptSet> set, std::uint64_t epoch);

// Drops what is kept for the owner (a write of the cache just committed).
void drop_kept_set(const KeptOwner& owner);
// Drops everything kept for the account, and refuses sets built before.
void drop_kept_account(std::string_view account_id);

// Diagnostics and tests: the sets kept and their bytes.
struct KeptTotals {
  std::size_t sets = 0;
  std::size_t bytes = 0;
};
KeptTotals kept_totals();
// The sets kept for the account.
std::size_t kept_sets_of(std::string_view account_id);

// The per-set cap in force: kKeptSetMaxBytes unless a test set another.
std::size_t kept_set_cap() noexcept;

// Tests: the per-set cap in force (0: the default). Process-wide.
void set_kept_set_cap_for_testing(std::size_t max_bytes) noexcept;

}  // namespace qv::sync
