# The window shell of the platform and the web UI's files built into the program.

# src/*.html|js|css become bytes in a generated source, rebuilt when they change.
file(GLOB_RECURSE ambertide_ui_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.html ${PROJECT_SOURCE_DIR}/src/*.js ${PROJECT_SOURCE_DIR}/src/*.css)
set(ambertide_ui_generated ${AMBERTIDE_GENERATED_DIR}/embedded_ui_files.cpp)
add_custom_command(
  OUTPUT ${ambertide_ui_generated}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${PROJECT_SOURCE_DIR}/src -DOUTPUT=${ambertide_ui_generated}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${ambertide_ui_sources} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
  COMMENT "Embedding the web UI files")
add_library(ambertide_ui_files STATIC ${ambertide_ui_generated})
target_link_libraries(ambertide_ui_files PUBLIC ambertide_core)

if(WIN32)
  # The web view's loader (WebView2Loader.dll) is loaded at run time from the
  # program's folder; the build needs no WebView2 SDK.
  file(GLOB window_shell_sources CONFIGURE_DEPENDS ${ambertide_src}/platform/win32/shell/*.cpp
       ${ambertide_src}/platform/win32/webview2/*.cpp)
  add_library(ambertide_window_shell STATIC ${window_shell_sources})
  target_link_libraries(ambertide_window_shell PUBLIC ambertide_core)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  file(GLOB window_shell_sources CONFIGURE_DEPENDS ${ambertide_src}/platform/linux/gtk/*.cpp)
  add_library(ambertide_window_shell STATIC ${window_shell_sources})
  target_link_libraries(ambertide_window_shell PUBLIC ambertide_core PkgConfig::WEBKITGTK)
endif()
target_compile_options(ambertide_window_shell PRIVATE ${AMBERTIDE_WARNINGS})
