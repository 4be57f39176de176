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
#include "ChannelStats.h"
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

// One readout of a 16-channel board into the analog estimators: every
// channel's running mean, variance, extremes and drift window, and its
// coupling (with the previous channel, or with an aggressor when
// state.range(0) is 1). The readings vary as a noisy grounded input's would;
// items are samples, one channel's reading.
void BM_BoardAnalysis(benchmark::State& state) {
  constexpr uint32_t Channels = 16;
  acquisition::TAnalogOptions options;
  if (state.range(0) == 1) {
    options.aggressor = 0;
  }
  acquisition::TBoardAnalysis analysis(Channels, acquisition::ScaleOfRange(1), options);
  // 64 readouts of a few counts either side of 0, taken in turn.
  std::vector<std::vector<double>> readouts(64, std::vector<double>(Channels));
  uint32_t word = 0x00010003;
  for (auto& readout : readouts) {
    for (double& v : readout) {
      word = 0x00010000 | ((word + 7919) & 0x7);
      v = acquisition::SampleToVolts(word ^ 0xFFFC);  // counts -4 to 3
    }
  }
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(analysis.Add(readouts[next]));
    next = (next + 1) % readouts.size();
  }
  benchmark::DoNotOptimize(analysis.Measurements(1));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Channels);
}
BENCHMARK(BM_BoardAnalysis)->Arg(0)->Arg(1);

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
