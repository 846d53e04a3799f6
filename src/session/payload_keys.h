#pragma once
// Hands out the account's payload key to every code path that is about to
// seal (a run start, a run task, a preference change that re-seals data, an
// order snapshot, the feature caches), creating it on first use.
//
// A key is created only while the account database holds no sealed data of
// the account: a new key could never open what an earlier, lost key sealed,
// so that case is refused (Configuration) instead of silently starting a
// second key. Nothing is cached: every call reads the credential store.
//
// Threads: blocking; any number of callers at once, from any thread that
// owns its connection (see sqlite.h). The load and the sealed-data probe run
// without a lock; creation runs under the keyring's lock and re-reads the
// store first, so one account never gets two keys.

#include <expected>
#include <string_view>

#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::sync {

// The account's version-1 key: the stored one when there is one; else, when
// no table that holds only sealed data has a row of the account, a new key
// read back from the store. A failed store read or write gives its kind's
// code (storage::secure_payload_sync_error), a failed probe Database, sealed
// data without a key Configuration.
std::expected<storage::PayloadKey, SyncErrorCode> get_or_create_payload_key(
    const storage::PayloadKeyring& keyring, storage::Database& db, std::string_view account_id);

}  // namespace qv::sync
