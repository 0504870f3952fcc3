// The records the web UI's browser tests answer with, one per file of
// tests/ui/fixtures (lists as arrays), as the core's serialisers write them.
// The values are the ones those tests look for: a signed-in user, a scan with
// a device of every state, three suggestions, a week of signals.
#pragma once

#include <string>
#include <vector>

namespace ambertide::app::testing {

struct FixtureFile {
  std::string name;  // the file's name, without ".json"
  std::string json;  // the serialiser's compact text
};

std::vector<FixtureFile> ui_fixture_records();

}  // namespace ambertide::app::testing
