# Cross toolchain: Windows x86-64 with mingw-w64 (posix threads), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(AMBERTIDE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${AMBERTIDE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AMBERTIDE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AMBERTIDE_MINGW_TRIPLE}-windres)

# Look for headers, libraries and packages only in the mingw sysroot, so that
# nothing from the host's /usr/include or /usr/lib leaks into the build.
set(CMAKE_FIND_ROOT_PATH /usr/${AMBERTIDE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libgcc, libstdc++, winpthread) goes into each
# executable, so the .exe files run under Wine or on a bare Windows without
# shipping DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tests run through Wine with a prefix of their own inside the build folder;
# mono and gecko are switched off so that creating the prefix never asks, and
# the menu builder so that Wine writes no desktop entries into the home folder.
find_program(AMBERTIDE_WINE wine)
if(AMBERTIDE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env
      WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
      WINEARCH=win64
      WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="
      ${AMBERTIDE_WINE})
endif()
