#pragma once
// One record of "product-articles" as the kind-2 row of the extended
// catalog. An article that is a draft, private or deleted keeps only its
// list metadata (product, flags, counters, language, times) in plain
// columns; its content then travels only inside the sealed part, as the
// record's raw values. `content_available` says which case a row is.
//
// Every refusal names the field, the reason and the JSON kind it met, which
// the page loop counts and prints for the page.
//
// Pure; callable from any thread.

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/json.h"
#include "domains/catalog/extended_records.h"
#include "sync/sync_warnings.h"

namespace qv::catalog {

struct ArticleRejection {
  SyncErrorCode code = SyncErrorCode::InvalidResponse;
  sync::ProjectionRejectionKey detail;

  // The code's number in bits 24..31, the field in 16..23, the reason in
  // 8..15 and the JSON kind in 0..7.
  std::uint32_t packed() const noexcept;
};

std::expected<ExtendedCatalogRecord, ArticleRejection> normalize_product_article_record(const json::Value& record,
                                                                                        std::string_view shop_id);

}  // namespace qv::catalog
