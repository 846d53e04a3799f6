#pragma once
// The on-demand download of one kind of the shop's support inbox (support
// contacts or article comments) into its sealed cache.
//
// A refresh claims a new generation of the kind, downloads every item
// without holding any lock, checks and seals each one in memory, and only
// then replaces the kind's rows in one transaction - provided the
// generation it claimed is still the current one. A newer refresh or a
// denial started meanwhile therefore makes it fail with Cancelled, and any
// failure before the commit leaves the previous snapshot as it was.
//
// Locks: the account's operation slot and the shop's lock (shared) are held
// while the generation is claimed and the key is made, released for the
// download and the sealing, and held again from the second authorization
// to the answer.
//
// Threads: blocking; call from a worker thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "domains/customers/customer_read_services.h"
#include "records/api_error_code.h"
#include "records/inbox_sanitizers.h"
#include "records/platform_call.h"

namespace qv::customers {

using sync::InboxKind;
using sync::SyncErrorCode;

// Most items one kind may hold (comments: both passes together).
inline constexpr std::size_t kMaxInboxItems = 20000;
// Largest compact JSON text of one item (the envelope column's cap less the
// envelope's own bytes).
inline constexpr std::size_t kMaxInboxItemBytes = 4194048;
// Most item JSON bytes of one kind.
inline constexpr std::size_t kMaxInboxKindBytes = 33554432;

// Maps the API client's failure to the code the page receives.
using InboxApiErrorMap = SyncErrorCode (*)(sync::ApiErrorCode);

// Points where the tests run something while a refresh is under way; empty
// (the default) they do nothing. Each runs with no lock of the refresh held.
struct InboxRefreshHooks {
  // After the generation was claimed and the locks released, before the
  // first page is asked for.
  std::function<void()> after_claim;
  // After every item was sealed, before the second authorization and the
  // commit.
  std::function<void()> before_commit;
};

struct InboxRefreshServices {
  CustomerReadServices reads;
  sync::PlatformCall platform_call;
  InboxApiErrorMap api_error = nullptr;
  InboxRefreshHooks hooks;
};

// The answer of both refresh commands.
struct InboxRefreshResult {
  std::string account_id;
  std::string shop_id;
  std::string revision;  // the generation committed, in decimal
  std::string refreshed_at;
  std::int64_t total = 0;
  bool complete = true;
};

// The platform operation, its page size and the pass texts of the kind.
std::string_view inbox_list_operation(InboxKind kind) noexcept;
std::size_t inbox_page_size(InboxKind kind) noexcept;

// The whole refresh of one kind (see the file comment). The platform call
// names the signed-in account as the expected one, so a switch meanwhile is
// refused by the client; the session is checked again after every page and
// after the commit (the commit then stands although the command fails).
std::expected<InboxRefreshResult, SyncErrorCode> refresh_customer_inbox(const InboxRefreshServices& services,
                                                                        InboxKind kind,
                                                                        std::string_view expected_account_id,
                                                                        std::string_view shop_id,
                                                                        std::stop_token stop = {});

// {"accountId", "shopId", "revision", "refreshedAt", "total", "complete"}.
std::string serialize_inbox_refresh_result(const InboxRefreshResult& result);

// The two commands' bodies: the refresh of their kind, serialized.
std::expected<std::string, SyncErrorCode> refresh_customer_contacts_cache(const InboxRefreshServices& services,
                                                                         const sync::InboxScopeRequest& request,
                                                                         std::stop_token stop = {});
std::expected<std::string, SyncErrorCode> refresh_customer_comments_cache(const InboxRefreshServices& services,
                                                                         const sync::InboxScopeRequest& request,
                                                                         std::stop_token stop = {});

}  // namespace qv::customers
