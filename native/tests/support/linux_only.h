// Tests of the Linux stand-ins of the Windows services. Built for Windows, such
// a file holds only this one test, which reports the suite as skipped.
#pragma once

#include <gtest/gtest.h>

#define AMBERTIDE_SKIPPED_ON_WINDOWS(suite)                          \
  TEST(suite, NeedsLinux) {                                          \
    GTEST_SKIP() << "tests the Linux stand-ins of Windows services"; \
  }
