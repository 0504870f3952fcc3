// What writes killed mid-way left in an earlier run: the program's start
// clears its data folder of them, and the next report clears the report
// folder; anything else in either folder stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "headless_host.h"
#include "support/temp_dir.h"

namespace ambertide::e2e {
namespace {

constexpr char unused_url[] = "http://127.0.0.1:9/unused";  // nothing here goes online

// Binary mode, so the content is written byte for byte.
void write(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

// Sorted copy, for an exact comparison with `folder_entries`, which the `binary_search` calls
// below also rely on being sorted.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::ranges::sort(names);
  return names;
}

TEST(LeftoverFiles, TheStartClearsTheDataFolderAndAReportTheReportFolder) {
  test::TempDir home;
  const auto data = home / "appdata" / "Ambertide";
  const auto reports = home / "profile" / "Documents" / "Ambertide";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(reports);

  // Unlike the Windows test, the run-key leftover is one the start removes here.
  const std::vector<std::string> data_leftovers = {
      "session.bin.0123456789abcdef.tmp",
      "ignored-devices.json.fedcba9876543210.tmp",
      "run-key.json.00000000deadbeef.tmp",
  };
  const std::vector<std::string> data_others = {
      "ignored-devices.json",
      "observations.sqlite.0123456789abcdef.tmp",
      "session.bin.89ABCDEF01234567.tmp",
      "session.bin.0123456789abcdef.tmp.swp",
      "session.key.Xy12Ab",
      "unrelated.tmp",
  };
  for (const auto& name : data_leftovers) write(data / name, "half");
  for (const auto& name : data_others) write(data / name, "keep");
  // Overwritten with real content, so the kept file is a valid ignore list rather than "keep".
  write(data / "ignored-devices.json", "[\"1038:12AD\"]");
  std::filesystem::create_directories(data / "session.bin.1111111111111111.tmp");
  write(home / "victim", "the victim's own");
  // A symlink with a leftover's name pointing outside the folder must stay a link, and its
  // target's content must stay untouched.
  std::filesystem::create_symlink(home / "victim", data / "session.bin.2222222222222222.tmp");

  const std::string report_leftover =
      "ambertide-signal-report-20240101-000000.csv.0123456789abcdef.tmp";
  // A name with 15 hex digits instead of 16 is kept, as is a leftover-shaped file of another base.
  const std::vector<std::string> report_others = {
      "ambertide-signal-report-20240101-000000.csv",
      "ambertide-signal-report-20240101-000000.csv.0123456789abcde.tmp",
      "notes.txt.0123456789abcdef.tmp",
  };
  write(reports / report_leftover, "half a report");
  for (const auto& name : report_others) write(reports / name, "keep");

  HeadlessHost host(home, unused_url, unused_url);
  ASSERT_TRUE(host.started());
  // The set-up hook has run once the first command is answered.
  const auto ignored = host.call("settings");
  ASSERT_TRUE(ignored) << ignored.error();

  std::vector<std::string> data_expected = data_others;
  data_expected.push_back("session.bin.1111111111111111.tmp");
  data_expected.push_back("session.bin.2222222222222222.tmp");
  // `binary_search` needs the names sorted.
  const auto data_now = test::folder_entries(data);
  for (const auto& name : data_expected) {
    EXPECT_TRUE(std::ranges::binary_search(data_now, name)) << name << " was removed";
  }
  for (const auto& name : data_leftovers) {
    EXPECT_FALSE(std::ranges::binary_search(data_now, name)) << name << " is still there";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(data / "session.bin.2222222222222222.tmp"));
  std::ifstream victim(home / "victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "the victim's own");
  // The reports wait for the next report.
  EXPECT_TRUE(std::filesystem::exists(reports / report_leftover));

  // The export's file name comes from the returned path; the folder must then hold exactly the
  // other files and that report, so the leftover is gone and nothing else was touched.
  const auto exported = host.call("export_signal_report", {{"format", "json"}});
  ASSERT_TRUE(exported) << exported.error();
  const auto report = std::filesystem::path(exported->value("path", "")).filename().string();
  std::vector<std::string> reports_expected = report_others;
  reports_expected.push_back(report);
  EXPECT_EQ(test::folder_entries(reports), sorted(reports_expected));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace ambertide::e2e
