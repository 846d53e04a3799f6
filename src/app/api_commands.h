#pragma once
// The platform API commands:
//   api_execute  (task)  "request": {"operation", "expectedAccountId",
//                        "params", "body", "query"}; runs one catalogued
//                        operation and resolves with {"operation", "result",
//                        "method", "endpoint"}
//   api_upload   (task)  "request": {"operation", "body", "files",
//                        "expectedAccountId", "params", "filePath",
//                        "contentBase64", "fileName"}; resolves likewise
// Both reject with {"code", "message"} and, when the platform explained its
// refusal, "detail".
//
// Threads: register before the first dispatch; the bodies run as tasks.

#include "app/dispatcher.h"

namespace qv::app {

void register_api_commands(Dispatcher& dispatcher);

}  // namespace qv::app
