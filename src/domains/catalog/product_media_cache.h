#pragma once
// The sealed copy of one product's images and videos, pulled from the
// platform when the page asks for it and read back for the product's media
// tab:
//   refresh_product_media_cache  {"expectedAccountId", "shopId", "productId"}
//   local_product_media          {"expectedAccountId", "shopId", "productId"}
//
// Each item is kept exactly as the platform sent it (compact JSON), sealed
// under the account's payload key in one row of product_media_cache_records;
// kind, order, id and variant stand in the clear beside the envelope so the
// gallery is listed in order without opening anything. A refresh replaces
// the product's whole copy and its state row in one transaction and leaves
// every other product alone.
//
// The refresh asks the platform, parses and seals everything before it takes
// the account's operation slot, so the database is held only for the
// writes. Neither command takes the shop's lock.
//
// Threads: blocking; call the commands from a command task. The parsers,
// the builder and the opener are pure and callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/crypto.h"
#include "core/json.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "storage/sealed_payload.h"

namespace qv::catalog {

// Every sealed media row is under this scope.
inline constexpr std::string_view kProductMediaSealScope = "cache/product-media";
// More items than this in one answer are refused before anything is sealed;
// the read lists at most as many rows.
inline constexpr std::size_t kMaxProductMediaItems = 1000;
// Largest item text that is sealed (a little under the column's 4 MiB).
inline constexpr std::size_t kMaxProductMediaPlaintextBytes = 4194048;

// Images order before videos everywhere, which is also the text order.
enum class ProductMediaKind : std::uint8_t { Image, Video };

// "image" or "video": stored in the kind column and in record keys.
std::string_view product_media_kind_text(ProductMediaKind kind) noexcept;

// "<product>/<kind>/<item>": the record key a row is sealed under, rebuilt
// from the row alone when it is opened, so a row moved to another product,
// kind or id does not open.
std::string product_media_record_key(std::string_view product_id, ProductMediaKind kind,
                                     std::string_view item_id);

struct ProductMediaImage {
  std::string id;
  std::string path;
  std::optional<std::string> variant_id;
  std::optional<std::string> alt;  // dropped when it holds a control character other than LF
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::int64_t order = 0;
  std::int64_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

struct ProductMediaVideo {
  std::string id;
  std::string path;
  std::optional<std::string> variant_id;
  std::optional<std::string> thumbnail_path;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::int64_t order = 0;
  std::int64_t size = 0;
  bool flagged = false;
};

// The parsed item, none for an item that is skipped (deleted: "deleted_at"
// present and not null, whatever its value; or without a path), or the
// failure: not an object, an id or text of the wrong kind or too long, a
// path with a control character (InvalidResponse), a text over its cap
// (ResponseTooLarge). An item without an id is InvalidResponse.
template <class T>
using MediaItemParse = std::expected<std::optional<T>, sync::SyncErrorCode>;

MediaItemParse<ProductMediaImage> parse_product_media_image(const json::Value& item);
MediaItemParse<ProductMediaVideo> parse_product_media_video(const json::Value& item);

// One sealed item, ready to insert.
struct ProductMediaCacheRow {
  std::string id;
  storage::SealedPayload envelope;
  std::optional<std::string> variant_id;
  std::int64_t sort_order = 0;
  ProductMediaKind kind = ProductMediaKind::Image;
};

// Seals the images (array order), then the videos, skipping items without
// an id and those the parsers skip. More than kMaxProductMediaItems items
// together: ResponseTooLarge before anything is sealed. A parser failure
// ends the build with its code; an item text over
// kMaxProductMediaPlaintextBytes is ResponseTooLarge; a sealing failure is
// Internal. Every plaintext is wiped once sealed.
std::expected<std::vector<ProductMediaCacheRow>, sync::SyncErrorCode> build_product_media_cache(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view product_id, const json::Array& images,
    const json::Array& videos);

// One stored row as the read steps it; the views live as long as the row.
struct SealedProductMediaRow {
  ProductMediaKind kind = ProductMediaKind::Image;
  std::string_view id;
  crypto::ByteView envelope;
  std::uint32_t key_version = 0;
};

// What the read shows: opened items in row order, and how many rows did not
// open or parse.
struct OpenedProductMedia {
  std::vector<ProductMediaImage> images;
  std::vector<ProductMediaVideo> videos;
  std::uint64_t unopened = 0;
};

// Opens the rows of one product, one at a time, into `into`. Without a key,
// with a key version other than 1, an envelope that does not open under the
// rebuilt record key, a plaintext that is not JSON or an item the parser
// refuses, the row counts as unopened; an item the parser skips is dropped
// uncounted. Never fails. The seal context is built once and only its
// record key changes from row to row.
class ProductMediaOpener {
 public:
  // `key` may be null (no key: every row is unopened); it and `keyring`
  // must outlive the opener.
  ProductMediaOpener(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                     std::string_view account_id, std::string_view shop_id, std::string_view product_id);

  void open(const SealedProductMediaRow& row, OpenedProductMedia& into);

 private:
  const storage::PayloadKeyring& keyring_;
  const storage::PayloadKey* key_;
  std::string product_id_;
  storage::SealContext context_;
};

// Replaces the product's whole copy and its state row in one transaction:
// what a refresh writes once it has sealed the rows. Database on failure.
std::expected<void, sync::SyncErrorCode> write_media_copy(storage::Database& db, std::string_view account_id,
                                                          std::string_view shop_id, std::string_view product_id,
                                                          const std::vector<ProductMediaCacheRow>& rows,
                                                          std::string_view refreshed_at, std::int64_t image_total,
                                                          std::int64_t video_total);

// What both commands run with. `platform_call` and `api_error` are used by
// the refresh only: the first reaches the platform, the second turns the
// API client's code into the code the page receives.
struct ProductMediaServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
  const storage::PayloadKeyring& keyring;
  const sync::PlatformCall& platform_call;
  sync::SyncErrorCode (*api_error)(sync::ApiErrorCode) = nullptr;
};

using MediaCommandAnswer = std::expected<std::string, sync::SyncErrorCode>;

// {accountId, shopId, productId, refreshedAt, imageTotal, videoTotal}.
// Checks the session, shop and product ids, loads the account's key (never
// creates one: no key is Configuration and nothing is sent), asks the
// platform with the checked account as the expected one (so a switch of
// account meanwhile cannot fetch or seal with another account's token),
// checks that the answer is the product, seals, then takes the slot, opens
// the database and replaces the product's copy.
MediaCommandAnswer refresh_product_media_cache(const ProductMediaServices& services,
                                               const sync::RefreshProductMediaCacheRequest& request,
                                               std::stop_token stop = {});

// {accountId, shopId, productId, refreshedAt, unopened, imageTotal,
// videoTotal, images, videos}: the state row's time and totals (null and 0
// when never refreshed) and the rows opened in gallery order (kind, order,
// id). A missing or unreadable key only makes every row unopened.
MediaCommandAnswer local_product_media(const ProductMediaServices& services,
                                       const sync::LocalProductMediaRequest& request,
                                       std::stop_token stop = {});

// What local_product_media answers once it has checked the session and the
// ids and holds the account's connection: the shop link, then the state
// row and the rows opened with the account's key from `keyring`.
MediaCommandAnswer read_product_media_copy(storage::Database& db, const storage::PayloadKeyring& keyring,
                                           std::string_view account_id, std::string_view shop_id,
                                           std::string_view product_id);

}  // namespace qv::catalog
