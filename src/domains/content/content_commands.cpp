#include "domains/content/content_commands.h"

#include <optional>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/process_memory.h"
#include "domains/content/content_reads.h"
#include "domains/content/page_document.h"
#include "domains/content/popup_document.h"
#include "records/kept_records.h"
#include "storage/canonical_records.h"

namespace qv::content {
namespace {

// The database of one read whose slot the command already holds, leased
// from the pool.
std::expected<sync::LocalCommandScope, sync::SyncErrorCode> enter_read_holding(
    const ContentCommandServices& services, sync::OperationSlotGuard slot,
    std::string_view account_id) {
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  return sync::LocalCommandScope(std::move(slot), {}, std::move(lease.store),
                                 std::move(lease.ticket));
}

// The live canonical row of one record, read on a leased connection that
// goes back to the pool before the caller decrypts anything.
std::expected<std::optional<storage::CanonicalRecordRow>, sync::SyncErrorCode> load_document_row(
    const ContentCommandServices& services, std::string_view account_id, std::string_view shop_id,
    std::string_view resource, std::string_view record_id) {
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  auto row = storage::load_canonical_record(lease.store.database(), account_id, shop_id, resource,
                                            record_id);
  lease.ticket.give_back(lease.store);
  return row;
}

// The account's payload key; a key that is gone or cannot be loaded leaves
// every document unopened rather than failing the command.
std::optional<storage::PayloadKey> document_key(const ContentCommandServices& services,
                                                std::string_view account_id) {
  auto key = storage::load_payload_key(services.keyring, account_id);
  if (!key || !*key) return std::nullopt;
  return std::move(**key);
}

// {"accountId","shopId",<id name>,"state","document"}.
template <class Document, class WriteDocument>
std::string document_answer(std::string_view account_id, std::string_view shop_id,
                            std::string_view id_name, std::string_view id,
                            const EditorDocument<Document>& read, WriteDocument write_document) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member(id_name, id);
  w.member("state", editor_document_state_name(read.state));
  w.key("document");
  if (read.document) {
    write_document(w, *read.document);
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

// The steps both documents share: checks, slot, the row, the key, then the
// projection of `resource` into its answer.
template <class Project, class WriteDocument>
ContentCommandAnswer document_command(const ContentCommandServices& services,
                                      std::string_view expected_account_id,
                                      std::string_view raw_shop_id, std::string_view raw_record_id,
                                      std::string_view resource, std::string_view id_name,
                                      Project project, WriteDocument write_document,
                                      std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(raw_shop_id));
  QV_TRY(const std::string record_id, sync::validate_numeric_id(raw_record_id));
  QV_TRY(const sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(std::optional<storage::CanonicalRecordRow> row,
         load_document_row(services, account_id, shop_id, resource, record_id));
  using Read = decltype(project(services.keyring, nullptr, account_id, shop_id, std::move(*row)));
  Read read;
  read.state = EditorDocumentState::Missing;
  bool large = false;
  if (row) {
    const std::optional<storage::PayloadKey> key = document_key(services, account_id);
    large = row->payload_envelope.size() > kLargeDocumentBytes;
    // The projection takes the row and drops its envelope once opened.
    read = project(services.keyring, key ? &*key : nullptr, account_id, shop_id, std::move(*row));
    row.reset();
  }
  std::string answer = document_answer(account_id, shop_id, id_name, record_id, read, write_document);
  // A document of several MiB leaves its parsed record's many small blocks
  // freed behind it; they go back to the system rather than stay resident.
  if (large) {
    read = Read{};
    core::release_freed_memory();
  }
  return answer;
}

}  // namespace

ContentCommandAnswer local_content(const ContentCommandServices& services,
                                   const sync::LocalContentPageRequest& request,
                                   std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  const std::optional<ContentKind> kind = content_kind_from_name(request.kind);
  if (!kind) return std::unexpected(sync::SyncErrorCode::InvalidRequest);
  // The bounds are checked once the slot is held, so a refused slot answers
  // first; the database is opened only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const ContentPageBounds bounds, content_page_bounds(request.limit, request.offset));
  QV_TRY(sync::LocalCommandScope scope, enter_read_holding(services, std::move(slot), account_id));
  return read_local_content(scope.database(), account_id, shop_id, *kind, bounds);
}

ContentCommandAnswer local_page_document(const ContentCommandServices& services,
                                         const sync::LocalPageDocumentRequest& request,
                                         std::stop_token stop) {
  return document_command(services, request.expected_account_id, request.shop_id, request.page_id,
                          "pages", "pageId", &project_page_document, &write_page_document,
                          std::move(stop));
}

ContentCommandAnswer local_popup_document(const ContentCommandServices& services,
                                          const sync::LocalPopupDocumentRequest& request,
                                          std::stop_token stop) {
  return document_command(services, request.expected_account_id, request.shop_id,
                          request.popup_id, "popups", "popupId", &project_popup_document,
                          &write_popup_document, std::move(stop));
}

}  // namespace qv::content
