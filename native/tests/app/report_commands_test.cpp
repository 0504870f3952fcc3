// Exporting signal reports and revealing them, in temporary profile folders.
#include "app/report_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.h"
#include "util/files.h"

namespace ambertide::app {
namespace {

using store::SignalKind;
using test::CommandTest;

namespace fs = std::filesystem;

// The one error text that reveal_report gives for every refused path.
constexpr char not_a_report[] = "that is not a Ambertide report";

class ReportCommands : public CommandTest {
 protected:
  // The folder that reports are written to, inside the temporary profile's Documents.
  fs::path reports() const { return dir / "profile" / "Documents" / "Ambertide"; }

  // Creates the parent folders and a one-byte file, so fs::canonical can later resolve the path.
  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

  // Calls reveal_report with the path as UTF-8 text and returns the error, which the command must
  // produce.
  std::string reveal_error(const fs::path& path) {
    return error("reveal_report", {{"path", util::path_text(path)}});
  }
};

// Two signals recorded in the last minutes are exported as JSON. The answer must hold exactly
// three keys: signals, format and path.
TEST_F(ReportCommands, ExportsIntoTheProfilesDocumentsFolder) {
  const std::int64_t now = store::now_ms();
  record({signal_at(now - 2 * minute, SignalKind::device_disconnected),
          signal_at(now - minute, SignalKind::device_connected)});
  const util::Json result = ok("export_signal_report", {{"format", "json"}});
  EXPECT_EQ(result["signals"], 2);
  EXPECT_EQ(result["format"], "json");
  // The path comes back as UTF-8 text. Going through char8_t keeps non-ASCII names intact on the
  // way to fs::path.
  const fs::path path = fs::path(
      std::u8string(reinterpret_cast<const char8_t*>(result["path"].get<std::string>().c_str())));
  EXPECT_EQ(path.parent_path(), reports());
  EXPECT_TRUE(fs::is_regular_file(path));
  const std::string name = util::path_text(path.filename());
  // The file name must start with the fixed 24-character report prefix and end with the format's
  // extension.
  EXPECT_EQ(name.substr(0, 24), "ambertide-signal-report-");
  EXPECT_EQ(name.substr(name.size() - 5), ".json");
  EXPECT_EQ(result.size(), 3u);
}

TEST_F(ReportCommands, FormatNamesAndPeriods) {
  const std::int64_t now = store::now_ms();
  // One signal is five hours old and one is a minute old. sinceHours 1 therefore keeps only the
  // newer one, while no period keeps both.
  record({signal_at(now - 5 * 3'600'000, SignalKind::device_disconnected),
          signal_at(now - minute, SignalKind::device_connected)});
  // Case is ignored and a leading dot is dropped: ".CSV" becomes csv, and " ..json " loses its
  // spaces and dots. A trailing dot, as in "json.", is still refused below.
  const util::Json csv = ok("export_signal_report", {{"format", ".CSV"}});
  EXPECT_EQ(csv["format"], "csv");
  EXPECT_EQ(csv["signals"], 2);
  EXPECT_EQ(ok("export_signal_report", {{"format", "Json"}, {"sinceHours", 1}})["signals"], 1);
  EXPECT_EQ(ok("export_signal_report", {{"format", " ..json "}})["format"], "json");
}

TEST_F(ReportCommands, AnUnknownFormatFailsBeforeAnythingIsOpened) {
  for (const char* format : {"xml", "", "json5", "c sv", "json.", "txt"}) {
    EXPECT_EQ(error("export_signal_report", {{"format", format}}), "unknown report format")
        << format;
  }
  test::remove_user_folders(env);  // not even the database is looked for
  EXPECT_EQ(error("export_signal_report", {{"format", "pdf"}}), "unknown report format");
  EXPECT_FALSE(fs::exists(reports()));
}

TEST_F(ReportCommands, AtMostTwentyThousandSignals) {
  const std::int64_t now = store::now_ms();
  std::vector<store::Signal> signals;
  // 20,010 signals are stored, one millisecond apart within the last hour. The export must stop at
  // 20,000.
  for (int i = 0; i < 20'010; ++i)
    signals.push_back(signal_at(now - 3'600'000 + i, SignalKind::device_connected));
  {
    // The scope closes this store before the command opens its own.
    auto store = open_store();
    ASSERT_TRUE(store::record_signals(store, signals));
  }
  EXPECT_EQ(ok("export_signal_report", {{"format", "csv"}})["signals"], 20'000);
}

TEST_F(ReportCommands, WithoutAProfileFolderTheReportHasNowhereToGo) {
  // Both variables are unset, so no home folder can be found. Export and reveal fail with the same
  // message.
  env.unset("USERPROFILE");
  env.unset("HOME");
  EXPECT_EQ(error("export_signal_report", {{"format", "csv"}}),
            "the home directory is not set; cannot locate Documents");
  EXPECT_EQ(reveal_error(reports() / "a.csv"),
            "the home directory is not set; cannot locate Documents");
}

TEST_F(ReportCommands, RevealsAnExportedReportByItsResolvedPath) {
  const util::Json result = ok("export_signal_report", {{"format", "csv"}});
  // The path is passed back exactly as the export returned it.
  ASSERT_TRUE(call("reveal_report", {{"path", result["path"]}}).ok);
  ASSERT_EQ(opener.revealed.size(), 1u);
  EXPECT_EQ(opener.revealed[0],
            fs::canonical(fs::path(std::u8string(
                reinterpret_cast<const char8_t*>(result["path"].get<std::string>().c_str())))));
}

// Files are placed inside the reports folder, in a nested folder, in two siblings whose names
// start the same way, and outside the profile. Each path is accepted or refused only after "." and
// ".." are resolved.
TEST_F(ReportCommands, ContainmentIsDecidedOnTheResolvedPath) {
  touch(reports() / "report.csv");
  touch(reports() / "sub" / "nested.csv");
  touch(dir / "profile" / "Documents" / "Ambertide-other" / "report.csv");
  touch(dir / "profile" / "Documents" / "Ambertide2" / "report.csv");
  touch(dir / "outside.csv");

  struct Case {
    fs::path path;
    bool accepted;
  };
  // A missing file is refused, and so is the reports folder itself, but an existing subfolder
  // inside it is accepted.
  const Case cases[] = {
      {reports() / "report.csv", true},
      {reports() / "sub" / "nested.csv", true},
      {reports() / "sub" / ".." / "report.csv", true},  // ".." that stays inside
      {reports() / ".." / "Ambertide" / "." / "report.csv", true},
      {reports() / ".." / "Ambertide-other" / "report.csv", false},  // sibling, same start
      {dir / "profile" / "Documents" / "Ambertide2" / "report.csv", false},
      {reports() / ".." / ".." / ".." / "outside.csv", false},  // ".." that leaves
      {reports() / "missing.csv", false},                       // no longer there
      {reports(), false},                                       // the folder itself
      {reports() / "sub", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(util::path_text(c.path));
    // Cleared for each case so a refusal can be checked as revealing nothing.
    opener.revealed.clear();
    const CommandAnswer answer = call("reveal_report", {{"path", util::path_text(c.path)}});
    if (c.accepted) {
      EXPECT_EQ(answer, (CommandAnswer{.ok = true, .json = "null"}));
      ASSERT_EQ(opener.revealed.size(), 1u);
      // The file manager gets the resolved path, with no "." or ".." left.
      EXPECT_EQ(opener.revealed[0], fs::canonical(c.path));
    } else {
      EXPECT_EQ(answer, error_answer(not_a_report));
      EXPECT_TRUE(opener.revealed.empty());
    }
  }
}

// Links are resolved before the containment check. A file link and a folder link that lead out are
// both refused, while a link that stays inside reveals its target.
TEST_F(ReportCommands, ALinkLeadingOutIsOutside) {
  touch(dir / "outside.csv");
  touch(reports() / "report.csv");
  std::error_code ec;
  fs::create_symlink(dir / "outside.csv", reports() / "link.csv", ec);
  // Where links cannot be created the test is skipped rather than failed.
  if (ec) GTEST_SKIP() << "symbolic links are not available here: " << ec.message();
  // The "up" link points at the temporary root, so "up/outside.csv" resolves outside the reports
  // folder.
  fs::create_directory_symlink(dir.path(), reports() / "up", ec);
  ASSERT_FALSE(ec) << ec.message();

  EXPECT_EQ(reveal_error(reports() / "link.csv"), not_a_report);
  EXPECT_EQ(reveal_error(reports() / "up" / "outside.csv"), not_a_report);
  // A link into the folder that stays inside is followed.
  fs::create_symlink(reports() / "report.csv", reports() / "inner.csv", ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(call("reveal_report", {{"path", util::path_text(reports() / "inner.csv")}}).ok);
  EXPECT_EQ(opener.revealed.back(), fs::canonical(reports() / "report.csv"));
}

TEST_F(ReportCommands, QuotesAndControlCharactersAreRefused) {
  touch(reports() / "report.csv");
  const std::string inside = util::path_text(reports() / "report.csv");
  // A quote at either end, a newline, a control byte in the name and an empty path are each
  // refused before the file is looked up.
  for (const std::string& path : {inside + "\"", "\"" + inside + "\"", inside + "\n",
                                  util::path_text(reports()) + "/\x01report.csv", std::string()}) {
    EXPECT_EQ(error("reveal_report", {{"path", path}}), not_a_report);
  }
#ifndef _WIN32
  // A file whose name holds a quote exists inside the folder and is still refused.
  touch(reports() / "a\"b.csv");
  EXPECT_EQ(reveal_error(reports() / "a\"b.csv"), not_a_report);
#endif
  // None of the refusals above may have reached the opener.
  EXPECT_TRUE(opener.revealed.empty());
}

TEST_F(ReportCommands, AFileManagerThatCannotStartIsReported) {
  touch(reports() / "report.csv");
  // The opener's failure is wrapped in the reveal error text.
  opener.failing = true;
  EXPECT_EQ(reveal_error(reports() / "report.csv"),
            "could not open the folder: could not start the file manager");
}

// lies_inside compares whole path components. A shared name prefix is not enough, a trailing slash
// on the folder changes nothing, and the folder itself does not count as inside.
TEST(LiesInside, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"/home/u/Documents/Ambertide/a.csv", "/home/u/Documents/Ambertide", true},
      {"/home/u/Documents/Ambertide/x/a.csv", "/home/u/Documents/Ambertide", true},
      {"/home/u/Documents/Ambertide/a.csv", "/home/u/Documents/Ambertide/", true},
      {"/home/u/Documents/Ambertide-old/a.csv", "/home/u/Documents/Ambertide", false},
      {"/home/u/Documents/AmbertideX", "/home/u/Documents/Ambertide", false},
      {"/home/u/Documents/Ambertide", "/home/u/Documents/Ambertide", false},
      {"/home/u/Documents", "/home/u/Documents/Ambertide", false},
      {"/other/a.csv", "/home/u/Documents/Ambertide", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

}  // namespace
}  // namespace ambertide::app
