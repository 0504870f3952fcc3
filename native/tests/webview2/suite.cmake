# The web-view host against a stand-in WebView2Loader.dll, both built into a
# folder of their own: the host loads the loader from beside the program, and
# no other suite may find it there.
set(webview2_suite_dir ${CMAKE_CURRENT_BINARY_DIR}/webview2-suite)
add_library(ambertide_fake_webview2_loader SHARED ${dir}/programs/fake_webview2_loader.cpp)
set_target_properties(ambertide_fake_webview2_loader PROPERTIES
  OUTPUT_NAME WebView2Loader PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${webview2_suite_dir})
target_include_directories(ambertide_fake_webview2_loader PRIVATE
  ${PROJECT_SOURCE_DIR}/native/src ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(ambertide_fake_webview2_loader PRIVATE ${AMBERTIDE_WARNINGS})
target_link_options(ambertide_fake_webview2_loader PRIVATE -static)
target_link_libraries(ambertide_fake_webview2_loader PRIVATE ole32 user32)
set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${webview2_suite_dir})
target_link_libraries(${target} PRIVATE ambertide_window_shell)
add_dependencies(${target} ambertide_fake_webview2_loader)
