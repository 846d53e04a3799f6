#pragma once
// One article of one product from the local mirror: its flags, its content
// when the mirror holds it in plaintext (a draft or private article arrives
// with its content members null), and its times.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <expected>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::catalog {

// {"accountId","shopId","productId","articleId","article"}. Checks the shop
// link (ShopNotAvailable) and refuses a forbidden "product-articles"
// (Forbidden); "article" is null when that resource is not synchronized
// (never, or its last sync failed or ended with warnings), or when no live
// article of that product has the id. The checkpoint and the row are read in
// one transaction. The FAQ and structured-data documents leave the database
// only as two presence flags.
std::expected<std::string, sync::SyncErrorCode> read_local_product_article(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view product_id, std::string_view article_id);

// The article statement's text, so its query plan can be checked.
std::string product_article_statement();

}  // namespace qv::catalog
