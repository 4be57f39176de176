// A write lease on the mapped recording file. While it is held, the kernel
// makes whoever opens or truncates the file wait (`: > file`, logrotate's
// copytruncate, a reader), so no page of the mapping can vanish under a copy
// into it, and a line costs no system call. A thread of the library's own
// looks for such a wait every few milliseconds and lets the lease go once
// the copy under way is done; the copier then checks the file itself.
//
// The kernel tells a lease's holder of a break with a signal: it is aimed at
// that thread alone, which blocks every signal and never takes it, so the
// program's own signals and their handling stay as they are.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace simulator {

class TFileLease {
 public:
  TFileLease() = default;
  TFileLease(const TFileLease&) = delete;
  TFileLease& operator=(const TFileLease&) = delete;
  ~TFileLease();

  enum class TTake : uint8_t { Taken, Busy, Refused };
  // Takes the lease on fd (open for writing), starting the thread first if
  // need be. Busy: another program has the file open, try again later;
  // Refused: this file cannot have one (not the owner, a file system
  // without leases, leases turned off).
  TTake Take(int fd);

  bool Held() const { return held_.load(std::memory_order_relaxed); }

  // Around a copy into the mapping. Enter says whether the lease holds
  // until the matching Leave; when false, nothing is to be copied that way.
  bool Enter() {
    copying_.store(true);
    if (held_.load()) {
      return true;
    }
    copying_.store(false);
    return false;
  }
  void Leave() { copying_.store(false); }

  // Whether the kernel still counts the lease as held and unbroken; lets it
  // go if not. For a program stopped longer than the kernel waits for a
  // holder (fs.lease-break-time), which its thread cannot have seen to.
  bool Verify();
  // Lets the lease go and stops the thread.
  void Release();
  // For a forked child: the lease and the thread are the parent's.
  void Forget();

 private:
  static void* Watch(void* self);
  void WatchLoop();
  void Lose();  // lets the lease go once no copy is under way

  int fd_ = -1;
  std::atomic<bool> held_{false};
  std::atomic<bool> copying_{false};
  // Serialises taking and losing the lease; never taken around a copy.
  std::mutex leaseMutex_;
  // The thread, its id and its stop request.
  std::mutex threadMutex_;
  std::condition_variable wake_;
  pthread_t thread_{};
  bool running_ = false;
  bool stop_ = false;
  pid_t threadId_ = 0;
};

}  // namespace simulator
