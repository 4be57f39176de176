// The simulated libtarnix.so in a program that forks while other threads
// call it.
#include <gtest/gtest.h>

#include "ForkWhileBusy.h"

namespace {

// Before the other: this process must not have called the library yet.
TEST(SimulatedLibrary, AChildForkedDuringTheFirstCallCanCallIt) {
  if (!support::ForksDuringAllocationSafely) {
    GTEST_SKIP() << "the sanitizer's allocator is not safe to fork during an allocation";
  }
  EXPECT_EQ(support::RoundsForkedAtTheFirstCall(1000, 0x00000801), 1000);
}

TEST(SimulatedLibrary, AChildForkedWhileOtherThreadsCallItCanCallItToo) {
  EXPECT_EQ(support::ChildrenThatCalledAfterAFork(20, 3, 0x00000801), 20);
}

}  // namespace
