# GoogleTest and GoogleMock built from the distribution's sources with the cross
# compiler. Their CMake project defines the same GTest::gtest, GTest::gmock and
# GTest::gtest_main targets that find_package(GTest) gives on Linux.
set(AMBERTIDE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${AMBERTIDE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${AMBERTIDE_GTEST_SOURCE_DIR}")
endif()

set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # GoogleTest uses Win32 threads on mingw
add_subdirectory(${AMBERTIDE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

foreach(target GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "GoogleTest from ${AMBERTIDE_GTEST_SOURCE_DIR} did not define ${target}")
  endif()
endforeach()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "wine not found: the Windows test executables build but ctest cannot run them")
endif()
