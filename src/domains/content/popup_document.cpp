/*
 * Turns a sealed "popups" row into a popup document and writes that document out as JSON.
 * project_popup_document opens the row, sorts out deleted records and passes the object to
 * read_popup_document, which fills the struct member by member and stops at the first reader that
 * fails. write_popup_document then works from the struct alone. Nothing is kept between calls.
 * Record names and answer names differ ("published" becomes "isPublished", "image" becomes
 * "imageReference"), so a new member needs a line in both the reader and the writer.
 */
#include "domains/content/popup_document.h"

#include <utility>

#include "core/expected.h"
#include "storage/json_fields.h"

namespace qv::content {
namespace {

using storage::read_json_flag;
using storage::read_json_non_negative_integer;
using storage::read_json_short_text;
using storage::read_json_text_capped;

constexpr std::size_t kPopupTextMaxBytes = 8192;
constexpr std::size_t kDirectionMaxBytes = 32;
constexpr std::size_t kPlacementMaxBytes = 128;
constexpr std::size_t kAudienceFilterMaxBytes = 64;
constexpr std::size_t kSexMaxBytes = 32;
constexpr std::size_t kTimestampMaxBytes = 64;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// An empty list is written as [], not as null or left out.
void write_text_list(json::Writer& w, std::string_view name, const std::vector<std::string>& list) {
  w.key(name).begin_array();
  for (const std::string& text : list) w.string(text);
  w.end_array();
}

}  // namespace

std::expected<std::vector<std::string>, SyncErrorCode> read_json_text_list(
    const json::Object& object, std::string_view key) {
  const json::Value* value = storage::present_member(object, key);
  std::vector<std::string> texts;
  if (value == nullptr) return texts;
  // Lives outside the if below because value may point into it until the loop has finished.
  std::optional<json::Value> from_text;
  if (value->is_string()) {
    auto parsed = json::parse(value->as_string());
    // A text that holds no array is an empty list, while a bare value of the wrong kind fails
    // further down: "gold" in quotes gives no texts, the number 5 gives InvalidResponse, and the
    // text ["a",7] gives "a" and "7".
    if (!parsed || !parsed->is_array()) return texts;
    from_text = std::move(*parsed);
    value = &*from_text;
  }
  if (!value->is_array()) return invalid();
  for (const json::Value& item : value->as_array()) {
    // A text of 257 bytes matches neither branch and fails the whole list; it is not cut or
    // skipped.
    if (item.is_string() && item.as_string().size() <= kTextListItemMaxBytes) {
      texts.emplace_back(item.as_string());
    } else if (item.is_number()) {
      texts.emplace_back(item.number_text());
    } else {
      return invalid();
    }
  }
  return texts;
}

std::optional<std::int64_t> read_popup_hide(const json::Object& object) {
  // The integer reader returns a plain number, so presence has to be tested first or an absent
  // "hide" would look like a delay of 0.
  if (storage::present_member(object, "hide") == nullptr) return std::nullopt;
  return read_json_non_negative_integer(object, "hide");
}

// QV_TRY leaves with the reader's code at the first failure. Flags and integers are assigned
// without it, so a bad value in one of those does not make the popup unreadable.
std::expected<PopupDocument, SyncErrorCode> read_popup_document(const json::Object& record) {
  PopupDocument popup;
  QV_TRY(std::optional<std::string> id, read_json_short_text(record, "id"));
  // The reader can succeed without a text, which is fine for "cluster_id" but not here: a popup
  // without an id is refused.
  if (!id) return invalid();
  popup.id = std::move(*id);
  QV_TRY(popup.title, read_json_text_capped(record, "title", kPopupTextMaxBytes));
  popup.is_published = read_json_flag(record, "published");
  QV_TRY(popup.note, read_json_text_capped(record, "note", kPopupTextMaxBytes));
  QV_TRY(popup.image_reference, read_json_path_text(record, "image"));
  QV_TRY(popup.direction, read_json_text_capped(record, "direction", kDirectionMaxBytes));
  QV_TRY(popup.content, read_json_structured_document(record, "content"));
  QV_TRY(popup.transition, read_json_text_capped(record, "transition", kPlacementMaxBytes));
  QV_TRY(popup.position, read_json_text_capped(record, "position", kPlacementMaxBytes));
  QV_TRY(popup.style, read_json_structured_document(record, "style"));
  QV_TRY(popup.registered, read_json_text_capped(record, "registered", kAudienceFilterMaxBytes));
  QV_TRY(popup.purchased, read_json_text_capped(record, "purchased", kAudienceFilterMaxBytes));
  QV_TRY(popup.sex, read_json_text_capped(record, "sex", kSexMaxBytes));
  popup.age = read_json_non_negative_integer(record, "age");
  QV_TRY(popup.levels, read_json_text_list(record, "levels"));
  QV_TRY(popup.countries, read_json_text_list(record, "countries"));
  popup.delay = read_json_non_negative_integer(record, "delay");
  popup.repeat = read_json_flag(record, "repeat");
  popup.interval = read_json_non_negative_integer(record, "interval");
  popup.hide = read_popup_hide(record);
  QV_TRY(popup.cluster_id, read_json_short_text(record, "cluster_id"));
  popup.visits = read_json_non_negative_integer(record, "visits");
  QV_TRY(popup.created_at, read_json_text_capped(record, "created_at", kTimestampMaxBytes));
  QV_TRY(popup.updated_at, read_json_text_capped(record, "updated_at", kTimestampMaxBytes));
  return popup;
}

EditorDocument<PopupDocument> project_popup_document(const storage::PayloadKeyring& keyring,
                                                     const storage::PayloadKey* key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     storage::CanonicalRecordRow row) {
  // Moving the row selects the overload that frees the envelope before the parse; row must not be
  // read after this.
  std::optional<json::Value> value =
      open_canonical_payload(keyring, key, account_id, shop_id, "popups", std::move(row));
  if (!value || !value->is_object()) return {EditorDocumentState::Unopened, std::nullopt};
  const json::Value* deleted_at = value->as_object().find("deleted_at");
  // Tested before the members are read, so a deleted record with an unreadable member is still
  // Missing, not Unopened. Anything but null counts as deleted, even 0 or an empty text.
  if (deleted_at != nullptr && !deleted_at->is_null()) {
    return {EditorDocumentState::Missing, std::nullopt};
  }
  auto popup = read_popup_document(value->as_object());
  if (!popup) return {EditorDocumentState::Unopened, std::nullopt};
  return {EditorDocumentState::Ready, std::move(*popup)};
}

void write_popup_document(json::Writer& w, const PopupDocument& popup) {
  w.begin_object();
  w.member("id", popup.id);
  w.optional_member("title", popup.title);
  w.member("isPublished", popup.is_published);
  w.optional_member("note", popup.note);
  w.optional_member("imageReference", popup.image_reference);
  w.optional_member("direction", popup.direction);
  write_structured_member(w, "content", popup.content);
  w.optional_member("transition", popup.transition);
  w.optional_member("position", popup.position);
  write_structured_member(w, "style", popup.style);
  w.optional_member("registered", popup.registered);
  w.optional_member("purchased", popup.purchased);
  w.optional_member("sex", popup.sex);
  // The readers give no negative numbers, which this cast and those below rely on: a -1 put into
  // the struct by other means would be written as 18446744073709551615.
  w.member("age", static_cast<std::uint64_t>(popup.age));
  write_text_list(w, "levels", popup.levels);
  write_text_list(w, "countries", popup.countries);
  w.member("delay", static_cast<std::uint64_t>(popup.delay));
  w.member("repeat", popup.repeat);
  w.member("interval", static_cast<std::uint64_t>(popup.interval));
  // Null and 0 stay apart in the answer, as they do in read_popup_hide.
  if (popup.hide) {
    w.member("hide", static_cast<std::uint64_t>(*popup.hide));
  } else {
    w.member_null("hide");
  }
  w.optional_member("clusterId", popup.cluster_id);
  w.member("visits", static_cast<std::uint64_t>(popup.visits));
  w.optional_member("createdAt", popup.created_at);
  w.optional_member("updatedAt", popup.updated_at);
  w.end_object();
}

}  // namespace qv::content
