// Replacing a file whole: what a crash, a failed write or a name planted
// beside the target can and cannot do to it.
#include "platform/atomic_write.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ambertide::platform {
namespace {

using test::folder_entries;
using test::TempDir;

// Reads the whole file in binary; a file that cannot be opened gives an empty string.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream creates or truncates the file and closes it at the end of the statement, so
// the content is on disk before the next line.
void write(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
  TempDir dir;
  const auto target = dir / "choices.json";
  // The old content is longer than the new, so a write that overwrote in place without truncating
  // would leave a tail behind "new".
  write(target, "old content that is longer than the new");
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(read(target), "new");
  // Streamed in many pieces, larger than any buffer on the way.
  std::string large;
  // The numbers 0 to 49999 with commas come to 288890 bytes, written as 289 pieces of 1000 bytes
  // with a last piece of 890.
  for (int i = 0; i < 50'000; ++i) large += std::to_string(i) + ",";
  // An empty Status from the writer means success.
  ASSERT_TRUE(write_file_atomically(target, [&](std::ostream& out) -> util::Status {
    for (std::size_t at = 0; at < large.size(); at += 1000) out << large.substr(at, 1000);
    return {};
  }));
  EXPECT_EQ(read(target), large);
  // Only the target remains, so no temporary file was left beside it after either write.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"choices.json"});
}

TEST(WriteFileAtomically, AFailedWriteKeepsTheEarlierFileWholeAndLeavesNothingBehind) {
  TempDir dir;
  const auto target = dir / "report.csv";
  write(target, "earlier report");
  // The writer puts half a report into the stream and then fails, so nothing it wrote may reach
  // the target.
  const auto failed = write_file_atomically(target, [](std::ostream& out) -> util::Status {
    out << "half of a report";
    return util::fail("could not serialise the report: broken");
  });
  ASSERT_FALSE(failed);
  // The writer's error message comes back word for word.
  EXPECT_EQ(failed.error(), "could not serialise the report: broken");
  EXPECT_EQ(read(target), "earlier report");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"report.csv"});
}

TEST(WriteFileAtomically, AFileOrFolderAtTheFixedTemporaryNameIsNeitherInTheWayNorTouched) {
  TempDir dir;
  const auto target = dir / "session.bin";
  // A file already at "<target>.tmp" must neither stop the write nor be overwritten or removed by
  // it.
  const auto planted = dir / "session.bin.tmp";
  write(planted, "someone else's");
  ASSERT_TRUE(write_file_atomically(target, "sealed"));
  EXPECT_EQ(read(target), "sealed");
  EXPECT_EQ(read(planted), "someone else's");

  std::filesystem::remove(planted);
  // A folder with content at that name would block any create or rename there, yet the write must
  // still succeed and leave it.
  std::filesystem::create_directories(planted / "inside");
  ASSERT_TRUE(write_file_atomically(target, "sealed again"));
  EXPECT_EQ(read(target), "sealed again");
  EXPECT_TRUE(std::filesystem::is_directory(planted / "inside"));
}

#ifndef _WIN32
// lstat does not follow links, and the mask keeps the permission, setuid, setgid and sticky bits.
unsigned mode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::lstat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// A link planted at the old fixed temporary name, or at the target itself,
// must never carry the content (or the mode) to the file it points to.
TEST(WriteFileAtomically, PlantedLinksNeverLeadTheWriteElsewhere) {
  struct Case {
    const char* name;
    std::string link;
  };
  const Case cases[] = {
      {"a link at the fixed temporary name", "ignored-devices.json.tmp"},
      {"a link at the target", "ignored-devices.json"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto victim = dir / "victim";
    write(victim, "the victim's own");
    // A known mode on the victim makes any chmod carried through a link show as a change.
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    std::filesystem::create_symlink(victim, dir / c.link);
    const auto target = dir / "ignored-devices.json";
    ASSERT_TRUE(write_file_atomically(target, "[]", FileAccess::owner_only)) << c.name;
    EXPECT_EQ(read(victim), "the victim's own") << c.name;
    EXPECT_EQ(mode_of(victim), 0644u) << c.name;
    // symlink_status does not follow links, so the target must now be a regular file and no longer
    // the planted link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)))
        << c.name;
    EXPECT_EQ(read(target), "[]") << c.name;
  }
}

TEST(WriteFileAtomically, OwnerOnlyFilesAreCreatedWithMode0600) {
  TempDir dir;
  // With umask 022 a plain file is created 0666 & ~022 = 0644; owner_only must give 0600 whatever
  // the umask.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(dir / "session.bin", "sealed", FileAccess::owner_only));
  ASSERT_TRUE(write_file_atomically(dir / "report.csv", "rows"));
  ::umask(mask);
  EXPECT_EQ(mode_of(dir / "session.bin"), 0600u);
  EXPECT_EQ(mode_of(dir / "report.csv"), 0644u);
}
#endif

}  // namespace
}  // namespace ambertide::platform
