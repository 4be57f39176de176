// The window's resident memory over a long storm of wrong counts: a shown
// main window on an in-memory board that counts 40 words every cycle, its
// cycles run by PollTimeTimer one after another (the program's own tick,
// real waits), the log pane filling to its bound and then held there.
// Every <every> cycles it prints, from /proc/self/status, the resident set
// (VmRSS; RssAnon, the heap's part of it) and its peak (VmHWM), with the
// allocator's own count of the bytes in use, free in the heap and mapped on
// their own (mallinfo2), and the log pane's lines, memory in kB. At the end,
// in MiB: the peak of the readings, VmHWM and the growth from cycle <from> on.
//
// Usage: bench_window_memory [cycles, default 20000] [words: usual|full, default full]
//                            [every, default 500] [from, default 5000]
//   usual: small volts that change every cycle; full: full scale both ways.
// The platform is Qt's default for the environment (offscreen unless
// QT_QPA_PLATFORM or DISPLAY says otherwise).
#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "LargeBlocks.h"
#include "MainUnit.h"
#include "ShownWindow.h"

namespace {

// The fields of /proc/self/status this reports, in kB.
std::map<std::string, long> Status() {
  std::map<std::string, long> fields;
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    long value = 0;
    if ((name == "VmRSS:" || name == "VmHWM:" || name == "RssAnon:") && status >> value) {
      fields[name.substr(0, name.size() - 1)] = value;
    }
    status.ignore(1 << 20, '\n');
  }
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 20000;
  const bool full = argc <= 2 || std::strcmp(argv[2], "full") == 0;
  const int every = argc > 3 ? std::max(1, std::atoi(argv[3])) : 500;
  const int from = argc > 4 ? std::atoi(argv[4]) : 5000;
  if (argc > 2 && !full && std::strcmp(argv[2], "usual") != 0) {
    std::fprintf(stderr, "bench_window_memory: words are usual or full\n");
    return 2;
  }
  // As the program starts, unless told to leave the allocator as it is.
  const bool plainAllocator = qEnvironmentVariableIsSet("BENCH_PLAIN_ALLOCATOR");
  if (!plainAllocator && !app::KeepLargeBlocksMapped()) {
    std::fprintf(stderr, "bench_window_memory: the allocator refused the threshold\n");
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  static char programName[] = "bench_window_memory";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  bench::TWindow window;
  window.board.count = 40;
  window.board.word = [&window, full](uint32_t i) {
    const auto cycle = static_cast<uint32_t>(window.board.cycles);
    if (full) {
      return (cycle + i) % 2 != 0 ? 0x00008000U : 0x00007FFFU;
    }
    return 0x00011234U + ((cycle + i * 7) % 13);
  };
  // The fake board's own record of commands would grow by 16 a cycle.
  window.board.onCycleStart = [&window] {
    window.board.commandBoards.clear();
    window.board.commandRanges.clear();
  };
  window.form.show();
  window.form.GoButtonClick();
  window.form.PollTime->stop();  // the cycles run back to back here

  long rssAtFrom = -1;
  long peak = 0;
  std::printf("%7s %8s %8s %8s %9s %9s %9s %8s\n", "cycle", "VmRSS", "RssAnon", "VmHWM",
              "heap_used", "heap_free", "mmapped", "lines");
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    window.form.PollTimeTimer();
    QCoreApplication::processEvents();
    const std::map<std::string, long> status = Status();
    peak = std::max(peak, status.at("VmRSS"));
    if (cycle == from) {
      rssAtFrom = status.at("VmRSS");
    }
    if (cycle % every == 0 || cycle == cycles) {
      const struct mallinfo2 heap = mallinfo2();
      std::printf("%7d %8ld %8ld %8ld %9zu %9zu %9zu %8d\n", cycle, status.at("VmRSS"),
                  status.at("RssAnon"), status.at("VmHWM"), heap.uordblks / 1024,
                  heap.fordblks / 1024, heap.hblkhd / 1024,
                  window.form.Memo1->document()->blockCount());
      std::fflush(stdout);
    }
  }
  const std::map<std::string, long> end = Status();
  std::printf("words %s%s; peak VmRSS %.1f MiB (VmHWM %.1f MiB)", full ? "full" : "usual",
              plainAllocator ? ", glibc's own threshold" : "", static_cast<double>(peak) / 1024,
              static_cast<double>(end.at("VmHWM")) / 1024);
  if (rssAtFrom >= 0) {
    std::printf("; VmRSS at cycle %d %.1f MiB, at cycle %d %.1f MiB, growth %+.2f MiB", from,
                static_cast<double>(rssAtFrom) / 1024, cycles,
                static_cast<double>(end.at("VmRSS")) / 1024,
                static_cast<double>(end.at("VmRSS") - rssAtFrom) / 1024);
  }
  std::printf("\n");
  // Readings that did not all reach the output are no result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "bench_window_memory: the readings could not be written\n");
    return 1;
  }
  return 0;
}
