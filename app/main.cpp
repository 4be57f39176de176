// Start-up: the application object, the main window on the board library the
// program was linked against, the event loop.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <cerrno>

#include "BoardLibrary.h"
#include "MainUnit.h"

namespace {

// A standard descriptor inherited closed would be taken by the next file
// opened (the board library's trace, say), and whatever Qt or a library
// writes to it would land there: each closed one is opened on /dev/null.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open() takes the lowest free descriptor: this one, as those below
      // are open by now. Without /dev/null there is nothing better to do.
      (void)open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
  }
}

}  // namespace

int main() {
  OpenClosedStandardDescriptors();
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
