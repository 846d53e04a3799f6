#include "app/services.h"

#include <utility>

namespace qv::app {

std::expected<AppServices, std::string> build_app_services(ServiceOptions options,
                                                           std::shared_ptr<EventSink> events) {
  auto config = build_auth_config(with_origin_overrides(builtin_auth_settings(), options.origins));
  if (!config) return std::unexpected(std::move(config).error());
  AppServices services;
  services.auth = std::make_shared<auth::AuthService>(std::move(*config));
  services.events = std::move(events);
  services.opener = std::make_shared<const platform::Opener>(options.opener_command);
  services.options = std::move(options);
  return services;
}

}  // namespace qv::app
