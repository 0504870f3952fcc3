// Clicks a point of a shown top-level window, found by its title, through the
// X server as a user's mouse would (XTest): click_window TITLE X Y. Without a
// point it only answers whether such a window is shown (exit code 0).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static Window find_window(Display* display, const char* title) {
  Window root = 0, parent = 0, *children = NULL, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = NULL;
    XWindowAttributes attributes;
    if (!XFetchName(display, children[i], &name) || name == NULL) continue;
    if (strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
    XFree(name);
  }
  if (children != NULL) XFree(children);
  return found;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: click_window TITLE X Y\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "click_window: no X display\n");
    return 1;
  }
  const Window window = find_window(display, argv[1]);
  if (window == 0) {
    if (argc == 4) fprintf(stderr, "click_window: no shown window titled %s\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  if (argc == 2) {
    XCloseDisplay(display);
    return 0;
  }
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), atoi(argv[2]), atoi(argv[3]),
                        &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, 20);
  // Moved off the sidebar afterwards, so no hover effect stays drawn.
  XTestFakeMotionEvent(display, -1, x + 600, y + 400, 40);
  XSync(display, False);
  usleep(100000);
  XCloseDisplay(display);
  return 0;
}
