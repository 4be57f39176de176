// What one simulated call costs, through the exported C functions, so that a
// cycle's time stays dominated by its 30 us waits. Run without
// TARNIX_SIM_TRACE for the figure users get; with it to see the trace's cost.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tarnix.h"

namespace {

constexpr int64_t Board = 0;
constexpr uint32_t Command = 0x00031080;  // channel 1 under range code 1

void BM_CountRead(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(PIO_In32(Board, 0x28));
  }
}

// A command and the read of the word it pushed: one conversion each.
void BM_CommandAndDataRead(benchmark::State& state) {
  PIO_Out32(Board, 0x00, 0x40);
  for (auto _ : state) {
    PIO_Out32(Board, 0x38, Command);
    benchmark::DoNotOptimize(PIO_In32(Board, 0x30));
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_Name(benchmark::State& state) {
  char name[260];
  for (auto _ : state) {
    uint32_t length = sizeof name;
    benchmark::DoNotOptimize(BRD_GetNameA(Board, sizeof name, name, &length));
  }
}

// The board's part of one whole cycle: 35 calls without the waits.
void BM_CycleCalls(benchmark::State& state) {
  for (auto _ : state) {
    const uint32_t config = PIO_In32(Board, 0x38);
    PIO_Out32(Board, 0x00, 0x40);
    for (uint32_t reg : {0x38u, 0x3Cu}) {
      for (uint32_t ch = 0; ch < 8; ++ch) {
        PIO_Out32(Board, reg, ((config | 0x30000) & ~0x73A0u) | (ch << 12) | (1 << 7));
      }
    }
    const uint32_t count = PIO_In32(Board, 0x28);
    for (uint32_t i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(PIO_In32(Board, 0x30));
    }
  }
  state.SetItemsProcessed(35 * state.iterations());
}

BENCHMARK(BM_CountRead)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_CommandAndDataRead)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Name)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_CycleCalls)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
