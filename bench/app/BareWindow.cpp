// The yardstick for start-up: a bare top-level QWidget of the main window's
// size showing one line of text, started like fifo-depth (no arguments for
// Qt), that ends as soon as it has been painted for the first time. The text
// is measured before the window is shown, so that it pays the font system's
// start-up before it maps, as fifo-depth does.
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

namespace {

class TBareWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (!painted_) {
      painted_ = true;
      // Queued, so that this first frame still reaches the screen.
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main() {
  static char programName[] = "bare-window";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  TBareWindow window;
  window.setWindowTitle("Bare window");
  window.resize(767, 269);
  auto* line = new QLabel("Ch 15: -3.8137500 V FFFF12F0", &window);
  line->move(8, 8);
  line->adjustSize();
  window.show();
  return application.exec();
}
