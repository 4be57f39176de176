// The window side of a cycle: the cycle through the real widgets adapter on a
// shown main window, and the cost of a cycle's log lines in Memo1 and the
// heap a line holds there.
//
// Runs on Qt's offscreen platform (set here, before the application object),
// so painting is real raster work without a display. The board is in memory
// (8-channel layout) and the counter's frequency 0 makes every wait end at
// once: the figures are the cycle's work, "floor_us" beside them is what its
// waits of 30 us add on the real counter.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QTextDocument>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "CycleWork.h"
#include "InstantCounter.h"
#include "MainUnit.h"
#include "MallinfoCounts.h"
#include "ShownWindow.h"
#include "TestCycle.h"

namespace {

using support::TInstantCounter;

bench::TWindow* sharedWindow = nullptr;

void EmptyMemo() {
  bench::EmptyLog(*sharedWindow);
}

// One tick's work: the cycle through the adapter; with paint, also the event
// processing that follows it in the program (layout and repaint of the panes).
void BM_WindowCycle(benchmark::State& state) {
  sharedWindow->board.count = static_cast<uint32_t>(state.range(0));
  const bool paint = state.range(1) != 0;
  TInstantCounter counter;
  EmptyMemo();
  for (auto _ : state) {
    acquisition::RunTestCycle(sharedWindow->board, sharedWindow->adapter.BoardIndex(),
                              sharedWindow->adapter.RangeCode(), sharedWindow->adapter, counter,
                              U'.');
    if (paint) {
      QCoreApplication::processEvents();
    }
  }
  const QTextDocument* log = sharedWindow->form.Memo1->document();
  const auto logLines = static_cast<double>(log->isEmpty() ? 0 : log->blockCount());
  state.counters["floor_us"] =
      bench::WaitsOfCycle(sharedWindow->board.count) * acquisition::CycleWaitUs;
  state.counters["log_lines_per_cycle"] = logLines / static_cast<double>(state.iterations());
  EmptyMemo();
}
BENCHMARK(BM_WindowCycle)
    ->ArgNames({
        "count", "paint"
})
    ->ArgsProduct({{16, 40}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

struct TFill {
  double seconds = 0;           // 0 when the pane was already filled
  double heapBytesPerLine = 0;  // 0 where mallinfo2() does not count
};

// Memo1 holding 99 to 100 % of `bound` lines under a bound of `bound`, filled
// through the adapter: how long that took and the heap the filled pane holds
// a line (glibc's books, before and after).
TFill FillMemo(int bound, const std::vector<std::string>& lines) {
  app::TLogEdit* memo = sharedWindow->form.Memo1;
  if (memo->MaxLines() == bound && memo->document()->blockCount() >= bound - bound / 100) {
    return {};
  }
  EmptyMemo();
  memo->SetMaxLines(bound);
  const size_t heapBefore = mallinfo2().uordblks;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < bound; ++i) {
    sharedWindow->adapter.AppendLog(lines[static_cast<size_t>(i) % lines.size()]);
  }
  QCoreApplication::processEvents();
  TFill fill;
  fill.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (support::MallinfoCounts) {
    const double held = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore);
    fill.heapBytesPerLine = held / memo->document()->blockCount();
  }
  return fill;
}

void RestoreMemoBound() {
  sharedWindow->form.Memo1->SetMaxLines(app::TMainForm::MemoMaxLines);
}

// A wrong-count cycle's 34 log lines, one AppendLog each (outside a cycle's
// batch), into an empty Memo1 (emptied before every iteration, outside the
// timing) or into one filled to a bound of `bound` lines, where every new
// line drops the oldest.
void BM_MemoAppendCycle(benchmark::State& state) {
  const int bound = static_cast<int>(state.range(0));
  const bool paint = state.range(1) != 0;
  const std::vector<std::string> lines = bench::CycleLogLines();
  const app::TLogEdit* memo = sharedWindow->form.Memo1;
  TFill fill;
  if (bound == 0) {
    RestoreMemoBound();
    EmptyMemo();
  } else {
    fill = FillMemo(bound, lines);
  }
  for (auto _ : state) {
    if (bound == 0) {
      state.PauseTiming();
      EmptyMemo();
      state.ResumeTiming();
    }
    for (const std::string& line : lines) {
      sharedWindow->adapter.AppendLog(line);
    }
    if (paint) {
      QCoreApplication::processEvents();
    }
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["memo_lines"] = static_cast<double>(memo->document()->blockCount());
  if (fill.seconds > 0) {
    state.counters["fill_s"] = fill.seconds;
  }
  if (fill.heapBytesPerLine > 0) {
    state.counters["heap_bytes_per_line"] = fill.heapBytesPerLine;
  }
}

void RegisterMemoBenchmarks() {
  const int windowBound = app::TMainForm::MemoMaxLines;
  // Fixed iterations: Google Benchmark would otherwise call each function
  // several times to size the run, and fill the pane each time.
  for (const int64_t bound : {int64_t{0}, int64_t{2000}, int64_t{20000}, int64_t{windowBound}}) {
    for (const int64_t paint : {0, 1}) {
      benchmark::RegisterBenchmark("BM_MemoAppendCycle", BM_MemoAppendCycle)
          ->ArgNames({"bound", "paint"})
          ->Args({bound, paint})
          ->Iterations(bound >= 100000 ? 200 : 500)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Headless, whatever the caller's display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  static char programName[] = "bench_window";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  bench::TWindow window;
  window.form.show();
  QCoreApplication::processEvents();
  sharedWindow = &window;

  RegisterMemoBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sharedWindow = nullptr;
  return 0;
}
