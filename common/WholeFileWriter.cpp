/*
 * One background thread, started by the first WriteSoon, renders and atomically rewrites the file
 * from the latest pending rendering. All shared state sits under one mutex and one condition
 * variable. pending_ holds at most one rendering, so a newer one replaces an unwritten one. busy_
 * marks a rewrite running outside the lock, which WriteNow and Settle wait out.
 */
#include "WholeFileWriter.h"

#include <signal.h>

#include <utility>

#include "AtomicFile.h"

namespace common {

TWholeFileWriter::~TWholeFileWriter() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

std::optional<std::string> TWholeFileWriter::WriteNow(const TRender& render) {
  {
    std::unique_lock lock(mutex_);
    pending_ = nullptr;  // this write is newer
    // Waiting until busy_ clears lets a background rewrite already under way finish before this
    // one starts.
    changed_.wait(lock, [this] { return !busy_; });
  }
  return WriteFileAtomically(path_, render());
}

void TWholeFileWriter::WriteSoon(TRender render) {
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(render);
  }
  if (!thread_.joinable()) {
    // The stop signals are the run thread's: its pacing sleep must see them.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    // The new thread inherits the full mask, so no stop signal is delivered to it.
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    thread_ = std::thread([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  changed_.notify_all();
}

void TWholeFileWriter::Settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_ && pending_ == nullptr; });
}

std::optional<std::string> TWholeFileWriter::TakeError() {
  const std::lock_guard lock(mutex_);
  if (!error_ || errorTaken_) {
    return std::nullopt;
  }
  errorTaken_ = true;
  return error_;
}

void TWholeFileWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
    if (pending_ == nullptr) {
      return;
    }
    const TRender render = std::exchange(pending_, nullptr);
    busy_ = true;
    // Rendering and writing run unlocked so that WriteSoon never waits on the disk.
    lock.unlock();
    std::optional<std::string> error = WriteFileAtomically(path_, render());
    lock.lock();
    busy_ = false;
    if (error && !error_) {
      error_ = std::move(error);
    }
    changed_.notify_all();
  }
}

}  // namespace common
