#pragma once
// One storefront page rebuilt from its sealed canonical record for the page
// editor, and the field readers the popup document shares with it.
//
// The record is opened with the account's payload key and read member by
// member. What becomes of it is a state, never an error: a record that is
// not there or that the server deleted is "missing"; one that does not open
// or has a member that cannot be read (a value of the wrong kind, one over
// its cap) is "unopened"; otherwise "ready" with the document. Members the
// record lacks take their defaults (null texts, empty lists, 0, false).
//
// Pure functions of their arguments, callable from any thread; nothing here
// touches the database.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "core/json.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"

namespace qv::content {

using sync::SyncErrorCode;

// What a document read answers beside its document.
enum class EditorDocumentState : std::uint8_t { Missing, Unopened, Ready };

// "missing", "unopened", "ready".
std::string_view editor_document_state_name(EditorDocumentState state) noexcept;

// A document read's outcome: the document exactly when the state is Ready.
template <class Document>
struct EditorDocument {
  EditorDocumentState state = EditorDocumentState::Missing;
  std::optional<Document> document;
};

// ---- Opening ---------------------------------------------------------------

// The JSON value of a canonical row of `resource`, of any kind; none when
// there is no key, the row was sealed under another key version than 1, the
// envelope does not open for this account, shop, resource and record key,
// or the plaintext is not JSON. The plaintext is wiped before it is freed.
std::optional<json::Value> open_canonical_payload(const storage::PayloadKeyring& keyring,
                                                  const storage::PayloadKey* key,
                                                  std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource,
                                                  const storage::CanonicalRecordRow& row);
// The same, with the row's envelope freed once opened, before the parse.
std::optional<json::Value> open_canonical_payload(const storage::PayloadKeyring& keyring,
                                                  const storage::PayloadKey* key,
                                                  std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource,
                                                  storage::CanonicalRecordRow&& row);

// ---- Field readers ---------------------------------------------------------

inline constexpr std::size_t kPathTextMaxBytes = 16384;
inline constexpr std::size_t kStructuredDocumentMaxBytes = 32 * 1024 * 1024;
inline constexpr std::size_t kMaxEmbeddedPageIds = 256;
inline constexpr std::size_t kMaxPageImages = 512;
inline constexpr std::size_t kMaxPageVideos = 512;

using FieldText = std::expected<std::optional<std::string>, SyncErrorCode>;

// A reference to a stored file: a capped text of at most 16384 bytes (not
// trimmed; a number gives its text), where a NUL byte is InvalidResponse.
FieldText read_json_path_text(const json::Object& object, std::string_view key);

// An array or object of a document, held as the canonical text the answer
// writes: a document's content may be most of its record, and its text is
// a fraction of the size of its parsed value.
struct StructuredDocument {
  std::string text;
};

// An array or object, given as itself or as a text holding its JSON; none
// when absent, null, or a text that does not hold an array or object. Over
// 32 MiB (the compact text of a value, or the stored text) is
// ResponseTooLarge; a boolean or number is InvalidResponse.
std::expected<std::optional<StructuredDocument>, SyncErrorCode> read_json_structured_document(
    const json::Object& object, std::string_view key);

// The member with the document's value, or null when there is none.
void write_structured_member(json::Writer& w, std::string_view name,
                             const std::optional<StructuredDocument>& document);

// "embedded_page_ids": an array (or a text holding one) of at most 256 ids,
// each a short text or number; nulls and blank texts are left out. Absent,
// or a text that does not hold an array: empty. Another kind:
// InvalidResponse.
std::expected<std::vector<std::string>, SyncErrorCode> read_embedded_page_ids(
    const json::Object& object);

struct PageDocumentImage {
  std::string id;
  std::string path_reference;
  std::int64_t size_bytes = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> alt_text;
};

struct PageDocumentVideo {
  std::string id;
  std::string path_reference;
  std::int64_t size_bytes = 0;
};

// "images" / "videos": anything but an array is empty; more than 512
// elements is ResponseTooLarge; an element that is not an object is
// InvalidResponse; an element the server deleted, or one without an id, is
// left out; one without a path is InvalidResponse.
std::expected<std::vector<PageDocumentImage>, SyncErrorCode> read_page_images(
    const json::Object& object);
std::expected<std::vector<PageDocumentVideo>, SyncErrorCode> read_page_videos(
    const json::Object& object);

// ---- The page --------------------------------------------------------------

struct PageDocument {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  bool is_published = false;
  std::optional<std::string> direction;
  std::optional<std::string> color;
  std::optional<std::string> image_reference;
  std::optional<std::string> background;
  std::optional<StructuredDocument> content;
  std::optional<std::string> html;
  std::optional<StructuredDocument> css;
  std::optional<StructuredDocument> seo;
  std::vector<std::string> embedded_page_ids;
  std::optional<std::string> cluster_id;
  std::int64_t visits = 0;
  std::optional<std::string> note;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::vector<PageDocumentImage> images;
  std::vector<PageDocumentVideo> videos;
};

// The page of an opened record; the first member that cannot be read is its
// code (the caller only learns that the page is unopened).
std::expected<PageDocument, SyncErrorCode> read_page_document(const json::Object& record);

// The page of a canonical row of "pages": missing when the record carries a
// non-null "deleted_at", unopened when it does not open, is not an object,
// has no id or a member that cannot be read; else ready. The row is taken:
// its envelope goes as soon as it is opened, before the record is parsed.
EditorDocument<PageDocument> project_page_document(const storage::PayloadKeyring& keyring,
                                                   const storage::PayloadKey* key,
                                                   std::string_view account_id,
                                                   std::string_view shop_id,
                                                   storage::CanonicalRecordRow row);

// The page as the answer's "document" object.
void write_page_document(json::Writer& w, const PageDocument& page);
void write_page_images(json::Writer& w, const std::vector<PageDocumentImage>& images);
void write_page_videos(json::Writer& w, const std::vector<PageDocumentVideo>& videos);

}  // namespace qv::content
