// The ignored-devices file as the user's choices leave it, byte for byte.
#include "app/ignored_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/paths.h"
#include "app_data_env.h"

namespace ambertide::app {
namespace {

using ambertide::test::folder_entries;
using test::remove_user_folders;
using test::use_app_data;

// use_app_data directs application data into dir, so file() names the exact place where
// set_ignored and load_ignored_devices keep the list.
class IgnoredDevices : public ::testing::Test {
 protected:
  void SetUp() override { use_app_data(env, dir); }

  std::filesystem::path file() const {
    return dir / "appdata" / "Ambertide" / ignored_devices_file_name;
  }
  void write(const std::string& content) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << content;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // env is declared after dir and so is destroyed first: the environment is restored before the
  // temporary folder goes.
  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
};

TEST_F(IgnoredDevices, EachChoiceRewritesTheWholeFileSortedAndIndented) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string key;
    bool ignored;
    std::string after;
  };
  // The expected texts show the rules. Keys are sorted by byte value, so "B" and "" come before
  // "a". Duplicates are merged, backslashes escaped, UTF-8 kept raw, and each key indented by two
  // spaces, while an empty set is written as []. Any content that is not a JSON array of strings
  // counts as an empty list, so its keys are dropped.
  const Case cases[] = {
      {"first key, no file", std::nullopt, "046D:C52B", true, "[\n  \"046D:C52B\"\n]"},
      {"monitor key escaped", R"(["046D:C52B"])", "MONITOR\\DEL41A8#1a2b3c4d5e6f", true,
       "[\n  \"046D:C52B\",\n  \"MONITOR\\\\DEL41A8#1a2b3c4d5e6f\"\n]"},
      {"byte order, not letter order", R"(["a"])", "B", true, "[\n  \"B\",\n  \"a\"\n]"},
      {"non-ASCII kept as UTF-8", R"(["z"])", "\xC3\xA9", true, "[\n  \"z\",\n  \"\xC3\xA9\"\n]"},
      {"the empty key is a key", R"(["a"])", "", true, "[\n  \"\",\n  \"a\"\n]"},
      {"adding twice keeps one", R"(["a"])", "a", true, "[\n  \"a\"\n]"},
      {"removing the last key", R"(["a"])", "a", false, "[]"},
      {"removing an absent key rewrites sorted", R"(["b","a"])", "zz", false,
       "[\n  \"a\",\n  \"b\"\n]"},
      {"keys listed twice are written once", R"(["b","a","b"])", "c", true,
       "[\n  \"a\",\n  \"b\",\n  \"c\"\n]"},
      {"not JSON counts as empty", "not json", "k", true, "[\n  \"k\"\n]"},
      {"an object counts as empty", R"({"a":1})", "k", true, "[\n  \"k\"\n]"},
      {"a non-text item counts as empty", R"(["a",1])", "k", true, "[\n  \"k\"\n]"},
      {"damaged and nothing added", R"(["a")", "a", false, "[]"},
  };
  for (const auto& c : cases) {
    // Each case starts from its own before state, not from the file the previous case left behind.
    std::filesystem::remove(file());
    if (c.before) write(*c.before);
    ASSERT_TRUE(set_ignored(c.key, c.ignored)) << c.name;
    EXPECT_EQ(read(), c.after) << c.name;
    // Only the list file may remain beside it after a rewrite, so no temporary file is left
    // behind.
    EXPECT_EQ(folder_entries(file().parent_path()),
              std::vector<std::string>{ignored_devices_file_name})
        << c.name;
  }
}

TEST_F(IgnoredDevices, LoadingReadsTheKeysAndNeverFails) {
  EXPECT_EQ(load_ignored_devices(), std::set<std::string>{});
  write(R"([ "MONITOR\\DEL41A8#ab", "046D:C52B" ])");
  EXPECT_EQ(load_ignored_devices(), (std::set<std::string>{"046D:C52B", "MONITOR\\DEL41A8#ab"}));
  write("[1]");
  EXPECT_EQ(load_ignored_devices(), std::set<std::string>{});
  std::filesystem::remove(file());
  // A folder under the file's name makes reading fail, and loading then gives an empty set instead
  // of an error.
  std::filesystem::create_directory(file());  // unreadable as a file
  EXPECT_EQ(load_ignored_devices(), std::set<std::string>{});
}

TEST_F(IgnoredDevices, WithoutApplicationDataTheChoiceFailsWithTheFolderError) {
  remove_user_folders(env);
  EXPECT_EQ(load_ignored_devices(), std::set<std::string>{});
  // Loading still quietly gives an empty set; only saving reports the missing folder.
  EXPECT_EQ(set_ignored("a", true).error(), "APPDATA is not set; cannot locate application data");
}

TEST_F(IgnoredDevices, AFailedWriteIsReportedAndLeavesNoTemporaryFile) {
  // A non-empty folder at the target path makes the final write fail.
  std::filesystem::create_directories(file());  // a folder where the file belongs
  std::filesystem::create_directories(file() / "inside");
  const auto saved = set_ignored("a", true);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("could not save your choices: ")) << saved.error();
  EXPECT_EQ(folder_entries(file().parent_path()),
            std::vector<std::string>{ignored_devices_file_name});
}

TEST_F(IgnoredDevices, ChoicesMadeAtTheSameTimeAreAllKept) {
  constexpr int threads = 8;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([i] { ASSERT_TRUE(set_ignored("key-" + std::to_string(i), true)); });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(load_ignored_devices().size(), static_cast<std::size_t>(threads));
}

}  // namespace
}  // namespace ambertide::app
