// The headless host as end-to-end tests meet it: a process driven over its pipes.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace ambertide {
namespace {

class HeadlessProcess : public ::testing::Test {
 protected:
  test::TempDir home;
  test::ChildProcess host{AMBERTIDE_HEADLESS_EXE,
                          {},
                          {{"AMBERTIDE_SITE_URL", "http://127.0.0.1:9/site"},
                           {"AMBERTIDE_BACKEND_URL", "http://127.0.0.1:9/backend"},
                           {"APPDATA", (home / "appdata").string()},
                           {"USERPROFILE", (home / "profile").string()},
                           {"HOME", home.path().string()}}};

  std::string ask(const std::string& line) {
    EXPECT_TRUE(host.write_line(line));
    return host.read_line().value_or("<no answer>");
  }
};

TEST_F(HeadlessProcess, SpeaksTheProtocolAndEndsCleanlyAtEndOfInput) {
  ASSERT_TRUE(host.started());
  EXPECT_EQ(ask(R"({"id":1,"cmd":"site_url","args":{}})"),
            R"({"id":1,"ok":"http://127.0.0.1:9/site"})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"no_such_command","args":{}})"),
            R"({"id":2,"err":"Command no_such_command not found"})");
  EXPECT_EQ(ask(R"({"id":3,"cmd":"open_site","args":{"path":"/devices"}})"),
            R"({"event":"opened","payload":"http://127.0.0.1:9/site/devices"})");
  EXPECT_EQ(host.read_line(), R"({"id":3,"ok":null})");
  EXPECT_EQ(ask(R"({"window":"close"})"), R"({"event":"close-requested","payload":null})");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
  EXPECT_EQ(host.read_rest(), "");
}

TEST_F(HeadlessProcess, QuitEndsWithZeroWhileInputIsStillOpen) {
  ASSERT_TRUE(host.started());
  EXPECT_EQ(ask(R"({"id":"q","cmd":"quit_app"})"), R"({"id":"q","ok":null})");
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace ambertide
