#pragma once
// The feedback commands, as the command table runs them:
//   feedback_capture "accountId": a PNG of the main window for the report
//                    (feedback::FeedbackCapture); a failed picture is part of
//                    the answer, only the caller and account checks reject
//   feedback_submit  "request": the report (sync::FeedbackRequest)
// Resolves with {"id", "clientRequestId"} and rejects with the feedback
// error answer {"code", "message", "detail"?}. Only the main window's page
// on the application's own origin may call it, for the account signed in.
//
// Threads: the body blocks (sign-in service, network); the command table
// runs it as a task.

#include <string>

#include "app/dispatcher.h"
#include "feedback/feedback_capture.h"
#include "feedback/feedback_model.h"
#include "feedback/feedback_submit.h"

namespace qv::app {

// What reports say about this build: its version and build number as the
// updater knows them, "linux" and the machine's architecture.
feedback::FeedbackClientInfo feedback_client_info();

// The submission's settings in this process: the sign-in configuration's
// API origin, the application's interface origin, the shared HTTP client
// (in test builds trusting --ca-file too).
feedback::FeedbackSubmitSettings feedback_submit_settings(const AppServices& services);

}  // namespace qv::app

namespace qv::app::commands {

void feedback_capture(CommandCall call, AppServices& services, std::string account_id);
void feedback_submit(CommandCall call, AppServices& services, sync::FeedbackRequest request);

}  // namespace qv::app::commands
