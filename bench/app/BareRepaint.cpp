// The yardstick for the window's cost per cycle: a bare top-level QWidget of
// the main window's size with one child of VoltsList's place and size that,
// every 100 ms, takes 16 new lines and is painted again, as VoltsList is
// after a right-count cycle, with no board and no waits; with "both", also a
// child of Memo1's place and size that takes 23 new lines, as after a
// wrong-count cycle. After <seconds> it prints its own CPU time (user +
// system, all threads) per tick.
// As the floor of a whole cycle: <lines> sample lines of the program's own
// format (usual volts or full scale both ways) and, before them, the
// cycle's <waits> busy waits of 30 us on the program's counter.
// Usage: bench_bare_repaint text|fill|none [seconds, default 10] [one|both]
//                           [lines, default 16] [waits, default 0] [usual|full|made]
//   text: the lines drawn with QPainter::drawText on the pane's background
//   fill: the background only, the same area updated
//   none: the tick alone, nothing updated
//   made: lines of the sample format's shape made here (the default)

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Counter.h"
#include "CpuTime.h"
#include "LineFormat.h"
#include "TestCycle.h"

namespace {

enum class TWords { Made, Usual, Full };

class TLines final : public QWidget {
 public:
  TLines(bool text, int count, TWords words, QWidget* parent)
      : QWidget(parent), text_(text), count_(count), words_(words) {
    QFont font;
    font.setFamilies({"Inconsolata", "DejaVu Sans Mono"});
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
  }
  void Next(int tick) {
    lines_.clear();
    for (int i = 0; i < count_; ++i) {
      if (words_ != TWords::Made) {
        const auto cycle = static_cast<uint32_t>(tick);
        const auto index = static_cast<uint32_t>(i);
        const uint32_t word = words_ == TWords::Full
                                  ? ((cycle + index) % 2 != 0 ? 0x00018000U : 0x00017FFFU)
                                  : 0x00011234U + ((cycle + index * 7) % 13);
        lines_.append(QString::fromStdString(acquisition::SampleLine(i % 16, word, U'.')));
        continue;
      }
      lines_.append(
          QString("Ch %1: %2%3 V %4")
              .arg(i, 2)
              .arg((tick + i) % 2 != 0 ? '-' : '+')
              .arg((tick * 7 + i * 13) % 50000 / 10000.0, 0, 'f', 7)
              .arg((tick * 2654435761U + static_cast<unsigned>(i)) & 0xFFFFF, 5, 16, QChar('0'))
              .toUpper());
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!text_) {
      return;
    }
    QPainter painter(this);
    for (int i = 0; i < lines_.size(); ++i) {
      painter.drawText(3, 9 + 11 * i, lines_.at(i));
    }
  }

 private:
  bool text_;
  int count_;
  TWords words_;
  QStringList lines_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "text";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  if (std::strcmp(mode, "text") != 0 && std::strcmp(mode, "fill") != 0 &&
      std::strcmp(mode, "none") != 0) {
    std::fprintf(stderr, "bench_bare_repaint: mode is text, fill or none\n");
    return 2;
  }
  const int sampleLines = argc > 4 ? std::atoi(argv[4]) : 16;
  const int waits = argc > 5 ? std::atoi(argv[5]) : 0;
  TWords words = TWords::Made;
  if (argc > 6 && std::strcmp(argv[6], "usual") == 0) {
    words = TWords::Usual;
  } else if (argc > 6 && std::strcmp(argv[6], "full") == 0) {
    words = TWords::Full;
  } else if (argc > 6 && std::strcmp(argv[6], "made") != 0) {
    std::fprintf(stderr, "bench_bare_repaint: words are usual, full or made\n");
    return 2;
  }
  static char programName[] = "bare-repaint";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  QWidget window;
  window.setWindowTitle("Bare repaint");
  window.resize(767, 269);
  const bool text = std::strcmp(mode, "text") == 0;
  auto* lines = new TLines(text, sampleLines, words, &window);
  lines->setGeometry(209, 0, 168, 269);
  TLines* log = nullptr;
  if (argc > 3 && std::strcmp(argv[3], "both") == 0) {
    log = new TLines(text, 23, words, &window);
    log->setGeometry(383, 0, 376, 261);
  }
  window.show();

  int ticks = 0;
  int64_t cpuStartNs = 0;
  QTimer tick;
  tick.setInterval(100);
  tick.setTimerType(Qt::PreciseTimer);
  const bool update = std::strcmp(mode, "none") != 0;
  acquisition::TMonotonicCounter counter;
  acquisition::TMicroDelay wait(counter, acquisition::CycleWaitUs,
                                acquisition::TicksPerMicrosecond(counter.Frequency()));
  QObject::connect(&tick, &QTimer::timeout, [&] {
    wait.Start();
    for (int i = 0; i < waits; ++i) {
      wait.Finish();
      wait.Start();
    }
    // The first second settles the start-up; the count begins after it.
    if (++ticks == 10) {
      cpuStartNs = bench::ProcessCpuNs();
    }
    if (update) {
      lines->Next(ticks);
      if (log != nullptr) {
        log->Next(ticks);
      }
    }
    if (ticks == 10 + static_cast<int>(seconds * 10)) {
      const double perTick =
          static_cast<double>(bench::ProcessCpuNs() - cpuStartNs) / (ticks - 10) / 1e3;
      std::printf("%s%s, %d lines, %d waits: %d ticks, %.0f us of CPU a tick\n", mode,
                  log != nullptr ? ", both" : "", sampleLines, waits, ticks - 10, perTick);
      QCoreApplication::quit();
    }
  });
  tick.start();
  const int status = application.exec();
  // A figure that did not reach the output is no result.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "bench_bare_repaint: the figure could not be written\n");
    return 1;
  }
  return status;
}
