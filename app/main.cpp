// Start-up: the application object, the main window on the board library the
// program was linked against, the event loop.
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include "BoardLibrary.h"
#include "LargeBlocks.h"
#include "MainUnit.h"
#include "StandardDescriptors.h"

namespace {

// The window icon once the window has painted its first picture: reading the
// icon (Qt first looks its format up among the image plugins) and looking a
// name up in an icon theme (every folder of the theme tried) take several
// milliseconds that would otherwise come before the window maps.
class TFirstPaintIcon final : public QObject {
 public:
  explicit TFirstPaintIcon(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      // Queued: the paint and its flush to the screen come first.
      QTimer::singleShot(0, this, [this] {
        // The installed icon theme first; the built-in copy where none is installed.
        QApplication::setWindowIcon(QIcon::fromTheme(
            QStringLiteral("fifo-depth"), QIcon(QStringLiteral(":/icons/fifo-depth.png"))));
        deleteLater();
      });
    }
    return false;
  }
};

void SetIconAfterFirstPaint(QWidget& window) {
  new TFirstPaintIcon(window);
}

}  // namespace

int main() {
  // Whatever Qt or a library writes to a closed one goes nowhere, not into a file.
  acquisition::OpenClosedStandardDescriptors();
  // A refusal leaves glibc's own rule: the window works, its memory at the
  // log pane's bound creeps up by a few megabytes.
  app::KeepLargeBlocksMapped();
  // Qt takes options from the command line; this program reads none, so Qt
  // gets only a fixed program name.
  static char programName[] = "fifo-depth";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);
  QApplication::setApplicationVersion(QStringLiteral(FIFO_VERSION));
  // Lets window lists and task bars match the window to its desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("fifo-depth"));

  board::TTarnixLibrary boardLibrary;
  app::TMainForm MainForm(boardLibrary);
  // The caption is the design's; the version goes where assistive tools read
  // it and leaves every text and size of the window as it is.
  MainForm.setAccessibleDescription(QStringLiteral("fifo-depth ") +
                                    QApplication::applicationVersion());
  SetIconAfterFirstPaint(MainForm);
  MainForm.show();
  return application.exec();
}
