# The real window under a virtual display, and a small program built on the
# window shell that the second-start test starts twice.
target_link_libraries(${target} PRIVATE ambertide_window_shell)
add_executable(ambertide_webview_probe ${dir}/programs/webview_probe.cpp)
target_link_libraries(ambertide_webview_probe PRIVATE ambertide_window_shell)
target_compile_options(ambertide_webview_probe PRIVATE ${AMBERTIDE_WARNINGS})
add_dependencies(${target} ambertide_webview_probe)
target_compile_definitions(${target} PRIVATE
  AMBERTIDE_WEBVIEW_PROBE="$<TARGET_FILE:ambertide_webview_probe>")
set(suite_launcher xvfb-run -a)
# GTK and WebKit keep caches for the process's life, which the leak checker
# would report; a software renderer avoids GPU drivers under the virtual display.
set(suite_environment "ASAN_OPTIONS=detect_leaks=0;LIBGL_ALWAYS_SOFTWARE=1;WEBKIT_DISABLE_COMPOSITING_MODE=1")
