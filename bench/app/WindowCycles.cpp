// Paired runs on two shown main windows in one process: Memo1 empty in one,
// at its bound in the other, in turns. Each round runs what a tick of the
// program runs (a cycle through the window's panes, inside the panes' batch,
// with the real counter and real waits) and then the event pass that follows
// it in the program (layout and paint), timed apart.
//
// Usage: bench_window_cycles [rounds, default 200]
// Times are the thread's CPU time (the waits are busy), the cycle's also on
// the wall clock.
// The platform is Qt's default for the environment (offscreen unless
// QT_QPA_PLATFORM or DISPLAY says otherwise). Prints, per case, min / median
// / max in microseconds of the cycle, of the event pass, and their ratio to
// the floor of the cycle's waits, and the log append at the bound against
// the append on an empty pane.
#include <QApplication>
#include <QCoreApplication>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CpuTime.h"
#include "CycleWork.h"
#include "MainUnit.h"
#include "ShownWindow.h"
#include "TestCycle.h"

namespace {

double Microseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::micro>(elapsed).count();
}

double CpuMicroseconds() {
  return static_cast<double>(bench::ThreadCpuNs()) / 1e3;
}

struct TSeries {
  std::vector<double> values;
  void Add(double value) { values.push_back(value); }
  double At(double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
  }
  double Median() {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
};

void Print(const char* name, TSeries& series, double floor) {
  std::printf("%-34s n=%zu  min %9.1f  median %9.1f  max %9.1f us", name, series.values.size(),
              series.At(0), series.Median(), series.At(1));
  if (floor > 0) {
    std::printf("   x floor: %.3f / %.3f / %.3f", series.At(0) / floor, series.Median() / floor,
                series.At(1) / floor);
  }
  std::printf("\n");
}

// The pane at its bound, filled the way cycles fill it.
void FillLog(bench::TWindow& window) {
  const int bound = app::TMainForm::MemoMaxLines;
  const std::vector<std::string> lines = bench::CycleLogLines();
  for (int added = 0; added <= bound; added += static_cast<int>(lines.size())) {
    const app::TCycleBatch batch(window.adapter);
    for (const std::string& line : lines) {
      window.adapter.AppendLog(line);
    }
  }
  QCoreApplication::processEvents();
}

struct TCase {
  uint32_t count;
  bool full;      // Memo1 at its bound, else emptied before every cycle
  TSeries cycle;  // CPU time
  TSeries wall;
  TSeries events;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  static char programName[] = "bench_window_cycles";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  bench::TWindow empty;
  bench::TWindow full;
  // The right count on a window of its own, as in the program, whose
  // VoltsList keeps its 16 lines: on the 40-word window every cycle of 16
  // would also remove the 16 lines the cycle before added.
  bench::TWindow right;
  // Its samples change every cycle, as a board's do, so that each cycle's
  // lines are new and painted.
  right.board.word = [&right](uint32_t index) {
    const auto cycle = static_cast<uint32_t>(right.board.cycles);
    return 0x00010000U | ((cycle * 2654435761U + index * 40503U) & 0xFFFFU);
  };
  empty.form.show();
  right.form.move(20, 20);
  right.form.show();
  full.form.move(0, 300);
  full.form.show();
  const auto fillStart = std::chrono::steady_clock::now();
  FillLog(full);
  std::printf("fill to %lld lines: %.2f s\n",
              static_cast<long long>(full.form.Memo1->document()->blockCount()),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count());

  acquisition::TMonotonicCounter counter;
  std::vector<TCase> cases;
  cases.push_back({.count = 16, .full = false, .cycle = {}, .wall = {}, .events = {}});
  cases.push_back({.count = 40, .full = false, .cycle = {}, .wall = {}, .events = {}});
  cases.push_back({.count = 40, .full = true, .cycle = {}, .wall = {}, .events = {}});
  // The machine's own floor: the right count's 34 waits and nothing else,
  // in the same rounds. What interrupts a busy core (the timer, the host)
  // lengthens these as much as the cycle's.
  TSeries waitsAlone;
  const int64_t ticksPerMicrosecond = acquisition::TicksPerMicrosecond(counter.Frequency());
  for (int round = 0; round < rounds; ++round) {
    {
      const double cpuStart = CpuMicroseconds();
      for (int wait = 0; wait < bench::WaitsOfCycle(16); ++wait) {
        acquisition::MicroDelay(counter, acquisition::CycleWaitUs, ticksPerMicrosecond);
      }
      waitsAlone.Add(CpuMicroseconds() - cpuStart);
      QCoreApplication::processEvents();
    }
    for (TCase& item : cases) {
      bench::TWindow& window = item.full ? full : item.count == 16 ? right : empty;
      window.board.count = item.count;
      if (!item.full) {
        bench::EmptyLog(window);
      }
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = CpuMicroseconds();
      {
        const app::TCycleBatch batch(window.adapter);
        acquisition::RunTestCycle(window.board, window.adapter.BoardIndex(),
                                  window.adapter.RangeCode(), window.adapter, counter, U'.');
      }
      const auto cycled = std::chrono::steady_clock::now();
      const double cpuCycled = CpuMicroseconds();
      QCoreApplication::processEvents();
      item.cycle.Add(cpuCycled - cpuStart);
      item.wall.Add(Microseconds(cycled - start));
      item.events.Add(CpuMicroseconds() - cpuCycled);
    }
  }
  const double rightFloor = bench::WaitsOfCycle(16) * static_cast<double>(acquisition::CycleWaitUs);
  Print("34 waits alone (cpu)", waitsAlone, rightFloor);
  for (TCase& item : cases) {
    const double floor =
        bench::WaitsOfCycle(item.count) * static_cast<double>(acquisition::CycleWaitUs);
    std::string name = "count " + std::to_string(item.count) + (item.full ? " bound" : " empty");
    Print((name + " cycle (cpu)").c_str(), item.cycle, floor);
    Print((name + " cycle (wall)").c_str(), item.wall, floor);
    Print((name + " event pass (cpu)").c_str(), item.events, 0);
  }
  std::printf("count 16 cycle / 34 waits alone, medians: %.3f\n",
              cases.front().cycle.Median() / waitsAlone.Median());

  // The log lines alone: a wrong cycle's 34 lines through the batch, pairs
  // of an empty pane and one at the bound, in turns. CPU time of this thread.
  const std::vector<std::string> lines = bench::CycleLogLines();
  TSeries appendEmpty;
  TSeries appendFull;
  TSeries ratio;
  for (int round = 0; round < rounds; ++round) {
    double spent[2] = {0, 0};
    for (const bool atBound : {false, true}) {
      bench::TWindow& window = atBound ? full : empty;
      if (!atBound) {
        bench::EmptyLog(window);
      }
      const double start = CpuMicroseconds();
      {
        const app::TCycleBatch batch(window.adapter);
        for (const std::string& line : lines) {
          window.adapter.AppendLog(line);
        }
      }
      QCoreApplication::processEvents();
      spent[atBound ? 1 : 0] = CpuMicroseconds() - start;
    }
    appendEmpty.Add(spent[0]);
    appendFull.Add(spent[1]);
    ratio.Add(spent[1] / spent[0]);
  }
  Print("34 log lines + paint, empty (cpu)", appendEmpty, 0);
  Print("34 log lines + paint, bound (cpu)", appendFull, 0);
  std::printf("bound / empty: ratio of medians %.3f; per pair min %.3f median %.3f max %.3f\n",
              appendFull.Median() / appendEmpty.Median(), ratio.At(0), ratio.Median(), ratio.At(1));
  return 0;
}
