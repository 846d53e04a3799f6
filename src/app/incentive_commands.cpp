#include "app/incentive_commands.h"

#include "app/local_read_command.h"
#include "domains/incentives/email_campaign_list.h"
#include "domains/incentives/incentive_list.h"

namespace qv::app::commands {

void local_incentives(CommandCall call, AppServices& services, sync::LocalIncentivePageRequest request) {
  answer_local_read<incentives::IncentiveReadServices>(call, services, request, &incentives::local_incentives);
}

void local_email_campaigns(CommandCall call, AppServices& services, sync::LocalEmailCampaignPageRequest request) {
  answer_local_read<incentives::IncentiveReadServices>(call, services, request,
                                                       &incentives::local_email_campaigns);
}

}  // namespace qv::app::commands
