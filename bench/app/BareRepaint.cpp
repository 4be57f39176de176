// The yardstick for the window's cost per cycle: a bare top-level QWidget of
// the main window's size with one child of VoltsList's place and size that,
// every 100 ms, takes 16 new lines and is painted again, as VoltsList is
// after a right-count cycle, with no board and no waits; with "both", also a
// child of Memo1's place and size that takes 23 new lines, as after a
// wrong-count cycle. After <seconds> it prints its own CPU time (user +
// system, all threads) per tick.
// Usage: bench_bare_repaint text|fill|none [seconds, default 10] [both]
//   text: the lines drawn with QPainter::drawText on the pane's background
//   fill: the background only, the same area updated
//   none: the tick alone, nothing updated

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

#include "CpuTime.h"

namespace {

class TLines final : public QWidget {
 public:
  TLines(bool text, int count, QWidget* parent) : QWidget(parent), text_(text), count_(count) {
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
  static char programName[] = "bare-repaint";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  QWidget window;
  window.setWindowTitle("Bare repaint");
  window.resize(767, 269);
  const bool text = std::strcmp(mode, "text") == 0;
  auto* lines = new TLines(text, 16, &window);
  lines->setGeometry(209, 0, 168, 269);
  TLines* log = nullptr;
  if (argc > 3 && std::strcmp(argv[3], "both") == 0) {
    log = new TLines(text, 23, &window);
    log->setGeometry(383, 0, 376, 261);
  }
  window.show();

  int ticks = 0;
  int64_t cpuStartNs = 0;
  QTimer tick;
  tick.setInterval(100);
  tick.setTimerType(Qt::PreciseTimer);
  const bool update = std::strcmp(mode, "none") != 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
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
      std::printf("%s%s: %d ticks, %.0f us of CPU a tick\n", mode, log != nullptr ? ", both" : "",
                  ticks - 10, perTick);
      QCoreApplication::quit();
    }
  });
  tick.start();
  return application.exec();
}
