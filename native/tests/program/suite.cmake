if(WIN32)
  # The built window program under Wine: the resources read back from the
  # executable, its subsystem, and its stop when the session ends.
  add_dependencies(${target} ambertide-ruveriduz ambertide-headless)
  target_compile_definitions(${target} PRIVATE
    AMBERTIDE_PROGRAM_EXE="$<TARGET_FILE:ambertide-ruveriduz>"
    AMBERTIDE_HEADLESS_EXE="$<TARGET_FILE:ambertide-headless>")
  target_link_libraries(${target} PRIVATE version)  # GetFileVersionInfoW
  return()
endif()

# The real window program under a virtual display, watched and driven from
# outside as a user would: its X windows are found, clicked and typed into
# through the X server (XTest), and screenshots are kept for a person to look at.
add_dependencies(${target} ambertide-ruveriduz)
target_compile_definitions(${target} PRIVATE
  AMBERTIDE_PROGRAM_EXE="$<TARGET_FILE:ambertide-ruveriduz>"
  AMBERTIDE_WINDOW_SCREENSHOTS_DIR="${CMAKE_BINARY_DIR}/window-screenshots")
find_package(PkgConfig REQUIRED)
pkg_check_modules(PROGRAM_TEST_X REQUIRED IMPORTED_TARGET x11 xtst gdk-pixbuf-2.0)
target_link_libraries(${target} PRIVATE PkgConfig::PROGRAM_TEST_X)
# A screen larger than the window, in true colour, so screenshots show it whole.
set(suite_launcher xvfb-run -a -s "-screen 0 1280x1024x24")
# The program is built with the sanitizers; GTK and WebKit keep caches for the
# process's life, which the leak checker would report as an exit failure.
set(suite_environment "ASAN_OPTIONS=detect_leaks=0;LIBGL_ALWAYS_SOFTWARE=1;WEBKIT_DISABLE_COMPOSITING_MODE=1")
