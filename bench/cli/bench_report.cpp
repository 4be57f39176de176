// The report's once-a-minute rewrite of a rack: what rendering the page
// costs, and what the run thread now pays instead (a snapshot of the
// report's state and of the run record, handed to the writer's thread).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "HtmlReport.h"
#include "RunRecord.h"

namespace {

constexpr size_t Boards = 64;
constexpr int CyclesPerBoard = 600;  // a minute at 100 ms

struct TRack {
  cli::THtmlReport report{Boards};
  cli::TRunRecord run;

  TRack() {
    run.boards.resize(Boards);
    std::vector<uint32_t> words(16);
    for (size_t b = 0; b < Boards; ++b) {
      run.boards[b].index = static_cast<int32_t>(b);
      run.boards[b].name = "Simulated board " + std::to_string(b);
      run.boards[b].cycles = CyclesPerBoard;
      const size_t channels = b % 2 == 0 ? 16 : 8;
      for (int c = 0; c < CyclesPerBoard; ++c) {
        for (size_t w = 0; w < channels; ++w) {
          words[w] = 0x10000u + static_cast<uint32_t>((c * 37 + w * 1000) % 0xFFFF);
        }
        report.AddCycle(b, 0.1 * c, static_cast<uint32_t>(channels),
                        static_cast<uint32_t>(channels), {words.data(), channels});
      }
    }
    run.startUtc = "2026-12-17T08:00:00.000Z";
  }
};

void BM_RenderRackReport(benchmark::State& state) {
  const TRack rack;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = rack.report.Render(rack.run);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderRackReport)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SnapshotRackReport(benchmark::State& state) {
  const TRack rack;
  for (auto _ : state) {
    cli::THtmlReport copy(rack.report);
    cli::TRunRecord run = rack.run;
    benchmark::DoNotOptimize(&copy);
    benchmark::DoNotOptimize(run.boards.data());
  }
}
BENCHMARK(BM_SnapshotRackReport)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
