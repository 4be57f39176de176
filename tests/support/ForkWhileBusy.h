// fork() from a program whose other threads are inside the board library:
// every child must be able to call it too.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tarnix.h"

namespace support {

// Children forked while `threads` threads call PIO_In32(0, 0x38) without a
// pause; each child makes the same call once and exits 0 when it returned
// `config`. The children that did so within two seconds each.
inline int ChildrenThatCalledAfterAFork(int children, int threads, uint32_t config) {
  PIO_In32(0, 0x38);  // loaded before the threads start
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < threads; ++t) {
    busy.emplace_back([&stop] {
      while (!stop) {
        PIO_In32(0, 0x38);
      }
    });
  }
  int ok = 0;
  for (int c = 0; c < children; ++c) {
    const pid_t child = fork();
    if (child == 0) {
      _exit(PIO_In32(0, 0x38) == config ? 0 : 1);
    }
    if (child < 0) {
      continue;
    }
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 200 && (done = waitpid(child, &status, WNOHANG)) == 0; ++waited) {
      poll(nullptr, 0, 10);
    }
    if (done == 0) {
      kill(child, SIGKILL);  // hung on a lock
      waitpid(child, &status, 0);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++ok;
    }
  }
  stop = true;
  for (std::thread& thread : busy) {
    thread.join();
  }
  return ok;
}

}  // namespace support
