// The window and site commands: hiding to the tray, quitting, the web site's
// address and opening one of its pages.
#pragma once

#include <string>
#include <string_view>

#include "app/command_context.h"
#include "util/result.h"

namespace ambertide::app {

// Remembers that the tray was explained (from then on closing the window
// hides it), then hides the window. When the setting cannot be written the
// window stays.
util::Status hide_to_tray(CommandContext& context);

// Ends the event loop with exit code 0.
void quit_app(CommandContext& context);

std::string site_url(const CommandContext& context);

// True for a path of the site: after trimming blanks, it begins with "/" and
// holds no "//", backslash or colon, so no other host or scheme can be named.
bool is_site_path(std::string_view path);
// Opens the site's page in the browser. "that is not a Ambertide page" for a
// path is_site_path refuses, "BROWSER_OPEN_FAILED" when the browser fails.
util::Status open_site(CommandContext& context, std::string_view path);

}  // namespace ambertide::app
