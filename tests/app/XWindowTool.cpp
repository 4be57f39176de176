// Helper for the end-to-end test and the screenshot script under Xvfb:
//   XWindowTool close <window id>       asks the window to close, as a window manager would
//   XWindowTool grab <window id> <png>  saves what the window shows
// Qt's headers go first: Xlib's macros (Status, Bool) break them.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CloseRequest.h"

namespace {

int Close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "XWindowTool: cannot open the display\n");
    return 1;
  }
  const bool sent = SendCloseRequest(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}

int Grab(unsigned long window, const char* path) {
  static char name[] = "XWindowTool";
  static char* arguments[] = {name, nullptr};
  int count = 1;
  QGuiApplication application(count, arguments);
  const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(path), "PNG")) {
    std::fprintf(stderr, "XWindowTool: cannot grab window 0x%lx into %s\n", window, path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "close") == 0) {
    return Close(std::stoul(argv[2], nullptr, 0));
  }
  if (argc >= 4 && std::strcmp(argv[1], "grab") == 0) {
    return Grab(std::stoul(argv[2], nullptr, 0), argv[3]);
  }
  std::fprintf(stderr, "usage: XWindowTool close <id> | grab <id> <file.png>\n");
  return 2;
}
