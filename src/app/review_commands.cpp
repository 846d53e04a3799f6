#include "app/review_commands.h"

#include "app/local_read_command.h"
#include "domains/customers/review_attribution.h"
#include "domains/customers/review_reads.h"

namespace qv::app::commands {

void local_customer_reviews(CommandCall call, AppServices& services, sync::LocalPageRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_customer_reviews);
}

void local_review_avatar(CommandCall call, AppServices& services, sync::ReviewAvatarRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_review_avatar);
}

}  // namespace qv::app::commands
