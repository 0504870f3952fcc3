// Where the service lives: the backend project, its publishable key and the
// web site. Built in at compile time; tests and the headless host point them
// at a server on 127.0.0.1. The key is never logged.
#pragma once

#include <stop_token>
#include <string>

namespace ambertide::account {

struct ServiceConfig {
  std::string backend_url;
  std::string publishable_key;
  std::string site_url;
  // Stopped when the program quits: every request of the service then ends at
  // once instead of holding the exit until the backend answers.
  std::stop_token cancel{};
};

ServiceConfig built_in_service_config();

}  // namespace ambertide::account
