#pragma once
// The table export command, as the command table runs it:
//   export_table  "request": {"fileName", "sheetName", "headers", "rows",
//                             "format": "xlsx" | "csv"}
// Resolves with {"path", "fileName", "byteLength", "rowCount"} and rejects
// with {"code", "message"} (export/table_export.h). The file goes to
// "<Documents>/Quorvane Exports", Documents being the XDG documents folder
// (below --data-home for the driver); no sign-in is needed.
//
// Threads: the body builds the file in memory and writes it; the command
// table runs it as a task, on a pool thread where blocking is allowed.

#include "app/dispatcher.h"

namespace qv::app::commands {

void export_table(CommandCall call, AppServices& services, sync::ExportRequest request);

}  // namespace qv::app::commands
