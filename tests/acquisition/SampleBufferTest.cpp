// The cycle's 8192-entry buffer is allocated once per cycle and released on
// every way out. A replaced operator new[] counts live blocks of its size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "FakeBoard.h"
#include "InstantCounter.h"
#include "RecordingPanes.h"
#include "TestCycle.h"

namespace {

constexpr size_t BufferBytes = acquisition::SampleBufferEntries * sizeof(uint32_t);
int liveBuffers = 0;
int allocatedBuffers = 0;
void* buffers[4] = {};  // blocks of BufferBytes now live

void Forget(void* p) {
  for (void*& live : buffers) {
    if (p != nullptr && live == p) {
      live = nullptr;
      --liveBuffers;
    }
  }
}

}  // namespace

void* operator new[](size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  if (size == BufferBytes) {
    ++liveBuffers;
    ++allocatedBuffers;
    for (void*& live : buffers) {
      if (live == nullptr) {
        live = p;
        break;
      }
    }
  }
  return p;
}

void operator delete[](void* p) noexcept {
  Forget(p);
  std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
  Forget(p);
  std::free(p);
}

namespace {

TEST(SampleBuffer, ReleasedOnEveryPath) {
  struct TRow {
    uint32_t count;
    int throwAtCall;
  };
  // clang-format off
  const TRow rows[] = {
      {16, 0},    // correct count
      {0,  0},    // shortfall: beyond-depth readout
      {40, 0},    // excess
      {14, 1},    // failure at the first call
      {14, 25},   // failure inside the readout
  };
  // clang-format on
  for (const TRow& row : rows) {
    support::TFakeBoard board;
    support::TRecordingPanes panes;
    support::TInstantCounter counter;
    board.count = row.count;
    board.throwAtCall = row.throwAtCall;
    allocatedBuffers = 0;
    liveBuffers = 0;
    bool thrown = false;
    try {
      acquisition::RunTestCycle(board, 0, 1, panes, counter, U'.');
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, row.throwAtCall != 0) << row.count;
    EXPECT_EQ(allocatedBuffers, 1) << row.count;
    EXPECT_EQ(liveBuffers, 0) << row.count;
  }
}

}  // namespace
