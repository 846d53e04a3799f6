/*
 * Turns one JSON article record into a catalog row (header, columns and hash), or into a rejection
 * naming the field, the JSON type found and the reason. A `Normalizer` makes a single pass over
 * the record and notes in `detail_` what it is about to read, so a failure at any step reports the
 * latest note. The published, private and deleted values are read first, because they decide
 * whether the content goes into columns or is handed to the header split as withheld keys. The
 * hash comes last, over the finished columns.
 */
#include "domains/catalog/article_records.h"

#include <array>
#include <optional>
#include <string>

namespace qv::catalog {
namespace {

using sync::ProjectionField;
using sync::ProjectionReason;
using sync::ProjectionValueType;
using R = ExtendedReader;

// "user_id" is in both lists, so it goes to the header split whether or not the content is
// available.
constexpr std::array<std::string_view, 1> kAuthorOnly{"user_id"};
// Withheld content is sealed whole, as the record sent it.
constexpr std::array<std::string_view, 10> kWithheld{"user_id",     "slug",  "title", "body",       "page_title",
                                                     "description", "image", "faqs",  "structures", "schedule_at"};

// Keeps an absent key (null pointer, Missing) apart from a key that is present with a JSON null
// (Null).
ProjectionValueType kind_of(const json::Value* v) {
  if (v == nullptr) return ProjectionValueType::Missing;
  switch (v->kind()) {
    case json::Kind::Null: return ProjectionValueType::Null;
    case json::Kind::Bool: return ProjectionValueType::Boolean;
    case json::Kind::Number: return ProjectionValueType::Number;
    case json::Kind::String: return ProjectionValueType::String;
    case json::Kind::Array: return ProjectionValueType::Array;
    case json::Kind::Object: return ProjectionValueType::Object;
  }
  return ProjectionValueType::Missing;
}

// Looks for control characters in UTF-8 bytes: those below 0x20, 0x7F, and U+0080 to U+009F, which
// are encoded as C2 80 to C2 9F. So C2 85 is found, while C2 A0 (a no-break space) and C3 A9 (é)
// pass. A C2 at the very end is not followed past the text.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Keeps a reference to the record and a view of the shop id, so both must outlive `run()`.
class Normalizer {
 public:
  Normalizer(const json::Value& record, std::string_view shop_id) : record_(record), shop_id_(shop_id) {}

  std::expected<ExtendedCatalogRecord, ArticleRejection> run();

 private:
  // Notes what the next step reads, for a refusal.
  void at(ProjectionField field, ProjectionReason reason, const json::Value* value) {
    detail_ = {field, kind_of(value), reason};
  }
  // Dereferences `object_`, so it may be called only once `run()` has set it; the record's own
  // shape check uses the overload above for that reason.
  void at(ProjectionField field, ProjectionReason reason, std::string_view key) {
    at(field, reason, object_->find(key));
  }
  // Builds the refusal from the latest note. The noted reason survives only for InvalidResponse
  // and InvalidShopId; a too large record becomes RecordBounds and any other code Internal. Field
  // and type stay as noted.
  std::unexpected<ArticleRejection> fail(SyncErrorCode code) {
    ArticleRejection rejection{code, detail_};
    if (code == SyncErrorCode::ResponseTooLarge) {
      rejection.detail.reason = ProjectionReason::RecordBounds;
    } else if (code != SyncErrorCode::InvalidResponse && code != SyncErrorCode::InvalidShopId) {
      rejection.detail.reason = ProjectionReason::Internal;
    }
    return std::unexpected(rejection);
  }
  // A text field's refusal says whether the string was empty or held a
  // control character.
  void refine_text_reason(SyncErrorCode code, const json::Value* value) {
    // A string that is neither empty nor holds a control character keeps the reason noted before
    // the read, as does a value of another type.
    if (code != SyncErrorCode::InvalidResponse || value == nullptr || !value->is_string()) return;
    if (value->as_string().empty()) {
      detail_.reason = ProjectionReason::EmptyString;
    } else if (has_control(value->as_string())) {
      detail_.reason = ProjectionReason::ControlString;
    }
  }

  // Reads one column by its spec, noting it first. With `empty_is_none` an empty string gives a
  // default value without reaching the reader; otherwise the reader decides what an empty string
  // means.
  std::expected<ExtendedValue, ArticleRejection> field(ProjectionField id, ProjectionReason reason,
                                                       const ExtendedField& spec, bool text_field,
                                                       bool empty_is_none = false) {
    const json::Value* value = object_->find(spec.wire_key);
    at(id, reason, value);
    if (empty_is_none && value != nullptr && value->is_string() && value->as_string().empty()) {
      return ExtendedValue{};
    }
    auto read = read_extended_field(*object_, spec);
    if (!read) {
      // Must come before `fail`, which copies `detail_` into the rejection.
      if (text_field) refine_text_reason(read.error(), value);
      return fail(read.error());
    }
    return std::move(*read);
  }

  const json::Value& record_;
  std::string_view shop_id_;
  const json::Object* object_ = nullptr;
  sync::ProjectionRejectionKey detail_;
};

std::expected<ExtendedCatalogRecord, ArticleRejection> Normalizer::run() {
  const ExtendedKindSpec& spec = extended_catalog_kind(ExtendedCatalogKind::ProductArticles);
  const auto col = [&](std::size_t i) -> const ExtendedField& { return spec.fields[i]; };

  at(ProjectionField::Record, ProjectionReason::InvalidShape, &record_);
  auto object = require_catalog_record_object(record_);
  if (!object) return fail(object.error());
  object_ = *object;

  // Checked but not stored: the row has no column for it. A string other than "product" is refused
  // with the type String and the reason InvalidEnum.
  const ExtendedField parent_type{"", "parent_type", R::RequiredPlainText, 128};
  at(ProjectionField::ParentType, ProjectionReason::InvalidEnum, "parent_type");
  auto type = read_extended_field(*object_, parent_type);
  if (!type) return fail(type.error());
  if (std::get<std::string>(*type) != "product") return fail(SyncErrorCode::InvalidResponse);

  ExtendedCatalogRecord row;
  row.kind = ExtendedCatalogKind::ProductArticles;
  // Gives every column a default value, which the content columns keep when the content is
  // withheld. The column numbers below are positions in `spec.fields`, so a change of order there
  // must be followed here.
  row.fields.resize(spec.fields.size());

  auto published = field(ProjectionField::Published, ProjectionReason::InvalidFlag, col(1), false);
  if (!published) return std::unexpected(published.error());
  auto is_private = field(ProjectionField::Private, ProjectionReason::InvalidFlag, col(2), false);
  if (!is_private) return std::unexpected(is_private.error());
  const ExtendedField deleted_field{"", "deleted_at", R::Timestamp};
  auto deleted = field(ProjectionField::DeletedAt, ProjectionReason::InvalidTimestamp, deleted_field, false);
  if (!deleted) return std::unexpected(deleted.error());
  // Content counts as available only when published is true, private is false and there is no
  // deletion time. A published but private article is withheld, and so is a published one with a
  // `deleted_at`. The `std::get<bool>` calls rely on columns 1 and 2 being read as booleans.
  const bool content_available = std::get<bool>(*published) && !std::get<bool>(*is_private) &&
                                 std::holds_alternative<std::monostate>(*deleted);

  // The header split; its own steps say where it stopped.
  HeaderStep step = HeaderStep::ExpectedShop;
  auto header = split_extended_catalog_header(spec.resource, *object_, shop_id_,
                                              content_available ? std::span<const std::string_view>(kAuthorOnly)
                                                                : std::span<const std::string_view>(kWithheld),
                                              &step);
  if (!header) {
    // The split does its own reads, so `detail_` still describes `deleted_at` here. The cases with
    // a key look the value up again, so that the refusal carries the type of the value that
    // stopped the split.
    switch (step) {
      case HeaderStep::ExpectedShop: detail_.field = ProjectionField::ExpectedShop; break;
      case HeaderStep::ShopId: at(ProjectionField::ShopId, ProjectionReason::ScopeMismatch, "shop_id"); break;
      case HeaderStep::Id: at(ProjectionField::Id, ProjectionReason::InvalidIdentifier, "id"); break;
      case HeaderStep::CreatedAt:
        at(ProjectionField::CreatedAt, ProjectionReason::InvalidTimestamp, "created_at");
        break;
      case HeaderStep::UpdatedAt:
        at(ProjectionField::UpdatedAt, ProjectionReason::InvalidTimestamp, "updated_at");
        break;
      case HeaderStep::DeletedAt:
        at(ProjectionField::DeletedAt, ProjectionReason::InvalidTimestamp, "deleted_at");
        break;
      case HeaderStep::Sensitive: detail_.field = ProjectionField::SensitivePayload; break;
    }
    return fail(header.error());
  }
  row.header = std::move(*header);

  row.fields[1] = *published;
  row.fields[2] = *is_private;
  // Derived from the three values above, not read from the record.
  row.fields[3] = content_available;

  if (content_available) {
    struct Content {
      std::size_t column;
      ProjectionField id;
      ProjectionReason reason;
      bool text;
      bool empty_is_none;
    };
    // `column` picks both the spec to read with and the slot to fill, so the two can't drift
    // apart. Only slug and image treat an empty string as no value, and only the `text` rows get
    // the finer empty or control character reasons.
    constexpr std::array<Content, 9> kContent{{
        {4, ProjectionField::Slug, ProjectionReason::InvalidString, true, true},
        {5, ProjectionField::Title, ProjectionReason::InvalidString, true, false},
        {6, ProjectionField::Body, ProjectionReason::InvalidString, true, false},
        {7, ProjectionField::PageTitle, ProjectionReason::InvalidString, true, false},
        {8, ProjectionField::Description, ProjectionReason::InvalidString, true, false},
        {9, ProjectionField::Image, ProjectionReason::InvalidString, true, true},
        {16, ProjectionField::Faqs, ProjectionReason::InvalidJsonShape, false, false},
        {17, ProjectionField::Structures, ProjectionReason::InvalidJsonShape, false, false},
        {18, ProjectionField::ScheduleAt, ProjectionReason::InvalidTimestamp, false, false},
    }};
    for (const Content& c : kContent) {
      auto value = field(c.id, c.reason, col(c.column), c.text, c.empty_is_none);
      if (!value) return std::unexpected(value.error());
      row.fields[c.column] = std::move(*value);
    }
  }

  // From here on the columns are read whether or not the content is available, so a withheld
  // article still has its product, counts and language checked and stored.
  auto product = field(ProjectionField::ParentId, ProjectionReason::InvalidIdentifier, col(0), false);
  if (!product) return std::unexpected(product.error());
  row.fields[0] = std::move(*product);

  constexpr std::array<std::pair<std::size_t, ProjectionField>, 5> kCounts{{
      {10, ProjectionField::Power},
      {11, ProjectionField::Like},
      {12, ProjectionField::CommentsCount},
      {13, ProjectionField::NewCommentsCount},
      {14, ProjectionField::Views},
  }};
  for (const auto& [column, id] : kCounts) {
    auto value = field(id, ProjectionReason::InvalidCount, col(column), false);
    if (!value) return std::unexpected(value.error());
    row.fields[column] = std::move(*value);
  }

  auto language = field(ProjectionField::Lang, ProjectionReason::InvalidString, col(15), true);
  if (!language) return std::unexpected(language.error());
  row.fields[15] = std::move(*language);

  // No record value is read in this step, hence the type Missing. The InvalidResponse code below
  // lets the Internal reason noted here through `fail` unchanged.
  detail_ = {ProjectionField::ProjectionHash, ProjectionValueType::Missing, ProjectionReason::Internal};
  // Needs the header and all columns in their final state: a column changed after this call would
  // no longer match the stored hash.
  auto hash = hash_extended_catalog_row(row.header, spec.fields, row.fields);
  if (!hash) return fail(SyncErrorCode::InvalidResponse);
  row.header.payload_hash = std::move(*hash);
  return row;
}

}  // namespace

// Packs the rejection into four bytes, from the top: code, field, reason, type. Code 2, field 5,
// reason 3 and type 4 give 0x02050304. Each value must stay below 256, or its high bits would run
// into the byte above.
std::uint32_t ArticleRejection::packed() const noexcept {
  return (static_cast<std::uint32_t>(code) << 24) | (static_cast<std::uint32_t>(detail.field) << 16) |
         (static_cast<std::uint32_t>(detail.reason) << 8) | static_cast<std::uint32_t>(detail.type);
}

std::expected<ExtendedCatalogRecord, ArticleRejection> normalize_product_article_record(const json::Value& record,
                                                                                        std::string_view shop_id) {
  return Normalizer(record, shop_id).run();
}

}  // namespace qv::catalog
