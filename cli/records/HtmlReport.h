// A self-contained HTML page for people: settings, a verdict table and SVG
// plots per board. Memory stays bounded for any run length: a fixed number of
// time buckets, merged pairwise as the run outgrows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "RunRecord.h"

namespace cli {

class THtmlReport {
 public:
  // boards: as many as TRunRecord::boards will hold, in the same order.
  explicit THtmlReport(size_t boards, size_t buckets = 256);
  ~THtmlReport();
  // A snapshot, to be rendered on another thread while this one goes on.
  THtmlReport(const THtmlReport& other);
  THtmlReport& operator=(const THtmlReport&) = delete;

  // One cycle of the board at `position` that started `seconds` after the
  // run's start, with the FIFO words it read, in order (index = channel).
  void AddCycle(size_t position, double seconds, uint32_t count, uint32_t expected,
                std::span<const uint32_t> words);

  std::string Render(const TRunRecord& run) const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace cli
