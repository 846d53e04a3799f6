/*
 * Builds the constant table that ties command names to bodies by expanding command_table.def
 * through two row macros, and checks the result at compile time. A built row points at its own
 * instance of take_then_run, which reads the page argument from the call and passes both on to the
 * area's handler. Dispatcher copies rows by position, so their order has to match kCommandNames.
 */
#include "app/command_table.h"

#include <type_traits>
#include <utility>

#include "app/account_commands.h"
#include "app/api_commands.h"
#include "app/app_commands.h"
#include "app/auth_commands.h"
#include "app/blog_commands.h"
#include "app/catalog_commands.h"
#include "app/communications_commands.h"
#include "app/content_commands.h"
#include "app/content_document_commands.h"
#include "app/customer_commands.h"
#include "app/feedback_commands.h"
#include "app/export_commands.h"
#include "app/inbox_refresh_commands.h"
#include "app/inbox_commands.h"
#include "app/incentive_commands.h"
#include "app/operations_commands.h"
#include "app/marketing_commands.h"
#include "app/media_commands.h"
#include "app/order_commands.h"
#include "app/product_media_commands.h"
#include "app/review_commands.h"
#include "app/review_source_commands.h"
#include "app/settings_assets_commands.h"
#include "app/shop_settings_commands.h"
#include "app/staff_commands.h"
#include "app/storage_commands.h"
#include "app/sync_commands.h"
#include "app/update_commands.h"
#include "app/velmora_commands.h"
#include "app/workspace_commands.h"

namespace qv::app {

namespace {

// Checks only that take accepts a const call; whether its result fits the handler shows when
// take_then_run is instantiated.
template <class Argument>
concept PageArgument = std::is_same_v<Argument, NoArgument> ||
                       requires(const CommandCall& call) { Argument::take(call); };

// The body of a row: the page argument first, then the handler. A command
// that takes no argument never looks at the payload.
template <PageArgument Argument, auto Handler>
void take_then_run(CommandCall call, AppServices& services) {
  if constexpr (std::is_same_v<Argument, NoArgument>) {
    Handler(std::move(call), services);
  } else {
    // Taken before the call is moved into the handler: take reads the payload, and a failure still
    // needs call.reply.
    auto argument = Argument::take(call);
    if (!argument) return void(call.reply.reject(std::move(argument).error()));
    Handler(std::move(call), services, std::move(*argument));
  }
}

// A command not built yet still names a valid argument, so building it later
// only changes its row.
template <PageArgument Argument>
constexpr CommandRow not_built(std::string_view name, CommandMode mode) {
  return CommandRow{name, mode, nullptr};
}

// Too few rows would leave value-initialized ones with empty names at the end, which
// rows_follow_the_names refuses.
constexpr CommandTable kCommandTable = {
#define QV_COMMAND(name, mode, argument) \
  CommandRow{#name, CommandMode::mode, &take_then_run<argument, &commands::name>},
#define QV_COMMAND_NOT_BUILT(name, mode, argument) not_built<argument>(#name, CommandMode::mode),
#include "app/command_table.def"
#undef QV_COMMAND_NOT_BUILT
#undef QV_COMMAND
};

// find_command yields positions in kCommandNames and Dispatcher stores row i at position i, so a
// misplaced row would run under another command's name.
constexpr bool rows_follow_the_names() {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    if (kCommandTable[i].name != kCommandNames[i]) return false;
  }
  return true;
}
static_assert(rows_follow_the_names());

// find_command returns the first match, so a second row of the same name could never be reached.
constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    for (std::size_t j = i + 1; j < kCommandCount; ++j) {
      if (kCommandNames[i] == kCommandNames[j]) return false;
    }
  }
  return true;
}
static_assert(names_are_unique(), "a command name appears twice in command_table.def");

}  // namespace

const CommandTable& command_table() noexcept { return kCommandTable; }

std::expected<void, std::string> register_shell_commands(Dispatcher& dispatcher) {
  for (const CommandRow& row : kCommandTable) {
    if (row.name != "app_health" && row.name != "read_runtime_config") continue;
    // A row without a body turns into an empty handler here, which register_command refuses.
    auto bound = dispatcher.register_command(row.name, row.mode, row.body);
    // Stops at the first refusal; a row bound earlier in the loop stays bound.
    if (!bound) return bound;
  }
  return {};
}

}  // namespace qv::app
