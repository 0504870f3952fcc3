// The names of replacement files, and the removal of those a killed write left
// behind: only regular files of exactly that name beside a file the caller
// writes, never a look-alike, a folder or a link.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace ambertide::platform {
namespace {

using test::TempDir;

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void write(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder as UTF-8, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(util::path_text(entry.path().filename()));
  std::ranges::sort(names);
  return names;
}

bool is_link(const std::filesystem::path& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  return std::filesystem::is_symlink(path);
#endif
}

// False where the system makes no links (Wine reports them made all the same)
// or lets no one without a privilege make them.
bool make_link(const std::filesystem::path& link, const std::filesystem::path& to, bool folder) {
#ifdef _WIN32
  const DWORD flags = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  return CreateSymbolicLinkW(link.c_str(), to.c_str(), flags) != 0 && is_link(link);
#else
  std::error_code ec;
  folder ? std::filesystem::create_directory_symlink(to, link, ec)
         : std::filesystem::create_symlink(to, link, ec);
  return !ec;
#endif
}

TEST(ReplacedNameOf, GivesTheTargetOfExactlyTheNamesReplacementNameMakes) {
  struct Case {
    std::string_view file_name;
    std::optional<std::string_view> target;
  };
  const Case cases[] = {
      {"session.bin.0123456789abcdef.tmp", "session.bin"},
      {"a.ffffffffffffffff.tmp", "a"},
      {"x.0000000000000000.tmp.0123456789abcdef.tmp", "x.0000000000000000.tmp"},
      {"Ger\xc3\xa4t.json.0123456789abcdef.tmp", "Ger\xc3\xa4t.json"},
      {".0123456789abcdef.tmp", std::nullopt},              // no target name
      {"session.bin.0123456789abcde.tmp", std::nullopt},    // 15 digits
      {"session.bin.0123456789abcdef0.tmp", std::nullopt},  // 17 digits
      {"session.bin.0123456789ABCDEF.tmp", std::nullopt},   // upper case
      {"session.bin.0123456789abcdeg.tmp", std::nullopt},   // not hexadecimal
      {"session.bin-0123456789abcdef.tmp", std::nullopt},   // no dot before the digits
      {"session.bin.0123456789abcdef.TMP", std::nullopt},   // another suffix
      {"session.bin.0123456789abcdef.tmp~", std::nullopt},  // more after it
      {"session.bin.tmp", std::nullopt},                    // a fixed name
      {"0123456789abcdef.tmp", std::nullopt},               // only digits
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaced_name_of(c.file_name), c.target) << c.file_name;
  }
}

TEST(ReplacedNameOf, ReadsBackEveryNameReplacementNameMakes) {
  TempDir dir;
  for (const std::string_view target : {"session.bin", "ignored-devices.json", "Ger\xc3\xa4t.json",
                                        "ambertide-signal-report-20241231-235959.csv"}) {
    for (int i = 0; i < 20; ++i) {
      const auto name = replacement_name(dir / utf8_path(target));
      ASSERT_TRUE(name) << name.error();
      EXPECT_EQ(name->parent_path(), dir.path());
      const std::string file_name = util::path_text(name->filename());
      EXPECT_EQ(replaced_name_of(file_name), target) << file_name;
    }
  }
}

class ReplacementLeftovers : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir_ / "Ambertide"; }
  void SetUp() override { std::filesystem::create_directories(folder()); }

  // Ours are the files the data folder's writers replace.
  void remove_leftovers() {
    remove_replacement_leftovers(folder(), [](std::string_view name) {
      return name == "session.bin" || name == "ignored-devices.json" || name == "Ger\xc3\xa4t.json";
    });
  }

  TempDir dir_;
};

TEST_F(ReplacementLeftovers, RemovesOnlyOurOwnAndLeavesEveryLookAlike) {
  const std::vector<std::string> leftovers = {
      "session.bin.0123456789abcdef.tmp",
      "session.bin.fedcba9876543210.tmp",
      "ignored-devices.json.00000000deadbeef.tmp",  // its target was never written
      "Ger\xc3\xa4t.json.0123456789abcdef.tmp",
  };
  const std::vector<std::string> others = {
      "session.bin",
      "observations.sqlite",
      "observations.sqlite-journal",
      "observations.sqlite.0123456789abcdef.tmp",  // not a name the caller writes
      "other.json.0123456789abcdef.tmp",           // another program's
      "editor.tmp",
      ".0123456789abcdef.tmp",
      "session.bin.0123456789abcde.tmp",
      "session.bin.0123456789abcdef0.tmp",
      "session.bin.89ABCDEF01234567.tmp",  // distinct from ours also where case is not
      "session.bin.0123456789abcdeg.tmp",
      "session.bin.tmp",
      "session.bin.0123456789abcdef.tmp.part",
      "xsession.bin.0123456789abcdef.tmp",
  };
  for (const auto& name : leftovers) write(folder() / utf8_path(name), "half a file");
  for (const auto& name : others) write(folder() / utf8_path(name), "keep: " + name);

  // A folder of that name, with a leftover inside: neither goes, nothing is
  // looked for below the folder.
  const auto planted_folder = folder() / "session.bin.1111111111111111.tmp";
  std::filesystem::create_directories(planted_folder);
  write(planted_folder / "session.bin.2222222222222222.tmp", "inside");

  remove_leftovers();

  std::vector<std::string> expected = others;
  expected.push_back("session.bin.1111111111111111.tmp");
  std::ranges::sort(expected);
  EXPECT_EQ(names_in(folder()), expected);
  for (const auto& name : others) EXPECT_EQ(read(folder() / utf8_path(name)), "keep: " + name);
  EXPECT_EQ(read(planted_folder / "session.bin.2222222222222222.tmp"), "inside");
}

// Links of that name, to a file and to a folder elsewhere: the links stay, and
// what they point to is neither removed nor emptied.
TEST_F(ReplacementLeftovers, LinksOfThatNameAreNeitherRemovedNorFollowed) {
  const auto victim = dir_ / "victim.txt";
  const auto victim_folder = dir_ / "victim-folder";
  write(victim, "the victim's own");
  std::filesystem::create_directories(victim_folder);
  write(victim_folder / "session.bin.0123456789abcdef.tmp", "kept");
  const auto file_link = folder() / "session.bin.3333333333333333.tmp";
  const auto folder_link = folder() / "session.bin.4444444444444444.tmp";
  if (!make_link(file_link, victim, /*folder=*/false) ||
      !make_link(folder_link, victim_folder, /*folder=*/true)) {
#ifdef _WIN32
    GTEST_SKIP() << "links cannot be made here";
#else
    FAIL() << "could not make the links";
#endif
  }

  remove_leftovers();

  EXPECT_TRUE(is_link(file_link));
  EXPECT_TRUE(is_link(folder_link));
  EXPECT_EQ(read(victim), "the victim's own");
  EXPECT_EQ(read(victim_folder / "session.bin.0123456789abcdef.tmp"), "kept");
}

TEST_F(ReplacementLeftovers, AMissingFolderIsNothingToDo) {
  std::filesystem::remove(folder());
  remove_leftovers();
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

#ifdef _WIN32
// Another process holding a leftover open (without delete sharing) keeps it;
// the others go all the same.
TEST_F(ReplacementLeftovers, ALeftoverThatCannotBeRemovedStaysAndTheOthersGo) {
  const auto held = folder() / "session.bin.0123456789abcdef.tmp";
  write(held, "held");
  write(folder() / "ignored-devices.json.fedcba9876543210.tmp", "half");
  write(folder() / "session.bin.ffffffffffffffff.tmp", "half");
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  remove_leftovers();
  CloseHandle(handle);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"session.bin.0123456789abcdef.tmp"});
}
#endif

}  // namespace
}  // namespace ambertide::platform
