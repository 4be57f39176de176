#include "FileLease.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace simulator {

namespace {

// How long whoever opens or cuts the file waits for the lease at most.
constexpr auto LookEvery = std::chrono::milliseconds(5);

// The break notice: a signal ignored by default, so one that ever reached
// the program instead of the thread would do nothing.
constexpr int NoticeSignal = SIGURG;

}  // namespace

TFileLease::~TFileLease() {
  Release();
}

TFileLease::TTake TFileLease::Take(int fd) {
  {
    std::unique_lock lock(threadMutex_);
    if (!running_) {
      fd_ = fd;
      // Started with every signal blocked, so none of the program's lands
      // in it; the caller's mask is put back at once.
      sigset_t all{};
      sigset_t old{};
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &old);
      const int started = pthread_create(&thread_, nullptr, &TFileLease::Watch, this);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      if (started != 0) {
        return TTake::Refused;
      }
      (void)pthread_setname_np(thread_, "tarnix lease");  // as ps and top show it
      running_ = true;
      wake_.wait(lock, [&] { return threadId_ != 0; });
    }
  }
  const std::lock_guard lock(leaseMutex_);
  // Letting a lease go forgets where its notice goes: said again each time.
  const f_owner_ex owner{F_OWNER_TID, threadId_};
  if (fcntl(fd, F_SETOWN_EX, &owner) != 0 || fcntl(fd, F_SETSIG, NoticeSignal) != 0) {
    return TTake::Refused;
  }
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    return errno == EAGAIN ? TTake::Busy : TTake::Refused;
  }
  // A notice that would go to the program rather than the thread: no lease.
  f_owner_ex now{};
  if (fcntl(fd, F_GETOWN_EX, &now) != 0 || now.type != F_OWNER_TID || now.pid != threadId_) {
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    return TTake::Refused;
  }
  {
    const std::lock_guard wakeLock(threadMutex_);
    held_.store(true);
  }
  wake_.notify_all();
  return TTake::Taken;
}

bool TFileLease::Verify() {
  if (!held_.load()) {
    return false;
  }
  if (fcntl(fd_, F_GETLEASE) == F_WRLCK) {
    return true;
  }
  Lose();
  return false;
}

void TFileLease::Lose() {
  const std::lock_guard lock(leaseMutex_);
  if (!held_.exchange(false)) {
    return;
  }
  // A copy that saw the lease held ends before the file can be cut.
  while (copying_.load()) {
    sched_yield();
  }
  (void)fcntl(fd_, F_SETLEASE, F_UNLCK);
}

void TFileLease::Release() {
  if (!running_) {
    return;  // never taken, or forgotten in a child
  }
  {
    const std::lock_guard lock(leaseMutex_);
    if (held_.exchange(false)) {
      (void)fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
  }
  {
    const std::lock_guard lock(threadMutex_);
    stop_ = true;
  }
  wake_.notify_all();
  pthread_join(thread_, nullptr);
  running_ = false;
  stop_ = false;
  threadId_ = 0;
  fd_ = -1;
}

void TFileLease::Forget() {
  // The thread is not in the child, and its locks may be copied taken.
  running_ = false;
  held_.store(false);
  fd_ = -1;
}

void* TFileLease::Watch(void* self) {
  static_cast<TFileLease*>(self)->WatchLoop();
  return nullptr;
}

void TFileLease::WatchLoop() {
  std::unique_lock lock(threadMutex_);
  threadId_ = gettid();
  wake_.notify_all();
  while (!stop_) {
    if (!held_.load()) {
      wake_.wait(lock, [&] { return stop_ || held_.load(); });
      continue;
    }
    if (wake_.wait_for(lock, LookEvery, [&] { return stop_; })) {
      break;
    }
    lock.unlock();
    // Someone waits to open or cut the file: F_GETLEASE names the lease it
    // is to become.
    if (held_.load() && fcntl(fd_, F_GETLEASE) != F_WRLCK) {
      Lose();
    }
    lock.lock();
  }
}

}  // namespace simulator
