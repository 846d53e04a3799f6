/*
 * Keeps a sealed local copy of one product's images and videos, and answers pages from it. A
 * refresh checks the session and ids, loads the account's key, fetches the product, checks and
 * seals its items in memory, and then replaces the product's rows and its state row in one
 * transaction. A read steps those rows in gallery order, opens each envelope with the same seal
 * context and runs the decrypted item through the parsers that vetted it at refresh. Rows that
 * cannot be opened are counted instead of failing the read. Sealing and opening must agree on
 * account, shop, scope, record key and key version.
 */
#include "domains/catalog/product_media_cache.h"

#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/text.h"
#include "core/time.h"
#include "core/wiped_json.h"
#include "domains/catalog/private_text.h"
#include "storage/access_guards.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"

namespace qv::catalog {
namespace {

using sync::SyncErrorCode;

// The caps count bytes, not characters: a path made of three-byte UTF-8 characters reaches this
// one after 5461 of them.
constexpr std::size_t kMediaPathMaxBytes = 16384;
constexpr std::size_t kAltTextMaxBytes = 2048;
constexpr std::size_t kMediaTimeMaxBytes = 64;

// Names no kind, so images and videos go together and an item that has left the answer does not
// linger.
constexpr std::string_view kDeleteRecordsSql =
    "DELETE FROM product_media_cache_records WHERE account_id = ?1 AND shop_id = ?2 AND product_id = ?3";
constexpr std::string_view kInsertRecordSql =
    "INSERT INTO product_media_cache_records (account_id, shop_id, product_id, kind, id, sort_order,"
    " variant_id, payload_envelope, payload_key_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// The conflict target relies on a unique key over account, shop and product. A second refresh
// overwrites the time and both totals in place, so a product has one state row at most.
constexpr std::string_view kUpsertStateSql =
    "INSERT INTO product_media_cache_state (account_id, shop_id, product_id, refreshed_at, image_total,"
    " video_total) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
    " ON CONFLICT(account_id, shop_id, product_id) DO UPDATE SET refreshed_at = excluded.refreshed_at,"
    " image_total = excluded.image_total, video_total = excluded.video_total";
constexpr std::string_view kSelectStateSql =
    "SELECT refreshed_at, image_total, video_total FROM product_media_cache_state"
    " WHERE account_id = ?1 AND shop_id = ?2 AND product_id = ?3";
// Served by idx_product_media_cache_order: no envelope is touched to order.
constexpr std::string_view kSelectRowsSql =
    "SELECT kind, id, payload_envelope, payload_key_version FROM product_media_cache_records"
    " WHERE account_id = ?1 AND shop_id = ?2 AND product_id = ?3"
    " ORDER BY kind, sort_order, id LIMIT ?4";

// True for U+0000..U+001F, U+007F and U+0080..U+009F, except a line feed
// when `allow_line_feed`. The text is valid UTF-8 (it came out of the JSON
// parser), so a C1 character is exactly 0xC2 followed by 0x80..0x9F.
bool holds_control(std::string_view text, bool allow_line_feed) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20) {
      // Of the C0 characters the line feed alone can be let through; a tab or a carriage return
      // still counts as a control character.
      if (allow_line_feed && byte == '\n') continue;
      return true;
    }
    if (byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// A media path or thumbnail: capped, not trimmed, no control character.
storage::JsonText read_json_media_path(const json::Object& item, std::string_view key) {
  QV_TRY(std::optional<std::string> path, storage::read_json_text_capped(item, key, kMediaPathMaxBytes));
  if (path && holds_control(*path, false)) return std::unexpected(SyncErrorCode::InvalidResponse);
  return path;
}

// An alt text with a control character is dropped rather than refused:
// it is only shown, and one bad caption must not cost the whole gallery.
std::optional<std::string> clean_alt_text(std::optional<std::string> alt) {
  if (alt && holds_control(*alt, true)) return std::nullopt;
  return alt;
}

// What both parsers read first: the object, the deleted mark, the id and
// the path. None when the item is skipped.
struct MediaItemHead {
  // Borrowed from the value given to read_item_head; valid as long as that value lives, which is
  // why the parsers copy out what they keep.
  const json::Object* object = nullptr;
  std::string id;
  std::string path;
};

// Has three outcomes: an error refuses the item, an empty optional skips it, and a head lets the
// parser go on. The order of the checks decides which one applies. The deleted mark comes first,
// so a deleted item is skipped even when its id or path is unusable; a live item without an id is
// an error, but one without a path is merely skipped.
std::expected<std::optional<MediaItemHead>, SyncErrorCode> read_item_head(const json::Value& item) {
  if (!item.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  const json::Object& object = item.as_object();
  if (const json::Value* deleted = object.find("deleted_at"); deleted != nullptr && !deleted->is_null()) {
    return std::nullopt;
  }
  QV_TRY(std::optional<std::string> id, storage::read_json_short_text(object, "id"));
  if (!id) return std::unexpected(SyncErrorCode::InvalidResponse);
  QV_TRY(std::optional<std::string> path, read_json_media_path(object, "path"));
  if (!path) return std::nullopt;
  return MediaItemHead{&object, std::move(*id), std::move(*path)};
}

std::string refresh_time_text() {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ" cut to whole seconds.
  std::string text = time::format_utc_millis(time::now()).value_or("1970-01-01T00:00:00.000Z");
  // The first 19 characters run up to the seconds, so a time part of 07:08:09.123Z becomes
  // 07:08:09Z. The fallback text has the same length, so the cut holds for it too.
  text.resize(19);
  text.push_back('Z');
  return text;
}

// The context an item is sealed under. ProductMediaOpener builds its own from the same parts, so a
// change to the scope, the record key or the version here must be made there as well, or stored
// rows no longer match the context they are opened with.
storage::SealContext media_seal_context(std::string_view account_id, std::string_view shop_id,
                                        std::string_view product_id, ProductMediaKind kind,
                                        std::string_view item_id) {
  return storage::SealContext{std::string(account_id), std::string(shop_id), std::string(kProductMediaSealScope),
                              product_media_record_key(product_id, kind, item_id), storage::kPayloadKeyVersion};
}

// Writes the members the page is given, which are fewer than the sealed item may hold: a member
// added here must first be read by parse_product_media_image.
void write_image(json::Writer& out, const ProductMediaImage& image) {
  out.begin_object();
  out.member("id", image.id);
  out.optional_member("variantId", image.variant_id);
  out.member("path", image.path);
  out.member("order", image.order);
  out.member("size", image.size);
  out.member("width", image.width);
  out.member("height", image.height);
  out.optional_member("alt", image.alt);
  out.optional_member("createdAt", image.created_at);
  out.optional_member("updatedAt", image.updated_at);
  out.end_object();
}

void write_video(json::Writer& out, const ProductMediaVideo& video) {
  out.begin_object();
  out.member("id", video.id);
  out.optional_member("variantId", video.variant_id);
  out.member("path", video.path);
  out.optional_member("thumbnailPath", video.thumbnail_path);
  out.member("order", video.order);
  out.member("size", video.size);
  out.member("flagged", video.flagged);
  out.optional_member("createdAt", video.created_at);
  out.optional_member("updatedAt", video.updated_at);
  out.end_object();
}

// The answer's "id" as text: a string unchanged, a number as its wire text.
std::optional<std::string_view> answer_product_id(const json::Object& product) {
  // An id that is missing or of another type gives none, which the caller's comparison treats as a
  // mismatch. A number is compared by its digits as sent, so 42 and "42" both match product 42.
  const json::Value* id = product.find("id");
  if (id == nullptr) return std::nullopt;
  if (id->is_string()) return id->as_string();
  if (id->is_number()) return id->number_text();
  return std::nullopt;
}

const json::Array& array_member_or_empty(const json::Object& product, std::string_view name) {
  // Static because the function returns a reference, which must stay valid after the call. A
  // member that is missing or not an array reads as no items, so a refresh then stores an empty
  // set for that kind.
  static const json::Array kEmpty;
  const json::Value* value = product.find(name);
  return value != nullptr && value->is_array() ? value->as_array() : kEmpty;
}

}  // namespace

// Replaces the whole copy of one product. With no rows it still deletes the old ones and writes
// the state, so a product refreshed to an empty gallery differs from one that was never refreshed.
// The totals are stored as given; the caller must count them from the same rows.
std::expected<void, SyncErrorCode> write_media_copy(storage::Database& db, std::string_view account_id,
                                                    std::string_view shop_id, std::string_view product_id,
                                                    const std::vector<ProductMediaCacheRow>& rows,
                                                    std::string_view refreshed_at, std::int64_t image_total,
                                                    std::int64_t video_total) {
  // A plain BEGIN: the first statement writes, so the write lock is taken
  // there (waiting out another writer under the busy time-out) before
  // anything is read. Leaving scope uncommitted keeps the old copy.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(storage::run_statement(db, kDeleteRecordsSql, account_id, shop_id, product_id));
  for (const ProductMediaCacheRow& row : rows) {
    QV_TRY_VOID(storage::run_statement(db, kInsertRecordSql, account_id, shop_id, product_id,
                                       product_media_kind_text(row.kind), row.id, row.sort_order, row.variant_id,
                                       row.envelope, static_cast<std::int64_t>(storage::kPayloadKeyVersion)));
  }
  // Written in the same transaction as the records, so the time and totals become visible together
  // with the rows they describe.
  QV_TRY_VOID(storage::run_statement(db, kUpsertStateSql, account_id, shop_id, product_id, refreshed_at,
                                     image_total, video_total));
  return storage::commit_transaction(*tx);
}

namespace {

// The default value stands for a product that was never refreshed: no time and both totals 0.
struct MediaState {
  std::optional<std::string> refreshed_at;
  std::uint64_t image_total = 0;
  std::uint64_t video_total = 0;
};

std::expected<MediaState, SyncErrorCode> read_media_state(storage::Database& db, std::string_view account_id,
                                                          std::string_view shop_id, std::string_view product_id) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kSelectStateSql));
  stmt.bind_all(account_id, shop_id, product_id);
  QV_TRY(std::optional<MediaState> state,
         storage::read_optional_row(stmt, [](const storage::Row& row) -> storage::RowResult<MediaState> {
           QV_TRY(std::string refreshed_at, storage::row_text(row, 0));
           QV_TRY(const std::uint64_t images, storage::row_unsigned(row, 1));
           QV_TRY(const std::uint64_t videos, storage::row_unsigned(row, 2));
           return MediaState{std::move(refreshed_at), images, videos};
         }));
  // A product without a state row is an ordinary answer, not an error.
  return state.value_or(MediaState{});
}

// Maps one stored row without copying its envelope: the result points into the statement's current
// row and must be used up before the next step.
storage::RowResult<SealedProductMediaRow> map_product_media_row(const storage::Row& row) {
  QV_TRY(const std::string_view kind_text, storage::row_text_view(row, 0));
  SealedProductMediaRow mapped;
  if (kind_text == "image") {
    mapped.kind = ProductMediaKind::Image;
  } else if (kind_text == "video") {
    mapped.kind = ProductMediaKind::Video;
  } else {
    // A kind other than the two known words fails the whole read, because the kind is part of the
    // record key and a guess could not open the row.
    return std::unexpected(SyncErrorCode::Database);
  }
  QV_TRY(mapped.id, storage::row_text_view(row, 1));
  // Checked before the blob is taken, since SQLite would otherwise convert a value of another type
  // and hand over its bytes.
  if (row.type(2) != storage::ColumnType::Blob) return std::unexpected(SyncErrorCode::Database);
  mapped.envelope = row.blob(2);
  QV_TRY(const std::int64_t version, storage::row_integer(row, 3));
  // The range makes the cast below exact. Without it a stored 4294967297 would be cut to 1 and
  // pass for key version 1.
  if (version < 1 || version > 0xFFFFFFFFLL) return std::unexpected(SyncErrorCode::Database);
  mapped.key_version = static_cast<std::uint32_t>(version);
  return mapped;
}

}  // namespace

// These words are stored in the kind column, compared in map_product_media_row and built into each
// record key, so changing one would cut off the rows already stored. Their text order also puts
// images before videos in the page read.
std::string_view product_media_kind_text(ProductMediaKind kind) noexcept {
  return kind == ProductMediaKind::Image ? "image" : "video";
}

// Gives "42/image/7" for image 7 of product 42. The kind in the middle keeps an image and a video
// with the same id apart. The 2 in the reserved size is for the two slashes.
std::string product_media_record_key(std::string_view product_id, ProductMediaKind kind,
                                     std::string_view item_id) {
  const std::string_view kind_text = product_media_kind_text(kind);
  std::string key;
  key.reserve(product_id.size() + kind_text.size() + item_id.size() + 2);
  key.append(product_id).append("/").append(kind_text).append("/").append(item_id);
  return key;
}

// Runs twice in an item's life: at refresh, to decide whether it may be stored, and again on the
// decrypted item when the page is read. A rule made stricter here therefore also applies to copies
// stored earlier, whose items then count as unopened or drop out of the list.
MediaItemParse<ProductMediaImage> parse_product_media_image(const json::Value& item) {
  QV_TRY(std::optional<MediaItemHead> head, read_item_head(item));
  if (!head) return std::nullopt;
  const json::Object& object = *head->object;
  ProductMediaImage image;
  image.id = std::move(head->id);
  image.path = std::move(head->path);
  QV_TRY(std::optional<std::string> alt, storage::read_json_text_capped(object, "alt", kAltTextMaxBytes));
  // Only control characters are forgiven; an alt text whose read fails still fails the item. The
  // caption is cleaned anew at each parse, because what gets sealed is the item as received, with
  // its original caption.
  image.alt = clean_alt_text(std::move(alt));
  QV_TRY(image.variant_id, storage::read_json_short_text(object, "variant_id"));
  image.order = storage::read_json_non_negative_integer(object, "order");
  image.size = storage::read_json_non_negative_integer(object, "size");
  image.width = storage::read_json_non_negative_integer(object, "width");
  image.height = storage::read_json_non_negative_integer(object, "height");
  QV_TRY(image.created_at, storage::read_json_text_capped(object, "created_at", kMediaTimeMaxBytes));
  QV_TRY(image.updated_at, storage::read_json_text_capped(object, "updated_at", kMediaTimeMaxBytes));
  return image;
}

// Follows the image parser's three outcomes. The thumbnail is held to the same rules as the path,
// so a control character in it refuses the video, but a missing one is allowed, whereas a missing
// path skips the video.
MediaItemParse<ProductMediaVideo> parse_product_media_video(const json::Value& item) {
  QV_TRY(std::optional<MediaItemHead> head, read_item_head(item));
  if (!head) return std::nullopt;
  const json::Object& object = *head->object;
  ProductMediaVideo video;
  video.id = std::move(head->id);
  video.path = std::move(head->path);
  QV_TRY(video.variant_id, storage::read_json_short_text(object, "variant_id"));
  QV_TRY(video.thumbnail_path, read_json_media_path(object, "thumbnail_path"));
  video.order = storage::read_json_non_negative_integer(object, "order");
  video.size = storage::read_json_non_negative_integer(object, "size");
  video.flagged = storage::read_json_flag(object, "flagged");
  QV_TRY(video.created_at, storage::read_json_text_capped(object, "created_at", kMediaTimeMaxBytes));
  QV_TRY(video.updated_at, storage::read_json_text_capped(object, "updated_at", kMediaTimeMaxBytes));
  return video;
}

// Turns the two arrays into sealed rows, all or nothing: the first item that is refused or cannot
// be sealed ends the run and no rows are returned. Skipped items leave no row, so the result may
// be shorter than the arrays.
std::expected<std::vector<ProductMediaCacheRow>, SyncErrorCode> build_product_media_cache(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view product_id, const json::Array& images,
    const json::Array& videos) {
  // Counts the items as received, before any are skipped. The page read limits its rows by the
  // same constant, so it reaches all the rows of a copy built here.
  if (images.size() + videos.size() > kMaxProductMediaItems) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  std::vector<ProductMediaCacheRow> rows;
  rows.reserve(images.size() + videos.size());
  // One text for every item in turn, wiped after each.
  std::string plaintext;

  auto add = [&](const json::Value& item, ProductMediaKind kind) -> std::expected<void, SyncErrorCode> {
    if (!item.is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
    QV_TRY(std::optional<std::string> id, storage::read_json_short_text(item.as_object(), "id"));
    // Taken before the parser runs, so an item without an id is passed over here, where
    // read_item_head alone would refuse it and with it the whole refresh.
    if (!id) return {};
    std::optional<std::string> variant_id;
    std::int64_t order = 0;
    if (kind == ProductMediaKind::Image) {
      // Parsed to vet the item and to get the two values stored in clear, the variant and the
      // order. The rest of the parsed image is dropped; the sealed text is made from the item
      // itself.
      QV_TRY(std::optional<ProductMediaImage> image, parse_product_media_image(item));
      if (!image) return {};
      variant_id = std::move(image->variant_id);
      order = image->order;
    } else {
      QV_TRY(std::optional<ProductMediaVideo> video, parse_product_media_video(item));
      if (!video) return {};
      variant_id = std::move(video->variant_id);
      order = video->order;
    }
    // The item as received, members and all: what the page may need later
    // is kept even when nothing reads it yet.
    QV_TRY_VOID(write_private_canonical(item, kMaxProductMediaPlaintextBytes, plaintext));
    // Built before the id is moved into the row below, and holds its own copy of it.
    const storage::SealContext context = media_seal_context(account_id, shop_id, product_id, kind, *id);
    auto envelope = storage::seal_payload(keyring, key, context, crypto::as_bytes(plaintext));
    // Comes before the check of the envelope, so the text is wiped whether or not sealing worked.
    crypto::wipe(plaintext);
    if (!envelope) return std::unexpected(SyncErrorCode::Internal);
    rows.push_back(ProductMediaCacheRow{std::move(*id), std::move(*envelope), std::move(variant_id), order, kind});
    return {};
  };

  // The error is carried out of the loops rather than returned from inside them, so that success
  // and failure both reach the final wipe. An item refused halfway may have left part of its text
  // behind.
  std::expected<void, SyncErrorCode> result;
  for (const json::Value& item : images) {
    if (result = add(item, ProductMediaKind::Image); !result) break;
  }
  if (result) {
    for (const json::Value& item : videos) {
      if (result = add(item, ProductMediaKind::Video); !result) break;
    }
  }
  crypto::wipe_allocation(plaintext);
  if (!result) return std::unexpected(result.error());
  return rows;
}

// The key may be null, and then each row is counted as unopened. It is held by pointer, so the
// caller must keep it alive as long as the opener. The record key starts empty because it is the
// one part of the context that changes from row to row.
ProductMediaOpener::ProductMediaOpener(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                       std::string_view account_id, std::string_view shop_id,
                                       std::string_view product_id)
    : keyring_(keyring),
      key_(key),
      product_id_(product_id),
      context_{std::string(account_id), std::string(shop_id), std::string(kProductMediaSealScope), {},
               storage::kPayloadKeyVersion} {}

// Adds one row to the images, the videos or the unopened count, and reports no error, so one
// damaged row cannot cost the page the others. The shared context is rewritten on each call, so an
// opener handles one row at a time.
void ProductMediaOpener::open(const SealedProductMediaRow& row, OpenedProductMedia& into) {
  // The context is fixed to the current key version, so a row sealed under another one is counted
  // without an attempt to open it.
  if (key_ == nullptr || row.key_version != storage::kPayloadKeyVersion) {
    ++into.unopened;
    return;
  }
  const std::string_view kind_text = product_media_kind_text(row.kind);
  // Must spell the same text as product_media_record_key, which was used for sealing. It is put
  // together in place so that the string's buffer is reused across rows.
  context_.record_key.assign(product_id_).append("/").append(kind_text).append("/").append(row.id);
  auto plaintext = storage::open_sealed_payload(keyring_, *key_, context_, row.envelope);
  if (!plaintext) {
    ++into.unopened;
    return;
  }
  const crypto::ByteView bytes = plaintext->view();
  auto item = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!item) {
    ++into.unopened;
    return;
  }
  // The parsed copy holds the whole item, members the answer leaves out
  // included; it is wiped before it is released.
  const json::WipeTree wipe_item(*item);
  if (row.kind == ProductMediaKind::Image) {
    auto image = parse_product_media_image(*item);
    if (!image) {
      ++into.unopened;
    } else if (*image) {
      into.images.push_back(std::move(**image));
    }
  } else {
    auto video = parse_product_media_video(*item);
    if (!video) {
      ++into.unopened;
    } else if (*video) {
      into.videos.push_back(std::move(**video));
    }
  }
}

// Everything that can fail without the database comes first: session, ids, key, call, checks and
// sealing. A failure at any of these steps leaves the stored copy as it was. The answer carries
// the time and totals but no items; those come from the local read.
MediaCommandAnswer refresh_product_media_cache(const ProductMediaServices& services,
                                               const sync::RefreshProductMediaCacheRequest& request,
                                               std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string product_id, sync::validate_numeric_id(request.product_id));

  // Only loaded: a key made here could never open what a lost key sealed,
  // and creating keys is left to the paths that check for that.
  auto loaded = storage::load_payload_key(services.keyring, account_id);
  if (!loaded) {
    return std::unexpected(loaded.error() == storage::SecurePayloadError::InvalidContext
                               ? SyncErrorCode::InvalidResponse
                               : SyncErrorCode::Configuration);
  }
  // The load has two layers: an error above, and here a load that worked but found no key. Both
  // end the refresh before anything is fetched, as the answer could not be sealed.
  if (!*loaded) return std::unexpected(SyncErrorCode::Configuration);
  const storage::PayloadKey key = std::move(**loaded);

  // Checked before the call is built, because both are needed: the first to make the call, the
  // second to translate its failure.
  if (!services.platform_call || services.api_error == nullptr) return std::unexpected(SyncErrorCode::Internal);
  sync::ApiRequest call;
  call.operation = "product.admin.read";
  // The account checked above goes with the call: should another account
  // become active meanwhile, the call is refused instead of fetching with
  // that account's token what would then be sealed for this one.
  call.expected_account_id = account_id;
  call.params.emplace("shop_id", shop_id);
  call.params.emplace("product_id", product_id);
  call.query.emplace("days", "1");
  auto answer = services.platform_call(std::move(call), stop);
  if (!answer) return std::unexpected(services.api_error(answer.error()));

  if (!answer->is_object()) return std::unexpected(SyncErrorCode::InvalidResponse);
  const json::Object& product = answer->as_object();
  // The rows are sealed and stored under the id that was asked for, so an answer about another
  // product, or one without a usable id, must not get through. An empty optional is unequal to any
  // id.
  if (answer_product_id(product) != std::optional<std::string_view>(product_id)) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  QV_TRY(const std::vector<ProductMediaCacheRow> rows,
         build_product_media_cache(services.keyring, key, account_id, shop_id, product_id,
                                   array_member_or_empty(product, "images"),
                                   array_member_or_empty(product, "videos")));
  // Counted from the rows rather than from the arrays: three images of which one is deleted give
  // an image total of 2.
  std::int64_t image_total = 0;
  std::int64_t video_total = 0;
  for (const ProductMediaCacheRow& row : rows) {
    ++(row.kind == ProductMediaKind::Image ? image_total : video_total);
  }
  // Taken once, so the state row and the answer carry the same time.
  const std::string refreshed_at = refresh_time_text();

  // Entered after the fetch and the sealing, so the local scope is not held while waiting on the
  // network. This is the last use of the stop token, so it can be moved; the call above was given
  // a copy.
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, std::move(stop)));
  // Needs the database, so it comes this late, but still ahead of the first write: a shop not
  // linked to the account leaves nothing stored.
  QV_TRY_VOID(storage::require_account_shop(scope.database(), account_id, shop_id));
  QV_TRY_VOID(write_media_copy(scope.database(), account_id, shop_id, product_id, rows, refreshed_at, image_total,
                               video_total));

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("productId", product_id);
  out.member("refreshedAt", refreshed_at);
  out.member("imageTotal", image_total);
  out.member("videoTotal", video_total);
  out.end_object();
  return out.take();
}

// Answers from the stored copy alone. The totals come from the state row and the lists from the
// rows that opened, so they can differ: with three images stored and one that does not open, the
// answer has imageTotal 3, two images and unopened 1.
MediaCommandAnswer read_product_media_copy(storage::Database& db, const storage::PayloadKeyring& keyring,
                                           std::string_view account_id, std::string_view shop_id,
                                           std::string_view product_id) {
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY(const MediaState state, read_media_state(db, account_id, shop_id, product_id));

  // A missing key and a key store that cannot be read are alike here: the
  // rows stay listed as unopened and the page can still offer a refresh.
  std::optional<storage::PayloadKey> key;
  if (auto loaded = storage::load_payload_key(keyring, account_id); loaded && *loaded) {
    key = std::move(**loaded);
  }

  // Rows are opened as they are stepped, straight from the statement's
  // buffers, so no envelope is copied.
  OpenedProductMedia opened;
  // Points into the optional above, which must stay in place and unchanged until the last row has
  // been opened.
  ProductMediaOpener opener(keyring, key ? &*key : nullptr, account_id, shop_id, product_id);
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kSelectRowsSql));
  stmt.bind_all(account_id, shop_id, product_id, static_cast<std::int64_t>(kMaxProductMediaItems));
  for (;;) {
    auto step = stmt.step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == storage::StepResult::Done) break;
    // A row with a malformed column ends the read with an error, unlike one whose envelope does
    // not open, which is merely counted.
    QV_TRY(const SealedProductMediaRow row, map_product_media_row(stmt.row()));
    // Must finish with the row before the loop steps again, since the step replaces the buffers
    // the row points into.
    opener.open(row, opened);
  }

  json::Writer out;
  out.begin_object();
  out.member("accountId", account_id);
  out.member("shopId", shop_id);
  out.member("productId", product_id);
  out.optional_member("refreshedAt", state.refreshed_at);
  out.member("unopened", opened.unopened);
  out.member("imageTotal", state.image_total);
  out.member("videoTotal", state.video_total);
  out.key("images").begin_array();
  for (const ProductMediaImage& image : opened.images) write_image(out, image);
  out.end_array();
  out.key("videos").begin_array();
  for (const ProductMediaVideo& video : opened.videos) write_video(out, video);
  out.end_array();
  out.end_object();
  return out.take();
}

// Makes the same session and id checks as the refresh but no platform call. The shop link is
// checked inside the read, once the scope has given access to the database.
MediaCommandAnswer local_product_media(const ProductMediaServices& services,
                                       const sync::LocalProductMediaRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string product_id, sync::validate_numeric_id(request.product_id));
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, std::move(stop)));
  return read_product_media_copy(scope.database(), services.keyring, account_id, shop_id, product_id);
}

}  // namespace qv::catalog
