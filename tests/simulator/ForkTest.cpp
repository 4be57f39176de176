// The simulated libtarnix.so in a program that forks while other threads
// call it.
#include <gtest/gtest.h>

#include "ForkWhileBusy.h"

namespace {

TEST(SimulatedLibrary, AChildForkedWhileOtherThreadsCallItCanCallItToo) {
  EXPECT_EQ(support::ChildrenThatCalledAfterAFork(20, 3, 0x00000801), 20);
}

}  // namespace
