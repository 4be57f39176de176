// A board library for the window tests: an 8-channel board whose FIFO holds
// the count set here, and switches that make single operations throw.
#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoardLibrary.h"

class TScriptedBoard final : public board::TBoardLibrary {
 public:
  std::vector<std::string> Names = {
      "Board zero \xB1"
      "12 V",
      "Board one"};
  uint32_t FifoCount = 16;
  uint32_t DataWord = 0x00011234;  // range code 1, sample 0x1234

  std::string FailHighest;       // non-empty: BRD_GetHighestBoardIndex throws this
  std::string FailDifferential;  // ADC_SetDifferential throws this
  std::string FailPio;           // PIO_In32 and PIO_Out32 throw this

  int Resets = 0;
  int PioCalls = 0;
  std::vector<int32_t> DifferentialArguments;

  int32_t BRD_GetHighestBoardIndex() override {
    ThrowIf(FailHighest);
    return static_cast<int32_t>(Names.size()) - 1;
  }
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override {
    const std::string& text = Names.at(static_cast<size_t>(board));
    std::memcpy(name, text.data(), std::min<size_t>(text.size(), capacity));
    *length = static_cast<uint32_t>(text.size());
    return 0;
  }
  uint32_t BRD_Reset(int64_t) override {
    ++Resets;
    return 0;
  }
  uint32_t ADC_SetDifferential(int64_t, int32_t differential) override {
    DifferentialArguments.push_back(differential);
    ThrowIf(FailDifferential);
    return 0;
  }
  uint32_t ADC_SetRate(int64_t, uint32_t, double) override { return 0; }
  uint32_t PIO_In32(int64_t, uint32_t offset) override {
    ++PioCalls;
    ThrowIf(FailPio);
    if (offset == board::ConfigRegister) {
      return 0x800;
    }
    return offset == board::FifoCountRegister ? FifoCount : DataWord;
  }
  uint32_t PIO_Out32(int64_t, uint32_t, uint32_t) override {
    ++PioCalls;
    ThrowIf(FailPio);
    return 0;
  }

 private:
  static void ThrowIf(const std::string& message) {
    if (!message.empty()) {
      throw std::runtime_error(message);
    }
  }
};
