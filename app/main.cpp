// Start-up: the application object, the main window on the board library the
// program was linked against, the event loop.
#include <QApplication>

#include "BoardLibrary.h"
#include "MainUnit.h"

int main() {
  // Qt takes options from the command line; this program reads none, so Qt
  // gets only a fixed program name.
  static char programName[] = "fifo-depth";
  static char* arguments[] = {programName, nullptr};
  int argumentCount = 1;
  QApplication application(argumentCount, arguments);

  board::TTarnixLibrary boardLibrary;
  TMainForm MainForm(boardLibrary);
  MainForm.show();
  return application.exec();
}
