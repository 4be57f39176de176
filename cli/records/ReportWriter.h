// The HTML report kept current without holding up the run: its rewrites
// are rendered from a snapshot on a thread of their own, so a large page
// never delays a round. The board library is never called from there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "HtmlReport.h"
#include "RunRecord.h"
#include "WholeFileWriter.h"

namespace cli {

class TReportWriter {
 public:
  TReportWriter(std::string path, size_t boards) : report_(boards), file_(std::move(path)) {}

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
  std::optional<std::string> TakeError() { return file_.TakeError(); }

 private:
  THtmlReport report_;
  common::TWholeFileWriter file_;  // first to go: its thread ends before the report
};

}  // namespace cli
