// fork() from a program whose other threads are inside the board library:
// every child must be able to call it too.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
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

// Waits up to ms for child: true when it exited 0; a child still running
// then (hung on a lock) is killed.
inline bool ExitedWell(pid_t child, int ms) {
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < ms && (done = waitpid(child, &status, WNOHANG)) == 0; ++waited) {
    poll(nullptr, 0, 1);
  }
  if (done == 0) {
    // Where its threads wait, for the failure's output: a hang names a wait
    // channel and a system call; a child the machine was too busy to run
    // shows none.
    const std::string task = "/proc/" + std::to_string(child) + "/task";
    (void)std::system(("for t in " + task + "/*; do echo \"waiting: $t $(cat $t/wchan) " +
                       "$(cut -d' ' -f1 $t/syscall)\"; done >&2")
                          .c_str());
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
  }
  return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// GCC 12's AddressSanitizer runtime takes no lock of its allocator around
// fork(): a child forked while another thread allocates can hang inside the
// sanitizer itself (seen: 997 of 1000 rounds). The first-call rounds fork
// during the library's load, which allocates, so they say so and skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ForksDuringAllocationSafely = false;
#else
inline constexpr bool ForksDuringAllocationSafely = true;
#endif

// Rounds, each in a process of its own that has not called the library yet:
// one thread makes its first call, which loads it, while the round forks
// (a few microseconds later in every round, so that the forks fall all
// over the load); the child calls PIO_In32(0, 0x38) once and must get
// `config` within two seconds. The rounds that did so. The calling process
// must not have called the library.
inline int RoundsForkedAtTheFirstCall(int rounds, uint32_t config) {
  constexpr int Together = 10;  // rounds run side by side
  int ok = 0;
  for (int first = 0; first < rounds; first += Together) {
    std::vector<pid_t> processes;
    for (int round = first; round < rounds && round < first + Together; ++round) {
      const pid_t process = fork();
      if (process == 0) {
        std::thread caller([] { PIO_In32(0, 0x38); });
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const long spinNs = (round % 100) * 2000L;
        timespec now = start;
        while ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) <
               spinNs) {
          clock_gettime(CLOCK_MONOTONIC, &now);
        }
        const pid_t child = fork();
        if (child == 0) {
          _exit(PIO_In32(0, 0x38) == config ? 0 : 1);
        }
        const bool good = child > 0 && ExitedWell(child, 2000);
        caller.join();
        _exit(good ? 0 : 1);
      }
      processes.push_back(process);
    }
    for (const pid_t process : processes) {
      ok += process > 0 && ExitedWell(process, 5000) ? 1 : 0;
    }
  }
  return ok;
}

}  // namespace support
