// The yardstick for start-up: a bare top-level QWidget of the main window's
// size, started like fifo-depth (no arguments for Qt), that ends as soon as
// it has been painted for the first time.
#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

namespace {

class TBareWindow final : public QWidget {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (!Painted_) {
      Painted_ = true;
      // Queued, so that this first frame still reaches the screen.
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
  }

 private:
  bool Painted_ = false;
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
  window.show();
  return application.exec();
}
