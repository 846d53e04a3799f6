#pragma once
// The product workspace: for one mirrored product, the nine lists of catalog
// records that hang off it (articles, extra prices, cross-sells, virtual
// inventory, subscription prices, membership contents, images, videos,
// ratings), each with the synchronization state of the resource it comes
// from. Also the two helpers the product article read shares with it: the
// state of one resource's section and the re-check of request texts.
//
// A section is read only when its resource's checkpoint says the resource is
// synchronized; otherwise it answers its state with no items, so the page
// can tell "never synchronized" from "forbidden" or "failed". A failure while
// reading one section's rows turns that section into an error section and
// leaves the others whole; a failure of the read's own steps (transaction,
// product lookup, checkpoint reads, commit) fails the whole read.
//
// Everything runs in one deferred transaction so the checkpoints and the rows
// answered belong to one snapshot, even while a sync run writes the shop
// through another connection. Nothing here writes.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::catalog {

using sync::SyncErrorCode;

enum class SectionState { Ready, Unsynced, Forbidden, Error };

// "ready", "unsynced", "forbidden", "error".
std::string_view section_state_text(SectionState state) noexcept;

// What a resource's checkpoint says about the section built from it.
struct ResourceSectionState {
  // The checkpoint's last success time as stored; none when NULL or blank.
  std::optional<std::string> last_success_at;
  // A canonical code text (canonical_sync_error_code), or none.
  std::optional<std::string> error_code;
  SectionState state = SectionState::Unsynced;
};

// The section state of `resource` from its `sync_checkpoints` row:
//   no row                                   -> unsynced
//   no error code                            -> ready with a success time,
//                                               else unsynced
//   error code exactly "sync_forbidden"      -> forbidden (no time kept)
//   any other code (the empty text included) -> error with a success time,
//                                               else unsynced; the code is
//                                               canonicalized
// Database when the checkpoint cannot be read.
std::expected<ResourceSectionState, SyncErrorCode> read_resource_section_state(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view resource);

// InvalidRequest unless `text` is 1..`max_bytes` bytes, equal to its trimmed
// form and free of control characters.
std::expected<void, SyncErrorCode> validate_request_text(std::string_view text,
                                                         std::size_t max_bytes) noexcept;

// The account id (up to 512 bytes), then the shop and product ids (up to 128
// bytes each), by validate_request_text; the first failure.
std::expected<void, SyncErrorCode> validate_request_texts(std::string_view account_id,
                                                          std::string_view shop_id,
                                                          std::string_view product_id) noexcept;

// {"accountId","shopId","productId","workspace"}: "workspace" null when the
// product has no live row, else {"productId", then the nine sections}.
// Checks the shop link first (ShopNotAvailable); refuses no forbidden
// resource, which only marks its section.
std::expected<std::string, SyncErrorCode> read_local_product_workspace(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view product_id);

// The texts of the workspace's statements (the product lookup, the
// checkpoint read, and each section's count and item statements), so their
// query plans can be checked.
std::vector<std::string> product_workspace_statements();

}  // namespace qv::catalog
