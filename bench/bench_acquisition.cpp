// The cycle's own cost beyond its mandated waits, and the cost of one line.
//
// The cycle runs against an in-memory board (8-channel layout, correct count)
// and a counter whose frequency makes every wait end at once, so the figure
// is pure cycle work; the "floor_us" counter beside it is the time the 34
// waits of 30 us would add on a real counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "CycleWork.h"
#include "FakeBoard.h"
#include "InstantCounter.h"
#include "LineFormat.h"
#include "SampleDecoding.h"
#include "TestCycle.h"

namespace {

using support::TInstantCounter;

class TNullPanes final : public acquisition::TCyclePanes {
 public:
  size_t bytes = 0;
  void ClearSamples() override {}
  void AppendSample(const std::string& line) override { bytes += line.size(); }
  void AppendLog(const std::string& line) override { bytes += line.size(); }
};

void BM_CycleBeyondWaits(benchmark::State& state) {
  support::TFakeBoard board;
  board.count = static_cast<uint32_t>(state.range(0));
  TNullPanes panes;
  TInstantCounter counter;
  for (auto _ : state) {
    acquisition::RunTestCycle(board, 0, 1, panes, counter, U'.');
  }
  benchmark::DoNotOptimize(panes.bytes);
  state.counters["floor_us"] = bench::WaitsOfCycle(board.count) * acquisition::CycleWaitUs;
}
BENCHMARK(BM_CycleBeyondWaits)->Arg(16)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_SampleLine(benchmark::State& state) {
  uint32_t word = 0x00026AE5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(acquisition::SampleLine(3, word, U'.'));
    word = (word + 7919) & 0x7FFFF;
  }
}
BENCHMARK(BM_SampleLine);

void BM_SampleToVolts(benchmark::State& state) {
  uint32_t word = 0x00026AE5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(acquisition::SampleToVolts(word));
    word = (word + 7919) & 0x7FFFF;
  }
}
BENCHMARK(BM_SampleToVolts);

// The real waits on the monotonic clock: each MicroDelay(30) timed from
// outside on the same clock. Counters: shortest, median and longest wait, and
// the median overshoot past 30 us, all in microseconds.
void BM_MicroDelay(benchmark::State& state) {
  acquisition::TMonotonicCounter counter;
  const int64_t ticks = acquisition::TicksPerMicrosecond(counter.Frequency());
  std::vector<double> waits;
  for (auto _ : state) {
    const int64_t start = counter.Read();
    acquisition::MicroDelay(counter, acquisition::CycleWaitUs, ticks);
    waits.push_back(static_cast<double>(counter.Read() - start) / 1000.0);
  }
  std::sort(waits.begin(), waits.end());
  state.counters["min_us"] = waits.front();
  state.counters["median_us"] = waits[waits.size() / 2];
  state.counters["p99_us"] = waits[waits.size() * 99 / 100];
  state.counters["max_us"] = waits.back();
  state.counters["median_overshoot_us"] = waits[waits.size() / 2] - 30.0;
}
BENCHMARK(BM_MicroDelay)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
