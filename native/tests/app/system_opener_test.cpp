// The Linux opener starts xdg-open with an argument array. A stand-in xdg-open
// on PATH writes the arguments it received, so the test sees exactly what a
// real one would get, and that no shell interpreted them.
#include "support/linux_only.h"

#ifdef _WIN32
AMBERTIDE_SKIPPED_ON_WINDOWS(SystemOpenerLinux)
#else

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/system_opener.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace ambertide::platform {
namespace {

class SystemOpenerLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto script = dir / "xdg-open";
    {
      std::ofstream out(script);
      // One argument per line, written whole by a rename.
      out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
    }
    ::chmod(script.c_str(), 0700);
    env.set("PATH", util::path_text(dir.path()) + ":/usr/bin:/bin");
  }

  // The stand-in runs on its own; wait for its record.
  std::vector<std::string> received() {
    const auto file = dir / "xdg-open.args";
    test::eventually([&] { return std::filesystem::exists(file); });
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempDir dir;
  test::ScopedEnv env;
};

TEST_F(SystemOpenerLinux, TheUrlIsOneArgumentNoShellReadsIt) {
  const std::string url = "https://ambertide.example/x?a=1&b=$(touch pwned);`touch pwned`";
  ASSERT_TRUE(make_system_opener()->open_url(url));
  EXPECT_EQ(received(), (std::vector<std::string>{"1", url}));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(SystemOpenerLinux, RevealOpensTheContainingFolder) {
  const auto file = dir / "My Documents" / "report 1.csv";
  ASSERT_TRUE(make_system_opener()->reveal_file(file));
  EXPECT_EQ(received(), (std::vector<std::string>{"1", util::path_text(dir / "My Documents")}));
}

TEST_F(SystemOpenerLinux, WithoutXdgOpenTheBrowserFailsWithItsCode) {
  env.set("PATH", util::path_text(dir / "empty"));
  EXPECT_EQ(make_system_opener()->open_url("https://ambertide.example/").error(),
            "BROWSER_OPEN_FAILED");
}

}  // namespace
}  // namespace ambertide::platform

#endif  // _WIN32
