#pragma once
// The content lists: one page of one content kind of a shop (pages, page
// elements, popups, menus, blog articles, blog categories, shop profiles),
// answered from the projection tables as the page's JSON text. Only the
// typed rows are read, never the sealed canonical copy, so an unpublished
// or private document is listed with its metadata and without its body.
//
// The read takes the account database the command opened and identifiers
// the command already checked (the account from the session check, the
// trimmed shop id). Its guards, count and page run in one snapshot, so the
// total and the items agree even while a sync run of the shop commits.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::content {

using sync::SyncErrorCode;

enum class ContentKind : std::uint8_t {
  Pages,
  PageElements,
  Popups,
  Menus,
  Blogs,
  BlogCategories,
  ShopProfiles,
};

// The kind named exactly (case-sensitive) by `name`; none for any other
// text.
std::optional<ContentKind> content_kind_from_name(std::string_view name) noexcept;
// "pages", "page-elements", ...: the name the page uses, which is also the
// sync resource whose forbidden mark hides the kind.
std::string_view content_kind_name(ContentKind kind) noexcept;

// The statements of one kind's read, for the plan checks of the tests.
// The kinds cut into runs (content_list_runs.h) also read a page from a
// run's first key: one with the list text (keyed) or one without it
// (unkeyed); these are empty for the other kinds.
std::string_view content_count_sql(ContentKind kind) noexcept;
std::string_view content_page_sql(ContentKind kind) noexcept;
std::string_view content_keyed_page_sql(ContentKind kind) noexcept;
std::string_view content_unkeyed_page_sql(ContentKind kind) noexcept;

inline constexpr std::uint32_t kDefaultContentPageLimit = 100;
inline constexpr std::uint32_t kMaxContentPageLimit = 200;

// Most bytes one list answer may take. A page of 200 page elements or shop
// profiles may hold hundreds of MiB of stored text; past this the read
// stops with ResponseTooLarge instead of building an answer the window
// could not carry anyway.
inline constexpr std::size_t kMaxContentAnswerBytes = 64 * 1024 * 1024;

struct ContentPageBounds {
  std::uint32_t limit = kDefaultContentPageLimit;
  std::uint32_t offset = 0;
};

// The request's limit and offset with their defaults (100 and 0); a limit
// of 0 or above 200 is InvalidRequest. The offset has no upper bound.
std::expected<ContentPageBounds, SyncErrorCode> content_page_bounds(
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) noexcept;

// {"accountId","shopId","kind","total","limit","offset","items"}: the live
// rows of the kind (every row for shop profiles, whose table keeps no
// tombstones) in the kind's order, each item led by its "kind". The shop
// must be the account's (ShopNotAvailable) and the kind's resource not
// forbidden (Forbidden); an unreadable row or a failed statement is
// Database; an answer that grows past `answer_budget` bytes is
// ResponseTooLarge.
std::expected<std::string, SyncErrorCode> read_local_content(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    ContentKind kind, ContentPageBounds bounds,
    std::size_t answer_budget = kMaxContentAnswerBytes);

}  // namespace qv::content
