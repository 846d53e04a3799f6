#pragma once
// A canonical record stored as a sync stores it, for reads that must find
// records whatever JSON type their "id" came as.
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "core/json.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "sync/lossless_mirror.h"

namespace qv::test {

// `record` (a JSON object) sealed and keyed by the sync engine's own writer
// and stored as a live canonical row of `resource`: a record whose "id" is a
// JSON string lands under the "string" identity, as a sync leaves it.
inline void store_as_synced(storage::Database& db, const storage::PayloadKeyring& keyring,
                            std::string_view account_id, std::string_view shop_id, std::string_view resource,
                            std::string_view record) {
  auto key = storage::load_payload_key(keyring, account_id);
  ASSERT_TRUE(key && *key);
  auto value = json::parse(record);
  ASSERT_TRUE(value) << record;
  auto built = sync::build_canonical_record(keyring, **key, account_id, shop_id, resource,
                                            std::span<const json::Value>(&*value, 1));
  ASSERT_TRUE(built && built->size() == 1);
  const sync::CanonicalRecord& row = built->front();
  run_sql(db,
          "INSERT OR REPLACE INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
          " identity_kind, remote_updated_at, tombstone, payload_envelope, payload_key_version,"
          " seen_run_id) VALUES (?1, ?2, ?3, ?4, 'remote-id', '2024-05-01T00:00:00.000Z', 0, ?5, 1, 'run-1')",
          account_id, shop_id, resource, row.record_key, storage::Bytes(row.payload_envelope));
}

}  // namespace qv::test
