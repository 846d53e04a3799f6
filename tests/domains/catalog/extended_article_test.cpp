// Product articles: which content reaches plain columns and which travels
// only sealed, and what each refusal reports.

#include "domains/catalog/article_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qv::catalog {
namespace {

using sync::ProjectionField;
using sync::ProjectionReason;
using sync::ProjectionValueType;
using sync::SyncErrorCode;

// Text form of the shop_id 1001 that the base article carries as a number.
constexpr std::string_view kShopId = "1001";

// A published public article; cases add or replace members.
json::Value article(std::string_view changes = "{}") {
  // The base has no user_id, so it yields no sealed part unless a case adds an author or withholds
  // the content.
  auto value = json::parse(
      R"({"id":31,"shop_id":1001,"parent_type":"product","parent_id":7,"published":true,"private":false,)"
      R"("slug":"care","title":"Care","body":"<p>Oil it</p>","lang":"en","views":"42","faqs":[{"q":"?"}],)"
      R"("updated_at":"2024-05-01T10:00:00Z"})");
  auto extra = json::parse(changes);
  EXPECT_TRUE(value && extra) << changes;
  // Members of the changes are set one by one over the base: {"views":-1} replaces the "42", and
  // {"user_id":9} adds a member. The string "<absent>" removes the member instead, which differs
  // from setting it to null.
  for (const auto& [name, member] : extra->as_object()) {
    if (member.is_string() && member.as_string() == "<absent>") {
      value->as_object().erase(name);
    } else {
      value->as_object().set(name, member);
    }
  }
  // Dereferencing gives an lvalue, which a plain return would copy; the move hands the parsed tree
  // over.
  return std::move(*value);
}

// Walks the framing of the sealed part and collects only its keys, in stored order. The layout is
// the label, a zero byte, the resource name with its length, the entry count, then a length and
// bytes for each key and each value. A row without a part gives an empty list.
std::vector<std::string> sealed_keys(const ExtendedCatalogRecord& row) {
  std::vector<std::string> out;
  if (!row.header.sensitive) return out;
  const crypto::ByteView b = row.header.sensitive->bytes();
  // Lengths are four bytes, highest first: 0, 0, 1, 2 reads as 258. The bytes are widened before
  // the shift so that the top one cannot overflow an int.
  const auto u32 = [&](std::size_t at) {
    return (std::size_t{b[at]} << 24) | (std::size_t{b[at + 1]} << 16) | (std::size_t{b[at + 2]} << 8) | b[at + 3];
  };
  // The extra one steps over the zero byte after the label.
  std::size_t at = kSensitivePurposeLabel.size() + 1;
  // Skips the resource name: its length field, then as many bytes as that field says.
  at += 4 + u32(at);
  const std::size_t count = u32(at);
  at += 4;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t key = u32(at);
    out.emplace_back(reinterpret_cast<const char*>(b.data()) + at + 4, key);
    // For user_id with the value 9 the key takes 4 + 7 bytes and the value 4 + 1, so the next
    // entry starts 16 bytes on.
    at += 4 + key;
    at += 4 + u32(at);
  }
  return out;
}

// A column without a value holds monostate, which is distinct from an empty string. The lookup is
// dereferenced unchecked, so the column must be one the article row has.
bool is_none(const ExtendedCatalogRecord& row, std::string_view column) {
  return std::holds_alternative<std::monostate>(*row.field(column));
}

TEST(ProductArticleRecord, APublishedPublicArticleKeepsItsContentAndSealsOnlyItsAuthor) {
  // The empty slug and image end as no value, not as empty strings, while the author goes to the
  // sealed part.
  const auto row = normalize_product_article_record(article(R"({"user_id":9,"slug":"","image":""})"), kShopId);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->field("content_available"), ExtendedValue{true});
  EXPECT_EQ(*row->field("product_id"), ExtendedValue{std::string("7")});
  EXPECT_EQ(*row->field("title"), ExtendedValue{std::string("Care")});
  EXPECT_EQ(*row->field("faqs_json"), ExtendedValue{std::string(R"([{"q":"?"}])")});
  // The base gives views as the string "42"; the column holds the integer.
  EXPECT_EQ(*row->field("view_count"), ExtendedValue{std::int64_t{42}});
  EXPECT_TRUE(is_none(*row, "slug"));
  EXPECT_TRUE(is_none(*row, "image_reference"));
  EXPECT_EQ(sealed_keys(*row), (std::vector<std::string>{"user_id"}));

  const auto anonymous = normalize_product_article_record(article(), kShopId);
  ASSERT_TRUE(anonymous);
  EXPECT_FALSE(anonymous->header.sensitive);
  // The author is no plain value: with or without one the hash is the same.
  const auto unslugged = normalize_product_article_record(article(R"({"slug":"","image":""})"), kShopId);
  ASSERT_TRUE(unslugged);
  EXPECT_EQ(unslugged->header.payload_hash, row->header.payload_hash);
}

// Any one of the three states is enough to withhold the content: the deleted article is still
// published and not private, and the private one is still published.
TEST(ProductArticleRecord, DraftsPrivateAndDeletedArticlesWithholdTheirContent) {
  struct Case {
    std::string_view name;
    std::string_view changes;
    bool published;
    bool is_private;
  };
  // The draft also lacks a title, which a published public article would be refused for. The
  // private flag is given as 1 to show that the number is read as true.
  const std::vector<Case> cases = {
      // A draft's content is not checked: a numeric body is sealed as it is.
      {"draft", R"({"published":false,"body":12,"title":"<absent>","user_id":9})", false, false},
      {"private", R"({"private":1,"user_id":9})", true, true},
      {"deleted", R"({"deleted_at":"2024-05-02T10:00:00Z","user_id":9})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = normalize_product_article_record(article(c.changes), kShopId);
    ASSERT_TRUE(row) << static_cast<int>(row.error().detail.field);
    EXPECT_EQ(*row->field("content_available"), ExtendedValue{false});
    EXPECT_EQ(*row->field("is_published"), ExtendedValue{c.published});
    EXPECT_EQ(*row->field("is_private"), ExtendedValue{c.is_private});
    // Some of these columns have no source value in the base article; slug, title, body and faqs
    // do, so those four prove the withholding.
    for (const std::string_view column : {"slug", "title", "body", "page_title", "description", "image_reference",
                                          "faqs_json", "structures_json", "scheduled_at"}) {
      EXPECT_TRUE(is_none(*row, column)) << column;
    }
    // List metadata stays plain.
    EXPECT_EQ(*row->field("language"), ExtendedValue{std::string("en")});
    // Keys come in byte order and only for members that are present, which is why the draft,
    // having no title, has no title entry either.
    std::vector<std::string> want{"body", "faqs", "slug", "title", "user_id"};
    if (c.name == "draft") want = {"body", "faqs", "slug", "user_id"};
    EXPECT_EQ(sealed_keys(*row), want);
  }

  // Withheld content and the author stay out of the hash.
  const auto a = normalize_product_article_record(article(R"({"published":false,"body":"one","user_id":1})"), kShopId);
  const auto b = normalize_product_article_record(article(R"({"published":false,"body":"two","user_id":2})"), kShopId);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->header.payload_hash, b->header.payload_hash);
}

// One broken article and the full diagnostic it must give. The changes are an owning string
// because one case builds its text at run time; the scope is the shop the caller asks for, not the
// one in the record.
struct RefusalCase {
  std::string_view name;
  std::string changes;
  std::string_view scope = kShopId;
  SyncErrorCode code;
  ProjectionField field;
  ProjectionReason reason;
  ProjectionValueType type;
};

TEST(ProductArticleRecord, EachRefusalNamesItsFieldReasonAndKind) {
  using F = ProjectionField;
  using R = ProjectionReason;
  using T = ProjectionValueType;
  const auto invalid = SyncErrorCode::InvalidResponse;
  // The cases also pin the order of checks. The page article lacks a parent_id too, yet ParentType
  // is reported, so the type is tested before the product id. The parent type of 129 characters
  // gets the size code and not InvalidEnum, so its length is tested before its value. A missing
  // member has the kind Missing, while a present one reports the JSON type it came with.
  const std::vector<RefusalCase> cases = {
      {"not a product's article", R"({"parent_type":"page","parent_id":"<absent>"})", kShopId, invalid, F::ParentType,
       R::InvalidEnum, T::String},
      {"parent type too long", R"({"parent_type":")" + std::string(129, 'p') + R"("})", kShopId,
       SyncErrorCode::ResponseTooLarge, F::ParentType, R::RecordBounds, T::String},
      {"published 2", R"({"published":2})", kShopId, invalid, F::Published, R::InvalidFlag, T::Number},
      {"private \"true\"", R"({"private":"true"})", kShopId, invalid, F::Private, R::InvalidFlag, T::String},
      {"unreadable deletion", R"({"deleted_at":"later"})", kShopId, invalid, F::DeletedAt, R::InvalidTimestamp,
       T::String},
      {"another shop", R"({"shop_id":43})", kShopId, SyncErrorCode::InvalidShopId, F::ShopId, R::ScopeMismatch,
       T::Number},
      // The scope check names only its field; reason and kind stay those of
      // the step before it (the absent "deleted_at").
      {"scope shop 0", "{}", "0", SyncErrorCode::InvalidShopId, F::ExpectedShop, R::InvalidTimestamp, T::Missing},
      {"id 0", R"({"id":0})", kShopId, invalid, F::Id, R::InvalidIdentifier, T::Number},
      {"no update time", R"({"updated_at":"<absent>"})", kShopId, invalid, F::UpdatedAt, R::InvalidTimestamp,
       T::Missing},
      {"slug with a tab", R"({"slug":"a\tb"})", kShopId, invalid, F::Slug, R::ControlString, T::String},
      {"no title", R"({"title":"<absent>"})", kShopId, invalid, F::Title, R::InvalidString, T::Missing},
      {"body with NUL", R"({"body":"a\u0000b"})", kShopId, invalid, F::Body, R::ControlString, T::String},
      {"title a number", R"({"title":5})", kShopId, invalid, F::Title, R::InvalidString, T::Number},
      {"image with a line break", R"({"image":"/a\n"})", kShopId, invalid, F::Image, R::ControlString, T::String},
      {"faqs an object", R"({"faqs":{}})", kShopId, invalid, F::Faqs, R::InvalidJsonShape, T::Object},
      {"unreadable schedule", R"({"schedule_at":"soon"})", kShopId, invalid, F::ScheduleAt, R::InvalidTimestamp,
       T::String},
      {"no product", R"({"parent_id":"<absent>"})", kShopId, invalid, F::ParentId, R::InvalidIdentifier, T::Missing},
      {"views -1", R"({"views":-1})", kShopId, invalid, F::Views, R::InvalidCount, T::Number},
      {"like 1.5", R"({"like":1.5})", kShopId, invalid, F::Like, R::InvalidCount, T::Number},
      {"empty language", R"({"lang":""})", kShopId, invalid, F::Lang, R::EmptyString, T::String},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = normalize_product_article_record(article(c.changes), c.scope);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().code, c.code) << sync_error_code_name(row.error().code);
    // Comparing names instead of enumerators makes a failed case print readable text.
    EXPECT_EQ(sync::projection_field_name(row.error().detail.field), sync::projection_field_name(c.field));
    EXPECT_EQ(sync::projection_reason_name(row.error().detail.reason), sync::projection_reason_name(c.reason));
    EXPECT_EQ(sync::projection_value_type_name(row.error().detail.type), sync::projection_value_type_name(c.type));
  }
  // Not an object at all.
  const auto array = normalize_product_article_record(json::Value(json::Array{}), kShopId);
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().detail.field, F::Record);
  EXPECT_EQ(array.error().detail.type, T::Array);
}

TEST(ProductArticleRecord, TheDiagnosticPacksCodeFieldReasonAndKind) {
  // The members are given as field, kind, reason, but packed as field, reason, kind below the
  // code. Lang is 32 and the other two are 4, so the low three bytes are 0x200404, and renumbering
  // any of them fails here.
  const ArticleRejection rejection{SyncErrorCode::InvalidResponse,
                                   {ProjectionField::Lang, ProjectionValueType::String, ProjectionReason::EmptyString}};
  EXPECT_EQ(rejection.packed(), (static_cast<std::uint32_t>(SyncErrorCode::InvalidResponse) << 24) | (32u << 16) |
                                    (4u << 8) | 4u);
}

// The generic dispatch keeps only the code.
TEST(ProductArticleRecord, TheCatalogDispatchRoutesArticlesHere) {
  // The same record as the "views -1" case above: through the dispatch the error is the bare code,
  // without field, reason or kind.
  const auto row = normalize_extended_catalog_record("product-articles", article(R"({"views":-1})"), kShopId);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error(), SyncErrorCode::InvalidResponse);
  const auto ok = normalize_extended_catalog_record("product-articles", article(), kShopId);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kind, ExtendedCatalogKind::ProductArticles);
}

}  // namespace
}  // namespace qv::catalog
