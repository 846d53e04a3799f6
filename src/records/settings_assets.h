#pragma once
// A shop's settings assets as the API client hands them over and the
// settings-assets cache keeps them: a page of domain verification files and
// the font catalogue (fonts with their faces and files, under an upload
// quota), as seven fixed records with one reader and one writer.
//
// The writer gives the normalized form: every field of every record present
// under its camelCase key (absent optional text as null), integers in plain
// decimal, flags as true or false, no other key. json::Value keeps object
// members in byte order, so the compact text of a normalized value has one
// fixed member order per record.
//
// The reader takes what the writer gives and nothing looser: a record is an
// object with exactly spelled keys (a key the record does not define is
// skipped with its value) or an array of its field values in declaration
// order, exactly as many as it has fields. Text fields take only strings,
// optional ones also null or absence; unsigned integers only a JSON number
// written as plain decimal digits within the field's width; flags only true
// or false; lists only arrays. A repeated key cannot be seen in a parsed
// value: parse text that is read back with reject_duplicate_names. Anything
// else makes the whole value unreadable (InvalidResponse).
//
// The id rule the platform's record ids follow (1 to 18 ASCII digits, no
// leading "0") is here too, for both the API client's answer checks and the
// cache's page checks.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "core/json.h"

namespace qv::sync {

// The two kinds of settings assets; the text is stored in the cache tables
// and is the first element of a page's query key.
enum class SettingsAssetsKind : std::uint8_t { Verifications, Fonts };

// "verifications" or "fonts".
std::string_view settings_assets_kind_text(SettingsAssetsKind kind) noexcept;

// 1 to 18 bytes, every byte an ASCII digit, the first not "0". Not trimmed.
bool is_numeric_record_id(std::string_view text) noexcept;

// A record id as the platform writes it: a JSON number or string whose text
// passes is_numeric_record_id. Gives that text.
std::optional<std::string> canonical_id_text(const json::Value& value);

// One domain verification file.
struct Verification {
  std::string id;
  std::string shop_id;
  std::optional<std::string> domain_id;
  std::optional<std::string> domain;
  std::optional<std::string> folder;
  std::string file;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;

  bool operator==(const Verification&) const = default;
};

// One page of verification files, with the window it was asked for.
struct VerificationPage {
  std::vector<Verification> items;
  std::uint64_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  std::string search;

  bool operator==(const VerificationPage&) const = default;
};

// One uploaded file of a face.
struct FontSource {
  std::string id;
  std::string format;
  std::string url;
  std::optional<std::string> original_name;
  std::optional<std::string> mime_type;
  std::uint64_t size = 0;

  bool operator==(const FontSource&) const = default;
};

// One weight and style of a font.
struct FontFace {
  std::uint64_t weight = 0;
  std::string style;
  std::vector<FontSource> sources;

  bool operator==(const FontFace&) const = default;
};

struct Font {
  std::string id;
  std::string shop_id;
  std::string name;
  std::string family;
  std::string fallback;
  std::vector<FontFace> faces;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;

  bool operator==(const Font&) const = default;
};

// The shop's font upload allowance.
struct UploadQuota {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
  std::uint64_t remaining = 0;
  bool can_add = false;
  std::uint64_t max_file_size = 0;

  bool operator==(const UploadQuota&) const = default;
};

struct FontCatalogue {
  std::vector<Font> fonts;
  UploadQuota quota;

  bool operator==(const FontCatalogue&) const = default;
};

// ---- Readers (InvalidResponse for anything unreadable) ---------------------

std::expected<VerificationPage, SyncErrorCode> read_verification_page(const json::Value& value);
std::expected<FontCatalogue, SyncErrorCode> read_font_catalogue(const json::Value& value);

// ---- The normalized form --------------------------------------------------

json::Value serialize_verification(const Verification& verification);
json::Value serialize_verification_page(const VerificationPage& page);
json::Value serialize_font(const Font& font);
json::Value serialize_upload_quota(const UploadQuota& quota);
json::Value serialize_font_catalogue(const FontCatalogue& catalogue);

}  // namespace qv::sync
