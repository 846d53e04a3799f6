#pragma once
// The platform API commands:
//   api_execute  "request": {"operation", "expectedAccountId", "params",
//                "body", "query"}; runs one catalogued operation and
//                resolves with {"operation", "result", "method", "endpoint"}
//   api_upload   "request": {"operation", "body", "files",
//                "expectedAccountId", "params", "filePath", "contentBase64",
//                "fileName"}; resolves likewise
// Both reject with {"code", "message"} and, when the platform explained its
// refusal, "detail".
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void api_execute(CommandCall call, AppServices& services, sync::ApiRequest request);
void api_upload(CommandCall call, AppServices& services, sync::ApiUploadRequest request);

}  // namespace qv::app::commands
