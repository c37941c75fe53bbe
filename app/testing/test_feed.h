#pragma once
// Test hosts only (lumeto-ipc, lumeto-e2e-host): an update feed of the test's own in place of the
// built-in one, from LUMETO_TEST_UPDATE_URL with LUMETO_TEST_UPDATE_KEYS, LUMETO_TEST_UPDATE_CA and
// optionally LUMETO_TEST_UPDATE_CHANNEL. The window never includes this, so a release program
// takes its feed from its build alone. Likewise a report service of the test's own, from
// LUMETO_TEST_REPORT_URL with LUMETO_TEST_REPORT_CA. setup_test_app sets an App up with both, as
// each test host does.
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/startup.h"
#include "app/updater_settings.h"

namespace lumeto::testing {

inline std::optional<UpdaterSettings> test_update_feed() {
  const char* url = std::getenv("LUMETO_TEST_UPDATE_URL");
  if (!url) return std::nullopt;
  auto env = [](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::string(v ? v : fallback);
  };
  return UpdaterSettings{url, env("LUMETO_TEST_UPDATE_CHANNEL", "production"), env("LUMETO_TEST_UPDATE_KEYS", ""),
                         env("LUMETO_TEST_UPDATE_CA", "")};
}

inline std::optional<App::ReportService> test_report_service() {
  const char* url = std::getenv("LUMETO_TEST_REPORT_URL");
  if (!url) return std::nullopt;
  const char* ca = std::getenv("LUMETO_TEST_REPORT_CA");
  return App::ReportService{url, ca ? ca : ""};
}

inline Status<std::string> setup_test_app(App& app) {
  app.updater_override = test_update_feed();
  app.report_service_override = test_report_service();
  return setup_app(app);
}

}  // namespace lumeto::testing
