// One board's cycle inside a multi-board run of the check, through the
// simulated libtarnix.so with the real counter (every wait of the cycle
// really waits), and how many boards fit in a 100 ms interval. The
// simulator's board set comes from a scenario written here: `boards N`.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Counter.h"
#include "InstantCounter.h"

namespace {

// The simulator's largest board set.
constexpr int32_t SimulatedBoards = 64;

class TNullOutput final : public cli::TOutput {
 public:
  void RunStarted(const cli::TRunRecord&) override {}
  void Line(const std::string&) override {}
  void CycleDone(const cli::TRunRecord&, const cli::TCycleReport&, int64_t) override {}
  void Waiting(const cli::TRunRecord&, int64_t) override {}
};

std::vector<int32_t> FirstBoards(int64_t count) {
  std::vector<int32_t> boards;
  for (int32_t b = 0; b < count; ++b) {
    boards.push_back(b);
  }
  return boards;
}

// Rounds back to back (interval 0): the time of one board's cycle, with the
// run's bookkeeping (record, word recorder, prefixes) around it.
void BM_BoardCycleInMultiBoardRun(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  TNullOutput output;
  const std::vector<int32_t> boards = FirstBoards(state.range(0));
  constexpr int64_t Rounds = 20;
  const cli::TOptions options{.cycles = Rounds, .intervalMs = 0, .timestamps = true};
  for (auto _ : state) {
    cli::TRunRecord run;
    cli::RunCheck(run, library, counter, clock, options, boards, U'.', output,
                  [] { return cli::TStop::None; });
    benchmark::DoNotOptimize(run.boards.back().cycles);
  }
  state.SetItemsProcessed(state.iterations() * Rounds * state.range(0));
  state.counters["us_per_board_cycle"] =
      benchmark::Counter(static_cast<double>(state.iterations() * Rounds * state.range(0)) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BoardCycleInMultiBoardRun)
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Arg(SimulatedBoards)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The data checks' share of a board's cycle: in each iteration the same
// rounds once with the checks and once without, alternating which goes
// first, each timed by the thread's CPU clock, so that both see the same
// machine. Arg 0: the real counter, every wait of the cycle really waits
// (the cycle as it runs); arg 1: an instant counter, the cycle's own work
// alone, where the checks weigh most.
void BM_DataChecksCpuPerBoardCycle(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter real;
  support::TInstantCounter instant;
  acquisition::TCounter& counter =
      state.range(0) == 0 ? static_cast<acquisition::TCounter&>(real) : instant;
  cli::TMonotonicClock clock;
  TNullOutput output;
  const std::vector<int32_t> boards = FirstBoards(8);
  constexpr int64_t Rounds = 50;
  cli::TOptions with{.cycles = Rounds, .intervalMs = 0, .requireToggling = 0x00FF, .maxRepeats = 3};
  cli::TOptions without = with;
  without.checkData = false;
  int64_t withNs = 0;
  int64_t withoutNs = 0;
  int64_t iteration = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool checks = (k == 0) == (iteration % 2 == 0);
      cli::TRunRecord run;
      const int64_t before = ThreadCpuNs();
      cli::RunCheck(run, library, counter, clock, checks ? with : without, boards, U'.', output,
                    [] { return cli::TStop::None; });
      (checks ? withNs : withoutNs) += ThreadCpuNs() - before;
      benchmark::DoNotOptimize(run.boards.back().rangeErrors);
    }
    ++iteration;
  }
  const double cycles =
      static_cast<double>(iteration * Rounds * static_cast<int64_t>(boards.size()));
  state.counters["cpu_us_with"] = static_cast<double>(withNs) / 1e3 / cycles;
  state.counters["cpu_us_without"] = static_cast<double>(withoutNs) / 1e3 / cycles;
  state.counters["ratio"] = static_cast<double>(withNs) / static_cast<double>(withoutNs);
}
BENCHMARK(BM_DataChecksCpuPerBoardCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The paced run itself: every simulated board at the given interval for
// three seconds, and the boundaries it had to skip.
void BM_PacedRunSkippedBoundaries(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  TNullOutput output;
  const std::vector<int32_t> boards = FirstBoards(SimulatedBoards);
  const cli::TOptions options{.durationMs = 3000, .intervalMs = state.range(0)};
  int64_t skipped = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    cli::TRunRecord run;
    cli::RunCheck(run, library, counter, clock, options, boards, U'.', output,
                  [] { return cli::TStop::None; });
    skipped += run.skippedBoundaries;
    rounds += run.boards.front().cycles;
  }
  state.counters["skipped"] =
      static_cast<double>(skipped) / static_cast<double>(state.iterations());
  state.counters["rounds"] = static_cast<double>(rounds) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PacedRunSkippedBoundaries)
    ->Arg(100)
    ->Arg(60)
    ->Arg(50)
    ->Arg(40)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The library reads its scenario on its first call, so before any run.
  char path[] = "/tmp/bench-check-XXXXXX.scn";
  const int fd = mkstemps(path, 4);
  if (fd < 0) {
    std::perror("mkstemps");
    return 1;
  }
  const std::string scenario = "boards " + std::to_string(SimulatedBoards) + "\n";
  const bool written =
      write(fd, scenario.data(), scenario.size()) == static_cast<ssize_t>(scenario.size());
  close(fd);
  if (!written) {
    std::perror("write");
    unlink(path);
    return 1;
  }
  setenv("TARNIX_SIM_SCENARIO", path, 1);
  unsetenv("TARNIX_SIM_TRACE");

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    unlink(path);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(path);
  return 0;
}
