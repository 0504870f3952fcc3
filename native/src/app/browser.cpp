/*
 * Opens only http and https addresses, checked by a case-insensitive prefix match, and reports
 * every refusal or opener failure as the same error code.
 */
#include "app/browser.h"

#include <cctype>

namespace ambertide::app {

namespace {

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

util::Status open_in_browser(platform::Opener& opener, std::string_view url) {
  if (!starts_with_ascii_nocase(url, "https://") && !starts_with_ascii_nocase(url, "http://"))
    return util::fail("BROWSER_OPEN_FAILED");
  if (auto opened = opener.open_url(url); !opened) return util::fail("BROWSER_OPEN_FAILED");
  return {};
}

}  // namespace ambertide::app
