// What the recording library adds to a call: the same operation on the same
// target, once called directly and once through the recording libtarnix.so
// with a recording file on disk. Both libraries are loaded by path, so the
// target is one instance for both.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnix.h"

namespace {

constexpr int64_t Board = 0;
constexpr uint32_t Command = 0x00031080;  // channel 1 under range code 1

struct TOperations {
  decltype(&PIO_In32) in32 = nullptr;
  decltype(&PIO_Out32) out32 = nullptr;
};

TOperations Load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    (void)std::fprintf(stderr, "bench_record: %s\n", dlerror());
    std::exit(1);
  }
  TOperations operations;
  operations.in32 = reinterpret_cast<decltype(&PIO_In32)>(dlsym(handle, "PIO_In32"));
  operations.out32 = reinterpret_cast<decltype(&PIO_Out32)>(dlsym(handle, "PIO_Out32"));
  if (operations.in32 == nullptr || operations.out32 == nullptr) {
    (void)std::fprintf(stderr, "bench_record: %s lacks an operation\n", path);
    std::exit(1);
  }
  return operations;
}

std::string RecordingPath() {
  return (std::getenv("TMPDIR") != nullptr ? std::string(std::getenv("TMPDIR")) : "/tmp") +
         "/bench_record-" + std::to_string(getpid()) + ".txt";
}

TOperations direct;
TOperations recorded;

off_t RecordingSize() {
  struct stat status {};
  return stat(RecordingPath().c_str(), &status) == 0 ? status.st_size : 0;
}

// A figure of calls that were not all recorded (the recording stopped at
// replay's bound, or on an error) is not a recorded call's.
class TRecordedCheck {
 public:
  explicit TRecordedCheck(benchmark::State& state) : state_(state), before_(RecordingSize()) {}
  TRecordedCheck(const TRecordedCheck&) = delete;
  TRecordedCheck& operator=(const TRecordedCheck&) = delete;
  ~TRecordedCheck() {
    // A line is at least 20 bytes; the file grows a reserved MiB at a time.
    constexpr off_t LeastLine = 20;
    constexpr off_t Reserved = off_t{1} << 20;
    if (RecordingSize() + Reserved < before_ + LeastLine * state_.iterations()) {
      state_.SkipWithError("the recording stopped: not every call was recorded");
    }
  }

 private:
  benchmark::State& state_;
  off_t before_;
};

void CountRead(benchmark::State& state, const TOperations& operations) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(operations.in32(Board, 0x28));
  }
}

// A command and the read of the word it pushed.
void CommandAndDataRead(benchmark::State& state, const TOperations& operations) {
  operations.out32(Board, 0x00, 0x40);
  for (auto _ : state) {
    operations.out32(Board, 0x38, Command);
    benchmark::DoNotOptimize(operations.in32(Board, 0x30));
  }
  state.SetItemsProcessed(2 * state.iterations());
}

// Each call timed on its own, so the median is a call's, not the mean of a
// loop: the recording's page faults come once per page of lines. Counters in
// nanoseconds, the clock reading inside them (the same for both).
void TimedCountReads(benchmark::State& state, const TOperations& operations) {
  std::vector<double> times;
  times.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(operations.in32(Board, 0x28));
    times.push_back(
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ns"] = times[times.size() / 2];
  state.counters["p90_ns"] = times[times.size() * 9 / 10];
  state.counters["p99_ns"] = times[times.size() * 99 / 100];
  state.counters["max_ns"] = times.back();
}

void BM_DirectCountRead(benchmark::State& state) {
  CountRead(state, direct);
}
void BM_RecordedCountRead(benchmark::State& state) {
  const TRecordedCheck recording(state);
  CountRead(state, recorded);
}
void BM_DirectCountReadTimes(benchmark::State& state) {
  TimedCountReads(state, direct);
}
void BM_RecordedCountReadTimes(benchmark::State& state) {
  const TRecordedCheck recording(state);
  TimedCountReads(state, recorded);
}
void BM_DirectCommandAndDataRead(benchmark::State& state) {
  CommandAndDataRead(state, direct);
}
void BM_RecordedCommandAndDataRead(benchmark::State& state) {
  const TRecordedCheck recording(state);
  CommandAndDataRead(state, recorded);
}

// A fixed count: the recording grows by a line a call and cannot be emptied
// under the library's mapping; all of them (1.4 million lines, about 52 MB)
// stay under the 64 MiB at which the recording stops.
constexpr int64_t Iterations = 50000;
BENCHMARK(BM_DirectCountRead)->Iterations(Iterations)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordedCountRead)->Iterations(Iterations)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirectCountReadTimes)->Iterations(Iterations);
BENCHMARK(BM_RecordedCountReadTimes)->Iterations(Iterations);
BENCHMARK(BM_DirectCommandAndDataRead)
    ->Iterations(Iterations)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RecordedCommandAndDataRead)
    ->Iterations(Iterations)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  setenv("TARNIX_RECORD_TARGET", SIMULATED_LIBRARY, 1);
  setenv("TARNIX_RECORD_FILE", RecordingPath().c_str(), 1);
  unsetenv("TARNIX_SIM_SCENARIO");
  unsetenv("TARNIX_SIM_TRACE");
  direct = Load(SIMULATED_LIBRARY);
  recorded = Load(RECORDING_LIBRARY);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)std::remove(RecordingPath().c_str());
  return 0;
}
