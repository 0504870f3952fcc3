/*
 * Takes the service addresses and key from the compile-time build settings.
 */
#include "account/service_config.h"

#include "build_settings.h"

namespace ambertide::account {

ServiceConfig built_in_service_config() {
  return {build::backend_url, build::publishable_key, build::site_url};
}

}  // namespace ambertide::account
