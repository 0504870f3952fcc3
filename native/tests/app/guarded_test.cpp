/*
 * Tests Guarded<T>. with runs a callback on the held value and returns its result wrapped; a void
 * callback gives a truthy result. An exception that escapes the callback is caught rather than
 * rethrown, and it poisons the slot for good. Every later call is then refused without running the
 * callback, and test::poison sets the same state directly.
 */
#include "app/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "poison.h"

namespace ambertide::app {
namespace {

TEST(Guarded, RunsTheHolderAndGivesItsResult) {
  Guarded<int> slot;
  EXPECT_EQ(slot.with([](int& v) { return v += 2; }), 2);
  EXPECT_TRUE(slot.with([](int& v) { v *= 5; }));
  EXPECT_EQ(slot.with([](int& v) { return v; }), 10);
  EXPECT_FALSE(slot.poisoned());
}

TEST(Guarded, AnEscapingFailurePoisonsForGoodAndNothingIsThrown) {
  Guarded<std::string> slot;
  auto failed = slot.with([](std::string& text) -> int {
    text = "half";
    throw std::logic_error("broken");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "internal state was poisoned");
  EXPECT_TRUE(slot.poisoned());

  bool ran = false;
  auto later = slot.with([&](std::string&) { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(later.error(), "internal state was poisoned");
}

TEST(Guarded, TheTestPoisonMarksTheSlot) {
  Guarded<int> slot;
  test::poison(slot);
  EXPECT_TRUE(slot.poisoned());
}

}  // namespace
}  // namespace ambertide::app
