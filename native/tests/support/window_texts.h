// Windows as a test finds them: its own main window, and what a screen reader
// finds in it (the texts of its child windows).
#pragma once

#include <windows.h>

#include <string>

namespace ambertide::test {

// The program's main window owned by `process`, or this process's own.
// Suites run side by side under one Wine desktop, so a search by class alone
// may find another suite's window.
HWND main_window_of(DWORD process);
HWND own_main_window();

// One line per child window, in their order; the texts are taken as ASCII.
std::string child_window_texts(HWND window);

}  // namespace ambertide::test
