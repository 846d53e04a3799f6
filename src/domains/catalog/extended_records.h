#pragma once
// The extended catalog: nineteen resources that hang around the products
// and the storefront (page elements, popups, product articles and their
// images, badges, valuations, extra pricings, variant assets, includes,
// cross-sells, map tags, virtual items, subscription prices, product
// contents, menus, boxes, and the product gallery, videos and ratings).
//
// Each wire record becomes one ExtendedCatalogRecord: a header every kind
// shares, the kind's columns in table order, and, where the record holds
// back-office-only values, a sensitive part that never gets a plain column.
// The part is plaintext here; the page's sealing step seals it under the
// account's payload key or drops it, and the store writes the row.
//
// The kinds are described by static tables (extended_records.cpp): the
// resource name, its table, its sensitive keys and one entry per column
// naming the wire member and its reader. Product articles have a
// normalizer of their own (article_records.h) built from the same pieces.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/sync_error.h"
#include "core/json.h"
#include "storage/sealed_payload.h"

namespace qv::catalog {

using sync::SyncErrorCode;
template <class T>
using ExtendedResult = std::expected<T, SyncErrorCode>;

// The kinds in dispatch order; the numbers are also the record's tag.
enum class ExtendedCatalogKind : std::uint8_t {
  PageElements = 0,
  Popups = 1,
  ProductArticles = 2,
  ArticleImages = 3,
  ProductBadges = 4,
  Valuations = 5,
  ProductExtraPricings = 6,
  VariantAssets = 7,
  ProductIncludes = 8,
  ProductCrossSells = 9,
  MapTags = 10,
  VirtualItems = 11,
  SubscriptionPrices = 12,
  ProductContents = 13,
  Menus = 14,
  Boxes = 15,
  ProductImages = 16,
  ProductVideos = 17,
  ProductRatings = 18,
};
inline constexpr std::size_t kExtendedCatalogKindCount = 19;

// Upper bounds of the record and of its sensitive part.
inline constexpr std::uint64_t kExtendedRecordMaxBytes = 16'777'216;
inline constexpr std::size_t kSensitivePartMaxBytes = 4'194'304;
inline constexpr std::string_view kSensitivePurposeLabel = "quorvane.desktop.extended-catalog-sensitive.v1";

// The plaintext of a sensitive part: purpose label and a zero byte, the
// resource name, the entry count, then per entry the key and the value's
// canonical JSON, every length and the count as u32 big-endian. The bytes
// are overwritten with zeros whenever the buffer lets them go.
class SensitivePart {
 public:
  SensitivePart() = default;
  explicit SensitivePart(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}
  SensitivePart(const SensitivePart& other) : bytes_(other.bytes_) {}
  SensitivePart(SensitivePart&& other) noexcept : bytes_(std::move(other.bytes_)) { other.clear(); }
  SensitivePart& operator=(const SensitivePart& other);
  SensitivePart& operator=(SensitivePart&& other) noexcept;
  ~SensitivePart() { clear(); }

  crypto::ByteView bytes() const noexcept { return bytes_; }
  bool operator==(const SensitivePart& other) const { return bytes_ == other.bytes_; }
  void clear() noexcept;

 private:
  std::vector<std::uint8_t> bytes_;
};

// What every row shares. Times are "YYYY-MM-DDTHH:MM:SS.mmmZ".
struct ExtendedCatalogHeader {
  std::string id;       // 1..128 bytes
  std::string shop_id;  // the scope's shop id as handed in
  std::optional<std::string> remote_created_at;
  std::string remote_updated_at;
  std::optional<std::string> deleted_at;
  std::string payload_hash;                // 64 lowercase hex
  std::optional<SensitivePart> sensitive;  // the plaintext, until sealed or dropped
  // Whether the record had a sensitive part; stays set once the plaintext
  // has been sealed or dropped, so the store can tell a stray envelope.
  bool has_sensitive_part = false;

  bool operator==(const ExtendedCatalogHeader&) const = default;
};

// One column value: none (NULL), a text (texts, ids, times, canonical JSON
// and decimals), a count, or a flag.
using ExtendedValue = std::variant<std::monostate, std::string, std::int64_t, bool>;

// The normalized row of one kind: its columns in table order.
struct ExtendedCatalogRecord {
  ExtendedCatalogKind kind = ExtendedCatalogKind::PageElements;
  ExtendedCatalogHeader header;
  std::vector<ExtendedValue> fields;
  // Set by the page's sealing step in place of `header.sensitive`.
  std::optional<storage::SealedPayload> envelope;

  // The value of `column`; nullptr when the kind has no such column.
  const ExtendedValue* field(std::string_view column) const;

  bool operator==(const ExtendedCatalogRecord&) const = default;
};

// ---- The kinds' tables --------------------------------------------------------

// How one column is read from its member (the limits are in the column's
// entry). Texts are byte-limited UTF-8.
enum class ExtendedReader : std::uint8_t {
  Text,               // optional; any string without NUL, "" allowed
  RequiredText,       // as Text; absent or null fails
  RequiredNonEmptyText,  // as RequiredText; "" fails too
  PlainText,          // optional; 1..limit bytes, no control character
  RequiredPlainText,  // as PlainText; absent or null fails
  MediaReference,     // optional; 1..16,384 bytes, single line; every failure is InvalidResponse
  RequiredMediaReference,
  JsonObject,         // optional canonical JSON of an object
  JsonArray,          // optional canonical JSON of an array
  JsonEither,         // optional canonical JSON of an array or object
  RequiredJsonArray,
  Count,              // 0 when absent or null
  OptionalCount,      // none when absent or null
  Flag,               // false when absent or null; true/false/0/1
  Presence,           // true when present and not null, whatever the value
  OptionalId,         // a reference; a positive integer sent as text by its canonical digits
  RequiredId,         // as OptionalId; absent or null fails
  Timestamp,          // optional
  DecimalOrZero,      // "0" when absent or null; no negative
  OptionalDecimal,    // none when absent or null; no negative
  OptionalSignedDecimal,
};

struct ExtendedField {
  std::string_view column;
  std::string_view wire_key;
  ExtendedReader reader;
  std::size_t limit = 0;
  std::span<const std::string_view> allowed = {};  // an enumeration when not empty
};

struct ExtendedKindSpec {
  ExtendedCatalogKind kind;
  std::string_view resource;
  std::string_view table;
  std::span<const std::string_view> sensitive_keys;  // sorted, unique
  std::span<const ExtendedField> fields;             // table order
  // Wire keys read before the others (which then follow in table order).
  std::span<const std::string_view> read_first = {};
  // Whether the table has the secure_payload / secure_key_version pair.
  bool sealed_columns = true;
};

// The nineteen kinds in dispatch order (product articles' fields are those
// of article_records.h).
std::span<const ExtendedKindSpec> extended_catalog_kinds() noexcept;
// The kind of `resource` by exact name; nullptr when it is none of them.
const ExtendedKindSpec* find_extended_catalog_kind(std::string_view resource) noexcept;
const ExtendedKindSpec& extended_catalog_kind(ExtendedCatalogKind kind) noexcept;

// ---- Shared steps (also used by the article normalizer) ------------------------

// The record as compact JSON fits 16 MiB (else ResponseTooLarge) and is an
// object (else InvalidResponse).
ExtendedResult<const json::Object*> require_catalog_record_object(const json::Value& record);

// Where the header split stopped, for the article normalizer's diagnostics.
enum class HeaderStep : std::uint8_t { ExpectedShop, ShopId, Id, CreatedAt, UpdatedAt, DeletedAt, Sensitive };

// The scope shop id (a positive integer text, else InvalidShopId), the
// record's "shop_id" (absent or null passes; else the same id text as the
// scope or InvalidShopId), "id", the three times and the sensitive part of
// `sensitive_keys` (any order; sorted and de-duplicated here). `failed_at`
// receives the step that failed.
ExtendedResult<ExtendedCatalogHeader> split_extended_catalog_header(std::string_view resource,
                                                                   const json::Object& record,
                                                                   std::string_view shop_id,
                                                                   std::span<const std::string_view> sensitive_keys,
                                                                   HeaderStep* failed_at = nullptr);

// One column read by `field`'s reader.
ExtendedResult<ExtendedValue> read_extended_field(const json::Object& record, const ExtendedField& field);

// The payload hash over the header's five members and `columns` paired
// with `values` (same length), as described in extended_records.cpp.
ExtendedResult<std::string> hash_extended_catalog_row(const ExtendedCatalogHeader& header,
                                                      std::span<const ExtendedField> columns,
                                                      std::span<const ExtendedValue> values);

// ---- The normalizer -------------------------------------------------------------

// One wire record of `resource` for the scope's shop. InvalidRequest for a
// resource outside the extended catalog; InvalidResponse, ResponseTooLarge
// or InvalidShopId reject the record alone.
ExtendedResult<ExtendedCatalogRecord> normalize_extended_catalog_record(std::string_view resource,
                                                                      const json::Value& record,
                                                                      std::string_view shop_id);

}  // namespace qv::catalog
