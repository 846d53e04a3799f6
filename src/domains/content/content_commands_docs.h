#pragma once
// The content domain's document commands, from the page's request record to
// the answer's JSON text:
//   local_canonical_documents {"expectedAccountId", "shopId", "resource",
//                              "limit", "offset"}
//   local_canonical_document  {"expectedAccountId", "shopId", "resource",
//                              "recordId"}
//   local_shop_domains        {"expectedAccountId", "shopId"}
// The two canonical reads check the session, the shop id, the resource (and
// the record id), take the account's operation slot (the page's limit is
// checked once it is held) and lease a connection; they take no shop lock.
// local_shop_domains wants a positive-id shop (InvalidShopId), holds the
// shop's lock shared for its whole read, reads in one transaction, and
// confirms the signed-in account before, once the slot and lock are held,
// and after the read, so an account switch meanwhile answers an error and
// never another account's data. A missing or unreadable payload key is no
// error: the records count as unopened (the manifest as unknown).
//
// Threads: blocking; call from a command task, never from the window thread.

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

struct ContentDocumentServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
  const storage::PayloadKeyring& keyring;
};

using DocumentAnswer = std::expected<std::string, sync::SyncErrorCode>;

DocumentAnswer local_canonical_documents(const ContentDocumentServices& services,
                                         const sync::LocalCanonicalDocumentsRequest& request,
                                         std::stop_token stop = {});
DocumentAnswer local_canonical_document(const ContentDocumentServices& services,
                                        const sync::LocalCanonicalDocumentRequest& request,
                                        std::stop_token stop = {});
DocumentAnswer local_shop_domains(const ContentDocumentServices& services,
                                  const sync::LocalMetadataRequest& request,
                                  std::stop_token stop = {});

}  // namespace qv::content
