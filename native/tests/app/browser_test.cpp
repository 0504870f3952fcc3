/*
 * Tests that open_in_browser passes only http and https addresses, in any letter case, to the
 * opener. Any refused text or failed open is reported as BROWSER_OPEN_FAILED. File paths holding
 * quotes or control characters are refused before anything is started.
 */
#include "app/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system_opener.h"
#include "support/recording_opener.h"

namespace ambertide::app {
namespace {

TEST(OpenInBrowser, HandsWebAddressesToTheOpener) {
  ambertide::test::RecordingOpener opener;
  EXPECT_TRUE(open_in_browser(opener, "https://ambertide.example/devices"));
  EXPECT_TRUE(open_in_browser(opener, "HTTP://127.0.0.1:8080/x"));
  EXPECT_EQ(opener.urls, (std::vector<std::string>{"https://ambertide.example/devices",
                                                   "HTTP://127.0.0.1:8080/x"}));
}

// Other schemes, file paths, flags and the malformed `https:/` all fail without the opener being
// called.
TEST(OpenInBrowser, OtherTextsNeverReachTheSystem) {
  ambertide::test::RecordingOpener opener;
  for (const char* url : {"", "file:///etc/passwd", "C:\\Windows\\system32\\calc.exe", "--help",
                          "javascript:alert(1)", "https:/x", "ftp://host/"}) {
    EXPECT_EQ(open_in_browser(opener, url).error(), "BROWSER_OPEN_FAILED") << url;
  }
  EXPECT_TRUE(opener.urls.empty());
}

TEST(OpenInBrowser, AFailedOpenIsReportedAsItsCode) {
  ambertide::test::RecordingOpener opener;
  opener.failing = true;
  EXPECT_EQ(open_in_browser(opener, "https://ambertide.example/").error(), "BROWSER_OPEN_FAILED");
}

// DEL (0x7f) counts as a control character alongside newline and tab, and blanks in a path are
// allowed.
TEST(RevealPath, QuotesAndControlCharactersAreRefused) {
  struct Case {
    const char* path;
    bool unsafe;
  };
  const Case cases[] = {
      {"/home/user/Documents/Ambertide/report.csv", false},
      {"C:\\Users\\a b\\Documents\\Ambertide\\r.csv", false},
      {"/tmp/a\"b.csv", true},
      {"/tmp/a\nb.csv", true},
      {"/tmp/a\tb.csv", true},
      {"/tmp/a\x7f.csv", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::unsafe_reveal_path(c.path), c.unsafe) << c.path;
  }
}

// Uses the real system opener; the error text shows the path check decided the answer, not a
// failed launch.
TEST(SystemOpener, RefusesAnUnsafePathBeforeStartingAnything) {
  auto opener = platform::make_system_opener();
  auto revealed = opener->reveal_file("/tmp/x\"; rm -rf ~; \".csv");
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error(), "the path holds a quote or a control character");
}

}  // namespace
}  // namespace ambertide::app
