#include "app/export_commands.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "app/services.h"
#include "export/table_export.h"
#include "platform/known_folders.h"

namespace qv::app::commands {

void export_table(CommandCall call, AppServices& services, sync::ExportRequest request) {
  const auto documents = [&services]() -> std::optional<std::filesystem::path> {
    auto known = platform::resolve_known_folders(services.options.data_home);
    if (!known || known->documents.empty()) return std::nullopt;
    return std::move(known->documents);
  };
  auto result = exports::export_table(request, documents);
  if (!result) return void(call.reply.reject(exports::serialize_export_error(result.error())));
  call.reply.resolve(exports::serialize_export_result(*result));
}

}  // namespace qv::app::commands
