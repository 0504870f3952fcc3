// Where the window program's start-up failures go. On Windows it is a GUI
// program without a console of its own: its standard error reaches someone
// only when the process that started it redirected it or runs in a console.
#pragma once

#include <string_view>

namespace ambertide::platform {

// Gives standard error to the console of the parent process when it has one
// and standard error was not redirected. True when someone can read it.
bool connect_error_output();

// A failure that ends the start-up: one line on standard error and, on
// Windows, in the debugger's output and, when nobody reads standard error, in
// a message box.
void report_startup_failure(std::string_view text, bool error_output_read);

}  // namespace ambertide::platform
