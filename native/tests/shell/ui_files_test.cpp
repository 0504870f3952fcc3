// How both web views map a request URI to one of the program's own files.
#include "platform/ui_files.h"

#include <gtest/gtest.h>

#include <string>

namespace ambertide::platform {
namespace {

// Only the presence of these bytes matters; no test here reads them.
constexpr std::uint8_t page_bytes[] = {'<', 'p', '>'};
constexpr std::uint8_t script_bytes[] = {'1', ';'};

// Builds a fresh pair on each call, with index.html at 0 and main.js at 1; a bare slash is
// expected to find index.html.
std::vector<UiFile> files() {
  return {{"index.html", page_bytes}, {"main.js", script_bytes}};
}

TEST(UiFiles, RequestsUnderTheOwnOriginFindTheirFileWhateverTheirQueryOrFragment) {
  const auto all = files();
  constexpr std::string_view origin = "https://ambertide.localhost";
  // A null expected marks a URI that must find no file.
  const struct {
    std::string_view uri;
    const char* expected;  // the file's path, or none
  } cases[] = {
      {"https://ambertide.localhost/index.html", "index.html"},
      {"https://ambertide.localhost/", "index.html"},
      {"https://ambertide.localhost/main.js?v=3", "main.js"},
      {"https://ambertide.localhost/main.js#top", "main.js"},
      {"https://ambertide.localhost/index.html?view=signals#list", "index.html"},
      {"https://ambertide.localhost/?x=1", "index.html"},
      {"https://ambertide.localhost/styles.css", nullptr},
      {"https://ambertide.localhost/main.js/", nullptr},
      {"https://ambertide.localhost", nullptr},
      {"https://ambertide.localhost.evil.example/main.js", nullptr},
      {"https://ambertide.localhost:8080/main.js", nullptr},
      {"http://ambertide.localhost/main.js", nullptr},
      {"ambertide://localhost/main.js", nullptr},
  };
  // An accepted URI is the origin followed by a slash; a longer host, a port, another scheme, a
  // missing path or a slash after a file name all find nothing, while a query or fragment is
  // ignored.
  for (const auto& c : cases) {
    const UiFile* file = find_own_ui_file(all, origin, c.uri);
    if (c.expected == nullptr) {
      EXPECT_EQ(file, nullptr) << c.uri;
    } else {
      ASSERT_NE(file, nullptr) << c.uri;
      EXPECT_EQ(file->path, c.expected) << c.uri;
    }
  }
}

TEST(UiFiles, EveryServedFileCarriesItsTypeThePolicyAndNoSniffing) {
  const auto all = files();
  // all[1] is main.js, so its type is JavaScript; the three headers come in a fixed order: type,
  // then policy, then nosniff.
  const auto headers = ui_file_headers(all[1], content_security_policy);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0].name, "Content-Type");
  EXPECT_EQ(headers[0].value, "text/javascript; charset=utf-8");
  EXPECT_EQ(headers[1].name, "Content-Security-Policy");
  EXPECT_EQ(headers[1].value, content_security_policy);
  EXPECT_EQ(headers[2].name, "X-Content-Type-Options");
  EXPECT_EQ(headers[2].value, "nosniff");
}

}  // namespace
}  // namespace ambertide::platform
