// The history's writes of a run of 64 boards on SQLite: the insert before
// the first reset and the end transaction, both outside the rounds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Database.h"
#include "Run.h"
#include "Store.h"

namespace {

// Fills an SQLite history store with completed 64-board runs, then times two writes against it:
// beginning a fresh run, and completing a run already begun. Filled removes any earlier store
// files, then completes the given number of runs so each timed write meets full indexes. RackRun
// builds a run with a serial and lot for each slot, and Completed marks it finished with slot 3
// failing.
constexpr int Boards = 64;

history::TRun RackRun(int number) {
  history::TRun run;
  run.id = history::NewRunId();
  run.station = "Rack A";
  run.host = "bench";
  run.pid = getpid();
  run.startUtc = "2026-12-17T08:00:00.000Z";
  run.commandLine = "fifo-depth-check -b all -t 8h --history=bench.sqlite";
  run.version = "bench";
  for (int slot = 0; slot < Boards; ++slot) {
    history::TBoardRun board;
    board.slot = slot;
    // Serials stay distinct across runs: run 2, slot 5 gives SN-133 (2*64+5).
    board.serial = "SN-" + std::to_string(number * Boards + slot);
    // Sixteen slots share a lot: slots 0-15 are L0, and slots 48-63 are L3.
    board.lot = "L" + std::to_string(slot / 16);
    board.name = "Simulated board";
    run.boards.push_back(board);
  }
  return run;
}

history::TRun Completed(history::TRun run) {
  run.status = "completed";
  run.endUtc = "2026-12-17T16:00:00.000Z";
  run.runSeconds = 8 * 3600.0;
  run.endReason = "duration";
  run.exitStatus = 0;
  for (history::TBoardRun& board : run.boards) {
    // Only slot 3 fails, so each completed run carries one board with faults.
    board.verdict = board.slot == 3 ? "FAIL" : "PASS";
    board.cycles = 288000;
    board.wrongCycles = board.slot == 3 ? 12 : 0;
    if (board.slot == 3) {
      board.faults = {"count", "range"};
      board.firstFaultUtc = "2026-12-17T09:00:00.000Z";
      board.firstFaultSeconds = 3600;
    }
  }
  return run;
}

std::string StorePath() {
  return "/tmp/bench-history-" + std::to_string(getpid()) + ".sqlite";
}

void RemoveStore(const std::string& path) {
  // Also removes any write-ahead log and shared-memory files left beside the database.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::remove((path + suffix).c_str());
  }
}

// A store holding `runs` runs already, so each write meets full indexes.
history::TStore Filled(const std::string& path, int runs) {
  RemoveStore(path);
  history::TStore store(history::OpenSqlite(path, true), true);
  for (int n = 0; n < runs; ++n) {
    store.Complete(Completed(RackRun(n)));
  }
  return store;
}

void BM_HistoryBegin64(benchmark::State& state) {
  const std::string path = StorePath();
  history::TStore store = Filled(path, static_cast<int>(state.range(0)));
  // Timed runs are numbered from 1,000,001, far above the filled runs' 0 to 99, so their serials
  // never repeat a stored one.
  int n = 1'000'000;
  for (auto _ : state) {
    store.Begin(RackRun(++n));
  }
  RemoveStore(path);
}
BENCHMARK(BM_HistoryBegin64)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryEndTransaction64(benchmark::State& state) {
  const std::string path = StorePath();
  history::TStore store = Filled(path, static_cast<int>(state.range(0)));
  int n = 1'000'000;
  for (auto _ : state) {
    // Building and beginning each run happen with timing paused, so only Complete is measured.
    state.PauseTiming();
    const history::TRun run = RackRun(++n);
    store.Begin(run);
    const history::TRun done = Completed(run);
    state.ResumeTiming();
    store.Complete(done);
  }
  RemoveStore(path);
}
BENCHMARK(BM_HistoryEndTransaction64)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
