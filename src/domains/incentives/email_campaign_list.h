#pragma once
// The e-mail campaign list: one page of the shop's mirrored "email-campaigns"
// records, newest platform update first, ties by record key, each opened
// with the account's data key and read with the campaign reader. Records
// that cannot be opened or read are left out and counted in `unopened`;
// `total` counts every live record, opened or not.
//
// The page's command is
//   local_email_campaigns  "request": {"expectedAccountId", "shopId",
//                          "limit", "offset"}
// answering {accountId, shopId, total, limit, offset, unopened, items}.
// Nothing is written and nothing is asked of the platform.
//
// Threads: blocking; call from a command task.

#include <cstdint>
#include <expected>
#include <stop_token>
#include <string>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "domains/communications/email_campaign_reader.h"
#include "domains/incentives/incentive_list.h"

namespace qv::incentives {

struct LocalEmailCampaignsPage {
  std::string account_id;
  std::string shop_id;
  std::uint64_t total = 0;
  std::uint32_t limit = kDefaultIncentivePageLimit;
  std::uint32_t offset = 0;
  communications::EmailCampaignPage page;
};

std::string write_local_email_campaigns_page(const LocalEmailCampaignsPage& page);

// local_email_campaigns: the page's text, or the code the page receives.
std::expected<std::string, SyncErrorCode> local_email_campaigns(const IncentiveReadServices& services,
                                                                const sync::LocalEmailCampaignPageRequest& request,
                                                                std::stop_token stop = {});

}  // namespace qv::incentives
