#pragma once
// Where a deep page of the vendor offers list starts, without walking the
// list's index from the top.
//
// The list (a shop's live extra pricings that name a vendor, by product,
// vendor, variant or '' for none, minimum quantity as a number, then id) is
// cut into runs of consecutive offers in `vendor_offer_runs`: each run is
// named by its first key and holds how many live offers lie between that
// key and the next run's. The schema's triggers keep the counts through
// every change of an offer and keep the runs between 100 and 2,000 offers
// long, whatever writes them; the shop's first run is named
// ('', '', '', 0, ''), below every key.
//
// A page at offset N sums the counts to find the run that holds position N,
// checks that the run holds as many offers as its count says (one walk of
// its keys), then seeks to the run's first key and skips at most the run's
// length. When the counts do not add up to the shop's live total, the run
// does not hold its count, or the page lies in the first run, the caller
// walks from the top, which is always right.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::catalog {

// One key of the list, in list order.
struct VendorOfferKey {
  std::string product_id;
  std::string vendor_id;
  std::string variant_key;  // the variant id, '' for an offer of no variant
  double minimum_quantity = 0;
  std::string id;
};

// The first key of the run that holds a page's offset, and how many live
// offers of the run come before the offset.
struct VendorOfferStart {
  VendorOfferKey key;
  std::int64_t skip = 0;
};

// Where the page at `offset` starts when the runs can be trusted with it;
// none when the caller must walk from the top (see above). `live_total` is
// the shop's live offer count. Database on a failed statement.
std::expected<std::optional<VendorOfferStart>, sync::SyncErrorCode> locate_vendor_offer_page(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::int64_t offset, std::int64_t live_total);

// The texts of the runs' statements, so their query plans can be checked.
std::vector<std::string> vendor_offer_run_statements();

}  // namespace qv::catalog
