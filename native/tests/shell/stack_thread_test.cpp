/*
 * Checks that run_on_thread_with_stack runs a body on a thread with the given stack size and hands
 * back its outcome in two layers: the outer result says the thread ran, and the inner status holds
 * the body's own failure or the message of an exception it threw.
 */
#include "platform/stack_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ambertide::platform {
namespace {

// Deep enough to overflow a small default stack, fine in 8 MiB.
int deep(int depth) {
  // Volatile keeps each 1 KiB frame in use, so 2000 levels need about 2 MiB of stack.
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deep(depth - 1) + 1;
}

TEST(StackThread, RunsTheBodyAndHandsBackItsResult) {
  int depth = 0;
  // deep(0) returns 0 and each level adds one, so depth ends at 2000.
  const auto ran = run_on_thread_with_stack(8 * 1024 * 1024, [&]() -> util::Status {
    depth = deep(2000);
    return {};
  });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(*ran);
  EXPECT_EQ(depth, 2000);

  const auto failed = run_on_thread_with_stack(
      1 << 20, []() -> util::Status { return util::fail("context broke"); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error(), "context broke");

  const auto thrown = run_on_thread_with_stack(
      1 << 20, []() -> util::Status { throw std::runtime_error("thrown"); });
  ASSERT_TRUE(thrown);
  EXPECT_EQ(thrown->error(), "thrown");
}

}  // namespace
}  // namespace ambertide::platform
