// Every record of the command bridge, filled with realistic values, with the
// exact compact JSON it must produce. The golden test checks them; the
// fixture writer saves them for the web UI's browser tests.
#pragma once

#include <string>
#include <vector>

namespace ambertide::app::testing {

struct GoldenRecord {
  std::string name;      // also the fixture's file name, without ".json"
  std::string json;      // what the serialiser wrote
  std::string expected;  // what it must write
};

std::vector<GoldenRecord> golden_records();

}  // namespace ambertide::app::testing
