/*
 * Rebuilds a page for the editor from its sealed row and writes it out as JSON. The row is opened
 * and parsed, a deleted record is turned away, and the remaining object is read member by member
 * into a PageDocument, which the writers then emit under the editor's member names. Readers
 * separate "no value" from an error: the first leaves a field empty, while the first error ends
 * the read and leaves the whole page Unopened. Structured members travel as canonical JSON text,
 * checked when read and inserted unescaped when written.
 */
#include "domains/content/page_document.h"

#include <utility>

#include "core/expected.h"
#include "storage/json_fields.h"
#include "storage/sealed_payload.h"

namespace qv::content {
namespace {

using storage::present_member;
using storage::read_json_flag;
using storage::read_json_non_negative_integer;
using storage::read_json_short_text;
using storage::read_json_text_capped;

constexpr std::size_t kPageTextMaxBytes = 8192;
constexpr std::size_t kDirectionMaxBytes = 32;
constexpr std::size_t kColorMaxBytes = 64;
constexpr std::size_t kBackgroundMaxBytes = 65536;
// 32 MiB, that is 33,554,432 bytes; the product still fits an int before it is converted.
constexpr std::size_t kHtmlMaxBytes = 32 * 1024 * 1024;
constexpr std::size_t kTimestampMaxBytes = 64;
// The sealed plaintext holds the record as the sync engine accepted it;
// deeper nesting than that never opens.
constexpr std::size_t kPayloadMaxDepth = 128;

// Returning the bare `std::unexpected` lets one helper serve functions with different value types,
// since it converts to any `std::expected` with this error type.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() {
  return std::unexpected(SyncErrorCode::ResponseTooLarge);
}

// An element of a stored list that the server marked deleted.
bool deleted(const json::Object& object) {
  // Presence decides, not the content: `"deleted_at": null` is live, while any other value, even
  // "" or false, marks the element deleted.
  const json::Value* value = object.find("deleted_at");
  return value != nullptr && !value->is_null();
}

// The array a list member holds, itself or as the JSON text of one; none
// when the text holds something else or is no JSON.
std::optional<json::Value> array_from_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  return std::move(*parsed);
}

// The fields an image and a video share: id (none skips the element) and
// path (required).
struct MediaHead {
  std::string id;
  std::string path;
};

// Has three results: a head, a success holding none (the caller skips the element), or an error
// that fails the whole list. The id is read first, so an element with neither id nor path is
// skipped, whereas one with an id but no path is InvalidResponse.
std::expected<std::optional<MediaHead>, SyncErrorCode> read_media_head(const json::Object& item) {
  QV_TRY(std::optional<std::string> id, read_json_short_text(item, "id"));
  if (!id) return std::nullopt;
  QV_TRY(std::optional<std::string> path, read_json_path_text(item, "path"));
  if (!path) return invalid();
  return MediaHead{std::move(*id), std::move(*path)};
}

// The elements of a media list, each checked to be an object; none for a
// member that is not an array (it reads as an empty list).
std::expected<const json::Array*, SyncErrorCode> media_elements(const json::Object& object,
                                                                std::string_view key,
                                                                std::size_t max) {
  // The returned pointer refers into `object`, which must stay alive and unchanged while the
  // caller walks the list. Null is a success here, not an error.
  const json::Value* value = object.find(key);
  if (value == nullptr || !value->is_array()) return nullptr;
  const json::Array& items = value->as_array();
  // The limit counts every element, including deleted ones and those without an id that the
  // callers skip later.
  if (items.size() > max) return too_large();
  // The full list is checked before any element is read, so callers can use `as_object()` without
  // a test of their own. One stray string or null in it refuses the page, even when the other
  // elements are sound.
  for (const json::Value& item : items) {
    if (!item.is_object()) return invalid();
  }
  return &items;
}

}  // namespace

std::string_view editor_document_state_name(EditorDocumentState state) noexcept {
  switch (state) {
    case EditorDocumentState::Missing: return "missing";
    case EditorDocumentState::Unopened: return "unopened";
    case EditorDocumentState::Ready: return "ready";
  }
  return "unopened";
}

namespace {

// Opens the row; `drop_envelope` runs once the envelope is no longer needed.
template <class DropEnvelope>
std::optional<json::Value> open_and_parse(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                          std::string_view account_id, std::string_view shop_id,
                                          std::string_view resource, const storage::CanonicalRecordRow& row,
                                          DropEnvelope drop_envelope) {
  // Leaves before `drop_envelope` runs, so a row refused for its key or version keeps its
  // envelope.
  if (key == nullptr || row.payload_key_version != storage::kPayloadKeyVersion) return std::nullopt;
  // The plaintext wipes itself when it goes out of scope, parsed or not.
  auto plaintext = storage::open_canonical_payload(keyring, *key, account_id, shop_id, resource, row);
  // Runs before the result is tested, so the envelope is released even when the seal did not open.
  // It must stay after the opening call, which reads the envelope from `row`.
  drop_envelope();
  if (!plaintext) return std::nullopt;
  json::ParseOptions options;
  options.max_depth = kPayloadMaxDepth;
  auto parsed = json::parse(plaintext->text(), options);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

// For callers that still need the row: the empty callback leaves its envelope in place.
std::optional<json::Value> open_canonical_payload(const storage::PayloadKeyring& keyring,
                                                  const storage::PayloadKey* key,
                                                  std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource,
                                                  const storage::CanonicalRecordRow& row) {
  return open_and_parse(keyring, key, account_id, shop_id, resource, row, [] {});
}

// Chosen when the caller gives the row up with `std::move`. Swapping with an empty temporary hands
// the storage to that temporary, which frees it at once; clearing the envelope could keep the
// capacity allocated. The row's other members stay usable afterwards.
std::optional<json::Value> open_canonical_payload(const storage::PayloadKeyring& keyring,
                                                  const storage::PayloadKey* key,
                                                  std::string_view account_id,
                                                  std::string_view shop_id,
                                                  std::string_view resource,
                                                  storage::CanonicalRecordRow&& row) {
  // A document's envelope is as large as its record: it goes before the
  // parse, which needs several times the record's size on its own.
  return open_and_parse(keyring, key, account_id, shop_id, resource, row,
                        [&] { decltype(row.payload_envelope)().swap(row.payload_envelope); });
}

FieldText read_json_path_text(const json::Object& object, std::string_view key) {
  QV_TRY(std::optional<std::string> text, read_json_text_capped(object, key, kPathTextMaxBytes));
  if (text && text->find('\0') != std::string::npos) return invalid();
  return text;
}

// Accepts the document either inline or as a string holding its JSON text, and reduces both to the
// same canonical text. The string "[1, 2]" and the array [1, 2] therefore give the same result.
// Text that is no JSON, or holds a scalar such as "7", reads as none, but an inline 7 or true is
// InvalidResponse.
std::expected<std::optional<StructuredDocument>, SyncErrorCode> read_json_structured_document(
    const json::Object& object, std::string_view key) {
  const json::Value* value = present_member(object, key);
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case json::Kind::Array:
    case json::Kind::Object: {
      StructuredDocument document{json::write_canonical(*value)};
      // An inline value has no text of its own to measure, so the cap applies to its canonical
      // form.
      if (document.text.size() > kStructuredDocumentMaxBytes) return too_large();
      return document;
    }
    case json::Kind::String: {
      const std::string_view text = value->as_string();
      // The cap is tested on the incoming text first, so an oversized string is never parsed.
      if (text.size() > kStructuredDocumentMaxBytes) return too_large();
      auto parsed = json::parse(text);
      if (!parsed || !(parsed->is_array() || parsed->is_object())) return std::nullopt;
      return StructuredDocument{json::write_canonical(*parsed)};
    }
    default: return invalid();
  }
}

// `raw` inserts the text without escaping, so it has to be one complete JSON value; anything else
// would break the surrounding object. The reader guarantees this by storing only `write_canonical`
// output. A missing document is written as an explicit null, keeping the member present.
void write_structured_member(json::Writer& w, std::string_view name,
                             const std::optional<StructuredDocument>& document) {
  if (document) {
    w.key(name).raw(document->text);
  } else {
    w.member_null(name);
  }
}

// Takes a list or a string holding one, and keeps the order and any duplicates. Text that does not
// hold an array gives an empty list, while an inline object or number is InvalidResponse.
std::expected<std::vector<std::string>, SyncErrorCode> read_embedded_page_ids(
    const json::Object& object) {
  const json::Value* value = present_member(object, "embedded_page_ids");
  std::vector<std::string> ids;
  if (value == nullptr) return ids;
  // Declared outside the branch because `value` is pointed into it below and is still used by the
  // loop; inside the branch it would be destroyed too early.
  std::optional<json::Value> from_text;
  if (value->is_string()) {
    from_text = array_from_text(value->as_string());
    if (!from_text) return ids;
    value = &*from_text;
  }
  if (!value->is_array()) return invalid();
  const json::Array& items = value->as_array();
  // Counted before elements without an id are dropped, so those use up the limit too.
  if (items.size() > kMaxEmbeddedPageIds) return too_large();
  for (const json::Value& item : items) {
    // Each element read as the short-text member of a one-member object.
    json::Object holder;
    // The wrapper lets ids in the list follow exactly the same rules as a record's own "id"
    // member. The element is copied in, leaving the list untouched.
    holder.set("id", item);
    QV_TRY(std::optional<std::string> id, read_json_short_text(holder, "id"));
    // An element that reads as none is skipped, so the result can be shorter than the stored list.
    // One that fails to read ends the function through QV_TRY instead.
    if (id) ids.push_back(std::move(*id));
  }
  return ids;
}

std::expected<std::vector<PageDocumentImage>, SyncErrorCode> read_page_images(
    const json::Object& object) {
  QV_TRY(const json::Array* items, media_elements(object, "images", kMaxPageImages));
  std::vector<PageDocumentImage> images;
  if (items == nullptr) return images;
  for (const json::Value& element : *items) {
    const json::Object& item = element.as_object();
    // Tested before the head is read, so a deleted image with a missing path is skipped and does
    // not fail the page.
    if (deleted(item)) continue;
    QV_TRY(std::optional<MediaHead> head, read_media_head(item));
    if (!head) continue;
    PageDocumentImage image;
    image.id = std::move(head->id);
    image.path_reference = std::move(head->path);
    // The sizes are read without QV_TRY because this reader returns a plain number; unlike a bad
    // path or alternative text, they cannot refuse the page.
    image.size_bytes = read_json_non_negative_integer(item, "size");
    image.width = read_json_non_negative_integer(item, "width");
    image.height = read_json_non_negative_integer(item, "height");
    QV_TRY(image.alt_text, read_json_text_capped(item, "alt", kPageTextMaxBytes));
    images.push_back(std::move(image));
  }
  return images;
}

// Follows the same steps as the images, with its own limit and without dimensions or alternative
// text. An empty result may mean no list, a member that is no array, or only skipped elements.
std::expected<std::vector<PageDocumentVideo>, SyncErrorCode> read_page_videos(
    const json::Object& object) {
  QV_TRY(const json::Array* items, media_elements(object, "videos", kMaxPageVideos));
  std::vector<PageDocumentVideo> videos;
  if (items == nullptr) return videos;
  for (const json::Value& element : *items) {
    const json::Object& item = element.as_object();
    if (deleted(item)) continue;
    QV_TRY(std::optional<MediaHead> head, read_media_head(item));
    if (!head) continue;
    videos.push_back(PageDocumentVideo{std::move(head->id), std::move(head->path),
                                       read_json_non_negative_integer(item, "size")});
  }
  return videos;
}

// Any QV_TRY that fails returns its error at once and discards the fields read so far, so callers
// get a full page or none. With several bad members, the first in this order decides the code.
std::expected<PageDocument, SyncErrorCode> read_page_document(const json::Object& record) {
  PageDocument page;
  QV_TRY(std::optional<std::string> id, read_json_short_text(record, "id"));
  // The id is the one member of the record itself that must be present; the other optional ones
  // may come back as none.
  if (!id) return invalid();
  page.id = std::move(*id);
  QV_TRY(page.name, read_json_text_capped(record, "name", kPageTextMaxBytes));
  QV_TRY(page.title, read_json_text_capped(record, "title", kPageTextMaxBytes));
  QV_TRY(page.description, read_json_text_capped(record, "description", kPageTextMaxBytes));
  page.is_published = read_json_flag(record, "published");
  QV_TRY(page.direction, read_json_text_capped(record, "direction", kDirectionMaxBytes));
  QV_TRY(page.color, read_json_text_capped(record, "color", kColorMaxBytes));
  QV_TRY(page.image_reference, read_json_path_text(record, "image"));
  QV_TRY(page.background, read_json_text_capped(record, "background", kBackgroundMaxBytes));
  QV_TRY(page.content, read_json_structured_document(record, "content"));
  QV_TRY(page.html, read_json_text_capped(record, "html", kHtmlMaxBytes));
  QV_TRY(page.css, read_json_structured_document(record, "css"));
  QV_TRY(page.seo, read_json_structured_document(record, "seo"));
  QV_TRY(page.embedded_page_ids, read_embedded_page_ids(record));
  QV_TRY(page.cluster_id, read_json_short_text(record, "cluster_id"));
  page.visits = read_json_non_negative_integer(record, "visits");
  QV_TRY(page.note, read_json_text_capped(record, "note", kPageTextMaxBytes));
  QV_TRY(page.created_at, read_json_text_capped(record, "created_at", kTimestampMaxBytes));
  QV_TRY(page.updated_at, read_json_text_capped(record, "updated_at", kTimestampMaxBytes));
  QV_TRY(page.images, read_page_images(record));
  QV_TRY(page.videos, read_page_videos(record));
  return page;
}

// The row is taken by value so it can be moved into the overload that frees the envelope before
// parsing. A caller that passes a copy keeps its own envelope in memory throughout and loses that
// saving.
EditorDocument<PageDocument> project_page_document(const storage::PayloadKeyring& keyring,
                                                   const storage::PayloadKey* key,
                                                   std::string_view account_id,
                                                   std::string_view shop_id,
                                                   storage::CanonicalRecordRow row) {
  std::optional<json::Value> value =
      open_canonical_payload(keyring, key, account_id, shop_id, "pages", std::move(row));
  if (!value || !value->is_object()) return {EditorDocumentState::Unopened, std::nullopt};
  // Comes before the field reader, so a deleted page reports Missing even if its other members
  // could no longer be read.
  if (deleted(value->as_object())) return {EditorDocumentState::Missing, std::nullopt};
  auto page = read_page_document(value->as_object());
  // The reader's code is not shown: the editor only learns that the page
  // could not be read.
  if (!page) return {EditorDocumentState::Unopened, std::nullopt};
  return {EditorDocumentState::Ready, std::move(*page)};
}

// Writes only the array, so the caller must have written the key just before. An empty list still
// gives `[]`, never null.
void write_page_images(json::Writer& w, const std::vector<PageDocumentImage>& images) {
  w.begin_array();
  for (const PageDocumentImage& image : images) {
    w.begin_object();
    w.member("id", image.id);
    w.member("pathReference", image.path_reference);
    // The casts rely on the reader delivering no negative numbers: a -1 would wrap and be written
    // as 18446744073709551615.
    w.member("sizeBytes", static_cast<std::uint64_t>(image.size_bytes));
    w.member("width", static_cast<std::uint64_t>(image.width));
    w.member("height", static_cast<std::uint64_t>(image.height));
    w.optional_member("altText", image.alt_text);
    w.end_object();
  }
  w.end_array();
}

void write_page_videos(json::Writer& w, const std::vector<PageDocumentVideo>& videos) {
  w.begin_array();
  for (const PageDocumentVideo& video : videos) {
    w.begin_object();
    w.member("id", video.id);
    w.member("pathReference", video.path_reference);
    w.member("sizeBytes", static_cast<std::uint64_t>(video.size_bytes));
    w.end_object();
  }
  w.end_array();
}

// Emits one complete object at the writer's current position. Member names differ from those of
// the stored record, for example `published` becomes `isPublished` and `image` becomes
// `imageReference`, so this output cannot be fed back to `read_page_document`.
void write_page_document(json::Writer& w, const PageDocument& page) {
  w.begin_object();
  w.member("id", page.id);
  w.optional_member("name", page.name);
  w.optional_member("title", page.title);
  w.optional_member("description", page.description);
  w.member("isPublished", page.is_published);
  w.optional_member("direction", page.direction);
  w.optional_member("color", page.color);
  w.optional_member("imageReference", page.image_reference);
  w.optional_member("background", page.background);
  write_structured_member(w, "content", page.content);
  w.optional_member("html", page.html);
  write_structured_member(w, "css", page.css);
  write_structured_member(w, "seo", page.seo);
  w.key("embeddedPageIds").begin_array();
  for (const std::string& id : page.embedded_page_ids) w.string(id);
  w.end_array();
  w.optional_member("clusterId", page.cluster_id);
  w.member("visits", static_cast<std::uint64_t>(page.visits));
  w.optional_member("note", page.note);
  w.optional_member("createdAt", page.created_at);
  w.optional_member("updatedAt", page.updated_at);
  // The key and its array are written by separate calls that must stay adjacent; a member written
  // between them would leave the key without its value.
  w.key("images");
  write_page_images(w, page.images);
  w.key("videos");
  write_page_videos(w, page.videos);
  w.end_object();
}

}  // namespace qv::content
