// The test's own connection to the X server the program shows its window on:
// finds top-level windows by title, reads what the server shows, and sends the
// input a user would (XTest), so the program is observed only from outside.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ambertide::test {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Pixels as 0xRRGGBB, row by row.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const Capture&) const = default;
  // How many different colours it holds (a blank page has one or two).
  std::size_t colour_count() const;
};

class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool connected() const { return display_ != nullptr; }

  // A top-level window with this title; `viewable_only` skips unmapped ones.
  std::optional<Window> find_window(const std::string& title, bool viewable_only);
  // Where the window is on the screen.
  std::optional<WindowRect> rect(Window window);

  // The close button as the window manager would press it.
  void request_close(Window window);
  void focus(Window window);
  // A left click at a point relative to the window.
  void click(Window window, int x, int y);
  // Presses and releases a key, e.g. "Tab" or "Return".
  void press_key(const std::string& key_name);

  // What the screen shows of `area` (relative to the window).
  std::optional<Capture> capture(Window window, const WindowRect& area);

 private:
  Display* display_ = nullptr;
};

// Polls until the condition holds; false when the time is up.
bool poll_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(90));

// Writes the capture as a PNG file; false when it cannot.
bool save_png(const Capture& capture, const std::filesystem::path& file);

}  // namespace ambertide::test
