// A file rewritten whole (WriteFileAtomically) off the run thread: the run
// thread hands over a snapshot's rendering, a thread of the writer's own
// renders and writes it, so that a large text or a slow disk never delays a
// round. The board library is never called from there.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace common {

class TWholeFileWriter {
 public:
  // The file's whole text from a snapshot the caller keeps alive in it.
  using TRender = std::function<std::string()>;

  explicit TWholeFileWriter(std::string path) : path_(std::move(path)) {}
  ~TWholeFileWriter();
  TWholeFileWriter(const TWholeFileWriter&) = delete;
  TWholeFileWriter& operator=(const TWholeFileWriter&) = delete;

  // Renders and writes on this thread, once a rewrite in progress is done;
  // one still waiting is dropped, this write is newer. Nothing, or why not.
  std::optional<std::string> WriteNow(const TRender& render);
  // Hands a rendering to the writer's thread; one still waiting there is
  // replaced by it.
  void WriteSoon(TRender render);
  // Until the writer's thread has nothing left to do.
  void Settle();
  // The failure of a rewrite on the writer's thread, once.
  std::optional<std::string> TakeError();

 private:
  void Work();

  const std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  TRender pending_;  // empty: nothing waits
  bool busy_ = false;
  bool quit_ = false;
  std::optional<std::string> error_;
  bool errorTaken_ = false;
  std::thread thread_;
};

}  // namespace common
