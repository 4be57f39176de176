// When a scheduled fault is active.
#include "Scenario.h"

namespace simulator {

bool TSchedule::Active(uint64_t cycleNumber, uint64_t seed) const {
  switch (kind) {
    case TKind::At:
      return cycleNumber == cycle;
    case TKind::From:
      return cycleNumber >= cycle;
    case TKind::Every:
      return cycleNumber >= cycle && (cycleNumber - cycle) % period == 0;
    case TKind::Random:
      // Random never fires before cycle 1; after that, UnitOf of the mixed seed, salt and cycle
      // number, times 100, must fall below percent.
      return cycleNumber >= 1 && UnitOf(Mix(Mix(seed ^ salt) ^ cycleNumber)) * 100.0 < percent;
  }
  return false;
}

}  // namespace simulator
