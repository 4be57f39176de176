// Whole test cycles, several in a row, against a board whose every answer
// comes from the fuzzer's input: configuration values, counts, FIFO words,
// counter frequencies, range codes and the decimal separator.
//
// Properties: the lines in both panes are exactly those the count calls for,
// in order, each of the fixed shape of its kind and showing the word the
// board returned; the number of FIFO reads follows from the count.
#include <cstdint>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "FuzzInput.h"
#include "LineFormat.h"
#include "LineShape.h"
#include "RecordingPanes.h"
#include "TestCycle.h"
#include "TextCodec.h"

namespace {

using fuzz::Check;

class TFuzzBoard final : public board::TBoardLibrary {
 public:
  explicit TFuzzBoard(fuzz::TFuzzInput& input) : input_(input) {}
  std::vector<uint32_t> words;  // FIFO words handed out this cycle
  int64_t lastBoard = 0;
  bool wroteOutsideRegisters = false;

  int32_t BRD_GetHighestBoardIndex() override { return input_.Take<int32_t>(); }
  uint32_t BRD_GetNameA(int64_t, uint32_t, char*, uint32_t*) override { return 0; }
  uint32_t BRD_Reset(int64_t) override { return 0; }
  uint32_t ADC_SetDifferential(int64_t, int32_t) override { return 0; }
  uint32_t ADC_SetRate(int64_t, uint32_t, double) override { return 0; }
  uint32_t PIO_In32(int64_t board, uint32_t offset) override {
    lastBoard = board;
    const uint32_t value = input_.Take<uint32_t>();
    if (offset == board::FifoDataRegister) {
      words.push_back(value);
    }
    return value;
  }
  uint32_t PIO_Out32(int64_t, uint32_t offset, uint32_t) override {
    wroteOutsideRegisters |= offset != board::CycleStartRegister &&
                             offset != board::ConfigRegister && offset != board::Converter1Register;
    return input_.Take<uint32_t>();
  }

 private:
  fuzz::TFuzzInput& input_;
};

// Any frequency; every read moves far enough that the longest wait a 64-bit
// frequency can ask for (30 us at 9.2e12 ticks per us) ends after two reads.
class TFuzzCounter final : public acquisition::TCounter {
 public:
  int64_t frequency = 0;
  uint64_t now = 0;
  int64_t Frequency() override { return frequency; }
  int64_t Read() override {
    now += uint64_t{1} << 49;
    return static_cast<int64_t>(now);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  const char32_t separators[] = {U'.', U',', U'\u066B', U'\u00B7'};
  const char32_t separator = separators[input.Take<uint8_t>() % 4];
  std::string separatorText;
  acquisition::AppendUtf8(separatorText, separator);

  TFuzzBoard board(input);
  support::TRecordingPanes panes;
  TFuzzCounter counter;
  for (int cycle = 0; cycle < 4 && !input.Empty(); ++cycle) {
    const int32_t rangeCode = input.Take<uint8_t>() % 8;
    const int32_t boardIndex = input.Take<int8_t>();
    counter.frequency = input.Take<int64_t>();
    board.words.clear();
    const size_t logBefore = panes.log.size();

    const acquisition::TCycleOutcome outcome =
        acquisition::RunTestCycle(board, boardIndex, rangeCode, panes, counter, separator);

    Check(board.lastBoard == boardIndex, "board index passed on");
    Check(!board.wroteOutsideRegisters, "write outside the command registers");
    const uint32_t count = outcome.count;
    const uint32_t expected = outcome.expected;
    Check(expected == 8 || expected == 16, "expected count");

    const uint32_t read = static_cast<int32_t>(count - 1) >= 0 ? (count < 32 ? count : 32) : 0;
    const uint32_t beyond = count < expected ? expected - count + 1 : 0;
    Check(board.words.size() == read + beyond, "number of FIFO reads");

    std::vector<std::string> log(panes.log.begin() + static_cast<long>(logBefore), panes.log.end());
    const bool wrong = count != expected;
    size_t at = 0;
    if (wrong) {
      Check(!log.empty() &&
                log[at++] == "Error, FIFO has wrong amount of data: " + std::to_string(count) +
                                 " != " + std::to_string(expected),
            "error line");
    }
    Check(panes.samples.size() == read + beyond, "sample pane length");
    for (uint32_t i = 0; i < read + beyond; ++i) {
      const bool isBeyond = i >= read;
      const int32_t index = static_cast<int32_t>(isBeyond ? count + (i - read) : i);
      fuzz::CheckSampleLine(panes.samples[i], index, board.words[i], separatorText, isBeyond);
      fuzz::CheckUtf8(panes.samples[i]);
      if (wrong) {
        Check(at < log.size() && log[at++] == panes.samples[i], "log copy of a sample line");
      }
      if (i + 1 == read && read == 32 && count > 32) {
        Check(at < log.size() && log[at++] == "...skipping remaining readings (" +
                                                  std::to_string(int64_t{count} - 32) + ")",
              "skipping line");
      }
    }
    Check(at == log.size(), "no other log lines");
  }
  return 0;
}
