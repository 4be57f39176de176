/*
 * Prints one board's cycle panes as prefixed lines and keeps the cycle's log for its record.
 * StartCycle must run before each cycle. The first log line after it marks the cycle as wrong and
 * decides, once for the whole cycle, whether its lines are printed or only counted. UnprintedNote,
 * called after the cycle, turns those counts into at most one line a minute.
 */
#include "CheckCyclePanes.h"

#include <fmt/core.h>

#include <utility>

namespace cli {

void TCheckCyclePanes::AppendSample(const std::string& line) {
  if (options_.printSamples) {
    output_.Line(prefix_ + line);
    lastSample_ = line;
  }
}

void TCheckCyclePanes::AppendLog(const std::string& line) {
  // A right cycle logs nothing: the first line is a wrong cycle's.
  if (cycleLog_.empty()) {
    // The cycle turns quiet once printDetail wrong cycles have been printed; a printDetail of 0
    // prints every one.
    quiet_ = options_.printDetail > 0 && printed_ >= options_.printDetail;
    ++(quiet_ ? unprinted_ : printed_);
    untold_ += quiet_ ? 1 : 0;
  }
  cycleLog_.push_back(line);
  if (quiet_) {
    return;
  }
  // Any log line clears the remembered sample, so only the line right after a sample can be
  // dropped as its copy.
  const bool copyOfLastSample = lastSample_ && *lastSample_ == line;
  lastSample_.reset();
  if (!copyOfLastSample) {
    output_.Line(prefix_ + line);
  }
}

void TCheckCyclePanes::StartCycle(std::string prefix) {
  prefix_ = std::move(prefix);
  cycleLog_.clear();
  quiet_ = false;
}

std::string TCheckCyclePanes::UnprintedNote(int64_t sinceStartNs) {
  constexpr int64_t NsPerMinute = 60'000'000'000;
  const int64_t minute = sinceStartNs / NsPerMinute;
  if (untold_ == 0 || minute <= toldMinute_) {
    return {};
  }
  const bool first = toldMinute_ < 0;
  toldMinute_ = minute;
  // The first note, given for the first quiet cycle alone, explains the limit instead of giving a
  // count.
  if (first && untold_ == unprinted_ && untold_ == 1) {
    untold_ = 0;
    return fmt::format(
        "{}past {} wrong cycles their lines are no longer printed "
        "(--print-detail); one line a minute counts them",
        prefix_, options_.printDetail);
  }
  const std::string note = fmt::format("{}{} wrong {} not printed since the last such line",
                                       prefix_, untold_, untold_ == 1 ? "cycle" : "cycles");
  untold_ = 0;
  return note;
}

}  // namespace cli
