#pragma once
// Checked records of a shop's settings assets, built from the platform's
// answers about uploaded web fonts (with their faces and files, under a
// storage quota) and domain verification files. The platform's answers are
// never handed to the page as received: every member is checked and the
// record is rebuilt from the checked values, keyed as the page reads them
// (camelCase, absent optional values as null).
//
// Every failed check is InvalidResponse; no partial record is returned. The
// records and their written form are the ones the settings-assets cache
// keeps (records/settings_assets.h), so an accepted answer reads back into
// them without loss.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

using AssetAnswer = std::expected<json::Value, ApiErrorCode>;

// {id, shopId, name, family, fallback, faces: [{weight, style, sources:
// [{id, format, url, originalName, mimeType, size}]}], createdAt,
// updatedAt}. The platform's "shop_id" must equal `shop_id`, and every
// file address must be https, without user, port, query or fragment, under
// "/shops/<shop>/fonts/<font>/".
AssetAnswer normalize_font_record(const json::Value& font, std::string_view shop_id);

// {id, shopId, domainId, domain, folder, file, createdAt, updatedAt}.
AssetAnswer normalize_verification_record(const json::Value& verification, std::string_view shop_id);

// {limit, used, remaining, canAdd, maxFileSize}.
AssetAnswer normalize_upload_quota(const json::Value& quota);

// The answer of "shop.font.catalogue": {fonts, quota}; at most 1000 fonts,
// no id twice.
AssetAnswer normalize_font_catalogue(const json::Value& answer, std::string_view shop_id);

// The answer of "shop.verification.page": {items, total, limit, offset,
// search}, the last three echoing the request.
AssetAnswer normalize_verification_page(const json::Value& answer, std::string_view shop_id, std::uint32_t limit,
                                        std::uint32_t offset, std::string_view search);

enum class DeletedAsset : std::uint8_t {
  Font,          // "shop.font.delete": id member "font_id", with a quota
  Verification,  // "shop.verification.delete": id member "id", no quota
};

// {success: true, <id member>: id, quota (fonts only)}; the answer's id
// must equal `expected_id`.
AssetAnswer normalize_asset_delete_answer(const json::Value& answer, std::string_view expected_id,
                                          DeletedAsset asset);

// The window a verification page was asked for: "limit" (20 when missing
// or unreadable) and "offset" (0 likewise) as unsigned 32-bit decimals with
// an optional "+", and "search" (empty when missing).
struct VerificationPageQuery {
  std::uint32_t limit = 20;
  std::uint32_t offset = 0;
  std::string search;

  bool operator==(const VerificationPageQuery&) const = default;
};
VerificationPageQuery read_verification_page_query(const sync::TextMap& query);

}  // namespace qv::api
