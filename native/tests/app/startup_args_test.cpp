/*
 * Checks that has_minimized_flag is true only when some element of the argument list is exactly
 * "--minimized", at any position including the first. Case changes, an attached value, whitespace,
 * a single dash and an empty list all give false.
 */
#include "app/startup_args.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambertide::app {
namespace {

TEST(StartupArgs, OnlyTheExactMinimizedArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool minimized;
  };
  const Case cases[] = {
      {{"ambertide.exe"}, false},
      {{"ambertide.exe", "--minimized"}, true},
      {{"--minimized"}, true},  // even as the program path
      {{"ambertide.exe", "x", "--minimized"}, true},
      {{"ambertide.exe", "--Minimized"}, false},
      {{"ambertide.exe", "--minimized=1"}, false},
      {{"ambertide.exe", " --minimized"}, false},
      {{"ambertide.exe", "-minimized"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // PrintToString names the whole argument list of a failing case, because the loop alone would
    // report only true against false.
    EXPECT_EQ(has_minimized_flag(c.args), c.minimized) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace ambertide::app
