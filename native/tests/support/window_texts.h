// What a screen reader finds in a window: the texts of its child windows.
#pragma once

#include <windows.h>

#include <string>

namespace ambertide::test {

// One line per child window, in their order; the texts are taken as ASCII.
std::string child_window_texts(HWND window);

}  // namespace ambertide::test
