// Something the run's output does at most once every so often, on the run's
// own time: the progress line, the report's rewrite, the metrics file.
#pragma once

#include <cstdint>

namespace cli {

class TCadence {
 public:
  explicit constexpr TCadence(int64_t everyNs) : everyNs_(everyNs) {}

  // Whether it is due at elapsedNs, `everyNs` or more after the last time it
  // was (or after 0), or whatever the time with `now`; when it is, it counts
  // as done then.
  bool Due(int64_t elapsedNs, bool now = false) {
    if (!now && elapsedNs - doneNs_ < everyNs_) {
      return false;
    }
    doneNs_ = elapsedNs;
    return true;
  }

 private:
  int64_t everyNs_;
  int64_t doneNs_ = 0;
};

}  // namespace cli
