// Telling Wine from Windows in tests that need what only one of them has.
#pragma once

namespace ambertide::test {

bool running_under_wine();

// Wine creates no window, hidden or not, without an X display (run the suite
// under xvfb-run); real Windows always has a desktop.
bool wine_without_display();

}  // namespace ambertide::test
