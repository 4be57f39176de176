// The one board library double of the tests, fuzz targets and benchmarks:
// registers answer from fields, every call can go into a journal, and any
// call can be made to throw.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BoardLibrary.h"

namespace support {

// Calls in order, one line each: the board's as "PIO_In32(0,0x28)", the
// counter's reads as "tick", the window's as "AppendLog".
using TJournal = std::vector<std::string>;

std::string Hex(uint32_t value);  // "0x28"

struct TBoardName {
  uint32_t status = 0;
  std::string bytes;    // copied into the caller's buffer as they are
  int64_t length = -1;  // what *length gets; -1: the size of `bytes`
};

class TFakeBoard final : public board::TBoardLibrary {
 public:
  explicit TFakeBoard(TJournal* journal = nullptr) : journal_(journal) {}

  int32_t highest = 0;
  std::map<int64_t, TBoardName> names;  // a board not here has an empty name

  uint32_t config = 0x800;       // 8 channels per converter: 16 words expected
  uint32_t count = 16;           // the FIFO count of every cycle...
  std::vector<uint32_t> counts;  // ...unless given per cycle here; the last one repeats
  // The FIFO word of the i-th data read of a cycle.
  std::function<uint32_t(uint32_t)> word = [](uint32_t i) { return 0x00010000u | (i * 100); };
  std::function<void()> onCycleStart = [] {};
  std::function<void()> onCall = [] {};  // before every call's answer

  int throwAtCall = 0;                       // the call (from 1) that throws, 0 for none
  std::map<std::string, std::string> fails;  // operation name -> message it throws on every call

  // What the calls did.
  int calls = 0;
  int cycles = 0;  // cycle-start writes
  struct TNameCall {
    int64_t board;
    uint32_t capacity;
    uint32_t lengthBefore;
    bool bufferZeroed;
  };
  std::vector<TNameCall> nameCalls;
  std::vector<int32_t> differentialArguments;
  std::vector<int64_t> commandBoards;   // the board of every command write
  std::vector<uint32_t> commandRanges;  // the range field of every command write

  TARNIX_OPERATIONS(BOARD_OVERRIDE)

 private:
  // The arguments' text is built only when there is a journal, so that
  // benchmarks pay nothing for it.
  template <typename TArguments>
  void Call(const char* operation, TArguments arguments) {
    ++calls;
    onCall();
    if (journal_ != nullptr) {
      journal_->push_back(std::string(operation) + arguments());
    }
    Fail(operation);
  }
  void Fail(const char* operation);
  TJournal* journal_;
  uint32_t reads_ = 0;  // data reads in this cycle
};

}  // namespace support
