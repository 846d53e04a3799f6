#pragma once
// The command `refresh_review_sources_cache`: the shop's whole list of review
// sources, read twice from the platform and kept only when both reads
// agree, sealed as one snapshot (review_sources_cache.h), then answered as
// the read answers it (review_sources_read.h).
//
// The refresh claims a generation before it asks the platform and commits
// only while that generation is still current, so of two overlapping
// refreshes only the later one stores, and a denial during the download
// wins. No shop lock is held while the platform is asked; the account's
// operation slot is held throughout. A refusal of access, by the account's
// grants or by the platform, denies the cache; every other failure keeps
// the previous snapshot.
//
// Threads: blocking; called from a command task.

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "domains/customers/customer_read_services.h"
#include "domains/customers/review_sources_read.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"

namespace qv::customers {

// Maps the API client's failure to the code the page receives.
using ReviewSourcesApiErrorMap = sync::SyncErrorCode (*)(sync::ApiErrorCode);

// Points where tests step in; empty by default. Both run with no shop lock
// held.
struct ReviewSourcesRefreshHooks {
  // After the first download, before the second.
  std::function<void()> between_fetches;
  // After both downloads agreed, before the access check that guards the
  // commit.
  std::function<void()> before_commit;
};

struct ReviewSourcesRefreshServices {
  CustomerReadServices reads;
  sync::PlatformCall platform_call;
  ReviewSourcesApiErrorMap api_error = nullptr;
  ReviewSourcesRefreshHooks hooks;
  ReviewSourcesClock clock;  // empty: time::now
};

// Every page of the list from offset 0, each checked as it arrives, with
// the access rechecked around every call. A platform refusal of access
// denies the cache at `generation` and answers Forbidden.
std::expected<json::Array, sync::SyncErrorCode> fetch_review_sources(const ReviewSourcesRefreshServices& services,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::int64_t generation,
                                                                    std::stop_token stop = {});

// The view's JSON as local_review_sources answers it after the commit.
std::expected<std::string, sync::SyncErrorCode> refresh_review_sources_cache(
    const ReviewSourcesRefreshServices& services, const sync::ReviewSourcesRequest& request,
    std::stop_token stop = {});

}  // namespace qv::customers
