/*
 * Holds opened sets in one process-wide registry: a list ordered by use, whose front is the
 * latest, with a running byte total and a per-account record of releases. A builder reads
 * kept_epoch before it reads its data, fills a set, then passes both to keep_set, which refuses
 * the set if the account was released meanwhile. Later reads go through find_kept_set, which also
 * moves the hit to the front. Functions that remove entries move the set pointers into a local
 * vector declared before the lock, so the destructors run after the mutex is unlocked.
 */
#include "records/kept_records.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include "session/account_release.h"

namespace qv::sync {
namespace {

// Small texts share blocks of this size; a larger one gets a block of its
// own, so no block is ever copied to grow.
constexpr std::size_t kArenaBlockBytes = std::size_t{1} << 20;

struct Entry {
  KeptOwner owner;
  std::string generation;
  std::string key_identity;
  std::shared_ptr<const KeptSet> set;
  // The size measured when the set was added. Removal subtracts this same number, so the total
  // stays exact without asking the set again.
  std::size_t bytes = 0;
};

struct Registry {
  std::mutex mutex;
  // Most recently used first. Guarded by mutex.
  std::list<Entry> entries;
  std::size_t total = 0;  // guarded by mutex
  // Advanced by every account release; read without the mutex by builders.
  std::atomic<std::uint64_t> epoch{1};
  // Account -> the epoch of its last release. Guarded by mutex.
  std::vector<std::pair<std::string, std::uint64_t>> released;
  std::atomic<std::size_t> cap_for_testing{0};
};

void release_hook(std::string_view account_id) { drop_kept_account(account_id); }

// First use creates the registry and installs the release hook, so an account release reaches this
// list once anything has touched it. The object is never deleted, which keeps it usable for calls
// made while static objects are destroyed at exit.
Registry& registry() {
  static Registry* instance = [] {
    add_account_release_hook(&release_hook);
    return new Registry();
  }();
  return *instance;
}

std::size_t set_cap(const Registry& r) {
  const std::size_t cap = r.cap_for_testing.load(std::memory_order_relaxed);
  return cap == 0 ? kKeptSetMaxBytes : cap;
}

// Moves the matching entries out, so their sets are released (and wiped,
// when no read holds them) after the mutex is let go.
template <class Match>
std::vector<std::shared_ptr<const KeptSet>> take_entries(Registry& r, Match match) {
  std::vector<std::shared_ptr<const KeptSet>> taken;
  for (auto it = r.entries.begin(); it != r.entries.end();) {
    if (match(*it)) {
      r.total -= it->bytes;
      taken.push_back(std::move(it->set));
      it = r.entries.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

}  // namespace

KeptArena::~KeptArena() {
  for (Block& block : blocks_) crypto::wipe(block.data.get(), block.size);
}

// Only the last block is tried, so the unused tail of earlier blocks stays empty. After a 10-byte
// text in a fresh 1 MiB block, a 3 MiB text gets a full 3 MiB block, and the next text opens
// another one. Growing blocks_ moves the owning pointers, not the characters, so earlier views
// hold.
std::string_view KeptArena::keep(std::string_view text) {
  if (text.empty()) return {};
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < text.size()) {
    const std::size_t size = std::max(kArenaBlockBytes, text.size());
    blocks_.push_back({std::make_unique<char[]>(size), size, 0});
    bytes_ += size;
  }
  Block& block = blocks_.back();
  char* at = block.data.get() + block.used;
  std::memcpy(at, text.data(), text.size());
  block.used += text.size();
  return {at, text.size()};
}

std::string kept_key_identity(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key) {
  if (key == nullptr) return {};
  const crypto::ByteView key_bytes = key->bytes();
  std::vector<std::uint8_t> material;
  constexpr std::string_view kDomain = "quorvane.desktop.kept-records.key.v1";
  // The full size is reserved up front, with 2 for the zero separators. Without it the vector
  // could reallocate while filling and free a buffer holding key bytes that the wipe below never
  // reaches.
  material.reserve(kDomain.size() + keyring.namespace_text().size() + key_bytes.size() + 2);
  material.insert(material.end(), kDomain.begin(), kDomain.end());
  material.push_back(0);
  material.insert(material.end(), keyring.namespace_text().begin(), keyring.namespace_text().end());
  material.push_back(0);
  material.insert(material.end(), key_bytes.begin(), key_bytes.end());
  auto digest = crypto::sha256(crypto::ByteView(material.data(), material.size()));
  // Wiped before the digest is checked, so the failure path leaves no key bytes behind either.
  crypto::wipe(std::span<std::uint8_t>(material));
  // Without a digest no key is recognised again: nothing is kept for it.
  if (!digest) return {};
  return std::string(reinterpret_cast<const char*>(digest->data()), digest->size());
}

std::optional<KeptFound> find_kept_set(const KeptOwner& owner, std::string_view generation) {
  Registry& r = registry();
  std::vector<std::shared_ptr<const KeptSet>> stale;
  std::optional<KeptFound> found;
  {
    const std::lock_guard lock(r.mutex);
    const auto it = std::ranges::find(r.entries, owner, &Entry::owner);
    if (it != r.entries.end()) {
      if (it->generation == generation) {
        found = KeptFound{it->set, it->key_identity};
        // Relinks the node at the front without copying the entry; this is what makes the back of
        // the list the least recently used.
        r.entries.splice(r.entries.begin(), r.entries, it);
      } else {
        r.total -= it->bytes;
        stale.push_back(std::move(it->set));
        r.entries.erase(it);
      }
    }
  }
  return found;
}

std::uint64_t kept_epoch() noexcept { return registry().epoch.load(std::memory_order_acquire); }

bool keep_set(const KeptOwner& owner, std::string generation, std::string key_identity,
              std::shared_ptr<const KeptSet> set, std::uint64_t epoch) {
  Registry& r = registry();
  if (!set || key_identity.empty()) return false;
  const std::size_t bytes = set->kept_bytes();
  if (bytes > set_cap(r)) return false;
  std::vector<std::shared_ptr<const KeptSet>> dropped;
  {
    const std::lock_guard lock(r.mutex);
    // With a builder's epoch of 1, a release advances the counter to 2 and records 2 for the
    // account; 2 > 1 refuses the set. A builder that starts afterwards gets 2, and 2 > 2 is false,
    // so its set is accepted.
    for (const auto& [account, released_at] : r.released) {
      if (account == owner.account_id && released_at > epoch) return false;
    }
    // Taking out the owner's old entry first keeps at most one entry per owner, which
    // find_kept_set relies on when it stops at the first match.
    dropped = take_entries(r, [&](const Entry& e) { return e.owner == owner; });
    r.entries.push_front(Entry{owner, std::move(generation), std::move(key_identity), std::move(set), bytes});
    r.total += bytes;
    // The new entry is at the front and the size check spares the last one left, so eviction never
    // removes the set just added, even if a test cap lets it exceed the total alone.
    while (r.total > kKeptTotalMaxBytes && r.entries.size() > 1) {
      Entry& oldest = r.entries.back();
      r.total -= oldest.bytes;
      dropped.push_back(std::move(oldest.set));
      r.entries.pop_back();
    }
  }
  return true;
}

void drop_kept_set(const KeptOwner& owner) {
  Registry& r = registry();
  std::vector<std::shared_ptr<const KeptSet>> dropped;
  const std::lock_guard lock(r.mutex);
  dropped = take_entries(r, [&](const Entry& e) { return e.owner == owner; });
  // `dropped` outlives the lock: declared first, destroyed last.
}

void drop_kept_account(std::string_view account_id) {
  Registry& r = registry();
  std::vector<std::shared_ptr<const KeptSet>> dropped;
  const std::lock_guard lock(r.mutex);
  // fetch_add returns the old value, so adding 1 gives the epoch this release starts. Counter,
  // release record and removal change under one lock, so keep_set sees all of them or none.
  const std::uint64_t now = r.epoch.fetch_add(1, std::memory_order_acq_rel) + 1;
  const auto it = std::ranges::find(r.released, account_id, &std::pair<std::string, std::uint64_t>::first);
  if (it == r.released.end()) {
    r.released.emplace_back(std::string(account_id), now);
  } else {
    it->second = now;
  }
  dropped = take_entries(r, [&](const Entry& e) { return e.owner.account_id == account_id; });
}

std::size_t kept_set_cap() noexcept { return set_cap(registry()); }

KeptTotals kept_totals() {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  return {r.entries.size(), r.total};
}

std::size_t kept_sets_of(std::string_view account_id) {
  Registry& r = registry();
  const std::lock_guard lock(r.mutex);
  return static_cast<std::size_t>(
      std::ranges::count(r.entries, account_id, [](const Entry& e) -> std::string_view { return e.owner.account_id; }));
}

void set_kept_set_cap_for_testing(std::size_t max_bytes) noexcept {
  registry().cap_for_testing.store(max_bytes, std::memory_order_relaxed);
}

}  // namespace qv::sync
