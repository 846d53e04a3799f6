#pragma once
// The comment detail cache: the platform's detail of one article comment
// (the comment with the article and product it was written under), fetched
// when the page opens a comment and kept sealed beside the comments
// snapshot it was fetched against. At most kMaxCommentDetails details are
// kept per shop, the most recently first-stored ones; every committed
// comments refresh and every denial of the comments kind drops them all.
//
//   refresh_customer_comment_cache  "request": {"expectedAccountId",
//                                   "shopId", "commentId"}
// answers what local_customer_comment (inbox_reads.h) answers right after.
//
// Locks: the account's slot and the shop's lock are held (shared) while the
// comments state is read and while the detail is stored, never during the
// platform call, so the API client's own guard and denial of the same shop
// can take them.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/customers/customer_read_services.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"

namespace qv::customers {

inline constexpr std::size_t kMaxCommentDetails = 32;
// Largest detail text that is sealed (the envelope column's cap less the
// envelope's own bytes).
inline constexpr std::size_t kMaxCommentDetailBytes = 4194048;

using InboxApiErrorMap = sync::SyncErrorCode (*)(sync::ApiErrorCode);

// What the detail refresh runs with besides the reads' services: the
// platform call and the map from the API client's failures to page codes.
struct CommentDetailServices {
  const CustomerReadServices& reads;
  const sync::PlatformCall& platform_call;
  InboxApiErrorMap api_error = nullptr;
};

// Hooks the tests use to run something at a precise point; empty (the
// default) they do nothing.
struct CommentDetailHooks {
  // After the second authorization, right before the storing transaction.
  std::function<void()> before_commit;
};

// The comment's id text and its compact JSON sealed under the detail scope
// with the id as record key. InvalidResponse for a value that is not an
// object with a usable id, ResponseTooLarge above kMaxCommentDetailBytes,
// Configuration when sealing fails. The plaintext is wiped either way.
std::expected<std::pair<std::string, storage::SealedPayload>, sync::SyncErrorCode> seal_comment_detail(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, const json::Value& comment);

std::expected<std::string, sync::SyncErrorCode> refresh_customer_comment_cache(
    const CommentDetailServices& services, const sync::CommentRequest& request, std::stop_token stop = {},
    const CommentDetailHooks& hooks = {});

}  // namespace qv::customers
