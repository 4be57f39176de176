#include "JunitRoom.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "JunitReport.h"
#include "LineFormat.h"
#include "StopText.h"

namespace cli {

namespace {

constexpr int64_t Most = std::numeric_limits<int64_t>::max();
constexpr uint32_t MostWord = std::numeric_limits<uint32_t>::max();
// Lines a cycle can give the body, and one more for "... and N more lines".
constexpr size_t LinesPerCycle = 41;
// For what the figures below do not reach: a board error's text, a fault
// named by a later version, a longer stop text.
constexpr size_t MarginBytes = 4096;
constexpr size_t MarginPerBoard = 512;

// The longest line a cycle's log can hold (without the printed lines' time
// and board prefix): readings at any index and word, with a decimal
// separator of four bytes.
std::string LongestLine() {
  std::string longest = acquisition::WrongCountLine(MostWord, MostWord);
  const auto keep = [&](std::string line) {
    if (line.size() > longest.size()) {
      longest = std::move(line);
    }
  };
  keep(acquisition::SkippingLine(Most));
  for (uint32_t range = 0; range < 8; ++range) {
    for (const uint32_t sample : {0x0000u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x0001u}) {
      const uint32_t word = 0xFFF80000u | (range << 16) | sample;
      keep(acquisition::BeyondDepthLine(99, word, U'\U0001F600'));
      keep(acquisition::BeyondDepthLine(99, word & 0x7FFFFu, U'\U0001F600'));
    }
  }
  return longest;
}

void Fill(TBoardRecord& board, const std::string& line, bool answered) {
  board.cycles = board.wrongCount = board.shortfalls = board.excesses = Most;
  board.rangeErrors = Most;
  board.seconds = 1e15;
  board.firstWrong.assign(KeptWrongCycles, TWrongCycle{
                                               .cycle = Most,
                                               .secondsSinceStart = 1e15,
                                               .count = MostWord,
                                               .expected = MostWord,
                                               .lines = std::vector(LinesPerCycle, line),
                                               .startUtc = "2026-12-16T05:36:20.123Z",
                                           });
  TBoardData& data = board.data;
  data.wrongRanges.fill(Most);
  data.noAnswer = answered ? 0 : Most;
  // Every channel still and frozen on bits that differ from channel to
  // channel, so no two share a group in the messages.
  data.channels.assign(MaxDataChannels, TChannelData{});
  for (size_t c = 0; c < data.channels.size(); ++c) {
    TChannelData& channel = data.channels[c];
    channel.samples = Most;
    channel.changed = static_cast<uint16_t>(~(1u << (c % 16)));
    channel.longestRepeat = Most;
    channel.saturated = Most;
    channel.rangeErrors = Most;
  }
}

}  // namespace

size_t JunitRoom(const TRunRecord& start) {
  TRunRecord run = start;
  run.endUtc = "2026-12-16T05:36:20.123Z";
  run.durationSeconds = 1e15;
  run.skippedBoundaries = Most;
  // The longest of the ways a run can end.
  std::string longestStop;
  for (const TEndReason reason :
       {TEndReason::Cycles, TEndReason::Duration, TEndReason::Signal, TEndReason::WriteError}) {
    TRunRecord ended = run;
    ended.endReason = reason;
    ended.stopSignal = SIGALRM;
    const std::string stop = StopText(ended).value_or("");
    if (stop.size() >= longestStop.size()) {
      longestStop = stop;
      run.endReason = ended.endReason;
      run.stopSignal = ended.stopSignal;
    }
  }
  const std::string line = LongestLine();
  size_t largest = 0;
  for (const bool answered : {true, false}) {
    for (TBoardRecord& board : run.boards) {
      Fill(board, line, answered);
    }
    largest = std::max(largest, JunitXml(run).size());
  }
  return largest + MarginBytes + MarginPerBoard * start.boards.size();
}

}  // namespace cli
