# Windows dependencies of ambertide_deps: SQLite built from the pinned
# amalgamation, header-only libraries through an include folder of links, and
# the Windows system libraries.

# Windows system libraries the program links. Adding one is adding its name here.
set(AMBERTIDE_WIN32_SYSTEM_LIBS
  bcrypt    # SHA-256 and random bytes
  advapi32  # registry values (a monitor's EDID)
  crypt32   # DPAPI: the protected session file
  gdi32     # the font of the window's notice when the web view cannot start
  iphlpapi  # network adapter notifications and rows
  mswsock   # asio's thread pools (the task runtime) link its completion-port helpers
  ole32     # COM around ShellExecuteW and the web view
  setupapi  # device tree: present nodes, properties, monitors' registry keys
  shell32   # ShellExecuteW (the browser) and Shell_NotifyIconW (the tray icon)
  shlwapi   # SHCreateMemStream: the UI files handed to the web view
  user32    # display configuration and the hidden observation window
  wevtapi   # System event-log queries
  winhttp   # HTTPS requests to the backend
  ws2_32    # sockets: the sign-in listener and asio's thread pools
)

# --- SQLite ----------------------------------------------------------------
# The script fetches the amalgamation once into third_party/cache/ and checks it
# against the committed checksums on every configure.
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-sqlite-amalgamation
  OUTPUT_VARIABLE AMBERTIDE_SQLITE_DIR
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _sqlite_fetch_result)
if(NOT _sqlite_fetch_result EQUAL 0 OR NOT EXISTS "${AMBERTIDE_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "could not fetch or verify the SQLite amalgamation (scripts/fetch-sqlite-amalgamation)")
endif()

add_library(ambertide_sqlite3 STATIC ${AMBERTIDE_SQLITE_DIR}/sqlite3.c)
target_include_directories(ambertide_sqlite3 SYSTEM PUBLIC ${AMBERTIDE_SQLITE_DIR})
target_compile_definitions(ambertide_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1              # connections opt out with SQLITE_OPEN_NOMUTEX
  SQLITE_DQS=0                     # double quotes are identifiers, never strings
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_LIKE_DOESNT_MATCH_BLOBS
  SQLITE_ENABLE_MATH_FUNCTIONS     # as in the Linux distribution's build
)
# Third-party code: built optimised and quiet, never under our -Werror.
target_compile_options(ambertide_sqlite3 PRIVATE -O2 -w)
set_target_properties(ambertide_sqlite3 PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)

# --- Header-only libraries -------------------------------------------------
# An include folder holding only links to the host's nlohmann and asio headers:
# -I/usr/include would pull the host's C library headers into the cross build.
set(AMBERTIDE_MINGW_INCLUDE_DIR ${CMAKE_BINARY_DIR}/mingw-include)
file(MAKE_DIRECTORY ${AMBERTIDE_MINGW_INCLUDE_DIR})
foreach(entry nlohmann asio asio.hpp)
  if(EXISTS /usr/include/${entry} AND NOT EXISTS ${AMBERTIDE_MINGW_INCLUDE_DIR}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${AMBERTIDE_MINGW_INCLUDE_DIR}/${entry} SYMBOLIC)
  endif()
endforeach()
if(NOT EXISTS ${AMBERTIDE_MINGW_INCLUDE_DIR}/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp not found under /usr/include (nlohmann-json3-dev)")
endif()

# --- Everything together ---------------------------------------------------
target_include_directories(ambertide_deps SYSTEM INTERFACE ${AMBERTIDE_MINGW_INCLUDE_DIR})
target_compile_definitions(ambertide_deps INTERFACE
  _WIN32_WINNT=0x0A00 WINVER=0x0A00  # Windows 10 APIs
  NOMINMAX)                          # keep std::min/std::max usable after <windows.h>
target_link_libraries(ambertide_deps INTERFACE ambertide_sqlite3 ${AMBERTIDE_WIN32_SYSTEM_LIBS})
