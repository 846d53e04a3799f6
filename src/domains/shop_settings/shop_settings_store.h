#pragma once
// The projection rows of "shop" and "custom-codes", and the shop settings
// read over them.
//
// Writes run on the caller's connection inside the page's projection
// transaction; nothing here begins or ends one. Each record is one upsert
// that replaces a stored row only when the incoming remote update time is
// not older as text (the canonical timestamp form makes text order time
// order); an equal time rewrites the row and refreshes `last_synced_at`, an
// older one changes nothing and counts 0.
//
// A custom code's path is a second unique key per shop. The platform may
// delete a snippet and create it again under a new id; were the upsert to
// trip over the old row, the resource would fail on every later run. So
// before a live record is written, a stored row of another id holding its
// path gives way when it is not newer than the record, or when a record
// earlier in the same page wrote it (the later record of a page wins).
// Otherwise the record is left out: it counts 0 and one warning. A record
// the mirror keeps as deleted removes its own row and never takes or keeps
// a path. The record's own row is judged first, so a record too old for its
// own row changes and removes nothing.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/shop_settings/settings_pages.h"
#include "domains/shop_settings/shop_settings_record.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::shop_settings {

// Writes the shop's settings rows in order and answers the rows changed
// (saturating). A row of another shop than `shop_id` is InvalidResponse;
// a failed statement Database.
std::expected<std::uint64_t, sync::SyncErrorCode> write_shop_settings_rows(storage::Database& db,
                                                                           std::string_view account_id,
                                                                           std::string_view shop_id,
                                                                           std::span<const ShopSettingsRow> rows);

// Writes one page of custom codes in page order under the path rule above
// and answers the rows changed (saturating; a removed row of another id is
// not counted, a deleted record's own row is). A record left out for the
// path counts under "sync_invalid_server_response" in `left_out`. A row of
// another shop is InvalidResponse, a failed statement Database.
std::expected<std::uint64_t, sync::SyncErrorCode> write_custom_code_rows(storage::Database& db,
                                                                         std::string_view account_id,
                                                                         std::string_view shop_id,
                                                                         std::span<const CustomCodeRow> rows,
                                                                         sync::RejectionCounts& left_out);

// The projection writers the domain registers for "shop" and
// "custom-codes".
sync::ProjectionWriter shop_settings_projection_writer();
sync::ProjectionWriter custom_codes_projection_writer();
sync::PageParser shop_settings_page_parser();

// {"accountId","shopId","settings","customCode","customCodeSynced"}: the
// settings row (null when none), the shop-wide snippet (path "*", null when
// none) and whether "custom-codes" ever finished a run. Checks the shop
// link (ShopNotAvailable) and refuses a forbidden "shop" (Forbidden); a
// stored value that cannot be decoded is Database.
std::expected<std::string, sync::SyncErrorCode> read_local_shop_settings(storage::Database& db,
                                                                          std::string_view account_id,
                                                                          std::string_view shop_id);

}  // namespace qv::shop_settings
