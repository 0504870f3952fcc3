// The headless host on Windows, driven over its pipes as the end-to-end tests
// drive it on Linux. Wine has no configuration-manager notifications: there,
// switching observation on must leave the "devices" watcher reported as failed
// while the host goes on answering.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/cfgmgr32_compat.h"
#include "platform/win32/device_interface_watcher.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/json.h"

namespace ambertide {
namespace {

using namespace std::chrono_literals;

// A minimal driver: only APPDATA and USERPROFILE are set, and `call` returns the whole answer
// line, dropping events and any line with a different id.
class Host {
 public:
  explicit Host(const test::TempDir& home)
      : process_(AMBERTIDE_HEADLESS_EXE, {},
                 {{"APPDATA", util::path_text(home / "appdata")},
                  {"USERPROFILE", util::path_text(home / "profile")}}) {}

  bool started() const { return process_.started(); }

  // The answer's line ({"id":..,"ok":..} or {"id":..,"err":..}); null when none came.
  util::Json call(const std::string& cmd, const util::Json& args = util::Json::object()) {
    const std::int64_t id = next_id_++;
    // A failed write gives null at once instead of waiting for an answer.
    if (!process_.write_line(util::dump_json(util::Json{{"id", id}, {"cmd", cmd}, {"args", args}})))
      return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // One 60 s deadline covers every line read for this call; the end of the host's output also
    // returns null.
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = process_.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (!line) return nullptr;
      auto message = util::parse_json(*line);
      // A line without an id reads as 0, which never matches because ids start at 1.
      if (message && message->is_object() && message->value("id", std::int64_t{0}) == id)
        return *message;
    }
    return nullptr;
  }

  // Not cached, so each test calls it once.
  std::optional<int> finish() {
    process_.close_input();
    return process_.wait(60s);
  }

 private:
  test::ChildProcess process_;
  std::int64_t next_id_ = 1;
};

// True when any entry of the log array has both this watcher and this message.
bool has_entry(const util::Json& log, std::string_view watcher, std::string_view message) {
  for (const auto& entry : log) {
    if (entry.value("watcher", "") == watcher && entry.value("message", "") == message) return true;
  }
  return false;
}

TEST(HeadlessHostWin32, ObservationRunsOnWithoutDeviceNotificationsAndEveryCommandIsAnswered) {
  test::TempDir home;
  Host host(home);
  ASSERT_TRUE(host.started());

  const auto switched = host.call("set_observation", {{"enabled", true}});
  ASSERT_TRUE(switched.contains("ok")) << util::dump_json(switched);

  // Where the system lacks device-interface notifications the watcher says so,
  // and the observer still starts with the others.
  const bool notifications = platform::cm_notification_functions().register_notification != nullptr;
  // With the registration function present, the devices and observer watchers must report started;
  // without it, devices must report "not running" and the missing-notification text, while the
  // observer still starts.
  const std::vector<std::pair<std::string, std::string>> expected =
      notifications ? std::vector<std::pair<std::string, std::string>>{{"devices", "started"},
                                                                       {"observer", "started"}}
                    : std::vector<std::pair<std::string, std::string>>{
                          {"devices", "not running"},
                          {"devices", std::string(platform::cm_notification_missing)},
                          {"observer", "started"}};
  // True when every expected pair appears somewhere in the log; their order is not checked.
  auto logged = [&](const util::Json& log) {
    return std::ranges::all_of(expected,
                               [&](const auto& e) { return has_entry(log, e.first, e.second); });
  };
  // The observer writes its rows on its own thread; a watcher's failure comes
  // through its event channel after the start-up rows.
  util::Json log;
  // Polls up to 600 times with 100 ms pauses, about a minute, and stops as soon as all expected
  // rows are there; the first try does not wait.
  for (int attempt = 0; attempt < 600 && !logged(log); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    const auto answer = host.call("watcher_log");
    ASSERT_TRUE(answer.contains("ok")) << util::dump_json(answer);
    log = answer["ok"];
  }
  EXPECT_TRUE(logged(log)) << util::dump_json(log);
  // The network watcher must start in both cases.
  EXPECT_TRUE(has_entry(log, "network", "started")) << util::dump_json(log);

  // After the watcher failure, observation still reads as enabled and the later commands are still
  // answered, ending with exit code 0.
  const auto status = host.call("observation_status");
  ASSERT_TRUE(status.contains("ok")) << util::dump_json(status);
  EXPECT_EQ(status["ok"].value("enabled", false), true);
  EXPECT_TRUE(host.call("set_observation", {{"enabled", false}}).contains("ok"));
  EXPECT_TRUE(host.call("settings").contains("ok"));
  EXPECT_EQ(host.finish(), 0);
}

// Two calls: the first gets the size in bytes, the second reads into a buffer of that many wide
// characters. The resize drops the terminating null counted in the size. Returns none when the
// value does not exist.
std::optional<std::wstring> run_value(const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                   RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                   RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

TEST(HeadlessHostWin32, StartWithWindowsWritesTheHostsOwnRunValueNeverTheProgramsOne) {
  // The program's own Run value, missing or not, must come out unchanged after both switching on
  // and switching off.
  const auto programs_before = run_value(L"Ambertide Ruveriduz");
  test::TempDir home;
  Host host(home);
  ASSERT_TRUE(host.started());

  ASSERT_TRUE(host.call("set_start_with_windows", {{"enabled", true}}).contains("ok"));
  const auto own = run_value(L"Ambertide Ruveriduz (headless test host)");
  ASSERT_TRUE(own);
  // The host's own value must start it minimized.
  EXPECT_NE(own->find(L"--minimized"), std::wstring::npos);
  EXPECT_EQ(run_value(L"Ambertide Ruveriduz"), programs_before);
  const auto settings = host.call("settings");
  ASSERT_TRUE(settings.contains("ok")) << util::dump_json(settings);
  EXPECT_EQ(settings["ok"].value("start_with_windows", false), true) << util::dump_json(settings);

  ASSERT_TRUE(host.call("set_start_with_windows", {{"enabled", false}}).contains("ok"));
  // Switching off removes the host's value entirely.
  EXPECT_FALSE(run_value(L"Ambertide Ruveriduz (headless test host)"));
  EXPECT_EQ(run_value(L"Ambertide Ruveriduz"), programs_before);
  EXPECT_EQ(host.finish(), 0);
}

// Binary mode, so the content is written byte for byte.
void write(const std::filesystem::path& file, std::string_view content) {
  std::ofstream(file, std::ios::binary) << content;
}

// Writes killed mid-way in an earlier run left their replacement files: the
// start removes the data folder's, the next report the report folder's, and
// nothing else in either folder. Here the registry holds the Run key, so a
// leftover of the Linux stand-in's name is not the program's.
TEST(HeadlessHostWin32, TheStartClearsTheDataFolderAndAReportTheReportFolder) {
  test::TempDir home;
  const auto data = home / "appdata" / "Ambertide";
  const auto reports = home / "profile" / "Documents" / "Ambertide";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(reports);
  // Only these are leftovers. The others share the shape but differ in base name, hex case or a
  // trailing suffix, and must stay.
  const std::vector<std::string> data_leftovers = {"session.bin.0123456789abcdef.tmp",
                                                   "ignored-devices.json.fedcba9876543210.tmp"};
  const std::vector<std::string> data_others = {
      "run-key.json.00000000deadbeef.tmp", "observations.sqlite.0123456789abcdef.tmp",
      "session.bin.89ABCDEF01234567.tmp", "session.bin.0123456789abcdef.tmp.swp", "unrelated.tmp"};
  for (const auto& name : data_leftovers) write(data / name, "half");
  for (const auto& name : data_others) write(data / name, "keep");
  // A directory with a leftover's name is not removed.
  std::filesystem::create_directories(data / "session.bin.1111111111111111.tmp");
  const std::string report_leftover =
      "ambertide-signal-report-20240101-000000.csv.0123456789abcdef.tmp";
  const std::vector<std::string> report_others = {"ambertide-signal-report-20240101-000000.csv",
                                                  "notes.txt.0123456789abcdef.tmp"};
  write(reports / report_leftover, "half a report");
  for (const auto& name : report_others) write(reports / name, "keep");

  Host host(home);
  ASSERT_TRUE(host.started());
  // The set-up hook has run once the first command is answered.
  ASSERT_TRUE(host.call("settings").contains("ok"));
  for (const auto& name : data_leftovers)
    EXPECT_FALSE(std::filesystem::exists(data / name)) << name << " is still there";
  for (const auto& name : data_others)
    EXPECT_TRUE(std::filesystem::exists(data / name)) << name << " was removed";
  EXPECT_TRUE(std::filesystem::is_directory(data / "session.bin.1111111111111111.tmp"));
  // The start leaves the report folder alone; only the export below clears it.
  EXPECT_TRUE(std::filesystem::exists(reports / report_leftover));

  const auto exported = host.call("export_signal_report", {{"format", "csv"}});
  ASSERT_TRUE(exported.contains("ok")) << util::dump_json(exported);
  // The export removes the half-written report, but neither the finished report nor a
  // leftover-shaped file of another base name.
  EXPECT_FALSE(std::filesystem::exists(reports / report_leftover));
  for (const auto& name : report_others)
    EXPECT_TRUE(std::filesystem::exists(reports / name)) << name << " was removed";
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace ambertide
