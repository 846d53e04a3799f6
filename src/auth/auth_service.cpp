#include "auth/auth_service.h"

#include <utility>

namespace qv::auth {

AuthService::AuthService(app::AuthConfig config) : config_(std::move(config)) {}

}  // namespace qv::auth
