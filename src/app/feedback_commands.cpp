#include "app/feedback_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "app/app_config.h"
#include "app/services.h"
#include "auth/http_clients.h"
#include "update/trust.h"

namespace qv::app {

namespace {

feedback::FeedbackCaller caller_of(const CommandCall& call) {
  return feedback::FeedbackCaller{
      .window_label = call.window_label,
      .url = call.url.empty() ? std::nullopt : std::optional<std::string_view>(call.url),
  };
}

#ifdef QV_TEST_BUILD
// The shared client's settings with the test's trust anchors, built once
// per process like the shared client itself.
std::expected<http::Client, http::HttpError> shared_client_with_ca(const std::filesystem::path& ca_file) {
  static const std::expected<http::Client, http::HttpError> cell = [&ca_file] {
    http::ClientOptions options;
    options.connect_timeout = auth::kSharedConnectTimeout;
    options.total_timeout = auth::kSharedTotalTimeout;
    options.ca_file = ca_file;
    return auth::build_http_client(auth::with_desktop_user_agent(std::move(options)));
  }();
  return cell;
}
#endif

}  // namespace

feedback::FeedbackClientInfo feedback_client_info() {
  const update::InstalledIdentity identity = update::running_installed_identity();
  return feedback::FeedbackClientInfo{
      .app_version = identity.version,
      .app_build = identity.build ? std::optional<std::string>(std::to_string(*identity.build)) : std::nullopt,
      .os = "linux",
      .architecture = feedback::machine_architecture(),
  };
}

feedback::FeedbackSubmitSettings feedback_submit_settings(const AppServices& services) {
  feedback::FeedbackSubmitSettings settings;
  if (services.auth) settings.api_origin = services.auth->config().api_origin;
  settings.app_origin = {.scheme = std::string(kAppScheme), .host = std::string(kLocalHost)};
  settings.client = feedback_client_info();
  settings.http_client = [] { return auth::shared_http_client(); };
#ifdef QV_TEST_BUILD
  if (services.options.ca_file) {
    settings.http_client = [ca_file = *services.options.ca_file] { return shared_client_with_ca(ca_file); };
  }
#endif
  return settings;
}

}  // namespace qv::app

namespace qv::app::commands {

void feedback_capture(CommandCall call, AppServices& services, std::string account_id) {
  const feedback::FeedbackCaller caller = caller_of(call);
  const feedback::FeedbackAppOrigin origin{.scheme = std::string(kAppScheme), .host = std::string(kLocalHost)};
  const auto reject = [&call](feedback::FeedbackErrorCode code) {
    call.reply.reject(feedback::serialize_feedback_error(feedback::feedback_error(code)));
  };
  if (services.auth == nullptr) {
    const auto checked = feedback::check_feedback_caller(caller, origin);
    return reject(checked ? feedback::FeedbackErrorCode::NotAuthenticated : checked.error());
  }
  // Without the shell's window every capture ends as unavailable.
  std::shared_ptr<feedback::HostCaptureWindow> window =
      services.capture_window ? services.capture_window : std::make_shared<feedback::HostCaptureWindow>();
  const feedback::CaptureCall capture_call{
      .caller = caller,
      .origin = origin,
      .account_id = std::move(account_id),
      .client = feedback_client_info(),
  };
  auto capture = feedback::run_feedback_capture(capture_call, *services.auth, *window);
  if (!capture) return reject(capture.error());
  call.reply.resolve(feedback::serialize_feedback_capture(*capture));
}

void feedback_submit(CommandCall call, AppServices& services, sync::FeedbackRequest request) {
  const auto settings = feedback_submit_settings(services);
  const auto reject = [&call](const feedback::FeedbackError& error) {
    call.reply.reject(feedback::serialize_feedback_error(error));
  };
  if (services.auth == nullptr) {
    // Without a sign-in service nobody is signed in; the caller still comes
    // first.
    const auto caller = feedback::check_feedback_caller(caller_of(call), settings.app_origin);
    return reject(feedback::feedback_error(caller ? feedback::FeedbackErrorCode::NotAuthenticated : caller.error()));
  }
  auto receipt = feedback::submit_feedback(caller_of(call), *services.auth, request, settings);
  if (!receipt) return reject(receipt.error());
  call.reply.resolve(feedback::serialize_feedback_receipt(*receipt));
}

}  // namespace qv::app::commands
