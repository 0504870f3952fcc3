/*
 * Checks that with_service_overrides replaces the backend and site addresses only with non-empty
 * values, and always keeps the publishable key.
 */
#include "app/service_overrides.h"

#include <gtest/gtest.h>

namespace ambertide::app {
namespace {

TEST(ServiceOverrides, SetValuesReplaceTheBuiltInAddressesAndTheKeyStays) {
  struct Case {
    const char* backend;
    const char* site;
    std::string want_backend;
    std::string want_site;
  };
  // A null override and an empty override both keep the built-in address; each address is
  // overridden on its own.
  const Case cases[] = {
      {nullptr, nullptr, "https://b.example", "https://s.example"},
      {"", "", "https://b.example", "https://s.example"},
      {"http://127.0.0.1:8080", nullptr, "http://127.0.0.1:8080", "https://s.example"},
      {nullptr, "http://127.0.0.1:9/", "https://b.example", "http://127.0.0.1:9/"},
  };
  for (const auto& c : cases) {
    const auto config = with_service_overrides(
        {"https://b.example", "publishable", "https://s.example"}, c.backend, c.site);
    EXPECT_EQ(config.backend_url, c.want_backend);
    EXPECT_EQ(config.site_url, c.want_site);
    EXPECT_EQ(config.publishable_key, "publishable");
  }
}

}  // namespace
}  // namespace ambertide::app
