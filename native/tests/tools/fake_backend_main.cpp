// ambertide-fake-backend [SEED.json]: serves the stateful fake backend on
// 127.0.0.1 and prints its base URL as the first line. The seed file may hold
// "api_key" (the program's built-in key when absent), "users" ([{id, email,
// access_token, refresh_token}]) and the tables "user_devices",
// "device_identities", "ambertide_events", "products" and
// "product_hardware_ids". On standard input, the line "requests" prints the
// recorded requests as one JSON line; end of input stops the server.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "account/service_config.h"
#include "support/fake_backend.h"

using ambertide::test::BackendTables;
using ambertide::test::FakeBackend;
using ambertide::util::Json;

namespace {

bool load_seed(const char* path, BackendTables& tables) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto seed = ambertide::util::parse_json(text.str());
  if (!file || !seed || !seed->is_object()) return false;
  try {
    tables.api_key = seed->value("api_key", tables.api_key);
    for (const auto& user : seed->value("users", Json::array())) {
      tables.add_user(user.at("id"), user.value("email", ""), user.at("access_token"),
                      user.at("refresh_token"));
    }
    for (const auto& [name, table] : {std::pair{"user_devices", &tables.user_devices},
                                      {"device_identities", &tables.device_identities},
                                      {"ambertide_events", &tables.ambertide_events},
                                      {"products", &tables.products},
                                      {"product_hardware_ids", &tables.product_hardware_ids}}) {
      if (seed->contains(name)) *table = (*seed)[name];
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  BackendTables tables;
  // The program's own key, so that the headless host is let in unless the seed says otherwise.
  tables.api_key = ambertide::account::built_in_service_config().publishable_key;
  if (argc > 1 && !load_seed(argv[1], tables)) {
    std::cerr << "could not read the seed file " << argv[1] << "\n";
    return 2;
  }
  FakeBackend backend(std::move(tables));
  if (!backend.listening()) {
    std::cerr << backend.error() << "\n";
    return 1;
  }
  std::cout << backend.base_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line != "requests") continue;
    Json all = Json::array();
    for (const auto& request : backend.requests()) {
      Json headers = Json::array();
      for (const auto& header : request.headers)
        headers.push_back(Json::array({header.name, header.value}));
      all.push_back({{"method", request.method},
                     {"target", request.target},
                     {"headers", headers},
                     {"body", request.body}});
    }
    std::cout << ambertide::util::dump_json(all) << std::endl;
  }
  return 0;
}
