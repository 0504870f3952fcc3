/*
 * Replaces the backend and web site addresses in a service configuration with override strings,
 * taken directly or from two environment variables.
 */
#include "app/service_overrides.h"

#include <cstdlib>
#include <utility>

namespace ambertide::app {

account::ServiceConfig with_service_overrides(account::ServiceConfig config,
                                              const char* backend_url, const char* site_url) {
  // A null pointer, which getenv returns for an unset variable, and an empty string both keep the
  // existing address.
  if (backend_url != nullptr && *backend_url != '\0') config.backend_url = backend_url;
  if (site_url != nullptr && *site_url != '\0') config.site_url = site_url;
  return config;
}

account::ServiceConfig service_config_from_environment(account::ServiceConfig config) {
  return with_service_overrides(std::move(config), std::getenv("AMBERTIDE_BACKEND_URL"),
                                std::getenv("AMBERTIDE_SITE_URL"));
}

}  // namespace ambertide::app
