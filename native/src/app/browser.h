// Opening a web page in the user's browser.
#pragma once

#include <string_view>

#include "platform/opener.h"
#include "util/result.h"

namespace ambertide::app {

// Only http and https addresses are handed on, so no text can make the
// system open a local file or program. "BROWSER_OPEN_FAILED" on any failure.
util::Status open_in_browser(platform::Opener& opener, std::string_view url);

}  // namespace ambertide::app
