// The real problem and display snapshots of the computer the tests run on
// (Wine in CI): they must succeed and compare equal with themselves.
#include <gtest/gtest.h>

#include "observe/device_status.h"
#include "observe/display_observation.h"
#include "observe/problem_codes.h"

namespace ambertide::observe {
namespace {

TEST(SystemStatusAndDisplays, ProblemSnapshotSucceeds) {
  auto tree = platform::make_system_device_tree();
  const auto snapshot = problem_device_snapshot(*tree, "user-1");
  ASSERT_TRUE(snapshot) << snapshot.error();
  for (const auto& [hash, device] : *snapshot) {
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_TRUE(problem_code_text(device.code)) << device.code;
    EXPECT_TRUE(device.identity || !device.name) << hash;
  }
  const auto index = discovery::new_association_index("user-1");
  EXPECT_TRUE(diff_device_status(*snapshot, *snapshot, index, 0).empty());
}

TEST(SystemStatusAndDisplays, DisplaySnapshotSucceeds) {
  auto config = platform::make_system_display_config();
  const auto snapshot = observed_display_snapshot(*config, "user-1");
  ASSERT_TRUE(snapshot) << snapshot.error();
  for (const auto& display : *snapshot) EXPECT_EQ(display.hash.size(), 64u);
  const auto index = discovery::new_association_index("user-1");
  EXPECT_TRUE(diff_display_snapshots(*snapshot, *snapshot, index, 0).empty());
}

}  // namespace
}  // namespace ambertide::observe
