#include "StopText.h"

#include "Decimal.h"

#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cli {

namespace {

using std::to_string;

// Names the signals a run is expected to stop on; any other shows as its number, e.g. "signal 3".
std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGALRM:
      return "SIGALRM";
    default:
      return "signal " + to_string(signal);
  }
}

// A limit of -t as it was given: whole hours, minutes or seconds.
std::string DurationText(int64_t ms) {
  // The largest unit that divides the limit exactly: 7'200'000 ms gives "2 h", 5'400'000 gives "90
  // min", 90'500 gives "90 s", with the half second dropped.
  if (ms % 3'600'000 == 0) {
    return to_string(ms / 3'600'000) + " h";
  }
  if (ms % 60'000 == 0) {
    return to_string(ms / 60'000) + " min";
  }
  return to_string(ms / 1000) + " s";
}

// Tenths of a second, the same in every locale.
std::string SecondsText(double seconds) {
  return common::FixedDecimal(common::NonNegativeSeconds(seconds), 1) + " s";
}

}  // namespace

bool Stopped(const TRunRecord& run) {
  return Stopped(run.endReason);
}

std::optional<std::string> StopText(const TRunRecord& run) {
  if (!Stopped(run)) {
    return std::nullopt;
  }
  std::string text = run.endReason == TEndReason::Signal
                         ? "stopped by " + SignalName(run.stopSignal)
                         : std::string("stopped by a write error");
  // The most cycles any board ran stands for the rounds done.
  int64_t rounds = 0;
  for (const TBoardRecord& board : run.boards) {
    rounds = std::max(rounds, board.cycles);
  }
  std::string done;
  // Each limit that was set gets its own part, e.g. "12 of 1000 cycles and 3.0 s of 1 h".
  if (run.plannedCycles) {
    done = to_string(rounds) + " of " + to_string(*run.plannedCycles) + " cycles";
  }
  if (run.plannedDurationMs) {
    done += (done.empty() ? "" : " and ") + SecondsText(run.durationSeconds) + " of " +
            DurationText(*run.plannedDurationMs);
  }
  if (done.empty()) {
    // With no limit, the text gives what was done alone, e.g. "1 cycle and 0.4 s".
    done = to_string(rounds) + (rounds == 1 ? " cycle" : " cycles") + " and " +
           SecondsText(run.durationSeconds);
  }
  return text + " after " + done;
}

std::string PlannedText(const TRunRecord& run) {
  std::string cycles;
  if (run.plannedCycles) {
    cycles = to_string(*run.plannedCycles) + (*run.plannedCycles == 1 ? " cycle" : " cycles");
  }
  if (!run.plannedDurationMs) {
    return cycles;
  }
  const std::string duration = DurationText(*run.plannedDurationMs);
  // With both limits set: "1000 cycles or 8 h, whichever comes first".
  return cycles.empty() ? duration : cycles + " or " + duration + ", whichever comes first";
}

}  // namespace cli
