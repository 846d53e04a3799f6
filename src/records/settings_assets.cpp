/*
 * Converts settings records between parsed JSON and C++ structs, in both directions. Reading
 * starts at a page or catalogue reader, which lines up a record's fields by position with
 * slots_of, then passes each slot to a strict typed reader; lists repeat this for their elements.
 * One unreadable value anywhere makes the chain of && answer false, and the public reader turns
 * that into InvalidResponse. Writing runs the same nesting from the inside out and puts null where
 * optional text is absent, so a written value can be read back to an equal record. No state is
 * kept between calls.
 */
#include "records/settings_assets.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "core/text.h"

namespace qv::sync {
namespace {

// The largest 18-digit number, 999999999999999999, is below the signed 64-bit maximum of about
// 9.22e18, so an id that passes the length check also fits a signed 64-bit integer.
constexpr std::size_t kMaxIdDigits = 18;

// A record's fields in declaration order, each the member that holds it or
// nullptr when absent. An object is looked up by the exact names; an array
// must hold exactly one element per field.
template <std::size_t N>
using Slots = std::array<const json::Value*, N>;

// The pointers lead into `value` and own nothing, so `value` must outlive the slots. For the two
// catalogue names, an array of two elements fills both slots, while an array of one or three gives
// nullopt. An object never fails here: a missing key is left to the field's reader, which decides
// whether absence is allowed.
template <std::size_t N>
std::optional<Slots<N>> slots_of(const json::Value& value, const std::array<std::string_view, N>& names) {
  Slots<N> out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) out[i] = value.find(names[i]);
    return out;
  }
  if (value.is_array() && value.as_array().size() == N) {
    // No slot is null in the array form, so an absent optional field has to be sent as a JSON null
    // to keep the later fields in their positions.
    for (std::size_t i = 0; i < N; ++i) out[i] = &value.as_array()[i];
    return out;
  }
  return std::nullopt;
}

// Each reader answers false when the slot cannot be read, leaving `out`
// unspecified; the record is then discarded as a whole.

bool read_text(const json::Value* slot, std::string& out) {
  if (slot == nullptr || !slot->is_string()) return false;
  out = std::string(slot->as_string());
  return true;
}

// Absence and null both end as an empty optional, so the difference is lost and the field is
// written back as null. A value of another type still fails instead of counting as absent.
bool read_optional_text(const json::Value* slot, std::optional<std::string>& out) {
  if (slot == nullptr || slot->is_null()) {
    out.reset();
    return true;
  }
  if (!slot->is_string()) return false;
  out = std::string(slot->as_string());
  return true;
}

// The width of `Unsigned` sets the range: 4294967296 is read into a 64-bit field but makes
// from_chars report an out-of-range error for a 32-bit one. The digit check comes first and works
// on the number's text, so -1, 1.0 and 1e3 are refused although they are JSON numbers.
template <class Unsigned>
bool read_unsigned(const json::Value* slot, Unsigned& out) {
  if (slot == nullptr || !slot->is_number()) return false;
  const std::string_view digits = slot->number_text();
  if (!text::all_ascii_digits(digits)) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return error == std::errc{} && end == digits.data() + digits.size();
}

bool read_flag(const json::Value* slot, bool& out) {
  if (slot == nullptr || !slot->is_bool()) return false;
  out = slot->as_bool();
  return true;
}

// `read_one` has the shape of the record readers below, which is how fonts, faces and sources
// nest. An empty array gives an empty list. The first unreadable element ends the read, with the
// earlier ones still in `out`, so a caller must not use the list after false.
template <class Record, class ReadOne>
bool read_list(const json::Value* slot, std::vector<Record>& out, ReadOne read_one) {
  if (slot == nullptr || !slot->is_array()) return false;
  out.clear();
  out.reserve(slot->as_array().size());
  for (const json::Value& element : slot->as_array()) {
    Record record;
    if (!read_one(element, record)) return false;
    out.push_back(std::move(record));
  }
  return true;
}

// The position of each name is a contract: the reader picks slots by index, and the array form is
// matched by the same order. Moving or inserting a name means changing the indexes in the matching
// reader, and the spelling must equal the key its serializer sets.
constexpr std::array<std::string_view, 8> kVerificationFields{"id",   "shopId",    "domainId", "domain",
                                                              "folder", "file", "createdAt", "updatedAt"};
constexpr std::array<std::string_view, 5> kPageFields{"items", "total", "limit", "offset", "search"};
constexpr std::array<std::string_view, 6> kSourceFields{"id",           "format",   "url",
                                                        "originalName", "mimeType", "size"};
constexpr std::array<std::string_view, 3> kFaceFields{"weight", "style", "sources"};
constexpr std::array<std::string_view, 8> kFontFields{"id",    "shopId",    "name",     "family",
                                                      "fallback", "faces", "createdAt", "updatedAt"};
constexpr std::array<std::string_view, 5> kQuotaFields{"limit", "used", "remaining", "canAdd", "maxFileSize"};
constexpr std::array<std::string_view, 2> kCatalogueFields{"fonts", "quota"};

// `s` is tested first because the later operands dereference it; && stops at the first failure.
bool read_verification(const json::Value& value, Verification& out) {
  const auto s = slots_of(value, kVerificationFields);
  return s && read_text((*s)[0], out.id) && read_text((*s)[1], out.shop_id) &&
         read_optional_text((*s)[2], out.domain_id) && read_optional_text((*s)[3], out.domain) &&
         read_optional_text((*s)[4], out.folder) && read_text((*s)[5], out.file) &&
         read_optional_text((*s)[6], out.created_at) && read_optional_text((*s)[7], out.updated_at);
}

bool read_source(const json::Value& value, FontSource& out) {
  const auto s = slots_of(value, kSourceFields);
  return s && read_text((*s)[0], out.id) && read_text((*s)[1], out.format) && read_text((*s)[2], out.url) &&
         read_optional_text((*s)[3], out.original_name) && read_optional_text((*s)[4], out.mime_type) &&
         read_unsigned((*s)[5], out.size);
}

bool read_face(const json::Value& value, FontFace& out) {
  const auto s = slots_of(value, kFaceFields);
  return s && read_unsigned((*s)[0], out.weight) && read_text((*s)[1], out.style) &&
         read_list((*s)[2], out.sources, read_source);
}

// Descends through read_list into read_face and from there into read_source, so one bad file size
// deep inside a font makes the whole font unreadable.
bool read_font(const json::Value& value, Font& out) {
  const auto s = slots_of(value, kFontFields);
  return s && read_text((*s)[0], out.id) && read_text((*s)[1], out.shop_id) && read_text((*s)[2], out.name) &&
         read_text((*s)[3], out.family) && read_text((*s)[4], out.fallback) &&
         read_list((*s)[5], out.faces, read_face) && read_optional_text((*s)[6], out.created_at) &&
         read_optional_text((*s)[7], out.updated_at);
}

// Takes a slot, unlike the other record readers, because the quota is a single nested record and
// not a list element; the null check must come before the dereference. The fields are taken as
// sent, with no arithmetic between them.
bool read_quota(const json::Value* slot, UploadQuota& out) {
  if (slot == nullptr) return false;
  const auto s = slots_of(*slot, kQuotaFields);
  return s && read_unsigned((*s)[0], out.limit) && read_unsigned((*s)[1], out.used) &&
         read_unsigned((*s)[2], out.remaining) && read_flag((*s)[3], out.can_add) &&
         read_unsigned((*s)[4], out.max_file_size);
}

// Keeps the key present with a null, which read_optional_text turns back into an empty optional.
json::Value nullable(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value serialize_source(const FontSource& source) {
  json::Object out;
  out.set("id", source.id);
  out.set("format", source.format);
  out.set("url", source.url);
  out.set("originalName", nullable(source.original_name));
  out.set("mimeType", nullable(source.mime_type));
  out.set("size", source.size);
  return json::Value(std::move(out));
}

json::Value serialize_face(const FontFace& face) {
  json::Array sources;
  sources.reserve(face.sources.size());
  for (const FontSource& source : face.sources) sources.push_back(serialize_source(source));
  json::Object out;
  out.set("weight", face.weight);
  out.set("style", face.style);
  out.set("sources", std::move(sources));
  return json::Value(std::move(out));
}

}  // namespace

std::string_view settings_assets_kind_text(SettingsAssetsKind kind) noexcept {
  // Any value other than Fonts gives "verifications", so a new kind needs its own branch here.
  return kind == SettingsAssetsKind::Fonts ? "fonts" : "verifications";
}

// The empty check must precede front(), which has no defined result on an empty view. "10" passes;
// "0" and "007" are refused, so a number has a single accepted spelling and ids can be compared as
// text.
bool is_numeric_record_id(std::string_view text) noexcept {
  return !text.empty() && text.size() <= kMaxIdDigits && text.front() != '0' && text::all_ascii_digits(text);
}

// The number 12 and the string "12" both give "12", while 12.0 is refused for its dot. `digits`
// only views text held by `value`; the returned string is a copy that can outlive it.
std::optional<std::string> canonical_id_text(const json::Value& value) {
  std::string_view digits;
  if (value.is_number()) {
    digits = value.number_text();
  } else if (value.is_string()) {
    digits = value.as_string();
  } else {
    return std::nullopt;
  }
  if (!is_numeric_record_id(digits)) return std::nullopt;
  return std::string(digits);
}

// `total` is read as 64 bits but `limit` and `offset` as 32, so a window value above 4294967295
// refuses the page. A partly filled page is dropped on failure and never reaches the caller.
std::expected<VerificationPage, SyncErrorCode> read_verification_page(const json::Value& value) {
  VerificationPage page;
  const auto s = slots_of(value, kPageFields);
  if (!s || !read_list((*s)[0], page.items, read_verification) || !read_unsigned((*s)[1], page.total) ||
      !read_unsigned((*s)[2], page.limit) || !read_unsigned((*s)[3], page.offset) ||
      !read_text((*s)[4], page.search)) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return page;
}

std::expected<FontCatalogue, SyncErrorCode> read_font_catalogue(const json::Value& value) {
  FontCatalogue catalogue;
  const auto s = slots_of(value, kCatalogueFields);
  if (!s || !read_list((*s)[0], catalogue.fonts, read_font) || !read_quota((*s)[1], catalogue.quota)) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return catalogue;
}

// Keys must match kVerificationFields exactly: a misspelt required key would make the written
// record unreadable, and a misspelt optional one would silently read back as absent.
json::Value serialize_verification(const Verification& verification) {
  json::Object out;
  out.set("id", verification.id);
  out.set("shopId", verification.shop_id);
  out.set("domainId", nullable(verification.domain_id));
  out.set("domain", nullable(verification.domain));
  out.set("folder", nullable(verification.folder));
  out.set("file", verification.file);
  out.set("createdAt", nullable(verification.created_at));
  out.set("updatedAt", nullable(verification.updated_at));
  return json::Value(std::move(out));
}

json::Value serialize_verification_page(const VerificationPage& page) {
  json::Array items;
  items.reserve(page.items.size());
  for (const Verification& item : page.items) items.push_back(serialize_verification(item));
  json::Object out;
  out.set("items", std::move(items));
  out.set("total", page.total);
  // Widening from 32 to 64 bits leaves the value unchanged.
  out.set("limit", static_cast<std::uint64_t>(page.limit));
  out.set("offset", static_cast<std::uint64_t>(page.offset));
  out.set("search", page.search);
  return json::Value(std::move(out));
}

json::Value serialize_font(const Font& font) {
  json::Array faces;
  faces.reserve(font.faces.size());
  for (const FontFace& face : font.faces) faces.push_back(serialize_face(face));
  json::Object out;
  out.set("id", font.id);
  out.set("shopId", font.shop_id);
  out.set("name", font.name);
  out.set("family", font.family);
  out.set("fallback", font.fallback);
  out.set("faces", std::move(faces));
  out.set("createdAt", nullable(font.created_at));
  out.set("updatedAt", nullable(font.updated_at));
  return json::Value(std::move(out));
}

json::Value serialize_upload_quota(const UploadQuota& quota) {
  json::Object out;
  out.set("limit", quota.limit);
  out.set("used", quota.used);
  out.set("remaining", quota.remaining);
  out.set("canAdd", quota.can_add);
  out.set("maxFileSize", quota.max_file_size);
  return json::Value(std::move(out));
}

// The outermost writer: fonts bring their faces and sources along, and a catalogue without fonts
// still writes an empty array, since read_list refuses a missing one.
json::Value serialize_font_catalogue(const FontCatalogue& catalogue) {
  json::Array fonts;
  fonts.reserve(catalogue.fonts.size());
  for (const Font& font : catalogue.fonts) fonts.push_back(serialize_font(font));
  json::Object out;
  out.set("fonts", std::move(fonts));
  out.set("quota", serialize_upload_quota(catalogue.quota));
  return json::Value(std::move(out));
}

}  // namespace qv::sync
