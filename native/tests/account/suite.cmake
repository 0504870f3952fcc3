# A small program that seals texts with the Linux secret store, so that
# several processes race the test's own threads for the key file.
if(NOT WIN32)
  add_executable(ambertide_seal_helper ${dir}/programs/seal_helper.cpp)
  target_link_libraries(ambertide_seal_helper PRIVATE ambertide_core)
  target_compile_options(ambertide_seal_helper PRIVATE ${AMBERTIDE_WARNINGS})
  add_dependencies(${target} ambertide_seal_helper)
  target_compile_definitions(${target} PRIVATE
    AMBERTIDE_SEAL_HELPER="$<TARGET_FILE:ambertide_seal_helper>")
endif()
