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
endif()
