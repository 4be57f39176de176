/*
 * Implements the fake board's operations. Each one first goes through Call, which counts it, runs
 * onCall, journals its text and then runs Fail, which may throw; it then answers from the public
 * fields. A write to the cycle-start register moves the cycle count on and restarts the data
 * reads, so the FIFO words and per-cycle counts follow each cycle.
 */
#include "FakeBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace support {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Call has already counted this call, so throwAtCall N throws on the N-th call, and 0 never
// matches. throwAtCall is checked before the fails map.
void TFakeBoard::Fail(const char* operation) {
  if (calls == throwAtCall) {
    throw std::runtime_error("board library failed at call " + std::to_string(calls));
  }
  if (fails.empty()) {
    return;
  }
  const auto fail = fails.find(operation);
  if (fail != fails.end()) {
    throw std::runtime_error(fail->second);
  }
}

int32_t TFakeBoard::BRD_GetHighestBoardIndex() {
  Call("BRD_GetHighestBoardIndex", [] { return std::string(); });
  return highest;
}

uint32_t TFakeBoard::BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) {
  // Recorded before Call, so a call made to throw still shows here. The buffer check covers all
  // capacity bytes.
  nameCalls.push_back({board, capacity, *length,
                       std::all_of(name, name + capacity, [](char c) { return c == 0; })});
  Call("BRD_GetNameA", [&] { return "(" + std::to_string(board) + ")"; });
  // operator[] adds a default entry for an unknown board: status 0, no bytes, and *length 0.
  const TBoardName& entry = names[board];
  // At most capacity bytes are copied and no terminator is added.
  std::memcpy(name, entry.bytes.data(), std::min<size_t>(entry.bytes.size(), capacity));
  *length = entry.length < 0 ? static_cast<uint32_t>(entry.bytes.size())
                             : static_cast<uint32_t>(entry.length);
  return entry.status;
}

uint32_t TFakeBoard::BRD_Reset(int64_t board) {
  Call("BRD_Reset", [&] { return "(" + std::to_string(board) + ")"; });
  return 0;
}

uint32_t TFakeBoard::ADC_SetDifferential(int64_t board, int32_t differential) {
  differentialArguments.push_back(differential);
  Call("ADC_SetDifferential",
       [&] { return "(" + std::to_string(board) + "," + std::to_string(differential) + ")"; });
  return 0;
}

uint32_t TFakeBoard::ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  Call("ADC_SetRate", [&] {
    return "(" + std::to_string(board) + "," + std::to_string(clock) + "," + std::to_string(rate) +
           ")";
  });
  return 0;
}

uint32_t TFakeBoard::PIO_In32(int64_t board, uint32_t offset) {
  Call("PIO_In32", [&] { return "(" + std::to_string(board) + "," + Hex(offset) + ")"; });
  switch (offset) {
    case board::ConfigRegister:
      return config;
    case board::FifoCountRegister:
      if (counts.empty()) {
        return count;
      }
      // The count of cycle N is counts[N-1], clamped to the last entry; before the first cycle
      // start it is counts[0]. With counts {16, 17}, cycle 5 reads index min(4, 1) = 1, which
      // gives 17.
      return counts[std::min<size_t>(static_cast<size_t>(std::max(cycles, 1)) - 1,
                                     counts.size() - 1)];
    case board::FifoDataRegister:
      // The index is taken before the increment, so each cycle's first data read asks word(0).
      return word(reads_++);
    default:
      return 0xFFFFFFFF;
  }
}

uint32_t TFakeBoard::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  Call("PIO_Out32",
       [&] { return "(" + std::to_string(board) + "," + Hex(offset) + "," + Hex(value) + ")"; });
  if (offset == board::CycleStartRegister) {
    ++cycles;
    reads_ = 0;
    onCycleStart();
  } else {
    commandBoards.push_back(board);
    // The range field is bits 7 to 9; a value of 0x180 gives 3.
    commandRanges.push_back((value >> 7) & 7);
  }
  return 0;
}

}  // namespace support
