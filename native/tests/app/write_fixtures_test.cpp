// The web UI's browser tests answer with the record files in tests/ui/fixtures.
// They must be exactly what the core's serialisers write, so that the page and
// the core cannot drift apart. After changing a record or its values, rewrite
// them from the repository's root with
//   AMBERTIDE_RECORD_FIXTURES=tests/ui/fixtures build/dev/native/tests/ambertide_app_tests
//     --gtest_filter=RecordFixtures.*
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "golden_records.h"
#include "ui_fixture_records.h"

namespace ambertide::app {
namespace {

constexpr char regenerate[] =
    "rewrite the fixtures from the repository's root with\n"
    "  AMBERTIDE_RECORD_FIXTURES=tests/ui/fixtures build/dev/native/tests/ambertide_app_tests "
    "--gtest_filter=RecordFixtures.*\n"
    "then run scripts/test-ui";

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs first, so that a rewrite and the comparison below pass in one run.
TEST(RecordFixtures, WriteToTheFolderNamedByTheEnvironment) {
  const char* folder = std::getenv("AMBERTIDE_RECORD_FIXTURES");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "AMBERTIDE_RECORD_FIXTURES is not set";
  for (const auto& record : testing::golden_records())
    ASSERT_EQ(record.json, record.expected) << record.name << " differs from its golden text";
  const std::filesystem::path dir(folder);
  std::filesystem::create_directories(dir);
  for (const auto& record : testing::ui_fixture_records()) {
    std::ofstream out(dir / (record.name + ".json"), std::ios::binary | std::ios::trunc);
    out << record.json << '\n';
    ASSERT_TRUE(out.good()) << dir / (record.name + ".json");
  }
}

TEST(RecordFixtures, CommittedFilesAreWhatTheSerialisersWrite) {
  const std::filesystem::path dir(AMBERTIDE_UI_FIXTURES_DIR);
  std::set<std::string> expected;
  for (const auto& record : testing::ui_fixture_records()) {
    const std::string name = record.name + ".json";
    expected.insert(name);
    const std::filesystem::path path = dir / name;
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing; " << regenerate;
    EXPECT_EQ(file_text(path), record.json + '\n')
        << path << " is not what the serialiser writes; " << regenerate;
  }
  // A hand-written fixture with no record behind it would drift unnoticed.
  std::ostringstream extra;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".json" && !expected.contains(name)) extra << ' ' << name;
  }
  EXPECT_EQ(extra.str(), "") << "fixtures no record writes (add them to ui_fixture_records.cpp):"
                             << extra.str();
}

}  // namespace
}  // namespace ambertide::app
