#include "app/api_commands.h"

#include <exception>
#include <utility>

#include "api/api_errors.h"
#include "api/operation_catalogue.h"
#include "api/operation_execution.h"
#include "api/upload_command.h"
#include "app/services.h"
#include "app/storage_commands.h"

namespace qv::app {

namespace {

api::ApiClientConfig api_client_config(const AppServices& services) {
  api::ApiClientConfig config;
  config.api_origin = services.auth->config().api_origin;
#ifdef QV_TEST_BUILD
  if (services.options.ca_file) config.ca_file = *services.options.ca_file;
#endif
  return config;
}

void reject_api(const CommandCall& call, std::string_view operation, api::ApiFailure failure) {
  call.reply.reject(api::serialize_api_command_error(
      api::redact_error_detail_for_operation(operation, failure.code, std::move(failure.detail))));
}

void api_execute(CommandCall call, AppServices& services) {
  auto request = take_request<sync::ApiRequest>(call);
  if (!request) return void(call.reply.reject(std::move(request).error()));
  const std::string operation = request->operation;
  if (!services.sync || !services.payload_keyring) {
    return reject_api(call, operation, api::ApiFailure{api::ApiErrorCode::InternalError, std::nullopt});
  }
  api::SignInOnlyGuards guards(*services.auth);
  api::NoCacheDenials denials;
  api::OperationServices run{*services.auth, *services.sync,  *services.payload_keyring,
                             account_store_location(services), guards, denials, api_client_config(services)};
  auto answer = api::execute_with_cache_effects(run, std::move(*request), false);
  if (!answer) return reject_api(call, operation, std::move(answer).error());
  call.reply.resolve(api::serialize_api_result_envelope(*answer));
}

void api_upload(CommandCall call, AppServices& services) {
  auto request = take_request<sync::ApiUploadRequest>(call);
  if (!request) return void(call.reply.reject(std::move(request).error()));
  api::AuthServiceAccounts accounts(*services.auth);
  api::UploadServices run{accounts, nullptr, api_client_config(services),
                          [](const json::Object& body) -> api::CheckAnswer {
                            const auto op = api::find_api_operation("shop.email.template.save");
                            if (!op) return op.error();
                            return api::validate_operation_body(op->get(), body);
                          },
                          {}};
  auto answer = api::run_api_upload(run, *request);
  if (!answer) {
    return void(call.reply.reject(
        api::serialize_api_command_error(api::api_upload_error_answer(request->operation, std::move(answer).error()))));
  }
  call.reply.resolve(api::serialize_api_upload_response(*answer));
}

}  // namespace

void register_api_commands(Dispatcher& dispatcher) {
  const bool registered =
      dispatcher.register_command("api_execute", CommandMode::Task, api_execute).has_value() &&
      dispatcher.register_command("api_upload", CommandMode::Task, api_upload).has_value();
  // The names are in the table and registered once, by this function only.
  if (!registered) std::terminate();
}

}  // namespace qv::app
