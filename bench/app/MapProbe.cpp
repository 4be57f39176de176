// Start-up probe under an X server without a window manager:
//   bench_map_probe [--close] <program> [arguments...]
// starts the program and prints, in milliseconds from just before the start,
// when its first top-level window was mapped and when the program ended. With
// --close the window is asked to close as soon as it is mapped, as a window
// manager asks (WM_DELETE_WINDOW); without, only if the program is still
// running 10 s later. Exit status: the program's own, or
// 2 when no window appeared within 20 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "CloseRequest.h"

namespace {

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The window may be gone before it is looked at (the bare window ends fast).
int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
}

std::optional<long> WindowPid(Display* display, Window window) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> pid;
  if (format == 32 && items == 1) {
    pid = *reinterpret_cast<long*>(data);
  }
  XFree(data);
  return pid;
}

// Waits for an X event up to deadlineMs; false when the time is up.
bool NextEvent(Display* display, XEvent& event, double deadlineMs) {
  while (XPending(display) == 0) {
    const double left = deadlineMs - NowMs();
    if (left <= 0) {
      return false;
    }
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, static_cast<int>(left) + 1);
  }
  XNextEvent(display, &event);
  return true;
}

// Reaps the child within timeoutMs; its exit status, or nullopt.
std::optional<int> WaitForExit(pid_t child, double timeoutMs) {
  const double deadline = NowMs() + timeoutMs;
  while (true) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (NowMs() > deadline) {
      return std::nullopt;
    }
    usleep(1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool closeAtOnce = argc > 1 && std::strcmp(argv[1], "--close") == 0;
  char** command = argv + (closeAtOnce ? 2 : 1);
  if (command[0] == nullptr) {
    std::fprintf(stderr, "usage: bench_map_probe [--close] <program> [arguments...]\n");
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_map_probe: cannot open the display\n");
    return 64;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const double start = NowMs();
  const pid_t child = fork();
  if (child == 0) {
    close(ConnectionNumber(display));
    execv(command[0], command);
    std::perror("bench_map_probe: exec");
    _exit(127);
  }

  std::optional<double> mappedMs;
  Window window = None;
  XEvent event{};
  while (!mappedMs && NextEvent(display, event, start + 20000)) {
    if (event.type != MapNotify || event.xmap.override_redirect) {
      continue;
    }
    const std::optional<long> pid = WindowPid(display, event.xmap.window);
    if (!pid || *pid == child) {
      mappedMs = NowMs() - start;
      window = event.xmap.window;
    }
  }
  if (!mappedMs) {
    kill(child, SIGKILL);
    WaitForExit(child, 5000);
    std::fprintf(stderr, "bench_map_probe: no window within 20 s\n");
    return 2;
  }

  std::optional<int> status = WaitForExit(child, closeAtOnce ? 0 : 10000);
  if (!status) {
    SendCloseRequest(display, window);
    status = WaitForExit(child, 10000);
  }
  if (!status) {
    kill(child, SIGKILL);
    status = WaitForExit(child, 5000).value_or(137);
  }
  std::printf("mapped_ms %.2f exit_ms %.2f status %d\n", *mappedMs, NowMs() - start, *status);
  XCloseDisplay(display);
  return *status;
}
