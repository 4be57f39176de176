#include "TestCycle.h"

#include <memory>

#include "LineFormat.h"

namespace acquisition {

namespace {

constexpr uint32_t LayoutBit = 0x800;  // set: 8 channels per converter
constexpr uint32_t CommandSetBits = 0x00030000;
constexpr uint32_t CommandClearBits = 0x000073A0;  // bit 5, range and channel fields

}  // namespace

int64_t TicksPerMicrosecond(int64_t frequency) {
  constexpr int64_t Million = 1'000'000;
  // Floor division, so the remainder is in [0, Million) for any sign.
  int64_t quotient = frequency / Million;
  int64_t remainder = frequency % Million;
  if (remainder < 0) {
    remainder += Million;
    quotient -= 1;
  }
  const int64_t twice = 2 * remainder;
  if (twice > Million || (twice == Million && (quotient & 1) != 0)) {
    quotient += 1;
  }
  return quotient;
}

uint32_t ChannelsPerConverter(uint32_t config) {
  return (config & LayoutBit) != 0 ? 8 : 4;
}

uint32_t CommandWord(uint32_t config, uint32_t channel, int32_t rangeCode) {
  const uint32_t base = (config | CommandSetBits) & ~CommandClearBits;
  const int shift = (config & LayoutBit) != 0 ? 12 : 13;
  return base | (channel << shift) | (static_cast<uint32_t>(rangeCode) << 7);
}

namespace {

// What every step of one cycle shares. Each wait starts at its register
// access and the cycle's own work (formatting, the panes) runs inside it, so
// the cycle takes its waits and little more.
struct TCycle {
  board::TBoardLibrary& library;
  TCyclePanes& panes;
  TMicroDelay& wait;
  int64_t board;
  char32_t decimalSeparator;
  uint32_t* SampleBuffer;
};

// The cycle start, then one conversion command per channel on each converter.
void WriteCommands(TCycle& cycle, uint32_t config, uint32_t channels, int32_t rangeCode) {
  cycle.library.PIO_Out32(cycle.board, board::CycleStartRegister, board::CycleStartValue);
  cycle.wait.Start();
  for (uint32_t converter = 0; converter < 2; ++converter) {
    const uint32_t commandRegister = board::ConfigRegister + 4 * converter;
    for (uint32_t channel = 0; channel < channels; ++channel) {
      const uint32_t command = CommandWord(config, channel, rangeCode);
      cycle.wait.Finish();
      cycle.library.PIO_Out32(cycle.board, commandRegister, command);
      cycle.wait.Start();
    }
  }
}

// The FIFO's count; a wrong one goes to the log.
uint32_t CheckCount(TCycle& cycle, uint32_t expected) {
  cycle.wait.Finish();
  const uint32_t count = cycle.library.PIO_In32(cycle.board, board::FifoCountRegister);
  cycle.wait.Start();
  if (count != expected) {
    cycle.panes.AppendLog(WrongCountLine(count, expected));
  }
  return count;
}

// One FIFO word, and its line formatted inside the wait that follows.
std::string ReadWord(TCycle& cycle, uint32_t i, bool beyondDepth) {
  cycle.wait.Finish();
  cycle.SampleBuffer[i] = cycle.library.PIO_In32(cycle.board, board::FifoDataRegister);
  cycle.wait.Start();
  const auto index = static_cast<int32_t>(i);
  return beyondDepth ? BeyondDepthLine(index, cycle.SampleBuffer[i], cycle.decimalSeparator)
                     : SampleLine(index, cycle.SampleBuffer[i], cycle.decimalSeparator);
}

// Readout of what the count promises, at most MaxReadings words; a count
// above 0x80000000 is taken as negative and reads nothing.
void ReadCount(TCycle& cycle, uint32_t count, bool wrongCount) {
  if (static_cast<int32_t>(count - 1) < 0) {
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const std::string line = ReadWord(cycle, i, false);
    cycle.panes.AppendSample(line);
    if (wrongCount) {
      cycle.panes.AppendLog(line);
    }
    if (i + 1 == MaxReadings) {
      if (count > MaxReadings) {
        cycle.panes.AppendLog(SkippingLine(static_cast<int64_t>(count) - MaxReadings));
      }
      return;
    }
  }
}

// On a shortfall, read on past the count up to and including index
// `expected`, to show what the FIFO delivers beyond its depth.
void ReadBeyondDepth(TCycle& cycle, uint32_t count, uint32_t expected) {
  for (uint32_t i = count; i <= expected; ++i) {
    const std::string line = ReadWord(cycle, i, true);
    cycle.panes.AppendSample(line);
    cycle.panes.AppendLog(line);
  }
}

}  // namespace

TCycleOutcome RunTestCycle(board::TBoardLibrary& library, int32_t boardIndex, int32_t rangeCode,
                           TCyclePanes& panes, TCounter& counter, char32_t decimalSeparator) {
  panes.ClearSamples();
  const int64_t board = boardIndex;

  // Released on every way out of the cycle, a throwing seam included.
  const auto SampleBuffer = std::make_unique<uint32_t[]>(SampleBufferEntries);
  TMicroDelay wait(counter, CycleWaitUs, TicksPerMicrosecond(counter.Frequency()));
  TCycle cycle{.library = library,
               .panes = panes,
               .wait = wait,
               .board = board,
               .decimalSeparator = decimalSeparator,
               .SampleBuffer = SampleBuffer.get()};

  const uint32_t config = library.PIO_In32(board, board::ConfigRegister);
  const uint32_t channels = ChannelsPerConverter(config);
  const uint32_t expected = 2 * channels;

  WriteCommands(cycle, config, channels, rangeCode);
  const uint32_t count = CheckCount(cycle, expected);
  ReadCount(cycle, count, count != expected);
  if (count < expected) {
    ReadBeyondDepth(cycle, count, expected);
  }
  cycle.wait.Finish();
  return {count, expected};
}

}  // namespace acquisition
