#pragma once
// The shop's web domains, answered only when the mirror can show the list is
// complete, and the completeness test every "whole set" reader shares.
//
// A resource is "ready" when the mirrored manifest lists it as a full
// snapshot paged by keyset, its last run completed with as many records as
// the listing's total (at most 10000), no run that includes it is queued,
// running or waiting to retry, and every live record was seen by that last
// run. Anything less is reported, never papered over:
//   manifest "unknown"      state "manifest-unconfirmed" (no single live,
//                           openable, well-formed manifest record)
//   manifest "unsupported"  state "unsupported"
//   manifest "supported"    state "unsynced", "incomplete" or "ready"
//
// local_shop_domains' answer:
//   {accountId, shopId, manifestState, state, items, total, unopened,
//    checkpoint}
// `items` and `total` are null unless the state is "ready"; a domain record
// that does not open, is deleted or breaks a field rule counts in
// `unopened` and turns the state into "unopened".
//
// Threads: the reads run on the thread that owns the connection.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "core/json.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "sync/resource_catalog.h"

namespace qv::content {

// More live records than this never count as a complete set.
inline constexpr std::int64_t kMaxCompleteResourceRecords = 10000;

struct ResourceManifestState {
  std::string manifest_state = "unknown";  // "unknown", "supported", "unsupported"
  std::string state = "manifest-unconfirmed";
  std::optional<std::string> last_success_at;
  std::optional<std::string> last_complete_run_id;
  std::optional<sync::ResourceCatalog> manifest;  // once the entry passed
};

// ShopNotAvailable unless the account is linked to the shop; Forbidden when
// one of `resources` last failed as forbidden; Database on a failed query.
std::expected<void, sync::SyncErrorCode> guard_shop_resources(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string_view> resources);

// The completeness of `resource` (rules at the top), read inside the
// caller's transaction. Forbidden when its mirror state says so.
std::expected<ResourceManifestState, sync::SyncErrorCode> read_resource_manifest_state(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::uint32_t key_version, std::string_view account_id, std::string_view shop_id,
    std::string_view resource);

// A member text: present; null gives none; a JSON text of at most `cap`
// bytes without a C0 or C1 control character (or DEL) gives the text
// unchanged. Anything else fails (the outer none).
std::optional<std::optional<std::string>> read_json_member_text(const json::Object& object,
                                                                std::string_view name,
                                                                std::size_t cap);

struct ShopDomain {
  std::string id;
  std::string shop_id;
  std::string domain;
  std::optional<std::string> home;
  bool is_primary = false;
  bool is_enabled = false;
  bool is_approved = false;
  bool is_indexed = false;
  bool uses_https = false;
  bool is_externally_hosted = false;
  bool has_ssl = false;
  bool uses_ssl_proxy = false;
  std::optional<std::string> ssl_proxy_state;
  std::optional<std::string> expires_at;
  std::optional<std::string> checked_at;
  std::optional<std::string> issued_at;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// One stored domain record of `shop_id`; none when it breaks any rule.
std::optional<ShopDomain> parse_shop_domain(const json::Value& value, std::string_view shop_id);

// The whole answer of local_shop_domains, read in one transaction of its
// own. `key` null: the manifest is unknown.
std::expected<std::string, sync::SyncErrorCode> read_shop_domains(
    storage::Database& db, const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
    std::string_view account_id, std::string_view shop_id);

}  // namespace qv::content
