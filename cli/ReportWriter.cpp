/*
 * Renders and writes the report off the run thread. The worker thread starts with the first
 * WriteSoon. A single pending slot means only the newest snapshot waits. busy_ marks a render in
 * progress. WriteNow drops the pending snapshot and waits for idle before writing on the caller's
 * thread. The first worker failure is kept and handed out once.
 */
#include "ReportWriter.h"

#include <signal.h>

#include "AtomicFile.h"

namespace cli {

TReportWriter::TReportWriter(std::string path, size_t boards)
    : path_(std::move(path)), report_(boards) {}

TReportWriter::~TReportWriter() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void TReportWriter::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return !busy_ && pending_ == nullptr; });
}

std::optional<std::string> TReportWriter::WriteNow(const TRunRecord& run) {
  {
    std::unique_lock lock(mutex_);
    // Clearing the slot first means the wait covers only a render already running.
    pending_.reset();  // this write is newer
    WaitIdle(lock);
  }
  return WriteFileAtomically(path_, report_.Render(run));
}

void TReportWriter::WriteSoon(const TRunRecord& run) {
  // The report and the run are copied into the job, so later AddCycle calls leave this snapshot
  // unchanged.
  auto job = std::make_unique<TJob>(TJob{report_, run});
  {
    const std::lock_guard lock(mutex_);
    pending_ = std::move(job);
  }
  if (!thread_.joinable()) {
    // The stop signals are the run thread's: its pacing sleep must see them.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    // A new thread inherits the creating thread's signal mask, so the worker starts with every
    // signal blocked and the caller's mask comes back afterwards.
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    thread_ = std::thread([this] { Work(); });
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  changed_.notify_all();
}

std::optional<std::string> TReportWriter::TakeError() {
  const std::lock_guard lock(mutex_);
  if (!error_ || errorTaken_) {
    return std::nullopt;
  }
  errorTaken_ = true;
  return error_;
}

void TReportWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
    if (pending_ == nullptr) {
      return;
    }
    // Taking the job empties the slot, so a WriteSoon during the render queues a fresh one.
    const std::unique_ptr<TJob> job = std::move(pending_);
    busy_ = true;
    // Rendering and writing run unlocked, so WriteSoon never waits for them.
    lock.unlock();
    std::optional<std::string> error = WriteFileAtomically(path_, job->report.Render(job->run));
    lock.lock();
    busy_ = false;
    // Only the first failure is kept; later ones are dropped.
    if (error && !error_) {
      error_ = std::move(error);
    }
    changed_.notify_all();
  }
}

}  // namespace cli
