#pragma once
// One storefront popup rebuilt from its sealed canonical record for the
// popup editor: its text and look, its audience filters and its timing.
// Opening, states and the shared field readers are the page document's
// (page_document.h): "missing", "unopened" or "ready", never an error.
//
// Pure functions of their arguments, callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/content/page_document.h"

namespace qv::content {

inline constexpr std::size_t kTextListItemMaxBytes = 256;

// A list of texts ("levels", "countries"): an array, or a text holding the
// JSON of one, whose elements are texts of at most 256 bytes (kept as
// stored, empty ones too) or numbers (their text). Absent, null, or a text
// that holds no array: empty. Any other element, and a member of another
// kind: InvalidResponse.
std::expected<std::vector<std::string>, SyncErrorCode> read_json_text_list(
    const json::Object& object, std::string_view key);

// "hide", the auto-hide delay: none when absent or null, otherwise the
// non-negative integer of the value (0 for anything that is not a number).
std::optional<std::int64_t> read_popup_hide(const json::Object& object);

struct PopupDocument {
  std::string id;
  std::optional<std::string> title;
  bool is_published = false;
  std::optional<std::string> note;
  std::optional<std::string> image_reference;
  std::optional<std::string> direction;
  std::optional<StructuredDocument> content;
  std::optional<std::string> transition;
  std::optional<std::string> position;
  std::optional<StructuredDocument> style;
  std::optional<std::string> registered;
  std::optional<std::string> purchased;
  std::optional<std::string> sex;
  std::int64_t age = 0;
  std::vector<std::string> levels;
  std::vector<std::string> countries;
  std::int64_t delay = 0;
  bool repeat = false;
  std::int64_t interval = 0;
  std::optional<std::int64_t> hide;
  std::optional<std::string> cluster_id;
  std::int64_t visits = 0;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

// The popup of an opened record; the first member that cannot be read is
// its code.
std::expected<PopupDocument, SyncErrorCode> read_popup_document(const json::Object& record);

// The popup of a canonical row of "popups", by the page document's states.
EditorDocument<PopupDocument> project_popup_document(const storage::PayloadKeyring& keyring,
                                                     const storage::PayloadKey* key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     storage::CanonicalRecordRow row);

// The popup as the answer's "document" object.
void write_popup_document(json::Writer& w, const PopupDocument& popup);

}  // namespace qv::content
