// Writes the golden records as JSON files for the web UI's browser tests, so
// that they run against what the core really produces. Runs only when asked:
//   AMBERTIDE_RECORD_FIXTURES=<folder> build/dev/native/tests/ambertide_app_tests
//     --gtest_filter=RecordFixtures.*
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "golden_records.h"

namespace ambertide::app {
namespace {

TEST(RecordFixtures, WriteToTheFolderNamedByTheEnvironment) {
  const char* folder = std::getenv("AMBERTIDE_RECORD_FIXTURES");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "AMBERTIDE_RECORD_FIXTURES is not set";
  const std::filesystem::path dir(folder);
  std::filesystem::create_directories(dir);
  for (const auto& record : testing::golden_records()) {
    ASSERT_EQ(record.json, record.expected) << record.name << " differs from its golden text";
    std::ofstream out(dir / (record.name + ".json"), std::ios::binary | std::ios::trunc);
    out << record.json << '\n';
    ASSERT_TRUE(out.good()) << dir / (record.name + ".json");
  }
}

}  // namespace
}  // namespace ambertide::app
