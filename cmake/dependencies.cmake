# Third-party libraries, gathered behind one interface target.
add_library(ambertide_deps INTERFACE)
find_package(Threads REQUIRED)
target_link_libraries(ambertide_deps INTERFACE Threads::Threads)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_deps.cmake)
else()
  find_package(SQLite3 REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(CURL REQUIRED)
  target_link_libraries(ambertide_deps INTERFACE SQLite::SQLite3 OpenSSL::Crypto nlohmann_json::nlohmann_json
                        CURL::libcurl)
  # The tray: an AppIndicator with a GTK menu.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(AMBERTIDE_TRAY REQUIRED IMPORTED_TARGET gtk+-3.0 ayatana-appindicator3-0.1)
  target_link_libraries(ambertide_deps INTERFACE PkgConfig::AMBERTIDE_TRAY)
endif()
