/*
 * Folds one finished cycle into its board's record and builds the report that the outputs get of
 * it. The words are judged through JudgeCycle only when checkData is set.
 */
#include "CycleReport.h"

#include <vector>

#include "Clock.h"
#include "DataChecks.h"

namespace cli {

TCycleReport RecordCycle(TBoardRecord& record, const TFinishedCycle& cycle, bool checkData) {
  const acquisition::TCycleOutcome& outcome = cycle.outcome;
  // Counted first, so the kept wrong cycle and the report carry the board's 1-based cycle number,
  // which JudgeCycle also reads.
  ++record.cycles;
  record.seconds += NsToSeconds(cycle.lengthNs);
  if (!outcome.CountIsRight()) {
    ++record.wrongCount;
    ++(outcome.count < outcome.expected ? record.shortfalls : record.excesses);
    // Only the first KeptWrongCycles are kept, and their lines are copied, since the cycle's span
    // does not outlive the cycle.
    if (record.firstWrong.size() < KeptWrongCycles) {
      record.firstWrong.push_back(TWrongCycle{
          record.cycles, NsToSeconds(cycle.sinceStartNs), outcome.count, outcome.expected,
          std::vector<std::string>(cycle.lines.begin(), cycle.lines.end()),
          UtcText(cycle.startUtcNs)});
    }
  }
  int64_t rangeErrors = 0;
  if (checkData) {
    rangeErrors = JudgeCycle(
        record, {cycle.config, outcome, cycle.words, cycle.readNs, cycle.lengthNs, cycle.paused});
  }
  // durationNs falls back to the whole cycle's length when the read time was not measured.
  return {cycle.position,
          record.cycles,
          cycle.startUtcNs,
          NsToSeconds(cycle.sinceStartNs),
          outcome,
          cycle.words,
          cycle.lines,
          rangeErrors,
          cycle.readNs >= 0 ? cycle.readNs : cycle.lengthNs};
}

}  // namespace cli
