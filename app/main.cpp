// Start-up: the application object, the main window on the board library the
// program was linked against, the event loop.
#include <QApplication>
#include <QIcon>

#include "BoardLibrary.h"
#include "MainUnit.h"
#include "StandardDescriptors.h"

int main() {
  // Whatever Qt or a library writes to a closed one goes nowhere, not into a file.
  acquisition::OpenClosedStandardDescriptors();
  // Qt takes options from the command line; this program reads none, so Qt
  // gets only a fixed program name.
  static char programName[] = "fifo-depth";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);
  QApplication::setApplicationVersion(QStringLiteral(FIFO_VERSION));
  // Lets window lists and task bars match the window to its desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("fifo-depth"));
  // The installed icon theme first; the built-in copy where none is installed.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("fifo-depth"),
                                               QIcon(QStringLiteral(":/icons/fifo-depth.png"))));

  board::TTarnixLibrary boardLibrary;
  app::TMainForm MainForm(boardLibrary);
  // The caption is the design's; the version goes where assistive tools read
  // it and leaves every text and size of the window as it is.
  MainForm.setAccessibleDescription(QStringLiteral("fifo-depth ") +
                                    QApplication::applicationVersion());
  MainForm.show();
  return application.exec();
}
