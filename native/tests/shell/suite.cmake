# The headless host is driven as a process over its pipes.
add_dependencies(${target} ambertide-headless)
target_compile_definitions(${target} PRIVATE
  AMBERTIDE_HEADLESS_EXE="$<TARGET_FILE:ambertide-headless>")
if(WIN32)
  # The Win32 window under Wine (scripts/test-windows gives Wine a virtual display).
  target_link_libraries(${target} PRIVATE ambertide_window_shell)
endif()
