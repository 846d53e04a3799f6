#pragma once
// The content domain's local read commands, from the page's request record
// to the answer's JSON text:
//   local_content         {"expectedAccountId", "shopId", "kind", "limit",
//                         "offset"}
//   local_page_document   {"expectedAccountId", "shopId", "pageId"}
//   local_popup_document  {"expectedAccountId", "shopId", "popupId"}
// Each checks, in this order: the signed-in account (require_active_session),
// the shop id (InvalidShopId), then its own argument (the kind, or the
// record id: InvalidRequest), then takes the account's operation slot and a
// connection to the account database. The list checks its page bounds once
// the slot is held. None takes the shop's lock: a read may run beside a sync
// run of the same shop. The documents give their connection back as soon as
// the sealed row is read and open it with the payload key afterwards; what
// the record holds is answered as a state ("missing", "unopened", "ready"),
// never as an error. On failure the SyncErrorCode the page receives as
// {code, message, retryable}. A document read drops the sealed row once
// the record is projected, and after a large one (an envelope over
// kLargeDocumentBytes) gives the memory it freed back to the system.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"

namespace qv::content {

// The sealed size above which a document read gives back what it freed.
inline constexpr std::size_t kLargeDocumentBytes = std::size_t{1} << 20;

// What every content command runs with.
struct ContentCommandServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
  const storage::PayloadKeyring& keyring;
};

using ContentCommandAnswer = std::expected<std::string, sync::SyncErrorCode>;

ContentCommandAnswer local_content(const ContentCommandServices& services,
                                   const sync::LocalContentPageRequest& request,
                                   std::stop_token stop = {});
ContentCommandAnswer local_page_document(const ContentCommandServices& services,
                                         const sync::LocalPageDocumentRequest& request,
                                         std::stop_token stop = {});
ContentCommandAnswer local_popup_document(const ContentCommandServices& services,
                                          const sync::LocalPopupDocumentRequest& request,
                                          std::stop_token stop = {});

}  // namespace qv::content
