#pragma once
// Test helpers for calling commands: a call from the main window's own page
// whose answers go to a recorder, and services built from the defaults.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/dispatcher.h"
#include "app/services.h"
#include "reply_recorder.h"

namespace qv::test {

inline app::CommandCall make_call(std::string command, app::Payload payload, ReplyRecorder& recorder) {
  return app::CommandCall{
      .command = std::move(command),
      .payload = std::move(payload),
      .window_label = "main",
      .url = "quorvane://localhost/index.html",
      .reply = recorder.handle(),
  };
}

inline app::AppServices test_services(auth::AuthOriginOverrides origins = {}) {
  app::ServiceOptions options;
  options.origins = std::move(origins);
  auto services = app::build_app_services(std::move(options), nullptr);
  EXPECT_TRUE(services.has_value());
  return std::move(*services);
}

}  // namespace qv::test
