#include "storage/canonical_records.h"

#include <array>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "core/text.h"
#include "storage/access_guards.h"
#include "storage/payload_keyring.h"

namespace qv::storage {
namespace {

void append_framed(std::string& out, std::string_view item) {
  const std::uint64_t size = item.size();
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  out.append(item);
}

std::expected<void, SyncErrorCode> guard_resource(Database& db, std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource) {
  if (auto shop = require_account_shop(db, account_id, shop_id); !shop) return shop;
  const std::array<std::string_view, 1> names{resource};
  return require_resources_not_forbidden(db, account_id, shop_id, names);
}

}  // namespace

std::expected<std::string, SyncErrorCode> canonical_record_key(std::string_view resource,
                                                               std::string_view identity_kind,
                                                               std::string_view identity_value) {
  std::string message(kCanonicalRecordKeyDomain);
  message.reserve(kCanonicalRecordKeyDomain.size() + 24 + resource.size() + identity_kind.size() +
                  identity_value.size());
  append_framed(message, resource);
  append_framed(message, identity_kind);
  append_framed(message, identity_value);
  const auto first = crypto::sha256(crypto::as_bytes(message));
  // A content-hashed value is a record's whole text.
  crypto::wipe(message);
  if (!first) return std::unexpected(SyncErrorCode::Internal);
  const auto second = crypto::sha256(crypto::ByteView(*first));
  if (!second) return std::unexpected(SyncErrorCode::Internal);
  return crypto::to_hex(crypto::ByteView(*second));
}

std::string_view canonical_identity_kind(std::string_view record_id) noexcept {
  const bool number =
      text::all_ascii_digits(record_id) && (record_id.size() == 1 || record_id.front() != '0');
  return number ? kIdentityKindNumber : kIdentityKindString;
}

std::expected<std::string, SyncErrorCode> canonical_record_key_for_id(std::string_view resource,
                                                                      std::string_view record_id) {
  const std::string_view id = text::trim(record_id);
  return canonical_record_key(resource, canonical_identity_kind(id), id);
}

std::expected<std::array<std::string, 2>, SyncErrorCode> canonical_record_key_candidates(
    std::string_view resource, std::string_view record_id) {
  const std::string_view id = text::trim(record_id);
  QV_TRY(std::string own, canonical_record_key(resource, canonical_identity_kind(id), id));
  QV_TRY(std::string as_text, canonical_record_key(resource, kIdentityKindString, id));
  return std::array<std::string, 2>{std::move(own), std::move(as_text)};
}

std::expected<std::string, SyncErrorCode> find_canonical_record_key(Database& db, std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::string_view resource,
                                                                    std::string_view record_id) {
  QV_TRY(auto keys, canonical_record_key_candidates(resource, record_id));
  auto stmt = db.prepare_cached(
      "SELECT 1 FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND record_key = ?");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  for (std::string& key : keys) {
    stmt->reset();
    auto step = stmt->bind_all(account_id, shop_id, resource, std::string_view(key)).step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == StepResult::Row) return std::move(key);
  }
  return std::move(keys[0]);
}

RowResult<CanonicalRecordRow> decode_canonical_record_row(const Row& row) {
  if (!row.in_range(2) || row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Blob ||
      row.type(2) != ColumnType::Integer) {
    return std::unexpected(SyncErrorCode::Database);
  }
  const std::int64_t version = row.integer(2);
  if (version < 1 || version > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(SyncErrorCode::Database);
  }
  const ByteView envelope = row.blob(1);
  return CanonicalRecordRow{std::string(row.text(0)), Bytes(envelope.begin(), envelope.end()),
                            static_cast<std::uint32_t>(version)};
}

std::expected<std::int64_t, SyncErrorCode> count_canonical_records(Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::string_view resource) {
  auto stmt = db.prepare_cached(
      "SELECT COUNT(*) FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND tombstone = 0");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id, resource).step();
  if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const Row row = stmt->row();
  if (row.type(0) != ColumnType::Integer || row.integer(0) < 0) {
    return std::unexpected(SyncErrorCode::Database);
  }
  return row.integer(0);
}

std::expected<std::vector<CanonicalRecordRow>, SyncErrorCode> page_canonical_records(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset) {
  auto stmt = db.prepare_cached(
      "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND tombstone = 0 "
      "ORDER BY remote_updated_at DESC, record_key ASC LIMIT ? OFFSET ?");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  stmt->bind_all(account_id, shop_id, resource, std::int64_t{limit}, std::int64_t{offset});
  return collect_rows(*stmt, decode_canonical_record_row);
}

std::expected<CanonicalRecordPage, SyncErrorCode> load_canonical_record_page(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset) {
  auto read = begin_snapshot_read(db);
  if (!read) return std::unexpected(read.error());
  if (auto guard = guard_resource(db, account_id, shop_id, resource); !guard) {
    return std::unexpected(guard.error());
  }
  CanonicalRecordPage page;
  auto total = count_canonical_records(db, account_id, shop_id, resource);
  if (!total) return std::unexpected(total.error());
  page.total = *total;
  auto rows = page_canonical_records(db, account_id, shop_id, resource, limit, offset);
  if (!rows) return std::unexpected(rows.error());
  page.rows = std::move(*rows);
  return page;
}

std::expected<std::optional<CanonicalRecordRow>, SyncErrorCode> load_canonical_record(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::string_view record_id) {
  auto read = begin_snapshot_read(db);
  if (!read) return std::unexpected(read.error());
  if (auto guard = guard_resource(db, account_id, shop_id, resource); !guard) {
    return std::unexpected(guard.error());
  }
  auto key = find_canonical_record_key(db, account_id, shop_id, resource, record_id);
  if (!key) return std::unexpected(key.error());
  auto stmt = db.prepare_cached(
      "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records "
      "WHERE account_id = ? AND shop_id = ? AND resource = ? AND record_key = ? "
      "AND tombstone = 0 LIMIT 1");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id, resource, *key).step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  if (*step == StepResult::Done) return std::optional<CanonicalRecordRow>();
  auto row = decode_canonical_record_row(stmt->row());
  if (!row) return std::unexpected(row.error());
  return std::optional<CanonicalRecordRow>(std::move(*row));
}

std::string canonical_seal_scope(std::string_view resource) {
  std::string scope = "canonical/";
  scope += resource;
  return scope;
}

SealContext canonical_seal_context(std::string_view account_id, std::string_view shop_id,
                                   std::string_view resource, std::string_view record_key,
                                   std::uint32_t key_version) {
  return SealContext{std::string(account_id), std::string(shop_id), canonical_seal_scope(resource),
                     std::string(record_key), key_version};
}

std::expected<crypto::SecretBytes, SecurePayloadError> open_canonical_payload(
    const PayloadKeyring& keyring, const PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view resource, const CanonicalRecordRow& row) {
  const SealContext context = canonical_seal_context(account_id, shop_id, resource, row.record_key,
                                                     row.payload_key_version);
  return open_sealed_payload(keyring, key, context, row.payload_envelope);
}

}  // namespace qv::storage
