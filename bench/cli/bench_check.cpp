// One board's cycle inside a multi-board run of the check, through the
// simulated libtarnix.so with the real counter (every wait of the cycle
// really waits), how many boards fit in a 100 ms interval, and the CPU a
// board's cycle costs with the metrics endpoint scraped every 100 ms. The
// simulator's board set comes from a scenario written here: `boards N`.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoardLibrary.h"
#include "CheckRun.h"
#include "Clock.h"
#include "Counter.h"
#include "CpuTime.h"
#include "FaultReplays.h"
#include "InstantCounter.h"
#include "Metrics.h"
#include "Report.h"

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

// What the CPU halves below share: eight boards of the simulated library,
// rounds of a run, and Arg 0's counter, the real one (every wait of the
// cycle really waits: the cycle as it runs), or Arg 1's, an instant one
// (the cycle's own work alone, where a check weighs most).
struct THalvesRig {
  static constexpr int64_t Rounds = 50;

  explicit THalvesRig(const benchmark::State& state)
      : counter(state.range(0) == 0 ? static_cast<acquisition::TCounter&>(real) : instant) {}

  cli::TRunSetup Setup(const cli::TOptions& options) {
    return {library, counter, clock, options, boards};
  }

  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter real;
  support::TInstantCounter instant;
  acquisition::TCounter& counter;
  cli::TMonotonicClock clock;
  TNullOutput output;
  const std::vector<int32_t> boards = FirstBoards(8);
};

// In each iteration one run of each half, alternating which goes first,
// each timed by the thread's CPU clock, so that both halves see the same
// machine: runHalf(true, run) the half with what is measured, runHalf(false,
// run) the one without; look(run) after the clock, on every run. The
// figures are per board cycle.
template <typename TRunHalf, typename TLook>
void TimeHalves(benchmark::State& state, const THalvesRig& rig, TRunHalf runHalf, TLook look) {
  int64_t withNs = 0;
  int64_t withoutNs = 0;
  int64_t iteration = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool with = (k == 0) == (iteration % 2 == 0);
      cli::TRunRecord run;
      const int64_t before = bench::ThreadCpuNs();
      runHalf(with, run);
      (with ? withNs : withoutNs) += bench::ThreadCpuNs() - before;
      look(run);
    }
    ++iteration;
  }
  const double cycles =
      static_cast<double>(iteration * THalvesRig::Rounds * static_cast<int64_t>(rig.boards.size()));
  state.counters["cpu_us_with"] = static_cast<double>(withNs) / 1e3 / cycles;
  state.counters["cpu_us_without"] = static_cast<double>(withoutNs) / 1e3 / cycles;
  state.counters["ratio"] = static_cast<double>(withNs) / static_cast<double>(withoutNs);
}

// The halves as two sets of options over the same boards.
template <typename TLook>
void TimeOptionHalves(benchmark::State& state, THalvesRig& rig, const cli::TOptions& with,
                      const cli::TOptions& without, TLook look) {
  const cli::TRunSetup withSetup = rig.Setup(with);
  const cli::TRunSetup withoutSetup = rig.Setup(without);
  TimeHalves(
      state, rig,
      [&](bool checks, cli::TRunRecord& run) {
        cli::RunCheck(run, checks ? withSetup : withoutSetup, rig.output,
                      [] { return cli::TStop::None; });
      },
      look);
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
  const cli::TRunSetup setup{library, counter, clock, options, boards};
  for (auto _ : state) {
    cli::TRunRecord run;
    cli::RunCheck(run, setup, output, [] { return cli::TStop::None; });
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

// The data checks' share of a board's cycle: in each iteration the same
// rounds once with the checks and once without, alternating which goes
// first, each timed by the thread's CPU clock, so that both see the same
// machine. Arg 0: the real counter, every wait of the cycle really waits
// (the cycle as it runs); arg 1: an instant counter, the cycle's own work
// alone, where the checks weigh most.
void BM_DataChecksCpuPerBoardCycle(benchmark::State& state) {
  THalvesRig rig(state);
  constexpr int64_t Rounds = THalvesRig::Rounds;
  cli::TOptions with{.cycles = Rounds, .intervalMs = 0, .requireToggling = 0x00FF, .maxRepeats = 3};
  cli::TOptions without = with;
  without.checkData = false;
  TimeOptionHalves(state, rig, with, without, [](cli::TRunRecord& run) {
    benchmark::DoNotOptimize(run.boards.back().rangeErrors);
  });
}
BENCHMARK(BM_DataChecksCpuPerBoardCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The fault replays' ring on a run without faults: as the data checks'
// share above, the same rounds with the ring and without in each
// iteration, alternating, on the thread's CPU clock. The ring keeps ten
// cycles of each board (the default) and writes nothing: no cycle fails.
void BM_FaultReplaysCpuPerBoardCycle(benchmark::State& state) {
  THalvesRig rig(state);
  constexpr int64_t Rounds = THalvesRig::Rounds;
  cli::TOptions with{.cycles = Rounds, .intervalMs = 0};
  char folder[] = "/tmp/bench-fault-replays-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  with.faultReplaysDir = folder;
  cli::TOptions without = with;
  without.faultReplaysDir.clear();
  int64_t written = 0;
  TimeHalves(
      state, rig,
      [&](bool ring, cli::TRunRecord& run) {
        if (ring) {
          cli::TFaultReplays replays(rig.library, with, "bench", nullptr);
          const cli::TRunSetup setup{replays.Library(), rig.counter, rig.clock, with,
                                     rig.boards,        U'.',        &replays};
          cli::RunCheck(run, setup, rig.output, [] { return cli::TStop::None; });
        } else {
          const cli::TRunSetup setup = rig.Setup(without);
          cli::RunCheck(run, setup, rig.output, [] { return cli::TStop::None; });
        }
      },
      [&](cli::TRunRecord& run) { written += cli::FaultReplayTotals(run).written; });
  rmdir(folder);
  if (written != 0) {
    state.SkipWithError("a run without faults wrote a fault replay");
  }
}
BENCHMARK(BM_FaultReplaysCpuPerBoardCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The verdict's default checks (a stall limit of 1 s, the whole-board
// freeze after 50 cycles, still bits judged after 100) against their off
// switches, the data checks on in both, timed as BM_DataChecksCpuPerBoardCycle.
void BM_VerdictDefaultsCpuPerBoardCycle(benchmark::State& state) {
  THalvesRig rig(state);
  constexpr int64_t Rounds = THalvesRig::Rounds;
  const cli::TOptions with{.cycles = Rounds, .intervalMs = 0};
  cli::TOptions without = with;
  without.maxCycleMs = 0;
  without.maxFrozenCycles = 0;
  TimeOptionHalves(state, rig, with, without, [](cli::TRunRecord& run) {
    benchmark::DoNotOptimize(run.boards.back().data.longestReadoutRepeat);
  });
}
BENCHMARK(BM_VerdictDefaultsCpuPerBoardCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The paced run itself: every simulated board at the given interval for
// three seconds, and the boundaries it had to skip.
void BM_PacedRunSkippedBoundaries(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  TNullOutput output;
  const std::vector<int32_t> boards = FirstBoards(SimulatedBoards);
  const cli::TOptions options{.durationMs = 3000, .intervalMs = state.range(0)};
  const cli::TRunSetup setup{library, counter, clock, options, boards};
  int64_t skipped = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    cli::TRunRecord run;
    cli::RunCheck(run, setup, output, [] { return cli::TStop::None; });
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

// A port of 127.0.0.1 that was free a moment ago; 0 when none was found.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool found = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  return found ? ntohs(address.sin_port) : 0;
}

// GET /metrics once; whether a whole answer came.
bool Scrape(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /metrics HTTP/1.0\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::string answer;
      char buffer[16384];
      for (ssize_t n = 0; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
      }
      answered = answer.starts_with("HTTP/1.1 200") &&
                 answer.find("fifo_depth_cycles_total{") != std::string::npos;
    }
  }
  close(fd);
  return answered;
}

// A run as a burn-in would make it: Arg 0 is 0 without metrics, 1 with the
// endpoint and its file-less output but no scrape, 2 with a scrape every
// 100 ms from a thread of this process; then the boards, the interval and
// the rounds. The figures are the process's CPU time during the run (the
// endpoint's threads included, the scraper's own taken out) and the run
// thread's alone, per board cycle.
void BM_BoardCycleCpuWithScrapes(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  TNullOutput null;
  const int64_t mode = state.range(0);
  const std::vector<int32_t> boards = FirstBoards(state.range(1));
  const int64_t rounds = state.range(3);
  const cli::TOptions options{.cycles = rounds, .intervalMs = state.range(2), .timestamps = true};
  const cli::TRunSetup setup{library, counter, clock, options, boards};
  int64_t cpuNs = 0;
  int64_t boardCycles = 0;
  int64_t scrapes = 0;
  int64_t wallNs = 0;
  int64_t runThreadCpuNs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<cli::TMetrics> metrics;
    std::optional<cli::TMetricsOutput> output;
    uint16_t port = 0;
    if (mode > 0) {
      metrics.emplace();
      port = FreePort();
      if (const auto error = metrics->Listen({"127.0.0.1", port, false})) {
        state.SkipWithError(error->c_str());
        break;
      }
      output.emplace(null, *metrics, "", [](const std::string&) {});
    }
    std::atomic<bool> running{true};
    std::atomic<int64_t> scraperCpuNs{0};
    std::atomic<int64_t> served{0};
    std::thread scraper;
    if (mode == 2) {
      scraper = std::thread([&] {
        auto next = std::chrono::steady_clock::now();
        while (running) {
          next += std::chrono::milliseconds(100);
          std::this_thread::sleep_until(next);
          served += Scrape(port) ? 1 : 0;
        }
        scraperCpuNs = bench::ThreadCpuNs();
      });
    }
    state.ResumeTiming();
    const int64_t before = bench::ProcessCpuNs();
    const int64_t runThreadBefore = bench::ThreadCpuNs();
    const auto started = std::chrono::steady_clock::now();
    cli::TRunRecord run;
    cli::RunCheck(run, setup, output ? static_cast<cli::TOutput&>(*output) : null,
                  [] { return cli::TStop::None; });
    runThreadCpuNs += bench::ThreadCpuNs() - runThreadBefore;
    wallNs += std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    state.PauseTiming();
    running = false;
    if (scraper.joinable()) {
      scraper.join();
    }
    cpuNs += bench::ProcessCpuNs() - before - scraperCpuNs;
    boardCycles += rounds * static_cast<int64_t>(boards.size());
    scrapes += served;
    benchmark::DoNotOptimize(run.boards.back().cycles);
    output.reset();
    metrics.reset();
    state.ResumeTiming();
  }
  state.counters["cpu_us_per_board_cycle"] =
      static_cast<double>(cpuNs) / 1000.0 / static_cast<double>(boardCycles);
  state.counters["run_thread_cpu_us_per_board_cycle"] =
      static_cast<double>(runThreadCpuNs) / 1000.0 / static_cast<double>(boardCycles);
  state.counters["real_us_per_board_cycle"] =
      static_cast<double>(wallNs) / 1000.0 / static_cast<double>(boardCycles);
  state.counters["scrapes"] = static_cast<double>(scrapes);
}
BENCHMARK(BM_BoardCycleCpuWithScrapes)
    ->Args({0, 8, 0, 200})
    ->Args({1, 8, 0, 200})
    ->Args({2, 8, 0, 200})
    ->Args({0, SimulatedBoards, 100, 30})
    ->Args({1, SimulatedBoards, 100, 30})
    ->Args({2, SimulatedBoards, 100, 30})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One scrape of the endpoint of a run of Arg boards, its CPU time in the
// process (the endpoint's threads), the scraper's own taken out: what a
// scrape every 100 ms costs, whatever the machine's load does to the cycles.
void BM_ScrapeCpu(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  TNullOutput null;
  cli::TMetrics metrics;
  const uint16_t port = FreePort();
  if (const auto error = metrics.Listen({"127.0.0.1", port, false})) {
    state.SkipWithError(error->c_str());
    return;
  }
  cli::TMetricsOutput output(null, metrics, "", [](const std::string&) {});
  cli::TRunRecord run;
  const cli::TOptions options{.cycles = 10, .intervalMs = 0};
  cli::RunCheck(run, {library, counter, clock, options, FirstBoards(state.range(0))}, output,
                [] { return cli::TStop::None; });
  int64_t serverCpuNs = 0;
  int64_t scrapes = 0;
  for (auto _ : state) {
    const int64_t process = bench::ProcessCpuNs();
    const int64_t own = bench::ThreadCpuNs();
    if (!Scrape(port)) {
      state.SkipWithError("no answer");
      break;
    }
    serverCpuNs += (bench::ProcessCpuNs() - process) - (bench::ThreadCpuNs() - own);
    ++scrapes;
  }
  state.counters["server_cpu_us_per_scrape"] = static_cast<double>(serverCpuNs) / 1000.0 /
                                               static_cast<double>(std::max<int64_t>(1, scrapes));
  state.counters["answer_bytes"] = static_cast<double>(metrics.Text().size());
}
BENCHMARK(BM_ScrapeCpu)
    ->Arg(8)
    ->Arg(SimulatedBoards)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The exposition text of a run of Arg boards rendered from the snapshot
// alone, without the HTTP server: what of a scrape's CPU is the text.
void BM_MetricsText(benchmark::State& state) {
  board::TTarnixLibrary library;
  acquisition::TMonotonicCounter counter;
  cli::TMonotonicClock clock;
  TNullOutput null;
  cli::TMetrics metrics;
  cli::TMetricsOutput output(null, metrics, "", [](const std::string&) {});
  cli::TRunRecord run;
  const cli::TOptions options{.cycles = 10, .intervalMs = 0};
  cli::RunCheck(run, {library, counter, clock, options, FirstBoards(state.range(0))}, output,
                [] { return cli::TStop::None; });
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = metrics.Text().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MetricsText)->Arg(8)->Arg(SimulatedBoards)->Unit(benchmark::kMicrosecond);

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
