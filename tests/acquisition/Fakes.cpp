/*
 * Recording fakes. Every board call logs its name and arguments and counts itself, so a test can
 * read the call sequence and make any numbered call throw. Register reads answer from the fake's
 * fields, and the counter moves forward by a fixed step on each read.
 */
#include "Fakes.h"

#include <cstdio>
#include <cstring>

namespace fakes {

// Writes upper-case hex with a 0x prefix, as the logged offsets and values appear, for example
// 0x38 or 0xFFFFFFFF.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

void TFakeBoard::Call(std::string event) {
  log_.Add(std::move(event));
  // Logging comes before the check, so a call that throws still appears in the log.
  if (++calls_ == throwAtCall) {
    throw std::runtime_error("board library failed at call " + std::to_string(calls_));
  }
}

int32_t TFakeBoard::BRD_GetHighestBoardIndex() {
  Call("BRD_GetHighestBoardIndex");
  return 0;
}

uint32_t TFakeBoard::BRD_GetNameA(int64_t board, uint32_t, char*, uint32_t* length) {
  Call("BRD_GetNameA " + std::to_string(board));
  *length = 0;
  return 0;
}

uint32_t TFakeBoard::BRD_Reset(int64_t board) {
  Call("BRD_Reset " + std::to_string(board));
  return 0;
}

uint32_t TFakeBoard::ADC_SetDifferential(int64_t board, int32_t differential) {
  Call("ADC_SetDifferential " + std::to_string(board) + " " + std::to_string(differential));
  return 0;
}

uint32_t TFakeBoard::ADC_SetRate(int64_t board, uint32_t clock, double rate) {
  Call("ADC_SetRate " + std::to_string(board) + " " + std::to_string(clock) + " " +
       std::to_string(rate));
  return 0;
}

uint32_t TFakeBoard::PIO_In32(int64_t board, uint32_t offset) {
  Call("In " + std::to_string(board) + " " + Hex(offset));
  switch (offset) {
    case board::ConfigRegister:
      return config;
    case board::FifoCountRegister:
      return count;
    case board::FifoDataRegister:
      return word(reads_++);
    default:
      return 0xFFFFFFFF;
  }
}

uint32_t TFakeBoard::PIO_Out32(int64_t board, uint32_t offset, uint32_t value) {
  Call("Out " + std::to_string(board) + " " + Hex(offset) + " " + Hex(value));
  return 0;
}

int64_t TFakeCounter::Read() {
  ++reads;
  if (log_ != nullptr) {
    log_->Add("tick");
  }
  // The step is added as unsigned, so the count wraps past the end of int64_t instead of
  // overflowing.
  now = static_cast<int64_t>(static_cast<uint64_t>(now) + static_cast<uint64_t>(step));
  return now;
}

}  // namespace fakes
