// A board in memory and a counter that ends every wait at once, so the
// benchmarks time the cycle's own work.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "BoardLibrary.h"
#include "Counter.h"

namespace benchsupport {

// 8-channel layout; the count register reads `count`, data reads give
// changing words under range code 1.
class TMemoryBoard final : public board::TBoardLibrary {
 public:
  uint32_t count = 16;
  int32_t BRD_GetHighestBoardIndex() override { return 0; }
  uint32_t BRD_GetNameA(int64_t, uint32_t capacity, char* name, uint32_t* length) override {
    static constexpr char Name[] = "Memory board, 8 ch";
    *length = sizeof(Name) - 1;
    if (capacity < sizeof(Name)) {
      return 3;
    }
    std::copy(Name, Name + sizeof(Name), name);
    return 0;
  }
  uint32_t BRD_Reset(int64_t) override { return 0; }
  uint32_t ADC_SetDifferential(int64_t, int32_t) override { return 0; }
  uint32_t ADC_SetRate(int64_t, uint32_t, double) override { return 0; }
  uint32_t PIO_In32(int64_t, uint32_t offset) override {
    switch (offset) {
      case board::ConfigRegister:
        return 0x800;
      case board::FifoCountRegister:
        return count;
      default:
        return 0x00010000u | (next_++ * 997u & 0xFFFFu);
    }
  }
  uint32_t PIO_Out32(int64_t, uint32_t, uint32_t value) override {
    benchmark::DoNotOptimize(value);
    return 0;
  }

 private:
  uint32_t next_ = 0;
};

// Frequency 0: 0 ticks per microsecond, so every wait ends at its first check.
class TInstantCounter final : public acquisition::TCounter {
 public:
  int64_t Frequency() override { return 0; }
  int64_t Read() override { return ++now_; }

 private:
  int64_t now_ = 0;
};

}  // namespace benchsupport
