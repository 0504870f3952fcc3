/*
 * Implements XSession over one Xlib display connection, opened in the constructor and shared by
 * every method. rect turns a window's origin into root coordinates; click and capture add their
 * window-relative offsets to that. Closing goes through a WM_DELETE_WINDOW client message and
 * input through XTest fake events, each flushed at once so the server has it before the test's
 * next poll. capture reads pixels off the root window, save_png repacks them as RGB for
 * gdk-pixbuf, and poll_until is a plain 100 ms sleep loop.
 */
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <thread>
#include <unordered_set>

#include "x_session.h"

namespace ambertide::test {

std::size_t Capture::colour_count() const {
  // Counts distinct pixel values through a hash set; pixels {1, 1, 2} give 2.
  return std::unordered_set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

namespace {

// A window may go away between finding it and looking at it; Xlib's default
// handler would end the test process on that error.
int ignore_x_error(Display*, XErrorEvent*) {
  // Xlib ignores the handler's return value, so a failed request shows only as the failing call's
  // result, which callers check.
  return 0;
}

}  // namespace

XSession::XSession() : display_(XOpenDisplay(nullptr)) {
  // Xlib's error handler is process-wide, and it is installed even when no display was opened.
  XSetErrorHandler(ignore_x_error);
}

XSession::~XSession() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::optional<Window> XSession::find_window(const std::string& title, bool viewable_only) {
  if (display_ == nullptr) return std::nullopt;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Only the root's direct children are searched, so a window counts only while it is itself a
  // child of root.
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<Window> found;
  // The first match in XQueryTree's bottom-to-top stacking order wins when titles repeat.
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    // Windows without a name are skipped. The fetched name is freed straight after the comparison.
    if (XFetchName(display_, children[i], &name) == 0 || name == nullptr) continue;
    const bool same = title == name;
    XFree(name);
    if (!same) continue;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
    // An unmapped match under viewable_only does not end the loop, so a later mapped window with
    // the same title can still be found.
    if (!viewable_only || attributes.map_state == IsViewable) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<WindowRect> XSession::rect(Window window) {
  XWindowAttributes attributes{};
  if (display_ == nullptr || XGetWindowAttributes(display_, window, &attributes) == 0) {
    return std::nullopt;
  }
  int x = 0;
  int y = 0;
  Window child = 0;
  // Translating the window's (0, 0) into root coordinates gives its place on the screen. Width and
  // height come from the attributes.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return WindowRect{x, y, attributes.width, attributes.height};
}

void XSession::request_close(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // WM_DELETE_WINDOW inside WM_PROTOCOLS is the close request a window manager sends. With an
  // empty event mask it goes to the window's owner.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void XSession::focus(Window window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XFlush(display_);
}

void XSession::click(Window window, int x, int y) {
  const auto where = rect(window);
  if (!where) return;
  // Screen -1 means the current screen, and coordinates are absolute, so the window's position is
  // added. Button 1 is the left button.
  XTestFakeMotionEvent(display_, -1, where->x + x, where->y + y, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XFlush(display_);
}

void XSession::press_key(const std::string& key_name) {
  // An unknown key name yields keycode 0.
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key_name.c_str()));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

std::optional<Capture> XSession::capture(Window window, const WindowRect& area) {
  const auto where = rect(window);
  if (!where) return std::nullopt;
  // From the root window: what the screen shows, whatever the window's children.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), where->x + area.x,
                            where->y + area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  // A rectangle reaching past the screen makes XGetImage fail; the error handler swallows the
  // error and null comes back.
  if (image == nullptr) return std::nullopt;
  Capture capture{area.width, area.height, {}};
  capture.pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // Only the low 24 bits are kept, read as 0xRRGGBB.
      capture.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return capture;
}

bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // done is checked before the deadline, so it runs at least once even with a zero limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool save_png(const Capture& capture, const std::filesystem::path& file) {
  std::vector<guchar> rgb;
  rgb.reserve(capture.pixels.size() * 3);
  for (const auto pixel : capture.pixels) {
    // Each shift-and-cast keeps one byte: 0x123456 becomes 0x12, 0x34, 0x56.
    rgb.push_back(static_cast<guchar>(pixel >> 16));
    rgb.push_back(static_cast<guchar>(pixel >> 8));
    rgb.push_back(static_cast<guchar>(pixel));
  }
  // With no destroy function the pixbuf borrows rgb, which lives until after the unref. A row
  // stride of width * 3 means rows are tightly packed.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, capture.width,
                               capture.height, capture.width * 3, nullptr, nullptr);
  if (pixbuf == nullptr) return false;
  std::error_code error;
  // A directory error is ignored here and then shows up as the save returning false.
  std::filesystem::create_directories(file.parent_path(), error);
  GError* failure = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &failure, nullptr) != FALSE;
  if (failure != nullptr) g_error_free(failure);
  g_object_unref(pixbuf);
  return saved;
}

}  // namespace ambertide::test
