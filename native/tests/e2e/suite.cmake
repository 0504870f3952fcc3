# The headless host is driven as a process over its pipes, against a fake
# backend on 127.0.0.1.
add_dependencies(${target} ambertide-headless)
target_compile_definitions(${target} PRIVATE
  AMBERTIDE_HEADLESS_EXE="$<TARGET_FILE:ambertide-headless>")
