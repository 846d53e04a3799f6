/*
 * Connects the page's API commands, and the sync engine's own platform calls, to the API layer.
 * Each run gets a fresh bundle of services, client settings and the shutdown token, so work in
 * progress can be told to stop. Failures are turned into the command error form before the call is
 * rejected. The bundle builder dereferences optional services, so its callers test them first.
 */
#include "app/api_commands.h"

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

// Requires sync, payload_keyring and api_guards to be set, as all three are dereferenced here
// without a test.
api::OperationServices operation_services(const AppServices& services) {
  api::OperationServices run{*services.auth,     *services.sync,       *services.payload_keyring,
                             account_store_location(services), *services.api_guards, *services.api_guards,
                             api_client_config(services)};
  run.stop = services.shutdown.get_token();
  return run;
}

// The detail is redacted by operation name before it is serialized, so the name must be the one
// the request carried.
void reject_api(const CommandCall& call, std::string_view operation, api::ApiFailure failure) {
  call.reply.reject(api::serialize_api_command_error(
      api::redact_error_detail_for_operation(operation, failure.code, std::move(failure.detail))));
}

}  // namespace

namespace commands {

void api_execute(CommandCall call, AppServices& services, sync::ApiRequest request) {
  // Copied because the request is moved into the execution below, while a later rejection still
  // needs the name.
  const std::string operation = request.operation;
  if (!services.sync || !services.payload_keyring || !services.api_guards) {
    return reject_api(call, operation, api::ApiFailure{api::ApiErrorCode::InternalError, std::nullopt});
  }
  api::OperationServices run = operation_services(services);
  auto answer = api::execute_with_cache_effects(run, std::move(request), false);
  if (!answer) return reject_api(call, operation, std::move(answer).error());
  call.reply.resolve(api::serialize_api_result_envelope(*answer));
}

void api_upload(CommandCall call, AppServices& services, sync::ApiUploadRequest request) {
  api::AuthServiceAccounts accounts(*services.auth);
  // api_guards is passed as a plain pointer, so it is not tested here; sync and payload_keyring
  // play no part in an upload.
  api::UploadServices run{accounts, services.api_guards.get(), api_client_config(services),
                          [](const json::Object& body) -> api::CheckAnswer {
                            // The body is checked by the rules of the catalogued
                            // "shop.email.template.save"; if that lookup fails, its error becomes
                            // the answer of the check.
                            const auto op = api::find_api_operation("shop.email.template.save");
                            if (!op) return op.error();
                            return api::validate_operation_body(op->get(), body);
                          },
                          services.shutdown.get_token()};
  auto answer = api::run_api_upload(run, request);
  if (!answer) {
    // The request was not moved from, so its operation name can still be read here.
    return void(call.reply.reject(
        api::serialize_api_command_error(api::api_upload_error_answer(request.operation, std::move(answer).error()))));
  }
  call.reply.resolve(api::serialize_api_upload_response(*answer));
}

}  // namespace commands

sync::PlatformCall api_platform_call(const AppServices& services) {
  // A copy taken before the call is set holds no call itself, so nothing
  // refers back to the services that own it.
  return api::make_platform_call([services]() -> std::optional<api::OperationServices> {
    // Tested on every call, but against the captured copy: services set on the original after this
    // function ran are not seen, so they must be in place before it.
    if (!services.sync || !services.payload_keyring || !services.api_guards) return std::nullopt;
    return operation_services(services);
  });
}

}  // namespace qv::app
