// The headless host serves tests, which point the backend and the web site at
// servers of their own through AMBERTIDE_BACKEND_URL and AMBERTIDE_SITE_URL.
// The program itself always uses the built-in addresses.
#pragma once

#include <string_view>

#include "account/service_config.h"

namespace ambertide::app {

// An empty or absent value leaves the built-in address.
account::ServiceConfig with_service_overrides(account::ServiceConfig config,
                                              const char* backend_url, const char* site_url);

// with_service_overrides with the two variables of this process's environment.
account::ServiceConfig service_config_from_environment(account::ServiceConfig config);

}  // namespace ambertide::app
