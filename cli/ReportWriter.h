// The HTML report kept current without holding up the run: its rewrites
// are rendered from a snapshot on a thread of their own, so a large page
// never delays a round. The board library is never called from there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "HtmlReport.h"
#include "RunRecord.h"

namespace cli {

class TReportWriter {
 public:
  TReportWriter(std::string path, size_t boards);
  ~TReportWriter();
  TReportWriter(const TReportWriter&) = delete;
  TReportWriter& operator=(const TReportWriter&) = delete;

  void AddCycle(size_t position, double seconds, uint32_t count, uint32_t expected,
                std::span<const uint32_t> words) {
    report_.AddCycle(position, seconds, count, expected, words);
  }

  // Renders and writes the page on this thread, once a rewrite in progress
  // is done: at the start and at the end. Nothing, or why it failed.
  std::optional<std::string> WriteNow(const TRunRecord& run);
  // Hands a snapshot to the writer's thread; one still waiting there is
  // replaced by it.
  void WriteSoon(const TRunRecord& run);
  // The failure of a rewrite on the writer's thread, once.
  std::optional<std::string> TakeError();

 private:
  struct TJob {
    THtmlReport report;
    TRunRecord run;
  };

  void Work();
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  const std::string path_;
  THtmlReport report_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<TJob> pending_;
  bool busy_ = false;
  bool quit_ = false;
  std::optional<std::string> error_;
  bool errorTaken_ = false;
  std::thread thread_;
};

}  // namespace cli
